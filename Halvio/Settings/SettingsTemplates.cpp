/*
 * Builds the dialog templates of the settings sheet and its six pages in code, and supplies the
 * control colours and the date text that go with them. A page function starts from Page(),
 * directly or through DefaultPlayerPage, appends its controls in tab order and passes the builder
 * to EnsurePage, which registers it under the page's id. The sheet registers itself, since it is a
 * popup and not a child. RegisterSettingsTemplates runs all seven builders and has to come before
 * a dialog is created from one of these ids. The builders share only constants and helpers, while
 * SettingsCtlColor relies on brushes held by the controls app.
 */
#include "Halvio/Settings/SettingsTemplates.h"

#include "Halvio/Controls/ControlsApp.h"
#include "Halvio/Dialogs/DialogKit.h"
#include "Halvio/Settings/SetupSheet.h"
#include "HalvioIds.h"

using namespace dialogs;

namespace {

constexpr DWORD kCheck = WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
// WS_GROUP opens a radio set that runs until the next control with WS_GROUP. The first radio takes
// this style, the others kRadio, and a control after the set must carry WS_GROUP again, or the
// arrow keys would run on past the radios.
constexpr DWORD kFirstRadio = WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON;
constexpr DWORD kRadio = WS_VISIBLE | BS_AUTORADIOBUTTON;
// CBS_DROPDOWNLIST only lets the user pick an entry. A box that must accept typed text needs
// CBS_DROPDOWN, as the ZIP code box does.
constexpr DWORD kList = WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST;
// ES_AUTOHSCROLL lets the text grow past the visible width; without it typing stops at the right
// edge.
constexpr DWORD kEdit = WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
// Draws the frame only. Which radios exclude each other depends on WS_GROUP and the order of the
// controls, not on lying inside the frame.
constexpr DWORD kGroup = WS_VISIBLE | BS_GROUPBOX;

// A page: a child window of the sheet, 536 x 294, with its hidden first static
// that marks where the focus goes when the page shows.
TemplateBuilder Page() {
  TemplateBuilder t("", 536, 294);
  // Has to be added before anything else, because callers append to the returned builder and the
  // marker must stay the first control. Its style is 0, so it lacks WS_VISIBLE.
  t.Static(IDC_PAGE_FOCUS_MARKER, "", CRect(0, 0, 1, 1), 0);
  return t;
}

void EnsurePage(UINT id, const TemplateBuilder& t) {
  DialogTemplate tpl = t.Get();
  // Replaces the whole style, so the page has no caption or border of its own. WS_VISIBLE is left
  // out too: a page starts hidden and must be shown explicitly.
  tpl.style = WS_CHILD;
  EnsureTemplate(id, tpl);
}

// A wide page button (bitmaps 342, 338, 343, 341: 150 x 23).
CRect Wide(int x, int y) { return CRect(x, y, x + 150, y + 23); }

void General() {
  TemplateBuilder t = Page();
  // Order matters here: a label's Alt key moves the focus to the control that follows it, so each
  // label stands directly before its field. A combo box's height includes its dropped list, which
  // is why the device box (204 to 330) may overlap the language row at 232. Id 0 is shared by
  // several labels and the frame, so one that must be found at run time needs an id of its own.
  // WS_GROUP on the prompt check box ends the volume radios' set.
  t.Add(IDC_START_WITH_SYSTEM, "Button", kCheck, "&Launch Halvio\u2122 application when Windows starts", CRect(16, 12, 420, 30))
      .Add(IDC_SYNC_CLOCK, "Button", kCheck, "S&ynchronize Halvio\u2122 clock with computer's clock", CRect(16, 34, 420, 52))
      .Add(IDC_CONTROL_TOOLTIPS, "Button", kCheck, "Display &tooltips for controls", CRect(16, 56, 420, 74))
      .Add(IDC_INFO_TOOLTIPS, "Button", kCheck, "Display tooltips for Station tables and Music &Finder windows", CRect(16, 78, 460, 96))
      .Add(0, "Button", kGroup, "When PC volume settings change", CRect(10, 102, 526, 174))
      .Add(IDC_SET_CALIBRATED_VOLUME, "Button", kFirstRadio, "&Set PC volume controls to calibrated values    ", CRect(20, 120, 360, 138))
      .Add(IDC_LEAVE_VOLUME_ALONE, "Button", kRadio, "L&eave controls alone", CRect(20, 142, 360, 160))
      .Add(IDC_NO_VOLUME_PROMPT, "Button", kCheck | WS_GROUP, "Do &not prompt me about changes to PC volume", CRect(16, 180, 420, 198))
      .Static(0, "Audio Output &Device", CRect(16, 206, 170, 224))
      .Add(IDC_AUDIO_DEVICE, "ComboBox", kList, "", CRect(176, 204, 520, 330))
      .Static(0, "Lan&guage:", CRect(16, 234, 170, 252))
      .Add(IDC_LANGUAGE, "ComboBox", kList, "", CRect(176, 232, 400, 360))
      .Button(IDC_CALIBRATE_VOLUME, "Calibrate &Volume Control...", Wide(16, 262), WS_VISIBLE | WS_TABSTOP)
      .Button(IDC_SEARCH_FOR_HALVIO, "&Search for Halvio...", Wide(180, 262), WS_VISIBLE | WS_TABSTOP);
  EnsurePage(IDD_GENERAL_PAGE, t);
}

void Radio() {
  TemplateBuilder t = Page();
  // The ZIP code box is CBS_DROPDOWN, so a code that is not listed can be typed, while the country
  // must be picked from the list. WS_GROUP on the update button closes the set opened by the
  // Internet radio.
  t.Add(IDC_TUNER_KEEPS_PLAYING, "Button", kCheck, "&Tuner should continue playing when application is shut down", CRect(16, 12, 480, 30))
      .Static(1359, "Local &ZIP code:", CRect(16, 46, 150, 64))
      .Add(IDC_LOCAL_ZIP, "ComboBox", WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWN, "", CRect(156, 44, 300, 170))
      .Static(1309, "Countr&y:", CRect(16, 76, 150, 94))
      .Add(IDC_COUNTRY, "ComboBox", kList, "", CRect(156, 74, 400, 200))
      .Add(3283, "Button", kGroup, "Obtain AM/FM station list from", CRect(10, 106, 526, 178))
      .Add(IDC_STATIONS_FROM_INTERNET, "Button", kFirstRadio, "I&nternet", CRect(20, 124, 400, 142))
      .Add(IDC_STATIONS_FROM_CD, "Button", kRadio, "Halvio\u2122 installation &CD", CRect(20, 148, 400, 166))
      .Static(IDC_RADIO_LAST_UPDATED, "Last Updated:", CRect(16, 190, 520, 208))
      .Button(IDC_UPDATE_STATION_LIST, "&Update Station List...", Wide(16, 220), WS_VISIBLE | WS_TABSTOP | WS_GROUP);
  EnsurePage(IDD_RADIO_PAGE, t);
}

// A protocol's proxy check, host and port from `y` on; its transport checks on the line below.
void AddProxyRows(TemplateBuilder& t, const ProtocolProxyControls& c, int y) {
  // The ampersand before the name makes its first letter the Alt key: "Use &PNA Proxy" answers to
  // P, "Use &RTSP Proxy" to R. Both strings end with this function while the builder lives on in
  // Web(), so the builder must hold its own copy of the text.
  const std::string use = std::string("Use &") + c.name + " Proxy", caption = std::string(c.name) + " transports";
  t.Add(c.use, "Button", kCheck, use.c_str(), CRect(16, y, 150, y + 18))
      .Static(c.label, "Host/Port:", CRect(156, y, 220, y + 18))
      .Add(c.host, "Edit", kEdit, "", CRect(224, y - 2, 420, y + 18))
      .Add(c.port, "Edit", kEdit, "", CRect(426, y - 2, 490, y + 18));
  // Same order as ProtocolProxyControls::transports. One index picks the name, the id and the
  // column, so a reordering in one place has to be made in the other as well.
  constexpr const char* kNames[4] = {"HTTP only", "Multicast", "TCP", "UDP"};
  constexpr int kLeft[4] = {30, 140, 250, 340}, kRight[4] = {130, 240, 330, 420};
  // The second line sits 22 below the first. For y = 116 the checks span 138 to 156; the columns
  // are 10 apart, and the last ends at 420, just before the caption at 430.
  for (int i = 0; i < 4; ++i) t.Add(c.transports[i], "Button", kCheck, kNames[i], CRect(kLeft[i], y + 22, kRight[i], y + 40));
  t.Static(c.caption, caption.c_str(), CRect(430, y + 22, 530, y + 40));
}

void Web() {
  TemplateBuilder t = Page();
  t.Add(IDC_WEB_AUTO_PLAY, "Button", kCheck, "Automatically p&lay web stations when source selected", CRect(16, 8, 420, 26))
      .Static(0, "Update web radio station &table:", CRect(16, 34, 210, 52))
      .Add(IDC_WEB_UPDATE_INTERVAL, "ComboBox", kList, "", CRect(214, 32, 330, 120))
      // Two lines: the stored time is the local time's long form.
      .Static(IDC_WEB_LAST_UPDATED, "Last Updated:", CRect(340, 28, 536, 58))
      .Button(IDC_WEB_UPDATE_STATION_LIST, "&Update Station List...", Wide(16, 58), WS_VISIBLE | WS_TABSTOP)
      .Add(IDC_ADVANCED_OPTIONS, "Button", kCheck, "&Show advanced configuration options", CRect(180, 60, 480, 78))
      .Static(IDC_BANDWIDTH_LABEL, "Connection &bandwidth:", CRect(16, 88, 160, 106))
      .Add(IDC_BANDWIDTH, "ComboBox", kList, "", CRect(164, 86, 330, 240))
      .Button(IDC_DETECT_WEB_CONFIGURATION, "&Detect Web Configuration...", Wide(370, 84), WS_VISIBLE | WS_TABSTOP);
  // A block is 40 high, so PNA covers 116 to 156 and RTSP 166 to 206, leaving the UDP port row
  // free at 216. Both calls append to the same builder, which puts their controls between the
  // bandwidth rows and the UDP ports in the tab order.
  AddProxyRows(t, kPnaProxy, 116);
  AddProxyRows(t, kRtspProxy, 166);
  t.Add(IDC_USE_UDP_PORTS, "Button", kCheck, "Use speci&fic UDP port(s):", CRect(16, 216, 220, 234))
      .Add(IDC_UDP_PORTS, "Edit", kEdit, "", CRect(224, 214, 420, 234));
  EnsurePage(IDD_WEB_PAGE, t);
}

// A page whose top line says whether the program is the default player, over the check box
// that makes it one.
TemplateBuilder DefaultPlayerPage(int textId, int checkId, const char* checkText) {
  TemplateBuilder t = Page();
  // The text line starts empty and needs its wording set at run time through textId. The check box
  // ends at 46, so callers place their own rows from 50 down.
  t.Static(textId, "", CRect(16, 8, 520, 26)).Add(checkId, "Button", kCheck, checkText, CRect(16, 28, 400, 46));
  return t;
}

void CD() {
  TemplateBuilder t = DefaultPlayerPage(IDC_CD_DEFAULT_PLAYER_TEXT, IDC_CD_DEFAULT_PLAYER, "&Register as default CD player");
  // The Enhanced CD check box, the Recording Method frame and its two radios lack WS_VISIBLE, so
  // they exist and can be reached by id but start hidden. The Enhanced CD box shares x 300 to 400
  // with the error correction box on the same row, so showing both means moving one. WS_GROUP on
  // the format list ends the radio set.
  t.Add(IDC_CD_AUTO_PLAY, "Button", kCheck, "Automatically &play audio CDs when inserted", CRect(16, 50, 400, 68))
      .Add(IDC_USE_CDDB, "Button", kCheck, "Automaticall&y get CD info from the Internet", CRect(16, 72, 400, 90))
      .Add(IDC_FIRST_MATCH, "Button", kCheck, "Use &first match for CD info", CRect(16, 94, 400, 112))
      .Add(IDC_PLAY_AUTORUN_CDS, "Button", kCheck, "Play MP3 CDs containing Autorun or &Setup", CRect(16, 116, 400, 134))
      .Static(0, "CD-ROM Dri&ve:", CRect(16, 144, 150, 162))
      .Add(IDC_CD_ROM_DRIVE, "ComboBox", kList, "", CRect(156, 142, 400, 260))
      .Add(IDC_ANALOG_PLAY, "Button", kCheck, "Play CDs using A&nalog (setting this disables simultaneous Play and Record)",
           CRect(16, 168, 526, 186))
      .Add(IDC_ERROR_CORRECTION, "Button", kCheck, "Record &using error correction", CRect(16, 190, 400, 208))
      .Add(IDC_ENHANCED_CD, "Button", WS_TABSTOP | BS_AUTOCHECKBOX, "Support Enhanced CDs", CRect(300, 190, 520, 208))
      .Add(1334, "Button", BS_GROUPBOX, "Recording Method", CRect(400, 100, 526, 160))
      .Add(IDC_DIGITAL_RECORDING, "Button", WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, "&Digital", CRect(410, 116, 520, 134))
      .Add(IDC_ANALOG_RECORDING, "Button", BS_AUTORADIOBUTTON, "&Analog", CRect(410, 136, 520, 154))
      .Static(0, "R&ecording format:", CRect(16, 216, 150, 234))
      .Add(IDC_RECORDING_FORMAT, "ComboBox", kList | WS_GROUP, "", CRect(156, 214, 300, 300))
      .Static(0, "Recording &quality:", CRect(16, 242, 150, 260))
      .Add(IDC_RECORDING_QUALITY, "ComboBox", kList, "", CRect(156, 240, 440, 360))
      .Button(IDC_TEST_CD_DRIVE, "&Test CDROM drive...", Wide(16, 266), WS_VISIBLE | WS_TABSTOP);
  EnsurePage(IDD_CD_PAGE, t);
}

void Files() {
  TemplateBuilder t = DefaultPlayerPage(IDC_FILE_DEFAULT_PLAYER_TEXT, IDC_FILE_DEFAULT_PLAYER, "&Register as default player");
  // The "Ask me" box is indented by 18 as a sub-option of the check above it. Wide buttons step by
  // 164, their width of 150 plus a gap of 14: 16, 180, 344, with the last ending at 494 inside the
  // page's 536. The third one is given only WS_DISABLED, so it starts both hidden and disabled.
  t.Add(IDC_FILE_AUTO_PLAY, "Button", kCheck, "Automatically &play music files when source selected", CRect(16, 50, 460, 68))
      .Add(IDC_AUTO_CHECK_NEW_FILES, "Button", kCheck, "Automatically check for &new music files", CRect(16, 72, 460, 90))
      .Add(IDC_ASK_BEFORE_ADDING, "Button", kCheck, "As&k me before adding new music files to the database", CRect(34, 94, 500, 112))
      .Add(IDC_AUTO_TAG_UPDATE, "Button", kCheck, "Automatically update music files upon &editing", CRect(16, 116, 460, 134))
      .Static(0, "Store my &music in:", CRect(16, 146, 150, 164))
      .Add(IDC_MUSIC_FOLDER, "Edit", kEdit, "", CRect(16, 166, 420, 186))
      .Button(IDC_BROWSE_MUSIC_FOLDER, "&Browse...", CRect(430, 164, 505, 187), WS_VISIBLE | WS_TABSTOP)
      .Button(IDC_UPDATE_MUSIC_FILES, "&Update music files...", Wide(16, 206), WS_VISIBLE | WS_TABSTOP)
      .Button(IDC_SCAN_HARD_DRIVE, "Scan hard &drive for music...", Wide(180, 206), WS_VISIBLE | WS_TABSTOP)
      .Button(IDC_CHECK_NEW_FILES, "C&heck for new music files...", Wide(344, 206), WS_DISABLED);
  EnsurePage(IDD_FILE_PAGE, t);
}

void Internet() {
  TemplateBuilder t = Page();
  // The three proxy choices form one set, closed by WS_GROUP on the server field. The connection
  // message at the bottom has style 0, so it stays hidden until something shows it.
  t.Add(1330, "Button", kGroup, "Proxy Settings", CRect(10, 8, 526, 150))
      .Add(IDC_NO_PROXY, "Button", kFirstRadio, "&No HTTP proxy", CRect(20, 26, 400, 44))
      .Add(IDC_BROWSER_PROXY, "Button", kRadio, "&Use my browser's proxy settings", CRect(20, 48, 400, 66))
      .Add(IDC_MANUAL_PROXY, "Button", kRadio, "Manual proxy &settings", CRect(20, 70, 400, 88))
      .Static(IDC_PROXY_SERVER_LABEL, "Pro&xy Server:", CRect(30, 98, 130, 116))
      .Add(IDC_PROXY_SERVER, "Edit", kEdit | WS_GROUP, "", CRect(134, 96, 360, 116))
      .Static(IDC_PROXY_PORT_LABEL, "&Port:", CRect(370, 98, 410, 116))
      .Add(IDC_PROXY_PORT, "Edit", kEdit, "", CRect(414, 96, 480, 116))
      .Button(IDC_REGISTER_PRODUCT, "&Register product...", Wide(16, 170), WS_VISIBLE | WS_TABSTOP)
      .Button(IDC_CHECK_FOR_UPGRADE, "Chec&k for upgrade...", Wide(180, 170), WS_VISIBLE | WS_TABSTOP)
      .Button(IDC_TECH_SUPPORT, "&Tech Support...", Wide(344, 170), WS_VISIBLE | WS_TABSTOP)
      .Static(1308, " An internet connection has been found.", CRect(16, 210, 400, 228), 0);
  EnsurePage(IDD_INTERNET_PAGE, t);
}

void Sheet() {
  TemplateBuilder t("Halvio\u2122 Setup", 561, 387);
  // The top buttons end at 24 and the bottom row starts at 354, which leaves 330 for a page 294
  // high. IDOK and IDCANCEL are the ids the dialog manager sends for Enter and Esc.
  t.Button(IDC_SHEET_CONTEXT_HELP, "?", CRect(518, 6, 536, 24))
      .Button(IDC_SHEET_CLOSE, "", CRect(538, 6, 556, 24))
      .Button(IDOK, "OK", CRect(300, 354, 375, 377), WS_VISIBLE | WS_TABSTOP)
      .Button(IDCANCEL, "Cancel", CRect(385, 354, 460, 377), WS_VISIBLE | WS_TABSTOP)
      .Button(9, "Help", CRect(470, 354, 545, 377), WS_VISIBLE | WS_TABSTOP);
  DialogTemplate tpl = t.Get();
  // A bare popup has no system title bar, so the help and close buttons above take the place of
  // those a caption would offer.
  tpl.style = WS_POPUP;
  EnsureTemplate(IDD_SETUP_SHEET, tpl);
}

}  // namespace

