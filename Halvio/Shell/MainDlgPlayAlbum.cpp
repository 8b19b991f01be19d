// The album fields of the inserted CD: a changed text renames the album or links it to another
// artist, composer or type, together with the album's tracks that carried the old value.
#include "Diag.h"
#include "Halvio/Shell/PlaylistEditor.h"
#include "Halvio/Shell/MainDlgPlayHelpers.h"
#include "HalvioIds.h"

using namespace playui;

namespace {

// A track gets new file names and tags later.
void RenewTrack(CVelkMusicTables& lib, CTrackRecord* t) {
  t->tagUpdatePending = 1;
  t->fileKey.clear();
  // The old key is emptied first, so the track does not go into MakeTrackKeyUnique with the name
  // it had before the edit. The pending flag is set on the track and on the library as well.
  lib.MakeTrackKeyUnique(t);
  lib.m_tagUpdatePending = 1;
  lib.m_trackTable.SetDirty();
}

// The album's tracks in chain order; a link to no record ends the walk.
template <class Fn>
void ForEachTrack(CVelkMusicTables& lib, CAlbumRecord* album, Fn fn) {
  for (RecordId id = album->firstTrack; id;) {
    CTrackRecord* t = lib.m_trackTable.Find(id);
    if (!t) break;
    // The next id is read before fn runs, so fn may change the track's links without cutting the
    // walk short.
    const RecordId next = t->nextInAlbum;
    fn(t);
    id = next;
  }
}

}  // namespace

// The common start: the album of the disc and the field's text; null when nothing is to do.
CAlbumRecord* CControlTestDlg::BeginAlbumEdit(UINT field, std::string* text) {
  auto& app = theApp();
  // An edit counts only with an audio disc in (state 1), on the CD page and while m_editRecord is
  // 0. UpdateTrackInfoDisplay raises the same flag while it fills the fields, so losing the focus
  // then does not pass for an edit.
  if (m_cdState != 1 || m_editRecord || app.m_page != kPageCD) return nullptr;
  const std::string toc = theApp().m_cdPlayer.GetCDDBTocString();
  CAlbumRecord* album = toc.empty() ? nullptr : app.m_musicTables.FindAlbumByTOC(toc);
  if (!album) return nullptr;
  // The flag stays raised until EndAlbumEdit. A handler that got an album must leave through it
  // even when the text is unchanged, or later edits would be refused.
  m_editRecord = 1;
  *text = GetDlgItemText(static_cast<int>(field));
  return album;
}

// The flag drops before the display is refreshed. The refresh takes no focus and starts no lookup,
// but writes the fields again from the library.
void CControlTestDlg::EndAlbumEdit(bool changed) {
  auto& lib = theApp().m_musicTables;
  if (changed) {
    // The album's changes are saved with the library.
    lib.m_albumTable.SetDirty();
  }
  m_editRecord = 0;
  if (!changed) return;
  UpdateTrackInfoDisplay(TRUE, FALSE, FALSE);
  ShowPageGroups(SW_SHOW, TRUE);
  if (CPlaylistEditor* e = theApp().m_playlistEditor; e && e->GetSafeHwnd()) e->RefreshPlaylistsAndFinder();
}

// A new album name concerns the whole album, so its tracks are renewed without the test on an old
// value that the other three handlers make.
void CControlTestDlg::OnKillfocusStaticAlbum() {
  auto& lib = theApp().m_musicTables;
  std::string text;
  CAlbumRecord* a = BeginAlbumEdit(IDC_ALBUM_EDIT, &text);
  if (!a) return;
  const std::string old = a->name;
  if (text == old) return EndAlbumEdit(false);
  CommentPrintf("CControlTestDlg::OnKillfocusStaticAlbum: txt='%s'\n", text.c_str());
  // The legend is set here because UpdateTrackInfoDisplay writes it only while m_editRecord is
  // raised, and EndAlbumEdit has lowered it by then.
  SetLabelText(IDC_DISPLAY_LEGEND, text);
  a->name = text;
  lib.MarkAlbumUserEdited(a);
  CommentPrintf("CControlTestDlg::OnKillfocusStaticAlbum: changed '%s' to '%s'\n", old.c_str(), text.c_str());
  // The folder is emptied and made anew before the walk renews the track keys.
  a->folder.clear();
  lib.MakeAlbumFolderUnique(a);
  lib.MarkAlbumTracksForTagUpdate(a);
  ForEachTrack(lib, a, [&](CTrackRecord* t) { RenewTrack(lib, t); });
  EndAlbumEdit(true);
}

