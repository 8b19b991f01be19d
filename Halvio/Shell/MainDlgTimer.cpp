// The main window's timer and its start-up steps.
#include <malloc.h>

#include <algorithm>

#include "Diag.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Shell/MainDlgPlayHelpers.h"
#include "Halvio/Shell/ShellServices.h"
#include "Halvio/Controls/GridEdit.h"
#include "Halvio/Controls/MusicFinderGrid.h"
#include "platform/ui/Resources.h"
#include "HalvioIds.h"

void CControlTestDlg::OnTimer(UINT_PTR id) {
  auto& app = theApp();
  if (m_keyHoldoffTicks) --m_keyHoldoffTicks;
  app.ProcessRadioMessages();
  if (m_exitDeferred && !InPumpedWait()) {
    OnExit();
    return;
  }
  if (app.m_inModalDialog) return;
  // What the station tables' opens found damaged (at the start, or in an update or a delete
  // just done) is told once no wait runs: the message is a wait of its own.
  if (!InPumpedWait() && StartMessageMayShow()) app.ReportDamagedStations(this);
  if (IsWindowEnabled() && app.m_exitPending) {
    // The monitor is gone or asked us to leave: nothing more goes to it.
    app.m_ipcSender.Close();
    PostMessage(WM_COMMAND, IDC_CLOSE, 0);
    return;
  }
  // New files wait while a cell of the finder is being edited, and a while after.
  if (CMusicFinderGrid* g = FinderList(); g && ((g->editBox && g->editBox->GetSafeHwnd()) || (g->editCombo && g->editCombo->GetSafeHwnd())))
    m_editHoldoffTicks = 546;
  else if (m_editHoldoffTicks > 0)
    --m_editHoldoffTicks;
  if (m_captionTicks > 0 && --m_captionTicks == 0) {
    CVlkButton* mute = Button(IDC_MUTE);
    if (!IsLit(mute)) SetWindowText(m_caption);
  }
  if (RunStartupSteps()) {
    if (ProcessPendingCommandLines()) return;
  }
  const int playingRow = FindPlayingRow();
  ProcessPendingShellFiles();
  if (!m_startupStepsPending) NewMiniAppFilesStep();
  if (m_cdState == 1 && !m_startup && app.m_page == shell::kPageCD && m_startTrack >= 0) ApplyPendingCDTrack();
  TakeLookupResult();
  BlinkContacting();
  BlinkPausedTime();
  ++m_tickCount;
  if (m_tickCount > 40) {
    if (m_startup) CommentPrintf("OnTimer - Leaving Startup\n");
    if (m_forceDriveSelection) CommentPrintf("OnTimer - Leaving Force Drive Selection\n");
    m_startup = FALSE;
    m_forceDriveSelection = FALSE;
  }
  TakeStationUrlResult();
  TakeWebLogoDownload();
  // A table file another program wrote, kept aside by a save just done, is told once no wait
  // runs: the message is a wait of its own.
  if (!InPumpedWait() && StartMessageMayShow()) app.ReportKeptOutsideFiles(this);
  if (app.m_page == shell::kPageWeb) {
    // A chosen station starts a few ticks later, so that stepping through stations is quick.
    if (m_webStationSet) --m_webStationSet;
    else PlayWebStation();
  } else {
    m_playingWebStation = -1;
    m_chosenWebStation = -1;
  }
  if (app.m_page == shell::kPageCD && !app.m_recording) {
    // The inserted CD's album is shown again now and then (its names can change meanwhile).
    if (m_cdAlbumRefresh > 0) {
      --m_cdAlbumRefresh;
    } else {
      m_cdAlbumRefresh = 90;
      ShowCurrentCDAlbum();
    }
  }
  if (CMusicFinderGrid* g = FinderList()) {
    if (g->m_playingRow != playingRow) {
      g->m_playingRow = playingRow;
      g->Invalidate(FALSE);
    }
    if (playingRow < 0) playui::KeepCurrentRowShown(*g);
  }
  if (++m_checkCounter >= 20) {
    m_checkCounter = 0;
    CheckMonitorAndSoundCard();
  }
  RefreshFileStates();
  // The file states just looked at are saved with the library whenever it is saved.
  app.m_musicTables.m_trackTable.MarkChanged();
  CBmpDialog::OnTimer(id);
}
// Every second: a monitor that no longer answers ends the program; a new default sound card
// stops what plays and resumes it there.
void CControlTestDlg::CheckMonitorAndSoundCard() {
  auto& app = theApp();
  if (!app.IsMonitorConnected()) {
    CommentPrintf("CControlTestDlg::OnTimer: the monitor does not answer\n");
    app.m_exitPending = 1;
  }
  const std::string device = shell::GetDefaultSoundDevice();
  if (!device.empty() && (app.m_forceSoundDeviceCheck || device != app.m_soundDeviceName)) {
    app.m_forceSoundDeviceCheck = 0;
    app.m_soundDeviceName = device;
    SavePriorState();
    // Nothing may go on playing or recording into the device that has just gone.
    StopWebStream();
    if (app.m_recording) OnCdRecord();
    StopPlay(0, 1);
    app.m_streamPlayer.Stop();
    if (CAudioInterface* audio = app.m_cdPlayer.Audio()) audio->RipStop();
    app.m_streamPlayer.Close();
    app.m_cdPlayer.EmptyHook();
    app.m_playState = 0;
    app.PostRadioMessage(IPCRecord::Build(VM_SelectMixerType, {{"mixerId", m_mixerId}}));
    CommentPrintf("Default changed to mixer=%d, wave device=%d: '%s'\n", m_mixerId, m_outputDeviceId, device.c_str());
    app.WriteProfileInt("SoundCard", "SelectedDeviceID", m_mixerId);
    app.WriteProfileInt("SoundCard", "SelectedWaveID", m_outputDeviceId);
    if (app.m_page == shell::kPageCD) RestorePriorCDState();
    else if (app.m_page == shell::kPageFiles) RestorePriorFileState();
    else if (app.m_page == shell::kPageWeb) RestorePriorWebState();
  }
}

