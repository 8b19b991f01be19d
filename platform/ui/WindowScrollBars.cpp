/*
 * Gives a window its own horizontal and vertical scroll bars as child QScrollBars, and keeps their
 * range, page and position in a table keyed by window handle. SetScrollInfo stores and clamps
 * those values, pushes them into the bar and decides whether it shows; the position and range
 * setters go through it, and the getters read the table. A user's action runs the other way: the
 * slider signal becomes a scroll message, the window answers by setting a position, and the bar is
 * put back to the stored one. The table entry must be dropped when the window's handle ends.
 */
#include "platform/ui/WindowScrollBars.h"

#include <QScrollBar>
#include <algorithm>
#include <map>

// The scroll bars a window with WS_VSCROLL / WS_HSCROLL has beside its client area. The bar
// keeps the window's position while the user acts on it: the action goes to the window as
// WM_VSCROLL / WM_HSCROLL and the bar moves when the window sets the new position, as the
// classic model has it; only a dragged thumb follows the mouse (SIF_TRACKPOS).

namespace {

struct Bars {
  QScrollBar* bar[2] = {nullptr, nullptr};  // SB_HORZ, SB_VERT; children of the window's widget
  SCROLLINFO info[2];
};
std::map<HWND, Bars> g_bars;  // by handle: the window outlives a change of its object

DWORD StyleOf(int bar) { return bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL; }

// The position travels in 16 bits, so 70000 arrives as 4464. A handler for longer ranges asks
// GetScrollInfo for SIF_TRACKPOS, which is a full int.
void Notify(HWND hwnd, int which, UINT code, int pos) {
  ::SendMessage(hwnd, which == SB_VERT ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(pos)), 0);
}

QScrollBar* MakeBar(CWnd* wnd, int which) {
  QWidget* w = wnd->GetWidget();
  auto* s = new QScrollBar(which == SB_VERT ? Qt::Vertical : Qt::Horizontal, w);
  s->setFocusPolicy(Qt::NoFocus);
  s->setCursor(Qt::ArrowCursor);
  QPalette pal = s->palette();
  for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) pal.setColor(role, QColor(217, 233, 249));
  s->setPalette(pal);
  s->setAutoFillBackground(true);
  const HWND hwnd = wnd->m_hWnd;
  QObject::connect(s, &QAbstractSlider::actionTriggered, s, [hwnd, which, s](int action) {
    // Looked up again on each signal: the entry can be gone while the bar still waits for its
    // widget's deletion.
    auto it = g_bars.find(hwnd);
    if (it == g_bars.end()) return;
    const UINT code = ScrollCodeOfSliderAction(action);
    if (code == SB_THUMBTRACK) {
      it->second.info[which].nTrackPos = s->sliderPosition();
      Notify(hwnd, which, SB_THUMBTRACK, s->sliderPosition());
      return;
    }
    if (code == SB_ENDSCROLL) return;
    // The window's handler may destroy the window, and the bar with it, so both the bar and the
    // table entry are checked again after the messages.
    const QPointer<QScrollBar> guard(s);
    Notify(hwnd, which, code, it->second.info[which].nPos);
    Notify(hwnd, which, SB_ENDSCROLL, 0);
    // The bar shows the position the window set, not the toolkit's step.
    auto again = g_bars.find(hwnd);
    if (guard && again != g_bars.end()) guard->setSliderPosition(again->second.info[which].nPos);
  });
  QObject::connect(s, &QAbstractSlider::sliderReleased, s, [hwnd, which, s] {
    if (!g_bars.count(hwnd)) return;
    const QPointer<QScrollBar> guard(s);
    Notify(hwnd, which, SB_THUMBPOSITION, s->sliderPosition());
    Notify(hwnd, which, SB_ENDSCROLL, 0);
    auto again = g_bars.find(hwnd);
    if (guard && again != g_bars.end()) guard->setSliderPosition(again->second.info[which].nPos);
  });
  return s;
}

