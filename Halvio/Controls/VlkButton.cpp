/*
 * Runs a bitmap button that can be pressed by mouse, by keyboard, by the radio's reports or by a
 * simulated press. Such a press may start the one repeat timer, whose ticks OnTimer counts and
 * turns into WM_COMMAND codes for the parent; NotifyButton reports press and release apart from
 * those codes. m_pressed holds a local press and m_remotePressed a mirrored one, and either keeps
 * the repeats going. DrawItem picks the face from the item state and m_remotePressed, and lays the
 * caption out by the line count that FitCaption left.
 */
#include "Halvio/Controls/VlkButton.h"

#include "Diag.h"
#include "Halvio/Controls/ControlsApp.h"
#include "Halvio/Controls/LinkText.h"
#include "HalvioIds.h"
#include "platform/ui/Dialog.h"

#include <QFont>
#include <QWidget>

namespace {

// A caption made of the user's names is drawn as it is, "&" too; the window that shows one
// marks the button so.
bool PlainCaption(CWnd& button) {
  // The mark is a property of the widget, so a button without a widget, or one never marked, reads
  // as false.
  const QWidget* w = button.GetWidget();
  return w && w->property("halvio.plainCaption").toBool();
}

}  // namespace

void ShowCaptionAsTyped(CWnd& button) {
  if (QWidget* w = button.GetWidget()) w->setProperty("halvio.plainCaption", true);
}

std::string MenuTextAsTyped(const std::string& name) {
  std::string text;
  for (char c : name) text += c == '&' ? std::string("&&") : std::string(1, c);
  return text;
}

namespace {

// The type a button's caption is drawn in when it was given none.
constexpr int kCaptionPixels = 13, kSmallestCaptionPixels = 9;

}  // namespace

void FitCaption(CVlkButton& button) {
  if (!button.GetSafeHwnd()) return;
  CRect r;
  button.GetClientRect(&r);
  // The caption's box as DrawItem lays it out.
  const int width = r.Width() - 4, height = r.Height();
  const std::string caption = button.GetWindowText();
  const UINT prefix = PlainCaption(button) ? DT_NOPREFIX : 0;
  // The button owns the font, since SetFont below is handed only a pointer and the font must
  // outlive this call.
  if (!button.m_fitFont) button.m_fitFont = std::make_unique<CFont>();
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  // Sets the shared font to the given size as a side effect and returns the box the caption would
  // take; DT_CALCRECT draws nothing.
  auto measure = [&](int pixels, UINT fmt) {
    QFont f("Liberation Sans");
    f.setPixelSize(pixels);
    f.setStyleStrategy(QFont::NoAntialias);
    button.m_fitFont->SetQFont(f);
    dc.SelectObject(button.m_fitFont.get());
    CRect box(0, 0, std::max(width, 1), 0);
    dc.DrawText(caption, &box, fmt | prefix | DT_CALCRECT);
    return box;
  };
  int lines = 1, pixels = kSmallestCaptionPixels;
  bool whole = false;
  // At each size one line is tried before two, and both before the next smaller size: two lines at
  // 13 pixels win over one line at 12.
  for (int px = kCaptionPixels; px >= kSmallestCaptionPixels && !whole; --px) {
    if (measure(px, DT_SINGLELINE).Width() <= width) {
      pixels = px;
      whole = true;
      break;
    }
    // Two lines where the button holds them with a pixel to spare above and below, each line
    // within its width.
    const CRect two = measure(px, DT_WORDBREAK);
    // The text-height limit turns down a third line. The width test catches a single word too long
    // to break, which makes the measured box wider than asked.
    if (two.Height() <= height - 2 && two.Height() <= 2 * dc.GetTextHeight() && two.Width() <= width) {
      pixels = px;
      lines = 2;
      whole = true;
    }
  }
  // Called for its side effect: m_fitFont is left at the chosen size for SetFont below.
  measure(pixels, DT_SINGLELINE);
  CommentPrintf("FitCaption: %d '%s' in %d px on %d line(s)%s\n", button.GetDlgCtrlID(), caption.c_str(), pixels, lines,
                whole ? "" : ", shortened");
  button.m_fitLines = lines;
  // The style tells what the caption takes, as a multi-line button's does.
  constexpr DWORD kMultiLine = 0x2000;
  button.ModifyStyle(lines == 2 ? 0 : kMultiLine, lines == 2 ? kMultiLine : 0);
  button.SetFont(button.m_fitFont.get(), FALSE);
  button.Invalidate(FALSE);
}

