// The message core: a window's creation and end, subclassing, window procedures, the routing
// of messages through the maps, default processing, text, style and relatives; and the
// translation's dispatch of Qt events (the kinds of input have files of their own: WndInternal.h).
#include "platform/ui/Wnd.h"
#include "platform/ui/AppPreTranslate.h"
#include "platform/ui/WndInternal.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

#include "platform/ui/Controls.h"
#include "platform/ui/Menu.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/NonClient.h"
#include "platform/ui/WindowScrollBars.h"

using namespace wnd_internal;

namespace {

const char* const kCWndProperty = "halvio.cwnd";

// A handle has an entry only while its procedure is replaced; without one, messages go to
// AfxWndProc. The entry goes after WM_NCDESTROY.
std::map<HWND, WNDPROC> g_procs;  // window procedures put in front of the class procedure
// Handle → its CWnd, on the user-interface thread. Kept here rather than in the core's user
// data, because the core forgets a window before its last message (WM_NCDESTROY).
std::unordered_map<HWND, CWnd*> g_windows;
CWnd* Lookup(HWND h) {
  auto it = g_windows.find(h);
  return it == g_windows.end() ? nullptr : it->second;
}

}  // namespace

namespace wnd_internal {

Qt::MouseButtons g_buttons;
Qt::KeyboardModifiers g_modifiers;
QPoint g_cursor;
CWnd* g_capture = nullptr;
// Activated top-level windows, the latest at the back, each handle once and at most 32 of them;
// WndEventBridge::Activation keeps it so.
std::vector<HWND> g_activated;
KeyboardState g_keyboard;
std::map<const CWnd*, CDC*> g_paintDCs;

// The Qt event being delivered as a message, with its widget and message number. RanQtDefault
// reads them to hand the event to the widget when the message reaches default processing. Null
// means there is no Qt handling to fall back on.
QEvent* g_qtEvent = nullptr;
QWidget* g_qtEventWidget = nullptr;
UINT g_qtEventMessage = 0;
// Set once the widget has had the event, so a handler that calls Default twice does not make the
// control act twice.
bool g_qtDefaultRan = false;

// Runs `msg` for `wnd` as the message loop does: pre-translation up the parent chain, then
// the window procedure. When the window's default processing asks for it, the Qt event goes
// to the widget itself at that point.
bool DeliverWithQtDefault(CWnd* wnd, QWidget* w, QEvent* e, MSG* msg, bool qtDefault) {
  // A handler can cause another event to be delivered before this one is done, so the outer
  // event's state is kept here and put back afterwards.
  QEvent* prevEvent = g_qtEvent;
  QWidget* prevWidget = g_qtEventWidget;
  UINT prevMsg = g_qtEventMessage;
  bool prevRan = g_qtDefaultRan;
  g_qtEvent = qtDefault ? e : nullptr;
  g_qtEventWidget = w;
  g_qtEventMessage = msg->message;
  g_qtDefaultRan = false;
  (void)wnd;
  // False means that pre-translation took the message. True does not say that a handler ran:
  // DeliverMessage also returns it when the target is gone by then.
  const bool dispatched = CWnd::DeliverMessage(msg);
  g_qtEvent = prevEvent;
  g_qtEventWidget = prevWidget;
  g_qtEventMessage = prevMsg;
  g_qtDefaultRan = prevRan;
  return dispatched;
}

bool IsOwnWidget(const QWidget* w) { return dynamic_cast<const WndWidget*>(w) != nullptr; }

// A scrolling control receives painting and mouse input on its viewport, so callers tie both
// widgets to the one CWnd. For other widgets this returns the widget itself, and loops over the
// pair just repeat the same setting.
QWidget* ClientOf(QWidget* w) {
  if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) return area->viewport();
  return w;
}

}  // namespace wnd_internal

// ---- the translation of Qt events ---------------------------------------------------------

namespace {

// A Qt event handed back to the widget as default processing; the translation lets it
// through, also where the widget passes it on to its parents.
QEvent* g_passThrough = nullptr;

}  // namespace

