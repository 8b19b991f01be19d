/*
 * Keeps the rows of a grid over a record table and carries out its search, sorting, mouse
 * selection, click-to-edit and heading bar. A row holds an index into the table, not a record, so
 * filtering and sorting rearrange rows and leave the table alone. Refresh refills the rows, then
 * sorts them or, while a search text is set, has SetSearchText pick the matches from a cache of
 * folded row texts. A sort of the unfiltered rows is remembered, so that a later search, or its
 * end, can reuse the order while the table is unchanged. The heading bar shares the grid's
 * horizontal scroll offset and calls back into the grid to sort and lay out again.
 */
#include "Halvio/Controls/GridEngine.h"

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Diag.h"
#include "Halvio/Persistio/PersistTable.h"
#include "StrFold.h"
#include "StrUtil.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Wnd.h"

namespace {

// Sort keys longer than this are cut (at a character boundary).
constexpr std::size_t kMaxKey = 1023;

// The byte at n is the first one dropped. While it is a UTF-8 continuation byte the cut moves back
// to the character's lead byte, so no half character stays. With a two-byte character at 1022 and
// 1023, n goes from 1023 to 1022 and the whole character goes.
void CutKey(std::string& key) {
  if (key.size() <= kMaxKey) return;
  std::size_t n = kMaxKey;
  while (n > 0 && (static_cast<unsigned char>(key[n]) & 0xC0) == 0x80) --n;
  key.resize(n);
}

// Forms the sort keys of many records as RowSortKey forms them, with the key of a linked
// record's name (an album, an artist) formed once per linked id rather than once per row.
class KeyMaker {
 public:
  // Only the pointer to the column array is kept, so the array must outlive the maker and stay
  // unchanged while keys are formed. The count must not exceed 4, the size of m_links.
  KeyMaker(CTableColumn* const* columns, int count) : m_columns(columns), m_count(count) {}

  // The record's key into `key` (emptied first).
  void Form(CRecord* record, std::string& key) {
    key.clear();
    if (!record) return;
    for (int i = 0; i < m_count; ++i) {
      // The separator is written even when the column after it is null, so that the later fields
      // keep their place in the key and keys of different records stay comparable field by field.
      if (i) key.push_back(kSep);
      CTableColumn* c = m_columns[i];
      if (!c) continue;
      std::uint32_t id = 0;
      if (!c->SortKeyLink(record, id)) {
        c->FormatSortKey(key, record, kSep, kQuote, 0);
        continue;
      }
      // The first row with a given linked id formats the name at the end of m_names; later rows
      // with that id copy it from there. Start and length are stored instead of a pointer because
      // m_names may move in memory as it grows.
      auto [at, fresh] = m_links[i].try_emplace(id);
      if (fresh) {
        const std::size_t start = m_names.size();
        c->FormatSortKey(m_names, record, kSep, kQuote, 0);
        at->second = {start, m_names.size() - start};
      }
      key.append(m_names, at->second.first, at->second.second);
    }
    CutKey(key);
  }

 private:
  static constexpr char kSep = '\x01';
  static constexpr char kQuote = '\x02';
  CTableColumn* const* m_columns;
  int m_count;
  // Per key column: linked id -> (start, length) of its key in m_names.
  std::unordered_map<std::uint32_t, std::pair<std::size_t, std::size_t>> m_links[4];
  std::string m_names;
};

// A row's folded key in one shared buffer, with its first eight bytes as a number whose order
// is theirs, so that most compares take no look into the buffer.
struct FoldedRow {
  std::uint64_t head;
  std::size_t at;
  std::uint32_t size;
  int row;
};

// Packs the bytes with the first one highest, so comparing two numbers gives the order of the
// bytes. A short key is filled up with zeros: "AB" becomes 0x4142000000000000. Equal heads do not
// prove equal keys, so the sort then has to compare the full text.
std::uint64_t KeyHead(std::string_view key) {
  std::uint64_t head = 0;
  for (std::size_t i = 0; i < 8; ++i)
    head = (head << 8) | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
  return head;
}

// Changes only a to z; the bytes of multi-byte characters fall outside that range and stay as they
// are.
void UpperAscii(std::string& text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}


}  // namespace

