// The application's shell integration, settings, maintenance switches and deferred services.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>

#include "Diag.h"
#include "FilePath.h"
#include "InstallRecord.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Shell/PlaylistEditor.h"
#include "Halvio/Shell/ShellServices.h"
#include "Halvio/Shell/SplashDialog.h"
#include "Halvio/Controls/SmallDialogs.h"
#include "Halvio/StationWindows/UpdateWindow.h"
#include "platform/os/Process.h"
#include "RegUtil.h"
#include "StrUtil.h"
#include "platform/os/Service.h"
#include "platform/shell/Autostart.h"
#include "platform/core/Folders.h"
#include "platform/os/Profile.h"
#include "platform/ui/Busy.h"
#include "platform/ui/CommonDialogs.h"

namespace fs = std::filesystem;

CWnd* CControlTestApp::AutomationWindow(int selector) {
  if (selector == 1) return m_playlistEditor;
  return Dialogs().SettingsWindow(selector);
}

void CControlTestApp::OfferAssociations() {
  if (m_setupMode) return;
  if (GetProfileInt("General", "IsDefaultMP3Player", 1)) {
    bool ours = true;
    for (const char* ext : {".wav", ".mp3", ".m3u"}) {
      std::string owner;
      RegReadString(HKEY_CLASSES_ROOT, ext, nullptr, owner);
      ours = ours && StrCmpNoCase(owner.c_str(), "Halvio file") == 0;
    }
    if (!ours) {
      if (Dialogs().ShowMessageBox("Halvio",
                                   "Halvio\u2122 is not your player for some audio formats. Do you want it to be your default audio player?",
                                   MB_YESNO, nullptr) == IDYES) {
        SetDefaultMusicPlayer();
        WriteProfileInt("General", "IsDefaultMP3Player", 1);
      } else {
        WriteProfileInt("General", "IsDefaultMP3Player", 0);
      }
    }
  }
  if (GetProfileInt("General", "IsDefaultCDPlayer", 1)) {
    std::string verb, command;
    RegReadString(HKEY_CLASSES_ROOT, "AudioCD\\Shell", nullptr, verb);
    RegReadString(HKEY_CLASSES_ROOT, "AudioCD\\Shell\\Play\\Command", nullptr, command);
    if (StrCmpNoCase(verb.c_str(), "play") != 0 || StrCmpNoCase(command.c_str(), PlayCommand().c_str()) != 0) {
      if (Dialogs().ShowMessageBox("Halvio", "Halvio\u2122 software is not your registered CD player. Do you want it to be your CD player?",
                                   MB_YESNO, nullptr) == IDYES) {
        SetDefaultCDPlayer();
        WriteProfileInt("General", "IsDefaultCDPlayer", 1);
      } else {
        WriteProfileInt("General", "IsDefaultCDPlayer", 0);
      }
    }
  }
}

void CControlTestApp::WriteInstallEntries() {
  RegCreateKeyPath(HKEY_LOCAL_MACHINE, "Software\\Velk\\Halvio");
  RegWriteString(HKEY_LOCAL_MACHINE, "Software\\Velk\\Halvio", nullptr, m_programFolder.c_str());
  const char* run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  if (GetProfileInt("General", "StartOnWindowsStart", 0)) {
    RegCreateKeyPath(HKEY_LOCAL_MACHINE, run);
    if (FAILED(RegWriteString(HKEY_LOCAL_MACHINE, run, "Halvio", ProgramPath().c_str())) ||
        !platform::SetAutostart("Halvio", {ProgramPath()}))
      CommentPrintf("Could not set Autostart value.\n");
  } else {
    RegDeleteValue(HKEY_LOCAL_MACHINE, run, "Halvio");
    if (!platform::RemoveAutostart("Halvio")) CommentPrintf("Could not delete Autostart value.\n");
  }
}

void CControlTestApp::StopLegacyService() {
  SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) return;
  if (SC_HANDLE service = OpenService(manager, "CVKRService", SERVICE_ALL_ACCESS)) {
    SERVICE_STATUS status{};
    ControlService(service, SERVICE_CONTROL_STOP, &status);
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
}
void CControlTestApp::StartWebQueues() {
  if (FAILED(m_webQueue.Start(nullptr))) CommentPrintf("Can't create web FTP object.\n");
  if (FAILED(m_webRedirect.Start())) CommentPrintf("Creation of m_webRedirect failed.\n");
}

