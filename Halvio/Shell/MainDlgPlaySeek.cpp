// Skip, seek and hold with the transport buttons, the radio's previous and next keys and the
// menus; the release of a held button; the step through the playing queue.
#include "Diag.h"
#include "Halvio/Shell/MainDlgPlayHelpers.h"
#include "HalvioIds.h"

using namespace playui;

namespace {

// The playable entry before `index` in the playing queue (wrapping in the wrapping modes), made
// the queue's current entry; none at the start of a queue that does not wrap, the index kept.
CTrackRecord* PreviousPlayableFile(int index) {
  auto& app = theApp();
  const int count = app.GetPlayQueueCount(1);
  const bool wrap = play::IsWrappingMode(app.m_filePlayMode);
  int n = index;
  for (int tries = 1; tries < count; ++tries) {
    if (--n < 0) {
      if (!wrap) break;
      n = count - 1;
    }
    app.SetPlayQueueIndex(n, 1);
    CTrackRecord* t = app.GetPlayQueueItem(nullptr, 1);
    if (t && t->RefreshFileState()) return t;
  }
  app.SetPlayQueueIndex(index, 1);
  return nullptr;
}

}  // namespace

// Counts a seek handler's depth; the outermost one clears the start guard on its way out.
struct CControlTestDlg::SeekFrame {
  CControlTestDlg& d;
  SeekFrame(CControlTestDlg& dlg, int dir, int kind) : d(dlg) {
    ++d.m_seekNesting;
    if (dir < 0) CommentPrintf("CControlTestDlg::OnSeekLeftEx(%d): nesting = %d\n", kind, d.m_seekNesting);
    else CommentPrintf("CControlTestDlg::OnSeekRightEx(%d): nesting=%d\n", kind, d.m_seekNesting);
  }
  ~SeekFrame() {
    if (--d.m_seekNesting == 0) d.m_seekState = 0;
  }
  // True when this call may start playback (no start is pending in an outer call).
  bool ClaimStart() {
    if (d.m_seekState) return false;
    d.m_seekState = 1;
    return true;
  }
};

// Clicks and held presses of the transport buttons, as the command table routes them by code.
void CControlTestDlg::OnPreviousClick() { OnSeekDown(); }
void CControlTestDlg::OnNextClick() { OnSeekUp(); }
void CControlTestDlg::OnSeekDownClick() { OnSeekDown(); }
void CControlTestDlg::OnSeekUpClick() { OnSeekUp(); }
void CControlTestDlg::OnPreviousTrackLong() { OnSeekLeftEx(1); }
void CControlTestDlg::OnPreviousTrackHeld() { OnSeekLeftEx(3); }
void CControlTestDlg::OnNextTrackLong() { OnSeekRightEx(1); }
void CControlTestDlg::OnNextTrackHeld() { OnSeekRightEx(3); }
void CControlTestDlg::OnRewindLong() { OnSeekLeftEx(-2); }
void CControlTestDlg::OnFastForwardLong() { OnSeekRightEx(-2); }

// The tuning buttons of the CD and file pages seek while they are held.
void CControlTestDlg::OnTuneDownButton() { TuneButtonSeek(IDC_TUNE_DOWN); }
void CControlTestDlg::OnTuneUpButton() { TuneButtonSeek(IDC_TUNE_UP); }

void CControlTestDlg::TuneButtonSeek(UINT id) {
  CVlkButton* b = Button(id);
  const bool held = b && (b->m_pressed || b->m_remotePressed || b->m_checked || IsEarlyPress(*this, id));
  if (!held) return;
  if (id == IDC_TUNE_DOWN) OnRewind();
  else OnFastForward();
}

void CControlTestDlg::SkipTrackCommand(int dir) {
  m_seekPosition = m_seekBase = 0;
  SeekEx(0, dir);
}

void CControlTestDlg::OnPreviousTrack() { OnSeekLeftEx(2); }
void CControlTestDlg::OnNextTrack() { OnSeekRightEx(2); }

