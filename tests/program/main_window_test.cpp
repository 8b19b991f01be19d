// The main window as a user drives it: clicks on its buttons, keys into its search box and the
// radio's own keys, each seen from outside (the radio's frames and state, the window's title
// and the screen).
#include "tests/program/ProgramRig.h"

namespace program {

namespace {

// How often a frame line stands in the emulator's record.
std::size_t Count(const std::string& frames, const std::string& frame) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = frames.find(frame + "\n", at)) != std::string::npos; at += frame.size()) ++n;
  return n;
}

bool Sh(const std::string& command) { return std::system(command.c_str()) == 0; }

void MakeWav(const fs::path& path, double seconds) {
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(Sh("sox -n -r 8000 -c 1 -b 16 -t wav '" + path.string() + ".part' synth " + std::to_string(seconds) +
                 " sine 440 && mv '" + path.string() + ".part' '" + path.string() + "'"))
      << "sox did not make " << path;
}

}  // namespace

class MainWindow : public ProgramFixture {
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
  // The grid's heading: what tells one page's list from another's.
  QImage Heading(const QImage& screen) {
    const XRect r = OnScreen(ids::List);
    return screen.copy(r.x, r.y, r.w, 18);
  }
};

// Each source button shows its page and tells the radio: AM and FM ask the radio for the
// source and the window follows its report; CD, music files and web radio switch the page and
// press the radio's source key.
TEST_F(MainWindow, EachSourceButtonShowsItsPageAndTellsTheRadio) {
  UseDisc({30, 30});
  if (HasFatalFailure()) return;
  Write("General", "AutoPlayCD", "0");
  Start();
  if (HasFatalFailure()) return;
  struct Case {
    const char* name;
    int button;
    std::vector<std::string> frames;  // each one more time than before the click
    const char* state;                // the emulator's state afterwards, or empty
    const char* titleEnd;             // how the window's title ends afterwards, or empty
    int shownOnlyHere;                // a control drawn on this page alone, or 0
  };
  const Case cases[] = {
      {"files", ids::Files, {"PC -> 73 1B", "PC -> 73 3B"}, "", "", ids::ViewTracks},
      {"cd", ids::CD, {"PC -> 73 19", "PC -> 73 39"}, "", "", ids::Eject},
      {"web", ids::Web, {"PC -> 73 1A", "PC -> 73 3A"}, "", "", 0},
      {"am", ids::AM, {"PC -> 73 41 02"}, "source 2", " AM", 0},
      {"fm", ids::FM, {"PC -> 73 41 01"}, "source 1", " FM", 0},
  };
  std::map<std::string, QImage> headings;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = Frames();
    Click(c.button);
    for (const auto& f : c.frames) EXPECT_TRUE(WaitForFrames(f, Count(before, f) + 1));
    if (*c.state) {
      EXPECT_TRUE(WaitForState(c.state, 20000)) << "the radio's state did not show " << c.state;
    }
    if (*c.titleEnd) {
      const std::string end = c.titleEnd;
      EXPECT_TRUE(WaitForTitle(
          [&](const std::string& t) { return t.size() > end.size() && t.compare(t.size() - end.size(), end.size(), end) == 0; },
          "'Halvio - ..." + end + "'"));
    }
    // The page's own controls are drawn, the other pages' are not.
    EXPECT_TRUE(WaitForScreen(
        c.name,
        [&](const QImage& s) {
          for (const Case& other : cases)
            if (other.shownOnlyHere && RegionIsPlain(s, other.shownOnlyHere) == (other.shownOnlyHere == c.shownOnlyHere))
              return false;
          return true;
        },
        std::string("the ") + c.name + " page's controls"));
    headings[c.name] = Heading(Shot(c.name));
  }
  // Each page shows a list of its own.
  for (const char* a : {"files", "cd", "web", "fm"})
    for (const char* b : {"files", "cd", "web", "fm"})
      if (std::string(a) < b) {
        EXPECT_TRUE(headings[a] != headings[b]) << "the " << a << " and " << b << " pages show one list";
      }
  EXPECT_TRUE(headings["am"] == headings["fm"]) << "the AM and FM pages show different lists";
  // The last source is kept for the next start.
  EXPECT_NE(Read("General", "LastUsedSource"), "<none>");
}

