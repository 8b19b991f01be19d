/*
 * Keeps a bitmap together with a matching palette and size record, and draws it onto a device
 * context. The load methods hand their image to Adopt, which replaces what the object held, so
 * that picture, palette and m_bm change together. Draw selects a palette around the drawing, which
 * goes either straight from the image or through Blit.
 */
#include "Halvio/Controls/Dib.h"

#include "platform/ui/Resources.h"

CDib::CDib() = default;

CDib::~CDib() { DeleteObject(); }

// A null image is refused before anything is released, so the former picture stays. If attaching
// fails later, the object ends up empty and GetSize gives 0 by 0.
BOOL CDib::Adopt(const QImage& image) {
  if (image.isNull()) return FALSE;
  DeleteObject();
  if (!Attach(image) || !GetBitmap(&m_bm)) {
    DeleteObject();
    return FALSE;
  }
  // Indexed bitmaps bring their colour table; true-colour ones get the halftone palette.
  const QList<QRgb> table = image.colorTable();
  if (!table.isEmpty()) {
    std::vector<PALETTEENTRY> entries;
    for (int i = 0; i < table.size() && i < 256; ++i)
      entries.push_back({BYTE(qRed(table[i])), BYTE(qGreen(table[i])), BYTE(qBlue(table[i])), 0});
    m_palette.CreatePalette(entries, 0x300);
  } else {
    m_palette.CreateHalftonePalette(nullptr);
  }
  return TRUE;
}

BOOL CDib::LoadResource(UINT id) {
  QImage img;
  return LoadBitmapResource(id, img) ? Adopt(img) : FALSE;
}

BOOL CDib::LoadFromModule(const std::string& resourceFolder, UINT id) {
  QImage img;
  if (!img.load(QString::fromStdString(resourceFolder + "/Bitmaps/" + std::to_string(id) + ".bmp"), "BMP")) return FALSE;
  return Adopt(img);
}

BOOL CDib::LoadFile(const std::string& path) {
  QImage img;
  if (!img.load(QString::fromStdString(path))) return FALSE;
  return Adopt(img);
}

BOOL CDib::AttachBitmap(const QImage& image) { return Adopt(image); }

void CDib::DeleteObject() {
  m_palette.DeleteObject();
  CBitmap::DeleteObject();
  m_bm = BITMAP();
}

CSize CDib::GetSize() const { return {m_bm.bmWidth, m_bm.bmHeight}; }

int CDib::GetColorTable(RGBQUAD* out, int count) const {
  const QList<QRgb> table = image().colorTable();
  int n = 0;
  for (; n < table.size() && n < count; ++n) {
    out[n].rgbRed = static_cast<BYTE>(qRed(table[n]));
    out[n].rgbGreen = static_cast<BYTE>(qGreen(table[n]));
    out[n].rgbBlue = static_cast<BYTE>(qBlue(table[n]));
    out[n].rgbReserved = 0;
  }
  return n;
}

// The result depends on the path: fromBits returns the source height, such as 300 for a 400 by 300
// source, the other path Blit's success flag. Both give 0 on failure.
int CDib::Draw(CDC* dc, const CRect* dst, const CRect* src, DWORD rop, BOOL fromBits, CPalette* palette,
               BOOL skipPalette) {
  if (IsNull() || !dc) return 0;
  CPalette* old = nullptr;
  if (!skipPalette) {
    old = dc->SelectPalette(palette ? palette : &m_palette, TRUE);
    dc->RealizePalette();
  }
  int result;
  if (fromBits) {
    const CRect s = src ? *src : CRect(0, 0, -1, -1);
    const CRect d = dst ? *dst : s;
    // A negative source size selects nothing here, so nothing is drawn.
    result = (s.Width() > 0 && s.Height() > 0 && dc->DrawImage(d, image(), s, rop)) ? s.Height() : 0;
  } else {
    result = Blit(dc, this, dst, src, rop);
  }
  if (!skipPalette) dc->SelectPalette(old, TRUE);
  return result;
}

BOOL CDib::Blit(CDC* dc, CBitmap* bitmap, const CRect* dst, const CRect* src, DWORD rop) {
  if (!dc || !bitmap || bitmap->IsNull()) return FALSE;
  // Without src the whole bitmap is used; without dst the source rectangle also serves as the
  // place on dc.
  const CRect s = src ? *src : CRect(0, 0, bitmap->image().width(), bitmap->image().height());
  const CRect d = dst ? *dst : s;
  CDC mem;
  mem.CreateCompatibleDC(dc);
  CBitmap* old = mem.SelectObject(bitmap);
  BOOL ok;
  if (d.Size() == s.Size()) {
    ok = dc->BitBlt(d.left, d.top, d.Width(), d.Height(), &mem, s.left, s.top, rop);
  } else {
    const int oldMode = dc->SetStretchBltMode(COLORONCOLOR);
    ok = dc->StretchBlt(d.left, d.top, d.Width(), d.Height(), &mem, s.left, s.top, s.Width(), s.Height(), rop);
    dc->SetStretchBltMode(oldMode);
  }
  // Has to happen before mem goes away, because a bitmap still selected there cannot be selected
  // into another context or deleted.
  mem.SelectObject(old);
  return ok;
}
