// The Web radio page: automatic play, the web-table update interval and download, and the
// streaming engine's connection preferences with their automatic detection.
#include <ctime>
#include <filesystem>
#include <fstream>

#include "Argv.h"
#include "FilePath.h"
#include "Halvio/Dialogs/DialogKit.h"
#include "Halvio/Settings/MaintenanceDialogs.h"
#include "Halvio/Settings/SettingsHost.h"
#include "Halvio/Settings/SettingsTemplates.h"
#include "Halvio/Settings/SetupSheet.h"
#include "Halvio/Stations/StationData.h"
#include "platform/ui/Busy.h"
#include "Halvio/Stations/WebTableFile.h"
#include "HalvioIds.h"

namespace {

// Shown and hidden together by ShowAdvancedControls. An advanced control left out of this list
// would stay visible in both states.
constexpr int kAdvancedControls[] = {IDC_RTSP_USE_PROXY, IDC_RTSP_PROXY_HOST, IDC_RTSP_PROXY_LABEL, IDC_RTSP_PROXY_PORT, IDC_RTSP_MULTICAST, IDC_RTSP_UDP, IDC_RTSP_TCP, IDC_RTSP_HTTP_ONLY, IDC_PNA_USE_PROXY, IDC_PNA_PROXY_HOST, IDC_PNA_PROXY_LABEL, IDC_PNA_PROXY_PORT,
                                     IDC_PNA_MULTICAST, IDC_PNA_UDP, IDC_PNA_TCP, IDC_PNA_HTTP_ONLY, IDC_USE_UDP_PORTS, IDC_UDP_PORTS, IDC_PNA_TRANSPORTS_LABEL, IDC_RTSP_TRANSPORTS_LABEL, IDC_DETECT_WEB_CONFIGURATION, IDC_BANDWIDTH_LABEL, IDC_BANDWIDTH};

// One connection speed: the text for the list and the string the engine uses for it.
struct Bandwidth {
  const char* name;
  const char* value;
};
// The row number is the list position and also m_bandwidthIndex. Values are looked up as text, so
// they must match the engine's spelling exactly.
constexpr Bandwidth kBandwidths[] = {{"14.4K Modem", "14400"},     {"19.2K Modem", "19200"},     {"28.8K Modem", "28800"},
                                     {"33.6K Modem", "33600"},     {"56K Modem", "34400"},       {"56K Single ISDN", "57600"},
                                     {"112K Dual ISDN", "115200"}, {"256K DSL/Cable", "262200"}, {"384K DSL/Cable", "393216"},
                                     {"512K DSL/Cable", "524300"}, {"T1/LAN", "1544000"},        {"10Mbps/LAN", "10485800"}};

// A transport flag: 0 and 1 as stored; a missing or empty value 0; any other number `other`.
int FlagValue(const std::string& text, int other) {
  // With `other` = 1, "1" gives 1, "7" gives 1, and both "" and "abc" give 0. `other` applies only
  // to text that starts with a number.
  if (text.empty()) return 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str()) return 0;
  return v == 0 || v == 1 ? static_cast<int>(v) : other;
}

// Unlike FlagValue this works on a member: 0 and 1 stay, and something like -1 becomes the
// default.
int Clamp01(int flag, int def) { return flag == 0 || flag == 1 ? flag : def; }

constexpr const ProtocolProxyControls* kProtocols[] = {&kPnaProxy, &kRtspProxy};
// The engine's names of the transports, and the value of a flag that is neither 0 nor 1.
constexpr const char* kTransportNames[4] = {"HTTPOnly", "Multicast", "TCP", "UDP"};
// Same order as kTransportNames and ProtocolProxy::transports: HTTP only is off, the other three
// are on.
constexpr int kTransportDefaults[4] = {0, 1, 1, 1};

// Builds the engine's preference name: a protocol named X with transport 2 gives "AttemptXvTCP".
std::string Attempt(const ProtocolProxyControls& c, int transport) {
  return std::string("Attempt") + c.name + "v" + kTransportNames[transport];
}
std::string Pref(const ProtocolProxyControls& c, const char* what) { return std::string(c.name) + what; }

}  // namespace

