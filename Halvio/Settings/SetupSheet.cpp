/*
 * Runs the settings sheet from opening to saving. OnInitDialog creates the six pages as hidden
 * child windows, LoadSettings copies stored values into their members, and SelectPage brings one
 * page to the front. Tab clicks and accelerators both end in SelectPage, where the page being left
 * may refuse to go. m_current is the page shown and m_pageIndex picks the strip bitmap and the
 * raised tab name, so the two have to move together. OnOK lets the pages finish and then stores
 * their members with the side effects; Cancel and the close button skip that, while OnDestroy runs
 * either way.
 */
#include "Halvio/Settings/SetupSheet.h"

#include <strings.h>

#include <filesystem>

#include "Diag.h"
#include "FilePath.h"
#include "Halvio/Controls/ControlsApp.h"
#include "Halvio/Dialogs/DialogKit.h"
#include "Halvio/Dialogs/MessageBox.h"
#include "Halvio/Library/MusicFolder.h"
#include "Halvio/Settings/SettingsHost.h"
#include "Halvio/Settings/SettingsTemplates.h"
#include "HalvioIds.h"
#include "platform/ui/Help.h"
#include "platform/ui/Menu.h"

using namespace dialogs;

namespace {

constexpr int kContextHelp = IDC_SHEET_CONTEXT_HELP, kCloseButton = IDC_SHEET_CLOSE, kHelpButton = 9, kCloseCommand = IDC_CLOSE;
constexpr int kContextHelpCommand = IDC_CONTEXT_HELP;
constexpr UINT kLastKeyMessage = 0x0107;  // the key messages end with WM_SYSDEADCHAR
// Final window size. PaintOverlay also compares the height with the background's to see whether a
// band is left over at the bottom.
constexpr int kSheetWidth = 561, kSheetHeight = 387;
// Origin of the strip in the client area. The rows TabAt accepts (31 to 49) are literals inside
// the strip's 29 to 52, so moving kStripY means changing them too.
constexpr int kStripX = 9, kStripY = 29;
// Tab-strip bitmaps by page index, and the frame below the strip (numbers no other window
// draws with).
constexpr UINT kStripBitmaps[kPageCount] = {440, 441, 442, 443, 444, 445};
constexpr UINT kFrameBitmap = 446;

}  // namespace

// "High quality (192 kbps, 1.5MB/min)" is cut after " (" to "192 kbps, 1.5MB/min)" and then just
// past "kbps", giving "192 kbps". Text without " (" comes back unchanged, so a value already in
// stored form passes through intact.
std::string StoredQuality(const std::string& text) {
  const auto open = text.find(" (");
  if (open == std::string::npos) return text;
  const std::string rest = text.substr(open + 2);
  const auto kbps = rest.find("kbps");
  return kbps == std::string::npos ? rest : rest.substr(0, kbps + 4);
}

// Help, close and context help each have two entries, a button click and a command, leading to the
// same handler. The range entry hands over whatever lies between its two IDs, so the page commands
// must stay inside it; OnPageCommand ignores an ID that is not in kPageCommands.
BEGIN_MESSAGE_MAP(CSetupSheet, CBmpDialog)
  ON_BN_CLICKED(kHelpButton, &CSetupSheet::OnHelpButton)
  ON_COMMAND(kHelpId, &CSetupSheet::OnHelpButton)
  ON_BN_CLICKED(kCloseButton, &CSetupSheet::OnCloseButton)
  ON_COMMAND(kCloseCommand, &CSetupSheet::OnCloseButton)
  ON_BN_CLICKED(kContextHelp, &CSetupSheet::OnContextHelp)
  ON_COMMAND(kContextHelpCommand, &CSetupSheet::OnContextHelp)
  ON_COMMAND_RANGE(ID_PAGE_GENERAL, ID_PAGE_AM_FM, &CSetupSheet::OnPageCommand)
  ON_WM_LBUTTONUP()
  ON_WM_DESTROY()
  ON_WM_CTLCOLOR()
  ON_MESSAGE(WM_NCACTIVATE, &CSetupSheet::OnNcActivateMessage)
