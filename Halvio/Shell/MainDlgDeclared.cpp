// The main window operations of the player, station, preset and playlist areas that are not
// built yet: each one only leaves its name in the trace, so callers already work.
#include "Diag.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"

void CControlTestDlg::OnDeleteItems() {
  DeclaredCall("OnDeleteItems");
}

int CControlTestDlg::AskDeleteItem(int trackId) {
  (void)trackId;
  DeclaredCall("AskDeleteItem");
  return 0;
}

void CControlTestDlg::PlayNextAvailable(int trackId) {
  (void)trackId;
  DeclaredCall("PlayNextAvailable");
}

void CControlTestDlg::OnDeleteStation() {
  DeclaredCall("OnDeleteStation");
}

int CControlTestDlg::PlayTrackRecord(int trackId, int queue, double position, int paused, int autoPlay, int noQueue, int select) {
  (void)trackId;
  (void)queue;
  (void)position;
  (void)paused;
  (void)autoPlay;
  (void)noQueue;
  (void)select;
  DeclaredCall("PlayTrackRecord");
  return 0;
}

int CControlTestDlg::PlayMediaFile(const char* path, int queue, int mediaType, double start, int autoPlay) {
  (void)path;
  (void)queue;
  (void)mediaType;
  (void)start;
  (void)autoPlay;
  DeclaredCall("PlayMediaFile");
  return 0;
}

BOOL CControlTestDlg::OnDeviceChange(WPARAM event, LPARAM data) {
  (void)event;
  (void)data;
  DeclaredCall("OnDeviceChange");
  return TRUE;
}

void CControlTestDlg::OnPositionSlider(UINT code, UINT position, CScrollBar* bar) {
  (void)code;
  (void)position;
  (void)bar;
  DeclaredCall("OnPositionSlider");
}

void CControlTestDlg::OnSliderReleased() {
  DeclaredCall("OnSliderReleased");
}

void CControlTestDlg::OnConnectionChange() {
  DeclaredCall("OnConnectionChange");
}

void CControlTestDlg::SelectSource(int source, int pageArg) {
  (void)source;
  (void)pageArg;
  DeclaredCall("SelectSource");
}

void CControlTestDlg::UpdateStationCaption(BOOL keepTitleLine) {
  (void)keepTitleLine;
  DeclaredCall("UpdateStationCaption");
}

void CControlTestDlg::ShowStation(int band, int kHz, int select) {
  (void)band;
  (void)kHz;
  (void)select;
  DeclaredCall("ShowStation");
}

void CControlTestDlg::LoadZipStations() {
  DeclaredCall("LoadZipStations");
}

void CControlTestDlg::SaveStationEdits() {
  DeclaredCall("SaveStationEdits");
}

void CControlTestDlg::OnEditStation() {
  DeclaredCall("OnEditStation");
}

void CControlTestDlg::OnSelchangeStationList() {
  DeclaredCall("OnSelchangeStationList");
}

void CControlTestDlg::OnDblclkStationList() {
  DeclaredCall("OnDblclkStationList");
}

void CControlTestDlg::OnSortStations() {
  DeclaredCall("OnSortStations");
}

void CControlTestDlg::OnUpdateStationList() {
  DeclaredCall("OnUpdateStationList");
}

void CControlTestDlg::ReadRadioPresets(int fileOnly) {
  (void)fileOnly;
  DeclaredCall("ReadRadioPresets");
}

void CControlTestDlg::SendPresetLights() {
  DeclaredCall("SendPresetLights");
}

void CControlTestDlg::SetPresetButtonText(int preset, const char* caption, const char* tooltip) {
  (void)preset;
  (void)caption;
  (void)tooltip;
  DeclaredCall("SetPresetButtonText");
}

std::string CControlTestDlg::GetPresetText(int n) {
  (void)n;
  DeclaredCall("GetPresetText");
  return {};
}

void CControlTestDlg::LabelRadioPreset(int band, int preset, int kHz) {
  (void)band;
  (void)preset;
  (void)kHz;
  DeclaredCall("LabelRadioPreset");
}