void CControlTestDlg::OnRewind() {
  const int page = theApp().m_page;
  if (page == kPageCD || page == kPageFiles) OnSeekLeftEx(-1);
  else if (page == kPageWeb) OnPreviousStation();
}

void CControlTestDlg::OnFastForward() {
  const int page = theApp().m_page;
  if (page == kPageCD || page == kPageFiles) OnSeekRightEx(-1);
  else if (page == kPageWeb) OnNextStation();
}

void CControlTestDlg::OnSeekLeftEx(int kind) { SeekEx(kind, -1); }
void CControlTestDlg::OnSeekRightEx(int kind) { SeekEx(kind, +1); }

void CControlTestDlg::SeekEx(int kind, int dir) {
  SeekFrame frame(*this, dir, kind);
  auto& app = theApp();
  const int page = app.m_page;
  if (page != kPageCD && page != kPageFiles) return;
  const int mode = page == kPageCD ? app.m_cdPlayMode : app.m_filePlayMode;
  const bool wrap = play::IsWrappingMode(mode);

  if (app.m_playState == play::kStopped) {
    StepStoppedPosition(page, dir, wrap);
    return;
  }

  if (app.m_playState == play::kPaused) {
    app.m_playState = play::kPlaying;
    SetPlayButtonLook(TRUE);
  }
  const play::Press press =
      play::ClassifyPress(kind, IsEarlyPress(*this, dir < 0 ? IDC_REWIND : IDC_FAST_FORWARD), IsEarlyPress(*this, dir < 0 ? IDC_PREVIOUS : IDC_NEXT));
  if (page == kPageCD && !m_dataCDMode) SeekAudioCD(frame, kind, dir, press, mode);
  else if (page == kPageCD) SeekDataCD(frame, kind, dir, press, wrap);
  else SeekMusicFile(frame, kind, dir, press);
}

// Stopped: only the position moves.
void CControlTestDlg::StepStoppedPosition(int page, int dir, bool wrap) {
  auto& app = theApp();
  if (page == kPageCD && !m_dataCDMode) {
    const int n = play::StepPosition(m_cdTrack, static_cast<int>(m_cdPlayOrder.size()), dir, wrap);
    if (n < 0) {
      MessageBeep(0);
      return;
    }
    m_cdTrack = n;
    m_playPosition = 0;
    m_playingCDTrack = m_cdPlayOrder[static_cast<std::size_t>(n)];
    SetTrackListCurrent(*this, m_playingCDTrack);
    UpdatePlayStatus();
    EnableCDTransport();
  } else if (page == kPageCD) {
    int n = play::StepPosition(m_cdPlayState, static_cast<int>(m_dataCDPlayOrder.size()), dir, wrap);
    if (n < 0) {
      if (dir > 0) {
        MessageBeep(0);
        return;
      }
      n = 0;
    }
    m_cdPlayState = n;
    UpdatePlayStatus();
    // The row shown is the file Play starts.
    SelectDataCDRow(*this, n);
  } else {
    int n = play::StepPosition(app.GetPlayQueueIndex(1), app.GetPlayQueueCount(1), dir, wrap);
    if (n < 0) {
      if (dir > 0 || app.GetPlayQueueCount(1) == 0) {
        MessageBeep(0);
        return;
      }
      n = 0;
    }
    app.SetPlayQueueIndex(n, 1);
    if (CTrackRecord* t = app.GetPlayQueueItem(nullptr, 1)) {
      app.FindSelectionByTrackId(static_cast<int>(t->id));
      SelectTrackRow(static_cast<int>(t->id));
    }
    UpdatePlayStatus();
    EnableFileTransport();
  }
}

void CControlTestDlg::StartCDRowForSeek(SeekFrame& frame, int row, double start, int scan, int barPos) {
  m_playingCDTrack = row;
  SetTrackListCurrent(*this, row);
  UpdatePlayStatus();
  PumpMessages();
  if (!frame.ClaimStart()) return;
  SetPositionBar(*this, RowSeconds(*this, row), barPos, true);
  theApp().m_cdPlayer.PlayTrack(PlayerPosition(*this, row), 0, start, scan);
}

