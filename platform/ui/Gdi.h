// Drawing objects and the device context over QPainter: colours, brushes, pens, fonts,
// palettes, regions, bitmaps (QImage) and CDC with its paint, memory and measuring forms.
#pragma once

#include <QBrush>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QRegion>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Types.h"
#include "platform/ui/Geometry.h"

using COLORREF = DWORD;  // 0x00BBGGRR

constexpr COLORREF RGB(int r, int g, int b) {
  return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int GetRValue(COLORREF c) { return c & 0xFF; }
constexpr int GetGValue(COLORREF c) { return (c >> 8) & 0xFF; }
constexpr int GetBValue(COLORREF c) { return (c >> 16) & 0xFF; }
inline QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
inline COLORREF FromQColor(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }

// System colours the windows ask for.
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_ACTIVECAPTION = 2;
constexpr int COLOR_INACTIVECAPTION = 3;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_GRAYTEXT = 17;
COLORREF GetSysColor(int index);

// Raster operations.
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD SRCPAINT = 0x00EE0086;
constexpr DWORD SRCAND = 0x008800C6;
constexpr DWORD SRCINVERT = 0x00660046;
constexpr DWORD PATCOPY = 0x00F00021;
constexpr DWORD DSTINVERT = 0x00550009;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;
constexpr DWORD PATINVERT = 0x005A0049;
// Mixing of pen and brush with what is there (SetROP2).
constexpr int R2_NOT = 6;
constexpr int R2_XORPEN = 7;
constexpr int R2_COPYPEN = 13;

struct TEXTMETRIC {
  LONG tmHeight = 0;
  LONG tmAscent = 0;
  LONG tmDescent = 0;
  LONG tmInternalLeading = 0;
  LONG tmExternalLeading = 0;
  LONG tmAveCharWidth = 0;
  LONG tmMaxCharWidth = 0;
  LONG tmWeight = 0;
};
using LPTEXTMETRIC = TEXTMETRIC*;

// Stretch modes; COLORONCOLOR drops pixels, HALFTONE averages them.
constexpr int BLACKONWHITE = 1;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;

constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// DrawText formats.
constexpr UINT DT_TOP = 0x0000;
constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_RIGHT = 0x0002;
constexpr UINT DT_VCENTER = 0x0004;
constexpr UINT DT_BOTTOM = 0x0008;
constexpr UINT DT_WORDBREAK = 0x0010;
constexpr UINT DT_SINGLELINE = 0x0020;
constexpr UINT DT_NOCLIP = 0x0100;
constexpr UINT DT_CALCRECT = 0x0400;
constexpr UINT DT_NOPREFIX = 0x0800;
constexpr UINT DT_END_ELLIPSIS = 0x8000;

// Pen styles and font weights.
constexpr int PS_SOLID = 0;
constexpr int PS_DASH = 1;
constexpr int PS_DOT = 2;
constexpr int PS_NULL = 5;
constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;

// Region combination modes and results.
constexpr int RGN_AND = 1;
constexpr int RGN_OR = 2;
constexpr int RGN_XOR = 3;
constexpr int RGN_DIFF = 4;
constexpr int RGN_COPY = 5;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;
constexpr int RGN_ERROR = 0;

constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;

// The screen resolution the windows are laid out against; HALVIO_SCREEN_DPI overrides it.
int ScreenDpi();

class CGdiObject {
 public:
  virtual ~CGdiObject() = default;
};

class CBrush : public CGdiObject {
 public:
  CBrush() = default;
  explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
  BOOL CreateSolidBrush(COLORREF color);
  BOOL CreatePatternBrush(const class CBitmap* bitmap);
  BOOL DeleteObject();
  bool IsNull() const { return m_null; }
  COLORREF GetColor() const { return FromQColor(m_brush.color()); }
  const QBrush& brush() const { return m_brush; }
  static CBrush* NullBrush();

 private:
  QBrush m_brush;
  bool m_null = true;
};

class CPen : public CGdiObject {
 public:
  CPen() = default;
  CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
  BOOL CreatePen(int style, int width, COLORREF color);
  const QPen& pen() const { return m_pen; }

 private:
  QPen m_pen{Qt::black};
};

struct LOGFONT {
  LONG lfHeight = 0;  // negative: character height in pixels; positive: cell height
  LONG lfWidth = 0;
  LONG lfWeight = FW_NORMAL;
  BYTE lfItalic = 0;
  BYTE lfUnderline = 0;
  BYTE lfStrikeOut = 0;
  std::string lfFaceName;
};

class CFont : public CGdiObject {
 public:
  CFont() = default;
  BOOL CreateFontIndirect(const LOGFONT& lf);
  BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                  BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision,
                  BYTE quality, BYTE pitchAndFamily, const char* face);
  // Size in tenths of a point, as the dialogs give it.
  BOOL CreatePointFont(int pointSize10, const char* face);
  BOOL GetLogFont(LOGFONT* out) const;
  BOOL DeleteObject();
  bool IsNull() const { return m_null; }
  const QFont& font() const { return m_font; }
  void SetQFont(const QFont& f) { m_font = f; m_null = false; }

 private:
  QFont m_font;
  LOGFONT m_lf;
  bool m_null = true;
};

