/*
 * Shows the program's update dialog and then hands a finished download to Postexec. The dialog
 * gives its window to the worker from ApplicationWebUpdate; OnUpdateNotify turns the worker's
 * codes into status text and keeps the last one in m_state, which OnOK reads to tell whether a
 * click means continue, close or cancel. OnDestroy copies the worker's file path and checksum into
 * the dialog, where they outlive the window. StartDownloadedUpdate takes such a pair through a
 * chain of steps in which the first failure stops the rest.
 */
#include "Halvio/StationWindows/UpdateWindow.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "Diag.h"
#include "Halvio/Dialogs/DialogKit.h"
#include "Halvio/Dialogs/MessageBox.h"
#include "Halvio/StationWindows/StationWindows.h"
#include "Halvio/Web/WebContainer.h"
#include "HalvioIds.h"
#include "platform/core/Folders.h"
#include "platform/os/Process.h"

using namespace dialogs;

namespace {

constexpr int kProgressBar = 1414;
constexpr int kStatusText = 1415;
constexpr int kUpdateButton = 1413;

// Not owned: SetApplicationWebUpdate stores the bare pointer and nothing here deletes it, so the
// worker must outlive its use through ApplicationWebUpdate or be replaced by null first.
CWebUpdate* g_update = nullptr;

// Called from the dialog's constructor, so the template is known before the window is made. The
// control ids must stay those that DoDataExchange binds and the message map handles.
void RegisterTemplates() {
  EnsureTemplate(IDD_WEB_UPDATE,
                 TemplateBuilder("Update Halvio\u2122", 365, 145)
                     .Static(kStatusText, "Click the Update button to check for a new version of the Halvio\u2122 software.",
                             CRect(14, 14, 351, 50))
                     .Add(kProgressBar, "Static", WS_VISIBLE, "", CRect(14, 60, 351, 78))
                     .Button(kUpdateButton, "Update", CRect(145, 100, 220, 123))
                     .Get());
}

// Binary mode keeps each byte as it is, so two results can be compared. An empty file gives true
// and an empty string, hence the extra empty() test in CopyPostexec.
bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Resolves links and ".." so that two spellings of one folder compare equal. A path that does not
// resolve gives an empty string, which must not be taken for a match.
std::string RealFolder(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return {};
  std::string out = real;
  std::free(real);
  return out;
}

// The reason the file may not run, empty when it may.
std::string CheckDownloadedFile(const std::string& path, const std::string& sha256) {
  struct stat st;
  // lstat looks at a symbolic link itself, so a link fails the plain-file test below instead of
  // being judged by its target.
  if (::lstat(path.c_str(), &st) != 0) return "the downloaded file is missing";
  if (!S_ISREG(st.st_mode)) return "the downloaded file is not a plain file";
  if (st.st_uid != ::getuid()) return "the downloaded file belongs to another user";
  // The file must lie directly in Download: Download/a.bin passes, Download/sub/a.bin does not.
  // The test for an empty folder comes first because two unresolvable folders would otherwise
  // compare equal.
  std::string folder = RealFolder(platform::ProgramDir() + "/Download");
  std::size_t slash = path.rfind('/');
  if (folder.empty() || slash == std::string::npos || RealFolder(path.substr(0, slash)) != folder)
    return "the downloaded file is not in the program's Download folder";
  // A missing checksum is a refusal, not a reason to skip the comparison.
  if (sha256.empty() || FileSha256(path) != sha256) return "the downloaded file has changed";
  return {};
}

// Copies Postexec from the program folder into the state folder beside its place, renames it
// in and compares the copy with the original. The copy's path, or empty with a reason.
std::string CopyPostexec(std::string& reason) {
  std::string original;
  if (!ReadFile(platform::ProgramDir() + "/Postexec", original) || original.empty()) {
    reason = "Postexec is missing from the program folder";
    return {};
  }
  std::string folder = platform::StateDir();
  std::string target = folder + "/Postexec";
  std::string temp = target + ".XXXXXX";
  // mkstemp writes the real name into temp. The temporary file lies in the target's own folder
  // because rename cannot cross file systems; an empty state folder counts as failure.
  int fd = folder.empty() ? -1 : ::mkstemp(temp.data());
  if (fd < 0) {
    reason = "Postexec could not be copied";
    return {};
  }
  bool ok = ::write(fd, original.data(), original.size()) == static_cast<ssize_t>(original.size());
  // In these three lines the call stands before "&& ok", so it runs even after a failure and the
  // descriptor is closed in each case. The rename has the opposite order: an incomplete copy must
  // not take the target's name.
  ok = ::fchmod(fd, 0700) == 0 && ok;
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  std::string copy;
  // Read back under the final name, so the bytes compared are those of the file that will be
  // started.
  if (!ok || !ReadFile(target, copy) || copy != original) {
    ::unlink(temp.c_str());
    reason = "Postexec could not be copied";
    return {};
  }
  return target;
}

}  // namespace