ObjGrid::ObjGrid()
    : selectBkColour(GetSysColor(COLOR_HIGHLIGHT)),
      normalBkColour(GetSysColor(COLOR_WINDOW)),
      selectTextColour(GetSysColor(COLOR_HIGHLIGHTTEXT)),
      normalTextColour(GetSysColor(COLOR_WINDOWTEXT)),
      dimTextColour(GetSysColor(COLOR_WINDOWTEXT)),
      dimSelectTextColour(GetSysColor(COLOR_HIGHLIGHTTEXT)),
      matchSelectTextColour(GetSysColor(COLOR_HIGHLIGHTTEXT)),
      matchTextColour(GetSysColor(COLOR_WINDOWTEXT)) {
  header.grid = this;
}

// EndEdit only moves an open editor to the retired list, so the list has to be freed after it. The
// text of that editor is dropped, not stored.
ObjGrid::~ObjGrid() {
  EndEdit(FALSE);
  FreeRetiredEditors();
  ClearRows();
  searchCache.clear();
}

// ---- rows -----------------------------------------------------------------------------------

void ObjGrid::ClearRows() {
  rows.clear();
}

// The record index sits above the low four bits: record 5 is packed as 0x51. An index therefore
// has 28 bits of room. The value is the table index after a refresh and the search cache index
// when the row comes from a search.
void ObjGrid::AddRow(int record, int value) {
  ObjRow row;
  row.packed = (static_cast<std::uint32_t>(record) << 4) | 1u;
  row.position = rows.argc();
  row.value = value;
  rows.add(row);
}

// Yields null for a missing row, a missing table or an index the table no longer reaches, so rows
// that outlived a shrunken table do no harm here. Callers have to check the result.
CRecord* ObjGrid::RowRecord(int row) const {
  ObjRow* r = Row(row);
  if (!r || !table) return nullptr;
  int index = r->record();
  return index >= 0 && index < table->GetCount() ? table->GetAt(index) : nullptr;
}

std::string ObjGrid::CellText(CRecord* record, int heading) const {
  std::string out;
  ObjHeading* h = header.columns.at(heading);
  if (!h || !table || !record || h->schemaIndex < 0 || h->schemaIndex >= table->m_schema.argc())
    return out;
  table->m_schema.FormatText(h->schemaIndex, out, record, '\x01', '\x02');
  // The formatter writes one field; the cell shows its plain text.
  std::string plain;
  // Undoes the quoting that FormatText applied with the same two control characters, passed here
  // in the opposite order: quote first, then separator.
  const char* cursor = out.c_str();
  plain = parseCSVField(cursor, '\x02', '\x01', FALSE);
  return plain;
}

// Rows are copied whole when they are sorted and bring their former positions along, so this has
// to run after each reordering.
void ObjGrid::Renumber() {
  for (int i = 0; i < rows.argc(); ++i) rows.value(i)->position = i;
}

// A line above the first row maps to row 0, with the negative distance in lineOffset: line -2
// gives row 0 and offset -2. A line past the end, or an empty grid, gives -1 and leaves lineOffset
// unwritten.
int ObjGrid::RowFromLine(int line, int* lineOffset) {
  int n = rows.argc();
  if (n == 0) return -1;
  if (line < 0) {
    if (lineOffset) *lineOffset = line;
    return 0;
  }
  if (line >= n) return -1;
  if (lineOffset) *lineOffset = 0;
  return line;
}

// ---- set-up and table -----------------------------------------------------------------------

void ObjGrid::Init(int headerHeight, BOOL sortableHeadings, CWnd* owner_, UINT resizeCursorId,
                   UINT headerMenuId) {
  owner = owner_;
  header.owner = owner_;
  left = 0;
  top = headerHeight;
  header.height = headerHeight;
  header.sortableHeadings = sortableHeadings;
  header.resizeCursorId = resizeCursorId;
  header.menuId = headerMenuId;
  header.ResetPress();
}

// The rows are not touched here and keep their old indices until Refresh runs. Refresh without
// force rebuilds them only if the row count differs from the table's count, so a new table of
// equal size needs force.
void ObjGrid::SetTable(CPersistTable* table_, const char* headingFile, int) {
  table = table_;
  cacheStale = TRUE;
  header.columns.load(headingFile, table ? &table->m_schema : nullptr);
}

void ObjGrid::Refresh(BOOL force) {
  EndEdit(FALSE);
  int count = table ? table->GetCount() : 0;
  BOOL rebuilt = FALSE;
  // While a search filters the rows, their number is normally below the table's, so even an
  // unforced refresh starts again from all records.
  if (force || rows.argc() != count) {
    ClearRows();
    rows.reserve(count);
    for (int i = 0; i < count; ++i) AddRow(i, i);
    cacheStale = TRUE;  // made again when a search needs it
    rebuilt = TRUE;
  }
  // SetSearchText overwrites searchText, so it gets a copy and not a pointer into the member
  // itself. Both ways keep the sort direction, since descending is passed on as an order of 0 or 1
  // and not as the toggling -1.
  if (searchText.empty())
    SortByColumn(sortColumn, !rebuilt, descending, TRUE);
  else
    SetSearchText(std::string(searchText).c_str());
  RecalcLayout(TRUE);
  InvalidateOwner();
}

