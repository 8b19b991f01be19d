// The engine behind every list of records shown in a grid: one row per record of the bound
// table (or per match of the search text), kept in an order of its own, with a selection.
// It is not a window: the grid window derives from it and forwards its messages, and the
// engine calls back into the window through its virtual operations.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Argv.h"
#include "Halvio/Controls/ControlMessages.h"
#include "Halvio/Controls/GridHeader.h"
#include "platform/ui/Gdi.h"

class CWnd;
class CDC;
class CRect;
class CScrollBar;
class CComboBox;
class CEdit;
class CInPlaceCombo;
class CInPlaceEdit;
class CPersistTable;
class CRecord;
class CTableColumn;
class CPoint;

// Notification codes of the grids (high word of WM_COMMAND's wParam).
constexpr int GRID_NOTIFY_EDITED = 0;
constexpr int GRID_NOTIFY_SELCHANGE = 1;
constexpr int GRID_NOTIFY_DBLCLK = 2;

// One row: the record it shows and where it stands.
struct ObjRow {
  std::uint32_t packed = 0;  // record index << 4 | display lines (1)
  std::int32_t position = 0;
  std::int32_t selected = 0;
  std::int32_t value = 0;  // search cache entry of a row made by a search, else the record index

  int record() const { return static_cast<int>(packed >> 4); }
};

// The rows in display order, held by value: over a list of 100,000 tracks a row allocated on
// its own and reached through a pair cost three times the row.
class GridRows {
 public:
  int argc() const { return static_cast<int>(m_rows.size()); }
  // Valid until rows are added, replaced or cleared.
  ObjRow* value(int i) const { return &m_rows[static_cast<std::size_t>(i)]; }
  void add(const ObjRow& row) { m_rows.push_back(row); }
  void swap(int i, int j) { std::swap(m_rows[static_cast<std::size_t>(i)], m_rows[static_cast<std::size_t>(j)]); }
  void reserve(int n) { m_rows.reserve(static_cast<std::size_t>(n)); }
  // Lets the memory go, not only the rows: a long list is often followed by a short one.
  void clear() { std::vector<ObjRow>().swap(m_rows); }
  void assign(std::vector<ObjRow>&& rows) { m_rows = std::move(rows); }

 private:
  // A const grid still hands out its rows to be marked, as it did when they were separate.
  mutable std::vector<ObjRow> m_rows;
};

// The folded text of each row a search looks through, with the record index it stands for.
// The texts lie end to end in one buffer: over 100,000 rows a block of its own for each cost
// more than the text.
class SearchCache {
 public:
  int argc() const { return static_cast<int>(m_record.size()); }
  // The folded text of entry i (empty: the row has no text).
  std::string_view text(int i) const {
    const std::size_t k = static_cast<std::size_t>(i);
    return std::string_view(m_text).substr(m_start[k], m_start[k + 1] - m_start[k] - 1);
  }
  int record(int i) const { return m_record[static_cast<std::size_t>(i)]; }
  void add(std::string_view folded, int record);
  // The entries whose text holds `needle`, in entry order (an empty needle: every entry with
  // a text).
  template <class Hit>
  void Find(std::string_view needle, Hit hit) const;
  // Lets the memory go too.
  void clear();
  // Sized for about `rows` entries of `bytes` in all, before they are added.
  void reserve(std::size_t rows, std::size_t bytes);
  // Gives back what the buffers hold beyond their entries.
  void shrink();

 private:
  std::string m_text;                          // every entry's text, each closed by a 0 byte
  std::vector<std::uint32_t> m_start{0};       // where entry i begins; one more: the end
  std::vector<std::int32_t> m_record;
};

template <class Hit>
void SearchCache::Find(std::string_view needle, Hit hit) const {
  if (needle.empty()) {
    for (int i = 0; i < argc(); ++i)
      if (!text(i).empty()) hit(i);
    return;
  }
  // One scan of the buffer: a match never spans two entries, as no needle holds a 0 byte.
  const std::string_view all(m_text);
  auto from = m_start.begin();
  std::size_t at = all.find(needle);
  while (at != std::string_view::npos) {
    // Matches come in entry order, often in the next entry: a look there before a search.
    auto next = from + 1;
    if (*next <= at) next = std::upper_bound(next, m_start.end(), static_cast<std::uint32_t>(at));
    from = next - 1;
    hit(static_cast<int>(from - m_start.begin()));
    from = next;
    if (next + 1 == m_start.end()) break;
    at = all.find(needle, *next);
  }
}

