/*
 * Gives the CD, AM/FM and web station lists their own behaviour on top of the common grid: cell
 * drawing, check clicks, edit rules, menus and tool tips. Editing and sorting stay in the grid,
 * while commands that reach beyond the list are posted to the parent or handed to GridOwner(). The
 * two station grids share one menu through CStationMenuGrid and prune it in PrepareMenu. Rows are
 * what the list shows, whereas the table also holds stations hidden by a search, so each method
 * has to choose the right one. The tips rely on m_lastMouse holding the pointer's client position.
 */
#include "Halvio/Controls/StationGrids.h"

#include <cstdio>

#include "Halvio/Controls/ControlsApp.h"
#include "Halvio/Controls/Dib.h"
#include "Halvio/Controls/GridOwner.h"
#include "Halvio/Controls/LinkText.h"
#include "Halvio/Controls/MusicFinderGrid.h"
#include "Halvio/Library/MusicTables.h"
#include "Halvio/Persistio/PersistTable.h"
#include "HalvioIds.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Resources.h"

namespace {

// Draws the bitmap at its own size with its top left corner at x, y. A null bitmap draws nothing,
// so the grids' bitmap members may stay unset.
void DrawAt(CDC* dc, CDib* dib, int x, int y) {
  if (!dib || !dc) return;
  CSize size = dib->GetSize();
  CRect dst(x, y, x + size.cx, y + size.cy);
  dib->Draw(dc, &dst);
}

// Moves the left edge of the focus past the first column, working on a copy so that the caller's
// rectangle is unchanged. With a first heading 40 wide and a rectangle starting at 0, the focus
// starts at 41. The call names ObjGrid because the grids' own DrawFocus leads here and would
// recurse.
void FocusRightOfHeadingZero(ObjGrid* grid, CDC* dc, CRect* rect) {
  if (!rect) return;
  CRect r = *rect;
  if (ObjHeading* h = grid->header.columns.at(0)) r.left += h->width + 1;
  grid->ObjGrid::DrawFocus(dc, &r);
}

char* Copy(char* buffer, const std::string& text) {
  if (!buffer) return nullptr;
  // Emptied first so that old text cannot remain in the buffer.
  buffer[0] = '\0';
  return CopyTipText(buffer, GRID_TIP_BUFFER, text);
}

}  // namespace

// ---- CD track grid ---------------------------------------------------------------------------

CCDTrackGrid::CCDTrackGrid() { m_lastMouse = POINT{0, 0}; }

// Right edge of the check column in client coordinates, which moves with horizontal scrolling:
// left 0, hScroll 10 and a heading 50 wide give 40. Without a heading the column has no width.
int CCDTrackGrid::CheckRight() const {
  ObjHeading* h = header.columns.at(0);
  return h ? left - hScroll + h->width : left - hScroll;
}

// Clears the marks of the rows. A check value of 2 is a state that neither the bulk commands nor a
// click changes; it has a bitmap of its own.
void CCDTrackGrid::UncheckAll() {
  for (int i = 0; i < RowCount(); ++i)
    if (auto* r = static_cast<CCDTrackRecord*>(RowRecord(i)); r && r->check != 2) r->check = 0;
  InvalidateOwner();
}

// Returns the number of rows that hold 1 afterwards. Rows with 2 are skipped and not counted, so
// the result can be lower than the row count and agrees with GetCheckedCount.
int CCDTrackGrid::CheckAll() {
  int n = 0;
  for (int i = 0; i < RowCount(); ++i)
    if (auto* r = static_cast<CCDTrackRecord*>(RowRecord(i))) {
      if (r->check != 2) r->check = 1;
      n += r->check == 1;
    }
  InvalidateOwner();
  return n;
}

int CCDTrackGrid::GetCheckedCount() {
  int n = 0;
  for (int i = 0; i < RowCount(); ++i)
    if (auto* r = static_cast<CCDTrackRecord*>(RowRecord(i)); r && r->check == 1) ++n;
  return n;
}