END_MESSAGE_MAP()

CSetupSheet::CSetupSheet(const std::string& caption, int volume, CWnd* parent, int page)
    : CBmpDialog(IDD_SETUP_SHEET, parent), m_caption(caption), m_pageIndex(page), m_volume(volume) {
  // Done in the constructor, ahead of the creation of the sheet's window and of the pages from
  // their template IDs.
  RegisterSettingsTemplates();
}

CSetupSheet::~CSetupSheet() = default;

void CSetupSheet::DoDataExchange(CDataExchange* dx) {
  CBmpDialog::DoDataExchange(dx);
  DDX_Control(dx, kContextHelp, m_contextHelp);
  DDX_Control(dx, kCloseButton, m_close);
  DDX_Control(dx, IDOK, m_ok);
  DDX_Control(dx, kHelpButton, m_help);
  DDX_Control(dx, IDCANCEL, m_cancel);
}

BOOL CSetupSheet::PreTranslateMessage(MSG* msg) {
  // The sheet's own accelerators get the key before the dialog's keyboard handling does. The range
  // takes in WM_SYSKEYDOWN, which Alt combinations arrive as. A hit is sent on as a command to the
  // message map, and TRUE ends the processing of the key.
  if (msg->message >= WM_KEYDOWN && msg->message <= kLastKeyMessage && m_sheetAccel &&
      TranslateAccelerator(m_hWnd, m_sheetAccel, msg))
    return TRUE;
  return CBmpDialog::PreTranslateMessage(msg);
}

BOOL CSetupSheet::OnInitDialog() {
  m_sheetAccel = ::LoadAccelerators("139");
  CControlsApp* app = ControlsApp();
  // 417 is the skin OnNcActivateMessage uses for the active state, so the sheet opens looking
  // active.
  SetBackground(417, &app->m_dialogBrush, nullptr);
  // The button members are attached to their controls in DoDataExchange, which has to have run
  // before the skin calls further down.
  CBmpDialog::OnInitDialog();
  LoadAccelerators("2008");
  SizeToBackground(0, 0, TRUE);  // left in place: the dialog centres itself on its owner
  // Overrides the size taken from the background. Where this is higher than the bitmap,
  // PaintOverlay draws the border of the extra band.
  SetWindowPos(nullptr, 0, 0, kSheetWidth, kSheetHeight, SWP_NOMOVE | SWP_NOZORDER);
  LoadLayout(IDR_SETUP_SHEET_LAYOUT, "SetupSheet.Dat");
  // -1 stands for "no position stored". If either coordinate is -1 the sheet stays where it is;
  // otherwise it moves to the place OnDestroy saved.
  const int x = Settings().GetProfileInt("Settings", "SetupPosX", -1);
  const int y = Settings().GetProfileInt("Settings", "SetupPosY", -1);
  if (x != -1 && y != -1) SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  SetWindowText(m_caption.c_str());
  m_close.SetBitmaps(313, 312, 313, 313, 0, 0);
  m_close.SizeToContent();
  m_contextHelp.SetBitmaps(328, 327, 328, 328, 0, 0);
  m_contextHelp.SizeToContent();
  m_contextHelp.ShowWindow(SW_SHOW);
  for (CVlkButton* b : {&m_ok, &m_help, &m_cancel}) StandardSkin(*b);

  m_general = std::make_unique<CGeneralSheet>();
  m_cd = std::make_unique<CCDSheet>();
  m_files = std::make_unique<CFileSheet>();
  m_internet = std::make_unique<CInternetSheet>();
  m_radio = std::make_unique<CRadioSheet>();
  m_web = std::make_unique<CWebSheet>();
  // Pairs each page with its dialog template. The order here carries no meaning, since Page() does
  // the mapping from index to page.
  const std::pair<CSettingsPage*, UINT> pages[] = {{m_general.get(), IDD_GENERAL_PAGE}, {m_cd.get(), IDD_CD_PAGE},
                                                   {m_files.get(), IDD_FILE_PAGE},      {m_internet.get(), IDD_INTERNET_PAGE},
                                                   {m_radio.get(), IDD_RADIO_PAGE},     {m_web.get(), IDD_WEB_PAGE}};
  // Every page gets its window now, shown or not, because OnOK calls all six even if the user
  // opened only one.
  for (auto [page, id] : pages) {
    page->Create(id, this);
    page->ShowWindow(SW_HIDE);
  }
  // The pages' windows exist before their values do, so a page's OnInitDialog still sees the
  // member defaults. The stored values reach the controls later, as when CWebSheet::OnSetActive
  // calls UpdateData(FALSE).
  LoadSettings();
  // An index outside the six pages shows no page, and PaintOverlay then leaves the strip out.
  SelectPage(m_pageIndex);
  return TRUE;
}