// The button's delays are counted in ticks of this length: at 50 ms an m_delay of 10 is half a
// second.
UINT CVlkButton::s_timerIntervalMs = 50;

namespace {
// One tick at a time across all buttons: a tick never runs inside another button's tick.
bool g_inTick = false;
}  // namespace

BEGIN_MESSAGE_MAP(CVlkButton, CButton)
  ON_WM_ERASEBKGND()
  ON_WM_LBUTTONDBLCLK()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_TIMER()
  ON_WM_KEYDOWN()
  ON_WM_KEYUP()
  ON_MESSAGE(WM_RADIO_KEY_NOTIFY, &CVlkButton::OnRadioKeyNotify)
  ON_WM_SETCURSOR()
  ON_WM_NCHITTEST()
  ON_WM_KILLFOCUS()
  ON_MESSAGE(WM_GET_TOOLTIP_TEXT, &CVlkButton::OnGetTooltipText)
  ON_MESSAGE(WM_GET_HELP_ID, &CVlkButton::OnGetHelpId)
END_MESSAGE_MAP()

CVlkButton::CVlkButton() = default;

// The window goes here, while the object is still a CVlkButton; from the base destructor the call
// would no longer reach the override that stops the timer.
CVlkButton::~CVlkButton() {
  if (m_hWnd) DestroyWindow();
}

void CVlkButton::PreSubclassWindow() { OnStyleChanged(); }

// The button type is a value in the BS_TYPEMASK bits, not a flag, so the old type is cleared
// before BS_OWNERDRAW goes in. The other style bits stay.
void CVlkButton::OnStyleChanged() { m_style = (m_style & ~BS_TYPEMASK) | BS_OWNERDRAW; }

BOOL CVlkButton::DestroyWindow() {
  // The timer is stopped first because KillTimer needs the window.
  StopTimer();
  return CButton::DestroyWindow();
}

// Only the ids are kept; Bitmap loads each one at its first use. An id of 0 means the button has
// no face for that state.
void CVlkButton::SetBitmaps(UINT normal, UINT pressed, UINT focus, UINT disabled, UINT checked, UINT checkedFocus) {
  m_bitmaps[0] = normal;
  m_bitmaps[1] = pressed;
  m_bitmaps[2] = focus;
  m_bitmaps[3] = disabled;
  m_bitmaps[4] = checked;
  m_bitmaps[5] = checkedFocus;
}

// Loads a bitmap once and keeps it in m_loaded, which owns it. A failed load leaves an empty entry
// behind, so it gives null each time without another try.
CDib* CVlkButton::Bitmap(UINT id) {
  if (!id) return nullptr;
  auto& slot = m_loaded[id];
  if (!slot) {
    slot = std::make_unique<CDib>();
    slot->LoadResource(id);
  }
  return slot->IsNull() ? nullptr : slot.get();
}

void CVlkButton::SizeToContent() {
  CDib* dib = Bitmap(m_bitmaps[0]);
  if (!dib) return;
  const CSize s = dib->GetSize();
  SetWindowPos(nullptr, 0, 0, s.cx, s.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
}

// Both counters start from zero: m_tick runs to the next repeat and is wound back after each,
// m_ticksHeld measures the whole press.
void CVlkButton::StartTimer() {
  m_timerId = static_cast<UINT>(SetTimer(VLK_REPEAT_TIMER, s_timerIntervalMs));
  m_tick = 0;
  m_ticksHeld = 0;
}

// The counters are left as they are: SetIPCPressed reads m_ticksHeld after the timer has stopped.
void CVlkButton::StopTimer() {
  if (m_timerId && m_hWnd) KillTimer(m_timerId);
  m_timerId = 0;
}

void CVlkButton::SendKey(int code) {
  SimulateKeyRecord record;
  record.keyCode = static_cast<std::uint32_t>(code);
  ControlsApp()->PostRadioMessage(&record);
}

void CVlkButton::NotifyButton(LPARAM state) {
  if (CWnd* parent = GetParent()) parent->SendMessage(WM_BUTTON_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID()), state);
}

void CVlkButton::SendRepeat(UINT code) {
  if (CWnd* parent = GetParent())
    parent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID()), static_cast<WORD>(code)),
                        reinterpret_cast<LPARAM>(m_hWnd));
}

// Drawing, clicks and the hit test share this box, so they agree on where the icon is. In a client
// area 100 wide a 16 by 16 icon covers x 81 to 97 and y 3 to 19.
CRect CVlkButton::LinkIconRect() const {
  if (!m_linkIcon || m_linkIcon->IsNull()) return CRect();
  CRect client;
  GetClientRect(&client);
  const CSize s = m_linkIcon->GetSize();
  return CRect(client.right - 3 - s.cx, client.top + 3, client.right - 3, client.top + 3 + s.cy);
}

