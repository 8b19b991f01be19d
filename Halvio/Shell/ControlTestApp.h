// The main program's application object: start-up, single instance, the message link to the
// tray monitor (senders and the receiver "VelkHalvio"), the play queues, settings and exit.
// It lives for the whole process; every window reaches it through theApp().
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "Argv.h"
#include "Halvio/Controls/ControlsApp.h"
#include "Halvio/Library/MusicTables.h"
#include "Halvio/Player/StreamPlayer.h"
#include "Halvio/Web/VTunerWebQue.h"
#include "Halvio/Web/WebClient.h"
#include "Halvio/Shell/AppHosts.h"
#include "Halvio/Player/FinderRules.h"
#include "Halvio/Shell/ShellDialogs.h"
#include "Halvio/Shell/ShellRules.h"
#include "IPCLink.h"
#include "platform/core/Sync.h"
#include "platform/os/FileLock.h"

class CControlTestDlg;
class CSplashDialog;
class CPlaylistEditor;
class CSetupSheet;
class CWnd;

// An entry of the play queues: the track, a second value, the CD track number.
struct QueueEntry {
  int trackId = 0;
  int value = 0;
  int cdTrack = 0;
};
// A queue entry with its filling position (the order an unshuffle restores, at any length).
struct QueueItem {
  std::uint32_t position = 0;
  QueueEntry entry;
};
using PlayQueue = std::vector<QueueItem>;

class CControlTestApp : public CControlsApp, public CIPCReceiver {
 public:
  CControlTestApp();
  ~CControlTestApp() override;

  // The whole run: start-up (the main window runs modally inside it), then the exit work.
  // Returns the process's exit code.
  int Run(int argc, char** argv);
  BOOL InitInstance();
  int ExitInstance();

  // The program's fonts beside the controls' three (m_smallFont, m_tipFont, m_captionFont):
  // Arial at 96 pixels to the inch.
  CFont m_mediumFont;      // 11 pt
  CFont m_largeBoldFont;   // 13 pt bold
  CFont m_largeBoldFont2;  // 13 pt bold: the display's track name, legend and counter
  CFont m_titleFont;       // 13 pt bold: the display's album line, dialog headings
  CFont m_smallBoldFont;   // 8 pt bold: view buttons and field labels
  CFont m_mainListFont;    // 8 pt
  CFont m_gridFont;        // 8 pt
  CFont m_listFont;        // 8 pt

  // Skinned controls' services.
  void PostRadioMessage(const void* record) override;
  bool PlaylistEditorExists() override { return m_playlistEditor != nullptr; }

  // Radio requests.
  void PostRadioMessage(const IPCRecord& record);
  HRESULT SendRadioMessage(IPCRecord* record, int* reply);
  int IsMonitorConnected();
  void ProcessRadioMessages();
  int runMiniApp();
  // Reads the radio's configuration: the country code (General/CountryCode) and the firmware flag.
  void ReadRadioConfiguration();
  void SyncRadioClock();
  HRESULT SetBuzzer(int value);
  HRESULT SetRadioMute(int value);
  int SetMasterOutputMute(int value);
  int SetWaveOutMute(int value);
  HRESULT SetMasterOutputVolume(int out[2], const int in[2]);
  HRESULT SetWaveOutVolume(int out[2], const int in[2]);
  HRESULT SetCDOutVolume(int out[2], const int in[2]);
  HRESULT SetGainStateVerified(int state);
  HRESULT SimulateKey(int keyCode);
  HRESULT SetRadioVolume(int value);
  HRESULT ClearThreshold();
  int QueryThreshold(int* exceeded);
  LONG notify(IPCRecord* record) override;

  // The automation record (0x20008): a few safe messages to a control of a known window.
  LONG AutomationMessage(IPCRecord* record);
  // The window of an automation selector 1-8, or null.
  virtual CWnd* AutomationWindow(int selector);

