// The playing operations between the page handlers and the player: a track record made current
// and played, a music file started at a position, the playing row, the web stream's stop, Enter
// in the search box, the position slider and the CD drives' device changes.
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>

#include "AudioParseLib/MediaFinder.h"
#include "Diag.h"
#include "Halvio/Controls/MusicFinderGrid.h"
#include "Halvio/Controls/StationGrids.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Shell/RadioRules.h"
#include "StrUtil.h"
#include "VidirIzo/CDPlayer.h"
#include "platform/core/Window.h"
#include "platform/devices/DriveNotices.h"
#include "HalvioIds.h"

using namespace shell;

namespace {

// Device-change events and the volume device type.
constexpr WPARAM kDeviceArrival = 0x8000, kDeviceQueryRemove = 0x8001, kDeviceRemovePending = 0x8003,
                 kDeviceRemoveComplete = 0x8004;
constexpr UINT kDeviceChange = 0x0219;  // WM_DEVICECHANGE

// Turns a notice into the wParam that OnDeviceChange switches on. RemoveComplete leaves by break,
// so the last return serves it and any value the switch does not name.
WPARAM DeviceEvent(platform::DriveNotice n) {
  switch (n) {
    case platform::DriveNotice::Arrival: return kDeviceArrival;
    case platform::DriveNotice::QueryRemove: return kDeviceQueryRemove;
    case platform::DriveNotice::RemoveComplete: break;
  }
  return kDeviceRemoveComplete;
}

}  // namespace

// The drives' changes, heard on other threads, wait here for the window's thread: each posts a
// device change without data, which takes the oldest one.
struct CControlTestDlg::DriveNoticeQueue {
  // Guards changes: the feed's callback pushes on another thread while OnDeviceChange pops on the
  // window's thread.
  std::mutex mutex;
  std::deque<platform::DriveChange> changes;
  // Written once, before the feed exists, and only read afterwards.
  HWND window = nullptr;
  // Last, so that it stops calling before the rest goes.
  std::unique_ptr<platform::DriveNoticeFeed> feed;
};

void CControlTestDlg::StartDriveNotices() {
  // Ends an earlier feed first, so that one change is not heard and queued by two feeds at once.
  m_driveNotices.reset();
  auto q = std::make_shared<DriveNoticeQueue>();
  q->window = GetSafeHwnd();
  DriveNoticeQueue* queue = q.get();
  // Captures the plain pointer because the queue owns the feed: a shared pointer held in the
  // callback would keep the queue alive through its own member.
  q->feed = std::make_unique<platform::DriveNoticeFeed>([queue](const platform::DriveChange& c) {
    // The change is queued and its message posted under one lock, so messages and changes keep the
    // same order and OnDeviceChange pairs each event with its own change.
    std::lock_guard g(queue->mutex);
    queue->changes.push_back(c);
    ::PostMessage(queue->window, kDeviceChange, DeviceEvent(c.notice), 0);
  });
  if (!q->feed->HearsRealDrives()) CommentPrintf("OnInitDialog: no udev; only virtual drives report media changes.\n");
  m_driveNotices = std::move(q);
}

void CControlTestDlg::StopDriveNotices() { m_driveNotices.reset(); }

// Makes a track current and hands its path to PlayMediaFile. With queue 0 it also updates the
// last-played time, the playing row, the status and the slider; any other queue only passes the
// file on. Returns 0 when the track is unknown, has no path or play is 0, otherwise what the
// player returned.
int CControlTestDlg::PlayTrackRecord(int trackId, int queue, double start, int scanRate, int autoPlay, int noPump, int play) {
  auto& app = theApp();
  CTrackRecord* track = app.m_musicTables.m_trackTable.Find(static_cast<RecordId>(trackId));
  if (!track) return 0;
  if (!queue) {
    track->lastPlayed = static_cast<std::int32_t>(std::time(nullptr));
    app.m_musicTables.m_trackTable.MarkChanged();
    // Only m_playPath changes here. m_playingPath still names the earlier file, and PlayMediaFile
    // tells a change of file by comparing the two.
    m_playPath = track->path;
    // Bits 24 to 29 of the format hold the media type: 0xC5001234 shifted by 24 is 0xC5, and the
    // mask leaves 5.
    m_playType = static_cast<int>((track->format >> 24) & 0x3F);
    if (app.GetPlayQueueCount(1) > 0) SelectPlayingRow(FALSE);
    UpdatePlayStatus();
    if (play && start == 0) SetLabelText(IDC_ELAPSED_TIME, "0:00");
    if (!noPump) PumpMessages();
  }
  int result = 0;
  if (play && !track->path.empty()) {
    // PlayMediaFile begins a start of 0 only in state 0 or 3, so without this the track already
    // named as playing could not be started over.
    app.m_playState = 3;
    result = PlayMediaFile(track->path.c_str(), queue, static_cast<int>((track->format >> 24) & 0x3F), start, scanRate);
  }
  (void)autoPlay;
  if (!queue) {
    // The slider counts whole seconds: a track of 245 seconds runs from 0 to 245, and
    // OnPositionSlider takes a position at the maximum as the end.
    m_positionSlider.m_min = 0;
    m_positionSlider.m_max = track->seconds;
    m_positionSlider.m_pos = 0;
    m_positionSlider.ComputeThumb();
    m_positionSlider.Invalidate();
  }
  return result;
}

