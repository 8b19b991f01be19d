/*
 * Prepares the installer process, runs the splash dialog, and answers questions about the
 * registered installation, its folders and free disk space. Constructing the application object
 * publishes it for the rest of the program; InitInstance must then succeed before Run shows the
 * splash, and ExitInstance closes the IPC link that InitInstance opened. The registered folder
 * read by GetInstallDir is the base from which the music folder, the installed check and the
 * restart step work. Messages and failures go through one log writer, which a mutex serialises
 * between threads.
 */
#include "HalvioSetup/SetupApp.h"

#include <sys/statvfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "Diag.h"
#include "HalvioSetup/Journal.h"
#include "InstallRecord.h"
#include "HalvioSetup/Pages.h"
#include "IPCRecord.h"
#include "RegUtil.h"
#include "StrUtil.h"
#include "platform/core/Folders.h"
#include "platform/os/Process.h"
#include "platform/os/Profile.h"
#include "platform/os/Service.h"
#include "platform/shell/Desktop.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Resources.h"

namespace fs = std::filesystem;

namespace {

// Both pointers are borrowed: nothing here deletes what they point to, so the driver must outlive
// its use.
ISetupDriver* g_driver = nullptr;
CSetupApp* g_app = nullptr;
std::mutex g_logLock;

constexpr const char* kInstallKey = "Software\\Velk\\Halvio";

}  // namespace

ISetupDriver* SetupDriver() { return g_driver; }
void SetSetupDriver(ISetupDriver* driver) { g_driver = driver; }

int SetupMessageBox(const std::string& text, const std::string& caption, UINT type) {
  // Logged before the answer is asked for, so the log holds the text even while the box is still
  // open.
  WriteInstallLog("Message: %s", text.c_str());
  if (g_driver) return g_driver->OnMessage(text, caption, type);
  return MessageBox(nullptr, text, caption, type);
}

CSetupApp* SetupApp() { return g_app; }

CSetupApp::CSetupApp() { g_app = this; SetControlsApp(this); }

CSetupApp::~CSetupApp() {
  // An older object that is destroyed late must not unregister a newer one.
  if (g_app == this) g_app = nullptr;
  SetControlsApp(nullptr);
}

std::string CSetupApp::GetLayoutText(UINT id) {
  auto text = LoadTextResource(id);
  return text ? *text : std::string();
}

std::string CSetupApp::SourceFolder(const char* name) const {
  const std::string base = m_sourcePath.empty() ? m_installerFolder : m_sourcePath;
  // An absolute name replaces the base folder, because that is how the path operator joins; a
  // relative one is appended to it.
  return (fs::path(base) / name).string();
}

