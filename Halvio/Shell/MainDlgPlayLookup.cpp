// CD lookups: requests for the disc in the drive and the albums waiting in the queue, and
// what a result does to the album, its tracks and the CD page.
#include <strings.h>

#include <algorithm>
#include <vector>

#include "Diag.h"
#include "Halvio/Controls/MusicFinderGrid.h"
#include "Halvio/Dialogs/LookupDialogs.h"
#include "Halvio/Shell/MainDlgPlayHelpers.h"
#include "Halvio/Shell/PlaylistEditor.h"
#include "Halvio/StationWindows/RegistrationWindows.h"
#include "StrUtil.h"
#include "HalvioIds.h"

using namespace playui;

namespace {

RecordId IdOf(void* value) { return static_cast<RecordId>(reinterpret_cast<std::uintptr_t>(value)); }

CAlbumRecord* AlbumOf(const std::string& toc) {
  auto& lib = theApp().m_musicTables;
  CAlbumRecord* a = lib.FindAlbumByTOC(toc);
  if (!a) {
    const std::string uid = DiscUniqueId();
    if (!uid.empty()) a = lib.FindAlbumByUniqueID(uid);
  }
  return a;
}

// The looked-up album merged into an album of the same name and artist not looked up before:
// the album's own tracks move to the kept album, which keeps the disc's ids.
CAlbumRecord* MergeIntoMatchingAlbum(CVelkMusicTables& lib, CAlbumRecord* album, CAlbumRecord* match) {
  CommentPrintf("Matched old album name '%s\n", match->name.c_str());
  for (int i = 0; i < lib.m_trackTable.GetCount(); ++i)
    if (CTrackRecord* t = lib.m_trackTable.Get(i); t->album == album->id) t->album = match->id;
  lib.m_trackTable.SetDirty();
  match->toc = album->toc;
  match->uniqueId = album->uniqueId;
  match->cdTrackCount = album->cdTrackCount;
  match->trackCount = album->trackCount;
  match->seconds = album->seconds;
  lib.m_albumTable.RemoveRecord(album->id);
  lib.m_albumTable.SetDirty();
  return match;
}

// The answer's track titles, categories, artists and composers written to the album's tracks; a
// track whose new title another track of the album bears already is merged into that one.
void ApplyLookupTracks(CVelkMusicTables& lib, const CDiscInfo& info, CAlbumRecord* album) {
  dualargv tracks;
  lib.BuildTracksByAlbumTOC(tracks, album, album->cdTrackCount);
  const int n = std::min(tracks.argc(), static_cast<int>(info.m_tracks.size()));
  // The tracks that already bear the new titles, found before any track changes. Only another
  // track of this album can be merged, so the library is searched by title only where the
  // album has one of that title: a new disc's lookup leaves the title index as it is.
  std::vector<const CTrackRecord*> ownTracks;
  for (int k = 0; k < lib.m_trackTable.GetCount(); ++k)
    if (const CTrackRecord* t = lib.m_trackTable.Get(k); t->album == album->id) ownTracks.push_back(t);
  std::vector<RecordId> titled(static_cast<std::size_t>(n), 0);
  for (int i = 0; i < n; ++i) {
    const std::string t = play::StripControlChars(info.m_tracks[static_cast<std::size_t>(i)].m_title);
    const bool another = std::any_of(ownTracks.begin(), ownTracks.end(), [&](const CTrackRecord* own) {
      return own->id != IdOf(tracks.value(i)) && StrCmpNoCase(own->title.c_str(), t.c_str()) == 0;
    });
    if (CTrackRecord* found = t.empty() || !another ? nullptr : lib.FindTrackByTitle(t))
      titled[static_cast<std::size_t>(i)] = found->id;
  }
  for (int i = 0; i < n; ++i) {
    CTrackRecord* track = lib.m_trackTable.Find(IdOf(tracks.value(i)));
    if (!track) continue;
    CommentPrintf("CDDBCallback: Checking track = '%s', [%d] in tables\n", track->title.c_str(), track->number);
    const CDiscTrackInfo& r = info.m_tracks[static_cast<std::size_t>(i)];
    const std::string t = play::StripControlChars(r.m_title);
    const std::string g = play::StripControlChars(r.m_genre);
    const std::string a = play::StripControlChars(r.m_artist);
    const std::string c = play::StripControlChars(r.m_composer);
    CTrackRecord* old = titled[static_cast<std::size_t>(i)] ? lib.m_trackTable.Find(titled[static_cast<std::size_t>(i)]) : nullptr;
    if (old && old->album == album->id && old != track && (old->number == 0 || old->number == i + 1)) {
      CommentPrintf("Matched old track name '%s\n", old->title.c_str());
      for (int k = 0; k < lib.m_playItemTable.GetCount(); ++k)
        if (CPlayItemRecord* p = lib.m_playItemTable.Get(k); p->type == PLAYITEM_TRACK && p->target == track->id) {
          p->target = old->id;
          lib.m_playItemTable.MarkChanged();
        }
      old->number = track->number;
      old->sourceCdId() = album->uniqueId;
      lib.m_trackTable.RemoveRecord(track->id);
      track = old;
    }
    CommentPrintf("Updating track from '%s' to '%s'\n", track->title.c_str(), t.c_str());
    if (track->title != t) track->title = t;
    track->category = g.empty() ? album->category : lib.FindOrAddCategory(g);
    if (!r.m_tagId.empty()) track->internetId() = r.m_tagId;
    track->artist = a.empty() ? album->artist : lib.FindOrAddArtist(a, track->category);
    track->composer = c.empty() ? album->composer : lib.FindOrAddComposer(c, track->category);
    track->fileKey.clear();
    track->tagUpdatePending = 1;
    lib.MakeTrackKeyUnique(track);
    lib.MoveTrackFileToMusicFolder(track, nullptr);
  }
  // Nothing above looks a track up by its title or file (the titles were matched before, the
  // file keys are kept current as they are made): the lookups are rebuilt once, not per track.
  lib.m_trackTable.SetDirty();
}

}  // namespace

