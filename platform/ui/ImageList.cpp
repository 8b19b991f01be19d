/*
 * Slices bitmap strips into equally sized pixmaps and draws them by index. Either Create overload
 * sets the cell size, and Add rejects everything until that width is positive. Mask pixels become
 * transparent while slicing, so Draw needs no masking of its own and only has to find its picture
 * through Image.
 */
#include "platform/ui/Controls.h"
#include "platform/ui/ControlsInternal.h"

#include <QImage>
#include <algorithm>

using namespace control_internal;

// ---- image lists ---------------------------------------------------------------------------------

BOOL CImageList::Create(int cx, int cy, UINT, int, int) {
  if (cx <= 0 || cy <= 0) return FALSE;
  m_size = CSize(cx, cy);
  m_images.clear();
  return TRUE;
}

BOOL CImageList::Create(UINT bitmapId, int cx, int, COLORREF mask) {
  CBitmap bitmap;
  if (cx <= 0 || !bitmap.LoadBitmap(bitmapId)) return FALSE;
  m_size = CSize(cx, bitmap.image().height());
  m_images.clear();
  return Add(&bitmap, mask) >= 0;
}

int CImageList::Add(const CBitmap* bitmap, COLORREF mask) {
  if (!bitmap || bitmap->IsNull() || m_size.cx <= 0) return -1;
  const QImage& all = bitmap->image();
  const int first = GetImageCount();
  // Only whole cells are taken: a strip 50 wide with 16-pixel cells yields three images, and the
  // last 2 columns are dropped.
  for (int x = 0; x + m_size.cx <= all.width(); x += m_size.cx) {
    // The masking below reads pixels as QRgb and clears their alpha, so the cell must be in ARGB32
    // first.
    QImage one = all.copy(x, 0, m_size.cx, std::min(m_size.cy, all.height())).convertToFormat(QImage::Format_ARGB32);
    if (mask != CLR_NONE) {
      const QRgb see = qRgb(GetRValue(mask), GetGValue(mask), GetBValue(mask));
      for (int y = 0; y < one.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(one.scanLine(y));
        for (int i = 0; i < one.width(); ++i)
          if ((line[i] & 0xFFFFFF) == (see & 0xFFFFFF)) line[i] = 0;
      }
    }
    m_images.push_back(QPixmap::fromImage(one));
  }
  return GetImageCount() > first ? first : -1;
}

BOOL CImageList::Remove(int index) {
  if (index == -1) m_images.clear();
  else if (index >= 0 && index < GetImageCount()) m_images.erase(m_images.begin() + index);
  else return FALSE;
  return TRUE;
}

BOOL CImageList::DeleteImageList() {
  m_images.clear();
  m_size = CSize();
  return TRUE;
}

// The pointer refers into the vector, so adding or removing images can invalidate it.
const QPixmap* CImageList::Image(int index) const {
  return index >= 0 && index < GetImageCount() ? &m_images[static_cast<size_t>(index)] : nullptr;
}

BOOL CImageList::Draw(CDC* dc, int index, POINT at, UINT) const {
  const QPixmap* p = Image(index);
  if (!p || !dc || !dc->painter()) return FALSE;
  dc->painter()->drawPixmap(at.x, at.y, *p);
  return TRUE;
}
