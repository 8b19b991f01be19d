// The whole-program rig: the system as a user starts it, driven by real input and read from
// outside.
//
// Start() does what scripts/run does: the radio emulator on a pseudo-terminal (the profile's
// COM3 points at it), the tray monitor, and once the monitor answers on the message link, the
// main program with its production hosts and dialogs; it returns when the start-up is over
// (clicks before that belong to the start-up). Each test has its own Xvfb display (started
// with -displayfd, so tests run side by side), home, HALVIO_* folders, profile (Write before
// Start), the clocked virtual sound card, and where a step needs a disc, an image-backed
// virtual drive (UseDisc before Start).
//
// Input goes through the X server only (XTest), as a user's hand gives it:
//   Click(controlId)            a control of the main window, found by the window's title among
//                               the X server's top-level windows and the control's rectangle
//                               in the layout resource the program loads (Resources/Html/<id>.txt)
//   Click(window, layout, id)   the same in another window (WaitForWindow finds it by title)
//   screen_->Click/DoubleClick/Drag/Key/Type   anywhere, with any button or key
// Results are read from outside only:
//   Frames, WaitForFrame        what the radio received (the emulator's --record)
//   RadioState, WaitForState    the emulator's own state ("source 2", "fm 95700", "mute 1")
//   Read                        profile keys the program wrote
//   MainTitle, WaitForTitle     the main window's title as the X server has it
//   Automate                    a window message through the automation record (linkctl)
//   Shot(name), WaitForScreen   the real screen: saved as
//                               build/tests/screenshots/program/<Suite>.<Test>-<name>.png for a
//                               person to look at, and checked by pixels (RegionIsPlain,
//                               TextLineEnds, Crop)
// A failing test keeps a shot ("-failed"), names the windows on the screen and prints the
// programs' trace lines with the milliseconds at which each arrived. Every wait is bounded and
// its failure says what did not happen.
//
// A test: TEST_F(ProgramFixture-derived, ...) { Start(); if (HasFatalFailure()) return;
// Click(ids::Web); EXPECT_TRUE(WaitForFrame(...)); Shot("web"); }
#pragma once

#include <gtest/gtest.h>

#include <QtGui/QImage>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "tests/e2e/ShellRig.h"
#include "tests/support/XScreen.h"

namespace program {

namespace fs = std::filesystem;
using rig::Bin;
using rig::Proc;
using testsupport::XRect;
using testsupport::XScreen;

// A program of the build tree with its error output (the trace lines) merged into the lines
// the rig reads.
inline std::unique_ptr<Proc> StartMerged(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> all{"-c", "exec \"$0\" \"$@\" 2>&1", program};
  all.insert(all.end(), args.begin(), args.end());
  return std::make_unique<Proc>("/bin/sh", all);
}

// The controls' rectangles of one layout resource, in the window's coordinates, read from the
// resource file the program loads.
class Layout {
 public:
  explicit Layout(int resourceId) {
    std::ifstream in(fs::path(Bin("Resources")) / "Html" / (std::to_string(resourceId) + ".txt"));
    for (std::string line; std::getline(in, line);) {
      int id = 0, l = 0, t = 0, r = 0, b = 0;
      if (std::sscanf(line.c_str(), "%d=%d,%d,%d,%d", &id, &l, &t, &r, &b) == 5 && !rects_.count(id))
        rects_[id] = XRect{l, t, r - l, b - t};
    }
  }
  bool Has(int id) const { return rects_.count(id) != 0; }
  XRect Rect(int id) const {
    auto it = rects_.find(id);
    return it == rects_.end() ? XRect{} : it->second;
  }