void CControlTestDlg::UpdateTrackInfo(const char* toc) {
  auto& app = theApp();
  if (!m_cddbThread.IsActive()) {
    if (m_cddbThread.Start(app.m_musicTables.ProgramFolder().c_str(), GetSafeHwnd(),
                           app.GetProfileInt("Internet", "UseFirstCDDBMatch", 1)) < 0) {
      CommentPrintf("CControlTestDlg::UpdateTrackInfo: Could not create CDDB control\n");
      app.Dialogs().ShowMessageBox("Can't create CDDB2 control",
                                   "There was an error creating the CDDB2 control. Consult Velk technical support.", 0,
                                   this);
      return;
    }
    CommentPrintf("Created CDDB object\n");
  }
  m_cddbThread.AddRequest(toc ? toc : "");
}

void CControlTestDlg::OnCdGetTrackInfo() {
  auto& lib = theApp().m_musicTables;
  CCDPlayer& player = theApp().m_cdPlayer;
  CommentPrintf("OnCdGetTrackInfo pressed.\n");
  const std::string toc = player.GetCDDBTocString();
  if (lib.FindAlbumByTOC(toc)) {
    UpdateTrackInfo(toc.c_str());
  } else if (player.GetTrackCount() != 0) {
    const std::string uid = DiscUniqueId();
    if (!uid.empty() && lib.FindAlbumByUniqueID(uid)) UpdateTrackInfo(toc.c_str());
  }
  lib.BuildCDDBAlbumList();
  for (int i = 0; i < CDDBAlbumQueue.argc(); ++i) {
    const char* queued = CDDBAlbumQueue.argv(i);
    UpdateTrackInfo(queued ? queued : "");
  }
  EnableControl(IDC_GET_TRACK_INFO, TRUE);
  EnableControl(IDC_UNCHECK_ALL, CheckAllAllowed(*this));
}

// The timer's step: a waiting result is handled once, outside any other result's handling.
void CControlTestDlg::TakeLookupResult() {
  if (m_cddbPending) return;
  CDiscInfo* info = m_cddbThread.GetResult();
  if (!info) return;
  CDDBCallback(info);
  m_cddbThread.AcknowledgeResult();
}

void CControlTestDlg::CDDBCallback(CDiscInfo* info) {
  auto& app = theApp();
  auto& lib = app.m_musicTables;
  m_cddbPending = TRUE;
  struct Pending {
    BOOL& flag;
    ~Pending() { flag = FALSE; }
  } pending{m_cddbPending};
  CAlbumRecord* album = AlbumOfLookupAnswer(info);
  if (!album) return;
  const std::string toc = info->m_lookupString;
  // The dialogs below leave the playlist editor usable, where the album can be deleted: past a
  // dialog or a pump the album is found again by its id, and the answer is dropped when it is gone.
  const RecordId albumId = album->id;
  if (info->m_status == CDDB_STATUS_NOMATCH) {
    AnswerUnknownDisc(albumId, album->name, toc);
    return;
  }

  const std::string title = play::StripControlChars(info->m_albumTitle);
  if (title.empty()) return;
  CommentPrintf("CDDBCallback: New album title = %s\n", title.c_str());
  CAlbumRecord* match = lib.FindAlbumByName(title, album->artist);
  const RecordId matchId = match ? match->id : 0;
  if (match && match->artist == album->artist) CommentPrintf("CDDBCallback: Matching album name = %s in tables\n", title.c_str());
  if (album->userEdited && !ConfirmLookupOverwrite(title, albumId, matchId, album, match)) return;
  const bool merge = match && match->artist == album->artist && match != album && !match->seenByLookup;
  if (merge) album = MergeIntoMatchingAlbum(lib, album, match);
  album->name = title;
  album->category = lib.FindOrAddCategory(play::StripControlChars(info->m_albumGenre));
  album->artist = lib.FindOrAddArtist(play::StripControlChars(info->m_albumArtist), album->category);
  album->composer = lib.FindOrAddComposer(play::StripControlChars(info->m_albumComposer), album->category);
  album->folder.clear();
  lib.MakeAlbumFolderUnique(album);
  lib.m_albumTable.SetDirty();
  ApplyLookupTracks(lib, *info, album);
  ShowLookupResult(album);
}