void CCDTrackGrid::DrawCheckCell(ObjGrid* grid, CDC* dc, CRect* cell, CRecord* record, int row, int) {
  // This is a static callback, so the grid's own members are reached through the cast; any other
  // kind of grid draws nothing.
  auto* self = dynamic_cast<CCDTrackGrid*>(grid);
  if (!self || !dc || !cell) return;
  // The fill reaches one pixel above and to the right of the cell and two below it, so it also
  // covers what was drawn along the edges.
  dc->FillRect(CRect(cell->left, cell->top - 1, cell->right + 1, cell->bottom + 2), &ControlsApp()->m_editBrush);
  if (auto* r = static_cast<CCDTrackRecord*>(record)) {
    CDib* mark = r->check == 1 ? self->m_mark1Bitmap : r->check == 2 ? self->m_mark2Bitmap : self->m_mark0Bitmap;
    DrawAt(dc, mark, cell->left + 7, cell->top + 1);
  }
  // The playing mark has its place to the right of the check mark, at offset 25 against 7, so both
  // can show in one cell. A playing row of -1 means none.
  if (self->m_playingRow >= 0 && self->m_playingRow == row) DrawAt(dc, self->m_playingBitmap, cell->left + 25, cell->top + 1);
  // While the button is held, the pressed row shows a focus frame around its check cell. ObjGrid's
  // version is called by name because this class's DrawFocus would shift the frame out of the
  // first column.
  if (row == self->m_pressedRow && row >= 0) {
    ObjHeading* h = grid->header.columns.at(0);
    CRect focus(cell->left, cell->top, cell->left + (h ? h->width : 0), cell->top + grid->rowHeight);
    grid->ObjGrid::DrawFocus(dc, &focus);
  }
}

// The row under a client y; -1 on the bar and below the last row (no clamping to it).
int CCDTrackGrid::CheckRowAt(int y) {
  if (y < top || rowHeight <= 0) return -1;
  return RowFromLine(topRow + (y - top) / rowHeight, nullptr);
}

// First half of a check click. It notes the row and changes no mark; OnCellLButtonUp decides. A
// press right of the check column returns FALSE, and one inside it returns TRUE even where there
// is no row.
BOOL CCDTrackGrid::OnCellLButtonDown(UINT, int x, int y) {
  // Stored before any test, since the release compares against the point of the latest press
  // wherever it was.
  m_pressPoint = POINT{x, y};
  if (x > CheckRight()) return FALSE;
  int row = CheckRowAt(y);
  if (row >= 0) {
    m_pressedRow = row;
    // With the mouse captured, the release arrives here even when the pointer has left the grid,
    // so m_pressedRow cannot stay set.
    SetCapture();
    Invalidate(FALSE);
  }
  return TRUE;
}

// Second half of a check click. The mark toggles only if press and release both lie in the client
// area, within the check column and on the same row; dragging to another row before letting go
// cancels the click.
BOOL CCDTrackGrid::OnCellLButtonUp(UINT, int x, int y) {
  if (GetCapture() == this) ReleaseCapture();
  CRect client;
  GetClientRect(&client);
  int right = CheckRight();
  bool inside = client.PtInRect(CPoint(m_pressPoint)) && client.PtInRect(CPoint(x, y));
  int releaseRow = CheckRowAt(y);
  // CheckRowAt gives -1 where there is no row, which never equals a pressed row of 0 or more, so a
  // release below the last row cancels as well.
  if (m_pressedRow >= 0 && inside && m_pressPoint.x <= right && x <= right && releaseRow == m_pressedRow) {
    if (auto* r = static_cast<CCDTrackRecord*>(RowRecord(m_pressedRow))) {
      CTrackRecord* track = MusicTables() ? MusicTables()->m_trackTable.Find(r->trackId) : nullptr;
      // A track that is gone still toggles its mark; only its file state is unknown.
      bool exists = track && track->RefreshFileState() != 0;
      // A value of 2 is not toggled, though the parent is still notified below. The status is set
      // only when the mark goes on and the file state was found to be nonzero.
      if (r->check != 2) {
        r->check = r->check == 1 ? 0 : 1;
        if (r->check == 1 && exists) r->status = 0x2000;
      }
    }
    NotifyParent(GRID_NOTIFY_SELCHANGE);
    Invalidate(FALSE);
    m_pressedRow = -1;
    return TRUE;
  }
  // A cancelled click forgets the row and repaints, which removes the pressed frame.
  if (m_pressedRow >= 0) {
    m_pressedRow = -1;
    Invalidate(FALSE);
  }
  return FALSE;
}

