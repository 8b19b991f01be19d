// Playing from the Music Finder: the selection list from the finder's rows, row selection
// while stopped, double clicks, tracks chosen in the playlist editor, the finder's current row.
#include "Diag.h"
#include "Halvio/Controls/MusicFinderGrid.h"
#include "Halvio/Shell/MainDlgPlayHelpers.h"
#include "Halvio/Shell/PlayingRow.h"
#include "Halvio/Shell/PlaylistEditor.h"
#include "HalvioIds.h"

using namespace playui;

namespace {

RecordId IdOf(void* value) { return static_cast<RecordId>(reinterpret_cast<std::uintptr_t>(value)); }

// The tracks a finder row stands for, by the view kind.
void AddRowTracks(CMusicFinderGrid& g, int row, std::vector<int>& ids) {
  auto& lib = theApp().m_musicTables;
  CRecord* r = g.RowRecord(row);
  if (!r) return;
  dualargv list;
  switch (g.m_viewKind) {
    case FINDER_CATEGORIES: lib.BuildTracksByCategory(list, dynamic_cast<CCategoryRecord*>(r)); break;
    case FINDER_TRACKS:
    case FINDER_PLAYING:
      if (auto* t = dynamic_cast<CTrackRecord*>(r); t && t->HasFile()) ids.push_back(static_cast<int>(t->id));
      return;
    case FINDER_ARTISTS: lib.BuildTracksByArtist(list, dynamic_cast<CArtistRecord*>(r)); break;
    case FINDER_COMPOSERS: lib.BuildTracksByComposer(list, dynamic_cast<CComposerRecord*>(r)); break;
    case FINDER_ALBUMS: lib.BuildTracksByAlbum(list, dynamic_cast<CAlbumRecord*>(r)); break;
    default: return;
  }
  for (int i = 0; i < list.argc(); ++i) ids.push_back(static_cast<int>(IdOf(list.value(i))));
}

void PlayingLook(CControlTestDlg& d) { d.SetPlayButtonLook(TRUE); }

// The finder row found last for the playing track: the timer asks on every tick, and the row is
// checked before the list is searched (it only says where to look first).
int g_playingRowHint = -1;

// The selection list from the finder's rows: all, or the selected ones.
void SelectionFromFinder(CMusicFinderGrid& g, BOOL all) {
  auto& app = theApp();
  app.ClearSelection();
  std::vector<int> ids;
  for (int row = 0; row < g.RowCount(); ++row)
    if (all || (g.Row(row) && g.Row(row)->selected)) AddRowTracks(g, row, ids);
  app.SetSelectionList(ids);
}

// The queue's place of the track shown in row `row` of a Playing now list: the row's own
// place while the entry there is that track, else the track's first place (the list may be
// sorted, and shows a track queued twice once); -1 once the queue no longer holds it.
int QueuePlaceOfRow(int row, int trackId) {
  const PlayQueue& q = theApp().GetPlayQueue(1);
  const int count = static_cast<int>(q.size());
  if (row >= 0 && row < count && q[static_cast<std::size_t>(row)].entry.trackId == trackId) return row;
  for (int i = 0; i < count; ++i)
    if (q[static_cast<std::size_t>(i)].entry.trackId == trackId) return i;
  return -1;
}
int QueuePlaceOfRow(CMusicFinderGrid& g, int row) {
  CRecord* r = g.RowRecord(row);
  return r ? QueuePlaceOfRow(row, static_cast<int>(r->id)) : -1;
}

// The selection list's place of a track row once the list is made from all the rows: tracks
// without a file are left out of it, so the places after one differ from the rows; -1 for a
// row whose track has no file.
int SelectionPlaceOfRow(CMusicFinderGrid& g, int row) {
  auto hasFile = [&](int i) {
    auto* t = dynamic_cast<CTrackRecord*>(g.RowRecord(i));
    return t && t->HasFile();
  };
  if (row < 0 || row >= g.RowCount() || !hasFile(row)) return -1;
  int place = 0;
  for (int i = 0; i < row; ++i) place += hasFile(i) ? 1 : 0;
  return place;
}

}  // namespace