// A preset button clicked on the FM page tunes the radio to that preset's station.
TEST_F(MainWindow, APresetClickedTunesTheRadio) {
  Start();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitForTitle([](const std::string& t) { return t.size() > 3 && t.substr(t.size() - 3) == " FM"; },
                           "the FM page's"));
  Click(ids::Preset(3));
  EXPECT_TRUE(WaitForState("fm 95700", 20000)) << "the radio did not tune to preset 3";
  EXPECT_TRUE(WaitForTitle("Halvio - 95.7 FM"));
  Shot("preset3");
}

// The radio's own keys and reports: the window follows what the radio tunes, on FM and on AM.
TEST_F(MainWindow, TheWindowFollowsTheRadiosKeys) {
  Start();
  if (HasFatalFailure()) return;
  const struct {
    int click;  // a source button clicked first, or 0
    const char* say;
    const char* title;
  } cases[] = {
      {0, "key 8", "Halvio - 99.9 FM"},  // preset 4 pressed on the radio
      {0, "station fm 104700", "Halvio - 104.7 FM"},  // tuned on the radio
      {ids::AM, "key 6", "Halvio - 680 AM"},
      {0, "station am 1240", "Halvio - 1240 AM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.say);
    if (c.click) {
      Click(c.click);
      ASSERT_TRUE(WaitForTitle([](const std::string& t) { return t.size() > 3 && t.substr(t.size() - 3) == " AM"; },
                               "the AM page's"));
    }
    radio_->Say(c.say);
    EXPECT_TRUE(WaitForTitle(c.title));
  }
  Shot("tuned");
}

// The volume arrows and the Mute button act on the radio itself.
TEST_F(MainWindow, VolumeAndMuteButtonsReachTheRadio) {
  Start();
  if (HasFatalFailure()) return;
  // A number of the emulator's state line, such as "volume"; -1 when it did not say it.
  auto stateValue = [&](const std::string& name) {
    const std::string line = RadioState();
    const auto at = line.find(" " + name + " ");
    return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + name.size() + 2);
  };
  const struct {
    const char* name;
    int button;
    int step;  // which way the volume moves: up 1, down -1, not 0
    int mute;
  } cases[] = {
      {"up", ids::VolumeUp, 1, 0},
      {"down", ids::VolumeDown, -1, 0},
      {"mute", ids::Mute, 0, 1},
      {"unmute", ids::Mute, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = stateValue("volume");
    ASSERT_GE(before, 0) << "the radio's state did not say its volume";
    Click(c.button);
    auto done = [&](int volume, int mute) { return mute == c.mute && ((volume - before) * c.step > 0) == (c.step != 0); };
    int volume = -1, mute = -1;
    for (const auto end = Deadline(20000); std::chrono::steady_clock::now() < end && !done(volume, mute);) {
      volume = stateValue("volume");
      mute = stateValue("mute");
      if (!done(volume, mute)) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(done(volume, mute)) << "within 20 s the radio's volume went from " << before << " to " << volume
                                    << " and its mute to " << mute;
    Shot(c.name);
  }
}

// The Setup button opens the settings sheet in front of the window, and Escape closes it; the
// Edit Playlists button of the music files page opens the playlist editor in front.
TEST_F(MainWindow, ItsButtonsOpenTheSettingsAndThePlaylistEditor) {
  Start();
  if (HasFatalFailure()) return;
  const struct {
    const char* name;
    int page;  // a source button clicked first, or 0
    int button;
    const char* title;
    bool escapeCloses;
  } cases[] = {
      {"settings", 0, ids::Setup, "Halvio\u2122 Setup", true},
      {"editor", ids::Files, ids::EditPlaylists, "Halvio - Playlists", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.page) {
      Click(c.page);
      ASSERT_TRUE(WaitForScreen(std::string(c.name) + "-page", [&](const QImage& s) { return !RegionIsPlain(s, c.button); },
                                "the page's button"));
    }
    const QImage before = screen_->Grab();
    Click(c.button);
    WaitInFront(c.title, before, c.name);
    if (c.escapeCloses) {
      screen_->Key(XScreen::kEscape);
      EXPECT_TRUE(WaitForWindowGone(c.title));
    }
  }
}

// A disc in the drive plays on the CD page: its first track, the elapsed time moving on (the
// clocked sound card takes the sound), and a double click on the second track plays that one.
TEST_F(MainWindow, ADiscPlaysAndADoubleClickChoosesItsTrack) {
  UseDisc({60, 60});
  if (HasFatalFailure()) return;
  Start();
  if (HasFatalFailure()) return;
  Click(ids::CD);
  ASSERT_TRUE(WaitForTitle("Halvio - 1/2", 30000));
  const QImage first = Crop(screen_->Grab(), ids::Elapsed);
  EXPECT_TRUE(WaitForScreen("playing", [&](const QImage& s) { return Crop(s, ids::Elapsed) != first; },
                            "the elapsed time moving on"));
  const XRect list = OnScreen(ids::List);
  screen_->DoubleClick(list.x + 80, list.y + 20 + 12 + 6);
  EXPECT_TRUE(WaitForTitle("Halvio - 2/2"));
  Shot("second-track");
}

// The music finder with three tracks in its library, handed over by a second start as a file
// manager would, shown in its Tracks view.
class Finder : public MainWindow {
 protected:
  static constexpr const char* kNames[] = {"alpha", "bravo", "charlie"};
  void StartWithTracks() {
    std::vector<std::string> files;
    for (const char* name : kNames) {
      files.push_back((dir_ / "music" / (std::string(name) + ".wav")).string());
      MakeWav(files.back(), 21);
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

// Text typed into the search box narrows the list to the tracks that match.
TEST_F(Finder, SearchTextTypedFiltersTheList) {
  StartWithTracks();
  if (HasFatalFailure()) return;
  Click(ids::Search);
  Type("bravo");
  EXPECT_TRUE(WaitForScreen("bravo", [&](const QImage& s) { return Rows(s).size() == 1; }, "the one track that matches"));
}

// A click on a heading sorts by that column, a second click the other way round: the longest
// title ("charlie") ends the list, then leads it. The current row keeps its focus frame through
// the sorts, so the rows are read in the Title column with the frame's dots left out.
TEST_F(Finder, AHeadingClickSortsTheList) {
  StartWithTracks();
  if (HasFatalFailure()) return;
  const XRect list = OnScreen(ids::List);
  const int titleX = list.x + 100, headingY = list.y + 9;
  auto longest = [](const std::vector<int>& ends) {
    return static_cast<int>(std::max_element(ends.begin(), ends.end()) - ends.begin());
  };
  screen_->Click(titleX, headingY);
  EXPECT_TRUE(WaitForScreen("ascending", [&](const QImage& s) {
    const auto ends = Rows(s);
    return ends.size() == 3 && longest(ends) == 2;
  }, "the list sorted by title, A to Z"));
  screen_->Click(titleX, headingY);
  EXPECT_TRUE(WaitForScreen("descending", [&](const QImage& s) {
    const auto ends = Rows(s);
    return ends.size() == 3 && longest(ends) == 0;
  }, "the list sorted by title, Z to A"));
}

// A view button shows the library in that view; back in the Tracks view a double click on a
// track plays it: the window's title counts it as the playing track.
TEST_F(Finder, AViewButtonAndADoubleClickThatPlays) {
  StartWithTracks();
  if (HasFatalFailure()) return;
  const QImage tracks = Heading(screen_->Grab());
  Click(ids::ViewArtists);
  EXPECT_TRUE(WaitForScreen("artists", [&](const QImage& s) { return Heading(s) != tracks; }, "the Artists view's list"));
  Click(ids::ViewTracks);
  ASSERT_TRUE(WaitForScreen("tracks-again", [&](const QImage& s) { return Heading(s) == tracks && Rows(s).size() == 3; },
                            "the Tracks view's list"));
  for (int n : {2, 1}) {
    SCOPED_TRACE(n);
    screen_->DoubleClick(Row(n).CenterX(), Row(n).CenterY());
    EXPECT_TRUE(WaitForTitle("Halvio - " + std::to_string(n + 1) + "/3"));
  }
  Shot("playing");
}

}  // namespace program