// Returning true ends the event here; false lets Qt carry on with it. Events of widgets without a
// CWnd, or whose CWnd has no handle, pass untouched, as does the one event that RanQtDefault is
// handing back.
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
    case QEvent::FocusOut:
      return Focus(wnd, w, event);
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::WindowStateChange:
      return Geometry(wnd, w, event);
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
      return Activation(wnd, event);
    case QEvent::Close: {
      // The window manager's close request (its close box, Alt+F4) is the system command, as
      // the system menu's Close is; unhandled it becomes WM_CLOSE, and the window decides.
      event->ignore();
      ::PostMessage(wnd->m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      // True, with the event ignored, keeps Qt from closing the widget itself. If nothing handles
      // the posted command it leads to WM_CLOSE, and only the default of that destroys the window.
      return true;
    }
    case QEvent::Paint:
      return Paint(wnd, w, event);
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
      return Drag(wnd, w, event);
    default:
      return false;
  }
}

bool WndEventBridge::Focus(CWnd* wnd, QWidget* w, QEvent* event) {
  auto* fe = static_cast<QFocusEvent*>(event);
  const bool in = event->type() == QEvent::FocusIn;
  CWnd* other = CWnd::FromWidget(QApplication::focusWidget());
  // Null where focus moves between parts of the same window, such as a control's frame and its
  // viewport, so a window is not named as its own partner.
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

// Size, place and minimised state, as the window hears them.
bool WndEventBridge::Geometry(CWnd* wnd, QWidget* w, QEvent* event) {
  if (event->type() == QEvent::Resize) {
    // A scrolling control's viewport has this filter too; only the outer widget reports the size,
    // so one resize does not send WM_SIZE twice.
    if (w != wnd->GetWidget()) return false;
    // Done before WM_SIZE so that the handler finds the bars in their new places.
    LayoutWindowScrollBars(wnd);
    CRect client;
    wnd->GetClientRect(&client);
    ::SendMessage(wnd->m_hWnd, WM_SIZE, WindowWidgetOf(w)->isMinimized() ? SIZE_MINIMIZED : SIZE_RESTORED, MAKELPARAM(client.Width(), client.Height()));
    return false;
  }
  if (event->type() == QEvent::Move) {
    // A top-level window hears its place on the screen, a child its place within its parent
    // widget.
    const QPoint p = IsTopLevelWidget(w) ? w->mapToGlobal(QPoint(0, 0)) : w->pos();
    ::SendMessage(wnd->m_hWnd, WM_MOVE, 0, MAKELPARAM(p.x(), p.y()));
    return false;
  }
  // A window the window manager gives back from its icon hears it as a restore, as one
  // minimised hears that; its size is unchanged, so no resize tells it.
  const bool was = static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized;
  if (WindowWidgetOf(w)->isMinimized()) {
    ::SendMessage(wnd->m_hWnd, WM_SIZE, SIZE_MINIMIZED, 0);
  } else if (was && w == wnd->GetWidget()) {
    CRect client;
    wnd->GetClientRect(&client);
    ::SendMessage(wnd->m_hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.Width(), client.Height()));
  }
  return false;
}

bool WndEventBridge::Activation(CWnd* wnd, QEvent* event) {
  const bool active = event->type() == QEvent::WindowActivate;
  // Keys let go in another window never came here.
  if (!active) g_keyboard.down.fill(false);
  if (active && IsTopLevelWidget(wnd->GetWidget())) {
    // Erased before it is added again, so a handle is listed once and moves to the back. Past 32
    // entries the one activated longest ago goes.
    std::erase(g_activated, wnd->m_hWnd);
    g_activated.push_back(wnd->m_hWnd);
    if (g_activated.size() > 32) g_activated.erase(g_activated.begin());
  }
  ::SendMessage(wnd->m_hWnd, WM_NCACTIVATE, active ? TRUE : FALSE, 0);
  ::SendMessage(wnd->m_hWnd, WM_ACTIVATE, active ? WA_ACTIVE : WA_INACTIVE, 0);
  return false;
}

bool WndEventBridge::Paint(CWnd* wnd, QWidget* w, QEvent* event) {
  if (IsOwnWidget(w)) return false;
  // A Qt control paints itself as its WM_PAINT's default processing; a scrolling
  // control's frame paints without a message of its own (its viewport has it).
  if (w == wnd->GetWidget()) ApplyCtlColor(wnd);
  // For a plain control the client is the widget itself; for a scrolling one this lets only the
  // viewport's paint through to WM_PAINT.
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
  // The event ends here. The control's own painting ran inside the send if the message reached
  // DefWindowProc, so a WM_PAINT handler that does not call Default replaces the drawing
  // altogether.
  return true;
}

