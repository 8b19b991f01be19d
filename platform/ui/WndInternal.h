// What the files of the window layer share; users of the layer include Wnd.h. Wnd.cpp holds
// the message core (creation, routing, default processing, text, relatives) and the
// translation's dispatch of Qt events, WndKeys.cpp keys and the dialog manager, WndMouse.cpp
// mouse, capture, files dropped and cursors, WndPaint.cpp painting and the backing image,
// WndPlacement.cpp geometry, showing, activation and the screen; WindowScrollBars.cpp and
// NonClient.cpp a window's scroll bars and frame.
#pragma once

#include <QObject>
#include <QPoint>
#include <array>
#include <map>
#include <vector>

#include "platform/ui/Wnd.h"

class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

// ---- the translation of Qt events ---------------------------------------------------------

class WndEventBridge : public QObject {
 public:
  static WndEventBridge* Instance() {
    static auto* bridge = new WndEventBridge;
    return bridge;
  }
  bool eventFilter(QObject* object, QEvent* event) override;
  static LRESULT DefTextMessage(CWnd* wnd, UINT msg, WPARAM wParam, LPARAM lParam);

 private:
  bool Mouse(CWnd* wnd, QWidget* w, QMouseEvent* e);
  bool Wheel(CWnd* wnd, QWheelEvent* e);
  bool Key(CWnd* wnd, QWidget* w, QKeyEvent* e);
  bool Drag(CWnd* wnd, QWidget* w, QEvent* e);
  bool Focus(CWnd* wnd, QWidget* w, QEvent* event);
  bool Geometry(CWnd* wnd, QWidget* w, QEvent* event);
  bool Activation(CWnd* wnd, QEvent* event);
  bool Paint(CWnd* wnd, QWidget* w, QEvent* event);
};

namespace wnd_internal {

// Input state as the translated events report it (GetAsyncKeyState, GetCursorPos).
extern Qt::MouseButtons g_buttons;
extern Qt::KeyboardModifiers g_modifiers;
extern QPoint g_cursor;
extern CWnd* g_capture;
extern std::vector<HWND> g_activated;  // top-level windows in the order they were last activated
// Keys held and lock toggles as the translated key events left them (GetKeyState).
struct KeyboardState {
  std::array<bool, 256> down{};
  bool capsLock = false, numLock = false, scrollLock = false;
};
extern KeyboardState g_keyboard;
// Keeps the held keys true to the releases the application receives (once per process).
void WatchKeyReleases();
extern std::map<const CWnd*, CDC*> g_paintDCs;

extern QEvent* g_qtEvent;  // the Qt event whose messages are being handled
extern QWidget* g_qtEventWidget;
extern UINT g_qtEventMessage;  // the message whose default processing is Qt's
extern bool g_qtDefaultRan;

// Runs `msg` for `wnd` as the message loop does (Wnd.cpp).
bool DeliverWithQtDefault(CWnd* wnd, QWidget* w, QEvent* e, MSG* msg, bool qtDefault);
bool IsOwnWidget(const QWidget* w);
// The part of a widget that is the window's client area: a scrolling control's viewport.
QWidget* ClientOf(QWidget* w);
// A point of `w` on the screen and back, from where its top-level window really is
// (WndPlacement.cpp): see TopLevelOrigin.
// A top-level window's place and size with the window manager's frame, as far as it is known.
QRect FrameGeometry(const QWidget* window);
QPoint WidgetToScreen(const QWidget* w, QPoint p);
QPoint ScreenToWidget(const QWidget* w, QPoint screen);
// Whether the focus is in `w`; a control losing it hands it on (WndKeys.cpp).
bool HoldsFocus(QWidget* w);
void PassFocusOn(CWnd* control);

}  // namespace wnd_internal
