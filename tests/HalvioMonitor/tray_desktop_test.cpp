// The tray monitor on a desktop: Xvfb, a window manager (openbox) and a standard XEmbed
// notification area (trayer) along the bottom edge, the radio on a pseudo-terminal. Its icon
// is used as a person does, through the X server: a click opens the volume popup by the icon,
// a double click starts the main program, and a right click opens the menu next to the
// pointer, whose Exit ends the monitor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/os/Profile.h"
#include "tests/support/Files.h"
#include "tests/HalvioMonitor/ProcessRig.h"
#include "tests/support/XScreen.h"

namespace fs = std::filesystem;

namespace {

using rig::Bin;
using rig::Proc;
using testsupport::XRect;
using testsupport::XScreen;
using testsupport::XTopLevel;

// Shown windows below the top-level ones (not children of the root: what a notification
// area or a window manager took in) whose WM_CLASS names `program`.
void NestedWindows(xcb_connection_t* c, xcb_window_t parent, const std::string& program, std::vector<xcb_window_t>& out,
                   int depth = 0) {
  auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr);
  if (!tree) return;
  const std::vector<xcb_window_t> kids(xcb_query_tree_children(tree),
                                       xcb_query_tree_children(tree) + xcb_query_tree_children_length(tree));
  free(tree);
  for (xcb_window_t w : kids) {
    auto* attr = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    const bool viewable = attr && attr->map_state == XCB_MAP_STATE_VIEWABLE;
    free(attr);
    if (!viewable) continue;
    if (depth > 0) {
      auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
      std::string cls;
      if (r) cls.assign(static_cast<const char*>(xcb_get_property_value(r)), static_cast<std::size_t>(xcb_get_property_value_length(r)));
      free(r);
      std::transform(cls.begin(), cls.end(), cls.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
      if (cls.find(program) != std::string::npos) out.push_back(w);
    }
    NestedWindows(c, w, program, out, depth + 1);
  }
}

// The process this one started whose program is `name`; 0 when there is none.
pid_t ChildNamed(const std::string& name) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // pid (comm) state ppid ...
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    long parent = 0;
    rest >> state >> parent;
    if (line.substr(open + 1, close - open - 1) == name && parent == getpid()) return static_cast<pid_t>(std::stol(pid));
  }
  return 0;
}

// How far a point lies from a rectangle (0 inside it).
int Distance(const XRect& r, int x, int y) {
  const int dx = x < r.x ? r.x - x : x >= r.x + r.w ? x - (r.x + r.w - 1) : 0;
  const int dy = y < r.y ? r.y - y : y >= r.y + r.h ? y - (r.y + r.h - 1) : 0;
  return std::max(dx, dy);
}

std::string Where(const XRect& r) {
  return std::to_string(r.w) + "x" + std::to_string(r.h) + " at " + std::to_string(r.x) + "," + std::to_string(r.y);
}

std::chrono::steady_clock::time_point Deadline(int ms) { return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms); }

class TrayDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = rig::PrivateFolders("prog");
    ASSERT_FALSE(dir_.empty());
    // A main program that only leaves a mark, so that its start can be seen.
    const fs::path halvio = dir_ / "prog" / "Halvio";
    std::ofstream(halvio) << "#!/bin/sh\necho started >> \"" << (dir_ / "launched").string() << "\"\n";
    fs::permissions(halvio, fs::perms::owner_all);
    screen_ = std::make_unique<XScreen>();
    ASSERT_TRUE(screen_->Ok()) << screen_->Error();
    setenv("DISPLAY", screen_->Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
  }
  void TearDown() override {
    if (HasFailure() && screen_ && screen_->Ok()) {
      Shot("failed");
      std::fprintf(stderr, "windows on the screen: %s\n", screen_->Describe().c_str());
    }
    monitor_.reset();
    listener_.reset();
    radio_.reset();
    tray_.reset();
    wm_.reset();
    screen_.reset();
    unsetenv("DISPLAY");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void Shot(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const fs::path folder = (fs::path(Bin("")) / ".." / "tests" / "screenshots").lexically_normal();
    screen_->SaveScreenshot(folder / (std::string(info->test_suite_name()) + "." + info->name() + "-" + name + ".png"));
  }
  // A top-level window shown now that was not in `before` and passes `wanted`, within `ms`.
  XTopLevel WaitForNewWindow(const std::vector<XTopLevel>& before, int ms, const std::function<bool(const XTopLevel&)>& wanted) {
    for (const auto end = Deadline(ms); std::chrono::steady_clock::now() < end;) {
      for (const auto& w : screen_->TopLevels()) {
        const bool old = std::any_of(before.begin(), before.end(), [&](const XTopLevel& b) { return b.id == w.id; });
        if (!old && wanted(w)) return w;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
  }
  bool Shown(xcb_window_t w) {
    const auto all = screen_->TopLevels();
    return std::any_of(all.begin(), all.end(), [&](const XTopLevel& t) { return t.id == w; });
  }
  static bool IsPopup(const XTopLevel& w) { return w.frame.w == 56 && w.frame.h == 102; }
  // Whether the window's place on the screen shows it drawn (the bare screen is black), within `ms`.
  bool Drawn(const XRect& r, int ms = 5000) {
    for (const auto end = Deadline(ms); std::chrono::steady_clock::now() < end;) {
      const QImage part = screen_->Grab().copy(r.x, r.y, r.w, r.h);
      long lit = 0;
      for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x) lit += (part.pixel(x, y) & 0xFFFFFF) != 0;
      if (!part.isNull() && lit > static_cast<long>(part.width()) * part.height() / 2) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  int Launches() {
    std::ifstream in(dir_ / "launched");
    int n = 0;
    for (std::string l; std::getline(in, l);) ++n;
    return n;
  }

  // The monitor's icon: its small window inside the notification area, within 30 s.
  xcb_window_t FindIcon() {
    xcb_connection_t* c = xcb_connect(screen_->Display().c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_window_t icon = 0;
    for (const auto end = Deadline(30000); !icon && std::chrono::steady_clock::now() < end;) {
      std::vector<xcb_window_t> found;
      NestedWindows(c, root, "halviomonitor", found);
      for (xcb_window_t w : found) {
        const XRect r = screen_->Frame(w);
        if (r.x >= 0 && r.y >= 0 && r.x + r.w <= 1024 && r.y + r.h <= 768 && r.w >= 8 && r.w <= 64 && r.h >= 8 && r.h <= 64) icon = w;
      }
      if (!icon) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    xcb_disconnect(c);
    return icon;
  }

  // Whether, within 30 s, the root window has the property `name` (`property`) or the
  // selection `name` has an owner.
  bool Announced(const std::string& name, bool property) {
    xcb_connection_t* c = xcb_connect(screen_->Display().c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t atom = a ? a->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    free(a);
    bool there = false;
    for (const auto end = Deadline(30000); !there && std::chrono::steady_clock::now() < end;) {
      if (property) {
        auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
        there = r && xcb_get_property_value_length(r) == 4;
        free(r);
      } else {
        auto* r = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom), nullptr);
        there = r && r->owner != XCB_NONE;
        free(r);
      }
      if (!there) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    xcb_disconnect(c);
    return there;
  }

  // The desktop: openbox and a notification area along the bottom edge, which reserves its
  // place (as desktop panels do) when `reserves` is set, and else lies over the screen
  // (trayer's default). The radio on a pseudo-terminal, the main program's receiver, and the
  // monitor, connected to the radio and its icon shown; `icon_` is where the icon is.
  // The monitor takes the icon's clicks only once connected: a popup open while the radio
  // connects is closed and opened again with the radio's values, a second popup the clicks
  // of a case do not expect.
  void StartDesktop(bool reserves) {
    // Openbox as installed, but for its click-to-focus grab on client windows: each press on the
    // notification area froze the pointer until openbox let it through, and a double click that
    // came while it was frozen now and then lost its middle release and press in the X server (seen
    // with a bare Qt tray icon as well), so the monitor saw one click.
    std::vector<std::string> wmArgs{"--sm-disable"};
    std::string rc = testsupport::ReadFileBytes("/etc/xdg/openbox/rc.xml");
    const auto client = rc.find("<context name=\"Client\">");
    const auto end = client == std::string::npos ? client : rc.find("</context>", client);
    if (end != std::string::npos) {
      rc.erase(client, end - client);
      rc.insert(client, "<context name=\"Client\">");
      testsupport::WriteFileBytes(dir_ / "openbox-rc.xml", rc);
      wmArgs.insert(wmArgs.end(), {"--config-file", (dir_ / "openbox-rc.xml").string()});
    }
    wm_ = std::make_unique<Proc>("openbox", wmArgs, true);
    // Trayer starts once the window manager runs, and the monitor once trayer has taken the
    // tray's selection: an icon docked while openbox was still taking up trayer's new window
    // left trayer grown where it was first put, past the screen's right edge (their race, not
    // the monitor's).
    ASSERT_TRUE(Announced("_NET_SUPPORTING_WM_CHECK", true)) << "openbox did not come up within 30 s (is it installed?)";
    std::vector<std::string> trayArgs{"--edge", "bottom", "--align", "right", "--widthtype", "request",
                                      "--height", "24", "--SetDockType", "true"};
    if (reserves) trayArgs.insert(trayArgs.end(), {"--SetPartialStrut", "true"});
    tray_ = std::make_unique<Proc>("trayer", trayArgs, true);
    ASSERT_TRUE(Announced("_NET_SYSTEM_TRAY_S0", false)) << "trayer took no tray selection within 30 s (is it installed?)";
    radio_ = std::make_unique<Proc>(Bin("radio-emulator"), std::vector<std::string>{"--record", (dir_ / "frames.txt").string()});
    const std::string pty = radio_->WaitFor("/dev/");
    ASSERT_FALSE(pty.empty());
    const std::string profile = (dir_ / "prog" / "Halvio.INI").string();
    WritePrivateProfileString("ComPorts", "COM3", pty.c_str(), profile.c_str());
    WritePrivateProfileString("Communications", "ComPort", "3", profile.c_str());
    listener_ = std::make_unique<Proc>(Bin("linkctl"), std::vector<std::string>{"listen", "VelkHalvio"});
    ASSERT_FALSE(listener_->WaitFor("listening").empty());
    // Its trace goes to the case's own output, read when a case fails.
    setenv("HALVIO_DEBUG", "1", 1);
    monitor_ = std::make_unique<Proc>(Bin("HalvioMonitor"), std::vector<std::string>{});
    unsetenv("HALVIO_DEBUG");
    ASSERT_FALSE(listener_->WaitFor("VM_ConnectionChangeType size=20 connected=1 port=3", 30000, &heard_).empty())
        << "the monitor did not connect to the radio within 30 s";
    const xcb_window_t icon = FindIcon();
    ASSERT_NE(icon, 0u) << "no icon of the monitor in the notification area within 30 s (is trayer installed?); there: "
                        << screen_->Describe();
    iconId_ = icon;
    icon_ = screen_->Frame(icon);
    ASSERT_FALSE(icon_.Empty());
  }
  void UseTheIcon(bool reserves);
  std::string RadioState() {
    std::size_t from = radio_->Lines().size();
    radio_->Say("state");
    return radio_->WaitFor("power", 5000, &from);
  }

  fs::path dir_;
  std::unique_ptr<XScreen> screen_;
  std::unique_ptr<Proc> wm_, tray_, radio_, listener_, monitor_;
  std::size_t heard_ = 0;  // the main program's receiver's lines read so far
  XRect icon_;
  xcb_window_t iconId_ = 0;
  // Where the icon is now and the windows under the pointer, for a message about a click
  // that went astray.
  std::string IconState() {
    xcb_connection_t* c = xcb_connect(screen_->Display().c_str(), nullptr);
    xcb_window_t w = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::string s = "icon " + std::to_string(iconId_) + " was " + Where(icon_) + " now " + Where(screen_->Frame(iconId_)) + "; pointer chain:";
    for (int i = 0; i < 8 && w; ++i) {
      auto* r = xcb_query_pointer_reply(c, xcb_query_pointer(c, w), nullptr);
      if (!r) break;
      if (i == 0) s += " at " + std::to_string(r->root_x) + "," + std::to_string(r->root_y);
      w = r->child;
      free(r);
      if (w) s += " " + std::to_string(w) + "(" + Where(screen_->Frame(w)) + ")";
    }
    xcb_disconnect(c);
    return s;
  }
};

// The end of an X session: the display goes away under the running monitor, which cannot
// be asked to end first. It ends all the same as on its Exit command: the radio switched off
// and its line closed, the main program told, its status 0.
TEST_F(TrayDesktop, TheMonitorEndsInOrderWhenItsDisplayGoesAway) {
  StartDesktop(false);
  if (HasFatalFailure()) return;
  ASSERT_NE(RadioState().find("power 1 "), std::string::npos) << "the radio is not on to begin with";

  // The X server goes.
  const pid_t server = ChildNamed("Xvfb");
  ASSERT_GT(server, 0) << "no X server among this test's processes";
  ASSERT_EQ(kill(server, SIGKILL), 0);
  screen_.reset();

  const int status = monitor_->Wait(20000);
  EXPECT_EQ(status, 0) << (status == -1 ? "the monitor did not end within 20 s"
                           : status > 128 ? "the monitor died of signal " + std::to_string(status - 128)
                                          : "the monitor ended with status " + std::to_string(status));
  EXPECT_FALSE(listener_->WaitFor("VM_MonitorExitType", 10000, &heard_).empty()) << "the main program was not told";
  // The radio was switched off (the on/off key pressed and released) before the line closed.
  const std::string frames = testsupport::ReadFileBytes(dir_ / "frames.txt");
  const auto press = frames.find("PC -> 73 0B\n");
  EXPECT_NE(press, std::string::npos) << frames;
  if (press != std::string::npos) {
    EXPECT_NE(frames.find("PC -> 73 2B\n", press), std::string::npos) << frames;
  }
  EXPECT_NE(RadioState().find("power 0 "), std::string::npos);
}

// The icon's clicks, under a notification area that reserves its place (`reserves`) or one
// that lies over the screen.
void TrayDesktop::UseTheIcon(bool reserves) {
  StartDesktop(reserves);
  if (HasFatalFailure()) return;
  const XRect at = icon_;
  // Where the desktop puts it: at the bottom right, far from the screen's top-left corner.
  EXPECT_GT(at.x, 1024 / 2) << Where(at);
  EXPECT_GT(at.y, 768 / 2) << Where(at);
  const int x = at.CenterX(), y = at.CenterY();

  // A click: the volume popup opens by the icon, and goes when something else is clicked.
  auto before = screen_->TopLevels();
  screen_->Click(x, y);
  const XTopLevel popup = WaitForNewWindow(before, 5000, IsPopup);
  ASSERT_NE(popup.id, 0u) << "no volume popup after a click on the icon; there: " << screen_->Describe() << IconState();
  EXPECT_TRUE(Drawn(popup.frame)) << "the popup at " << Where(popup.frame) << " was not drawn; "
                                  << (Shown(popup.id) ? "it is shown" : "it was closed");
  Shot("popup");
  EXPECT_LE(Distance(popup.frame, x, y), 32) << "the popup is " << Where(popup.frame) << ", the pointer at " << x << "," << y;
  EXPECT_LE(popup.frame.x + popup.frame.w, 1024) << Where(popup.frame);
  EXPECT_LE(popup.frame.y + popup.frame.h, 768) << Where(popup.frame);
  // Above a panel that reserves its place, not over it.
  if (reserves) {
    EXPECT_LE(popup.frame.y + popup.frame.h, at.y) << "the popup " << Where(popup.frame) << " covers the tray";
  }
  screen_->Click(300, 300);
  // Gone for good: no popup anywhere at three looks in a row. The window seen first can leave
  // the top level as openbox takes it into a frame while the popup stays open (and holds the
  // monitor's input), and a double click then fell on a blocked icon.
  int goneLooks = 0;
  for (const auto end = Deadline(5000); goneLooks < 3 && std::chrono::steady_clock::now() < end;) {
    const auto all = screen_->TopLevels();
    goneLooks = std::none_of(all.begin(), all.end(), IsPopup) ? goneLooks + 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(goneLooks, 3) << "the popup stayed after a click elsewhere; there: " << screen_->Describe();
  EXPECT_EQ(Launches(), 0);

  // A double click starts the main program, and opens no popup.
  screen_->DoubleClick(x, y);
  for (const auto end = Deadline(10000); Launches() == 0 && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Launches(), 1) << "a double click on the icon did not start the main program once" << IconState();
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  for (const auto& w : screen_->TopLevels()) EXPECT_FALSE(IsPopup(w)) << "a double click opened the volume popup";

  // A right click: the menu opens next to the pointer, and its Exit ends the monitor.
  before = screen_->TopLevels();
  screen_->Click(x, y, 3);
  const XTopLevel menu = WaitForNewWindow(before, 5000, [](const XTopLevel& w) { return w.frame.w > 40 && w.frame.h > 20; });
  ASSERT_NE(menu.id, 0u) << "no menu after a right click on the icon; there: " << screen_->Describe();
  EXPECT_TRUE(Drawn(menu.frame)) << "the menu at " << Where(menu.frame) << " was not drawn";
  Shot("menu");
  EXPECT_LE(Distance(menu.frame, x, y), 32) << "the menu is " << Where(menu.frame) << ", the pointer at " << x << "," << y;
  // Two items: "Start Velk Halvio" above "Exit".
  const int exitY = menu.frame.y + menu.frame.h * 3 / 4;
  screen_->MoveTo(menu.frame.CenterX(), exitY);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  screen_->Click(menu.frame.CenterX(), exitY);
  EXPECT_EQ(monitor_->Wait(15000), 0) << "the monitor did not end after Exit in its menu";
  EXPECT_EQ(Launches(), 1);
  EXPECT_FALSE(listener_->WaitFor("VM_MonitorExitType", 10000, &heard_).empty());
}

TEST_F(TrayDesktop, TheIconsClicksOpenThePopupAndTheMenuByThePointerStartTheProgramAndExit) { UseTheIcon(false); }

TEST_F(TrayDesktop, UnderAPanelThatReservesItsPlaceThePopupOpensAboveIt) { UseTheIcon(true); }

}  // namespace
