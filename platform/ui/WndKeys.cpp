// Keys and the dialog manager: key events as the windows' key messages, the keyboard's state,
// the focus, dialog items and their tab order, and a dialog's own keys (Tab, arrows, Enter,
// Esc, mnemonics).
#include "platform/ui/Wnd.h"
#include "platform/ui/WndInternal.h"

#include <QApplication>
#include <QKeyEvent>
#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/NonClient.h"

using namespace wnd_internal;

// A held key reaches the window as repeated WM_KEYDOWN (previous-state bit set) and one
// WM_KEYUP when it is really let go: the toolkit's auto-repeat releases are dropped.
bool WndEventBridge::Key(CWnd* wnd, QWidget* w, QKeyEvent* e) {
  g_modifiers = e->modifiers();
  const bool down = e->type() == QEvent::KeyPress;
  const UINT vk = VirtualKeyFromQt(e->key(), e->modifiers(), e->nativeVirtualKey());
  if (!down && e->isAutoRepeat()) return true;
  bool wasDown = false;
  if (vk && vk < g_keyboard.down.size()) {
    wasDown = g_keyboard.down[vk];
    g_keyboard.down[vk] = down;
    if (down && !wasDown) {
      if (vk == VK_CAPITAL) g_keyboard.capsLock = !g_keyboard.capsLock;
      else if (vk == VK_NUMLOCK) g_keyboard.numLock = !g_keyboard.numLock;
      else if (vk == VK_SCROLL) g_keyboard.scrollLock = !g_keyboard.scrollLock;
    }
  }
  // The keypad tells the lock state: digits come only with Num Lock on.
  if (e->modifiers() & Qt::KeypadModifier) {
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) g_keyboard.numLock = true;
    else if (e->key() >= Qt::Key_Home && e->key() <= Qt::Key_PageDown && !(e->modifiers() & Qt::ShiftModifier))
      g_keyboard.numLock = false;
  }
  const bool alt = (e->modifiers() & Qt::AltModifier) || vk == VK_MENU;
  const bool sys = alt || vk == VK_F10;
  LPARAM lp = 1 | (static_cast<LPARAM>(e->nativeScanCode() & 0xFF) << 16);
  if (alt) lp |= KF_ALTDOWN_BIT;
  if (!down || wasDown || e->isAutoRepeat()) lp |= KF_REPEAT_BIT;
  if (!down) lp |= KF_UP_BIT;
  const QString text = e->text();
  const bool hasChar = down && !text.isEmpty() && text[0].unicode() >= 0x20 && text[0].unicode() != 0x7F;
  const bool controlChar = down && !text.isEmpty() && !hasChar;
  MSG msg{wnd->m_hWnd, down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP),
          vk, lp, ::GetTickCount(), POINT{g_cursor.x(), g_cursor.y()}};
  const bool qt = !IsOwnWidget(w);
  bool dispatched = true;
  if (vk) dispatched = DeliverWithQtDefault(wnd, w, e, &msg, qt && !hasChar);
  if (dispatched && down && (hasChar || controlChar) && CWnd::FromHandle(msg.hwnd) == wnd) {
    // The character follows its key when the key was dispatched, as the loop's translation
    // makes it; a key taken by pre-translation (an accelerator) types nothing.
    const QByteArray utf8 = text.toUtf8();
    MSG ch{wnd->m_hWnd, sys ? WM_SYSCHAR : WM_CHAR,
           static_cast<WPARAM>(static_cast<unsigned char>(utf8.isEmpty() ? 0 : utf8[0])), lp, msg.time, msg.pt};
    if (!text.isEmpty()) ch.wParam = text[0].unicode();
    DeliverWithQtDefault(wnd, w, e, &ch, qt && hasChar);
  }
  return true;
}

namespace wnd_internal {

// A key counts as let go wherever its release goes. A window that closes on a key's press
// leaves the release to a window the toolkit no longer delivers to; without this the key
// stayed held, and its next press, in the next window, read as a repeat and was ignored.
void WatchKeyReleases() {
  class Watch final : public QObject {
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() != QEvent::KeyRelease) return false;
      auto* e = static_cast<QKeyEvent*>(event);
      if (e->isAutoRepeat()) return false;
      const UINT vk = VirtualKeyFromQt(e->key(), e->modifiers(), e->nativeVirtualKey());
      if (vk && vk < g_keyboard.down.size()) g_keyboard.down[vk] = false;
      return false;
    }
  };
  static Watch* watch = nullptr;
  if (watch || !qApp) return;
  watch = new Watch;
  qApp->installEventFilter(watch);
}

}  // namespace wnd_internal

// ---- the focus and dialog items --------------------------------------------------------------

