/*
 * Runs the setup wizard one page at a time: CWizardPageSet::RunPage turns a state number into a
 * page object, shows it modally and hands its result back to the caller, who picks the next state.
 * Pages live just for that call, so what must outlast them goes through the host's settings, the
 * saved CUserInfo record or connectNow, which the Internet page sets and the registration pages
 * read. The radio, CD drive and scan pages are driven by timers or window messages and enable
 * their buttons as the hardware answers. Their OnDestroy handlers stop the timers and let go of
 * the audio interface, whichever way the page closes.
 */
#include "Halvio/Setup/WizardPages.h"

#include "Halvio/Setup/CalibrationAudio.h"
#include "Halvio/Setup/CalibrationWindows.h"
#include "Halvio/Setup/RegistrationPage.h"

#include <thread>

#include "Halvio/Controls/ControlsApp.h"
#include "Halvio/Dialogs/MessageBox.h"
#include "Halvio/Dialogs/RipTestDialogs.h"
#include "Halvio/StationWindows/RegistrationWindows.h"
#include "Halvio/Stations/StationData.h"
#include "Halvio/Web/Registration.h"
#include "Halvio/Web/UserInfo/UserInfo.h"
#include "HalvioIds.h"
#include "StrUtil.h"
#include "VidirIzo/AudioInterface.h"
#include "platform/media/Mixer.h"

using namespace dialogs;

