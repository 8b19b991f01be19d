// CD insertion and removal: the audio CD's album and track list, the data CD's files (searched
// or from the disc's cache), the CD information display.
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Diag.h"
#include "Halvio/Controls/MusicFinderGrid.h"
#include "Halvio/Library/DateTimeFormat.h"
#include "Halvio/Shell/MainDlgPlayHelpers.h"
#include "Halvio/Shell/PlaylistEditor.h"
#include "platform/devices/ScsiTransport.h"
#include "HalvioIds.h"

using namespace playui;
namespace fs = std::filesystem;

namespace {

// The list's values are record ids stored as pointers, not addresses, and must not be
// dereferenced.
RecordId IdOf(void* value) { return static_cast<RecordId>(reinterpret_cast<std::uintptr_t>(value)); }

// The disc's unique id goes first; the TOC is tried when the id is empty or matches no album. The
// result is null when neither finds one.
CAlbumRecord* FindDiscAlbum() {
  auto& lib = theApp().m_musicTables;
  const std::string uid = DiscUniqueId();
  CAlbumRecord* album = uid.empty() ? nullptr : lib.FindAlbumByUniqueID(uid);
  if (!album) {
    const std::string toc = theApp().m_cdPlayer.GetCDDBTocString();
    if (!toc.empty()) album = lib.FindAlbumByTOC(toc);
  }
  return album;
}

// Reads the user data of one sector of the disc through the drive (READ CD, user data).
bool ReadSector(platform::ScsiDevice& dev, long lba, std::uint8_t* out) {
  // Bytes 2 to 5 hold the sector number with the highest byte first, so sector 0x12345 is sent as
  // 00 01 23 45. Byte 8 asks for one sector and 0x10 in byte 9 for its user data.
  std::uint8_t cdb[12] = {0xBE, 0, static_cast<std::uint8_t>(lba >> 24), static_cast<std::uint8_t>(lba >> 16),
                          static_cast<std::uint8_t>(lba >> 8), static_cast<std::uint8_t>(lba), 0, 0, 1, 0x10, 0, 0};
  // The buffer has room for a whole raw sector and starts as zeros, so bytes that a short transfer
  // does not fill read as 0.
  std::uint8_t raw[2352] = {};
  platform::ScsiCommand cmd;
  cmd.cdb = cdb;
  cmd.cdbLength = 12;
  cmd.direction = platform::ScsiDir::In;
  cmd.data = raw;
  cmd.length = sizeof raw;
  cmd.timeoutMs = 5000;
  if (dev.Execute(cmd) != platform::kScsiDone) return false;
  // A whole raw sector carries the 16-byte sync and header before the user data.
  static const std::uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  // Some drives may return the raw sector although user data was asked for. Both the length and
  // the sync pattern must fit before 16 bytes are skipped; 16 + 2048 still lies within the 2352
  // bytes.
  const bool rawSector = cmd.transferred >= 2352 && std::memcmp(raw, sync, sizeof sync) == 0;
  std::memcpy(out, raw + (rawSector ? 16 : 0), 2048);
  return true;
}

std::string CacheFolder() { return theApp().m_musicTables.ProgramFolder() + "/MP3 CD Cache"; }


// A new disc's album, named by the time it was first seen.
CAlbumRecord* NewDiscAlbum(CVelkMusicTables& lib, CCDPlayer& player, const std::string& toc, const std::string& uid,
                           int audioTracks, RecordId unknownType) {
  CommentPrintf("OnInsertCD: New album\n");
  CDateTimeFormat now;
  now.time = Now();
  CAlbumRecord* album = lib.m_albumTable.New();
  album->toc = toc;
  album->name = "New Album " + now.FormatDate() + " - " + now.FormatTime();
  album->category = unknownType;
  album->composer = lib.FindOrAddComposer("Unknown Composer", unknownType);
  album->artist = lib.FindOrAddArtist("Unknown Artist", unknownType);
  album->uniqueId = uid;
  album->cdTrackCount = audioTracks;
  album->seconds = player.GetTotalSeconds();
  // With 0 here UpdateTrackInfoDisplay starts the online lookup for this album, or puts the focus
  // on a placeholder name.
  album->seenByLookup = 0;
  album->userEdited = 0;
  lib.m_albumTable.AddRecord(album, 0);
  lib.MakeAlbumFolderUnique(album);
  lib.m_albumTable.SetDirty();
  return album;
}

// The disc's album and tracks in the library, made when the disc is new (then *created is set);
// a known disc's tracks take the disc's play times and find their files again.
CAlbumRecord* EnterDiscInLibrary(CVelkMusicTables& lib, CCDPlayer& player, bool* created) {
  const std::string uid = DiscUniqueId();
  const std::string toc = player.GetCDDBTocString();
  const int audioTracks = player.BuildPlayOrder();
  CAlbumRecord* album = FindDiscAlbum();
  // The placeholder type is looked up here only for a new album, so a known disc with its tracks
  // complete adds nothing to the library.
  const RecordId unknownType = album ? 0 : lib.FindOrAddCategory("Unknown Type");
  if (!album) {
    album = NewDiscAlbum(lib, player, toc, uid, audioTracks, unknownType);
    *created = true;
  }
  if (album->cdTrackCount == 0) album->cdTrackCount = audioTracks;
  const int n = audioTracks;
  dualargv existing;
  lib.BuildTracksByAlbumTOC(existing, album, n);
  // Indexed by track number from 1, so 12 tracks need 13 slots and slot 0 stays empty. Records
  // numbered outside the disc's range are left out, and of two with the same number the later one
  // is used.
  std::vector<CTrackRecord*> byNumber(static_cast<std::size_t>(n) + 1, nullptr);
  for (int i = 0; i < existing.argc(); ++i)
    if (CTrackRecord* t = lib.m_trackTable.Find(IdOf(existing.value(i))); t && t->number >= 1 && t->number <= n)
      byNumber[static_cast<std::size_t>(t->number)] = t;
  for (int i = 1; i <= n; ++i) {
    // Track numbers start at 1 but the player counts from 0, so track 1 is asked for as 0.
    const int seconds = player.GetTrackSeconds(i - 1);
    if (CTrackRecord* t = byNumber[static_cast<std::size_t>(i)]) {
      lib.RelinkTrackFile(t);
      // The table is marked only when a time really differs, so inserting a known disc again does
      // not by itself change it.
      if (t->seconds != seconds) {
        CommentPrintf("Updating track %d play time from %d to %d\n", i, t->seconds, seconds);
        t->seconds = seconds;
        lib.m_trackTable.MarkChanged();
      }
      continue;
    }
    // A missing track is made for a known album too, so *created can be set for an album that was
    // already there. The album's lookup mark is reset as well, so the new placeholder titles get a
    // chance to be replaced.
    const RecordId type = lib.FindOrAddCategory("Unknown Type");
    auto* t = lib.m_trackTable.New();
    t->album = album->id;
    t->title = "Track " + std::to_string(i);
    t->number = i;
    t->category = type;
    t->composer = lib.FindOrAddComposer("Unknown Composer", type);
    t->artist = lib.FindOrAddArtist("Unknown Artist", type);
    t->seconds = seconds;
    t->sourceCdId() = album->uniqueId;
    album->seenByLookup = 0;
    lib.m_trackTable.AddRecord(t, 0);
    lib.MakeTrackKeyUnique(t);
    lib.RelinkTrackFile(t);
    lib.m_trackTable.SetDirty();
    *created = true;
  }
  return album;
}

}  // namespace

