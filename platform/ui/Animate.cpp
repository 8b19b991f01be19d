/*
 * Plays a strip of square frames held in one bitmap. Opening loads the strip and counts its
 * frames, playing starts a window timer, and each tick advances the frame and invalidates the
 * control so that painting draws it. Playing needs an opened strip and an existing window.
 */
#include "platform/ui/Animate.h"

#include <algorithm>

namespace {
constexpr UINT_PTR kFrameTimer = 0xA11;
}

BEGIN_MESSAGE_MAP(CAnimateCtrl, CStatic)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_TIMER()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

BOOL CAnimateCtrl::Open(UINT bitmapId) {
  // Stops the timer and frees the former strip, so a playing control has to be started again after
  // opening.
  Close();
  if (!m_strip.LoadBitmap(bitmapId)) return FALSE;
  const CSize size = m_strip.GetBitmapDimension();
  // A strip of 320 by 32 has 10 frames; one narrower than it is high still counts as one.
  m_frames = size.cy > 0 ? std::max(1, static_cast<int>(size.cx / size.cy)) : 0;
  m_frame = 0;
  Invalidate(TRUE);
  return m_frames > 0;
}

BOOL CAnimateCtrl::Play(UINT intervalMs) {
  if (!m_frames || !m_hWnd) return FALSE;
  m_playing = SetTimer(kFrameTimer, intervalMs) != 0;
  return m_playing;
}

BOOL CAnimateCtrl::Stop() {
  if (m_playing && m_hWnd) KillTimer(kFrameTimer);
  m_playing = false;
  return TRUE;
}

void CAnimateCtrl::Close() {
  Stop();
  m_strip.DeleteObject();
  m_frames = 0;
  m_frame = 0;
}

void CAnimateCtrl::OnTimer(UINT_PTR id) {
  if (id != kFrameTimer) {
    Default();
    return;
  }
  if (m_frames) m_frame = (m_frame + 1) % m_frames;
  Invalidate(FALSE);
}

void CAnimateCtrl::OnPaint() {
  CPaintDC dc(this);
  CRect r;
  GetClientRect(&r);
  CWnd* parent = GetParent();
  auto* brush = parent ? reinterpret_cast<CBrush*>(parent->SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(&dc),
                                                                       reinterpret_cast<LPARAM>(m_hWnd)))
                       : nullptr;
  // The background is filled here because the erase handler paints nothing.
  if (brush && !brush->IsNull()) dc.FillRect(r, brush);
  else dc.FillSolidRect(r, GetSysColor(COLOR_BTNFACE));
  if (!m_frames) return;
  const int side = m_strip.GetBitmapDimension().cy;
  CDC mem;
  mem.CreateCompatibleDC(&dc);
  CBitmap* old = mem.SelectObject(&m_strip);
  dc.BitBlt(r.left + (r.Width() - side) / 2, r.top + (r.Height() - side) / 2, side, side, &mem, m_frame * side, 0, SRCCOPY);
  // The strip must leave the memory context before it can be deleted.
  mem.SelectObject(old);
}

void CAnimateCtrl::OnDestroy() {
  Stop();
  Default();
}