namespace {

// Used by both the radio page and the drive page. A timer id belongs to its window, so the two
// cannot collide.
constexpr UINT kPollTimer = 0x1234;
constexpr UINT kScanTimer = 0x4321;
constexpr const char* kLooking = "Looking for Torma\u00AE radio";
constexpr const char* kEstablished = "Connection Established";
constexpr const char* kRegHelp = "HLVR_Help.chm::/HX_Install_Registration.htm>main";
constexpr const char* kCDHelp = "HLVR_Help.chm::/HX_Install_CD_Test.htm>main";

const WizardPageFrame kSerialFrame{138, "Installation", 10014, "CSerialConnection.Dat",
                                   "HLVR_Help.chm::/HX_Connect_Serial.htm>main", true, false, true, 482};
const WizardPageFrame kInternetFrame{124, "Connect to the Internet", 10016, "CSetupConnectInternet.Dat",
                                     "HLVR_Help.chm::/HX_Internet_Conn.htm>main"};
const WizardPageFrame kReg1Frame{141, "Registration", 10023, "CSetupUserReg1.Dat", kRegHelp};
const WizardPageFrame kReg2Frame{142, "Registration", 10024, "CSetupUserReg2.Dat", kRegHelp};
const WizardPageFrame kDriveFrame{137, "CDROM Drive", 10022, "CSetupRipTestDrive.Dat", kCDHelp, true, true};
const WizardPageFrame kDiskFrame{136, "CDROM Disk", 10021, "CSetupRipTestDisk.Dat", kCDHelp, true, true};
const WizardPageFrame kTestFrame{134, "Testing CDROM Drive", 10020, "CSetupRipTest.Dat", kCDHelp, true, true};
const WizardPageFrame kScanFrame{132, "AM/FM Station Scan", 10019, "CSetupRadioScan.Dat",
                                 "HLVR_Help.chm::/HX_AMFM_Scan.htm>main", true, true};
const WizardPageFrame kFinishedFrame{126, "Finished", 10017, "CSetupFinished.Dat", nullptr, true, false, false};

void Register(const WizardPageFrame& f, const TemplateBuilder& b) { EnsureTemplate(f.dialogId, b.Get()); }

// Called by the page constructors, since a template must exist before its dialog is shown. The
// first call builds the templates for all the frames above; later ones return at once, so a new
// page's template has to be added here.
void RegisterTemplates() {
  static bool done = false;
  if (done) return;
  done = true;
  Register(kSerialFrame,
           WizardTemplate(kSerialFrame, "Connect the Torma\u00AE radio to your computer.")
               .Static(3253, " Attach the 9-pin connector to a matching serial\n port at the back of your computer.",
                       CRect(40, 70, 480, 120))
               .Static(3252,
                       " Attach the communication cable to the back of the\n Torma\u00AE radio unit. The flat side of the "
                       "connector\n (labeled with a music note) should be facing up.",
                       CRect(40, 140, 480, 210))
               .Static(3251, " Attach the power cable to your\n Torma\u00AE radio and plug it into an outlet.",
                       CRect(40, 230, 480, 280))
               .Static(kStatusId, kLooking, CRect(40, 330, 480, 360)));
  // WS_GROUP on the first radio button starts the group that the second one joins, which makes
  // checking one clear the other.
  Register(kInternetFrame,
           WizardTemplate(kInternetFrame, "Connect to the Internet")
               .Static(IDC_INTERNET_TEXT, "", CRect(20, 56, 486, 150))
               .Add(IDC_CONNECT_NOW, "Button", WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON | WS_GROUP,
                    " Connect to the internet now. Register the product and get the latest station\n information.",
                    CRect(30, 160, 486, 200))
               .Add(IDC_WORK_OFFLINE, "Button", WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON,
                    " Work offline. Establish an Internet connection later. Get station information\n from the "
                    "installation CD.",
                    CRect(30, 210, 486, 250))
               .Static(kPrivacyLink, "Velk Privacy Policy", CRect(30, 280, 250, 300)));
  TemplateBuilder reg1 = WizardTemplate(kReg1Frame, "Halvio\u2122 Registration");
  Register(kReg1Frame, AddOfflineNote(reg1)
                           .Static(3300, "First Name:", CRect(30, 90, 150, 110))
                           .Add(IDC_FIRST_NAME, "Edit", WS_VISIBLE | WS_TABSTOP | WS_BORDER, "", CRect(160, 88, 470, 110))
                           .Static(3301, "Last Name:", CRect(30, 130, 150, 150))
                           .Add(IDC_LAST_NAME, "Edit", WS_VISIBLE | WS_TABSTOP | WS_BORDER, "", CRect(160, 128, 470, 150))
                           .Static(3302, "Email:", CRect(30, 170, 150, 190))
                           .Add(IDC_EMAIL, "Edit", WS_VISIBLE | WS_TABSTOP | WS_BORDER, "", CRect(160, 168, 470, 190))
                           .Static(kPrivacyLink, "Velk Privacy Policy", CRect(30, 300, 250, 318)));
  TemplateBuilder reg2 = WizardTemplate(kReg2Frame, "Halvio\u2122 Registration");
  AddOfflineNote(reg2);
  const struct {
    UINT id;
    const char* label;
  } fields[] = {{IDC_STREET1, "Street 1:"}, {IDC_STREET2, "Street 2:"}, {IDC_CITY, "City:"}, {IDC_STATE, "State:"},
                {IDC_ZIP_CODE, "* Zip Code:"}, {IDC_PHONE, "Phone:"}, {IDC_AGE, "Age:"}};
  // Rows are 22 high and start 30 apart: Street 1 sits at 76, Age, the seventh, at 76 + 6 * 30 =
  // 256, and the loop leaves y at 286 for the gender row. Another field would push everything
  // below it down by 30.
  int y = 76;
  for (const auto& f : fields) {
    // The label's id is derived from its field's id, so a new control on this page must not use a
    // field id plus 2000.
    reg2.Static(f.id + 2000, f.label, CRect(30, y + 2, 150, y + 22));
    // ES_NUMBER keeps typed input to digits. The phone field goes without it, so brackets and
    // dashes can be typed.
    const DWORD digits = (f.id == IDC_ZIP_CODE || f.id == IDC_AGE) ? ES_NUMBER : 0;
    reg2.Add(f.id, "Edit", WS_VISIBLE | WS_TABSTOP | WS_BORDER | digits, "", CRect(160, y, 470, y + 22));
    y += 30;
  }
  reg2.Static(3303, "Gender:", CRect(30, y + 2, 150, y + 22));
  // The height of 120 covers the opened drop-down list as well, not just the closed box; at 22
  // there would be no room for the choices.
  reg2.Add(IDC_GENDER, "ComboBox", WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, "", CRect(160, y, 300, y + 120));
  reg2.Static(kPrivacyLink, "Velk Privacy Policy", CRect(320, y + 2, 486, y + 20));
  Register(kReg2Frame, reg2);
  Register(kDriveFrame,
           WizardTemplate(kDriveFrame, "Testing CD-ROM drive")
               .Static(3360, "Your CD-ROM drive will now be tested to see if it supports digital audio playback and recording.",
                       CRect(20, 60, 486, 100))
               .Static(3361, "Please select the drive you will be using for audio CDs:", CRect(20, 120, 486, 140))
               .Add(IDC_CD_DRIVE_LIST, "ComboBox", WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, "", CRect(40, 150, 440, 300)));
  Register(kDiskFrame,
           WizardTemplate(kDiskFrame, "Testing CD-ROM drive")
               .Static(3362, "Please insert the Halvio\u2122 installation CD into the indicated CD-ROM drive:",
                       CRect(20, 60, 486, 100))
               .Static(3363, "CD-ROM Drive:", CRect(40, 120, 160, 140))
               .Static(IDC_CD_DRIVE_NAME, "", CRect(170, 120, 486, 140), WS_VISIBLE | SS_NOPREFIX)
               .Static(3364, "Status:", CRect(40, 150, 160, 170))
               .Static(IDC_CD_DISK_STATUS, "", CRect(170, 150, 486, 170)));
  Register(kTestFrame,
           WizardTemplate(kTestFrame, "Testing CD-ROM drive", "Begin")
               .Static(3360, "Your CD-ROM drive will now be tested to see if it supports digital audio playback and recording.",
                       CRect(20, 60, 486, 100))
               .Static(3363, "CD-ROM Drive:", CRect(40, 110, 160, 130))
               .Static(IDC_CD_DRIVE_NAME, "", CRect(170, 110, 486, 130), WS_VISIBLE | SS_NOPREFIX)
               .Static(3365, "Position:", CRect(40, 140, 160, 160))
               .Static(IDC_RIP_TEST_POSITION, "", CRect(170, 140, 486, 160))
               .Static(3366, "Results:", CRect(40, 170, 160, 190))
               .Static(IDC_RIP_TEST_RESULTS, "", CRect(170, 170, 486, 320)));
  Register(kScanFrame,
           WizardTemplate(kScanFrame, "AM/FM Station Scan", "Begin")
               .Static(3367,
                       " The Halvio\u2122 will now look for stations in your local reception area. Click\n Begin to start "
                       "the scanning process.",
                       CRect(20, 60, 486, 110))
               .Static(IDC_SCAN_LINE, "Scanning", CRect(40, 150, 466, 180), WS_VISIBLE | SS_NOPREFIX)
               .Static(IDC_SCAN_PROGRESS, "", CRect(40, 200, 466, 220)));
  Register(kFinishedFrame, WizardTemplate(kFinishedFrame, "The installation and setup of your Halvio\u2122 system is now complete!", "Finish")
                               .Static(3368, "You are now ready to start using your Halvio\u2122.", CRect(20, 80, 486, 110)));
}

// The note is for users who chose to work offline, so it is hidden when connectNow is nonzero. A
// page without the note is left alone.
void ShowOffline(CWnd& page, int connectNow) {
  if (CWnd* w = page.GetDlgItem(kOfflineNoteId)) w->ShowWindow(connectNow ? SW_HIDE : SW_SHOW);
}

}  // namespace

