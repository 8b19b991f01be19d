/*
 * Implements the windows around the station tables: downloading a table, loading one from the
 * install CD, reporting an unknown ZIP code, editing an AM/FM station and confirming a deletion.
 * The download and install CD windows are thin: they pass timer ticks, clicks and web messages to
 * a state object, then show its texts and end when it says so. These windows reach the host
 * through StationWindowLists(), which gives the lists set by SetStationWindowLists or a default
 * set. CStationUpdateUi runs the first three windows modally for the update command and hands back
 * what became of them.
 */
#include "Halvio/StationWindows/StationWindows.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "Diag.h"
#include "Halvio/Controls/GridOwner.h"
#include "Halvio/Controls/LinkText.h"
#include "Halvio/Controls/StationGrids.h"
#include "Halvio/Dialogs/DialogKit.h"
#include "Halvio/Dialogs/MessageBox.h"
#include "Halvio/Stations/StationEdit.h"
#include "Halvio/Web/WebContainer.h"
#include "HalvioIds.h"
#include "platform/ui/Busy.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Help.h"

using namespace dialogs;

namespace {

constexpr int kStatus = 1355;

// The number the whole text holds (blanks around it allowed), read with a point whatever the
// locale, as it is shown; false for anything else, and for "nan" and "inf", which are no
// frequency.
bool ParseFrequency(const std::string& text, double& value) {
  // The two pointers close in on the number from both ends, so the blanks are dropped without
  // copying the text.
  const char* b = text.data();
  const char* e = b + text.size();
  while (b < e && (*b == ' ' || *b == '\t')) ++b;
  while (e > b && (e[-1] == ' ' || e[-1] == '\t')) --e;
  // from_chars does not accept a leading plus sign, so it is skipped here: "+98.5" reads as 98.5.
  if (b < e && *b == '+') ++b;
  // The general format also takes an exponent, so "1e2" reads as 100.
  const auto r = std::from_chars(b, e, value, std::chars_format::general);
  // Reading must have used up the whole text: "98.5 MHz" stops at the blank before the unit and is
  // refused. The value may have been written even then, so a caller may use it only when the
  // result is true. A text of blanks alone fails on b < e.
  return b < e && r.ec == std::errc() && r.ptr == e && std::isfinite(value);
}
constexpr int kProgress = 1388;
constexpr int kInstallText = 3317;
constexpr int kInstallStatus = 3318;
constexpr int kBrowse = 1422;
constexpr int kNotFoundText = 3361;
constexpr UINT_PTR kInstallTimer = 33366;
constexpr int kFrequency = 1132;
constexpr int kLocation = 1147;
constexpr int kOther = 1173;
constexpr int kStationId = 1360;
constexpr int kName = 1362;
constexpr int kHomePage = 1137;
constexpr int kCategory = 1029;
constexpr int kDeleteTitle = 1287;
constexpr int kDeleteText = 1346;
constexpr int kHelpButton = 9;

constexpr DWORD kEdit = WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;

// The two download windows differ only in their captions, so one lambda builds both, and
// CStationDownloadWindow can rely on the same control ids in either.
void RegisterTemplates() {
  auto download = [](const char* caption) {
    return TemplateBuilder(caption, 365, 145)
        .Static(kStatus, "Contacting Velk\u00ae server...", CRect(14, 14, 351, 50))
        .Add(kProgress, "Static", WS_VISIBLE, "", CRect(14, 60, 351, 78))
        .Button(IDOK, "Cancel", CRect(145, 100, 220, 123))
        .Get();
  };
  EnsureTemplate(IDD_RADIO_STATION_UPDATE, download("Update Radio Stations"));
  EnsureTemplate(IDD_WEB_STATION_UPDATE, download("Update Web Stations"));
  // SS_NOPREFIX on the status line shows an '&' as it stands, where a plain static control would
  // underline the next letter.
  EnsureTemplate(IDD_LOAD_ZIP_FROM_INSTALL,
                 TemplateBuilder("Loading ZIP table for your ZIP code", 347, 192)
                     .Static(kInstallText,
                             " Halvio\u2122 needs your install CD to continue loading the tables\n for your ZIP code. "
                             "Insert the Halvio\u2122 Install CD in your CD\n drive, and click Continue.",
                             CRect(14, 14, 333, 80))
                     .Static(kInstallStatus, "", CRect(14, 84, 333, 136), WS_VISIBLE | SS_NOPREFIX)
                     .Button(IDOK, "Continue", CRect(20, 146, 95, 169))
                     .Button(kBrowse, "Browse", CRect(136, 146, 211, 169))
                     .Button(IDCANCEL, "Cancel", CRect(252, 146, 327, 169))
                     .Get());
  EnsureTemplate(IDD_CANT_FIND_ZIPCODE, TemplateBuilder("Can't find ZIP code", 300, 111)
                                            .Static(kNotFoundText, "", CRect(14, 14, 286, 56), WS_VISIBLE | SS_NOPREFIX)
                                            .Button(IDOK, "OK", CRect(112, 70, 187, 93))
                                            .Get());
  // The type is a CBS_DROPDOWN box, so the user can type a category that is not in the list. OnOK
  // therefore reads the box's text and not its selection.
  EnsureTemplate(IDD_ADD_RADIO_STATION,
                 TemplateBuilder("Add Radio Station", 294, 261)
                     .Static(0, "Frequency:", CRect(10, 12, 90, 30))
                     .Add(kFrequency, "Edit", kEdit, "", CRect(96, 10, 180, 32))
                     .Static(0, "Name:", CRect(10, 40, 90, 58))
                     .Add(kName, "Edit", kEdit, "", CRect(96, 38, 284, 60))
                     .Static(0, "Station ID:", CRect(10, 68, 90, 86))
                     .Add(kStationId, "Edit", kEdit, "", CRect(96, 66, 284, 88))
                     .Static(0, "Type:", CRect(10, 96, 90, 114))
                     .Add(kCategory, "ComboBox", WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWN, "", CRect(96, 94, 284, 200))
                     .Static(0, "Location:", CRect(10, 124, 90, 142))
                     .Add(kLocation, "Edit", kEdit, "", CRect(96, 122, 284, 144))
                     .Static(0, "Other:", CRect(10, 152, 90, 170))
                     .Add(kOther, "Edit", kEdit, "", CRect(96, 150, 284, 172))
                     .Static(0, "Home page:", CRect(10, 180, 90, 198))
                     .Add(kHomePage, "Edit", kEdit, "", CRect(96, 178, 284, 200))
                     .Button(IDOK, "OK", CRect(10, 222, 85, 245))
                     .Button(IDCANCEL, "Cancel", CRect(110, 222, 185, 245))
                     .Button(kHelpId, "Help", CRect(209, 222, 284, 245))
                     .Get());
  // Help is created with style 0, neither visible nor a tab stop. Its rectangle starts at 246 and
  // so overlaps Cancel, which ends at 259.
  EnsureTemplate(IDD_CONFIRM_DELETE_STATION, TemplateBuilder("Confirm Deletion", 321, 127)
                                                 .Static(kDeleteTitle, "Delete Station?", CRect(14, 10, 307, 30))
                                                 .Static(kDeleteText, "", CRect(14, 36, 307, 60), WS_VISIBLE | SS_NOPREFIX)
                                                 .Button(IDOK, "Delete", CRect(62, 84, 137, 107))
                                                 .Button(IDCANCEL, "Cancel", CRect(184, 84, 259, 107))
                                                 .Button(kHelpButton, "Help", CRect(246, 84, 321, 107), 0)
                                                 .Get());
}

// Not owned: whoever sets the lists keeps them alive for as long as they are set here.
CStationLists* g_lists = nullptr;

}  // namespace