 private:
  std::map<int, XRect> rects_;
};

// The layouts of the main window and of the playlist editor.
constexpr int kMainLayout = 10026, kEditorLayout = 10036;

// Control ids of the main window.
namespace ids {
constexpr int AM = 1152, FM = 1155, CD = 1153, Files = 1156, Web = 1158;
constexpr int Eject = 1109, Search = 1124, ShowAll = 1058, List = 1376, Elapsed = 1311, Position = 3345;
constexpr int Setup = 1245, EditPlaylists = 1032, VolumeUp = 1403, VolumeDown = 1400, Mute = 1164;
constexpr int ViewPlaylists = 1247, ViewTypes = 1028, ViewArtists = 1010, ViewComposers = 1066, ViewAlbums = 1008,
              ViewTracks = 1377, ViewPlayingNow = 1176;
inline int Preset(int n) { return 1187 + 2 * n; }
}  // namespace ids

class ProgramFixture : public e2e::ShellFixture {
 protected:
  void SetUp() override {
    e2e::ShellFixture::SetUp();
    screen_ = std::make_unique<XScreen>();
    ASSERT_TRUE(screen_->Ok()) << screen_->Error();
    setenv("DISPLAY", screen_->Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Start-up must not wait on a lookup server no step started.
    Write("Internet", "UseCDDB", "0");
    // A shot left by an earlier run of this test would mislead whoever looks at them.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(ShotFolder(), ec))
      if (e.path().filename().string().rfind(ShotPrefix(), 0) == 0) fs::remove(e.path(), ec);
  }
  void TearDown() override {
    if (HasFailure() && screen_ && screen_->Ok()) {
      Shot("failed");
      std::fprintf(stderr, "windows on the screen: %s\n", screen_->Describe().c_str());
    }
    e2e::ShellFixture::TearDown();
    screen_.reset();
    unsetenv("DISPLAY");
    unsetenv("HALVIO_VIRTUAL_CD");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }

  // An image-backed drive with a disc of `seconds` long audio tracks; before Start.
  void UseDisc(const std::vector<int>& seconds) {
    const fs::path cue = dir_ / "disc" / "disc.cue";
    fs::create_directories(cue.parent_path());
    std::vector<std::string> args{"mkimage", cue.string()};
    for (int s : seconds) args.push_back("sine:" + std::to_string(s));
    Proc tool(Bin("cdtool"), args);
    ASSERT_EQ(tool.Wait(60000), 0) << "cdtool did not make the disc image " << cue;
    setenv("HALVIO_VIRTUAL_CD", cue.c_str(), 1);
  }

  // The system as scripts/run starts it; returns once the main window is on the screen and its
  // start-up is over (clicks before that belong to the start-up).
  void Start(const std::vector<std::string>& args = {}) {
    StartRadioAndMonitor();
    if (HasFatalFailure()) return;
    halvio_ = e2e::StartHalvio(args);
    ASSERT_FALSE(halvio_->WaitFor("OnTimer - Leaving Startup", 90000, &at_).empty())
        << "the main program did not end its start-up within 90 s";
    ASSERT_NE(MainWindowId(), 0u) << "no main window titled 'Halvio...' on the screen; there: " << screen_->Describe();
  }
  // The radio emulator and the tray monitor, once it answers on the message link (the main
  // program would start a monitor of its own otherwise).
  void StartRadioAndMonitor() {
    StartRadio();
    if (HasFatalFailure()) return;
    monitor_ = StartMerged(Bin("HalvioMonitor"), {});
    ASSERT_TRUE(MonitorAnswers()) << "the tray monitor did not answer on the message link within 60 s";
  }
  // Whether a tray monitor answers on the message link within `ms`.
  bool MonitorAnswers(int ms = 60000) {
    for (const auto end = Deadline(ms); std::chrono::steady_clock::now() < end;) {
      Proc ping(Bin("linkctl"), {"send", "VelkMiniApp", "VM_GetConnectedType", "--ping", "--timeout", "2000"}, true);
      if (ping.Wait(10000) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // The main window: the X window behind it can be made anew while the program starts, so the
  // one found last is checked and found again when it has gone.
  xcb_window_t MainWindowId() {
    // The program's other windows are titled "Halvio - Playlists" and "Halvio\u2122 Setup".
    if (!main_ || !screen_->Viewable(main_))
      main_ = screen_
                  ->WaitForWindow([](const std::string& t) {
                    return t == "Halvio" || (t.rfind("Halvio - ", 0) == 0 && t != "Halvio - Playlists");
                  })
                  .id;
    return main_;
  }

  // A control's rectangle on the screen: of the main window, or of `window` placed by the
  // layout resource `layout` (the playlist editor's is 10036).
  XRect OnScreen(int controlId) { return OnScreen(MainWindowId(), kMainLayout, controlId); }
  XRect OnScreen(xcb_window_t window, int layout, int controlId) {
    const XRect r = Layout(layout).Rect(controlId);
    const XRect w = screen_->Frame(window);
    return {w.x + r.x, w.y + r.y, r.w, r.h};
  }
  void Click(int controlId, int button = 1) { Click(MainWindowId(), kMainLayout, controlId, button); }
  void Click(xcb_window_t window, int layout, int controlId, int button = 1) {
    const XRect r = OnScreen(window, layout, controlId);
    ASSERT_FALSE(r.Empty()) << "control " << controlId << " is not in the layout " << layout;
    screen_->Click(r.CenterX(), r.CenterY(), button);
  }
  // A window other than the main one, by its whole title; 0 when it did not show within `ms`.
  xcb_window_t WaitForWindow(const std::string& title, int ms = 30000) {
    return screen_->WaitForTitle(title, ms).id;
  }
  // Waits until the window of that title is shown, in front of every other (asserted from the
  // X server's stacking order) and drawn: its place on the screen no longer shows what was
  // there before (`before`, a grab taken before the click that opens it) and holds still
  // between two grabs. Saves the shot `name` then; 0 when that did not happen within `ms`.
  // Waits until the window `find` gives is in front and drawn (two grabs alike) and saves the
  // shot `name`; 0 when none was within `ms`, with `above` naming what covered the last one.
  xcb_window_t WaitForSettledWindow(const std::function<xcb_window_t()>& find, const std::string& name, int ms,
                                    std::string* above = nullptr) {
    QImage last;
    for (const auto end = Deadline(ms); std::chrono::steady_clock::now() < end;) {
      const xcb_window_t w = find();
      if (above) above->clear();
      if (w && screen_->OnTop(w, above)) {
        const XRect f = screen_->Frame(w);
        const QImage now = screen_->Grab().copy(f.x, f.y, f.w, f.h);
        if (now == last) {
          Shot(name);
          return w;
        }
        last = now;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return 0;
  }
  xcb_window_t WaitInFront(const std::string& title, const QImage& before, const std::string& name, int ms = 30000) {
    const xcb_window_t w = WaitForWindow(title, ms);
    EXPECT_NE(w, 0u) << "no window '" << title << "' on the screen; there: " << screen_->Describe();
    if (!w) return 0;
    std::string above;
    QImage last;
    for (const auto end = Deadline(ms); std::chrono::steady_clock::now() < end;) {
      above.clear();
      const XRect f = screen_->Frame(w);
      const QImage now = screen_->Grab().copy(f.x, f.y, f.w, f.h);
      if (screen_->OnTop(w, &above) && now == last && Changed(before.copy(f.x, f.y, f.w, f.h), now) > 0.3) {
        Shot(name);
        return w;
      }
      last = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    Shot(name);
    ADD_FAILURE() << "the window '" << title << "' was not drawn in front within " << ms << " ms"
                  << (above.empty() ? std::string() : "; above it: " + above) << " (see shot '" << name << "')";
    return 0;
  }
  // The share of pixels that differ between two images of one size (1 when the sizes differ).
  static double Changed(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull()) return 1;
    long differ = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) differ += a.pixel(x, y) != b.pixel(x, y);
    return static_cast<double>(differ) / (static_cast<double>(a.width()) * a.height());
  }
  // Waits until no window of that title is shown.
  ::testing::AssertionResult WaitForWindowGone(const std::string& title, int ms = 20000) {
    for (const auto end = Deadline(ms); std::chrono::steady_clock::now() < end;) {
      bool shown = false;
      for (const auto& w : screen_->TopLevels()) shown = shown || w.title == title;
      if (!shown) return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ::testing::AssertionFailure() << "the window '" << title << "' was still shown after " << ms << " ms";
  }
  void Type(const std::string& text) { ASSERT_TRUE(screen_->Type(text)) << "no key for a character of '" << text << "'"; }

  // The main window's title as the X server has it.
  std::string MainTitle() { return screen_->Title(MainWindowId()); }
  // Waits until the main window's title passes `match`; the last title seen otherwise.
  ::testing::AssertionResult WaitForTitle(const std::function<bool(const std::string&)>& match, const std::string& what,
                                          int ms = 20000) {
    std::string title;
    for (const auto end = Deadline(ms); std::chrono::steady_clock::now() < end;) {
      if (match(title = MainTitle())) return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ::testing::AssertionFailure() << "the main window's title did not become " << what << " within " << ms
                                         << " ms; it is '" << title << "'";
  }
  ::testing::AssertionResult WaitForTitle(const std::string& title, int ms = 20000) {
    return WaitForTitle([&](const std::string& t) { return t == title; }, "'" + title + "'", ms);
  }

  // Saves the screen as build/tests/screenshots/program/<Suite>.<Test>-<name>.png.
  static fs::path ShotFolder() {
    return (fs::path(Bin("")) / ".." / "tests" / "screenshots" / "program").lexically_normal();
  }
  static std::string ShotPrefix() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // (A case of a table of cases is named with slashes.)
    std::string prefix = std::string(info->test_suite_name()) + "." + info->name() + "-";
    std::replace(prefix.begin(), prefix.end(), '/', '_');
    return prefix;
  }
  QImage Shot(const std::string& name) {
    const fs::path file = ShotFolder() / (ShotPrefix() + name + ".png");
    QImage image = screen_->SaveScreenshot(file);
    EXPECT_FALSE(image.isNull()) << "the screenshot " << file << " was not saved";
    return image;
  }
  // The screen until `check` passes on it (a screen is repainted a moment after the change
  // that asks for it), within `ms`; the shot is saved under `name` either way.
  ::testing::AssertionResult WaitForScreen(const std::string& name, const std::function<bool(const QImage&)>& check,
                                           const std::string& what, int ms = 20000) {
    for (const auto end = Deadline(ms); std::chrono::steady_clock::now() < end;) {
      if (check(screen_->Grab())) {
        Shot(name);
        return ::testing::AssertionSuccess();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    Shot(name);
    return ::testing::AssertionFailure() << what << " did not show on the screen within " << ms << " ms (see shot '" << name
                                         << "')";
  }

  // The control's rectangle of the main window in a screen image.
  QImage Crop(const QImage& screen, int controlId) {
    const XRect r = OnScreen(controlId);
    return screen.copy(r.x, r.y, r.w, r.h);
  }
  // Whether the control's place shows nothing drawn: only the background's own gentle shades,
  // no pixel far from the first one's colour.
  bool RegionIsPlain(const QImage& screen, int controlId) {
    const QImage part = Crop(screen, controlId);
    if (part.isNull()) return false;
    const QRgb first = part.pixel(0, 0);
    for (int y = 0; y < part.height(); ++y)
      for (int x = 0; x < part.width(); ++x) {
        const QRgb p = part.pixel(x, y);
        if (std::abs(qRed(p) - qRed(first)) + std::abs(qGreen(p) - qGreen(first)) + std::abs(qBlue(p) - qBlue(first)) > 24)
          return false;
      }
    return true;
  }
  // The lines of dark text in a control's place (less `skipTop` pixel rows, such as a list's
  // heading, and only the pixel columns from `fromX` to `toX` of it when given, such as one
  // column of a list), top to bottom, each as the x (in the control) where its rightmost dark
  // pixel lies. A line is a run of at least three pixel rows holding a dark pixel. The dotted
  // lines of a focus frame are no text: a run of nine or more pixels that alternate dark and
  // light in a pixel row is dropped, and a list's current row keeps its frame's sides out of
  // the columns asked for.
  std::vector<int> TextLineEnds(const QImage& screen, int controlId, int skipTop = 0, int fromX = 0, int toX = -1) {
    return LineEndsIn(Crop(screen, controlId), skipTop, fromX, toX);
  }
  // The same in any part of the screen.
  static std::vector<int> LineEndsIn(const QImage& part, int skipTop, int fromX, int toX) {
    const int right = toX < 0 ? part.width() : std::min(toX, part.width());
    std::vector<int> ends;
    int run = 0, end = -1;
    std::vector<char> dark(static_cast<std::size_t>(std::max(right, 0)));
    for (int y = skipTop; y <= part.height(); ++y) {
      int last = -1;
      if (y < part.height()) {
        for (int x = fromX; x < right; ++x) dark[static_cast<std::size_t>(x)] = qGray(part.pixel(x, y)) < 90;
        for (int x = fromX; x < right;) {
          int stop = x + 1;
          while (stop < right && dark[static_cast<std::size_t>(stop)] != dark[static_cast<std::size_t>(stop - 1)]) ++stop;
          if (stop - x >= 9)
            for (int i = x; i < stop; ++i) dark[static_cast<std::size_t>(i)] = 0;
          x = stop;
        }
        for (int x = fromX; x < right; ++x)
          if (dark[static_cast<std::size_t>(x)]) last = x;
      }
      if (last >= 0) {
        ++run;
        end = std::max(end, last);
      } else {
        if (run >= 3) ends.push_back(end);
        run = 0;
        end = -1;
      }
    }
    return ends;
  }

  static std::chrono::steady_clock::time_point Deadline(int ms) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  }

  std::unique_ptr<XScreen> screen_;
  xcb_window_t main_ = 0;
  std::size_t at_ = 0;  // the main program's lines read so far
};

}  // namespace program