// The album a lookup answer is for; none when the answer is an error or the album is not there
// or was looked up before (unless the user edited it since or its disc is in the drive).
CAlbumRecord* CControlTestDlg::AlbumOfLookupAnswer(CDiscInfo* info) {
  auto& app = theApp();
  if (!info) return nullptr;
  if (info->m_status == CDDB_STATUS_SERVICEDOWN) {
    CommentPrintf("CDDBCallback: AS_ServiceDown from cdControl, no connection available\n");
    app.Dialogs().ShowMessageBox("No CDDB Service", "The CDDB service is not available. Please try later.", 0, this);
    return nullptr;
  }
  if (info->m_status == CDDB_STATUS_ERROR) {
    CommentPrintf("CDDBCallback: AS_Bad from cdControl, no connection available\n");
    return nullptr;
  }
  const std::string toc = info->m_lookupString;
  if (toc.empty()) {
    CommentPrintf("CDDBCallback: empty toc from cdControl\n");
    return nullptr;
  }
  CAlbumRecord* album = AlbumOf(toc);
  if (!album) {
    CommentPrintf("CDDBCallback: No album matching toc='%s'\n", app.TruncateText(toc).c_str());
    return nullptr;
  }
  CCDPlayer& player = theApp().m_cdPlayer;
  const bool inDrive = player.Audio() && player.Audio()->IsDriveReady() &&
                       AlbumOf(player.GetCDDBTocString()) == album;
  if (!inDrive) {
    CommentPrintf("CDDBCallback: updating album '%s'\n", album->name.c_str());
    if (album->seenByLookup && !album->userEdited) {
      CommentPrintf("CDDBCallback: Album already looked up\n");
      return nullptr;
    }
  }
  return album;
}

// The looked-up album found again by its id; when it is gone the answer is dropped.
CAlbumRecord* CControlTestDlg::LookedUpAlbumStill(RecordId albumId) {
  if (CAlbumRecord* album = theApp().m_musicTables.m_albumTable.Find(albumId)) return album;
  CommentPrintf("CDDBCallback: the album was deleted meanwhile\n");
  EnableControl(IDC_GET_TRACK_INFO, TRUE);
  return nullptr;
}

// No match for the disc: the user enters it, ignores it or tries later.
void CControlTestDlg::AnswerUnknownDisc(RecordId albumId, const std::string& albumName, const std::string& toc) {
  auto& app = theApp();
  auto& lib = app.m_musicTables;
  // Every answer that changes the album's flags marks AlbumTable changed, so it is saved.
  auto flags = [&](int seen, int edited) {
    CAlbumRecord* album = LookedUpAlbumStill(albumId);
    if (!album) return;
    album->seenByLookup = seen;
    album->userEdited = edited;
    lib.m_albumTable.MarkChanged();
  };
  CDddbUnknownCd dlg(albumName, this);
  const int answer = static_cast<int>(dlg.DoModal());
  if (lib.m_albumTable.Find(albumId) == nullptr) {
    LookedUpAlbumStill(albumId);
    return;
  }
  if (answer == IDOK) {
    // A lookup control of its own: the worker's is busy on its own thread.
    CCDDBContainer entry;
    HRESULT hr = entry.Create(lib.ProgramFolder().c_str(), GetSafeHwnd(), app.GetProfileInt("Internet", "UseFirstCDDBMatch", 1));
    if (SUCCEEDED(hr)) hr = entry.DisplayDiscInfo(toc.c_str(), FALSE);
    if (hr == E_ABORT) {
      flags(1, 0);
      lib.BuildCDDBAlbumList();
    } else if (hr >= 0) {
      lib.BuildCDDBAlbumList();
      UpdateTrackInfo(toc.c_str());
    } else {
      app.Dialogs().ShowMessageBox(
          "Incomplete CDDB info",
          "The information you supplied for CDDB was not complete. Click 'Get Track Info' to try again.", 0, this);
      EnableControl(IDC_GET_TRACK_INFO, TRUE);
    }
    return;
  }
  if (answer == kUnknownCdIgnore) flags(1, 0);
  else if (answer == kUnknownCdTryLater) flags(1, 1);
  lib.BuildCDDBAlbumList();
  EnableControl(IDC_GET_TRACK_INFO, TRUE);
}

