// The main window: one bitmap-skinned modal dialog whose pages (CD, AM, FM, music files, web
// radio, AUX) are configurations of its controls, with its 50 ms timer as the program's
// heartbeat.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "Argv.h"
#include "Halvio/Controls/BmpDialog.h"
#include "Halvio/Controls/Dib.h"
#include "Halvio/Controls/LinkText.h"
#include "Halvio/Controls/MusicFinderGrid.h"
#include "Halvio/Controls/StationGrids.h"
#include "Halvio/Controls/SkinControls.h"
#include "Halvio/Controls/VelkSlider.h"
#include "Halvio/Controls/VlkButton.h"
#include "AudioParseLib/MediaFinder.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/PlaylistTreeCtrl.h"
#include "IPCRecord.h"
#include "platform/ui/Controls.h"
#include "VidirIzo/CDDBThread.h"

// The window's own messages of the player (the track-end and status handlers are also called
// directly).
constexpr UINT WM_PLAYER_NOTIFY = 0x6000;
constexpr UINT WM_TRACK_END_NOTIFY = 0x6001;
constexpr UINT WM_STATUS_REFRESH_NOTIFY = 0x6002;

namespace finder {
enum class Build;
}
namespace play {
enum class Press;
}

struct FilePreset {
  int type = 0, value = 0, view = 0, playMode = 0;
};

class CControlTestDlg : public CBmpDialog {
  DECLARE_MESSAGE_MAP()
 public:
  // Building the window: ControlTestDlg.cpp (class, message map, command routing, controls by
  // id), ControlDlgInit.cpp (OnInitDialog, button faces and keys), MainDlgGrids.cpp (lists).
  explicit CControlTestDlg(CWnd* parent = nullptr);
  ~CControlTestDlg() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void PumpMessages();
  LRESULT OnSysCommandMsg(WPARAM wParam, LPARAM lParam);
  // Controls by id (null when the window has no such control).
  CVlkButton* Button(UINT id);
  // The latched (lit) look of a sticky button; repainted only when it changes.
  static void SetLit(CVlkButton* b, BOOL lit);
  static BOOL IsLit(const CVlkButton* b) { return b && b->m_checked; }
  CSkinStatic* Label(UINT id);
  // An album field's text, shown from its start however long it is.
  void SetFieldText(UINT id, const std::string& text);
  void ShowControl(UINT id, BOOL show);
  void EnableControl(UINT id, BOOL enable);
  void SetLabelText(UINT id, const std::string& text);