void SetApplicationWebUpdate(CWebUpdate* update) { g_update = update; }

CWebUpdate& ApplicationWebUpdate() {
  if (g_update) return *g_update;
  static CWebUpdate defaultUpdate;
  return defaultUpdate;
}

BOOL StartDownloadedUpdate(const std::string& path, const std::string& sha256, CWnd* parent,
                           const std::function<void()>& closeLink) {
  // An empty reason means "go on": each later step tests it, so the first failure is the one
  // reported.
  std::string reason = CheckDownloadedFile(path, sha256);
  if (reason.empty() && ::chmod(path.c_str(), 0700) != 0) reason = "the downloaded file could not be made executable";
  std::string postexec;
  if (reason.empty()) postexec = CopyPostexec(reason);
  if (reason.empty()) {
    // The path is one argument: no shell, no quoting.
    // Postexec waits for this process; the name goes in the child's environment only, as the
    // program's own environment is read by other threads.
    const std::string parent = "HALVIO_POSTEXEC_PARENT=" + std::to_string(static_cast<long>(::getpid()));
    std::string error;
    pid_t started = platform::StartProcess({postexec, path}, {}, &error, {parent});
    if (started <= 0) reason = "Postexec could not be started (" + error + ")";
  }
  if (!reason.empty()) {
    CommentPrintf("StartDownloadedUpdate: %s\n", reason.c_str());
    ShowMessageBox(kAppCaption, "The update could not be started: " + reason + ".", kMessageBoxOk, parent);
    return FALSE;
  }
  if (closeLink) closeLink();
  return TRUE;
}

// ---- the window ---------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CWebUpdateDlg, CBlueDialog)
  ON_MESSAGE(WM_UPDATE_NOTIFY, &CWebUpdateDlg::OnUpdateNotify)
  ON_MESSAGE(WM_WEB_NOTIFY, &CWebUpdateDlg::OnWebNotify)
  ON_BN_CLICKED(kUpdateButton, &CWebUpdateDlg::OnOK)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CWebUpdateDlg::CWebUpdateDlg(CWnd* parent) : CBlueDialog(IDD_WEB_UPDATE, TRUE, parent) { RegisterTemplates(); }

void CWebUpdateDlg::DoDataExchange(CDataExchange* dx) {
  CBlueDialog::DoDataExchange(dx);
  DDX_Control(dx, kUpdateButton, m_button);
  DDX_Control(dx, kProgressBar, m_progress);
}

BOOL CWebUpdateDlg::OnInitDialog() {
  CBlueDialog::OnInitDialog();
  SetSize(365, 145);
  StandardSkin(m_button);
  LoadLayout(IDR_APP_UPDATE_LAYOUT, "AppUpdate.Dat");
  m_button.SetWindowText("Cancel");
  // When the worker does not start, the error state is set by hand, so that the button closes the
  // window. Start comes last because its notifications use the controls prepared above.
  if (FAILED(ApplicationWebUpdate().Start(m_hWnd, WM_UPDATE_NOTIFY))) OnUpdateNotify(UPDATE_ERROR, 0);
  return TRUE;
}

void CWebUpdateDlg::Status(const std::string& text, const char* button) {
  SetDlgItemText(kStatusText, text.c_str());
  m_button.SetWindowText(button);
}