// ---- drawing --------------------------------------------------------------------------------

void CVlkButton::DrawItem(LPDRAWITEMSTRUCT item) {
  CDC* dc = item->hDC;
  if (!dc) return;
  const CRect r(item->rcItem);
  const bool focus = item->itemState & ODS_FOCUS;
  const bool selected = item->itemState & ODS_SELECTED;
  const bool disabled = item->itemState & ODS_DISABLED;
  m_hasFocus = focus;
  UINT id = m_bitmaps[0];
  // Without a pressed bitmap the normal face serves every state. Otherwise checked comes before
  // disabled, disabled before pressed, and pressed before focus.
  if (m_bitmaps[1]) {
    if (m_sticky && m_checked) id = focus && m_bitmaps[5] ? m_bitmaps[5] : (m_bitmaps[4] ? m_bitmaps[4] : m_bitmaps[1]);
    else if (disabled && m_bitmaps[3]) id = m_bitmaps[3];
    else if (selected || m_remotePressed > 0) id = m_bitmaps[1];
    else if (focus && m_bitmaps[2]) id = m_bitmaps[2];
  }
  if (CDib* dib = Bitmap(id)) {
    CRect dst = r;
    dib->Draw(dc, &dst, nullptr, SRCCOPY, FALSE, m_usePalette ? dib->GetPalette() : nullptr, m_usePalette ? FALSE : TRUE);
  }
  if (m_linkIcon && !m_linkIcon->IsNull()) {
    CRect icon = LinkIconRect();
    m_linkIcon->Draw(dc, &icon);
  }
  const bool pressedLook = selected || (m_sticky && m_checked) || m_remotePressed > 0;
  const std::string caption = GetWindowText();
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(m_textColor);
  if (m_font) dc->SelectObject(m_font);
  // A disabled caption is engraved: white one pixel off, then grey in place; a pressed one
  // moves a pixel right and down.
  auto drawCaption = [&](CRect box, UINT fmt, bool shifted) {
    if (disabled) {
      CRect white = box;
      white.OffsetRect(1, 1);
      dc->SetTextColor(RGB(255, 255, 255));
      dc->DrawText(caption, &white, fmt);
      dc->SetTextColor(0x7F7F7F);
    } else if (shifted) {
      box.OffsetRect(1, 1);
    }
    dc->DrawText(caption, &box, fmt);
  };
  if (!caption.empty()) {
    // The label letter stands at the left edge, so the caption starts 13 pixels in, on one line.
    // This branch looks at neither m_textLeft nor m_fitLines.
    if (m_label) {
      drawCaption(CRect(r.left + 13, r.top, r.right - 2, r.bottom),
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX, pressedLook);
    } else {
      const CRect box(r.left + 2, r.top, r.right - 2, r.bottom);
      UINT fmt = m_textLeft ? (DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS) : (DT_CENTER | DT_WORDBREAK);
      if (m_fitLines == 1) fmt = DT_CENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
      fmt |= PlainCaption(*this) ? DT_NOPREFIX : 0;
      CRect measure = box;
      // DT_VCENTER works only on a single line, so the text is measured and centred by hand: 15
      // pixels of text in a height of 23 start at 8 / 2 - 1 = 3 when m_textOffset is 0.
      dc->DrawText(caption, &measure, fmt | DT_CALCRECT);
      const int top = box.top + (box.Height() - measure.Height()) / 2 + m_textOffset - 1;
      drawCaption(CRect(box.left, top, box.right, top + measure.Height()), fmt, pressedLook && m_bitmaps[1]);
    }
  }
  if (m_label) {
    const std::string label(1, m_label);
    if (disabled) {
      dc->SetTextColor(RGB(255, 255, 255));
      dc->TextOut(r.left + 4, r.top + 5, label);
      dc->SetTextColor(0x7F7F7F);
    } else {
      dc->SetTextColor(RGB(0, 0, 0));
    }
    dc->TextOut(r.left + 3, r.top + 4, label);
  }
}

// TRUE says the background is done, so nothing is filled in before DrawItem paints and the face
// does not flicker.
BOOL CVlkButton::OnEraseBkgnd(CDC*) { return TRUE; }

// ---- mouse and keys ---------------------------------------------------------------------------

void CVlkButton::OnLButtonDblClk(UINT, CPoint) {
  // The second press of a quick pair arrives as a double click; it is sent again as a plain
  // button-down so that it counts as a press too.
  const MSG* m = GetCurrentMessage();
  SendMessage(WM_LBUTTONDOWN, m->wParam, m->lParam);
}

