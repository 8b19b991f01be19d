/*
 * Makes a bitmap the whole look of a dialog and handles the painting, sizing, dragging, layout and
 * drops that go with it. Messages pass PreTranslateMessage first, where help mode, a derived hook,
 * accelerators and the skin's mouse handling may each use them up; what remains goes on to
 * WindowProc. A non-null m_background switches the skinned behaviour on, so SetBackground comes
 * before sizing and label setup. The press, move and release handlers share m_lButtonWasDown,
 * m_capturing and the screen point m_dragAnchor to carry a drag through.
 */
#include "Halvio/Controls/BmpDialog.h"

#include <QWidget>

#include "Diag.h"
#include "Halvio/Controls/ControlsApp.h"
#include "Halvio/Controls/LayoutText.h"
#include "HalvioIds.h"
#include "platform/ui/Menu.h"

namespace {

// Debug-mode layout writing nudges some controls of the skinned windows by a pixel, by
// whether the playlist editor exists yet.
struct Nudge {
  bool editorExists;
  std::vector<int> ids;
  // Added to the left, top, right and bottom edges. Equal values on opposite edges move a control,
  // unequal ones resize it: the slider's 0, -2, 0, -7 makes it 5 pixels shorter.
  int dl, dt, dr, db;
};
const std::vector<Nudge>& Nudges() {
  static const std::vector<Nudge> table = {
      {true,
       {IDC_VIEW_ALBUMS, IDC_EJECT, IDC_SOURCE_MUSIC_FILES, IDC_MUTE, IDC_VIEW_PLAYING_NOW, IDC_PLAY_MODE,
        IDC_DISPLAY_LEGEND, IDC_TRACK_COUNTER, IDC_DISPLAY_TRACK},
       0, 1, 0, 1},
      {true,
       {IDC_SOURCE_AM, IDC_SOURCE_FM, IDC_PREVIOUS, IDC_SEEK_DOWN, IDC_NEXT, IDC_SEEK_UP, IDC_VOLUME_DISPLAY,
        IDC_WEB_PLAY, IDC_WEB_STOP},
       0, -1, 0, -1},
      {true, {IDC_CONTEXT_HELP, IDC_MINIMIZE}, -1, 0, -1, 0},
      {true, {IDC_FINDER_LEGEND}, 1, 0, 1, 0},
      {true, {IDC_DATA_CD_TREE, IDC_STATION_LIST, IDC_TRACK_LIST, IDC_WEB_LIST}, 0, 0, -1, 0},
      {true, {IDC_POSITION_SLIDER}, 0, -2, 0, -7},
      {false, {IDC_ADD_TO_PLAYLIST, IDC_DELETE_ITEM, IDC_VIEW_PLAYING_NOW, IDC_UNDO}, 0, 1, 0, 1},
      {false, {IDC_VIEW_ALBUMS, IDC_VIEW_ARTISTS, IDC_STOP}, 0, -1, 0, -1},
      {false, {IDC_CONTEXT_HELP}, -1, 0, -1, 0},
  };
  return table;
}

}  // namespace

// ---- drop target ------------------------------------------------------------------------------

DROPEFFECT CBmpDialogDropTarget::OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) {
  // Each callback receives a plain CWnd, casts it and forwards to the dialog's virtual operation;
  // a window of another class refuses the drag.
  auto* dlg = dynamic_cast<CBmpDialog*>(wnd);
  return dlg ? dlg->OnDragEnter(data, keyState, point) : DROPEFFECT_NONE;
}

DROPEFFECT CBmpDialogDropTarget::OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) {
  auto* dlg = dynamic_cast<CBmpDialog*>(wnd);
  return dlg ? dlg->OnDragOver(data, keyState, point) : DROPEFFECT_NONE;
}

void CBmpDialogDropTarget::OnDragLeave(CWnd* wnd) {
  if (auto* dlg = dynamic_cast<CBmpDialog*>(wnd)) dlg->OnDragLeave();
}

BOOL CBmpDialogDropTarget::OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point) {
  auto* dlg = dynamic_cast<CBmpDialog*>(wnd);
  return dlg ? dlg->OnDrop(data, effect, point) : FALSE;
}

