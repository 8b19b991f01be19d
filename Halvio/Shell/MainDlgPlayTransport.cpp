// Play, pause and stop on the CD and music-file pages, and what follows the end of a track.
#include <functional>

#include "Diag.h"
#include "Halvio/Controls/MusicFinderGrid.h"
#include "Halvio/Library/MissingFolders.h"
#include "Halvio/Shell/MainDlgPlayHelpers.h"
#include "HalvioIds.h"

using namespace playui;

namespace {

// Runs play, pause, stop and the step after a track's end for audio CDs, data CDs and music files.
// OnPlayPause makes a fresh start from kStopped and leaves other states to PauseOrResume; OnStopCD
// goes through EndOfPlay to the next-track method of the list in use. Positions are kept in
// m_cdTrack for an audio CD, m_cdPlayState for a data CD and the queue's index for files.
// m_playState ties these together: an end moves on only in a playing state, so StopPlay sets
// kStopped before it stops the player.
void MarkPlayed(CTrackRecord* t) {
  if (!t) return;
  t->lastPlayed = Now();
  theApp().m_musicTables.m_trackTable.MarkChanged();
}

// Called when a track ends, not when it starts, so a track stopped halfway adds no play. Null is
// accepted because a queue position or row may have no record.
void CountPlay(CTrackRecord* t) {
  if (!t) return;
  ++t->playCount;
  CommentPrintf("CD Playcount incremented to %d\n", t->playCount);
  theApp().m_musicTables.m_trackTable.MarkChanged();
}

// Play/Pause while something plays, is paused or is suspended: alike on every page but for the
// trace's ending (`what`), the player's resume of a pause and the row that follows the current
// entry (`follow`).
void PauseOrResume(CControlTestDlg& d, const char* what, int (CCDPlayer::*resume)(), const std::function<void()>& follow) {
  auto& app = theApp();
  CCDPlayer& player = app.m_cdPlayer;
  switch (app.m_playState) {
    // A start still under way pauses just as play does.
    case play::kPlaying:
    case play::kStarting:
      CommentPrintf("OnPlayPause(): pausing from play%s\n", what);
      app.m_playState = play::kPaused;
      d.SetPlayButtonLook(FALSE);
      // Stop stays usable during a pause; the end-of-play methods likewise leave the button alone
      // in kPaused.
      d.EnableControl(IDC_STOP, TRUE);
      d.UpdatePlayStatus();
      player.PlayPause();
      return;
    case play::kPaused:
      CommentPrintf("OnPlayPause(): playing from pause%s\n", what);
      app.m_playState = play::kPlaying;
      d.SetPlayButtonLook(TRUE);
      d.UpdatePlayStatus();
      // The list shows the current entry before the player goes on. The call after it goes through
      // a member pointer: PlayResume for an audio CD, Resume for a data CD or music files.
      follow();
      (player.*resume)();
      return;
    case play::kSuspended:
      // This trace names the data CD on every page.
      CommentPrintf("OnPlayPause(): playing from pause2 data CD\n");
      app.m_playState = play::kPlaying;
      d.SetPlayButtonLook(TRUE);
      follow();
      // A suspended play is not resumed in the player but started again: m_playPath is opened with
      // the position bar's place as its start. The path must therefore survive the suspension;
      // StopPlay is what clears it.
      d.PlayMediaFile(d.m_playPath.c_str(), 0, d.m_playType, PositionBarPos(d), 0);
      return;
    default:
      return;
  }
}

}  // namespace

