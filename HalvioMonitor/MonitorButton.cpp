/*
 * Runs a bitmap button that can send key codes to the radio and repeat its click while held. A
 * mouse press marks the button as pressed, starts a timer and sends the press code; the timer
 * handler counts ticks and notifies the parent again; the release sends the other code and stops
 * the timer. Painting is separate: the item state and the check flags select one of six bitmap
 * ids, and the caption and optional mark go on top. The radio callbacks are shared by all these
 * buttons and may be unset, in which case key codes go nowhere.
 */
#include "HalvioMonitor/MonitorButton.h"

#include "Halvio/Controls/ControlMessages.h"
#include "Halvio/Controls/Dib.h"

namespace monitor {

namespace {
constexpr UINT kAnswerZero = 0x6FD;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kGrey = 0x7F7F7F;

// Built on first use, so SetButtonRadio works even when called during another file's static
// initialisation.
ButtonRadio& Radio() {
  static ButtonRadio radio;
  return radio;
}
}  // namespace

void SetButtonRadio(ButtonRadio radio) { Radio() = std::move(radio); }

BEGIN_MESSAGE_MAP(CVlkButton, CButton)
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDBLCLK()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_TIMER()
ON_WM_NCHITTEST()
ON_MESSAGE(kAnswerZero, &CVlkButton::OnZero)
ON_MESSAGE(WM_GET_TOOLTIP_TEXT, &CVlkButton::OnTooltipText)
ON_MESSAGE(WM_GET_HELP_ID, &CVlkButton::OnHelpId)
END_MESSAGE_MAP()

CVlkButton::~CVlkButton() { StopRepeat(); }

// The order is fixed, because ChooseBitmap picks by index: 0 normal, 1 pressed, 2 focused, 3
// disabled, 4 checked, 5 checked with focus. An id of 0 means there is no bitmap for that state.
int CVlkButton::SetBitmapIds(int normal, int pressed, int focused, int disabled, int checked, int checkedFocused) {
  const int ids[6] = {normal, pressed, focused, disabled, checked, checkedFocused};
  std::copy(ids, ids + 6, m_bitmapIds);
  return 0;
}

void CVlkButton::SizeToBitmap() {
  CDib dib;
  if (!dib.LoadResource(static_cast<UINT>(m_bitmapIds[0]))) return;
  const CSize size = dib.GetSize();
  SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
}

void CVlkButton::SendKey(int code) {
  if (Radio().sendKey) Radio().sendKey(code);
}

void CVlkButton::StopRepeat() {
  // KillTimer needs a live window; clearing the id afterwards makes a second call harmless.
  if (m_repeatTimer && m_hWnd) KillTimer(m_repeatTimer);
  m_repeatTimer = 0;
}

void CVlkButton::OnLButtonDown(UINT, CPoint) {
  m_pressed = 1;
  m_repeatTimer = SetTimer(kButtonRepeatTimer, 50);
  m_ticks = 0;
  if (m_keyDown) SendKey(m_keyDown);
  Default();
}

void CVlkButton::OnLButtonUp(UINT, CPoint) {
  // Cleared before the key is sent, so a tick handled in the meantime returns at once.
  m_pressed = 0;
  if (m_keyUp) SendKey(m_keyUp);
  StopRepeat();
  Default();
}

// A double click acts as a second press.
void CVlkButton::OnLButtonDblClk(UINT flags, CPoint point) {
  // Sent as a real button-down message, so that Default() in OnLButtonDown passes on a press and
  // not the double click.
  SendMessage(WM_LBUTTONDOWN, flags, MAKELPARAM(point.x, point.y));
}

void CVlkButton::OnTimer(UINT_PTR) {
  if (!m_pressed) return;
  if (++m_ticks < m_repeatDelay) return;
  if (Radio().connected && !Radio().connected() && m_keyDown) SendKey(m_keyDown);
  // Notification code 0 is BN_CLICKED, so the parent handles a repeat like an ordinary click.
  if (CWnd* parent = GetParent())
    parent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID()), 0), reinterpret_cast<LPARAM>(m_hWnd));
  // Sets the count back by one interval only. With a delay of 10 and an interval of 4, the first
  // repeat comes at tick 10 (about 500 ms), the count drops to 6, and the next follows 4 ticks
  // (200 ms) later.
  m_ticks = m_repeatDelay - m_repeatInterval;
}

BOOL CVlkButton::DestroyWindow() {
  // Must come first, while the window that owns the timer still exists.
  StopRepeat();
  return CButton::DestroyWindow();
}