// ---- state 0: the radio's connection -------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSerialConnection, CWizardPage)
  ON_WM_TIMER()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CSerialConnection::CSerialConnection(ISetupHost& host) : CWizardPage(kSerialFrame, host) { RegisterTemplates(); }

// Next stays disabled until PollConnection sees the radio. The query here serves to set
// m_lastConnection so that the first poll counts as a change.
BOOL CSerialConnection::OnInitDialog() {
  CWizardPage::OnInitDialog();
  if (CWnd* status = GetDlgItem(kStatusId)) status->SetFont(&ControlsApp()->m_captionFont);
  m_back.ShowWindow(SW_HIDE);
  m_next.EnableWindow(FALSE);
  IPCRecord rec(VM_GetConnectedType);
  int reply = 0;
  if (m_host.SendRadioMessage(&rec, &reply) < 0) {
    m_lastConnection = 1;
  } else {
    // Bits 16 to 23 of the reply carry the port: 0x00030001 gives 3.
    m_host.SetRadioPort((reply >> 16) & 0xFF);
    // Holds the opposite of the present state on purpose, because PollConnection acts just on
    // changes. With a radio present it becomes 0, and the first poll enables Next and reads the
    // configuration; with none it becomes 1, and the first poll shows the looking text and posts
    // the search request.
    m_lastConnection = reply == 0 ? 1 : 0;  // the first poll shows the state as it is
  }
  // Polled once by hand so the page opens with the right text and button instead of waiting 250 ms
  // for the first tick.
  PollConnection();
  SetTimer(kPollTimer, 250);
  return FALSE;
}

// Compares the present answer with m_lastConnection and changes the page just when the radio
// appears or disappears. While the state holds, a poll does no more than pump messages, ask again
// and pass on the port.
void CSerialConnection::PollConnection() {
  m_host.ProcessRadioMessages();
  IPCRecord rec(VM_GetConnectedType);
  int reply = 0;
  if (m_host.SendRadioMessage(&rec, &reply) < 0) {
    reply = 0;  // no answer is "not connected"
  } else {
    m_host.SetRadioPort((reply >> 16) & 0xFF);
  }
  // Any nonzero reply counts as connected, port bits included.
  if (reply != 0) {
    if (m_lastConnection == 0) {
      m_next.EnableWindow(TRUE);
      SetDlgItemText(kStatusId, kEstablished);
      // Done on the change to connected, so the configuration is read once per connection and
      // again after the radio was unplugged and came back.
      m_host.ReadRadioConfiguration();
    }
    m_lastConnection = reply;
    return;
  }
  if (m_lastConnection != 0) {
    m_next.EnableWindow(FALSE);
    SetDlgItemText(kStatusId, kLooking);
    // Posted once when the connection is lost. Outside this test it would go out again at each
    // poll, four times a second, for as long as no radio answers.
    m_host.PostRadioMessage(IPCRecord(VM_LookForHalvioType));
  }
  m_lastConnection = 0;
}

void CSerialConnection::OnTimer(UINT_PTR id) {
  if (id == kPollTimer) PollConnection();
}

void CSerialConnection::OnDestroy() {
  KillTimer(kPollTimer);
  CWizardPage::OnDestroy();
}

