#include "platform/ui/Wnd.h"
#include "platform/ui/AppPreTranslate.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCursor>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QUrl>
#include <QWheelEvent>
#include <array>
#include <charconv>
#include <cstring>
#include <map>
#include <unordered_map>

#include "platform/ui/Controls.h"
#include "platform/ui/Menu.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/NonClient.h"
#include "platform/ui/Ole.h"
#include "platform/ui/ResourceText.h"
#include "platform/ui/Resources.h"
#include "platform/ui/WindowScrollBars.h"

const CWnd wndTop;
const CWnd wndBottom;
const CWnd wndTopMost;
const CWnd wndNoTopMost;

namespace {

const char* const kCWndProperty = "halvio.cwnd";

// Input state as the translated events report it (GetAsyncKeyState, GetCursorPos).
Qt::MouseButtons g_buttons;
Qt::KeyboardModifiers g_modifiers;
QPoint g_cursor;
CWnd* g_capture = nullptr;
QPointer<QWidget> g_cursorWidget;  // the widget under the mouse at the last mouse message
std::vector<HWND> g_activated;     // top-level windows in the order they were last activated
UINT g_beeps = 0;
// Keys held and lock toggles as the translated key events left them (GetKeyState).
struct KeyboardState {
  std::array<bool, 256> down{};
  bool capsLock = false, numLock = false, scrollLock = false;
} g_keyboard;
std::map<const CWnd*, CDC*> g_paintDCs;
std::map<HWND, WNDPROC> g_procs;
// Handle → its CWnd, on the user-interface thread. Kept here rather than in the core's user
// data, because the core forgets a window before its last message (WM_NCDESTROY).
std::unordered_map<HWND, CWnd*> g_windows;
CWnd* Lookup(HWND h) {
  auto it = g_windows.find(h);
  return it == g_windows.end() ? nullptr : it->second;
}  // window procedures put in front of the class procedure


}  // namespace

namespace {

QEvent* g_qtEvent = nullptr;      // the Qt event whose messages are being handled
QWidget* g_qtEventWidget = nullptr;
UINT g_qtEventMessage = 0;        // the message whose default processing is Qt's
bool g_qtDefaultRan = false;

}  // namespace

// ---- the translation of Qt events ---------------------------------------------------------

class WndEventBridge : public QObject {
 public:
  static WndEventBridge* Instance() {
    static auto* bridge = new WndEventBridge;
    return bridge;
  }
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  bool Mouse(CWnd* wnd, QWidget* w, QMouseEvent* e);
  bool Wheel(CWnd* wnd, QWheelEvent* e);
  bool Key(CWnd* wnd, QWidget* w, QKeyEvent* e);
  bool Drag(CWnd* wnd, QWidget* w, QEvent* e);
};

namespace {

UINT MouseKeys(Qt::MouseButtons b, Qt::KeyboardModifiers m) {
  UINT k = 0;
  if (b & Qt::LeftButton) k |= MK_LBUTTON;
  if (b & Qt::RightButton) k |= MK_RBUTTON;
  if (b & Qt::MiddleButton) k |= MK_MBUTTON;
  if (m & Qt::ShiftModifier) k |= MK_SHIFT;
  if (m & Qt::ControlModifier) k |= MK_CONTROL;
  return k;
}

// Runs `msg` for `wnd` as the message loop does: pre-translation up the parent chain, then
// the window procedure. When the window's default processing asks for it, the Qt event goes
// to the widget itself at that point.
bool DeliverWithQtDefault(CWnd* wnd, QWidget* w, QEvent* e, MSG* msg, bool qtDefault) {
  QEvent* prevEvent = g_qtEvent;
  QWidget* prevWidget = g_qtEventWidget;
  UINT prevMsg = g_qtEventMessage;
  bool prevRan = g_qtDefaultRan;
  g_qtEvent = qtDefault ? e : nullptr;
  g_qtEventWidget = w;
  g_qtEventMessage = msg->message;
  g_qtDefaultRan = false;
  (void)wnd;
  const bool dispatched = CWnd::DeliverMessage(msg);
  g_qtEvent = prevEvent;
  g_qtEventWidget = prevWidget;
  g_qtEventMessage = prevMsg;
  g_qtDefaultRan = prevRan;
  return dispatched;
}

bool Offscreen() {
  const QString p = QGuiApplication::platformName();
  return p == "offscreen" || p == "minimal";
}

bool IsOwnWidget(const QWidget* w) { return dynamic_cast<const WndWidget*>(w) != nullptr; }

// The part of a widget that is the window's client area: a scrolling control's viewport.
QWidget* ClientOf(QWidget* w) {
  if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) return area->viewport();
  return w;
}

// A Qt event handed back to the widget as default processing; the translation lets it
// through, also where the widget passes it on to its parents.
QEvent* g_passThrough = nullptr;

}  // namespace

bool WndEventBridge::eventFilter(QObject* object, QEvent* event) {
  auto* w = qobject_cast<QWidget*>(object);
  if (!w || event == g_passThrough) return false;
  CWnd* wnd = CWnd::FromWidget(w);
  if (!wnd || !wnd->m_hWnd) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
      return Mouse(wnd, w, static_cast<QMouseEvent*>(event));
    case QEvent::Wheel:
      return Wheel(wnd, static_cast<QWheelEvent*>(event));
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      return Key(wnd, w, static_cast<QKeyEvent*>(event));
    case QEvent::FocusIn:
    case QEvent::FocusOut: {
      auto* fe = static_cast<QFocusEvent*>(event);
      const bool in = event->type() == QEvent::FocusIn;
      CWnd* other = CWnd::FromWidget(QApplication::focusWidget());
      HWND otherHwnd = other && other != wnd ? other->m_hWnd : nullptr;
      (void)fe;
      MSG msg{wnd->m_hWnd, in ? WM_SETFOCUS : WM_KILLFOCUS, reinterpret_cast<WPARAM>(otherHwnd), 0, 0, {}};
      // Focus messages are sent, not posted: no pre-translation.
      QEvent* prev = g_qtEvent;
      QWidget* prevW = g_qtEventWidget;
      UINT prevM = g_qtEventMessage;
      g_qtEvent = IsOwnWidget(w) ? nullptr : event;
      g_qtEventWidget = w;
      g_qtEventMessage = msg.message;
      ::SendMessage(msg.hwnd, msg.message, msg.wParam, 0);
      g_qtEvent = prev;
      g_qtEventWidget = prevW;
      g_qtEventMessage = prevM;
      return IsOwnWidget(w);
    }
    case QEvent::Resize: {
      if (w != wnd->GetWidget()) return false;
      LayoutWindowScrollBars(wnd);
      CRect client;
      wnd->GetClientRect(&client);
      ::SendMessage(wnd->m_hWnd, WM_SIZE, WindowWidgetOf(w)->isMinimized() ? SIZE_MINIMIZED : SIZE_RESTORED, MAKELPARAM(client.Width(), client.Height()));
      return false;
    }
    case QEvent::Move: {
      const QPoint p = IsTopLevelWidget(w) ? w->mapToGlobal(QPoint(0, 0)) : w->pos();
      ::SendMessage(wnd->m_hWnd, WM_MOVE, 0, MAKELPARAM(p.x(), p.y()));
      return false;
    }
    case QEvent::WindowStateChange:
      if (WindowWidgetOf(w)->isMinimized()) ::SendMessage(wnd->m_hWnd, WM_SIZE, SIZE_MINIMIZED, 0);
      return false;
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate: {
      const bool active = event->type() == QEvent::WindowActivate;
      // Keys let go in another window never came here.
      if (!active) g_keyboard.down.fill(false);
      if (active && IsTopLevelWidget(wnd->GetWidget())) {
        std::erase(g_activated, wnd->m_hWnd);
        g_activated.push_back(wnd->m_hWnd);
        if (g_activated.size() > 32) g_activated.erase(g_activated.begin());
      }
      ::SendMessage(wnd->m_hWnd, WM_NCACTIVATE, active ? TRUE : FALSE, 0);
      ::SendMessage(wnd->m_hWnd, WM_ACTIVATE, active ? WA_ACTIVE : WA_INACTIVE, 0);
      return false;
    }
    case QEvent::Close: {
      // Closing goes through WM_CLOSE; the window decides whether to go.
      event->ignore();
      ::PostMessage(wnd->m_hWnd, WM_CLOSE, 0, 0);
      return true;
    }
    case QEvent::Paint: {
      if (IsOwnWidget(w)) return false;
      // A Qt control paints itself as its WM_PAINT's default processing; a scrolling
      // control's frame paints without a message of its own (its viewport has it).
      if (w == wnd->GetWidget()) ApplyCtlColor(wnd);
      if (ClientOf(wnd->GetWidget()) != w) return false;
      if (!CWnd::FromWidget(w)) return false;
      QEvent* prev = g_qtEvent;
      QWidget* prevW = g_qtEventWidget;
      UINT prevM = g_qtEventMessage;
      bool prevRan = g_qtDefaultRan;
      g_qtEvent = event;
      g_qtEventWidget = w;
      g_qtEventMessage = WM_PAINT;
      g_qtDefaultRan = false;
      ::SendMessage(wnd->m_hWnd, WM_PAINT, 0, 0);
      g_qtEvent = prev;
      g_qtEventWidget = prevW;
      g_qtEventMessage = prevM;
      g_qtDefaultRan = prevRan;
      return true;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
      return Drag(wnd, w, event);
    default:
      return false;
  }
}