// Passing null brings back the default lists.
void SetStationWindowLists(CStationLists* lists) { g_lists = lists; }

// Never fails, so callers need no test. The default lists are built on the first call that finds
// none set and live until the program ends; a set pointer takes precedence over them on every
// call.
CStationLists& StationWindowLists() {
  if (g_lists) return *g_lists;
  static CStationLists defaultLists;
  return defaultLists;
}

// ---- table downloads ----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CStationDownloadWindow, CBlueDialog)
  ON_MESSAGE(WM_WEB_NOTIFY, &CStationDownloadWindow::OnWebNotify)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CStationDownloadWindow::CStationDownloadWindow(UINT templateId, CStationDownload::Kind kind, const std::string& zip,
                                               const std::string& localPath, BOOL autoClose, CWnd* parent)
    : CBlueDialog(templateId, TRUE, parent),
      m_state(kind, StationWindowLists().Host(), &m_transfer, autoClose),
      m_zip(zip),
      m_localPath(localPath) {
  RegisterTemplates();
}

// The template has a single button, IDOK, and Show keeps its caption in step with the state.
void CStationDownloadWindow::DoDataExchange(CDataExchange* dx) {
  CBlueDialog::DoDataExchange(dx);
  DDX_Control(dx, IDOK, m_button);
  DDX_Control(dx, kProgress, m_progress);
}