// The three values are reset first. An audio disc, or a read that fails, therefore leaves an empty
// name and the serial 0xFFFFFFFF instead of those of the disc before. The root folder is kept even
// when the track table cannot be read.
void CControlTestDlg::ReadVolumeInformation(const std::string& node) {
  m_insertedCDId.clear();
  m_insertedCDSerial = 0xFFFFFFFFu;
  m_dataCDRoot.clear();
  auto dev = platform::FindScsiDevice(node);
  if (!dev) return;
  m_dataCDRoot = dev->RootFolder();
  std::vector<CDTrackInfo> toc;
  CCDPlayer& player = theApp().m_cdPlayer;
  if (!player.Audio() || player.Audio()->GetTrackTable(toc) != S_OK) return;
  for (const auto& t : toc) {
    if (t.audio) continue;
    std::uint8_t pvd[2048];
    // On an ISO 9660 disc the volume descriptors begin 16 sectors into the data track, so a track
    // starting at 0 is read at sector 16. The first data track decides; later ones are not looked
    // at.
    if (!ReadSector(*dev, t.start + 16, pvd)) return;
    m_insertedCDSerial = play::VolumeSerial(pvd, sizeof pvd);
    m_insertedCDId = play::VolumeName(pvd, sizeof pvd);
    return;
  }
}

