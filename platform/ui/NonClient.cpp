#include "platform/ui/NonClient.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <algorithm>

namespace {

// The frame widget of a window that paints its own frame: the toolkit's window, with the
// window's client widget inside it. Its image is the window's, in window coordinates, painted
// by WM_NCPAINT; the client widget covers the client part.
class NcFrame final : public WndWidget {
 public:
  NcFrame(HWND hwnd, QWidget* client, QMargins margins) : WndWidget(nullptr), m_hwnd(hwnd), m_client(client), m_margins(margins) {
    setMouseTracking(true);
  }
  QWidget* Client() const { return m_client.data(); }
  bool m_active = false;  // the caption as the last WM_NCACTIVATE left it
  // The last key event the client was given: one it leaves comes up to its parent, the frame.
  const QEvent* m_clientKey = nullptr;
  const QMargins& Margins() const { return m_margins; }
  // Sizes the frame around the client's size.
  void Fit() {
    if (!m_client) return;
    const QSize want = m_client->size().grownBy(m_margins);
    if (size() != want) resize(want);
    if (m_client->pos() != QPoint(m_margins.left(), m_margins.top())) m_client->move(m_margins.left(), m_margins.top());
  }

 protected:
  CWnd* Owner() const override { return CWnd::FromHandle(m_hwnd); }
  void PaintInto(const QRegion& region) override {
    if (region.isEmpty() || !::IsWindow(m_hwnd)) return;
    ClearImage(region);
    ::SendMessage(m_hwnd, WM_NCPAINT, 1, 0);
  }
  bool event(QEvent* e) override {
    switch (e->type()) {
      case QEvent::Close:
        // Closing is the window's own decision (WM_CLOSE), as for any window.
        if (m_client) QCoreApplication::sendEvent(m_client, e);
        e->ignore();
        return true;
      case QEvent::WindowStateChange:
        if (m_client) QCoreApplication::sendEvent(m_client, e);
        break;
      case QEvent::Move:
        if (m_client && ::IsWindow(m_hwnd)) {
          const QPoint p = m_client->mapToGlobal(QPoint(0, 0));
          ::SendMessage(m_hwnd, WM_MOVE, 0, MAKELPARAM(p.x(), p.y()));
        }
        break;
      default:
        break;
    }
    return WndWidget::event(e);
  }
  void resizeEvent(QResizeEvent* e) override {
    // A frame sized from outside (the desktop) sizes the client.
    if (m_client) {
      const QSize inner = e->size().shrunkBy(m_margins);
      if (m_client->size() != inner) m_client->resize(inner.expandedTo(QSize(0, 0)));
    }
    WndWidget::resizeEvent(e);
  }
  // Keys sent to the window itself go to its client, as they would without the frame; keys
  // the client or a control in it left unhandled stop here.
  void keyPressEvent(QKeyEvent* e) override { PassKey(e); }
  void keyReleaseEvent(QKeyEvent* e) override { PassKey(e); }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    m_pressed = NcMessage(WM_NCLBUTTONDOWN, e);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    QWidget* ended = nullptr;
    StepCaptionMove(e, &ended);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    QWidget* ended = nullptr;
    if (StepCaptionMove(e, &ended)) return;
    if (e->button() != Qt::LeftButton) return;
    const LRESULT hit = NcMessage(WM_NCLBUTTONUP, e);
    const LRESULT pressed = m_pressed;
    m_pressed = HTNOWHERE;
    if (pressed == HTCLOSE && hit == HTCLOSE && ::IsWindow(m_hwnd)) ::SendMessage(m_hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
  }

 private:
  // Hit-tests the event's point and sends the window the non-client message for it.
  LRESULT NcMessage(UINT msg, const QMouseEvent* e) {
    if (!::IsWindow(m_hwnd)) return HTNOWHERE;
    const QPoint g = e->globalPosition().toPoint();
    const LPARAM at = MAKELPARAM(g.x(), g.y());
    const LRESULT hit = ::SendMessage(m_hwnd, WM_NCHITTEST, 0, at);
    if (::IsWindow(m_hwnd)) ::SendMessage(m_hwnd, msg, static_cast<WPARAM>(hit), at);
    return hit;
  }