int playui::RowOfTrack(CMusicFinderGrid& g, int view, const CTrackRecord& t, int hint) {
  if (view < 0 || view > 4) return -1;
  const RecordId ids[] = {t.category, t.artist, t.composer, t.album, t.id};
  const RecordId want = ids[view];
  if (!want) return -1;
  const int rows = g.RowCount();
  auto shows = [&](int row) {
    CRecord* r = g.RowRecord(row);
    return r && r->id == want;
  };
  if (hint >= 0 && hint < rows && shows(hint)) return hint;
  for (int row = 0; row < rows; ++row)
    if (shows(row)) return row;
  return -1;
}

int CControlTestDlg::buildSelectedFilePlayList(BOOL all, BOOL treeOnly) {
  auto& app = theApp();
  CommentPrintf("CControlTestDlg::buildSelectedFilePlayList\n");
  if (m_finderView == 5) {
    app.ClearSelection();
    std::vector<QueueEntry> entries;
    CollectPlaylistTreeItems(all ? 0 : -1, &entries, all ? FALSE : TRUE);
    app.SetBothQueues(entries);
    if (treeOnly) return 0;
  } else {
    CMusicFinderGrid* g = FinderList();
    if (!g || g->RowCount() == 0) return 0;
    SelectionFromFinder(*g, all);
  }
  PlayingQueueChanged(*this);
  app.SetPlayQueueIndex(0, -1);
  CommentPrintf("CControlTestDlg::buildSelectedFilePlayList - done\n");
  return 0;
}

void CControlTestDlg::OnSelchangeFinderList() {
  auto& app = theApp();
  CMusicFinderGrid* g = FinderList();
  if (!g) return;
  const int selected = g->GetSelectedCount();
  EnableControl(IDC_PLAY_SELECTION, selected > 0);
  EnableControl(IDC_SET_PRESET, m_finderView != 6 && GetPagePreset() > 0 && selected == 1);
  ShowControl(IDC_DELETE_ITEM, m_finderView != 6);
  if (m_finderView != 5 && m_finderView != 6) EnableControl(IDC_DELETE_ITEM, selected > 0);
  int i = g->currentRow;
  if (i < 0) return;
  if (m_seekNesting) {
    if (CPlaylistEditor* e = app.m_playlistEditor; e && e->GetSafeHwnd())
      if (CTrackRecord* t = app.GetPlayQueueItem(nullptr, 1)) e->SelectPlayingRow(t);
    UpdatePlayStatus();
    EnableFileTransport();
    return;
  }
  if (app.m_page == kPageFiles && app.m_playState == play::kStopped) {
    int p = -1;
    if (g->m_viewKind == FINDER_PLAYING) {
      app.SetPlayQueueIndex(i, 1);
      if (CTrackRecord* t = app.GetPlayQueueItem(nullptr, 1)) app.FindSelectionByTrackId(static_cast<int>(t->id));
    } else if (selected > 0) {
      i = g->GetFirstSelected();
      // The selection list alone: the playing queue is made from it and saved below.
      SelectionFromFinder(*g, selected == 1);
      app.SetPlayQueueIndex(0, -1);
      if (selected > 1) {
        app.SetPlayQueueIndex(0, 1);
        i = 0;
      }
    } else if (m_finderView != 5) {
      // Nothing chosen: both finders show where the playing track is.
      const int playing = FindPlayingRow();
      if (playing >= 0) g->SetCurSel(i = playing);
      if (CPlaylistEditor* e = app.m_playlistEditor; e && e->GetSafeHwnd()) e->Finder().SetCurSel(e->GetPlayingRow());
    }
    CRecord* r = g->RowRecord(i);
    bool found = true;
    switch (m_finderView) {
      case 0: found = r && app.SelectCategoryEntry(static_cast<int>(r->id)); break;
      case 1: found = r && app.SelectArtistEntry(static_cast<int>(r->id)); break;
      case 2: found = r && app.SelectComposerEntry(static_cast<int>(r->id)); break;
      case 3: found = r && app.SelectAlbumEntry(static_cast<int>(r->id)); break;
      case 6: UpdatePlayStatus(); p = i; break;
      default: p = i; break;
    }
    if (found) {
      StartSelectionAt(p < 0 ? app.GetPlayQueueIndex(-1) : p);
      app.CopySelectionToPlaying();
      PlayingQueueChanged(*this);
      UpdatePlayStatus();
    }
  }
  EnableFileTransport();
}

