/*
 * Shows the dialogs' tool tips and runs their context help mode. For tips, TrackHover turns
 * pointer messages into a control id in m_hoverId, OnTimer waits until pointer and id have been
 * steady for ten ticks, and ShowToolTip asks the control for its text and opens a CTipWnd, which
 * times itself out. The dialog owns the tip object through m_tip. For help, OnSysCommand waits in
 * a nested event loop while HelpModeMessage consumes the input, until EndHelpMode stores a context
 * and stops the loop.
 */
#include "Halvio/Controls/TipWnd.h"

#include <QApplication>
#include <QEventLoop>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "Diag.h"
#include "Halvio/Controls/BlueDialog.h"
#include "Halvio/Controls/BmpDialog.h"
#include "Halvio/Controls/ControlsApp.h"
#include "Halvio/Controls/SkinProfile.h"
#include "HalvioIds.h"
#include "platform/ui/Help.h"
#include "platform/ui/Resources.h"

// ---- the popup ---------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CTipWnd, CStatic)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_TIMER()
END_MESSAGE_MAP()

CTipWnd::~CTipWnd() {
  // After a time-out the window is already destroyed, so only the object is left to free.
  if (m_hWnd) {
    if (m_timerId) KillTimer(m_timerId);
    DestroyWindow();
  }
}

