/*
 * Turns clicks and drags into a position, paints it and posts it to the parent. WindowProc passes
 * presses to OnButtonDown and moves to OnDragMove; both change m_pos, repaint and then notify. The
 * owner writes range and position directly, so ComputeThumb normalises them again before painting
 * and hit testing.
 */
#include "Halvio/Controls/VelkSlider.h"

#include <algorithm>

#include "Halvio/Controls/ControlsApp.h"

namespace {
// COLORREF holds blue in the high byte: this is red A0, green C8, blue EF.
constexpr COLORREF kLightBlue = 0xEFC8A0;
constexpr COLORREF kGrey = 0x7F7F7F;
constexpr COLORREF kLightGrey = 0xE9E9E9;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kBlack = 0x000000;
// How far the cursor may leave the slider vertically before a drag snaps back.
constexpr int kDragSlack = 10;
}  // namespace

BEGIN_MESSAGE_MAP(CVelkSlider, CStatic)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_MESSAGE(WM_GET_HELP_ID, &CVelkSlider::OnGetHelpId)
END_MESSAGE_MAP()

// Positions are measured from the range's low end, so a range that does not start at 0 still
// keeps the thumb inside the groove.
int CVelkSlider::ThumbLeftFor(int pos, int span) const { return span * (pos - m_min) / (m_max - m_min); }

void CVelkSlider::ComputeThumb() {
  // An empty or reversed range is widened first: std::clamp needs ordered bounds and ThumbLeftFor
  // divides by the difference.
  if (m_min >= m_max) m_max = m_min + 100;
  m_pos = std::clamp(m_pos, m_min, m_max);
  CRect r;
  GetClientRect(&r);
  // For a client width of 200 the span is 184, so position 25 of 0 to 100 puts the thumb at 46 to
  // 61.
  const int left = r.left + ThumbLeftFor(m_pos, r.right - 1 - r.left - kThumbWidth);
  m_thumb = CRect(left, r.top, left + kThumbWidth, r.bottom - 1);
}

void CVelkSlider::Repaint() {
  ComputeThumb();
  Invalidate(FALSE);
}

// The position travels in 16 bits, so only values from 0 to 65535 arrive unchanged.
void CVelkSlider::Notify(UINT code) {
  if (CWnd* parent = GetParent())
    parent->PostMessage(WM_HSCROLL, MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(m_pos)),
                        reinterpret_cast<LPARAM>(m_hWnd));
}

void CVelkSlider::OnPaint() {
  CPaintDC dc(this);
  ComputeThumb();
  CRect r;
  GetClientRect(&r);
  CControlsApp* app = ControlsApp();
  const int top = r.top + 1, bottom = r.bottom - 2;
  // The groove, left and right of the thumb.
  auto groove = [&](int l, int rt) {
    // At either end of the range one side of the groove has no width.
    if (rt - l < 1) return;
    dc.FillSolidRect(CRect(l, r.top, rt, top), kLightBlue);
    dc.FillSolidRect(CRect(l, bottom, rt, r.bottom), kLightBlue);
    CRect g(l, top, rt, bottom);
    dc.Draw3dRect(g, kGrey, kWhite);
    g.DeflateRect(1, 1);
    if (g.Width() > 0 && g.Height() > 0) {
      dc.Draw3dRect(g, kBlack, kLightGrey);
      g.DeflateRect(1, 1);
      if (g.Width() > 0 && g.Height() > 0) dc.FillRect(g, &app->m_dialogBrush);
    }
  };
  groove(r.left, m_thumb.left);
  groove(m_thumb.right, r.right);
  // The raised thumb.
  CRect t = m_thumb;
  dc.FillSolidRect(CRect(t.left, t.bottom, t.right, r.bottom), kLightBlue);
  dc.Draw3dRect(t, kWhite, kBlack);
  t.DeflateRect(1, 1);
  dc.Draw3dRect(t, kLightGrey, kGrey);
  t.DeflateRect(1, 1);
  if (t.Width() > 0 && t.Height() > 0) dc.FillRect(t, &app->m_controlBrush);
}

void CVelkSlider::OnButtonDown(CPoint point) {
  ComputeThumb();
  const int page = (m_max - m_min) / 10;
  if (point.x >= m_thumb.right) {
    m_pos = std::min(m_pos + page, m_max);
    Repaint();
    Notify(SB_PAGERIGHT);
  } else if (point.x < m_thumb.left) {
    m_pos = std::max(m_pos - page, m_min);
    Repaint();
    Notify(SB_PAGELEFT);
  } else {
    m_dragging = TRUE;
    SetCapture();
    Notify(SB_THUMBTRACK);
    m_dragLast = point;
    m_dragStart = point;
    m_dragStartPos = m_pos;
  }
}

void CVelkSlider::OnDragMove(CPoint point) {
  CRect r;
  GetClientRect(&r);
  // Leaving by more than the slack restores the starting position, but the drag goes on and
  // resumes from its start point when the cursor returns.
  if (point.y < r.top - kDragSlack || point.y > r.bottom + kDragSlack) {
    m_dragLast = m_dragStart;
    m_pos = m_dragStartPos;
    Repaint();
    UpdateWindow();
    Notify(SB_THUMBTRACK);
    return;
  }
  if (point.x == m_dragLast.x) return;
  ComputeThumb();
  const int range = m_max - m_min;
  const int width = r.Width();
  if (width - 20 <= 0) return;
  // With width 200, range 0 to 100 and the thumb at 46, a move of 18 gives 64 * 100 / 180 = 35.
  const int candidate = std::clamp(m_min + (m_thumb.left - r.left + point.x - m_dragLast.x) * range / (width - 20), m_min, m_max);
  if (m_thumb.left - r.left != ThumbLeftFor(candidate, width - kThumbWidth) && candidate != m_pos) {
    const int before = m_thumb.left;
    m_pos = candidate;
    Repaint();
    UpdateWindow();
    // Advances by the thumb's travel, not the cursor's, so movement too small to shift the thumb
    // adds up over later moves.
    m_dragLast.x += m_thumb.left - before;
    Notify(SB_THUMBTRACK);
  }
}

LRESULT CVelkSlider::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  const CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
  switch (msg) {
    case WM_NCHITTEST:
      // A plain static answers HTTRANSPARENT and would let the mouse through to the parent.
      return HTCLIENT;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      OnButtonDown(point);
      break;
    case WM_MOUSEMOVE:
      if (m_dragging) OnDragMove(point);
      break;
    case WM_LBUTTONUP:
      if (m_dragging) {
        m_dragging = FALSE;  // before the release, so the capture change is not a second end
        ReleaseCapture();
        Notify(SB_THUMBPOSITION);
      }
      break;
    case WM_CAPTURECHANGED:
      // Capture lost to another window ends the drag without SB_THUMBPOSITION.
      m_dragging = FALSE;
      break;
    default:
      break;
  }
  return CStatic::WindowProc(msg, wParam, lParam);
}