  // Shell integration, settings and deferred services.
  std::string ProgramPath() const;
  std::string PlayCommand() const;
  std::string OpenCommand() const;
  void MirrorAudioCdDefault();
  void RestoreMusicFileTypes();
  void RestoreDefaultCDPlayer();
  int IsPlayableMediaFile(const std::string& path);
  void SetAudioCDPlayVerb();
  void RestoreAudioAutoPlay();
  void RegisterMusicFileClass();
  void SetDefaultMusicPlayer();
  void SetDefaultCDPlayer();
  // The launcher on the user's desktop that a first run leaves (nothing when there is no desktop folder).
  void CreateDesktopShortcut();
  void OfferAssociations();
  void WriteInstallEntries();
  void StopLegacyService();
  // The station-logo downloads and the stream-address lookups (a second start restarts them).
  void StartWebQueues();
  void StartDeferredServices();
  // Hands the downloaded installer to the wait-then-run program (checked again there); only
  // when that worked is the program set to end. True then.
  bool LaunchUpgrade(const std::string& installer, const std::string& sha256, CWnd* parent);
  void StopDeferredServices();
  void RunFilterTest();
  void RunUninstall();
  void RunClean();
  void RemoveHeadingFiles();
  CSplashDialog* CreateSplash();
  void CloseSplash();
  // What the start found, in the program's box over `parent` (null: no owner), in front: the
  // splash is closed first.
  void ShowStartMessage(const std::string& text, CWnd* parent);
  // Reads the library's tables on a worker; nothing may reach the library until LoadLibrary.
  void StartLibraryLoad();
  // Takes the library the worker read (or reads it now), puts its playlists right and saves
  // them; once only. False when a table could not be read: the library is then not saved in
  // this run.
  bool LoadLibrary();
  // 0, or the table engine's error (the stored tables are then as they were).
  int SaveLibrary();
  // Tells the user which table could not be read or saved, and that nothing stored changed.
  void ReportUnreadableLibrary();
  // Asks whether to try the failed save again (Yes), over `parent` (null: no owner).
  bool AskToRetryLibrarySave(CWnd* parent = nullptr);
  // Tells the user, once, which tables the load found damaged, where the damaged files are
  // kept and what each table holds now.
  void ReportDamagedLibrary();
  // Tells the user what the station tables' opens found damaged since the last report, over
  // `parent`; nothing when they found nothing.
  void ReportDamagedStations(CWnd* parent);
  // Tells the user of the table files another program wrote while this one ran, which its
  // saves kept aside (where each is kept), over `parent`; nothing when there were none.
  void ReportKeptOutsideFiles(CWnd* parent);
  // Start-up work nothing before the main window's first paint needs; the window's second
  // timer tick runs it, once. The playlist editor is made there.
  void RunDeferredStartSteps();
  void CreatePlaylistEditor();
  // The editor's making waits for the main window's ticks: its window is not there yet.
  bool PlaylistEditorPending() const { return m_editorPending; }
  void DeferPlaylistEditor() { m_editorPending = true; }
  // The steps of InitInstance, in its order.
  std::vector<std::string> TakeArguments();
  void ReadSwitches(const std::vector<std::string>& args);
  // False when the start ends here: a second instance has handed its files over, or the
  // uninstaller could not get the first one to end.
  bool TakeInstanceMutex();
  // Holds the Tables folder for the whole run: a tool that would write the tables refuses
  // while the program has them.
  void HoldTablesFolder();
  void KeepStartupProfileKeys();
  void LoadSearchHistory();
  // False when the start ends: no rights, or the wizard was cancelled.
  bool RunFirstRunSetup();
  void RunMainWindow(const std::vector<std::string>& args);

  // Settings the dialogs share.
  int GetSelectedCDDrive();
  std::string GetSelectedCDDriveName();
  int GetRecordingSetting(const char* name, int drive, int defaultValue);
  void SetRecordingSetting(const char* name, int value, int drive);
  int GetUseSpliceAlgorithm(int drive);
  static std::string TruncateText(const std::string& text);
  int FindAudioDeviceEntry(const std::string& device);
  void GetAudioDeviceSettings(const std::string& device, int values[4]);
  void SetAudioDeviceSettings(const std::string& device, const int values[4]);
  std::string BuildSystemInfo();

