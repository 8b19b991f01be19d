#include "StrUtil.h"
#include "Halvio/Shell/ControlTestApp.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "CommentLog.h"
#include "DeleteLib.h"
#include "Diag.h"
#include "FilePath.h"
#include "Halvio/Controls/Fonts.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Shell/CddbControlDialogs.h"
#include "Halvio/Shell/PlaylistEditor.h"
#include "Halvio/Shell/ShellServices.h"
#include "Halvio/Shell/SourceRequests.h"
#include "Halvio/Web/WebContainer.h"
#include "InstallRecord.h"
#include "RegUtil.h"
#include "platform/core/Folders.h"
#include "platform/core/Window.h"
#include "platform/os/Process.h"
#include "platform/os/Profile.h"
#include "platform/shell/Autostart.h"
#include "platform/ui/Wnd.h"

namespace {

CControlTestApp* g_theApp = nullptr;

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The installer's one-shot entry has done its work once the program runs (it may be what
// started it): it must not start the program again at the next logon.
void RemoveSpentSetupEntry() {
  if (!platform::IsOneShotAutostart(kSetupRunOnceName)) return;
  CommentPrintf("Startup: removing the one-shot entry '%s'\n", kSetupRunOnceName);
  if (!platform::RemoveAutostart(kSetupRunOnceName)) CommentPrintf("Startup: can't remove '%s'\n", kSetupRunOnceName);
  RegDeleteValue(HKEY_CURRENT_USER, kRunOnceKey, kSetupRunOnceName);
}

// Sort sections whose column the profile must hold, with their defaults.
struct SortDefault {
  const char* section;
  int column;
};
constexpr SortDefault kSortDefaults[] = {
    {"EditTrackSort", 2},      {"MainTrackSort", 2},    {"SubTrackSort", 2},      {"PlayTrackSort", 2},
    {"SubPlayingTrackSort", 2}, {"PlayingTrackSort", 2}, {"EditAlbumSort", 1},     {"MainCategorySort", 1},
    {"EditCategorySort", 1},   {"MainArtistSort", 1},   {"EditArtistSort", 1},    {"MainComposerSort", 1},
    {"EditComposerSort", 1},   {"MainAlbumSort", 1},    {"SubArtistSort", 1},     {"PlayArtistSort", 1},
    {"SubComposerSort", 1},    {"PlayComposerSort", 1}, {"SubAlbumSort", 1},      {"PlayAlbumSort", 1},
    {"RecordSort", 1},         {"PresetSort", 1},       {"MainWebSort", 0},       {"NewFilesSort", 0},
};

}  // namespace

CControlTestApp& theApp() { return *g_theApp; }

