// The General, AM/FM radio, CD, Music files and Internet pages of the settings sheet.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "Diag.h"
#include "FilePath.h"
#include "Halvio/Dialogs/DialogKit.h"
#include "Halvio/Dialogs/MessageBox.h"
#include "Halvio/Library/LookupColumns.h"
#include "Halvio/Library/MusicTables.h"
#include "Halvio/Library/Records.h"
#include "Halvio/Persistio/PersistTable.h"
#include "Halvio/Settings/MaintenanceDialogs.h"
#include "Halvio/Settings/SettingsHost.h"
#include "Halvio/Settings/SettingsTemplates.h"
#include "Halvio/Settings/SetupSheet.h"
#include "Halvio/Web/WebContainer.h"
#include "HalvioIds.h"
#include "StrUtil.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Help.h"
#include "platform/ui/Menu.h"

using namespace dialogs;

namespace {

// An id with no control on the page is passed over; Enable does the same.
void Show(CWnd* page, int id, bool show) {
  if (CWnd* w = page->GetDlgItem(id)) w->ShowWindow(show ? SW_SHOW : SW_HIDE);
}
void Enable(CWnd* page, int id, bool enable) {
  if (CWnd* w = page->GetDlgItem(id)) w->EnableWindow(enable ? TRUE : FALSE);
}

// Adds `value` when it is not empty and not in the list yet (case ignored); whether it did.
bool AddIfNew(strargv& list, const std::string& value) {
  for (int i = 0; i < list.argc(); ++i)
    if (strcasecmp(list.argv(i), value.c_str()) == 0) return false;
  if (value.empty()) return false;
  list.add(value.c_str());
  return true;
}

// Entries "<prefix>0" … of a profile section, each once (exact), plus the current value when
// it is not empty and not there yet (case ignored); sorted as `ignoreCase` says.
void CollectList(strargv& list, const char* section, const char* prefix, int count, const std::string& current,
                 bool ignoreCase) {
  // The keys run from 0 to count - 1 and gaps are skipped: prefix "ZIPHistory" with count 10 reads
  // ZIPHistory0 to ZIPHistory9. The list is not cleared first, so what an earlier call collected
  // stays in it, and the check for duplicates keeps a second call from doubling it.
  for (int i = 0; i < count; ++i) {
    const std::string key = std::string(prefix) + std::to_string(i);
    const std::string value = Settings().GetProfileString(section, key.c_str(), "");
    if (!value.empty() && !list.find(value.c_str())) list.add(value.c_str());
  }
  // With "English" stored, a current value of "ENGLISH" is not added; FillCombo ignores case as
  // well and then selects the stored spelling.
  AddIfNew(list, current);
  if (ignoreCase)
    list.sortNoCase();
  else
    list.sort();
}

void FillCombo(CComboBox& box, const strargv& list, const std::string& current) {
  box.ResetContent();
  for (int i = 0; i < list.argc(); ++i) box.AddString(list.argv(i));
  // The index found in the list is used as the index in the box, so the box must keep the order in
  // which the strings were added. Without a match, -1 clears the selection and the text is written
  // into the box by hand.
  int index = -1;
  for (int i = 0; i < list.argc(); ++i)
    if (strcasecmp(list.argv(i), current.c_str()) == 0) index = i;
  box.SetCurSel(index);
  if (index < 0) box.SetWindowText(current.c_str());
}

bool FiveDigits(const std::string& zip) {
  // The lambda takes unsigned char because isdigit is undefined for negative values other than
  // EOF, which a plain char can hold. "02139" passes; "2139" and "0213a" do not.
  return zip.size() == 5 && std::all_of(zip.begin(), zip.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

// ---- the shared page part ----------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSettingsPage, CBmpPage)
  ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CSettingsPage::CSettingsPage(UINT templateId, const char* helpTopic, UINT layoutId, const char* layoutName)
    : CBmpPage(templateId, nullptr), m_helpTopic(helpTopic), m_layoutId(layoutId), m_layoutName(layoutName) {
  // Runs for each page constructed, so the registration has to bear repeated calls.
  RegisterSettingsTemplates();
}

// Derived pages call this before they touch their control members, because the data exchange that
// binds those members runs in the base initialisation.
BOOL CSettingsPage::OnInitDialog() {
  // The six page keys: the same table as the sheet's.
  m_hAccel = ::LoadAccelerators("139");
  CBmpPage::OnInitDialog();
  LoadLayout(m_layoutId, m_layoutName);
  // SWP_NOZORDER makes the null window argument count for nothing: only the place and the size
  // change.
  SetWindowPos(nullptr, 11, 52, 536, 294, SWP_NOZORDER);
  return TRUE;
}

BOOL CSettingsPage::PreTranslateMessage(MSG* msg) {
  // F1 is taken here, before the message is dispatched to the control with the focus, so help
  // opens wherever the focus is on the page.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_F1) {
    OnHelpKey();
    return TRUE;
  }
  return CBmpPage::PreTranslateMessage(msg);
}

BOOL CSettingsPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  // The position in kPageCommands is the page number given to SelectPage, so the table must keep
  // the order of the sheet's pages. A matching command ends here even if the parent is not a
  // CSetupSheet.
  for (int i = 0; i < kPageCount; ++i)
    if (kPageCommands[i] == id) {
      if (auto* sheet = dynamic_cast<CSetupSheet*>(GetParent())) sheet->SelectPage(i);
      return TRUE;
    }
  return CBmpPage::OnCommand(wParam, lParam);
}

HBRUSH CSettingsPage::OnCtlColor(CDC* dc, CWnd*, UINT ctlColor) { return SettingsCtlColor(dc, ctlColor); }

void CSettingsPage::OnHelpKey() { HtmlHelp(nullptr, m_helpTopic, HH_DISPLAY_TOPIC, 0); }

void CSettingsPage::WideSkin(CVlkButton& button) {
  button.SetBitmaps(342, 338, 343, 341, 0, 0);
  button.SizeToContent();
}

void CSettingsPage::ShowDefaultPlayer(const char* key, int checkId, int textId, const char* subject, const char* what) {
  // A missing value counts as 1, that is, as already the default player. The box is then hidden,
  // as there is nothing to ask for; with 0 it is shown and the text gains the word "not".
  const bool isDefault = Settings().GetProfileInt("General", key, 1) != 0;
  Show(this, checkId, !isDefault);
  SetDlgItemText(textId, Format(" %s is %syour Windows default %s", subject, isDefault ? "" : "not ", what).c_str());
}

void CSettingsPage::ToggleDefaultPlayer(int checkId, int& flag) {
  // The member is flipped first and the box set from it, so the two agree without a full exchange,
  // which would read the page's other controls too.
  flag = flag ? 0 : 1;
  CheckDlgButton(checkId, flag);
}

// ---- General ------------------------------------------------------------------------------------

namespace {
constexpr int kGeneralTimer = 4660;
}

BEGIN_MESSAGE_MAP(CGeneralSheet, CSettingsPage)
  ON_BN_CLICKED(IDC_CALIBRATE_VOLUME, &CGeneralSheet::OnCalibrateVolume)
  ON_BN_CLICKED(IDC_SEARCH_FOR_HALVIO, &CGeneralSheet::OnSearchForHalvio)
  ON_CBN_SELCHANGE(IDC_AUDIO_DEVICE, &CGeneralSheet::OnDeviceChosen)
  ON_WM_TIMER()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CGeneralSheet::CGeneralSheet()
    : CSettingsPage(IDD_GENERAL_PAGE, "HLVR_Help.chm::/General_setup.htm>main", 10032, "GeneralSheet.Dat") {}

void CGeneralSheet::DoDataExchange(CDataExchange* dx) {
  CSettingsPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_AUDIO_DEVICE, m_deviceList);
  DDX_Control(dx, IDC_SEARCH_FOR_HALVIO, m_search);
  DDX_Control(dx, IDC_CALIBRATE_VOLUME, m_calibrate);
  DDX_Control(dx, IDC_LANGUAGE, m_languageList);
  DDX_Check(dx, IDC_START_WITH_SYSTEM, m_startWithSystem);
  DDX_Check(dx, IDC_SYNC_CLOCK, m_syncClock);
  DDX_Check(dx, IDC_CONTROL_TOOLTIPS, m_controlTooltips);
  DDX_Check(dx, IDC_INFO_TOOLTIPS, m_infoTooltips);
  DDX_Check(dx, IDC_NO_VOLUME_PROMPT, m_autoRestoreVolume);
  DDX_Radio(dx, IDC_SET_CALIBRATED_VOLUME, m_volumeChoice);
  DDX_CBString(dx, IDC_LANGUAGE, m_language);
}