void CControlTestDlg::PlayItemList(const std::vector<QueueEntry>& entries) {
  auto& app = theApp();
  if (app.m_page != kPageFiles) {
    if (app.m_connected) {
      CommentPrintf("Simulating FILE key to VKR\n");
      app.PostRadioMessage(IPCRecord::Build(VM_SimulateKeyType, {{"key", 21}}));
      app.PostRadioMessage(IPCRecord::Build(VM_SimulateKeyType, {{"key", 53}}));
    }
    SetPlayfilePage(FALSE);
  }
  app.SetBothQueues(entries);
  if (play::IsShuffledMode(app.m_filePlayMode)) app.ShuffleSelection(-1, -1);
  PlayingQueueChanged(*this);
  app.m_playState = play::kStarting;
  CTrackRecord* t = app.GetPlayQueueItem(nullptr, 1);
  if (t && t->RefreshFileState()) {
    PlayTrackRecord(static_cast<int>(t->id), 0, 0.0, 0, 0, 0, 1);
    PlayingLook(*this);
    UpdatePlayStatus();
  } else {
    StartPastMissingFile();
  }
}

void CControlTestDlg::RefreshFinderRows() {
  CMusicFinderGrid* g = FinderList();
  if (!g || !g->GetSafeHwnd() || g->IsEditing()) return;
  g->Rebuild();
  if (theApp().m_page == kPageFiles && m_finderView != 5) EnableControl(IDC_PLAY_SELECTION, g->GetSelectedCount() > 0);
}

int CControlTestDlg::FindPlayingRow() {
  auto& app = theApp();
  if (app.m_page != kPageFiles || m_finderView == 5) return -1;
  if (app.GetPlayQueueIndex(1) < 0) app.SetPlayQueueIndex(0, 1);
  CTrackRecord* t = app.GetPlayQueueItem(nullptr, 1);
  CMusicFinderGrid* g = FinderList();
  if (!t || !g) return -1;
  const int rows = g->RowCount();
  if (m_finderView == 6) {
    const int i = app.GetPlayQueueIndex(1);
    return i < rows ? i : -1;
  }
  return g_playingRowHint = RowOfTrack(*g, m_finderView, *t, g_playingRowHint);
}

void CControlTestDlg::SelectTrackRow(int trackId) {
  auto& app = theApp();
  CTrackRecord* t = app.m_musicTables.m_trackTable.Find(static_cast<RecordId>(trackId));
  if (!t) return;
  CMusicFinderGrid* g = FinderList();
  if (g && m_finderView == 6) {
    g->SetCurSel(app.GetPlayQueueIndex(1));
  } else if (const int row = g ? RowOfTrack(*g, m_finderView, *t, g_playingRowHint) : -1; row >= 0) {
    g->SetCurSel(row);
  }
  if (CPlaylistEditor* e = app.m_playlistEditor) e->SelectPlayingRow(t);
}

namespace {

// Starts the chosen track, or beeps and says so when its file has gone.
void PlayOrReportMissing(CControlTestDlg& d, CTrackRecord& t) {
  if (t.RefreshFileState()) {
    PlayingLook(d);
    d.UpdatePlayStatus();
    d.PlayTrackRecord(static_cast<int>(t.id), 0, 0.0, 0, 0, 0, 1);
  } else {
    MessageBeep(0);
    d.StopPlay(FALSE, FALSE);
    d.SetLabelText(IDC_DISPLAY_ALBUM, "Error: file not found");
  }
}

}  // namespace

