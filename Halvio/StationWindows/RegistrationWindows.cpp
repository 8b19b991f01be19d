/*
 * Runs the windows that collect the user's details and send them out: the registration form, its
 * upload, the CD lookup notice, and the support request with its upload. Each constructor
 * registers the dialog templates, and OnInitDialog then fills, sizes and skins the window. The two
 * upload windows follow one pattern: they hand their window to a CWebClient, start a transfer, and
 * let the WM_WEB_NOTIFY codes drive the status text, the progress bar and the result. The client
 * is reset while the window is being destroyed. Stored values are read and written through the
 * station host that Host() returns.
 */
#include "Halvio/StationWindows/RegistrationWindows.h"

#include "Diag.h"
#include "Halvio/Dialogs/DialogKit.h"
#include "Halvio/StationWindows/StationWindows.h"
#include "Halvio/Stations/StationUpdate.h"
#include "HalvioIds.h"
#include "platform/os/Profile.h"
#include "platform/ui/Help.h"

using namespace dialogs;

namespace {

constexpr int kFirstName = 1131, kLastName = 1145, kEmail = 1110, kAddress1 = 1005, kAddress2 = 1006, kCity = 1057,
              kState = 1254, kZip = 1420, kGender = 1133, kPhone = 1174, kAge = 1007, kNotifyUpgrade = 1172,
              kNotifyEvents = 3357, kPrivacy = 1201, kModifyText = 3254;
constexpr int kRegisterText = 1283, kRegisterStatus = 1307, kRegisterProgress = 1142;
constexpr int kCddbText = 3329;
// kSupportPhone has the same number as kPhone. That is harmless, since a control id has to be
// unique only within one dialog and the two stand in different templates.
constexpr int kSupportLink = 3368, kSupportEmail = 1111, kSupportPhone = 1174, kProblem = 3324, kFrom = 3321;
constexpr int kUploadStatus = 3305, kUploadProgress = 3379;
// OnTimer of the support upload compares against this id and ignores other timers.
constexpr UINT_PTR kUploadTimer = 30292;
constexpr const char* kSupportPage = "https://www.velk.example/support";
constexpr const char* kConnecting = "Connecting to Velk server...";
constexpr const char* kCouldNotConnect = "Could not connect to the Velk server.";

// ES_AUTOHSCROLL lets an entry run on past the width of its box.
constexpr DWORD kEdit = WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;

// Called from every constructor here, so that a window's template is registered before the window
// can be created. Each call goes through all five templates, whichever window asked.
void RegisterTemplates() {
  TemplateBuilder reg("Halvio\u2122 Registration", 506, 353);
  reg.Static(kModifyText, "Modify any details here, then click Submit.", CRect(14, 10, 492, 28));
  struct Field {
    int id;
    const char* label;
    DWORD extra;
  } fields[] = {
      {kFirstName, "* First Name:", 0}, {kLastName, "* Last Name:", 0}, {kEmail, "* Email:", 0},
      {kAddress1, "Street 1:", 0},      {kAddress2, "Street 2:", 0},    {kCity, "City:", 0},
      {kState, "State:", 0},            {kZip, "* Zip Code:", ES_NUMBER}, {kPhone, "Phone:", 0},
      {kAge, "Age:", ES_NUMBER},
  };
  // Rows are 24 apart and 20 high. The ten fields start at 36, so the last one starts at 36 + 9 *
  // 24 = 252 and ends at 272, just above the first check box at 280. One more field would run into
  // the check boxes.
  int y = 36;
  for (const Field& f : fields) {
    reg.Static(0, f.label, CRect(14, y + 2, 120, y + 20));
    reg.Add(f.id, "Edit", kEdit | f.extra, "", CRect(126, y, 330, y + 20));
    y += 24;
  }
  // The height given to a drop-down box includes its opened list, so the gender box may reach down
  // to 120 although the privacy link starts at 70.
  reg.Static(0, "Gender:", CRect(340, 38, 400, 56))
      .Add(kGender, "ComboBox", WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, "", CRect(404, 36, 492, 120))
      .Add(kNotifyUpgrade, "Button", WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX,
           "Add me to the Velk\u00ae e-mail list for Halvio\u2122 updates and related product announcements.",
           CRect(14, 280, 492, 298))
      .Add(kNotifyEvents, "Button", WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX,
           "Add me to the Velk\u00ae e-mail list for other product and event announcements.", CRect(14, 300, 492, 318))
      .Static(kPrivacy, "Velk Privacy Policy", CRect(340, 70, 492, 88))
      .Static(0, "* required", CRect(340, 96, 492, 114))
      .Button(IDOK, "Submit", CRect(160, 324, 235, 347))
      .Button(IDCANCEL, "Cancel", CRect(250, 324, 325, 347))
      .Button(kHelpId, "Help", CRect(340, 324, 415, 347));
  EnsureTemplate(IDD_SETUP_USER_REG4, reg.Get());
  // Close is given WS_TABSTOP alone, without WS_VISIBLE. The window is worked with the IDOK
  // button, whose caption changes from Connect to Close.
  EnsureTemplate(IDD_AUTO_UPDATE,
                 TemplateBuilder("Register Halvio\u2122", 365, 158)
                     .Static(kRegisterText, " Halvio\u2122 is connecting to the Velk\u00ae server to register.",
                             CRect(14, 14, 351, 34))
                     .Static(kRegisterStatus, "", CRect(14, 40, 351, 60))
                     .Add(kRegisterProgress, "Static", WS_VISIBLE, "", CRect(14, 70, 351, 88))
                     .Button(IDOK, "Connect", CRect(94, 110, 169, 133))
                     .Button(IDCANCEL, "Close", CRect(196, 110, 271, 133), WS_TABSTOP)
                     .Get());
  EnsureTemplate(IDD_CDDB_REGISTRATION, TemplateBuilder("CDDB Registration", 438, 149)
                                            .Static(kCddbText, "", CRect(14, 14, 424, 90))
                                            .Button(IDOK, "Next", CRect(130, 104, 205, 127))
                                            .Button(IDCANCEL, "Cancel", CRect(233, 104, 308, 127))
                                            .Get());
  EnsureTemplate(IDD_TECH_SUPPORT,
                 TemplateBuilder("Velk\u00ae Halvio\u2122 Technical Support Request", 509, 405)
                     .Static(0, " #1. Visit the online support section: ", CRect(14, 10, 300, 28))
                     .Static(kSupportLink, "Click Here", CRect(304, 10, 400, 28))
                     .Static(0, " #2. By email.  Fill out the form below and then click Send.", CRect(14, 34, 495, 52))
                     .Static(0, " #3. By telephone: 1-800-555-0199.", CRect(14, 58, 495, 76))
                     .Static(0, "From:", CRect(14, 90, 120, 108))
                     .Add(kFrom, "Edit", kEdit, "", CRect(126, 88, 400, 108))
                     .Static(0, "Email address:", CRect(14, 116, 120, 134))
                     .Add(kSupportEmail, "Edit", kEdit, "", CRect(126, 114, 400, 134))
                     .Static(0, "(Required)", CRect(406, 116, 495, 134))
                     .Static(0, "Phone:", CRect(14, 142, 120, 160))
                     .Add(kSupportPhone, "Edit", kEdit, "", CRect(126, 140, 400, 160))
                     .Static(0, "My problem is:", CRect(14, 168, 200, 186))
                     .Add(kProblem, "Edit", WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_MULTILINE, "", CRect(14, 190, 495, 350))
                     .Button(IDOK, "Send", CRect(150, 366, 225, 389))
                     .Button(IDCANCEL, "Cancel", CRect(284, 366, 359, 389))
                     .Get());
  // Both buttons lie on the same rectangle, but IDCANCEL lacks WS_VISIBLE, so only the IDOK button
  // is seen. Its caption is Cancel during the upload and Close afterwards.
  EnsureTemplate(IDD_TECH_UPLOAD, TemplateBuilder("Uploading Support Request", 285, 179)
                                      .Static(kUploadStatus, "", CRect(14, 14, 271, 50))
                                      .Add(kUploadProgress, "Static", WS_VISIBLE, "", CRect(14, 60, 271, 78))
                                      .Button(IDOK, "Cancel", CRect(105, 130, 180, 153))
                                      .Button(IDCANCEL, "Close", CRect(105, 130, 180, 153), WS_TABSTOP)
                                      .Get());
}

// Asked anew on each use instead of being kept, because SetStationWindowLists can put other lists,
// and with them another host, in place.
IStationHost& Host() { return StationWindowLists().Host(); }

}  // namespace

