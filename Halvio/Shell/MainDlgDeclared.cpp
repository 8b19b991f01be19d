// The main window operations of the player, station, preset and playlist areas that are not
// built yet: each one only leaves its name in the trace, so callers already work.
#include "Diag.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"

void CControlTestDlg::UpdateStationCaption(BOOL keepTitleLine) {
  (void)keepTitleLine;
  DeclaredCall("UpdateStationCaption");
}

void CControlTestDlg::OnSelchangeStationList() {
  DeclaredCall("OnSelchangeStationList");
}

void CControlTestDlg::OnDblclkStationList() {
  DeclaredCall("OnDblclkStationList");
}


void CControlTestDlg::BuildCDPlayOrder(int avoid, int keep) {
  (void)avoid;
  (void)keep;
  DeclaredCall("BuildCDPlayOrder");
}

void CControlTestDlg::BuildSelectedCDPlayOrder() {
  DeclaredCall("BuildSelectedCDPlayOrder");
}

void CControlTestDlg::ShuffleCDPlayOrder() {
  DeclaredCall("ShuffleCDPlayOrder");
}

void CControlTestDlg::ShuffleDataCDPlayOrder(int avoid, int keep) {
  (void)avoid;
  (void)keep;
  DeclaredCall("ShuffleDataCDPlayOrder");
}

int CControlTestDlg::buildSelectedFilePlayList(int fromFinder, int keep, int single) {
  (void)fromFinder;
  (void)keep;
  (void)single;
  DeclaredCall("buildSelectedFilePlayList");
  return 0;
}

void CControlTestDlg::OnMode() {
  DeclaredCall("OnMode");
}

void CControlTestDlg::ShowPlayModeText() {
  DeclaredCall("ShowPlayModeText");
}

void CControlTestDlg::OnPlayPause() {
  DeclaredCall("OnPlayPause");
}

void CControlTestDlg::OnStop() {
  DeclaredCall("OnStop");
}

void CControlTestDlg::StopPlay(int keepState, int quiet) {
  (void)keepState;
  (void)quiet;
  DeclaredCall("StopPlay");
}

void CControlTestDlg::SetPlayButtonLook(BOOL playing) {
  (void)playing;
  DeclaredCall("SetPlayButtonLook");
}

void CControlTestDlg::OnNextTrack() {
  DeclaredCall("OnNextTrack");
}

void CControlTestDlg::OnPreviousTrack() {
  DeclaredCall("OnPreviousTrack");
}

void CControlTestDlg::OnFastForward() {
  DeclaredCall("OnFastForward");
}

void CControlTestDlg::OnRewind() {
  DeclaredCall("OnRewind");
}

int CControlTestDlg::SeekToTrack(int index, int forward, int start, int scan) {
  (void)index;
  (void)forward;
  (void)start;
  (void)scan;
  DeclaredCall("SeekToTrack");
  return 0;
}

LRESULT CControlTestDlg::OnAudioEngineEvent(WPARAM code, LPARAM value) {
  (void)code;
  (void)value;
  DeclaredCall("OnAudioEngineEvent");
  return 0;
}

void CControlTestDlg::UpdatePlayStatus() {
  DeclaredCall("UpdatePlayStatus");
}

void CControlTestDlg::ShowPlayState() {
  DeclaredCall("ShowPlayState");
}

void CControlTestDlg::ShowPlayTime(int elapsed, int total, int unused, int blank) {
  (void)elapsed;
  (void)total;
  (void)unused;
  (void)blank;
  DeclaredCall("ShowPlayTime");
}

void CControlTestDlg::OnStopCD() {
  DeclaredCall("OnStopCD");
}

LRESULT CControlTestDlg::OnMediaFinderNotify(WPARAM kind, LPARAM unused) {
  (void)kind;
  (void)unused;
  DeclaredCall("OnMediaFinderNotify");
  return 0;
}

void CControlTestDlg::OnInsertCD() {
  DeclaredCall("OnInsertCD");
}

void CControlTestDlg::OnRemoveCD() {
  DeclaredCall("OnRemoveCD");
}

void CControlTestDlg::EnableCDTransport() {
  DeclaredCall("EnableCDTransport");
}

void CControlTestDlg::EnableDataCDTransport() {
  DeclaredCall("EnableDataCDTransport");
}