  // Small services.
  // Dispatches what is waiting without blocking; a quit seen is posted again for the outer loop.
  void PumpMessages();
  HRESULT AcquireSetupMutex();
  void ReleaseSetupMutex();
  // 1 when the user may write the program folder, else 0 (never elevates).
  int IsUserInGroup(int relativeGroupId);
  // Appends this instance's arguments to the hand-over file; 1 written, 0 failed.
  int HandOverCommandLine();

  // The program folder and its profile (start-up does this first; window tests too).
  void OpenProfile();
  // Profile access on the program's own Halvio.INI.
  int GetProfileInt(const char* section, const char* key, int defaultValue) const;
  std::string GetProfileString(const char* section, const char* key, const char* defaultValue = "") const;
  void WriteProfileInt(const char* section, const char* key, int value) const;
  void WriteProfileString(const char* section, const char* key, const char* value) const;
  // Writes only what differs from the file (every write rewrites it); a section is removed
  // only when it is there.
  void KeepProfileInt(const char* section, const char* key, int value) const;
  void KeepProfileString(const char* section, const char* key, const std::string& value) const;
  void RemoveProfileSection(const char* section) const;

  // Where things are.
  const std::string& ProfileFile() const { return m_profile; }
  static std::string HandOverFile();
  // Folder of the program files themselves (the monitor is started from here).
  std::string ModuleFolder() const { return m_moduleFolder; }

  // The dialogs the application opens: the program installs its set before anything runs.
  ShellDialogs& Dialogs();
  void SetDialogs(std::unique_ptr<ShellDialogs> dialogs) { m_dialogs = std::move(dialogs); }

  // Play queues: `which` below 0 the selection list, above 0 the playing queue, 0 the playing
  // queue while something plays and the selection list while stopped.
  PlayQueue& GetPlayQueue(int which);
  int GetPlayQueueCount(int which);
  int GetPlayQueueIndex(int which);
  void SetPlayQueueIndex(int index, int which);
  CTrackRecord* GetPlayQueueItem(int* cdTrack, int which);
  void SetPlayingQueue(const std::vector<int>& trackIds);
  void SetSelectionList(const std::vector<int>& trackIds);
  void SetBothQueues(const std::vector<QueueEntry>& entries);
  void CopyPlayingToSelection();
  void CopySelectionToPlaying();
  void AppendToPlaying(const CTrackRecord* track);
  void ClearPlaying();
  void ClearSelection();
  int FindPlayingByTrackId(int id);
  int FindSelectionByTrackId(int id);
  int SelectAlbumEntry(int albumId);
  int SelectArtistEntry(int artistId);
  int SelectComposerEntry(int composerId);
  int SelectCategoryEntry(int categoryId);
  int FindPlayingByTrackKey(const QueueEntry& entry);
  int FindPlayingPlayableTrack(CTrackRecord* track);
  int FindSelectionByCDTrack(int n);
  int FindPlayingByCDTrack(int n);
  void ShuffleQueue(PlayQueue& queue, int avoid, int keep);
  void ShufflePlaying(int avoid, int keep) { ShuffleQueue(m_playingQueue, avoid, keep); }
  void ShuffleSelection(int avoid, int keep) { ShuffleQueue(m_selectionList, avoid, keep); }
  void SwapSelectionEntries(int i, int j);
  void UnshuffleQueues();
  int RemoveTrackFromQueues(CTrackRecord* track);
  void SavePlayingTable();
  // The Playing table copies every track of the queue for the views that show Playing now;
  // while none shows it, it is left empty (a queue of the whole library would double the
  // library's memory) and made when one opens.
  void DropPlayingTable();
  // Whether a view shows Playing now: the main window's list or the playlist editor's.
  bool PlayingNowShown() const;
  // The Playing table after the queue changed: made again where it is shown, else emptied.
  void PlayingTableChanged();