// After an edit, follows the row's track id to the track and from there to its album, and marks
// that album as edited by the user. If any step finds nothing, no album is marked.
void CCDTrackGrid::OnUpdateColumn(int) {
  auto* r = static_cast<CCDTrackRecord*>(EditedRecord());
  CVelkMusicTables* lib = MusicTables();
  if (!r || !lib) return;
  CTrackRecord* track = lib->m_trackTable.Find(r->trackId);
  CAlbumRecord* album = track ? lib->m_albumTable.Find(track->album) : nullptr;
  if (album) lib->MarkAlbumUserEdited(album);
}

BOOL CCDTrackGrid::IsColumnEditable(int column, CRecord* record) { return record && column == 1; }

void CCDTrackGrid::DrawFocus(CDC* dc, CRect* rect) { FocusRightOfHeadingZero(this, dc, rect); }

// Column 0 holds the check marks and offers no menu.
BOOL CCDTrackGrid::HasPopupMenu() { return m_menuColumn != 0; }

std::string CCDTrackGrid::ToolTipText(int row) {
  // No tip while a column is being resized or while the pointer is over the heading bar.
  if (header.resizing || m_lastMouse.y < header.height) return {};
  // The whole check column shares one hint about what the mark does; to its right the tip
  // describes the track of the row, and is empty if the track is not in the library.
  if (m_lastMouse.x < CheckRight()) return LoadStringResource(IDS_SELECTS_TRACK_FOR_RECORDING);
  auto* r = static_cast<CCDTrackRecord*>(RowRecord(row));
  CTrackRecord* track = r && MusicTables() ? MusicTables()->m_trackTable.Find(r->trackId) : nullptr;
  return track ? track->GetInfoText() : std::string();
}

char* CCDTrackGrid::GetToolTipText(char* buffer, int row) { return Copy(buffer, ToolTipText(row)); }

BOOL CCDTrackGrid::OnMenuCommand(UINT id) {
  switch (id) {
    case ID_GRID_EDIT_ENTRY: EditEntry(); return TRUE;
    // Posted, so the parent acts only after this handler has returned.
    case ID_GRID_PLAY_SELECTION: PostParentCommand(IDC_PLAY_SELECTION); return TRUE;
    default: return FALSE;
  }
}

BOOL CCDTrackGrid::OnUpdateMenuItem(UINT id, GridMenuItemState* state) {
  switch (id) {
    case ID_GRID_EDIT_ENTRY: state->enabled = CanEditEntry(); return TRUE;
    case ID_GRID_PLAY_SELECTION: state->enabled = GetSelectedCount() != 0; return TRUE;
    default: return CGridControl::OnUpdateMenuItem(id, state);
  }
}

// ---- station commands ------------------------------------------------------------------------

