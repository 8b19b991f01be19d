/*
 * Opens links, writes and reads desktop launchers, and chains hooks onto window procedures; the
 * three parts work independently. A click on a CStaticLink passes through Navigate, which lets
 * SafeUrl check the address before the desktop opens it. Launchers carry extra keys so that
 * ReadShortcut gets back what CreateShortcut was given. Hooks on one window form a list with the
 * newest first, found through a shared map, and messages run down that list to the window's
 * original procedure.
 */
#include "Halvio/Controls/LinkText.h"

#include <QWidget>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <strings.h>
#include <sys/stat.h>

#include "Diag.h"
#include "Halvio/Controls/ControlMessages.h"
#include "HalvioIds.h"
#include "platform/shell/Desktop.h"
#include "platform/ui/Help.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Resources.h"

namespace {

bool StartsNoCase(const std::string& s, const char* prefix) {
  return strncasecmp(s.c_str(), prefix, std::char_traits<char>::length(prefix)) == 0;
}

}  // namespace

void CLinkText::SetLauncher(std::function<bool(const std::string&)> launcher) {
  SetDesktopOpener(std::move(launcher));
}

std::string CLinkText::SafeUrl(const std::string& address) {
  std::string a = address;
  while (!a.empty() && (a.front() == ' ' || a.front() == '\t')) a.erase(a.begin());
  while (!a.empty() && (a.back() == ' ' || a.back() == '\t' || a.back() == '\r' || a.back() == '\n')) a.pop_back();
  // Trimming came first, so a line break at the end does no harm while a control character inside
  // the address refuses it.
  for (char c : a)
    if (static_cast<unsigned char>(c) < 0x20) return {};
  if (StartsNoCase(a, "http://") || StartsNoCase(a, "https://") || StartsNoCase(a, "mailto:")) return a;
  if (StartsNoCase(a, "www.")) return "http://" + a;
  return {};
}

// Follows the ShellExecute convention that results above 32 mean success: 33 when opened, 2 when
// refused or failed, 0 for an empty address. OnLButtonDown relies on that limit.
int CLinkText::Navigate(BOOL mail) const {
  if (mail) {
    const std::string url = SafeUrl("mailto:" + m_address);
    if (url.empty()) return 2;
    return OpenWithDesktop(url) ? 33 : 2;
  }
  if (m_address.empty()) return 0;
  const std::string url = SafeUrl(m_address);
  if (url.empty()) return 2;  // refused: not a web or mail address
  return OpenWithDesktop(url) ? 33 : 2;
}

// ---- the link label -------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CStaticLink, CStatic)
  ON_WM_NCHITTEST()
  ON_WM_CTLCOLOR_REFLECT()
  ON_WM_LBUTTONDOWN()
  ON_WM_SETCURSOR()
  ON_MESSAGE(WM_GET_HELP_ID, &CStaticLink::OnGetHelpIdMessage)
END_MESSAGE_MAP()

CStaticLink::CStaticLink(const std::string& link, BOOL autoDelete) : m_link(link), m_autoDelete(autoDelete) {}

void CStaticLink::PostNcDestroy() {
  CStatic::PostNcDestroy();
  // This must stay the last statement, since no member may be touched after the object has deleted
  // itself.
  if (m_autoDelete && !m_layerOwned) delete this;
}

// A plain static control reports itself as transparent to the mouse; answering HTCLIENT lets
// clicks and cursor messages arrive here.
LRESULT CStaticLink::OnNcHitTest(CPoint) { return HTCLIENT; }

HBRUSH CStaticLink::CtlColor(CDC* dc, UINT) {
  // Only the left, centred and right text styles get the link look; others keep their default
  // colours.
  if ((m_style & 0xFF) > SS_RIGHT) return nullptr;
  // The underlined font is made once, from the control's font or from Arial when there is none. It
  // is kept afterwards, so a later change of the control's font does not show.
  if (m_font.IsNull()) {
    LOGFONT lf;
    if (m_font.IsNull() && (!GetFont() || !GetFont()->GetLogFont(&lf))) {
      lf = LOGFONT();
      lf.lfHeight = -11;
      lf.lfFaceName = "Arial";
    }
    lf.lfUnderline = 1;
    m_font.CreateFontIndirect(lf);
  }
  dc->SelectObject(&m_font);
  dc->SetTextColor(m_color);
  dc->SetBkMode(TRANSPARENT);
  // The hollow brush leaves the parent's background visible behind the text.
  return CBrush::NullBrush();
}