void CControlTestDlg::StoreRadioPreset(int band, int preset, int kHz) {
  (void)band;
  (void)preset;
  (void)kHz;
  DeclaredCall("StoreRadioPreset");
}

void CControlTestDlg::ClearAndLightPresets(int type, int value) {
  (void)type;
  (void)value;
  DeclaredCall("ClearAndLightPresets");
}

void CControlTestDlg::LightFilePresets(int kind, int id) {
  (void)kind;
  (void)id;
  DeclaredCall("LightFilePresets");
}

int CControlTestDlg::GetPagePreset() {
  DeclaredCall("GetPagePreset");
  return 0;
}

void CControlTestDlg::SelectPreset(int n, int play, int lightOnly) {
  (void)n;
  (void)play;
  (void)lightOnly;
  DeclaredCall("SelectPreset");
}

void CControlTestDlg::SelectPresetDefault(int n) {
  (void)n;
  DeclaredCall("SelectPresetDefault");
}

void CControlTestDlg::OnSetPreset() {
  DeclaredCall("OnSetPreset");
}

void CControlTestDlg::OnSetPreset2(int n, int flags) {
  (void)n;
  (void)flags;
  DeclaredCall("OnSetPreset2");
}

void CControlTestDlg::OnPreset(int n) {
  (void)n;
  DeclaredCall("OnPreset");
}


int CControlTestDlg::BuildPresetTrackList(std::vector<QueueEntry>* out, int index, BOOL noLight) {
  (void)out;
  (void)index;
  (void)noLight;
  DeclaredCall("BuildPresetTrackList");
  return 0;
}

int CControlTestDlg::GetPresetTarget(int index, int* finderKind) {
  (void)index;
  (void)finderKind;
  DeclaredCall("GetPresetTarget");
  return 0;
}

int CControlTestDlg::GetPlayItemTarget(int playItemId, int* finderKind, int* presetType) {
  (void)playItemId;
  (void)finderKind;
  (void)presetType;
  DeclaredCall("GetPlayItemTarget");
  return 0;
}

void CControlTestDlg::SetFilePreset(const char* file, int type, int preset, int mode) {
  (void)file;
  (void)type;
  (void)preset;
  (void)mode;
  DeclaredCall("SetFilePreset");
}

DROPEFFECT CControlTestDlg::OnDragEnterPreset() {
  DeclaredCall("OnDragEnterPreset");
  return DROPEFFECT_NONE;
}

DROPEFFECT CControlTestDlg::OnDragOverPreset() {
  DeclaredCall("OnDragOverPreset");
  return DROPEFFECT_NONE;
}

BOOL CControlTestDlg::OnDropOnPreset() {
  DeclaredCall("OnDropOnPreset");
  return FALSE;
}

void CControlTestDlg::OnSetup() {
  DeclaredCall("OnSetup");
}

void CControlTestDlg::AddNewMiniAppFiles(int* busy) {
  (void)busy;
  DeclaredCall("AddNewMiniAppFiles");
}

void CControlTestDlg::CollectNewMiniAppFiles(int* busy, int stableTicks) {
  (void)busy;
  (void)stableTicks;
  DeclaredCall("CollectNewMiniAppFiles");
}

BOOL CControlTestDlg::ProcessPendingCommandLines() {
  DeclaredCall("ProcessPendingCommandLines");
  return FALSE;
}

void CControlTestDlg::ProcessPendingShellFiles() {
  DeclaredCall("ProcessPendingShellFiles");
}

void CControlTestDlg::ProcessShellFile(const char* path) {
  (void)path;
  DeclaredCall("ProcessShellFile");
}

int CControlTestDlg::ImportFileForPlaying(const char* path, BOOL checkMinLength, BOOL noQueue, void* playlist) {
  (void)path;
  (void)checkMinLength;
  (void)noQueue;
  (void)playlist;
  DeclaredCall("ImportFileForPlaying");
  return 0;
}

