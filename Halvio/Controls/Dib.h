// One skin bitmap with the palette made from its colour table, drawn stretched into any
// rectangle of a device context.
#pragma once

#include <string>

#include "platform/ui/Gdi.h"

class CDib : public CBitmap {
 public:
  CDib();
  ~CDib() override;

  BOOL LoadResource(UINT id);
  // The same bitmap from another resource folder (another program's resources).
  BOOL LoadFromModule(const std::string& resourceFolder, UINT id);
  BOOL LoadFile(const std::string& path);
  BOOL AttachBitmap(const QImage& image);
  void DeleteObject();

  CSize GetSize() const;
  int GetColorTable(RGBQUAD* out, int count) const;
  CPalette* GetPalette() { return &m_palette; }

  // Draws the bitmap; the source defaults to the whole bitmap (from-bits: (0, 0, -1, -1))
  // and the destination to the source. 0 when there is nothing to draw.
  int Draw(CDC* dc, const CRect* dst = nullptr, const CRect* src = nullptr, DWORD rop = SRCCOPY,
           BOOL fromBits = FALSE, CPalette* palette = nullptr, BOOL skipPalette = FALSE);
  // Memory-context drawing: equal sizes copied, others stretched without colour averaging.
  BOOL Blit(CDC* dc, CBitmap* bitmap, const CRect* dst, const CRect* src, DWORD rop);

  BITMAP m_bm;
  CPalette m_palette;

 private:
  BOOL Adopt(const QImage& image);
};