  void PassKey(QKeyEvent* e) {
    const bool fromClient = e == m_clientKey;
    m_clientKey = nullptr;
    // One that came up from the client was left unhandled there. One sent to the window
    // itself goes on, also while the focus is inside the client: it never passed there.
    if (!m_client || fromClient) {
      e->ignore();
      return;
    }
    QCoreApplication::sendEvent(m_client, e);
  }

  HWND m_hwnd;
  QPointer<QWidget> m_client;
  QMargins m_margins;
  LRESULT m_pressed = HTNOWHERE;
};

// The client's frame follows what is done to the client: sizes, showing and hiding.
class ClientWatch final : public QObject {
 public:
  static ClientWatch* Instance() {
    static auto* watch = new ClientWatch;
    return watch;
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    auto* frame = qobject_cast<QWidget*>(o) ? dynamic_cast<NcFrame*>(static_cast<QWidget*>(o)->parentWidget()) : nullptr;
    if (!frame) return false;
    switch (e->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        frame->m_clientKey = e;
        break;
      case QEvent::Resize:
        frame->Fit();
        break;
      case QEvent::ShowToParent:
        frame->show();
        break;
      case QEvent::HideToParent:
        frame->hide();
        break;
      default:
        break;
    }
    return false;
  }
};

NcFrame* FrameOfWidget(const QWidget* w) { return w ? dynamic_cast<NcFrame*>(w->parentWidget()) : nullptr; }

// A window being moved by the mouse after its hit test answered HTCAPTION.
struct CaptionMove {
  QPointer<QWidget> window;
  QPoint anchor;  // the cursor at the last step
} g_move;

int FrameX(DWORD style) { return GetSystemMetrics(style & WS_THICKFRAME ? SM_CXFRAME : SM_CXDLGFRAME); }
int FrameY(DWORD style) { return GetSystemMetrics(style & WS_THICKFRAME ? SM_CYFRAME : SM_CYDLGFRAME); }

// The caption bar and its close box, in window coordinates.
QRect CaptionRect(const CWnd* wnd, int width) {
  const DWORD style = wnd->GetStyle();
  const int fx = FrameX(style), fy = FrameY(style);
  return QRect(QPoint(fx, fy), QPoint(width - fx - 1, fy + GetSystemMetrics(SM_CYCAPTION) - GetSystemMetrics(SM_CYBORDER) - 1));
}
QRect CloseBoxRect(const QRect& caption) {
  return QRect(QPoint(caption.right() + 1 - GetSystemMetrics(SM_CXSIZE), caption.top() + 2),
               QPoint(caption.right() - 2, caption.top() + std::min(GetSystemMetrics(SM_CYSIZE), caption.height()) - 3));
}

CRect ToCRect(const QRect& r) { return CRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height()); }

}  // namespace

QMargins NonClientMargins(DWORD style) {
  const int fx = FrameX(style), fy = FrameY(style);
  return QMargins(fx, fy + GetSystemMetrics(SM_CYCAPTION), fx, fy);
}

void MakeNonClientFrame(CWnd* wnd) {
  QWidget* client = wnd ? wnd->GetWidget() : nullptr;
  if (!client || !client->isWindow() || !wnd->m_paintsOwnFrame || (wnd->GetStyle() & WS_CAPTION) != WS_CAPTION) return;
  const QMargins margins = NonClientMargins(wnd->GetStyle());
  auto* frame = new NcFrame(wnd->m_hWnd, client, margins);
  frame->setWindowFlags(client->windowFlags() | Qt::Window | Qt::FramelessWindowHint);
  frame->setWindowTitle(client->windowTitle());
  frame->setGeometry(QRect(client->pos(), client->size().grownBy(margins)));
  const bool shown = client->isVisible();
  client->setParent(frame);
  client->move(margins.left(), margins.top());
  client->installEventFilter(ClientWatch::Instance());
  QObject::connect(client, &QObject::destroyed, frame, &QObject::deleteLater);
  if (shown) client->show();
}

WndWidget* NonClientFrameOf(const CWnd* wnd) { return wnd ? FrameOfWidget(wnd->GetWidget()) : nullptr; }