BOOL CGeneralSheet::OnInitDialog() {
  // Set before the base call, whose data exchange copies it to the radio buttons: 0 selects the
  // first of the group, 1 the second.
  m_volumeChoice = Settings().GetProfileInt("General", "LeaveVolumeAlone", 0) ? 1 : 0;
  CSettingsPage::OnInitDialog();
  for (CVlkButton* b : {&m_calibrate, &m_search}) WideSkin(*b);
  // The connection can come or go while the page is open, so the two radio buttons are brought up
  // to date every second.
  SetTimer(kGeneralTimer, 1000);
  FillAudioDevices();
  return TRUE;
}

void CGeneralSheet::FillAudioDevices() {
  // The stored ID is only the starting point: a device already selected in the box wins, so a
  // refill on coming back to the page keeps the user's choice. The lookup needs m_devices to still
  // describe the rows of the box, which is why the list is replaced only afterwards.
  int wanted = Settings().GetProfileInt("SoundCard", "SelectedDeviceID", -1);
  const int selected = m_deviceList.GetCurSel();
  if (selected >= 0 && selected < static_cast<int>(m_devices.size())) {
    wanted = m_devices[static_cast<std::size_t>(selected)].second;
    // The number 0x7FFF is not carried over as a choice; the stored ID is used in its place.
    if (wanted == 0x7FFF) wanted = Settings().GetProfileInt("SoundCard", "SelectedDeviceID", -1);
  }
  m_devices = Settings().EnumWaveOutDevices();
  m_deviceList.ResetContent();
  for (const auto& device : m_devices) m_deviceList.AddString(device.first);
  const auto match = std::find_if(m_devices.begin(), m_devices.end(), [&](const auto& d) { return d.second == wanted; });
  // The number is matched, not the row. A wanted ID of 2 with devices 0 and 1, or the -1 of a
  // missing value, finds nothing and selects the first row. An empty list gets no selection.
  if (!m_devices.empty()) m_deviceList.SetCurSel(match == m_devices.end() ? 0 : static_cast<int>(match - m_devices.begin()));
}

BOOL CGeneralSheet::OnSetActive() {
  // The member holds what the sheet loaded or the user chose since: coming back to the page
  // shows that, not the profile, which OK has not written yet.
  CollectList(m_languages, "Language", "Language", 20, m_language, true);
  FillCombo(m_languageList, m_languages, m_language);
  // One language or none leaves nothing to choose, so the box is then disabled.
  m_languageList.EnableWindow(m_languages.argc() >= 2 ? TRUE : FALSE);
  FillAudioDevices();
  EnableRadioButtons();
  // Comes after the box is filled, because the exchange sets the language box from m_language and
  // needs the entries to be there.
  UpdateData(FALSE);
  return TRUE;
}