void CControlTestDlg::SeekAudioCD(SeekFrame& frame, int kind, int dir, play::Press press, int mode) {
  CCDPlayer& player = theApp().m_cdPlayer;
  const int count = static_cast<int>(m_cdPlayOrder.size());
  if (count == 0) return;
  if (m_cdTrack < 0 || m_cdTrack >= count) m_cdTrack = 0;
  if (press == play::Press::Hold) {
    ScanAudioCD(frame, kind, dir, play::IsWrappingMode(mode));
    return;
  }
  if (press == play::Press::EarlySeek && dir < 0) {
    const double t = m_playPosition - 5;
    if (t >= 0) {
      player.PlayTrack(PlayerPosition(*this, CurrentCDRow()), 0, t, 0);
    } else if (m_cdTrack > 0) {
      // Back across the start: the previous track at its length minus the rest of the 5 s.
      --m_cdTrack;
      const int row = CurrentCDRow();
      const int length = RowSeconds(*this, row);
      const double start = length + t > 0 ? length + t : 0;
      StartCDRowForSeek(frame, row, start, 0, static_cast<int>(start));
    }
  } else if (press == play::Press::EarlySeek && m_playPosition + 5 < RowSeconds(*this, CurrentCDRow())) {
    player.PlayTrack(PlayerPosition(*this, CurrentCDRow()), 0, m_playPosition + 5, 0);
  } else {
    SkipCDTrack(frame, dir, mode);
  }
  EnableCDTransport();
}

void CControlTestDlg::SkipCDTrack(SeekFrame& frame, int dir, int mode) {
  const int count = static_cast<int>(m_cdPlayOrder.size());
  int target;
  if (dir < 0 && m_playPosition > 2) {
    target = m_cdTrack;
  } else {
    if (count == 1 && TrackRows(*this) > 1) {
      // A single chosen track widens to the whole disc before moving on.
      const int row = m_cdPlayOrder[0];
      if (play::IsShuffledMode(mode)) {
        m_cdTrack = 0;
        m_cdOrderShuffled = FALSE;
        m_cdPlayOrder.clear();
        BuildCDPlayOrder(row, FALSE);
      } else {
        m_cdTrack = row;
        m_cdPlayOrder.clear();
        BuildCDPlayOrder(-1, FALSE);
      }
    }
    const int n = static_cast<int>(m_cdPlayOrder.size());
    target = play::StepPosition(m_cdTrack, n, dir, play::IsWrappingMode(mode));
    if (target < 0) {
      if (dir > 0) {
        MessageBeep(0);
        return;
      }
      target = 0;
    }
  }
  m_cdTrack = target;
  const int row = CurrentCDRow();
  MarkPlayingRow(*this, row);
  m_playPosition = 0;
  StartCDRowForSeek(frame, row, 0.0, 0, 0);
}

// A held button scans through the track, and on into the next one at the track's end.
void CControlTestDlg::ScanAudioCD(SeekFrame& frame, int kind, int dir, bool wrap) {
  CCDPlayer& player = theApp().m_cdPlayer;
  const int count = static_cast<int>(m_cdPlayOrder.size());
  const int rate = play::ScanRate(kind);
  const int stepSeconds = play::ScanStepSeconds(kind);
  if (m_seekPosition == kind || m_seekBase) return;
  if (dir < 0) {
    if (m_playPosition - stepSeconds >= 0) {
      m_seekPosition = kind;
      UpdatePlayStatus();
      player.Scan(-rate);
    } else if (m_cdTrack == 0 && !wrap) {
      player.PlayStop();
      m_seekPosition = 0;
      m_seekBase = 1;
      SetLabelText(IDC_ELAPSED_TIME, "0:00");
    } else {
      m_seekPosition = kind;
      m_cdTrack = play::StepPosition(m_cdTrack, count, -1, true);
      StartCDRowForSeek(frame, CurrentCDRow(), 999999.0, -225, 999999);
    }
  } else {
    if (m_playPosition + stepSeconds < RowSeconds(*this, CurrentCDRow())) {
      m_seekPosition = kind;
      UpdatePlayStatus();
      player.Scan(rate);
    } else if (m_cdTrack == count - 1 && !wrap) {
      m_seekPosition = 0;
      m_seekBase = 1;
    } else {
      m_seekPosition = kind;
      m_cdTrack = play::StepPosition(m_cdTrack, count, +1, true);
      StartCDRowForSeek(frame, CurrentCDRow(), 0.0, 225, 0);
    }
  }
}

