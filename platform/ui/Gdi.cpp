/*
 * Draws in the manner of the Windows GDI on top of QPainter, QImage and QRegion. A CDC paints
 * through m_painter, which is either its own (Begin, on a device or a selected bitmap) or borrowed
 * from a caller (Borrow); End closes either kind and must come before the target changes. Selected
 * fonts, brushes, pens and palettes are kept as plain pointers and read when something is drawn,
 * so they must outlive their selection. The blits all meet in DrawImage, and text is measured and
 * drawn with CurrentFont.
 */
#include "platform/ui/Gdi.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainterPath>
#include <QScreen>
#include <QTextLayout>
#include <cmath>
#include <cstdlib>

#include "platform/ui/Resources.h"

COLORREF GetSysColor(int index) {
  switch (index) {
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
    case COLOR_ACTIVECAPTION: return RGB(0, 84, 166);
    case COLOR_INACTIVECAPTION: return RGB(128, 128, 128);
    case COLOR_HIGHLIGHT: return RGB(0, 102, 204);
    case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
    case COLOR_GRAYTEXT: return RGB(128, 128, 128);
    case COLOR_BTNFACE:
    // An index not listed gets the button face colour, not an error.
    default: return RGB(212, 208, 200);
  }
}

int ScreenDpi() {
  if (const char* env = std::getenv("HALVIO_SCREEN_DPI"); env && *env) {
    const int v = std::atoi(env);
    // atoi gives 0 for text that is no number, so an empty, zero, negative or unreadable setting
    // falls through to the screen's own value.
    if (v > 0) return v;
  }
  // The cast also copes with no application object or one without a GUI; both end at the default
  // of 96.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    if (QScreen* s = app->primaryScreen()) return static_cast<int>(std::lround(s->logicalDotsPerInchX()));
  }
  return 96;
}

// ---- brushes, pens, fonts, palettes -------------------------------------------------------

BOOL CBrush::CreateSolidBrush(COLORREF color) {
  m_brush = QBrush(ToQColor(color));
  m_null = false;
  return TRUE;
}

BOOL CBrush::CreatePatternBrush(const CBitmap* bitmap) {
  if (!bitmap || bitmap->IsNull()) return FALSE;
  // The brush keeps its own share of the pixels, so the bitmap can be deleted afterwards.
  m_brush = QBrush(bitmap->image());
  m_null = false;
  return TRUE;
}

BOOL CBrush::DeleteObject() {
  m_brush = QBrush();
  m_null = true;
  return TRUE;
}

CBrush* CBrush::NullBrush() {
  // One shared instance serves all callers; nobody may delete it.
  static CBrush none;
  return &none;
}

BOOL CPen::CreatePen(int style, int width, COLORREF color) {
  m_pen = QPen(ToQColor(color));
  // Width 0 is raised to 1, because Qt would take 0 as a cosmetic pen.
  m_pen.setWidth(std::max(1, width));
  m_pen.setStyle(style == PS_NULL ? Qt::NoPen : style == PS_DASH ? Qt::DashLine : style == PS_DOT ? Qt::DotLine : Qt::SolidLine);
  // Flat caps keep a line from running past its end points and mitred joins keep rectangle corners
  // square; Qt's defaults are a square cap and a bevel join.
  m_pen.setCapStyle(Qt::FlatCap);
  m_pen.setJoinStyle(Qt::MiterJoin);
  return TRUE;
}

BOOL CFont::CreateFontIndirect(const LOGFONT& lf) {
  // The request is stored as given, so GetLogFont returns the face asked for, such as "Arial", and
  // not the substitute put into the QFont.
  m_lf = lf;
  QFont f(QString::fromStdString(lf.lfFaceName.empty() ? "Liberation Sans" : lf.lfFaceName));
  if (lf.lfFaceName == "Arial" || lf.lfFaceName == "MS Sans Serif" || lf.lfFaceName == "Tahoma") f.setFamily("Liberation Sans");
  // A negative height is the character height, a positive one the cell height; the cell of
  // the skin fonts is about an eighth taller than the characters.
  int px = lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight > 0 ? std::max(1, lf.lfHeight * 7 / 8) : 13;
  // By the rule above, a height of -11 gives 11 pixels, 16 gives 16 * 7 / 8 = 14, and 0 gives the
  // default of 13. A height of 1 would divide down to 0, which Qt rejects, hence the lower bound
  // of 1.
  f.setPixelSize(px);
  // Weights collapse to two: 600 and up is bold, anything below is normal.
  f.setWeight(lf.lfWeight >= 600 ? QFont::Bold : QFont::Normal);
  f.setItalic(lf.lfItalic != 0);
  f.setUnderline(lf.lfUnderline != 0);
  f.setStrikeOut(lf.lfStrikeOut != 0);
  f.setStyleStrategy(QFont::NoAntialias);
  m_font = f;
  m_null = false;
  return TRUE;
}

BOOL CFont::CreateFont(int height, int width, int, int, int weight, BYTE italic, BYTE underline, BYTE strikeOut,
                       BYTE, BYTE, BYTE, BYTE, BYTE, const char* face) {
  LOGFONT lf;
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  lf.lfUnderline = underline;
  lf.lfStrikeOut = strikeOut;
  lf.lfFaceName = face ? face : "";
  return CreateFontIndirect(lf);
}