// The bar shows the stored range, page and position.
void Apply(Bars& b, int which) {
  QScrollBar* s = b.bar[which];
  if (!s) return;
  const SCROLLINFO& i = b.info[which];
  const QSignalBlocker block(s);
  const int page = static_cast<int>(i.nPage);
  s->setRange(i.nMin, std::max(i.nMin, i.nMax - std::max(page - 1, 0)));
  s->setPageStep(std::max(page, 1));
  s->setSingleStep(1);
  s->setValue(i.nPos);
}

}  // namespace

void LayoutWindowScrollBars(CWnd* wnd) {
  auto it = g_bars.find(wnd->m_hWnd);
  QWidget* w = wnd->GetWidget();
  if (it == g_bars.end() || !w) return;
  const int size = kWindowScrollBarSize;
  QScrollBar* v = it->second.bar[SB_VERT];
  QScrollBar* h = it->second.bar[SB_HORZ];
  const bool showV = v && (wnd->GetStyle() & WS_VSCROLL);
  const bool showH = h && (wnd->GetStyle() & WS_HSCROLL);
  if (v) {
    // When both bars show, each stops short of the other and the corner between them stays free.
    v->setGeometry(w->width() - size, 0, size, std::max(0, w->height() - (showH ? size : 0)));
    v->setVisible(showV);
  }
  if (h) {
    h->setGeometry(0, w->height() - size, std::max(0, w->width() - (showV ? size : 0)), size);
    h->setVisible(showH);
  }
}

// Uses the same test as LayoutWindowScrollBars, bar made and style bit set, so the client area
// gives up room just for the bars that show.
QMargins WindowScrollBarMargins(const CWnd* wnd) {
  auto it = g_bars.find(wnd->m_hWnd);
  if (it == g_bars.end()) return {};
  const bool v = it->second.bar[SB_VERT] && (wnd->GetStyle() & WS_VSCROLL);
  const bool h = it->second.bar[SB_HORZ] && (wnd->GetStyle() & WS_HSCROLL);
  return QMargins(0, 0, v ? kWindowScrollBarSize : 0, h ? kWindowScrollBarSize : 0);
}

// Drops the stored values only; the bars are deleted with the widget they are children of.
void ForgetWindowScrollBars(HWND hwnd) { g_bars.erase(hwnd); }

UINT ScrollCodeOfSliderAction(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: return SB_LINEUP;
    case QAbstractSlider::SliderSingleStepAdd: return SB_LINEDOWN;
    case QAbstractSlider::SliderPageStepSub: return SB_PAGEUP;
    case QAbstractSlider::SliderPageStepAdd: return SB_PAGEDOWN;
    case QAbstractSlider::SliderToMinimum: return SB_TOP;
    case QAbstractSlider::SliderToMaximum: return SB_BOTTOM;
    case QAbstractSlider::SliderMove: return SB_THUMBTRACK;
    default: return SB_ENDSCROLL;
  }
}

namespace {

// The bar of a window, made when first needed.
Bars* BarsOf(CWnd* wnd, int which, bool make) {
  // A toolkit control (a list, a combo box) scrolls with bars of its own.
  if (!wnd->m_hWnd || !dynamic_cast<WndWidget*>(wnd->GetWidget()) || which < SB_HORZ || which > SB_VERT) return nullptr;
  auto it = g_bars.find(wnd->m_hWnd);
  if (it == g_bars.end()) {
    if (!make) return nullptr;
    it = g_bars.emplace(wnd->m_hWnd, Bars{}).first;
  }
  if (!it->second.bar[which] && make) {
    it->second.bar[which] = MakeBar(wnd, which);
    Apply(it->second, which);
  }
  return &it->second;
}

}  // namespace

void SyncWindowScrollBars(CWnd* wnd) {
  for (int which : {SB_HORZ, SB_VERT})
    if (wnd->GetStyle() & StyleOf(which)) BarsOf(wnd, which, true);
  LayoutWindowScrollBars(wnd);
}