class ObjGrid {
 public:
  ObjGrid();
  virtual ~ObjGrid();
  ObjGrid(const ObjGrid&) = delete;
  ObjGrid& operator=(const ObjGrid&) = delete;

  // Virtual operations, in the order the grid window and its subclasses rely on.
  virtual void DrawRow(CDC* dc, int line, int row, int scale, int lineHeight, int right,
                       int yOffset, int hScroll, int lines, int headerRow);
  virtual int RowFromLine(int line, int* lineOffset);
  virtual void OnSize(UINT type, int cx, int cy);
  virtual void SortByColumn(int column, BOOL rebuildCache, int order, BOOL keepView);
  virtual void UpdateScrollBars();
  virtual int GetSortKeyColumn(int level, int column);
  virtual void OnUpdateColumn(int column);
  virtual BOOL IsColumnEditable(int column, CRecord* record);
  virtual void SetSortSection(const char* name);
  virtual void SaveSortState();
  virtual void FillEditCombo(CComboBox* combo);
  virtual void DrawFocus(CDC* dc, CRect* rect);
  virtual void buildCacheTable();
  virtual BOOL OnCellLButtonDown(UINT flags, int x, int y);
  virtual BOOL OnCellLButtonUp(UINT flags, int x, int y);
  virtual void SetTable(CPersistTable* table, const char* headingFile, int mode);
  virtual void Refresh(BOOL force);
  virtual void OnVScroll(UINT code, int pos, CScrollBar* bar) = 0;
  virtual BOOL IsRowEnabled(CRecord* record);

  void Init(int headerHeight, BOOL sortableHeadings, CWnd* owner, UINT resizeCursorId,
            UINT headerMenuId);
  void SetSearchText(const char* text);
  void SelectAll(BOOL select);
  int GetFirstSelected();
  int GetSelectedCount();
  void SelectRange(int first, int last);
  void SelectAtPoint(int x, int y, UINT flags);
  void Renumber();
  void RecalcLayout(BOOL noRedraw);
  void CenterAnchorRow();
  void OnLButtonDown(UINT flags, int x, int y);
  void OnLButtonUp(UINT flags, int x, int y);
  void OnMouseMove(UINT flags, int x, int y);
  // Paints the rows and the heading bar (through one memory bitmap).
  void Paint(CDC* dc);
  // Display line under a client y: negative above the rows, the row count or more below the
  // last row, where RowFromLine answers no row.
  int LineAt(int y) const;
  // Measures the grid font (row height, character width) and sets up the scroll bars.
  void InitScrollBars();
  // The font the rows are drawn and measured with: the grid's own, else its window's.
  CFont* RowFont() const;
  // Line and character column of a client point; FALSE above the rows or left of them.
  BOOL CellFromPoint(CPoint* point, int* line, int* charColumn);
  // Heading under a client x (walking the widths from left - hScroll), or -1.
  int HeadingAtX(int x) const;

  // In-place editing (click path, timer, editor notifications).
  BOOL BeginEdit(int column);
  // Closes an in-place editor, storing its text when asked.
  void EndEdit(BOOL store);
  void OnEditTimer();
  BOOL OnEditCommand(WPARAM wParam, LPARAM lParam);
  // The editor's text parsed into the edited record, then the follow-up of a stored edit.
  // Runs once per edit, also when the edit ends by losing the focus.
  void StoreEdit(const std::string& text);
  // The record of the open (or last) edit, found again by its id; else the current row's.
  CRecord* EditedRecord() const;
  // An in-place editor is open.
  BOOL IsEditing() const { return editBox || editCombo; }
  // Arms an immediate edit of (row, column): the editor opens at the next tick.
  void ArmEdit(int row, int column);
  // Text an editor starts from: the column's stored (file) text, never the display text.
  std::string CellFileText(CRecord* record, int heading) const;
  // Rebuilds the search cache when the bound table changed since it was made.
  void EnsureCache();
  // Frees editors closed inside their own messages.
  void FreeRetiredEditors();

