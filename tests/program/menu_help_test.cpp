// The main window's popup menu and its context help, used as a person does. The menu's
// submenu entries are opened by the pointer and read by the names of the windows they open; a
// source is chosen from "Source" on a machine without a CD drive. The "?" button's cursor is
// asked of the X server, and a control clicked with it opens its page's topic in a help window
// that fits on the screen.
#include <fstream>
#include <set>

#include "tests/program/MusicFiles.h"
#include "tests/program/WindowManager.h"
#include "tests/program/XCursor.h"
#include "tests/support/XScreen.h"

namespace program {

namespace {

std::string Join(const std::vector<int>& v) {
  std::string s;
  for (int x : v) s += (s.empty() ? "" : ",") + std::to_string(x);
  return s;
}

constexpr int kContextHelp = 1071, kStationList = 1361, kVolumeUp = 1403;

// The names the themes and the cursor font give a help cursor.
bool IsHelpCursor(const PointerCursor& c, const PointerCursor& arrow) {
  static const std::set<std::string> names = {"whats_this", "help", "question_arrow", "left_ptr_help",
                                              "5c6cd98b3f3ebcb1f9c7f1c204630408", "d9ce0ab605698f320427677b458ad60b"};
  if (!c.ok) return false;
  if (!c.name.empty()) return names.count(c.name) != 0;
  return !c.SamePicture(arrow);
}

// The arrow: by the name the theme gave it, or, unnamed, by the picture of `desktop`'s.
bool IsArrow(const PointerCursor& c, const PointerCursor& desktop) {
  static const std::set<std::string> names = {"left_ptr", "default", "arrow", "top_left_arrow"};
  if (!c.ok) return false;
  if (!c.name.empty()) return names.count(c.name) != 0;
  return c.SamePicture(desktop);
}

}  // namespace

class MenuHelp : public MainWindowFixture {
 protected:
  void TearDown() override {
    MainWindowFixture::TearDown();
    wm_.reset();
  }