BEGIN_MESSAGE_MAP(CWebSheet, CSettingsPage)
  ON_BN_CLICKED(IDC_PNA_HTTP_ONLY, &CWebSheet::OnGroupClick)
  ON_BN_CLICKED(IDC_RTSP_HTTP_ONLY, &CWebSheet::OnGroupClick)
  ON_BN_CLICKED(IDC_PNA_USE_PROXY, &CWebSheet::OnGroupClick)
  ON_BN_CLICKED(IDC_RTSP_USE_PROXY, &CWebSheet::OnGroupClick)
  ON_BN_CLICKED(IDC_USE_UDP_PORTS, &CWebSheet::OnGroupClick)
  ON_BN_CLICKED(IDC_ADVANCED_OPTIONS, &CWebSheet::OnAdvancedClick)
  ON_BN_CLICKED(IDC_DETECT_WEB_CONFIGURATION, &CWebSheet::OnDetect)
  ON_BN_CLICKED(IDC_WEB_UPDATE_STATION_LIST, &CWebSheet::OnUpdateStationList)
  ON_MESSAGE(WM_STREAM_NOTIFY, &CWebSheet::OnStreamNotify)
END_MESSAGE_MAP()

CWebSheet::CWebSheet() : CSettingsPage(IDD_WEB_PAGE, "HLVR_Help.chm::/Web_radio_setup.htm>main", 10052, "WebSheet.Dat") {}

// Decides by address, not by content. The argument has to be kPnaProxy itself, since a copy of it
// would select m_rtsp.
CWebSheet::ProtocolProxy& CWebSheet::Proxy(const ProtocolProxyControls& controls) {
  return &controls == &kPnaProxy ? m_pna : m_rtsp;
}

void CWebSheet::DoDataExchange(CDataExchange* dx) {
  CSettingsPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_WEB_UPDATE_INTERVAL, m_intervalList);
  DDX_Control(dx, IDC_ADVANCED_OPTIONS, m_advancedCheck);
  DDX_Control(dx, IDC_DETECT_WEB_CONFIGURATION, m_detect);
  DDX_Control(dx, IDC_BANDWIDTH, m_bandwidthList);
  DDX_Control(dx, IDC_WEB_UPDATE_STATION_LIST, m_update);
  DDX_Check(dx, IDC_WEB_AUTO_PLAY, m_autoPlay);
  DDX_Text(dx, IDC_UDP_PORTS, m_udpPorts);
  // Both protocols go through the same loop, with Proxy() choosing the members that belong to the
  // control IDs.
  for (const ProtocolProxyControls* c : kProtocols) {
    ProtocolProxy& p = Proxy(*c);
    DDX_Text(dx, c->host, p.host);
    DDX_Text(dx, c->port, p.port);
    for (int i = 0; i < 4; ++i) DDX_Check(dx, c->transports[i], p.transports[static_cast<std::size_t>(i)]);
    DDX_Check(dx, c->use, p.use);
  }
  DDX_Check(dx, IDC_USE_UDP_PORTS, m_useUdpPorts);
  DDX_Check(dx, IDC_ADVANCED_OPTIONS, m_advanced);
  DDX_CBIndex(dx, IDC_BANDWIDTH, m_bandwidthIndex);
  DDX_CBIndex(dx, IDC_WEB_UPDATE_INTERVAL, m_interval);
}

BOOL CWebSheet::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  // Hidden first; whether they appear is known only after the engine's preferences have been read.
  ShowAdvancedControls(FALSE);
  for (CVlkButton* b : {&m_detect, &m_update}) WideSkin(*b);
  // The visible names and the engine values are added in step, so one index serves both lists.
  // This has to precede LoadStreamPreferences, which searches the values.
  for (const Bandwidth& b : kBandwidths) {
    m_bandwidthList.AddString(b.name);
    m_bandwidthValues.add(b.value);
  }
  // Without an engine the advanced box is disabled and its controls stay hidden. OnOK then stores
  // only the update interval.
  if (m_player.Open(m_hWnd, WM_STREAM_NOTIFY) != S_OK || !EngineAvailable()) {
    m_advancedCheck.EnableWindow(FALSE);
    m_advanced = 0;
  } else {
    LoadStreamPreferences();
  }
  ShowAdvancedControls(m_advanced);
  for (const char* entry : {"Never", "Weekly", "Monthly"}) m_intervalList.AddString(entry);
  // The number is the list position: 0 Never, 1 Weekly, 2 Monthly. Anything else counts as
  // Monthly.
  m_interval = Settings().GetProfileInt("General", "WebUpdateInterval", 2);
  if (m_interval < 0 || m_interval > 2) m_interval = 2;
  // Comes after the lists are filled, because selecting by index needs the entries to be there.
  UpdateData(FALSE);
  return TRUE;
}