BOOL CStationMenuGrid::OnMenuCommand(UINT id) {
  // Editing and sorting are done by the grid itself, the link and the presets go straight to their
  // targets, and the rest is posted to the parent. FALSE tells the caller that the id is not one
  // of these.
  switch (id) {
    case ID_GRID_EDIT_ENTRY: EditEntry(); return TRUE;
    case ID_GRID_PLAY_SELECTION: PostParentCommand(IDC_PLAY_SELECTION); return TRUE;
    case ID_GRID_EDIT_STATION: PostParentCommand(IDC_EDIT_STATION); return TRUE;
    case ID_GRID_ADD_STATION: PostParentCommand(IDC_UNCHECK_ALL); return TRUE;
    case ID_GRID_DELETE_STATION: PostParentCommand(IDC_DELETE_STATION); return TRUE;
    case ID_GRID_STATION_INFO:
      // Only the link control opens the address, so only its schemes are ever opened.
      if (auto* link = dynamic_cast<CStaticLink*>(GridOwner()->GetStationInfoLink()); link && link->IsWindowEnabled())
        link->SendMessage(WM_LBUTTONDOWN, 0, 0);
      return TRUE;
    case ID_GRID_SORT_ASCENDING:
    case ID_GRID_SORT_DESCENDING:
      // Sorts by the heading that was hit, not by a fixed column; the third argument is 0 for
      // ascending and 1 for descending.
      SortByColumn(header.hitHeading, FALSE, id == ID_GRID_SORT_ASCENDING ? 0 : 1, FALSE);
      return TRUE;
    default:
      // Six consecutive ids stand for presets 1 to 6: ID_GRID_PRESET1 + 2 becomes preset 3.
      if (id >= ID_GRID_PRESET1 && id < ID_GRID_PRESET1 + 6) {
        GridOwner()->OnSetPreset2(static_cast<int>(id - ID_GRID_PRESET1) + 1, 0);
        return TRUE;
      }
      return FALSE;
  }
}

BOOL CStationMenuGrid::OnUpdateMenuItem(UINT id, GridMenuItemState* state) {
  switch (id) {
    case ID_GRID_EDIT_ENTRY: state->enabled = CanEditEntry(); return TRUE;
    case ID_GRID_PLAY_SELECTION: state->enabled = GetSelectedCount() != 0; return TRUE;
    case ID_GRID_EDIT_STATION:
    case ID_GRID_ADD_STATION:
    case ID_GRID_DELETE_STATION:
    case ID_GRID_SORT_ASCENDING:
    // These commands are reported as handled without touching the state, so they keep whatever
    // enabled value the caller passed in.
    case ID_GRID_SORT_DESCENDING: return TRUE;
    case ID_GRID_STATION_INFO: {
      CWnd* link = GridOwner()->GetStationInfoLink();
      // Uses the same condition as the command itself, so the item is not offered when the link
      // would not react.
      state->enabled = link && link->IsWindowEnabled();
      return TRUE;
    }
    default: return CGridControl::OnUpdateMenuItem(id, state);
  }
}

void CStationMenuGrid::OnDeleteKey() {
  if (CWnd* parent = GetParent()) parent->PostMessage(WM_DELETE_SELECTION, 0, 0);
}

// Returns true only if it removed entries, which lets a caller skip pruning of its own. A pressRow
// of -1 leaves the menu whole; another value that is not a valid row removes the five entries.
bool CStationMenuGrid::PrepareNoRow(CMenu* menu) {
  if (!menu || pressRow == -1 || IsPressRowValid()) return false;
  // Runs from the highest position to the lowest, because each deletion moves the later entries
  // up. Deleting 0 first would turn the old entry 1 into entry 0 and the next deletions would hit
  // the wrong ones.
  for (UINT position : {6u, 5u, 2u, 1u, 0u}) menu->DeleteMenu(position, MF_BYPOSITION);
  return true;
}

// ---- AM/FM station grid ----------------------------------------------------------------------

BOOL CStationGrid::HasPopupMenu() { return m_menuColumn != 0; }

void CStationGrid::PrepareMenu(CMenu* menu, UINT, BOOL) { PrepareNoRow(menu); }

// Columns 0, 1 and 3 are fixed; the others can be edited as long as the row has a record.
BOOL CStationGrid::IsColumnEditable(int column, CRecord* record) {
  return record && column != 0 && column != 1 && column != 3;
}

void CStationGrid::FillEditCombo(CComboBox* combo) { GridOwner()->FillRadioCategoryCombo(combo); }