// The sign of start decides: above 0 plays from that position at once, 0 plays only in state 0 or
// 3, and below 0 plays from the beginning in any state. A queue other than 0 goes straight to the
// player and leaves the paths, state and slider alone.
int CControlTestDlg::PlayMediaFile(const char* path, int queue, int mediaType, double start, int scanRate) {
  auto& app = theApp();
  CCDPlayer* player = Player();
  if (queue) return player ? player->PlayFileOfType(path, queue, mediaType, start, scanRate) : 0;
  // No file: nothing starts (a start of nothing would leave the player "starting" in silence).
  if (!path || !*path) return 0;
  // OnPositionSlider passes m_playPath's own text, so the copy is made only when the texts differ.
  if (m_playPath != path) m_playPath = path;
  // Case is ignored, so "/Music/A.mp3" and "/music/a.mp3" count as the same file. The same file
  // keeps m_playType and the state; another one takes the given type and state 3, which lets a
  // start of 0 go ahead below.
  if (StrCmpNoCase(m_playPath.c_str(), m_playingPath.c_str()) != 0) {
    m_playingPath = m_playPath;
    m_playType = mediaType;
    app.m_playState = 3;
    CommentPrintf("CControlTestDlg::PlayMediaFile: playing '%s'\n", m_playingPath.c_str());
  }
  int result = 0;
  bool started = false;
  if (start > 0) {
    if (player) result = player->PlayFileOfType(m_playingPath.c_str(), 0, m_playType, start, scanRate);
    started = true;
  } else if (start == 0) {
    SetLabelText(IDC_ELAPSED_TIME, "0:00");
  }
  // A file started at its position above is not started again from 0 (a resume keeps its place).
  if (!started && (app.m_playState == 0 || (app.m_playState == 3 && start == 0) || start < 0)) {
    if (player) result = player->PlayFileOfType(m_playingPath.c_str(), 0, m_playType, 0, scanRate);
    app.m_playState = 3;
  }
  // The slider takes whole seconds: a start of 12.7 shows 12, a negative start shows 0.
  m_positionSlider.m_pos = start > 0 ? static_cast<int>(start) : 0;
  m_positionSlider.ComputeThumb();
  m_positionSlider.Invalidate();
  m_positionSlider.ShowWindow(SW_SHOW);
  return result;
}

void CControlTestDlg::StopWebStream() {
  auto& app = theApp();
  EnableControl(IDC_WEB_PLAY, TRUE);
  EnableControl(IDC_WEB_STOP, FALSE);
  StopStreamPlayer();
  // -1 stands for no station, both for the one playing and the one chosen.
  m_playingWebStation = m_chosenWebStation = -1;
  m_webStatus = 0;
  // These two labels are written only while the web page is up, so that another page's text in
  // them stays.
  if (app.m_page == kPageWeb) {
    SetLabelText(IDC_ALBUM_TOTAL, "Stopped");
    SetLabelText(IDC_RECORD_STATUS, "");
  }
  SetLabelText(IDC_PLAY_STATUS, "");
  m_positionSlider.ShowWindow(SW_HIDE);
}

