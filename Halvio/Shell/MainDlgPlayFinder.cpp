// Playing from the Music Finder: the selection list from the finder's rows, row selection
// while stopped, double clicks, tracks chosen in the playlist editor, the finder's current row.
#include "Diag.h"
#include "Halvio/Controls/MusicFinderGrid.h"
#include "Halvio/Shell/MainDlgPlayHelpers.h"
#include "Halvio/Shell/PlaylistEditor.h"

using namespace playui;

namespace {

CMusicFinderGrid* Finder(CControlTestDlg& d) { return dynamic_cast<CMusicFinderGrid*>(d.GetDlgItem(1128)); }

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

}  // namespace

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
    CMusicFinderGrid* g = Finder(*this);
    if (!g || g->RowCount() == 0) return 0;
    app.ClearSelection();
    std::vector<int> ids;
    for (int row = 0; row < g->RowCount(); ++row)
      if (all || (g->Row(row) && g->Row(row)->selected)) AddRowTracks(*g, row, ids);
    app.SetSelectionList(ids);
  }
  app.SavePlayingTable();
  SelectPlayingRow(0);
  if (m_finderView == 6) RefreshPlayingNow();
  app.SetPlayQueueIndex(0, -1);
  CommentPrintf("CControlTestDlg::buildSelectedFilePlayList - done\n");
  return 0;
}