BOOL CFont::CreatePointFont(int pointSize10, const char* face) {
  LOGFONT lf;
  // The size is in tenths of a point and is converted at a fixed 96 dots per inch: 90 is 9 points,
  // 9 * 96 / 72 = 12, so the height is -12. The minus sign asks for character height.
  lf.lfHeight = -static_cast<LONG>(std::lround(pointSize10 / 10.0 * 96 / 72));
  lf.lfFaceName = face ? face : "";
  return CreateFontIndirect(lf);
}

BOOL CFont::GetLogFont(LOGFONT* out) const {
  if (m_null || !out) return FALSE;
  *out = m_lf;
  return TRUE;
}

BOOL CFont::DeleteObject() {
  m_null = true;
  m_font = QFont();
  return TRUE;
}

BOOL CPalette::CreatePalette(const std::vector<PALETTEENTRY>& entries, WORD version) {
  m_entries = entries;
  m_version = version;
  m_null = false;
  return TRUE;
}

BOOL CPalette::CreateHalftonePalette(CDC*) {
  // A colour cube of 6 levels per channel, then a grey ramp: 256 entries in all.
  std::vector<PALETTEENTRY> e;
  // Six steps of 51 run from 0 to exactly 255, which makes 6 * 6 * 6 = 216 colours.
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) e.push_back({BYTE(r * 51), BYTE(g * 51), BYTE(b * 51), 0});
  // The size of the vector ends the loop, not i: the 40 entries left run from 8 to 8 + 39 * 6 =
  // 242, so the cast to BYTE loses nothing.
  for (int i = 0; e.size() < 256; ++i) {
    const BYTE v = static_cast<BYTE>(8 + i * 6);
    e.push_back({v, v, v, 0});
  }
  return CreatePalette(e);
}

BOOL CPalette::DeleteObject() {
  m_entries.clear();
  m_null = true;
  return TRUE;
}

// ---- regions --------------------------------------------------------------------------------

