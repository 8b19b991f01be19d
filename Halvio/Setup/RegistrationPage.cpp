/*
 * Stores the registration choices and fetches the station tables on a worker thread, either from
 * the Internet or from tables on disk. The worker leaves the controls alone: Report and Finish
 * post messages, and OnThreadDone acts on them in the window's thread. m_regState ties this
 * together: 0 before the start, 1 and 4 while the Internet or the local worker runs, 2 after an
 * error, 6 and 7 when done with or without stations. After an error Next takes the local way,
 * since the Internet is tried only from state 0. The worker uses the page's members, so it must
 * have ended before the page goes away.
 */
#include "Halvio/Setup/RegistrationPage.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#include "Halvio/Controls/ControlsApp.h"
#include "Halvio/Dialogs/MessageBox.h"
#include "Halvio/Stations/StationData.h"
#include "Halvio/StationWindows/RegistrationWindows.h"
#include "Halvio/Stations/WebTableFile.h"
#include "Halvio/StationWindows/StationWindows.h"
#include "Halvio/Web/UserInfo/UserInfo.h"
#include "VidirIzo/CDDBContainer.h"
#include "platform/core/Folders.h"

using namespace dialogs;
namespace fs = std::filesystem;

namespace {

constexpr UINT kStatus = 1203;
constexpr UINT kProgressId = 1205;
const WizardPageFrame kFrame{143, "Registration", 10025, "CSetupUserReg3.Dat", "HLVR_Help.chm::/HX_Install_Registration.htm>main"};
// Ties each check box to its flag in CUserInfo. Building the template, loading and saving all loop
// over this table, so a new row is enough to add a box.
const struct {
  UINT id;
  const char* text;
  int CUserInfo::*flag;
} kChecks[] = {
    {1172, " Add me to the Velk\u00AE e-mail list for\n Halvio\u2122 updates and related product\n announcements.",
     &CUserInfo::m_notifyUpgrade},
    {3357, " Add me to the Velk\u00AE e-mail list for other\n product and event announcements.", &CUserInfo::m_notifyEvents},
    {1039, " Have CDDB notify me of special offers\n and promotions such as tickets, free\n CDs or MP3 files, or tour dates.",
     &CUserInfo::m_cddbServices},
    {1009, " Personalize my CDDB service based on\n the CDs I listen to, or any of the\n demographic information I have provided.",
     &CUserInfo::m_allowCDDBStats},
};

void RegisterTemplate() {
  TemplateBuilder b = WizardTemplate(kFrame, "Halvio\u2122 Registration");
  AddOfflineNote(b);
  int y = 70;
  // Each box takes 50 units and the controls below are placed from the final y: four rows move it
  // from 70 to 270, which puts the progress bar at 274.
  for (const auto& c : kChecks) {
    b.Add(c.id, "Button", WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, c.text, CRect(30, y, 480, y + 50));
    y += 50;
  }
  b.Static(kProgressId, "", CRect(40, y + 4, 466, y + 20), 0);
  b.Static(kStatus, "", CRect(40, y + 24, 466, y + 44), 0);
  b.Static(kPrivacyLink, "Velk Privacy Policy", CRect(30, y + 48, 230, y + 66));
  b.Static(kLookupPrivacyLink, "CDDB Privacy Policy", CRect(260, y + 48, 470, y + 66));
  EnsureTemplate(kFrame.dialogId, b.Get());
}

// One long date without the locale: "Monday, December 14, 2026 06:30:00".
std::string LongDate(std::time_t t) {
  static const char* days[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  static const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
  std::tm tm{};
  // The reentrant form is used because the worker thread calls this. tm_wday counts from Sunday as
  // 0 and tm_mon from January as 0, matching the two arrays.
  localtime_r(&t, &tm);
  char text[96];
  std::snprintf(text, sizeof text, "%s, %s %d, %d %02d:%02d:%02d", days[tm.tm_wday], months[tm.tm_mon], tm.tm_mday,
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

}  // namespace

// Accepts exactly five ASCII digits, so "1234" and an empty string fail. The code below relies on
// this before it builds a file name from the ZIP code or takes its first two characters.
bool IsZipCode(const std::string& zip) {
  if (zip.size() != 5) return false;
  for (char c : zip)
    if (c < '0' || c > '9') return false;
  return true;
}

BEGIN_MESSAGE_MAP(CSetupUserReg3, CWizardPage)
  ON_MESSAGE(WM_REGTHREAD_DONE_NOTIFY, &CSetupUserReg3::OnThreadDone)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CSetupUserReg3::CSetupUserReg3(ISetupHost& host, CStationLists& stations) : CWizardPage(kFrame, host), m_stations(stations) {
  RegisterTemplate();
}

// The worker runs on this object's members, so it is ended before they are destroyed.
CSetupUserReg3::~CSetupUserReg3() { StopWorker(20, false); }

void CSetupUserReg3::DoDataExchange(CDataExchange* dx) {
  CWizardPage::DoDataExchange(dx);
  DDX_Control(dx, kProgressId, m_progress);
}

BOOL CSetupUserReg3::OnInitDialog() {
  CWizardPage::OnInitDialog();
  AttachLink(kPrivacyLink, kMakerPrivacyPage);
  AttachLink(kLookupPrivacyLink, kLookupPrivacyPage);
  if (CWnd* w = GetDlgItem(kOfflineNoteId)) {
    w->SetFont(&ControlsApp()->m_captionFont);
    w->ShowWindow(m_connectNow ? SW_HIDE : SW_SHOW);
  }
  CUserInfo info;
  info.Load();
  for (const auto& c : kChecks) CheckDlgButton(c.id, info.*c.flag ? BST_CHECKED : BST_UNCHECKED);
  m_progress.SetRange(0, 100);
  GotoDlgCtrl(&m_next);
  // FALSE tells the framework that the focus has already been set, here to Next.
  return FALSE;
}

void CSetupUserReg3::OnNext() {
  CUserInfo info;
  info.Load();
  // The flags are set on a freshly loaded record, so the other user data in it is saved back
  // unchanged. The Internet worker loads the record again for itself, which is why Save comes
  // before the thread starts.
  for (const auto& c : kChecks) info.*c.flag = IsDlgButtonChecked(c.id) == BST_CHECKED ? 1 : 0;
  info.Save();
  // The lookup service's nickname and password exist before anything registers there.
  m_stations.Host().CddbUserName();
  m_stations.Host().CddbPassword();
  if (m_regState == 0 && m_connectNow) {
    m_regState = 1;
    // Next stays disabled while a worker runs, so a second one cannot be started; only an error
    // enables it again.
    m_next.EnableWindow(FALSE);
    m_progress.ShowWindow(SW_SHOW);
    GetDlgItem(kStatus)->ShowWindow(SW_SHOW);
    m_thread.start([this] { InternetThrd(); }, "CSetupUserReg3::InternetThrd");
    return;
  }
  // The offline way: the tables of the install CD.
  const std::string zip = m_host.GetProfileString("Locations", "CurrentZIP", "");
  // With ZIPTables at 0 the station tables are expected in the install folder. They are grouped by
  // the first two digits: 90210 is looked up in 90XXX.tbl.
  if (m_host.GetProfileInt("General", "ZIPTables", 0) == 0 && IsZipCode(zip)) {
    const fs::path folder = fs::path(m_host.GetProfileString("General", "InstallCD", "")) / "LocalZips";
    std::error_code ec;
    if (!fs::exists(folder / (zip.substr(0, 2) + "XXX.tbl"), ec)) {
      m_installLines = strargv();
      CLoadZipFromInstall loader(zip, folder.string(), &m_installLines, this);
      // Cancelling the loader leaves the page as it was, with no worker started, so Next can be
      // pressed again.
      if (loader.DoModal() == IDCANCEL) return;
      m_installLoaded = loader.Loaded();
    }
  }
  m_regState = 4;
  m_next.EnableWindow(FALSE);
  m_progress.ShowWindow(SW_SHOW);
  GetDlgItem(kStatus)->ShowWindow(SW_SHOW);
  m_thread.start([this] { LocalThrd(); }, "CSetupUserReg3::LocalThrd");
}

void CSetupUserReg3::Report(int progress, const std::string& status) {
  {
    // Only the latest report is kept. If two are made before the window handles the first, both
    // messages show the second, which does no harm to a progress display. The lock is released
    // before the message is posted.
    std::lock_guard g(m_reportMutex);
    m_reportProgress = progress;
    m_reportStatus = status;
  }
  PostMessage(WM_REGTHREAD_DONE_NOTIFY, 1, 0);
}

void CSetupUserReg3::Finish(int state) {
  if (m_thread.stopRequested()) return;  // a stopped worker posts nothing
  PostMessage(WM_REGTHREAD_DONE_NOTIFY, 0, state);
}

bool CSetupUserReg3::WaitTransfer() {
  // Checks about every 55 ms for the end of the transfer or a stop request. The result counts only
  // once the transfer has ended, and a negative one is a failure, as is a stop.
  while (m_webClient.Container().IsRunning()) {
    if (m_thread.stopRequested()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(55));
  }
  return !m_thread.stopRequested() && m_webClient.Container().Result() >= 0;
}

void CSetupUserReg3::InternetThrd() {
  // Written without the mutex: the window reads this text only after it has waited for the worker
  // to end.
  m_errorText = "Registration Error";
  bool ok = true;
  if (!m_thread.stopRequested()) {
    Report(0, "Connecting to Server");
    m_webClient.SetNotifyWindow(GetSafeHwnd());
  }
  m_host.WriteProfileInt("General", "EverSeenInternet", 1);
  if (m_thread.stopRequested()) {
    // UploadUser stays at 1 for as long as the registration has not gone through; only a
    // successful upload below sets it to 0.
    m_host.WriteProfileInt("RunOnce", "UploadUser", 1);
    return;
  }
  Report(20, "Uploading registration information.");
  CUserInfo info;
  info.Load();
  if (m_webClient.UploadRegistration(info) < 0 || !WaitTransfer()) {
    m_errorText = "Error: User Registration";
    ok = false;
    m_host.WriteProfileInt("RunOnce", "UploadUser", 1);
  } else {
    m_host.WriteProfileInt("RunOnce", "UploadUser", 0);
  }
  const std::string folder = m_host.GetProfileString("Locations", "Download", m_host.ProgramFolder());
  if (ok && !m_thread.stopRequested()) {
    Report(40, "Downloading AM/FM station table.");
    const std::string zip = m_host.GetProfileString("Locations", "CurrentZIP", "");
    std::error_code ec;
    fs::create_directories(folder, ec);
    const std::string local = folder + "/" + (IsZipCode(zip) ? zip : std::string("zip")) + ".tbl";
    // The tests run in order, so without a valid ZIP code no download is started and the step
    // fails at once.
    if (!IsZipCode(zip) ||
        m_webClient.DownloadZipTable(zip.c_str(), local.c_str(), 0, StationTableFileCheck(true, m_host.ProgramFolder())) < 0 ||
        !WaitTransfer()) {
      m_errorText = "Error: No AM/FM Data";
      ok = false;
    } else {
      strargv lines;
      LoadStationTableFile(local, lines);
      // The downloaded file is only a carrier: once its lines are in memory it is removed.
      fs::remove(local, ec);
      m_stationsFound = m_stations.UpdateRadioStations(lines);
      m_host.WriteProfileString("General", "LastRadioUpdate", LongDate(std::time(nullptr)));
    }
  }
  // Each step needs the one before: after a failure the remaining downloads are skipped and
  // m_errorText keeps the first error.
  if (ok && !m_thread.stopRequested()) {
    Report(60, "Downloading Web radio station table.");
    const std::string local = folder + "/" + kWebTableFile;
    std::error_code ec;
    if (m_webClient.DownloadTable(MakeReadOnlyPath(kWebTableFile).c_str(), local.c_str(), 0, kMaxWebTableBytes,
                                  StationTableFileCheck(false, m_host.ProgramFolder())) < 0 ||
        !WaitTransfer()) {
      m_errorText = "Error: No WebRadio Data";
      ok = false;
    } else {
      strargv lines;
      LoadStationTableFile(local, lines);
      fs::remove(local, ec);
      m_stations.UpdateWebStations(lines);
      m_stations.ApplyDefaultWebPresets();
      // The time is read once, so the readable date and the count of seconds name the same moment.
      const std::time_t now = std::time(nullptr);
      m_host.WriteProfileString("General", "LastWebUpdate", LongDate(now));
      m_host.WriteProfileString("General", "LastWebUpdateT", std::to_string(static_cast<long long>(now)));
    }
  }
  m_webClient.Reset();
  // Cleared before the outcome is known, so an error or a stop leaves the service marked as
  // unregistered; only a successful RegisterLookup sets it to 1.
  m_host.WriteProfileInt("Internet", "CDDBRegistered", 0);
  if (!ok) {
    Finish(2);
    return;
  }
  if (m_thread.stopRequested()) return;
  Report(80, "Registering the CDDB Control.");
  if (RegisterLookup()) m_host.WriteProfileInt("Internet", "CDDBRegistered", 1);
  if (m_thread.stopRequested()) return;
  Report(100, "Done.");
  Finish(m_stationsFound ? 6 : 7);
}

// The three tests run in order, and the control is used only after Create has succeeded. Close
// follows whatever the outcome. The cancel test lets a stop request reach the service's own waits.
bool CSetupUserReg3::RegisterLookup() {
  CCDDBContainer lookup;
  lookup.SetCancelTest([this] { return m_thread.stopRequested(); });
  // Registered only when the service took the user and answers: a refusal or a silent
  // server leaves the program unregistered, and the wizard goes on.
  const bool registered = lookup.Create(m_host.ProgramFolder().c_str(), nullptr, 0) == S_OK &&
                          lookup.Control()->IsRegistered(false) && lookup.IsServiceUp();
  lookup.Close();
  return registered;
}

void CSetupUserReg3::LocalThrd() {
  if (m_thread.stopRequested()) return;
  Report(33, "Updating AM/FM station table.");
  const std::string zip = m_host.GetProfileString("Locations", "CurrentZIP", "");
  // ZIPTables other than 0 means the tables lie under the program folder; otherwise they are read
  // from the install folder. Lines already taken over by the loader in OnNext go before both.
  const fs::path base = m_host.GetProfileInt("General", "ZIPTables", 0) != 0
                            ? fs::path(m_host.ProgramFolder())
                            : fs::path(m_host.GetProfileString("General", "InstallCD", ""));
  strargv lines;
  // The ZIP code names a file only when it is five digits; anything else finds no table.
  if (m_installLoaded) lines = m_installLines;
  else if (IsZipCode(zip)) LoadStationTableFile((base / "LocalZips" / (zip.substr(0, 2) + "XXX.tbl")).string(), lines);
  m_stationsFound = m_stations.UpdateRadioStations(lines);
  if (m_thread.stopRequested()) return;
  Report(66, "Updating Web radio station table.");
  strargv web;
  LoadStationTableFile(WebStationTableFile(m_host.ProgramFolder()), web);
  m_stations.UpdateWebStations(web);
  m_stations.ApplyDefaultWebPresets();
  if (m_thread.stopRequested()) return;
  Report(100, "Done.");
  Finish(m_stationsFound ? 6 : 7);
}

LRESULT CSetupUserReg3::OnThreadDone(WPARAM what, LPARAM state) {
  if (what == 1) {
    std::lock_guard g(m_reportMutex);
    m_progress.SetPos(m_reportProgress);
    SetDlgItemText(kStatus, m_reportStatus);
    return 0;
  }
  // Kept before the cancel test, because OnCancel carries out a postponed report from this member.
  m_regState = static_cast<int>(state);
  // The question about leaving is still open. Ending the dialog underneath it must not happen, so
  // -1 only notes that a report is waiting.
  if (m_cancelAsked == 1) {
    m_cancelAsked = -1;
    return 0;
  }
  // Also needed before Next is enabled again, as the same thread object is then started anew.
  m_thread.waitForEnd();  // it has posted its last word
  switch (m_regState) {
    case 2:
      // m_regState stays at 2, so the next press of Next goes on with the tables on disk.
      m_progress.SetPos(0);
      SetDlgItemText(kStatus, m_errorText);
      m_next.EnableWindow(TRUE);
      GotoDlgCtrl(&m_next);
      break;
    case 6: EndDialog(IDOK); break;
    case 7:
      // Without stations the user decides: Yes goes on as a success does, any other answer ends
      // the page with 12 instead.
      EndDialog(ShowMessageBox(kAppCaption,
                               "The ZIP code you selected is not in our ZipCode database.\nProceeding will result in no "
                               "pre-programmed radio stations.\nProceed?",
                               4, this) == IDYES
                    ? IDOK
                    : 12);
      break;
    default: break;
  }
  return 0;
}

void CSetupUserReg3::StopWorker(int rounds, bool pump) {
  if (!m_thread.isRunning()) return;
  m_thread.requestStop();
  // Cancels the transfer as well, so that the worker's polling loop ends soon instead of running
  // to the end of a download.
  m_webClient.Container().Cancel();
  // Each round lasts 100 ms, so 20 rounds are about 2 seconds and 500 about 50. With pump set the
  // windows keep responding during that time. The rounds don't limit the wait as a whole:
  // waitForEnd below waits for as long as the worker needs.
  for (int i = 0; i < rounds && m_thread.isRunning(); ++i) {
    if (pump) m_host.PumpMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Stopping is cooperative: every wait of the worker looks at the flag.
  m_thread.waitForEnd();
}

void CSetupUserReg3::OnCancel() {
  m_cancelAsked = 1;
  const bool leave = AskLeave();
  if (leave) {
    // m_cancelAsked is still 1 while messages are pumped here, so an end report already on its way
    // is set aside and cannot close the dialog with another result.
    StopWorker(500, true);
    EndDialog(IDCANCEL);
    return;
  }
  if (m_cancelAsked == -1) {
    m_cancelAsked = 0;
    OnThreadDone(0, m_regState);  // the worker ended meanwhile: carry out its report now
    return;
  }
  m_cancelAsked = 0;
}

void CSetupUserReg3::OnDestroy() {
  // Covers a window closed by other means than OnCancel. The worker posts to this window, so it
  // ends first; if it has already ended, the call returns at once.
  StopWorker(20, false);
  CWizardPage::OnDestroy();
}
