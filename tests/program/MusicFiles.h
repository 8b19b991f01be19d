// Fixtures of the whole-program tests shared by their files: the main window's own reads (the
// radio's frames counted, a list's heading), the music-file page over a library of tone files
// handed over by a second start, popup menus, the end of the program and the library it saved.
#pragma once

#include "tests/program/ProgramRig.h"
#include "tests/program/WindowManager.h"

namespace program {

// The list's legend (in both windows), the editor's list, the selector that names the editor to
// the automation record, and the editor's title.
constexpr int kLegend = 1249, kEditorFinder = 1127, kEditorSelector = 1;
constexpr const char* kEditorTitle = "Halvio - Playlists";

// How often a frame line stands in the emulator's record.
inline std::size_t Count(const std::string& frames, const std::string& frame) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = frames.find(frame + "\n", at)) != std::string::npos; at += frame.size()) ++n;
  return n;
}

// A mono tone file of `seconds`, written whole under its name.
inline void MakeWav(const fs::path& path, double seconds) {
  fs::create_directories(path.parent_path());
  const std::string command = "sox -n -r 8000 -c 1 -b 16 -t wav '" + path.string() + ".part' synth " +
                              std::to_string(seconds) + " sine 440 && mv '" + path.string() + ".part' '" + path.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << "sox did not make " << path;
}

// A mono tone file of `seconds` as MP3, its tag naming its title (the file's name), artist and
// album, written whole under its name.
inline void MakeTaggedMp3(const fs::path& path, double seconds, const std::string& artist, const std::string& album) {
  fs::create_directories(path.parent_path());
  const std::string command = "sox -n -r 8000 -c 1 -b 16 -t wav - synth " + std::to_string(seconds) +
                              " sine 440 | lame --quiet -b 32 --add-id3v2 --tt '" + path.stem().string() + "' --ta '" +
                              artist + "' --tl '" + album + "' - '" + path.string() + ".part' && mv '" + path.string() +
                              ".part' '" + path.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << "sox and lame did not make " << path;
}

// The names an MP3's tag holds (empty ones are left out).
struct Mp3Tags {
  std::string title, artist, album, genre, composer;
};