void CControlTestDlg::StartDataCDFileForSeek(SeekFrame& frame, int position, double start, int scan) {
  UpdatePlayStatus();
  PumpMessages();
  if (!frame.ClaimStart()) return;
  StartDataCDFile(*this, position, start, scan);
}

void CControlTestDlg::SeekDataCD(SeekFrame& frame, int kind, int dir, play::Press press, bool wrap) {
  CCDPlayer& player = theApp().m_cdPlayer;
  const int rate = play::ScanRate(kind);
  const int stepSeconds = play::ScanStepSeconds(kind);
  const int count = static_cast<int>(m_dataCDPlayOrder.size());
  const MediaInfo* f = DataCDFile(*this, m_cdPlayState);
  if (!f || count == 0) return;
  if (press == play::Press::EarlySeek && dir < 0) {
    const double t = m_playPosition - 5;
    if (t >= 0) {
      PlayMediaFile(m_playPath.c_str(), 0, m_playType, t, 0);
    } else if (m_cdPlayState > 0) {
      --m_cdPlayState;
      const MediaInfo* prev = DataCDFile(*this, m_cdPlayState);
      const double start = prev && prev->duration + t > 0 ? prev->duration + t : 0;
      StartDataCDFileForSeek(frame, m_cdPlayState, start, 0);
    }
  } else if (press == play::Press::EarlySeek && m_playPosition + 5 < f->duration) {
    PlayMediaFile(m_playPath.c_str(), 0, m_playType, m_playPosition + 5, 0);
  } else if (press != play::Press::Hold) {
    int target = dir < 0 && m_playPosition > 2 ? m_cdPlayState : play::StepPosition(m_cdPlayState, count, dir, wrap);
    if (target < 0) {
      if (dir > 0) {
        MessageBeep(0);
        EnableDataCDTransport();
        return;
      }
      target = 0;
    }
    m_cdPlayState = target;
    m_playPosition = 0;
    StartDataCDFileForSeek(frame, target, 0.0, 0);
  } else {
    if (m_seekPosition == kind || m_seekBase) return;
    if (dir < 0) {
      if (m_playPosition - stepSeconds < 0) {
        if (m_cdPlayState == 0) return;
        --m_cdPlayState;
        m_seekPosition = kind;
        StartDataCDFileForSeek(frame, m_cdPlayState, 999999.0, -225);
      }
      m_seekPosition = kind;
      UpdatePlayStatus();
      player.StartScan(-rate);
    } else if (m_playPosition + stepSeconds < f->duration) {
      m_seekPosition = kind;
      player.StartScan(rate);
    } else if (m_cdPlayState + 1 < count) {
      ++m_cdPlayState;
      m_seekPosition = kind;
      StartDataCDFileForSeek(frame, m_cdPlayState, 0.0, 0);
    }
  }
  EnableDataCDTransport();
}