int CRgn::Kind() const {
  if (m_region.isEmpty()) return NULLREGION;
  return m_region.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

BOOL CRgn::CreateRectRgn(int l, int t, int r, int b) {
  // Right and bottom are exclusive here but inclusive in a QRect built from two points, hence the
  // - 1: l = 10, r = 20 covers pixels 10 to 19.
  SetRegion(QRegion(QRect(QPoint(l, t), QPoint(r - 1, b - 1)).normalized()));
  return TRUE;
}

BOOL CRgn::CreateEllipticRgn(int l, int t, int r, int b) {
  SetRegion(QRegion(QRect(l, t, r - l, b - t), QRegion::Ellipse));
  return TRUE;
}

BOOL CRgn::CreateRoundRectRgn(int l, int t, int r, int b, int w, int h) {
  QPainterPath p;
  // w and h are the full width and height of the corner ellipse, while Qt wants radii, so both are
  // halved.
  p.addRoundedRect(QRectF(l, t, r - l, b - t), w / 2.0, h / 2.0);
  SetRegion(QRegion(p.toFillPolygon().toPolygon()));
  return TRUE;
}

BOOL CRgn::CreatePolygonRgn(const POINT* pts, int count) {
  QPolygon poly;
  for (int i = 0; i < count; ++i) poly << QPoint(pts[i].x, pts[i].y);
  SetRegion(QRegion(poly));
  return TRUE;
}

int CRgn::CombineRgn(const CRgn* a, const CRgn* b, int mode) {
  if (!a) return RGN_ERROR;
  const QRegion& ra = a->region();
  // A null b counts as an empty region: RGN_OR and RGN_DIFF then give a unchanged, and RGN_AND
  // gives nothing.
  const QRegion rb = b ? b->region() : QRegion();
  switch (mode) {
    // Each result is computed in full before SetRegion stores it, so this region may itself be a
    // or b.
    case RGN_AND: SetRegion(ra.intersected(rb)); break;
    case RGN_OR: SetRegion(ra.united(rb)); break;
    case RGN_XOR: SetRegion(ra.xored(rb)); break;
    case RGN_DIFF: SetRegion(ra.subtracted(rb)); break;
    case RGN_COPY: SetRegion(ra); break;
    default: return RGN_ERROR;
  }
  return Kind();
}

int CRgn::OffsetRgn(int dx, int dy) {
  m_region.translate(dx, dy);
  return Kind();
}

int CRgn::GetRgnBox(RECT* out) const {
  const QRect r = m_region.boundingRect();
  // QRect::right() and bottom() name the last pixel inside, so 1 is added to get back to exclusive
  // edges.
  if (out) *out = m_region.isEmpty() ? CRect() : CRect(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
  return Kind();
}

BOOL CRgn::DeleteObject() {
  m_region = QRegion();
  m_null = true;
  return TRUE;
}

// ---- bitmaps --------------------------------------------------------------------------------

BOOL CBitmap::LoadBitmap(UINT id) {
  // Loading goes into a local image first, so a failure leaves the present bitmap as it was.
  QImage img;
  if (!LoadBitmapResource(id, img)) return FALSE;
  m_image = img;
  return TRUE;
}

BOOL CBitmap::LoadFromFile(const std::string& path) {
  QImage img;
  if (!img.load(QString::fromStdString(path))) return FALSE;
  m_image = img;
  return TRUE;
}

BOOL CBitmap::CreateCompatibleBitmap(CDC*, int width, int height) { return CreateBitmap(width, height); }

BOOL CBitmap::CreateBitmap(int width, int height) {
  if (width <= 0 || height <= 0) return FALSE;
  m_image = QImage(width, height, QImage::Format_RGB32);
  // A new QImage has undefined contents; the fill gives callers a known start.
  m_image.fill(Qt::black);
  return TRUE;
}

BOOL CBitmap::Attach(const QImage& image) {
  if (image.isNull()) return FALSE;
  m_image = image;
  return TRUE;
}

BOOL CBitmap::DeleteObject() {
  const bool had = !m_image.isNull();
  m_image = QImage();
  return had ? TRUE : FALSE;
}

int CBitmap::GetBitmap(BITMAP* out) const {
  if (m_image.isNull() || !out) return 0;
  out->bmType = 0;
  out->bmWidth = m_image.width();
  out->bmHeight = m_image.height();
  out->bmWidthBytes = static_cast<LONG>(m_image.bytesPerLine());
  out->bmPlanes = 1;
  out->bmBitsPixel = static_cast<WORD>(m_image.depth());
  // The pointer leads into this bitmap's own pixels. It is not a copy, the caller must not free
  // it, and it goes stale once the image is replaced or deleted.
  out->bmBits = const_cast<uchar*>(m_image.constBits());
  return sizeof(BITMAP);
}

// ---- device context -------------------------------------------------------------------------

CDC::CDC() = default;

CDC::~CDC() { End(); }

void CDC::Begin(QPaintDevice* device) {
  // Ends the previous painter first, since its saved states and the entries in m_saved belong to
  // the old target.
  End();
  m_ownedPainter = std::make_unique<QPainter>(device);
  m_painter = m_ownedPainter.get();
  m_painter->setRenderHint(QPainter::Antialiasing, false);
  m_painter->setRenderHint(QPainter::TextAntialiasing, false);
}

void CDC::Borrow(QPainter* painter) {
  End();
  m_painter = painter;
  if (m_painter) {
    // This save is the one extra level that End undoes after those made by SaveDC, and
    // m_borrowDepth records that it exists.
    m_painter->save();
    m_borrowDepth = 1;
  }
}

void CDC::End() {
  // An own painter is ended before it is destroyed, and its saved states go with it. A borrowed
  // one stays active and is only wound back: after two SaveDC calls it gets two restores and then
  // one more for Borrow.
  if (m_ownedPainter) {
    if (m_ownedPainter->isActive()) m_ownedPainter->end();
    m_ownedPainter.reset();
  } else if (m_painter && m_borrowDepth) {
    // Saves made through this context are undone, so the owner's painter is as it was.
    for (size_t i = 0; i < m_saved.size(); ++i) m_painter->restore();
    m_painter->restore();
  }
  m_saved.clear();
  m_borrowDepth = 0;
  m_painter = nullptr;
}

BOOL CDC::CreateCompatibleDC(CDC*) {
  // The old painter may be working on m_scratch, so it has to end before that image is replaced.
  End();
  m_memory = true;
  // A memory context needs something to paint on before a bitmap is selected; the single pixel
  // lets drawing calls run and text be measured.
  m_scratch = QImage(1, 1, QImage::Format_RGB32);
  Begin(&m_scratch);
  return TRUE;
}

BOOL CDC::DeleteDC() {
  End();
  m_bitmap = nullptr;
  return TRUE;
}

CBitmap* CDC::SelectObject(CBitmap* bitmap) {
  CBitmap* old = m_bitmap;
  // Painting on the old bitmap must stop before the pointer changes. This also drops clip, origin
  // and all SaveDC levels, so they have to be set again after a bitmap is selected.
  End();
  m_bitmap = bitmap;
  QImage* img = bitmap && !bitmap->IsNull() ? &bitmap->image() : nullptr;
  // Indexed images cannot be painted on: such a bitmap is only a source of blits.
  if (img && img->format() != QImage::Format_Indexed8 && img->format() != QImage::Format_Mono &&
      img->format() != QImage::Format_MonoLSB) {
    // The painter works directly on the bitmap's image, so the bitmap must stay alive and keep
    // that image for as long as it is selected.
    Begin(img);
  } else {
    if (m_scratch.isNull()) m_scratch = QImage(1, 1, QImage::Format_RGB32);
    // m_bitmap still names the unpaintable bitmap, so StretchBlt can read from it while drawing
    // calls land on the scratch pixel.
    Begin(&m_scratch);
  }
  return old;
}

CFont* CDC::SelectObject(CFont* font) {
  // Only the pointer is swapped; the painter gets the font when text is drawn. Callers keep the
  // returned one to select it back, and null means the default font.
  CFont* old = m_font;
  m_font = font;
  return old;
}

CBrush* CDC::SelectObject(CBrush* brush) {
  CBrush* old = m_brush;
  m_brush = brush;
  return old;
}

CPen* CDC::SelectObject(CPen* pen) {
  CPen* old = m_pen;
  m_pen = pen;
  return old;
}

CPalette* CDC::SelectPalette(CPalette* palette, BOOL) {
  CPalette* old = m_palette;
  m_palette = palette;
  return old;
}

COLORREF CDC::SetTextColor(COLORREF c) { return std::exchange(m_textColor, c); }
COLORREF CDC::SetBkColor(COLORREF c) { return std::exchange(m_bkColor, c); }
int CDC::SetBkMode(int mode) { return std::exchange(m_bkMode, mode); }
int CDC::SetStretchBltMode(int mode) { return std::exchange(m_stretchMode, mode); }

int CDC::SetROP2(int mode) { return std::exchange(m_rop2, mode); }

namespace {

// Pen and brush drawing under the mix mode: R2_NOT inverts what is there, R2_XORPEN mixes.
class Rop2Scope {
 public:
  // For R2_COPYPEN the painter is left null, so the scope neither saves nor restores and ordinary
  // drawing pays nothing.
  Rop2Scope(QPainter* p, int rop2) : m_painter(rop2 != R2_COPYPEN ? p : nullptr) {
    if (!m_painter) return;
    m_painter->save();
    // Any mode other than R2_COPYPEN and R2_NOT is drawn as exclusive or.
    m_painter->setCompositionMode(rop2 == R2_NOT ? QPainter::RasterOp_NotDestination : QPainter::RasterOp_SourceXorDestination);
  }
  ~Rop2Scope() {
    if (m_painter) m_painter->restore();
  }
  // A copy would restore the painter a second time and unbalance its stack.
  Rop2Scope(const Rop2Scope&) = delete;
  Rop2Scope& operator=(const Rop2Scope&) = delete;

 private:
  QPainter* m_painter;
};

}  // namespace

int CDC::SaveDC() {
  // m_saved holds what the context tracks itself, and the painter's own stack holds clip and
  // transform. Both grow and shrink together here, in RestoreDC and in End.
  m_saved.push_back({m_font, m_brush, m_pen, m_palette, m_textColor, m_bkColor, m_bkMode, m_stretchMode, m_rop2, m_pos});
  if (m_painter) m_painter->save();
  return static_cast<int>(m_saved.size());
}

BOOL CDC::RestoreDC(int saved) {
  // Negative values count back from the newest level: with 3 saved, -1 becomes 3 + 1 - 1 = 3 and
  // -3 becomes 1. A value still outside 1 to 3 fails without changing anything.
  if (saved < 0) saved = static_cast<int>(m_saved.size()) + 1 + saved;
  if (saved <= 0 || saved > static_cast<int>(m_saved.size())) return FALSE;
  // Restoring level 1 of 3 pops 3, 2 and 1 in turn, so the named level is used up too and the
  // painter gets one restore for each.
  while (static_cast<int>(m_saved.size()) >= saved) {
    const Saved s = m_saved.back();
    m_saved.pop_back();
    if (m_painter) m_painter->restore();
    m_font = s.font;
    m_brush = s.brush;
    m_pen = s.pen;
    m_palette = s.palette;
    m_textColor = s.text;
    m_bkColor = s.bk;
    m_bkMode = s.bkMode;
    m_stretchMode = s.stretch;
    m_rop2 = s.rop2;
    m_pos = s.pos;
  }
  return TRUE;
}

int CDC::SelectClipRgn(const CRgn* region) {
  if (!m_painter) return RGN_ERROR;
  if (!region) {
    m_painter->setClipping(false);
    return SIMPLEREGION;
  }
  m_painter->setClipRegion(region->region());
  return region->region().rectCount() > 1 ? COMPLEXREGION : SIMPLEREGION;
}

int CDC::IntersectClipRect(int l, int t, int r, int b) {
  if (!m_painter) return RGN_ERROR;
  // With no clip active there is nothing to intersect with, so the rectangle simply becomes the
  // clip.
  m_painter->setClipRect(QRect(l, t, r - l, b - t), m_painter->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
  return SIMPLEREGION;
}

int CDC::ExcludeClipRect(int l, int t, int r, int b) {
  if (!m_painter) return RGN_ERROR;
  // Subtracting needs a region to start from; with no clip active, a square far larger than a
  // screen stands for the unlimited area.
  QRegion base = m_painter->hasClipping() ? m_painter->clipRegion()
                                          : QRegion(QRect(QPoint(-100000, -100000), QPoint(100000, 100000)));
  m_painter->setClipRegion(base.subtracted(QRegion(l, t, r - l, b - t)));
  return COMPLEXREGION;
}

int CDC::GetClipBox(RECT* out) const {
  if (!m_painter || !out) return RGN_ERROR;
  QRect r = m_painter->hasClipping() ? m_painter->clipBoundingRect().toAlignedRect()
                                     : QRect(0, 0, m_painter->device()->width(), m_painter->device()->height());
  *out = CRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
  return SIMPLEREGION;
}

CPoint CDC::SetViewportOrg(int x, int y) {
  if (!m_painter) return {};
  const QPointF old = m_painter->transform().map(QPointF(0, 0));
  // The transform is replaced, not added to: origin (10, 10) followed by (5, 5) ends at (5, 5).
  // The old origin is returned so that callers can set it back.
  m_painter->setTransform(QTransform::fromTranslate(x, y));
  return {static_cast<int>(old.x()), static_cast<int>(old.y())};
}

void CDC::FillRect(const RECT& r, const CBrush* brush) {
  if (!m_painter || !brush || brush->IsNull()) return;
  m_painter->fillRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), brush->brush());
}

void CDC::FillSolidRect(const RECT& r, COLORREF color) {
  if (!m_painter) return;
  m_painter->fillRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), ToQColor(color));
  // The background colour stays changed after the call, so later opaque text uses this colour.
  m_bkColor = color;
}