// The press, the timer and the down key come before the tests for link and panel, so they apply
// there as well; only Default and BUTTON_PRESSED are skipped.
void CVlkButton::OnLButtonDown(UINT, CPoint point) {
  m_pressed = TRUE;
  StartTimer();
  if (m_downKey) {
    CommentPrintf("Simulating key down = %d\n", m_downKey);
    SendKey(m_downKey);
  }
  if (m_linkIcon && LinkIconRect().PtInRect(point)) {
    if (!m_url.empty()) {
      CLinkText link(m_url);
      // Results up to 32 mean failure, as with ShellExecute.
      if (link.Navigate(FALSE) <= 32) {
        MessageBeep(0);
        CommentPrintf("*** WARNING: CStaticLink: unable to navigate link %s\n", m_url.c_str());
      }
    }
    return;
  }
  // The logo button's presses are the dialog's window drag.
  if (GetDlgCtrlID() == IDC_DISPLAY_PANEL) return;
  Default();
  NotifyButton(BUTTON_PRESSED);
}

// m_pressed is cleared before anything is sent, so a second call for the same press returns false
// and the up key goes out once.
bool CVlkButton::EndPress() {
  if (!m_pressed) return false;
  m_pressed = FALSE;
  if (m_upKey) {
    CommentPrintf("Simulating key up = %d\n", m_upKey);
    SendKey(m_upKey);
  }
  StopTimer();
  return true;
}

void CVlkButton::OnLButtonUp(UINT, CPoint) {
  EndPress();
  Default();
  NotifyButton(BUTTON_RELEASED);
}

void CVlkButton::OnKillFocus(CWnd*) {
  Default();
  // Losing the focus is reported as a release only if a press was running, unlike OnLButtonUp,
  // which reports it each time.
  if (EndPress()) NotifyButton(BUTTON_RELEASED);
}

void CVlkButton::OnKeyDown(UINT key, UINT, UINT flags) {
  // A held key repeats its key-down; the radio gets one press for it.
  const bool repeat = flags & (KF_REPEAT_BIT >> 16);
  if ((key == VK_SPACE || key == VK_RETURN) && !repeat) {
    m_pressed = TRUE;
    if (m_downKey) SendKey(m_downKey);
    if (!m_timerId) StartTimer();
  }
  Default();
}

void CVlkButton::OnKeyUp(UINT key, UINT, UINT) {
  // The radio hears a release only of a press it heard (the dialog takes Enter's press).
  const bool wasPressed = m_pressed;
  m_pressed = FALSE;
  const bool press = key == VK_SPACE || key == VK_RETURN;
  if (press && wasPressed && m_upKey) SendKey(m_upKey);
  StopTimer();
  Default();
  // The parent hears each release of Space or Enter; only the radio's key depends on wasPressed.
  if (press) NotifyButton(BUTTON_RELEASED);
}

void CVlkButton::OnTimer(UINT_PTR) {
  // SendRepeat runs the parent's handler inside the tick. If that handler pumps messages, ticks
  // arriving meanwhile are dropped here, not counted later.
  if (g_inTick) return;
  g_inTick = true;
  if (m_pressed || (m_remotePressed > 0 && m_repeat_delay != 10000)) {
    ++m_tick;
    ++m_ticksHeld;
    if (m_tick >= m_delay) {
      UINT code = m_ticksHeld >= m_longPress ? VLK_LONG_REPEAT : VLK_REPEAT;
      // State 1 is the radio's own key, set by OnRadioKeyNotify; SimulatePress uses 2, which keeps
      // the ordinary codes.
      if (m_remotePressed == 1 && m_remoteMode) code = m_ticksHeld >= m_longPress ? VLK_REMOTE_LONG_REPEAT : VLK_REMOTE_REPEAT;
      // Winds the counter back so that the next code comes m_repeat_delay ticks later. With
      // m_delay 10 and m_repeat_delay 4, codes go out at ticks 10, 14, 18.
      m_tick = m_delay - m_repeat_delay;
      SendRepeat(code);
    }
  }
  g_inTick = false;
}

// ---- the radio's keys -------------------------------------------------------------------------