// Fills the pages' members only and touches no control. The last argument of each profile read is
// the value used when the key has not been written yet, so these are the first-run settings.
void CSetupSheet::LoadSettings() {
  SettingsHost& s = Settings();
  CRadioSheet& radio = *m_radio;
  radio.m_tunerKeepsPlaying = s.GetProfileInt("General", "TunerPlaysAfterShutdown", 0);
  radio.m_country = s.GetProfileString("Locations", "Country", "USA");
  radio.m_zip = s.GetProfileString("Locations", "CurrentZIP", "");
  radio.m_fromInternet = s.GetProfileInt("Locations", "StationUpdateInternet", 1);
  // The choice is held the other way round from the stored flag: a stored 1 becomes source 0, and
  // OnOK turns source 0 back into 1.
  radio.m_source = radio.m_fromInternet ? 0 : 1;

  CGeneralSheet& general = *m_general;
  general.m_infoTooltips = s.GetProfileInt("Locations", "InfoTooltips", 1);
  general.m_controlTooltips = s.GetProfileInt("Locations", "ControlTooltips", 1);
  general.m_autoRestoreVolume = s.GetProfileInt("General", "AutoRestoreVolume", 1);
  // The volume comes from whoever opened the sheet, through the constructor, and not from the
  // profile.
  general.m_volume = m_volume;
  general.m_language = s.GetProfileString("Locations", "Language", "US English");
  general.m_syncClock = s.GetProfileInt("General", "SyncVKRCLock", 1);
  general.m_powerWithApp = s.GetProfileInt("General", "PowerVKR4WithApp", 1);
  general.m_startWithSystem = s.GetProfileInt("General", "StartOnWindowsStart", 0);

  CCDSheet& cd = *m_cd;
  cd.m_firstMatch = s.GetProfileInt("Internet", "UseFirstCDDBMatch", 1);
  cd.m_useCddb = s.GetProfileInt("Internet", "UseCDDB", 1);
  cd.m_defaultPlayer = s.GetProfileInt("General", "IsDefaultCDPlayer", 1);
  cd.m_autoPlay = s.GetProfileInt("General", "AutoPlayCD", 1);
  cd.m_format = s.GetProfileString("Recording", "RipRecordFormat", "Fixed MP3");
  cd.m_quality = s.GetProfileString("Recording", "RipRecordQuality", "192 kbps");
  cd.m_playAutorun = s.GetProfileInt("Recording", "IgnoreAutorun", 0);
  cd.m_driveIndex = s.GetSelectedCDDrive();
  const std::vector<std::string> drives = s.CDDriveNames();
  cd.m_driveName = cd.m_driveIndex >= 0 && cd.m_driveIndex < static_cast<int>(drives.size())
                       ? drives[static_cast<std::size_t>(cd.m_driveIndex)]
                       : s.GetProfileString("Recording", "SelectedCDROMDriveName", "<none>");
  // These four settings are kept per drive, so m_driveIndex must be set before they are read.
  cd.m_analogRecording = s.GetRecordingSetting("RipUsingAnalog", cd.m_driveIndex, 0) ? 1 : 0;
  cd.m_analogPlay = s.GetRecordingSetting("PlayUsingAnalog", cd.m_driveIndex, 0);
  cd.m_errorCorrection = s.GetRecordingSetting("UseSpliceAlgorithm", cd.m_driveIndex, 1) ? 1 : 0;
  cd.m_extendedToc = s.GetRecordingSetting("ReadExtendedTOC", cd.m_driveIndex, 0);

  CFileSheet& files = *m_files;
  files.m_autoCheck = s.GetProfileInt("General", "AutoAddFiles", 1);
  files.m_askBeforeAdding = s.GetProfileInt("General", "AutoAddFilesAsk", 0);
  files.m_autoPlay = s.GetProfileInt("General", "AutoPlayMusicFiles", 1);
  files.m_autoTagUpdate = s.GetProfileInt("General", "AutoUpdateID3", 1);
  files.m_defaultPlayer = s.GetProfileInt("General", "IsDefaultMP3Player", 1);
  // The two default-player flags as they stood on opening. OnOK compares against them and redoes
  // the file associations only after a change.
  m_initialMusicPlayer = files.m_defaultPlayer;
  m_initialCDPlayer = cd.m_defaultPlayer;
  files.m_musicFolder = StoredMusicFolder(s);
  std::error_code ec;
  // The error_code overload reports failure without throwing, so a folder that cannot be made does
  // not stop the sheet from opening.
  std::filesystem::create_directories(files.m_musicFolder, ec);

  CInternetSheet& internet = *m_internet;
  internet.m_proxyHost = s.GetProfileString("Internet", "ProxyIPAddress", "");
  const int port = s.GetProfileInt("Internet", "ProxyPort", 80);
  // Tested while still signed: a stored -1 would become a huge UINT after the cast. Values outside
  // 1 to 65535, such as 70000, fall back to 80.
  internet.m_proxyPort = port > 0 && port <= 65535 ? static_cast<UINT>(port) : 80;
  internet.m_proxyOption = s.GetProfileInt("Internet", "ProxyOption", 1);

  m_web->m_autoPlay = s.GetProfileInt("Web", "AutoPlayWebStream", 1);
}

