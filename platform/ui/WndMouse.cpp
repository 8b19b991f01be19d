// Mouse and capture: mouse and wheel events as the windows' mouse messages, capture, files
// dropped from outside, the cursor's place and shape.
#include "platform/ui/Wnd.h"
#include "platform/ui/WndInternal.h"

#include <QCursor>
#include <QDropEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QUrl>
#include <QWheelEvent>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "platform/ui/NonClient.h"
#include "platform/ui/Ole.h"
#include "platform/ui/ResourceText.h"
#include "platform/ui/Resources.h"

using namespace wnd_internal;

namespace {

QPointer<QWidget> g_cursorWidget;  // the widget under the mouse at the last mouse message
bool g_captureCursor = false;      // a cursor set during a capture shows over every window

UINT MouseKeys(Qt::MouseButtons b, Qt::KeyboardModifiers m) {
  UINT k = 0;
  if (b & Qt::LeftButton) k |= MK_LBUTTON;
  if (b & Qt::RightButton) k |= MK_RBUTTON;
  if (b & Qt::MiddleButton) k |= MK_MBUTTON;
  if (m & Qt::ShiftModifier) k |= MK_SHIFT;
  if (m & Qt::ControlModifier) k |= MK_CONTROL;
  return k;
}

// The event's point in `tw`. Within the window that got it, from the event's own place in
// that window: a window manager may have moved the window before the toolkit learnt its new
// place, and a point taken from the screen would then miss the control by that distance.
QPoint LocalPoint(QWidget* tw, QWidget* w, const QMouseEvent* e) {
  QWidget* top = w->window();
  if (tw->window() == top) return tw->mapFrom(top, w->mapTo(top, e->position().toPoint()));
  return ScreenToWidget(tw, e->globalPosition().toPoint());
}

bool Offscreen() {
  const QString p = QGuiApplication::platformName();
  return p == "offscreen" || p == "minimal";
}

}  // namespace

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
  QPoint local = LocalPoint(tw, w, e);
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
    local = LocalPoint(tw, w, e);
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
  // A window holding the mouse is asked neither where the mouse is nor which cursor to show:
  // it keeps the cursor it chose, and a frame being sized keeps the edge the press was on.
  if (e->type() != QEvent::MouseButtonRelease && !g_capture)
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

void CWnd::DragAcceptFiles(BOOL accept) {
  m_acceptFiles = accept != FALSE;
  if (m_widget) m_widget->setAcceptDrops(m_acceptFiles || COleDropTarget::ForWidget(m_widget));
}

// ---- capture and the cursor ---------------------------------------------------------------------

CWnd* CWnd::SetCapture() {
  CWnd* old = g_capture;
  if (old == this) return old;
  if (old) ::ReleaseCapture();
  g_capture = this;
  // The mouse's messages go to the capture from now on, and so does a cursor set while it
  // holds the mouse: left on the control last under the mouse, that control would go on
  // showing it once the capture has ended.
  if (m_widget) g_cursorWidget = ClientOf(m_widget);
  // Headless platforms cannot grab; the translation sends the mouse to the capture anyway.
  if (m_widget && m_widget->isVisible() && !Offscreen()) m_widget->grabMouse();
  return old;
}

CWnd* CWnd::GetCapture() { return g_capture; }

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
  if (g_captureCursor) {
    QGuiApplication::restoreOverrideCursor();
    g_captureCursor = false;
  }
  if (QWidget* w = old->GetWidget(); w && !Offscreen()) w->releaseMouse();
  if (old->m_hWnd) old->SendMessage(WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() { return g_capture ? g_capture->m_hWnd : nullptr; }

BOOL ClipCursor(const RECT*) { return TRUE; }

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
  // The window that holds the mouse chooses the cursor wherever the mouse goes, as a row
  // dragged over another window shows whether it may drop there.
  if (g_capture && !Offscreen()) {
    const QCursor shape = cursor ? *cursor : QCursor(Qt::BlankCursor);
    if (g_captureCursor) {
      QGuiApplication::changeOverrideCursor(shape);
    } else {
      QGuiApplication::setOverrideCursor(shape);
      g_captureCursor = true;
    }
  }
  return old;
}

HCURSOR GetWidgetCursorForTest(CWnd* wnd) {
  static QCursor c;
  if (!wnd || !wnd->GetWidget()) return nullptr;
  c = wnd->GetWidget()->cursor();
  return &c;
}