// The default processing of the text and font messages, a step of CWnd::DefWindowProc.
LRESULT WndEventBridge::DefTextMessage(CWnd* wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SETTEXT:
      wnd->m_text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      wnd->ApplyText();
      return TRUE;
    case WM_GETTEXT: {
      auto* buf = reinterpret_cast<char*>(lParam);
      if (!buf || wParam == 0) return 0;
      const std::string text = wnd->GetWindowText();
      // wParam counts the terminating zero: a buffer of 5 for "Dialog" receives "Dial" and the
      // zero, and the result is 4.
      const size_t n = std::min<size_t>(text.size(), wParam - 1);
      std::memcpy(buf, text.data(), n);
      buf[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(wnd->GetWindowText().size());
    case WM_SETFONT:
      // Only the pointer is kept, so the CFont must outlive its use here. A null or empty font is
      // recorded but leaves the widget's present font alone.
      wnd->m_font = reinterpret_cast<CFont*>(wParam);
      if (wnd->m_widget && wnd->m_font && !wnd->m_font->IsNull()) wnd->m_widget->setFont(wnd->m_font->font());
      if (LOWORD(lParam) && wnd->m_widget) wnd->m_widget->update();
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(wnd->m_font);
    default:
      return 0;
  }
}

// ---- CWnd -------------------------------------------------------------------------------------

CWnd::CWnd() = default;

CWnd::~CWnd() {
  // The lookup makes sure that the handle still belongs to this object. The derived parts are
  // already destroyed here, so the closing messages meet only CWnd's own virtual functions; a
  // class that must handle them itself has to end its window earlier.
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
  // Setting the property to an invalid QVariant removes it, which is how Attach and Detached make
  // a widget stand for no window.
  if (v.isValid()) return static_cast<CWnd*>(v.value<void*>());
  // A frame the layer made stands for its window.
  const QWidget* client = FramedClientOf(widget);
  return client ? FromWidget(client) : nullptr;
}

const MessageMap* CWnd::GetThisMessageMap() {
  // The end of the chain of maps: its null base stops the walk in MatchAndRun.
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
  // Set ahead of CreateWidget, which chooses the control by m_style; Attach sets the same values
  // again.
  m_style = style;
  m_exStyle = exStyle;
  // Without WS_CHILD, or with a parent that has no widget, the new widget is top-level, and the
  // parent is passed to Attach only for the handle's sake.
  const bool child = (style & WS_CHILD) && parent && parent->GetWidget();
  QWidget* w = CreateWidget(className, child ? parent->GetWidget() : nullptr);
  if (!w) return FALSE;
  const CRect r(rect);
  // A rectangle turned inside out, say left 10 and right 5, gives a width of 0 rather than a
  // negative one.
  w->setGeometry(r.left, r.top, std::max(0, r.Width()), std::max(0, r.Height()));
  if (!Attach(w, style, exStyle, child ? parent : (parent ? parent : nullptr), id, text ? text : "")) {
    // Attach does not delete the widget when it fails, so it is still this function's to free.
    delete w;
    return FALSE;
  }
  return TRUE;
}

// Joins widget, object and handle. The widget gets the property and event filter first, then the
// handle is made, whose WM_CREATE enters this object in g_windows. Frame, scroll bars, font and
// text follow because they work through the handle, and showing comes last.
BOOL CWnd::Attach(QWidget* w, DWORD style, DWORD exStyle, CWnd* parent, UINT id, const std::string& text) {
  m_style = style;
  m_exStyle = exStyle;
  m_id = id;
  m_text = text;
  m_widget = w;
  WatchKeyReleases();
  for (QWidget* part : {w, ClientOf(w)}) {
    part->setProperty(kCWndProperty, QVariant::fromValue<void*>(this));
    part->installEventFilter(WndEventBridge::Instance());
    // Without tracking Qt reports mouse moves only while a button is held.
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
    // Done before the widget is shown, since changing the flags of a visible widget hides it.
    w->setWindowFlags(f);
    w->setWindowTitle(QString::fromStdString(text));
  }
  if (exStyle & WS_EX_ACCEPTFILES) DragAcceptFiles(TRUE);
  CWnd* self = this;
  HWND parentHwnd = parent ? parent->m_hWnd : nullptr;
  HWND h = ::CreateMessageWindow(
      [self](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        // The object is looked up for each message instead of using the captured one: after
        // SubclassWindow the handle belongs to another CWnd, and `self` may no longer exist.
        // `self` serves only for WM_CREATE.
        CWnd* wnd = Lookup(hwnd);
        if (!wnd) {
          if (msg != WM_CREATE) return 0;
          wnd = self;
          // Set here as well as after the call, so that a WM_CREATE handler can already use the
          // window's handle.
          wnd->m_hWnd = hwnd;
          g_windows[hwnd] = wnd;
        }
        auto hook = g_procs.find(hwnd);
        const LRESULT r = hook != g_procs.end() ? hook->second(hwnd, msg, wp, lp) : AfxWndProc(hwnd, msg, wp, lp);
        if (msg == WM_NCDESTROY) {
          g_procs.erase(hwnd);
          // Looked up again because handling the last message may have given the handle to another
          // object. The entry is erased before Detached, as that ends in PostNcDestroy, which may
          // delete the object.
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
  // A font given before the window existed was only stored by SetFont; now it reaches the widget.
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
  // Messages nest, so the outer one is put back when the inner one is done; otherwise a later
  // Default() in the outer handler would repeat the wrong message.
  const MSG saved = wnd->m_current;
  wnd->m_current = MSG{hwnd, msg, wp, lp, 0, {}};
  const LRESULT r = wnd->WindowProc(msg, wp, lp);
  // The handler may have destroyed the object or passed its handle to another one. `wnd` is
  // touched only if the handle still leads to it.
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
      // AfxWndProc is named where nothing was put in front, so a caller can keep the result and
      // later pass it to CallWindowProc.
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
      // Putting AfxWndProc back, or null, removes the entry, and messages take the default route
      // again.
      if (!proc || proc == &AfxWndProc) g_procs.erase(hwnd);
      else g_procs[hwnd] = proc;
      break;
    }
    // Removing all bits and adding the new ones replaces the whole style, while ModifyStyle still
    // shows, enables or gives scroll bars to the widget according to what changed.
    case GWL_STYLE: wnd->ModifyStyle(~DWORD(0), static_cast<DWORD>(value)); break;
    case GWL_EXSTYLE: wnd->ModifyStyleEx(~DWORD(0), static_cast<DWORD>(value)); break;
    case GWL_ID: wnd->SetDlgCtrlID(static_cast<int>(value)); break;
    default: return 0;
  }
  return old;
}

// The end of the tie that Attach made, run once the last message is done. The widget is cut loose
// first, then the tables are cleared while m_hWnd is still known, and PostNcDestroy comes last
// because the object may delete itself there.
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
      // Deleted later, from the event loop, because this can run inside one of the widget's own
      // event handlers.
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
  // Tells Detached to leave the widget alive, since it was not made here.
  m_borrowedWidget = true;
  // The starting text is the widget's own `text` property; a widget without one gives an empty
  // string.
  return Attach(widget, style, 0, parent, id, widget->property("text").toString().toStdString());
}

// Ends the children first, then this window. GetChildren returns a list of its own, so children
// ending do not upset the loop. An object the layer owns may already be deleted when the call
// returns, so its members must not be used afterwards.
BOOL CWnd::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  // Children go with their parent.
  for (CWnd* c : GetChildren()) c->DestroyWindow();
  HWND h = m_hWnd;
  if (g_capture == this) ::ReleaseCapture();
  return ::DestroyWindow(h);
}