bool WndEventBridge::Mouse(CWnd* wnd, QWidget* w, QMouseEvent* e) {
  const QPoint global = e->globalPosition().toPoint();
  g_cursor = global;
  g_buttons = e->buttons();
  g_modifiers = e->modifiers();
  // A window being moved by its caption takes every mouse event until the button goes up.
  if (QWidget* moved = nullptr; StepCaptionMove(e, &moved)) {
    if (moved) {
      ::ReleaseCapture();
      // The move ends with the mouse where it is over the moved window, as the system reports it.
      if (CWnd* top = CWnd::FromWidget(moved); top && top->m_hWnd) {
        const QPoint local = moved->mapFromGlobal(global);
        MSG after{top->m_hWnd, WM_MOUSEMOVE, MouseKeys(e->buttons(), e->modifiers()), MAKELPARAM(local.x(), local.y()),
                  ::GetTickCount(), POINT{global.x(), global.y()}};
        CWnd::DeliverMessage(&after);
      }
    }
    return true;
  }
  // With the mouse captured, the capture window gets the mouse wherever it is.
  CWnd* target = wnd;
  if (g_capture && g_capture != wnd && g_capture->GetWidget()) target = g_capture;
  QWidget* tw = ClientOf(target->GetWidget());
  QPoint local = tw->mapFromGlobal(global);
  // A window that answers HTTRANSPARENT passes the mouse to its parent.
  LRESULT hit = HTCLIENT;
  if (!g_capture) {
    for (;;) {
      hit = ::SendMessage(target->m_hWnd, WM_NCHITTEST, 0, MAKELPARAM(global.x(), global.y()));
      CWnd* parent = target->GetParent();
      if (hit != HTTRANSPARENT || !parent || !parent->GetWidget()) break;
      target = parent;
    }
    tw = ClientOf(target->GetWidget());
    local = tw->mapFromGlobal(global);
  }
  UINT message = 0;
  const Qt::MouseButton b = e->button();
  switch (e->type()) {
    case QEvent::MouseButtonPress:
      message = b == Qt::LeftButton ? WM_LBUTTONDOWN : b == Qt::RightButton ? WM_RBUTTONDOWN : WM_MBUTTONDOWN;
      break;
    case QEvent::MouseButtonDblClick:
      message = b == Qt::LeftButton ? WM_LBUTTONDBLCLK : b == Qt::RightButton ? WM_RBUTTONDBLCLK : WM_MBUTTONDOWN;
      break;
    case QEvent::MouseButtonRelease:
      message = b == Qt::LeftButton ? WM_LBUTTONUP : b == Qt::RightButton ? WM_RBUTTONUP : WM_MBUTTONUP;
      break;
    default:
      message = WM_MOUSEMOVE;
      break;
  }
  g_cursorWidget = tw;
  if (e->type() != QEvent::MouseButtonRelease)
    ::SendMessage(target->m_hWnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(target->m_hWnd),
                  MAKELPARAM(static_cast<int>(hit), static_cast<int>(message)));
  MSG msg;
  msg.hwnd = target->m_hWnd;
  msg.pt = POINT{global.x(), global.y()};
  msg.time = ::GetTickCount();
  if (hit != HTCLIENT && hit != HTTRANSPARENT && hit != HTNOWHERE && hit != HTERROR) {
    // Outside the client part: the non-client messages, with the hit-test code and a screen point.
    UINT nc = message == WM_MOUSEMOVE ? WM_NCMOUSEMOVE
              : message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK ? WM_NCLBUTTONDOWN
              : message == WM_LBUTTONUP ? WM_NCLBUTTONUP
              : message == WM_RBUTTONDOWN ? WM_NCRBUTTONDOWN
                                          : 0;
    if (!nc) return true;
    msg.message = nc;
    msg.wParam = static_cast<WPARAM>(hit);
    msg.lParam = MAKELPARAM(global.x(), global.y());
  } else {
    msg.message = message;
    msg.wParam = MouseKeys(e->buttons(), e->modifiers());
    msg.lParam = MAKELPARAM(local.x(), local.y());
  }
  DeliverWithQtDefault(target, w, e, &msg, !IsOwnWidget(w) && target == wnd);
  return true;
}

// The wheel goes to the window with the focus (else the one under the mouse) in whole
// notches of 120: finer deltas add up until they make one.
bool WndEventBridge::Wheel(CWnd* wnd, QWheelEvent* e) {
  static int remainder = 0;
  const QPoint global = e->globalPosition().toPoint();
  g_cursor = global;
  const int delta = e->angleDelta().y();
  if (delta == 0) return false;
  if ((remainder < 0) != (delta < 0)) remainder = 0;  // turned the other way: start over
  remainder += delta;
  const int notches = remainder / static_cast<int>(WHEEL_DELTA);
  if (notches == 0) return true;
  remainder -= notches * static_cast<int>(WHEEL_DELTA);
  CWnd* target = wnd;
  if (CWnd* focus = CWnd::GetFocus(); focus && focus->m_hWnd && focus->GetTopLevelParent() == wnd->GetTopLevelParent())
    target = focus;
  const int whole = notches * static_cast<int>(WHEEL_DELTA);
  MSG msg{target->m_hWnd, WM_MOUSEWHEEL,
          MAKEWPARAM(static_cast<WORD>(MouseKeys(e->buttons(), e->modifiers())), static_cast<WORD>(static_cast<short>(whole))),
          MAKELPARAM(global.x(), global.y()), ::GetTickCount(), POINT{global.x(), global.y()}};
  // A control's own handling sees the whole notches too.
  QWidget* tw = target == wnd ? static_cast<QWidget*>(nullptr) : ClientOf(target->GetWidget());
  QWidget* receiver = tw ? tw : ClientOf(wnd->GetWidget());
  const QPointF local = receiver->mapFromGlobal(e->globalPosition());
  QWheelEvent wheel(local, e->globalPosition(), QPoint(), QPoint(0, whole), e->buttons(), e->modifiers(), Qt::NoScrollPhase,
                    e->inverted());
  DeliverWithQtDefault(target, receiver, &wheel, &msg, !IsOwnWidget(target->GetWidget()));
  return true;
}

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

bool WndEventBridge::Drag(CWnd* wnd, QWidget* w, QEvent* e) {
  COleDropTarget* target = COleDropTarget::ForWidget(w);
  if (target) return target->HandleQtEvent(wnd, e);
  if (!wnd->m_acceptFiles) return false;
  if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove) {
    auto* de = static_cast<QDropEvent*>(e);
    if (de->mimeData()->hasUrls()) de->acceptProposedAction();
    else de->ignore();
    return true;
  }
  if (e->type() == QEvent::Drop) {
    auto* de = static_cast<QDropEvent*>(e);
    DropFiles files;
    for (const QUrl& u : de->mimeData()->urls())
      if (u.isLocalFile()) files.files.push_back(u.toLocalFile().toStdString());
    const QPoint p = de->position().toPoint();
    files.pt = POINT{p.x(), p.y()};
    if (!files.files.empty()) {
      ::SendMessage(wnd->m_hWnd, WM_DROPFILES, reinterpret_cast<WPARAM>(&files), 0);
      de->acceptProposedAction();
    }
    return true;
  }
  return false;
}