// Font and brush are kept as pointers for later painting and must outlive the tip. On FALSE no
// window and no timer exist, and the caller still owns the object.
BOOL CTipWnd::Create(CFont* font, CBrush* brush, const std::string& text, CWnd* parent, const RECT& position,
                     POINT anchor) {
  m_font = font;
  m_brush = brush;
  m_text = text;
  m_x = position.left;
  m_y = position.top;
  // A tool window above all others, never in the task bar.
  if (!CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, "Static", text.c_str(), WS_POPUP | WS_BORDER,
                CRect(m_x, m_y, m_x + 5, m_y + 5), parent, 0))
    return FALSE;
  if (font) SetFont(font, FALSE);
  // Width of the widest line, within the desktop; height of the text wrapped in that width.
  CClientDC dc(this);
  if (font) dc.SelectObject(font);
  const int desktopWidth = GetSystemMetrics(SM_CXSCREEN);
  const int desktopHeight = GetSystemMetrics(SM_CYSCREEN);
  int width = 0;
  size_t start = 0;
  // The test includes start == size, so text that ends in a line feed has its empty last line
  // measured too and the loop ends there.
  while (start <= text.size()) {
    const size_t lf = text.find('\n', start);
    const std::string line = text.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
    CRect lr(0, 0, 0, 0);
    dc.DrawText(line, &lr, DT_CALCRECT | DT_NOPREFIX | DT_SINGLELINE);
    width = std::max(width, static_cast<int>(lr.Width()));
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  width = std::min(width, desktopWidth - 40);
  CRect tr(0, 0, width, 0);
  dc.DrawText(text, &tr, DT_CALCRECT | DT_NOPREFIX | DT_WORDBREAK);
  // Room for the inset used in OnPaint and the border: text of 200 by 30 gives a window of 212 by
  // 38.
  const int cx = tr.Width() + 12;
  const int cy = tr.Height() + 8;
  // Pushes the window back by its overhang. On a desktop 1024 wide, x 900 and cx 212 would end at
  // 1112, past the limit of 1021, so x becomes 809.
  if (m_x + cx > desktopWidth - 3) m_x = desktopWidth - 3 - cx;
  if (m_y + cy > desktopHeight - 3) m_y = desktopHeight - 3 - cy;
  SetWindowPos(&wndTopMost, m_x, m_y, cx, cy, SWP_NOACTIVATE);
  ShowWindow(SW_SHOWNOACTIVATE);
  // The desktop may add a frame around the text: keep that inside as well.
  CRect wr;
  GetWindowRect(&wr);
  // The shift is never positive, so this correction moves the tip only left or up.
  const int dx = std::min(0, desktopWidth - 3 - static_cast<int>(wr.right));
  const int dy = std::min(0, desktopHeight - 3 - static_cast<int>(wr.bottom));
  if (dx || dy) {
    m_x += dx;
    m_y += dy;
    SetWindowPos(nullptr, m_x, m_y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // One tick each 100 ms; OnTimer closes the tip after TIP_LIFE_TICKS of them.
  m_timerId = SetTimer(TIP_TIMER, 100);
  m_ticks = 0;
  // The pointer position the tip belongs to. TrackHover removes the tip once the pointer is more
  // than 2 pixels from it on either axis.
  m_anchor = anchor;
  return TRUE;
}

void CTipWnd::OnPaint() {
  CPaintDC dc(this);
  CRect r;
  GetClientRect(&r);
  if (m_brush) dc.FillRect(r, m_brush);
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(m_textColor);
  if (m_font) dc.SelectObject(m_font);
  r.DeflateRect(3, 3);
  // The low five bits of a static's style hold its type, which includes the alignment.
  const DWORD align = m_style & 0x1F;
  UINT fmt = DT_WORDBREAK | DT_NOPREFIX;
  fmt |= align == SS_CENTER ? DT_CENTER : align == SS_RIGHT ? DT_RIGHT : DT_LEFT;
  // DT_VCENTER works only together with DT_SINGLELINE, so centred text does not wrap.
  if (m_style & SS_CENTERIMAGE) fmt |= DT_SINGLELINE | DT_VCENTER;
  std::string text = GetWindowText();
  if (m_style & SS_SUNKEN) text.insert(0, "  ");
  dc.DrawText(text, &r, fmt);
}

void CTipWnd::OnTimer(UINT_PTR id) {
  if (id != TIP_TIMER) return;
  if (++m_ticks >= TIP_LIFE_TICKS) {
    KillTimer(m_timerId);
    // Zero is the sign by which the dialog's OnTimer recognizes a tip that has run out.
    m_timerId = 0;
    DestroyWindow();  // the object stays until the dialog deletes it
  }
}

// ---- help contexts -----------------------------------------------------------------------------

int MapClientArea(CWnd* wnd, POINT) {
  // The ground of a dialog has no context of its own; 0 means none.
  if (!wnd || dynamic_cast<CBmpDialog*>(wnd) || dynamic_cast<CBlueDialog*>(wnd)) return 0;
  // Climbs from the window through its parents until one has a usable id. Statics are passed over
  // apart from the three that react to the mouse, and so are the ids 0 and 1001, so a label inside
  // a control gives that control's context.
  for (CWnd* w = wnd; w && (w->GetStyle() & WS_CHILD); w = w->GetParent()) {
    const int id = w->GetDlgCtrlID() & 0xFFFF;
    if (dynamic_cast<CStatic*>(w) && id != IDC_HOME_LINK && id != IDC_STATION_INFO_LINK && id != IDC_POSITION_SLIDER) continue;
    if (id == 1001 || id == 0) continue;
    return id + HELP_CONTEXT_BASE;
  }
  return 0;
}

// ---- the dialog's tips -------------------------------------------------------------------------

void CBmpDialog::DeleteTip() {
  // Deleting null does nothing, so callers need not check for a tip first.
  delete m_tip;
  m_tip = nullptr;
}

// Updates m_hoverId from the current pointer position and drops a tip that no longer fits; it
// never opens one, which is left to OnTimer.
void CBmpDialog::TrackHover(MSG* msg) {
  if (m_tip && (std::abs(m_cursor.x - m_tip->m_anchor.x) > 2 || std::abs(m_cursor.y - m_tip->m_anchor.y) > 2)) {
    DeleteTip();
    m_hoverId = 0;
  }
  // A negative result means the button is down. No tip stays or starts during a click or drag.
  if (GetAsyncKeyState(VK_LBUTTON) < 0) {
    DeleteTip();
    m_hoverId = 0;
    return;
  }
  CWnd* child = ChildWindowFromPoint(m_cursor, CWP_SKIPINVISIBLE);
  if (child && child != this) {
    // Taking the base off again gives the plain control id. For a child without a usable id this
    // is 0 minus the base, and OnTimer leaves early on a value below 0.
    m_hoverId = MapClientArea(child, msg->pt) - HELP_CONTEXT_BASE;
  } else {
    DeleteTip();
    m_hoverId = 0;
  }
}

void CBmpDialog::OnTimer(UINT_PTR) {
  // Set by CancelToolTip: these ticks pass without any tip logic.
  if (m_tipSuppress > 0) {
    --m_tipSuppress;
    return;
  }
  if (m_hoverId < 0) return;
  POINT cursor;
  GetCursorPos(&cursor);
  CRect wr;
  GetWindowRect(&wr);
  // Takes the present place as the new starting point, so the waiting time begins again.
  auto record = [this] {
    m_lastCursor = m_cursor;
    m_lastHoverId = m_hoverId;
    m_steadyTicks = 0;
  };
  const bool samePlace = std::abs(m_cursor.x - m_lastCursor.x) <= 5 && std::abs(m_cursor.y - m_lastCursor.y) <= 5;
  // While blocked, no tip opens until the pointer goes to another control, to none, or more than 5
  // pixels from the recorded place.
  if (m_tipBlocked) {
    if (!(m_hoverId != 0 && m_hoverId == m_lastHoverId && samePlace)) m_tipBlocked = FALSE;
  } else if (m_hoverId == 0 || m_hoverId != m_lastHoverId) {
    // The pointer left the control of a visible tip. The block set here is lifted on a later tick,
    // which puts a short pause before the next tip.
    if (m_tip) {
      DeleteTip();
      m_tipBlocked = TRUE;
    }
    record();
  } else if (m_tip) {
    if (!m_tip->m_timerId) {  // timed out
      DeleteTip();
      // Without the block, a pointer resting on the control would bring the same tip back again
      // and again.
      m_tipBlocked = TRUE;
    }
    record();
  } else if (!wr.PtInRect(cursor)) {
    // Outside the window the last id is forgotten, so on return the control counts as new and the
    // full wait applies.
    m_lastHoverId = 0;
    m_lastCursor = m_cursor;
    m_steadyTicks = 0;
  } else if (GetForegroundWindow() != this || m_cursor.x != m_lastCursor.x || m_cursor.y != m_lastCursor.y) {
    record();
  } else if (++m_steadyTicks > 9) {
    CWnd* control = GetDlgItem(m_hoverId);
    // A control with nothing to show is blocked as well, or it would be asked again on each
    // following tick.
    if (!control || !ShowToolTip(m_hoverId, control)) m_tipBlocked = TRUE;
  }
  Default();
}

void CBmpDialog::CancelToolTip() {
  if (m_tip) {
    DeleteTip();
    m_lastHoverId = 0;
    m_steadyTicks = 0;
  }
  // Both brakes are set even if no tip is open: 18 ticks of silence, and after them the block that
  // lasts until the pointer moves on.
  m_tipBlocked = TRUE;
  m_tipSuppress = 18;
}

// The control answers -1 for no tip at all, 0 to use the string resource with its own id, or the
// address of the text, for which it is lent the buffer. TRUE means m_tip now holds an open tip.
BOOL CBmpDialog::ShowToolTip(int id, CWnd* control) {
  if (id == 0 || !control) return FALSE;
  char buffer[2048] = {0};
  BOOL info = FALSE;
  const LRESULT answer =
      control->SendMessage(WM_GET_TOOLTIP_TEXT, reinterpret_cast<WPARAM>(buffer), reinterpret_cast<LPARAM>(&info));
  if (answer == -1) return FALSE;
  // Has to follow the message, because the control sets info there and that chooses which of the
  // two switches applies. A missing switch counts as on.
  if (!SkinProfileInt("Locations", info ? "InfoTooltips" : "ControlTooltips", 1)) return FALSE;
  std::string text = answer ? reinterpret_cast<const char*>(answer) : "";
  if (text.empty()) text = LoadStringResource(static_cast<UINT>(id)).substr(0, sizeof(buffer) - 1);
  if (text.empty()) return FALSE;
  DeleteTip();
  POINT at = m_cursor;
  ClientToScreen(&at);
  CControlsApp* app = ControlsApp();
  auto* tip = new CTipWnd;
  // A muted green marks a tip whose text reports something not found.
  if (text.find("(NOT FOUND)") != std::string::npos) tip->m_textColor = 0x408040;
  // The window opens 20 pixels below the pointer in screen coordinates, whereas the anchor stays
  // in client coordinates because TrackHover compares it with m_cursor.
  if (!tip->Create(&app->m_tipFont, &app->m_tipBrush, " " + text, nullptr, CRect(at.x, at.y + 20, at.x, at.y + 20),
                   m_cursor)) {
    delete tip;
    return FALSE;
  }
  m_tip = tip;
  return TRUE;
}

// ---- context help ------------------------------------------------------------------------------

void CBmpDialog::OnSysCommand(UINT id, LPARAM) {
  // The system uses the low four bits of the command itself, so they are masked off before
  // comparing.
  if ((id & 0xFFF0) != SC_CONTEXTHELP) {
    Default();
    return;
  }
  // Messages go on being handled inside the loop below, so the command can arrive again while the
  // mode is running.
  if (m_helpMode) return;
  if (!m_helpCursor) m_helpCursor = LoadCursor(nullptr, IDC_HELP);
  if (!m_helpCursor) m_helpCursor = LoadCursorResource(0x7901);
  if (!m_helpCursor) return;
  m_helpMode = TRUE;
  m_helpContext = 0;
  // With the mouse captured, clicks outside the dialog come here too and can end the mode.
  SetCapture();
  ::SetCursor(m_helpCursor);
  // The mode's messages are taken in PreTranslateMessage (HelpModeMessage) until it ends.
  QEventLoop loop;
  m_helpLoop = &loop;
  // If the mode has already ended, nothing would stop the loop any more, so it is not entered.
  if (m_helpMode) loop.exec();
  // The loop is a local object; the pointer must not outlive it.
  m_helpLoop = nullptr;
  m_helpMode = FALSE;
  if (::GetCapture() == m_hWnd) ReleaseHelpCapture();
  // Taken out and cleared before help opens, so the member is clean for the next run. A context of
  // 0 means the mode ended without a choice.
  const int context = m_helpContext;
  m_helpContext = 0;
  if (context) {
    CommentPrintf("CBmpDialog::OnSysCommand: invoking help in ID=0x%x\n", context);
    // A control the help's map does not name (one shown on several pages, or one of the same
    // number in another window) gets the window's own help: the topic of the page it is on.
    const bool mapped = context != -1 && !HelpContextTopic(SKIN_HELP_FILE, static_cast<DWORD>(context)).empty();
    // A context of -1 asks for the default help. One that the map knows opens directly, and one it
    // does not know opens by number only if the window does not handle its default help command.
    if (context == -1)
      SendMessage(WM_COMMAND, ID_DEFAULT_HELP);
    else if (mapped || !OnCommand(ID_DEFAULT_HELP, 0))
      HtmlHelp(m_hWnd, SKIN_HELP_FILE, HH_HELP_CONTEXT, static_cast<std::uintptr_t>(context));
  }
}

void CBmpDialog::ReleaseHelpCapture() {
  ReleaseCapture();
  // The help cursor was set on this window while it held the mouse; it gives the cursor back as
  // when the pointer next moves over its own ground, or its controls would go on showing it.
  if (::IsWindow(m_hWnd)) SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(m_hWnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
}

void CBmpDialog::EndHelpMode(int context) {
  m_helpContext = context;
  m_helpMode = FALSE;
  // The mouse is let go at once: input that came with the message ending the mode (a quick
  // click on a control after one outside) is handled before the mode's loop returns, and goes
  // where it points, not to this window.
  if (::GetCapture() == m_hWnd) ReleaseHelpCapture();
  if (m_helpLoop) m_helpLoop->exit();
}

BOOL CBmpDialog::HelpModeMessage(MSG* msg) {
  const UINT m = msg->message;
  // Escape or an outside request leaves the mode without opening help.
  if (m == WM_EXITHELPMODE || (m == WM_KEYDOWN && msg->wParam == VK_ESCAPE)) {
    EndHelpMode(0);
    return TRUE;
  }
  const bool mouse = (m >= 0x0200 && m <= 0x020E) || (m >= WM_NCMOUSEMOVE && m <= 0x00A9);  // client and non-client
  if (mouse) {
    // The window is looked up from the screen point, since the capture sends mouse messages to the
    // dialog whatever lies under the pointer.
    CWnd* hit = WindowFromPoint(msg->pt);
    const bool inside = hit && (hit == this || IsChild(hit));
    const bool left = m == WM_LBUTTONDOWN || m == WM_NCLBUTTONDOWN;
    const bool right = m == WM_RBUTTONDOWN || m == WM_NCRBUTTONDOWN;
    // Over other windows a click ends the mode, and plain movement shows the arrow to signal that
    // there is nothing to ask about.
    if (!inside) {
      if (left || right) EndHelpMode(0);
      else ::SetCursor(LoadCursor(nullptr, IDC_ARROW));
      return TRUE;
    }
    ::SetCursor(m_helpCursor);
    if (left) {
      int context = MapClientArea(hit, msg->pt);
      CommentPrintf("MapClientArea: *pContext=%d\n", context);
      if (context) {
        // The control may override the context found from its id: -1 means no help, 0 keeps the
        // found value, and another number such as 200 becomes 200 + HELP_CONTEXT_BASE.
        const LRESULT own = hit->SendMessage(WM_GET_HELP_ID);
        if (own == -1) context = 0;
        else if (own) context = static_cast<int>(own) + HELP_CONTEXT_BASE;
      }
      // A left click inside ends the mode in any case; with context 0 no help opens.
      EndHelpMode(context);
    } else if (right) {
      EndHelpMode(0);
    }
    return TRUE;
  }
  if (m == WM_KEYDOWN || m == WM_KEYUP || m == WM_CHAR) return TRUE;  // only system keys go on
  return FALSE;
}