void CControlTestDlg::OnPlayPause() {
  auto& app = theApp();
  CCDPlayer& player = theApp().m_cdPlayer;
  // Read once for all pages: stopped means a fresh start, any other state goes to PauseOrResume.
  const bool stopped = app.m_playState == play::kStopped;
  if (app.m_page == kPageCD && m_dataCDMode) {
    if (!stopped) {
      PauseOrResume(*this, " data CD", &CCDPlayer::Resume, [this] { SelectDataCDRow(*this, m_cdPlayState); });
    } else if (m_cdPlayState < static_cast<int>(m_dataCDPlayOrder.size())) {
      // A negative position counts as the first file, while position 3 in an order of 3 files
      // fails the test above and starts nothing.
      if (m_cdPlayState < 0) m_cdPlayState = 0;
      CommentPrintf("OnPlayPause(): starting play at track 0 [trk=%d]\n", m_cdPlayState);
      UpdatePlayStatus();
      StartDataCDFile(*this, m_cdPlayState, 0, 0);
      SetPlayButtonLook(TRUE);
      app.m_playState = play::kPlaying;
    }
    EnableDataCDTransport();
    return;
  }
  if (app.m_page == kPageCD) {
    // Play and pause do nothing while an analog recording runs.
    if (AnalogRecording(*this)) return;
    if (!stopped) {
      PauseOrResume(*this, "", &CCDPlayer::PlayResume, [] {});
    } else {
      // With rows selected, the order OnSelchangeTrackList prepared from them is kept; with none,
      // it is built afresh.
      if (SelectedTrackRows(*this).empty()) BuildCDPlayOrder(-1, FALSE);
      if (m_cdTrack >= 0 && m_cdTrack < static_cast<int>(m_cdPlayOrder.size())) {
        // The position is turned into a row: with the order 4, 1, 2 and m_cdTrack at 2, row 2
        // plays; at 0, row 4.
        const int trk = m_cdPlayOrder[static_cast<std::size_t>(m_cdTrack)];
        CommentPrintf("OnPlayPause(): starting play at track 0 [trk=%d]\n", trk);
        MarkPlayed(TrackOfRow(*this, trk));
        SetPlayButtonLook(TRUE);
        MarkPlayingRow(*this, trk);
        SetTrackListCurrent(*this, trk);
        m_playPosition = 0;
        m_playingCDTrack = trk;
        UpdatePlayStatus();
        if (m_startTrack < 0) PumpMessages();
        SetPositionBar(*this, RowSeconds(*this, trk), 0, true);
        player.PlayTrack(PlayerPosition(*this, trk), 0, 0.0, 0);
        app.m_playState = play::kPlaying;
        // The status above was shown before the state changed, and this engine sends no play
        // ticks that would show it again.
        ShowPlayState();
        EnableControl(IDC_RECORD_CD, RecordAllowed(*this));
      }
    }
    EnableCDTransport();
    return;
  }
  if (app.m_page != kPageFiles) return;
  if (!stopped) {
    PauseOrResume(*this, "", &CCDPlayer::Resume, [this] {
      // The queue may have no current entry, in which case the list's selection stays as it is.
      if (CTrackRecord* t = theApp().GetPlayQueueItem(nullptr, 1)) SelectTrackRow(static_cast<int>(t->id));
    });
    return;
  }
  const int i = app.GetPlayQueueIndex(1);
  // An empty queue ends here too, since index 0 is not below a count of 0.
  if (i < 0 || i >= app.GetPlayQueueCount(1)) return;
  // View 6 lists the playing queue itself, so there is no other selection to copy into it.
  if (m_finderView != 6) {
    // Playing the finder's selection lets the page's preset go.
    if (CMusicFinderGrid* g = FinderList(); g && g->GetSelectedCount() > 0) SelectPreset(0, 1, 0);
    app.CopySelectionToPlaying();
  }
  PlayingQueueChanged(*this);
  // kStarting covers the time until play is under way: PauseOrResume treats it as playing, and
  // StartPastMissingFile replaces it when the file is not there.
  app.m_playState = play::kStarting;
  // Fetched only after the selection was copied, so that it is an entry of the queue as it now
  // stands.
  CTrackRecord* t = app.GetPlayQueueItem(nullptr, 1);
  CommentPrintf("OnPlayPause(): starting play at track %d [trk=%d]\n", app.GetPlayQueueIndex(1),
                t ? static_cast<int>(t->id) : -1);
  if (t) SelectTrackRow(static_cast<int>(t->id));
  UpdatePlayStatus();
  // The file is looked for just before it is played. A missing file, or no entry at all, goes the
  // way of a track that has ended, without counting a play.
  if (t && t->RefreshFileState()) {
    PlayTrackRecord(static_cast<int>(t->id), 0, 0.0, 0, 0, 0, 1);
    SetPlayButtonLook(TRUE);
  } else {
    StartPastMissingFile();
  }
  SelectPlayingRow(0);
  // Play leaves no rows selected in the list, and Play Selection, which needs some, goes off with
  // them.
  if (CMusicFinderGrid* g = FinderList()) {
    g->SelectAll(FALSE);
    g->Invalidate(FALSE);
  }
  EnableControl(IDC_PLAY_SELECTION, FALSE);
}