void CDC::FrameRect(const RECT& r, const CBrush* brush) {
  if (!m_painter || !brush || brush->IsNull()) return;
  const CRect c(r);
  // Four strips one pixel thick, all inside the rectangle, because right and bottom are exclusive.
  // The brush does the drawing and the selected pen plays no part.
  m_painter->fillRect(QRect(c.left, c.top, c.Width(), 1), brush->brush());
  m_painter->fillRect(QRect(c.left, c.bottom - 1, c.Width(), 1), brush->brush());
  m_painter->fillRect(QRect(c.left, c.top, 1, c.Height()), brush->brush());
  m_painter->fillRect(QRect(c.right - 1, c.top, 1, c.Height()), brush->brush());
}

void CDC::InvertRect(const RECT& r) {
  if (!m_painter) return;
  m_painter->save();
  m_painter->setCompositionMode(QPainter::RasterOp_NotDestination);
  // The operation looks only at the destination, so black is just a filler. Calling this twice on
  // the same area brings the old pixels back.
  m_painter->fillRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), Qt::black);
  m_painter->restore();
}

void CDC::DrawFocusRect(const RECT& r) {
  if (!m_painter) return;
  const CRect c(r);
  if (c.Width() <= 0 || c.Height() <= 0) return;
  m_painter->save();
  m_painter->setCompositionMode(QPainter::RasterOp_NotDestination);
  // Every other pixel on the way round the frame, inverted.
  std::vector<QPoint> ring;
  // The walk goes clockwise and visits each frame pixel once, since a corner listed twice could be
  // inverted back. A 4 by 3 rectangle gives 4 + 2 + 3 + 1 = 10 pixels, of which 5 are inverted.
  // The height and width tests stop a one-pixel-thick frame from being walked back over itself.
  for (int x = c.left; x < c.right; ++x) ring.emplace_back(x, c.top);
  for (int y = c.top + 1; y < c.bottom; ++y) ring.emplace_back(c.right - 1, y);
  if (c.Height() > 1)
    for (int x = c.right - 2; x >= c.left; --x) ring.emplace_back(x, c.bottom - 1);
  if (c.Width() > 1)
    for (int y = c.bottom - 2; y > c.top; --y) ring.emplace_back(c.left, y);
  for (size_t i = 0; i < ring.size(); i += 2) m_painter->fillRect(QRect(ring[i], QSize(1, 1)), Qt::black);
  m_painter->restore();
}