// The pointers returned are borrowed, as the sheet's unique_ptr members own the pages. Null comes
// back for an unknown index and before OnInitDialog has built the pages.
CSettingsPage* CSetupSheet::Page(int index) const {
  switch (index) {
    case kGeneralPage: return m_general.get();
    case kRadioPage: return m_radio.get();
    case kWebPage: return m_web.get();
    case kCDPage: return m_cd.get();
    case kFilePage: return m_files.get();
    case kInternetPage: return m_internet.get();
    default: return nullptr;
  }
}

// FALSE has two meanings here: the page is already current, or the old page refused to be left.
// SelectPage tells them apart by looking at m_current.
BOOL CSetupSheet::SetActivePage(CSettingsPage* page, BOOL activate) {
  if (page == m_current) return FALSE;
  if (m_current) {
    // Asked before anything changes, so a refusal leaves the old page visible and current.
    if (!m_current->OnKillActive()) return FALSE;
    m_current->ShowWindow(SW_HIDE);
  }
  m_current = page;
  if (!activate || !page) return TRUE;
  // Runs while the page is still hidden, so its controls are up to date when it appears.
  page->OnSetActive();
  page->ShowWindow(SW_SHOW);
  // Focus goes to the first tab stop after the marker control; a page without a marker leaves the
  // focus alone.
  if (CWnd* marker = page->GetDlgItem(IDC_PAGE_FOCUS_MARKER))
    if (CWnd* first = page->GetNextDlgTabItem(marker)) first->SetFocus();
  CDib strip;
  // Fallback if the bitmap cannot be loaded; the area is then (9, 29) to (329, 52). Invalidating
  // only queues the repaint, so SelectPage has stored the new m_pageIndex by the time PaintOverlay
  // reads it.
  CSize size(320, 23);
  if (strip.LoadResource(kStripBitmaps[0])) size = strip.GetSize();
  CRect r(kStripX, kStripY, kStripX + size.cx, kStripY + size.cy);
  InvalidateRect(&r, FALSE);
  return TRUE;
}