void CControlTestDlg::OnStop() { StopPlay(FALSE, FALSE); }

// keepTreeSelection matters only to the playlists view of the music-file page and keepPosition
// only to an audio CD. On the radio and web pages just the shared controls are reset.
void CControlTestDlg::StopPlay(int keepTreeSelection, int keepPosition) {
  auto& app = theApp();
  CCDPlayer& player = theApp().m_cdPlayer;
  CommentPrintf("Stop pressed\n");
  if (CVlkButton* stop = Button(IDC_STOP); stop && stop->m_remotePressed) stop->SimulatePress(FALSE, app.m_connected);
  HidePositionBar(*this);
  EnableControl(IDC_STOP, FALSE);
  SetPlayButtonLook(FALSE);
  if (app.m_page == kPageCD) {
    // Set before PlayStop: an end of play reported from here on finds kStopped in EndOfPlay and
    // starts no next track.
    app.m_playState = play::kStopped;
    if (m_dataCDMode) {
      m_playPath.clear();
      m_playingPath.clear();
      player.PlayStop();
      m_playPosition = 0;
      UpdatePlayStatus();
      EnableDataCDTransport();
      if (m_cdPlayState < 0) m_cdPlayState = 0;
      SelectDataCDRow(*this, m_cdPlayState);
      return;
    }
    player.PlayStop();
    // With the state now kStopped, this also prepares an order from the selected rows. Unless
    // keepPosition is set, the block below replaces it with one begun at position 0.
    OnSelchangeTrackList();
    if (!keepPosition) {
      m_cdTrack = 0;
      BuildCDPlayOrder(-1, FALSE);
      // front() needs an entry, so an empty order gives row 0 instead.
      m_playingCDTrack = m_cdPlayOrder.empty() ? 0 : m_cdPlayOrder.front();
      m_playPosition = 0;
      MarkPlayingRow(*this, 0);
    }
    UpdateTrackInfoDisplay(1, 0, 0);
    ShowPageGroups(SW_SHOW, TRUE);
    EnableCDTransport();
  } else if (app.m_page == kPageFiles) {
    app.m_playState = play::kStopped;
    m_playPath.clear();
    m_playingPath.clear();
    player.PlayStop();
    m_playPosition = 0;
    if (m_finderView == 5) {
      app.m_selectionIndex = 0;
      if (!keepTreeSelection) SelectPlayingRow(0);
    } else if (m_finderView != 6) {
      FindPlayingRow();
    }
    UpdatePlayStatus();
    EnableFileTransport();
  }
  SetPlayButtonLook(FALSE);
}

void CControlTestDlg::OnStopCD() { EndOfPlay(true); }

// Play asked to start on an entry whose file is missing goes on to the next one that is there;
// the missing entry never played, so it counts no play.
void CControlTestDlg::StartPastMissingFile() {
  // PlayNextFileAtEnd gives up unless the state counts as playing, so the state is set before the
  // step is asked for.
  theApp().m_playState = play::kPlaying;
  EndOfPlay(false);
}

void CControlTestDlg::EndOfPlay(bool countCurrent) {
  auto& app = theApp();
  CommentPrintf("OnStopCD.\n");
  // While m_seekPosition is non-zero, an end is ignored on every page: no play is counted and no
  // next track begins.
  if (m_seekPosition) return;
  if (app.m_page == kPageFiles) {
    PlayNextFileAtEnd(countCurrent);
    return;
  }
  // For a CD only kPlaying moves on to another track. In a pause the Stop button keeps its state,
  // because there is still something to stop.
  if (app.m_playState != play::kPlaying) {
    CommentPrintf("OnStopCD: CD stopped\n");
    HidePositionBar(*this);
    SetPlayButtonLook(FALSE);
    if (app.m_playState != play::kPaused) EnableControl(IDC_STOP, FALSE);
    return;
  }
  if (m_dataCDMode) PlayNextDataCDFileAtEnd();
  else PlayNextCDTrackAtEnd();
}

