// Deleting the selected items of the Music Finder (and, when the user asks, their files), or a
// playlist or one of its entries in the Playlists view.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "Diag.h"
#include "Halvio/Controls/MusicFinderGrid.h"
#include "Halvio/Dialogs/DeleteDialogs.h"
#include "Halvio/Library/TrackFiles.h"
#include "Halvio/Persistio/TextFormat.h"
#include "Halvio/Player/PlaylistEdits.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Shell/PlaylistEditor.h"
#include "HalvioIds.h"

using namespace shell;

namespace {

// Deletes what the user selected in the finder or the playlist tree and brings the library, lists
// and playback back in step. OnDeleteItems collects the selected ids, counts the tracks they cover
// for the progress window, then asks about and deletes one item at a time. If anything changed,
// AfterItemsDeleted moves playback on, updates the tables, rebuilds the views and saves. View 5
// goes to DeletePlaylistTreeItem instead, which removes a playlist or one entry without a question
// of its own. Records are held by id and looked up again when needed, since one deletion can
// remove records that a later step names.
std::string PlayTimeText(int seconds) { return persistio::PlayTime(seconds); }

// The tracks with a file an item covers: its own chain, then the tracks of its albums.
template <class Next>
void WalkTracks(CVelkMusicTables& lib, RecordId first, Next next, std::vector<RecordId>* out) {
  // Id 0 ends a chain, and so does an id met before: a damaged chain 5, 8, 5 stops at the second 5
  // instead of running for ever.
  std::unordered_set<RecordId> seen;
  for (RecordId id = first; id && seen.insert(id).second;) {
    CTrackRecord* t = lib.m_trackTable.Find(id);
    if (!t) break;
    // A track without a path is left out but does not end the walk; a missing record does, since
    // there is no next id to read.
    if (!t->path.empty()) out->push_back(id);
    id = t->*next;
  }
}

void AlbumTracks(CVelkMusicTables& lib, const CAlbumRecord* album, std::vector<RecordId>* out) {
  // A null album adds nothing, so callers can pass the result of a lookup straight in.
  if (album) WalkTracks(lib, album->firstTrack, &CTrackRecord::nextInAlbum, out);
}

template <class AlbumNext>
void AlbumsTracks(CVelkMusicTables& lib, RecordId firstAlbum, AlbumNext next, std::vector<RecordId>* out) {
  // The same guard for the album chain. It covers albums only: a track can still be added once by
  // its own chain and once by its album.
  std::unordered_set<RecordId> seen;
  for (RecordId id = firstAlbum; id && seen.insert(id).second;) {
    CAlbumRecord* a = lib.m_albumTable.Find(id);
    if (!a) break;
    AlbumTracks(lib, a, out);
    id = a->*next;
  }
}

// The tracks of a finder row of the given kind (0 category, 1 track, 2 artist, 3 composer, 4 album).
std::vector<RecordId> TracksOfItem(CVelkMusicTables& lib, int kind, RecordId id) {
  std::vector<RecordId> out;
  switch (kind) {
    case 0:
      if (auto* c = lib.m_categoryTable.Find(id)) {
        WalkTracks(lib, c->firstTrack, &CTrackRecord::nextInCategory, &out);
        AlbumsTracks(lib, c->firstAlbum, &CAlbumRecord::nextInCategory, &out);
      }
      break;
    case 1:
      if (auto* t = lib.m_trackTable.Find(id); t && !t->path.empty()) out.push_back(id);
      break;
    case 2:
      if (auto* a = lib.m_artistTable.Find(id)) {
        WalkTracks(lib, a->firstTrack, &CTrackRecord::nextOfArtist, &out);
        AlbumsTracks(lib, a->firstAlbum, &CAlbumRecord::nextOfArtist, &out);
      }
      break;
    case 3:
      if (auto* c = lib.m_composerTable.Find(id)) {
        WalkTracks(lib, c->firstTrack, &CTrackRecord::nextOfComposer, &out);
        AlbumsTracks(lib, c->firstAlbum, &CAlbumRecord::nextOfComposer, &out);
      }
      break;
    case 4:
      AlbumTracks(lib, lib.m_albumTable.Find(id), &out);
      break;
    default:
      break;
  }
  return out;
}

std::string NameOfItem(CVelkMusicTables& lib, int kind, RecordId id) {
  switch (kind) {
    case 0: return lib.GetCategoryName(id);
    case 1: {
      // A track that is no longer in the table gives an empty name.
      auto* t = lib.m_trackTable.Find(id);
      return t ? t->title : std::string();
    }
    case 2: return lib.GetArtistName(id);
    case 3: return lib.GetComposerName(id);
    case 4: return lib.GetAlbumName(id);
    default: return {};
  }
}


// Deletes one chosen item of the finder (a category, track, artist, composer or album) and its
// files as the flags say; the records that named it forget it. Non-zero when anything changed.
int DeleteFinderItem(CVelkMusicTables& lib, int kind, RecordId id, int many, std::uint32_t* flags,
                     CDeleteProgress* progress, int* counter) {
  int r = 0;
  switch (kind) {
    case 0:
      // The lookup can fail when an earlier item of the same batch took this record with it; the
      // result then stays 0.
      if (auto* c = lib.m_categoryTable.Find(id)) {
        r = lib.DeleteCategoryFiles(c, many, flags, progress, counter);
        // Artists, composers and albums hold the category's id, so each table is searched and the
        // id set to 0. Clearing a reference counts as a change even when the call above returned
        // 0.
        for (int a = 0; a < lib.m_artistTable.GetCount(); ++a)
          if (lib.m_artistTable.Get(a)->category == id) lib.m_artistTable.Get(a)->category = 0, r = 1;
        for (int a = 0; a < lib.m_composerTable.GetCount(); ++a)
          if (lib.m_composerTable.Get(a)->category == id) lib.m_composerTable.Get(a)->category = 0, r = 1;
        for (int a = 0; a < lib.m_albumTable.GetCount(); ++a)
          if (lib.m_albumTable.Get(a)->category == id) lib.m_albumTable.Get(a)->category = 0, r = 1;
      }
      break;
    case 1:
      if (auto* t = lib.m_trackTable.Find(id)) r = lib.DeleteTrackFile(t, many, flags, progress, counter);
      break;
    case 2:
      if (auto* a = lib.m_artistTable.Find(id)) {
        r = lib.DeleteArtistFiles(a, many, flags, progress, counter);
        // Of the tables handled here, only albums are searched for the artist's id, so that none
        // goes on naming it.
        for (int b = 0; b < lib.m_albumTable.GetCount(); ++b)
          if (lib.m_albumTable.Get(b)->artist == id) lib.m_albumTable.Get(b)->artist = 0, r = 1;
      }
      break;
    case 3:
      if (auto* c = lib.m_composerTable.Find(id)) {
        r = lib.DeleteComposerFiles(c, many, flags, progress, counter);
        for (int b = 0; b < lib.m_albumTable.GetCount(); ++b)
          if (lib.m_albumTable.Get(b)->composer == id) lib.m_albumTable.Get(b)->composer = 0, r = 1;
      }
      break;
    case 4:
      if (auto* a = lib.m_albumTable.Find(id)) r = lib.DeleteAlbumFiles(a, many, flags, progress, counter);
      break;
    default:
      break;
  }
  return r;
}
}  // namespace

