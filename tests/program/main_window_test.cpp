// The main window as a user drives it: clicks on its buttons, keys into its search box and the
// radio's own keys, each seen from outside (the radio's frames and state, the window's title
// and the screen).
#include "tests/program/MusicFiles.h"

namespace program {

using MainWindow = MainWindowFixture;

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

// Without the media framework's HTTP source and player the start says once, in front of the
// window, that web radio cannot play, and the Web Radio button is off from then on.
TEST_F(MainWindow, WithoutAStreamPlayerTheStartSaysSoAndTheWebButtonIsOff) {
  StartRadioAndMonitor();
  if (HasFatalFailure()) return;
  // The framework of Halvio alone finds no plugins, in a registry of its own. (A message box
  // is titled with a blank before its caption.)
  const fs::path none = dir_ / "no-plugins";
  fs::create_directories(none);
  setenv("GST_PLUGIN_SYSTEM_PATH_1_0", none.c_str(), 1);
  setenv("GST_PLUGIN_PATH_1_0", none.c_str(), 1);
  setenv("GST_REGISTRY_1_0", (dir_ / "no-plugins.bin").c_str(), 1);
  const QImage empty = screen_->Grab();
  halvio_ = e2e::StartHalvio({});
  for (const char* name : {"GST_PLUGIN_SYSTEM_PATH_1_0", "GST_PLUGIN_PATH_1_0", "GST_REGISTRY_1_0"}) unsetenv(name);
  const xcb_window_t box = WaitInFront(" Halvio\u2122", empty, "no-stream-player", 90000);
  ASSERT_NE(box, 0u);
  screen_->Focus(box);
  screen_->Key(0xff0d);  // Return: the box's OK
  ASSERT_FALSE(halvio_->WaitFor("OnTimer - Leaving Startup", 30000, &at_).empty())
      << "the start did not go on once the message was answered";
  ASSERT_NE(MainWindowId(), 0u);
  // A click on Web Radio comes to nothing; the FM click after it reaches the radio.
  const std::string before = Frames();
  Click(ids::Web);
  Click(ids::FM);
  EXPECT_TRUE(WaitForFrames("PC -> 73 41 01", Count(before, "PC -> 73 41 01") + 1));
  EXPECT_EQ(Count(Frames(), "PC -> 73 1A"), Count(before, "PC -> 73 1A"));
  Shot("web-off");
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

// The Edit Playlists button of the music files page opens the playlist editor in front, and
// its close button closes it; the Setup button opens the settings sheet in front of the
// window, and Escape closes it.
TEST_F(MainWindow, ItsButtonsOpenTheSettingsAndThePlaylistEditor) {
  Start();
  if (HasFatalFailure()) return;
  constexpr int kEditorClose = 1063;
  const struct {
    const char* name;
    int page;  // a source button clicked first, or 0
    int button;
    const char* title;
    int closeButton;  // of the editor's layout, or 0 for Escape
  } cases[] = {
      {"editor", ids::Files, ids::EditPlaylists, "Halvio - Playlists", kEditorClose},
      {"settings", 0, ids::Setup, "Halvio\u2122 Setup", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.page) {
      Click(c.page);
      // The view buttons show on the music-file page alone (its Edit Playlists stands where
      // the radio page's Edit Station does).
      ASSERT_TRUE(WaitForScreen(std::string(c.name) + "-page", [&](const QImage& s) { return !RegionIsPlain(s, ids::ViewTracks); },
                                "the music-file page"));
    }
    const QImage before = screen_->Grab();
    Click(c.button);
    const xcb_window_t w = WaitInFront(c.title, before, c.name);
    if (!w) continue;
    if (c.closeButton)
      Click(w, kEditorLayout, c.closeButton);
    else
      screen_->Key(XScreen::kEscape);
    EXPECT_TRUE(WaitForWindowGone(c.title));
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

class Finder : public MusicFiles {};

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

namespace program {

// The position slider dragged near the end of a playing two-minute file seeks there: the file
// ends within seconds and the next one plays, where unseeked it would play on for two minutes.
TEST_F(Finder, DraggingThePositionSliderSeeksInThePlayingFile) {
  StartWithTracks({120, 21, 21});
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitForTitle("Halvio - 1/3"));
  const XRect slider = OnScreen(ids::Position);
  // The thumb is the light part of the slider's top pixel row (the groove there is darker).
  const QImage screen = screen_->Grab();
  int thumb = -1;
  for (int x = slider.x, run = 0; x < slider.x + slider.w && thumb < 0; ++x) {
    run = qGray(screen.pixel(x, slider.y)) > 150 ? run + 1 : 0;
    if (run == 5) thumb = x - 2;
  }
  ASSERT_GE(thumb, 0) << "no slider thumb on the screen";
  screen_->Drag(thumb, slider.CenterY(), slider.x + slider.w * 97 / 100, slider.CenterY(), 20);
  Shot("dragged");
  EXPECT_TRUE(WaitForTitle("Halvio - 2/3", 30000));
  Shot("next-file");
}

}  // namespace program