// The music-file page: the next entry of the playing queue, by the play mode.
void CControlTestDlg::PlayNextFileAtEnd(bool countCurrent) {
  auto& app = theApp();
  CommentPrintf("OnStopCD: play file mode\n");
  if (!play::IsPlayingState(app.m_playState)) {
    CommentPrintf("OnStopPlayfile: file list stopped\n");
    SetPlayButtonLook(FALSE);
    if (app.m_playState != play::kPaused) EnableControl(IDC_STOP, FALSE);
    UpdatePlayStatus();
    return;
  }
  const int mode = app.m_filePlayMode;
  // Counted before the index moves, while the queue's current entry is still the one that ended.
  if (countCurrent) CountPlay(app.GetPlayQueueItem(nullptr, 1));
  const int count = app.GetPlayQueueCount(1);
  int index = app.GetPlayQueueIndex(1);
  // The lambda returns nothing, so "return start(t)" below starts the track and leaves the whole
  // method.
  auto start = [&](CTrackRecord* t) {
    SelectTrackRow(static_cast<int>(t->id));
    PlayTrackRecord(static_cast<int>(t->id), 0, 0.0, 0, 0, 0, 1);
    SetPlayButtonLook(TRUE);
  };
  // Mode 4 plays the same entry again; if its file has gone, control falls through to the stop
  // below.
  if (mode == 4) {
    if (CTrackRecord* t = index >= 0 && index < count ? app.GetPlayQueueItem(nullptr, 1) : nullptr; t && t->RefreshFileState())
      return start(t);
  } else {
    // The next entry whose file is there, each tried once at most: a list of missing files
    // ends. The repeating modes go round (reshuffled in Shuffle Repeat) past missing ones.
    CMissingFolders missing;
    for (int tried = 0; tried < count; ++tried) {
      // At the last entry modes 2 and 3 set the index to -1, and the increment below lands on 0.
      // With 3 entries, index 1 simply goes to 2, while index 2 goes round to 0 or, in the other
      // modes, ends the loop.
      if (index >= count - 1) {
        if (mode != 2 && mode != 3) break;
        CommentPrintf("OnStopPlayfile: repeating file list\n");
        app.m_queueShuffled = 0;
        if (mode == 2) app.ShufflePlaying(index, -1);
        PlayingQueueChanged(*this);
        index = -1;
      }
      // The queue's own index moves with each try, so when no file is found the test at the end
      // looks at the last entry tried.
      app.SetPlayQueueIndex(++index, 1);
      if (CTrackRecord* t = app.GetPlayQueueItem(nullptr, 1); t && missing.FileThere(*t)) return start(t);
    }
  }
  StopPlay(FALSE, FALSE);
  HidePositionBar(*this);
  CommentPrintf("OnStopPlayfile: file list reached end\n");
  app.m_playState = play::kStopped;
  SetPlayButtonLook(FALSE);
  EnableControl(IDC_STOP, FALSE);
  UpdatePlayStatus();
  CTrackRecord* t = app.GetPlayQueueItem(nullptr, 1);
  // After a normal end the queue goes back to its first entry. If the current entry's file is
  // missing, the index stays on it and the display says so.
  if (!t || t->RefreshFileState()) {
    app.SetPlayQueueIndex(0, 1);
  } else {
    MessageBeep(0);
    SetLabelText(IDC_DISPLAY_ALBUM, "Error: file not found");
  }
}