  // Helpers of the engine and its subclasses.
  int RowCount() const { return rows.argc(); }
  ObjRow* Row(int row) const {
    return row >= 0 && row < rows.argc() ? rows.value(row) : nullptr;
  }
  // The record a row shows, or none.
  CRecord* RowRecord(int row) const;
  // The text of a record's cell under a heading.
  std::string CellText(CRecord* record, int heading) const;
  // The sort key of a record over the current key columns (ascending form).
  std::string RowSortKey(CRecord* record) const;

  CWnd* owner = nullptr;
  int left = 0;
  int top = 0;
  int charWidth = 0;
  int rowHeight = 0;
  int hScroll = 0;
  int topRow = 0;
  int dataWidth = 0;
  int pageRows = 0;
  int anchorRow = 0;
  int currentRow = 0;
  CBrush* normalBrush = nullptr;
  CBrush* selectBrush = nullptr;
  CPalette* palette = nullptr;
  COLORREF selectBkColour;
  COLORREF normalBkColour;
  COLORREF selectTextColour;
  COLORREF normalTextColour;
  int editColumn = -1;
  CFont* font = nullptr;
  CBrush* listSelectBrush = nullptr;
  CBrush* listBrush = nullptr;
  COLORREF listSelectTextColour = 0;
  COLORREF listTextColour = 0;
  COLORREF dimTextColour;
  COLORREF dimSelectTextColour;
  BOOL cancelClick = FALSE;
  POINT clickPoint{};
  BOOL editEnding = FALSE;
  std::string sortSection;
  int editRow = -1;
  int pressRow = -1;
  int editTicks = 0;
  BOOL editPending = FALSE;
  CInPlaceCombo* editCombo = nullptr;
  CInPlaceEdit* editBox = nullptr;
  SearchCache searchCache;
  ObjHeader header;
  GridRows rows;
  CPersistTable* table = nullptr;
  BOOL multiSelect = FALSE;
  COLORREF gridLineColour = RGB(127, 127, 127);
  BOOL hScrollBar = 1;
  // The owner's own bars (WS_VSCROLL, WS_HSCROLL) as created: they come and go with the rows.
  DWORD barStyles = 0;
  COLORREF matchSelectTextColour;
  COLORREF matchTextColour;
  std::string searchText;
  int sortColumn = -1;
  BOOL descending = FALSE;
  std::string contextText;
  BOOL hLines = 0;
  BOOL vLines = 0;
  // Scroll bar state as last set by UpdateScrollBars (range maximum, page, position).
  int vScrollMax = 0, vScrollPage = 0, hScrollMax = 0, hScrollPage = 0;
  // Record id of the open editor's row, so a click that moves the current row while the
  // editor closes still stores into the record that was edited.
  int editRecordId = 0;
  // What the search cache was made from; stale after a forced refresh or a stored edit.
  CPersistTable* cacheOf = nullptr;
  int cacheCount = -1;
  BOOL cacheStale = TRUE;
  // Record indexes of every row in the order of the last sort without a search, so that a
  // search filters the sorted rows instead of sorting its matches again.
  std::vector<int> sortedRecords;
  int sortedColumn = -2;
  BOOL sortedDescending = FALSE;
  int sortedCount = -1;
  CPersistTable* sortedTable = nullptr;
  std::uint64_t sortedStamp = 0;

 protected:
  void ClearRows();
  void AddRow(int record, int value);
  // Adds the folded text of a record's listed columns to the search cache (`text`: a buffer
  // to reuse).
  void AddToCache(CRecord* record, int index, CTableColumn* const* columns, int count, std::string& text);
  bool SortedOrderHolds() const;
  void NotifyParent(int code);
  friend class ObjHeader;
  void InvalidateOwner();
  // Schema columns of the sort keys of a heading, at most four.
  int KeyColumns(int column, class CTableColumn** out);

  int m_keyCount = 0;
  class CTableColumn* m_keyColumns[4] = {};
  // Editors closed while one of their own messages ran; freed on a later tick.
  std::vector<CWnd*> m_retiredEditors;
  friend class CInPlaceEdit;
  friend class CInPlaceCombo;
};