  // State shared with the main window.
  int m_exitPending = 0;
  int m_pumpDepth = 0;  // handlers waiting in PumpMessages
  int m_countryCode = 1;
  int m_newFirmware = 0;
  int m_page = -1;
  int m_queueShuffled = 0;
  int m_connected = 0;
  int m_inModalDialog = 0;
  int m_playSwitch = 0;
  int m_setupMode = 0;
  int m_connectionType = 0;
  int m_previousConnected = 0;  // the link state before the last connection change
  int m_radioSource = -1;       // the last source the radio reported
  // What the last "Update Station List" did, for the settings sheet and the main window.
  BOOL m_zipNotFound = FALSE;
  BOOL m_stationTableDownloaded = FALSE;
  BOOL m_stationTableUpToDate = FALSE;
  BOOL m_stationsImported = FALSE;
  int m_stationsUpdated = 0;    // the settings sheet updated the station tables
  std::string m_playArgument;
  int m_filePlayMode = 0, m_cdPlayMode = 0;
  PlayQueue m_selectionList;
  int m_selectionIndex = 0;
  PlayQueue m_playingQueue;
  int m_playingIndex = 0;
  // Held from the start until the process ends, after the library's last save (it comes
  // before the library, so it goes after it).
  std::unique_ptr<platform::FolderLock> m_tablesLock;
  CVelkMusicTables m_musicTables;
  // The Music Finder's drill-down trail, shared by the main window's and the editor's finder.
  finder::TrailEntry m_finderTrail[6];
  int m_finderTrailDepth = 0;
  int m_playState = 0;
  int m_recording = 0;
  strargv m_shellFiles;
  strargv m_searchHistory;
  CControlTestDlg* m_mainDlg = nullptr;
  CSplashDialog* m_splash = nullptr;
  CPlaylistEditor* m_playlistEditor = nullptr;
  CSetupSheet* m_settingsSheet = nullptr;
  strargv m_argv;
  strargv m_cdDriveLetters;  // device nodes of the CD drives
  std::string m_selectedDrive;
  shell::Switches m_switches;
  std::string m_soundDeviceName;
  int m_forceSoundDeviceCheck = 0;
  int m_webRadioUnavailable = 0;
  CIPCSender m_ipcSender;
  // What the areas below ask of the program, installed while the application lives.
  ShellGridOwner m_gridOwner{*this};
  ShellLibraryHost m_libraryHost{*this};
  ShellStationHost m_stationHost{*this};
  ShellCDPlayerHost m_cdPlayerHost{*this};
  ShellDialogsHost m_dialogsHost{*this};
  // The AM/FM station tables and the radio categories.
  CStationLists m_stations{&m_stationHost};
  // The player of audio CDs (the main window binds it to itself) and of web radio.
  CCDPlayer m_cdPlayer{&m_cdPlayerHost};
  CStreamPlayer m_streamPlayer;
  // Station logo downloads and the station-directory lookups of stream addresses.
  CWebCommandQue m_webQueue;
  CVTunerWebQue m_webRedirect;

 private:
  std::string m_profile;
  std::string m_moduleFolder;
  std::unique_ptr<platform::NamedMutex> m_instanceMutex;
  std::unique_ptr<platform::NamedMutex> m_setupMutex;
  int m_setupMutexHolds = 0;
  std::unique_ptr<ShellDialogs> m_dialogs;
  std::future<int> m_libraryLoad;
  bool m_libraryLoaded = false;
  bool m_libraryUnreadable = false;
  bool m_damageReported = false;
  bool m_historyLoaded = false;
  // Not 0 when the run ended on something the user was told of (a file that could not be
  // read or written).
  int m_exitCode = 0;
  bool m_editorPending = false;
  bool m_deferredStartDone = false;
};

// The one application object of the process.
CControlTestApp& theApp();
