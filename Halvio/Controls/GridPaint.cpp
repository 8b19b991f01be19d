// The visible side of the grid engine: layout of rows and cells, painting through one memory
// bitmap, the scroll bar ranges and the heading bar's painting.
#include <algorithm>

#include "Halvio/Controls/GridEngine.h"
#include "Halvio/Persistio/PersistTable.h"
#include "StrFold.h"
#include "StrUtil.h"
#include "platform/ui/Wnd.h"

namespace {

// Byte offsets and lengths (in the text) of every match of the needle, both folded as the
// search folds them, so that every listed match is also coloured.
std::vector<std::pair<std::size_t, std::size_t>> Matches(const std::string& text,
                                                         const std::string& needle) {
  // The search runs on the folded text, but the results are offsets into the original, and folding
  // may change a character's byte count. The from table bridges the two: if a 2-byte character at
  // offset 0 folded to one byte, folded byte 1 would map to text offset 2.
  std::vector<std::pair<std::size_t, std::size_t>> out;
  const std::string key = FoldedKey(needle.c_str());
  // An empty key would be found again and again at the same position, so the search loop would not
  // end.
  if (key.empty()) return out;
  // The folded text, and for each of its bytes the text offset of the character it came from.
  std::string folded;
  std::vector<std::size_t> from;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 1;
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length of a UTF-8 character: 0xC3 gives 2, 0xE2 gives 3. Anything
    // below 0xC0, including a stray continuation byte, counts as one byte.
    if (lead >= 0xF0) len = 4;
    else if (lead >= 0xE0) len = 3;
    else if (lead >= 0xC0) len = 2;
    // A sequence cut off at the end of the text must not step past it.
    len = std::min(len, text.size() - i);
    const std::string one = FoldedKey(text.substr(i, len).c_str());
    folded += one;
    from.insert(from.end(), one.size(), i);
    i += len;
  }
  // One entry more than the folded text has bytes, so a match that reaches the very end still
  // finds its stop offset.
  from.push_back(text.size());
  std::size_t at = 0;
  while ((at = folded.find(key, at)) != std::string::npos) {
    const std::size_t begin = from[at];
    const std::size_t last = at + key.size();
    // The end is the start of the character after the match's last folded byte.
    std::size_t stop = last < from.size() ? from[last] : text.size();
    if (stop <= begin) stop = text.size();
    out.emplace_back(begin, stop - begin);
    at = last;
  }
  return out;
}

}  // namespace

// Each column owns the pixels from its left edge up to, but not including, the next one's. With
// left 0, hScroll 20 and widths 50 and 60, column 0 covers -20 to 29 and column 1 covers 30 to 89,
// so x = 30 gives 1. Beyond the last column the result is -1.
int ObjGrid::HeadingAtX(int x) const {
  int at = left - hScroll;
  for (int i = 0; i < header.columns.count(); ++i) {
    int right = at + header.columns.at(i)->width;
    if (x >= at && x < right) return i;
    at = right;
  }
  return -1;
}

// The outputs are filled in even when the result is FALSE, which only says that the point lies
// above or left of the cells. The line is not limited to the existing rows, so a caller must check
// it before using it as an index.
BOOL ObjGrid::CellFromPoint(CPoint* point, int* line, int* charColumn) {
  if (!point) return FALSE;
  int h = rowHeight > 0 ? rowHeight : 1;
  int cw = charWidth > 0 ? charWidth : 1;
  int l = topRow + (point->y - top) / h;
  // Division truncates toward zero, so a point 5 pixels above the rows would give topRow itself
  // with 16-pixel rows; the step back gives the line before it.
  if (point->y < top) --l;
  if (line) *line = l;
  if (charColumn) *charColumn = hScroll + (point->x + cw / 2 - left) / cw - 1;
  return point->y >= top && point->x >= left;
}

// The grid's own font goes before the window's. The result may be null, so callers test it before
// selecting it.
CFont* ObjGrid::RowFont() const {
  if (font) return font;
  return owner ? owner->GetFont() : nullptr;
}