namespace shell {

namespace {
// The radio's keys for the sources the program asks for by key rather than by a set-source
// request (key, source).
constexpr std::pair<int, int> kSourceKeys[] = {{19, kSourceCD}, {20, kSourceWeb}, {21, kSourceFile}};

int SourceOfKey(int key) {
  if (key == 4) return kSourceAux;
  for (const auto& [k, source] : kSourceKeys)
    if (k == key) return source;
  return -1;
}

int KeyOfSource(int source) {
  for (const auto& [key, s] : kSourceKeys)
    if (s == source) return key;
  return -1;
}
}  // namespace

SourceRequestOrder& SourceRequests() {
  static SourceRequestOrder order;
  return order;
}

void SourceRequestOrder::Sent(std::uint32_t type, int value, Clock::time_point now) {
  int source = -1;
  if (type == VM_SetSourceType) {
    source = value;
  } else if (type == VM_SimulateKeyType) {
    // The source keys; their releases and every other key leave the source as it is.
    source = SourceOfKey(value);
  }
  if (source < 0) return;
  std::lock_guard lock(m_lock);
  m_unheard = source;
  if (m_state == State::None) return;
  m_state = State::ChoiceAwaited;
  m_awaited = source;
  m_since = now;
}

void SourceRequestOrder::Await(int source, Clock::time_point now) {
  std::lock_guard lock(m_lock);
  m_state = State::ChoiceAwaited;
  m_awaited = source;
  m_since = now;
}

bool SourceRequestOrder::Superseded(int source, Clock::time_point now) {
  std::lock_guard lock(m_lock);
  if (m_state == State::ChoiceAwaited && source != m_awaited && now - m_since <= kPatience) return true;
  if (m_state == State::ChoiceAwaited) m_state = State::None;
  // The page follows a report of a source it has: the radio and the program agree again. (A
  // lost link is reported as no source.)
  if (source == kSourceAux || source == kSourceFM || source == kSourceAM || source == kSourceCD || source == kSourceWeb ||
      source == kSourceFile)
    m_unheard = -1;
  return false;
}

namespace {
// Asks the radio for `source` as the page setters do: a set-source request for the tuner and
// AUX, the source key for the rest. True when the radio took it.
bool AskForSource(CControlTestApp& app, int source) {
  if (source == kSourceAux || source == kSourceFM || source == kSourceAM) {
    IPCRecord rec = IPCRecord::Build(VM_SetSourceType, {{"source", source}});
    int reply = -1;
    return app.SendRadioMessage(&rec, &reply) == S_OK && reply >= 0;
  }
  const int key = KeyOfSource(source);
  if (key < 0) return false;
  const bool taken = app.SimulateKey(key) >= 0;
  app.SimulateKey(key + 32);
  return taken;
}
}  // namespace

HRESULT RequestStartSource(CControlTestApp& app, int source) {
  SourceRequests().Forget();
  if (!app.m_connected) return S_FALSE;
  if (!AskForSource(app, source)) return E_FAIL;
  SourceRequests().StartAsked();
  return S_OK;
}

HRESULT RetellUnheardSource(CControlTestApp& app) {
  const int source = SourceRequests().Unheard();
  if (source < 0 || !app.m_connected) return S_FALSE;
  CommentPrintf("CControlTestApp: the radio is asked again for source %d, chosen while its link was failing\n", source);
  if (!AskForSource(app, source)) return E_FAIL;
  SourceRequests().Await(source);
  return S_OK;
}

}  // namespace shell

CControlTestApp::CControlTestApp() {
  g_theApp = this;
  shell::SourceRequests().Forget();
  SetControlsApp(this);
  SetGridOwner(&m_gridOwner);
  SetLibraryHost(&m_libraryHost);
  SetDialogsHost(&m_dialogsHost);
  m_moduleFolder = QCoreApplication::instance() ? QCoreApplication::applicationDirPath().toStdString()
                                                  : platform::ProgramDir();
  MakeArial(m_mediumFont, 11, FW_NORMAL);
  MakeArial(m_largeBoldFont, 13, FW_BOLD);
  MakeArial(m_largeBoldFont2, 13, FW_BOLD);
  MakeArial(m_titleFont, 13, FW_BOLD);
  MakeArial(m_smallBoldFont, 8, FW_BOLD);
  MakeArial(m_mainListFont, 8, FW_NORMAL);
  MakeArial(m_gridFont, 8, FW_NORMAL);
  MakeArial(m_listFont, 8, FW_NORMAL);
}

CControlTestApp::~CControlTestApp() {
  CIPCReceiver::Close();
  SetDialogsHost(nullptr);
  SetLibraryHost(nullptr);
  SetGridOwner(nullptr);
  SetControlsApp(nullptr);
  if (g_theApp == this) g_theApp = nullptr;
}

ShellDialogs& CControlTestApp::Dialogs() {
  if (!m_dialogs) {
    std::fprintf(stderr, "Halvio: no dialog set installed (CControlTestApp::SetDialogs)\n");
    std::abort();
  }
  return *m_dialogs;
}

