// The sending side of the private drag protocol of the grids and the trees: a dragged row or
// item talks to the window of this program under the cursor with WM_DRAGENTER, WM_DRAGOVER,
// WM_DRAGLEAVE and WM_DRAGDROP (screen point, source window), and the cursor tells the answer.
#pragma once

#include "platform/ui/Wnd.h"

// Cursors of a drag by the target's answer: 1 takes the rows, 2 refuses quietly, else no.
constexpr UINT IDC_GRID_DROP_OK = 1092;
constexpr UINT IDC_GRID_DROP_QUIET = 1093;
constexpr UINT IDC_GRID_DROP_NO = 1171;

struct DragSender {
  // A move while dragging: a new window under the point gets WM_DRAGENTER (the one before
  // WM_DRAGLEAVE), then WM_DRAGOVER; the cursor follows its answer.
  static void Over(CWnd* source, CPoint screen, HWND* target, UINT* cursor);
  // The release: WM_DRAGOVER and WM_DRAGLEAVE to the window under the point, then, unless it
  // answered 2, WM_DRAGDROP. `trace` writes each step to the comment log.
  static void Release(CWnd* source, CPoint screen, HWND* target, bool trace);
  // Shows the drag cursor resource `id` when it is not the one shown (`*shown`); 0: arrow.
  static void ShowCursor(UINT id, UINT* shown);
};
