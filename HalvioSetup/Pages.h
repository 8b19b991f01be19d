// The installer's wizard pages, the confirmation and error dialogs, and the splash dialog
// whose handler runs the pages one after another.
#pragma once

#include <cstdint>
#include <string>

#include "HalvioSetup/Journal.h"
#include "HalvioSetup/SetupApp.h"
#include "HalvioSetup/SetupPage.h"
#include "HalvioSetupIds.h"

#define SETUP_PAGE_NAME(name) \
  const char* ClassName() const override { return #name; }

class CCancelDialog : public CSetupPage {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CCancelDialog(CWnd* parent) : CSetupPage(IDD_CANCEL, parent) {}
  SETUP_PAGE_NAME(CCancelDialog)
  BOOL OnInitDialog() override;
  void OnCancel() override { EndDialog(IDCANCEL); }  // Esc counts as Yes
  void OnNoButton();
  void OnYesButton();
};

class CWelcomeDialog : public CSetupPage {
 public:
  explicit CWelcomeDialog(CWnd* parent) : CSetupPage(IDD_WELCOME, parent) {}
  SETUP_PAGE_NAME(CWelcomeDialog)
  BOOL OnInitDialog() override;
};

class CLicenseAgreementDialog : public CSetupPage {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CLicenseAgreementDialog(CWnd* parent) : CSetupPage(IDD_LICENSE_AGREEMENT, parent) {}
  SETUP_PAGE_NAME(CLicenseAgreementDialog)
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnChoice();
  static std::string LicenseText();
};

class CCannotProceedDialog : public CSetupPage {
 public:
  explicit CCannotProceedDialog(CWnd* parent) : CSetupPage(IDD_CANNOT_PROCEED, parent) {}
  SETUP_PAGE_NAME(CCannotProceedDialog)
  BOOL OnInitDialog() override;
};

class ReInstall : public CSetupPage {
 public:
  explicit ReInstall(CWnd* parent) : CSetupPage(IDD_REINSTALL, parent) {}
  SETUP_PAGE_NAME(ReInstall)
  BOOL OnInitDialog() override;
  void OnOK() override;
};

// The space display of the folder pages: the "drive" of a folder and what it has free.
struct SpaceView {
  std::string mountPoint;
  std::uint64_t available = 0;
};
SpaceView ShowSpace(CSetupPage& page, const std::string& folder);
std::string FormatSpace(std::uint64_t bytes);

class CSelectDirectoryDialog : public CSetupPage {
  DECLARE_MESSAGE_MAP()
 public:
  CSelectDirectoryDialog(CWnd* parent, InstallOptions* options, bool spaceWarningAccepted = false)
      : CSetupPage(IDD_SELECT_DIRECTORY, parent), m_options(options), m_spaceWarningAccepted(spaceWarningAccepted) {}
  SETUP_PAGE_NAME(CSelectDirectoryDialog)
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnChange();
  void OnBrowse();
  InstallOptions* m_options;
  bool m_spaceWarningAccepted;
};

class CSelectMusic : public CSetupPage {
  DECLARE_MESSAGE_MAP()
 public:
  CSelectMusic(CWnd* parent, InstallOptions* options) : CSetupPage(IDD_SELECT_MUSIC, parent), m_options(options) {}
  SETUP_PAGE_NAME(CSelectMusic)
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnChange();
  void OnBrowse();
  void UpdateRequired();
  InstallOptions* m_options;
};

class CSelectZiptables : public CSetupPage {
 public:
  CSelectZiptables(CWnd* parent, InstallOptions* options) : CSetupPage(IDD_SELECT_ZIP_TABLES, parent), m_options(options) {}
  SETUP_PAGE_NAME(CSelectZiptables)
  BOOL OnInitDialog() override;
  void OnOK() override;
  InstallOptions* m_options;
};

class CTooSmall : public CSetupPage {
 public:
  CTooSmall(CWnd* parent, const std::string& drive, double freeMegabytes, int requiredMegabytes)
      : CSetupPage(IDD_TOO_SMALL, parent), m_drive(drive), m_free(freeMegabytes), m_required(requiredMegabytes) {}
  SETUP_PAGE_NAME(CTooSmall)
  BOOL OnInitDialog() override;
  std::string m_drive;
  double m_free;
  int m_required;
};

class CWrongOS : public CSetupPage {
 public:
  explicit CWrongOS(CWnd* parent) : CSetupPage(IDD_WRONG_OS, parent) {}
  SETUP_PAGE_NAME(CWrongOS)
  BOOL OnInitDialog() override;
  void OnCancel() override { EndDialog(IDOK); }
};

class RebootDialog : public CSetupPage {
 public:
  explicit RebootDialog(CWnd* parent) : CSetupPage(IDD_REBOOT, parent) {}
  SETUP_PAGE_NAME(RebootDialog)
  BOOL OnInitDialog() override;
  void OnOK() override;
  // Esc does not restart: it is "later".
  void OnCancel() override { EndDialog(IDOK); }
};

class CInstallErrorDialog : public CSetupPage {
 public:
  CInstallErrorDialog(CWnd* parent, const std::string& message) : CSetupPage(IDD_INSTALL_ERROR, parent), m_message(message) {}
  SETUP_PAGE_NAME(CInstallErrorDialog)
  BOOL OnInitDialog() override;
  void OnCancel() override { EndDialog(IDOK); }
  std::string m_message;
};

// The splash dialog; its WM_SETUP_STEP handler is the page sequencer.
class CHalvioSetup : public CSetupPage {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CHalvioSetup(CWnd* parent) : CSetupPage(IDD_SETUP_SPLASH, parent) {}
  SETUP_PAGE_NAME(CHalvioSetup)
  BOOL OnInitDialog() override;
  void OnCancel() override {}
  LRESULT OnSetupStep(WPARAM, LPARAM);
  // The states passed, for the log and the rig.
  std::vector<int> m_states;

 private:
  int Sequence();
  int RunPages();
  // The steps of RunPages; a state's step returns the next state.
  bool MayRun(bool* forceRefresh);
  void StartOptions(InstallOptions& options);
  bool SupportedSystem();
  int NextState(int state, InstallOptions& options, bool forceRefresh, bool* spaceWarningAccepted);
  int MaintenanceChoice(InstallOptions& options);
  // The installed program's clean; the reinstall goes on without it when it cannot run.
  void CleanStep(InstallOptions& options);
  // Waits, within a limit, for the clean to end; why it failed, or empty when it succeeded.
  std::string WaitForClean(pid_t pid, const std::string& exe);
  bool UninstallStep(InstallOptions& options);
  int CopyStep(InstallOptions& options, bool forceRefresh);
  // Records the files first (their old copies kept, in `backupFolder` when given), so that
  // what follows can be undone.
  bool Journalled(const std::vector<std::string>& paths, const std::string& backupFolder = {});
  // What this run changed before the copy page; that page commits it or rolls it back.
  CInstallJournal m_journal;
  int CheckInstallation(InstallOptions& options, bool forceRefresh, bool* spaceWarningAccepted);
  // False when the restart the user asked for could not start the programs.
  bool RestartStep(InstallOptions& options);
  void PumpWaiting();
};