void ObjGrid::EnsureCache() {
  int count = table ? table->GetCount() : 0;
  // A change that leaves the record count as it was is not noticed here; whoever makes it has to
  // set cacheStale, as StoreEdit does.
  if (!cacheStale && cacheOf == table && cacheCount == count) return;
  buildCacheTable();
  cacheOf = table;
  cacheCount = count;
  cacheStale = FALSE;
}

// ---- search ---------------------------------------------------------------------------------

void SearchCache::add(std::string_view folded, int record) {
  // Each text ends in a NUL, and m_start gets the offset where the next one will begin, so it
  // holds one entry more than there are records. Adding "AB" to a cleared cache gives the starts 0
  // and 3. The offsets are 32 bits wide, which limits the total text.
  m_text.append(folded);
  m_text.push_back('\0');
  m_start.push_back(static_cast<std::uint32_t>(m_text.size()));
  m_record.push_back(record);
}

// Swapping with temporaries gives the memory back, which clear() on the containers need not do.
// m_start keeps its leading 0, the start of the first text to be added.
void SearchCache::clear() {
  std::string().swap(m_text);
  std::vector<std::uint32_t>{0}.swap(m_start);
  std::vector<std::int32_t>().swap(m_record);
}

void SearchCache::reserve(std::size_t rows, std::size_t bytes) {
  m_text.reserve(bytes);
  m_start.reserve(rows + 1);
  m_record.reserve(rows);
}

void SearchCache::shrink() {
  m_text.shrink_to_fit();
  m_start.shrink_to_fit();
  m_record.shrink_to_fit();
}

void ObjGrid::AddToCache(CRecord* record, int index, CTableColumn* const* columns, int count, std::string& text) {
  text.clear();
  FormatRowText(text, record, columns, count);
  if (!text.empty() && text.back() == '\0') text.pop_back();
  // Folded as the case-insensitive compare folds, so that a search is a plain byte search.
  searchCache.add(FoldedKey(text.c_str()), index);
}

void ObjGrid::buildCacheTable() {
  searchCache.clear();
  if (!table) return;
  std::vector<CTableColumn*> columns = table->m_schema.GetColumns(1);
  int count = table->GetCount();
  // The cache follows the row order; rows filtered by a search cover only part of the table,
  // so then the cache is made in table order to keep every record findable.
  bool byRows = rows.argc() == count;
  std::string text;
  for (int i = 0; i < count; ++i) {
    int index = byRows ? rows.value(i)->record() : i;
    if (index < 0 || index >= count) continue;
    CRecord* record = table->GetAt(index);
    if (!record) continue;
    AddToCache(record, index, columns.data(), static_cast<int>(columns.size()), text);
  }
  searchCache.shrink();
  CommentPrintf("buildCacheTable(): size = %d\n", searchCache.argc());
}

// The order of the last sort still fits the table: the same table, unchanged, sorted the same way.
bool ObjGrid::SortedOrderHolds() const {
  const int count = table ? table->GetCount() : 0;
  // StoreEdit sets sortedColumn to -2, which equals no sort column of 0 or more, so an edited cell
  // makes this fail and the next search sorts afresh.
  return table && sortColumn >= 0 && sortedColumn == sortColumn && sortedDescending == descending &&
         sortedCount == count && sortedTable == table && sortedStamp == table->ChangeStamp();
}

