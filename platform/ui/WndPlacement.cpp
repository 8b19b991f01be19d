// Geometry, showing and activation: where a window is and how big, its stacking, whether it
// shows and takes input, which window is active, and the screen it is on.
#include "platform/ui/Wnd.h"
#include "platform/ui/WndInternal.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cstdlib>

#include <xcb/xcb.h>

#include "platform/ui/NonClient.h"
#include "platform/ui/WindowScrollBars.h"

using namespace wnd_internal;

const CWnd wndTop;
const CWnd wndBottom;
const CWnd wndTopMost;
const CWnd wndNoTopMost;

// ---- geometry -------------------------------------------------------------------------------

namespace {
CRect FromQRect(const QRect& r) { return CRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height()); }

// Where the top-level widget `top` has its origin on the screen. The X server is asked where a
// shown window is: the toolkit's window keeps the place it asked for when a window manager puts
// the window elsewhere as it maps it (openbox finding it a free spot), so a point taken to the
// screen through the toolkit would miss the window by that distance while the pointer's events
// and the search for the window under a point go by the server.
QPoint TopLevelOrigin(const QWidget* top) {
  if (top->isVisible() && top->internalWinId() && QGuiApplication::platformName() == "xcb") {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (xcb_connection_t* c = x11 ? x11->connection() : nullptr) {
      const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
      const auto win = static_cast<xcb_window_t>(top->internalWinId());
      if (auto* r = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, win, root, 0, 0), nullptr)) {
        const QPoint p(r->dst_x, r->dst_y);
        std::free(r);
        return p;
      }
    }
  }
  return top->mapToGlobal(QPoint(0, 0));
}

// Before a size change that keeps the place: Qt's window can hold a place the window never
// stood at. It reads the place as openbox takes the window into its frame, before the frame is
// moved where the window asked to go, and no event tells it otherwise; a resize sends that place
// along and throws the window into the screen's corner. Where Qt's window and its widget
// disagree, the server says where the window is.
void KeepPlace(QWidget* window) {
  if (!window->isWindow() || !window->isVisible()) return;
  QWindow* handle = window->windowHandle();
  if (!handle || handle->position() == window->geometry().topLeft()) return;
  handle->setPosition(TopLevelOrigin(window));
}
}  // namespace

namespace wnd_internal {

QRect FrameGeometry(const QWidget* window) {
  const QRect g = window->geometry(), f = window->frameGeometry();
  if (!window->isWindow() || f == g) return f;
  // Qt can measure the window manager's frame while openbox still builds it (a 1x1 frame) and
  // keep what it measured: a window 1 pixel wide, which the mouse then always missed. A frame
  // narrower than the window is none.
  const QMargins m(std::max(0, g.left() - f.left()), std::max(0, g.top() - f.top()), std::max(0, f.right() - g.right()),
                   std::max(0, f.bottom() - g.bottom()));
  return g.marginsAdded(m);
}

QPoint WidgetToScreen(const QWidget* w, QPoint p) {
  const QWidget* top = w->window();
  return TopLevelOrigin(top) + (w == top ? p : w->mapTo(top, p));
}

QPoint ScreenToWidget(const QWidget* w, QPoint screen) {
  const QWidget* top = w->window();
  const QPoint inTop = screen - TopLevelOrigin(top);
  return w == top ? inTop : w->mapFrom(top, inTop);
}

}  // namespace wnd_internal

void CWnd::GetWindowRect(RECT* rect) const {
  if (!rect) return;
  if (!m_widget) {
    *rect = CRect();
    return;
  }
  if (IsTopLevelWidget(m_widget)) {
    // The place from the server, as ClientToScreen has it: the toolkit learns where the window
    // manager put or left the window only when it gets to that event, and a rectangle read
    // before then (on a busy machine, in the middle of a drag) lay where the window was asked
    // to go, so a window placed from it jumped there.
    const QWidget* window = WindowWidgetOf(m_widget);
    const QRect frame = FrameGeometry(window);
    CRect r = FromQRect(frame);
    if (window->isWindow()) {
      const QPoint frameToOrigin = window->geometry().topLeft() - frame.topLeft();
      const QPoint tl = TopLevelOrigin(window) - frameToOrigin;
      r.OffsetRect(tl.x() - r.left, tl.y() - r.top);
    }
    *rect = r;
    return;
  }
  const QPoint tl = WidgetToScreen(m_widget, QPoint(0, 0));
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
  const QPoint g = WidgetToScreen(ClientOf(m_widget), QPoint(pt->x, pt->y));
  *pt = POINT{g.x(), g.y()};
}

void CWnd::ClientToScreen(RECT* rect) const {
  if (!rect || !m_widget) return;
  const QPoint g = WidgetToScreen(ClientOf(m_widget), QPoint(0, 0));
  CRect r(*rect);
  r.OffsetRect(g.x(), g.y());
  *rect = r;
}

void CWnd::ScreenToClient(POINT* pt) const {
  if (!pt || !m_widget) return;
  const QPoint l = ScreenToWidget(ClientOf(m_widget), QPoint(pt->x, pt->y));
  *pt = POINT{l.x(), l.y()};
}

void CWnd::ScreenToClient(RECT* rect) const {
  if (!rect || !m_widget) return;
  const QPoint g = WidgetToScreen(ClientOf(m_widget), QPoint(0, 0));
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
  else if (!(flags & SWP_NOSIZE)) KeepPlace(window);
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
  if (owner && owner->m_widget) area = FrameGeometry(owner->m_widget->window());
  else if (QScreen* s = QGuiApplication::primaryScreen()) area = s->availableGeometry();
  QWidget* window = WindowWidgetOf(m_widget);
  QRect g = FrameGeometry(window);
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

BOOL CWnd::IsExposed() const {
  // The toolkit paints a window as the window system exposes it, within that same event.
  const QWindow* handle = m_widget ? WindowWidgetOf(m_widget)->windowHandle() : nullptr;
  return handle && handle->isExposed() ? TRUE : FALSE;
}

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
    case SM_CXFULLSCREEN: return s ? s->availableGeometry().width() : 1024;
    case SM_CYFULLSCREEN: return s ? s->availableGeometry().height() : 768;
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