BOOL CDC::PatBlt(int x, int y, int w, int h, DWORD rop) {
  if (!m_painter) return FALSE;
  if (rop == PATINVERT) {
    if (!m_brush || m_brush->IsNull()) return FALSE;
    m_painter->save();
    m_painter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    m_painter->fillRect(QRect(x, y, w, h), m_brush->brush());
    m_painter->restore();
    return TRUE;
  }
  // With a null source, only the operations that need none (BLACKNESS, WHITENESS, DSTINVERT,
  // PATCOPY) succeed; StretchBlt returns FALSE for the rest.
  return StretchBlt(x, y, w, h, nullptr, 0, 0, w, h, rop);
}

void CDC::Draw3dRect(const RECT& r, COLORREF topLeft, COLORREF bottomRight) {
  if (!m_painter) return;
  const CRect c(r);
  const QColor tl = ToQColor(topLeft), br = ToQColor(bottomRight);
  // The top and left strips stop one pixel short, so the top right and bottom left corners take
  // the bottomRight colour.
  m_painter->fillRect(QRect(c.left, c.top, c.Width() - 1, 1), tl);
  m_painter->fillRect(QRect(c.left, c.top, 1, c.Height() - 1), tl);
  m_painter->fillRect(QRect(c.right - 1, c.top, 1, c.Height()), br);
  m_painter->fillRect(QRect(c.left, c.bottom - 1, c.Width(), 1), br);
}

BOOL CDC::FillRgn(const CRgn* region, const CBrush* brush) {
  if (!m_painter || !region || !brush || brush->IsNull()) return FALSE;
  for (const QRect& r : region->region()) m_painter->fillRect(r, brush->brush());
  return TRUE;
}