// Plays the queue's entry at `index` after a double click or Play Selection in Playing now.
void CControlTestDlg::PlayCurrentQueueEntry(int index) {
  auto& app = theApp();
  if (index < 0) return;
  app.SetPlayQueueIndex(index, 1);
  CommentPrintf("m_FilePlayIndex = %d\n", index);
  app.m_playState = play::kStarting;
  CTrackRecord* t = app.GetPlayQueueItem(nullptr, 1);
  if (!t || !t->HasFile()) return;
  app.FindSelectionByTrackId(static_cast<int>(t->id));
  PlayOrReportMissing(*this, *t);
}

void CControlTestDlg::OnDblclkFinderList() {
  auto& app = theApp();
  CMusicFinderGrid* g = FinderList();
  if (!g || g->RowCount() == 0) return;
  const int r = g->pressRow;
  if (g->m_viewKind == FINDER_TRACKS) {
    const int place = SelectionPlaceOfRow(*g, r);
    buildSelectedFilePlayList(TRUE, FALSE);
    SelectPreset(0, TRUE, FALSE);
    // A queue built from the finder is shuffled afresh.
    app.m_queueShuffled = 0;
    // A track without a file starts nothing: never another track in its place.
    if (place < 0) {
      EnableFileTransport();
      return;
    }
    StartSelectionAt(place);
    app.CopySelectionToPlaying();
    PlayingQueueChanged(*this);
    app.m_playState = play::kStarting;
    CTrackRecord* t = app.GetPlayQueueItem(nullptr, -1);
    if (t && t->HasFile()) {
      app.ShufflePlaying(-1, -1);
      app.FindPlayingByTrackId(static_cast<int>(t->id));
      PlayOrReportMissing(*this, *t);
    }
    EnableFileTransport();
  } else if (g->m_viewKind == FINDER_PLAYING) {
    PlayCurrentQueueEntry(QueuePlaceOfRow(*g, r));
  } else if (r >= 0 && r < g->RowCount()) {
    OpenFinderSubView(r);
  }
  EnableControl(IDC_PLAY_SELECTION, g->GetSelectedCount() > 0);
  EnableControl(IDC_SET_PRESET, m_finderView != 6 && GetPagePreset() > 0 && g->GetSelectedCount() == 1);
  ShowControl(IDC_DELETE_ITEM, m_finderView != 6);
  if (m_finderView != 6) EnableControl(IDC_DELETE_ITEM, g->GetSelectedCount() > 0);
}

void CControlTestDlg::PlayTrackFromEditor(int trackId, int playingRow) {
  auto& app = theApp();
  if (app.m_page != kPageFiles) {
    if (app.m_connected) {
      CommentPrintf("Simulating FILE key to VKR\n");
      app.PostRadioMessage(IPCRecord::Build(VM_SimulateKeyType, {{"key", 21}}));
      app.PostRadioMessage(IPCRecord::Build(VM_SimulateKeyType, {{"key", 53}}));
    }
    SetPlayfilePage(FALSE);
  }
  if (playingRow >= 0) {
    // An entry of the editor's Playing now list: the queue and both views stay as they are.
    const int place = QueuePlaceOfRow(playingRow, trackId);
    if (place < 0) return;
    app.SetPlayQueueIndex(place, 1);
    CommentPrintf("m_FilePlayIndex = %d\n", place);
    app.FindSelectionByTrackId(trackId);
  } else {
    if (m_finderView != 4) ShowFinderView(4, TRUE);
    buildSelectedFilePlayList(TRUE, FALSE);
    SelectPreset(0, TRUE, FALSE);
    app.CopySelectionToPlaying();
    PlayingQueueChanged(*this);
    // The editor's own list when this finder's tracks leave the chosen one out: the chosen
    // track plays, never the queue's first in its place.
    CPlaylistEditor* e = app.m_playlistEditor;
    if (!app.FindPlayingByTrackId(trackId) && e && e->GetSafeHwnd()) {
      SelectionFromFinder(e->Finder(), TRUE);
      app.CopySelectionToPlaying();
      PlayingQueueChanged(*this);
    }
    if (!app.FindPlayingByTrackId(trackId)) return;
  }
  CTrackRecord* t = app.GetPlayQueueItem(nullptr, 1);
  if (t && t->HasFile()) {
    if (t->RefreshFileState()) {
      app.m_playState = play::kStarting;
      PlayingLook(*this);
      UpdatePlayStatus();
      PlayTrackRecord(static_cast<int>(t->id), 0, 0.0, 0, 0, 0, 1);
      EnableFileTransport();
    } else {
      StopPlay(FALSE, FALSE);
    }
  }
  if (CMusicFinderGrid* g = FinderList()) g->SetCurSel(FindPlayingRow());
  if (CPlaylistEditor* e = app.m_playlistEditor) e->Finder().SetCurSel(e->GetPlayingRow());
}