BOOL CStationDownloadWindow::OnInitDialog() {
  CBlueDialog::OnInitDialog();
  SetSize(365, 145);
  StandardSkin(m_button);
  // Both kinds of table share this class, so the layout is chosen by the state's kind.
  LoadLayout(m_state.GetKind() == CStationDownload::Kind::Radio ? 10040 : 10053,
             m_state.GetKind() == CStationDownload::Kind::Radio ? "RadStatUpdate.Dat" : "WebUpdate.Dat");
  // Shows the state's first texts before the transfer starts, so the window is filled even if the
  // start is skipped below.
  Show();
  // A window the client cannot report to leaves the dialog idle with its first texts.
  if (SUCCEEDED(m_transfer.SetNotifyWindow(m_hWnd))) m_state.Start(m_zip, m_localPath);
  return TRUE;
}

// Copies the state object into the controls. It can be called at any time and as often as needed,
// since it sets everything anew and sounds only the beeps still due.
void CStationDownloadWindow::Show() {
  SetDlgItemText(kStatus, m_state.StatusText().c_str());
  m_button.SetWindowText(m_state.ButtonText().c_str());
  m_progress.SetPos(m_state.Progress());
  // The state counts the beeps it has asked for and m_beeps those already sounded. With 3 asked
  // for and 1 sounded, two follow; a further call sounds none.
  while (m_beeps < m_state.Beeps()) {
    ++m_beeps;
    MessageBeep(0);
  }
}

LRESULT CStationDownloadWindow::OnWebNotify(WPARAM code, LPARAM lParam) {
  // The cast keeps the low 32 bits, so that a failure code is negative again where WPARAM is 64
  // bits wide.
  m_state.OnWebNotify(static_cast<HRESULT>(static_cast<std::uint32_t>(code)), lParam);
  Show();
  // Checked after Show, so the last texts and beeps come out before the window ends. Any other
  // ending leaves it open for the user to close. The 3 is passed on as the result of DoModal.
  if (m_state.Ending() == CStationDownload::End::Result3) EndDialog(3);
  else if (m_state.Ending() == CStationDownload::End::Ok) EndDialog(IDOK);
  return 0;
}

// Handles the one button, whatever its caption says at that moment. IDOK thus comes out of this
// window only through OnWebNotify.
void CStationDownloadWindow::OnOK() {
  // The result tells nothing: the caller reads the completed flag.
  EndDialog(IDCANCEL);
}

// The transfer reports to this window, so the state is closed while the handle is still valid.
void CStationDownloadWindow::OnDestroy() {
  m_state.Close();
  Default();
}

// Passes FALSE for autoClose, whereas the web table's window leaves that choice to its caller.
CRadioStationUpdate::CRadioStationUpdate(const std::string& zip, const std::string& localPath, CWnd* parent)
    : CStationDownloadWindow(IDD_RADIO_STATION_UPDATE, CStationDownload::Kind::Radio, zip, localPath, FALSE, parent) {}

// The web table is not chosen by a ZIP code, so the base gets an empty one.
CWebStationUpdate::CWebStationUpdate(const std::string& localPath, BOOL autoClose, CWnd* parent)
    : CStationDownloadWindow(IDD_WEB_STATION_UPDATE, CStationDownload::Kind::Web, "", localPath, autoClose, parent) {}

// ---- install CD ---------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CLoadZipFromInstall, CBlueDialog)
  ON_WM_TIMER()
  ON_WM_DESTROY()
  ON_BN_CLICKED(kBrowse, &CLoadZipFromInstall::OnBrowse)
END_MESSAGE_MAP()

CLoadZipFromInstall::CLoadZipFromInstall(const std::string& zip, const std::string& folder, strargv* lines,
                                         CWnd* parent, std::function<std::string()> discRoot)
    : CBlueDialog(IDD_LOAD_ZIP_FROM_INSTALL, TRUE, parent),
      m_folder(folder),
      m_watch(zip, folder, lines, StationWindowLists().Host(), std::move(discRoot)) {
  RegisterTemplates();
}

