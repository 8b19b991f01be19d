// Deleting the chosen finder rows from the library, and as the user chooses their files too,
// one confirmation per item, with a progress window and Cancel between items.
#include <algorithm>

#include "Diag.h"
#include "Halvio/Dialogs/DeleteDialogs.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Shell/PlaylistEditor.h"

using namespace playlists;

namespace {

// The modes are the finder's m_viewKind values, not the view numbers passed to ShowFinderView:
// artists are 2 here but view 1 there. Any unlisted mode counts as tracks.
const char* KindWord(int mode) {
  switch (mode) {
    case 0: return "Type";
    case 2: return "Artist";
    case 3: return "Composer";
    case 4: return "Album";
    default: return "Track";
  }
}

std::string ItemName(CVelkMusicTables& t, int mode, RecordId id) {
  switch (mode) {
    case 0: return t.GetCategoryName(id);
    case 2: return t.GetArtistName(id);
    case 3: return t.GetComposerName(id);
    case 4: return t.GetAlbumName(id);
    default:
      if (CTrackRecord* tr = t.m_trackTable.Find(id)) return tr->title;
      return {};
  }
}

}  // namespace

// The chosen ids are copied first, so deleting records cannot disturb the loop. Both windows are
// then disabled, and a progress window stays usable because messages are pumped between items.
void CPlaylistEditor::OnDeleteFinderItems() {
  auto& app = theApp();
  auto& t = Tables();
  const int mode = m_finder.m_viewKind;
  const std::vector<RecordId> chosen = ChosenRecords();
  for (RecordId id : chosen) CommentPrintf("Selecting ID(%d) to delete.\n", static_cast<int>(id));
  CommentPrintf("%d items selected to delete.\n", static_cast<int>(chosen.size()));
  // The music-file page's track, and only while that page plays: a CD playing meanwhile goes on.
  CTrackRecord* current = app.GetPlayQueueItem(nullptr, 1);
  // An id of 0 stands for no playing track, both here and in playing.
  const RecordId currentId = IsTrackPlaying(current) ? current->id : 0;
  RecordId playing = 0;
  // In the track view a chosen row is the playing track itself. For the other kinds the loop asks,
  // item by item, whether the item reaches that track.
  if (mode == FINDER_TRACKS)
    for (RecordId id : chosen)
      if (id == currentId) playing = id;

  CControlTestDlg* main = Main();
  const BOOL editorWasEnabled = IsWindowEnabled();
  const BOOL mainWasEnabled = main && main->IsWindowEnabled();
  if (editorWasEnabled) EnableWindow(FALSE);
  if (mainWasEnabled) main->EnableWindow(FALSE);
  auto progress = std::make_unique<CDeleteProgress>(static_cast<int>(chosen.size()), this);
  progress->ShowWindow(SW_SHOW);
  progress->SetText("Preparing to delete . . .");

  bool changed = false;
  bool stopped = false;
  const std::vector<RecordId> affected = AffectedTracks(t, mode, chosen);
  app.PumpMessages();
  if (progress->m_cancelled) stopped = true;
  // The range is a short, so 40000 affected tracks are clamped to 32767.
  if (!stopped) progress->m_progress.SetRange(0, static_cast<short>(std::min<std::size_t>(affected.size(), 32767)));

  // This and the delete option live outside the loop, so what one prompt sets carries over to the
  // next.
  BOOL allState = FALSE;
  int deleteOption = app.GetProfileInt("General", "DeleteOption", 0);
  int counter = 0;
  for (std::size_t i = 0; i < chosen.size() && !stopped; ++i) {
    const RecordId id = chosen[i];
    // Once the playing track has been met, playing keeps its id for all later items and for the
    // restart of playback at the end.
    if (!playing && currentId && ItemReachesTrack(t, mode, id, currentId)) playing = currentId;
    // The main window asks, as for its own deletion: it also stops the playing track before
    // its file goes.
    const std::string name = ItemName(t, mode, id);
    const int count = static_cast<int>(chosen.size());
    const BOOL go = main ? main->AskDeleteItem(&allState, &deleteOption, count, name, KindWord(mode), static_cast<int>(playing))
                         : app.Dialogs().ConfirmDeleteItem(&allState, &deleteOption, count, KindWord(mode), name, progress.get());
    // A refusal ends the whole run, not just this item. Items already deleted stay deleted, and
    // the steps after the loop still run for them.
    if (!go) {
      stopped = true;
      break;
    }
    std::uint32_t flags = deleteOption ? static_cast<std::uint32_t>(kDeleteFiles) : 0u;
    const int several = chosen.size() > 1 ? 1 : 0;
    int r = 0;
    switch (mode) {
      case 0: r = t.DeleteCategoryFiles(t.m_categoryTable.Find(id), several, &flags, progress.get(), &counter); break;
      case 2: r = t.DeleteArtistFiles(t.m_artistTable.Find(id), several, &flags, progress.get(), &counter); break;
      case 3: r = t.DeleteComposerFiles(t.m_composerTable.Find(id), several, &flags, progress.get(), &counter); break;
      case 4: r = t.DeleteAlbumFiles(t.m_albumTable.Find(id), several, &flags, progress.get(), &counter); break;
      default: r = t.DeleteTrackFile(t.m_trackTable.Find(id), several, &flags, progress.get(), &counter); break;
    }
    if (r) changed = true;
    // Links to the owner are cleared even if no file deletion reported a change, and that alone is
    // enough to make the library be saved.
    if (ClearOwnerLinks(t, mode, id)) changed = true;
    app.PumpMessages();
    if (progress->m_cancelled) stopped = true;
  }

  // The windows are enabled before the progress window goes. Destroying it while its owner is
  // disabled would let Windows activate some other program's window.
  if (editorWasEnabled) {
    EnableWindow(TRUE);
    SetForegroundWindow();
  }
  if (mainWasEnabled) main->EnableWindow(TRUE);
  progress->DestroyWindow();
  progress.reset();
  // With nothing deleted, playback, lists and the saved library are left as they were.
  if (!changed) return;
  if (main) main->PlayNextAvailable(static_cast<int>(playing));
  t.UpdateAllTableEntries();
  t.UpdatePlaylistTotals();
  // Both finders: the main window's rows would otherwise name records that are gone.
  m_finder.Rebuild();
  if (main) main->RefreshFinderRows();
  app.PumpMessages();
  t.Save();
  BuildPlaylistTree(0);
  // Undo goes off, so an edit made before the deletion cannot be taken back across it.
  EnableUndo(FALSE);
}