// Exactly one of the two buttons is enabled: the search while no radio is connected, the
// calibration while one is.
void CGeneralSheet::EnableRadioButtons() {
  const bool connected = Settings().IsConnected() != 0;
  m_search.EnableWindow(connected ? FALSE : TRUE);
  m_calibrate.EnableWindow(connected ? TRUE : FALSE);
}

void CGeneralSheet::OnTimer(UINT_PTR id) {
  if (id == kGeneralTimer) EnableRadioButtons();
  CSettingsPage::OnTimer(id);
}

// Only notes that the user picked a device; nothing is switched here. SetCurSel sends no selection
// notice, so a refill by FillAudioDevices does not set the flag.
void CGeneralSheet::OnDeviceChosen() { m_deviceChanged = 1; }

void CGeneralSheet::OnCalibrateVolume() {
  // Playback is stopped before the calibration dialog opens, not while it runs.
  Settings().StopPlayback();
  Settings().RunCalibrateVolume(m_volume, this);
}

void CGeneralSheet::OnSearchForHalvio() {
  CLookForHalvio dialog(this);
  dialog.DoModal();
}

void CGeneralSheet::OnDestroy() {
  // Written when the page's window is destroyed, so this value does not wait for the sheet's OK as
  // the language does.
  Settings().WriteProfileInt("General", "LeaveVolumeAlone", m_volumeChoice == 1 ? 1 : 0);
  KillTimer(kGeneralTimer);
  CSettingsPage::OnDestroy();
}

// ---- AM/FM radio --------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CRadioSheet, CSettingsPage)
  ON_BN_CLICKED(IDC_UPDATE_STATION_LIST, &CRadioSheet::OnUpdateStationList)
  ON_CONTROL(CBN_EDITCHANGE, IDC_LOCAL_ZIP, &CRadioSheet::OnZipChanged)
  ON_CBN_SELCHANGE(IDC_LOCAL_ZIP, &CRadioSheet::OnZipChanged)
END_MESSAGE_MAP()

CRadioSheet::CRadioSheet()
    : CSettingsPage(IDD_RADIO_PAGE, "HLVR_Help.chm::/AM-FM_radio_setup.htm>main", 10039, "RadioSheet.Dat") {}

void CRadioSheet::DoDataExchange(CDataExchange* dx) {
  CSettingsPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_UPDATE_STATION_LIST, m_update);
  // The ZIP box is only bound here. Its text gets into m_zip through OnKillActive and
  // OnUpdateStationList, not through the exchange.
  DDX_Control(dx, IDC_LOCAL_ZIP, m_zipList);
  DDX_Control(dx, IDC_COUNTRY, m_countryList);
  DDX_Check(dx, IDC_TUNER_KEEPS_PLAYING, m_tunerKeepsPlaying);
  DDX_Radio(dx, IDC_STATIONS_FROM_INTERNET, m_source);
  DDX_CBString(dx, IDC_COUNTRY, m_country);
}

BOOL CRadioSheet::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  WideSkin(m_update);
  return TRUE;
}

void CRadioSheet::ShowLastUpdated() {
  SetDlgItemText(IDC_RADIO_LAST_UPDATED,
                 ("Last Updated: " + Settings().GetProfileString("General", "LastRadioUpdate", "Oct  4 2001, 12:58:59")).c_str());
}

BOOL CRadioSheet::OnSetActive() {
  SettingsHost& s = Settings();
  // The members hold what the sheet loaded or the user typed (a refused ZIP code has been put
  // back to the stored one): the page shows them.
  CollectList(m_countries, "Country", "Country", 20, m_country, true);
  FillCombo(m_countryList, m_countries, m_country);
  m_countryList.EnableWindow(m_countries.argc() >= 2 ? TRUE : FALSE);
  CollectList(m_zipHistory, "ZIPHistory", "ZIPHistory", 10, m_zip, false);
  FillCombo(m_zipList, m_zipHistory, m_zip);
  // The station update is offered only for a complete code; OnZipChanged keeps the button in step
  // while the user types.
  m_update.EnableWindow(FiveDigits(m_zip) ? TRUE : FALSE);
  ShowLastUpdated();
  // The first two digits choose the file: ZIP code 90210 looks for 90XXX.tbl in LocalZips. The
  // label changes only if that file exists; otherwise the text already there stays.
  if (s.GetProfileInt("General", "ZIPTables", 1) && m_zip.size() >= 2) {
    const std::string name = m_zip.substr(0, 2) + "XXX.tbl";
    const std::string path = PathString::join(PathString::join(s.ProgramFolder().c_str(), "LocalZips").c_str(), name.c_str());
    // With an error_code a path that cannot be examined counts as no file instead of throwing.
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) SetDlgItemText(IDC_STATIONS_FROM_CD, "Files stored on your hard drive");
  }
  UpdateData(FALSE);
  return TRUE;
}

