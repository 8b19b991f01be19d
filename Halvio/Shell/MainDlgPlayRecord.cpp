// Recording the marked tracks of the CD into music files of the library.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "Diag.h"
#include "Halvio/Library/LibraryHost.h"
#include "Halvio/Shell/MainDlgPlayHelpers.h"
#include "Halvio/Shell/PlaylistEditor.h"
#include "VidirIzo/AudioComposer.h"
#include "HalvioIds.h"

using namespace playui;
namespace fs = std::filesystem;

namespace {

// How long a recording start waits for the disc to be read.
constexpr int kDiscWaitMs = 10000;

// True when `path` lies inside `folder` (both made absolute and normal).
bool IsInside(const fs::path& folder, const fs::path& path) {
  const fs::path f = folder.lexically_normal();
  const fs::path p = path.lexically_normal();
  auto fi = f.begin(), pi = p.begin();
  for (; fi != f.end() && !fi->empty(); ++fi, ++pi)
    if (pi == p.end() || *fi != *pi) return false;
  return true;
}

std::string RecordingText(int row, int count, int percent) {
  char text[64];
  std::snprintf(text, sizeof text, "CD Recording %d/%d: %d%%", row + 1, count, percent);
  return text;
}

}  // namespace

void CControlTestDlg::SetRecordButtonText(int state) {
  CVlkButton* b = Button(IDC_RECORD_CD);
  if (!b) return;
  b->SetWindowText(state ? "Stop Recording" : "&Record CD");
  b->m_tooltip = state ? "Stop recording CD" : "Start recording CD";
}

BOOL CControlTestDlg::StartRipping(int row) {
  auto& app = theApp();
  auto& lib = app.m_musicTables;
  CommentPrintf("CControlTestDlg::StartRipping(%d)\n", row);
  const play::RipFormat format = play::ChooseRipFormat(app.GetProfileString("Recording", "RipRecordQuality", "192 kbps"),
                                                       app.GetProfileString("Recording", "RipRecordFormat", "Fixed MP3"));
  CCDTrackRecord* r = TrackRow(*this, row);
  if (!r || r->check != 1) return FALSE;
  CTrackRecord* track = TrackOfRow(*this, row);
  if (!track) return FALSE;
  r->check = 2;
  m_ripTrack = row;
  const std::string priorTrackPath = track->path;

  // Names from lookups, tags and edits become folders: each one a single safe component that
  // keeps the file inside the music folder.
  const fs::path music = fs::absolute(lib.MusicFolder());
  fs::path folder = music;
  std::error_code ec;
  if (CAlbumRecord* album = lib.m_albumTable.Find(track->album)) {
    if (album->artist) {
      const std::string artist = lib.GetArtistName(album->artist);
      if (!artist.empty()) folder /= SafePathComponent(LibraryHost().MakeLegalFileName(artist, 32));
    }
    if (!album->folder.empty()) folder /= SafePathComponent(album->folder);
  }
  const fs::path target = folder / (SafePathComponent(track->fileKey) + format.extension);
  if (!IsInside(music, target) || track->fileKey.empty()) {
    CommentPrintf("Ripping track %d: refused path '%s'\n", row + 1, target.c_str());
    r->check = 0;
    r->status = 0x8000;
    RefreshTrackList(*this);
    return FALSE;
  }
  fs::create_directories(folder, ec);
  CommentPrintf("Ripping track %d: %s\n", row + 1, target.c_str());
  CommentPrintf("CDDB2 genre = '%s'\n", lib.GetCategoryName(track->category).c_str());
  m_ripFinalPath = target.string();
  // What the track had before: restored on failure or cancel; a file already at the new path
  // is replaced only once the new one is complete.
  m_ripPriorPath = priorTrackPath;
  m_ripTempPath = (folder / play::RipTempName(track->number)).string();
  track->path.clear();
  track->fileState = 0;

  // Waits for the disc to be read, a bounded time. The wait pumps: the disc can be read anew,
  // changed or taken out meanwhile, which rebuilds the rows, so they are looked up again.
  const RecordId trackId = track->id;
  auto rowHolds = [&] {
    CCDTrackRecord* now = TrackRow(*this, row);
    return now && now->trackId == trackId;
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDiscWaitMs);
  m_ripWaiting = TRUE;
  while (m_cdState == 0 && rowHolds() && std::chrono::steady_clock::now() <= until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    PumpMessages();
  }
  m_ripWaiting = FALSE;
  if (m_cdState == 0 || !rowHolds()) {
    CommentPrintf("CControlTestDlg::StartRipping: no disc\n");
    // The track keeps the file it had; its row, when still shown, is marked failed.
    if (CTrackRecord* t = lib.m_trackTable.Find(trackId)) {
      t->path = m_ripPriorPath;
      t->RefreshFileState();
    }
    if (rowHolds()) {
      CCDTrackRecord* now = TrackRow(*this, row);
      now->check = 0;
      now->status = 0x8000;
    }
    RefreshTrackList(*this);
    return FALSE;
  }
  r = TrackRow(*this, row);
  track = lib.m_trackTable.Find(trackId);
  if (!track) {
    r->check = 0;
    return FALSE;
  }
  r->check = 2;
  CCDPlayer& player = theApp().m_cdPlayer;
  if (player.Audio()) {
    const int position = PlayerPosition(*this, row);
    player.Audio()->RipDCDTrack(player.GetPlayOrderEntry(position), m_ripTempPath.c_str(), format.kind, format.rate);
  }
  r->status = 0x1000;
  track->format = format.formatWord;
  track->channels = 2;
  lib.m_trackTable.MarkChanged();
  RefreshTrackList(*this);
  app.m_recording = 1;
  EnableCDTransport();
  return TRUE;
}

