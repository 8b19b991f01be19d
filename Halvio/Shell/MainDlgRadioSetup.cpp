// The Setup command: playback stops, the settings sheet runs, and the window rebuilds its
// state from what the sheet changed (drive, analog playback, station tables, the radio's source).
#include <cstdlib>
#include <string>

#include "Diag.h"
#include "Halvio/Controls/MusicFinderGrid.h"
#include "VidirIzo/CDPlayer.h"
#include "platform/ui/CommonDialogs.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "platform/core/Sync.h"
#include "HalvioIds.h"

using namespace shell;

// Runs the Setup command from end to end: what plays is saved and stopped, the sheet runs modally,
// and drive, analog setting, queue and page are then brought into line with the result.
// SavePriorState comes before StopPlayingForSetup, which sets the play state to 0 and would
// otherwise make the saved state read as stopped. The copies of page, play state, station and disc
// state are handed to ShowSourceAfterSetup, which decides what resumes. A refused stop ends the
// command before the sheet opens. EnableEditor brackets the dialogs here.
void CControlTestDlg::OnSetup() {
  auto& app = theApp();
  SavePriorState();
  const int playState = app.m_playState;
  int webPlaying = m_playingWebStation;
  app.m_inModalDialog = 1;
  const int page = app.m_page;
  const int firstPage = page == kPageCD ? 3 : page == kPageAM || page == kPageFM ? 1 : page == kPageFiles ? 4 : page == kPageWeb ? 2 : 0;
  const int cdStateBefore = m_cdState;
  if (!StopPlayingForSetup(page, &webPlaying)) return;
  int volume = m_volume;
  if (CWnd* w = Button(IDC_VOLUME_DISPLAY)) volume = std::atoi(w->GetWindowText().c_str());

  app.AcquireSetupMutex();
  // Cleared before the sheet, so that a nonzero value after it means the station tables changed
  // meanwhile and a scan is worth offering.
  app.m_stationsUpdated = 0;
  m_tickCount = 0;
  const std::string driveBefore = app.m_selectedDrive;
  const int drive = app.GetSelectedCDDrive();
  const int tocBefore = app.GetRecordingSetting("ReadExtendedTOC", drive, 0);
  EnableEditor(FALSE);
  app.Dialogs().RunSetupSheet("Halvio\u2122 Setup", volume, firstPage, this);
  EnableEditor(TRUE);
  if (app.m_exitPending) {
    OnExit();
    app.ReleaseSetupMutex();
    return;
  }
  app.ReleaseSetupMutex();
  EnableControl(IDC_SOURCE_WEB_RADIO, app.GetProfileInt("Internet", "ConnectOption", 0) != 2 && !app.m_webRadioUnavailable);
  EnableControl(IDC_GET_TRACK_INFO, TRUE);

  const int source = SourceAfterSetup();
  m_analogCD = app.GetRecordingSetting("PlayUsingAnalog", app.GetSelectedCDDrive(), 0);
  if (CCDPlayer* player = Player()) player->SetAnalogPlayback(m_analogCD);
  // Either change makes the earlier reading of the disc out of date, so the drive is selected anew
  // and m_cdState goes to 0; ShowSourceAfterSetup waits for it to become nonzero again.
  if (app.m_selectedDrive != driveBefore || app.GetRecordingSetting("ReadExtendedTOC", app.GetSelectedCDDrive(), 0) != tocBefore) {
    m_forceDriveSelection = TRUE;
    // Nothing was playing, so RestorePriorCDState is told to show the disc stopped.
    if (source == kSourceCD && page == kPageCD && playState == 0) m_autoPlay = TRUE;
    CDPlayerSelectDrive(app.GetSelectedCDDrive());
    m_cdState = 0;
  }
  app.m_inModalDialog = 0;
  if (app.GetPlayQueueCount(1) == 0) RebuildPlayingFromFinder();
  app.PumpMessages();
  // The sheet's end and the waits above serve the window: a source the user chose there is
  // newer than the radio's answer, and stands.
  const bool chosenMeanwhile = app.m_page != page;

  if (app.m_stationsUpdated && app.m_connected) OfferStationScan();
  if (!chosenMeanwhile) ShowSourceAfterSetup(source, page, playState, webPlaying, cdStateBefore);
}