// Row height and character width have to be measured before the bars are updated and the rows
// renumbered. Without a window the measuring is skipped and the row height falls back to 16.
void ObjGrid::InitScrollBars() {
  if (owner && owner->m_hWnd) {
    CClientDC dc(owner);
    // The row height is the height of the font the rows are drawn with, descenders and all.
    if (CFont* f = RowFont()) dc.SelectObject(f);
    rowHeight = dc.GetTextHeight();
    CSize extent = dc.GetTextExtent("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // The sample has 52 letters, and adding half of that rounds the average to the nearest pixel:
    // 338 pixels give 364 / 52 = 7.
    charWidth = std::max(1, (extent.cx + 26) / 52);
  }
  if (rowHeight <= 0) rowHeight = 16;
  // The window's styles are only added, so a bar already asked for in barStyles stays even if the
  // window lacks the style.
  if (owner) barStyles |= owner->GetStyle() & (WS_VSCROLL | WS_HSCROLL);
  UpdateScrollBars();
  Renumber();
}

// The grid's own range fields are updated even without a window; the owner's real bars follow only
// when it has one.
void ObjGrid::UpdateScrollBars() {
  int total = 0;
  for (int i = 0; i < header.columns.count(); ++i) total += header.columns.at(i)->width;
  if (hScrollBar) {
    hScrollMax = total + 16;
    hScrollPage = dataWidth;
  }
  // This is the index of the last row, so an empty grid gives -1; it is raised to 0 before it
  // reaches the owner's bar.
  vScrollMax = rows.argc() - 1;
  vScrollPage = pageRows;
  // The owner's own bars show them: ranges without a redraw, positions with one.
  if (!owner || !owner->m_hWnd) return;
  SCROLLINFO info;
  info.fMask = SIF_RANGE | SIF_PAGE;
  info.nMin = 0;
  if (hScrollBar && (barStyles & WS_HSCROLL)) {
    info.nMax = hScrollMax;
    info.nPage = static_cast<UINT>(std::max(0, hScrollPage));
    owner->SetScrollInfo(SB_HORZ, &info, FALSE);
    owner->SetScrollPos(SB_HORZ, hScroll, TRUE);
  }
  if (barStyles & WS_VSCROLL) {
    info.nMax = std::max(0, vScrollMax);
    info.nPage = static_cast<UINT>(std::max(0, vScrollPage));
    owner->SetScrollInfo(SB_VERT, &info, FALSE);
    owner->SetScrollPos(SB_VERT, topRow, TRUE);
  }
}

// Counts the whole rows that fit below top: with cy 200, top 20 and rows of 16 that is 180 / 16 =
// 11. A space smaller than one row still counts as a page of 1, so paging can move. When the
// quotient is negative, the previous page and width are kept.
void ObjGrid::OnSize(UINT, int cx, int cy) {
  int h = rowHeight > 0 ? rowHeight : 1;
  int lines = (cy - top) / h;
  if (lines < 0) return;
  pageRows = lines == 0 ? 1 : lines;
  dataWidth = cx - left;
  UpdateScrollBars();
  Renumber();
}

void ObjGrid::RecalcLayout(BOOL noRedraw) {
  if (owner && owner->m_hWnd) {
    CRect window, client;
    owner->GetWindowRect(&window);
    owner->GetClientRect(&client);
    OnSize(0, window.Width() - 4, client.Height());
    // Without the bar style the view goes back to the start in that direction.
    if (!(owner->GetStyle() & WS_HSCROLL)) hScroll = 0;
    if (!(owner->GetStyle() & WS_VSCROLL)) topRow = 0;
  } else {
    UpdateScrollBars();
  }
  if (!noRedraw) InvalidateOwner();
}

// Heading and rows are drawn into a bitmap of the client's size and copied to the window in one
// step, so no half-painted state is seen.
void ObjGrid::Paint(CDC* dc) {
  if (!dc || !owner) return;
  CRect client;
  owner->GetClientRect(&client);
  if (client.IsRectEmpty()) return;
  CDC mem;
  mem.CreateCompatibleDC(dc);
  CBitmap bitmap;
  bitmap.CreateCompatibleBitmap(dc, client.Width(), client.Height());
  CBitmap* oldBitmap = mem.SelectObject(&bitmap);
  if (CFont* f = RowFont()) mem.SelectObject(f);
  if (palette) mem.SelectPalette(palette, FALSE);
  mem.FillSolidRect(client, RGB(255, 255, 255));

  header.Paint(&mem);
  int h = rowHeight > 0 ? rowHeight : 1;
  // The extra line and the inclusive loop also cover a row that is only partly visible at the
  // bottom. DrawRow accepts a row outside the table and fills its cells with background, which
  // clears the space below the last row.
  int lines = (client.Height() - top) / h + 1;
  for (int k = 0; k <= lines; ++k) {
    int row = RowFromLine(topRow + k, nullptr);
    DrawRow(&mem, k, row, 10, h, client.right, 0, hScroll, 1, FALSE);
  }
  dc->BitBlt(0, 0, client.Width(), client.Height(), &mem, 0, 0, SRCCOPY);
  // The bitmap is destroyed before the memory context, so it must be selected out first.
  mem.SelectObject(oldBitmap);
}

// Draws one line of the grid: cell fills and texts first, then the separators and the focus frame
// over them. Scale is in tenths, so 10 is actual size and 20 turns a column of 80 into 160 pixels.
// A row without a record still gets its background.
void ObjGrid::DrawRow(CDC* dc, int line, int row, int scale, int lineHeight, int right,
                      int yOffset, int hScroll_, int lines, int headingRow) {
  if (!dc) return;
  CPen pen;
  pen.CreatePen(PS_SOLID, std::max(1, scale / 10), gridLineColour);
  CPen* oldPen = dc->SelectObject(&pen);

  int y = top + line * lineHeight + yOffset;
  int height = lines * lineHeight;
  CRect band(left - 1, y, right, y + height);
  CRecord* record = row >= 0 && row < rows.argc() ? RowRecord(row) : nullptr;
  ObjRow* r = Row(row);
  // With multiple selection each row carries its own flag; otherwise the current row is the
  // selected one.
  bool selected = r && (multiSelect ? r->selected != 0 : row == currentRow);
  bool enabled = !record || IsRowEnabled(record);
  COLORREF text, match, background;
  CBrush* brush;
  if (selected) {
    text = enabled ? selectTextColour : dimSelectTextColour;
    background = selectBkColour;
    brush = selectBrush;
    match = matchSelectTextColour;
  } else {
    text = enabled ? normalTextColour : dimTextColour;
    background = normalBkColour;
    brush = normalBrush;
    match = matchTextColour;
  }
  CBrush fallback(background);
  // The local brush has the same background colour and stands in when the grid's brush is missing.
  // It lives until the function ends, as the pointer to it is used down to the last fill.
  if (!brush || brush->IsNull()) brush = &fallback;
  dc->SetBkMode(TRANSPARENT);
  dc->MoveTo(left - hScroll_ - 1, y);
  dc->LineTo(left - hScroll_ - 1, y + height);

  int x = left - hScroll_;
  for (int i = 0; i < header.columns.count(); ++i) {
    ObjHeading* heading = header.columns.at(i);
    int w = heading->width * scale / 10;
    // Neighbouring cells leave the separator's pixel between them: a first column of width 50 at x
    // 0 fills pixels 0 to 50, the next cell begins at 51, and the line is then drawn at 50 over
    // the fill. Drawing the line first would lose it.
    CRect cell(x + (i > 0 ? 1 : 0), y, x + w + 1, y + height);
    if (cell.right > band.left && cell.left < band.right && !cell.IsRectEmpty()) {
      dc->FillRect(cell, brush);
      if (heading->cellPainter) {
        // A cell painter replaces the text drawing altogether. It is also called when the row
        // number is not negative but there is no record, so it must cope with a null record.
        if (record || row >= 0) heading->cellPainter(this, dc, &cell, record, row, i);
      } else if (record) {
        std::string value = CellText(record, i);
        CRect box(cell.left + 3, cell.top, cell.right - 3, cell.bottom);
        if (!value.empty() && box.right > box.left) {
          int saved = dc->SaveDC();
          dc->IntersectClipRect(box);
          int width = dc->GetTextExtent(value).cx;
          int tx = box.left + 1;
          // In a box from 10 to 110, a text 40 wide starts at 40 when centred and at 70 when
          // right-aligned. A text wider than the box may start left of it; the clipping cuts it
          // off.
          if (heading->flags & 0x0010)
            tx = box.left + (box.Width() - width) / 2;
          else if (heading->flags & 0x0020)
            tx = box.right - width;
          dc->SetTextColor(text);
          dc->TextOut(tx, box.top, value);
          // Matches of the search text are drawn over in the match colour.
          if (!searchText.empty() && match != text) {
            dc->SetTextColor(match);
            for (auto [at, len] : Matches(value, searchText)) {
              // The match starts where the text before it ends, measured in the same font. The
              // cell brush wipes the normal glyphs first, because the transparent background mode
              // would let them show through.
              int mx = tx + dc->GetTextExtent(value.substr(0, at)).cx;
              dc->FillRect(CRect(mx, box.top, mx + dc->GetTextExtent(value.substr(at, len)).cx, box.bottom), brush);
              dc->TextOut(mx, box.top, value.substr(at, len));
            }
          }
          dc->RestoreDC(saved);
        }
      }
    }
    x += w;
    if (vLines) {
      dc->MoveTo(x, y);
      dc->LineTo(x, y + height);
    }
  }
  // Fills what lies right of the last column, so that nothing is left unpainted there when the
  // columns are narrower than the window.
  if (x < right) dc->FillRect(CRect(std::max(x + 1, band.left), y, right, y + height), brush);
  if (hLines && line >= 0) {
    dc->MoveTo(band.left, y);
    dc->LineTo(band.right, y);
  }
  // With headingRow set, lines -1 and 0 get their top line even when hLines is off.
  if (headingRow && (line == -1 || line == 0)) {
    dc->MoveTo(band.left, y);
    dc->LineTo(band.right, y);
  }
  if (r && row == currentRow) {
    int total = 0;
    for (int i = 0; i < header.columns.count(); ++i) total += header.columns.at(i)->width;
    CRect focus(-hScroll_, y + 1, -hScroll_ + total, y + height);
    DrawFocus(dc, &focus);
  }
  dc->SelectObject(oldPen);
}

void ObjGrid::DrawFocus(CDC* dc, CRect* rect) {
  if (dc && rect) dc->DrawFocusRect(*rect);
}

// ---- heading bar ----------------------------------------------------------------------------

void ObjHeader::Paint(CDC* dc) {
  // Headings start from the grid's left and hScroll, so they move sideways together with the
  // cells. Everything is clipped to the bar's height, and RestoreDC undoes the clipping and
  // colours at the end.
  if (!dc || !owner) return;
  CRect client;
  owner->GetClientRect(&client);
  int saved = dc->SaveDC();
  dc->IntersectClipRect(CRect(client.left, client.top, client.right, height));
  dc->SetBkMode(TRANSPARENT);
  int x = (grid ? grid->left - grid->hScroll : 0) + 2;
  int i = 0;
  // The loop stops at the first heading beyond the right edge; x then tells whether any of the bar
  // is left to fill.
  for (; i < columns.count() && x < client.right; ++i) {
    ObjHeading* h = columns.at(i);
    CRect cell(x, 0, x + h->width, height);
    bool down = pushed && i == hitHeading;
    dc->FillSolidRect(cell, faceColour);
    // A pressed heading swaps the light and dark edges and moves its text by one pixel, so it
    // looks sunk.
    if (down) {
      dc->Draw3dRect(cell, RGB(0, 0, 0), RGB(255, 255, 255));
      dc->Draw3dRect(CRect(cell.left + 1, cell.top + 1, cell.right - 1, cell.bottom - 1), shadowColour, highlightColour);
    } else {
      dc->Draw3dRect(cell, RGB(255, 255, 255), RGB(0, 0, 0));
      dc->Draw3dRect(CRect(cell.left + 1, cell.top + 1, cell.right - 1, cell.bottom - 1), highlightColour, shadowColour);
    }
    CRect box(cell.left + 3, cell.top + 1, cell.right - 3, cell.bottom - 1);
    if (down) box.OffsetRect(1, 1);
    // The arrow takes 10 pixels off the text box, so a long heading ends in an ellipsis before it.
    // HasSortArrows must be asked first, since the bitmap is used without a null test.
    if (sortableHeadings && i == markedColumn && HasSortArrows()) {
      box.right -= 10;
      CBitmap* arrow = markAscending ? sortUpBitmap : sortDownBitmap;
      CSize size = arrow->GetBitmapDimension();
      dc->DrawImage(CRect(box.right, box.top + 3, box.right + size.cx, box.top + 3 + size.cy), arrow->image(),
                    CRect(0, 0, size.cx, size.cy), SRCCOPY);
    }
    CFont* f = i == 1 && secondFont ? secondFont : headingFont;
    CFont* old = f ? dc->SelectObject(f) : nullptr;
    dc->SetTextColor(GetSysColor(8));
    dc->DrawText(h->heading, &box, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    if (old) dc->SelectObject(old);
    x += h->width;
  }
  if (x < client.right) {
    CRect rest(x, 0, client.right, height);
    if (backgroundBrush)
      dc->FillRect(rest, backgroundBrush);
    else
      dc->FillSolidRect(rest, faceColour);
    dc->FillSolidRect(CRect(x, height - 1, client.right, height), shadowColour);
  }
  dc->RestoreDC(saved);
}