void CControlTestDlg::EnableFileTransport() {
  DeclaredCall("EnableFileTransport");
}

void CControlTestDlg::OnPlaySelection() {
  DeclaredCall("OnPlaySelection");
}

void CControlTestDlg::OnCdListenToSelection(BOOL fromStart) {
  (void)fromStart;
  DeclaredCall("OnCdListenToSelection");
}

void CControlTestDlg::OnSelchangeTrackList() {
  DeclaredCall("OnSelchangeTrackList");
}

void CControlTestDlg::FillCDTrackList(int albumId, int select) {
  (void)albumId;
  (void)select;
  DeclaredCall("FillCDTrackList");
}

void CControlTestDlg::ShowCurrentCDAlbum() {
  DeclaredCall("ShowCurrentCDAlbum");
}

void CControlTestDlg::UpdateTrackInfoDisplay(int a, int b, int c) {
  (void)a;
  (void)b;
  (void)c;
  DeclaredCall("UpdateTrackInfoDisplay");
}

void CControlTestDlg::PlayWebStation() {
  DeclaredCall("PlayWebStation");
}

void CControlTestDlg::SelectWebStation(int stationId) {
  (void)stationId;
  DeclaredCall("SelectWebStation");
}

LRESULT CControlTestDlg::OnWebStreamStatus(WPARAM code, LPARAM value) {
  (void)code;
  (void)value;
  DeclaredCall("OnWebStreamStatus");
  return 0;
}

void CControlTestDlg::SetStationLogo(CDib* logo) {
  (void)logo;
  DeclaredCall("SetStationLogo");
}

void CControlTestDlg::OnSelchangeWebList() {
  DeclaredCall("OnSelchangeWebList");
}

void CControlTestDlg::OnDblclkWebList() {
  DeclaredCall("OnDblclkWebList");
}

void CControlTestDlg::OnCdRecord() {
  DeclaredCall("OnCdRecord");
}

void CControlTestDlg::StartRipping(int row) {
  (void)row;
  DeclaredCall("StartRipping");
}

void CControlTestDlg::ShowRecordingStatus() {
  DeclaredCall("ShowRecordingStatus");
}

void CControlTestDlg::SetRecordButtonText(int state) {
  (void)state;
  DeclaredCall("SetRecordButtonText");
}


void CControlTestDlg::PlayItemList(const std::vector<QueueEntry>& entries) {
  (void)entries;
  DeclaredCall("PlayItemList");
}

void CControlTestDlg::ShowFinderView(int view, BOOL refresh) {
  (void)view;
  (void)refresh;
  DeclaredCall("ShowFinderView");
}

void CControlTestDlg::SetViewButtons(int view, BOOL lit) {
  (void)view;
  (void)lit;
  DeclaredCall("SetViewButtons");
}

void CControlTestDlg::SetShowingText(const char* name, const char* key) {
  (void)name;
  (void)key;
  DeclaredCall("SetShowingText");
}

void CControlTestDlg::SetSearchText(const char* text) {
  (void)text;
  DeclaredCall("SetSearchText");
}

void CControlTestDlg::OnShowAll() {
  DeclaredCall("OnShowAll");
}

void CControlTestDlg::OnSelchangeFinderList() {
  DeclaredCall("OnSelchangeFinderList");
}

void CControlTestDlg::OnDblclkFinderList() {
  DeclaredCall("OnDblclkFinderList");
}

void CControlTestDlg::SelectTrackRow(int trackId) {
  (void)trackId;
  DeclaredCall("SelectTrackRow");
}

void CControlTestDlg::RefreshPlayingNow() {
  DeclaredCall("RefreshPlayingNow");
}



void CControlTestDlg::PlayTrackFromEditor(int trackId) {
  (void)trackId;
  DeclaredCall("PlayTrackFromEditor");
}

void CControlTestDlg::OnGridEdited() {
  DeclaredCall("OnGridEdited");
}

void CControlTestDlg::OnKillfocusStaticAlbum() {
  DeclaredCall("OnKillfocusStaticAlbum");
}

void CControlTestDlg::OnKillfocusStaticArtist() {
  DeclaredCall("OnKillfocusStaticArtist");
}