BOOL CSetupApp::InitInstance(const std::vector<std::string>& args, const std::string& installerFolder) {
  const std::string stars(40, '*');
  WriteInstallLog("%s", stars.c_str());
  WriteInstallLog("Velk Halvio HalvioSetup.EXE");
  WriteInstallLog("%s", stars.c_str());

  // One installer at a time, and none while the main program runs.
  m_mutex = std::make_unique<platform::NamedMutex>("HalvioSetup2");
  // This lock is only a probe: getting it shows that the main program does not hold it. It is
  // given back below, while m_mutex stays with the application object.
  platform::NamedMutex mainProgram("SintorAppMutex");
  const bool mainRuns = !mainProgram.TryLock();
  if (!m_mutex->TryLock() || mainRuns) {
    SetupMessageBox("You can't run Halvio Setup while Halvio is running. Shut down Halvio and run Setup again.",
                    "Halvio Setup", MB_OK);
    return FALSE;
  }
  mainProgram.Unlock();

  // A run that was killed is undone before anything else happens.
  std::vector<std::string> recovered;
  // This comes after the mutex check, so the journal of an installer that is still running is not
  // rolled back.
  if (CInstallJournal::Recover(CInstallJournal::DefaultPath(), &recovered)) {
    WriteInstallLog("Rolled back an interrupted installation.");
    for (const auto& line : recovered) WriteInstallLog("    %s", line.c_str());
  }

  m_args.clear();
  for (const auto& a : args) m_args.add(a.c_str());
  m_installerFolder = installerFolder;
  if (::chdir(m_installerFolder.c_str()) != 0) WriteInstallLog("Can't change to %s", m_installerFolder.c_str());
  m_programFolder = m_installerFolder;
  for (int i = 1; i < m_args.argc(); ++i) {
    const char* a = m_args.argv(i) ? m_args.argv(i) : "";
    if (StrCmpNoCase(a, "/debug") == 0) m_debugMode = TRUE;
    if (StrCmpNoCase(a, "/os_all") == 0) m_os_all = 1;
  }
  if (m_args.argc() > 1 && m_args.argv(1)) m_sourcePath = m_args.argv(1);

  // The radio service lets go of the radio while the system is replaced.
  if (SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)) {
    // A service that is absent or cannot be opened is passed over, and start-up goes on without
    // it.
    if (SC_HANDLE service = OpenService(manager, "CVKRService", SERVICE_ALL_ACCESS)) {
      SERVICE_STATUS status{};
      ControlService(service, SERVICE_CONTROL_STOP, &status);
      CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
  }

  // The caption's own font: Arial 10 points bold at 96 pixels an inch.
  m_captionFont.DeleteObject();
  // 10 points at 96 pixels an inch are 10 * 96 / 72 = 13.3, hence 13; the minus sign asks for
  // character height rather than cell height.
  m_captionFont.CreateFont(-13, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 2, 0, "Arial");
  m_backgroundBitmap.LoadResource(131);
  m_backgroundBrush.CreatePatternBrush(&m_backgroundBitmap);
  m_progressBitmap.LoadResource(243);
  m_progressBrush.CreatePatternBrush(&m_progressBitmap);
  // The progress bar paints its done part with the progress pattern, the rest with the background.
  m_panelBrush.DeleteObject();
  m_panelBrush.CreatePatternBrush(&m_progressBitmap);
  m_dialogBrush.DeleteObject();
  m_dialogBrush.CreatePatternBrush(&m_backgroundBitmap);

  // Open reports success as 0. The link stays open after this block, until ExitInstance.
  if (m_ipcSender.Open("VelkMiniApp", "VelkMiniApp.file", 1024) == 0 && m_ipcSender.Ping()) {
    IPCRecord shutDown(VM_ShutDownType);
    m_ipcSender.Post(shutDown);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // A receiver that no longer answers saves the second request and its wait; at most two
    // requests and two seconds are spent here.
    if (m_ipcSender.Ping()) {
      // Still there: the same request once more; the monitor is expected to be gone after it.
      m_ipcSender.Post(shutDown);
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }
  return TRUE;
}

int CSetupApp::Run() {
  CHalvioSetup splash(nullptr);
  // Blocks until the splash ends; the whole page sequence runs inside this call.
  m_result = splash.DoModal();
  return m_result;
}

int CSetupApp::ExitInstance() {
  m_ipcSender.Close();
  return 0;
}

int IsAdministrator() { return 1; }  // a per-user installation needs no more rights than the user's

HRESULT GetInstallDir(std::string& out) {
  out.clear();
  // An empty value counts as a failure, so callers that get success can rely on a non-empty
  // folder.
  if (FAILED(RegReadString(HKEY_LOCAL_MACHINE, kInstallKey, nullptr, out)) || out.empty()) {
    out.clear();
    return E_FAIL;
  }
  return 0;
}

HRESULT GetMusicDir(std::string& out) {
  std::string dir;
  GetInstallDir(dir);
  const std::string profile = (fs::path(dir) / "Halvio.INI").string();
  char buffer[1024] = {};
  GetPrivateProfileString("Locations", "Music", DefaultMusicDir().c_str(), buffer, sizeof buffer,
                          profile.c_str());
  out = buffer;
  return 0;
}

int IsInstalled() {
  std::string dir;
  if (FAILED(GetInstallDir(dir))) return 0;
  struct stat st {};
  // lstat does not follow links, so a symbolic link or a folder named Halvio does not count as
  // installed.
  return ::lstat((fs::path(dir) / "Halvio").c_str(), &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}

HRESULT RunAndWait(const std::vector<std::string>& argv, const std::string& currentDir, int* exitCode) {
  std::string error;
  const pid_t pid = platform::StartProcess(argv, currentDir, &error);
  if (pid < 0) return E_FAIL;
  int code = 0;
  platform::WaitForProcess(pid, -1, &code);
  // The return value tells only whether the process started; a program that ran and failed shows
  // up in exitCode alone, which may be null.
  if (exitCode) *exitCode = code;
  return 0;
}

std::vector<std::string> LoginStartArguments(const InstallOptions& options) {
  if (options.mode == Refresh || options.keepProfile) return {};
  return {"/Setup"};
}

HRESULT RebootSystem(const InstallOptions& options, std::string* whyNot) {
  // What a login would start: the monitor from its autostart entry and the one-shot entry.
  std::string dir;
  if (FAILED(GetInstallDir(dir))) {
    if (whyNot) *whyNot = "no installation is registered";
    return E_FAIL;
  }
  InstallRecord record;
  if (!record.Load(dir)) {
    if (whyNot) *whyNot = "the installation has no record";
    return E_FAIL;
  }
  HRESULT result = 0;
  // Both programs are tried even when the first fails; one failure is enough for an E_FAIL result.
  for (const auto& [name, args] : std::vector<std::pair<const char*, std::vector<std::string>>>{
           {"HalvioMonitor", {}}, {"Halvio", LoginStartArguments(options)}}) {
    const std::string path = (fs::path(dir) / name).string();
    std::string why;
    if (StartTrustedProgram(path, record.HashOf(path), args, dir, &why) < 0) {
      WriteInstallLog("Not starting %s: %s", path.c_str(), why.c_str());
      // Only the first reason is kept, and only if the caller passed an empty string; the log has
      // them all.
      if (whyNot && whyNot->empty()) *whyNot = path + ": " + why;
      result = E_FAIL;
    }
  }
  return result;
}

std::string InstallLogPath() { return platform::StateDir() + "/HLVINST.log"; }

void WriteInstallLog(const char* format, ...) {
  char line[2048];
  va_list args;
  va_start(args, format);
  // Longer lines are cut to 2047 characters. Text from outside must be passed as an argument to
  // "%s", or its percent signs would be read as formats.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::lock_guard<std::mutex> guard(g_logLock);
  // Opened and closed for each line, so earlier lines are already written out if the installer
  // dies. If the log cannot be opened, the line is dropped.
  if (FILE* f = std::fopen(InstallLogPath().c_str(), "ab")) {
    std::fprintf(f, "%s\r\n", line);
    std::fclose(f);
  }
}

std::string DefaultInstallDir() { return platform::DataHomeDir() + "/Halvio"; }

std::string ProgramFolderIn(const std::string& chosen) {
  fs::path folder = fs::path(chosen).lexically_normal();
  // A trailing slash leaves an empty file name: "/opt/Halvio/" becomes "/opt/Halvio" and is
  // recognised below, while "/opt/" gives "/opt/Halvio". The root has no relative part and stays
  // as it is.
  if (folder.has_relative_path() && !folder.has_filename()) folder = folder.parent_path();
  if (folder.filename() == "Halvio") return folder.string();
  return (folder / "Halvio").string();
}

std::string DefaultMusicDir() {
  return platform::DefaultMusicDir();
}

std::uint64_t FreeBytesFor(const std::string& path, std::string* mountPoint) {
  if (mountPoint) mountPoint->clear();
  if (path.empty() || path[0] != '/') return 0;
  // The folder need not exist yet: with only /home/a present, /home/a/new/dir is measured at
  // /home/a. The root is its own parent, which ends the climb.
  fs::path p = fs::path(path).lexically_normal();
  std::error_code ec;
  while (!fs::is_directory(p, ec) && p.has_parent_path() && p != p.parent_path()) p = p.parent_path();
  struct statvfs vfs {};
  if (::statvfs(p.c_str(), &vfs) != 0) return 0;
  if (mountPoint) {
    // The mount point: the highest folder on the same file system.
    struct stat st {};
    ::stat(p.c_str(), &st);
    fs::path m = p;
    // A change of device number marks the border: if /home is its own file system, the climb from
    // /home/a stops at /home, since / has another number.
    while (m != m.parent_path()) {
      struct stat up {};
      if (::stat(m.parent_path().c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
      m = m.parent_path();
    }
    *mountPoint = m.string();
  }
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize. The cast makes the
  // product 64 bits wide; 51200 blocks of 4096 bytes give 209715200, exactly kRequiredBytes.
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}