// FALSE keeps the user on the page, and both format checks return it. A well-formed code that is
// not known is treated differently: the stored code is put back, the user is told, and the page
// can be left.
BOOL CRadioSheet::OnKillActive() {
  if (!UpdateData(TRUE)) return FALSE;
  SettingsHost& s = Settings();
  const std::string zip = m_zipList.GetWindowText();
  // The length is checked first, so "12a" gets the message about five digits and "1234a" the one
  // about digits only.
  if (zip.size() != 5) {
    ShowMessageBox(kAppCaption, "Enter 5 digit ZIP codes only", kMessageBoxOk, this);
    return FALSE;
  }
  if (!FiveDigits(zip)) {
    ShowMessageBox(kAppCaption, "ZIP codes may only contain digits", kMessageBoxOk, this);
    return FALSE;
  }
  m_zip = zip;
  const std::string current = s.GetProfileString("Locations", "CurrentZIP", "");
  // An unchanged code skips the lookup, so the master table is not opened each time the page is
  // left.
  if (strcasecmp(zip.c_str(), current.c_str()) != 0) {
    CRecordTable<CStationRecord> master("MasterZIPTable");
    const bool opened = s.OpenMasterZipTable(master) == 0;
    bool found = false;
    // With `opened` in the loop condition, a table that failed to open is not read. `found` then
    // stays false and the stored code comes back by the same path, with the other message.
    for (int i = 0; opened && i < master.GetCount() && !found; ++i)
      found = strcasecmp(master.Get(i)->Zip().c_str(), zip.c_str()) == 0;
    if (!found) {
      // The stored code comes back; the user is told why rather than left guessing.
      m_zip = current;
      m_zipList.SetWindowText(current.c_str());
      ShowMessageBox(kAppCaption,
                     opened ? Format("No radio stations are known for the ZIP code %s; the ZIP code stays %s.",
                                     zip.c_str(), current.c_str())
                            : Format("The station table could not be opened to check the ZIP code %s; the ZIP code "
                                     "stays %s.",
                                     zip.c_str(), current.c_str()),
                     kMessageBoxOk, this);
    }
  }
  // By now m_zip is either the unchanged or known code or the stored one put back, so a code
  // refused above is not added here. AddIfNew passes over an empty one, as when no code was stored
  // yet.
  if (AddIfNew(m_zipHistory, m_zip)) m_zipHistory.sort();
  // The section is emptied first, so entries with higher numbers from an earlier, longer list do
  // not remain behind the new ones.
  s.DeleteProfileSection("ZIPHistory");
  for (int i = 0; i < m_zipHistory.argc(); ++i)
    s.WriteProfileString("ZIPHistory", ("ZIPHistory" + std::to_string(i)).c_str(), m_zipHistory.argv(i));
  return TRUE;
}

void CRadioSheet::OnZipChanged() {
  int index = m_zipList.GetCurSel();
  std::string zip = m_zipList.GetWindowText();
  // An entry that is selected while the edit part is still empty counts by its text in the list.
  if (index >= 0 && zip.empty()) zip = m_zipList.GetLBText(index);
  m_update.EnableWindow(FiveDigits(zip) ? TRUE : FALSE);
  // The stored value is reset only once the code is complete; a half-typed "902" leaves it alone.
  if (FiveDigits(zip)) Settings().WriteProfileInt("General", "LastRadioUpdateT", 0);
}

void CRadioSheet::OnUpdateStationList() {
  SettingsHost& s = Settings();
  UpdateData(TRUE);
  m_zip = m_zipList.GetWindowText();
  // The old code must be copied before the next line overwrites it; in the other order PreviousZIP
  // would get the new one.
  s.WriteProfileString("Locations", "PreviousZIP", s.GetProfileString("Locations", "CurrentZIP", "").c_str());
  s.WriteProfileString("Locations", "CurrentZIP", m_zip.c_str());
  // Source 0 is the first radio button, stations from the Internet, and is stored as 1; any other
  // source is stored as 0.
  s.WriteProfileInt("Locations", "StationUpdateInternet", m_source == 0 ? 1 : 0);
  // Cleared before the update, so the check after it sees the outcome of this run and not of an
  // earlier one.
  s.ClearZipNotFound();
  s.UpdateStationList();
  // The date moves only when the Internet was the source and a table was really downloaded; an
  // update from files leaves it as it was.
  if (m_source == 0 && s.StationTableDownloaded()) {
    s.WriteProfileString("General", "LastRadioUpdate", LocalTimeText(std::time(nullptr)).c_str());
    ShowLastUpdated();
  }
  if (s.ZipNotFound()) {
    // The update put the stored code back: the page shows that one, not the refused entry.
    m_zip = s.GetProfileString("Locations", "CurrentZIP", "");
    // Called directly to refill the ZIP box and set the update button from the restored m_zip.
    OnSetActive();
    s.ReadRadioPresets();
  }
}

// ---- CD player and recorder ---------------------------------------------------------------------

namespace {
// FillQualityList counts on exactly six rows and searches these texts for m_quality, so a changed
// wording can lose the match with a stored value. The sizes follow from the rates: 128 kbps is
// 128000 / 8 * 60 = 960000 bytes a minute, shown as 1MB.
constexpr const char* kQualities[] = {"Low quality (64 kbps, 0.5MB/min)",          "Medium quality (128 kbps, 1MB/min)",
                                      "Medium-high quality (160 kbps, 1.25MB/min)", "High quality (192 kbps, 1.5MB/min)",
                                      "Higher quality (256 kbps, 2MB/min)",         "Highest quality (320 kbps, 2.5MB/min)"};
}

BEGIN_MESSAGE_MAP(CCDSheet, CSettingsPage)
  ON_CBN_SELCHANGE(IDC_RECORDING_FORMAT, &CCDSheet::OnFormatChosen)
  ON_CBN_SELCHANGE(IDC_RECORDING_QUALITY, &CCDSheet::OnQualityChosen)
  ON_CBN_SELCHANGE(IDC_CD_ROM_DRIVE, &CCDSheet::OnDriveChosen)
  ON_BN_CLICKED(IDC_ERROR_CORRECTION, &CCDSheet::OnErrorCorrection)
  ON_BN_CLICKED(IDC_TEST_CD_DRIVE, &CCDSheet::OnTestCDDrive)
  ON_BN_CLICKED(IDC_CD_DEFAULT_PLAYER, &CCDSheet::OnDefaultPlayer)
  ON_BN_CLICKED(IDC_ENHANCED_CD, &CCDSheet::OnEnhancedCD)