void CControlTestDlg::SeekMusicFile(SeekFrame& frame, int kind, int dir, play::Press press) {
  auto& app = theApp();
  CCDPlayer& player = theApp().m_cdPlayer;
  const int rate = play::ScanRate(kind);
  const int stepSeconds = play::ScanStepSeconds(kind);
  const int index = app.GetPlayQueueIndex(1);
  CTrackRecord* t = app.GetPlayQueueItem(nullptr, 1);
  if (press == play::Press::EarlySeek && dir < 0) {
    const double pos = m_playPosition - 5;
    if (pos > 0) {
      PlayMediaFile(m_playPath.c_str(), 0, m_playType, pos, 0);
    } else if (CTrackRecord* prev = PreviousPlayableFile(index)) {
      // Back across the start, as on a CD: the previous file at its length minus the rest of
      // the 5 s.
      const double start = prev->seconds + pos > 0 ? prev->seconds + pos : 0;
      app.FindSelectionByTrackId(static_cast<int>(prev->id));
      SelectTrackRow(static_cast<int>(prev->id));
      EnableFileTransport();
      if (frame.ClaimStart()) PlayTrackRecord(static_cast<int>(prev->id), 0, start, 0, 0, 0, 1);
    }
  } else if (press == play::Press::EarlySeek) {
    if (!t) return;
    if (m_playPosition + 5 < t->seconds) PlayMediaFile(m_playPath.c_str(), 0, m_playType, m_playPosition + 5, 0);
    else SeekToTrack(index, TRUE, 0.0, 0);
  } else if (press == play::Press::Skip) {
    SeekToTrack(index, dir > 0, 0.0, 0);
  } else {
    if (m_seekPosition == kind || m_seekBase) return;
    if (!t) return;
    if (dir < 0) {
      if (m_playPosition - stepSeconds >= 0) {
        m_seekPosition = kind;
        UpdatePlayStatus();
        player.StartScan(-rate);
      } else {
        m_seekPosition = kind;
        SeekToTrack(index, FALSE, 999999.0, -225);
      }
    } else if (m_playPosition + stepSeconds < t->seconds) {
      m_seekPosition = kind;
      player.StartScan(rate);
    } else {
      m_seekPosition = kind;
      SeekToTrack(index, TRUE, 0.0, 225);
    }
  }
}

int CControlTestDlg::SeekToTrack(int index, BOOL forward, double start, int scanRate) {
  auto& app = theApp();
  CCDPlayer& player = theApp().m_cdPlayer;
  const int step = forward ? 1 : -1;
  const bool wrap = play::IsWrappingMode(app.m_filePlayMode);
  const int count = app.GetPlayQueueCount(1);
  // Only a skip back restarts an entry that has played more than 2 s; a held scan or a jump to
  // an entry's end goes on to the entry before.
  const bool restart = !forward && scanRate == 0 && start == 0 && m_playPosition > 2.0;
  bool more = true;
  CTrackRecord* t = nullptr;
  int n = app.GetPlayQueueIndex(1);
  // Each entry is tried once: a queue without a playable entry in that direction ends.
  for (int tries = 0; tries <= count; ++tries) {
    n = restart && tries == 0 ? index : n + step;
    more = true;
    if (n < 0) {
      if (wrap && count > 0) {
        n = count - 1;
      } else {
        n = 0;
        more = false;
      }
    } else if (n >= count) {
      if (wrap && count > 0) {
        n = 0;
      } else {
        n = count > 0 ? count - 1 : 0;
        more = false;
      }
    }
    app.SetPlayQueueIndex(n, 1);
    t = app.GetPlayQueueItem(nullptr, 1);
    if (t && t->RefreshFileState()) break;
    t = nullptr;
    if (!more) break;
  }
  if (!t) {
    app.SetPlayQueueIndex(index, 1);
    more = false;
    if (count == 0) return FALSE;
  }
  if (!more && !forward && scanRate == 0) {
    // A skip back past the first entry of a queue that does not wrap starts the first playable
    // entry again, as Previous does on a disc's first track: the player never waits stopped
    // for a release that a menu command or a second skip would not bring.
    if (!t) t = app.GetPlayQueueItem(nullptr, 1);
    if (t && t->RefreshFileState()) more = true;
    else t = nullptr;
  }
  if (t && more) {
    SelectTrackRow(static_cast<int>(t->id));
    EnableFileTransport();
    if (!m_seekState) {
      m_seekState = 1;
      PlayTrackRecord(static_cast<int>(t->id), 0, start, scanRate, 0, 0, 1);
    }
    return TRUE;
  }
  if (scanRate != 0) {
    player.PlayStop();
    m_seekPosition = 0;
    m_seekBase = 1;
    if (!forward) SetLabelText(IDC_ELAPSED_TIME, "0:00");
  } else if (forward) {
    MessageBeep(0);
  } else {
    // Nothing before this entry can play, nor the entry itself: the player stops where it is,
    // keeping the file the release plays from its start.
    player.PlayStop();
    m_seekPosition = 0;
    m_seekBase = 1;
  }
  return t ? TRUE : FALSE;
}