// The answer counts for UPDATE_AVAILABLE: 1 when the user accepts the download, else 0. The other
// codes answer 0.
LRESULT CWebUpdateDlg::OnUpdateNotify(WPARAM code, LPARAM lParam) {
  m_state = static_cast<int>(code);
  IStationHost& host = StationWindowLists().Host();
  switch (code) {
    case UPDATE_IDLE: Status("Idle", "Cancel"); break;
    case UPDATE_CONNECTING: Status("Connecting...", "Cancel"); break;
    case UPDATE_TOC: Status("Downloading Table of Contents...", "Cancel"); break;
    case UPDATE_DOWNLOADING: Status("Downloading File...", "Cancel"); break;
    case UPDATE_ABORTING: Status("Aborting...", "Cancel"); break;
    case UPDATE_AVAILABLE: {
      m_progress.SetPos(0);
      // Stored before the question, so the flag stays "1" when the user declines. The ready,
      // up-to-date and saved states set it back to "0".
      host.WriteProfileString("General", "UpgradeAvailable", "1");
      // Read as an unsigned 32-bit byte count, so sizes from 2 GB up do not turn negative; 7340032
      // is shown to the dialog as 7.0.
      CNewAppDialog question(static_cast<double>(static_cast<std::uint32_t>(lParam)) / 1048576.0, this);
      return question.DoModal() == IDOK ? 1 : 0;
    }
    case UPDATE_READY:
      Status("File download complete. Press Continue to proceed with the Update.", "Continue");
      m_progress.SetPos(100);
      host.WriteProfileString("General", "UpgradeAvailable", "0");
      break;
    case UPDATE_UP_TO_DATE:
      Status("The application is up-to-date.", "OK");
      host.WriteProfileString("General", "UpgradeAvailable", "0");
      break;
    case UPDATE_CANCELLED: Status("Update Cancelled", "Close"); break;
    case UPDATE_ERROR:
      // Narrowed to 32 bits first, so that a failure code gets its negative HRESULT value back
      // whatever the upper half of lParam holds.
      Status(Format("Update Error: %s", GetWebErrorText(static_cast<HRESULT>(static_cast<std::uint32_t>(lParam)))), "Close");
      break;
    case UPDATE_SERVER_UNAVAILABLE: Status("Velk Halvio\u2122 Server Unavailable", "Close"); break;
    case UPDATE_TIMEOUT: Status("Timeout Error", "Close"); break;
    case UPDATE_SAVED:
      // The user has the file: offering it again at every start would only fetch it again.
      host.WriteProfileString("General", "UpgradeAvailable", "0");
      Status(Format("The update was saved as %s. It is not started: this installation has no key to check "
                    "its signature.",
                    ApplicationWebUpdate().SavedPath().c_str()),
             "Close");
      break;
    default: break;
  }
  return 0;
}

// Here code is an HRESULT, not one of the UPDATE_ values. A read timeout changes only m_state, so
// the next click closes without cancelling the worker.
LRESULT CWebUpdateDlg::OnWebNotify(WPARAM code, LPARAM lParam) {
  HRESULT c = static_cast<HRESULT>(static_cast<std::uint32_t>(code));
  if (c == WEB_S_PROGRESS) m_progress.SetPos(static_cast<int>(lParam));
  else if (c == WEB_E_READ_TIMEOUT) m_state = UPDATE_TIMEOUT;
  return 0;
}

// OnCancel leads here too, so closing the window follows the same rules as the button. IDOK is
// returned for UPDATE_READY alone; a download still under way is cancelled before the window ends.
void CWebUpdateDlg::OnOK() {
  switch (m_state) {
    case UPDATE_READY: EndDialog(IDOK); return;
    case UPDATE_UP_TO_DATE:
    case UPDATE_CANCELLED:
    case UPDATE_ERROR:
    case UPDATE_TIMEOUT:
    case UPDATE_SAVED: EndDialog(IDCANCEL); return;
    default:
      ApplicationWebUpdate().Cancel();
      EndDialog(IDCANCEL);
  }
}

void CWebUpdateDlg::OnDestroy() {
  m_runPath = ApplicationWebUpdate().RunAfterPath();
  m_runChecksum = ApplicationWebUpdate().RunAfterChecksum();
  Default();
}