// "Contacting" blinks on the record-status line while a station is being reached.
void CControlTestDlg::BlinkContacting() {
  if (!m_webStatus) return;
  if (m_blinkCounter > 7) {
    m_contactingShown = !m_contactingShown;
    m_blinkCounter = 0;
    SetLabelText(IDC_RECORD_STATUS, m_contactingShown ? "" : LoadStringResource(IDS_CONTACTING));
  } else {
    ++m_blinkCounter;
  }
}

// A paused time blinks, on the blink counter "Contacting" uses too.
void CControlTestDlg::BlinkPausedTime() {
  auto& app = theApp();
  if (app.m_playState != 2) return;
  if (m_blinkCounter <= 7) {
    ++m_blinkCounter;
    return;
  }
  m_pausedTimeShown = !m_pausedTimeShown;
  m_blinkCounter = 0;
  int total = 0;
  if (app.m_page == shell::kPageCD && m_dataCDMode) {
    if (m_cdPlayState >= 0 && m_cdPlayState < static_cast<int>(m_dataCDPlayOrder.size())) {
      const int file = m_dataCDPlayOrder[static_cast<std::size_t>(m_cdPlayState)];
      if (file >= 0 && file < static_cast<int>(m_dataCDFound.size())) total = m_dataCDFound[static_cast<std::size_t>(file)].duration;
    }
  } else if (app.m_page == shell::kPageCD) {
    total = app.m_cdPlayer.GetTrackSeconds(m_playingCDTrack);
  } else if (app.m_page == shell::kPageFiles) {
    if (CTrackRecord* t = app.GetPlayQueueItem(nullptr, 1)) total = t->seconds;
  }
  ShowPlayTime(static_cast<int>(m_playPosition), total, 0, m_pausedTimeShown ? 0 : 1);
}