void CWnd::PostNcDestroy() {
  // Only objects marked as the layer's own delete themselves; others belong to whoever made them.
  if (m_layerOwned) delete this;
}
void CWnd::PreSubclassWindow() {}
void CWnd::DrawItem(LPDRAWITEMSTRUCT) {}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  CWnd* old = parent ? parent->GetDlgItem(static_cast<int>(id)) : nullptr;
  if (!old) return FALSE;
  return SubclassWindow(old->m_hWnd);
}

// Takes a living window over from another CWnd: the handle stays, and with it whatever is kept by
// handle, such as scroll positions and a replaced procedure. This object must not have a window
// yet, and the old one is left without any.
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
  // The handle table serves messages and the widget property serves Qt events. Both must change
  // together, or the two would go to different objects.
  g_windows[hwnd] = this;
  if (m_widget)
    for (QWidget* part : {m_widget.data(), ClientOf(m_widget)}) part->setProperty(kCWndProperty, QVariant::fromValue<void*>(this));
  if (g_capture == old) g_capture = this;
  // Emptied before the delete below, so that the old object's destructor does not destroy the
  // window that now belongs here.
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
  // The window needs an object behind it to go on working, so a plain CWnd takes it over. Being
  // layer-owned, it deletes itself when the window ends or another object subclasses it.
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
    // Tested after the window's turn, so the stop window is still asked. With a null stop, as
    // DeliverMessage passes, the walk goes on to the top-level window.
    if (w->m_hWnd == stop || !w->m_widget || IsTopLevelWidget(w->m_widget)) break;
  }
  return FALSE;
}