// Playback stops for the sheet; a recording only when the user agrees (FALSE: the Setup is
// dropped).
BOOL CControlTestDlg::StopPlayingForSetup(int page, int* webPlaying) {
  auto& app = theApp();
  if (page == kPageWeb) {
    // The stream player's own state tells whether a station plays.
    const int streamState = app.m_streamPlayer.m_state.load();
    // Asked before StopWebStream, after which the player could no longer tell whether a station
    // had been playing. The -1 later keeps the web page from resuming.
    if (streamState == STREAM_STATE_NONE || streamState == STREAM_STATE_STOPPED) *webPlaying = -1;
    StopWebStream();
  }
  if (app.m_recording) {
    const int answer = app.Dialogs().ShowMessageBox(
        "Halvio", "You are currently recording CD tracks. If you proceed to Setup, recording will stop. Proceed?",
        MB_YESNO, this);
    if (answer != IDYES) {
      // OnSetup returns at once on FALSE, so the modal flag it set is taken back here.
      app.m_inModalDialog = 0;
      return FALSE;
    }
    OnCdRecord();
  }
  StopPlay(0, 1);
  StopStreamPlayer();
  if (CCDPlayer* player = Player()) {
    player->PlayStop();
    player->EmptyHook();
  }
  app.m_playState = 0;
  return TRUE;
}

// The radio's source after the sheet: asked of the radio, else the last one used.
int CControlTestDlg::SourceAfterSetup() {
  auto& app = theApp();
  int source = 0;
  if (app.m_connected) {
    IPCRecord rec(VM_GetSourceType);
    int reply = 0;
    if (app.SendRadioMessage(&rec, &reply) == S_OK) source = reply;
  } else {
    source = app.GetProfileInt("General", "LastUsedSource", 0);
    // Stored values up to 2, including the 0 of a missing entry, give the music files; 3 and above
    // are used as they stand.
    if (source <= 2) source = kSourceFile;
  }
  return source;
}

// New station tables: the user is offered a scan of the radio's stations.
void CControlTestDlg::OfferStationScan() {
  auto& app = theApp();
  EnableEditor(FALSE);
  const int ok = app.Dialogs().RunStationsUpdated(this);
  EnableEditor(TRUE);
  if (ok != IDOK) return;
  // The source in use is remembered before the radio is put on AM and muted for the scan;
  // SelectSource goes back to it and the last message lifts the mute.
  IPCRecord rec(VM_GetSourceType);
  int before = 0;
  app.SendRadioMessage(&rec, &before);
  app.PostRadioMessage(IPCRecord::Build(VM_SetSourceType, {{"source", kSourceAM}}));
  app.PostRadioMessage(IPCRecord::Build(VM_SetMuteType, {{"mute", 1}}));
  EnableEditor(FALSE);
  app.Dialogs().RunRadioScan(this);
  EnableEditor(TRUE);
  SelectSource(before, 0);
  CommentPrintf("Simulating Preset 1\n");
  // A key is a press code followed by its release code, 32 higher: 5, then 37.
  app.PostRadioMessage(IPCRecord::Build(VM_SimulateKeyType, {{"key", 5}}));
  app.PostRadioMessage(IPCRecord::Build(VM_SimulateKeyType, {{"key", 37}}));
  app.PostRadioMessage(IPCRecord::Build(VM_SetMuteType, {{"mute", 0}}));
}

