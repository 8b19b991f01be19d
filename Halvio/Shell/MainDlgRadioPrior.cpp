// Where the CD, music-file and web pages stood when they were left, and their resume when they
// are shown again (the position only within 300 seconds).
#include <ctime>
#include <string>

#include "AudioParseLib/MediaFinder.h"
#include "Diag.h"
#include "Halvio/Controls/StationGrids.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Shell/MainDlgPlayHelpers.h"
#include "StrUtil.h"
#include "VidirIzo/CDPlayer.h"
#include "HalvioIds.h"

using namespace shell;

namespace {

// Writes what the page being left was playing into the profile and later decides from those values
// whether to resume it, start afresh or just show the page. SavePriorState picks the profile
// section by app.m_page, so it must run while page, play state and position still hold their old
// values. The restore methods read the same keys; the CD one hands over to ResumeDataCDFile or
// ResumeCDTrack, and a false result makes it play from the start. The age of a CD or file position
// is measured by this clock, in whole seconds, against the saved Time.
int Now() { return static_cast<int>(std::time(nullptr)); }

}  // namespace

void CControlTestDlg::SavePriorState() {
  auto& app = theApp();
  CCDPlayer* player = Player();
  // Rounded to the nearest second, as the profile keeps an int: 83.6 becomes 84 and 83.4 becomes
  // 83.
  const int position = static_cast<int>(m_playPosition + 0.5);
  switch (app.m_page) {
    case kPageCD:
      app.WriteProfileInt("PriorCDState", "Position", position);
      app.WriteProfileInt("PriorCDState", "Time", Now());
      if (m_dataCDMode) {
        // Bit 0x100 marks a data disc and leaves the play state in the low bits: a play state of 1
        // is saved as 0x101. Track and TOC change meaning with it: here they hold the file's index
        // and the playing path, below the place in m_cdPlayOrder and the disc's table of contents.
        app.WriteProfileInt("PriorCDState", "State", app.m_playState | 0x100);
        app.WriteProfileInt("PriorCDState", "Track", m_cdPlayState);
        app.WriteProfileString("PriorCDState", "TOC", m_playingPath.c_str());
      } else {
        app.WriteProfileInt("PriorCDState", "State", app.m_playState);
        app.WriteProfileInt("PriorCDState", "Track", m_cdTrack);
        app.WriteProfileString("PriorCDState", "TOC", player ? player->GetCDDBTocString().c_str() : "");
      }
      break;
    case kPageFiles: {
      auto& tracks = app.m_musicTables.m_trackTable;
      // Every file is looked at again by the timer when the page comes back.
      for (int i = 0; i < tracks.GetCount(); ++i) {
        CTrackRecord* t = tracks.Get(i);
        if (t->path.empty()) {
          t->fileState = 0;
          t->tagUpdatePending = 0;
        } else {
          t->fileState = -1;
        }
      }
      tracks.MarkChanged();
      app.WriteProfileInt("PriorFileState", "State", app.m_playState);
      app.WriteProfileInt("PriorFileState", "Position", position);
      int cdTrack = 0;
      CTrackRecord* current = app.GetPlayQueueItem(&cdTrack, 1);
      app.WriteProfileInt("PriorFileState", "Track", current ? static_cast<int>(current->id) : 0);
      app.WriteProfileInt("PriorFileState", "Time", Now());
      // Presets count from 1 and the array from 0, so preset 3 lives in m_filePresets[2] and under
      // the key "Preset3". With no preset chosen, view and play mode are not stored here.
      if (m_filePreset >= 1 && m_filePreset <= 6) {
        FilePreset& p = m_filePresets[m_filePreset - 1];
        p.view = m_finderView;
        p.playMode = app.m_filePlayMode;
        const std::string key = "Preset" + std::to_string(m_filePreset);
        app.WriteProfileInt("FilePresetMode", key.c_str(), p.view);
        app.WriteProfileInt("FileShuffleMode", key.c_str(), p.playMode);
      }
      break;
    }
    case kPageWeb:
      app.WriteProfileInt("PriorWebState", "State", m_playingWebStation >= 0 ? 1 : 0);
      // Leaving the page with nothing playing saves State 0 but keeps the earlier Item, so
      // RestorePriorWebState can still find that station.
      if (m_playingWebStation > 0) app.WriteProfileInt("PriorWebState", "Item", m_playingWebStation);
      break;
    default:
      break;
  }
}