void CControlTestDlg::OnInsertCD() {
  auto& app = theApp();
  CCDPlayer& player = theApp().m_cdPlayer;
  CommentPrintf("OnInsertCD received\n");
  // The state is 0 without a disc, 1 with an audio CD and -1 with a data CD or a disc that is
  // ignored. Only OnRemoveCD brings it back to 0, so a repeated notice for the same disc ends
  // here.
  if (m_cdState != 0) {
    CommentPrintf("OnInsertCD skipped - already being handled.\n");
    return;
  }
  // Raised for the whole insertion, so that the album fields changing or losing the focus start no
  // edit. UpdateTrackInfoDisplay also writes the album and artist labels only while it is raised.
  m_editRecord = 1;
  EnableControl(IDC_SOURCE_CD, TRUE);
  player.ReadTrackTable();
  const HRESULT read = player.ReadTrackTable();
  m_cdHasAutorun = 0;
  bool hasAudio = false, hasData = false;
  if (read >= 0) {
    player.BuildPlayOrder();
    // The conditional picks which of the two flags is set, so a mixed disc ends with both.
    for (int i = 0; i < player.GetTrackCount(); ++i) (player.IsAudioTrack(i) ? hasAudio : hasData) = true;
  }
  const int driveIndex = app.GetSelectedCDDrive();
  const std::string node = driveIndex < app.m_cdDriveLetters.argc() ? app.m_cdDriveLetters.argv(driveIndex) : "";
  ReadVolumeInformation(node);
  CommentPrintf("CD = '%s', Volume = '%s', Serial = 0x%x\n", node.c_str(), m_insertedCDId.c_str(), m_insertedCDSerial);

  // The names at the disc's root; nothing on the disc is ever run.
  bool ignored = false, setup = false;
  // An unmounted disc has no root folder and is not listed. Names are compared without regard to
  // case, as discs differ in how they spell them.
  if (!m_dataCDRoot.empty()) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(m_dataCDRoot, ec)) {
      const std::string name = e.path().filename().string();
      if (strcasecmp(name.c_str(), "AUTORUN.INF") == 0) {
        m_cdHasAutorun = 1;
        setup = true;
      }
      if (strcasecmp(name.c_str(), "SETUP.EXE") == 0) setup = true;
      if (strcasecmp(name.c_str(), "VELKCD.DAT") == 0) ignored = true;
    }
  }
  // The disc counts as present but has nothing to play. The state of -1 keeps the album edits and
  // the track list off, since both ask for 1.
  auto ignore = [&] {
    m_cdState = -1;
    m_cdTrack = 0;
    m_cdPlayOrder.clear();
    m_cdTrackTable.RemoveAll();
    MarkPlayingRow(*this, -1);
    RefreshTrackList(*this);
  };
  if (ignored) {
    ignore();
  } else if (!hasAudio && !hasData) {
    ignore();
  } else if (!hasAudio) {
    // A data disc with a setup program is left alone unless the profile's IgnoreAutorun is set. A
    // disc with audio tracks does not come here; on it an AUTORUN.INF merely stops the automatic
    // start in InsertAudioCD.
    if (setup && !app.GetProfileInt("Recording", "IgnoreAutorun", 0)) {
      ignore();
    } else {
      // The state has to be set before StartDataCD, which may call OnMediaFinderNotify at once,
      // and that does nothing while the state is 0.
      m_cdState = -1;
      StartDataCD(node);
    }
  } else {
    InsertAudioCD();
  }
  UpdatePlayStatus();
  m_editRecord = 0;
  m_autoPlay = FALSE;
}