void CVlkButton::SetIPCPressed(int p) {
  // Positive states are presses, 0 and below releases. A repeated report of the same state changes
  // nothing.
  if (p == m_remotePressed) return;
  m_remotePressed = p;
  Invalidate();
  CommentPrintf("CVlkButton::SetIPCPressed(p = %d), m_repeat_delay=%d, m_enableAuto=%d\n", p, m_repeat_delay, m_enableAuto);
  if (m_repeat_delay == 10000 || !m_enableAuto) return;
  if (p <= 0) {
    if (!m_timerId) return;
    CommentPrintf("CVlkButton::SetIPCPressed: timer stopped\n");
    StopTimer();
    // The release itself sends a last code, long or short by the ticks held: with m_longPress 20,
    // a release after 25 ticks sends the long one.
    UINT code = m_ticksHeld >= m_longPress ? VLK_LONG_REPEAT : VLK_REPEAT;
    if (p == 0 && m_remoteMode) code = m_ticksHeld >= m_longPress ? VLK_REMOTE_LONG_REPEAT : VLK_REMOTE_REPEAT;
    SendRepeat(code);
    CommentPrintf("CVlkButton::SetIPCPressed: message %d sent\n", code);
    NotifyButton(BUTTON_RELEASED);
  } else {
    if (!m_timerId) {
      StartTimer();
      CommentPrintf("CVlkButton::SetIPCPressed: timer started\n");
    }
    NotifyButton(BUTTON_PRESSED);
  }
}

LRESULT CVlkButton::OnRadioKeyNotify(WPARAM, LPARAM report) {
  if (report == m_pressedCode) SetIPCPressed(1);
  else if (report == m_releasedCode) SetIPCPressed(0);
  return 0;
}

void CVlkButton::SimulatePress(BOOL down, BOOL sendKeys) {
  SetIPCPressed(down ? 2 : -1);
  if (!sendKeys) return;
  if (down) {
    if (m_downKey) SendKey(m_downKey);
    // Without m_enableAuto, SetIPCPressed sends the parent nothing, so a single repeat code stands
    // for the press.
    if (!m_enableAuto) {
      if (CWnd* parent = GetParent())
        parent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID()), VLK_REPEAT), 0);
    }
  } else if (m_upKey) {
    SendKey(m_upKey);
  }
}

void CVlkButton::EnableButton(BOOL enable) {
  const bool hadFocus = GetWidget() && GetWidget()->hasFocus();
  auto* dlg = dynamic_cast<CDialog*>(GetParent());
  // The next control is found before disabling, which lets the toolkit move the focus itself.
  CWnd* next = !enable && hadFocus && dlg ? dlg->GetNextDlgTabItem(this) : nullptr;
  if (!enable) {
    m_pressed = FALSE;
    // Must come before StopTimer: with no timer running SetIPCPressed returns early, and the
    // parent would miss the last code and BUTTON_RELEASED of a mirrored press.
    SetIPCPressed(0);
    StopTimer();
  }
  EnableWindow(enable);
  if (next && next != this) dlg->GotoDlgCtrl(next);
}

// ---- link icon, cursor, tooltip and help ------------------------------------------------------

LRESULT CVlkButton::OnNcHitTest(CPoint point) {
  // The hit test comes before WM_SETCURSOR, so m_overLink is up to date when OnSetCursor reads it.
  if (m_linkIcon && !m_url.empty()) {
    POINT p{point.x, point.y};
    ScreenToClient(&p);
    m_overLink = LinkIconRect().PtInRect(p);
  }
  return HTCLIENT;
}

BOOL CVlkButton::OnSetCursor(CWnd*, UINT, UINT) {
  if (m_overLink) {
    // Tried once only; if the cursor fails to load, later moves fall through to Default.
    if (!m_cursorTried) {
      m_handCursor = LoadCursorResource(1134);
      m_cursorTried = TRUE;
    }
    if (m_handCursor) {
      ::SetCursor(m_handCursor);
      return TRUE;
    }
  }
  return static_cast<BOOL>(Default());
}

LRESULT CVlkButton::OnGetTooltipText(WPARAM, LPARAM) {
  // The pointer leads into m_tooltip and holds only until that text changes or the button goes.
  return m_tooltip.empty() ? 0 : reinterpret_cast<LRESULT>(m_tooltip.c_str());
}

LRESULT CVlkButton::OnGetHelpId(WPARAM, LPARAM) { return m_helpId; }

LRESULT CDropButton::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // The button's id takes the place of the sender's wParam, so the dialog can tell which button
  // the drag is over; lParam passes unchanged.
  if (msg == WM_DRAGOVER || msg == WM_DRAGDROP || msg == WM_DRAGENTER) {
    CWnd* parent = GetParent();
    return parent ? parent->SendMessage(msg, static_cast<WPARAM>(GetDlgCtrlID()), lParam) : 0;
  }
  return CVlkButton::WindowProc(msg, wParam, lParam);
}