void ObjGrid::SetSearchText(const char* text) {
  if (!text || !*text) {
    bool wasSearching = !searchText.empty();
    searchText.clear();
    int count = table ? table->GetCount() : 0;
    if (wasSearching && SortedOrderHolds()) {
      // Back to every row in the order of the last sort, without sorting again.
      EndEdit(FALSE);
      ClearRows();
      for (int record : sortedRecords)
        if (record >= 0 && record < count) AddRow(record, record);
      Renumber();
      RecalcLayout(TRUE);
      InvalidateOwner();
      if (rows.argc() > 0 && owner)
        if (CWnd* parent = owner->GetParent()) parent->SendMessage(WM_GRID_SORTED, 0, 0);
      return;
    }
    // searchText is already empty here, so Refresh takes its sorting branch and does not call back
    // into this method.
    Refresh(FALSE);
    return;
  }
  searchText = text;
  UpperAscii(searchText);
  // Has to come before ClearRows: a cache built here takes its order from the current rows, and
  // with those gone it would fall back to table order.
  EnsureCache();
  const std::string needle = FoldedKey(searchText.c_str());
  int count = table ? table->GetCount() : 0;
  bool sorted = SortedOrderHolds();
  ClearRows();
  if (sorted) {
    // Matches in the order of the last sort: no sort again.
    std::vector<int> match(static_cast<std::size_t>(count), -1);
    // Maps each matching record to its cache index, and -1 means no match. With sorted records 2,
    // 0, 1 and matches on 0 and 2, the loop below adds the rows 2 and 0, already in sort order.
    searchCache.Find(needle, [&](int i) {
      const int record = searchCache.record(i);
      if (record >= 0 && record < count) match[static_cast<std::size_t>(record)] = i;
    });
    for (int record : sortedRecords)
      if (record >= 0 && record < count && match[static_cast<std::size_t>(record)] >= 0)
        AddRow(record, match[static_cast<std::size_t>(record)]);
    if (rows.argc() > 0 && owner)
      if (CWnd* parent = owner->GetParent()) parent->SendMessage(WM_GRID_SORTED, 0, 0);
  } else {
    searchCache.Find(needle, [&](int i) { AddRow(searchCache.record(i), i); });
    SortByColumn(sortColumn, FALSE, descending, TRUE);
  }
  // No match leaves no current row, so nothing acts on a row that does not exist.
  currentRow = rows.argc() > 0 ? 0 : -1;
  anchorRow = currentRow < 0 ? 0 : currentRow;
  CenterAnchorRow();
  Renumber();
  RecalcLayout(FALSE);
}

// ---- sorting --------------------------------------------------------------------------------

int ObjGrid::GetSortKeyColumn(int level, int) { return level; }

// Collects up to four key columns: the heading's own, then those GetSortKeyColumn names for levels
// 1 to 3. With its default, a heading on schema column 7 sorts by 7, 1, 2, 3. A column may occur
// twice; the second copy is reached only when the first is equal, so it changes nothing. Schema
// index 0 and indices past the schema are left out.
int ObjGrid::KeyColumns(int column, CTableColumn** out) {
  int n = 0;
  if (!table) return 0;
  const CTableSchema& schema = table->m_schema;
  auto take = [&](int index) {
    if (index > 0 && index < schema.argc() && n < 4)
      if (CTableColumn* c = schema.ColumnAt(index)) out[n++] = c;
  };
  if (ObjHeading* h = header.columns.at(column)) take(h->schemaIndex);
  for (int level = 1; level <= 3; ++level) take(GetSortKeyColumn(level, column));
  return n;
}

// Uses the key columns the last SortByColumn left in the members, so its keys match the row order
// only until another column is sorted.
std::string ObjGrid::RowSortKey(CRecord* record) const {
  std::string key;
  if (!record) return key;
  FormatRowSortKey(key, record, m_keyColumns, m_keyCount, 0);
  if (!key.empty() && key.back() == '\0') key.pop_back();
  CutKey(key);
  return key;
}