// Settles on one Step from the saved state, the disc now in the drive and the AutoPlayCD setting,
// then carries it out. With AutoPlayCD off, an interrupted play resumes if it is at most 300
// seconds old; with it on, an older one resumes too, but from the beginning of its track.
void CControlTestDlg::RestorePriorCDState() {
  auto& app = theApp();
  CCDPlayer* player = Player();
  const int state = app.GetProfileInt("PriorCDState", "State", 0);
  const int saved = app.GetProfileInt("PriorCDState", "Time", 0);
  // A Time of 1000 is still fresh at 1300 and stale at 1301. Without a saved Time the default 0
  // makes the difference huge, hence stale.
  const bool stale = Now() - saved > 300;
  const std::string savedToc = app.GetProfileString("PriorCDState", "TOC", "");
  const std::string toc = player ? player->GetCDDBTocString() : std::string();
  const bool dataSaved = (state & 0x100) != 0;
  const bool autoPlay = app.GetProfileInt("General", "AutoPlayCD", 1) != 0;
  if (m_cdState == 1)
    if (CAlbumRecord* album = app.m_musicTables.FindAlbumByTOC(toc)) FillCDTrackList(static_cast<int>(album->id), 0);

  // kData and kAudio are attempts, which the lines below turn into kEnable on success or
  // kFromStart on failure. kEnable just enables the transport buttons, and kNoPlay shows the page
  // stopped.
  enum Step { kData, kAudio, kFromStart, kEnable, kNoPlay } step = kEnable;
  double position = app.GetProfileInt("PriorCDState", "Position", 0);
  if (!player || !player->Audio() || !player->Audio()->IsDriveReady()) {
    m_cdState = 0;
    m_cdPlayState = -1;
    step = kEnable;
  } else if (m_autoPlay) {
    // A set m_autoPlay holds playback back here; OnSetup sets it when nothing was playing before
    // the sheet.
    step = kNoPlay;
  } else if (autoPlay) {
    if (dataSaved) {
      // If the current disc is no data disc, or nothing was playing (low bits 0, as in 0x100),
      // there is no file to go back to.
      if (!m_dataCDMode || (state & 0x7F) == 0) step = kFromStart;
      else {
        if (stale) position = 0;
        step = kData;
      }
    } else if (state == 0) {
      step = toc.empty() ? kEnable : kFromStart;
    } else if (savedToc.empty() || StrCmpNoCase(savedToc.c_str(), toc.c_str()) != 0) {
      // Another table of contents means another disc, on which the saved track and position have
      // no meaning.
      step = kFromStart;
    } else {
      if (stale) position = 0;
      step = kAudio;
    }
  } else {
    if (dataSaved) step = (state & 0x7F) == 0 ? kNoPlay : stale ? kEnable : kData;
    else if (state == 0 || savedToc.empty() || StrCmpNoCase(savedToc.c_str(), toc.c_str()) != 0) step = kNoPlay;
    else step = stale ? kEnable : kAudio;
  }

  if (step == kData) step = ResumeDataCDFile(position) ? kEnable : kFromStart;
  if (step == kAudio) step = ResumeCDTrack(position) ? kEnable : kFromStart;
  if (step == kFromStart) {
    app.m_playState = 0;
    CommentPrintf("RestorePriorCDState: Can't restore, playing from start.\n");
    OnPlayPause();
    step = kEnable;
  }
  if (step == kNoPlay) {
    SetPlayButtonLook(FALSE);
    EnableControl(IDC_STOP, FALSE);
    UpdateTrackInfoDisplay(1, 1, 0);
    ShowPageGroups(SW_SHOW, 1);
    UpdatePlayStatus();
    return;
  }
  if (dataSaved) {
    EnableDataCDTransport();
  } else {
    EnableCDTransport();
  }
}

// The data disc resumes in its own play order, from its own list of files (false: the file is
// not there).
bool CControlTestDlg::ResumeDataCDFile(double position) {
  auto& app = theApp();
  m_playPosition = position;
  m_cdPlayState = app.GetProfileInt("PriorCDState", "Track", 0);
  const MediaInfo* file = playui::DataCDFile(*this, m_cdPlayState);
  if (!file) return false;
  app.m_playState = 0;
  playui::StartDataCDFile(*this, m_cdPlayState, position, 0);
  ShowPlayTime(static_cast<int>(position), file->duration, 0, 0);
  SetPlayButtonLook(TRUE);
  EnableControl(IDC_STOP, TRUE);
  app.m_playState = 1;
  UpdateTrackInfoDisplay(1, 0, 1);
  return true;
}