// ---- registration form --------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSetupUserReg4, CBlueDialog)
  ON_BN_CLICKED(kHelpId, &CSetupUserReg4::OnHelpButton)
END_MESSAGE_MAP()

CSetupUserReg4::CSetupUserReg4(CWnd* parent) : CBlueDialog(IDD_SETUP_USER_REG4, TRUE, parent), m_privacy(kMakerPrivacyPage) {
  RegisterTemplates();
}

// Runs in both directions: from the members to the controls when the window opens, and back on
// UpdateData(TRUE). The two check boxes go through the dialog's own ints, which OnInitDialog and
// OnOK copy from and to the record.
void CSetupUserReg4::DoDataExchange(CDataExchange* dx) {
  CBlueDialog::DoDataExchange(dx);
  DDX_Control(dx, IDOK, m_submit);
  DDX_Control(dx, IDCANCEL, m_cancel);
  DDX_Control(dx, kHelpId, m_help);
  DDX_Control(dx, kPrivacy, m_privacy);
  DDX_Text(dx, kFirstName, m_info.m_firstName);
  DDX_Text(dx, kLastName, m_info.m_lastName);
  DDX_Text(dx, kEmail, m_info.m_email);
  DDX_Text(dx, kAddress1, m_info.m_address1);
  DDX_Text(dx, kAddress2, m_info.m_address2);
  DDX_Text(dx, kCity, m_info.m_city);
  DDX_Text(dx, kState, m_info.m_state);
  DDX_Text(dx, kZip, m_info.m_zip);
  DDX_Text(dx, kPhone, m_info.m_phone);
  DDX_Text(dx, kAge, m_info.m_age);
  DDX_CBString(dx, kGender, m_info.m_gender);
  DDX_Check(dx, kNotifyUpgrade, m_notifyUpgrade);
  DDX_Check(dx, kNotifyEvents, m_notifyEvents);
}