void CControlTestDlg::OnSearchEnter() {
  auto& app = theApp();
  OnKillfocusSearchCombo();
  switch (app.m_page) {
    case kPageAM:
    case kPageFM: {
      CStationGrid* grid = StationList();
      if (!grid || !grid->GetSafeHwnd() || grid->RowCount() < 1) return;
      auto* s = static_cast<CStationRecord*>(grid->RowRecord(0));
      if (!s) return;
      // Preset 0 means none: the lights go out, as the station comes from the list and not from a
      // button.
      SelectPresetDefault(0);
      app.PostRadioMessage(IPCRecord::Build(VM_SetTunerFreqType, {{"frequency", s->frequency}}));
      return;
    }
    case kPageFiles: {
      CMusicFinderGrid* finder = FinderList();
      if (!finder || !finder->GetSafeHwnd() || finder->RowCount() < 1) return;
      SelectPresetDefault(0);
      buildSelectedFilePlayList(TRUE, FALSE);
      // In view 6 the selection is not copied over the playing queue, and its index stays where it
      // was.
      if (m_finderView != 6) {
        app.CopySelectionToPlaying();
        RefreshPlayingNow();
        app.SetPlayQueueIndex(0, 1);
      }
      UpdatePlayStatus();
      app.m_playState = 3;
      int cdTrack = 0;
      CTrackRecord* track = app.GetPlayQueueItem(&cdTrack, 1);
      if (track && !track->path.empty()) {
        OnStop();
        // When the file state cannot be refreshed the player stays stopped and the buttons keep
        // their look.
        if (track->RefreshFileState()) {
          PlayTrackRecord(static_cast<int>(track->id), 0, 0.0, 0, 0, 0, 1);
          SetPlayButtonLook(TRUE);
          EnableControl(IDC_STOP, TRUE);
        }
      }
      return;
    }
    case kPageWeb: {
      auto* grid = (m_webGrid.GetSafeHwnd() ? &m_webGrid : nullptr);
      if (!grid || !grid->GetSafeHwnd() || grid->RowCount() < 1) return;
      auto* station = static_cast<CWebStationRecord*>(grid->RowRecord(0));
      if (!station) return;
      SelectPresetDefault(0);
      m_webPreset = 0;
      // Written here because SelectWebPreset returns for preset 0 before it reaches its own
      // profile write.
      app.WriteProfileInt("Settings", "WebPreset", 0);
      SelectWebStation(static_cast<int>(station->id));
      return;
    }
    default:
      return;
  }
}

// While the thumb moves, code 5 halts playback and sets state 4; code 4 then goes on from the
// position. State 4 therefore tells a halted track, which must be started anew, from a running
// one, which PlaySeek can move.
void CControlTestDlg::OnPositionSlider(UINT code, UINT position, CScrollBar*) {
  auto& app = theApp();
  CCDPlayer* player = Player();
  const int pos = static_cast<int>(position);
  const int length = m_positionSlider.m_max;
  bool handled = false;
  if (app.m_page == kPageWeb) {
    if (code >= 2 && code <= 4) {
      // Positions are seconds and the stream takes milliseconds: 90 becomes 90000.
      SeekStream(pos * 1000);
      handled = true;
    } else if (code == 5) {
      PauseStreamForSeek(pos);
      handled = true;
    }
  } else if (app.m_page == kPageFiles || (app.m_page == kPageCD && m_dataCDMode)) {
    handled = true;
    if (code == 4) {
      if (app.m_playState == 4) {
        // Position 0 needs state 3, or PlayMediaFile would not start it; a later position starts
        // in any state.
        app.m_playState = pos != 0 ? 1 : 3;
        SetPlayButtonLook(TRUE);
        EnableControl(IDC_STOP, TRUE);
        // A thumb left at the very end, 245 of 245, stops playback instead of starting the file
        // there.
        if (pos < length) {
          PlayMediaFile(m_playPath.c_str(), 0, m_playType, pos, 0);
        } else {
          app.m_playState = 1;
          OnStopCD();
        }
      } else if (player) {
        player->PlaySeek(pos);
      }
    } else if (code == 5) {
      // Code 5 can come many times in one drag; once the state is 4 the player is not stopped
      // again.
      if (app.m_playState != 4 && app.m_playState != 2) {
        app.m_playState = 4;
        SetPlayButtonLook(FALSE);
        EnableControl(IDC_STOP, TRUE);
        if (player) player->PlayStop();
      }
    } else {
      m_sliderTracking = TRUE;
      const int at = m_positionSlider.m_pos;
      if (at == 0) app.m_playState = 3;
      if (app.m_playState != 2) PlayMediaFile(m_playPath.c_str(), 0, m_playType, at, 0);
    }
  } else if (app.m_page == kPageCD) {
    if (code >= 2 && code <= 4) {
      handled = true;
      if (app.m_playState == 4) {
        app.m_playState = 1;
        SetPlayButtonLook(TRUE);
        // m_cdTrack is a place in the play order, and the track number is looked up from there.
        if (pos < length && player && m_cdTrack < static_cast<int>(m_cdPlayOrder.size()))
          player->PlayTrack(m_cdPlayOrder[static_cast<std::size_t>(m_cdTrack)], 0, pos, 0);
        else if (pos >= length)
          OnStopCD();
      } else if (player) {
        player->PlaySeek(pos);
      }
    } else if (code == 5) {
      handled = true;
      if (app.m_playState != 4 && app.m_playState != 2) {
        app.m_playState = 4;
        SetPlayButtonLook(FALSE);
        EnableControl(IDC_STOP, TRUE);
        // An audio CD is paused where the file branch stops the player.
        if (player) player->PlayPause();
      }
    }
  }
  // Codes that no branch took leave the display and the buttons as they were.
  if (!handled) return;
  CommentPrintf("Slider: nPos = %d, end = %d\n", pos, length);
  m_playPosition = m_positionSlider.m_pos;
  UpdateTrackInfoDisplay(1, 0, 1);
  if (app.m_page == kPageFiles) EnableFileTransport();
  else if (app.m_page == kPageCD) m_dataCDMode ? EnableDataCDTransport() : EnableCDTransport();
}

