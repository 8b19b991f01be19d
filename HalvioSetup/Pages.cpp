/*
 * Shows the setup pages one after another and runs the steps between them. The splash posts itself
 * a message, whose handler calls Sequence; from there RunPages walks the numbered states of
 * NextState, where a state shows a modal page or does some work and gives the number of the next.
 * The pages write their answers into the one InstallOptions that RunPages owns and end with a
 * result code, which is mapped to a state. Changes made on the way go into the shared m_journal,
 * which Sequence commits on IDOK and rolls back on any other result if it is still open.
 */
#include "HalvioSetup/Pages.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <filesystem>

#include "Diag.h"
#include "FilePath.h"
#include "HalvioSetup/CopyFiles.h"
#include "HalvioSetupIds.h"
#include "InstallRecord.h"
#include "RegUtil.h"
#include "StrUtil.h"
#include "platform/os/Process.h"
#include "platform/os/Profile.h"
#include "platform/ui/Resources.h"

namespace fs = std::filesystem;

namespace {

// HTML Help addresses: the compiled help file, the topic after "::/" and the name of the help
// window after ">".
constexpr const char* kHelpLicense = "HLVR_Help.chm::/HX_LicAgree.htm>main";
constexpr const char* kHelpOptions = "HLVR_Help.chm::/HX_Install_Options.htm>main";
constexpr const char* kHelpZip = "HLVR_Help.chm::/HX_AM_FM_Station_Tables.htm>main";
constexpr const char* kHelpTooSmall = "HLVR_Help.chm::/HX_TooSmall.htm>main";
// The clean deletes a few files and profile sections; a program that has not ended by then
// is stuck (on a message nobody answers, say) and is not waited for any longer.
constexpr int kCleanLimitMs = 60000;

// Disabled as well as hidden, since hiding alone does not make a control refuse input. A page
// without the control is passed over.
void Hide(CWnd& page, UINT id) {
  if (CWnd* c = page.GetDlgItem(static_cast<int>(id))) {
    c->ShowWindow(SW_HIDE);
    c->EnableWindow(FALSE);
  }
}

void Enable(CWnd& page, UINT id, bool on) {
  if (CWnd* c = page.GetDlgItem(static_cast<int>(id))) c->EnableWindow(on ? TRUE : FALSE);
}

// The format must take exactly one double. A result longer than 63 characters is cut, not overrun.
std::string Printf(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

// ---- exit confirmation -------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CCancelDialog, CSetupPage)
ON_BN_CLICKED(IDC_CANCEL_NO, &CCancelDialog::OnNoButton)
ON_BN_CLICKED(IDC_CANCEL_YES, &CCancelDialog::OnYesButton)
END_MESSAGE_MAP()

BOOL CCancelDialog::OnInitDialog() {
  CSetupPage::OnInitDialog();
  SetUpPage(506, 179, IDR_CANCEL_LAYOUT, "CCancelDialog.Dat", {IDC_CANCEL_NO, IDC_CANCEL_YES});
  SetDlgItemText(IDC_TITLE, "The Halvio™ installation is not yet complete. Are you sure you want to exit?");
  return TRUE;
}

// The codes answer whether setup goes on, not the question on the page: No gives IDOK and Yes
// gives IDCANCEL.
void CCancelDialog::OnNoButton() {
  CommentPrintf("OnNoButton called...\n");
  EndDialog(IDOK);
}

void CCancelDialog::OnYesButton() {
  CommentPrintf("OnYesButton called...\n");
  EndDialog(IDCANCEL);
}

// ---- welcome, licence, cannot proceed ------------------------------------------------------

BOOL CWelcomeDialog::OnInitDialog() {
  CSetupPage::OnInitDialog();
  SetUpPage(506, 391, IDR_WELCOME_LAYOUT, "CWelcomeDialog.Dat", {IDOK, IDCANCEL, IDC_BACK, IDC_HELPBTN});
  Hide(*this, IDC_HELPBTN);
  SetDlgItemText(IDC_TITLE, "New Installation");
  SetDlgItemText(IDC_PAGE_TEXT, LoadStringResource(1));
  return TRUE;
}

BEGIN_MESSAGE_MAP(CLicenseAgreementDialog, CSetupPage)
ON_BN_CLICKED(IDC_AGREE, &CLicenseAgreementDialog::OnChoice)
ON_BN_CLICKED(IDC_DISAGREE, &CLicenseAgreementDialog::OnChoice)
END_MESSAGE_MAP()

std::string CLicenseAgreementDialog::LicenseText() {
  std::string text;
  // Strings 2 to 9 and 16 are followed by a blank line, 10 to 15 and 17 to 20 by a single line
  // break, and 21 ends the text with nothing after it. Adding a paragraph means moving these
  // limits too.
  for (UINT id = 2; id <= 21; ++id) {
    text += LoadStringResource(id);
    if (id <= 9 || id == 16) text += "\r\n\r\n";
    else if (id <= 20) text += "\r\n";
  }
  return text;
}

BOOL CLicenseAgreementDialog::OnInitDialog() {
  CSetupPage::OnInitDialog();
  SetUpPage(506, 391, IDR_LICENSE_AGREEMENT_LAYOUT, "CLicenseAgreementDialog.Dat", {IDOK, IDCANCEL, IDC_BACK, IDC_HELPBTN});
  m_helpTopic = kHelpLicense;
  Hide(*this, IDC_BACK);
  SetDlgItemText(IDC_TITLE, "End User License Agreement");
  SetDlgItemText(IDC_PAGE_TEXT, LicenseText());
  // Neither answer is preselected and Next stays disabled, so the user has to make a choice before
  // going on.
  CheckDlgButton(IDC_AGREE, BST_UNCHECKED);
  CheckDlgButton(IDC_DISAGREE, BST_UNCHECKED);
  Enable(*this, IDOK, false);
  return TRUE;
}

// Both answers enable Next, because declining also goes through it: OnOK tells the two apart.
void CLicenseAgreementDialog::OnChoice() { Enable(*this, IDOK, true); }

// With neither button checked the page stays open. Declining has its own result, which leads to
// the page that explains why setup cannot go on; IDCANCEL would end the run at once.
void CLicenseAgreementDialog::OnOK() {
  if (IsDlgButtonChecked(IDC_AGREE)) EndDialog(IDOK);
  else if (IsDlgButtonChecked(IDC_DISAGREE)) EndDialog(kResultDeclined);
}

BOOL CCannotProceedDialog::OnInitDialog() {
  CSetupPage::OnInitDialog();
  SetUpPage(506, 391, IDR_CANNOT_PROCEED_LAYOUT, "CCannotProceedDialog.Dat", {IDOK, IDCANCEL, IDC_BACK, IDC_HELPBTN});
  Hide(*this, IDC_HELPBTN);
  Hide(*this, IDCANCEL);
  SetDlgItemText(IDC_TITLE, "Installation cannot proceed");
  // The OK button means exit on this page: its caller goes on only for Back and ends the run for
  // every other result.
  SetDlgItemText(IDOK, "Exit");
  SetDlgItemText(IDC_CANNOT_PROCEED_TEXT, "You must agree to the terms of this license agreement in order to install the application.");
  SetDlgItemText(IDC_CANNOT_PROCEED_BACK, "Click Back to return to the license agreement.");
  SetDlgItemText(IDC_CANNOT_PROCEED_EXIT, "Click Exit to terminate the installation.");
  return TRUE;
}

// ---- already installed -------------------------------------------------------------------

BOOL ReInstall::OnInitDialog() {
  CSetupPage::OnInitDialog();
  SetUpPage(506, 391, IDR_REINSTALL_LAYOUT, "ReInstall.Dat", {IDOK, IDCANCEL, IDC_BACK, IDC_HELPBTN});
  m_helpTopic = kHelpOptions;
  SetDlgItemText(IDC_TITLE, " Halvio™ already installed");
  SetDlgItemText(IDC_REINSTALL_TEXT,
                 "The Halvio™ application is already installed on this computer. Please select one of the following options:");
  // One option is checked from the start, so Next has a result to give even when the user touches
  // nothing.
  CheckDlgButton(IDC_REFRESH, BST_CHECKED);
  return TRUE;
}

// Turns the checked option into the result code that MaintenanceChoice reads. If none is checked,
// the loop ends without EndDialog and the page stays open.
void ReInstall::OnOK() {
  const std::pair<UINT, int> choices[] = {
      {IDC_REFRESH, kResultRefresh},
      {IDC_REINSTALL, kResultReinstall},
      {IDC_MUSIC_ONLY, kResultMusicOnly},
      {IDC_UNINSTALL, kResultUninstall}};
  for (const auto& [id, result] : choices) {
    if (IsDlgButtonChecked(id)) {
      EndDialog(result);
      return;
    }
  }
}

// ---- folder pages ------------------------------------------------------------------------

std::string FormatSpace(std::uint64_t bytes) {
  // The limit itself still counts as megabytes: 1073741824 bytes show as "1024.0MB", while
  // 1610612736 show as "1.500GB" and 209715200 as "200.0MB".
  if (bytes > 1073741824ull) return Printf("%.3fGB", static_cast<double>(bytes) / 1073741824.0);
  return Printf("%.1fMB", static_cast<double>(bytes) / 1048576.0);
}

// Fills the four space fields for a folder and hands the figures back, so that the caller can
// decide about its Next button. Zero available bytes blank the "available" fields, whether the
// volume is full or no figure was found. The required amount is a fixed text and does not follow
// the chosen options.
SpaceView ShowSpace(CSetupPage& page, const std::string& folder) {
  SpaceView view;
  view.available = FreeBytesFor(folder, &view.mountPoint);
  page.SetDlgItemText(IDC_SPACE_REQUIRED_LABEL, view.mountPoint.empty() ? "Space required:" : "Space required on " + view.mountPoint + ":");
  page.SetDlgItemText(IDC_SPACE_REQUIRED, "200.0MB");
  page.SetDlgItemText(IDC_SPACE_AVAILABLE_LABEL, view.available ? "Space available on " + view.mountPoint + ":" : "");
  page.SetDlgItemText(IDC_SPACE_AVAILABLE, view.available ? FormatSpace(view.available) : "");
  return view;
}

BEGIN_MESSAGE_MAP(CSelectDirectoryDialog, CSetupPage)
ON_EN_CHANGE(IDC_INSTALL_DIRECTORY, &CSelectDirectoryDialog::OnChange)
ON_BN_CLICKED(IDC_BROWSE, &CSelectDirectoryDialog::OnBrowse)
END_MESSAGE_MAP()

BOOL CSelectDirectoryDialog::OnInitDialog() {
  CSetupPage::OnInitDialog();
  SetUpPage(506, 391, IDR_SELECT_DIRECTORY_LAYOUT, "CSelectDirectoryDialog.Dat", {IDOK, IDCANCEL, IDC_BACK, IDC_HELPBTN, IDC_BROWSE});
  Hide(*this, IDC_HELPBTN);
  SetDlgItemText(IDC_TITLE, "Directory Selection");
  SetDlgItemText(IDC_DIRECTORY_TEXT,
                 "To install the application to this directory, click Next. To install to a different directory, click "
                 "Browse and select another directory.");
  SetDlgItemText(IDC_DIRECTORY_LABEL, "Destination Directory");
  // The program folder "Halvio" is always added by Next: the user picks its parent.
  SetDlgItemText(IDC_INSTALL_DIRECTORY, fs::path(m_options->installDir).parent_path().string());
  // Run once by hand, so that the space fields and Next are right for the suggested folder before
  // the user edits it.
  OnChange();
  return TRUE;
}

// Runs for each edit of the field, so it also sees paths that are only half typed; Next follows
// the space found for the text as it stands.
void CSelectDirectoryDialog::OnChange() {
  const SpaceView view = ShowSpace(*this, GetDlgItemText(IDC_INSTALL_DIRECTORY));
  // After the low-space warning was accepted the folder is taken whatever its space.
  Enable(*this, IDOK, view.available > kRequiredBytes || (m_spaceWarningAccepted && !view.mountPoint.empty()));
}

void CSelectDirectoryDialog::OnBrowse() {
  // The page is disabled while the picker is open, so it cannot be left or changed underneath it.
  // An empty answer keeps the folder that was there.
  EnableWindow(FALSE);
  const std::string chosen = CFolderPicker("Installation Directory", GetDlgItemText(IDC_INSTALL_DIRECTORY)).Browse();
  if (!chosen.empty()) SetDlgItemText(IDC_INSTALL_DIRECTORY, chosen);
  EnableWindow(TRUE);
  SetForegroundWindow();
  OnChange();
}

void CSelectDirectoryDialog::OnOK() {
  // A disabled Next means the folder was not accepted, so an OK that arrives by any other way than
  // the button is ignored.
  if (CWnd* next = GetDlgItem(IDOK); next && !next->IsWindowEnabled()) return;
  // The options change only here; leaving by Back or Cancel keeps the folder they held before.
  m_options->installDir = ProgramFolderIn(GetDlgItemText(IDC_INSTALL_DIRECTORY));
  EndDialog(IDOK);
}

BEGIN_MESSAGE_MAP(CSelectMusic, CSetupPage)
ON_EN_CHANGE(IDC_MUSIC_DIRECTORY, &CSelectMusic::OnChange)
ON_BN_CLICKED(IDC_BROWSE, &CSelectMusic::OnBrowse)
ON_BN_CLICKED(IDC_INSTALL_MUSIC, &CSelectMusic::OnChange)
ON_BN_CLICKED(IDC_SKIP_MUSIC, &CSelectMusic::OnChange)
END_MESSAGE_MAP()

BOOL CSelectMusic::OnInitDialog() {
  CSetupPage::OnInitDialog();
  SetUpPage(506, 391, IDR_SELECT_MUSIC_LAYOUT, "CSelectMusic.Dat", {IDOK, IDCANCEL, IDC_BACK, IDC_HELPBTN, IDC_BROWSE});
  Hide(*this, IDC_HELPBTN);
  SetDlgItemText(IDC_TITLE, "Velk Music Collection");
  SetDlgItemText(IDC_CHOICE_TEXT,
                 "For your enjoyment, the Halvio™ comes with a collection of classical music. 24 pieces of music, "
                 "comprising over an hour of music, are provided and become part of your permanent music library. The "
                 "library requires approximately 100 MB of storage.");
  SetDlgItemText(IDC_MUSIC_DIRECTORY_LABEL, "Destination Directory");
  // The choice comes from the options, so a user who returns with Back finds the earlier answer
  // again. The default for a first visit is set by the step that chose the mode.
  CheckDlgButton(m_options->installMusic ? IDC_INSTALL_MUSIC : IDC_SKIP_MUSIC, BST_CHECKED);
  SetDlgItemText(IDC_MUSIC_DIRECTORY, m_options->musicDir);
  OnChange();
  return TRUE;
}

// The folder can be edited only while the music is to be installed and the mode is not Refresh;
// otherwise the field and Browse are disabled together.
void CSelectMusic::UpdateRequired() {
  const bool install = IsDlgButtonChecked(IDC_INSTALL_MUSIC);
  Enable(*this, IDC_MUSIC_DIRECTORY, install && m_options->mode != Refresh);
  Enable(*this, IDC_BROWSE, install && m_options->mode != Refresh);
}

// Serves the folder field and both option buttons, since a change to any of them can alter whether
// Next is allowed.
void CSelectMusic::OnChange() {
  UpdateRequired();
  const SpaceView view = ShowSpace(*this, GetDlgItemText(IDC_MUSIC_DIRECTORY));
  // Without the collection nothing lands in the music folder: its space does not matter.
  Enable(*this, IDOK, !IsDlgButtonChecked(IDC_INSTALL_MUSIC) || view.available > kRequiredBytes);
}

void CSelectMusic::OnBrowse() {
  EnableWindow(FALSE);
  const std::string chosen = CFolderPicker("Music Directory", GetDlgItemText(IDC_MUSIC_DIRECTORY)).Browse();
  if (!chosen.empty()) SetDlgItemText(IDC_MUSIC_DIRECTORY, chosen);
  EnableWindow(TRUE);
  SetForegroundWindow();
  OnChange();
}

void CSelectMusic::OnOK() {
  if (CWnd* next = GetDlgItem(IDOK); next && !next->IsWindowEnabled()) return;
  // The folder is stored for both choices; whether the music was wanted is kept apart in
  // installMusic.
  m_options->musicDir = GetDlgItemText(IDC_MUSIC_DIRECTORY);
  m_options->installMusic = IsDlgButtonChecked(IDC_INSTALL_MUSIC) ? 1 : 0;
  EndDialog(IDOK);
}

BOOL CSelectZiptables::OnInitDialog() {
  CSetupPage::OnInitDialog();
  SetUpPage(506, 391, IDR_SELECT_ZIP_TABLES_LAYOUT, "CSelectZiptables.Dat", {IDOK, IDCANCEL, IDC_BACK, IDC_HELPBTN});
  m_helpTopic = kHelpZip;
  SetDlgItemText(IDC_TITLE, "AM/FM Station Tables");
  SetDlgItemText(IDC_CHOICE_TEXT,
                 " The Halvio™ installation CD contains AM/FM station tables. These tables allow you to find\n stations "
                 "in your local listening area. You can at any time update your station table over the\n Internet or "
                 "using the Halvio™ installation CD.");
  CheckDlgButton(m_options->allZipTables ? IDC_ALL_ZIP_TABLES : IDC_LOCAL_ZIP_TABLE, BST_CHECKED);
  return TRUE;
}

void CSelectZiptables::OnOK() {
  m_options->allZipTables = IsDlgButtonChecked(IDC_ALL_ZIP_TABLES) ? 1 : 0;
  EndDialog(IDOK);
}

// ---- warnings, restart, error ------------------------------------------------------------

BOOL CTooSmall::OnInitDialog() {
  CSetupPage::OnInitDialog();
  char text[512];
  // m_free is already in megabytes, as CheckInstallation divides the byte count by 1048576 first.
  // A very long drive name is cut at the end of the buffer.
  std::snprintf(text, sizeof text, " WARNING:\n Your largest drive is %s, and it only has %.1fM of free space.",
                m_drive.c_str(), m_free);
  SetDlgItemText(IDC_DRIVE_WARNING, text);
  SetUpPage(506, 391, IDR_TOO_SMALL_LAYOUT, "CTooSmall.Dat", {IDOK, IDCANCEL, IDC_BACK, IDC_HELPBTN});
  m_helpTopic = kHelpTooSmall;
  std::snprintf(text, sizeof text,
                " Halvio™ requires %dM of free disk space.\n\n Click Cancel to end this installation.\n\n Click Continue to "
                "proceed with the installation anyway, but it\n may fail.",
                m_required);
  SetDlgItemText(IDC_WARNING_TEXT, text);
  // Continue is the OK button, and CheckInstallation ends the run for any other result.
  SetDlgItemText(IDOK, "Continue >");
  Hide(*this, IDC_BACK);
  return TRUE;
}

BOOL CWrongOS::OnInitDialog() {
  CSetupPage::OnInitDialog();
  SetUpPage(506, 391, IDR_WRONG_OS_LAYOUT, "CWrongOS.Dat", {IDOK});
  SetDlgItemText(IDOK, "Finish");
  SetDlgItemText(IDC_WARNING_TEXT,
                 " You are not running Windows 98, Windows 98SE, Windows\n Millenium, or Windows 2000.\n Halvio™ requires "
                 "Windows 98, Windows 98 SE, Windows\n Millenium, or Windows 2000.");
  return TRUE;
}

BOOL RebootDialog::OnInitDialog() {
  CSetupPage::OnInitDialog();
  SetUpPage(506, 391, IDR_REBOOT_LAYOUT, "RebootDialog.Dat", {IDOK});
  // Nothing here needs the computer restarted: the installation goes on when the monitor and
  // the program first start, now or at the next login.
  SetDlgItemText(IDC_TITLE, "Start Halvio™");
  SetDlgItemText(IDC_START_TEXT,
                 "The installation continues when Halvio™ first starts: the Halvio™ monitor, which talks to the radio, "
                 "and the program with its setup wizard. Both start by themselves at your next login.");
  SetDlgItemText(IDC_START_NOW, "Yes, I want to start Halvio™ now.");
  SetDlgItemText(IDC_START_LATER, "No, I will start Halvio™ later.");
  SetDlgItemText(IDC_START_NEXT_TEXT, "Click Next to continue with the setup.");
  // Starting now is the preselected answer.
  CheckDlgButton(IDC_START_NOW, BST_CHECKED);
  return TRUE;
}

// The codes run against intuition: "start now" gives IDCANCEL and "later" gives IDOK. RestartStep
// starts the programs for every result except IDOK, so swapping the codes here means changing the
// test there as well.
void RebootDialog::OnOK() {
  if (IsDlgButtonChecked(IDC_START_NOW)) EndDialog(IDCANCEL);
  else if (IsDlgButtonChecked(IDC_START_LATER)) EndDialog(IDOK);
}

BOOL CInstallErrorDialog::OnInitDialog() {
  CSetupPage::OnInitDialog();
  SetUpPage(506, 325, IDR_INSTALL_ERROR_LAYOUT, "CInstallErrorDialog.Dat", {IDOK});
  SetDlgItemText(IDC_TITLE, "Installation failed");
  SetDlgItemText(IDC_ERROR_TEXT, m_message);
  // The message goes through "%s", so a percent sign in a path is logged as it is and not read as
  // a format.
  WriteInstallLog("Error: %s", m_message.c_str());
  return TRUE;
}

// ---- splash and sequencer ----------------------------------------------------------------

BEGIN_MESSAGE_MAP(CHalvioSetup, CSetupPage)
ON_MESSAGE(WM_SETUP_STEP, &CHalvioSetup::OnSetupStep)
END_MESSAGE_MAP()

BOOL CHalvioSetup::OnInitDialog() {
  CSetupPage::OnInitDialog();
  SetSize(381, 101);
  // Without the control or the bitmap the splash just appears without its picture.
  if (auto* picture = static_cast<CStatic*>(GetDlgItem(IDC_SETUP_PICTURE)); picture && m_header.LoadResource(148)) picture->SetBitmap(&m_header);
  LoadLayout(IDR_SETUP_SPLASH_LAYOUT, "CHalvioSetup.Dat");
  SetWindowText("Halvio™ Installation");
  SetDlgItemText(IDC_SETUP_STATUS, "Continuing Halvio™ Setup...");
  // Posted, not called: the sequence runs modal pages of its own, and this function has to return
  // before the splash can finish opening.
  PostMessage(WM_SETUP_STEP);
  return TRUE;
}

// The whole installation runs inside this one message, with the splash as parent of the pages. The
// splash closes with the result of the run.
LRESULT CHalvioSetup::OnSetupStep(WPARAM, LPARAM) {
  EndDialog(Sequence());
  return 0;
}

void CHalvioSetup::PumpWaiting() {
  // Handling one batch of events can post others, such as a repaint after a text change, so the
  // queue is emptied several times before a step blocks the thread.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// Decides the mode from what is installed and returns the next state: 4 for the choice on an
// existing installation, 5 for a forced refresh, 8 for a new installation, or -1 when the user
// gives up at the space warning.
int CHalvioSetup::CheckInstallation(InstallOptions& options, bool forceRefresh, bool* spaceWarningAccepted) {
  if (IsInstalled()) {
    GetInstallDir(options.installDir);
    GetMusicDir(options.musicDir);
    // The comma expression sets both options and then yields 5.
    return forceRefresh ? (options.installMusic = 0, options.mode = Refresh, 5) : 4;
  }
  if (forceRefresh) {
    options.installMusic = 0;
    options.mode = Refresh;
    return 5;
  }
  // Going back to the licence leads through here again, so a new installation then starts over
  // with the default folder and with the music selected.
  options.installMusic = 1;
  options.mode = NewInstall;
  options.installDir = DefaultInstallDir();
  std::string mount;
  // Whole megabytes, rounded down, and 200 is not enough: 210000000 bytes give 200 and bring up
  // the warning, 211000000 give 201 and pass.
  const std::uint64_t free = FreeBytesFor(options.installDir, &mount) / 1048576;
  if (free > 200) return 8;
  CTooSmall warning(this, mount.empty() ? std::string("/") : mount, static_cast<double>(free), 200);
  // Accepting the warning is remembered for the directory page, which would otherwise keep Next
  // disabled on the same small drive.
  if (warning.DoModal() != IDOK) return -1;
  *spaceWarningAccepted = true;
  return 8;
}

bool CHalvioSetup::RestartStep(InstallOptions& options) {
  RebootDialog page(this);
  const int result = page.DoModal();
  // The per-view heading files are rebuilt by the program: exactly those, by name.
  std::error_code ec;
  for (const std::string& name : ViewHeadingFiles()) {
    const fs::path file = fs::path(options.installDir) / name;
    // symlink_status does not follow links, so a link that bears one of these names is not a
    // regular file and stays.
    if (fs::is_regular_file(fs::symlink_status(file, ec))) fs::remove(file, ec);
  }
  // A user id without an entry in the user database gives null, and the name is then not written.
  if (const passwd* pw = ::getpwuid(::getuid()))
    WritePrivateProfileString("General", "InstallUserName", pw->pw_name,
                              (fs::path(options.installDir) / "Halvio.INI").string().c_str());
  PumpWaiting();
  // Any result but IDOK means start now; see RebootDialog::OnOK.
  if (result != IDOK) {
    SetDlgItemText(IDC_SETUP_STATUS, "Starting Halvio™, please wait . . .");
    PumpWaiting();
    std::string why;
    if (FAILED(RebootSystem(options, &why))) {
      SetupMessageBox("Halvio Setup could not start the installed programs: " + why + ".", "Halvio Setup", MB_OK);
      // False becomes the cancelled state in NextState, so setup ends with IDCANCEL although the
      // pages were completed.
      return false;
    }
  }
  return true;
}

int CHalvioSetup::Sequence() {
  const int result = RunPages();
  // Changes made before a copy page that never ran (or a cancel after them) are undone.
  if (m_journal.IsOpen()) {
    if (result == IDOK) m_journal.Commit();
    else m_journal.Rollback();
  }
  return result;
}

// Opens the journal if need be and sets every path aside. After false nothing may be changed: a
// journal from an earlier run is in the way, or one of the paths could not be saved. Paths set
// aside before the failing one stay recorded and are dealt with when the run ends.
bool CHalvioSetup::Journalled(const std::vector<std::string>& paths, const std::string& backupFolder) {
  if (!m_journal.Open()) return false;
  for (const std::string& path : paths)
    if (!m_journal.SetAside(path, backupFolder)) return false;
  return true;
}

namespace {

// What a step returns besides the number of the next state: the run ends there.
constexpr int kPagesCancelled = -1;
// Outside the state numbers 1 to 13, so it cannot be taken for a page.
constexpr int kPagesDone = 100;

// The next state of a page with OK and Back.
int AfterPage(int result, int onOk, int onBack) {
  if (result == IDOK) return onOk;
  if (result == kResultBack) return onBack;
  // Cancel, and any code not expected here, ends the run.
  return kPagesCancelled;
}

}  // namespace

int CHalvioSetup::RunPages() {
  bool forceRefresh = false;
  // Rights and arguments are checked before StartOptions, which may already delete a file.
  if (!MayRun(&forceRefresh)) return IDCANCEL;
  InstallOptions options;
  StartOptions(options);
  // StartOptions may have removed the database by now; leaving with IDCANCEL makes Sequence put it
  // back.
  if (!SupportedSystem()) return IDCANCEL;
  bool spaceWarningAccepted = false;
  for (int state = 1;;) {
    // Keeps the path taken through the states, repeated ones included.
    m_states.push_back(state);
    state = NextState(state, options, forceRefresh, &spaceWarningAccepted);
    if (state == kPagesDone) return IDOK;
    if (state == kPagesCancelled) return IDCANCEL;
  }
}

bool CHalvioSetup::MayRun(bool* forceRefresh) {
  CSetupApp* app = SetupApp();
  // Only the answer 1 counts; every other value is refused.
  if (IsAdministrator() != 1) {
    SetupMessageBox("You must have Administrator privelages to run this program.", "Halvio Setup", MB_OK);
    return false;
  }
  // The search begins at argument 2, so the switch is found in "setup x -ForceRefresh" but not as
  // the first argument. Case does not matter, and null arguments are skipped.
  if (app->m_args.argc() > 2)
    for (int i = 2; i < app->m_args.argc(); ++i)
      *forceRefresh = *forceRefresh || (app->m_args.argv(i) && StrCmpNoCase(app->m_args.argv(i), "-ForceRefresh") == 0);
  if (*forceRefresh && !IsInstalled()) {
    SetupMessageBox("You must have a version of Velk Halvio installed to run this program.", "Halvio Setup", MB_OK);
    return false;
  }
  return true;
}

void CHalvioSetup::StartOptions(InstallOptions& options) {
  options.musicDir = DefaultMusicDir();
  if (!IsInstalled()) return;
  GetInstallDir(options.installDir);
  GetMusicDir(options.musicDir);
  std::error_code ec;
  const fs::path database = fs::path(options.installDir) / "Database.cd";
  // The database is removed only when its old copy has been recorded, and a link of that name is
  // left alone. If the journal fails, the file simply stays.
  if (fs::is_regular_file(fs::symlink_status(database, ec)) && Journalled({database.string()})) fs::remove(database, ec);
}

bool CHalvioSetup::SupportedSystem() {
  // This setting skips the check altogether.
  if (SetupApp()->m_os_all) return true;
  const int os = GetOSVersionClass();
  if (os == 3 || os == 4 || os == 5 || os == 8 || os == 9) return true;
  CWrongOS page(this);
  page.DoModal();
  return false;
}

// Does the work of one state and returns the next. Back does not follow the history: each state
// names its own predecessor, which can depend on the mode, so a new page needs its number entered
// in its neighbours' transitions too.
int CHalvioSetup::NextState(int state, InstallOptions& options, bool forceRefresh, bool* spaceWarningAccepted) {
  switch (state) {
    case 1: {
      CLicenseAgreementDialog page(this);
      const int r = page.DoModal();
      return r == kResultDeclined ? 2 : AfterPage(r, 3, 1);
    }
    case 2: {
      CCannotProceedDialog page(this);
      return page.DoModal() == kResultBack ? 1 : kPagesCancelled;
    }
    // This state shows a page only when space is short; otherwise it just chooses the way on.
    case 3: {
      const int next = CheckInstallation(options, forceRefresh, spaceWarningAccepted);
      return next < 0 ? kPagesCancelled : next;
    }
    case 4:
      return MaintenanceChoice(options);
    // A refresh asks for no folders and no tables and goes straight to the copy.
    case 5:
      options.installMusic = 0;
      return 12;
    // A reinstall is cleaned before its questions are asked. Back from the music page leads to
    // state 4, and choosing reinstall again runs the clean again; the old copies from the first
    // time are kept, because SetAside ignores a path it already holds.
    case 6:
      CleanStep(options);
      return 10;
    case 7:
      return UninstallStep(options) ? kPagesDone : kPagesCancelled;
    case 8: {
      CWelcomeDialog page(this);
      return AfterPage(page.DoModal(), 9, 1);
    }
    case 9: {
      CSelectDirectoryDialog page(this, &options, *spaceWarningAccepted);
      return AfterPage(page.DoModal(), 10, 8);
    }
    case 10: {
      CSelectMusic page(this, &options);
      // Music alone needs no station tables, so it skips state 11. Back goes to the directory page
      // for a new installation and otherwise to the maintenance choice, as the folder is then
      // already fixed.
      return AfterPage(page.DoModal(), options.mode == MusicOnly ? 12 : 11, options.mode == NewInstall ? 9 : 4);
    }
    case 11: {
      CSelectZiptables page(this, &options);
      return AfterPage(page.DoModal(), 12, 10);
    }
    case 12:
      return CopyStep(options, forceRefresh);
    case 13:
      return RestartStep(options) ? kPagesDone : kPagesCancelled;
    default:
      return kPagesCancelled;
  }
}

int CHalvioSetup::MaintenanceChoice(InstallOptions& options) {
  ReInstall page(this);
  const int r = page.DoModal();
  if (r == kResultBack) return 1;
  // Each of these returns sets the options first and yields its last operand, the next state: 5,
  // 6, 10 or 7.
  if (r == kResultRefresh) return options.installMusic = 0, options.mode = Refresh, 5;
  if (r == kResultReinstall) return options.installMusic = 1, options.mode = Reinstall, 6;
  if (r == kResultMusicOnly) return options.installMusic = 1, options.mode = MusicOnly, 10;
  if (r == kResultUninstall) return options.mode = Uninstall, 7;
  return kPagesCancelled;
}

// Has the installed program clear the personal settings before a reinstall. Failure does not stop
// the run: whether the program could not be started or did not finish well, the reinstall goes on
// with the settings kept, so there is no result to check.
void CHalvioSetup::CleanStep(InstallOptions& options) {
  ShowWindow(SW_HIDE);
  options.keepProfile = 0;
  // The main program clears the personal settings and ends by itself.
  const fs::path dir(options.installDir);
  const std::string exe = (dir / "Halvio").string();
  InstallRecord record;
  record.Load(options.installDir);
  std::string why;
  // What the clean deletes or rewrites is recorded first: a killed or cancelled run puts
  // it back. The old copies wait in the install folder itself, where the clean (which
  // empties Download) leaves them alone.
  std::vector<std::string> touched = CleanableFiles(options.installDir);
  // Files that do not exist yet are listed as well: the journal records them as created, and a
  // rollback removes them if the clean made them.
  for (const char* name : {"Halvio.INI", "Halvio.INI.lock", "Halvio.CLG", "Error.log"}) touched.push_back((dir / name).string());
  // Without that clean the reinstall keeps the user's profile, which the medium's would
  // otherwise replace; music is never touched.
  auto keepSettings = [&] {
    std::error_code ec;
    // Only an existing profile is worth keeping; without one the flag stays 0 and the medium's can
    // be installed.
    if (fs::exists(fs::symlink_status(dir / "Halvio.INI", ec))) options.keepProfile = 1;
  };
  // Stays -1 when the journal fails, so that case and a program that would not start share the
  // branch below.
  pid_t pid = -1;
  if (Journalled(touched, options.installDir)) pid = StartTrustedProgram(exe, record.HashOf(exe), {"/clean"}, options.installDir, &why);
  else why = "the journal could not be written";
  if (pid <= 0) {
    // Only the installed program knows which settings are personal, and one that is not the
    // installation's own is never run.
    WriteInstallLog("Not starting %s /clean: %s", exe.c_str(), why.c_str());
    keepSettings();
    SetupMessageBox("Halvio Setup will not start " + exe + " to clear your old settings: " + why +
                        ".\n\nThe reinstall goes on and keeps your music and your settings.",
                    "Halvio Setup", MB_OK);
    return;
  }
  const std::string failure = WaitForClean(pid, exe);
  if (!failure.empty()) {
    // A clean that failed or was stopped did not happen as a whole: what it had changed is
    // put back, and the reinstall goes on as without it.
    for (const std::string& path : touched) m_journal.PutBack(path);
    WriteInstallLog("%s", failure.c_str());
    // After the files are put back, because keepSettings looks for Halvio.INI, which the clean may
    // have deleted.
    keepSettings();
    SetupMessageBox("Halvio Setup could not clear your old settings: " + failure +
                        "\n\nThe reinstall goes on and keeps your music and your settings.",
                    "Halvio Setup", MB_OK);
    return;
  }
  // Reported only after a clean that succeeded.
  if (ISetupDriver* driver = SetupDriver()) driver->OnIntegration("clean");
}

// Returns an empty text when the program ended with code 0, else a sentence that is used both in
// the log and in the message box.
std::string CHalvioSetup::WaitForClean(pid_t pid, const std::string& exe) {
  ISetupDriver* driver = SetupDriver();
  // A driver can replace the limit, for instance with a shorter one; the message below names the
  // limit that was really used.
  const int limit = driver ? driver->CleanLimitMs(kCleanLimitMs) : kCleanLimitMs;
  int code = -1;
  if (platform::WaitForProcess(pid, limit, &code)) {
    if (code == 0) return {};
    return exe + " /clean ended with code " + std::to_string(code) + ".";
  }
  // Stopped at the limit, asked first; what it may still have been doing is put back.
  ::kill(pid, SIGTERM);
  // Three seconds to end by itself, then SIGKILL. The wait after it matters: the caller puts files
  // back next, and the program must not be writing them any more.
  if (!platform::WaitForProcess(pid, 3000, &code)) {
    ::kill(pid, SIGKILL);
    platform::WaitForProcess(pid, 10000, &code);
  }
  // Rounded up to whole seconds: 60000 gives 60, and 1500 gives 2 and not 1.
  return exe + " /clean did not end within " + std::to_string((limit + 999) / 1000) + " seconds and was stopped.";
}

bool CHalvioSetup::UninstallStep(InstallOptions& options) {
  ShowWindow(SW_HIDE);
  const std::string exe = (fs::path(options.installDir) / "Halvio").string();
  InstallRecord record;
  record.Load(options.installDir);
  std::string why;
  // The removal takes over from here: what this run changed so far stays.
  if (m_journal.IsOpen()) m_journal.Commit();
  // The program is started but not waited for, so success here means only that the removal has
  // begun.
  if (StartTrustedProgram(exe, record.HashOf(exe), {"/uninstall"}, options.installDir, &why) < 0) {
    WriteInstallLog("Not starting %s /uninstall: %s", exe.c_str(), why.c_str());
    SetupMessageBox("Halvio Setup could not start " + exe + " /uninstall: " + why + ".", "Halvio Setup", MB_OK);
    // The journal was committed before the start, so this failure ends the run without undoing
    // anything.
    return false;
  }
  return true;
}

int CHalvioSetup::CopyStep(InstallOptions& options, bool forceRefresh) {
  // The page works on the same journal, so what the clean recorded and what the copy changes are
  // committed or undone together.
  CCopyFiles page(this, &options, m_journal);
  const int r = page.DoModal();
  // After music alone there is nothing to start, so the restart page is left out.
  if (r == IDOK) return options.mode == MusicOnly ? kPagesDone : 13;
  // A forced refresh came here without a page where a choice was made, so Back has no place to go
  // and ends the run.
  if (r != kResultBack || forceRefresh) return kPagesCancelled;
  return options.mode == NewInstall ? 9 : options.mode == MusicOnly ? 10 : 4;
}