void CControlTestDlg::OnKillfocusStaticCategory() {
  DeclaredCall("OnKillfocusStaticCategory");
}

void CControlTestDlg::OnKillfocusStaticComposer() {
  DeclaredCall("OnKillfocusStaticComposer");
}

void CControlTestDlg::CDDBCallback() {
  DeclaredCall("CDDBCallback");
}

void CControlTestDlg::OnCdGetTrackInfo() {
  DeclaredCall("OnCdGetTrackInfo");
}

void CControlTestDlg::UpdateTrackInfo(const char* toc) {
  (void)toc;
  DeclaredCall("UpdateTrackInfo");
}

void CControlTestDlg::ApplyPendingCDTrack() {
  DeclaredCall("ApplyPendingCDTrack");
}

void CControlTestDlg::TakeStationUrlResult() {
  DeclaredCall("TakeStationUrlResult");
}

void CControlTestDlg::TakeWebLogoDownload() {
  DeclaredCall("TakeWebLogoDownload");
}






void CControlTestDlg::OnUpdateMusicFiles() {
  DeclaredCall("OnUpdateMusicFiles");
}

void CControlTestDlg::OnMusicBrowser() {
  DeclaredCall("OnMusicBrowser");
}

void CControlTestDlg::OnExtendedInformation() {
  DeclaredCall("OnExtendedInformation");
}

void CControlTestDlg::OnSwitchToEditor() {
  DeclaredCall("OnSwitchToEditor");
}

void CControlTestDlg::OnSeekLeftEx(int step) {
  (void)step;
  DeclaredCall("OnSeekLeftEx");
}

void CControlTestDlg::OnSeekRightEx(int step) {
  (void)step;
  DeclaredCall("OnSeekRightEx");
}

void CControlTestDlg::OnCdCheckAll() { DeclaredCall("OnCdCheckAll"); }

void CControlTestDlg::CreateCDDBControl() { DeclaredCall("CreateCDDBControl"); }

void CControlTestDlg::OnKillfocusSearchCombo() {
  DeclaredCall("OnKillfocusSearchCombo");
}

LRESULT CControlTestDlg::OnButtonProtocol(WPARAM, LPARAM) {
  DeclaredCall("OnButtonProtocol");
  return 0;
}

LRESULT CControlTestDlg::OnSortChanged(WPARAM, LPARAM) {
  DeclaredCall("OnSortChanged");
  return 0;
}

void CControlTestDlg::OnPreviousClick() { DeclaredCall("OnPreviousClick"); }
void CControlTestDlg::OnNextClick() { DeclaredCall("OnNextClick"); }
void CControlTestDlg::OnSeekDownClick() { DeclaredCall("OnSeekDownClick"); }
void CControlTestDlg::OnSeekUpClick() { DeclaredCall("OnSeekUpClick"); }
void CControlTestDlg::OnPreviousTrackLong() { DeclaredCall("OnPreviousTrackLong"); }
void CControlTestDlg::OnPreviousTrackHeld() { DeclaredCall("OnPreviousTrackHeld"); }
void CControlTestDlg::OnNextTrackLong() { DeclaredCall("OnNextTrackLong"); }
void CControlTestDlg::OnNextTrackHeld() { DeclaredCall("OnNextTrackHeld"); }
void CControlTestDlg::OnRewindLong() { DeclaredCall("OnRewindLong"); }
void CControlTestDlg::OnFastForwardLong() { DeclaredCall("OnFastForwardLong"); }
void CControlTestDlg::OnTuneDownButton() { DeclaredCall("OnTuneDownButton"); }
void CControlTestDlg::OnTuneUpButton() { DeclaredCall("OnTuneUpButton"); }
void CControlTestDlg::OnDblclkTrackList() { DeclaredCall("OnDblclkTrackList"); }
void CControlTestDlg::OnSelchangeSearchCombo() { DeclaredCall("OnSelchangeSearchCombo"); }
void CControlTestDlg::OnEditchangeSearchCombo() { DeclaredCall("OnEditchangeSearchCombo"); }
void CControlTestDlg::OnDblclkDatacdTree() { DeclaredCall("OnDblclkDatacdTree"); }
void CControlTestDlg::OnReturnPlaylistTree() { DeclaredCall("OnReturnPlaylistTree"); }