namespace wnd_internal {

bool HoldsFocus(QWidget* w) {
  QWidget* f = w->window()->focusWidget();
  return f && (f == w || w->isAncestorOf(f));
}

// A dialog control that is hidden or disabled while it has the focus hands the focus on, so
// that the keyboard never stays with a control that cannot act: to the next tab stop, else
// the default button, else the dialog itself (whose keys then reach its default handling).
void PassFocusOn(CWnd* control) {
  auto* dlg = dynamic_cast<CDialog*>(control->GetParent());
  if (!dlg || !dlg->GetWidget()) return;
  CWnd* next = dlg->GetNextDlgTabItem(control);
  if (!next) {
    CWnd* def = dlg->GetDlgItem(static_cast<int>(dlg->GetDefID()));
    if (def && def != control && def->IsWindowVisible() && def->IsWindowEnabled()) next = def;
  }
  if (next) dlg->GotoDlgCtrl(next);
  else dlg->SetFocus();
}

}  // namespace wnd_internal

CWnd* CWnd::SetFocus() {
  CWnd* old = GetFocus();
  if (m_widget) {
    if (m_widget->focusPolicy() == Qt::NoFocus) m_widget->setFocusPolicy(Qt::StrongFocus);
    m_widget->setFocus(Qt::OtherFocusReason);
  }
  return old;
}

CWnd* CWnd::GetFocus() { return FromWidget(QApplication::focusWidget()); }

std::vector<CWnd*> CWnd::GetGroup() const {
  CWnd* parent = GetParent();
  std::vector<CWnd*> siblings = parent && !IsTopLevelWidget(m_widget) ? parent->GetChildren() : std::vector<CWnd*>{};
  auto it = std::find(siblings.begin(), siblings.end(), this);
  if (it == siblings.end()) return {const_cast<CWnd*>(this)};
  auto first = it, last = it + 1;
  while (first != siblings.begin() && !((*first)->GetStyle() & WS_GROUP)) --first;
  while (last != siblings.end() && !((*last)->GetStyle() & WS_GROUP)) ++last;
  return std::vector<CWnd*>(first, last);
}

CWnd* CWnd::GetNextDlgTabItem(CWnd* control, BOOL previous) const {
  const std::vector<CWnd*> children = GetChildren();
  auto stop = [](CWnd* c) { return (c->m_style & WS_TABSTOP) && c->IsWindowVisible() && c->IsWindowEnabled(); };
  const size_t n = children.size();
  // From the control's place (it need not be a stop itself), round the children.
  const size_t at = static_cast<size_t>(std::find(children.begin(), children.end(), control) - children.begin());
  for (size_t step = 1; step <= n; ++step) {
    size_t i = 0;
    if (at == n) i = previous ? n - step : step - 1;
    else i = previous ? (at + n - step) % n : (at + step) % n;
    if (stop(children[i])) return children[i];
  }
  return nullptr;
}

void CWnd::SetDlgItemText(int id, const std::string& text) {
  if (CWnd* c = GetDlgItem(id)) c->SetWindowText(text);
}

std::string CWnd::GetDlgItemText(int id) const {
  CWnd* c = GetDlgItem(id);
  return c ? c->GetWindowText() : std::string();
}

void CWnd::SetDlgItemInt(int id, UINT value, BOOL isSigned) {
  SetDlgItemText(id, isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value));
}

UINT CWnd::GetDlgItemInt(int id, BOOL* translated, BOOL isSigned) const {
  const std::string t = GetDlgItemText(id);
  long v = 0;
  const char* b = t.c_str();
  while (*b == ' ') ++b;
  const char* e = t.c_str() + t.size();
  auto [p, ec] = std::from_chars(b, e, v);
  const bool ok = ec == std::errc() && p != b && (isSigned || v >= 0);
  if (translated) *translated = ok ? TRUE : FALSE;
  return ok ? static_cast<UINT>(v) : 0;
}

void CWnd::CheckDlgButton(int id, UINT check) { SendDlgItemMessage(id, BM_SETCHECK, check, 0); }

UINT CWnd::IsDlgButtonChecked(int id) const {
  CWnd* c = GetDlgItem(id);
  return c ? static_cast<UINT>(c->SendMessage(BM_GETCHECK)) : 0;
}

// ---- the dialog manager ------------------------------------------------------------------------

void CDialog::GotoDlgCtrl(CWnd* control) {
  if (!control) return;
  control->SetFocus();
  if (control->SendMessage(WM_GETDLGCODE) & DLGC_HASSETSEL)
    if (auto* e = dynamic_cast<CEdit*>(control)) e->SetSel(0, -1);
}

void CDialog::NextDlgCtrl() { GotoDlgCtrl(GetNextDlgTabItem(GetFocus(), FALSE)); }
void CDialog::PrevDlgCtrl() { GotoDlgCtrl(GetNextDlgTabItem(GetFocus(), TRUE)); }