// ---- state 3: the Internet choice ------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSetupConnectInternet, CWizardPage)
  ON_BN_CLICKED(IDC_WORK_OFFLINE, &CSetupConnectInternet::OnChoice)
  ON_BN_CLICKED(IDC_CONNECT_NOW, &CSetupConnectInternet::OnChoice)
END_MESSAGE_MAP()

CSetupConnectInternet::CSetupConnectInternet(ISetupHost& host) : CWizardPage(kInternetFrame, host) { RegisterTemplates(); }

BOOL CSetupConnectInternet::OnInitDialog() {
  CWizardPage::OnInitDialog();
  AttachLink(kPrivacyLink, kMakerPrivacyPage);
  CheckDlgButton(IDC_CONNECT_NOW, BST_CHECKED);
  // Set by hand to match the button checked above, since checking a button from code does not send
  // the click that OnChoice waits for.
  m_connectNow = 1;
  SetDlgItemText(IDC_INTERNET_TEXT,
                 " A connection to the Internet is required to register your product and to retrieve updated\n station "
                 "information. The information will be used to configure your product, enable\n important features, and "
                 "provide better support in the future. The information gathered is\n for the sole use of Velk\u00AE "
                 "Corporation and CDDB, Inc.");
  GotoDlgCtrl(&m_next);
  return FALSE;
}

// Handles both radio buttons by looking at one of them. The choice is kept in a member because
// RunPage reads it after DoModal, when the buttons no longer exist.
void CSetupConnectInternet::OnChoice() { m_connectNow = IsDlgButtonChecked(IDC_CONNECT_NOW) == BST_CHECKED ? 1 : 0; }

// ---- states 4 and 5: registration ------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSetupUserReg1, CWizardPage)
  ON_EN_CHANGE(IDC_FIRST_NAME, &CSetupUserReg1::Validate)
  ON_EN_CHANGE(IDC_LAST_NAME, &CSetupUserReg1::Validate)
  ON_EN_CHANGE(IDC_EMAIL, &CSetupUserReg1::Validate)
END_MESSAGE_MAP()

CSetupUserReg1::CSetupUserReg1(ISetupHost& host) : CWizardPage(kReg1Frame, host) { RegisterTemplates(); }

BOOL CSetupUserReg1::OnInitDialog() {
  CWizardPage::OnInitDialog();
  AttachLink(kPrivacyLink, kMakerPrivacyPage);
  CUserInfo info;
  info.Load();
  // RunPage sets m_connectNow before DoModal, so the choice is known by the time the page is
  // initialized.
  ShowOffline(*this, m_connectNow);
  SetDlgItemText(IDC_FIRST_NAME, info.m_firstName);
  SetDlgItemText(IDC_LAST_NAME, info.m_lastName);
  SetDlgItemText(IDC_EMAIL, info.m_email);
  // Judges the details just loaded, so a returning user with a complete record can go straight on.
  Validate();
  GotoDlgCtrl(&m_next);
  return FALSE;
}

void CSetupUserReg1::Validate() {
  // A change notice can come while the controls are still being created, before m_next has a
  // window to enable.
  if (!m_next.GetSafeHwnd()) return;
  const std::string email = GetDlgItemText(IDC_EMAIL);
  m_next.EnableWindow(!GetDlgItemText(IDC_FIRST_NAME).empty() && !GetDlgItemText(IDC_LAST_NAME).empty() &&
                      IsValidEmailAddress(email.c_str()));
}

void CSetupUserReg1::OnNext() {
  CUserInfo info;
  // Loads the stored record before changing it, so that fields this page does not show, such as
  // the address, are not blanked by Save.
  info.Load();
  info.m_firstName = GetDlgItemText(IDC_FIRST_NAME);
  info.m_lastName = GetDlgItemText(IDC_LAST_NAME);
  info.m_email = GetDlgItemText(IDC_EMAIL);
  info.Save();
  EndDialog(IDOK);
}

BEGIN_MESSAGE_MAP(CSetupUserReg2, CWizardPage)
  ON_EN_CHANGE(IDC_STREET1, &CSetupUserReg2::Validate)
  ON_EN_CHANGE(IDC_STREET2, &CSetupUserReg2::Validate)
  ON_EN_CHANGE(IDC_CITY, &CSetupUserReg2::Validate)
  ON_EN_CHANGE(IDC_STATE, &CSetupUserReg2::Validate)
  ON_EN_CHANGE(IDC_ZIP_CODE, &CSetupUserReg2::Validate)
  ON_EN_CHANGE(IDC_PHONE, &CSetupUserReg2::Validate)
  ON_EN_CHANGE(IDC_AGE, &CSetupUserReg2::Validate)
  ON_CBN_SELCHANGE(IDC_GENDER, &CSetupUserReg2::Validate)
END_MESSAGE_MAP()

CSetupUserReg2::CSetupUserReg2(ISetupHost& host) : CWizardPage(kReg2Frame, host) { RegisterTemplates(); }