void ObjGrid::SortByColumn(int column, BOOL rebuildCache, int order, BOOL keepView) {
  if (column == -1) return;
  // A negative order is a click on a heading: the same column flips its direction, another one
  // starts ascending. Otherwise 1 means descending and any other value ascending.
  if (order < 0)
    descending = column == sortColumn ? !descending : FALSE;
  else
    descending = order == 1;
  if (!header.columns.at(column)) {
    // A sort column that names no heading (a stale profile value) leaves the view unsorted.
    sortColumn = -1;
    return;
  }
  sortColumn = column;
  if (header.HasSortArrows()) header.SetSortMark(column, !descending);

  m_keyCount = KeyColumns(column, m_keyColumns);

  KeyMaker keys(m_keyColumns, m_keyCount);
  std::string currentKey;
  bool hadCurrent = currentRow >= 0 && currentRow < rows.argc();
  // Formed before the rows move, because currentRow is an index and names a different record once
  // they are sorted.
  if (hadCurrent) keys.Form(RowRecord(currentRow), currentKey);

  int n = rows.argc();
  int currentAfter = -1;
  if (n > 0) {
    const std::size_t count = static_cast<std::size_t>(n);
    // Only where the current row is to be found again: the rows whose keys equal its key.
    const bool findCurrent = hadCurrent && !keepView;
    std::vector<char> likeCurrent(findCurrent ? count : 0);
    // Folded once, so that the sort compares bytes in the case-insensitive order. The rows
    // keep no copy of their keys: over a large table those copies cost more than the rows.
    std::string folded;
    std::vector<FoldedRow> order(count);
    std::string key;
    for (std::size_t i = 0; i < count; ++i) {
      keys.Form(RowRecord(static_cast<int>(i)), key);
      // Compares the unfolded keys, so rows that differ only in case are not taken for the current
      // one. Of several rows with the same key, the topmost after the sort becomes current.
      if (findCurrent) likeCurrent[i] = key == currentKey;
      const std::size_t at = folded.size();
      AppendFoldedKey(folded, key);
      order[i] = {0, at, static_cast<std::uint32_t>(folded.size() - at), static_cast<int>(i)};
    }
    const std::string_view all(folded);
    // The heads are filled in only now, since the shared buffer may move while keys are still
    // being appended and a view taken earlier would dangle.
    for (FoldedRow& r : order) r.head = KeyHead(all.substr(r.at, r.size));
    // Descending is the ascending order reversed, so that one text compare serves both.
    const bool desc = descending;
    // Rows with equal keys keep their previous relative order in both directions, because
    // descending swaps the comparison and does not reverse the finished list.
    std::stable_sort(order.begin(), order.end(), [all, desc](const FoldedRow& a, const FoldedRow& b) {
      if (a.head != b.head) return desc ? a.head > b.head : a.head < b.head;
      const int c = all.substr(a.at, a.size).compare(all.substr(b.at, b.size));
      return desc ? c > 0 : c < 0;
    });
    std::vector<ObjRow> sorted;
    sorted.reserve(count);
    // Copies whole rows, so the selection and the cache index travel with their record.
    for (const FoldedRow& r : order) sorted.push_back(*rows.value(r.row));
    rows.assign(std::move(sorted));
    if (findCurrent)
      for (std::size_t i = 0; i < count; ++i)
        if (likeCurrent[static_cast<std::size_t>(order[i].row)]) {
          currentAfter = static_cast<int>(i);
          break;
        }
    if (rebuildCache) cacheStale = TRUE;
    Renumber();
  }

  // Only an order that covers the unfiltered rows is remembered. Storing a filtered one would lose
  // the records outside the search when the search text is cleared.
  if (searchText.empty()) {
    sortedRecords.resize(static_cast<std::size_t>(rows.argc()));
    for (int i = 0; i < rows.argc(); ++i) sortedRecords[static_cast<std::size_t>(i)] = Row(i)->record();
    sortedColumn = sortColumn;
    sortedDescending = descending;
    sortedCount = table ? table->GetCount() : 0;
    sortedTable = table;
    sortedStamp = table ? table->ChangeStamp() : 0;
  }

  if (!keepView) {
    InvalidateOwner();
    if (hadCurrent) {
      currentRow = currentAfter;
      if (currentRow >= 0) {
        anchorRow = currentRow;
        CenterAnchorRow();
      }
    } else {
      currentRow = -1;
    }
  }
  if (rows.argc() > 0 && owner)
    if (CWnd* parent = owner->GetParent()) parent->SendMessage(WM_GRID_SORTED, 0, 0);
}

// ---- selection ------------------------------------------------------------------------------

void ObjGrid::SelectAll(BOOL select) {
  for (int i = 0; i < rows.argc(); ++i) rows.value(i)->selected = select;
}

int ObjGrid::GetFirstSelected() {
  if (!multiSelect) return currentRow >= 0 && currentRow < rows.argc() ? currentRow : -1;
  for (int i = 0; i < rows.argc(); ++i)
    if (rows.value(i)->selected) return i;
  return -1;
}

int ObjGrid::GetSelectedCount() {
  if (!multiSelect) return currentRow >= 0 && currentRow < rows.argc() ? 1 : 0;
  int n = 0;
  for (int i = 0; i < rows.argc(); ++i)
    if (rows.value(i)->selected) ++n;
  return n;
}

// A last of -1 selects just the first row; otherwise the two ends may come in either order, so 7
// and 4 select rows 4 to 7. Rows already selected stay so, and a caller wanting only this range
// calls SelectAll(FALSE) first.
void ObjGrid::SelectRange(int first, int last) {
  if (first < 0) return;
  if (last == -1) {
    if (ObjRow* r = Row(first)) r->selected = TRUE;
    return;
  }
  int from = std::min(first, last);
  int to = std::max(first, last);
  for (int i = std::max(from, 0); i <= to && i < rows.argc(); ++i)
    rows.value(i)->selected = TRUE;
}