BOOL CDC::Rectangle(int l, int t, int r, int b) {
  if (!m_painter) return FALSE;
  const Rop2Scope mix(m_painter, m_rop2);
  if (m_brush && !m_brush->IsNull()) m_painter->fillRect(QRect(l, t, r - l, b - t), m_brush->brush());
  const QPen pen = m_pen ? m_pen->pen() : QPen(Qt::black);
  if (pen.style() != Qt::NoPen) {
    m_painter->setPen(pen);
    m_painter->setBrush(Qt::NoBrush);
    // Qt's outline with a one-pixel pen reaches one pixel beyond the given width and height, so
    // both are reduced: Rectangle(0, 0, 10, 10) touches pixels 0 to 9.
    m_painter->drawRect(QRect(l, t, r - l - 1, b - t - 1));
  }
  return TRUE;
}

BOOL CDC::Ellipse(int l, int t, int r, int b) {
  if (!m_painter) return FALSE;
  m_painter->setPen(m_pen ? m_pen->pen() : QPen(Qt::black));
  m_painter->setBrush(m_brush && !m_brush->IsNull() ? m_brush->brush() : QBrush(Qt::white));
  m_painter->drawEllipse(QRect(l, t, r - l - 1, b - t - 1));
  return TRUE;
}

BOOL CDC::RoundRect(int l, int t, int r, int b, int w, int h) {
  if (!m_painter) return FALSE;
  m_painter->setPen(m_pen ? m_pen->pen() : QPen(Qt::black));
  m_painter->setBrush(m_brush && !m_brush->IsNull() ? m_brush->brush() : QBrush(Qt::white));
  m_painter->drawRoundedRect(QRect(l, t, r - l - 1, b - t - 1), w / 2.0, h / 2.0);
  return TRUE;
}

CPoint CDC::MoveTo(int x, int y) { return std::exchange(m_pos, CPoint(x, y)); }

BOOL CDC::LineTo(int x, int y) {
  if (!m_painter) return FALSE;
  const Rop2Scope mix(m_painter, m_rop2);
  const QPen pen = m_pen ? m_pen->pen() : QPen(Qt::black);
  m_painter->setPen(pen);
  // The end point is not drawn, as with the classic line function.
  const int dx = (x > m_pos.x) - (x < m_pos.x), dy = (y > m_pos.y) - (y < m_pos.y);
  // The end is pulled back one step on each axis that moves: from (0, 0) to (10, 0) pixels 0 to 9
  // are drawn, and a line of no length draws nothing. m_pos still takes the full end point, so a
  // chained LineTo starts there.
  if (dx || dy) m_painter->drawLine(m_pos.x, m_pos.y, x - dx, y - dy);
  m_pos = CPoint(x, y);
  return TRUE;
}

COLORREF CDC::SetPixel(int x, int y, COLORREF c) {
  if (m_painter) m_painter->fillRect(QRect(x, y, 1, 1), ToQColor(c));
  return c;
}

COLORREF CDC::GetPixel(int x, int y) const {
  // Pixels are read from the selected bitmap, not through the painter; with no bitmap, or outside
  // it, the result is 0xFFFFFFFF.
  if (m_bitmap && !m_bitmap->IsNull() && m_bitmap->image().valid(x, y)) return FromQColor(m_bitmap->image().pixelColor(x, y));
  return 0xFFFFFFFF;
}

QFont CDC::CurrentFont() const {
  // A font that was deleted while selected counts as none. The fallback has the same face and 13
  // pixels as CreateFontIndirect gives for an empty face and height 0.
  if (m_font && !m_font->IsNull()) return m_font->font();
  QFont f("Liberation Sans");
  f.setPixelSize(13);
  f.setStyleStrategy(QFont::NoAntialias);
  return f;
}

BOOL CDC::TextOut(int x, int y, const std::string& text) {
  if (!m_painter) return FALSE;
  const QFont f = CurrentFont();
  const QFontMetrics fm(f);
  const QString s = QString::fromStdString(text);
  if (m_bkMode == OPAQUE) m_painter->fillRect(QRect(x, y, fm.horizontalAdvance(s), fm.height()), ToQColor(m_bkColor));
  m_painter->setFont(f);
  m_painter->setPen(ToQColor(m_textColor));
  // y is the top of the text, while Qt places text by its baseline, so the ascent is added.
  m_painter->drawText(x, y + fm.ascent(), s);
  return TRUE;
}

namespace {

// Removes '&' prefixes ("&&" stays one '&') and reports the underlined letter's position
// (the letter after the first single '&'), -1 when there is none.
QString StripPrefix(const QString& s, int* mark = nullptr) {
  QString out;
  if (mark) *mark = -1;
  for (int i = 0; i < s.size(); ++i) {
    // An '&' at the very end has no letter after it and stays in the text. The mark is an index
    // into the stripped text: "Save &As" becomes "Save As" with mark 5.
    if (s[i] == '&' && i + 1 < s.size()) {
      ++i;
      if (mark && *mark < 0 && s[i] != '&') *mark = static_cast<int>(out.size());
    }
    out += s[i];
  }
  return out;
}

QStringList WrapWords(const QString& text, const QFontMetrics& fm, int width) {
  QStringList lines;
  for (const QString& para : text.split('\n')) {
    QString p = para;
    p.remove('\r');
    QString line;
    for (const QString& word : p.split(' ')) {
      const QString cand = line.isEmpty() ? word : line + ' ' + word;
      // The test for an empty line lets a word wider than the rectangle stand whole on its own
      // line. With room for 7 equal characters, "one two three" breaks into "one two" and "three".
      if (!line.isEmpty() && fm.horizontalAdvance(cand) > width) {
        lines << line;
        line = word;
      } else {
        line = cand;
      }
    }
    lines << line;
  }
  return lines;
}

}  // namespace