// A data CD: its files from the disc's cache when one was written, else searched.
void CControlTestDlg::StartDataCD(const std::string& node) {
  auto& app = theApp();
  std::error_code ec;
  fs::create_directories(CacheFolder(), ec);
  const std::string cache = CacheFolder() + "/" + play::CacheFileName(m_insertedCDSerial, m_insertedCDId);
  struct stat st {};
  // The cache is used only when the disc is mounted and the cache is a regular file within the
  // size limit; otherwise the disc is searched.
  if (!m_dataCDRoot.empty() && ::stat(cache.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::size_t>(st.st_size) <= play::kMaxCacheBytes) {
    m_dataCDFound.clear();
    std::ifstream in(cache, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      // WriteDataCDCache ends its lines with CR LF and getline removes just the LF.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      play::CacheEntry e;
      // A line that does not parse is skipped, and the others are still used.
      if (!play::ParseCacheLine(line, &e)) continue;
      MediaInfo m;
      // The cache holds paths below the disc's root, so it stays usable when the disc is mounted
      // somewhere else next time.
      m.fileName = play::JoinToRoot(m_dataCDRoot, e.path);
      m.mediaType = e.mediaType;
      m.channels = e.channels;
      m.bitRate = e.bitRate;
      m.duration = e.seconds;
      m.title = e.title;
      m.artist = e.artist;
      m.composer = e.composer;
      m.album = e.album;
      m.genre = e.genre;
      m.trackNumber = e.track;
      m_dataCDFound.push_back(m);
    }
    m_cdInsertPending = FALSE;
    // The call stands for a finished search (kind 0) whose files come from the cache. It must run
    // before m_dataCDMode is set, because the switch to the data CD's controls happens there only
    // while the mode is still 0. The line after it covers a cache without a usable entry, where
    // the call sets no mode.
    OnMediaFinderNotify(0, 1);
    m_dataCDMode = 1;
    return;
  }
  m_cdInsertPending = FALSE;
  // OnMediaFinderNotify goes on copying from the size of this list, so entries of an earlier disc
  // would hide the first files of this one.
  m_dataCDFound.clear();
  m_mediaFinder.Init(GetSafeHwnd(), WM_MEDIAFINDER_NOTIFY);
  strargv folders, extensions;
  // An unmounted disc shows no files: nothing is searched.
  if (!m_dataCDRoot.empty()) {
    folders.add(m_dataCDRoot.c_str());
    extensions.add("MP3");
    extensions.add("WMA");
    m_mediaFinder.Start(folders, extensions);
    CommentPrintf("OnInsertCD - DataCD - Launching MP3 finder\n");
  }
  (void)node;
  (void)app;
  m_cdTrack = 0;
  m_cdPlayOrder.clear();
  m_cdTrackTable.RemoveAll();
  MarkPlayingRow(*this, -1);
  RefreshTrackList(*this);
}

void CControlTestDlg::InsertAudioCD() {
  auto& app = theApp();
  // After a data CD the audio controls were hidden, so they are brought back and the tree is
  // hidden before the track list is filled.
  if (m_dataCDMode) {
    m_dataCDMode = 0;
    ShowControl(IDC_RECORD_CD, FALSE);
    ShowControl(IDC_GET_TRACK_INFO, TRUE);
    ShowRecordingStatus();
    for (UINT id : {IDC_ARTIST_LABEL, IDC_ALBUM_LABEL, IDC_COMPOSER_LABEL, IDC_TYPE_EDIT, IDC_COMPOSER_EDIT, IDC_ARTIST_EDIT, IDC_ALBUM_EDIT, IDC_UNCHECK_ALL, IDC_TRACK_LIST}) ShowControl(id, TRUE);
    ShowControl(IDC_DATA_CD_TREE, FALSE);
  }
  bool created = false;
  CAlbumRecord* album = EnterDiscInLibrary(app.m_musicTables, app.m_cdPlayer, &created);
  // The library is totalled and saved only when an album or a track was added.
  if (created) {
    auto& lib = app.m_musicTables;
    lib.UpdateAllTableEntries();
    lib.UpdatePlaylistTotals();
    lib.Save();
    if (CPlaylistEditor* e = theApp().m_playlistEditor; e && e->GetSafeHwnd()) e->RefreshPlaylistsAndFinder();
  }
  // FillCDTrackList returns without doing anything unless the state is 1, so this comes first.
  m_cdState = 1;
  FillCDTrackList(static_cast<int>(album->id), TRUE);
  if (!m_forceDriveSelection) m_cdTrack = 0;
  m_cdPlayOrder.clear();
  BuildCDPlayOrder(-1, FALSE);
  EnableCDTransport();
  CommentPrintf("OnInsertCD: m_page = %d, m_startup = %d\n", app.m_page, m_startup);
  // Focus and lookup are both allowed here, so a new disc's display may start the online lookup.
  auto refresh = [&] {
    UpdateTrackInfoDisplay(0, 1, 0);
    ShowPageGroups(SW_SHOW, TRUE);
  };
  // While a modal dialog is open the disc is entered and shown, but nothing starts playing and the
  // page is not switched.
  if (app.m_inModalDialog) {
    CommentPrintf("OnInsertCD skipped - in calibration dialog.\n");
    if (app.m_page == kPageCD) refresh();
    return;
  }
  if (app.m_page == kPageCD) {
    // The first case that fits wins: an autorun disc is not started, at startup the earlier state
    // is restored, and only then does the AutoPlayCD setting count.
    if (m_cdHasAutorun) {
      CommentPrintf("OnInsertCD - Page=CD, CDHasAutoRunInf - Can't play CD\n");
    } else if (m_startup) {
      CommentPrintf("OnInsertCD - Page=CD, Startup - Restoring prior CD state\n");
      RestorePriorCDState();
    } else if (app.GetProfileInt("General", "AutoPlayCD", 1)) {
      CommentPrintf("OnInsertCD - Page=CD, AutoPlayCD=TRUE - Playing CD\n");
      // The state is put to stopped first, so that OnPlayPause starts the disc and does not pause
      // whatever was playing.
      app.m_playState = play::kStopped;
      if (!m_autoPlay) OnPlayPause();
    }
    refresh();
  } else if (!m_forceDriveSelection) {
    // On another page a new disc brings up the CD page, but not during startup and not when
    // AutoPlayCD is off.
    if (m_startup) {
      CommentPrintf("OnInsertCD - Page!=CD, Startup - Can't switch to CD page\n");
    } else if (app.GetProfileInt("General", "AutoPlayCD", 1)) {
      CommentPrintf("OnInsertCD - Page!=CD, AutoPlayCD=TRUE - Switching to CD page\n");
      SelectSource(4, 0);
      refresh();
    }
  }
  CommentPrintf("OnInsertCD - Leaving Startup\n");
  m_forceDriveSelection = FALSE;
  if (app.m_playState == play::kStopped) EnableControl(IDC_STOP, FALSE);
}

// Kind 0 reports the end of the search, other kinds its progress. Messages that arrive after the
// disc is gone find the state 0 and are dropped.
LRESULT CControlTestDlg::OnMediaFinderNotify(WPARAM kind, LPARAM fromCache) {
  auto& app = theApp();
  if (m_cdState == 0) return 0;
  const int autoPlay = app.GetProfileInt("General", "AutoPlayCD", 1);
  if (!fromCache) {
    // The finder's list grows on its thread; the window keeps its own copy.
    const int found = m_mediaFinder.GetFoundCount();
    // Only entries not copied yet are fetched: with 20 here and 25 found, those at 20 to 24
    // follow.
    for (int i = static_cast<int>(m_dataCDFound.size()); i < found; ++i) {
      MediaInfo m;
      if (m_mediaFinder.GetFound(i, m) == S_OK) m_dataCDFound.push_back(m);
    }
  }
  const int n = static_cast<int>(m_dataCDFound.size());
  bool filled = false;
  auto fillTree = [&] {
    BuildPlaylistTree(0, 1);
    filled = true;
  };
  // Runs for the first files of a disc, since the mode is set inside. The page is switched only
  // with AutoPlayCD on, after startup and without a modal dialog.
  if (!m_dataCDMode && n > 0) {
    if (app.m_page != kPageCD && autoPlay && !m_startup && !app.m_inModalDialog) {
      CommentPrintf("Data CD: not on CD page && autpoplay, switching to CD page\n");
      OnModeCd();
      SetCDPage(1, 0);
      CommentPrintf("Setting CD mode by fake key presses\n");
      app.PostRadioMessage(IPCRecord::Build(VM_SimulateKeyType, {{"key", 19}}));
      app.PostRadioMessage(IPCRecord::Build(VM_SimulateKeyType, {{"key", 51}}));
    }
    m_dataCDMode = 1;
    CommentPrintf("Data CD tracks seen, setting m_dataCDMode\n");
    if (app.m_page == kPageCD) {
      CommentPrintf("Data CD: on CD page, switch controls around\n");
      EnablePageControls();
      for (UINT id : {IDC_ARTIST_LABEL, IDC_ALBUM_LABEL, IDC_COMPOSER_LABEL, IDC_TYPE_EDIT, IDC_COMPOSER_EDIT, IDC_ARTIST_EDIT, IDC_ALBUM_EDIT, IDC_RECORD_CD, IDC_GET_TRACK_INFO, IDC_UNCHECK_ALL, IDC_TRACK_LIST}) ShowControl(id, FALSE);
      fillTree();
      ShowControl(IDC_DATA_CD_TREE, TRUE);
      UpdateTrackInfoDisplay(1, 0, 0);
      ShowPageGroups(SW_SHOW, TRUE);
      ShowRecordingStatus();
    }
    m_cdPlayState = -1;
    m_cdState = -1;
  }
  // The tree is rebuilt when the count is a multiple of 10 and at the end, not for each file, as a
  // rebuild goes through the whole list. If the block above has just filled it, it is not filled
  // again.
  if (n > 0 && (kind == 0 || n % 10 == 0)) {
    CommentPrintf("Data CD: %d files seen, populating control\n", n);
    if (!filled) fillTree();
    if (app.m_playState == play::kStopped && !autoPlay) m_cdPlayState = 0;
  }
  // Only a finished search is written; a list that came from the cache is not written back.
  if (kind == 0 && n > 0 && !fromCache) WriteDataCDCache();
  if (n > 0 && app.m_page == kPageCD && !m_pageSwitching) {
    if (app.m_playState == play::kStopped && !m_dataCDPlayOrder.empty() && autoPlay) {
      CommentPrintf("Data CD: on CD page and not playing, start 1st track playing\n");
      if (m_cdPlayState < 0) m_cdPlayState = 0;
      if (!app.m_inModalDialog && !m_cdInsertPending) {
        // From here on the flag says that the start was made, so further notices for this disc do
        // not call OnPlayPause again. StartDataCD clears it for the next disc.
        m_cdInsertPending = TRUE;
        if (!m_autoPlay) OnPlayPause();
        m_autoPlay = FALSE;
      }
      SelectDataCDRow(*this, m_cdPlayState);
    }
    UpdatePlayStatus();
  }
  return 0;
}

// The disc's cache: written once, after the first complete search, while the disc is there.
void CControlTestDlg::WriteDataCDCache() {
  CCDPlayer& player = theApp().m_cdPlayer;
  // The drive must still be ready, or a search cut short by taking the disc out could be kept as
  // the disc's full list.
  if (!player.Audio() || !player.Audio()->IsDriveReady() || m_dataCDRoot.empty()) return;
  std::error_code ec;
  fs::create_directories(CacheFolder(), ec);
  const std::string cache = CacheFolder() + "/" + play::CacheFileName(m_insertedCDSerial, m_insertedCDId);
  if (fs::exists(cache, ec)) return;
  std::string text;
  for (const MediaInfo& m : m_dataCDFound) {
    play::CacheEntry e;
    e.path = play::PathBelowRoot(m_dataCDRoot, m.fileName);
    // A file without a path below the root could not be found again from the cache and is left
    // out.
    if (e.path.empty()) continue;
    e.mediaType = m.mediaType;
    e.channels = m.channels;
    e.bitRate = m.bitRate;
    e.seconds = m.duration;
    e.title = m.title;
    e.artist = m.artist;
    e.composer = m.composer;
    e.album = m.album;
    e.genre = m.genre;
    e.track = m.trackNumber;
    text += play::FormatCacheLine(e) + "\r\n";
  }
  // Written beside and renamed into place, so a crash leaves no half file.
  const std::string temp = cache + ".tmp";
  {
    // The block closes the stream, and so writes out its buffer, before the file is renamed. If
    // writing has failed, the cache's own name is not touched.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) return;
  }
  fs::rename(temp, cache, ec);
}

void CControlTestDlg::OnRemoveCD() {
  auto& app = theApp();
  CCDPlayer& player = theApp().m_cdPlayer;
  CommentPrintf("OnRemoveCD.\n");
  player.ClearTrackTable();
  // The search is stopped before the list of found files is emptied further down.
  m_mediaFinder.Stop();
  // A running recording is dealt with first, while the disc's state and lists are still in place.
  if (app.m_recording) OnCdRecord();
  // The play state is shared by the pages, so playback on another page goes on when the disc is
  // taken out.
  if (app.m_page == kPageCD) {
    HidePositionBar(*this);
    player.PlayStop();
    app.m_playState = play::kStopped;
  }
  // With 0 the next OnInsertCD is accepted and late messages from the finder are ignored.
  m_cdState = 0;
  m_dataCDFound.clear();
  m_cdPlayState = -1;
  m_dataCDFiles.clear();
  // The items match m_dataCDFound index by index, so the two lists are emptied together and no
  // handle outlives its row in the tree.
  m_dataCDItems.clear();
  m_dataCDTree.DeleteAllItems();
  if (app.m_page == kPageCD) app.WriteProfileInt("PriorCDState", "State", 0);
  m_cdHasAutorun = 0;
  m_cdPlayOrder.clear();
  m_cdTrackTable.RemoveAll();
  MarkPlayingRow(*this, -1);
  RefreshTrackList(*this);
  // On another page the CD controls are not showing, so dropping the mode is enough.
  if (app.m_page != kPageCD) {
    m_dataCDMode = 0;
    return;
  }
  if (m_dataCDMode) {
    m_dataCDMode = 0;
    m_dataCDPlayOrder.clear();
    player.PlayStop();
    ShowControl(IDC_TYPE_LABEL, FALSE);
    ShowControl(IDC_RECORD_CD, TRUE);
    ShowControl(IDC_GET_TRACK_INFO, TRUE);
    ShowRecordingStatus();
    for (UINT id : {IDC_ARTIST_LABEL, IDC_ALBUM_LABEL, IDC_COMPOSER_LABEL, IDC_TYPE_EDIT, IDC_COMPOSER_EDIT, IDC_ARTIST_EDIT, IDC_ALBUM_EDIT, IDC_UNCHECK_ALL, IDC_TRACK_LIST}) ShowControl(id, TRUE);
    ShowControl(IDC_DATA_CD_TREE, FALSE);
    m_cdTrack = 0;
    PumpMessages();
  }
  // With the state at 0 this empties the album fields and turns them and the transport buttons
  // off.
  UpdateTrackInfoDisplay(1, 0, 0);
  ShowPageGroups(SW_SHOW, TRUE);
  EnableControl(IDC_PLAY_SELECTION, FALSE);
  m_dataCDMode = 0;
}

void CControlTestDlg::ShowCurrentCDAlbum() {
  // Filling the list replaces its rows, which would pull the row from under an open cell editor.
  if (CCDTrackGrid* g = TrackGrid(*this); g && g->IsEditing()) return;
  if (CAlbumRecord* album = FindDiscAlbum()) FillCDTrackList(static_cast<int>(album->id), FALSE);
}

// Builds the rows again from the album's tracks. Without freshMarks the check and status of the
// old rows are carried over by position, so they are collected before the table is emptied.
void CControlTestDlg::FillCDTrackList(int albumId, int freshMarks) {
  auto& lib = theApp().m_musicTables;
  CAlbumRecord* album = lib.m_albumTable.Find(static_cast<RecordId>(albumId));
  if (m_cdState != 1 || !album) return;
  std::vector<std::pair<int, int>> remembered;  // mark, status by row
  for (int i = 0; i < m_cdTrackTable.GetCount(); ++i)
    remembered.emplace_back(m_cdTrackTable.Get(i)->check, m_cdTrackTable.Get(i)->status);
  dualargv tracks;
  lib.BuildTracksByAlbumTOC(tracks, album, album->cdTrackCount);
  m_cdTrackTable.RemoveAll();
  // Stays 1 only when every track found has its file; a single missing one makes it 0.
  m_trackInfoState = 1;
  for (int i = 0; i < tracks.argc(); ++i) {
    CTrackRecord* t = lib.m_trackTable.Find(IdOf(tracks.value(i)));
    if (!t) continue;
    const int hasFile = t->RefreshFileState();
    if (!hasFile) m_trackInfoState = 0;
    auto* row = m_cdTrackTable.New();
    row->trackId = t->id;
    row->cdTrackNumber = t->number;
    row->seconds = t->seconds;
    row->status = hasFile ? 0x2000 : 1;
    // The count before adding is the new row's position. A track without a record takes no
    // position, so the rows have no gaps.
    const int index = m_cdTrackTable.GetCount();
    // A fresh list checks the tracks that still lack a file. Otherwise the old mark returns: with
    // 10 remembered rows and 12 tracks, rows 0 to 9 keep theirs and rows 10 and 11 are checked.
    // The old status returns only where the file exists; without one it is 1.
    if (freshMarks || remembered.empty()) {
      row->check = hasFile ? 0 : 1;
    } else if (index >= static_cast<int>(remembered.size())) {
      row->check = 1;
    } else {
      row->check = remembered[static_cast<std::size_t>(index)].first;
      if (hasFile) row->status = remembered[static_cast<std::size_t>(index)].second;
    }
    m_cdTrackTable.AddRecord(row, 0);
  }
  RefreshTrackList(*this);
}

// Brings the CD page in line with the disc in one of three ways: data CD, audio CD with a TOC, or
// nothing to play. With noFocus the focus stays where it is, lookup permits the online query, and
// keepFields leaves the text in the edit fields alone.
void CControlTestDlg::UpdateTrackInfoDisplay(int noFocus, int lookup, int keepFields) {
  auto& app = theApp();
  auto& lib = app.m_musicTables;
  if (app.m_page != kPageCD) {
    UpdatePlayStatus();
    return;
  }
  const bool recordOk = RecordAllowed(*this);
  const bool analogRecording = AnalogRecording(*this);
  if (m_dataCDMode) {
    EnableControl(IDC_UNCHECK_ALL, FALSE);
    for (UINT id : {IDC_PLAY_PAUSE, IDC_PREVIOUS, IDC_NEXT, IDC_STOP, IDC_REWIND, IDC_FAST_FORWARD}) EnableControl(id, TRUE);
    if (const MediaInfo* f = DataCDFile(*this, m_cdPlayState)) {
      const fs::path folder = fs::path(f->fileName).parent_path();
      SetLabelText(IDC_DISPLAY_LEGEND, folder.stem().string());
    }
  } else if (m_cdState == 1 && !theApp().m_cdPlayer.GetCDDBTocString().empty()) {
    for (UINT id : {IDC_ARTIST_EDIT, IDC_ALBUM_EDIT, IDC_COMPOSER_EDIT, IDC_TYPE_EDIT}) EnableControl(id, TRUE);
    CAlbumRecord* album = FindDiscAlbum();
    if (album) {
      if (m_editRecord) {
        SetLabelText(IDC_DISPLAY_LEGEND, album->name);
        SetLabelText(IDC_DISPLAY_ALBUM, lib.GetArtistName(album->artist));
      }
      if (!keepFields) {
        // The old value is put back instead of 0, because OnInsertCD may already have raised the
        // flag and needs it until its own end.
        const int was = m_editRecord;
        m_editRecord = 1;
        SetFieldText(IDC_ARTIST_EDIT, lib.GetArtistName(album->artist));
        SetFieldText(IDC_ALBUM_EDIT, album->name);
        SetFieldText(IDC_COMPOSER_EDIT, lib.GetComposerName(album->composer));
        SetFieldText(IDC_TYPE_EDIT, lib.GetCategoryName(album->category));
        m_editRecord = was;
      }
      EnableControl(IDC_UNCHECK_ALL, CheckAllAllowed(*this));
      EnableControl(IDC_RECORD_CD, recordOk);
      EnableControl(IDC_GET_TRACK_INFO, TRUE);
      EnableControl(IDC_PLAY_SELECTION, !SelectedTrackRows(*this).empty() && !analogRecording);
      if (!album->seenByLookup) {
        // A query needs both the UseCDDB setting and a caller that allows it; otherwise the user
        // is led to the names still to be filled in.
        if (app.GetProfileInt("Internet", "UseCDDB", 1) && lookup) {
          OnCdGetTrackInfo();
        } else {
          const std::pair<UINT, const char*> placeholders[] = {
              {IDC_TYPE_EDIT, "Unknown Type"}, {IDC_COMPOSER_EDIT, "Unknown Composer"}, {IDC_ARTIST_EDIT, "Unknown Artist"}};
          for (const auto& [id, text] : placeholders) {
            // The first field still holding its placeholder is taken, in the order type, composer,
            // artist. With the type "Rock" and the composer "Unknown Composer" the composer's text
            // is selected whole, so typing replaces it, and the artist is not looked at.
            if (strcasecmp(GetDlgItemText(static_cast<int>(id)).c_str(), text) != 0) continue;
            if (CWnd* w = GetDlgItem(static_cast<int>(id))) {
              if (auto* e = dynamic_cast<CEdit*>(w)) e->SetSel(0, -1);
              if (!noFocus) w->SetFocus();
            }
            break;
          }
        }
        EnableControl(IDC_GET_TRACK_INFO, TRUE);
      }
    }
    EnableControl(IDC_PLAY_PAUSE, !analogRecording);
    EnableCDTransport();
    EnableControl(IDC_REWIND, TRUE);
    EnableControl(IDC_FAST_FORWARD, TRUE);
  } else {
    const int was = m_editRecord;
    // Emptying the fields must not pass for an edit that clears the album's names, so the flag is
    // raised around it here too.
    m_editRecord = 1;
    for (UINT id : {IDC_ALBUM_EDIT, IDC_ARTIST_EDIT, IDC_COMPOSER_EDIT, IDC_TYPE_EDIT}) SetDlgItemText(static_cast<int>(id), "");
    for (UINT id : {IDC_DISPLAY_LEGEND, IDC_DISPLAY_ALBUM, IDC_ELAPSED_TIME, IDC_TOTAL_TIME, IDC_TRACK_COUNTER, IDC_DISPLAY_TRACK, IDC_RECORD_STATUS}) SetLabelText(id, "");
    m_editRecord = was;
    for (UINT id : {IDC_ALBUM_EDIT, IDC_ARTIST_EDIT, IDC_COMPOSER_EDIT, IDC_TYPE_EDIT, IDC_PLAY_PAUSE, IDC_PREVIOUS, IDC_NEXT, IDC_REWIND, IDC_FAST_FORWARD, IDC_STOP, IDC_UNCHECK_ALL}) EnableControl(id, FALSE);
    EnableControl(IDC_RECORD_CD, recordOk);
    EnableControl(IDC_GET_TRACK_INFO, TRUE);
  }
  UpdatePlayStatus();
}

// A track asked for on the command line starts once the disc is read and the CD page is up.
void CControlTestDlg::ApplyPendingCDTrack() {
  // Until the conditions are met the wanted track stays in m_startTrack, so a later call can still
  // apply it; a negative value means none is wanted.
  if (m_cdState != 1 || m_startup || theApp().m_page != kPageCD || m_startTrack < 0) return;
  m_cdTrack = m_startTrack;
  if (CCDTrackGrid* g = TrackGrid(*this)) {
    for (int i = 0; i < g->RowCount(); ++i)
      if (ObjRow* r = g->Row(i)) r->selected = r->record() == m_startTrack;
    SetTrackListCurrent(*this, m_startTrack);
    g->Invalidate(FALSE);
  }
  if (auto* finder = FinderList()) finder->SetCurSel(0);
  ShowCurrentCDAlbum();
  UpdatePlayStatus();
  // Cleared before playing starts, so that the track is applied once.
  m_startTrack = -1;
  OnCdListenToSelection(FALSE);
  UpdateTrackInfoDisplay(1, 1, 0);
  ShowPageGroups(SW_SHOW, TRUE);
  EnableCDTransport();
}