// The page of the radio's source comes back, with what played before the sheet.
void CControlTestDlg::ShowSourceAfterSetup(int source, int page, int playState, int webPlaying, int cdStateBefore) {
  auto& app = theApp();
  auto refresh = [&] {
    RefreshCDTrackFileFlags();
    ReadRadioPresets(1);
  };
  switch (source) {
    case kSourceAux:
      CommentPrintf("VKR Source is AUX\n");
      if (app.m_page != kPageAux) {
        // -1 matches none of the pages, so BeginPageSwitch accepts the switch and its own
        // SavePriorState falls to the default case. With a playable page still in m_page, the play
        // state, now 0, would overwrite what OnSetup saved.
        app.m_page = -1;
        OnAuxMode();
        // OnAuxMode returns early without a radio link, so the page is set here too. If it has
        // already set the page, BeginPageSwitch refuses this second call.
        SetAuxPage();
      }
      break;
    case kSourceFM:
      CommentPrintf("VKR Source is FM\n");
      if (app.m_page != kPageFM) {
        app.m_page = -1;
        OnModeFm();
        SetFMPage();
      }
      break;
    case kSourceAM:
      CommentPrintf("VKR Source is AM\n");
      if (app.m_page != kPageAM) {
        app.m_page = -1;
        OnModeAm();
        SetAMPage();
      }
      break;
    case kSourceCD:
      CommentPrintf("VKR Source is CD\n");
      if (app.m_page != kPageCD) {
        app.m_page = -1;
        OnModeCd();
      } else {
        ShowPlayModeText();
        if (cdStateBefore != 0) {
          // The engine reports the disc again on its own thread: its event must be served
          // while we wait, or the wait only ever times out.
          platform::Event never;
          // At most 300 waits of 10 ms, some three seconds, and just if a disc state was known
          // before the sheet.
          for (int step = 0; step < 300 && m_cdState == 0; ++step) {
            never.Wait(10, platform::Pump::All);
            app.PumpMessages();
          }
        }
        RestorePriorCDState();
      }
      refresh();
      break;
    case kSourceWeb:
      CommentPrintf("VKR Source is Web\n");
      // With no station playing before the sheet, m_autoPlay asks RestorePriorWebState for the
      // page without a resume.
      if (webPlaying < 0 || app.GetProfileInt("PriorWebState", "State", 0) == 0) m_autoPlay = TRUE;
      app.m_page = -1;
      OnModeWebradio();
      refresh();
      break;
    case kSourceFile:
      CommentPrintf("VKR Source is File\n");
      if (auto* finder = FinderList(); finder && finder->GetSafeHwnd()) finder->Refresh(0);
      if (!(page == kPageFiles && playState != 0)) {
        if (playState == 0) m_autoPlay = TRUE;
        app.m_page = -1;
        OnModePlayfile();
        if (auto* finder = FinderList(); finder && finder->GetSafeHwnd() && finder->RowCount() == 0) finder->Refresh(0);
        if (app.GetPlayQueueCount(1) == 0) RebuildPlayingFromFinder();
        UpdatePlayStatus();
      }
      refresh();
      break;
    default:
      CommentPrintf("VKR Source is PC\n");
      if (app.m_page != kPageFM) {
        app.m_page = -1;
        OnModeFm();
        SetFMPage();
        app.PostRadioMessage(IPCRecord::Build(VM_SetSourceType, {{"source", kSourceFM}}));
      }
      break;
  }
}

// Fills the play queue from the finder; callers in this file use it when the queue is empty. The
// selection is built first and its index set to 0, since CopySelectionToPlaying makes the queue
// from it.
void CControlTestDlg::RebuildPlayingFromFinder() {
  auto& app = theApp();
  buildSelectedFilePlayList(TRUE, FALSE);
  app.m_selectionIndex = 0;
  app.CopySelectionToPlaying();
  EnableFileTransport();
  app.PlayingTableChanged();
  SelectPlayingRow(0);
  if (m_finderView == 6) RefreshPlayingNow();
}

void CControlTestDlg::RefreshCDTrackFileFlags() {
  auto& app = theApp();
  auto* grid = (m_cdTrackGrid.GetSafeHwnd() ? &m_cdTrackGrid : nullptr);
  if (!grid || !grid->table) return;
  for (int i = 0; i < grid->table->GetCount(); ++i) {
    auto* row = static_cast<CCDTrackRecord*>(grid->table->GetAt(i));
    CTrackRecord* t = app.m_musicTables.m_trackTable.Find(row->trackId);
    // 8192 marks a row whose library track has a file that RefreshFileState accepts; a row without
    // a track, a path or such a file gets 1.
    row->status = t && !t->path.empty() && t->RefreshFileState() ? 8192 : 1;
  }
  grid->Refresh(0);
}

// Calls nest: the first FALSE records whether the editor was enabled and disables it, and the last
// matching TRUE restores it. Two nested holds count 1, 2, 1, 0, and the editor comes back at 0. An
// editor that was already disabled stays so, and one closed meanwhile is left alone.
void CControlTestDlg::EnableEditor(BOOL enable) {
  // The playlist editor is disabled while one of our modal dialogs runs.
  CWnd* editor = PlaylistEditorWindow();
  const bool present = editor && editor->GetSafeHwnd();
  if (!enable) {
    if (m_editorHolds++ > 0) return;
    m_editorWasEnabled = present && editor->IsWindowEnabled();
    if (m_editorWasEnabled) editor->EnableWindow(FALSE);
  } else if (m_editorHolds > 0 && --m_editorHolds == 0 && m_editorWasEnabled) {
    if (present) editor->EnableWindow(TRUE);
    m_editorWasEnabled = FALSE;
  }
}