BOOL CControlTestDlg::AskDeleteItem(BOOL* allConfirmed, int* option, int selectedCount, const std::string& itemText,
                                    const char* kindName, int playingTrack) {
  // Once the dialog has set allConfirmed, later items pass without a question, and the option
  // chosen there stays in force because both live in the caller. The editor is disabled only while
  // the dialog is open.
  if (!*allConfirmed) {
    EnableEditor(FALSE);
    const BOOL go = theApp().Dialogs().ConfirmDeleteItem(allConfirmed, option, selectedCount, kindName, itemText, this);
    EnableEditor(TRUE);
    if (!go) return FALSE;
  }
  // Playback stops before the caller deletes anything, so the file is not removed while it is
  // being played.
  if (playingTrack) OnStop();
  return TRUE;
}

void CControlTestDlg::PlayNextAvailable(int playingTrack) {
  auto& app = theApp();
  if (!playingTrack) return;
  CVelkMusicTables& lib = app.m_musicTables;
  int index = app.GetPlayQueueIndex(1);
  // The search starts at the current entry and runs forward only. It stops at the last index
  // without testing it, or at once when the queue is empty, because last is then -1.
  const int last = app.GetPlayQueueCount(1) - 1;
  auto playable = [&](int i) {
    // The range check must come before the cast: a negative index would turn into a huge one.
    if (i < 0 || i > last) return false;
    CTrackRecord* t = lib.m_trackTable.Find(static_cast<RecordId>(app.m_playingQueue[static_cast<std::size_t>(i)].entry.trackId));
    return t && t->RefreshFileState();
  };
  while (index < last && !playable(index)) ++index;
  // In a queue of four at index 1, with files 1 and 2 gone, the index moves to 2 and then 3. Entry
  // 3 has not been tested yet, which is why the file is checked again before playing.
  app.SetPlayQueueIndex(index, 1);
  OnStop();
  app.m_playState = 3;
  int cdTrack = 0;
  CTrackRecord* track = app.GetPlayQueueItem(&cdTrack, 1);
  if (track && !track->path.empty() && track->RefreshFileState()) {
    PlayTrackRecord(static_cast<int>(track->id), 0, 0.0, 0, 0, 0, 1);
    SetPlayButtonLook(TRUE);
    EnableControl(IDC_STOP, TRUE);
  } else {
    // Nothing playable was left, so the state set just after OnStop is taken back.
    app.m_playState = 0;
  }
}