// Starts the first marked row that can be recorded; FALSE when none.
BOOL CControlTestDlg::StartNextRip() {
  auto& app = theApp();
  for (int row = 0; row < TrackRows(*this); ++row) {
    if (!StartRipping(row)) continue;
    app.m_recording = 1;
    SetRecordButtonText(1);
    EnableCDTransport();
    if (m_analogCD) {
      EnableControl(IDC_SOURCE_MUSIC_FILES, FALSE);
      EnableControl(IDC_SOURCE_WEB_RADIO, FALSE);
      SetPlayButtonLook(FALSE);
      EnableControl(IDC_PLAY_PAUSE, FALSE);
      EnableControl(IDC_STOP, FALSE);
    }
    SetLabelText(IDC_RECORD_STATUS_TEXT, RecordingText(m_ripTrack, static_cast<int>(m_cdPlayOrder.size()), 0));
    ShowRecordingStatus();
    return TRUE;
  }
  return FALSE;
}

void CControlTestDlg::EndRecordingControls() {
  auto& app = theApp();
  EnableControl(IDC_SOURCE_MUSIC_FILES, TRUE);
  EnableControl(IDC_PLAY_PAUSE, TRUE);
  EnableControl(IDC_SOURCE_WEB_RADIO, app.GetProfileInt("Internet", "ConnectOption", 0) != 2 && !app.m_webRadioUnavailable);
}

void CControlTestDlg::OnCdRecord() {
  auto& app = theApp();
  // A press that comes while a recording waits for its disc: that recording is already starting.
  if (m_ripWaiting) {
    CommentPrintf("CControlTestDlg::OnCdRecord: refused while the disc is awaited\n");
    MessageBeep(0);
    return;
  }
  if (!app.m_recording) {
    StartNextRip();
    return;
  }
  app.m_recording = 0;
  SetRecordButtonText(0);
  if (CCDPlayer& player = theApp().m_cdPlayer; player.Audio()) player.Audio()->RipStop();
  SetLabelText(IDC_RECORD_STATUS_TEXT, "");
  if (CCDTrackRecord* r = TrackRow(*this, m_ripTrack)) {
    r->status = 0x8000;
    r->check = 0;
  }
  ::unlink(m_ripTempPath.c_str());
  if (CTrackRecord* t = TrackOfRow(*this, m_ripTrack)) {
    t->path = m_ripPriorPath;
    t->RefreshFileState();
    app.m_musicTables.m_trackTable.MarkChanged();
  }
  if (app.m_page == kPageCD && !m_dataCDMode) RefreshTrackList(*this);
  ShowRecordingStatus();
  EndRecordingControls();
  if (m_analogCD) EnableCDTransport();
}

