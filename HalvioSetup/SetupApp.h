// The installer's application: start-up, run settings, the utility functions of the
// sequencer and the installer's log.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Argv.h"
#include "Halvio/Controls/ControlsApp.h"
#include "Halvio/Controls/Dib.h"
#include "IPCLink.h"
#include "platform/core/Sync.h"
#include "platform/core/Types.h"
#include "platform/ui/CommonDialogs.h"

class CSetupPage;

enum InstallMode { NewInstall = 0, Refresh = 1, Reinstall = 2, MusicOnly = 3, Uninstall = 4 };

struct InstallOptions {
  std::string installDir;
  std::string musicDir;
  int installMusic = 0;
  InstallMode mode = NewInstall;
  int allZipTables = 0;
  // The profile in the installation folder stays as it is (a Reinstall whose clean could not run).
  int keepProfile = 0;
};

// Page results beyond IDOK and IDCANCEL.
constexpr int kResultBack = 12;
constexpr int kResultDeclined = -1;
constexpr int kResultRefresh = 14;
constexpr int kResultReinstall = 15;
constexpr int kResultMusicOnly = 16;
constexpr int kResultUninstall = 17;

// Private messages of the installer.
constexpr UINT WM_SETUP_STEP = 0x0464;
constexpr UINT WM_COPY_PROGRESS = 0x0800;
constexpr UINT WM_COPY_ABORTED = 0x0801;
constexpr UINT WM_INSTALL_FAILED = 0x0802;
constexpr UINT WM_INSTALL_DONE = 0x0803;
constexpr UINT WM_SETUP_DRIVE = 0x0810;  // a page is up: the driver may answer it

constexpr std::uint64_t kRequiredBytes = 209715200;  // 200 MB

// Answers pages in place of a user (the setup rig); none in the real program.
class ISetupDriver {
 public:
  virtual ~ISetupDriver() = default;
  // A page is up and has run its set-up.
  virtual void OnPage(CSetupPage& page, const char* className) = 0;
  // A message box would show: its answer (IDOK, IDYES ...).
  virtual int OnMessage(const std::string& text, const std::string& caption, UINT type) = 0;
  // The copy engine is about to copy a file (index from 0), and wrote a block of one.
  virtual void OnCopyFile(std::size_t, const std::string&) {}
  virtual void OnCopyBlock(const std::string&, std::uint64_t) {}
  // The integration step reached a named point.
  virtual void OnIntegration(const char*) {}
  // How long the installed program's clean may take (milliseconds).
  virtual int CleanLimitMs(int standard) { return standard; }
};
ISetupDriver* SetupDriver();
void SetSetupDriver(ISetupDriver* driver);

// A message box of the installer (through the driver when one is set).
int SetupMessageBox(const std::string& text, const std::string& caption, UINT type = MB_OK);

class CSetupApp : public CControlsApp {
 public:
  CSetupApp();
  ~CSetupApp() override;

  std::string GetLayoutText(UINT id) override;

  // The start-up; false when the program ends at once. `installerFolder` is the folder of
  // the medium the installer runs from.
  BOOL InitInstance(const std::vector<std::string>& args, const std::string& installerFolder);
  // Runs the splash and the sequencer; the end code of the splash.
  int Run();
  int ExitInstance();

  std::unique_ptr<platform::NamedMutex> m_mutex;
  std::string m_installerFolder;
  std::string m_sourcePath;
  CDib m_backgroundBitmap;
  CBrush m_backgroundBrush;
  strargv m_args;
  int m_os_all = 0;
  CDib m_progressBitmap;
  CBrush m_progressBrush;
  CIPCSender m_ipcSender;
  // The end code of the run (what the splash ended with).
  int m_result = 0;

  // The folder a relative medium folder resolves against: the source path, else the
  // installer folder.
  std::string SourceFolder(const char* name) const;
};

CSetupApp* SetupApp();

// Utility functions of the sequencer.
int IsAdministrator();
HRESULT GetInstallDir(std::string& out);
HRESULT GetMusicDir(std::string& out);
int IsInstalled();
HRESULT RunAndWait(const std::vector<std::string>& argv, const std::string& currentDir, int* exitCode);
// The main program's arguments in the one-shot login entry a run leaves: the first-run
// set-up after a new installation or a reinstall, the program as it is where the user's
// settings stayed (a Refresh, a reinstall that kept the profile).
std::vector<std::string> LoginStartArguments(const InstallOptions& options);
// Nothing restarts here: a restart now starts what a login would after that run.
HRESULT RebootSystem(const InstallOptions& options, std::string* why = nullptr);
void WriteInstallLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string InstallLogPath();

// The default folders of a new installation.
std::string DefaultInstallDir();
// The program folder for the folder the user chose: its "Halvio", or the chosen folder itself
// when that already is a "Halvio" (a second one inside it would only nest the installation).
std::string ProgramFolderIn(const std::string& chosen);
std::string DefaultMusicDir();
// Free space for a folder: statvfs of its nearest existing folder. `mountPoint` gets the
// "drive" the texts name. 0 for a relative path or when nothing can be read.
std::uint64_t FreeBytesFor(const std::string& path, std::string* mountPoint = nullptr);
