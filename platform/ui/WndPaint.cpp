// Painting and the backing image: a plain window paints into an image its widget shows;
// drawing outside a paint lands there too. The paint contexts, invalidation and updates.
#include "platform/ui/Wnd.h"
#include "platform/ui/WndInternal.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cstring>

#include "platform/ui/NonClient.h"

using namespace wnd_internal;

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