void CControlTestApp::StartDeferredServices() {
  StartWebQueues();
  if (GetProfileInt("General", "UpgradeAvailable", 0) &&
      Dialogs().ShowMessageBox("Halvio\u2122", "An upgrade is available for Halvio\u2122. Do you want to download it?", MB_YESNO,
                               m_mainDlg) == IDYES) {
    std::string installer, sha256;
    if (Dialogs().RunWebUpdateDialog(m_mainDlg, &installer, &sha256) == IDOK && !installer.empty() &&
        LaunchUpgrade(installer, sha256, m_mainDlg) && m_mainDlg)
      m_mainDlg->OnExit();
  }
  if (!m_connected) return;
  auto levels = [&](std::uint32_t type, int* left) {
    IPCRecord rec(type);
    SendRadioMessage(&rec, nullptr);
    *left = static_cast<int>(rec.Word(12));
  };
  int master = 0, wave = 0;
  levels(VM_GetMasterOutputVolumeType, &master);
  levels(VM_GetWaveOutVolumeType, &wave);
  int calibration[4] = {};
  GetAudioDeviceSettings(shell::GetDefaultSoundDevice(), calibration);
  if (wave == calibration[2] && master == calibration[1]) return;
  CommentPrintf("Mixer settings do not match calibration.\n");
  int choice = 0;
  if (GetProfileInt("General", "AutoRestoreVolume", 1)) {
    if (GetProfileInt("General", "LeaveVolumeAlone", 0)) {
      CommentPrintf("Leaving mixer unchanged.\n");
    } else {
      CommentPrintf("Automatically restoring calibrated mixer settings.\n");
      choice = 1228;
    }
  } else {
    if (m_mainDlg) m_mainDlg->EnableEditor(FALSE);
    choice = Dialogs().RunVolumeChangePrompt(m_mainDlg);
    if (m_mainDlg) m_mainDlg->EnableEditor(TRUE);
  }
  if (choice == IDC_USE_CALIBRATION) {
    int out[2] = {};
    const int masterIn[2] = {calibration[1], calibration[1]};
    const int waveIn[2] = {calibration[2], calibration[2]};
    SetMasterOutputVolume(out, masterIn);
    SetWaveOutVolume(out, waveIn);
  } else if (choice == 1) {
    IPCRecord rec(VM_GetVolumeType);
    int volume = 0;
    SendRadioMessage(&rec, &volume);
    {
      CWaitCursor wait;
      if (m_mainDlg) m_mainDlg->OnStop();
      m_streamPlayer.Stop();
      if (CAudioInterface* audio = m_cdPlayer.Audio()) audio->RipStop();
      m_streamPlayer.Close();
    }
    if (m_mainDlg) m_mainDlg->EnableEditor(FALSE);
    Dialogs().RunCalibrateVolume(volume, m_mainDlg);
    if (m_mainDlg) m_mainDlg->EnableEditor(TRUE);
  }
}

bool CControlTestApp::LaunchUpgrade(const std::string& installer, const std::string& sha256, CWnd* parent) {
  if (!StartDownloadedUpdate(installer, sha256, parent, [this] { m_ipcSender.Close(); })) return false;
  m_exitPending = 1;
  return true;
}
void CControlTestApp::StopDeferredServices() {
  ApplicationWebUpdate().Reset();
  m_webRedirect.Stop();
  m_webQueue.Stop();
}
void CControlTestApp::StartLibraryLoad() {
  if (m_libraryLoad.valid() || m_libraryLoaded) return;
  m_musicTables.SetProgramFolder(m_programFolder);
  m_libraryLoad = std::async(std::launch::async, [this] {
    m_musicTables.LoadSchemas();
    return m_musicTables.Load();
  });
}

bool CControlTestApp::LoadLibrary() {
  if (m_libraryLoaded) return !m_libraryUnreadable;
  StartLibraryLoad();
  const int e = m_libraryLoad.get();
  m_libraryLoaded = true;
  if (e) {
    m_libraryUnreadable = true;
    return false;
  }
  // The playlists' totals and the items whose targets are gone are put right in their files at
  // once (none is dropped while a table stands in for a damaged file kept aside); a table whose
  // file already holds what is kept is not written again. The track table
  // is marked only because its files are to be looked at again (their states are stored): that
  // is written at the exit, not at every start.
  CVelkMusicTables& lib = m_musicTables;
  // Records the load gave new ids (their file repeated ids) are stored under them now: a start
  // that does not reach the exit must not meet that file again.
  // (Nor are tracks whose album a take-back let go for the same disc under another id.)
  if (!lib.m_trackTable.Renumbered() && lib.m_albumTable.MovedIds().empty()) lib.m_trackTable.SetDirty(false);
  lib.m_playlistTable.MarkChanged();
  lib.m_playItemTable.MarkChanged();
  if (const int saved = lib.Save()) CommentPrintf("CControlTestApp::LoadLibrary: can't save the library e=%d\n", saved);
  lib.m_trackTable.MarkChanged();
  return true;
}