namespace {

// The letter after a single '&' of a control's text, upper case; 0 when it has none.
char MnemonicOf(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    return static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 1])));
  }
  return 0;
}

bool Reachable(CWnd* c) { return c->IsWindowVisible() && c->IsWindowEnabled(); }

}  // namespace

// Alt+letter, or a bare letter the focused control does not take: the control whose text
// (or the label before it) marks that letter gets the focus; a button is clicked.
bool CDialog::RunMnemonic(UINT ch) {
  if (ch == 0 || ch > 0x7F) return false;
  const char want = static_cast<char>(std::toupper(static_cast<int>(ch)));
  const std::vector<CWnd*> children = GetChildren();
  for (size_t i = 0; i < children.size(); ++i) {
    CWnd* c = children[i];
    const UINT code = static_cast<UINT>(c->SendMessage(WM_GETDLGCODE));
    if ((code & DLGC_STATIC) && (c->GetStyle() & SS_NOPREFIX) && !(code & DLGC_BUTTON)) continue;
    if (MnemonicOf(c->GetWindowText()) != want) continue;
    if (code & DLGC_STATIC) {
      // A label names the next control that can take the focus.
      for (size_t j = i + 1; j < children.size(); ++j) {
        CWnd* next = children[j];
        if (next->SendMessage(WM_GETDLGCODE) & DLGC_STATIC) continue;
        if (!Reachable(next)) break;
        GotoDlgCtrl(next);
        return true;
      }
      continue;
    }
    if (!Reachable(c)) continue;
    if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
      c->SendMessage(BM_CLICK);
    } else if (code & DLGC_BUTTON) {
      GotoDlgCtrl(c);
      c->SendMessage(BM_CLICK);
    } else {
      GotoDlgCtrl(c);
    }
    return true;
  }
  return false;
}

// Arrow keys walk the group of the focused control (from a WS_GROUP control to the next);
// a radio button reached is checked.
void CDialog::MoveInGroup(CWnd* from, bool previous) {
  if (!from || from->GetParent() != this) return;
  const std::vector<CWnd*> group = from->GetGroup();
  auto it = std::find(group.begin(), group.end(), from);
  if (it == group.end()) return;
  const size_t n = group.size(), at = static_cast<size_t>(it - group.begin());
  for (size_t step = 1; step < n; ++step) {
    CWnd* c = group[previous ? (at + n - step) % n : (at + step) % n];
    const UINT code = static_cast<UINT>(c->SendMessage(WM_GETDLGCODE));
    if (!Reachable(c) || (code & DLGC_STATIC)) continue;
    GotoDlgCtrl(c);
    if (code & DLGC_RADIOBUTTON) {
      const DWORD type = c->GetStyle() & BS_TYPEMASK;
      if (type == BS_AUTORADIOBUTTON) c->SendMessage(BM_CLICK);
      else SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(c->GetDlgCtrlID()), BN_CLICKED), reinterpret_cast<LPARAM>(c->m_hWnd));
    }
    return;
  }
}

BOOL CDialog::IsDialogMessage(MSG* msg) {
  CWnd* target = FromHandle(msg->hwnd);
  if (!target || (target != this && !IsChild(target))) return FALSE;
  if (msg->message != WM_KEYDOWN && msg->message != WM_CHAR && msg->message != WM_SYSCHAR) return FALSE;
  // Every key first asks the control what it keeps for itself.
  const UINT code = target == this ? 0 : static_cast<UINT>(target->SendMessage(WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg)));
  if (code & DLGC_WANTMESSAGE) return FALSE;
  const UINT key = static_cast<UINT>(msg->wParam);
  if (msg->message == WM_SYSCHAR) return RunMnemonic(key) ? TRUE : FALSE;
  if (msg->message == WM_CHAR) {
    if (key == '\t') return (code & DLGC_WANTTAB) ? FALSE : TRUE;  // the key already moved the focus
    if (key == '\r' || key == 0x1B) return TRUE;                   // the key already acted
    if (code & DLGC_WANTCHARS) return FALSE;
    return RunMnemonic(key) ? TRUE : FALSE;
  }
  switch (key) {
    case VK_TAB:
      if (code & DLGC_WANTTAB) return FALSE;
      if (GetKeyState(VK_CONTROL) < 0) return FALSE;
      if (GetKeyState(VK_SHIFT) < 0) PrevDlgCtrl();
      else NextDlgCtrl();
      return TRUE;
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
      if ((code & DLGC_WANTARROWS) || target == this) return FALSE;
      MoveInGroup(target, key == VK_LEFT || key == VK_UP);
      return TRUE;
    case VK_ESCAPE: {
      if (msg->lParam & KF_REPEAT_BIT) return TRUE;
      CWnd* cancel = GetDlgItem(IDCANCEL);
      SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), cancel ? reinterpret_cast<LPARAM>(cancel->m_hWnd) : 0);
      return TRUE;
    }
    case VK_RETURN: {
      // A held Enter acts once. It presses the focused push button, else the default one.
      if (msg->lParam & KF_REPEAT_BIT) return TRUE;
      UINT id = m_defId;
      if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) id = static_cast<UINT>(target->GetDlgCtrlID());
      CWnd* button = GetDlgItem(static_cast<int>(id));
      // A hidden button is not there for the user: Enter does not press it.
      if (button && !button->IsWindowVisible()) return TRUE;
      if (!button || button->IsWindowEnabled())
        SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), button ? reinterpret_cast<LPARAM>(button->m_hWnd) : 0);
      else
        MessageBeep(0);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