  // The viewable top-level windows now.
  std::set<xcb_window_t> Shown() {
    std::set<xcb_window_t> ids;
    for (const auto& w : screen_->TopLevels()) ids.insert(w.id);
    return ids;
  }
  // The pointer rests on the menu's row at `y` (in the menu): the one window shown then beside those of
  // `base` (the submenu it opens) once `previous` (the submenu open before) has gone; none
  // within 3 s.
  testsupport::XTopLevel HoverRow(const testsupport::XTopLevel& menu, int y, const std::set<xcb_window_t>& base,
                                  xcb_window_t previous) {
    screen_->MoveTo(menu.frame.x + 30, menu.frame.y + y);
    screen_->MoveTo(menu.frame.x + 34, menu.frame.y + y);
    for (const auto end = Deadline(3000); std::chrono::steady_clock::now() < end;) {
      std::vector<testsupport::XTopLevel> extra;
      for (const auto& w : screen_->TopLevels())
        if (!base.count(w.id) && !w.frame.Empty()) extra.push_back(w);
      if (extra.size() == 1 && extra[0].id != previous) return extra[0];
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
  }
  // The desktop's opener, first on the path: it writes down what it was given, waits the seconds
  // the file `delay_` holds (none while there is none) and fails, so that the program shows the
  // page in its own help window.
  void UseFailingOpener() {
    const fs::path bin = dir_ / "opener";
    fs::create_directories(bin);
    opened_ = dir_ / "opened.txt";
    delay_ = dir_ / "opener-delay";
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened_.string() << "'\n"
                                    << "d=$(cat '" << delay_.string() << "' 2>/dev/null)\n"
                                    << "[ -n \"$d\" ] && sleep \"$d\"\nexit 3\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    path_ = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (bin.string() + ":" + path_).c_str(), 1);
  }
  // The `n`-th page handed to the opener, within 20 s.
  std::string Opened(std::size_t n) {
    std::string last;
    std::size_t lines = 0;
    for (const auto end = Deadline(20000); std::chrono::steady_clock::now() < end && lines < n;) {
      std::ifstream in(opened_);
      lines = 0;
      for (std::string l; std::getline(in, l); ++lines) last = l;
      if (lines < n) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return lines < n ? std::string("<nothing opened>") : last;
  }
  // The program, with the failing opener, under openbox on the FM page of its first start.
  void StartManagedOnTheFmPage() {
    UseFailingOpener();
    Start();
    setenv("PATH", path_.c_str(), 1);
    if (HasFatalFailure()) return;
    Manage();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitForTitle([](const std::string& t) { return t.size() > 3 && t.substr(t.size() - 3) == " FM"; }, "the FM page's"));
  }
  // The build's help pages in the program's folder, then the start on the FM page.
  void StartWithHelpPagesOnTheFmPage() {
    std::error_code ec;
    fs::copy(fs::path(Bin("Help")), dir_ / "prog" / "Help", fs::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << "the build's help pages were not copied: " << ec.message();
    StartManagedOnTheFmPage();
  }
  // The cursor the X server shows with the pointer resting on the station list.
  PointerCursor CursorOverTheList() {
    const XRect list = OnScreen(kStationList);
    screen_->MoveTo(list.CenterX(), list.CenterY());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return CurrentCursor(screen_->Display());
  }
  // openbox takes the running program's windows over; the main window framed and still.
  void Manage() {
    wm_ = std::make_unique<WindowManager>(screen_->Display());
    const xcb_window_t main = MainWindowId();
    XRect last{-1, -1, -1, -1};
    for (const auto end = Deadline(30000); std::chrono::steady_clock::now() < end;) {
      const bool shown = wm_->Running() && wm_->Managed(main) && wm_->Framed(main) && screen_->Viewable(main);
      const XRect now = shown ? screen_->Frame(main) : XRect{-1, -1, -1, -1};
      if (shown && now.x == last.x && now.y == last.y && now.w == last.w && now.h == last.h) return;
      last = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    FAIL() << "openbox did not take the main window over within 30 s; there: " << screen_->Describe();
  }

  // "?" clicked, then `control` with the help cursor, as a hand does: the pointer stays on each
  // until the mode shows its cursor (the window manager holds a click until it has seen it, and
  // a pointer moved on at once would release the button off it). `nudge` moves the pointer a
  // pixel so that the cursor is asked for anew.
  void HelpModeClick(int control, const PointerCursor& arrow, int nudge = 0) {
    Click(kContextHelp);
    PointerCursor shown;
    for (const auto end = Deadline(5000); std::chrono::steady_clock::now() < end;) {
      shown = CurrentCursor(screen_->Display());
      if (IsHelpCursor(shown, arrow)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(IsHelpCursor(shown, arrow)) << "the cursor on the \"?\" button after its click is '" << shown.name << "'";
    const XRect target = OnScreen(control);
    for (const auto end = Deadline(5000); std::chrono::steady_clock::now() < end;) {
      screen_->MoveTo(target.CenterX() + nudge, target.CenterY());
      shown = CurrentCursor(screen_->Display());
      if (IsHelpCursor(shown, arrow)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(IsHelpCursor(shown, arrow)) << "the cursor over the window in help mode is '" << shown.name << "', "
                                            << shown.width << "x" << shown.height << " (the arrow is '" << arrow.name << "')";
    screen_->Click(target.CenterX(), target.CenterY());
  }
  // The program's own help window once it shows and its frame holds still (0 when it did not
  // show within `ms`); the frame in *frame.
  xcb_window_t WaitForViewer(int ms, XRect* frame) {
    xcb_window_t viewer = 0;
    for (const auto end = Deadline(ms); !viewer && std::chrono::steady_clock::now() < end;) {
      viewer = wm_->Find("Halvio Help");
      if (viewer && !screen_->Viewable(viewer)) viewer = 0;
      if (!viewer) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!viewer) return 0;
    XRect f{};
    for (const auto end = Deadline(5000); std::chrono::steady_clock::now() < end;) {
      if (wm_->Framed(viewer)) {
        const XRect now = screen_->Frame(viewer);
        if (now.x == f.x && now.y == f.y && now.w == f.w && now.h == f.h) break;
        f = now;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    *frame = f;
    return viewer;
  }
  // The help window closed as a person closes it.
  void CloseViewer(xcb_window_t viewer) {
    wm_->RequestClose(viewer);
    for (const auto end = Deadline(10000); screen_->Viewable(viewer) && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(screen_->Viewable(viewer)) << "the help window did not close";
  }

  std::unique_ptr<WindowManager> wm_;
  fs::path opened_, delay_;
  std::string path_;
};

// Without a CD drive (its item is the first of "Source"), every entry that opens a submenu of
// the AM page's menu still opens it and reads its own name; FM chosen from "Source" by the
// pointer turns the page.
TEST_F(MenuHelp, SubmenusOpenUnderTheirOwnNamesAndASourceIsChosenFromThem) {
  Start();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitForTitle([](const std::string& t) { return t.size() > 3 && t.substr(t.size() - 3) == " FM"; }, "the FM page's"));
  Click(ids::AM);
  ASSERT_TRUE(WaitForTitle([](const std::string& t) { return t.size() > 3 && t.substr(t.size() - 3) == " AM"; }, "the AM page's"));
  // A right click on the window's own ground, right of the preset buttons, opens the page's
  // menu at the pointer.
  const XRect window = screen_->Frame(MainWindowId());
  const int x = window.x + 420, y = window.y + 172;
  const auto before = screen_->TopLevels();
  screen_->Click(x, y, 3);
  const xcb_window_t menuId = WaitForPopup(before, x, y);
  testsupport::XTopLevel menu;
  for (const auto& w : screen_->TopLevels())
    if (w.id == menuId) menu = w;
  ASSERT_NE(menu.id, 0u) << "no popup menu showed; there: " << screen_->Describe();
  const std::vector<int> rows = MenuRows(Settled(menu));
  Shot("menu");
  // Source, Action, Preset, Sort, Links, then Setup, Help and About below a separator.
  ASSERT_EQ(rows.size(), 8u) << "the menu does not show its eight entries (see shot 'menu'); text rows at " << Join(rows);
  const char* names[] = {"Source", "Action", "Preset", "Sort", "Links"};
  const std::set<xcb_window_t> base = Shown();
  xcb_window_t previous = 0;
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(names[i]);
    const testsupport::XTopLevel sub = HoverRow(menu, rows[static_cast<std::size_t>(i)], base, previous);
    EXPECT_NE(sub.id, 0u) << "the entry did not open its submenu";
    if (!sub.id) continue;
    previous = sub.id;
    EXPECT_EQ(screen_->Title(sub.id), names[i]);
    EXPECT_GT(sub.frame.x, menu.frame.x + menu.frame.w / 2) << "the submenu is not beside its entry";
    Shot(std::string("submenu-") + names[i]);
  }
  // "Source" again: FM, its third entry, clicked.
  const testsupport::XTopLevel source = HoverRow(menu, rows[0], base, previous);
  ASSERT_NE(source.id, 0u) << "\"Source\" did not open";
  const std::vector<int> sourceRows = MenuRows(Settled(source));
  ASSERT_EQ(sourceRows.size(), 6u) << "\"Source\" does not list CD, AM, FM, Web Radio, Music Files and AUX; text rows at "
                                   << Join(sourceRows);
  screen_->MoveTo(source.frame.x + 20, source.frame.y + sourceRows[0]);
  screen_->MoveTo(source.frame.x + 24, source.frame.y + sourceRows[2]);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Shot("source-fm");
  screen_->Button(1, true);
  screen_->Button(1, false);
  EXPECT_TRUE(WaitForTitle([](const std::string& t) { return t.size() > 3 && t.substr(t.size() - 3) == " FM"; }, "the FM page's"));
}

// "?" turns the cursor over the window into the help cursor; a click on a control then opens
// the topic of the page it sits on, both for a control the help's map names (the station list)
// and for one every page shows (volume up); the help window is whole on the screen.
TEST_F(MenuHelp, TheHelpCursorShowsAndAControlOpensItsPagesTopicOnTheScreen) {
  StartWithHelpPagesOnTheFmPage();
  if (HasFatalFailure()) return;
  const PointerCursor arrow = CursorOverTheList();
  ASSERT_TRUE(arrow.ok) << "the X server told no cursor";
  ASSERT_FALSE(IsHelpCursor(arrow, arrow)) << "the help cursor shows before help was asked for: " << arrow.name;

  const struct {
    int control;
    const char* topic;
  } clicks[] = {{kStationList, "/Help/HLVR_Help/Listening_to_AM-FM_stations.html"},
                {kVolumeUp, "/Help/HLVR_Help/Listening_to_AM-FM_stations.html"}};
  std::size_t n = 0;
  for (const auto& c : clicks) {
    SCOPED_TRACE(c.control);
    HelpModeClick(c.control, arrow, static_cast<int>(n % 2));
    const std::string page = Opened(++n);
    EXPECT_TRUE(page.size() >= std::strlen(c.topic) && page.compare(page.size() - std::strlen(c.topic), std::string::npos, c.topic) == 0)
        << page;
    // The program's own help window shows it, whole on the screen.
    XRect f{};
    const xcb_window_t viewer = WaitForViewer(20000, &f);
    ASSERT_NE(viewer, 0u) << "no help window showed; there: " << screen_->Describe();
    Shot("help-" + std::to_string(c.control));
    EXPECT_GE(f.x, 0);
    EXPECT_GE(f.y, 0);
    EXPECT_LE(f.x + f.w, 1024) << "the help window passes the screen's right edge";
    EXPECT_LE(f.y + f.h, 768) << "the help window passes the screen's bottom edge";
    EXPECT_GT(f.h, 100);
    // Closed as a person closes it, before the next round.
    CloseViewer(viewer);
  }
}

// Help asked for by a click in help mode, by F1 and by the menu's Help, while the desktop's
// opener fails at once or only after several seconds (as xdg-open does on a desktop with no
// browser set up, after trying its ways): the page shows in the program's own help window once
// the opener has failed. Add Station clicked in help mode opens the page of the window it opens.
// Help asked in the Add Radio Station window, closed before its opener fails, still shows. No
// opener is left as a zombie, and an exit while one runs ends the program in order.
TEST_F(MenuHelp, HelpShowsInTheProgramsOwnWindowWhenTheOpenerFailsAtOnceOrLate) {
  constexpr int kAddStation = 1031, kStationLayout = 10002, kStationHelp = 57670, kStationWidth = 294, kStationHeight = 261;
  constexpr int kLate = 8;  // seconds: past any wait of a few seconds for the opener
  StartWithHelpPagesOnTheFmPage();
  if (HasFatalFailure()) return;
  const PointerCursor arrow = CursorOverTheList();
  ASSERT_TRUE(arrow.ok) << "the X server told no cursor";
  // The main window has the keyboard, as after a click on it.
  auto activate = [&] {
    const xcb_window_t main = MainWindowId();
    for (const auto end = Deadline(10000); wm_->Active() != main && std::chrono::steady_clock::now() < end;) {
      wm_->RequestActivate(main);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return wm_->Active() == main;
  };
  enum Ask { kHelpMode, kF1, kMenu, kStationWindow };
  const char* const kFmPage = "/Help/HLVR_Help/Listening_to_AM-FM_stations.html";
  const char* const kAddPage = "/Help/HLVR_Help/HX_AddRadioStation.html";
  const struct {
    int delay;
    Ask ask;
    const char* topic;
    const char* name;
  } rounds[] = {{0, kHelpMode, kAddPage, "at-once-help-mode"},   {0, kF1, kFmPage, "at-once-f1"},
                {0, kMenu, kFmPage, "at-once-menu"},             {kLate, kHelpMode, kAddPage, "late-help-mode"},
                {kLate, kF1, kFmPage, "late-f1"},                {kLate, kMenu, kFmPage, "late-menu"},
                {kLate, kStationWindow, kAddPage, "late-closed-window"}};
  std::size_t n = 0;
  for (const auto& r : rounds) {
    SCOPED_TRACE(r.name);
    std::ofstream(delay_) << (r.delay ? std::to_string(r.delay) : std::string()) << "\n";
    switch (r.ask) {
      case kHelpMode: HelpModeClick(kAddStation, arrow, static_cast<int>(n % 2)); break;
      case kF1:
        ASSERT_TRUE(activate()) << "the main window did not get the keyboard";
        screen_->Key(0xffbe);  // F1
        break;
      case kMenu: {
        // Help is the seventh entry: Source, Action, Preset, Sort, Links, Setup, Help, About.
        const XRect window = screen_->Frame(MainWindowId());
        ChooseFromMenu(window.x + 420, window.y + 172, 6, std::string(r.name) + "-menu");
        break;
      }
      case kStationWindow: {
        Click(kAddStation);
        // The window draws its own caption; openbox adds no frame of its own to it.
        const xcb_window_t station = wm_->WaitFor("Add Radio Station");
        ASSERT_NE(station, 0u) << "the Add Radio Station window did not open; there: " << screen_->Describe();
        XRect frame{};
        for (const auto end = Deadline(10000); std::chrono::steady_clock::now() < end;) {
          const XRect now = screen_->Viewable(station) ? screen_->Frame(station) : XRect{};
          if (now.w > 0 && now.x == frame.x && now.y == frame.y && now.w == frame.w && now.h == frame.h) break;
          frame = now;
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        Shot(std::string(r.name) + "-window");
        const XRect help = Layout(kStationLayout).Rect(kStationHelp);
        const int border = (frame.w - kStationWidth) / 2;
        screen_->Click(frame.x + border + help.CenterX(), frame.y + frame.h - border - kStationHeight + help.CenterY());
        break;
      }
    }
    const std::string page = Opened(++n);
    EXPECT_TRUE(page.size() >= std::strlen(r.topic) && page.compare(page.size() - std::strlen(r.topic), std::string::npos, r.topic) == 0)
        << "the opener was given " << page;
    if (r.ask == kStationWindow) {
      // The window that asked goes while its opener still runs.
      screen_->Key(XScreen::kEscape);
      bool gone = false;
      for (const auto end = Deadline(20000); !gone && std::chrono::steady_clock::now() < end;) {
        const xcb_window_t w = wm_->Find("Add Radio Station");
        gone = !w || !screen_->Viewable(w);
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      ASSERT_TRUE(gone) << "the Add Radio Station window did not close on Esc";
    }
    XRect f{};
    const xcb_window_t viewer = WaitForViewer(r.delay * 1000 + 30000, &f);
    ASSERT_NE(viewer, 0u) << "no help window showed after the opener failed; there: " << screen_->Describe();
    Shot(r.name);
    CloseViewer(viewer);
  }
  // Every opener ended and was reaped: none is left as a child of the program.
  std::vector<pid_t> left;
  for (const auto end = Deadline(10000); std::chrono::steady_clock::now() < end;) {
    left = e2e::ChildrenNamed(halvio_->pid(), "xdg-open");
    if (left.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(left.empty()) << left.size() << " openers are still children of the program";
  // An exit while an opener runs: the program ends in order and shows no help afterwards.
  std::ofstream(delay_) << kLate << "\n";
  ASSERT_TRUE(activate()) << "the main window did not get the keyboard";
  screen_->Key(0xffbe);
  const std::string page = Opened(++n);
  EXPECT_NE(page.find(kFmPage), std::string::npos) << "the opener was given " << page;
  ASSERT_TRUE(screen_->Chord({XScreen::kAlt}, 0xffc1));  // F4
  const int code = halvio_->Wait(60000);
  EXPECT_EQ(code, 0) << "the program did not end in order within 60 s of Alt+F4 while its opener ran";
  if (code != -1) main_ = 0;
  EXPECT_EQ(wm_->Find("Halvio Help"), 0u) << "a help window showed on the way out";
}

// Help mode ends without opening anything on Esc (the pointer resting on the "?" button or on
// the list) and on a click outside the window: held as a hand holds it (the button goes up only
// after the mode has let the pointer go, so the release lands on the desktop), or quick and
// followed at once by a click on a control. Each time no grab is left, the cursor where the
// pointer rests is the arrow again without the pointer moving, and the next click works a control.
TEST_F(MenuHelp, EscapeOrAClickOutsideEndsHelpModeAndFreesThePointer) {
  StartManagedOnTheFmPage();
  if (HasFatalFailure()) return;
  const XRect window = screen_->Frame(MainWindowId()), list = OnScreen(kStationList);
  const int outX = 40, outY = 40;
  ASSERT_FALSE(outX >= window.x && outX < window.x + window.w && outY >= window.y && outY < window.y + window.h)
      << "the main window covers the desktop spot the case clicks";
  // The desktop's cursor is the arrow of the theme: the server shows it as the pointer lands
  // there, with nothing of the program's under it.
  screen_->MoveTo(outX, outY);
  const PointerCursor arrow = CurrentCursor(screen_->Display());
  ASSERT_TRUE(arrow.ok) << "the X server told no cursor";
  ASSERT_FALSE(IsHelpCursor(arrow, arrow)) << "the desktop shows the help cursor: " << arrow.name;
  // Waits (5 s at most, the pointer left where it is) for the help cursor to show or to go.
  auto cursorIs = [&](bool help, const char* where) {
    PointerCursor shown;
    for (const auto end = Deadline(5000); std::chrono::steady_clock::now() < end;) {
      shown = CurrentCursor(screen_->Display());
      if (shown.ok && (help ? IsHelpCursor(shown, arrow) : IsArrow(shown, arrow))) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the cursor " << where << " is '" << shown.name << "', not " << (help ? "the help cursor" : "the arrow")
                  << "; the pointer is " << (PointerHeld(screen_->Display()) ? "held" : "free");
    return false;
  };
  // Waits (5 s at most) until no client holds the pointer.
  auto pointerFree = [&] {
    for (const auto end = Deadline(5000); std::chrono::steady_clock::now() < end;) {
      if (!PointerHeld(screen_->Display())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  // How the mode ends, where the pointer rests then, and the source clicked afterwards.
  enum How { kEsc, kOutside, kQuickOutside };
  const struct {
    How how;
    bool onList;
    int source;
    const char* title;
  } rounds[] = {{kEsc, false, ids::AM, " AM"},
                {kEsc, true, ids::FM, " FM"},
                {kOutside, true, ids::AM, " AM"},
                {kQuickOutside, true, ids::FM, " FM"}};
  for (const auto& r : rounds) {
    const std::string name = std::string(r.how == kEsc ? "esc" : r.how == kOutside ? "outside" : "quick-outside") +
                             (r.onList ? "-list" : "-button");
    SCOPED_TRACE(name);
    Click(kContextHelp);
    // The pointer stays on the button until the mode shows its cursor.
    if (!cursorIs(true, "on the \"?\" button after its click")) return;
    if (r.onList) {
      screen_->MoveTo(list.CenterX(), list.CenterY());
      ASSERT_TRUE(cursorIs(true, "over the list in help mode"));
    }
    const char* rest = r.how == kQuickOutside ? "on the source button" : r.onList ? "over the list" : "on the \"?\" button";
    if (r.how == kEsc) {
      screen_->Key(XScreen::kEscape);
      ASSERT_TRUE(pointerFree()) << "the program still holds the pointer 5 s after Esc";
      ASSERT_TRUE(cursorIs(false, rest));
    } else if (r.how == kOutside) {
      screen_->MoveTo(outX, outY);
      screen_->Button(1, true);
      const bool freed = pointerFree();
      screen_->Button(1, false);
      ASSERT_TRUE(freed) << "the program still holds the pointer 5 s after the press outside";
      screen_->MoveTo(list.CenterX(), list.CenterY());
      ASSERT_TRUE(cursorIs(false, rest));
    } else {
      // A click outside and at once one on the source button, the second given before the
      // program has taken the first: the mode ends at the first, and the second works the button.
      const XRect source = OnScreen(r.source);
      screen_->ClicksTogether({{outX, outY}, {source.CenterX(), source.CenterY()}});
      ASSERT_TRUE(pointerFree()) << "the program still holds the pointer 5 s after the click outside";
      ASSERT_TRUE(cursorIs(false, rest));
    }
    Shot("ended-" + name);
    // Nothing holds the mouse: a source button clicked now turns the page.
    if (r.how != kQuickOutside) Click(r.source);
    const std::string want = r.title;
    EXPECT_TRUE(WaitForTitle(
        [&](const std::string& t) { return t.size() > want.size() && t.substr(t.size() - want.size()) == want; },
        "the source's page"));
  }
  std::ifstream in(opened_);
  std::string any;
  EXPECT_FALSE(std::getline(in, any)) << "help mode ended without a click on a control, yet opened " << any;
  EXPECT_EQ(wm_->Find("Halvio Help"), 0u) << "a help window showed";
  // The last shot once the window holds still: its page is drawn a moment after its title.
  if (!WaitForSettledWindow([&] { return MainWindowId(); }, "help-ended", 5000)) Shot("help-ended");
}

// The window manager's Alt+F4 while help mode holds the pointer ends the program in order: the
// mode ends, nothing is left holding the pointer, and the program ends with 0.
TEST_F(MenuHelp, AltF4InHelpModeEndsTheProgramInOrder) {
  StartManagedOnTheFmPage();
  if (HasFatalFailure()) return;
  // The mode is known by its cursor: a grab of the test's own to see whether the pointer is
  // held could take the pointer at the moment the program asks for it.
  const XRect list = OnScreen(kStationList);
  screen_->MoveTo(list.CenterX(), list.CenterY());
  const PointerCursor arrow = CurrentCursor(screen_->Display());
  ASSERT_TRUE(arrow.ok) << "the X server told no cursor";
  Click(kContextHelp);
  bool help = false;
  for (const auto end = Deadline(5000); std::chrono::steady_clock::now() < end && !(help = IsHelpCursor(CurrentCursor(screen_->Display()), arrow));)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(help) << "help mode did not show its cursor";
  Shot("help-mode");
  ASSERT_TRUE(screen_->Chord({XScreen::kAlt}, 0xffc1));  // F4
  const int code = halvio_->Wait(60000);
  EXPECT_EQ(code, 0) << "the program did not end in order within 60 s of Alt+F4 in help mode; it wrote: "
                     << [&] {
                          const auto lines = halvio_->Lines();
                          std::string tail;
                          for (std::size_t i = lines.size() > 40 ? lines.size() - 40 : 0; i < lines.size(); ++i) tail += lines[i] + "\n";
                          return tail;
                        }();
  if (code != -1) main_ = 0;
  EXPECT_FALSE(PointerHeld(screen_->Display())) << "the pointer is still held after the program ended";
}

}  // namespace program