// ---- files dropped ------------------------------------------------------------------------

UINT DragQueryFile(HDROP drop, UINT index, char* buffer, UINT size) {
  if (!drop) return 0;
  if (index == 0xFFFFFFFFu) return static_cast<UINT>(drop->files.size());
  if (index >= drop->files.size()) return 0;
  const std::string& f = drop->files[index];
  if (!buffer || size == 0) return static_cast<UINT>(f.size());
  const size_t n = std::min<size_t>(f.size(), size - 1);
  std::memcpy(buffer, f.data(), n);
  buffer[n] = 0;
  return static_cast<UINT>(n);
}

BOOL DragQueryPoint(HDROP drop, POINT* pt) {
  if (!drop || !pt) return FALSE;
  *pt = drop->pt;
  return TRUE;
}

void DragFinish(HDROP) {}

// ---- CWnd -------------------------------------------------------------------------------------

CWnd::CWnd() = default;

CWnd::~CWnd() {
  if (m_hWnd && Lookup(m_hWnd) == this) DestroyWindow();
  if (g_capture == this) g_capture = nullptr;
  g_paintDCs.erase(this);
}

CWnd* CWnd::FromHandle(HWND hwnd) {
  return hwnd ? Lookup(hwnd) : nullptr;
}

CWnd* CWnd::FromWidget(const QWidget* widget) {
  if (!widget) return nullptr;
  const QVariant v = widget->property(kCWndProperty);
  if (v.isValid()) return static_cast<CWnd*>(v.value<void*>());
  // A frame the layer made stands for its window.
  const QWidget* client = FramedClientOf(widget);
  return client ? FromWidget(client) : nullptr;
}

const MessageMap* CWnd::GetThisMessageMap() {
  static const MessageMap map{nullptr, {}};
  return &map;
}

const MessageMap* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

QWidget* CWnd::CreateWidget(const char* className, QWidget* parent) {
  return CreateControlWidget(className ? className : "", m_style, parent);
}

BOOL CWnd::Create(const char* className, const char* text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateEx(0, className, text, style, rect, parent, id);
}

BOOL CWnd::CreateEx(DWORD exStyle, const char* className, const char* text, DWORD style, const RECT& rect,
                    CWnd* parent, UINT id) {
  if (m_hWnd) return FALSE;
  m_style = style;
  m_exStyle = exStyle;
  const bool child = (style & WS_CHILD) && parent && parent->GetWidget();
  QWidget* w = CreateWidget(className, child ? parent->GetWidget() : nullptr);
  if (!w) return FALSE;
  const CRect r(rect);
  w->setGeometry(r.left, r.top, std::max(0, r.Width()), std::max(0, r.Height()));
  if (!Attach(w, style, exStyle, child ? parent : (parent ? parent : nullptr), id, text ? text : "")) {
    delete w;
    return FALSE;
  }
  return TRUE;
}

BOOL CWnd::Attach(QWidget* w, DWORD style, DWORD exStyle, CWnd* parent, UINT id, const std::string& text) {
  m_style = style;
  m_exStyle = exStyle;
  m_id = id;
  m_text = text;
  m_widget = w;
  for (QWidget* part : {w, ClientOf(w)}) {
    part->setProperty(kCWndProperty, QVariant::fromValue<void*>(this));
    part->installEventFilter(WndEventBridge::Instance());
    part->setMouseTracking(true);
  }
  if (!w->parentWidget()) {
    Qt::WindowFlags f = Qt::Window;
    // Only a title bar (WS_CAPTION holds WS_BORDER too) asks the window manager's frame.
    if ((style & WS_CAPTION) != WS_CAPTION) f |= Qt::FramelessWindowHint;
    if (exStyle & WS_EX_TOPMOST) f |= Qt::WindowStaysOnTopHint;
    if (exStyle & WS_EX_TOOLWINDOW) f |= Qt::Tool;
    // A captionless tool popup kept above everything is a tip: the window manager never takes
    // it over, so it is neither placed, framed nor given the focus its owner would lose.
    if ((style & WS_POPUP) && (style & WS_CAPTION) != WS_CAPTION && (exStyle & WS_EX_TOOLWINDOW) &&
        (exStyle & WS_EX_TOPMOST))
      f = (f & ~Qt::WindowType_Mask) | Qt::ToolTip;
    w->setWindowFlags(f);
    w->setWindowTitle(QString::fromStdString(text));
  }
  if (exStyle & WS_EX_ACCEPTFILES) DragAcceptFiles(TRUE);
  CWnd* self = this;
  HWND parentHwnd = parent ? parent->m_hWnd : nullptr;
  HWND h = ::CreateMessageWindow(
      [self](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        CWnd* wnd = Lookup(hwnd);
        if (!wnd) {
          if (msg != WM_CREATE) return 0;
          wnd = self;
          wnd->m_hWnd = hwnd;
          g_windows[hwnd] = wnd;
        }
        auto hook = g_procs.find(hwnd);
        const LRESULT r = hook != g_procs.end() ? hook->second(hwnd, msg, wp, lp) : AfxWndProc(hwnd, msg, wp, lp);
        if (msg == WM_NCDESTROY) {
          g_procs.erase(hwnd);
          wnd = Lookup(hwnd);
          g_windows.erase(hwnd);
          if (wnd) wnd->Detached();
        }
        return r;
      },
      {}, parentHwnd);
  if (!h) {
    w->setProperty(kCWndProperty, QVariant());
    m_widget = nullptr;
    return FALSE;
  }
  m_hWnd = h;
  MakeNonClientFrame(this);
  SyncWindowScrollBars(this);
  if (m_font) SetFont(m_font, FALSE);
  ApplyText();
  OnStyleChanged();
  w->setEnabled(!(style & WS_DISABLED));
  // A child made without WS_VISIBLE stays hidden when its parent is shown.
  if (style & WS_VISIBLE) w->show();
  else if (w->parentWidget()) w->hide();
  return TRUE;
}

LRESULT AfxWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  CWnd* wnd = CWnd::FromHandle(hwnd);
  if (!wnd) return 0;
  const MSG saved = wnd->m_current;
  wnd->m_current = MSG{hwnd, msg, wp, lp, 0, {}};
  const LRESULT r = wnd->WindowProc(msg, wp, lp);
  if (CWnd::FromHandle(hwnd) == wnd) wnd->m_current = saved;
  return r;
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
  CWnd* wnd = CWnd::FromHandle(hwnd);
  if (!wnd) return 0;
  switch (index) {
    case GWLP_WNDPROC: {
      auto it = g_procs.find(hwnd);
      return reinterpret_cast<LONG_PTR>(it != g_procs.end() ? it->second : &AfxWndProc);
    }
    case GWL_STYLE: return static_cast<LONG_PTR>(wnd->GetStyle());
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(wnd->GetExStyle());
    case GWL_ID: return wnd->GetDlgCtrlID();
    default: return 0;
  }
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
  CWnd* wnd = CWnd::FromHandle(hwnd);
  if (!wnd) return 0;
  const LONG_PTR old = GetWindowLongPtr(hwnd, index);
  switch (index) {
    case GWLP_WNDPROC: {
      auto proc = reinterpret_cast<WNDPROC>(value);
      if (!proc || proc == &AfxWndProc) g_procs.erase(hwnd);
      else g_procs[hwnd] = proc;
      break;
    }
    case GWL_STYLE: wnd->ModifyStyle(~DWORD(0), static_cast<DWORD>(value)); break;
    case GWL_EXSTYLE: wnd->ModifyStyleEx(~DWORD(0), static_cast<DWORD>(value)); break;
    case GWL_ID: wnd->SetDlgCtrlID(static_cast<int>(value)); break;
    default: return 0;
  }
  return old;
}

void CWnd::Detached() {
  if (m_widget) {
    QWidget* widget = m_widget.data();
    for (QWidget* part : {widget, ClientOf(widget)}) {
      part->setProperty(kCWndProperty, QVariant());
      part->removeEventFilter(WndEventBridge::Instance());
    }
    // A part of a Qt control (a combo box's edit) belongs to the control.
    if (!m_borrowedWidget) {
      widget->hide();
      widget->deleteLater();
    }
    m_widget = nullptr;
  }
  if (g_capture == this) g_capture = nullptr;
  g_paintDCs.erase(this);
  ForgetWindowScrollBars(m_hWnd);
  m_hWnd = nullptr;
  PostNcDestroy();
}