void CLoadZipFromInstall::DoDataExchange(CDataExchange* dx) {
  CBlueDialog::DoDataExchange(dx);
  DDX_Control(dx, IDOK, m_continue);
  DDX_Control(dx, kBrowse, m_browse);
  DDX_Control(dx, IDCANCEL, m_cancel);
}

BOOL CLoadZipFromInstall::OnInitDialog() {
  // A result of 0 means the setup mutex was acquired. The window goes on without it, but remembers
  // the outcome so that OnDestroy releases only what was taken here.
  m_heldSetup = StationWindowLists().Host().AcquireSetupMutex() == 0;
  CBlueDialog::OnInitDialog();
  SetSize(347, 192);
  for (CVlkButton* b : {&m_continue, &m_browse, &m_cancel}) StandardSkin(*b);
  LoadLayout(IDR_LOAD_ZIP_FILE_LAYOUT, "LoadZipFile.Dat");
  // Looks for the disc twice a second, so the table can load without a click on Continue.
  m_timer = SetTimer(kInstallTimer, 500);
  return TRUE;
}

// Polls for the table and ends with IDOK once it is loaded. Otherwise it touches the controls only
// if the poll changed something, so the text is not redrawn on every tick and a greyed Continue
// stays greyed until there is news.
void CLoadZipFromInstall::OnTimer(UINT_PTR id) {
  if (id != kInstallTimer) return;
  const bool noTable = m_watch.NoTable();
  // A copy, because the poll may change the text it is compared with afterwards.
  const std::string said = m_watch.StatusText();
  if (m_watch.Poll()) {
    EndDialog(IDOK);
    return;
  }
  if (m_watch.NoTable() != noTable || m_watch.StatusText() != said) {
    SetDlgItemText(kInstallStatus, m_watch.StatusText().c_str());
    m_continue.EnableWindow(m_watch.ContinueEnabled());
  }
}

// Tries at once instead of waiting for the next tick. If that fails, the window stays open and
// shows the reason.
void CLoadZipFromInstall::OnOK() {
  if (m_watch.Continue()) {
    EndDialog(IDOK);
    return;
  }
  // Greyed until a later tick finds a change and asks ContinueEnabled() again.
  m_continue.EnableWindow(FALSE);
  SetDlgItemText(kInstallStatus, m_watch.StatusText().c_str());
}

void CLoadZipFromInstall::OnBrowse() {
  // Keeps the user from clicking this window's buttons while the folder picker is open.
  EnableWindow(FALSE);
  std::string answer = CDirectoryPicker(this, "Find Install CD", m_folder).Browse();
  // The folder is kept only if the watch accepts the answer; otherwise the next picker starts from
  // the former one.
  if (m_watch.Browse(answer)) m_folder = answer;
  // Enabled again before it is brought to the front, since a disabled window takes no input.
  EnableWindow(TRUE);
  SetForegroundWindow();
}

// Undoes what OnInitDialog took. The flag and the timer id are cleared, so nothing is released
// twice.
void CLoadZipFromInstall::OnDestroy() {
  if (m_heldSetup) StationWindowLists().Host().ReleaseSetupMutex();
  m_heldSetup = false;
  if (m_timer) KillTimer(m_timer);
  m_timer = 0;
  Default();
}

// ---- not found ----------------------------------------------------------------------------------

CCantFindZipcode::CCantFindZipcode(const std::string& zip, CWnd* parent)
    : CBlueDialog(IDD_CANT_FIND_ZIPCODE, TRUE, parent), m_zip(zip) {
  RegisterTemplates();
}

void CCantFindZipcode::DoDataExchange(CDataExchange* dx) {
  CBlueDialog::DoDataExchange(dx);
  DDX_Control(dx, IDOK, m_ok);
}

BOOL CCantFindZipcode::OnInitDialog() {
  CBlueDialog::OnInitDialog();
  SetSize(300, 111);
  StandardSkin(m_ok);
  LoadLayout(IDR_CANT_FIND_ZIP_LAYOUT, "CantFindZIP.Dat");
  // Shown as plain text: the ZIP code is the user's own entry.
  SetDlgItemText(kNotFoundText, CantFindZipText(m_zip).c_str());
  MessageBeep(0);
  // The ZIP code is put back as the window opens, so it happens however the user closes it. The
  // text above is built from the window's own m_zip and is not affected.
  RevertZipCode(StationWindowLists().Host());
  return TRUE;
}

// ---- the update command's windows ---------------------------------------------------------------