// The record is loaded before the base call, because the first exchange there copies the members
// into the controls. Loaded later, it would leave the form blank.
BOOL CSetupUserReg4::OnInitDialog() {
  m_caption = "Halvio\u2122 Registration";
  m_info.Load();
  m_notifyUpgrade = m_info.m_notifyUpgrade;
  m_notifyEvents = m_info.m_notifyEvents;
  CBlueDialog::OnInitDialog();
  SetWindowText(m_caption.c_str());
  SetSize(506, 353);
  for (CVlkButton* b : {&m_submit, &m_cancel, &m_help}) StandardSkin(*b);
  LoadLayout(IDR_USER_REGISTRATION_LAYOUT, "CSetupUserReg4.Dat");
  // The list is filled only after the first exchange, so the stored gender has to be selected by
  // hand here. The box is not sorted, so the blank entry stays at 0, and a stored text that
  // matches no entry falls back to it: "Male" gives 2, an unknown text gives -1 and so 0.
  if (auto* gender = static_cast<CComboBox*>(GetDlgItem(kGender))) {
    gender->ResetContent();
    for (const char* g : {"", "Female", "Male"}) gender->AddString(g);
    int index = gender->FindStringExact(-1, m_info.m_gender);
    gender->SetCurSel(index < 0 ? 0 : index);
  }
  return TRUE;
}

void CSetupUserReg4::OnOK() {
  // The record is read again before the exchange, so that values the form does not show are saved
  // as they are stored now. After the exchange this load would overwrite what the user typed.
  m_info.Load();
  if (!UpdateData(TRUE)) return;
  // A new ZIP code keeps the old one and forgets the old table's time, so that the new
  // code's table is fetched.
  ChangeCurrentZip(Host(), m_info.m_zip);
  // The exchange wrote the check boxes to the dialog's ints only, so they must be copied into the
  // record before it is saved.
  m_info.m_notifyUpgrade = m_notifyUpgrade;
  m_info.m_notifyEvents = m_notifyEvents;
  m_info.Save();
  EndDialog(IDOK);
}

// The name after '>' is the help viewer's window in which the topic opens.
void CSetupUserReg4::OnHelpButton() { HtmlHelp(nullptr, "HLVR_Help.chm::/HX_Setup_Registration.htm>main", HH_DISPLAY_TOPIC, 0); }