void CSetupSheet::SelectPage(int index) {
  if (CSettingsPage* page = Page(index)) {
    // A FALSE for the page already shown still lets the index be stored. A FALSE for another page
    // is a refusal, and the index must then keep matching the old page.
    if (!SetActivePage(page, TRUE) && page != m_current) return;  // the old page stays
  }
  m_pageIndex = index;
}

// A command's position in kPageCommands is used as the page index, so that array has to follow the
// order of SettingsPageIndex.
void CSetupSheet::OnPageCommand(UINT id) {
  for (int i = 0; i < kPageCount; ++i)
    if (kPageCommands[i] == id) SelectPage(i);
}

const std::array<CSetupSheet::Tab, kPageCount>& CSetupSheet::Tabs() {
  // Each tab as wide as its name in the tab font and a margin; the columns of the strip
  // bitmaps 440-445 (drawn at kStripX, kStripY) are these, 1 px apart.
  static const std::array<Tab, kPageCount> tabs = {{
      {kGeneralPage, "General", CRect(22, kStripY, 74, kStripY + 23)},
      {kRadioPage, "AM/FM radio", CRect(75, kStripY, 150, kStripY + 23)},
      {kWebPage, "Web radio", CRect(151, kStripY, 213, kStripY + 23)},
      {kCDPage, "CD player/recorder", CRect(214, kStripY, 321, kStripY + 23)},
      {kFilePage, "Music files", CRect(322, kStripY, 386, kStripY + 23)},
      {kInternetPage, "Internet", CRect(387, kStripY, 439, kStripY + 23)},
  }};
  return tabs;
}

// The application object owns the font; callers select it but must not delete it.
CFont* CSetupSheet::TabFont() { return &ControlsApp()->m_smallFont; }

int CSetupSheet::TabAt(int x, int y) {
  // The clickable rows are fewer than the 23 the strip is high: its top two rows and its bottom
  // ones do not count. The right edge is included below, so x = 74, the gap after General, still
  // gives General, while 75 gives the radio page.
  if (y < 31 || y > 49) return -1;
  // A tab's column reaches to the next one's, the pixel between them included.
  for (const Tab& t : Tabs())
    if (x >= t.rect.left && x <= t.rect.right) return t.page;
  return -1;
}

void CSetupSheet::OnLButtonUp(UINT flags, CPoint point) {
  const int index = TabAt(point.x, point.y);
  // Tabs react when the button is released. A click on the current tab changes nothing.
  if (index >= 0) SelectPage(index);
  CBmpDialog::OnLButtonUp(flags, point);
}