BOOL CDialog::PreTranslateMessage(MSG* msg) { return IsDialogMessage(msg); }

// ---- input state -------------------------------------------------------------------------------

short GetAsyncKeyState(int vk) {
  bool down = false;
  switch (vk) {
    case VK_LBUTTON: down = g_buttons & Qt::LeftButton; break;
    case VK_RBUTTON: down = g_buttons & Qt::RightButton; break;
    case VK_SHIFT: down = g_modifiers & Qt::ShiftModifier; break;
    case VK_CONTROL: down = g_modifiers & Qt::ControlModifier; break;
    case VK_MENU: down = g_modifiers & Qt::AltModifier; break;
    default: down = vk > 0 && vk < static_cast<int>(g_keyboard.down.size()) && g_keyboard.down[static_cast<size_t>(vk)]; break;
  }
  return down ? static_cast<short>(0x8000) : 0;
}

short GetKeyState(int vk) {
  short state = GetAsyncKeyState(vk);
  const bool toggled = (vk == static_cast<int>(VK_CAPITAL) && g_keyboard.capsLock) ||
                       (vk == static_cast<int>(VK_NUMLOCK) && g_keyboard.numLock) ||
                       (vk == static_cast<int>(VK_SCROLL) && g_keyboard.scrollLock);
  if (toggled) state = static_cast<short>(state | 1);
  return state;
}

void SetKeyboardToggles(bool capsLock, bool numLock) {
  g_keyboard.capsLock = capsLock;
  g_keyboard.numLock = numLock;
  g_keyboard.down.fill(false);
}

namespace {
UINT g_beeps = 0;
}  // namespace

BOOL MessageBeep(UINT) {
  ++g_beeps;
  QApplication::beep();
  return TRUE;
}

UINT MessageBeepCount() { return g_beeps; }

UINT VirtualKeyFromQt(int key, Qt::KeyboardModifiers modifiers, quint32) {
  if (modifiers & Qt::KeypadModifier) {
    // The keypad's own keys; without Num Lock its digits arrive as the moving keys.
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return VK_NUMPAD0 + static_cast<UINT>(key - Qt::Key_0);
    switch (key) {
      case Qt::Key_Asterisk: return VK_MULTIPLY;
      case Qt::Key_Plus: return VK_ADD;
      case Qt::Key_Minus: return VK_SUBTRACT;
      case Qt::Key_Period:
      case Qt::Key_Comma: return VK_DECIMAL;
      case Qt::Key_Slash: return VK_DIVIDE;
      default: break;
    }
  }
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<UINT>('A' + (key - Qt::Key_A));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<UINT>('0' + (key - Qt::Key_0));
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + static_cast<UINT>(key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_CapsLock: return VK_CAPITAL;
    case Qt::Key_NumLock: return VK_NUMLOCK;
    case Qt::Key_ScrollLock: return VK_SCROLL;
    case Qt::Key_Menu: return VK_APPS;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Help: return VK_HELP;
    case Qt::Key_Asterisk: return VK_MULTIPLY;
    case Qt::Key_Plus: return VK_OEM_PLUS;
    case Qt::Key_Minus: return VK_OEM_MINUS;
    case Qt::Key_Comma: return VK_OEM_COMMA;
    case Qt::Key_Period: return VK_OEM_PERIOD;
    case Qt::Key_Slash: return VK_OEM_2;
    case Qt::Key_Semicolon: return VK_OEM_1;
    case Qt::Key_VolumeMute: return VK_VOLUME_MUTE;
    case Qt::Key_VolumeDown: return VK_VOLUME_DOWN;
    case Qt::Key_VolumeUp: return VK_VOLUME_UP;
    case Qt::Key_MediaNext: return VK_MEDIA_NEXT_TRACK;
    case Qt::Key_MediaPrevious: return VK_MEDIA_PREV_TRACK;
    case Qt::Key_MediaStop: return VK_MEDIA_STOP;
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaTogglePlayPause: return VK_MEDIA_PLAY_PAUSE;
    default: return 0;
  }
}