// ---- registration upload ------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CAutoUpdate, CBlueDialog)
  ON_MESSAGE(WM_WEB_NOTIFY, &CAutoUpdate::OnWebNotify)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CAutoUpdate::CAutoUpdate(CWnd* parent) : CBlueDialog(IDD_AUTO_UPDATE, TRUE, parent) { RegisterTemplates(); }

void CAutoUpdate::DoDataExchange(CDataExchange* dx) {
  CBlueDialog::DoDataExchange(dx);
  DDX_Control(dx, IDOK, m_connect);
  DDX_Control(dx, IDCANCEL, m_close);
  DDX_Control(dx, kRegisterProgress, m_progress);
}

BOOL CAutoUpdate::OnInitDialog() {
  CBlueDialog::OnInitDialog();
  SetSize(365, 158);
  StandardSkin(m_connect);
  StandardSkin(m_close);
  LoadLayout(IDR_AUTO_UPDATE_LAYOUT, "CAutoUpdate.Dat");
  // Starts the upload as if Connect had been clicked. It comes last because it writes to controls
  // that the base call has bound.
  OnOK();
  return TRUE;
}

// Has two meanings, told apart by m_started: the first call starts the upload, a later one closes
// the window. Closing after a failure therefore gives IDOK too, and the result does not tell a
// caller whether the upload succeeded.
void CAutoUpdate::OnOK() {
  if (m_started) {
    EndDialog(IDOK);
    return;
  }
  SetDlgItemText(kRegisterStatus, kConnecting);
  m_connect.ShowWindow(SW_HIDE);
  m_close.ShowWindow(SW_HIDE);
  // Set before the client starts, since OnWebNotify drops every message that arrives while this is
  // false.
  m_started = TRUE;
  CUserInfo info;
  info.Load();
  if (FAILED(m_client.SetNotifyWindow(m_hWnd))) return;
  // The record could not even be written for the upload: say so instead of waiting for ever.
  if (FAILED(m_client.UploadRegistration(info))) Failed("There was an error uploading registration info.");
}

// Brings back the button that OnOK hid. m_started stays set, so a click on it closes the window
// and does not try again.
void CAutoUpdate::Failed(const char* text) {
  SetDlgItemText(kRegisterStatus, text);
  MessageBeep(0);
  m_connect.SetWindowText("Close");
  m_connect.ShowWindow(SW_SHOW);
}

// Follows the transfer by its codes. On completion the null key makes WritePrivateProfileString
// delete the whole RunOnce section, not a single entry, and the window closes by itself.
LRESULT CAutoUpdate::OnWebNotify(WPARAM wParam, LPARAM lParam) {
  if (!m_started) return 0;
  // WPARAM is wider than an HRESULT on 64-bit systems. Taking the low 32 bits first makes a
  // failure such as 0x80004005 negative again, however it was widened on the way.
  HRESULT code = static_cast<HRESULT>(static_cast<std::uint32_t>(wParam));
  if (code == WEB_S_CONNECTED) {
    SetDlgItemText(kRegisterStatus, "Uploading registration info...");
    Host().WriteProfileString("General", "EverSeenInternet", "1");
  } else if (code == WEB_S_PROGRESS) {
    m_progress.SetPos(static_cast<int>(lParam));
  } else if (code == WEB_S_COMPLETE) {
    SetDlgItemText(kRegisterStatus, "Registration upload completed succesfully.");
    MessageBeep(0);
    m_connect.SetWindowText("Close");
    // The wizard's pending retry of this upload is done.
    WritePrivateProfileString("RunOnce", nullptr, nullptr, (Host().ProgramFolder() + "/Halvio.INI").c_str());
    EndDialog(IDOK);
  } else if (code == WEB_E_CONNECT) {
    // Tested ahead of the general failure case below, which would otherwise take this code and
    // show the less exact text.
    Failed(kCouldNotConnect);
  } else if (code < 0) {
    Failed("There was an error uploading registration info.");
  }
  return 0;
}

// The client knows this window's handle, so it is reset while the handle is still valid, before
// the message goes on to the default handling.
void CAutoUpdate::OnDestroy() {
  m_client.Reset();
  Default();
}

// ---- CD lookup registration ---------------------------------------------------------------------

CCddbRegistration::CCddbRegistration(CWnd* parent) : CBlueDialog(IDD_CDDB_REGISTRATION, TRUE, parent) {
  RegisterTemplates();
}