int CControlTestApp::Run(int argc, char** argv) {
  m_argv.clear();
  for (int i = 0; i < argc; ++i) m_argv.add(argv[i] ? argv[i] : "");
  InitInstance();
  return ExitInstance();
}

int CControlTestApp::GetProfileInt(const char* section, const char* key, int defaultValue) const {
  return static_cast<int>(GetPrivateProfileInt(section, key, defaultValue, m_profile.c_str()));
}

std::string CControlTestApp::GetProfileString(const char* section, const char* key, const char* defaultValue) const {
  return platform::ProfileValue(m_profile, section, key).value_or(defaultValue ? defaultValue : "");
}

void CControlTestApp::WriteProfileInt(const char* section, const char* key, int value) const {
  WritePrivateProfileString(section, key, std::to_string(value).c_str(), m_profile.c_str());
}

void CControlTestApp::WriteProfileString(const char* section, const char* key, const char* value) const {
  WritePrivateProfileString(section, key, value, m_profile.c_str());
}

void CControlTestApp::KeepProfileInt(const char* section, const char* key, int value) const {
  KeepProfileString(section, key, std::to_string(value));
}

void CControlTestApp::KeepProfileString(const char* section, const char* key, const std::string& value) const {
  // Every write rewrites the whole file: a key that holds the value already is left alone.
  if (platform::ProfileValue(m_profile, section, key) != value) WriteProfileString(section, key, value.c_str());
}

void CControlTestApp::RemoveProfileSection(const char* section) const {
  for (const std::string& name : platform::ProfileSectionNames(m_profile))
    if (platform::EqualsNoCase(name, section)) {
      WritePrivateProfileString(section, nullptr, nullptr, m_profile.c_str());
      return;
    }
}

void CControlTestApp::OpenProfile() {
  m_programFolder = platform::ProgramDir();
  m_profile = PathString::join(m_programFolder.c_str(), "Halvio.INI");
}

std::string CControlTestApp::HandOverFile() { return PathString::join(platform::RuntimeDir().c_str(), "$$list$$.$$$"); }

BOOL CControlTestApp::InitInstance() {
  const std::vector<std::string> args = TakeArguments();
  m_ipcSender.Open("VelkMiniApp", "VelkMiniApp.file", 1024);
  OpenProfile();
  if (chdir(m_programFolder.c_str()) != 0) CommentPrintf("Startup: can't change to '%s'\n", m_programFolder.c_str());
  if (shell::IsInternetConnected()) KeepProfileInt("General", "EverSeenInternet", 1);
  StopLegacyService();
  ReadSwitches(args);
  if (m_switches.filt) {
    RunFilterTest();
    return FALSE;
  }
  if (!TakeInstanceMutex()) return FALSE;
  // A profile that is there but cannot be read would start the program as for a new user,
  // the first-run wizard and all: its settings are never taken for empty.
  if (platform::ProfileUnreadable(m_profile)) {
    CommentPrintf("Startup: the profile '%s' can't be read, ending\n", m_profile.c_str());
    const std::string text = "Halvio\u2122 can't read its settings file '" + m_profile +
                             "'. Nothing in it was changed. Halvio\u2122 ends now; start it again once the file can be read.";
    Dialogs().ShowMessageBox("Halvio", text.c_str(), 0, nullptr);
    m_exitCode = 1;
    return FALSE;
  }
  HoldTablesFolder();
  // The tables are read while the start goes on (the monitor reached, the splash shown); the
  // library is taken (LoadLibrary) before anything reads or writes it. Uninstall and clean
  // leave them alone.
  if (!m_switches.uninstall && !m_switches.clean) StartLibraryLoad();
  KeepStartupProfileKeys();
  if (m_switches.uninstall) {
    RunUninstall();
    return FALSE;
  }
  if (m_switches.clean) {
    RunClean();
    return FALSE;
  }
  // The web client's server, login, proxy and read area, before anything can reach a server.
  LoadWebSettings(m_profile);
  RemoveSpentSetupEntry();
  if (!runMiniApp()) {
    if (!m_debugMode) {
      CommentPrintf("Startup: no tray monitor, ending\n");
      return FALSE;
    }
    Dialogs().ShowMessageBox("Halvio", "Halvio\u2122 Monitor not present", 0, nullptr);
  }
  LoadSearchHistory();
  RemoveProfileSection("PriorCDState");
  RemoveProfileSection("PriorFileState");
  WriteInstallEntries();
  if (CIPCReceiver::Open("VelkHalvio", "VelkHalvio.file", 1024) != S_OK) CommentPrintf("Startup: no receiver for the monitor\n");
  if (m_setupMode || GetProfileInt("General", "HasRegistered", 0) == 0) {
    // The wizard's music search saves into the library.
    if (!LoadLibrary()) ReportUnreadableLibrary();
    ReportDamagedLibrary();
    if (!RunFirstRunSetup()) return FALSE;
  }
  OfferAssociations();
  InstallCddbControlDialogs();
  RunMainWindow(args);
  return FALSE;
}