void CWebSheet::ShowAdvancedControls(BOOL show) {
  for (int id : kAdvancedControls)
    if (CWnd* w = GetDlgItem(id)) w->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

void CWebSheet::LoadStreamPreferences() {
  auto get = [&](const char* name) {
    char buffer[1024] = {};
    // A preference that cannot be read counts as empty, which turns a flag into 0 and lets the
    // port defaults below apply.
    if (m_player.GetPreference(name, buffer, sizeof buffer) != S_OK) buffer[0] = 0;
    return std::string(buffer);
  };
  const std::string bandwidth = get("Bandwidth");
  // find() counts from 1 and gives 0 for no match: an unknown speed selects nothing.
  m_bandwidthIndex = m_bandwidthValues.find(bandwidth.c_str()) - 1;
  for (const ProtocolProxyControls* c : kProtocols) {
    ProtocolProxy& p = Proxy(*c);
    p.use = FlagValue(get(Pref(*c, "ProxySupport").c_str()), 0);
    for (int i = 0; i < 4; ++i)
      p.transports[static_cast<std::size_t>(i)] = FlagValue(get(Attempt(*c, i).c_str()), kTransportDefaults[i]);
    p.host = get(Pref(*c, "ProxyHost").c_str());
    p.port = get(Pref(*c, "ProxyPort").c_str());
    if (p.port.empty()) p.port = c->defaultPort;
  }
  m_useUdpPorts = FlagValue(get("UseUDPPort"), 1);
  m_udpPorts = get("UDPPort");
  if (m_udpPorts.empty()) m_udpPorts = "7070";
  const std::string autoTransport = get("AutoTransport");
  // The opposite of the engine's AutoTransport: missing or "0" means the user's own choices are in
  // force and the advanced part opens, while "1" closes it.
  m_advanced = autoTransport.empty() || autoTransport == "0" ? 1 : 0;
}

// Sends the members to the engine, so the caller must have them up to date. AutoTransport goes out
// as "1" when the advanced part is off or forceAutoTransport is set, and otherwise as "0".
void CWebSheet::ApplyStreamPreferences(BOOL forceAutoTransport) {
  SettingsHost& s = Settings();
  auto set = [&](const char* name, const std::string& value) { m_player.SetPreference(name, value.c_str()); };
  auto flag = [&](const char* name, int value) { set(name, std::to_string(value)); };
  // The proxy goes to the engine as values of their own, never inside an address.
  set("HTTPProxyHost", s.GetProfileString("Internet", "ProxyIPAddress", ""));
  // The default covers a missing key, the next line a key stored empty.
  std::string port = s.GetProfileString("Internet", "ProxyPort", "80");
  if (port.empty()) port = "80";
  set("HTTPProxyPort", port);
  // Options 1 and 2 switch the engine's HTTP proxy on; other values switch it off.
  const std::string option = s.GetProfileString("Internet", "ProxyOption", "1");
  set("HTTPProxySupport", option == "1" || option == "2" ? "1" : "0");
  // With no speed selected the index is -1 and the engine keeps the bandwidth it has.
  if (m_bandwidthIndex >= 0 && m_bandwidthIndex < m_bandwidthValues.argc()) set("Bandwidth", m_bandwidthValues.argv(m_bandwidthIndex));
  for (const ProtocolProxyControls* c : kProtocols) {
    ProtocolProxy& p = Proxy(*c);
    p.use = Clamp01(p.use, 0);
    for (int i = 0; i < 4; ++i) {
      int& transport = p.transports[static_cast<std::size_t>(i)];
      // The corrected value is written back to the member as well, so the page and the engine
      // agree afterwards.
      transport = Clamp01(transport, kTransportDefaults[i]);
      flag(Attempt(*c, i).c_str(), transport);
    }
    if (p.port.empty()) p.port = c->defaultPort;
    flag(Pref(*c, "ProxySupport").c_str(), p.use);
    set(Pref(*c, "ProxyHost").c_str(), p.host.substr(0, 1024));
    set(Pref(*c, "ProxyPort").c_str(), p.port);
  }
  m_useUdpPorts = Clamp01(m_useUdpPorts, 1);
  if (m_udpPorts.empty()) m_udpPorts = "7070";
  flag("UseUDPPort", m_useUdpPorts);
  set("UDPPort", m_udpPorts);
  set("AutoTransport", !m_advanced || forceAutoTransport ? "1" : "0");
}

// No selection gives -1, which is stored as 2, Monthly. m_autoPlay is not written here;
// CSetupSheet::OnOK does that.
void CWebSheet::OnOK() {
  if (m_intervalList.GetSafeHwnd()) m_interval = m_intervalList.GetCurSel();
  if (m_interval < 0 || m_interval > 2) m_interval = 2;
  Settings().WriteProfileInt("General", "WebUpdateInterval", m_interval);
  if (EngineAvailable()) ApplyStreamPreferences(FALSE);
}

// Works from the members, not the check boxes, so UpdateData(TRUE) has to come first after a
// click. It only greys controls and leaves their values alone.
void CWebSheet::EnableGroups() {
  auto enable = [&](int id, bool on) {
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(on ? TRUE : FALSE);
  };
  // "HTTP only" rules out the other transports; the proxy's address goes with its check.
  for (const ProtocolProxyControls* c : kProtocols) {
    const ProtocolProxy& p = Proxy(*c);
    // Starts at 1 because entry 0 is "HTTP only" itself, which must stay usable so it can be
    // switched off again.
    for (int i = 1; i < 4; ++i) enable(c->transports[i], !p.transports[0]);
    for (int id : {c->host, c->port}) enable(id, p.use != 0);
  }
  enable(IDC_UDP_PORTS, m_useUdpPorts != 0);
}

BOOL CWebSheet::OnSetActive() {
  EnableGroups();
  SetDlgItemText(IDC_WEB_LAST_UPDATED,
                 ("Last Updated: " + Settings().GetProfileString("General", "LastWebUpdate", "Oct  4 2001, 12:58:59")).c_str());
  // Brings in the values CSetupSheet::LoadSettings set after this page's window was created, such
  // as m_autoPlay.
  UpdateData(FALSE);
  return TRUE;
}

void CWebSheet::OnGroupClick() {
  UpdateData(TRUE);
  EnableGroups();
}

void CWebSheet::OnAdvancedClick() {
  UpdateData(TRUE);
  ShowAdvancedControls(m_advanced);
}

LRESULT CWebSheet::OnStreamNotify(WPARAM wParam, LPARAM lParam) {
  // The engine was opened with this page's window, so its notifications arrive here even while the
  // detection dialog is up. They are passed on synchronously and the dialog's answer is returned;
  // otherwise the answer is 0.
  if (m_detecting && m_detecting->m_hWnd) return m_detecting->SendMessage(WM_STREAM_NOTIFY, wParam, lParam);
  return 0;
}

void CWebSheet::OnDetect() {
  Settings().StopWebStream();
  UpdateData(TRUE);
  // Detection starts from the settings now on the page, but with automatic transport forced on
  // whatever the advanced box says.
  if (EngineAvailable()) ApplyStreamPreferences(TRUE);
  CDetectSettings dialog(&m_player, this);
  // Points to a local object, so it must be cleared as soon as DoModal returns, or OnStreamNotify
  // would follow it after it is gone.
  m_detecting = &dialog;
  dialog.DoModal();
  m_detecting = nullptr;
  // Takes over what the engine holds after detection. m_advanced is then set regardless of what
  // was loaded, so the second apply sends AutoTransport as "0" and the values found are used.
  if (EngineAvailable()) LoadStreamPreferences();
  m_advanced = 1;
  if (EngineAvailable()) ApplyStreamPreferences(FALSE);
  UpdateData(FALSE);
}

// Downloads to a separate file and replaces the program's table only once that file has been read
// successfully. A cancelled download, an unreadable file or a failed save leaves the current table
// and the update date as they were.
void CWebSheet::OnUpdateStationList() {
  CWaitCursor wait;
  SettingsHost& s = Settings();
  const std::string download =
      s.GetProfileString("Locations", "Download", PathString::join(s.ProgramFolder().c_str(), "Download").c_str());
  std::error_code ec;
  // A failure here does not throw; the function goes on to the download.
  std::filesystem::create_directories(download, ec);
  const std::string target = PathString::join(download.c_str(), kWebTableFile);
  if (s.RunWebStationUpdate(target, this) != IDOK) return;
  strargv lines;
  const bool loaded = LoadStationTableFile(target, lines);
  // Removed before the result is tested, so an unreadable download is not left behind either.
  std::filesystem::remove(target, ec);
  if (!loaded) return;
  std::string text;
  for (int i = 0; i < lines.argc(); ++i) text += std::string(lines.argv(i)) + "\r\n";
  const std::string table = WebStationTableFile(s.ProgramFolder());
  if (!SaveFileReplacing(table, text)) return;
  // One clock reading feeds both the displayed text and the stored number, so they cannot
  // disagree.
  const std::time_t now = std::time(nullptr);
  const std::string when = LocalTimeText(now);
  s.WriteProfileString("General", "LastWebUpdate", when.c_str());
  s.WriteProfileString("General", "LastWebUpdateT", std::to_string(static_cast<long long>(now)).c_str());
  SetDlgItemText(IDC_WEB_LAST_UPDATED, ("Last Updated: " + when).c_str());
  // Last, because the import reads the table file that has just been replaced.
  s.ImportWebStationText(table);
}