BOOL CWnd::AttachWidget(QWidget* widget, DWORD style, CWnd* parent, UINT id) {
  if (m_hWnd || !widget) return FALSE;
  m_borrowedWidget = true;
  return Attach(widget, style, 0, parent, id, widget->property("text").toString().toStdString());
}

BOOL CWnd::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  // Children go with their parent.
  for (CWnd* c : GetChildren()) c->DestroyWindow();
  HWND h = m_hWnd;
  if (g_capture == this) ::ReleaseCapture();
  return ::DestroyWindow(h);
}

void CWnd::PostNcDestroy() {
  if (m_layerOwned) delete this;
}
void CWnd::PreSubclassWindow() {}
void CWnd::DrawItem(LPDRAWITEMSTRUCT) {}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  CWnd* old = parent ? parent->GetDlgItem(static_cast<int>(id)) : nullptr;
  if (!old) return FALSE;
  return SubclassWindow(old->m_hWnd);
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
  CWnd* old = FromHandle(hwnd);
  if (!old || old == this || m_hWnd) return FALSE;
  m_hWnd = hwnd;
  m_widget = old->m_widget;
  m_style = old->m_style;
  m_exStyle = old->m_exStyle;
  m_id = old->m_id;
  m_text = old->m_text;
  m_font = old->m_font;
  m_acceptFiles = old->m_acceptFiles;
  g_windows[hwnd] = this;
  if (m_widget)
    for (QWidget* part : {m_widget.data(), ClientOf(m_widget)}) part->setProperty(kCWndProperty, QVariant::fromValue<void*>(this));
  if (g_capture == old) g_capture = this;
  old->m_hWnd = nullptr;
  old->m_widget = nullptr;
  // Objects the layer made for a template's controls go when another takes their window.
  if (old->m_layerOwned) delete old;
  PreSubclassWindow();
  if (m_widget) m_widget->update();
  return TRUE;
}

HWND CWnd::UnsubclassWindow() {
  HWND h = m_hWnd;
  if (!h) return nullptr;
  auto* temp = new CWnd;
  temp->m_layerOwned = true;
  temp->m_hWnd = h;
  temp->m_widget = m_widget;
  temp->m_style = m_style;
  temp->m_exStyle = m_exStyle;
  temp->m_id = m_id;
  temp->m_text = m_text;
  g_windows[h] = temp;
  if (m_widget)
    for (QWidget* part : {m_widget.data(), ClientOf(m_widget)}) part->setProperty(kCWndProperty, QVariant::fromValue<void*>(temp));
  m_hWnd = nullptr;
  m_widget = nullptr;
  return h;
}

LRESULT CWnd::SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) { return ::SendMessage(m_hWnd, msg, wParam, lParam); }

BOOL CWnd::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) { return ::PostMessage(m_hWnd, msg, wParam, lParam); }

LRESULT CWnd::SendDlgItemMessage(int id, UINT msg, WPARAM wParam, LPARAM lParam) {
  CWnd* c = GetDlgItem(id);
  return c ? c->SendMessage(msg, wParam, lParam) : 0;
}

void CWnd::SendMessageToDescendants(UINT msg, WPARAM wParam, LPARAM lParam, BOOL deep) {
  for (CWnd* c : GetChildren()) {
    c->SendMessage(msg, wParam, lParam);
    if (deep && c->m_hWnd) c->SendMessageToDescendants(msg, wParam, lParam, TRUE);
  }
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

BOOL CWnd::WalkPreTranslateTree(HWND stop, MSG* msg) {
  // From the target up to its top-level window; an owner does not see its popups' input.
  for (CWnd* w = FromHandle(msg->hwnd); w; w = w->GetParent()) {
    if (w->PreTranslateMessage(msg)) return TRUE;
    if (w->m_hWnd == stop || !w->m_widget || IsTopLevelWidget(w->m_widget)) break;
  }
  return FALSE;
}

namespace {
platform::AppPreTranslate g_appPreTranslate = nullptr;
}  // namespace

void platform::SetAppPreTranslate(AppPreTranslate hook) { g_appPreTranslate = hook; }

BOOL CWnd::DeliverMessage(MSG* msg) {
  if (WalkPreTranslateTree(nullptr, msg)) return FALSE;
  if (g_appPreTranslate && ::IsWindow(msg->hwnd) && g_appPreTranslate(msg)) return FALSE;
  if (::IsWindow(msg->hwnd)) ::SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
  return TRUE;
}

LRESULT CWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (!OnWndMsg(msg, wParam, lParam, &result)) result = DefWindowProc(msg, wParam, lParam);
  return result;
}

LRESULT CWnd::Default() { return DefWindowProc(m_current.message, m_current.wParam, m_current.lParam); }

namespace {

bool MatchAndRun(CWnd* self, const MessageMap* map, MessageEntry::Kind kind, UINT msg, UINT code, UINT id,
                 WPARAM wp, LPARAM lp, LRESULT* result) {
  for (; map; map = map->base ? map->base() : nullptr) {
    for (const MessageEntry& e : map->entries) {
      if (e.kind != kind) continue;
      bool match = false;
      switch (kind) {
        case MessageEntry::Message: match = e.msg == msg; break;
        case MessageEntry::CtlColor:
        case MessageEntry::ReflectCtlColor: match = msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC; break;
        case MessageEntry::Command:
        case MessageEntry::Notify:
        case MessageEntry::Reflect: match = e.code == code && id >= e.id && id <= e.idLast; break;
        case MessageEntry::UpdateCommand: match = id >= e.id && id <= e.idLast; break;
      }
      if (match && e.handler(self, msg, wp, lp, result)) return true;
    }
  }
  return false;
}

}  // namespace

BOOL CWnd::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (msg == WM_COMMAND) {
    if (OnCommand(wParam, lParam)) {
      *result = 1;
      return TRUE;
    }
    return FALSE;
  }
  if (msg == WM_NOTIFY) {
    LRESULT r = 0;
    if (OnNotify(wParam, lParam, &r)) {
      *result = r;
      return TRUE;
    }
    return FALSE;
  }
  if (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC) {
    CWnd* child = FromHandle(reinterpret_cast<HWND>(lParam));
    LRESULT r = 0;
    if (child && child != this && child->OnChildNotify(msg, wParam, lParam, &r) && r) {
      *result = r;
      return TRUE;
    }
    return MatchAndRun(this, GetMessageMap(), MessageEntry::CtlColor, msg, 0, 0, wParam, lParam, result) ? TRUE : FALSE;
  }
  return MatchAndRun(this, GetMessageMap(), MessageEntry::Message, msg, 0, 0, wParam, lParam, result) ? TRUE : FALSE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  LRESULT r = 0;
  if (lParam) {
    CWnd* child = FromHandle(reinterpret_cast<HWND>(lParam));
    if (child && child != this && child->OnChildNotify(WM_COMMAND, wParam, lParam, &r)) return TRUE;
  }
  // Menu and accelerator commands (no control) match the plain command entries; one its
  // update handler disables does not run.
  const UINT code = lParam ? HIWORD(wParam) : 0;
  if (!lParam) {
    CCmdUI ui;
    ui.m_nID = LOWORD(wParam);
    if (OnUpdateCommand(&ui) && !ui.m_bEnabled) return TRUE;
  }
  return MatchAndRun(this, GetMessageMap(), MessageEntry::Command, WM_COMMAND, code, LOWORD(wParam), wParam, lParam, &r)
             ? TRUE
             : FALSE;
}

BOOL CWnd::OnUpdateCommand(CCmdUI* ui) {
  LRESULT r = 0;
  return ui && MatchAndRun(this, GetMessageMap(), MessageEntry::UpdateCommand, 0, 0, ui->m_nID, 0, reinterpret_cast<LPARAM>(ui), &r)
             ? TRUE
             : FALSE;
}

BOOL CWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* nm = reinterpret_cast<NMHDR*>(lParam);
  if (!nm) return FALSE;
  (void)wParam;
  return MatchAndRun(this, GetMessageMap(), MessageEntry::Notify, WM_NOTIFY, static_cast<UINT>(nm->code),
                     static_cast<UINT>(nm->idFrom), wParam, lParam, result)
             ? TRUE
             : FALSE;
}