// The audio disc resumes its track where it was (false: the track is not in the play order).
bool CControlTestDlg::ResumeCDTrack(double position) {
  auto& app = theApp();
  CCDPlayer* player = Player();
  m_playPosition = position;
  m_cdTrack = app.GetProfileInt("PriorCDState", "Track", 0);
  // The saved Track is a place in the play order, which may be shorter by now: a saved 7 is
  // refused when six entries remain.
  if (m_cdPlayOrder.empty() || m_cdTrack < 0 || m_cdTrack >= static_cast<int>(m_cdPlayOrder.size())) return false;
  // The state is 1 while labels and buttons are drawn and waiting messages served, so that they
  // see a playing disc; it goes back to 0 for the PlayTrack call and to 1 after it.
  app.m_playState = 1;
  SetPlayButtonLook(TRUE);
  EnableControl(IDC_STOP, TRUE);
  UpdateTrackInfoDisplay(1, 1, 0);
  ShowPageGroups(SW_SHOW, 1);
  UpdatePlayStatus();
  PumpMessages();
  app.m_playState = 0;
  // m_cdTrack counts within the play order, track on the disc: with the order 4, 0, 2 a saved 1
  // plays track 0, logged as track 1.
  const int track = m_cdPlayOrder[static_cast<std::size_t>(m_cdTrack)];
  CommentPrintf("RestorePriorCDState: Restoring playing of previous track %d, %g\n", track + 1, position);
  m_positionSlider.m_min = 0;
  // player needs no check here, because RestorePriorCDState tries kAudio only after finding a
  // player with a ready drive.
  m_positionSlider.m_max = player->GetTrackSeconds(track);
  m_positionSlider.m_pos = static_cast<int>(position);
  m_positionSlider.ShowWindow(SW_SHOW);
  m_positionSlider.ComputeThumb();
  player->PlayTrack(track, 0, position, 0);
  app.m_playState = 1;
  return true;
}

void CControlTestDlg::RestorePriorFileState() {
  auto& app = theApp();
  const int state = app.GetProfileInt("PriorFileState", "State", 0);
  // A set m_autoPlay asks for the page without a resume; it is used up here, so it does not affect
  // the next visit.
  if (m_autoPlay) {
    OnSelchangeFinderList();
    m_autoPlay = FALSE;
    return;
  }
  if (state != 0) {
    double position = app.GetProfileInt("PriorFileState", "Position", 0);
    if (Now() - app.GetProfileInt("PriorFileState", "Time", 0) > 300) position = 0;
    m_playPosition = position;
    const int id = app.GetProfileInt("PriorFileState", "Track", 0);
    CTrackRecord* track = id ? app.m_musicTables.m_trackTable.Find(static_cast<RecordId>(id)) : nullptr;
    // The track must still be in the library, have a path, pass RefreshFileState and be found in
    // the playing list. If one of these fails, control falls through to the AutoPlayMusicFiles
    // choice below.
    if (track && !track->path.empty() && track->RefreshFileState() && app.FindPlayingPlayableTrack(track) >= 0) {
      CommentPrintf("RestorePriorFileState: Restoring playing of previous track '%s', %g\n", track->title.c_str(), position);
      app.m_playState = 1;
      PlayTrackRecord(static_cast<int>(track->id), 0, position, 0, app.GetProfileInt("General", "AutoPlayMusicFiles", 1), 0, 1);
      SetPlayButtonLook(TRUE);
      EnableControl(IDC_STOP, TRUE);
      return;
    }
  }
  if (app.GetProfileInt("General", "AutoPlayMusicFiles", 1)) {
    app.m_playState = 0;
    CommentPrintf("RestorePriorFileState: Can't restore, playing from start.\n");
    OnPlayPause();
  } else {
    OnSelchangeFinderList();
  }
}

void CControlTestDlg::RestorePriorWebState() {
  auto& app = theApp();
  if (m_autoPlay) {
    m_autoPlay = FALSE;
    OnSelchangeWebList();
    return;
  }
  const int state = app.GetProfileInt("PriorWebState", "State", 0);
  CWebStationRecord* station =
      app.m_musicTables.m_webTable.Find(static_cast<RecordId>(app.GetProfileInt("PriorWebState", "Item", 0)));
  auto* grid = (m_webGrid.GetSafeHwnd() ? &m_webGrid : nullptr);
  const bool hasGrid = grid && grid->GetSafeHwnd();
  if (!app.GetProfileInt("Web", "AutoPlayWebStream", 1)) {
    if (state != 0 && station) {
      SelectWebStation(static_cast<int>(station->id));
      if (hasGrid) grid->SelectStation(station);
      ShowRecordingStatus();
    }
    return;
  }
  // With no saved station, or one no longer in the table, the list's first row takes its place.
  if (!station && hasGrid && grid->RowCount() > 0) station = static_cast<CWebStationRecord*>(grid->RowRecord(0));
  if (!station) return;
  // Nothing was playing, so the row is just marked in the grid and SelectWebStation is not called.
  if (state == 0) {
    if (hasGrid) grid->SelectStation(station);
    ShowRecordingStatus();
    return;
  }
  SelectWebStation(static_cast<int>(station->id));
  if (hasGrid) grid->SelectStation(station);
}