END_MESSAGE_MAP()

CCDSheet::CCDSheet()
    : CSettingsPage(IDD_CD_PAGE, "HLVR_Help.chm::/CD_player-recorder_setup.htm>main", 10011, "CDSheet.Dat") {}

void CCDSheet::DoDataExchange(CDataExchange* dx) {
  CSettingsPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_CD_DEFAULT_PLAYER, m_defaultCheck);
  DDX_Control(dx, IDC_TEST_CD_DRIVE, m_test);
  // The drive, quality and format lists are only bound; the selection handlers take over their
  // choices as the user makes them.
  DDX_Control(dx, IDC_CD_ROM_DRIVE, m_driveList);
  DDX_Control(dx, IDC_RECORDING_QUALITY, m_qualityList);
  DDX_Control(dx, IDC_RECORDING_FORMAT, m_formatList);
  // The member is the index in the group that starts with the digital button: 0 for digital, 1 for
  // the button after it.
  DDX_Radio(dx, IDC_DIGITAL_RECORDING, m_analogRecording);
  DDX_Check(dx, IDC_ERROR_CORRECTION, m_errorCorrection);
  DDX_Check(dx, IDC_CD_AUTO_PLAY, m_autoPlay);
  DDX_Check(dx, IDC_CD_DEFAULT_PLAYER, m_defaultPlayer);
  DDX_Check(dx, IDC_USE_CDDB, m_useCddb);
  DDX_Check(dx, IDC_FIRST_MATCH, m_firstMatch);
  DDX_Check(dx, IDC_ANALOG_PLAY, m_analogPlay);
  DDX_Check(dx, IDC_ENHANCED_CD, m_extendedToc);
  DDX_Check(dx, IDC_PLAY_AUTORUN_CDS, m_playAutorun);
}

BOOL CCDSheet::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  WideSkin(m_test);
  ShowDefaultPlayer("IsDefaultCDPlayer", IDC_CD_DEFAULT_PLAYER, IDC_CD_DEFAULT_PLAYER_TEXT, "Halvio\u2122 software", "CD player");
  const auto devices = Settings().EnumWaveOutDevices();
  // Only the first output device counts, with case ignored. The test for an empty list must come
  // first, since front() on an empty vector is undefined.
  const bool usb = !devices.empty() && strcasestr(devices.front().first.c_str(), "usb") != nullptr;
  Enable(this, IDC_ANALOG_PLAY, !usb);
  m_test.EnableWindow(Settings().CDDriveNames().empty() ? FALSE : TRUE);
  return TRUE;
}

BOOL CCDSheet::OnSetActive() {
  strargv formats;
  for (const char* f : {"Fixed MP3", "Variable MP3", "WAV"}) formats.add(f);
  formats.sortNoCase();
  m_formatList.ResetContent();
  for (int i = 0; i < formats.argc(); ++i) m_formatList.AddString(formats.argv(i));
  const std::vector<std::string> drives = Settings().CDDriveNames();
  m_driveList.ResetContent();
  if (drives.empty()) {
    // This row exists only in the box, not in `drives`. OnDriveChosen checks the index against the
    // real drives, so picking the row changes nothing.
    m_driveList.AddString("<No CD Drives>");
    for (int id : {IDC_TEST_CD_DRIVE, IDC_RECORDING_FORMAT, IDC_RECORDING_QUALITY, IDC_ERROR_CORRECTION, IDC_ANALOG_PLAY, IDC_PLAY_AUTORUN_CDS}) Enable(this, id, false);
  }
  for (const std::string& d : drives) m_driveList.AddString(d);
  // A single row, be it one drive or the placeholder, leaves nothing to choose.
  m_driveList.EnableWindow(m_driveList.GetCount() > 1 ? TRUE : FALSE);
  m_driveIndex = Settings().GetSelectedCDDrive();
  m_driveList.SetCurSel(m_driveIndex);
  // The rows were sorted, so the format is found by its text and not by a fixed position. An
  // unknown format gives -1 and leaves nothing selected; FillQualityList then hides the quality
  // list.
  m_formatList.SetCurSel(m_formatList.FindStringExact(-1, m_format));
  FillQualityList();
  UpdateData(FALSE);
  return TRUE;
}

void CCDSheet::FillQualityList() {
  // A quality applies to "Fixed MP3" alone; for the other formats the list is hidden and m_quality
  // keeps its value for a later return to this one.
  if (strcasecmp(m_format.c_str(), "Fixed MP3") != 0) {
    m_qualityList.ShowWindow(SW_HIDE);
    return;
  }
  m_qualityList.ResetContent();
  int index = -1;
  for (int i = 0; i < 6; ++i) {
    m_qualityList.AddString(kQualities[i]);
    // m_quality may be a part of a row, and the first row that contains it wins: "128" gives index
    // 1. An empty text is left out because it would be found in the first row.
    if (index < 0 && !m_quality.empty() && strcasestr(kQualities[i], m_quality.c_str())) index = i;
  }
  // Without a match the row at index 3, 192 kbps, is selected; m_quality itself is not changed by
  // that.
  m_qualityList.SetCurSel(index < 0 ? 3 : index);
  m_qualityList.ShowWindow(SW_SHOW);
}

void CCDSheet::OnFormatChosen() {
  const int index = m_formatList.GetCurSel();
  if (index < 0) return;
  m_format = m_formatList.GetLBText(index);
  // Needs the new m_format, which decides whether the quality list is shown.
  FillQualityList();
}