// Integer division rounds toward zero, so a point just above the rows would land on the top line
// without the correction. With top 20, row height 10 and topRow 5, y = 15 gives 5 + 0, then 4.
int ObjGrid::LineAt(int y) const {
  int h = rowHeight > 0 ? rowHeight : 1;
  int line = topRow + (y - top) / h;
  if (y < top) --line;
  return line;
}

void ObjGrid::SelectAtPoint(int, int y, UINT flags) {
  // A point below the last row is on no row: it selects nothing.
  const int line = LineAt(y);
  int row = RowFromLine(line, nullptr);
  if (row < 0) return;
  anchorRow = line;
  if (multiSelect && (flags & MK_CONTROL)) {
    currentRow = row;
    Row(row)->selected = !Row(row)->selected;
    cancelClick = TRUE;
  } else if (multiSelect && (flags & MK_SHIFT)) {
    SelectAll(FALSE);
    // The current row stays the fixed end of the range, so several Shift clicks in a row all
    // extend from the same place. cancelClick keeps the release of the button from counting as a
    // click to edit.
    if (currentRow >= 0 && currentRow < rows.argc()) {
      SelectRange(currentRow, row);
    } else {
      currentRow = row;  // no current row to extend from: the clicked row alone
    }
    anchorRow = currentRow;
    Row(currentRow)->selected = TRUE;
    cancelClick = TRUE;
  } else {
    currentRow = row;
    SelectAll(FALSE);
    Row(currentRow)->selected = TRUE;
  }
  InvalidateOwner();
  NotifyParent(GRID_NOTIFY_SELCHANGE);
}

void ObjGrid::OnLButtonDown(UINT flags, int x, int y) {
  editTicks = 0;
  // Reset before the early returns, so that a press taken by OnCellLButtonDown or made below the
  // rows leaves -1 and the release starts no edit.
  pressRow = -1;
  if (OnCellLButtonDown(flags, x, y)) return;
  int row = RowFromLine(LineAt(y), nullptr);
  if (row < 0) return;
  pressRow = row;
  if (multiSelect && Row(row)->selected && GetSelectedCount() > 1 &&
      !(flags & (MK_SHIFT | MK_CONTROL)))
    return;  // keep the selection so that several rows can be dragged
  SelectAtPoint(x, y, flags);
}

void ObjGrid::OnLButtonUp(UINT flags, int x, int y) {
  editTicks = 0;
  if (OnCellLButtonUp(flags, x, y)) return;
  // Makes up for the selection that OnLButtonDown put off: with no drag in between, a plain click
  // on one of several selected rows now reduces the selection to that row.
  if (multiSelect && GetSelectedCount() > 1 && !(flags & (MK_SHIFT | MK_CONTROL)))
    SelectAtPoint(x, y, flags);
  // Click to edit: a second click on the candidate cell arms its editor. A click that met no
  // row edits nothing, or two clicks below the rows would edit the current row.
  if (pressRow < 0) return;
  if (currentRow < 0 || currentRow >= rows.argc()) return;
  if (cancelClick) {
    cancelClick = FALSE;
    return;
  }
  int heading = HeadingAtX(x);
  // Has to come before editColumn changes, because StoreEdit uses it to choose the field the text
  // goes into. The first click only notes the cell; a second on the same cell sets editPending,
  // and OnEditTimer opens the editor at its sixth tick. A noted cell is forgotten after more than
  // 15 ticks without a second click.
  EndEdit(TRUE);
  if (heading == editColumn && editRow == currentRow) {
    editPending = TRUE;
  } else {
    editColumn = heading;
    editRow = currentRow;
  }
}

// ---- view -----------------------------------------------------------------------------------

void ObjGrid::CenterAnchorRow() {
  int n = rows.argc();
  int p = pageRows;
  int pos;
  // Near the end of the list the last page is shown full instead of leaving blank lines: with 100
  // rows, a page of 20, topRow 80 and anchor 95 the position is 80. Elsewhere the anchor goes to
  // the middle, so anchor 50 with topRow 0 gives 40.
  if (anchorRow + p >= n && topRow + p >= n) {
    if (n - p < 0)
      pos = 0;
    else if (anchorRow - p / 2 < topRow && topRow > 0)
      pos = anchorRow - p / 2;
    else
      pos = n - p;
  } else {
    pos = anchorRow - p / 2;
    if (pos < 0) pos = 0;
  }
  OnVScroll(SB_THUMBPOSITION, pos, nullptr);
  InvalidateOwner();
}


