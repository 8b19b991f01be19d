/*
 * Stands between the player's handlers and what they drive: the CD track table with its grid, the
 * position slider, the data CD's play order, the play queues and the finder grids. Nothing here
 * keeps changing state of its own; it lives in the dialog, the grids and the object from theApp().
 * CD rows are counted in the table, so code that selects or marks one in the grid first looks up
 * the grid row showing it. The track grid and slider are looked up afresh on each call and come
 * back null while their window does not exist, which turns the helpers into no-ops or gives zero
 * or empty results.
 */
#include "Halvio/Shell/MainDlgPlayHelpers.h"

#include <algorithm>
#include <ctime>
#include <type_traits>

#include "Halvio/Controls/MusicFinderGrid.h"
#include "Halvio/Controls/VelkSlider.h"
#include "HalvioIds.h"

namespace playui {

CCDTrackGrid* TrackGrid(CControlTestDlg& d) { return d.m_cdTrackGrid.GetSafeHwnd() ? &d.m_cdTrackGrid : nullptr; }

int TrackRows(CControlTestDlg& d) { return d.m_cdTrackTable.GetCount(); }

// The bounds check for the row helpers below: a row of -1 or past the end gives null, which they
// turn into null, -1 or 0.
CCDTrackRecord* TrackRow(CControlTestDlg& d, int row) {
  return row >= 0 && row < TrackRows(d) ? d.m_cdTrackTable.Get(row) : nullptr;
}

CTrackRecord* TrackOfRow(CControlTestDlg& d, int row) {
  CCDTrackRecord* r = TrackRow(d, row);
  return r ? theApp().m_musicTables.m_trackTable.Find(r->trackId) : nullptr;
}

// Track number 1 gives position 0; a missing row or a number of 0 or less gives -1, which no real
// position can equal.
int PlayerPosition(CControlTestDlg& d, int row) {
  CCDTrackRecord* r = TrackRow(d, row);
  return r && r->cdTrackNumber > 0 ? r->cdTrackNumber - 1 : -1;
}

int RowSeconds(CControlTestDlg& d, int row) {
  CCDTrackRecord* r = TrackRow(d, row);
  return r ? r->seconds : 0;
}

namespace {
// The grid row that shows table row `row`, or -1.
int GridRowOf(CCDTrackGrid* g, int row) {
  if (!g) return -1;
  // A grid row's index need not equal its table row, so the match is on record(), the table row it
  // carries.
  for (int i = 0; i < g->RowCount(); ++i)
    if (g->Row(i) && g->Row(i)->record() == row) return i;
  return -1;
}
}  // namespace

std::vector<int> SelectedTrackRows(CControlTestDlg& d) {
  std::vector<int> out;
  CCDTrackGrid* g = TrackGrid(d);
  // The grid can be attached to another table; its record() values would then index the wrong
  // rows.
  if (!g || g->table != &d.m_cdTrackTable) return out;
  for (int i = 0; i < g->RowCount(); ++i)
    if (ObjRow* r = g->Row(i); r && r->selected && r->record() < TrackRows(d)) out.push_back(r->record());
  return out;
}

void SetTrackListCurrent(CControlTestDlg& d, int row) {
  CCDTrackGrid* g = TrackGrid(d);
  const int gridRow = GridRowOf(g, row);
  // A row the grid does not show leaves the current selection as it was.
  if (gridRow >= 0) g->SetCurSel(gridRow);
}

void MarkPlayingRow(CControlTestDlg& d, int row) {
  CCDTrackGrid* g = TrackGrid(d);
  if (!g) return;
  const int gridRow = row < 0 ? -1 : GridRowOf(g, row);
  // Repaints only when the mark really moves, so repeated calls for the same row cost no redraw.
  if (g->m_playingRow != gridRow) {
    g->m_playingRow = gridRow;
    g->Invalidate(FALSE);
  }
}

void RefreshTrackList(CControlTestDlg& d) {
  CCDTrackGrid* g = TrackGrid(d);
  if (!g || g->table != &d.m_cdTrackTable) return;
  g->Refresh(FALSE);
  g->Invalidate(FALSE);
}

namespace {
CVelkSlider* Bar(CControlTestDlg& d) { return d.m_positionSlider.GetSafeHwnd() ? &d.m_positionSlider : nullptr; }
}  // namespace

std::string DiscUniqueId() {
  CCDPlayer& player = theApp().m_cdPlayer;
  std::vector<CDTrackInfo> toc;
  // Without an audio interface or a readable track table the id stays empty, as it does for a disc
  // holding data tracks only.
  if (!player.Audio() || player.Audio()->GetTrackTable(toc) != S_OK) return {};
  std::vector<std::uint32_t> lengths;
  for (const auto& t : toc)
    if (t.audio) lengths.push_back(static_cast<std::uint32_t>(t.length));
  if (lengths.empty()) return {};
  return CVelkMusicTables::ComputeAlbumUniqueID(static_cast<int>(lengths.size()), lengths.data());
}

void SetPositionBar(CControlTestDlg& d, int length, int position, bool show) {
  CVelkSlider* s = Bar(d);
  if (!s) return;
  s->m_min = 0;
  s->m_max = length < 0 ? 0 : length;
  // The position is held within 0 and the length: length 200 with position 250 gives 200, and a
  // negative length makes both 0. The thumb is computed afterwards because it depends on these
  // fields.
  s->m_pos = position < 0 ? 0 : (position > s->m_max ? s->m_max : position);
  s->ComputeThumb();
  s->Invalidate(FALSE);
  if (show) s->ShowWindow(SW_SHOW);
}

void HidePositionBar(CControlTestDlg& d) {
  if (CVelkSlider* s = Bar(d)) s->ShowWindow(SW_HIDE);
}

int PositionBarPos(CControlTestDlg& d) {
  CVelkSlider* s = Bar(d);
  return s ? s->m_pos : 0;
}

int PositionBarLength(CControlTestDlg& d) {
  CVelkSlider* s = Bar(d);
  return s ? s->m_max : 0;
}

bool IsEarlyPress(CControlTestDlg& d, UINT id) {
  CVlkButton* b = d.Button(id);
  return b && b->m_enableAuto && b->m_ticksHeld < b->m_delay;
}

const MediaInfo* DataCDFile(CControlTestDlg& d, int position) {
  if (position < 0 || position >= static_cast<int>(d.m_dataCDPlayOrder.size())) return nullptr;
  // Two lookups: the position picks an entry of the play order, and that entry is an index into
  // the found files. Both are range-checked, so an order entry that no longer fits the list gives
  // null.
  const int index = d.m_dataCDPlayOrder[static_cast<std::size_t>(position)];
  return index >= 0 && index < static_cast<int>(d.m_dataCDFound.size()) ? &d.m_dataCDFound[static_cast<std::size_t>(index)]
                                                                       : nullptr;
}

// Starts the data CD's file at `position` of its order from `start` seconds with a scan rate.
void StartDataCDFile(CControlTestDlg& d, int position, double start, int scan) {
  const MediaInfo* f = DataCDFile(d, position);
  if (!f) return;
  theApp().m_playState = play::kStarting;
  // A start beyond the end is cut to the duration for the bar only: for a 180-second file, 200.0
  // shows 180, while PlayMediaFile still receives 200.0.
  SetPositionBar(d, f->duration, start > f->duration ? f->duration : static_cast<int>(start), true);
  d.m_playType = f->mediaType;
  d.m_playPath = f->fileName;
  d.PlayMediaFile(f->fileName.c_str(), 0, f->mediaType, start, scan);
  SelectDataCDRow(d, position);
}

std::int32_t Now() { return static_cast<std::int32_t>(std::time(nullptr)); }

bool AnalogRecording(CControlTestDlg& d) { return d.m_analogCD && theApp().m_recording; }

int CheckedTracks(CControlTestDlg& d) {
  int n = 0;
  for (int i = 0; i < TrackRows(d); ++i)
    if (TrackRow(d, i)->check == 1) ++n;
  return n;
}

bool CheckAllAllowed(CControlTestDlg& d) {
  return TrackRows(d) > 0 && (d.m_trackInfoState == 0 || CheckedTracks(d) > 0);
}

bool RecordAllowed(CControlTestDlg& d) {
  auto& app = theApp();
  return TrackRows(d) > 0 && (CheckedTracks(d) > 0 || app.m_recording) &&
         !(d.m_analogCD && app.m_playState != play::kStopped);
}

void PlayingQueueChanged(CControlTestDlg& d) {
  // Playing now saves the table itself as it refreshes.
  if (d.m_finderView == 6) {
    d.RefreshPlayingNow();
    return;
  }
  theApp().PlayingTableChanged();
  d.SelectPlayingRow(0);
}

void StartSelectionAt(int i) {
  auto& app = theApp();
  // With i = 3 in a shuffled mode, entries 0 and 3 change places and entry 0 is current; otherwise
  // the order stays and entry 3 becomes current.
  if (play::IsShuffledMode(app.m_filePlayMode)) {
    app.SetPlayQueueIndex(0, -1);
    app.SwapSelectionEntries(0, i);
  } else {
    app.SetPlayQueueIndex(i, -1);
  }
}

// Artists and composers both open view 3 and differ only in `from`, which DrillDown needs to tell
// them apart. Kinds not listed keep the -1 defaults.
Opening OpenedBy(int viewKind) {
  switch (viewKind) {
    case 0: return {1, finder::kCategory};
    case 2: return {3, finder::kArtist};
    case 3: return {3, finder::kComposer};
    case 4: return {4, finder::kAlbum};
    default: return {};
  }
}

void WriteTrail(const finder::TrailEntry& e, bool push) {
  auto& app = theApp();
  constexpr int kRoom = static_cast<int>(std::extent_v<decltype(CControlTestApp::m_finderTrail)>);
  if (!push) app.m_finderTrailDepth = 0;
  // The room is taken from the array's own size; once the trail is full, a pushed entry is dropped
  // and the depth stays.
  if (app.m_finderTrailDepth < kRoom) app.m_finderTrail[app.m_finderTrailDepth++] = e;
}

void SubView(CMusicFinderGrid& g, finder::Build b, int id, bool build, const std::string& prefix) {
  using B = finder::Build;
  using Op = void (CMusicFinderGrid::*)(int, const char*, const char*);
  struct Kind {
    B b;
    Op build, show;
    const char* rows;
  };
  // Pairs each build kind with its build and show methods and the word for its rows. A kind absent
  // from the table does nothing.
  static const Kind kKinds[] = {
      {B::ArtistsOfCategory, &CMusicFinderGrid::buildArtistTableByCategory, &CMusicFinderGrid::showArtistTableByCategory, "Artist"},
      {B::ComposersOfCategory, &CMusicFinderGrid::buildComposerTableByCategory, &CMusicFinderGrid::showComposerTableByCategory, "Composer"},
      {B::AlbumsOfArtist, &CMusicFinderGrid::buildAlbumTableByArtist, &CMusicFinderGrid::showAlbumTableByArtist, "Album"},
      {B::AlbumsOfComposer, &CMusicFinderGrid::buildAlbumTableByComposer, &CMusicFinderGrid::showAlbumTableByComposer, "Album"},
      {B::AlbumsOfCategory, &CMusicFinderGrid::buildAlbumTableByCategory, &CMusicFinderGrid::showAlbumTableByCategory, "Album"},
      {B::TracksOfAlbum, &CMusicFinderGrid::buildTrackTableByAlbum, &CMusicFinderGrid::showTrackTableByAlbum, "Track"},
      {B::TracksOfCategory, &CMusicFinderGrid::buildTrackTableByCategory, &CMusicFinderGrid::showTrackTableByCategory, "Track"},
      {B::TracksOfComposer, &CMusicFinderGrid::buildTrackTableByComposer, &CMusicFinderGrid::showTrackTableByComposer, "Track"},
      {B::TracksOfArtist, &CMusicFinderGrid::buildTrackTableByArtist, &CMusicFinderGrid::showTrackTableByArtist, "Track"},
  };
  for (const Kind& k : kKinds)
    if (k.b == b) {
      // The prefix "Sub" with "Album" rows gives "SubAlbumSort" and "SubAlbumInfo". Both strings
      // are locals, so the pointers passed on are valid only during the call.
      const std::string sort = prefix + k.rows + "Sort", info = prefix + k.rows + "Info";
      (g.*(build ? k.build : k.show))(id, sort.c_str(), info.c_str());
      return;
    }
}

void SetPainter(CMusicFinderGrid& g) {
  if (ObjHeading* h = g.header.columns.at(0)) h->cellPainter = &CMusicFinderGrid::DrawPlayingCell;
}

const char* HeadingKey(CMusicFinderGrid& g) {
  ObjHeading* h = g.header.columns.at(1);
  // The pointer belongs to the heading's key and must not be kept after that key changes or the
  // heading goes.
  return h ? h->key.c_str() : nullptr;
}

void KeepCurrentRowShown(CMusicFinderGrid& g) {
  const int count = g.RowCount();
  // An empty list keeps no row; setting none again at every tick would also cancel the
  // window's tooltips at every tick (setting the current row closes a shown tip).
  if (count == 0 && g.currentRow < 0) return;
  // With 10 rows, a current row of -1 becomes 0 and 12 becomes 9. A list just emptied gives -1,
  // which clears the current row once; the return above then ends later calls.
  const int row = std::min(std::max(g.currentRow, 0), count - 1);
  const bool noTop = g.topRow < 0 || g.topRow >= count;
  // With 20 rows and 8 to a page, a top row of 15 reaches 23 and triggers the call; a top row of
  // 12 ends exactly at 20 and is left alone.
  if (noTop || (g.topRow + g.pageRows > count && count > g.pageRows)) g.SetCurSel(row);
}

}  // namespace playui