// `wav` encoded as an MP3 at `mp3` with these tags.
inline void EncodeTaggedMp3(const fs::path& wav, const fs::path& mp3, const Mp3Tags& tags, int kbps = 64) {
  fs::create_directories(mp3.parent_path());
  std::string command = "lame --quiet -b " + std::to_string(kbps) + " --add-id3v2";
  for (const auto& [flag, value] : {std::pair<const char*, std::string>{"--tt", tags.title}, {"--ta", tags.artist},
                                    {"--tl", tags.album}, {"--tg", tags.genre}, {"--tv", tags.composer.empty() ? "" : "TCOM=" + tags.composer}})
    if (!value.empty()) command += std::string(" ") + flag + " '" + value + "'";
  command += " '" + wav.string() + "' '" + mp3.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

class MainWindowFixture : public ProgramFixture {
 protected:
  // Waits until the emulator has recorded `frame` `n` times.
  ::testing::AssertionResult WaitForFrames(const std::string& frame, std::size_t n, int ms = 20000) {
    std::size_t seen = 0;
    for (const auto end = Deadline(ms); std::chrono::steady_clock::now() < end;) {
      if ((seen = Count(Frames(), frame)) >= n) return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ::testing::AssertionFailure() << "the radio received '" << frame << "' " << seen << " times within " << ms
                                         << " ms, not " << n;
  }
  // openbox started on the program's display (into `wm`), once it has framed the main window
  // and the frame holds still: the main window as the screen had it before, since while it is
  // reframed it is briefly not shown and a search then would look among untitled frames.
  void StartWindowManager(std::unique_ptr<WindowManager>& wm) {
    const xcb_window_t main = MainWindowId();
    wm = std::make_unique<WindowManager>(screen_->Display());
    XRect last{-1, -1, -1, -1};
    for (const auto end = Deadline(30000); std::chrono::steady_clock::now() < end;) {
      const XRect now = wm->Framed(main) && screen_->Viewable(main) ? screen_->Frame(main) : XRect{-1, -1, -1, -1};
      if (now.w > 0 && now.x == last.x && now.y == last.y && now.w == last.w && now.h == last.h) return;
      last = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    FAIL() << "openbox did not take the main window over within 30 s; there: " << screen_->Describe();
  }
  // The window made active by the window manager `wm`, which raises it, and drawn there.
  void Front(WindowManager& wm, xcb_window_t w) {
    wm.RequestActivate(w);
    bool active = false;
    for (const auto end = Deadline(10000); !(active = wm.Active() == w) && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(active) << "the window manager did not make window " << w << " active";
    QImage last;
    for (const auto end = Deadline(10000); std::chrono::steady_clock::now() < end;) {
      const XRect r = screen_->Frame(w);
      const QImage now = screen_->Grab().copy(r.x, r.y, r.w, r.h);
      if (now == last) return;
      last = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  // What a control of the main window (or of the window `selector` names) holds, read through
  // the automation record (its text comes back in the program's trace).
  std::string ControlText(int id, int selector = 0) {
    constexpr int WM_GETTEXT_ = 0x000D;
    std::size_t from = halvio_->Lines().size();
    Automate(id, WM_GETTEXT_, {"flags=2", "wParam=400", "lParam=0"}, selector);
    const std::string line = halvio_->WaitFor("WM_GETTEXT: ", 10000, &from);
    const std::size_t open = line.find('\''), close = line.rfind('\'');
    return open == std::string::npos || close <= open ? "<no answer>" : line.substr(open + 1, close - open - 1);
  }
  // The legend above a window's list (the main window's, or the editor's by its selector).
  std::string Legend(int selector) { return ControlText(kLegend, selector); }
  // The main window in the screen's top-left corner, the editor in its bottom-right one, clear
  // of the main window's source, transport and view buttons and of its list's rows; before Start.
  void PlaceMainWindowAndEditorApart() {
    Write("Settings", "WindowPosX", "1");
    Write("Settings", "WindowPosY", "1");
    Write("Settings", "PlaylistPosX", "444");
    Write("Settings", "PlaylistPosY", "288");
  }
  // The grid's heading: what tells one page's list from another's.
  QImage Heading(const QImage& screen) {
    const XRect r = OnScreen(ids::List);
    return screen.copy(r.x, r.y, r.w, 18);
  }

  // A popup menu: a shown top-level window that was not there in `before`, with its corner at
  // the point where it was asked for (x, y). 0 when none showed within `ms`.
  xcb_window_t WaitForPopup(const std::vector<testsupport::XTopLevel>& before, int x, int y, int ms = 10000) {
    for (const auto end = Deadline(ms); std::chrono::steady_clock::now() < end;) {
      for (const auto& w : screen_->TopLevels()) {
        bool old = false;
        for (const auto& b : before) old = old || b.id == w.id;
        if (!old && !w.frame.Empty() && std::abs(w.frame.x - x) <= 2 && std::abs(w.frame.y - y) <= 2) return w.id;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
  }
  // A push button's caption as the skin draws it: black while the button works, engraved grey
  // (grey over a white shadow, no black) while it is off. Read inside its face's border.
  struct Caption {
    int dark = 0, grey = 0;
  };
  Caption CaptionOf(const QImage& screen, int id) {
    const QImage part = Crop(screen, id);
    Caption c;
    for (int y = 3; y + 4 < part.height(); ++y)
      for (int x = 3; x + 4 < part.width(); ++x) {
        const QRgb p = part.pixel(x, y), below = part.pixel(x + 1, y + 1);
        if (qGray(p) < 60) ++c.dark;
        const bool greyText = qGray(p) > 100 && qGray(p) < 150 && std::abs(qRed(p) - qBlue(p)) < 12;
        if (greyText && qRed(below) > 230 && qGreen(below) > 230 && qBlue(below) > 230) ++c.grey;
      }
    return c;
  }
  bool Active(const QImage& s, int id) { return CaptionOf(s, id).dark >= 5; }
  bool Greyed(const QImage& s, int id) {
    const Caption c = CaptionOf(s, id);
    return c.dark < 3 && c.grey >= 5;
  }
  // Waits until each button of `on` works and each of `off` is greyed (shot `name`).
  ::testing::AssertionResult WaitForButtons(const std::string& name, const std::vector<int>& on, const std::vector<int>& off,
                                            int ms = 20000) {
    std::string wrong;
    auto r = WaitForScreen(
        name,
        [&](const QImage& s) {
          wrong.clear();
          for (int id : on)
            if (!Active(s, id)) wrong += " " + std::to_string(id) + " not working";
          for (int id : off)
            if (!Greyed(s, id)) wrong += " " + std::to_string(id) + " not greyed";
          return wrong.empty();
        },
        "the buttons of '" + name + "'", ms);
    if (!r) r << ":" << wrong;
    return r;
  }
  // The middle of each line of text in a menu's picture, top to bottom: runs of at least three
  // pixel rows holding pixels well apart from the menu's background (the grey text of a disabled
  // entry counts; a separator's thin line does not).
  static std::vector<int> MenuRows(const QImage& menu) {
    const QRgb background = testsupport::MostCommonColour(menu);
    std::vector<int> rows;
    int run = 0;
    for (int y = 3; y <= menu.height() - 3; ++y) {
      bool ink = false;
      for (int x = 4; y < menu.height() - 3 && x < menu.width() - 4 && !ink; ++x)
        ink = std::abs(qGray(menu.pixel(x, y)) - qGray(background)) > 40;
      if (ink) {
        ++run;
      } else {
        if (run >= 3) rows.push_back(y - (run + 1) / 2);
        run = 0;
      }
    }
    return rows;
  }
  // The picture of a menu once it holds still.
  QImage Settled(const testsupport::XTopLevel& menu) {
    QImage last;
    for (const auto end = Deadline(5000); std::chrono::steady_clock::now() < end;) {
      const QImage now = screen_->Grab().copy(menu.frame.x, menu.frame.y, menu.frame.w, menu.frame.h);
      if (now == last) return now;
      last = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return last;
  }

  // Right-clicks at (x, y) and, once the popup menu shows (shot `name`), chooses its `item`-th
  // entry (0 the first) by the keyboard, as a user may. Fails when no menu showed.
  void ChooseFromMenu(int x, int y, int item, const std::string& name) {
    const auto before = screen_->TopLevels();
    screen_->Click(x, y, 3);
    const xcb_window_t menu = WaitForPopup(before, x, y);
    ASSERT_NE(menu, 0u) << "no popup menu showed after a right click at " << x << "," << y
                        << "; there: " << screen_->Describe();
    EXPECT_TRUE(screen_->OnTop(menu)) << "the menu is not in front";
    Shot(name);
    for (int i = 0; i <= item; ++i) screen_->Key(0xff54);  // Down
    screen_->Key(XScreen::kReturn);
  }

  // Ends the program as its close button does, and waits until it has gone (it saves the
  // library on the way).
  void CloseProgram() {
    constexpr int kClose = 1063, BM_CLICK_ = 0xF5;
    Automate(kClose, BM_CLICK_);
    ASSERT_EQ(halvio_->Wait(60000), 0) << "the program did not end within 60 s of its close button";
    main_ = 0;
  }
  // A table of the library the program saved, as librarytool prints it.
  std::string Dump(const std::string& table) {
    Proc dump(Bin("librarytool"), {"dump", (dir_ / "prog").string(), table});
    return testsupport::JoinLines(dump.Output(20000));
  }
};

// The music finder with tone files in its library, handed over by a second start as a file
// manager would, shown in its Tracks view; the first of them plays.
class MusicFiles : public MainWindowFixture {
 protected:
  static constexpr const char* kNames[] = {"alpha", "bravo", "charlie"};
  void StartWithTracks(const std::vector<double>& seconds = {21, 21, 21}) {
    std::vector<std::string> files;
    for (std::size_t i = 0; i < 3; ++i) {
      files.push_back((dir_ / "music" / (std::string(kNames[i]) + ".wav")).string());
      MakeWav(files.back(), seconds[i]);
      if (HasFatalFailure()) return;
    }
    Start();
    if (HasFatalFailure()) return;
    auto second = e2e::StartHalvio(files);
    ASSERT_EQ(second->Wait(30000), 0) << "the second start did not hand its files over within 30 s";
    Click(ids::Files);
    Click(ids::ViewTracks);
    ASSERT_TRUE(WaitForScreen("tracks", [&](const QImage& s) { return Rows(s).size() == 3; }, "the three tracks"));
  }
  // The list's lines of text below its heading: where each ends on the right in the Title
  // column (right of the playing mark and of the current row's focus frame side).
  std::vector<int> Rows(const QImage& screen) { return TextLineEnds(screen, ids::List, 20, 19, 190); }
  // A line of the list on the screen (0 the first), as the list draws its rows.
  XRect Row(int n) {
    const XRect list = OnScreen(ids::List);
    return {list.x + 30, list.y + 20 + 12 * n, 120, 12};
  }
};

}  // namespace program