void CControlTestDlg::OnSelchangeFinderList() {
  auto& app = theApp();
  CMusicFinderGrid* g = Finder(*this);
  if (!g) return;
  const int selected = g->GetSelectedCount();
  EnableControl(1033, selected > 0);
  EnableControl(1242, m_finderView != 6 && GetPagePreset() > 0 && selected == 1);
  ShowControl(1085, m_finderView != 6);
  if (m_finderView != 5 && m_finderView != 6) EnableControl(1085, selected > 0);
  int i = g->currentRow;
  if (i < 0) return;
  if (m_seekNesting) {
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
      buildSelectedFilePlayList(selected == 1, FALSE);
      if (selected > 1) {
        app.SetPlayQueueIndex(0, 1);
        i = 0;
      }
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
      if (p < 0) p = app.GetPlayQueueIndex(-1);
      if (play::IsShuffledMode(app.m_filePlayMode)) {
        app.SetPlayQueueIndex(0, -1);
        app.SwapSelectionEntries(0, p);
      } else {
        app.SetPlayQueueIndex(p, -1);
      }
      app.CopySelectionToPlaying();
      app.SavePlayingTable();
      SelectPlayingRow(0);
      if (m_finderView == 6) RefreshPlayingNow();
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
  app.SavePlayingTable();
  SelectPlayingRow(0);
  if (m_finderView == 6) RefreshPlayingNow();
  app.m_playState = play::kStarting;
  CTrackRecord* t = app.GetPlayQueueItem(nullptr, 1);
  if (t && t->RefreshFileState()) {
    PlayTrackRecord(static_cast<int>(t->id), 0, 0.0, 0, 0, 0, 1);
    PlayingLook(*this);
    UpdatePlayStatus();
  } else {
    app.m_playState = play::kPlaying;
    OnStopCD();
  }
}

void CControlTestDlg::SelectTrackRow(int trackId) {
  auto& app = theApp();
  CTrackRecord* t = app.m_musicTables.m_trackTable.Find(static_cast<RecordId>(trackId));
  if (!t) return;
  CMusicFinderGrid* g = Finder(*this);
  if (g && m_finderView == 6) {
    g->SetCurSel(app.GetPlayQueueIndex(1));
  } else if (g && m_finderView >= 0 && m_finderView <= 4) {
    const RecordId want[] = {t->category, t->artist, t->composer, t->album, t->id};
    for (int row = 0; row < g->RowCount(); ++row)
      if (CRecord* r = g->RowRecord(row); r && r->id == want[m_finderView]) {
        g->SetCurSel(row);
        break;
      }
  }
  if (CPlaylistEditor* e = app.m_playlistEditor) e->SelectPlayingRow(t);
}

// Plays the queue's current entry after a double click or Play Selection in Playing now.
void CControlTestDlg::PlayCurrentQueueEntry(int row) {
  auto& app = theApp();
  app.SetPlayQueueIndex(row, 1);
  CommentPrintf("m_FilePlayIndex = %d\n", row);
  app.m_playState = play::kStarting;
  CTrackRecord* t = app.GetPlayQueueItem(nullptr, 1);
  if (!t || !t->HasFile()) return;
  app.FindSelectionByTrackId(static_cast<int>(t->id));
  if (t->RefreshFileState()) {
    PlayingLook(*this);
    UpdatePlayStatus();
    PlayTrackRecord(static_cast<int>(t->id), 0, 0.0, 0, 0, 0, 1);
  } else {
    MessageBeep(0);
    StopPlay(FALSE, FALSE);
    SetLabelText(1294, "Error: file not found");
  }
}

void CControlTestDlg::OnDblclkFinderList() {
  auto& app = theApp();
  CMusicFinderGrid* g = Finder(*this);
  if (!g || g->RowCount() == 0) return;
  const int r = g->pressRow;
  if (g->m_viewKind == FINDER_TRACKS) {
    buildSelectedFilePlayList(TRUE, FALSE);
    SelectPreset(0, TRUE, FALSE);
    if (play::IsShuffledMode(app.m_filePlayMode)) {
      app.SetPlayQueueIndex(0, -1);
      app.SwapSelectionEntries(0, r);
    } else {
      app.SetPlayQueueIndex(r, -1);
    }
    app.CopySelectionToPlaying();
    app.SavePlayingTable();
    SelectPlayingRow(0);
    if (m_finderView == 6) RefreshPlayingNow();
    app.m_playState = play::kStarting;
    CTrackRecord* t = app.GetPlayQueueItem(nullptr, -1);
    if (t && t->HasFile()) {
      app.FindPlayingByTrackId(static_cast<int>(t->id));
      if (t->RefreshFileState()) {
        PlayingLook(*this);
        UpdatePlayStatus();
        PlayTrackRecord(static_cast<int>(t->id), 0, 0.0, 0, 0, 0, 1);
      } else {
        MessageBeep(0);
        StopPlay(FALSE, FALSE);
        SetLabelText(1294, "Error: file not found");
      }
    }
    EnableFileTransport();
  } else if (g->m_viewKind == FINDER_PLAYING) {
    PlayCurrentQueueEntry(r);
  } else if (r >= 0 && r < g->RowCount()) {
    OpenFinderSubView(r);
  }
  EnableControl(1033, g->GetSelectedCount() > 0);
  EnableControl(1242, m_finderView != 6 && GetPagePreset() > 0 && g->GetSelectedCount() == 1);
  ShowControl(1085, m_finderView != 6);
  if (m_finderView != 6) EnableControl(1085, g->GetSelectedCount() > 0);
}

void CControlTestDlg::PlayTrackFromEditor(int trackId) {
  auto& app = theApp();
  if (app.m_page != kPageFiles) {
    if (app.m_connected) {
      CommentPrintf("Simulating FILE key to VKR\n");
      app.PostRadioMessage(IPCRecord::Build(VM_SimulateKeyType, {{"key", 21}}));
      app.PostRadioMessage(IPCRecord::Build(VM_SimulateKeyType, {{"key", 53}}));
    }
    SetPlayfilePage(FALSE);
  }
  if (m_finderView != 4) ShowFinderView(4, TRUE);
  buildSelectedFilePlayList(TRUE, FALSE);
  SelectPreset(0, TRUE, FALSE);
  app.CopySelectionToPlaying();
  app.SavePlayingTable();
  SelectPlayingRow(0);
  if (m_finderView == 6) RefreshPlayingNow();
  app.FindPlayingByTrackId(trackId);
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
  if (CMusicFinderGrid* g = Finder(*this)) g->SetCurSel(FindPlayingRow());
  if (CPlaylistEditor* e = app.m_playlistEditor) e->Finder().SetCurSel(e->GetPlayingRow());
}

void CControlTestDlg::PlayFinderSelection(BOOL fromTreeClick) {
  auto& app = theApp();
  SelectPreset(0, 1, 0);
  if (m_finderView == 5) {
    // The Playlist Tree's selection: the tree's own collection decides what joins the queue.
    buildSelectedFilePlayList(FALSE, TRUE);
  } else {
    CMusicFinderGrid* g = Finder(*this);
    if (!g || g->GetSelectedCount() == 0) return;
    if (g->m_viewKind == FINDER_PLAYING) {
      PlayCurrentQueueEntry(g->currentRow);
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
  app.SavePlayingTable();
  SelectPlayingRow(0);
  if (m_finderView == 6) RefreshPlayingNow();
  app.m_playState = play::kStarting;
  CTrackRecord* t = app.GetPlayQueueItem(nullptr, 1);
  if (t && t->RefreshFileState()) {
    EnableFileTransport();
    PlayingLook(*this);
    PlayTrackRecord(static_cast<int>(t->id), 0, 0.0, 0, 0, 0, 1);
  } else {
    app.m_playState = play::kPlaying;
    OnStopCD();
  }
}

// A double click on a category, artist, composer or album opens its members.
void CControlTestDlg::OpenFinderSubView(int row) {
  auto& app = theApp();
  CMusicFinderGrid* g = Finder(*this);
  CRecord* r = g ? g->RowRecord(row) : nullptr;
  if (!r) return;
  const int id = static_cast<int>(r->id);
  int view = -1, ownerKind = 0;
  // A type or a composer starts the trail again; an artist or an album goes one step deeper.
  bool push = false;
  switch (g->m_viewKind) {
    case FINDER_CATEGORIES:
      g->buildArtistTableByCategory(id, "SubArtistSort", "SubArtistInfo");
      view = 1, ownerKind = finder::kCategory;
      break;
    case FINDER_ARTISTS:
      g->buildAlbumTableByArtist(id, "SubAlbumSort", "SubAlbumInfo");
      view = 3, ownerKind = finder::kArtist, push = true;
      break;
    case FINDER_COMPOSERS:
      g->buildAlbumTableByComposer(id, "SubAlbumSort", "SubAlbumInfo");
      view = 3, ownerKind = finder::kComposer;
      break;
    case FINDER_ALBUMS:
      g->buildTrackTableByAlbum(id, "SubTrackSort", "SubTrackInfo");
      view = 4, ownerKind = finder::kAlbum, push = true;
      break;
    default: return;
  }
  const finder::TrailEntry entry{r->id, ownerKind, g->m_title};
  if (!push) app.m_finderTrailDepth = 0;
  if (app.m_finderTrailDepth < 6) app.m_finderTrail[app.m_finderTrailDepth++] = entry;
  SetShowingText(g->contextText.c_str(), nullptr);
  SetViewButtons(view, FALSE);
  g->SetSearchText("");
  m_finderFileString.clear();
  SetDlgItemText(1124, "");
  if (app.m_playState == play::kStopped) {
    buildSelectedFilePlayList(TRUE, FALSE);
    UpdatePlayStatus();
  }
}