QWidget* FramedClientOf(const QWidget* frame) {
  auto* f = dynamic_cast<const NcFrame*>(frame);
  return f ? f->Client() : nullptr;
}

QWidget* WindowWidgetOf(QWidget* w) {
  if (NcFrame* frame = FrameOfWidget(w)) return frame;
  return w;
}

bool IsTopLevelWidget(const QWidget* w) { return w && (w->isWindow() || FrameOfWidget(w)); }

void ResizeWholeWindow(QWidget* client, int cx, int cy) {
  NcFrame* frame = FrameOfWidget(client);
  const QMargins m = frame ? frame->Margins() : QMargins();
  client->resize(std::max(0, cx - m.left() - m.right()), std::max(0, cy - m.top() - m.bottom()));
  if (frame) frame->Fit();
}

void PaintDefaultFrame(CWnd* wnd) {
  NcFrame* frame = FrameOfWidget(wnd ? wnd->GetWidget() : nullptr);
  if (!frame) return;
  CWindowDC dc(wnd);
  const QRect all = frame->rect();
  const QMargins m = frame->Margins();
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  dc.FillSolidRect(CRect(0, 0, all.width(), m.top()), face);
  dc.FillSolidRect(CRect(0, all.height() - m.bottom(), all.width(), all.height()), face);
  dc.FillSolidRect(CRect(0, 0, m.left(), all.height()), face);
  dc.FillSolidRect(CRect(all.width() - m.right(), 0, all.width(), all.height()), face);
  dc.Draw3dRect(ToCRect(all), RGB(255, 255, 255), RGB(64, 64, 64));
  const QRect caption = CaptionRect(wnd, all.width());
  dc.FillSolidRect(ToCRect(caption), GetSysColor(frame->m_active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
  const QRect close = CloseBoxRect(caption);
  dc.FillSolidRect(ToCRect(close), face);
  dc.Draw3dRect(ToCRect(close), RGB(255, 255, 255), RGB(64, 64, 64));
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(RGB(255, 255, 255));
  CRect text = ToCRect(caption);
  text.left += 2;
  text.right = close.left() - 2;
  dc.DrawText(wnd->GetWindowText(), &text, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
}

LRESULT DefaultFrameHitTest(CWnd* wnd, POINT screen) {
  NcFrame* frame = FrameOfWidget(wnd ? wnd->GetWidget() : nullptr);
  if (!frame) return HTCLIENT;
  const QPoint p = frame->mapFromGlobal(QPoint(screen.x, screen.y));
  if (!frame->rect().contains(p)) return HTNOWHERE;
  if (frame->Client() && frame->Client()->geometry().contains(p)) return HTCLIENT;
  const QRect caption = CaptionRect(wnd, frame->width());
  if (CloseBoxRect(caption).contains(p)) return HTCLOSE;
  if (caption.contains(p)) return HTCAPTION;
  return HTBORDER;
}

LRESULT DefaultFrameActivate(CWnd* wnd, BOOL active) {
  NcFrame* frame = FrameOfWidget(wnd ? wnd->GetWidget() : nullptr);
  if (!frame) return 0;
  frame->m_active = active != FALSE;
  wnd->SendMessage(WM_NCPAINT, 1, 0);
  return TRUE;
}

void BeginCaptionMove(QWidget* window, QPoint globalAnchor) {
  g_move.window = window;
  g_move.anchor = globalAnchor;
}

bool StepCaptionMove(const QMouseEvent* e, QWidget** ended) {
  if (!g_move.window) return false;
  const QPoint global = e->globalPosition().toPoint();
  if (e->type() == QEvent::MouseMove && (e->buttons() & Qt::LeftButton)) {
    const QPoint d = global - g_move.anchor;
    if (!d.isNull()) {
      g_move.window->move(g_move.window->pos() + d);
      g_move.anchor = global;
    }
    return true;
  }
  if (e->type() == QEvent::MouseButtonRelease || !(e->buttons() & Qt::LeftButton)) {
    if (ended) *ended = g_move.window;
    g_move.window = nullptr;
    return true;
  }
  return false;
}