// ---- defaults of the virtual operations -----------------------------------------------------

void ObjGrid::OnUpdateColumn(int) {}
BOOL ObjGrid::IsColumnEditable(int, CRecord*) { return TRUE; }
void ObjGrid::SetSortSection(const char* name) { sortSection = name ? name : ""; }
void ObjGrid::SaveSortState() {}
void ObjGrid::FillEditCombo(CComboBox*) {}
// FALSE lets the grid go on with its own row selection; an override that returns TRUE takes the
// press over completely.
BOOL ObjGrid::OnCellLButtonDown(UINT, int, int) { return FALSE; }
BOOL ObjGrid::OnCellLButtonUp(UINT, int, int) { return FALSE; }
BOOL ObjGrid::IsRowEnabled(CRecord*) { return TRUE; }
void ObjGrid::OnMouseMove(UINT flags, int x, int y) {
  bool open = editBox || editCombo;
  if (y >= 0 && y < top) {
    // Moving over the heading bar forgets the cell noted for editing, but not while an editor is
    // open, since EndEdit still needs its column to store the text.
    if (!open) {
      editRow = -1;
      editColumn = -1;
    }
  } else if (editPending && editTicks < 6) {
    // More than 5 pixels of movement looks like a drag, and OnEditTimer opens no editor while
    // cancelClick is set.
    if (std::abs(x - clickPoint.x) > 5 || std::abs(y - clickPoint.y) > 5) cancelClick = TRUE;
  }
  header.OnMouseMove(flags, x, y);
}

// ---- owner ----------------------------------------------------------------------------------

void ObjGrid::InvalidateOwner() {
  if (owner && owner->m_hWnd) owner->Invalidate(FALSE);
}

void ObjGrid::NotifyParent(int code) {
  if (!owner) return;
  CWnd* parent = owner->GetParent();
  if (!parent) return;
  // Built like the WM_COMMAND of a standard control: id in the low word, code in the high word,
  // window handle in lParam. The call returns only after the parent has handled it, so the grid's
  // state must be complete before notifying.
  parent->SendMessage(WM_COMMAND,
                      MAKEWPARAM(static_cast<WORD>(owner->GetDlgCtrlID()), static_cast<WORD>(code)),
                      reinterpret_cast<LPARAM>(owner->m_hWnd));
}

// ---- heading bar ----------------------------------------------------------------------------

void ObjHeader::SetSortMark(int column, BOOL ascending) {
  markedColumn = column;
  markAscending = ascending;
  Repaint();
}

void ObjHeader::Repaint() {
  if (owner && owner->m_hWnd) owner->Invalidate(FALSE);
}

void ObjHeader::ResetPress() {
  pressed = FALSE;
  pushed = FALSE;
  resizing = FALSE;
  captured = FALSE;
  hitHeading = -1;
}

bool ObjHeader::InBar(int x, int y) const {
  if (!owner || y < 0 || y >= height || x < 0) return false;
  RECT client{};
  owner->GetClientRect(&client);
  return x < client.right;
}

// Adds the widths of the headings before this one to the negative scroll offset. Scrolled by 30
// with widths 100 and 80, heading 1 starts at 70. An index past the end gives the right edge of
// the last heading.
int ObjHeader::HeadingLeft(int heading) const {
  int x = grid ? -grid->hScroll : 0;
  for (int i = 0; i < heading && i < columns.count(); ++i) x += columns.at(i)->width;
  return x;
}

int ObjHeader::HeadingAt(int x) const {
  int left = HeadingLeft(0);
  for (int i = 0; i < columns.count(); ++i) {
    int right = left + columns.at(i)->width;
    // The last two pixels of a heading already count as the next one: with a first width of 100
    // and no scrolling, x = 97 is heading 0 and x = 98 is heading 1.
    if (right - 2 > x) return i;
    left = right;
  }
  return -1;
}