void CControlTestDlg::OnDeleteItems() {
  auto& app = theApp();
  CVelkMusicTables& lib = app.m_musicTables;
  if (m_finderView == 5) {
    DeletePlaylistTreeItem();
    return;
  }
  CMusicFinderGrid* finder = FinderList();
  if (!finder || !finder->GetSafeHwnd() || !finder->table) return;
  const int kind = finder->m_viewKind;
  // Ids are collected before anything is deleted, since rows and record pointers may not outlast
  // the first deletion.
  std::vector<RecordId> items;
  int firstRow = -1;
  int playingTrack = 0;
  for (int r = 0; r < finder->RowCount(); ++r) {
    ObjRow* row = finder->Row(r);
    CRecord* record = finder->RowRecord(r);
    if (!row || !row->selected || !record) continue;
    CommentPrintf("Selecting ID(%d) to delete.\n", static_cast<int>(record->id));
    items.push_back(record->id);
    if (firstRow < 0) firstRow = r;
    // Only in the track view is the row's id a track id. For the other kinds the playing track is
    // searched for below, item by item.
    if (kind == 1 && IsPlayingTrackId(static_cast<int>(record->id))) playingTrack = static_cast<int>(record->id);
  }
  CommentPrintf("%d items selected to delete.\n", static_cast<int>(items.size()));
  if (items.empty()) return;

  // Remembered so that a window that was already disabled on entry is not enabled at the end.
  const BOOL wasEnabled = IsWindowEnabled();
  if (wasEnabled) EnableWindow(FALSE);
  EnableEditor(FALSE);
  int option = app.GetProfileInt("General", "DeleteOption", 0);
  CDeleteProgress progress(static_cast<int>(items.size()), this);
  progress.SetText("Preparing to delete . . .");
  PumpMessages();

  // A set, so a track reached by two ways counts once: items covering 10 and 5 tracks with 3 in
  // common give a total of 12.
  std::unordered_set<RecordId> covered;
  bool cancelled = false;
  for (std::size_t i = 0; i < items.size() && !cancelled; ++i) {
    if (kind == 3) progress.SetText("Composer: " + NameOfItem(lib, kind, items[i]));
    for (RecordId t : TracksOfItem(lib, kind, items[i])) covered.insert(t);
    // Messages are handled after every 100th item, so that Cancel can take effect during a long
    // count without slowing each step.
    if ((i + 1) % 100 == 0) {
      PumpMessages();
      cancelled = progress.m_cancelled != 0;
    }
  }
  progress.m_total = static_cast<int>(covered.size());

  // Both arrays are indexed by kind; the loop condition below keeps it between 0 and 4.
  static const char* kinds[] = {"Type", "Track", "Artist", "Composer", "Album"};
  static const char* labels[] = {"Category: %s", "Track: %s", "Artist: %s", "Composer: %s", "Album: %s"};
  BOOL allConfirmed = FALSE, changed = FALSE;
  int counter = 0;
  for (std::size_t i = 0; i < items.size() && !cancelled && kind >= 0 && kind <= 4; ++i) {
    const RecordId id = items[i];
    const std::string name = NameOfItem(lib, kind, id);
    char text[600];
    std::snprintf(text, sizeof text, labels[kind], name.c_str());
    progress.SetText(text);
    // Searched before the deletion, while the item's chains can still be walked. The id is kept
    // after its record is gone, because AfterItemsDeleted needs to know that playback was
    // interrupted.
    if (!playingTrack && app.m_page == kPageFiles && app.m_playState != 0)
      for (RecordId t : TracksOfItem(lib, kind, id))
        if (IsPlayingTrackId(static_cast<int>(t))) {
          playingTrack = static_cast<int>(t);
          break;
        }
    // A refusal ends the whole batch, not just this item. What was deleted before it stays deleted
    // and is still followed up through changed.
    if (!AskDeleteItem(&allConfirmed, &option, static_cast<int>(items.size()), name, kinds[kind], playingTrack)) break;
    // Built anew for each item because the deletion gets a pointer to it and could alter it;
    // counter, in contrast, runs on through the batch.
    std::uint32_t flags = option ? static_cast<std::uint32_t>(kDeleteFiles) : 0u;
    const int many = items.size() > 1 ? 1 : 0;
    const int r = DeleteFinderItem(lib, kind, id, many, &flags, &progress, &counter);
    if (r) changed = TRUE;
    PumpMessages();
    cancelled = progress.m_cancelled != 0;
  }
  // The main window is enabled and brought forward before the progress window is destroyed, so
  // that a window of ours is ready to take the focus.
  if (wasEnabled) {
    EnableWindow(TRUE);
    SetForegroundWindow();
  }
  EnableEditor(TRUE);
  progress.DestroyWindow();

  if (changed) AfterItemsDeleted(finder, playingTrack);
}