// ---- construction -----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CBmpDialog, CDialog)
  ON_WM_PAINT()
  ON_WM_LBUTTONDOWN()
  ON_MESSAGE(WM_SYSCOMMAND, &CBmpDialog::OnSysCommandMessage)
  ON_WM_KILLFOCUS()
  ON_WM_TIMER()
  ON_COMMAND(SC_CONTEXTHELP_COMMAND, &CBmpDialog::OnContextHelp)
  ON_MESSAGE(WM_RBUTTONDOWN, &CBmpDialog::OnRButtonDownMessage)
END_MESSAGE_MAP()

CBmpDialog::CBmpDialog() = default;

CBmpDialog::CBmpDialog(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {}

// The drop target is revoked while the window still exists. m_background is null before
// DestroyWindow runs, so messages handled during destruction take the unskinned paths instead of
// reading a freed bitmap.
CBmpDialog::~CBmpDialog() {
  DeleteTip();
  delete m_background;
  m_background = nullptr;
  m_dropTarget.Revoke();
  if (m_hWnd) DestroyWindow();
}

BOOL CBmpDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  m_dropTarget.Register(this);
  return TRUE;
}

// ---- the fifteen operations -------------------------------------------------------------------

BOOL CBmpDialog::PreTranslateHook(MSG*) { return FALSE; }
void CBmpDialog::OnMinimize(BOOL) {}
BOOL CBmpDialog::OnDrop(COleDataObject*, DROPEFFECT, CPoint) { return FALSE; }
DROPEFFECT CBmpDialog::OnDragEnter(COleDataObject*, DWORD, CPoint) { return DROPEFFECT_NONE; }

DROPEFFECT CBmpDialog::OnDragOver(COleDataObject*, DWORD keyState, CPoint) {
  m_dragKeyState = keyState;
  return DROPEFFECT_NONE;
}

void CBmpDialog::OnDragLeave() {}
void CBmpDialog::RestoreWindowPosition() { m_positionRestored = TRUE; }
void CBmpDialog::UpdateWindowRegion() {}
void CBmpDialog::PaintOverlay(CDC*) {}
void CBmpDialog::PaintSizeGrip(CDC*) {}

void CBmpDialog::DrawBackground(CDC* dc, CDib* dib, CRect* dst, CRect* src) {
  if (dib) dib->Draw(dc, dst, src, SRCCOPY, FALSE, nullptr, FALSE);
}

// Calling the skinned window caption turns mouse messages over its background into their
// non-client forms, which is why SkinnedMessage takes mouse messages in pairs. Help mode needs
// ordinary client clicks instead.
UINT CBmpDialog::OnNcHitTest(int, int) {
  if (!m_background) return HTCLIENT;
  return m_helpMode ? HTCLIENT : HTCAPTION;
}

void CBmpDialog::OnRButtonDown(UINT, int, int) { Default(); }