int CDC::DrawText(const std::string& text, RECT* rect, UINT format) {
  if (!rect) return 0;
  const QFont f = CurrentFont();
  const QFontMetrics fm(f);
  QString s = QString::fromStdString(text);
  int mark = -1;  // the mnemonic letter, drawn underlined
  // Prefixes go before any measuring, so widths, wrapping and the mark all refer to the text as it
  // is shown.
  if (!(format & DT_NOPREFIX)) s = StripPrefix(s, &mark);
  CRect r(*rect);
  QStringList lines;
  if (format & DT_SINGLELINE) {
    s.remove('\r');
    s.replace('\n', ' ');
    lines << s;
  } else if (format & DT_WORDBREAK) {
    lines = WrapWords(s, fm, std::max(1, r.Width()));
  } else {
    s.remove('\r');
    lines = s.split('\n');
  }
  if (format & DT_END_ELLIPSIS) {
    for (QString& l : lines)
      if (fm.horizontalAdvance(l) > r.Width()) l = fm.elidedText(l, Qt::ElideRight, std::max(0, r.Width()));
  }
  const int lineHeight = fm.height();
  const int total = lineHeight * static_cast<int>(lines.size());
  // Only the rectangle's right and bottom are changed and nothing is painted. This comes before
  // the painter test, so measuring works without a painter.
  if (format & DT_CALCRECT) {
    int w = 0;
    for (const QString& l : lines) w = std::max(w, fm.horizontalAdvance(l));
    rect->right = rect->left + w;
    rect->bottom = rect->top + total;
    return total;
  }
  if (!m_painter) return total;
  int y = r.top;
  // Vertical placement applies to single-line text only: in a height of 20 with a line height of
  // 14 the text starts 3 pixels down. Other text starts at the top.
  if ((format & DT_SINGLELINE) && (format & DT_VCENTER)) y = r.top + (r.Height() - lineHeight) / 2;
  else if ((format & DT_SINGLELINE) && (format & DT_BOTTOM)) y = r.bottom - lineHeight;
  m_painter->save();
  // The text is clipped to its rectangle within the clip already set; the restore at the end
  // brings the old one back.
  if (!(format & DT_NOCLIP)) m_painter->setClipRect(QRect(r.left, r.top, r.Width(), r.Height()), Qt::IntersectClip);
  m_painter->setFont(f);
  m_painter->setPen(ToQColor(m_textColor));
  int consumed = 0;  // how far the lines have come through the text
  for (const QString& l : lines) {
    const int w = fm.horizontalAdvance(l);
    int x = r.left;
    if (format & DT_CENTER) x = r.left + (r.Width() - w) / 2;
    else if (format & DT_RIGHT) x = r.right - w;
    if (m_bkMode == OPAQUE) m_painter->fillRect(QRect(x, y, w, lineHeight), ToQColor(m_bkColor));
    m_painter->drawText(x, y + fm.ascent(), l);
    // Finds the line's place in the whole text to learn whether the mark falls into it. "Save As"
    // wrapped after "Save" has lines at 0 and 5, so mark 5 underlines the first letter of the
    // second. Searching from consumed keeps a repeated line from matching an earlier one. A line
    // shortened with an ellipsis is usually not found and gets no underline.
    if (const int at = mark >= 0 ? static_cast<int>(s.indexOf(l, consumed)) : -1; at >= 0) {
      if (mark >= at && mark < at + l.size()) {
        const int ux = x + fm.horizontalAdvance(l.left(mark - at));
        m_painter->fillRect(QRect(ux, y + fm.ascent() + fm.underlinePos(), fm.horizontalAdvance(l[mark - at]),
                                  std::max(1, fm.lineWidth())),
                            ToQColor(m_textColor));
      }
      consumed = at + static_cast<int>(l.size());
    }
    y += lineHeight;
  }
  m_painter->restore();
  return total;
}

CSize CDC::GetTextExtent(const std::string& text) const {
  const QFontMetrics fm(CurrentFont());
  return {fm.horizontalAdvance(QString::fromStdString(text)), fm.height()};
}

int CDC::GetTextHeight() const { return QFontMetrics(CurrentFont()).height(); }

BOOL CDC::GetTextMetrics(TEXTMETRIC* tm) const {
  if (!tm) return FALSE;
  const QFont f = CurrentFont();
  const QFontMetrics fm(f);
  tm->tmHeight = fm.height();
  tm->tmAscent = fm.ascent();
  tm->tmDescent = fm.descent();
  // pixelSize() is -1 for a font sized in points, so the line height stands in and the internal
  // leading becomes 0. With 13 pixels in a line of 15 it is 2.
  const int em = f.pixelSize() > 0 ? f.pixelSize() : fm.height();
  tm->tmInternalLeading = std::max(0, fm.height() - em);
  tm->tmExternalLeading = std::max(0, fm.leading());
  tm->tmAveCharWidth = fm.averageCharWidth();
  tm->tmMaxCharWidth = fm.maxWidth();
  tm->tmWeight = f.weight();
  return TRUE;
}