void CControlTestDlg::SavePriorState() {
  DeclaredCall("SavePriorState");
}

void CControlTestDlg::RestorePriorCDState() {
  DeclaredCall("RestorePriorCDState");
}

void CControlTestDlg::RestorePriorFileState() {
  DeclaredCall("RestorePriorFileState");
}

void CControlTestDlg::RestorePriorWebState() {
  DeclaredCall("RestorePriorWebState");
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

void CControlTestDlg::OnEject() {
  DeclaredCall("OnEject");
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

void CControlTestDlg::OnWebPlay() {
  DeclaredCall("OnWebPlay");
}

void CControlTestDlg::StopWebStream() {
  DeclaredCall("StopWebStream");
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

int CControlTestDlg::CollectPlaylistTreeItems(int start, std::vector<QueueEntry>* selection, int single) {
  (void)start;
  (void)selection;
  (void)single;
  DeclaredCall("CollectPlaylistTreeItems");
  return 0;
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

void CControlTestDlg::OnSearchEnter() {
  DeclaredCall("OnSearchEnter");
}

void CControlTestDlg::OnSelchangeFinderList() {
  DeclaredCall("OnSelchangeFinderList");
}

void CControlTestDlg::OnDblclkFinderList() {
  DeclaredCall("OnDblclkFinderList");
}

void CControlTestDlg::SelectPlayingRow(int force) {
  (void)force;
  DeclaredCall("SelectPlayingRow");
}

void CControlTestDlg::SelectTrackRow(int trackId) {
  (void)trackId;
  DeclaredCall("SelectTrackRow");
}

void CControlTestDlg::RefreshPlayingNow() {
  DeclaredCall("RefreshPlayingNow");
}

void CControlTestDlg::UpdateFinderDeleteButton() {
  DeclaredCall("UpdateFinderDeleteButton");
}

void CControlTestDlg::UpdatePlaylistDeleteButton() {
  DeclaredCall("UpdatePlaylistDeleteButton");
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

void CControlTestDlg::BuildPlaylistTree(int selectId, int dataCD) {
  (void)selectId;
  (void)dataCD;
  DeclaredCall("BuildPlaylistTree");
}

void CControlTestDlg::RefreshPlaylists(int a, int b) {
  (void)a;
  (void)b;
  DeclaredCall("RefreshPlaylists");
}

void CControlTestDlg::OnSelchangedPlaylistTree() {
  DeclaredCall("OnSelchangedPlaylistTree");
}

void CControlTestDlg::OnDblclkPlaylistTree() {
  DeclaredCall("OnDblclkPlaylistTree");
}

void CControlTestDlg::OnSelchangedDatacdTree() {
  DeclaredCall("OnSelchangedDatacdTree");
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

void CControlTestDlg::OnExportPlaylist() {
  DeclaredCall("OnExportPlaylist");
}

void CControlTestDlg::OnSwitchToEditor() {
  DeclaredCall("OnSwitchToEditor");
}

void CControlTestDlg::OnVolumeUp() {
  DeclaredCall("OnVolumeUp");
}

void CControlTestDlg::OnVolumeDown() {
  DeclaredCall("OnVolumeDown");
}






void CControlTestDlg::OnNextStation() {
  DeclaredCall("OnNextStation");
}

void CControlTestDlg::OnPreviousStation() {
  DeclaredCall("OnPreviousStation");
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

void CControlTestDlg::OnSortWebStations(UINT command) {
  (void)command;
  DeclaredCall("OnSortWebStations");
}

void CControlTestDlg::OnSortFinder(UINT command) {
  (void)command;
  DeclaredCall("OnSortFinder");
}

void CControlTestDlg::OnLinkMaker() { DeclaredCall("OnLinkMaker"); }
void CControlTestDlg::OnNextList() { DeclaredCall("OnNextList"); }
void CControlTestDlg::CreateCDDBControl() { DeclaredCall("CreateCDDBControl"); }