void CSetupSheet::PaintOverlay(CDC* dc) {
  CDib strip;
  // Used when no strip bitmap is drawn, so the frame still lands at its usual height.
  int stripHeight = 23;
  if (m_pageIndex >= 0 && m_pageIndex < kPageCount && strip.LoadResource(kStripBitmaps[m_pageIndex])) {
    const CSize size = strip.GetSize();
    CRect dst(kStripX, kStripY, kStripX + size.cx, kStripY + size.cy);
    strip.Draw(dc, &dst, nullptr);
    stripHeight = size.cy;
    // The names over the tabs; the current one stands 3 px higher than the others.
    const int saved = dc->SaveDC();
    dc->SelectObject(TabFont());
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(RGB(0, 0, 0));
    for (const Tab& t : Tabs()) {
      CRect r = t.rect;
      r.top += t.page == m_pageIndex ? 0 : 3;
      dc->DrawText(t.name, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    // Puts the font, background mode and text colour back together, so the shared font is not left
    // selected in the caller's DC.
    dc->RestoreDC(saved);
  }
  CDib frame;
  if (frame.LoadResource(kFrameBitmap)) {
    const CSize size = frame.GetSize();
    CRect dst(kStripX, kStripY + stripHeight, kStripX + size.cx, kStripY + stripHeight + size.cy);
    frame.Draw(dc, &dst, nullptr);
  }
  // A background less high than the sheet leaves a band below it: a raised border closes it.
  const int top = m_background ? m_background->GetSize().cy : kSheetHeight;
  // A missing background counts as full height, so no border is drawn for it.
  if (top >= kSheetHeight) return;
  CRect client;
  GetClientRect(&client);
  const int w = client.Width(), h = client.Height();
  const COLORREF light[2] = {RGB(221, 221, 221), RGB(255, 255, 255)};
  const COLORREF dark[3] = {RGB(0, 0, 0), RGB(128, 128, 128), RGB(192, 192, 192)};
  // Two light columns on the left, then three dark lines on the right and bottom, black outermost.
  // Each step inward is one pixel shorter, which mitres the corners: in a client area 561 wide the
  // second bottom line starts at x = 1 and is 559 long. The bottom lines come last and cover the
  // feet of the columns. There is no top edge, as the band continues the background.
  for (int i = 0; i < 2; ++i) dc->FillSolidRect(i, top, 1, h - top - i, light[i]);
  for (int i = 0; i < 3; ++i) {
    dc->FillSolidRect(w - 1 - i, top, 1, h - top - i, dark[i]);
    dc->FillSolidRect(i, h - 1 - i, w - 2 * i, 1, dark[i]);
  }
}

HBRUSH CSetupSheet::OnCtlColor(CDC* dc, CWnd*, UINT ctlColor) { return SettingsCtlColor(dc, ctlColor); }

LRESULT CSetupSheet::OnNcActivateMessage(WPARAM active, LPARAM) {
  // The skin shows whether the sheet is the active window.
  SetBackground(active ? 417 : 418, &ControlsApp()->m_dialogBrush, nullptr);
  Invalidate(FALSE);
  // The result must be passed on: for a window losing activation, a FALSE answer to WM_NCACTIVATE
  // would hold the change back.
  return Default();
}

void CSetupSheet::OnHelpButton() {
  // Indexed by page index, so the order has to follow SettingsPageIndex. The part after ">" names
  // the help window the topic opens in.
  static constexpr const char* kTopics[kPageCount] = {
      "HLVR_Help.chm::/General_setup.htm>main",   "HLVR_Help.chm::/AM-FM_radio_setup.htm>main",
      "HLVR_Help.chm::/Web_radio_setup.htm>main", "HLVR_Help.chm::/CD_player-recorder_setup.htm>main",
      "HLVR_Help.chm::/Music_files_setup.htm>main", "HLVR_Help.chm::/Internet_setup.htm>main"};
  if (!m_current) return;
  for (int i = 0; i < kPageCount; ++i)
    if (Page(i) == m_current) HtmlHelp(nullptr, kTopics[i], HH_DISPLAY_TOPIC, 0);
}

// Same outcome as Cancel: OnOK's writes are skipped, though OnDestroy still saves the window
// position.
void CSetupSheet::OnCloseButton() { EndDialog(IDCANCEL); }

void CSetupSheet::OnOK() {
  SettingsHost& s = Settings();
  CRadioSheet& radio = *m_radio;
  CGeneralSheet& general = *m_general;
  CCDSheet& cd = *m_cd;
  CFileSheet& files = *m_files;
  CInternetSheet& internet = *m_internet;
  CWebSheet& web = *m_web;

  // The host is given a rising step number as OnOK advances. A page's refusal stops it at 1 and a
  // missing proxy address at 2; in both cases the sheet stays open and none of the writes below
  // has happened.
  s.OnOkStep(1);
  if (m_current && !m_current->OnKillActive()) return;
  s.OnOkStep(2);
  // Checked ahead of the pages' OnOK because CWebSheet::OnOK hands these hosts to the streaming
  // engine.
  if ((web.m_pna.use && web.m_pna.host.empty()) || (web.m_rtsp.use && web.m_rtsp.host.empty())) {
    ShowMessageBox("Halvio\u2122 Setup", "You must supply proxy IP addresses when choosing any proxy option.",
                   kMessageBoxOk, this);
    return;
  }
  s.OnOkStep(3);
  // The pages finish before their members are stored below. CWebSheet::OnOK reads the Internet
  // proxy settings back from the profile, so the Internet page takes its turn ahead of it.
  internet.OnOK();
  radio.OnOK();
  web.OnOK();
  cd.OnOK();
  files.OnOK();
  general.OnOK();
  s.OnOkStep(4);
  s.WriteProfileInt("General", "TunerPlaysAfterShutdown", radio.m_tunerKeepsPlaying);
  s.OnOkStep(5);
  // The comparison needs the old ZIP and so precedes the write. The new ZIP is stored before the
  // station calls, which can then read it; an unchanged ZIP skips them.
  if (strcasecmp(radio.m_zip.c_str(), s.GetProfileString("Locations", "CurrentZIP", "").c_str()) != 0) {
    s.WriteProfileString("General", "LastRadioUpdateT", "");
    s.WriteProfileString("Locations", "CurrentZIP", radio.m_zip.c_str());
    s.UpdateRadioStations();
    s.RefreshStationList();
    s.ReadRadioPresets();
  }
  s.OnOkStep(6);
  s.WriteProfileString("Locations", "Country", radio.m_country.c_str());
  s.WriteProfileInt("Locations", "StationUpdateInternet", radio.m_source == 0 ? 1 : 0);
  s.WriteProfileInt("Locations", "ControlTooltips", general.m_controlTooltips);
  s.WriteProfileInt("General", "AutoUpdateID3", files.m_autoTagUpdate);
  s.WriteProfileInt("Locations", "InfoTooltips", general.m_infoTooltips);
  s.WriteProfileInt("General", "AutoRestoreVolume", general.m_autoRestoreVolume);
  s.WriteProfileString("Locations", "Language", general.m_language.c_str());
  s.WriteProfileInt("General", "SyncVKRCLock", general.m_syncClock);
  if (general.m_syncClock) s.SyncRadioClock();
  s.WriteProfileInt("General", "PowerVKR4WithApp", general.m_powerWithApp);
  s.WriteProfileInt("General", "StartOnWindowsStart", general.m_startWithSystem);
  // Applied on every OK, whether or not the setting changed.
  s.SetStartWithSystem(general.m_startWithSystem != 0);
  s.OnOkStep(7);
  s.WriteProfileInt("Internet", "UseFirstCDDBMatch", cd.m_firstMatch);
  s.WriteProfileInt("Internet", "UseCDDB", cd.m_useCddb);
  s.WriteProfileInt("General", "IsDefaultCDPlayer", cd.m_defaultPlayer);
  s.WriteProfileInt("Recording", "IgnoreAutorun", cd.m_playAutorun);
  // The new flag is already in the profile when these calls run. They take no argument and run for
  // a change in either direction.
  if (cd.m_defaultPlayer != m_initialCDPlayer) {
    s.SetDefaultCDPlayer();
    s.RegisterMusicFileClass();
    s.NotifyAssociationsChanged();
  }
  s.OnOkStep(8);
  s.WriteProfileInt("General", "AutoPlayCD", cd.m_autoPlay);
  s.WriteProfileString("Recording", "RipRecordFormat", cd.m_format.c_str());
  if (cd.m_driveIndex != s.GetSelectedCDDrive()) s.SelectCDDrive(cd.m_driveIndex);
  // Read back after the selection, so the four settings are filed under the drive the host really
  // reports.
  const int drive = s.GetSelectedCDDrive();
  s.SetRecordingSetting("PlayUsingAnalog", cd.m_analogPlay, drive);
  s.SetRecordingSetting("UseSpliceAlgorithm", cd.m_errorCorrection, drive);
  s.SetRecordingSetting("ReadExtendedTOC", cd.m_extendedToc, drive);
  s.SetRecordingSetting("RipUsingAnalog", cd.m_analogRecording == 1 ? 1 : 0, drive);
  s.OnOkStep(9);
  // Cuts a descriptive list entry down to its bit rate, the form LoadSettings has as its default.
  s.WriteProfileString("Recording", "RipRecordQuality", StoredQuality(cd.m_quality).c_str());
  s.OnOkStep(10);
  s.WriteProfileInt("General", "AutoAddFiles", files.m_autoCheck);
  s.WriteProfileInt("General", "AutoAddFilesAsk", files.m_askBeforeAdding);
  s.WriteProfileInt("General", "AutoPlayMusicFiles", files.m_autoPlay);
  s.WriteProfileString("Locations", "Music", files.m_musicFolder.c_str());
  s.WriteProfileInt("General", "IsDefaultMP3Player", files.m_defaultPlayer);
  if (files.m_defaultPlayer != m_initialMusicPlayer) {
    s.SetDefaultMusicPlayer();
    s.RegisterMusicFileClass();
    s.NotifyAssociationsChanged();
  }
  s.OnOkStep(11);
  internet.OnOK();
  s.WriteProfileInt("Web", "AutoPlayWebStream", web.m_autoPlay);
  s.OnOkStep(12);
  ApplyOutputDevice();
  s.OnOkStep(13);
  EndDialog(IDOK);
}

// Acts only if the user picked another device. The list position doubles as the index into
// m_devices, so both must be filled in the same order; no selection gives -1 and changes nothing.
void CSetupSheet::ApplyOutputDevice() {
  CGeneralSheet& general = *m_general;
  if (general.m_devices.empty() || !general.m_deviceChanged) return;
  const int index = general.m_deviceList.GetCurSel();
  if (index < 0 || index >= static_cast<int>(general.m_devices.size())) return;
  const auto& [name, number] = general.m_devices[static_cast<std::size_t>(index)];
  SettingsHost& s = Settings();
  // The device's name goes to the host as the default, while its number goes out in the radio
  // message as mixerId.
  s.SetDefaultSoundDevice(name);
  s.PostRadioMessage(IPCRecord::Build(VM_SelectMixerType, {{"mixerId", number}}));
  s.SetSoundDeviceChanged();
}

void CSetupSheet::OnDestroy() {
  // Each page's own end (the General page writes its volume choice) runs here, after OK and
  // after Cancel alike.
  for (CSettingsPage* page : std::initializer_list<CSettingsPage*>{m_general.get(), m_cd.get(), m_files.get(),
                                                                   m_internet.get(), m_radio.get(), m_web.get()})
    if (page && page->m_hWnd) page->DestroyWindow();
  // The page windows are gone by now, so the pointer must not be used again; OnHelpButton does
  // nothing once it is null.
  m_current = nullptr;
  CRect r;
  // The sheet's window still exists during WM_DESTROY, so its screen position can be read here.
  // OnInitDialog restores it next time.
  GetWindowRect(&r);
  Settings().WriteProfileInt("Settings", "SetupPosX", r.left);
  Settings().WriteProfileInt("Settings", "SetupPosY", r.top);
  Default();
}