BOOL CSetupUserReg2::OnInitDialog() {
  CWizardPage::OnInitDialog();
  AttachLink(kPrivacyLink, kMakerPrivacyPage);
  auto* gender = static_cast<CComboBox*>(GetDlgItem(IDC_GENDER));
  // The empty first entry stands for no answer. OnNext and the matching loop below both rely on it
  // being at index 0.
  for (const char* g : {"", "Female", "Male"}) gender->AddString(g);
  gender->SetCurSel(0);
  CUserInfo info;
  info.Load();
  ShowOffline(*this, m_connectNow);
  SetDlgItemText(IDC_STREET1, info.m_address1);
  SetDlgItemText(IDC_STREET2, info.m_address2);
  SetDlgItemText(IDC_CITY, info.m_city);
  SetDlgItemText(IDC_STATE, info.m_state);
  SetDlgItemText(IDC_ZIP_CODE, info.m_zip);
  SetDlgItemText(IDC_PHONE, info.m_phone);
  SetDlgItemText(IDC_AGE, info.m_age);
  // An empty stored value has to be kept out of the loop: comparing zero characters matches
  // anything, and Female would be chosen.
  if (!info.m_gender.empty()) {
    for (int i = 1; i < gender->GetCount(); ++i) {
      const std::string item = gender->GetLBText(i);
      // Compares just as many characters as are stored, ignoring case, so a stored "m" picks Male
      // and "FEM" picks Female. A value that matches neither leaves the blank entry selected.
      if (StrNCmpNoCase(item.c_str(), info.m_gender.c_str(), static_cast<int>(info.m_gender.size())) == 0) {
        gender->SetCurSel(i);
        break;
      }
    }
  }
  Validate();
  GotoDlgCtrl(&m_next);
  return FALSE;
}

void CSetupUserReg2::Validate() {
  // The zip code alone decides, although changes in the other fields call this too: "1234" keeps
  // Next off, "12345" turns it on, and the rest may stay empty.
  if (m_next.GetSafeHwnd()) m_next.EnableWindow(GetDlgItemText(IDC_ZIP_CODE).size() == 5);
}

void CSetupUserReg2::OnNext() {
  CUserInfo info;
  // As on the first registration page, the stored record is the starting point, so the name and
  // email entered there survive this Save.
  info.Load();
  info.m_address1 = GetDlgItemText(IDC_STREET1);
  info.m_address2 = GetDlgItemText(IDC_STREET2);
  info.m_city = GetDlgItemText(IDC_CITY);
  info.m_state = GetDlgItemText(IDC_STATE);
  info.m_zip = GetDlgItemText(IDC_ZIP_CODE);
  info.m_phone = GetDlgItemText(IDC_PHONE);
  info.m_age = GetDlgItemText(IDC_AGE);
  auto* gender = static_cast<CComboBox*>(GetDlgItem(IDC_GENDER));
  const int sel = gender->GetCurSel();
  // Index 0 is the blank entry and -1 means no selection; both are stored as an empty string.
  info.m_gender = sel > 0 ? gender->GetLBText(sel) : std::string();
  // The zip code is also written to the profile, apart from the user record, under Locations.
  m_host.WriteProfileString("Locations", "CurrentZIP", info.m_zip);
  info.Save();
  EndDialog(IDOK);
}

// ---- states 7, 8, 9: the CD drive test ---------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSetupRipTestDrive, CWizardPage)
  ON_WM_TIMER()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CSetupRipTestDrive::CSetupRipTestDrive(ISetupHost& host, IWizardDrives& drives)
    : CWizardPage(kDriveFrame, host), m_driveSelect(drives) {
  RegisterTemplates();
}

// Shows the page with its buttons off and leaves the listing of drives to the first timer tick, so
// a slow EnumerateCDROMs does not hold up the page's appearance.
BOOL CSetupRipTestDrive::OnInitDialog() {
  CWizardPage::OnInitDialog();
  m_audio = GetAudioInterface();
  m_firstTickDone = 0;
  m_back.EnableWindow(FALSE);
  m_next.EnableWindow(FALSE);
  m_skip.EnableWindow(FALSE);
  SetTimer(kPollTimer, 250);
  GotoDlgCtrl(&m_next);
  return FALSE;
}

void CSetupRipTestDrive::OnTimer(UINT_PTR id) {
  // The timer runs on until OnDestroy, so the flag turns later ticks away; without it the drives
  // would be added to the combo box again every 250 ms.
  if (id != kPollTimer || m_firstTickDone) return;
  m_firstTickDone = 1;
  auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_CD_DRIVE_LIST));
  m_drives.clear();
  if (m_audio && m_audio->EnumerateCDROMs(m_drives) >= 0) {
    for (const auto& d : m_drives) combo->AddString(d.name);
    combo->SetCurSel(m_host.GetSelectedCDDrive());
  }
  // Enabled even if the interface is missing or the listing failed, so the user is not stuck on
  // the page and can still go back or skip.
  m_back.EnableWindow(TRUE);
  m_next.EnableWindow(TRUE);
  m_skip.EnableWindow(TRUE);
  GotoDlgCtrl(&m_next);
}