void CControlTestDlg::OnSliderReleased() {}

BOOL CControlTestDlg::OnDeviceChange(WPARAM event, LPARAM data) {
  // Without data the change is the oldest one the drive notices queued.
  platform::DriveChange queued;
  const auto* change = reinterpret_cast<const platform::DriveChange*>(data);
  if (!change) {
    if (!m_driveNotices) return TRUE;
    // The lock covers only the taking of the change, which is moved into queued, so the feed need
    // not wait for the player calls below.
    std::lock_guard g(m_driveNotices->mutex);
    if (m_driveNotices->changes.empty()) return TRUE;
    queued = std::move(m_driveNotices->changes.front());
    m_driveNotices->changes.pop_front();
    change = &queued;
  }
  auto& app = theApp();
  switch (event) {
    case kDeviceArrival: CommentPrintf("DBT_DEVICEARRIVAL Event Received\n"); break;
    case kDeviceQueryRemove: CommentPrintf("DBT_DEVICEQUERYREMOVE Event Received\n"); break;
    case kDeviceRemovePending: CommentPrintf("DBT_DEVICEREMOVEPENDING Event Received\n"); break;
    case kDeviceRemoveComplete: CommentPrintf("DBT_DEVICEREMOVECOMPLETE Event Received\n"); break;
    default: CommentPrintf("Device Change Event Received = 0x%X\n", static_cast<unsigned>(event)); break;
  }
  // The change names the drive's node and its disc's mount folder where Windows gives a unit mask.
  if (change->node.empty()) return TRUE;
  // Changes of other drives are still logged and can stop the finder, but only the selected
  // drive's reach the player.
  const bool selected = change->node == app.m_selectedDrive;
  CCDPlayer* player = Player();
  if (event == kDeviceArrival && selected) {
    CommentPrintf("CControlTestDlg::OnDeviceChange(): Windows detected the CD volume.\n");
    if (player && player->Audio()) player->Audio()->OnCDDeviceArrival();
  } else if (event == kDeviceQueryRemove || event == kDeviceRemovePending || event == kDeviceRemoveComplete) {
    // The finder must let go of a disc that is leaving, whichever drive holds it; without a mount
    // folder there is nothing to compare.
    if (DataCDFinder() && DataCDFinder()->IsRunning() && !change->mountFolder.empty() &&
        radiorules::IsBelowFolder(DataCDFinder()->CurrentFolder() + "/", change->mountFolder)) {
      CommentPrintf("Stopping media finder due to remove request.\n");
      DataCDFinder()->Stop();
    }
    if (selected) {
      CommentPrintf("CControlTestDlg::OnDeviceChange(): Windows detected the CD removal.\n");
      if (player && player->Audio()) player->Audio()->OnCDDeviceRemoval();
      if (app.m_page == kPageCD && player) player->PlayStop();
    }
  }
  return TRUE;
}