int CControlTestApp::SaveLibrary() {
  // A library that could not be read has nothing of the user's to save.
  if (!m_libraryLoaded || m_libraryUnreadable) return 0;
  return m_musicTables.Save();
}

void CControlTestApp::ReportUnreadableLibrary() {
  // The program goes on (the radio needs no library; a damaged table may never be readable),
  // but nothing of the library is saved in this run.
  CommentPrintf("CControlTestApp: the library table '%s' can't be read, the library is not saved\n",
                m_musicTables.FailedFile().c_str());
  const std::string& why = m_musicTables.FailedWhy();
  const std::string text =
      why.empty() ? "Halvio\u2122 can't read the music library table '" + m_musicTables.FailedFile() +
                        "'. Nothing stored was changed, and until the file can be read the music library is not saved."
                  : "Halvio\u2122 can't load the music library table '" + m_musicTables.FailedFile() + "': " + why +
                        ". Nothing stored was changed, and until the table loads the music library is not saved.";
  ShowStartMessage(text, nullptr);
  m_exitCode = 1;
}

bool CControlTestApp::AskToRetryLibrarySave(CWnd* parent) {
  CommentPrintf("CControlTestApp: the library table '%s' can't be saved\n", m_musicTables.FailedFile().c_str());
  const std::string text = "Halvio\u2122 can't save the music library table '" + m_musicTables.FailedFile() +
                           "'. Nothing stored was changed, and the changes since Halvio\u2122 started are not saved. "
                           "Make room on the disk, then click Yes to try again.";
  return Dialogs().ShowMessageBox("Halvio", text.c_str(), MB_YESNO, parent) == IDYES;
}

void CControlTestApp::ReportDamagedLibrary() {
  const std::string& damage = m_musicTables.DamageText();
  if (m_damageReported || damage.empty()) return;
  m_damageReported = true;
  CommentPrintf("CControlTestApp: damaged library tables were kept aside\n");
  ShowStartMessage(m_musicTables.DamageMessage(), nullptr);
}

void CControlTestApp::RunDeferredStartSteps() {
  if (m_deferredStartDone) return;
  m_deferredStartDone = true;
  if (!m_editorPending) return;  // nothing was left for later
  // A window on its way out has no use for them.
  if (!m_mainDlg || m_mainDlg->m_exiting) return;
  // What waits to be drawn is drawn first: the user has the window before this work.
  m_mainDlg->UpdateWindow();
  CreatePlaylistEditor();
}

void CControlTestApp::CreatePlaylistEditor() {
  if (m_playlistEditor) return;
  m_editorPending = false;
  CommentPrintf("Startup: creating CPlayListEditor instance\n");
  // The editor starts as it would before the main window: its first view must not steer the
  // main window's (a whole table built again, its search text cleared), nor take the
  // drill-down trail that window has begun.
  CControlTestDlg* main = m_mainDlg;
  const auto trail = std::to_array(m_finderTrail);
  const int depth = m_finderTrailDepth;
  m_mainDlg = nullptr;
  m_playlistEditor = new CPlaylistEditor(nullptr);
  m_mainDlg = main;
  std::copy(std::begin(trail), std::end(trail), m_finderTrail);
  m_finderTrailDepth = depth;
  if (main && !main->m_minimized && GetProfileInt("Settings", "EditorIsVisible", 0) && m_playlistEditor->GetSafeHwnd()) {
    // As it was at every start: the editor the user left open comes back below the main window,
    // which keeps the keyboard.
    m_playlistEditor->ShowWindow(SW_SHOWNOACTIVATE);
    main->BringWindowToTop();
  }
}

void CControlTestApp::RunFilterTest() {
  // One second of 16-bit stereo at 44,100 Hz: silence with one sample of 1 at byte 2.
  std::string samples(176400, '\0');
  samples[2] = 1;
  const std::string path = PathString::join(m_programFolder.c_str(), "junk.dmp");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, samples.data(), samples.size()) != static_cast<ssize_t>(samples.size())) {
    if (fd >= 0) ::close(fd);
    CommentPrintf("CControlTestApp::RunFilterTest: can't write '%s'\n", path.c_str());
    return;
  }
  ::close(fd);
  double total = 0, bandPass = 0, bandStop = 0;
  if (!Dialogs().AnalyzeCalibrationFile(path.c_str(), &total, &bandPass, &bandStop)) {
    CommentPrintf("CControlTestApp::RunFilterTest: the calibration filters are not available\n");
    return;
  }
  char text[256];
  std::snprintf(text, sizeof text, "ET = %f, EBP = %f, EBS = %f", total, bandPass, bandStop);
  Dialogs().ShowMessageBox("Halvio", text, 0, nullptr);
}