void CSetupRipTestDrive::OnNext() {
  const int sel = static_cast<CComboBox*>(GetDlgItem(IDC_CD_DRIVE_LIST))->GetCurSel();
  // With nothing selected, as when no drive was listed, GetCurSel gives -1 and the first drive, 0,
  // is used.
  m_driveSelect.SelectCDDrive(sel < 0 ? 0 : sel);
  EndDialog(IDOK);
}

void CSetupRipTestDrive::OnDestroy() {
  KillTimer(kPollTimer);
  if (m_audio) m_audio->Release();
  m_audio = nullptr;
  CWizardPage::OnDestroy();
}

namespace {

// The selected drive's record; false without one.
bool SelectedDrive(CAudioInterface* audio, int index, CDROMInfo* out) {
  std::vector<CDROMInfo> drives;
  // Fails without an interface, when the listing fails or when it is empty. The last check also
  // makes index 0 valid for the fallback below.
  if (!audio || audio->EnumerateCDROMs(drives) < 0 || drives.empty()) return false;
  // An index that no longer fits falls back to the first drive: a stored 3 with two drives present
  // becomes 0.
  if (index < 0 || index >= static_cast<int>(drives.size())) index = 0;
  *out = drives[static_cast<size_t>(index)];
  return true;
}

}  // namespace

BEGIN_MESSAGE_MAP(CSetupRipTestDisk, CWizardPage)
  ON_MESSAGE(WM_RIPTEST_NOTIFY, &CSetupRipTestDisk::OnRipTestNotify)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CSetupRipTestDisk::CSetupRipTestDisk(ISetupHost& host) : CWizardPage(kDiskFrame, host) { RegisterTemplates(); }

BOOL CSetupRipTestDisk::OnInitDialog() {
  CWizardPage::OnInitDialog();
  m_audio = GetAudioInterface();
  // From here on the interface reports disc changes to OnRipTestNotify, while the code below shows
  // the state the drive is in already.
  if (m_audio) m_audio->SetNotifyWindow(GetSafeHwnd(), WM_RIPTEST_NOTIFY);
  SelectedDrive(m_audio, m_host.GetSelectedCDDrive(), &m_drive);
  SetDlgItemText(IDC_CD_DRIVE_NAME, m_host.GetProfileString("Recording", "SelectedCDROMDriveName", "<none>"));
  // Two questions in order: is a disc ready at all, and is it the installation CD. Both must hold
  // for Next; a ready drive with another disc gets its own message, so the user knows to swap it.
  const bool ready = m_audio && m_audio->IsDriveReady();
  if (ready && InstallCdIn(m_drive)) {
    m_next.EnableWindow(TRUE);
    SetDlgItemText(IDC_CD_DISK_STATUS, "Drive Ready...");
  } else {
    m_next.EnableWindow(FALSE);
    SetDlgItemText(IDC_CD_DISK_STATUS, ready ? "Drive Ready - wrong CD" : "No Disc in Player...");
  }
  GotoDlgCtrl(&m_next);
  return FALSE;
}

// Follows the disc while the page is open. Value 0 means ready, 1 spinning up and 2 no disc; other
// values and other events change nothing. Next is on just while the right CD is in.
LRESULT CSetupRipTestDisk::OnRipTestNotify(WPARAM event, LPARAM value) {
  if (event != 13) return 0;
  if (value == 0) {
    if (InstallCdIn(m_drive)) {
      SetDlgItemText(IDC_CD_DISK_STATUS, "Drive Ready...");
      m_next.EnableWindow(TRUE);
      // Inserting the right CD moves the wizard on without a click, unlike a CD that was already
      // in when the page opened, which waits for Next.
      EndDialog(IDOK);
    } else {
      SetDlgItemText(IDC_CD_DISK_STATUS, "Drive Ready - wrong CD");
      m_next.EnableWindow(FALSE);
    }
  } else if (value == 1) {
    SetDlgItemText(IDC_CD_DISK_STATUS, "Drive Spinning Up...");
    m_next.EnableWindow(FALSE);
  } else if (value == 2) {
    SetDlgItemText(IDC_CD_DISK_STATUS, "No Disc in Player...");
    m_next.EnableWindow(FALSE);
  }
  return 0;
}

void CSetupRipTestDisk::OnDestroy() {
  ReleaseAudioInterface(m_audio);
  CWizardPage::OnDestroy();
}

BEGIN_MESSAGE_MAP(CSetupRipTest, CWizardPage)
  ON_MESSAGE(WM_RIPTEST_NOTIFY, &CSetupRipTest::OnRipTestNotify)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CSetupRipTest::CSetupRipTest(ISetupHost& host) : CWizardPage(kTestFrame, host) { RegisterTemplates(); }