void CStaticLink::OnLButtonDown(UINT, CPoint) {
  bool mail = false;
  // The link "mailto" is a marker meaning that the window text is the mail address. It is cleared
  // here so that the text is taken below, and put back on each way out so that the next click
  // reads the text again. An ordinary empty link instead keeps the text it took at the first
  // click.
  if (m_link == "mailto") {
    m_link = std::string();
    mail = true;
  }
  if (m_link.empty()) m_link = GetWindowText();
  if (m_link.empty()) {
    if (mail) m_link = "mailto";
    return;
  }
  const int result = m_link.Navigate(mail ? TRUE : FALSE);
  // Copied before the marker is put back, so the warning names the address that failed.
  const std::string shown = m_link.str();
  if (mail) m_link = "mailto";
  if (result < 33) {
    MessageBeep(0);
    CommentPrintf("*** WARNING: CStaticLink: unable to navigate link %s\n", shown.c_str());
    return;
  }
  // Only a link that was opened turns purple; the repaint picks the colour up in CtlColor.
  m_color = RGB(128, 0, 128);
  Invalidate();
}

BOOL CStaticLink::OnSetCursor(CWnd*, UINT, UINT) {
  // One hand cursor for all links, looked for once.
  static bool tried = false;
  static HCURSOR hand = nullptr;
  if (!tried) {
    // Set before loading, so a missing cursor is not looked for again at every mouse move.
    tried = true;
    hand = LoadCursorResource(1134);
  }
  if (!hand) return FALSE;
  ::SetCursor(hand);
  return TRUE;
}

LRESULT CStaticLink::OnGetHelpIdMessage(WPARAM, LPARAM) { return GetHelpId(); }

// ---- folder picker --------------------------------------------------------------------------

std::string CDirectoryPicker::Browse() {
  const std::string title = m_title.empty() ? LoadStringResource(IDS_DIRECTORY_PICKER) : m_title;
  return BrowseForFolder(m_owner, title.empty() ? "Directory Picker" : title, m_startFolder);
}

// ---- shortcuts ------------------------------------------------------------------------------

namespace {

// "/a/Player.desktop" gives "Player". A name whose only dot comes first is kept whole, and a path
// without a slash is taken as the name itself.
std::string Title(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

HRESULT CShellShortcut::CreateShortcut(const std::string& linkPath, const CShortcutInfo& info) {
  if (linkPath.empty() || info.m_target.empty()) return E_INVALIDARG;
  // The arguments are one command-line text; each of its words becomes one argument.
  std::vector<std::string> command = platform::SplitExecLine(info.m_arguments);
  // The target becomes the first word of the command, the place where ReadShortcut looks for it
  // when the extra keys are absent.
  command.insert(command.begin(), info.m_target);
  const std::string exec = platform::FormatExecLine(command);
  std::ostringstream out;
  out << "[Desktop Entry]\n"
      << "Type=Application\n"
      << "Version=1.0\n"
      << "Name=" << platform::EscapeEntryValue(info.m_description.empty() ? Title(linkPath) : info.m_description) << "\n"
      << "Exec=" << platform::EscapeEntryValue(exec) << "\n";
  if (!info.m_description.empty()) out << "Comment=" << platform::EscapeEntryValue(info.m_description) << "\n";
  if (!info.m_workingDir.empty()) out << "Path=" << platform::EscapeEntryValue(info.m_workingDir) << "\n";
  if (!info.m_iconLocation.empty()) out << "Icon=" << platform::EscapeEntryValue(info.m_iconLocation) << "\n";
  // These keys keep the target and arguments as they were given, because Exec holds them only in
  // rebuilt form, and store the numbers that the standard keys do not carry.
  out << "Terminal=false\n"
      << "X-Halvio-Target=" << platform::EscapeEntryValue(info.m_target) << "\n"
      << "X-Halvio-Arguments=" << platform::EscapeEntryValue(info.m_arguments) << "\n"
      << "X-Halvio-ShowCommand=" << info.m_showCommand << "\n"
      << "X-Halvio-Hotkey=" << info.m_hotkey << "\n"
      << "X-Halvio-IconIndex=" << info.m_iconIndex << "\n";
  const std::string text = out.str();
  // Launchers are trusted when they may be run.
  return WriteFileAtomically(linkPath, text, 0755) ? S_OK : E_FAIL;
}

// Reads only the [Desktop Entry] group; if a key occurs twice, the last value counts. Exec is
// required even when the extra keys are present. The caller's info is assigned only on success, so
// a failure leaves it unchanged.
HRESULT CShellShortcut::ReadShortcut(const std::string& linkPath, CShortcutInfo& info) {
  auto text = ReadWholeFile(linkPath);
  if (!text) return E_FAIL;
  std::map<std::string, std::string> values;
  std::istringstream in(*text);
  std::string line;
  bool inEntry = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    const size_t eq = line.find('=');
    if (!inEntry || eq == std::string::npos) continue;
    values[line.substr(0, eq)] = platform::UnescapeEntryValue(line.substr(eq + 1));
  }
  if (!values.count("Exec")) return E_FAIL;
  CShortcutInfo r;
  if (values.count("X-Halvio-Target")) {
    r.m_target = values["X-Halvio-Target"];
    r.m_arguments = values["X-Halvio-Arguments"];
  } else {
    // A launcher without the extra keys is taken apart from its Exec line: the first word is the
    // target, the rest are the arguments.
    auto args = platform::SplitExecLine(values["Exec"]);
    if (args.empty()) return E_FAIL;
    r.m_target = args.front();
    r.m_arguments = platform::FormatExecLine(std::vector<std::string>(args.begin() + 1, args.end()));
  }
  r.m_description = values.count("Comment") ? values["Comment"] : std::string();
  r.m_workingDir = values["Path"];
  r.m_iconLocation = values["Icon"];
  auto num = [&](const char* key, int def) {
    auto it = values.find(key);
    if (it == values.end()) return def;
    // A value that is not a number leaves v at the default, the same as a missing key.
    int v = def;
    std::sscanf(it->second.c_str(), "%d", &v);
    return v;
  };
  r.m_showCommand = num("X-Halvio-ShowCommand", 5);
  r.m_hotkey = static_cast<WORD>(num("X-Halvio-Hotkey", 0));
  r.m_iconIndex = num("X-Halvio-IconIndex", 0);
  info = r;
  return S_OK;
}

// ---- chained window hooks ---------------------------------------------------------------------

namespace {
// Window → its newest hook. Empty again once every hooked window is gone or unhooked.
std::map<HWND, CSubclassWnd*>& HookMap() {
  static std::map<HWND, CSubclassWnd*> map;
  return map;
}
// The message now being handled on this thread, kept so that Default() can pass it on without
// parameters.
thread_local MSG g_hookMsg;
}  // namespace

CSubclassWnd::CSubclassWnd() = default;

CSubclassWnd::~CSubclassWnd() {
  // Without this the map, or a newer hook, would still point to the destroyed object.
  if (m_wnd) HookWindow(nullptr);
}

size_t CSubclassWnd::HookedWindowCount() { return HookMap().size(); }

// Null unhooks. One object can hook one window at a time, and the window must already have a
// handle, otherwise the result is FALSE.
BOOL CSubclassWnd::HookWindow(CWnd* wnd) {
  if (!wnd) {
    Unhook();
    return TRUE;
  }
  if (m_wnd || !wnd->m_hWnd) return FALSE;
  m_wnd = wnd;
  m_hwnd = wnd->m_hWnd;
  auto& map = HookMap();
  auto it = map.find(m_hwnd);
  if (it != map.end()) {
    // A further hook goes in front and copies the original procedure; only the first one replaces
    // the window's procedure. After A and then B, the map leads to B, B to A, and A to the
    // original.
    m_next = it->second;
    m_oldProc = it->second->m_oldProc;
  } else {
    m_next = nullptr;
    m_oldProc = reinterpret_cast<WNDPROC>(SetWindowLongPtr(m_hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HookProc)));
  }
  map[m_hwnd] = this;
  return TRUE;
}