int CVlkButton::ChooseBitmap(UINT state) const {
  const bool focus = state & ODS_FOCUS, selected = state & ODS_SELECTED, disabled = state & ODS_DISABLED;
  int id = m_bitmapIds[0];
  // Without a pressed bitmap the normal one serves every state, checked and disabled included.
  if (!m_bitmapIds[1]) return id;
  // Checked outranks disabled, which outranks pressed, then focus. With ids 10, 11, 0, 0, 0, 0 a
  // disabled and selected button falls past the missing disabled bitmap and gets 11.
  if (m_checkStyle && m_checked) {
    id = focus ? m_bitmapIds[5] : m_bitmapIds[4];
    if (!id) id = m_bitmapIds[1];
  } else if (disabled && m_bitmapIds[3]) {
    id = m_bitmapIds[3];
  } else if (selected) {
    id = m_bitmapIds[1];
  } else if (focus && m_bitmapIds[2]) {
    id = m_bitmapIds[2];
  }
  return id;
}

void CVlkButton::DrawItem(LPDRAWITEMSTRUCT item) {
  CDC* dc = item->hDC;
  if (!dc) return;
  const CRect r(item->rcItem);
  const UINT state = item->itemState;
  const bool disabled = state & ODS_DISABLED;
  const bool down = (state & ODS_SELECTED) || (m_checkStyle && m_checked);
  // The matching RestoreDC undoes the palette, background mode and text colours set below.
  const int saved = dc->SaveDC();
  CDib dib;
  dib.LoadResource(static_cast<UINT>(ChooseBitmap(state)));
  if (m_usePalette) {
    dc->SelectPalette(dib.GetPalette(), FALSE);
    dc->RealizePalette();
  }
  const CRect src(0, 0, r.Width(), r.Height());
  dib.Draw(dc, &r, &src, SRCCOPY, TRUE, nullptr, TRUE);
  const std::string text = GetWindowText();
  if (!text.empty()) {
    dc->SetBkMode(TRANSPARENT);
    // Disabled captions: white one pixel down and right, then grey.
    auto drawTwice = [&](const std::string& s, CRect t, UINT flags) {
      CRect shadow = t;
      shadow.OffsetRect(1, 1);
      dc->SetTextColor(kWhite);
      dc->DrawText(s, &shadow, flags);
      dc->SetTextColor(kGrey);
      dc->DrawText(s, &t, flags);
    };
    if (!m_mark) {
      const UINT flags = m_leftAlign ? (DT_CENTER | DT_NOPREFIX | DT_END_ELLIPSIS) : (DT_CENTER | DT_WORDBREAK);
      CRect measure(r.left + 2, r.top, r.right - 2, r.bottom);
      dc->DrawText(text, &measure, flags | DT_CALCRECT);
      const int w = measure.Width(), h = measure.Height();
      const int top = r.top + m_textOffsetY + (r.Height() - h) / 2 - 1;
      // The flags still say DT_CENTER when left-aligned, but the rectangle is exactly as wide as
      // the measured text, so the caption starts 2 pixels in.
      const int left = m_leftAlign ? r.left + 2 : r.left + (r.Width() - w) / 2;
      CRect t(left, top, left + w, top + h);
      if (disabled) {
        drawTwice(text, t, flags);
      } else if (m_bitmapIds[1] && down) {
        t.OffsetRect(1, 1);
        dc->DrawText(text, &t, flags | DT_WORDBREAK);
      } else {
        dc->DrawText(text, &t, flags);
      }
    } else {
      const UINT flags = DT_NOPREFIX | DT_END_ELLIPSIS;
      // Leaves 16 pixels on the left for the mark, which is drawn separately below.
      CRect measure(r.left + 16, r.top, r.right - 2, r.bottom);
      dc->DrawText(text, &measure, flags | DT_CALCRECT);
      const int top = r.top + (r.Height() - measure.Height()) / 2;
      CRect t(measure.left, top, measure.left + measure.Width(), top + measure.Height());
      if (disabled) {
        drawTwice(text, t, flags);
      } else if (down) {
        t.OffsetRect(1, 1);
        dc->DrawText(text, &t, flags);
      } else {
        dc->DrawText(text, &t, flags);
      }
      CRect markRect = r;
      markRect.OffsetRect(3, 4);
      const std::string mark(1, m_mark);
      if (disabled) {
        drawTwice(mark, markRect, DT_WORDBREAK);
      } else {
        dc->SetTextColor(0);
        dc->DrawText(mark, &markRect, DT_WORDBREAK);
      }
    }
  }
  dc->RestoreDC(saved);
}

}  // namespace monitor