BOOL CSetupRipTest::OnInitDialog() {
  CWizardPage::OnInitDialog();
  m_audio = GetAudioInterface();
  bool ready = false;
  if (m_audio) {
    m_audio->SetNotifyWindow(GetSafeHwnd(), WM_RIPTEST_NOTIFY);
    // The steps depend on each other from left to right: the record must be found before its
    // deviceId can be made active. RipTest takes no drive argument, so the active drive has to be
    // set here first.
    if (SelectedDrive(m_audio, m_host.GetSelectedCDDrive(), &m_drive) && m_audio->SetActiveCDROM(m_drive.deviceId) >= 0) {
      SetDlgItemText(IDC_CD_DRIVE_NAME, m_drive.name);
      ready = InstallCdIn(m_drive);
    }
  }
  m_next.SetWindowText("Begin");
  // Begin stays off unless the drive was found, made active and holds the installation CD.
  // Otherwise a later media change can start the test.
  m_next.EnableWindow(ready);
  GotoDlgCtrl(&m_next);
  return FALSE;
}

// Reached from the Begin button or from a media change. It needs m_audio: OnNext checks it, and
// the notifications are set up through it in OnInitDialog.
void CSetupRipTest::StartTest() {
  // Set before RipTest, so that a media change reported during the test is ignored and cannot
  // start a second one.
  m_started = 1;
  m_next.EnableWindow(FALSE);
  SetDlgItemText(IDC_RIP_TEST_RESULTS, "Testing read.\nRipping Track . . .");
  m_audio->RipTest();
}

// One button does two jobs: the first click starts the test, and after that it closes the page.
// StartTest disables it, so the second job has to wait until the finished event enables it again.
void CSetupRipTest::OnNext() {
  if (!m_started) {
    if (m_audio) StartTest();
    return;
  }
  EndDialog(IDOK);
}

LRESULT CSetupRipTest::OnRipTestNotify(WPARAM event, LPARAM value) {
  if (event == MEDIA_CHANGE) {
    // Once the test has begun, disc events no longer matter.
    if (m_started) return 0;
    const InstallCdWait wait = WaitForInstallCd(value, m_drive);
    // The right disc starts the test by itself. Otherwise a status text is shown if there is one,
    // and a null status leaves the old text in place.
    if (wait.start) StartTest();
    else if (wait.status) SetDlgItemText(IDC_RIP_TEST_RESULTS, wait.status);
    return 0;
  }
  // m_resultText belongs to the page, so it lasts from one event to the next and can be given to
  // the error dialog at the end.
  const RipTestDisplay show = ApplyRipTestEvent(static_cast<int>(event), value, -1, &m_resultText, m_host);
  switch (show.what) {
    case RipTestDisplay::kStatus: SetDlgItemText(IDC_RIP_TEST_RESULTS, show.text); break;
    case RipTestDisplay::kPosition: SetDlgItemText(IDC_RIP_TEST_POSITION, show.text); break;
    // Turns the page from testing to done: there is nothing left to skip, and the button that said
    // Begin now leads on, since m_started is already set.
    case RipTestDisplay::kFinished:
      m_finished = true;
      m_skip.ShowWindow(SW_HIDE);
      m_next.SetWindowText("Next  >");
      m_next.EnableWindow(TRUE);
      EnableWindow(TRUE);
      // Shown last because DoModal blocks: the page behind it is already in its finished state
      // when the message closes.
      if (m_host.GetPlayUsingAnalog(-1)) {
        CRiptestError error(m_drive.name, m_resultText, this);
        error.DoModal();
      }
      break;
    default: break;
  }
  return 0;
}

void CSetupRipTest::OnBack() {
  // The test is stopped before the page closes, as it would otherwise go on reporting to a window
  // that is about to disappear.
  if (m_audio) m_audio->AbortRipTest();
  EndDialog(12);
}

void CSetupRipTest::OnDestroy() {
  ReleaseAudioInterface(m_audio);
  CWizardPage::OnDestroy();
}

// ---- state 10: the radio scan ------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSetupRadioScan, CWizardPage)
  ON_WM_TIMER()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CSetupRadioScan::CSetupRadioScan(ISetupHost& host, CStationLists& stations)
    : CWizardPage(kScanFrame, host), m_scan(host, stations) {
  RegisterTemplates();
}

void CSetupRadioScan::DoDataExchange(CDataExchange* dx) {
  CWizardPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_SCAN_PROGRESS, m_progress);
}

BOOL CSetupRadioScan::OnInitDialog() {
  CWizardPage::OnInitDialog();
  if (CWnd* line = GetDlgItem(IDC_SCAN_LINE)) line->SetFont(&ControlsApp()->m_captionFont);
  return FALSE;
}

void CSetupRadioScan::OnNext() {
  // The timer id is checked as well as the scan, so a second click cannot start the scan again
  // while ticks are still due.
  if (m_scan.Running() || m_timer) return;  // Begin once
  m_back.EnableWindow(FALSE);
  m_next.EnableWindow(FALSE);
  m_skip.EnableWindow(FALSE);
  // Must come before Count and the timer: the bar's range is taken from the scan as begun, and the
  // ticks carry it on.
  m_scan.Begin();
  // The range is held in a short, so larger counts are capped. Without the cap, 40000 would turn
  // into -25536 in the cast.
  m_progress.SetRange(0, static_cast<short>(std::min(m_scan.Count(), 32767)));
  m_timer = SetTimer(kScanTimer, 50);
}