// Taking out the newest hook makes the next one the head, and taking out the last restores the
// window's procedure. The handle is checked first because the window may already be gone.
void CSubclassWnd::Unhook() {
  if (!m_wnd) return;
  auto& map = HookMap();
  auto it = map.find(m_hwnd);
  if (it != map.end()) {
    if (it->second == this) {
      if (m_next) it->second = m_next;
      else {
        map.erase(it);
        if (::IsWindow(m_hwnd)) SetWindowLongPtr(m_hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_oldProc));
      }
    } else {
      // An older hook is cut out by joining its neighbours. If that leaves a newer hook at the end
      // of the list, it calls the original procedure from its own copy.
      for (CSubclassWnd* h = it->second; h; h = h->m_next)
        if (h->m_next == this) {
          h->m_next = m_next;
          break;
        }
    }
  }
  m_wnd = nullptr;
  m_hwnd = nullptr;
  m_next = nullptr;
}

LRESULT CSubclassWnd::HookProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Messages nest: a handler may send another one to a hooked window. Putting the outer message
  // back afterwards lets Default() still pass on the right one.
  const MSG saved = g_hookMsg;
  g_hookMsg = MSG{hwnd, msg, wParam, lParam, 0, {}};
  LRESULT r = 0;
  auto it = HookMap().find(hwnd);
  if (it == HookMap().end()) {
    r = AfxWndProc(hwnd, msg, wParam, lParam);
  } else if (msg == WM_NCDESTROY) {
    // The window goes: every hook lets go, and the window's own procedure ends it.
    WNDPROC old = it->second->m_oldProc;
    while (true) {
      auto found = HookMap().find(hwnd);
      if (found == HookMap().end()) break;
      found->second->Unhook();
    }
    r = CallWindowProc(old, hwnd, msg, wParam, lParam);
  } else {
    r = it->second->WindowProc(msg, wParam, lParam);
  }
  g_hookMsg = saved;
  return r;
}

// Hands the message to the next older hook; the last in the list calls the window's original
// procedure.
LRESULT CSubclassWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (m_next) return m_next->WindowProc(msg, wParam, lParam);
  return CallWindowProc(m_oldProc, m_hwnd, msg, wParam, lParam);
}

// The qualified name bypasses an override in a derived class, which would otherwise be entered
// again with the same message.
LRESULT CSubclassWnd::Default() { return CSubclassWnd::WindowProc(g_hookMsg.message, g_hookMsg.wParam, g_hookMsg.lParam); }