int CStationUpdateUi::RunRadioStationUpdate(const std::string& zip, const std::string& localPath, bool* completed,
                                            bool* upToDate) {
  // The command runs under the wait cursor; its windows wait for the user.
  CWaitCursorPause pause;
  CRadioStationUpdate dlg(zip, localPath, m_parent);
  // The outcome is read from the window object after DoModal, while it still exists. The result
  // alone is not enough, as closing with the button gives IDCANCEL even after a finished download.
  // Both pointers must be valid, as they are written without a test.
  int result = static_cast<int>(dlg.DoModal());
  *completed = dlg.Completed();
  *upToDate = dlg.UpToDate();
  return result;
}

// Gives the install CD window cdDriveRoot as its way of finding the disc. What was loaded goes
// into the caller's lines, and *loaded, which must not be null, tells whether that happened.
int CStationUpdateUi::RunLoadZipFromInstall(const std::string& zip, const std::string& folder, strargv* lines,
                                            bool* loaded) {
  // Lasts until the function returns, and so covers the whole time the window is open.
  CWaitCursorPause pause;
  CLoadZipFromInstall dlg(zip, folder, lines, m_parent, cdDriveRoot);
  int result = static_cast<int>(dlg.DoModal());
  *loaded = dlg.Loaded();
  return result;
}

void CStationUpdateUi::RunCantFindZipcode(const std::string& zip) {
  CWaitCursorPause pause;
  CCantFindZipcode dlg(zip, m_parent);
  dlg.DoModal();
}

void CStationUpdateUi::Beep() { MessageBeep(0); }

// ---- AM/FM station editor -----------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CAddRadioStation, CBlueDialog)
  ON_BN_CLICKED(kHelpId, &CAddRadioStation::OnHelpButton)
END_MESSAGE_MAP()

CAddRadioStation::CAddRadioStation(BOOL editMode, BOOL fm, CStationGrid* grid, CWnd* parent)
    : CAddRadioStation(editMode, fm, std::function<bool(int)>([grid](int khz) { return grid && grid->FindStation(khz); }),
                       parent) {}

// The constructor that takes a grid ends up here with a lookup that answers false for a null grid.
// An empty function is allowed as well: OnOK then skips the search for duplicates.
CAddRadioStation::CAddRadioStation(BOOL editMode, BOOL fm, std::function<bool(int)> hasStation, CWnd* parent)
    : CBlueDialog(IDD_ADD_RADIO_STATION, TRUE, parent), m_editMode(editMode), m_fm(fm), m_hasStation(std::move(hasStation)) {
  RegisterTemplates();
}

// The category is not exchanged here; OnInitDialog and OnOK handle its box themselves, because its
// list is filled only after the first exchange.
void CAddRadioStation::DoDataExchange(CDataExchange* dx) {
  CBlueDialog::DoDataExchange(dx);
  DDX_Control(dx, IDOK, m_okButton);
  DDX_Control(dx, IDCANCEL, m_cancelButton);
  DDX_Control(dx, kHelpId, m_helpButton);
  DDX_Text(dx, kFrequency, m_frequencyText);
  DDX_Text(dx, kLocation, m_location);
  DDX_Text(dx, kOther, m_other);
  DDX_Text(dx, kStationId, m_stationId);
  DDX_Text(dx, kName, m_name);
  DDX_Text(dx, kHomePage, m_homePage);
}

BOOL CAddRadioStation::OnInitDialog() {
  // Turned into text before the base call, whose first exchange puts it into the field.
  m_frequencyText = FloatText(m_frequency);
  CBlueDialog::OnInitDialog();
  SetSize(294, 261);
  for (CVlkButton* b : {&m_okButton, &m_cancelButton, &m_helpButton}) StandardSkin(*b);
  LoadLayout(IDR_ADD_RADIO_STATION_LAYOUT, "AddRadStn.Dat");
  auto* combo = static_cast<CComboBox*>(GetDlgItem(kCategory));
  if (combo) {
    GridOwner()->FillRadioCategoryCombo(combo);
    // A category found in the list is selected as well. One that is not found gives a negative
    // index and leaves the selection alone.
    int index = combo->FindStringExact(-1, m_category);
    if (index >= 0) combo->SetCurSel(index);
    // Set in either case, so that a category missing from the list is still shown and is not lost
    // when OnOK reads the text back.
    combo->SetWindowText(m_category.c_str());
  }
  if (m_editMode) {
    // An existing station keeps its frequency, which is why OnOK can leave out the search for
    // duplicates in this mode.
    if (CWnd* f = GetDlgItem(kFrequency)) f->EnableWindow(FALSE);
    SetWindowText("Edit Radio Station");
    m_caption = "Edit Radio Station";
  }
  return TRUE;
}