namespace {
platform::AppPreTranslate g_appPreTranslate = nullptr;
}  // namespace

void platform::SetAppPreTranslate(AppPreTranslate hook) { g_appPreTranslate = hook; }

// The parent chain is asked first, then the application's hook, then the window procedure runs.
// FALSE means one of the first two took the message. The target is checked again before each later
// step because the one before may have destroyed it.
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

// Repeats the message as it arrived: parameters that a handler changed for itself are not seen
// here.
LRESULT CWnd::Default() { return DefWindowProc(m_current.message, m_current.wParam, m_current.lParam); }

namespace {

// Searches the maps from the most derived class towards the base, and each map in its order of
// entries. A handler that returns false has declined and the search goes on, so a base class entry
// can still act. An entry for ids 100 to 110 takes 105, provided the code matches for the kinds
// that have one.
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
    // The control is asked about its own colours first, but its answer counts only when it is not
    // zero; otherwise this window's entries have their say.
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
    // A control's notification goes to the control itself first, and the parent's command entries
    // see it only if the control has no entry that takes it.
    if (child && child != this && child->OnChildNotify(WM_COMMAND, wParam, lParam, &r)) return TRUE;
  }
  // Menu and accelerator commands (no control) match the plain command entries; one its
  // update handler disables does not run.
  const UINT code = lParam ? HIWORD(wParam) : 0;
  if (!lParam) {
    CCmdUI ui;
    ui.m_nID = LOWORD(wParam);
    // Counts as handled, so a disabled command goes no further. A command without an update
    // handler is not held back.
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
  // Matched by the id in the notification header; wParam is only passed on to the handler.
  return MatchAndRun(this, GetMessageMap(), MessageEntry::Notify, WM_NOTIFY, static_cast<UINT>(nm->code),
                     static_cast<UINT>(nm->idFrom), wParam, lParam, result)
             ? TRUE
             : FALSE;
}

BOOL CWnd::OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // The id is passed as 0, so a reflected entry has to cover id 0 to match; only the notification
  // code tells such entries apart.
  if (msg == WM_COMMAND)
    return MatchAndRun(this, GetMessageMap(), MessageEntry::Reflect, WM_COMMAND, HIWORD(wParam), 0, wParam, lParam, result)
               ? TRUE
               : FALSE;
  if (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC)
    return MatchAndRun(this, GetMessageMap(), MessageEntry::ReflectCtlColor, msg, 0, 0, wParam, lParam, result) ? TRUE
                                                                                                               : FALSE;
  // Answers TRUE even where DrawItem is the empty one of CWnd. WM_MEASUREITEM is not taken here
  // and falls through to FALSE.
  if (msg == WM_DRAWITEM) {
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    return TRUE;
  }
  return FALSE;
}