// The user's own edits are overwritten only on Yes, asked before anything changes; past the
// question the album and its match are found again by their ids.
bool CControlTestDlg::ConfirmLookupOverwrite(const std::string& title, RecordId albumId, RecordId matchId,
                                             CAlbumRecord*& album, CAlbumRecord*& match) {
  auto& app = theApp();
  std::string text = album->name;
  if (strcasecmp(text.c_str(), title.c_str()) != 0) text += "\nto\n" + title;
  for (UINT id : {0, IDC_FINDER_LIST, IDC_TRACK_LIST, IDC_STATION_LIST, IDC_DATA_CD_TREE, IDC_WEB_LIST, IDC_PLAYLIST_TREE}) {
    CWnd* w = id ? GetDlgItem(static_cast<int>(id)) : this;
    if (w) w->PostMessage(WM_CANCELMODE, 0, 0);
  }
  app.PumpMessages();
  COverwriteCDDB ask(text, this);
  if (ask.DoModal() != 1) return false;
  if (!(album = LookedUpAlbumStill(albumId))) return false;
  if (matchId && !(match = app.m_musicTables.m_albumTable.Find(matchId))) {
    CommentPrintf("CDDBCallback: the matching album was deleted meanwhile\n");
    EnableControl(IDC_GET_TRACK_INFO, TRUE);
    return false;
  }
  return true;
}

// The answer shown: the CD's rows, the album fields, the finder and the editor.
void CControlTestDlg::ShowLookupResult(CAlbumRecord* album) {
  auto& app = theApp();
  auto& lib = app.m_musicTables;
  for (int i = 0; i < m_cdTrackTable.GetCount(); ++i) {
    CCDTrackRecord* row = m_cdTrackTable.Get(i);
    CTrackRecord* t = lib.m_trackTable.Find(row->trackId);
    row->status = t && t->RefreshFileState() ? 0x2000 : 1;
  }
  RefreshTrackList(*this);
  album->seenByLookup = 1;
  album->userEdited = 0;
  lib.m_albumTable.MarkChanged();
  lib.UpdateAllTableEntries();
  lib.UpdatePlaylistTotals();
  lib.Save();
  if (CPlaylistEditor* e = app.m_playlistEditor) e->EnableUndo(FALSE);
  ShowCurrentCDAlbum();
  if (auto* finder = FinderList()) {
    finder->Refresh(FALSE);
    SetShowingText(finder->contextText.c_str(), HeadingKey(*finder));
    finder->Invalidate(FALSE);
  }
  if (CPlaylistEditor* e = app.m_playlistEditor) e->RefreshPlaylistsAndFinder();
  UpdatePlayStatus();
  UpdateTrackInfoDisplay(1, 0, 0);
  if (app.m_page == kPageCD) ShowPageGroups(SW_SHOW, TRUE);
  lib.BuildCDDBAlbumList();
  EnableControl(IDC_GET_TRACK_INFO, TRUE);
  EnableControl(IDC_UNCHECK_ALL, CheckAllAllowed(*this));
}

namespace {

// The menu's lookup windows use a control of their own: the worker's is busy on its own thread.
bool OpenLookupControl(CControlTestDlg& dlg, CCDDBContainer& control) {
  auto& app = theApp();
  if (control.Create(app.m_musicTables.ProgramFolder().c_str(), dlg.GetSafeHwnd(),
                     app.GetProfileInt("Internet", "UseFirstCDDBMatch", 1)) < 0) {
    CommentPrintf("CControlTestDlg::OnInitDialog: Could not create CDDB control\n");
    return false;
  }
  CommentPrintf("Created CDDB object\n");
  return true;
}

}  // namespace

void CControlTestDlg::OnMusicBrowser() {
  CCDDBContainer control;
  if (OpenLookupControl(*this, control)) control.ShowMusicBrowser(theApp().m_cdPlayer.GetCDDBTocString().c_str(), TRUE);
}

void CControlTestDlg::OnExtendedInformation() {
  CCDDBContainer control;
  if (OpenLookupControl(*this, control)) control.DisplayDiscInfo(theApp().m_cdPlayer.GetCDDBTocString().c_str(), TRUE);
}

void CControlTestDlg::CreateCDDBControl() {
  CCddbRegistration registration(this);
  if (registration.DoModal() != IDOK) return;
  CCDDBContainer control;
  if (OpenLookupControl(*this, control)) control.RegisterUserDialog();
}