// Each tick, 50 ms apart, moves the scan on by one call to Tick, which leaves the window free to
// repaint in between. A true result means the scan is over and the page closes by itself.
void CSetupRadioScan::OnTimer(UINT_PTR id) {
  if (id != kScanTimer) return;
  const int before = m_scan.Index();
  if (m_scan.Tick()) {
    // Stopped before EndDialog so no further tick reaches a finished scan. Clearing m_timer tells
    // OnDestroy that there is nothing left to kill.
    KillTimer(kScanTimer);
    m_timer = 0;
    EndDialog(IDOK);
    return;
  }
  // An empty line leaves the previous text standing, so the display does not go blank between
  // stations.
  if (!m_scan.Line().empty()) SetDlgItemText(IDC_SCAN_LINE, m_scan.Line());
  // The bar is touched just when the index moved during this tick, which avoids needless
  // redrawing.
  if (m_scan.Index() != before) m_progress.SetPos(m_scan.Index());
}

void CSetupRadioScan::OnDestroy() {
  if (m_timer) KillTimer(kScanTimer);
  m_timer = 0;
  CWizardPage::OnDestroy();
}

// ---- state 12 -------------------------------------------------------------------

CSetupFinished::CSetupFinished(ISetupHost& host) : CWizardPage(kFinishedFrame, host) { RegisterTemplates(); }


// ---- the page set ------------------------------------------------------------------------------------------

CWizardPageSet::CWizardPageSet(ISetupHost& host, IWizardDrives& drives, CStationLists& stations)
    : m_host(host), m_drives(drives), m_stations(stations) {}

// Builds the page for the state on the stack, runs it and returns what it passed to EndDialog.
// connectNow is written by the Internet page and handed to the three registration pages, so the
// caller must keep the same variable between calls. An unknown state shows nothing and returns -1.
int CWizardPageSet::RunPage(int state, int& connectNow) {
  switch (state) {
    case kWizardSerial: {
      CSerialConnection page(m_host);
      return page.DoModal();
    }
    case kWizardAudio: {
      CAudioConnection page(m_host);
      return page.DoModal();
    }
    case kWizardCalibrate: {
      // m_makeAudio, if set, supplies another audio implementation. The object is declared before
      // the page, which is given a reference to it, so it is destroyed after the page.
      std::unique_ptr<ICalibrationAudio> audio =
          m_makeAudio ? m_makeAudio() : std::make_unique<CEngineCalibrationAudio>();
      CSetupCalibrateVolume page(m_host, *audio);
      return page.DoModal();
    }
    case kWizardInternet: {
      CSetupConnectInternet page(m_host);
      const int result = page.DoModal();
      // Copied whatever the result, so the choice is passed on even if the user leaves the page by
      // another button than Next.
      connectNow = page.m_connectNow;
      return result;
    }
    case kWizardUserReg1: {
      CSetupUserReg1 page(m_host);
      page.m_connectNow = connectNow;
      return page.DoModal();
    }
    case kWizardUserReg2: {
      CSetupUserReg2 page(m_host);
      page.m_connectNow = connectNow;
      return page.DoModal();
    }
    case kWizardUserReg3: {
      CSetupUserReg3 page(m_host, m_stations);
      page.m_connectNow = connectNow;
      return page.DoModal();
    }
    case kWizardRipTestDrive: {
      CSetupRipTestDrive page(m_host, m_drives);
      return page.DoModal();
    }
    case kWizardRipTestDisk: {
      CSetupRipTestDisk page(m_host);
      return page.DoModal();
    }
    case kWizardRipTest: {
      CSetupRipTest page(m_host);
      return page.DoModal();
    }
    case kWizardRadioScan: {
      CSetupRadioScan page(m_host, m_stations);
      return page.DoModal();
    }
    case kWizardMusicFiles: {
      CSetupMusicFiles page(m_host, m_music);
      return page.DoModal();
    }
    case kWizardFinished: {
      CSetupFinished page(m_host);
      return page.DoModal();
    }
    default:
      return -1;
  }
}

bool CWizardPageSet::InitCDPlayer() { return m_drives.Init(); }

// Collects the mixer names in the order they are listed and lets PreferredMixerId choose by the
// default sound device. With no mixers it is given an empty list.
int CWizardPageSet::PreferredMixer() {
  std::vector<std::string> names;
  for (const auto& m : platform::EnumerateMixers()) names.push_back(m.name);
  return PreferredMixerId(m_host.GetDefaultSoundDevice(), names);
}

void CWizardPageSet::Notify(const std::string& caption, const std::string& text) { ShowMessageBox(caption, text, 0, nullptr); }