std::vector<std::string> CControlTestApp::TakeArguments() {
  std::vector<std::string> args;
  for (int i = 0; i < m_argv.argc(); ++i) args.push_back(m_argv.argv(i));
  // File arguments name files as the caller sees them: absolute before the folder changes.
  char cwd[4096];
  const std::string callerDir = getcwd(cwd, sizeof cwd) ? cwd : ".";
  for (std::size_t i = 1; i < args.size(); ++i) {
    const bool afterPlay = i > 1 && StrCmpNoCase(args[i - 1].c_str(), "/Play") == 0;
    if (!args[i].empty() && (!shell::IsSwitch(args[i]) || afterPlay)) args[i] = shell::MakeAbsolute(args[i], callerDir);
  }
  m_argv.clear();
  for (const auto& a : args) m_argv.add(a.c_str());
  return args;
}

void CControlTestApp::ReadSwitches(const std::vector<std::string>& args) {
  m_switches = shell::ParseSwitches(args);
  m_playSwitch = m_switches.play;
  m_playArgument = m_switches.playArgument;
  m_debugMode = m_switches.debug;
  m_setupMode = m_switches.setup;
  if (m_debugMode) SetDebugOutput(true);
}

bool CControlTestApp::TakeInstanceMutex() {
  m_instanceMutex = std::make_unique<platform::NamedMutex>("SintorAppMutex");
  if (m_instanceMutex->TryLock()) return true;
  if (!m_switches.uninstall) {
    HandOverCommandLine();
    m_instanceMutex.reset();
    return false;
  }
  IPCRecord shutDown(VM_ShutDownType);
  m_ipcSender.Post(shutDown);
  for (int i = 0; i < 100; ++i) {
    Sleep(100);
    if (m_instanceMutex->TryLock()) return true;
  }
  Dialogs().ShowMessageBox("Can't Uninstall", "Please shut down Halvio\u2122, and try to Uninstall again.", 0, nullptr);
  m_instanceMutex.reset();
  return false;
}

void CControlTestApp::HoldTablesFolder() {
  // A tool writing the tables just now has them for a moment: it is waited for, within bounds.
  constexpr int kToolWaitMs = 20000;
  const std::string folder = PathString::join(m_programFolder.c_str(), "Tables");
  m_tablesLock = std::make_unique<platform::FolderLock>(folder);
  platform::FolderLock::State state = m_tablesLock->TryTake();
  if (state == platform::FolderLock::State::Busy) {
    CommentPrintf("Startup: another program holds '%s', waiting\n", folder.c_str());
    state = m_tablesLock->Take(kToolWaitMs);
  }
  // Without it the saves still never write over a file another program wrote.
  if (state == platform::FolderLock::State::Busy)
    CommentPrintf("Startup: '%s' is still held by another program, going on\n", folder.c_str());
  else if (state == platform::FolderLock::State::Failed)
    CommentPrintf("Startup: can't hold the tables folder: %s\n", m_tablesLock->Error().c_str());
}