void CControlTestDlg::PlayFinderSelection(BOOL fromTreeClick) {
  auto& app = theApp();
  SelectPreset(0, 1, 0);
  if (m_finderView == 5) {
    fromTreeClick = PrepareTreeSelection(*this, fromTreeClick);
  } else {
    CMusicFinderGrid* g = FinderList();
    if (!g || g->GetSelectedCount() == 0) return;
    if (g->m_viewKind == FINDER_PLAYING) {
      PlayCurrentQueueEntry(QueuePlaceOfRow(*g, g->currentRow));
      return;
    }
    if (g->GetSelectedCount() == 1) {
      static const int kinds[] = {0x50000000, 0x20000000, 0x40000000, 0x60000000, 0x30000000};
      if (CRecord* r = g->RowRecord(g->GetFirstSelected()); r && g->m_viewKind >= 0 && g->m_viewKind <= 4)
        LightFilePresets(kinds[g->m_viewKind], static_cast<int>(r->id));
    }
    buildSelectedFilePlayList(FALSE, FALSE);
    app.SetPlayQueueIndex(fromTreeClick ? 0 : -1, -1);
  }
  app.CopySelectionToPlaying();
  PlayingQueueChanged(*this);
  app.m_playState = play::kStarting;
  CTrackRecord* t = app.GetPlayQueueItem(nullptr, 1);
  if (t && t->RefreshFileState()) {
    EnableFileTransport();
    PlayingLook(*this);
    PlayTrackRecord(static_cast<int>(t->id), 0, 0.0, 0, 0, 0, 1);
  } else if (fromTreeClick) {
    // A double-clicked track that is missing stops here and says so.
    StopPlay(TRUE, FALSE);
    MessageBeep(0);
    FollowSelectedTreeItem(*this);
    SelectPlayingRow(0);
    SetLabelText(IDC_DISPLAY_ALBUM, "Error: file not found");
  } else {
    StartPastMissingFile();
  }
}

// A double click on a category, artist, composer or album opens its members.
void CControlTestDlg::OpenFinderSubView(int row) {
  auto& app = theApp();
  CMusicFinderGrid* g = FinderList();
  CRecord* r = g ? g->RowRecord(row) : nullptr;
  if (!r) return;
  const Opening open = OpenedBy(g->m_viewKind);
  const finder::DrillRule rule = finder::DrillDown(open.view, open.from);
  if (rule.build == finder::Build::None) return;
  const RecordId id = r->id;
  SubView(*g, rule.build, static_cast<int>(id), true, "Sub");
  SetPainter(*g);
  SetShowingText(g->contextText.c_str(), HeadingKey(*g));
  SetViewButtons(open.view, FALSE);
  if (CPlaylistEditor* e = app.m_playlistEditor) e->ShowSubView(rule.build, id);
  WriteTrail({id, rule.ownerKind, g->m_title}, rule.push);
  g->SetSearchText("");
  m_finderFileString.clear();
  SetDlgItemText(IDC_SEARCH, "");
  if (app.m_playState == play::kStopped) {
    buildSelectedFilePlayList(TRUE, FALSE);
    UpdatePlayStatus();
  }
}