BOOL CWnd::OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (msg == WM_COMMAND)
    return MatchAndRun(this, GetMessageMap(), MessageEntry::Reflect, WM_COMMAND, HIWORD(wParam), 0, wParam, lParam, result)
               ? TRUE
               : FALSE;
  if (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC)
    return MatchAndRun(this, GetMessageMap(), MessageEntry::ReflectCtlColor, msg, 0, 0, wParam, lParam, result) ? TRUE
                                                                                                               : FALSE;
  if (msg == WM_DRAWITEM) {
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    return TRUE;
  }
  return FALSE;
}

LRESULT CWnd::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // Input from Qt: the widget's own handling is the default processing.
  if (g_qtEvent && g_qtEventWidget && FromWidget(g_qtEventWidget) == this && g_qtEventMessage == msg && !g_qtDefaultRan) {
    g_qtDefaultRan = true;
    // Through the widget's own filters (a scrolling control handles its viewport's events
    // there), past the translation.
    QEvent* prev = g_passThrough;
    g_passThrough = g_qtEvent;
    QCoreApplication::sendEvent(g_qtEventWidget, g_qtEvent);
    g_passThrough = prev;
    if (msg != WM_RBUTTONUP && msg != WM_KEYUP && msg != WM_SYSKEYDOWN) return 0;
  }
  switch (msg) {
    // What asks for a context menu: the right button's release, the Menu key, Shift+F10.
    case WM_RBUTTONUP: {
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ClientToScreen(&p);
      SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_hWnd), MAKELPARAM(p.x, p.y));
      return 0;
    }
    case WM_KEYUP:
      if (wParam == VK_APPS) SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_hWnd), MAKELPARAM(-1, -1));
      return 0;
    case WM_SYSKEYDOWN:
      if (wParam == VK_F10 && GetKeyState(VK_SHIFT) < 0)
        SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_hWnd), MAKELPARAM(-1, -1));
      return 0;
    case WM_CONTEXTMENU: {
      // Unhandled, it goes up to the parent.
      CWnd* parent = m_widget && !IsTopLevelWidget(m_widget) ? GetParent() : nullptr;
      return parent ? parent->SendMessage(msg, wParam, lParam) : 0;
    }
    case WM_GETDLGCODE:
      return static_cast<LRESULT>(ControlDlgCode(this));
    case WM_INITMENUPOPUP:
      UpdateMenuCommands(reinterpret_cast<CMenu*>(wParam), this);
      return 0;
    case WM_CLOSE:
      DestroyWindow();
      return 0;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessage(WM_CLOSE);
      else if ((wParam & 0xFFF0) == SC_MINIMIZE && m_widget) WindowWidgetOf(m_widget)->showMinimized();
      return 0;
    case WM_ERASEBKGND: {
      auto* dc = reinterpret_cast<CDC*>(wParam);
      if (dc && m_widget && dc->painter()) {
        CRect r;
        GetClientRect(&r);
        dc->FillSolidRect(r, FromQColor(m_widget->palette().color(QPalette::Window)));
      }
      return TRUE;
    }
    case WM_NCHITTEST:
      return DefaultFrameHitTest(this, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    case WM_NCPAINT:
      PaintDefaultFrame(this);
      return 0;
    case WM_NCACTIVATE:
      return DefaultFrameActivate(this, static_cast<BOOL>(wParam));
    case WM_DRAWITEM:
    case WM_MEASUREITEM: {
      // Not drawn by the parent: the control draws itself.
      HWND item = msg == WM_DRAWITEM && lParam ? reinterpret_cast<DRAWITEMSTRUCT*>(lParam)->hwndItem : nullptr;
      CWnd* child = item ? FromHandle(item) : GetDlgItem(static_cast<int>(wParam));
      LRESULT r = 0;
      return child && child != this && child->OnChildNotify(msg, wParam, lParam, &r) ? TRUE : FALSE;
    }
    case WM_MOUSEACTIVATE:
      return 1;
    case WM_SETCURSOR: {
      CWnd* parent = GetParent();
      if (parent && parent->SendMessage(WM_SETCURSOR, wParam, lParam)) return TRUE;
      CWnd* hovered = FromHandle(reinterpret_cast<HWND>(wParam));
      if (hovered == this && m_widget && LOWORD(lParam) == HTCLIENT) m_widget->unsetCursor();
      return FALSE;
    }
    case WM_NCLBUTTONDOWN:
      if (wParam == HTCAPTION && m_widget) BeginCaptionMove(m_widget->window(), QPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
      return 0;
    case WM_MOUSEWHEEL: {
      CWnd* parent = GetParent();
      return parent ? parent->SendMessage(msg, wParam, lParam) : 0;
    }
    case WM_SETTEXT:
      m_text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      ApplyText();
      return TRUE;
    case WM_GETTEXT: {
      auto* buf = reinterpret_cast<char*>(lParam);
      if (!buf || wParam == 0) return 0;
      const std::string text = GetWindowText();
      const size_t n = std::min<size_t>(text.size(), wParam - 1);
      std::memcpy(buf, text.data(), n);
      buf[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(GetWindowText().size());
    case WM_SETFONT:
      m_font = reinterpret_cast<CFont*>(wParam);
      if (m_widget && m_font && !m_font->IsNull()) m_widget->setFont(m_font->font());
      if (LOWORD(lParam) && m_widget) m_widget->update();
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(m_font);
    case WM_CANCELMODE:
      if (g_capture == this) ::ReleaseCapture();
      return 0;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      return 0;
    default:
      return 0;
  }
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc) { return ::SetTimer(m_hWnd, id, elapseMs, proc); }

BOOL CWnd::KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }

// ---- geometry -------------------------------------------------------------------------------

namespace {
CRect FromQRect(const QRect& r) { return CRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height()); }
}  // namespace

void CWnd::GetWindowRect(RECT* rect) const {
  if (!rect) return;
  if (!m_widget) {
    *rect = CRect();
    return;
  }
  if (IsTopLevelWidget(m_widget)) {
    *rect = FromQRect(WindowWidgetOf(m_widget)->frameGeometry());
    return;
  }
  const QPoint tl = m_widget->mapToGlobal(QPoint(0, 0));
  *rect = CRect(tl.x(), tl.y(), tl.x() + m_widget->width(), tl.y() + m_widget->height());
}

void CWnd::GetClientRect(RECT* rect) const {
  if (!rect) return;
  QWidget* c = m_widget ? ClientOf(m_widget) : nullptr;
  if (!c) {
    *rect = CRect();
    return;
  }
  const QMargins bars = WindowScrollBarMargins(this);
  *rect = CRect(0, 0, std::max(0, c->width() - bars.right()), std::max(0, c->height() - bars.bottom()));
}

void CWnd::ClientToScreen(POINT* pt) const {
  if (!pt || !m_widget) return;
  const QPoint g = ClientOf(m_widget)->mapToGlobal(QPoint(pt->x, pt->y));
  *pt = POINT{g.x(), g.y()};
}

void CWnd::ClientToScreen(RECT* rect) const {
  if (!rect || !m_widget) return;
  const QPoint g = ClientOf(m_widget)->mapToGlobal(QPoint(0, 0));
  CRect r(*rect);
  r.OffsetRect(g.x(), g.y());
  *rect = r;
}

void CWnd::ScreenToClient(POINT* pt) const {
  if (!pt || !m_widget) return;
  const QPoint l = ClientOf(m_widget)->mapFromGlobal(QPoint(pt->x, pt->y));
  *pt = POINT{l.x(), l.y()};
}

void CWnd::ScreenToClient(RECT* rect) const {
  if (!rect || !m_widget) return;
  const QPoint g = ClientOf(m_widget)->mapToGlobal(QPoint(0, 0));
  CRect r(*rect);
  r.OffsetRect(-g.x(), -g.y());
  *rect = r;
}

void CWnd::MapWindowPoints(CWnd* to, RECT* rect) const {
  ClientToScreen(rect);
  if (to) to->ScreenToClient(rect);
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
  if (!m_widget) return;
  if (QWidget* frame = WindowWidgetOf(m_widget); frame != m_widget) {
    frame->move(x, y);
    ResizeWholeWindow(m_widget, width, height);
  } else {
    m_widget->setGeometry(x, y, std::max(0, width), std::max(0, height));
  }
  if (repaint) m_widget->update();
}