struct PALETTEENTRY {
  BYTE peRed = 0;
  BYTE peGreen = 0;
  BYTE peBlue = 0;
  BYTE peFlags = 0;
};

class CPalette : public CGdiObject {
 public:
  BOOL CreatePalette(const std::vector<PALETTEENTRY>& entries, WORD version = 0x300);
  BOOL CreateHalftonePalette(class CDC* dc);
  BOOL DeleteObject();
  int GetEntryCount() const { return static_cast<int>(m_entries.size()); }
  const std::vector<PALETTEENTRY>& entries() const { return m_entries; }
  WORD version() const { return m_version; }
  bool IsNull() const { return m_null; }

 private:
  std::vector<PALETTEENTRY> m_entries;
  WORD m_version = 0;
  bool m_null = true;
};

class CRgn : public CGdiObject {
 public:
  BOOL CreateRectRgn(int l, int t, int r, int b);
  BOOL CreateRectRgnIndirect(const RECT& r) { return CreateRectRgn(r.left, r.top, r.right, r.bottom); }
  BOOL CreateEllipticRgn(int l, int t, int r, int b);
  BOOL CreateRoundRectRgn(int l, int t, int r, int b, int w, int h);
  BOOL CreatePolygonRgn(const POINT* pts, int count);
  int CombineRgn(const CRgn* a, const CRgn* b, int mode);
  int OffsetRgn(int dx, int dy);
  BOOL PtInRegion(int x, int y) const { return m_region.contains(QPoint(x, y)) ? TRUE : FALSE; }
  int GetRgnBox(RECT* out) const;
  BOOL DeleteObject();
  bool IsNull() const { return m_null; }
  const QRegion& region() const { return m_region; }
  void SetRegion(const QRegion& r) { m_region = r; m_null = false; }

 private:
  int Kind() const;
  QRegion m_region;
  bool m_null = true;
};

struct BITMAP {
  LONG bmType = 0;
  LONG bmWidth = 0;
  LONG bmHeight = 0;
  LONG bmWidthBytes = 0;
  WORD bmPlanes = 0;
  WORD bmBitsPixel = 0;
  void* bmBits = nullptr;
};

struct RGBQUAD {
  BYTE rgbBlue = 0;
  BYTE rgbGreen = 0;
  BYTE rgbRed = 0;
  BYTE rgbReserved = 0;
};

class CBitmap : public CGdiObject {
 public:
  // Loads the program's bitmap resource with that id (Bitmaps/<id>.bmp of the resources).
  BOOL LoadBitmap(UINT id);
  BOOL LoadFromFile(const std::string& path);
  BOOL CreateCompatibleBitmap(class CDC* dc, int width, int height);
  BOOL CreateBitmap(int width, int height);
  BOOL Attach(const QImage& image);
  BOOL DeleteObject();
  int GetBitmap(BITMAP* out) const;
  CSize GetBitmapDimension() const { return {m_image.width(), m_image.height()}; }
  bool IsNull() const { return m_image.isNull(); }
  QImage& image() { return m_image; }
  const QImage& image() const { return m_image; }

 private:
  QImage m_image;
};

// A device context: a QPainter on a widget (paint), on a bitmap (memory) or on nothing
// (measuring). Colours, mode, objects and clipping follow the classic state model.
class CDC {
 public:
  CDC();
  virtual ~CDC();
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  // Opens the context on any paint device; the device must outlive it.
  void Begin(QPaintDevice* device);
  // Draws through another context's painter (the paint context of the window being painted).
  void Borrow(QPainter* painter);
  void End();
  QPainter* painter() { return m_painter; }

  BOOL CreateCompatibleDC(CDC* other);
  BOOL DeleteDC();