// A data CD: the next file by the play mode.
void CControlTestDlg::PlayNextDataCDFileAtEnd() {
  auto& app = theApp();
  const int mode = app.m_cdPlayMode;
  CommentPrintf("OnStopCD: data CD mode\n");
  const int count = static_cast<int>(m_dataCDPlayOrder.size());
  // StepAfterEnd makes the choice from mode, position and count; the switch only carries it out.
  // Again leaves the position alone, so the same file starts once more.
  const play::EndStep step = play::StepAfterEnd(mode, m_cdPlayState, count);
  switch (step.kind) {
    case play::EndStep::Repeat:
    case play::EndStep::Reshuffle:
      CommentPrintf("OnStopCD: repeating data CD\n");
      m_cdOrderShuffled = FALSE;
      // The old position is handed over here, so m_cdPlayState may be set to 0 only afterwards.
      ShuffleDataCDPlayOrder(m_cdPlayState, -1);
      m_cdPlayState = 0;
      break;
    case play::EndStep::Again:
      CommentPrintf("OnStopCD: repeating data CD track %d\n", m_cdPlayState);
      break;
    case play::EndStep::Next:
      m_cdPlayState = step.position;
      CommentPrintf("OnStopCD: playing next data CD track %d\n", m_cdPlayState);
      break;
    case play::EndStep::Stop:
      CommentPrintf("OnStopCD: data CD reached end\n");
      HidePositionBar(*this);
      app.m_playState = play::kStopped;
      m_playPosition = 0;
      SetPlayButtonLook(FALSE);
      EnableControl(IDC_STOP, FALSE);
      // The next Play finds position 0. Returning from this case is what keeps the start below
      // from running.
      m_cdPlayState = 0;
      buildSelectedFilePlayList(TRUE, FALSE);
      UpdatePlayStatus();
      return;
  }
  // m_playState needs no change, since EndOfPlay comes here only in kPlaying.
  StartDataCDFile(*this, m_cdPlayState, 0, 0);
  SetPlayButtonLook(TRUE);
}

// An audio CD: the next track by the play mode.
void CControlTestDlg::PlayNextCDTrackAtEnd() {
  auto& app = theApp();
  CCDPlayer& player = theApp().m_cdPlayer;
  const int mode = app.m_cdPlayMode;
  CommentPrintf("OnStopCD: standard CD mode\n");
  const int count = static_cast<int>(m_cdPlayOrder.size());
  // The ended track is counted before the step moves m_cdTrack. The position is checked first, as
  // the track list or the order may be empty by now.
  if (TrackRows(*this) > 0 && m_cdTrack >= 0 && m_cdTrack < count)
    CountPlay(TrackOfRow(*this, m_cdPlayOrder[static_cast<std::size_t>(m_cdTrack)]));
  const play::EndStep step = play::StepAfterEnd(mode, m_cdTrack, count);
  switch (step.kind) {
    case play::EndStep::Repeat:
    case play::EndStep::Reshuffle:
      CommentPrintf("OnStopCD: repeating CD\n");
      m_cdOrderShuffled = FALSE;
      // As on a data CD, the shuffle gets the old position before it is set to 0.
      ShuffleCDPlayOrder(m_cdTrack, -1);
      m_cdTrack = 0;
      break;
    case play::EndStep::Again:
      CommentPrintf("OnStopCD: repeating track %d [trk=%d]\n", m_cdTrack, m_cdPlayOrder[static_cast<std::size_t>(m_cdTrack)]);
      break;
    case play::EndStep::Next:
      m_cdTrack = step.position;
      CommentPrintf("OnStopCD: playing next track %d [trk=%d]\n", m_cdTrack, m_cdPlayOrder[static_cast<std::size_t>(m_cdTrack)]);
      break;
    case play::EndStep::Stop:
      CommentPrintf("OnStopCD: CD reached end\n");
      HidePositionBar(*this);
      app.m_playState = play::kStopped;
      m_playingCDTrack = 0;
      m_playPosition = 0;
      MarkPlayingRow(*this, 0);
      SetPlayButtonLook(FALSE);
      EnableControl(IDC_STOP, FALSE);
      m_cdTrack = 0;
      UpdatePlayStatus();
      return;
  }
  // Repeat, Reshuffle, Again and Next all arrive here with m_cdTrack settled. With the order 5, 2,
  // 7 and a Next to position 1, row 2 is played and marked.
  const int row = m_cdPlayOrder[static_cast<std::size_t>(m_cdTrack)];
  MarkPlayed(TrackOfRow(*this, row));
  SetPositionBar(*this, RowSeconds(*this, row), 0, true);
  m_playingCDTrack = row;
  m_playPosition = 0;
  player.PlayTrack(PlayerPosition(*this, row), 0, 0.0, 0);
  MarkPlayingRow(*this, row);
  SetPlayButtonLook(TRUE);
  UpdatePlayStatus();
}
