/*
 * Carries a drag of rows or items to the program window under the cursor and shows that window's
 * answer as the cursor shape. The caller keeps the current target and the shown cursor id and
 * passes both to Over on each move; Release then asks once more and delivers the drop.
 */
#include "Halvio/Controls/DragSender.h"

#include "Diag.h"
#include "Halvio/Controls/ControlMessages.h"

namespace {

// A message to a window that may have gone meanwhile; 0 then.
LRESULT SendTo(HWND target, UINT msg, WPARAM wParam, LPARAM lParam) {
  CWnd* wnd = target ? CWnd::FromHandle(target) : nullptr;
  return wnd ? wnd->SendMessage(msg, wParam, lParam) : 0;
}

}  // namespace

void DragSender::ShowCursor(UINT id, UINT* shown) {
  if (id == *shown) return;
  *shown = id;
  if (id == 0) {
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    return;
  }
  HCURSOR cursor = LoadCursorResource(id);
  // A drag cursor that fails to load falls back to the system's "no" shape, whatever the answer
  // was.
  SetCursor(cursor ? cursor : LoadCursor(nullptr, IDC_NO));
}

void DragSender::Over(CWnd* source, CPoint screen, HWND* target, UINT* cursor) {
  // Only windows of this program are found here: the messages carry a window object.
  CWnd* under = CWnd::WindowFromPoint(screen);
  if (!under) {
    SendTo(*target, WM_DRAGLEAVE, 0, 0);
    *target = nullptr;
    ShowCursor(IDC_GRID_DROP_NO, cursor);
    return;
  }
  const HWND hwnd = under->m_hWnd;
  if (hwnd != *target) {
    SendTo(*target, WM_DRAGLEAVE, 0, 0);
    *target = hwnd;
    SendTo(hwnd, WM_DRAGENTER, 0, 0);
  }
  const LRESULT answer = SendTo(hwnd, WM_DRAGOVER, static_cast<WPARAM>(MAKELPARAM(screen.x, screen.y)),
                                reinterpret_cast<LPARAM>(source));
  ShowCursor(answer == 1 ? IDC_GRID_DROP_OK : answer == 2 ? IDC_GRID_DROP_QUIET : IDC_GRID_DROP_NO, cursor);
}

void DragSender::Release(CWnd* source, CPoint screen, HWND* target, bool trace) {
  // Both coordinates travel as 16-bit halves, so a receiver must unpack them as signed to keep
  // points left of or above the primary screen.
  const WPARAM at = static_cast<WPARAM>(MAKELPARAM(screen.x, screen.y));
  const LPARAM from = reinterpret_cast<LPARAM>(source);
  CWnd* under = CWnd::WindowFromPoint(screen);
  *target = nullptr;
  if (!under) return;
  const HWND hwnd = under->m_hWnd;
  if (trace) CommentPrintf("Sending WM_DRAGOVER\n");
  const LRESULT answer = SendTo(hwnd, WM_DRAGOVER, at, from);
  if (trace) CommentPrintf("Sending WM_DRAGLEAVE\n");
  SendTo(hwnd, WM_DRAGLEAVE, 0, 0);
  // An answer of 0 still leads to the drop: a grid answers 0 to foreign rows, yet passes their
  // WM_DRAGDROP to its top-level parent.
  if (answer == 2) return;
  if (trace) CommentPrintf("Sending WM_DRAGDROP\n");
  SendTo(hwnd, WM_DRAGDROP, at, from);
}