BOOL ObjHeader::OnLButtonDown(UINT, int x, int y) {
  if (!InBar(x, y)) return FALSE;
  owner->SetFocus();
  pressed = TRUE;
  resizing = FALSE;
  pushed = FALSE;
  hitHeading = HeadingAt(x);
  // A boundary: within 2 pixels of a resizable heading's right edge.
  int left = HeadingLeft(0);
  for (int i = 0; i < columns.count(); ++i) {
    int right = left + columns.at(i)->width;
    // Overrides the result of HeadingAt, which names the right-hand neighbour for part of this
    // zone. With an edge at 100, x from 98 to 102 belongs to the heading on the left. If that
    // heading cannot be resized, the press is still consumed and sorts nothing.
    if (x >= right - 2 && x <= right + 2) {
      hitHeading = i;
      resizing = (columns.at(i)->flags & HDF_RESIZABLE) != 0;
      if (resizing) {
        owner->SetCapture();
        captured = TRUE;
      }
      return TRUE;
    }
    if (right - 2 > x) break;
    left = right;
  }
  ObjHeading* h = columns.at(hitHeading);
  if (h && x >= HeadingLeft(0) && sortableHeadings && (h->flags & HDF_SORTABLE)) {
    pushed = TRUE;
    Repaint();
    owner->SetCapture();
    captured = TRUE;
  }
  return TRUE;
}

// Uses the same pixel test as the press in OnLButtonDown, so the resize cursor shows exactly where
// a drag would start; the two have to change together.
bool ObjHeader::AtResizeBoundary(int x) const {
  int right = HeadingLeft(0);
  for (int i = 0; i < columns.count(); ++i) {
    right += columns.at(i)->width;
    if (x >= right - 2 && x <= right + 2) return (columns.at(i)->flags & HDF_RESIZABLE) != 0;
    if (right - 2 > x) break;
  }
  return false;
}

BOOL ObjHeader::OnMouseMove(UINT, int x, int y) {
  if (!pressed) {
    // Hovering: the bar holds the mouse while it is over it, to show where a boundary can be
    // dragged. A capture the bar did not take (a row drag) is left alone.
    if (!owner || !owner->m_hWnd) return FALSE;
    const bool holding = GetCapture() == owner->m_hWnd;
    if (holding && !captured) return FALSE;
    if (InBar(x, y)) {
      if (!holding) owner->SetCapture();
      captured = TRUE;
      HCURSOR cursor = AtResizeBoundary(x) && resizeCursorId ? LoadCursorResource(resizeCursorId) : nullptr;
      SetCursor(cursor ? cursor : LoadCursor(nullptr, IDC_ARROW));
      return TRUE;
    }
    if (captured) {
      if (holding) ReleaseCapture();
      captured = FALSE;
      SetCursor(LoadCursor(nullptr, IDC_ARROW));
    }
    return FALSE;
  }
  if (resizing) {
    if (InBar(x, y)) {
      if (ObjHeading* h = columns.at(hitHeading)) {
        // The left edge stays put during the drag, since only this heading's width changes. From a
        // left edge of 100, x = 160 gives 60, while x = 101 is held at the minimum of 5 so that
        // the heading can still be grabbed.
        int width = x - HeadingLeft(hitHeading);
        h->width = width < 5 ? 5 : width;
        if (grid) grid->RecalcLayout(FALSE);
      }
    }
    return TRUE;
  }
  if (sortableHeadings) {
    ObjHeading* h = columns.at(hitHeading);
    // The heading pops up when the mouse leaves it and goes down again on return. OnLButtonUp
    // sorts only if it is down, so releasing elsewhere calls the sort off.
    BOOL over = InBar(x, y) && HeadingAt(x) == hitHeading && h && (h->flags & HDF_SORTABLE);
    if (over != pushed) {
      pushed = over;
      Repaint();
    }
  }
  return TRUE;
}

BOOL ObjHeader::OnLButtonUp(UINT, int, int) {
  if (!pressed) return FALSE;
  if (resizing) columns.saveSummary();
  // The outcome is copied out first because ResetPress clears it. The sort comes last, with the
  // press state and the capture already gone, since it sends a message to the parent.
  bool sort = pushed && columns.at(hitHeading);
  int heading = hitHeading;
  ResetPress();
  if (owner && GetCapture() == owner->m_hWnd) ReleaseCapture();
  if (sort && grid) grid->SortByColumn(heading, FALSE, -1, FALSE);
  if (owner && owner->m_hWnd) owner->Invalidate(FALSE);
  return TRUE;
}

// Ends a press without sorting. A width already dragged stays in effect but is not saved here. The
// capture is released before ResetPress, which clears the flag this depends on.
void ObjHeader::OnCancelMode() {
  if (captured && owner && GetCapture() == owner->m_hWnd) ReleaseCapture();
  ResetPress();
  Repaint();
}