LRESULT CControlTestDlg::OnButtonProtocol(WPARAM id, LPARAM state) {
  auto& app = theApp();
  CCDPlayer& player = theApp().m_cdPlayer;
  const int page = app.m_page;
  const UINT button = static_cast<UINT>(id);
  if (button == IDC_PRESET1 || button == IDC_PRESET2 || button == IDC_PRESET3 || button == IDC_PRESET4 || button == IDC_PRESET5 || button == IDC_PRESET6) {
    if (page != kPageFiles) return 0;
    if (state == BUTTON_PRESSED && play::IsPlayingState(app.m_playState)) {
      app.m_playState = play::kSuspended;
      SetPlayButtonLook(FALSE);
      EnableControl(IDC_STOP, TRUE);
      player.PlayStop();
    } else if (state == BUTTON_RELEASED && app.m_playState == play::kSuspended) {
      const int p = PositionBarPos(*this);
      app.m_playState = p ? play::kPlaying : play::kStarting;
      SetPlayButtonLook(TRUE);
      if (p < PositionBarLength(*this)) {
        PlayMediaFile(m_playPath.c_str(), 0, m_playType, p, 0);
      } else {
        app.m_playState = play::kPlaying;
        OnStopCD();
      }
    }
    return 0;
  }
  if (button != IDC_PREVIOUS && button != IDC_NEXT && button != IDC_REWIND && button != IDC_FAST_FORWARD) return 0;
  if ((button == IDC_REWIND || button == IDC_FAST_FORWARD) && IsEarlyPress(*this, button)) return 0;
  if (state == BUTTON_RELEASED && (m_seekPosition || m_seekBase) && (page == kPageCD || page == kPageFiles)) {
    const bool files = page == kPageFiles;
    const bool data = page == kPageCD && m_dataCDMode;
    int count = files ? app.GetPlayQueueCount(1) : data ? static_cast<int>(m_dataCDPlayOrder.size()) : static_cast<int>(m_cdPlayOrder.size());
    int& p = files ? app.m_playingIndex : data ? m_cdPlayState : m_cdTrack;
    const bool forward = button == IDC_FAST_FORWARD || button == IDC_NEXT;
    if (p < 0) {
      p = 0;
      player.PlayStop();
    } else if (p >= count) {
      p = count > 0 ? count - 1 : 0;
      player.PlayStop();
    } else if (m_seekPosition) {
      if (files || data) player.StartScan(0);
      else player.Scan(0);
    } else if (files || data) {
      // A stopped player has no file left to go on with.
      if (!m_playPath.empty()) {
        if (!forward) app.m_playState = play::kStarting;
        PlayMediaFile(m_playPath.c_str(), 0, m_playType, forward ? 999999.0 : 0.0, 0);
      }
    } else {
      const int row = m_cdPlayOrder[static_cast<std::size_t>(p)];
      player.PlayTrack(PlayerPosition(*this, row), 0, forward ? 999999.0 : 0.0, 0);
    }
  }
  if (state == BUTTON_RELEASED) m_seekPosition = m_seekBase = 0;
  return 0;
}