void CCDSheet::OnQualityChosen() {
  const int index = m_qualityList.GetCurSel();
  if (index >= 0) m_quality = m_qualityList.GetLBText(index);
}

// Analog play and error correction come from one drive index and the extended table of contents
// from another. OnDriveChosen passes the same index twice; OnTestCDDrive passes the page's index
// and the host's. The boxes are set one by one, so the page's other controls are not touched.
void CCDSheet::ReadDriveValues(int playDrive, int tocDrive) {
  SettingsHost& s = Settings();
  m_analogPlay = s.GetRecordingSetting("PlayUsingAnalog", playDrive, 0);
  // A missing value means on, unlike the other two settings. Any nonzero value becomes 1, since a
  // check box state of 2 would mean undetermined.
  m_errorCorrection = s.GetRecordingSetting("UseSpliceAlgorithm", playDrive, 1) ? 1 : 0;
  m_extendedToc = s.GetRecordingSetting("ReadExtendedTOC", tocDrive, 0);
  CheckDlgButton(IDC_ANALOG_PLAY, m_analogPlay);
  CheckDlgButton(IDC_ERROR_CORRECTION, m_errorCorrection);
  CheckDlgButton(IDC_ENHANCED_CD, m_extendedToc);
}

void CCDSheet::OnDriveChosen() {
  const int index = m_driveList.GetCurSel();
  const std::vector<std::string> drives = Settings().CDDriveNames();
  // Picking the current drive again ends here, so its CD is not reported as removed and nothing is
  // written.
  if (index < 0 || index >= static_cast<int>(drives.size()) || index == m_driveIndex) return;
  SettingsHost& s = Settings();
  s.CDRemoved();
  // The boxes still belong to the old drive: they are read and stored under m_driveIndex before it
  // moves. Going from drive 0 to drive 1 writes the three values for 0 and then loads those for 1.
  // Moving the index first would store them under the wrong drive.
  UpdateData(TRUE);
  s.SetRecordingSetting("PlayUsingAnalog", m_analogPlay, m_driveIndex);
  s.SetRecordingSetting("UseSpliceAlgorithm", m_errorCorrection, m_driveIndex);
  s.SetRecordingSetting("ReadExtendedTOC", m_extendedToc, m_driveIndex);
  m_driveIndex = index;
  m_driveName = drives[static_cast<std::size_t>(index)];
  s.SelectCDDrive(index);
  ReadDriveValues(index, index);
}

void CCDSheet::OnErrorCorrection() {
  SettingsHost& s = Settings();
  if (s.IsRecording()) {
    const int answer = ShowMessageBox(
        kAppCaption, "You are currently recording CD tracks. If you change error correction now, recording will stop. Proceed?",
        kMessageBoxYesNo, this);
    if (answer != IDYES) {
      // The click has already changed the box, but no exchange has run since, so the member still
      // holds the former state and can put it back.
      CheckDlgButton(IDC_ERROR_CORRECTION, m_errorCorrection);
      return;
    }
    s.StopRecording();
  }
  s.StopPlayback();
  // The new state enters the member only after the user has agreed and both recording and playback
  // were told to stop.
  UpdateData(TRUE);
}

void CCDSheet::OnTestCDDrive() {
  SettingsHost& s = Settings();
  s.CDRemoved();
  s.RunDriveTest(this);
  // Read again after the test, so the page shows what is stored by then and not what it held
  // before.
  ReadDriveValues(m_driveIndex, s.GetSelectedCDDrive());
}

void CCDSheet::OnDefaultPlayer() { ToggleDefaultPlayer(IDC_CD_DEFAULT_PLAYER, m_defaultPlayer); }

void CCDSheet::OnEnhancedCD() { UpdateData(TRUE); }

// ---- Music files --------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CFileSheet, CSettingsPage)
  ON_BN_CLICKED(IDC_BROWSE_MUSIC_FOLDER, &CFileSheet::OnBrowse)
  ON_BN_CLICKED(IDC_UPDATE_MUSIC_FILES, &CFileSheet::OnUpdateMusicFiles)
  ON_BN_CLICKED(IDC_SCAN_HARD_DRIVE, &CFileSheet::OnScanHardDrive)
  ON_BN_CLICKED(IDC_FILE_DEFAULT_PLAYER, &CFileSheet::OnDefaultPlayer)
  ON_BN_CLICKED(IDC_AUTO_CHECK_NEW_FILES, &CFileSheet::OnAutoCheck)
  ON_BN_CLICKED(IDC_AUTO_TAG_UPDATE, &CFileSheet::OnAutoTagUpdate)
  ON_CONTROL(BN_DOUBLECLICKED, IDC_AUTO_TAG_UPDATE, &CFileSheet::OnAutoTagUpdate)
END_MESSAGE_MAP()

CFileSheet::CFileSheet() : CSettingsPage(IDD_FILE_PAGE, "HLVR_Help.chm::/Music_files_setup.htm>main", 10029, "FileSheet.Dat") {}

void CFileSheet::DoDataExchange(CDataExchange* dx) {
  CSettingsPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_FILE_DEFAULT_PLAYER, m_defaultCheck);
  DDX_Control(dx, IDC_BROWSE_MUSIC_FOLDER, m_browse);
  DDX_Control(dx, IDC_CHECK_NEW_FILES, m_checkNew);
  DDX_Control(dx, IDC_UPDATE_MUSIC_FILES, m_updateFiles);
  DDX_Control(dx, IDC_SCAN_HARD_DRIVE, m_scan);
  DDX_Text(dx, IDC_MUSIC_FOLDER, m_musicFolder);
  DDX_Check(dx, IDC_AUTO_CHECK_NEW_FILES, m_autoCheck);
  DDX_Check(dx, IDC_ASK_BEFORE_ADDING, m_askBeforeAdding);
  DDX_Check(dx, IDC_FILE_AUTO_PLAY, m_autoPlay);
  DDX_Check(dx, IDC_FILE_DEFAULT_PLAYER, m_defaultPlayer);
  DDX_Check(dx, IDC_AUTO_TAG_UPDATE, m_autoTagUpdate);
}