  CBitmap* SelectObject(CBitmap* bitmap);
  CFont* SelectObject(CFont* font);
  CBrush* SelectObject(CBrush* brush);
  CPen* SelectObject(CPen* pen);
  CPalette* SelectPalette(CPalette* palette, BOOL background);
  UINT RealizePalette() { return m_palette ? static_cast<UINT>(m_palette->GetEntryCount()) : 0; }
  CFont* GetCurrentFont() const { return m_font; }
  CBitmap* GetCurrentBitmap() const { return m_bitmap; }

  COLORREF SetTextColor(COLORREF c);
  COLORREF GetTextColor() const { return m_textColor; }
  COLORREF SetBkColor(COLORREF c);
  COLORREF GetBkColor() const { return m_bkColor; }
  int SetBkMode(int mode);
  int GetBkMode() const { return m_bkMode; }
  // R2_NOT and R2_XORPEN make lines and rectangles that a second drawing removes.
  int SetROP2(int mode);
  int GetROP2() const { return m_rop2; }
  int SetStretchBltMode(int mode);
  int GetStretchBltMode() const { return m_stretchMode; }

  int SaveDC();
  BOOL RestoreDC(int saved);

  // Clipping in device coordinates.
  int SelectClipRgn(const CRgn* region);
  int IntersectClipRect(int l, int t, int r, int b);
  int IntersectClipRect(const RECT& r) { return IntersectClipRect(r.left, r.top, r.right, r.bottom); }
  int ExcludeClipRect(int l, int t, int r, int b);
  int GetClipBox(RECT* out) const;
  CPoint SetViewportOrg(int x, int y);

  void FillRect(const RECT& r, const CBrush* brush);
  void FillSolidRect(const RECT& r, COLORREF color);
  void FillSolidRect(int x, int y, int w, int h, COLORREF color) { FillSolidRect(CRect(x, y, x + w, y + h), color); }
  void FrameRect(const RECT& r, const CBrush* brush);
  void InvertRect(const RECT& r);
  // The dotted focus frame, drawn by inverting: drawn twice it is gone.
  void DrawFocusRect(const RECT& r);
  // Fills with the brush (PATCOPY, PATINVERT) or inverts (DSTINVERT), BLACKNESS, WHITENESS.
  BOOL PatBlt(int x, int y, int w, int h, DWORD rop);
  void Draw3dRect(const RECT& r, COLORREF topLeft, COLORREF bottomRight);
  BOOL FillRgn(const CRgn* region, const CBrush* brush);
  BOOL Rectangle(int l, int t, int r, int b);
  BOOL Rectangle(const RECT& r) { return Rectangle(r.left, r.top, r.right, r.bottom); }
  BOOL Ellipse(int l, int t, int r, int b);
  BOOL RoundRect(int l, int t, int r, int b, int w, int h);
  CPoint MoveTo(int x, int y);
  BOOL LineTo(int x, int y);
  COLORREF SetPixel(int x, int y, COLORREF c);
  COLORREF GetPixel(int x, int y) const;

  BOOL TextOut(int x, int y, const std::string& text);
  // Classic DrawText: returns the text height; DT_CALCRECT measures into the rectangle.
  int DrawText(const std::string& text, RECT* rect, UINT format);
  CSize GetTextExtent(const std::string& text) const;
  BOOL GetTextMetrics(TEXTMETRIC* metrics) const;
  int GetTextHeight() const;
  int GetDeviceCaps(int index) const;

  BOOL BitBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, DWORD rop);
  BOOL StretchBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, DWORD rop);
  // Copies all but the pixels of one colour.
  BOOL TransparentBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, COLORREF transparent);
  // Draws an image directly: the common path of the blits.
  BOOL DrawImage(const CRect& dst, const QImage& image, const CRect& src, DWORD rop);

 protected:
  QFont CurrentFont() const;
  void ApplyRop(DWORD rop);

  QPainter* m_painter = nullptr;
  std::unique_ptr<QPainter> m_ownedPainter;
  int m_borrowDepth = 0;
  QImage m_scratch;  // device of a measuring context
  bool m_memory = false;
  CBitmap* m_bitmap = nullptr;
  CFont* m_font = nullptr;
  CBrush* m_brush = nullptr;
  CPen* m_pen = nullptr;
  CPalette* m_palette = nullptr;
  COLORREF m_textColor = 0;
  COLORREF m_bkColor = RGB(255, 255, 255);
  int m_bkMode = OPAQUE;
  int m_stretchMode = BLACKONWHITE;
  int m_rop2 = R2_COPYPEN;
  CPoint m_pos;
  struct Saved {
    CFont* font;
    CBrush* brush;
    CPen* pen;
    CPalette* palette;
    COLORREF text, bk;
    int bkMode, stretch, rop2;
    CPoint pos;
  };
  std::vector<Saved> m_saved;
};