namespace {

// Input from Qt: the widget's own handling is the default processing. True where it ran and
// the message asks for nothing more.
bool RanQtDefault(const CWnd* wnd, UINT msg) {
  // The message must be the very one made from the event, for the same window, and not yet
  // defaulted. Other messages sent while it is being handled go to the ordinary default
  // processing.
  if (g_qtEvent && g_qtEventWidget && CWnd::FromWidget(g_qtEventWidget) == wnd && g_qtEventMessage == msg && !g_qtDefaultRan) {
    g_qtDefaultRan = true;
    // Through the widget's own filters (a scrolling control handles its viewport's events
    // there), past the translation.
    QEvent* prev = g_passThrough;
    // Marks the event so that eventFilter lets it by; otherwise it would be translated into the
    // same message again.
    g_passThrough = g_qtEvent;
    QCoreApplication::sendEvent(g_qtEventWidget, g_qtEvent);
    g_passThrough = prev;
    // For these three the widget has had its event, but DefWindowProc must still go on, since it
    // may make a WM_CONTEXTMENU of them.
    if (msg != WM_RBUTTONUP && msg != WM_KEYUP && msg != WM_SYSKEYDOWN) return true;
  }
  return false;
}

}  // namespace

LRESULT CWnd::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (RanQtDefault(this, msg)) return 0;
  switch (msg) {
    // What asks for a context menu: the right button's release, the Menu key, Shift+F10.
    case WM_RBUTTONUP: {
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      // The button message carries client coordinates and WM_CONTEXTMENU screen ones.
      ClientToScreen(&p);
      SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_hWnd), MAKELPARAM(p.x, p.y));
      return 0;
    }
    case WM_KEYUP:
      // The place -1, -1 tells the handler that the menu was asked for from the keyboard, without
      // a mouse position.
      if (wParam == VK_APPS) SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_hWnd), MAKELPARAM(-1, -1));
      return 0;
    case WM_SYSKEYDOWN:
      if (wParam == VK_F10 && GetKeyState(VK_SHIFT) < 0)
        SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_hWnd), MAKELPARAM(-1, -1));
      return 0;
    case WM_CONTEXTMENU: {
      // Unhandled, it goes up to the parent.
      CWnd* parent = m_widget && !IsTopLevelWidget(m_widget) ? GetParent() : nullptr;
      // wParam keeps the window the request began with, so a parent can tell which child it
      // concerns.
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
      // The low four bits are not part of the command: 0xF063 & 0xFFF0 is 0xF060, SC_CLOSE.
      // Closing goes through WM_CLOSE so that the window can still refuse.
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessage(WM_CLOSE);
      else if ((wParam & 0xFFF0) == SC_MINIMIZE && m_widget) WindowWidgetOf(m_widget)->showMinimized();
      return 0;
    case WM_ERASEBKGND: {
      auto* dc = reinterpret_cast<CDC*>(wParam);
      // Without a painter nothing is filled, yet the answer is TRUE all the same.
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
      // WM_MEASUREITEM yields no handle here, so its control is found by the id in wParam.
      CWnd* child = item ? FromHandle(item) : GetDlgItem(static_cast<int>(wParam));
      LRESULT r = 0;
      return child && child != this && child->OnChildNotify(msg, wParam, lParam, &r) ? TRUE : FALSE;
    }
    case WM_MOUSEACTIVATE:
      return 1;
    case WM_SETCURSOR: {
      CWnd* parent = GetParent();
      // Parents are asked first, from the outermost inwards as each does the same, and one that
      // sets the cursor ends the matter. Otherwise only the window under the mouse drops its own
      // cursor, and only within its client area.
      if (parent && parent->SendMessage(WM_SETCURSOR, wParam, lParam)) return TRUE;
      CWnd* hovered = FromHandle(reinterpret_cast<HWND>(wParam));
      if (hovered == this && m_widget && LOWORD(lParam) == HTCLIENT) m_widget->unsetCursor();
      return FALSE;
    }
    case WM_NCLBUTTONDOWN:
      if (wParam == HTCAPTION && m_widget) BeginCaptionMove(m_widget->window(), QPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
      return 0;
    case WM_MOUSEWHEEL: {
      // An unhandled wheel turn climbs parent by parent until a window takes it or there is none
      // left.
      CWnd* parent = GetParent();
      return parent ? parent->SendMessage(msg, wParam, lParam) : 0;
    }
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
    case WM_SETFONT:
    case WM_GETFONT:
      return WndEventBridge::DefTextMessage(this, msg, wParam, lParam);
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

// ---- text, font, style ------------------------------------------------------------------------

void CWnd::ApplyText() {
  if (m_widget && IsTopLevelWidget(m_widget)) WindowWidgetOf(m_widget)->setWindowTitle(QString::fromStdString(m_text));
  else if (m_widget) m_widget->update();
  // A frame the window paints shows the text in its caption.
  if (m_hWnd && NonClientFrameOf(this)) SendMessage(WM_NCPAINT, 1, 0);
}

void CWnd::SetWindowText(const std::string& text) {
  // The pointer is good only during the send, so a WM_SETTEXT handler has to copy the text.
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
  // Removal comes first, so a bit named in both arguments ends up set.
  m_style = (m_style & ~remove) | add;
  if (m_widget) {
    // The exclusive or leaves just the bits that changed, so the widget is shown, hidden or
    // enabled only on a real change.
    if ((old ^ m_style) & WS_VISIBLE) m_widget->setVisible((m_style & WS_VISIBLE) != 0);
    if ((old ^ m_style) & WS_DISABLED) m_widget->setEnabled(!(m_style & WS_DISABLED));
    if ((old ^ m_style) & (WS_VSCROLL | WS_HSCROLL)) SyncWindowScrollBars(this);
  }
  OnStyleChanged();
  if (m_widget && !(flags & SWP_NOREDRAW)) m_widget->update();
  // TRUE only if the style is now different; asking for bits that are already set gives FALSE.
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
  // Climbs past widgets that stand for no window, and past a frame that stands for this very
  // window, which FromWidget would report as `this`.
  for (QWidget* p = m_widget->parentWidget(); p; p = p->parentWidget())
    if (CWnd* w = FromWidget(p); w && w != this) return w;
  // No window among the parent widgets: the parent of the handle answers, which for a top-level
  // window is the one it was created with.
  return m_hWnd ? FromHandle(::GetParent(m_hWnd)) : nullptr;
}

// Since GetParent also follows the handle's parent, the climb goes on from a popup to the window
// it was created for.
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
    // Top-level widgets can have a Qt parent too; they are windows of their own and not children
    // in this sense.
    if (!w || w->isWindow()) continue;
    // A scrolling control's viewport is the control itself, not a child of it.
    if (CWnd* c = FromWidget(w); c && c != this && c->m_hWnd) out.push_back(c);
  }
  return out;
}