void CStationGrid::DrawFocus(CDC* dc, CRect* rect) { FocusRightOfHeadingZero(this, dc, rect); }

void CStationGrid::DrawSignalCell(ObjGrid* grid, CDC* dc, CRect* cell, CRecord* record, int, int) {
  auto* self = dynamic_cast<CStationGrid*>(grid);
  if (!self || !cell) return;
  // Only a strength of exactly 2 gets the bitmap; other values leave the cell to whatever was
  // drawn before.
  if (auto* s = static_cast<CStationRecord*>(record); s && s->signalStrength == 2)
    DrawAt(dc, self->m_signalBitmap, cell->left + 2, cell->top + 1);
}

// Clears the presets of one band only, so the other band keeps its numbers. Frequencies are in kHz
// and 70000 divides the bands: 101100 belongs to FM, 1010 to AM. It goes through the table, which
// also reaches stations without a visible row.
void CStationGrid::ClearPresets(BOOL fm) {
  if (!table) return;
  for (int i = 0; i < table->GetCount(); ++i) {
    auto* s = static_cast<CStationRecord*>(table->GetAt(i));
    if (s && (fm ? s->frequency >= 70000 : s->frequency < 70000)) s->preset = 0;
  }
}

// Searches the table, so it can return a station that has no row at the moment. Null means no
// table or no match; with duplicates the first one wins.
CStationRecord* CStationGrid::FindStation(int frequency) {
  if (!table) return nullptr;
  for (int i = 0; i < table->GetCount(); ++i)
    if (auto* s = static_cast<CStationRecord*>(table->GetAt(i)); s && s->frequency == frequency) return s;
  return nullptr;
}

// Searches the rows, since only a row can become current. If the frequency is not on show,
// currentRow stays -1 and ShowCurrentRow runs with no selection.
void CStationGrid::SelectFrequency(int frequency) {
  currentRow = -1;
  for (int i = 0; i < RowCount(); ++i)
    if (auto* s = static_cast<CStationRecord*>(RowRecord(i)); s && s->frequency == frequency) {
      currentRow = i;
      break;
    }
  ShowCurrentRow();
}

std::string CStationGrid::ToolTipText(int row) {
  if (m_lastMouse.y < header.height) return LoadStringResource(IDS_SORT_UP_OR_DOWN);
  ObjHeading* h0 = header.columns.at(0);
  // Adding hScroll turns the client position into one within the full row width, so the test still
  // fits the first column after scrolling.
  if (m_lastMouse.x + hScroll < (h0 ? h0->width : 0)) return LoadStringResource(IDS_SIGNAL_STRENGTH);
  auto* s = static_cast<CStationRecord*>(RowRecord(row));
  if (!s) return {};
  std::string text;
  if (s->frequency <= 70000) {
    text = FormatResource(IDS_TIP_AM_STATION, s->frequency);
  } else {
    int region = GridOwner()->GetCountryCode();
    // Converts kHz to MHz: 101100 becomes 101.1.
    double mhz = s->frequency * 0.001;
    if (region == 1 || region == 3) {
      text = FormatResource(IDS_TIP_FM_STATION, mhz);
    } else if (region == 2) {
      char b[32];
      // Two decimals for region 2, so 87500 reads "87.50 FM". A region other than 1, 2 or 3 adds
      // no frequency to the tip.
      std::snprintf(b, sizeof(b), "%.2f FM", mhz);
      text = b;
    }
  }
  // A preset of 0 means none. Preset and call sign share one phrase when both are present, and
  // each has its own when it stands alone.
  if (s->preset)
    text += s->callSign.empty() ? FormatResource(IDS_TIP_PRESET, s->preset) : FormatResource(IDS_TIP_PRESET_CALL_SIGN, s->preset, s->callSign.c_str());
  else if (!s->callSign.empty())
    text += FormatResource(IDS_TIP_CALL_SIGN, s->callSign.c_str());
  if (!s->Name().empty()) text += FormatResource(IDS_TIP_NAME, s->Name().c_str());
  if (!s->Location().empty()) text += FormatResource(IDS_TIP_LOCATION, s->Location().c_str());
  if (!s->category.empty()) text += FormatResource(IDS_TIP_STATION_TYPE, s->category.c_str());
  if (!s->Other().empty()) text += FormatResource(IDS_TIP_OTHER, s->Other().c_str());
  if (!s->HomePage().empty()) text += "\nHome page: " + s->HomePage();
  return text;
}