void CControlTestApp::KeepStartupProfileKeys() {
  for (const auto& s : kSortDefaults) KeepProfileInt(s.section, "SortColumn", GetProfileInt(s.section, "SortColumn", s.column));
  KeepProfileInt("General", "DeleteFiles", 0);
  KeepProfileString("General", "LastRadioUpdate", GetProfileString("General", "LastRadioUpdate", "Oct  4 2001, 12:57:46"));
  KeepProfileString("General", "LastWebUpdate", GetProfileString("General", "LastWebUpdate", "Oct  4 2001, 12:57:46"));
  KeepProfileInt("PriorWebState", "State", GetProfileInt("Web", "AutoPlayWebStream", 1));
}

void CControlTestApp::LoadSearchHistory() {
  for (int i = 0; i < 10; ++i) {
    const std::string key = "FinderFileHistory" + std::to_string(i);
    const std::string v = GetProfileString("FinderFileHistory", key.c_str());
    if (!v.empty()) m_searchHistory.add(v.c_str());
  }
  m_historyLoaded = true;
}

bool CControlTestApp::RunFirstRunSetup() {
  if (IsUserInGroup(547) != 1 && IsUserInGroup(544) != 1) {
    Dialogs().ShowMessageBox("Halvio", "You must be an Administrator or Power User to install Halvio\u2122.", 0, nullptr);
    return false;
  }
  ::unlink(PathString::join(m_programFolder.c_str(), "Database.cd").c_str());
  StartWebQueues();
  RemoveHeadingFiles();
  CommentPrintf("Startup: running /setup\n");
  m_setupMode = 1;
  if (Dialogs().RunSetupWizard() < 0) {
    WriteProfileInt("General", "HasRegistered", 0);
    RestoreAudioAutoPlay();
    return false;
  }
  WriteProfileInt("General", "HasRegistered", 1);
  ProcessRadioMessages();
  runMiniApp();
  ProcessRadioMessages();
  SetDefaultMusicPlayer();
  WriteProfileInt("General", "IsDefaultMP3Player", 1);
  SetDefaultCDPlayer();
  WriteProfileInt("General", "IsDefaultCDPlayer", 1);
  CreateDesktopShortcut();
  CommentPrintf("Startup: running main app after /setup\n");
  return true;
}

void CControlTestApp::ReportDamagedStations(CWnd* parent) {
  // Taken before the message runs: a tick inside it finds nothing more to say.
  const std::string damage = m_stations.TakeDamageText();
  if (damage.empty()) return;
  CommentPrintf("CControlTestApp: damaged station tables were kept aside\n");
  const std::string text = "Halvio\u2122 found damaged files in its station lists. Nothing of them was deleted.\n\n" + damage;
  ShowStartMessage(text, parent);
}

void CControlTestApp::RunMainWindow(const std::vector<std::string>& args) {
  m_splash = CreateSplash();
  PumpMessages();
  // The playlist editor fills its trees from the library when it is made, the window its lists.
  if (!LoadLibrary()) ReportUnreadableLibrary();
  ReportDamagedLibrary();
  // The playlist editor is made once the main window is on the screen.
  DeferPlaylistEditor();
  CControlTestDlg dlg(nullptr);
  if (args.size() > 1 && StrCmpNoCase(args[1].c_str(), "/Minimize") == 0) dlg.RestoreWindowPosition();
  SetAudioCDPlayVerb();
  RegisterMusicFileClass();
  CommentPrintf("Startup: calling mainDlg.DoModal()\n");
  dlg.DoModal();
  CommentPrintf("Startup: returning from mainDlg.DoModal()\n");
  CommentPrintf("Startup: calling RestoreAudioAutoPlay()\n");
  RestoreAudioAutoPlay();
}