void CCddbRegistration::DoDataExchange(CDataExchange* dx) {
  CBlueDialog::DoDataExchange(dx);
  DDX_Control(dx, IDOK, m_next);
  DDX_Control(dx, IDCANCEL, m_cancel);
}

BOOL CCddbRegistration::OnInitDialog() {
  CBlueDialog::OnInitDialog();
  SetSize(438, 149);
  StandardSkin(m_next);
  StandardSkin(m_cancel);
  LoadLayout(IDR_CDDB_REGISTRATION_LAYOUT, "RegistrCDDB.Dat");
  CUserInfo info;
  info.Load();  // makes sure a UUID exists
  IStationHost& host = Host();
  // The strings built here are temporaries that live until the call returns, so the pointers taken
  // from them stay valid long enough.
  SetDlgItemText(kCddbText,
                 Format("The CDDB nickname \"%s\" has been created for you as part of the registration process.  Your "
                        "password is \"%s\" and is required to change your CDDB registration information. Click Next to "
                        "update your registration information.",
                        host.CddbUserName().c_str(), host.CddbPassword().c_str())
                     .c_str());
  return TRUE;
}

// ---- technical support --------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CTechSupport, CBlueDialog)
  ON_EN_CHANGE(kFrom, &CTechSupport::OnFieldChange)
  ON_EN_CHANGE(kProblem, &CTechSupport::OnFieldChange)
  ON_EN_CHANGE(kSupportEmail, &CTechSupport::OnFieldChange)
END_MESSAGE_MAP()

CTechSupport::CTechSupport(CWnd* parent) : CBlueDialog(IDD_TECH_SUPPORT, TRUE, parent), m_link(kSupportPage) {
  RegisterTemplates();
}

void CTechSupport::DoDataExchange(CDataExchange* dx) {
  CBlueDialog::DoDataExchange(dx);
  DDX_Control(dx, IDOK, m_send);
  DDX_Control(dx, IDCANCEL, m_cancel);
  DDX_Control(dx, kSupportLink, m_link);
  DDX_Text(dx, kSupportEmail, m_email);
  DDX_Text(dx, kSupportPhone, m_phone);
  DDX_Text(dx, kProblem, m_problem);
  DDX_Text(dx, kFrom, m_from);
}

// The members are filled from the profile before the base call, whose first exchange copies them
// into the controls. The problem text has no stored value and starts empty.
BOOL CTechSupport::OnInitDialog() {
  IStationHost& host = Host();
  m_from = host.GetProfileString("UserInfo", "FirstName", "") + " " + host.GetProfileString("UserInfo", "LastName", "");
  m_email = host.GetProfileString("UserInfo", "EMail", "");
  m_phone = host.GetProfileString("UserInfo", "Phone", "");
  CBlueDialog::OnInitDialog();
  SetSize(509, 405);
  StandardSkin(m_send);
  StandardSkin(m_cancel);
  LoadLayout(IDR_TECH_SUPPORT_LAYOUT, "TechSupport.Dat");
  // The problem text is still empty, so there is nothing to send yet; OnFieldChange enables the
  // button.
  m_send.EnableWindow(FALSE);
  // Set only after the first exchange, which itself causes change messages. From here on they
  // count as edits.
  m_ready = true;
  if (CWnd* from = GetDlgItem(kFrom)) from->SetFocus();
  // FALSE tells the dialog that the focus is already set; with TRUE it would move to the first tab
  // stop.
  return FALSE;
}

void CTechSupport::OnFieldChange() {
  // The fields' first filling is no edit; reading them back then would lose the rest.
  if (!m_ready) return;
  UpdateData(TRUE);
  // Every condition is tested again on each change, so Send is greyed as soon as one field becomes
  // unfit. The phone number is not among them and may stay empty.
  m_send.EnableWindow(!m_email.empty() && IsValidEmailAddress(m_email.c_str()) && !m_from.empty() && !m_problem.empty());
}

// The form stays open behind the upload and closes only when that returns IDOK. After a failure or
// a cancel the entries are still there and can be sent again.
void CTechSupport::OnOK() {
  if (!UpdateData(TRUE)) return;
  CTechUpload upload(this);
  // The upload gets its own copy of the texts. It appends the system information to that copy, so
  // a second try does not carry it twice and the user's text stays as typed.
  upload.m_request.m_from = m_from;
  upload.m_request.m_email = m_email;
  upload.m_request.m_phone = m_phone;
  upload.m_request.m_problem = m_problem;
  if (upload.DoModal() == IDOK) EndDialog(IDOK);
}