// Tracks follow the album only where they had its old artist. If the album goes from artist 12 to
// 40 and its tracks have 12, 12 and 30, the first two become 40 and the third keeps 30.
void CControlTestDlg::OnKillfocusStaticArtist() {
  auto& lib = theApp().m_musicTables;
  std::string text;
  CAlbumRecord* a = BeginAlbumEdit(IDC_ARTIST_EDIT, &text);
  if (!a) return;
  const RecordId oldId = a->artist;
  // An id without a record reads as an empty name, so an empty field then counts as unchanged.
  const std::string old = lib.m_artistTable.Find(oldId) ? lib.GetArtistName(oldId) : std::string();
  if (text == old) return EndAlbumEdit(false);
  a->artist = lib.FindOrAddArtist(text, a->category);
  lib.MarkAlbumUserEdited(a);
  CommentPrintf("CControlTestDlg::OnKillfocusStaticArtist: changed '%s' to '%s'\n", old.c_str(), text.c_str());
  ForEachTrack(lib, a, [&](CTrackRecord* t) {
    if (t->artist != oldId) return;
    t->artist = a->artist;
    RenewTrack(lib, t);
  });
  EndAlbumEdit(true);
}

// The type is passed on to the tracks, then to the album's artist and composer, in each case only
// where the old type was still set. A track given its own type keeps it.
void CControlTestDlg::OnKillfocusStaticCategory() {
  auto& lib = theApp().m_musicTables;
  std::string text;
  CAlbumRecord* a = BeginAlbumEdit(IDC_TYPE_EDIT, &text);
  if (!a) return;
  CommentPrintf("OnKillfocusStaticCategory: tmp='%s'\n", text.c_str());
  const RecordId oldId = a->category;
  const std::string old = lib.m_categoryTable.Find(oldId) ? lib.GetCategoryName(oldId) : std::string();
  if (text == old) return EndAlbumEdit(false);
  const RecordId id = lib.FindOrAddCategory(text);
  a->category = id;
  lib.MarkAlbumUserEdited(a);
  CommentPrintf("CControlTestDlg::OnKillfocusStaticCategory: changed '%s' to '%s'\n\t%d to %d\n", old.c_str(),
                text.c_str(), static_cast<int>(oldId), static_cast<int>(id));
  ForEachTrack(lib, a, [&](CTrackRecord* t) {
    if (t->category != oldId) return;
    CommentPrintf("Changing track '%s'\n%d to %d\n", t->title.c_str(), static_cast<int>(oldId), static_cast<int>(id));
    t->category = id;
    RenewTrack(lib, t);
  });
  // The artist record is shared by id, so other albums linked to this artist see the new type too.
  // The same goes for the composer below.
  if (CArtistRecord* artist = lib.m_artistTable.Find(a->artist); artist && artist->category == oldId) {
    CommentPrintf("Changing artist '%s'\n%d to %d\n", artist->name.c_str(), static_cast<int>(oldId), static_cast<int>(id));
    artist->category = id;
    lib.m_artistTable.MarkChanged();
  }
  if (CComposerRecord* composer = lib.m_composerTable.Find(a->composer); composer && composer->category == oldId) {
    CommentPrintf("Changing composer '%s'\n%d to %d\n", composer->name.c_str(), static_cast<int>(oldId),
                  static_cast<int>(id));
    composer->category = id;
    lib.m_composerTable.MarkChanged();
  }
  EndAlbumEdit(true);
}

// Works as the artist handler does: oldId is kept before the album is relinked, because the walk
// compares the tracks with it afterwards.
void CControlTestDlg::OnKillfocusStaticComposer() {
  auto& lib = theApp().m_musicTables;
  std::string text;
  CAlbumRecord* a = BeginAlbumEdit(IDC_COMPOSER_EDIT, &text);
  if (!a) return;
  const RecordId oldId = a->composer;
  const std::string old = lib.m_composerTable.Find(oldId) ? lib.GetComposerName(oldId) : std::string();
  if (text == old) return EndAlbumEdit(false);
  a->composer = lib.FindOrAddComposer(text, a->category);
  CommentPrintf("CControlTestDlg::OnKillfocusStaticComposer: changed '%s' to '%s'\n", old.c_str(), text.c_str());
  lib.MarkAlbumUserEdited(a);
  ForEachTrack(lib, a, [&](CTrackRecord* t) {
    if (t->composer != oldId) return;
    t->composer = a->composer;
    RenewTrack(lib, t);
  });
  EndAlbumEdit(true);
}