// The button is hidden only when automatic tag updates are on and nothing is pending. With
// enableByPending it is also greyed when nothing is pending, so automatic off and nothing pending
// gives a visible but disabled button. With false the enabled state stays as it was.
void CFileSheet::ShowUpdateButton(bool enableByPending) {
  const bool pending = Settings().TagUpdatePending();
  m_updateFiles.ShowWindow(!m_autoTagUpdate || pending ? SW_SHOW : SW_HIDE);
  if (enableByPending) m_updateFiles.EnableWindow(pending ? TRUE : FALSE);
}

BOOL CFileSheet::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  StandardSkin(m_browse);
  for (CVlkButton* b : {&m_checkNew, &m_updateFiles, &m_scan}) WideSkin(*b);
  ShowDefaultPlayer("IsDefaultMP3Player", IDC_FILE_DEFAULT_PLAYER, IDC_FILE_DEFAULT_PLAYER_TEXT, "Halvio\u2122", "music file player");
  Enable(this, IDC_ASK_BEFORE_ADDING, m_autoCheck != 0);
  ShowUpdateButton(false);
  return TRUE;
}

BOOL CFileSheet::OnSetActive() {
  ShowUpdateButton(true);
  Enable(this, IDC_ASK_BEFORE_ADDING, m_autoCheck != 0);
  m_checkNew.EnableWindow(FALSE);
  UpdateData(FALSE);
  return TRUE;
}

void CFileSheet::OnBrowse() {
  // The page takes no input while the folder browser is open. A chosen and a cancelled folder both
  // pass the line that enables it again.
  EnableWindow(FALSE);
  const std::string folder = BrowseForFolder(m_hWnd, "Browse for Music folder", m_musicFolder);
  if (!folder.empty()) {
    // Member and box are set together; with only the member set, the next exchange would bring the
    // old text of the box back. An empty result keeps the former folder.
    m_musicFolder = folder;
    SetDlgItemText(IDC_MUSIC_FOLDER, folder.c_str());
  }
  EnableWindow(TRUE);
  SetForegroundWindow();
}

void CFileSheet::OnUpdateMusicFiles() {
  Settings().UpdateMusicFiles(this);
  // The update may have settled what was pending, so the button is worked out again.
  ShowUpdateButton(true);
}

void CFileSheet::OnScanHardDrive() { Settings().RunSearchMusicFiles(this); }

void CFileSheet::OnAutoCheck() {
  UpdateData(TRUE);
  // Turning the automatic check off also unticks the question that depends on it. Only the box
  // changes here; m_askBeforeAdding follows at the next exchange from the controls.
  if (!m_autoCheck) CheckDlgButton(IDC_ASK_BEFORE_ADDING, 0);
  Enable(this, IDC_ASK_BEFORE_ADDING, m_autoCheck != 0);
}

void CFileSheet::OnAutoTagUpdate() {
  // Must come first, because ShowUpdateButton decides by m_autoTagUpdate. Double clicks are mapped
  // here as well, so that a quick second click is not missed.
  UpdateData(TRUE);
  ShowUpdateButton(false);
}

void CFileSheet::OnDefaultPlayer() { ToggleDefaultPlayer(IDC_FILE_DEFAULT_PLAYER, m_defaultPlayer); }

// ---- Internet -----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CInternetSheet, CSettingsPage)
  ON_BN_CLICKED(IDC_NO_PROXY, &CInternetSheet::OnProxyOption)
  ON_BN_CLICKED(IDC_BROWSER_PROXY, &CInternetSheet::OnProxyOption)
  ON_BN_CLICKED(IDC_MANUAL_PROXY, &CInternetSheet::OnProxyOption)
  ON_BN_CLICKED(IDC_REGISTER_PRODUCT, &CInternetSheet::OnRegisterProduct)
  ON_BN_CLICKED(IDC_CHECK_FOR_UPGRADE, &CInternetSheet::OnCheckForUpgrade)
  ON_BN_CLICKED(IDC_TECH_SUPPORT, &CInternetSheet::OnTechSupport)
END_MESSAGE_MAP()

CInternetSheet::CInternetSheet()
    : CSettingsPage(IDD_INTERNET_PAGE, "HLVR_Help.chm::/Internet_setup.htm>main", 10033, "InternetSheet.Dat") {}