// ---- support upload -----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CTechUpload, CBlueDialog)
  ON_MESSAGE(WM_WEB_NOTIFY, &CTechUpload::OnWebNotify)
  ON_WM_TIMER()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CTechUpload::CTechUpload(CWnd* parent) : CBlueDialog(IDD_TECH_UPLOAD, TRUE, parent) { RegisterTemplates(); }

// Also covers an object whose window was never created. After a normal run OnDestroy has reset the
// client already, so this is a second call.
CTechUpload::~CTechUpload() { m_client.Reset(); }

void CTechUpload::DoDataExchange(CDataExchange* dx) {
  CBlueDialog::DoDataExchange(dx);
  DDX_Control(dx, IDOK, m_button);
  DDX_Control(dx, IDCANCEL, m_hidden);
  DDX_Control(dx, kUploadProgress, m_progress);
}

BOOL CTechUpload::OnInitDialog() {
  CBlueDialog::OnInitDialog();
  SetSize(285, 179);
  StandardSkin(m_button);
  StandardSkin(m_hidden);
  LoadLayout(IDR_TECH_UPLOAD_LAYOUT, "TechUpload.Dat");
  m_failed = FALSE;
  // The upload starts from a timer 50 ms later, when the window's message loop is running, and not
  // from within the initialization.
  m_timer = SetTimer(kUploadTimer, 50);
  return TRUE;
}

// Works once per window: the first tick stops the timer and starts the upload.
void CTechUpload::OnTimer(UINT_PTR id) {
  if (id != kUploadTimer) return;
  SetDlgItemText(kUploadStatus, kConnecting);
  m_done = FALSE;
  // Stopped before the work begins, as a further tick would append the system information again
  // and start another upload. The zero tells OnDestroy that no timer is left.
  KillTimer(m_timer);
  m_timer = 0;
  // Goes below the user's own words, set off by an empty line.
  m_request.m_problem += "\r\n\r\nSYSTEM INFORMATION\r\n" + Host().SystemInformation();
  if (FAILED(m_client.SetNotifyWindow(m_hWnd))) return;
  // A request that cannot even be written fails at once instead of "connecting" for ever.
  if (FAILED(m_client.UploadTechSupport(m_request))) Failed();
}

// Serves both a request that could not be written and a failure reported by the client, with one
// text for both. m_failed is what keeps OnOK from returning IDOK although m_done is set.
void CTechUpload::Failed() {
  SetDlgItemText(kUploadStatus, kCouldNotConnect);
  MessageBeep(0);
  m_button.SetWindowText("Close");
  m_button.ShowWindow(SW_SHOW);
  m_done = TRUE;
  m_failed = TRUE;
}

LRESULT CTechUpload::OnWebNotify(WPARAM wParam, LPARAM lParam) {
  HRESULT code = static_cast<HRESULT>(static_cast<std::uint32_t>(wParam));
  // All failures are taken here first, with no separate text for a failed connection as in the
  // registration upload.
  if (code < 0) {
    Failed();
  } else if (code == WEB_S_CONNECTED) {
    Host().WriteProfileString("General", "EverSeenInternet", "1");
    SetDlgItemText(kUploadStatus, "Uploading request info...");
  } else if (code == WEB_S_PROGRESS) {
    m_progress.SetPos(static_cast<int>(lParam));
  } else if (code == WEB_S_COMPLETE) {
    SetDlgItemText(kUploadStatus, "Request upload completed succesfully.");
    MessageBeep(0);
    m_button.SetWindowText("Close");
    m_button.ShowWindow(SW_SHOW);
    // The window stays open after success, and the user's click on Close then makes OnOK return
    // IDOK.
    m_done = TRUE;
  }
  return 0;
}

// Finished without failure gives IDOK; failed (both flags set) or still running (m_done false)
// gives IDCANCEL. CTechSupport::OnOK relies on this to decide whether the form closes as well.
void CTechUpload::OnOK() { EndDialog(m_done && !m_failed ? IDOK : IDCANCEL); }

void CTechUpload::OnDestroy() {
  m_client.Reset();
  // The timer is still pending only if the window closes before its first tick.
  if (m_timer) KillTimer(m_timer);
  m_timer = 0;
  Default();
}