void RegisterSettingsTemplates() {
  // The order of these calls is free: each starts a fresh builder and registers a different id.
  General();
  Radio();
  Web();
  CD();
  Files();
  Internet();
  Sheet();
}

HBRUSH SettingsCtlColor(CDC* dc, UINT ctlColor) {
  // The app object must already exist, as its brushes are used below. They stay its property, so a
  // caller must not delete the returned brush.
  CControlsApp* app = ControlsApp();
  dc->SetTextColor(RGB(0, 0, 0));
  if (ctlColor == CTLCOLOR_MSGBOX || ctlColor == CTLCOLOR_EDIT || ctlColor == CTLCOLOR_LISTBOX) {
    // The background colour fills the cells behind the letters and the brush the rest of the
    // control, so the two have to match or the text shows as a differently coloured strip. The
    // same holds for the pair below.
    dc->SetBkColor(RGB(255, 251, 240));
    return &app->m_editBrush;
  }
  dc->SetBkColor(RGB(166, 202, 240));
  return &app->m_dialogBrush;
}

std::string LocalTimeText(std::time_t when) {
  char text[256];
  std::tm tm{};
  localtime_r(&when, &tm);
  // The format fixes the order of the parts and a 24-hour clock. The longest English result, a
  // Wednesday in September, takes 38 characters, far below the 256 available; strftime returns 0
  // and leaves the buffer unspecified if a text does not fit, so a longer format needs that margin
  // kept.
  std::strftime(text, sizeof text, "%A, %B %d, %Y %H:%M:%S", &tm);
  return text;
}