  // The skinned frame: keys, shape, painting, dragging and sizing (MainDlgExit.cpp; the right
  // click in MainDlgMenus.cpp).
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL PreTranslateHook(MSG* msg) override;
  // The button a shortcut key stands for (0 none).
  static UINT ButtonOfKey(UINT virtualKey, BOOL ctrl, BOOL alt);
  void OnMinimize(BOOL minimized) override;
  void RestoreWindowPosition() override;
  void UpdateWindowRegion() override;
  void PaintOverlay(CDC* dc) override;
  void PaintSizeGrip(CDC* dc) override;
  UINT OnNcHitTest(int x, int y) override;
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) override;
  void OnRButtonDown(UINT flags, int x, int y) override;
  void OnMouseDrag(UINT flags, int x, int y) override;
  void OnSizeDialog(UINT type, int cx, int cy) override;

  // The radio: records from the tray monitor, the source, keys and volume (MainDlgRadio.cpp).
  LONG notify(IPCRecord* record);
  void OnConnectionChange();
  void SelectSource(int source, int pageArg);
  LONG OnRadioSource(int source);
  LONG OnRadioKey(int key);
  void SetTransientCaption(const std::string& text);
  void OnSimulateVolume(BOOL up);
  void OnVolumeUp();
  void OnVolumeDown();
  void OnVolumeUpKey();
  void OnVolumeDownKey();

  // Stations of the AM and FM pages (MainDlgRadioStations.cpp, MainDlgStations.cpp; the next and
  // previous station in MainDlgCommands.cpp, the list's selection in MainDlgPlayWeb.cpp and
  // MainDlgPlaySelection.cpp).
  void ShowStation(int band, int kHz, int select);
  void LoadZipStations();
  void SaveStationEdits();
  class CStationGrid* StationList();
  int StationSelectionCount();
  struct CStationRecord* FindStation(int kHz);
  void SetStationLink(const std::string& homePage);
  void OnStationSignal(int kHz, int strength);
  void OnEditStation();
  void OnDeleteStation();
  void OnUpdateStationList();
  void OnSelchangeStationList();
  void OnDblclkStationList();
  void PlayStationSelection();
  void OnNextStation();
  void OnPreviousStation();

  // Presets of every page: the radio's, the music-file and the web ones, their lights, captions
  // and drops (MainDlgRadioPresets.cpp; SetFilePreset in MainDlgPlaylistsDrop.cpp).
  void ReadRadioPresets(int fileOnly);
  void ReadRadioBand(int band);
  void SendPresetLights();
  void SetPresetButtonText(int preset, const char* caption, const char* tooltip);
  // The entry of preset n in a preset menu, its key marked; a name's "&" is doubled to show.
  std::string GetPresetText(int n);
  void LabelRadioPreset(int band, int preset, int kHz);
  void StoreRadioPreset(int band, int preset, int kHz);
  void ClearAndLightPresets(int type, int value);
  void LightFilePresets(int kind, int id);
  CVlkButton* PresetButton(int n);
  void LightPreset(int n, BOOL lit);
  int PresetLightMask();
  void PostPresetLights(int mask);
  int GetPagePreset();
  void SelectPreset(int n, int play, int lightOnly);
  void SelectPresetDefault(int n);
  void SelectFilePreset(int n, int play);
  void SelectWebPreset(int n, int play);
  void OnSetPreset();
  void OnSetPreset2(int n, int flags);
  void OnPreset(int n);
  int BuildPresetTrackList(std::vector<QueueEntry>* out, int index, BOOL noLight);
  int GetPresetTarget(int index, int* finderKind);
  int GetPlayItemTarget(int playItemId, int* finderKind, int* presetType);
  int SetFilePreset(const char* file, int type, int preset, int mode);
  struct CPlaylistRecord* EmptyPresetPlaylist(int n);
  BOOL AddPresetItemToPlaylist(struct CPlaylistRecord* playlist, int type, int value);
  void AfterPresetPlaylistChange();
  void CollectTreeTracks(class CTreeCtrl* tree, HTREEITEM parent, std::vector<QueueEntry>* out);
  class CMusicFinderGrid* FinderList();
  class CTreeCtrl* PlaylistTree();
  static int PresetOfControl(WPARAM controlId);
  BOOL IsPresetDropSource(LPARAM source);
  DROPEFFECT OnDragEnterPreset();
  DROPEFFECT OnDragOverPreset();
  BOOL OnDropOnPreset();

  // Pages: the switch, the page buttons and the controls each page shows (MainDlgSetPages.cpp).
  void SetCDPage(BOOL noRestore, int = 0);
  void SetAMPage();
  void SetFMPage();
  void SetWebPage();
  void SetAuxPage();
  void SetPlayfilePage(BOOL noAutoPlay);
  void ShowPageGroups(int show, BOOL infoGroup);
  void EnablePageControls();
  void EnableFileSelectionControls();
  void EnableCDSelectionControls();
  // The shared controls' tooltips and help topics for the current page.
  void SetPageTooltips();
  void OnModeCd();
  void OnModeCdA();
  void OnModeAm();
  void OnModeFm();
  void OnAuxMode();
  void OnModeWebradio();
  void OnModeWebradioA();
  void OnModePlayfile();
  void OnModePlayfileA();
  void OnModePlayfileDef(BOOL noAuto);
  void OnMenuCd() { OnModeCd(); }
  void OnMenuFm() { OnModeFm(); }
  void OnMenuAm() { OnModeAm(); }
  void OnFilePresets();
  void OnWebPresets();
  void ImportWebStationText(const char* path);
  // The web-station table fetched again once its update interval has passed.
  void UpdateWebStationTable();

  // What each source was doing when the user left it (MainDlgRadioPrior.cpp).
  void SavePriorState();
  void RestorePriorCDState();
  void RestorePriorFileState();
  void RestorePriorWebState();

  // Player transport: play, pause, stop, modes and orders, skips and seeks, the engine's events
  // and the transport buttons' states (MainDlgPlayTransport.cpp, MainDlgPlayModes.cpp,
  // MainDlgPlaySeek.cpp, MainDlgPlayEvents.cpp, MainDlgPlayControls.cpp).
  void OnPlayPause();
  void OnStop();
  void StopPlay(int keepTreeSelection, int keepPosition);
  void OnStopCD();
  void SetPlayButtonLook(BOOL playing);
  void OnMode();
  void ShowPlayModeText();
  void ShowPlayState();
  void BuildCDPlayOrder(int index, BOOL keepOrder);
  void BuildSelectedCDPlayOrder();
  void ShuffleCDPlayOrder(int avoid, int keep);
  void ShuffleDataCDPlayOrder(int avoid, int keep);
  void OnNextTrack();
  void OnPreviousTrack();
  void OnFastForward();
  void OnRewind();
  int SeekToTrack(int index, BOOL forward, double start, int scanRate);
  void SeekEx(int kind, int dir);
  void OnSeekLeftEx(int step);
  void OnSeekRightEx(int step);
  // The menu's previous and next track: plain skips, no button is held for them.
  void SkipTrackCommand(int dir);
  void TuneButtonSeek(UINT id);
  LRESULT OnButtonProtocol(WPARAM controlId, LPARAM pressed);
  void OnPreviousClick();
  void OnNextClick();
  void OnSeekDownClick();
  void OnSeekUpClick();
  void OnPreviousTrackLong();
  void OnPreviousTrackHeld();
  void OnNextTrackLong();
  void OnNextTrackHeld();
  void OnRewindLong();
  void OnFastForwardLong();
  void OnTuneDownButton();
  void OnTuneUpButton();
  LRESULT OnAudioEngineEvent(WPARAM code, LPARAM value);
  void ContinueScan(int step, bool wrap);
  void QueueNextEntry();
  void UpdatePlayStatus();
  void ShowPlayTime(int elapsed, int total, int unused, int blank);
  void EnableCDTransport();
  void EnableDataCDTransport();
  void EnableFileTransport();

  // What plays: tracks, files, the position slider and the players behind them
  // (MainDlgRadioPlay.cpp, MainDlgRadioPlayer.cpp).
  // A caller that steps through the queue while scanning passes its scan rate; the auto-play
  // value goes no further than the record's own start.
  int PlayTrackRecord(int trackId, int queue, double position, int scanRate, int autoPlay, int noPump, int play);
  int PlayMediaFile(const char* path, int queue, int mediaType, double start, int scanRate);
  void OnPositionSlider(UINT code, UINT position, CScrollBar* bar);
  void OnSliderReleased();
  void StopWebStream();
  class CCDPlayer* Player();
  void CDPlayerSelectDrive(int index);
  CWnd* PlaylistEditorWindow();
  void StopStreamPlayer();
  BOOL IsPlayingTrackId(int trackId);
  class CStreamPlayer* StreamPlayer();
  void SeekStream(int ms);
  void PauseStreamForSeek(int seconds);
  static std::string FormatSeconds(int seconds);
  class MediaFinder* DataCDFinder();

  // CD: drive notices, insertion and removal, the track list, the data CD's tree and the album
  // fields (MainDlgPlayDisc.cpp, MainDlgPlayDataCD.cpp, MainDlgPlaySelection.cpp,
  // MainDlgPlayAlbum.cpp; drive notices in MainDlgRadioPlay.cpp, eject in MainDlgCommands.cpp).
  BOOL OnDeviceChange(WPARAM event, LPARAM data);
  // The CD drives' media changes, heard while the window lives.
  void StartDriveNotices();
  void StopDriveNotices();
  struct DriveNoticeQueue;
  LRESULT OnMediaFinderNotify(WPARAM kind, LPARAM unused);
  void OnInsertCD();
  void OnRemoveCD();
  void OnEject();
  void ReadVolumeInformation(const std::string& node);
  void StartDataCD(const std::string& node);
  void InsertAudioCD();
  void WriteDataCDCache();
  void ApplyPendingCDTrack();
  void FillCDTrackList(int albumId, int freshMarks);
  void ShowCurrentCDAlbum();
  void UpdateTrackInfoDisplay(int noFocus, int lookup, int keepFields);
  void RefreshCDTrackFileFlags();
  void OnPlaySelection();
  void OnCdListenToSelection(BOOL fromStart);
  void OnSelchangeTrackList();
  void OnDblclkTrackList();
  void OnCdCheckAll();
  void BuildDataCDTree();
  void OnSelchangedDatacdTree();
  void OnDblclkDatacdTree();
  void OnKillfocusStaticAlbum();
  void OnKillfocusStaticArtist();
  void OnKillfocusStaticCategory();
  void OnKillfocusStaticComposer();
  CAlbumRecord* BeginAlbumEdit(UINT field, std::string* text);
  void EndAlbumEdit(bool changed);

  // Recording (MainDlgPlayRecord.cpp; its status line in MainDlgPlayControls.cpp).
  void OnCdRecord();
  BOOL StartRipping(int row);
  void OnRipEvent(int code, LPARAM value);
  BOOL StartNextRip();
  void EndRecordingControls();
  void RefreshFinderAfterRip();
  void ShowRecordingStatus();
  void SetRecordButtonText(int state);

  // The CD lookup and the extended information (MainDlgPlayLookup.cpp).
  void CreateCDDBControl();
  void OnCdGetTrackInfo();
  void UpdateTrackInfo(const char* toc);
  void CDDBCallback(CDiscInfo* info);
  void TakeLookupResult();
  void OnMusicBrowser();
  void OnExtendedInformation();

  // Web radio: stations, streams, logos and the table's update (MainDlgPlayWeb.cpp; play in
  // MainDlgCommands.cpp, double click in MainDlgPlaySelection.cpp).
  void OnWebPlay();
  void PlayWebStation();
  void SelectWebStation(int stationId);
  void SelectPriorWebStation(BOOL autoPlay);
  LRESULT OnWebStreamStatus(WPARAM code, LPARAM value);
  void UpdateStationCaption(BOOL keepTitleLine);
  void SetStationLogo(CDib* logo);
  void OnSelchangeWebList();
  void OnDblclkWebList();
  void EnableWebSelectionControls();
  void TakeStationUrlResult();
  void TakeWebLogoDownload();
  void AddStationOfPage();
  void LightWebPresetsOf(int stationId);
  void ShowLogoResource(int id);
  BOOL ShowLogoFile(const std::string& path);
  void ShowOrFetchLogo(const struct CWebStationRecord& station);
  // m_logoState of a logo loaded from a file.
  static constexpr int kLogoFromFile = 0x10000;

  // The music finder: views, search, selection and playing its rows (MainDlgPlayFinder.cpp,
  // MainDlgPlayViews.cpp, MainDlgPlaySearch.cpp, MainDlgPlayControls.cpp; the search's Enter in
  // MainDlgRadioPlay.cpp, RebuildPlayingFromFinder in MainDlgRadioSetup.cpp).
  void ShowFinderView(int view, BOOL refresh);
  void SetViewButtons(int view, BOOL lit);
  void SetShowingText(const char* name, const char* key);
  // The playlist editor changed its finder: this one shows the same rows, the trail and the
  // view buttons being the editor's to set.
  void ShowEditorSubView(finder::Build b, RecordId owner);
  void ShowEditorWholeTable(int view);
  void ShowWholeTable(CMusicFinderGrid& g, int view);
  void OpenFinderSubView(int row);
  void RefreshPlayingNow();
  void SetSearchText(const char* text);
  void FillSearchHistory();
  void OnShowAll();
  void OnSearchEnter();
  void OnKillfocusSearchCombo();
  void OnSelchangeSearchCombo();
  void OnEditchangeSearchCombo();
  void FollowEditorSearch(const char* text);
  void OnSelchangeFinderList();
  void OnDblclkFinderList();
  int FindPlayingRow();
  void SelectTrackRow(int trackId);
  int buildSelectedFilePlayList(BOOL all, BOOL treeOnly);
  void PlayItemList(const std::vector<QueueEntry>& entries);
  void PlayFinderSelection(BOOL fromTreeClick);
  // Plays the queue's entry at `index` (a Playing now row's place in the queue).
  void PlayCurrentQueueEntry(int index);
  // A track double-clicked in the editor: from the listed tracks, or, given the row of its
  // Playing now list, from its place in the queue, which stays as it is.
  void PlayTrackFromEditor(int trackId, int playingRow = -1);
  void RebuildPlayingFromFinder();
  // The finder's rows made again after records changed behind it (another window's deletion or merge).
  void RefreshFinderRows();
  void OnGridEdited();
  void OnTrackDeleted(CTrackRecord* track);
  LRESULT OnSortChanged(WPARAM wParam, LPARAM lParam);

  // Playlists: the tree, its selection and drops, deleting items (MainDlgPlaylists.cpp,
  // MainDlgPlaylistsDrop.cpp, MainDlgRadioDelete.cpp; export and the next list in
  // MainDlgCommands.cpp).
  void BuildPlaylistTree(int selectId, int dataCD);
  void RefreshPlaylists(int a, int b);
  int CollectPlaylistTreeItems(int start, std::vector<QueueEntry>* selection, int single);
  // While stopped on the music-file page: the playing queue's entry of the tree's selected row
  // (its item data), else the first entry of one of the row's own tracks, becomes current.
  void SelectTreeItemInQueue(std::uint32_t itemData);
  void SelectPlayingRow(int force);
  void OnSelchangedPlaylistTree();
  void OnDblclkPlaylistTree();
  void OnReturnPlaylistTree();
  // The playlist and data-CD trees (tree notifications reach them through OnNotify).
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  BOOL OnDrop(COleDataObject* data, DROPEFFECT effect, CPoint point) override;
  DROPEFFECT OnDragEnter(COleDataObject* data, DWORD keyState, CPoint point) override;
  DROPEFFECT OnDragOver(COleDataObject* data, DWORD keyState, CPoint point) override;
  void OnDragLeave() override;
  DROPEFFECT GetDropEffect(COleDataObject* data, CPoint point);
  void UpdateFinderDeleteButton();
  void UpdatePlaylistDeleteButton();
  void OnDeleteItems();
  BOOL AskDeleteItem(BOOL* allConfirmed, int* option, int selectedCount, const std::string& itemText, const char* kindName, int playingTrack);
  void PlayNextAvailable(int trackId);
  void DeletePlaylistTreeItem();
  void OnExportPlaylist();
  void OnNextList();

  // Files handed over by other programs and the new files the tray monitor reports
  // (MainDlgRadioFiles.cpp).
  void AddNewMiniAppFiles(int* busy);
  void CollectNewMiniAppFiles(int* busy, int stableTicks);
  BOOL CollectNewMiniAppFileItem();
  void NewMiniAppFilesStep();
  BOOL IsPendingNewFile(const std::string& path);
  void ClearNewFiles();
  BOOL ProcessPendingCommandLines();
  void ProcessPendingShellFiles();
  int ProcessShellFile(const char* path, BOOL deferTableUpdate, int presetNo);
  int ImportFileForPlaying(const char* path, BOOL checkMinLength, BOOL noQueue, void* playlist);
  void SelectDrive(const std::string& drive);
  void OpenHandedCDTrack(const std::string& path);
  void RunPreviousPlayer(const std::string& path, const std::string& ext);

  // Timer and start-up steps (MainDlgTimer.cpp).
  void OnTimer(UINT_PTR id) override;
  BOOL RunStartupSteps();
  void BlinkContacting();
  void BlinkPausedTime();
  void RefreshFileStates();

  // Setup, settings and the playlist editor beside the window (MainDlgRadioSetup.cpp,
  // MainDlgSettings.cpp; the switch to the editor in MainDlgExit.cpp).
  void OnSetup();
  void EnableEditor(BOOL enable);
  void WritePendingTags();
  // The tag rewrite over `parent` (the window itself when null).
  void OnUpdateMusicFiles(CWnd* parent = nullptr);
  void OnSwitchToEditor();

  // Exit, help and the window's own buttons (MainDlgExit.cpp).
  void OnExit();
  // Whether a handler of this window waits in a pump or a modal dialog of its own.
  BOOL InPumpedWait() const;
  // Whether a message of the start (damaged tables) may show now: the window stands painted.
  BOOL StartMessageMayShow() const;
  // The modal dialog a handler of this window waits in, if any.
  CDialog* ActiveModalDialog() const;
  void OnDestroy() override;
  void OnHelpCommand();
  void OnMinimizeButton();
  void OnEditPlaylists();
  void OnToggleExpanded();
  void OnSysCommand(UINT id, LPARAM lParam);

  // Menus: the context menu, its commands and item states, links and sorting (MainDlgMenus.cpp).
  void ShowAboutBox();
  void OnAbout();
  void OnHelp();
  std::string HelpTopic() const;
  void OnMenuPopup();
  void OpenContextMenu(int x, int y);
  void OnShowPlaylistEditor();
  void OnMenuMute();
  void OnTuneDown();
  void OnTuneUp();
  void OnSeekDown();
  void OnSeekUp();
  void OnMenuPreset(int n);
  void OnFocusSearch();
  void OnSortStations(UINT command);
  void OnSortWebStations(UINT command);
  void OnSortFinder(UINT command);
  void OnLinkMaker();
  void OnInitMenuPopup(CMenu* popup, UINT index, BOOL systemMenu);
  // Whether the window runs a handler for the command (menu items without an update handler
  // are enabled by that).
  static bool HasCommandHandler(UINT id);
  // The Links items (32792-32796): the pages behind them.
  void OnLink(UINT command);

  // State (start values as the constructor sets them).
  // Blinking texts (timer).
  int m_blinkCounter = 0;
  BOOL m_contactingShown = FALSE;
  BOOL m_pausedTimeShown = FALSE;
  // Exit.
  BOOL m_exitDeferred = FALSE;  // an exit came during a wait: the next tick outside it runs it
  BOOL m_exiting = FALSE;       // the exit is running (a second one is refused)
  // Presets, new files and the playlist editor.
  HTREEITEM m_draggedTreeItem = nullptr;
  std::unordered_set<std::string> m_newFileKeys;  // m_newFiles in lower case
  int m_newFilesBusy = 0, m_newFilesLastCount = 0, m_newFilesStable = 0;
  int m_editHoldoffTicks = 0;
  BOOL m_shellFilesBusy = FALSE;
  BOOL m_editorWasEnabled = FALSE;
  // Dialogs opened from one of our dialogs nest: only the outermost gives the editor back.
  int m_editorHolds = 0;
  BOOL m_treeSelectionMuted = FALSE;
  int m_streamLengthMs = 0;  // the stream's length as its last report gave it
  std::shared_ptr<DriveNoticeQueue> m_driveNotices;  // shared: its type is complete in one file
  // Recording, the web station's logo and the data CD's tree.
  BOOL m_ripWaiting = FALSE;  // a recording waits for its disc to be read
  std::unique_ptr<class CDib> m_stationLogo;
  // Each data-CD file's row in the data-CD tree (by index into m_dataCDFound), and whether the
  // tree is being filled (its own selection changes then choose nothing).
  std::vector<HTREEITEM> m_dataCDItems;
  BOOL m_dataCDBuilding = FALSE;
  // Pages, playing, the CD and the finder.
  UINT_PTR m_timerId = 0;
  int m_webRetryCount = 0;
  int m_webStatus = 0;
  // The address of the web station starting; it joins the recent streams once it plays.
  std::string m_webClipToRecord;
  BOOL m_stereo = FALSE;
  BOOL m_cdInsertPending = FALSE;
  BOOL m_pageSwitching = FALSE;
  BOOL m_analogCD = FALSE;
  BOOL m_hasCDDrive = FALSE;
  BOOL m_sliderTracking = FALSE;
  BOOL m_autoPlay = FALSE;
  int m_tickCount = 0;
  int m_startTrack = -1;
  BOOL m_playFilesPending = FALSE;
  std::string m_webStationText;
  int m_captionTicks = 0;
  int m_handOverDelay = 0;
  std::string m_caption;
  strargv m_newFiles;
  BOOL m_forceDriveSelection = FALSE;
  BOOL m_newFilesPending = FALSE;
  int m_logoState = 0;
  int m_outputDeviceId = -1;
  int m_mixerId = 0;
  int m_keyHoldoffTicks = 0;
  int m_rememberedPreset = 0;
  int m_seekNesting = 0;
  BOOL m_cddbPending = FALSE;
  BOOL m_startupStepsPending = TRUE;
  int m_seekState = 0;
  strargv* m_currentHistory = nullptr;
  std::string m_playPath, m_playingPath;
  int m_playType = 0;
  int m_cdState = 0;
  POINT m_windowPos{};
  SIZE m_expandedSize{574, 461};
  BOOL m_startup = TRUE;
  BOOL m_expanded = TRUE;
  int m_volume = 47;
  int m_recordStatus = 0;
  int m_trackInfoState = 0;
  int m_playingWebStation = -1;
  int m_chosenWebStation = -1;
  int m_webStationSet = 0;
  int m_cdTrack = 0;
  int m_playingCDTrack = 0;
  int m_amPreset = 0, m_fmPreset = 0, m_filePreset = 0, m_webPreset = 0;
  FilePreset m_filePresets[6];
  int m_amPresets[6] = {};
  int m_fmPresets[6] = {};
  WebPreset m_webPresets[6];
  int m_dataCDMode = 0, m_cdPlayState = 0;
  int m_ripTrack = -1;
  int m_seekPosition = 0, m_seekBase = 0;
  int m_editRecord = 0;
  int m_finderView = 4;
  BOOL m_minimized = FALSE;
  BOOL m_cdHasAutorun = FALSE;
  double m_playPosition = 0;
  std::string m_finderAMString, m_finderFMString, m_finderFileString, m_finderWebString;
  strargv m_amHistory, m_fmHistory, m_webHistory;
  std::vector<int> m_cdPlayOrder;
  // The data CD's files (indexes into m_dataCDFound) in their natural and their play order, and
  // the playlist tree's items.
  std::vector<int> m_dataCDFiles, m_dataCDPlayOrder, m_playlistTreeItems;
  // Ticks of the timer's own counters.
  int m_checkCounter = 0;
  int m_cdAlbumRefresh = 0;
  int m_fileStateCursor = 0;  // the track table's row the file-state look goes on from
  int m_startupCounter = 0;
  // The player: orders, disc, data-CD files and recording.
  BOOL m_cdOrderShuffled = FALSE;
  std::vector<MediaInfo> m_dataCDFound;  // the data CD's files (found or from its cache)
  std::string m_dataCDRoot;              // where the data CD's files are seen
  BOOL m_discSpinningUp = FALSE;
  std::uint32_t m_insertedCDSerial = 0xFFFFFFFFu;
  std::string m_ripFinalPath, m_ripTempPath, m_ripPriorPath;

  // The CD lookup worker, the search of a data CD's music files and the data CD's volume name.
  CThreadCDDB m_cddbThread;
  MediaFinder m_mediaFinder;
  std::string m_insertedCDId;

  // The lists of the pages and the table behind the CD's.
  CRecordTable<CCDTrackRecord> m_cdTrackTable{"CDTrackTable"};
  CCDTrackGrid m_cdTrackGrid;     // 1376
  CStationGrid m_stationGrid;     // 1361
  CMusicFinderGrid m_finderGrid;  // 1128
  CWebStationGrid m_webGrid;      // 1406
  CHookedTreeCtrl m_dataCDTree;       // 1077
  CPlaylistTreeCtrl m_playlistTree;   // 1179
  // Marks the lists paint (check marks, playing marks, strong signal, sort arrows).
  CDib m_markBitmaps[3], m_cdPlayingBitmap, m_playingMarkBitmap, m_signalBitmap, m_sortUpBitmap, m_sortDownBitmap;
  CSkinComboBox m_searchBox;
  CStaticLink m_homeLink;
  CStaticLink m_infoLink;
  CVelkSlider m_positionSlider;

 private:
  // Building the window (ControlDlgInit.cpp, MainDlgGrids.cpp).
  void ConfigureButtons();
  void ConfigureTexts();
  void ChooseStartPage();
  void InitLists();
  void ShowLists();
  void SelectSoundCard();
  void ReadStoredPresets();
  void AskRadioVolume();
  void ReadFinderHistory();
  void AskRadioConnection();
  void SelectFirstPresetForSetup();
  BOOL StartCDPlayer();
  // The radio's records (MainDlgRadio.cpp).
  void OnRadioPresetProgrammed(IPCRecord* record);
  void OnRadioVolume(int volume);
  void OnRadioMute(int value);
  // Presets (MainDlgRadioPresets.cpp).
  void ReadFilePresets(int keepLights);
  void ReadWebPresets();
  bool SetRadioPresetToStation(int n);
  bool SetFilePresetToSelection(int n, int fromDrop, bool shift);
  bool AssignTreeItemToFilePreset(int n, int fromDrop, bool shift);
  bool AssignFinderRowsToFilePreset(int n, bool shift);
  void AssignFilePreset(FilePreset& p, int type, int value, bool withViewAndMode);
  struct CPlaylistRecord* PresetOwnPlaylist(int n, bool addPrevious);
  void SetWebPresetToStation(int n);
  // What each source was doing (MainDlgRadioPrior.cpp).
  bool ResumeDataCDFile(double position);
  bool ResumeCDTrack(double position);
  // Player transport: a track's end (MainDlgPlayTransport.cpp), the seek's steps, one for each
  // source (MainDlgPlaySeek.cpp), the engine's events (MainDlgPlayEvents.cpp).
  void EndOfPlay(bool countCurrent);
  void StartPastMissingFile();
  void PlayNextFileAtEnd(bool countCurrent);
  void PlayNextDataCDFileAtEnd();
  void PlayNextCDTrackAtEnd();
  struct SeekFrame;
  void StepStoppedPosition(int page, int dir, bool wrap);
  int CurrentCDRow() const { return m_cdPlayOrder[static_cast<std::size_t>(m_cdTrack)]; }
  void StartCDRowForSeek(SeekFrame& frame, int row, double start, int scan, int barPos);
  void SeekAudioCD(SeekFrame& frame, int kind, int dir, play::Press press, int mode);
  void SkipCDTrack(SeekFrame& frame, int dir, int mode);
  void ScanAudioCD(SeekFrame& frame, int kind, int dir, bool wrap);
  void StartDataCDFileForSeek(SeekFrame& frame, int position, double start, int scan);
  void SeekDataCD(SeekFrame& frame, int kind, int dir, play::Press press, bool wrap);
  void SeekMusicFile(SeekFrame& frame, int kind, int dir, play::Press press);
  void OnPlayProgress(int page, LPARAM value);
  void OnMediaChange(int page, int change);
  // The CD lookup's answer (MainDlgPlayLookup.cpp).
  CAlbumRecord* AlbumOfLookupAnswer(CDiscInfo* info);
  CAlbumRecord* LookedUpAlbumStill(RecordId albumId);
  void AnswerUnknownDisc(RecordId albumId, const std::string& albumName, const std::string& toc);
  bool ConfirmLookupOverwrite(const std::string& title, RecordId albumId, RecordId matchId, CAlbumRecord*& album,
                              CAlbumRecord*& match);
  void ShowLookupResult(CAlbumRecord* album);
  // The finder's views (MainDlgPlayViews.cpp).
  bool ShowLibraryView(int view, int old, RecordId chosen);
  void ShowWholeFinderView(int view);
  void ShowFinderSubView(finder::Build b, RecordId owner, int view);
  void EndLibraryView(int view, bool whole, BOOL fromEditor);
  void ShowPlaylistsView();
  void ShowPlayingView();
  // Deleting (MainDlgRadioDelete.cpp).
  void AfterItemsDeleted(CMusicFinderGrid* finder, int playingTrack);
  // Timer (MainDlgTimer.cpp).
  void CheckMonitorAndSoundCard();
  // Setup (MainDlgRadioSetup.cpp).
  BOOL StopPlayingForSetup(int page, int* webPlaying);
  int SourceAfterSetup();
  void OfferStationScan();
  void ShowSourceAfterSetup(int source, int page, int playState, int webPlaying, int cdStateBefore);
  // Pages (MainDlgSetPages.cpp).
  void ApplyPageControls();
  void SetPageButtonsLit();
  void SetTransportForPage();
  void ResizeForPage();
  void SimulateKeyPair(int press);
  void NoteChosenWhileDown(int page);
  BOOL BeginPageSwitch(int page);
  void EndPageSwitch();
  // Exit (MainDlgExit.cpp).
  void WriteWindowState();
  // Menus (MainDlgMenus.cpp): the popup's message and the update handlers of its commands.
  LRESULT OnInitMenuPopupMsg(WPARAM wParam, LPARAM lParam);
  void OnUpdateRadioSource(CCmdUI* ui);
  void OnUpdateWebSource(CCmdUI* ui);
  void OnUpdateFileSource(CCmdUI* ui);
  void OnUpdateCDSource(CCmdUI* ui);
  void OnUpdatePlayCommand(CCmdUI* ui);
  void OnUpdatePauseCommand(CCmdUI* ui);
  void OnUpdateStopCommand(CCmdUI* ui);
  void OnUpdateShowEditor(CCmdUI* ui);
  void OnUpdateMenuPreset(CCmdUI* ui);
  void OnUpdateMute(CCmdUI* ui);
  void OnUpdateCDPlay(CCmdUI* ui);
  void OnUpdateCDStop(CCmdUI* ui);
  void OnUpdateCDPrevious(CCmdUI* ui);
  void OnUpdateCDNext(CCmdUI* ui);
  void OnUpdateExtendedInfo(CCmdUI* ui);
  void OnUpdateFilePlay(CCmdUI* ui);
  void OnUpdateFileNext(CCmdUI* ui);
  void OnUpdateFilePrevious(CCmdUI* ui);
  void OnUpdateFileStop(CCmdUI* ui);
  void OnUpdatePlaySelection(CCmdUI* ui);
  void OnUpdateStationSelected(CCmdUI* ui);
  void OnUpdateWebEditStation(CCmdUI* ui);
  void OnUpdateWebSelected(CCmdUI* ui);
  void OnUpdateAlways(CCmdUI* ui);
  void OnUpdateWebPlay(CCmdUI* ui);
  void OnUpdateWebStop(CCmdUI* ui);
  void OnUpdateSetPreset(CCmdUI* ui);
  void OnUpdateStationSort(CCmdUI* ui);
  void OnUpdateWebSort(CCmdUI* ui);
  void OnUpdateFinderSort(CCmdUI* ui);
  void MarkSortItem(CCmdUI* ui, const ObjGrid& grid, int column);

  std::map<UINT, std::unique_ptr<CVlkButton>> m_buttons;
  std::map<UINT, std::unique_ptr<CSkinStatic>> m_labels;
  std::map<UINT, std::unique_ptr<CSkinEdit>> m_edits;
  CVlkButton m_spareButton;
};

// Whether the track is the one the music-file page plays (it must not be deleted then).
BOOL IsTrackPlaying(CTrackRecord* track);