void CWnd::MoveWindow(const RECT& rect, BOOL repaint) {
  const CRect r(rect);
  MoveWindow(r.left, r.top, r.Width(), r.Height(), repaint);
}

BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
  if (!m_widget) return FALSE;
  QWidget* window = WindowWidgetOf(m_widget);
  if (!(flags & SWP_NOMOVE)) window->move(x, y);
  if (!(flags & SWP_NOSIZE)) ResizeWholeWindow(m_widget, cx, cy);
  if (!(flags & SWP_NOZORDER) && insertAfter) {
    if (insertAfter == &wndTop || insertAfter == &wndTopMost) window->raise();
    else if (insertAfter == &wndBottom) window->lower();
    else if (insertAfter->m_widget) window->stackUnder(WindowWidgetOf(insertAfter->m_widget));
    if (window->isWindow() && (insertAfter == &wndTopMost || insertAfter == &wndNoTopMost)) {
      const bool wasVisible = window->isVisible();
      window->setWindowFlag(Qt::WindowStaysOnTopHint, insertAfter == &wndTopMost);
      if (wasVisible) window->show();
    }
  }
  if (flags & SWP_SHOWWINDOW) ShowWindow(SW_SHOWNA);
  if (flags & SWP_HIDEWINDOW) ShowWindow(SW_HIDE);
  if (!(flags & SWP_NOREDRAW)) m_widget->update();
  return TRUE;
}

CWnd* LastActiveWindow() {
  // A window that has gone, or hides, hands over to the one active before it.
  for (auto it = g_activated.rbegin(); it != g_activated.rend(); ++it)
    if (CWnd* w = CWnd::FromHandle(*it); w && w->GetWidget() && w->GetWidget()->window()->isVisible()) return w;
  return nullptr;
}

void CWnd::CenterWindow(CWnd* alternateOwner) {
  if (!m_widget) return;
  QRect area;
  CWnd* owner = alternateOwner ? alternateOwner : GetParent();
  if (owner && owner->m_widget) area = owner->m_widget->window()->frameGeometry();
  else if (QScreen* s = QGuiApplication::primaryScreen()) area = s->availableGeometry();
  QWidget* window = WindowWidgetOf(m_widget);
  QRect g = window->frameGeometry();
  g.moveCenter(area.center());
  window->move(g.topLeft());
}

int CWnd::SetWindowRgn(CRgn* region, BOOL redraw) {
  if (!m_widget) return 0;
  if (region && !region->IsNull()) {
    m_region.SetRegion(region->region());
    m_widget->setMask(region->region());
  } else {
    m_region.DeleteObject();
    m_widget->clearMask();
  }
  if (redraw) m_widget->update();
  return 1;
}

namespace {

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

}  // namespace

BOOL CWnd::ShowWindow(int cmd) {
  if (!m_widget) return FALSE;
  const BOOL was = m_widget->isVisible();
  if (cmd == SW_HIDE) {
    const bool focused = was && HoldsFocus(m_widget);
    m_widget->hide();
    m_style &= ~WS_VISIBLE;
    if (focused) PassFocusOn(this);
    return was;
  }
  QWidget* window = WindowWidgetOf(m_widget);
  const bool quiet = cmd == SW_SHOWNOACTIVATE || cmd == SW_SHOWNA;
  if (quiet) window->setAttribute(Qt::WA_ShowWithoutActivating, true);
  if (window != m_widget) m_widget->show();  // its frame shows with it
  switch (cmd) {
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED: window->showMinimized(); break;
    case SW_MAXIMIZE: window->showMaximized(); break;
    case SW_RESTORE:
    case SW_SHOWNORMAL: window->showNormal(); break;
    default: window->show(); break;
  }
  if (quiet) window->setAttribute(Qt::WA_ShowWithoutActivating, false);
  m_style |= WS_VISIBLE;
  return was;
}

BOOL CWnd::IsWindowVisible() const { return m_widget && m_widget->isVisible() ? TRUE : FALSE; }
BOOL CWnd::IsIconic() const { return m_widget && WindowWidgetOf(m_widget)->isMinimized() ? TRUE : FALSE; }

BOOL CWnd::EnableWindow(BOOL enable) {
  if (!m_widget) return FALSE;
  const BOOL wasDisabled = !m_widget->isEnabled();
  if (enable) m_style &= ~WS_DISABLED;
  else m_style |= WS_DISABLED;
  if (wasDisabled == !enable) return wasDisabled;
  const bool focused = !enable && HoldsFocus(m_widget);
  m_widget->setEnabled(enable != FALSE);
  if (focused) PassFocusOn(this);
  SendMessage(WM_ENABLE, enable ? TRUE : FALSE, 0);
  m_widget->update();
  return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const { return m_widget && m_widget->isEnabled() ? TRUE : FALSE; }

CWnd* CWnd::SetFocus() {
  CWnd* old = GetFocus();
  if (m_widget) {
    if (m_widget->focusPolicy() == Qt::NoFocus) m_widget->setFocusPolicy(Qt::StrongFocus);
    m_widget->setFocus(Qt::OtherFocusReason);
  }
  return old;
}

CWnd* CWnd::GetFocus() { return FromWidget(QApplication::focusWidget()); }

CWnd* CWnd::SetCapture() {
  CWnd* old = g_capture;
  if (old == this) return old;
  if (old) ::ReleaseCapture();
  g_capture = this;
  // Headless platforms cannot grab; the translation sends the mouse to the capture anyway.
  if (m_widget && m_widget->isVisible() && !Offscreen()) m_widget->grabMouse();
  return old;
}

CWnd* CWnd::GetCapture() { return g_capture; }

void CWnd::BringWindowToTop() {
  if (m_widget) WindowWidgetOf(m_widget)->raise();
}

BOOL CWnd::SetForegroundWindow() {
  if (!m_widget) return FALSE;
  QWidget* top = m_widget->window();
  top->raise();
  top->activateWindow();
  return TRUE;
}

CWnd* CWnd::GetForegroundWindow() { return FromWidget(QApplication::activeWindow()); }
CWnd* CWnd::GetActiveWindow() { return FromWidget(QApplication::activeWindow()); }

CWnd* CWnd::SetActiveWindow() {
  CWnd* old = GetActiveWindow();
  if (m_widget) m_widget->window()->activateWindow();
  return old;
}

void CWnd::Invalidate(BOOL erase) { InvalidateRect(nullptr, erase); }

void CWnd::InvalidateRect(const RECT* rect, BOOL) {
  if (!m_widget) return;
  QRect r = m_widget->rect();
  if (rect) {
    const CRect c(*rect);
    r = QRect(c.left, c.top, c.Width(), c.Height());
  }
  if (auto* own = dynamic_cast<WndWidget*>(m_widget.data())) own->Invalidated(r);
  m_widget->update(r);
}

void CWnd::UpdateWindow() {
  if (!m_widget || !m_widget->isVisible()) return;
  if (auto* own = dynamic_cast<WndWidget*>(m_widget.data())) own->UpdateNow();
  else m_widget->repaint();
}

BOOL CWnd::RedrawWindow(const RECT* rect, CRgn*, UINT flags) {
  if (!m_widget) return FALSE;
  InvalidateRect(rect, (flags & RDW_ERASE) != 0);
  if (flags & RDW_UPDATENOW) UpdateWindow();
  return TRUE;
}

// ---- text, font, style ------------------------------------------------------------------------

void CWnd::ApplyText() {
  if (m_widget && IsTopLevelWidget(m_widget)) WindowWidgetOf(m_widget)->setWindowTitle(QString::fromStdString(m_text));
  else if (m_widget) m_widget->update();
  // A frame the window paints shows the text in its caption.
  if (m_hWnd && NonClientFrameOf(this)) SendMessage(WM_NCPAINT, 1, 0);
}

void CWnd::SetWindowText(const std::string& text) {
  if (m_hWnd) SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  else m_text = text;
}

std::string CWnd::GetWindowText() const { return ControlText(this, m_text); }

int CWnd::GetWindowText(char* buffer, int size) const {
  if (!buffer || size <= 0) return 0;
  const std::string t = GetWindowText();
  const size_t n = std::min<size_t>(t.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, t.data(), n);
  buffer[n] = 0;
  return static_cast<int>(n);
}

int CWnd::GetWindowTextLength() const { return static_cast<int>(GetWindowText().size()); }

void CWnd::SetFont(CFont* font, BOOL redraw) {
  if (m_hWnd) SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), MAKELPARAM(redraw, 0));
  else m_font = font;
}