BOOL CWnd::SetScrollInfo(int bar, SCROLLINFO* info, BOOL) {
  if (!info) return FALSE;
  // The pointer stays good through the ModifyStyle calls below, which may add entries: std::map
  // does not move its elements.
  Bars* b = BarsOf(this, bar, true);
  if (!b) return FALSE;
  SCROLLINFO& i = b->info[bar];
  if (info->fMask & SIF_RANGE) {
    i.nMin = info->nMin;
    i.nMax = info->nMax;
  }
  if (info->fMask & SIF_PAGE) i.nPage = std::min<UINT>(info->nPage, static_cast<UINT>(std::max(0, i.nMax - i.nMin + 1)));
  if (info->fMask & SIF_POS) i.nPos = info->nPos;
  const int top = i.nMax - std::max(static_cast<int>(i.nPage) - 1, 0);
  i.nPos = std::clamp(i.nPos, i.nMin, std::max(i.nMin, top));
  Apply(*b, bar);
  if (info->fMask & (SIF_RANGE | SIF_PAGE)) {
    // A range the page covers needs no bar: hidden, or disabled when asked to stay.
    const bool needed = i.nMax > i.nMin && static_cast<int>(i.nPage) <= i.nMax - i.nMin;
    if (info->fMask & SIF_DISABLENOSCROLL) {
      ModifyStyle(0, StyleOf(bar), SWP_NOREDRAW);
      b->bar[bar]->setEnabled(needed);
    } else {
      b->bar[bar]->setEnabled(true);
      ModifyStyle(needed ? 0 : StyleOf(bar), needed ? StyleOf(bar) : 0, SWP_NOREDRAW);
    }
    LayoutWindowScrollBars(this);
  }
  // The result is the position after clamping, not a success flag, so 0 is also a normal answer.
  return i.nPos;
}

BOOL CWnd::GetScrollInfo(int bar, SCROLLINFO* info, UINT mask) const {
  if (!info) return FALSE;
  auto it = g_bars.find(m_hWnd);
  if (it == g_bars.end() || bar < SB_HORZ || bar > SB_VERT) return FALSE;
  const SCROLLINFO& i = it->second.info[bar];
  info->fMask = mask;
  if (mask & SIF_RANGE) {
    info->nMin = i.nMin;
    info->nMax = i.nMax;
  }
  if (mask & SIF_PAGE) info->nPage = i.nPage;
  if (mask & SIF_POS) info->nPos = i.nPos;
  if (mask & SIF_TRACKPOS) {
    QScrollBar* s = it->second.bar[bar];
    // The slider's own place counts only while the thumb is held; otherwise the stored position
    // stands.
    info->nTrackPos = s && s->isSliderDown() ? s->sliderPosition() : i.nPos;
  }
  return TRUE;
}

int CWnd::SetScrollPos(int bar, int pos, BOOL redraw) {
  // Read before SetScrollInfo overwrites it.
  const int old = GetScrollPos(bar);
  SCROLLINFO i;
  i.fMask = SIF_POS;
  i.nPos = pos;
  SetScrollInfo(bar, &i, redraw);
  return old;
}

int CWnd::GetScrollPos(int bar) const {
  SCROLLINFO i;
  return GetScrollInfo(bar, &i, SIF_POS) ? i.nPos : 0;
}

void CWnd::SetScrollRange(int bar, int min, int max, BOOL redraw) {
  SCROLLINFO i;
  i.fMask = SIF_RANGE;
  i.nMin = min;
  i.nMax = max;
  SetScrollInfo(bar, &i, redraw);
}

void CWnd::GetScrollRange(int bar, int* min, int* max) const {
  SCROLLINFO i;
  GetScrollInfo(bar, &i, SIF_RANGE);
  if (min) *min = i.nMin;
  if (max) *max = i.nMax;
}

void CWnd::ShowScrollBar(UINT bar, BOOL show) {
  DWORD bits = 0;
  if (bar == SB_VERT || bar == SB_BOTH) bits |= WS_VSCROLL;
  if (bar == SB_HORZ || bar == SB_BOTH) bits |= WS_HSCROLL;
  ModifyStyle(show ? 0 : bits, show ? bits : 0, SWP_NOREDRAW);
  SyncWindowScrollBars(this);
}

int CWnd::GetScrollLimit(int bar) const {
  SCROLLINFO i;
  if (!GetScrollInfo(bar, &i, SIF_RANGE | SIF_PAGE)) return 0;
  return std::max(i.nMin, i.nMax - std::max(static_cast<int>(i.nPage) - 1, 0));
}