// Checks the number, the band, the name and then duplicates, and stops at the first refusal with
// the window still open. m_frequency and m_category are set only when all checks have passed, but
// the text members already hold the entries by then.
void CAddRadioStation::OnOK() {
  if (!UpdateData(TRUE)) return;
  double value = 0;
  if (!ParseFrequency(m_frequencyText, value)) {
    ShowMessageBox(kAppCaption, "Please enter a number.", kMessageBoxOk, this);
    return;
  }
  // What is accepted depends on the country as well as on AM or FM.
  FrequencyVerdict verdict = CheckStationFrequency(GridOwner()->GetCountryCode(), m_fm, value);
  if (!verdict.accepted) {
    // A refusal may come without a text; the window then simply stays open.
    if (!verdict.refusal.empty()) ShowMessageBox(kAppCaption, verdict.refusal, kMessageBoxOk, this);
    return;
  }
  // Either of the two is enough to tell the station by; only when both are empty is the entry
  // refused.
  if (m_name.empty() && m_stationId.empty()) {
    ShowMessageBox(kAppCaption, "You must provide either a station name or a call sign.", kMessageBoxOk, this);
    return;
  }
  // In edit mode the station would find its own entry and be refused. The comparison uses whole
  // kHz, so it does not depend on rounding in the floating-point value.
  if (!m_editMode && m_hasStation && m_hasStation(EnteredFrequencyKHz(m_fm, value))) {
    ShowMessageBox(kAppCaption,
                   "The frequency " + FloatText(value, 1) +
                       " is the same as an existing table entry. Enter a different frequency.",
                   kMessageBoxOk, this);
    return;
  }
  m_frequency = value;
  // Takes the text of the box, which is right for a category picked from the list and for one
  // typed in.
  if (CWnd* combo = GetDlgItem(kCategory)) m_category = combo->GetWindowText();
  EndDialog(IDOK);
}

void CAddRadioStation::OnHelpButton() {
  HtmlHelp(nullptr,
           m_editMode ? "HLVR_Help.chm::/HX_EditRadioStation.htm>main" : "HLVR_Help.chm::/HX_AddRadioStation.htm>main",
           HH_DISPLAY_TOPIC, 0);
}

// ---- deletion question --------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CConfirmDeleteStation, CBlueDialog)
  ON_BN_CLICKED(kHelpButton, &CConfirmDeleteStation::OnHelpButton)
END_MESSAGE_MAP()

CConfirmDeleteStation::CConfirmDeleteStation(const std::string& text, BOOL web, CWnd* parent)
    : CBlueDialog(IDD_CONFIRM_DELETE_STATION, TRUE, parent), m_text(text), m_web(web) {
  RegisterTemplates();
}

void CConfirmDeleteStation::DoDataExchange(CDataExchange* dx) {
  CBlueDialog::DoDataExchange(dx);
  DDX_Control(dx, IDOK, m_delete);
  DDX_Control(dx, IDCANCEL, m_cancel);
  DDX_Control(dx, kHelpButton, m_help);
}

// This window only asks: nothing is deleted here, and the caller acts on the result of DoModal.
BOOL CConfirmDeleteStation::OnInitDialog() {
  CBlueDialog::OnInitDialog();
  SetSize(321, 127);
  for (CVlkButton* b : {&m_delete, &m_cancel, &m_help}) StandardSkin(*b);
  LoadLayout(IDR_CONFIRM_DELETE_STATION_LAYOUT, "ConfirmDelStn.Dat");
  // Set after the base call, when the control exists. The template's SS_NOPREFIX shows an '&' in a
  // station name as it is.
  SetDlgItemText(kDeleteText, m_text.c_str());
  return TRUE;
}

// This is the one place here where m_web matters; the question itself comes ready made from the
// caller.
void CConfirmDeleteStation::OnHelpButton() {
  HtmlHelp(nullptr,
           m_web ? "HLVR_Help.chm::/DeleteWebStation.htm>main"
                 : "HLVR_Help.chm::/Deleting_an_AM_FM_radio_station.htm>main",
           HH_DISPLAY_TOPIC, 0);
}