int CControlTestApp::HandOverCommandLine() {
  std::vector<std::string> args;
  for (int i = 0; i < m_argv.argc(); ++i) args.push_back(m_argv.argv(i));
  const std::string text = shell::HandOverLines(args);
  const std::string path = HandOverFile();
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Never waits on a FIFO; anything but a regular file is the running window's to take away.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) ::close(fd);
    if (fd < 0 || !S_ISREG(st.st_mode)) {
      Sleep(50);
      continue;
    }
    // The lines are written under the file's lock, which the running window takes before it
    // takes the file away; a file it took between our open and our lock is not written to.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      Sleep(50);
      continue;
    }
    struct stat now {};
    if (::stat(path.c_str(), &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev) {
      ::close(fd);
      continue;
    }
    bool ok = true;
    // One write per line, so that lines of instances writing at once never mix.
    std::size_t from = 0;
    while (from < text.size()) {
      const std::size_t end = text.find('\n', from);
      const std::string line = text.substr(from, end - from + 1);
      if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ok = false;
      from = end + 1;
    }
    ::close(fd);
    CommentPrintf("HandOverCommandLine: %s '%s'\n", ok ? "handed over to" : "could not write", path.c_str());
    return ok ? 1 : 0;
  }
  CommentPrintf("HandOverCommandLine: can't open '%s'\n", path.c_str());
  return 0;
}

void CControlTestApp::PumpMessages() {
  ++m_pumpDepth;
  ::PumpMessages();
  --m_pumpDepth;
}

HRESULT CControlTestApp::AcquireSetupMutex() {
  if (m_setupMutexHolds > 0) {
    ++m_setupMutexHolds;
    return S_OK;
  }
  auto mutex = std::make_unique<platform::NamedMutex>("HalvioSetup");
  if (!mutex->TryLock()) return E_FAIL;
  m_setupMutex = std::move(mutex);
  m_setupMutexHolds = 1;
  return S_OK;
}

void CControlTestApp::ReleaseSetupMutex() {
  if (m_setupMutexHolds <= 0) return;
  if (--m_setupMutexHolds == 0) m_setupMutex.reset();
}

int CControlTestApp::IsUserInGroup(int) { return access(m_programFolder.c_str(), W_OK) == 0 ? 1 : 0; }

int CControlTestApp::ExitInstance() {
  // A start that ended early leaves the tables as they are: the worker's reading is only
  // waited for.
  if (m_libraryLoad.valid()) m_libraryLoad.wait();
  // Only the instance that read the history writes it back (a second instance read none).
  if (m_historyLoaded) {
    WritePrivateProfileString("FinderFileHistory", nullptr, nullptr, m_profile.c_str());
    for (int i = 0; i < m_searchHistory.argc(); ++i)
      WriteProfileString("FinderFileHistory", ("FinderFileHistory" + std::to_string(i)).c_str(), m_searchHistory.argv(i));
  }
  StopDeferredServices();
  // Queued requests (the radio switched off on the way out) still reach the monitor.
  for (int i = 0; i < 100 && m_ipcSender.QueuedCount() > 0; ++i) Sleep(10);
  m_ipcSender.Close();
  CIPCReceiver::Close();
  if (m_playlistEditor) {
    m_playlistEditor->DestroyWindow();
    delete m_playlistEditor;
    m_playlistEditor = nullptr;
  }
  // A save that fails (a full disk) leaves the stored tables as they were; the user may make
  // room and try again, or end without the changes, which is then no clean exit.
  while (SaveLibrary() != 0) {
    if (!AskToRetryLibrarySave()) {
      m_exitCode = 1;
      break;
    }
  }
  ReportKeptOutsideFiles(nullptr);
  // Released last: a new instance starts only once everything is written.
  m_instanceMutex.reset();
  return m_exitCode;
}
