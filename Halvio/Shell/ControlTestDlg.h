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

struct FilePreset {
  int type = 0, value = 0, view = 0, playMode = 0;
};

class CControlTestDlg : public CBmpDialog {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CControlTestDlg(CWnd* parent = nullptr);
  ~CControlTestDlg() override;

  // Framework slots.
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL PreTranslateMessage(MSG* msg) override;

  // The skinned base's operations.
  BOOL PreTranslateHook(MSG* msg) override;
  void OnMinimize(BOOL minimized) override;
  BOOL OnDrop(COleDataObject* data, DROPEFFECT effect, CPoint point) override;
  DROPEFFECT OnDragEnter(COleDataObject* data, DWORD keyState, CPoint point) override;
  DROPEFFECT OnDragOver(COleDataObject* data, DWORD keyState, CPoint point) override;
  void OnDragLeave() override;
  void RestoreWindowPosition() override;
  void UpdateWindowRegion() override;
  void PaintOverlay(CDC* dc) override;
  void PaintSizeGrip(CDC* dc) override;
  UINT OnNcHitTest(int x, int y) override;
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) override;
  void OnRButtonDown(UINT flags, int x, int y) override;
  void OnMouseDrag(UINT flags, int x, int y) override;
  void OnSizeDialog(UINT type, int cx, int cy) override;

  // Records from the tray monitor that the application hands on.
  LONG notify(IPCRecord* record);

  // Pages.
  void SetCDPage(BOOL noRestore, int = 0);
  void SetAMPage();
  void SetFMPage();
  void SetWebPage();
  void SetAuxPage();
  void SetPlayfilePage(BOOL noAutoPlay);
  void ShowPageGroups(int show, BOOL infoGroup);
  void EnablePageControls();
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
  void SelectPriorWebStation(BOOL autoPlay);
  void FillSearchHistory();
  void BlinkContacting();
  void BlinkPausedTime();
  void RefreshFileStates();
  int m_blinkCounter = 0;
  BOOL m_contactingShown = FALSE;
  BOOL m_pausedTimeShown = FALSE;
  void EnableWebSelectionControls();

  // Timer and start-up steps.
  void OnTimer(UINT_PTR id) override;
  BOOL RunStartupSteps();
  int FindPlayingRow();
  void PumpMessages();

  // Exit and window handling.
  void OnExit();
  // Whether a handler of this window waits in a pump or a modal dialog of its own.
  BOOL InPumpedWait() const;
  // The modal dialog a handler of this window waits in, if any.
  CDialog* ActiveModalDialog() const;
  BOOL m_exitDeferred = FALSE;  // an exit came during a wait: the next tick outside it runs it
  BOOL m_exiting = FALSE;       // the exit is running (a second one is refused)
  void OnDestroy() override;
  void OnHelpCommand();
  void OnMinimizeButton();
  void OnEditPlaylists();
  void OnToggleExpanded();
  void WritePendingTags();
  void OnSysCommand(UINT id, LPARAM lParam);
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
  LRESULT OnSysCommandMsg(WPARAM wParam, LPARAM lParam);

  // Keys of the window.
  // The button a shortcut key stands for (0 none).
  static UINT ButtonOfKey(UINT virtualKey, BOOL ctrl, BOOL alt);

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

#include "Halvio/Shell/MainDlgOperations.inc"
#include "Halvio/Shell/MainDlgRadio.inc"
#include "Halvio/Shell/MainDlgPlay.inc"

  // State (start values as the constructor sets them).
  UINT_PTR m_timerId = 0;
  int m_webRetryCount = 0;
  int m_webStatus = 0;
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

  // Menu item state (the popup menus and the commands that come from no control).
  void OnInitMenuPopup(CMenu* popup, UINT index, BOOL systemMenu);
  // Whether the window runs a handler for the command (menu items without an update handler
  // are enabled by that).
  static bool HasCommandHandler(UINT id);
  // The Links items (32792-32796): the pages behind them.
  void OnLink(UINT command);

 private:
  void ConfigureButtons();
  void ConfigureTexts();
  void ApplyPageControls();
  void SetPageButtonsLit();
  void SetTransportForPage();
  void ResizeForPage();
  void SimulateKeyPair(int press);
  BOOL BeginPageSwitch(int page);
  void EndPageSwitch();
  void ChooseStartPage();
  void WriteWindowState();
  void InitLists();
  void ShowLists();
  LRESULT OnInitMenuPopupMsg(WPARAM wParam, LPARAM lParam);
  // Update handlers of the menu commands.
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