CFont* CWnd::GetFont() const { return m_font; }

HICON CWnd::SetIcon(HICON icon, BOOL) {
  if (m_widget && icon) m_widget->setWindowIcon(*icon);
  return nullptr;
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
  const DWORD old = m_style;
  m_style = (m_style & ~remove) | add;
  if (m_widget) {
    if ((old ^ m_style) & WS_VISIBLE) m_widget->setVisible((m_style & WS_VISIBLE) != 0);
    if ((old ^ m_style) & WS_DISABLED) m_widget->setEnabled(!(m_style & WS_DISABLED));
    if ((old ^ m_style) & (WS_VSCROLL | WS_HSCROLL)) SyncWindowScrollBars(this);
  }
  OnStyleChanged();
  if (m_widget && !(flags & SWP_NOREDRAW)) m_widget->update();
  return old != m_style;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT) {
  const DWORD old = m_exStyle;
  m_exStyle = (m_exStyle & ~remove) | add;
  if ((old ^ m_exStyle) & WS_EX_ACCEPTFILES) DragAcceptFiles((m_exStyle & WS_EX_ACCEPTFILES) != 0);
  return old != m_exStyle;
}

int CWnd::SetDlgCtrlID(int id) {
  const int old = static_cast<int>(m_id);
  m_id = static_cast<UINT>(id);
  return old;
}

// ---- relatives --------------------------------------------------------------------------------

CWnd* CWnd::GetParent() const {
  if (!m_widget) return nullptr;
  for (QWidget* p = m_widget->parentWidget(); p; p = p->parentWidget())
    if (CWnd* w = FromWidget(p); w && w != this) return w;
  return m_hWnd ? FromHandle(::GetParent(m_hWnd)) : nullptr;
}

CWnd* CWnd::GetTopLevelParent() const {
  const CWnd* w = this;
  while (CWnd* p = w->GetParent()) w = p;
  return const_cast<CWnd*>(w);
}

std::vector<CWnd*> CWnd::GetChildren() const {
  std::vector<CWnd*> out;
  if (!m_widget) return out;
  for (QObject* o : m_widget->children()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || w->isWindow()) continue;
    // A scrolling control's viewport is the control itself, not a child of it.
    if (CWnd* c = FromWidget(w); c && c != this && c->m_hWnd) out.push_back(c);
  }
  return out;
}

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

CWnd* CWnd::GetWindow(UINT cmd) const {
  if (cmd == GW_CHILD) {
    auto c = GetChildren();
    return c.empty() ? nullptr : c.front();
  }
  if (cmd == GW_OWNER) return GetParent();
  CWnd* parent = GetParent();
  if (!parent || !m_widget || IsTopLevelWidget(m_widget)) return nullptr;
  auto sib = parent->GetChildren();
  auto it = std::find(sib.begin(), sib.end(), this);
  if (it == sib.end()) return nullptr;
  switch (cmd) {
    case GW_HWNDFIRST: return sib.front();
    case GW_HWNDLAST: return sib.back();
    case GW_HWNDNEXT: return ++it == sib.end() ? nullptr : *it;
    case GW_HWNDPREV: return it == sib.begin() ? nullptr : *--it;
    default: return nullptr;
  }
}

CWnd* CWnd::GetDlgItem(int id) const {
  for (CWnd* c : GetChildren())
    if (static_cast<int>(c->m_id) == id) return c;
  return nullptr;
}

CWnd* CWnd::ChildWindowFromPoint(POINT pt, UINT flags) const {
  for (CWnd* c : GetChildren()) {
    if ((flags & CWP_SKIPINVISIBLE) && !c->IsWindowVisible()) continue;
    if (c->m_widget && c->m_widget->geometry().contains(QPoint(pt.x, pt.y))) return c;
  }
  if (m_widget && QRect(0, 0, m_widget->width(), m_widget->height()).contains(QPoint(pt.x, pt.y)))
    return const_cast<CWnd*>(this);
  return nullptr;
}

CWnd* CWnd::WindowFromPoint(POINT pt) {
  for (QWidget* w = QApplication::widgetAt(QPoint(pt.x, pt.y)); w; w = w->parentWidget())
    if (CWnd* c = FromWidget(w)) return c;
  return nullptr;
}