// The tables, presets, lists and the editor after a deletion.
void CControlTestDlg::AfterItemsDeleted(CMusicFinderGrid* finder, int playingTrack) {
  auto& app = theApp();
  CVelkMusicTables& lib = app.m_musicTables;
  PlayNextAvailable(playingTrack);
  // Entries and totals are updated before the finder is rebuilt and the library saved, so that
  // both work from finished tables.
  lib.UpdateAllTableEntries();
  lib.UpdatePlaylistTotals();
  ReadRadioPresets(1);
  finder->Rebuild();
  PumpMessages();
  lib.Save();
  // The editor's rows and its undo step named records that are gone now.
  CPlaylistEditor* editor = app.m_playlistEditor;
  if (editor) editor->EnableUndo(FALSE);
  BuildPlaylistTree(0, 0);
  UpdatePlayStatus();
  UpdateTrackInfoDisplay(1, 0, 1);
  if (editor && editor->GetSafeHwnd()) editor->RefreshPlaylistsAndFinder();
  EnableControl(IDC_PLAY_SELECTION, finder->GetSelectedCount() > 0);
}

void CControlTestDlg::DeletePlaylistTreeItem() {
  auto& app = theApp();
  CVelkMusicTables& lib = app.m_musicTables;
  CTreeCtrl* tree = PlaylistTree();
  if (!tree || !tree->GetSafeHwnd()) return;
  HTREEITEM item = tree->GetSelectedItem();
  if (!item) return;
  // The neighbours are taken now, because the item's handle is no use once it has been deleted.
  HTREEITEM previous = tree->GetPrevVisibleItem(item);
  HTREEITEM next = tree->GetNextVisibleItem(item);
  const std::uintptr_t data = tree->GetItemData(item);
  // The item data holds the kind in the top four bits and the record id in the lower 28:
  // 0x10000005 is kind 0x10000000 with id 5. An id above 0x0FFFFFFF would not fit.
  const std::uintptr_t tag = data & 0xF0000000u;
  const RecordId id = static_cast<RecordId>(data & 0x0FFFFFFF);
  // Items with this tag are not deleted here; the method leaves with tree and library unchanged.
  if (tag == 0x20000000u) return;
  // The next visible item may sit below the deleted one.
  for (HTREEITEM p = tree->GetParentItem(next); next && p; p = tree->GetParentItem(p))
    if (p == item) next = nullptr;
  if (tag == 0x10000000u) {
    tree->DeleteItem(item);
    playlists::DeletePlaylist(lib, id);  // with all its entries, in one pass
  } else {
    HTREEITEM parent = tree->GetParentItem(item);
    CPlayItemRecord* entry = lib.m_playItemTable.Find(id);
    // Read before RemoveRecord, as the entry must not be used afterwards. With no entry the id is
    // 0.
    const RecordId playlistId = entry ? entry->playlist : 0;
    lib.m_playItemTable.RemoveRecord(id);
    tree->DeleteItem(item);
    // The label below shows the playlist's track count and playing time, so the totals must be
    // right first.
    lib.UpdatePlaylistTotals();
    if (CPlaylistRecord* playlist = lib.m_playlistTable.Find(playlistId); playlist && parent) {
      char text[64];
      // Only the count and time go through the fixed buffer; the name is joined as a string, so a
      // long one is not cut.
      std::snprintf(text, sizeof text, " (%d tracks, %s)", playlist->trackCount, PlayTimeText(playlist->seconds).c_str());
      tree->SetItemText(parent, playlist->name + text);
    }
  }
  // The item after the deleted one is preferred, then the one before it. If neither exists nothing
  // is selected.
  if (next) tree->SelectItem(next), tree->EnsureVisible(next);
  else if (previous) tree->SelectItem(previous), tree->EnsureVisible(previous);
  lib.Save();
  // The tree here is already right: only the editor's copy is refilled.
  if (app.m_playlistEditor) app.m_playlistEditor->RefreshPlaylistsAndFinder();
  // Comes after the new selection, so that the button is judged by the item now selected.
  UpdatePlaylistDeleteButton();
  ReadRadioPresets(1);
}