void CInternetSheet::DoDataExchange(CDataExchange* dx) {
  CSettingsPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_TECH_SUPPORT, m_techSupport);
  DDX_Control(dx, IDC_CHECK_FOR_UPGRADE, m_upgrade);
  DDX_Control(dx, IDC_REGISTER_PRODUCT, m_register);
  // The index in the group is the option used throughout this page: 0 no proxy, 1 the browser's, 2
  // entered by hand. It is exchanged before the port, whose check depends on it.
  DDX_Radio(dx, IDC_NO_PROXY, m_proxyOption);
  DDX_Text(dx, IDC_PROXY_SERVER, m_proxyHost);
  if (dx->m_bSaveAndValidate) {
    // The port is user text: a number from 1 to 65535, else the page is not left.
    const std::string text = GetDlgItem(IDC_PROXY_PORT) ? GetDlgItem(IDC_PROXY_PORT)->GetWindowText() : "";
    char* end = nullptr;
    const long port = std::strtol(text.c_str(), &end, 10);
    // Only the manual option refuses a bad port. "8080x" is refused because the conversion stops
    // at the x, and "70000" because it is above the range; the same texts under option 0 or 1 do
    // not hold the user up.
    if (m_proxyOption == 2 && (text.empty() || *end != '\0' || port < 1 || port > 65535)) {
      ShowMessageBox(kAppCaption, "Enter a proxy port from 1 to 65535.", kMessageBoxOk, this);
      dx->Fail();
      return;
    }
    // A valid number is taken under every option; anything else that gets this far leaves the
    // earlier port in place.
    if (!text.empty() && *end == '\0' && port >= 1 && port <= 65535) m_proxyPort = static_cast<UINT>(port);
  } else {
    SetDlgItemText(IDC_PROXY_PORT, std::to_string(m_proxyPort ? m_proxyPort : 80).c_str());
  }
}

BOOL CInternetSheet::OnInitDialog() {
  // Set in the member before the base call: the exchange shows 80 for a zero port but does not
  // change the member, which OnOK later writes.
  if (m_proxyPort == 0) m_proxyPort = 80;
  CSettingsPage::OnInitDialog();
  UpdateProxyControls();
  for (CVlkButton* b : {&m_techSupport, &m_upgrade, &m_register}) WideSkin(*b);
  return TRUE;
}

BOOL CInternetSheet::OnSetActive() {
  // Runs before the exchange because it can correct the option and, for the browser's proxy,
  // replace host and port; the exchange then shows the result.
  UpdateProxyControls();
  m_upgrade.EnableWindow(TRUE);
  UpdateData(FALSE);
  return TRUE;
}

void CInternetSheet::UpdateProxyControls() {
  // An option outside 0 to 2, for instance from the profile, falls back to no proxy.
  if (m_proxyOption < 0 || m_proxyOption > 2) m_proxyOption = 0;
  const bool shown = m_proxyOption != 0;
  for (int id : {IDC_PROXY_SERVER_LABEL, IDC_PROXY_SERVER, IDC_PROXY_PORT_LABEL, IDC_PROXY_PORT}) Show(this, id, shown);
  if (m_proxyOption == 1) {
    std::string host;
    std::uint16_t port = 0;
    // After a failure host and port are cleared, so nothing partly filled in is shown: the host
    // becomes empty and the port 80.
    if (GetProxyForScheme(host, port, "http=") != S_OK) {
      host.clear();
      port = 0;
    }
    // The browser's values replace the members as well as the texts, and both boxes are disabled,
    // since these values are not for editing here.
    m_proxyHost = host;
    m_proxyPort = port ? port : 80;
    SetDlgItemText(IDC_PROXY_SERVER, m_proxyHost.c_str());
    SetDlgItemText(IDC_PROXY_PORT, std::to_string(m_proxyPort).c_str());
    Enable(this, IDC_PROXY_SERVER, false);
    Enable(this, IDC_PROXY_PORT, false);
  } else if (m_proxyOption == 2) {
    Enable(this, IDC_PROXY_SERVER, true);
    if (m_proxyPort == 0) m_proxyPort = 80;
    SetDlgItemText(IDC_PROXY_PORT, std::to_string(m_proxyPort).c_str());
    Enable(this, IDC_PROXY_PORT, true);
  }
}

void CInternetSheet::OnProxyOption() {
  // A half-typed port must not keep the user from choosing another option.
  const int before = m_proxyOption;
  m_proxyOption = IsDlgButtonChecked(IDC_NO_PROXY) ? 0 : IsDlgButtonChecked(IDC_BROWSER_PROXY) ? 1 : 2;
  // Only under the manual option is the port text the user's own. The conversion takes leading
  // digits, so "80a" gives 80, while an empty text gives 0 and keeps the former port.
  if (before == 2) {
    const std::string text = GetDlgItem(IDC_PROXY_PORT)->GetWindowText();
    const long port = std::strtol(text.c_str(), nullptr, 10);
    if (port >= 1 && port <= 65535) m_proxyPort = static_cast<UINT>(port);
  }
  // Read before UpdateProxyControls, which overwrites the box when the browser's proxy was chosen.
  m_proxyHost = GetDlgItem(IDC_PROXY_SERVER)->GetWindowText();
  UpdateProxyControls();
}

// Writes the members as they stand and does no exchange of its own, so the contents of the
// controls must have been read into them before.
void CInternetSheet::OnOK() {
  SettingsHost& s = Settings();
  s.WriteProfileString("Internet", "ProxyIPAddress", m_proxyHost.c_str());
  s.WriteProfileInt("Internet", "ProxyPort", static_cast<int>(m_proxyPort));
  s.WriteProfileInt("Internet", "ProxyOption", m_proxyOption);
}

void CInternetSheet::OnRegisterProduct() { Settings().RunRegistration(this); }

void CInternetSheet::OnCheckForUpgrade() {
  SettingsHost& s = Settings();
  std::string installer, sha256;
  // Both are needed: the dialog can end with IDOK without having an installer to hand over.
  if (s.RunWebUpdate(this, &installer, &sha256) != IDOK || installer.empty()) return;
  // Only a hand-over that really started the installer ends the program; else the sheet stays.
  if (!s.StartUpdate(installer, sha256, this)) return;
  // Ends the whole sheet, not just this page, and its DoModal returns IDCANCEL.
  if (auto* sheet = dynamic_cast<CSetupSheet*>(GetParent())) sheet->EndDialog(IDCANCEL);
}

void CInternetSheet::OnTechSupport() { Settings().RunTechSupport(this); }