char* CStationGrid::GetToolTipText(char* buffer, int row) {
  if (header.resizing) return nullptr;  // the buffer stays as it is
  return Copy(buffer, ToolTipText(row));
}

// ---- web station grid ------------------------------------------------------------------------

void CWebStationGrid::PrepareMenu(CMenu* menu, UINT, BOOL) {
  // If the row entries are already gone, the positions below would name other commands, so nothing
  // more is removed.
  if (PrepareNoRow(menu)) return;
  auto* w = static_cast<CWebStationRecord*>(IsPressRowValid() ? RowRecord(pressRow) : nullptr);
  // A station that comes from a supplier loses the first two entries, the higher position first so
  // that the lower one keeps its place.
  if (menu && w && !w->supplier.empty()) {
    menu->DeleteMenu(1, MF_BYPOSITION);
    menu->DeleteMenu(0, MF_BYPOSITION);
  }
}

// Column 1 is fixed for every station and column 4 is open for every station. The other columns
// can be edited only when the station has no supplier.
BOOL CWebStationGrid::IsColumnEditable(int column, CRecord* record) {
  auto* w = static_cast<CWebStationRecord*>(record);
  if (!w || column == 1) return FALSE;
  return column == 4 || w->supplier.empty();
}

void CWebStationGrid::FillEditCombo(CComboBox* combo) { GridOwner()->FillRadioCategoryCombo(combo); }

// Unlike the AM/FM grid, the focus covers the full rectangle, first column included.
void CWebStationGrid::DrawFocus(CDC* dc, CRect* rect) { ObjGrid::DrawFocus(dc, rect); }

void CWebStationGrid::ClearPresets() {
  // Every station, shown or hidden by a search: two stations never claim one preset.
  if (!table) return;
  for (int i = 0; i < table->GetCount(); ++i)
    if (auto* w = static_cast<CWebStationRecord*>(table->GetAt(i))) w->preset = 0;
}

// Compares record addresses, not contents, so the pointer must come from the same table. A null
// station or one without a row clears the selection.
void CWebStationGrid::SelectStation(CWebStationRecord* station) {
  currentRow = -1;
  for (int i = 0; i < RowCount() && station; ++i)
    if (RowRecord(i) == station) {
      currentRow = i;
      break;
    }
  ShowCurrentRow();
}

std::string CWebStationGrid::ToolTipText(int row) {
  if (header.resizing) return {};
  if (m_lastMouse.y < header.height) return LoadStringResource(IDS_SORT_UP_OR_DOWN);
  auto* w = static_cast<CWebStationRecord*>(row >= 0 && row < RowCount() ? RowRecord(row) : nullptr);
  if (!w) return {};
  // The tip of a supplied station names the supplier in place of the address.
  std::string address = w->supplier.empty() ? w->url : "Supplied by " + w->supplier;
  std::string text = w->preset ? FormatResource(IDS_TIP_WEB_PRESET, w->name.c_str(), w->preset, address.c_str())
                               : FormatResource(IDS_TIP_WEB_STATION, w->name.c_str(), address.c_str());
  if (!w->Category().empty()) text += FormatResource(IDS_TIP_WEB_TYPE, w->Category().c_str());
  if (!w->Location().empty()) text += FormatResource(IDS_TIP_LOCATION, w->Location().c_str());
  if (!w->Other().empty()) text += FormatResource(IDS_TIP_OTHER, w->Other().c_str());
  return text;
}

char* CWebStationGrid::GetToolTipText(char* buffer, int row) { return Copy(buffer, ToolTipText(row)); }