int CDC::GetDeviceCaps(int index) const {
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return ScreenDpi();
    case HORZRES:
    case VERTRES: {
      if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (QScreen* s = app->primaryScreen()) return index == HORZRES ? s->geometry().width() : s->geometry().height();
      // Without a GUI application or a screen, a fixed 1024 by 768 is reported, so layout code
      // still gets usable numbers.
      return index == HORZRES ? 1024 : 768;
    }
    default: return 0;
  }
}

// Expects a live painter and changes its mode for good; DrawImage checks the painter and wraps the
// call in save and restore. Operations not listed are drawn as a plain copy that respects alpha.
void CDC::ApplyRop(DWORD rop) {
  switch (rop) {
    case SRCAND: m_painter->setCompositionMode(QPainter::RasterOp_SourceAndDestination); break;
    case SRCPAINT: m_painter->setCompositionMode(QPainter::RasterOp_SourceOrDestination); break;
    case SRCINVERT: m_painter->setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;
    default: m_painter->setCompositionMode(QPainter::CompositionMode_SourceOver); break;
  }
}

BOOL CDC::DrawImage(const CRect& dst, const QImage& image, const CRect& src, DWORD rop) {
  if (!m_painter || image.isNull()) return FALSE;
  m_painter->save();
  // These four need no source pixels, so image and src are ignored. PATCOPY without a usable brush
  // paints nothing but still returns TRUE.
  if (rop == BLACKNESS || rop == WHITENESS || rop == DSTINVERT || rop == PATCOPY) {
    const QRect q(dst.left, dst.top, dst.Width(), dst.Height());
    if (rop == DSTINVERT) {
      m_painter->setCompositionMode(QPainter::RasterOp_NotDestination);
      m_painter->fillRect(q, Qt::black);
    } else if (rop == PATCOPY) {
      if (m_brush && !m_brush->IsNull()) m_painter->fillRect(q, m_brush->brush());
    } else {
      m_painter->fillRect(q, rop == BLACKNESS ? Qt::black : Qt::white);
    }
    m_painter->restore();
    return TRUE;
  }
  ApplyRop(rop);
  // Smooth scaling is used only in HALFTONE mode; the other modes pick nearest pixels, which keeps
  // hard edges.
  m_painter->setRenderHint(QPainter::SmoothPixmapTransform, m_stretchMode == HALFTONE);
  m_painter->drawImage(QRect(dst.left, dst.top, dst.Width(), dst.Height()), image,
                       QRect(src.left, src.top, src.Width(), src.Height()));
  m_painter->restore();
  return TRUE;
}

BOOL CDC::BitBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, DWORD rop) {
  return StretchBlt(x, y, w, h, src, sx, sy, w, h, rop);
}

BOOL CDC::StretchBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, DWORD rop) {
  if (rop == BLACKNESS || rop == WHITENESS || rop == DSTINVERT || rop == PATCOPY) {
    static const QImage dummy(1, 1, QImage::Format_RGB32);
    return DrawImage(CRect(x, y, x + w, y + h), dummy, CRect(0, 0, 1, 1), rop);
  }
  if (!src || !src->m_bitmap || src->m_bitmap->IsNull()) return FALSE;
  // The image would be read while this context's painter is writing to it, so a copy within one
  // context is refused.
  if (src->m_painter && src == this) return FALSE;
  return DrawImage(CRect(x, y, x + w, y + h), src->m_bitmap->image(), CRect(sx, sy, sx + sw, sy + sh), rop);
}

BOOL CDC::TransparentBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, COLORREF transparent) {
  if (!src || !src->m_bitmap || src->m_bitmap->IsNull()) return FALSE;
  // Works on a converted copy, so the source bitmap stays unchanged and indexed images become
  // 32-bit pixels that can be compared.
  QImage part = src->m_bitmap->image().copy(sx, sy, sw, sh).convertToFormat(QImage::Format_ARGB32);
  // The top byte is alpha and is masked off on both sides, so only colour counts: RGB(255, 0, 255)
  // gives the key 0xFF00FF.
  const QRgb key = ToQColor(transparent).rgb() & 0xFFFFFF;
  for (int yy = 0; yy < part.height(); ++yy) {
    auto* line = reinterpret_cast<QRgb*>(part.scanLine(yy));
    for (int xx = 0; xx < part.width(); ++xx)
      if ((line[xx] & 0xFFFFFF) == key) line[xx] = 0;
  }
  // SRCCOPY is drawn with alpha, so the pixels set to 0 leave the destination showing. The source
  // rectangle starts at 0, 0 because part was already cut out at sx, sy.
  return DrawImage(CRect(x, y, x + w, y + h), part, CRect(0, 0, sw, sh), SRCCOPY);
}