namespace {

constexpr const char* kCleanSections[] = {
    "EditTrackSort", "MainTrackSort", "SubTrackSort", "PlayTrackSort", "SubPlayingTrackSort", "PlayingTrackSort",
    "EditAlbumSort", "MainCategorySort", "EditCategorySort", "MainArtistSort", "EditArtistSort", "MainComposerSort",
    "MainAlbumSort", "SubArtistSort", "PlayArtistSort", "SubAlbumSort", "PlayAlbumSort", "RecordSort", "PresetSort",
    "MainWebSort", "SubComposerSort", "PlayComposerSort", "EditComposerSort", "General", "Internet", "Finder",
    "Settings", "FmPresets", "Web", "PriorWebState", "WebPresetType", "WebPresetValue", "AmPresets",
    "FileShuffleMode", "FilePresetMode", "FilePresetType", "FilePresetValue", "Logging", "RunOnce", "ZIPHistory",
    "PriorFileState", "FinderAMHistory", "FinderFMHistory", "FinderWebHistory", "FinderFileHistory"};

void RemoveRegular(const fs::path& p) {
  std::error_code ec;
  if (fs::is_regular_file(fs::symlink_status(p, ec))) fs::remove(p, ec);
}

}  // namespace

void CControlTestApp::RemoveHeadingFiles() {
  for (const std::string& name : ViewHeadingFiles()) RemoveRegular(fs::path(m_programFolder) / name);
}

void CControlTestApp::RunClean() {
  if (IsUserInGroup(547) != 1 && IsUserInGroup(544) != 1) {
    Dialogs().ShowMessageBox("Halvio", "You must be an Administrator or Power User to clean Halvio\u2122.", 0, nullptr);
    return;
  }
  for (const std::string& path : CleanableFiles(m_programFolder)) RemoveRegular(path);
  for (const char* section : kCleanSections) WritePrivateProfileString(section, nullptr, nullptr, m_profile.c_str());
}

void CControlTestApp::RunUninstall() {
  if (IsUserInGroup(547) != 1 && IsUserInGroup(544) != 1) {
    Dialogs().ShowMessageBox("Halvio", "You must be an Administrator or Power User to Uninstall Halvio\u2122.", 0, nullptr);
    return;
  }
  // Without an installation record the dialog removes nothing, and nothing is left to finish.
  const bool recorded = HasInstallationRecord(m_programFolder);
  if (Dialogs().RunUninstallDialog(nullptr) != IDOK || !recorded) return;
  // A remover of its own waits for this process, then removes exactly the profile and the
  // program file of the program folder and the folder when that is empty.
  std::string error;
  const pid_t pid = platform::StartProcess({ProgramPath(), "--remove-after", std::to_string(getpid()), m_profile,
                                            PathString::join(m_programFolder.c_str(), "Halvio"), m_programFolder},
                                           {}, &error);
  if (pid < 0) CommentPrintf("RunUninstall: can't start the remover: %s\n", error.c_str());
}

CSplashDialog* CControlTestApp::CreateSplash() {
  auto* splash = new CSplashDialog(nullptr);
  if (!splash->GetSafeHwnd()) {
    delete splash;
    return nullptr;
  }
  return splash;
}

void CControlTestApp::CloseSplash() {
  if (!m_splash) return;
  m_splash->DestroyWindow();
  delete m_splash;
  m_splash = nullptr;
}

void CControlTestApp::ShowStartMessage(const std::string& text, CWnd* parent) {
  // The splash stands above every window: left, it would hide the box until it is answered.
  CloseSplash();
  // What the window behind has left to paint is painted first; in the box's loop it would
  // come before the box's own first paint.
  if (parent) parent->UpdateWindow();
  Dialogs().ShowMessageBox("Halvio", text.c_str(), 0, parent);
}

void CControlTestApp::ReportKeptOutsideFiles(CWnd* parent) {
  // Taken before the message runs: a tick inside it finds nothing more to say.
  const std::vector<KeptOutsideFile> kept = TakeKeptOutsideFiles();
  if (kept.empty()) return;
  std::string text = "Another program changed Halvio\u2122's table files while Halvio\u2122 was running. Halvio\u2122 wrote "
                     "nothing over that program's files: each is kept as it left it, under a new name, and Halvio\u2122 "
                     "saved its own records under the table's name. Nothing was deleted.\n";
  for (const KeptOutsideFile& k : kept) {
    CommentPrintf("CControlTestApp: '%s' was written by another program, kept as '%s'\n", k.file.c_str(), k.keptAs.c_str());
    text += "\n'" + k.file + "' is kept as '" + k.keptAs + "'.";
  }
  ShowStartMessage(text, parent);
}