// Moves the window by the cursor's travel since the last call, then resets the anchor so that the
// distance is not added twice. With the window at 200,150, the anchor at 500,300 and the cursor at
// 510,295, the window goes to 210,145.
void CBmpDialog::OnMouseDrag(UINT flags, int x, int y) {
  if (!m_background || flags != MK_LBUTTON) return;
  POINT p{x, y};
  ClientToScreen(&p);
  if (p.x == m_dragAnchor.x && p.y == m_dragAnchor.y) return;
  CRect work;
  SystemParametersWorkArea(&work);
  ClipCursor(&work);
  CRect wr;
  GetWindowRect(&wr);
  SetWindowPos(nullptr, wr.left + p.x - m_dragAnchor.x, wr.top + p.y - m_dragAnchor.y, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  m_dragAnchor = p;
}

void CBmpDialog::OnSizeDialog(UINT type, int cx, int cy) {
  OnMinimize(type == SIZE_MINIMIZED ? TRUE : FALSE);
  // WindowProc returns right after this method, so the default handling of WM_SIZE happens here
  // or, in an override that omits it, not at all.
  Default();
  if (cx && cy) UpdateWindowRegion();
  CDib grip;
  grip.LoadResource(316);
  const CSize g = grip.GetSize();
  CRect r;
  GetClientOffset(&r, FALSE);
  // The repainted corner has to cover the grip's old place too. In a borderless window growing
  // from 300 to 320 with a 16 pixel grip, w is 16 + 20 + 4 = 40, reaching back to 280, past the
  // old grip at 284.
  const int w = std::max(g.cx + cx - m_lastSize[0] + 4, static_cast<LONG>(g.cx + 4));
  const int h = std::max(g.cy + cy - m_lastSize[1] + 4, static_cast<LONG>(g.cy + 4));
  CRect corner(r.right - w, r.bottom - h, r.right, r.bottom);
  InvalidateRect(&corner, TRUE);
  m_lastSize[0] = cx;
  m_lastSize[1] = cy;
}

// ---- background, size and layout ----------------------------------------------------------------

void CBmpDialog::SetBackground(UINT bitmapId, CBrush* fillBrush, CPalette* palette) {
  // The dialog owns this CDib, while brush and palette are borrowed and must outlive their use
  // here. Labels from SetControlFont point into the old bitmap's palette and need setting up again
  // after a change.
  delete m_background;
  m_background = new CDib;
  // A failed load leaves an empty CDib, not a null pointer: the window still counts as skinned,
  // and PaintBackground covers it with the fill brush, if there is one.
  if (!m_background->LoadResource(bitmapId)) CommentPrintf("CBmpDialog: Failed to load bitmap.\n");
  m_fillBrush = fillBrush;
  m_palette = palette;
}

// Gives the window rectangle in client coordinates. A 300 by 200 window at 100,100 with its client
// origin at 104,123 yields -4, -23, 296, 177 and returns -23. Without withCaption, top becomes 0
// but the result stays -23.
int CBmpDialog::GetClientOffset(CRect* out, BOOL withCaption) {
  CRect wr;
  GetWindowRect(&wr);
  POINT client{0, 0};
  ClientToScreen(&client);
  const int top = wr.top - client.y;
  if (out) {
    out->left = wr.left - client.x;
    out->top = withCaption ? top : 0;
    out->right = out->left + wr.Width();
    out->bottom = top + wr.Height();
  }
  return top;
}

void CBmpDialog::SizeToBackground(int x, int y, BOOL noRedraw) {
  CRect before;
  GetWindowRect(&before);
  // A position of 0,0 means stay in place, so it cannot be used to move the window there.
  UINT flags = (x == 0 && y == 0) ? SWP_NOMOVE : 0;
  if (noRedraw) flags |= SWP_NOREDRAW;
  int width = m_width, height = m_height;
  const bool hasBitmap = m_background && !m_background->IsNull();
  if (hasBitmap) {
    const CSize s = m_background->GetSize();
    // Stored sizes are filled only while zero. With all at 0, a 400 by 300 bitmap gives a 400 by
    // 300 window; a later 500 by 350 bitmap gives 500 by 300, since m_height is now set.
    if (!m_height) m_height = s.cy;
    if (!m_altHeight) m_altHeight = s.cy;
    if (!m_width) m_width = s.cx;
    if (!m_altWidth) m_altWidth = s.cx;
    width = s.cx;
    height = m_height;
  }
  SetWindowPos(&wndTop, x, y, width, height, flags);
  if (hasBitmap) {
    // The band around the former bottom edge, where the old and the new look meet.
    CRect band(0, before.Height() - 10, width, before.Height() + 10);
    InvalidateRect(&band, TRUE);
  } else {
    Invalidate();
  }
  SetForegroundWindow();
}

void CBmpDialog::SizeWidthToBackground(int x, int y, BOOL noRedraw) {
  UINT flags = (x == 0 && y == 0) ? SWP_NOMOVE : 0;
  if (noRedraw) flags |= SWP_NOREDRAW;
  int width = m_altWidth, height = m_altHeight;
  if (m_background && !m_background->IsNull()) {
    const CSize s = m_background->GetSize();
    // Once m_height is set, by a caller or by SizeToBackground, the stored m_altHeight is kept and
    // only the width follows the bitmap.
    if (!m_height) m_altHeight = s.cy;
    width = s.cx;
    height = m_altHeight;
  }
  SetWindowPos(&wndTop, x, y, width, height, flags);
  Invalidate();
  SetForegroundWindow();
}

void CBmpDialog::LoadLayout(UINT layoutId, const char* fileName) {
  const std::string name = fileName ? fileName : "";
  // WS_CAPTION consists of two style bits, one being WS_BORDER, so a plain non-zero test would
  // also accept a merely bordered window.
  const bool caption = (m_style & WS_CAPTION) == WS_CAPTION;
  CRect wr;
  GetWindowRect(&wr);
  POINT client{0, 0};
  ClientToScreen(&client);
  CControlsApp* app = ControlsApp();
  // Debug mode writes the layout from the controls' present places and returns; at any other
  // screen density the normal read below runs.
  if (app->m_debugMode && ScreenDpi() == 96) {
    const bool editor = app->PlaylistEditorExists();
    WriteChildLayout(this, name, [&](CWnd* child, CRect r) {
      const int ox = caption ? client.x : wr.left;
      r.OffsetRect(-ox, -client.y);
      for (const Nudge& n : Nudges()) {
        if (n.editorExists != editor) continue;
        if (std::find(n.ids.begin(), n.ids.end(), child->GetDlgCtrlID()) == n.ids.end()) continue;
        r.left += n.dl;
        r.top += n.dt;
        r.right += n.dr;
        r.bottom += n.db;
      }
      // The control goes where a later read of this text puts it.
      const int dx = caption ? client.x - wr.left : 0;
      child->MoveWindow(r.left - dx, r.top, r.Width(), r.Height(), TRUE);
      return r;
    });
    return;
  }
  CommentPrintf("Searching for nID=%d, =%.64s\n", static_cast<int>(layoutId), name.c_str());
  std::vector<std::string> lines;
  if (!LoadLayoutLines(layoutId, name, &lines)) return;  // the controls keep their template places
  const int dx = caption ? client.x - wr.left : 0;
  const int dy = 0;
  for (const std::string& line : lines) {
    // The first empty line ends the layout. Lines that do not parse or that name a control this
    // dialog lacks are skipped, and the rest still apply.
    if (line.empty()) break;
    int id = 0;
    CRect r;
    if (!ParseLayoutLine(line, &id, &r)) continue;
    CWnd* child = GetDlgItem(id);
    if (!child) continue;
    child->MoveWindow(r.left - dx, r.top - dy, r.Width(), r.Height(), TRUE);
  }
}

BOOL CBmpDialog::LoadAccelerators(const char* name) {
  if (m_hAccel || !name) return FALSE;  // a second load is a programming error
  // Without the leading :: this name would find the method itself, which would then call itself
  // endlessly.
  m_hAccel = ::LoadAccelerators(name);
  return m_hAccel ? TRUE : FALSE;
}

// ---- painting ----------------------------------------------------------------------------------

void CBmpDialog::OnPaint() {
  CPaintDC dc(this);
  PaintBackground(&dc, 0, 0);
}

void CBmpDialog::PaintBackground(CDC* dc, int dx, int dy) {
  if (!m_background) {
    Default();
    return;
  }
  const int saved = dc->SaveDC();
  const CSize s = m_background->GetSize();
  CRect r;
  GetClientOffset(&r, FALSE);
  dc->SetStretchBltMode(COLORONCOLOR);
  CRect dst(dx + r.left, dy + r.top, dx + r.left + s.cx, dy + r.top + s.cy);
  CRect src(0, 0, s.cx, s.cy);
  if (m_palette) {
    dc->SelectPalette(m_palette, FALSE);
    dc->RealizePalette();
  }
  DrawBackground(dc, m_background, &dst, &src);
  // The filler starts where the bitmap ends: a 400 by 300 bitmap in a 360 pixel high area leaves a
  // band from 300 to 360. Grip and overlay follow, so they lie on top.
  if ((s.cy < r.Height() || m_width < r.Width()) && m_fillBrush) {
    CRect band(dx + r.left, dy + r.top + s.cy, dx + r.left + r.Width(), dy + r.top + r.Height());
    dc->FillRect(band, m_fillBrush);
  }
  PaintSizeGrip(dc);
  PaintOverlay(dc);
  dc->RestoreDC(saved);
}

// ---- messages ----------------------------------------------------------------------------------

LRESULT CBmpDialog::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SIZE:
      OnSizeDialog(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
      return 1;
    case WM_SETFOCUS:
      if (m_background) return 0;
      break;
    case WM_KILLFOCUS:
      Default();
      m_helpMode = FALSE;
      PostMessage(WM_EXITHELPMODE);
      PostMessage(WM_CANCEL_TOOLTIP);
      return 0;
    case WM_ERASEBKGND:
    case WM_MOUSEACTIVATE:
      // The same 1 suits both messages: it reports the background as erased, since OnPaint draws
      // it, and for WM_MOUSEACTIVATE it equals MA_ACTIVATE.
      if (m_background) return 1;
      break;
    case WM_NCHITTEST:
      if (m_background) return static_cast<LRESULT>(OnNcHitTest(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
      break;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CONTEXTHELP) {
        OnSysCommand(static_cast<UINT>(wParam), lParam);
        return 0;
      }
      break;
    case WM_CANCEL_TOOLTIP:
      CancelToolTip();
      return 1;
    case WM_EXITHELPMODE:
      if (m_helpLoop) EndHelpMode(0);
      return 0;
    case WM_NCLBUTTONDOWN:
      // A skinned window moves by its own drag (the mouse taken in PreTranslateMessage), not
      // by the system's caption move, so a press that takes no mouse moves nothing.
      if (m_background && wParam == HTCAPTION) return 0;
      break;
    default:
      break;
  }
  return CDialog::WindowProc(msg, wParam, lParam);
}

void CBmpDialog::OnLButtonDown(UINT, CPoint) {
  GetCursorPos(&m_dragAnchor);
  Default();
}

void CBmpDialog::OnKillFocus(CWnd*) { Default(); }

LRESULT CBmpDialog::OnSysCommandMessage(WPARAM wParam, LPARAM lParam) {
  OnSysCommand(static_cast<UINT>(wParam), lParam);
  return 0;
}

void CBmpDialog::OnContextHelp() { OnSysCommand(SC_CONTEXTHELP, 0); }

LRESULT CBmpDialog::OnRButtonDownMessage(WPARAM wParam, LPARAM lParam) {
  OnRButtonDown(static_cast<UINT>(wParam), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
  return 0;
}

bool CBmpDialog::IsDragControl(HWND hwnd) const {
  for (int id : {IDC_CAPTION_BAR, IDC_DISPLAY_PANEL, IDC_FINDER_LEGEND})
    if (CWnd* c = GetDlgItem(id); c && c->m_hWnd == hwnd) return true;
  return false;
}

// The order decides who wins: help mode comes first, and the derived hook can forestall
// accelerators. Accelerators run before SkinnedMessage because that uses up WM_SYSKEYDOWN, which
// would otherwise disable Alt combinations.
BOOL CBmpDialog::PreTranslateMessage(MSG* msg) {
  if (m_helpMode && m_helpLoop && HelpModeMessage(msg)) return TRUE;
  if (PreTranslateHook(msg)) return TRUE;
  if (m_hAccel && TranslateAccelerator(m_hWnd, m_hAccel, msg)) return TRUE;
  if (m_background && SkinnedMessage(msg)) return TRUE;
  return CDialog::PreTranslateMessage(msg);
}

bool CBmpDialog::SkinnedMessage(MSG* msg) {
  CWnd* target = FromHandle(msg->hwnd);
  const bool dragControl = target != this && IsDragControl(msg->hwnd);
  switch (msg->message) {
    case WM_ACTIVATE:
    case WM_NCACTIVATE:
      if (msg->wParam == 0) PostMessage(WM_CANCEL_TOOLTIP);
      return false;
    case WM_KILLFOCUS:
      m_helpMode = FALSE;
      PostMessage(WM_EXITHELPMODE);
      PostMessage(WM_CANCEL_TOOLTIP);
      [[fallthrough]];
    case WM_SETFOCUS:
    case WM_CANCELMODE:
      m_lButtonWasDown = FALSE;
      if (m_capturing) {
        ReleaseCapture();
        m_capturing = FALSE;
      }
      return false;
    case WM_NCPAINT:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      return true;  // Alt keys do not reach a skinned window
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE:
      return MouseMoved(msg, target, dragControl);
    case WM_LBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
      return LeftButtonDown(msg, target, dragControl);
    case WM_LBUTTONUP:
    case WM_NCLBUTTONUP:
      return LeftButtonUp(msg, target, dragControl);
    case WM_RBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
      StoreCursor(msg);
      StopTips();
      if (dragControl) OnRButtonDown(static_cast<UINT>(msg->wParam), m_cursor.x, m_cursor.y);
      return false;
    default:
      return false;
  }
}

void CBmpDialog::StoreCursor(const MSG* msg) {
  // msg->pt is in screen coordinates whichever window the message is for, while lParam may be
  // relative to a child, so only pt converts the same way in all cases.
  POINT p = msg->pt;
  ScreenToClient(&p);
  m_cursor = p;
}

void CBmpDialog::StopTips() {
  DeleteTip();
  m_hoverId = 0;
  m_tipBlocked = TRUE;
}

bool CBmpDialog::MouseMoved(MSG* msg, CWnd* target, bool dragControl) {
  StoreCursor(msg);
  TrackHover(msg);
  const BOOL down = GetAsyncKeyState(VK_LBUTTON) < 0 ? TRUE : FALSE;
  if (target != this && !dragControl) {
    // Keeping the state current here means that a press begun on an ordinary control does not look
    // new, and start a drag, when the cursor crosses onto a drag control.
    m_lButtonWasDown = down;
    return false;
  }
  // LeftButtonDown uses up a press on a drag control without recording it, so the first move with
  // the button held shows a change here, sets the anchor and takes the capture. Later moves reach
  // OnMouseDrag; a release shows up as the opposite change.
  if (dragControl && down != m_lButtonWasDown) {
    if (down) {
      GetCursorPos(&m_dragAnchor);
      if (m_cursor.x != 0 && m_cursor.y != 0) {
        target->SetCapture();
        m_capturing = TRUE;
      }
    } else {
      ReleaseCapture();
      ClipCursor(nullptr);
      m_capturing = FALSE;
    }
    m_lButtonWasDown = down;
    return false;
  }
  if (down && m_capturing) {
    OnMouseDrag(MK_LBUTTON, m_cursor.x, m_cursor.y);
    return true;
  }
  if (!down) {
    if (m_capturing) {
      ReleaseCapture();
      m_capturing = FALSE;
    }
    ClipCursor(nullptr);
  }
  m_lButtonWasDown = down;
  return false;
}

bool CBmpDialog::LeftButtonDown(MSG* msg, CWnd* target, bool dragControl) {
  StoreCursor(msg);
  StopTips();
  if (dragControl) return true;
  m_lButtonWasDown = TRUE;
  GetCursorPos(&m_dragAnchor);
  // Capture keeps the drag going when the cursor leaves the window. A press at client x 0 or y 0
  // takes none.
  if (target == this && m_cursor.x != 0 && m_cursor.y != 0) {
    SetCapture();
    m_capturing = TRUE;
  }
  return false;
}

bool CBmpDialog::LeftButtonUp(MSG* msg, CWnd* target, bool dragControl) {
  StoreCursor(msg);
  // Except on the caption bar, the release is used up with the drag state still set; the next
  // MouseMoved finds the button up and ends both the capture and the cursor clip.
  if (dragControl && target->GetDlgCtrlID() != IDC_CAPTION_BAR) return true;
  m_lButtonWasDown = FALSE;
  m_tipBlocked = TRUE;
  if (!m_capturing) return false;
  // Returning true uses the message up, so the release is delivered directly first, while the
  // capture is still held.
  if (target) ::SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
  ReleaseCapture();
  m_capturing = FALSE;
  return true;
}

// ---- skins -----------------------------------------------------------------------------------

void CBmpDialog::SkinButton(CVlkButton& b, UINT n, BOOL sticky) {
  // Takes six consecutive bitmap ids from n: 374 gives 378, 374, 379, 377, 375, 376 in argument
  // order. A false sticky leaves the button's flag as it was.
  b.SetBitmaps(n + 4, n, n + 5, n + 3, n + 1, n + 2);
  b.SizeToContent();
  if (sticky) b.m_sticky = TRUE;
}

void CBmpDialog::SetCodes(CVlkButton& b, int downKey, int upKey, int pressedCode, int releasedCode) {
  // The Skin methods default these codes to 0, meaning the button keeps its settings. With downKey
  // and pressedCode both 0, the other two are ignored as well.
  if (!downKey && !pressedCode) return;
  b.m_downKey = downKey;
  b.m_upKey = upKey;
  b.m_pressedCode = pressedCode;
  b.m_releasedCode = releasedCode;
  b.m_enableAuto = FALSE;
  b.m_remoteMode = FALSE;
}

void CBmpDialog::SkinPresetButton(CVlkButton& b, char label, int downKey, int upKey, int pressedCode, int releasedCode) {
  SkinButton(b, 374, TRUE);
  b.m_label = label;
  b.m_downKey = downKey;
  b.m_upKey = upKey;
  b.m_pressedCode = pressedCode;
  b.m_releasedCode = releasedCode;
  b.m_enableAuto = TRUE;
  b.m_remoteMode = FALSE;
  b.m_delay = 36;
  b.m_repeat_delay = 5000;
  b.m_longPress = 5000;
}

void CBmpDialog::SkinAMButton(CVlkButton& b, BOOL sticky) { SkinButton(b, 330, sticky); }
void CBmpDialog::SkinFMButton(CVlkButton& b, BOOL sticky) { SkinButton(b, 383, sticky); }
void CBmpDialog::SkinSmallButton(CVlkButton& b, BOOL sticky) { SkinButton(b, 357, sticky); }
void CBmpDialog::SkinSetupButton(CVlkButton& b, BOOL sticky) { SkinButton(b, 420, sticky); }

void CBmpDialog::SkinWideButton(CVlkButton& b, BOOL sticky, int downKey, int upKey, int pressedCode, int releasedCode) {
  SkinButton(b, 395, sticky);
  SetCodes(b, downKey, upKey, pressedCode, releasedCode);
}

void CBmpDialog::SkinSourceButton(CVlkButton& b, BOOL sticky, int downKey, int upKey, int pressedCode, int releasedCode) {
  SkinButton(b, 389, sticky);
  SetCodes(b, downKey, upKey, pressedCode, releasedCode);
}

void CBmpDialog::SkinViewButton(CVlkButton& b, BOOL sticky, int downKey, int upKey, int pressedCode, int releasedCode) {
  SkinButton(b, 428, sticky);
  SetCodes(b, downKey, upKey, pressedCode, releasedCode);
}

void CBmpDialog::SkinPushButton(CVlkButton& b, BOOL sticky, int downKey, int upKey, int pressedCode, int releasedCode) {
  SkinButton(b, 301, sticky);
  SetCodes(b, downKey, upKey, pressedCode, releasedCode);
}

void CBmpDialog::SetControlFont(CSkinStatic* label, CFont* font) {
  if (!label) return;
  label->SetFont(font, TRUE);
  // The label holds pointers, not copies. Its palette lives inside m_background, so SetBackground
  // has to come first, or the label gets no palette.
  label->m_fillBrush = &ControlsApp()->m_controlBrush;
  label->m_palette = m_background ? &m_background->m_palette : nullptr;
}

void CBmpDialog::SetControlFontFilled(CSkinStatic* label, CFont* font) {
  if (!label) return;
  label->SetFont(font, TRUE);
  label->m_fill = TRUE;
  label->m_fillBrush = &ControlsApp()->m_dialogBrush;
  label->m_palette = m_background ? &m_background->m_palette : nullptr;
}