void CControlTestDlg::OnRipEvent(int code, LPARAM value) {
  auto& app = theApp();
  auto& lib = app.m_musicTables;
  if (code == RIP_PROGRESS) {
    if (!app.m_recording || TrackRows(*this) == 0) return;
    const int percent = play::RipPercent(static_cast<long>(value), RowSeconds(*this, m_ripTrack));
    if (CCDTrackRecord* r = TrackRow(*this, m_ripTrack)) r->status = 0x1000 | percent;
    if (app.m_page == kPageCD && !m_dataCDMode) RefreshTrackList(*this);
    SetLabelText(IDC_RECORD_STATUS_TEXT, RecordingText(m_ripTrack, static_cast<int>(m_cdPlayOrder.size()), percent));
    return;
  }
  if (code == RIP_ABORTED) {
    CommentPrintf("DAE message: RIP_ABORTED.\n");
    if (CCDPlayer& player = theApp().m_cdPlayer; player.Audio()) player.Audio()->RipStop();
    value = 0;
  } else {
    CommentPrintf("DAE message: RIP_FINISHED.\n");
  }
  if (TrackRows(*this) == 0) return;
  CCDTrackRecord* r = TrackRow(*this, m_ripTrack);
  CTrackRecord* t = TrackOfRow(*this, m_ripTrack);
  if (!r || !t) return;
  bool ok = value != 0;
  if (ok) {
    // The new file replaces whatever sits at its path in one step.
    std::error_code ec;
    fs::rename(m_ripTempPath, m_ripFinalPath, ec);
    if (ec) {
      CommentPrintf("CControlTestDlg::OnRipEvent: can't place '%s': %s\n", m_ripFinalPath.c_str(), ec.message().c_str());
      ok = false;
    }
  }
  r->status = ok ? 0x4000 : 0x8000;
  CommentPrintf("Track recorded, status = %s\n", ok ? "STAT_TRACK_RECORDED" : "STAT_TRACK_ERROR");
  r->check = 0;
  if (ok) {
    t->path = m_ripFinalPath;
    t->fileState = -1;
    t->RefreshFileState();
    t->tagUpdatePending = 0;
  } else {
    ::unlink(m_ripTempPath.c_str());
    t->path = m_ripPriorPath;
    t->RefreshFileState();
  }
  lib.MoveTrackFileToMusicFolder(t, nullptr);
  lib.m_trackTable.MarkChanged();
  lib.UpdateAllTableEntries();
  lib.UpdatePlaylistTotals();
  if (app.m_page == kPageCD && !m_dataCDMode) RefreshTrackList(*this);
  RefreshFinderAfterRip();
  // Each recorded track is on the disk at once (a save that a crash cannot half-do), not
  // only when the whole disc is done.
  lib.Save();
  if (app.m_recording && StartNextRip()) return;
  app.m_recording = 0;
  SetRecordButtonText(0);
  SetLabelText(IDC_RECORD_STATUS_TEXT, "");
  MessageBeep(0);
  ShowRecordingStatus();
  EndRecordingControls();
}

// After a recorded track: the finder and the selection show the new file.
void CControlTestDlg::RefreshFinderAfterRip() {
  auto& app = theApp();
  auto* finder = FinderList();
  if (finder && !finder->IsEditing()) {
    finder->Refresh(FALSE);
    if (app.m_page == kPageFiles && app.m_playState == play::kStopped) {
      finder->SetCurSel(0);
      buildSelectedFilePlayList(TRUE, FALSE);
      UpdatePlayStatus();
    }
  }
  // The editor shows the new file too: its album, its tree.
  if (CPlaylistEditor* e = app.m_playlistEditor; e && e->GetSafeHwnd() && !e->Finder().IsEditing()) {
    e->Finder().SetCurSel(0);
    e->Finder().Refresh(FALSE);
    e->RefreshPlaylistsAndFinder();
  }
}