BOOL CWnd::IsChild(const CWnd* wnd) const {
  for (const CWnd* w = wnd ? wnd->GetParent() : nullptr; w; w = w->GetParent())
    if (w == this) return TRUE;
  return FALSE;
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

void CWnd::DragAcceptFiles(BOOL accept) {
  m_acceptFiles = accept != FALSE;
  if (m_widget) m_widget->setAcceptDrops(m_acceptFiles || COleDropTarget::ForWidget(m_widget));
}

int CWnd::MessageBox(const std::string& text, const std::string& caption, UINT type) {
  return ::MessageBox(m_hWnd, text, caption, type);
}

// ---- painting ----------------------------------------------------------------------------------

CWnd* WndWidget::Owner() const { return CWnd::FromWidget(this); }

void WndWidget::ClearImage(const QRegion& region) {
  QPainter clear(&m_backing);
  clear.setCompositionMode(QPainter::CompositionMode_Source);
  clear.setClipRegion(region);
  clear.fillRect(rect(), Qt::transparent);
}

// The window paints (WM_ERASEBKGND, WM_PAINT) into its image, inside `region`.
void WndWidget::PaintInto(const QRegion& region) {
  CWnd* wnd = Owner();
  if (!wnd || !wnd->m_hWnd || region.isEmpty()) return;
  // What was there goes: a window drawn over its parent starts from nothing.
  ClearImage(region);
  CDC dc;
  dc.Begin(&m_backing);
  dc.painter()->setClipRegion(region);
  g_paintDCs[wnd] = &dc;
  HWND h = wnd->m_hWnd;
  ::SendMessage(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(&dc), 0);
  if (::IsWindow(h)) ::SendMessage(h, WM_PAINT, 0, 0);
  if (CWnd::FromHandle(h) == wnd) g_paintDCs.erase(wnd);
  dc.End();
}

QImage& WndWidget::Backing() {
  const qreal ratio = devicePixelRatioF();
  const QSize want = size() * ratio;
  if (m_backing.size() != want) {
    m_backing = QImage(want, QImage::Format_ARGB32_Premultiplied);
    m_backing.setDevicePixelRatio(ratio);
    m_backing.fill(Qt::transparent);
    m_drawnOutside = QRegion();
    m_invalid = QRegion();
    PaintInto(rect());
  }
  return m_backing;
}

void WndWidget::paintEvent(QPaintEvent* event) {
  CWnd* wnd = Owner();
  if (!wnd || !wnd->m_hWnd) return;
  const bool fresh = m_backing.size() != size() * devicePixelRatioF();
  QImage& image = Backing();
  // What was drawn from outside a paint stays until the window invalidates it; the rest
  // is painted by the window.
  if (!fresh) PaintInto(event->region() - (m_drawnOutside - m_invalid));
  m_drawnOutside -= m_invalid;
  m_invalid = QRegion();
  m_pending -= event->region();
  QPainter p(this);
  p.setClipRegion(event->region());
  p.drawImage(QPoint(0, 0), image);
  // A window of its own with a border but no title bar (a tip) has no frame of the window
  // manager's: its thin border is drawn here, around what it painted.
  const DWORD style = wnd->GetStyle();
  if (isWindow() && (style & WS_BORDER) && (style & WS_CAPTION) != WS_CAPTION) {
    p.setClipping(false);
    p.setPen(Qt::black);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

CDC* CurrentPaintDC(CWnd* wnd) {
  auto it = g_paintDCs.find(wnd);
  return it == g_paintDCs.end() ? nullptr : it->second;
}

bool HasToolkitDefault(const CWnd* wnd, UINT msg) {
  return wnd && g_qtEvent && g_qtEventWidget && CWnd::FromWidget(g_qtEventWidget) == wnd && g_qtEventMessage == msg &&
         !g_qtDefaultRan;
}

CPaintDC::CPaintDC(CWnd* wnd) {
  QWidget* control = wnd && wnd->GetWidget() && !IsOwnWidget(wnd->GetWidget()) ? ClientOf(wnd->GetWidget()) : nullptr;
  if (CDC* dc = CurrentPaintDC(wnd); dc && dc->painter()) {
    Borrow(dc->painter());
    m_borrowed = true;
    wnd->GetClientRect(&m_ps.rcPaint);
  } else if (control && g_qtEvent && g_qtEventWidget == control && g_qtEventMessage == WM_PAINT) {
    // A toolkit control paints itself first; the window then draws over it.
    if (!g_qtDefaultRan) wnd->DefWindowProc(WM_PAINT, 0, 0);
    Begin(control);
    wnd->GetClientRect(&m_ps.rcPaint);
  } else {
    // Outside a paint there is nothing to draw on: a measuring context.
    CreateCompatibleDC(nullptr);
  }
}

CPaintDC::~CPaintDC() { End(); }

namespace {

// The box around the pixels that differ between two images of one size.
QRect ChangedBox(const QImage& before, const QImage& after) {
  if (before.size() != after.size() || before.format() != after.format()) return after.rect();
  int top = -1, bottom = -1, left = after.width(), right = -1;
  const int bytes = after.width() * after.depth() / 8;
  for (int y = 0; y < after.height(); ++y) {
    const auto* a = reinterpret_cast<const quint32*>(before.constScanLine(y));
    const auto* b = reinterpret_cast<const quint32*>(after.constScanLine(y));
    if (std::memcmp(a, b, static_cast<size_t>(bytes)) == 0) continue;
    if (top < 0) top = y;
    bottom = y;
    for (int x = 0; x < after.width(); ++x)
      if (a[x] != b[x]) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  }
  if (top < 0) return {};
  const qreal ratio = after.devicePixelRatio();
  return QRectF(left / ratio, top / ratio, (right - left + 1) / ratio, (bottom - top + 1) / ratio).toAlignedRect();
}

}  // namespace

CClientDC::CClientDC(CWnd* wnd) : CClientDC(wnd, false) {}

CClientDC::CClientDC(CWnd* wnd, bool wholeWindow) {
  WndWidget* frame = wholeWindow ? NonClientFrameOf(wnd) : nullptr;
  if (CDC* dc = wnd && !frame ? CurrentPaintDC(wnd) : nullptr; dc && dc->painter()) {
    Borrow(dc->painter());
  } else if (auto* own = frame ? frame : wnd ? dynamic_cast<WndWidget*>(wnd->GetWidget()) : nullptr) {
    m_target = own;
    m_before = own->Backing();
    Begin(&own->Backing());
  } else {
    // A toolkit control draws only itself: a measuring context.
    CreateCompatibleDC(nullptr);
  }
}

CClientDC::~CClientDC() {
  End();
  if (WndWidget* own = m_target.data()) own->DrawnOutside(ChangedBox(m_before, own->Backing()));
}

CDC* GetWindowDC(CWnd* wnd) { return new CWindowDC(wnd); }

int ReleaseWindowDC(CWnd*, CDC* dc) {
  delete dc;
  return dc ? 1 : 0;
}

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

BOOL GetCursorPos(POINT* pt) {
  if (!pt) return FALSE;
  *pt = POINT{g_cursor.x(), g_cursor.y()};
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  g_cursor = QPoint(x, y);
  QCursor::setPos(x, y);
  return TRUE;
}

BOOL ReleaseCapture() {
  CWnd* old = g_capture;
  if (!old) return TRUE;
  g_capture = nullptr;
  if (QWidget* w = old->GetWidget(); w && !Offscreen()) w->releaseMouse();
  if (old->m_hWnd) old->SendMessage(WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() { return g_capture ? g_capture->m_hWnd : nullptr; }

BOOL ClipCursor(const RECT*) { return TRUE; }

BOOL SystemParametersWorkArea(RECT* rect) {
  if (!rect) return FALSE;
  QScreen* s = QGuiApplication::primaryScreen();
  *rect = s ? FromQRect(s->availableGeometry()) : CRect(0, 0, 1024, 768);
  return TRUE;
}

BOOL SystemParametersInfo(UINT action, UINT, void* value, UINT) {
  if (!value) return FALSE;
  switch (action) {
    case SPI_GETWHEELSCROLLLINES:
      *static_cast<UINT*>(value) = static_cast<UINT>(std::max(0, QApplication::wheelScrollLines()));
      return TRUE;
    case SPI_GETWORKAREA:
      return SystemParametersWorkArea(static_cast<RECT*>(value));
    default:
      return FALSE;
  }
}

int GetSystemMetrics(int index) {
  QScreen* s = QGuiApplication::primaryScreen();
  switch (index) {
    case SM_CXSCREEN: return s ? s->geometry().width() : 1024;
    case SM_CYSCREEN: return s ? s->geometry().height() : 768;
    case SM_CXFRAME:
    case SM_CYFRAME: return 4;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CYCAPTION: return 19;
    case SM_CYBORDER: return 1;
    case SM_CXSIZE:
    case SM_CYSIZE: return 18;
    default: return 0;
  }
}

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

// ---- cursors ------------------------------------------------------------------------------------

HCURSOR LoadCursor(void*, CursorId id) {
  static const QCursor arrow(Qt::ArrowCursor), hand(Qt::PointingHandCursor), wait(Qt::WaitCursor),
      ibeam(Qt::IBeamCursor), cross(Qt::CrossCursor), help(Qt::WhatsThisCursor), sizeAll(Qt::SizeAllCursor),
      no(Qt::ForbiddenCursor), sizeNwse(Qt::SizeFDiagCursor), sizeNesw(Qt::SizeBDiagCursor), sizeWe(Qt::SizeHorCursor),
      sizeNs(Qt::SizeVerCursor);
  switch (static_cast<int>(id)) {
    case IDC_HAND: return &hand;
    case IDC_WAIT: return &wait;
    case IDC_IBEAM: return &ibeam;
    case IDC_CROSS: return &cross;
    case IDC_HELP: return &help;
    case IDC_SIZEALL: return &sizeAll;
    // The four size cursors: northwest-southeast, northeast-southwest, west-east, north-south.
    case 32642: return &sizeNwse;
    case 32643: return &sizeNesw;
    case 32644: return &sizeWe;
    case 32645: return &sizeNs;
    case IDC_NO: return &no;
    default: return &arrow;
  }
}

HCURSOR LoadCursorResource(UINT id) {
  static std::map<UINT, HCURSOR> cache;
  auto it = cache.find(id);
  if (it != cache.end()) return it->second;
  HCURSOR c = nullptr;
  if (auto text = ReadWholeFile(ResourceFolder() + "/Cursors.txt")) {
    const auto shapes = ParseCursors(*text);
    auto s = shapes.find(id);
    if (s != shapes.end()) {
      static const std::map<std::string, CursorId> names = {
          {"arrow", IDC_ARROW}, {"hand", IDC_HAND}, {"wait", IDC_WAIT}, {"ibeam", IDC_IBEAM},
          {"cross", IDC_CROSS}, {"help", IDC_HELP}, {"sizeall", IDC_SIZEALL}, {"no", IDC_NO}};
      auto n = names.find(s->second);
      if (n != names.end()) {
        c = LoadCursor(nullptr, n->second);
      } else if (s->second == "image") {
        // Drawn at build time, with its hot spot in the picture's text.
        QImage picture(QString::fromStdString(ResourceFolder() + "/Cursors/" + std::to_string(id) + ".png"));
        const QStringList hot = picture.text("hotspot").split(',');
        if (!picture.isNull() && hot.size() == 2) {
          static std::vector<std::unique_ptr<QCursor>> drawn;
          drawn.push_back(std::make_unique<QCursor>(QPixmap::fromImage(picture), hot[0].toInt(), hot[1].toInt()));
          c = drawn.back().get();
        }
      }
    }
  }
  if (!c) qWarning("cursor resource %u does not exist", id);
  cache[id] = c;
  return c;
}

HCURSOR SetCursor(HCURSOR cursor) {
  static HCURSOR current = nullptr;
  HCURSOR old = current;
  current = cursor;
  if (g_cursorWidget) {
    if (cursor) g_cursorWidget->setCursor(*cursor);
    else g_cursorWidget->setCursor(Qt::BlankCursor);
  }
  return old;
}

HCURSOR GetWidgetCursorForTest(CWnd* wnd) {
  static QCursor c;
  if (!wnd || !wnd->GetWidget()) return nullptr;
  c = wnd->GetWidget()->cursor();
  return &c;
}