// At most three files a tick are looked at again: whether they exist and how large they are.
// The look goes on from the row where the last tick left it and passes a bounded stretch of
// the table, so that a tick over a large library costs what it costs over a small one; the
// whole table is gone through again and again, a stretch a tick.
void CControlTestDlg::RefreshFileStates() {
  constexpr int kRowsPerTick = 256;
  auto& tracks = theApp().m_musicTables.m_trackTable;
  const int count = tracks.GetCount();
  const int rows = std::min(count, kRowsPerTick);
  int checked = 0;
  for (int seen = 0; seen < rows && checked < 3; ++seen) {
    if (m_fileStateCursor < 0 || m_fileStateCursor >= count) m_fileStateCursor = 0;
    CTrackRecord* t = tracks.Get(m_fileStateCursor++);
    if (!t) continue;
    if (t->path.empty()) {
      t->tagUpdatePending = 0;
    } else if (t->fileState < 0) {
      t->RefreshFileState();
      ++checked;
    }
  }
}

BOOL CControlTestDlg::StartMessageMayShow() const {
  // Over a large library the window's initialisation outlasts a tick, so the first tick
  // comes before the window is on the screen. A message shown then stands in front undrawn
  // while its loop takes in the window's showing, its first paint and what the splash
  // uncovers; so it waits until the window is painted on the screen and the splash is gone.
  // A window started minimized or wholly covered is not painted: the message then waits no
  // longer than the start.
  if (IsIconic() || m_minimized || m_tickCount > 40) return TRUE;
  return IsExposed() && !theApp().m_splash;
}

BOOL CControlTestDlg::RunStartupSteps() {
  auto& app = theApp();
  if (m_startupCounter == 1) {
    m_startupCounter = 2;
    app.CloseSplash();
    app.RunDeferredStartSteps();
    app.PostRadioMessage(IPCRecord(VM_HalvioAwakeType));
    if (app.m_page == shell::kPageFiles) SelectPlayingRow(1);
  }
  const int before = m_startupCounter++;
  if (before == 9) {
    app.StartDeferredServices();
    // A probe of the stream engine: without one the web page cannot play and says so once.
    CStreamPlayer& stream = app.m_streamPlayer;
    if (!stream.m_open) {
      if (FAILED(stream.Open(GetSafeHwnd(), WM_STREAM_NOTIFY))) {
        if (app.m_page == shell::kPageWeb) SetPlayfilePage(0);
        app.m_webRadioUnavailable = 1;
        EnableControl(IDC_SOURCE_WEB_RADIO, FALSE);
        app.Dialogs().ShowMessageBox("Halvio\u2122",
                                     "RealPlayer is not installed. You will not be able to play Web radio.\n\nTo install "
                                     "RealPlayer, re-install Halvio\u2122.",
                                     0, this);
      }
      stream.Close();
    }
    m_startupStepsPending = FALSE;
    m_startupCounter = 10;
    // The start's passing buffers (the tables' load, the lists' sorts) are freed by now; their
    // pages go back to the system instead of staying with the program.
    malloc_trim(0);
    return FALSE;
  }
  if (m_startupCounter == 11) {
    if (app.m_page == shell::kPageFiles) {
      CommentPrintf("FAKING PRESET SETTING FOR FILE = %d\n", m_rememberedPreset);
      if (m_rememberedPreset) SelectPreset(m_rememberedPreset, 1, 0);
    } else if (app.m_page == shell::kPageWeb) {
      CommentPrintf("FAKING PRESET SETTING FOR WEB = %d\n", m_rememberedPreset);
      if (m_rememberedPreset) SelectPreset(m_rememberedPreset, 1, 0);
    } else if (m_rememberedPreset >= 1 && m_rememberedPreset <= 6) {
      CommentPrintf("FAKING PRESET SETTING FOR FM = %d\n", m_rememberedPreset);
      app.PostRadioMessage(IPCRecord::Build(VM_SetTunerFreqType, {{"frequency", m_fmPresets[m_rememberedPreset - 1]}}));
    }
  }
  return m_startupCounter >= 10;
}