CWnd* CWnd::GetWindow(UINT cmd) const {
  if (cmd == GW_CHILD) {
    auto c = GetChildren();
    return c.empty() ? nullptr : c.front();
  }
  if (cmd == GW_OWNER) return GetParent();
  CWnd* parent = GetParent();
  // Siblings exist only for a window inside its parent; a top-level one has none here.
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

// Looks at direct children only, and the first one wins if several share an id.
CWnd* CWnd::GetDlgItem(int id) const {
  for (CWnd* c : GetChildren())
    if (static_cast<int>(c->m_id) == id) return c;
  return nullptr;
}

// The point is relative to this window's widget. The first direct child that contains it is
// returned, without looking inside that child. Hidden children count unless CWP_SKIPINVISIBLE is
// given, and a point on no child but within the window gives the window itself.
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
  // The top-level window comes from the server; the child under the point is found from where
  // that window really is (the toolkit's record of its place can lag).
  QWidget* top = QApplication::topLevelAt(QPoint(pt.x, pt.y));
  QWidget* under = top && !top->testAttribute(Qt::WA_TransparentForMouseEvents)
                       ? top->childAt(wnd_internal::ScreenToWidget(top, QPoint(pt.x, pt.y)))
                       : nullptr;
  // The widget found may be an inner part without a CWnd, so the nearest widget above it that has
  // one answers.
  for (QWidget* w = under ? under : top; w; w = w->parentWidget())
    if (CWnd* c = FromWidget(w)) return c;
  return nullptr;
}

BOOL CWnd::IsChild(const CWnd* wnd) const {
  // Starts at the parent, so a window is not its own child; deeper descendants count as well.
  for (const CWnd* w = wnd ? wnd->GetParent() : nullptr; w; w = w->GetParent())
    if (w == this) return TRUE;
  return FALSE;
}

int CWnd::MessageBox(const std::string& text, const std::string& caption, UINT type) {
  return ::MessageBox(m_hWnd, text, caption, type);
}
