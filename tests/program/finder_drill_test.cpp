// The music finder drilled into by a double click, in the main window and in the playlist
// editor, on a desktop with a window manager (openbox): afterwards every view button, FM, Setup
// and Edit Playlists answer a click as they do before any drill-down. A library of tagged
// files: two types, two artists, two composers, three albums.
#include <csignal>
#include "tests/program/MusicFiles.h"

namespace program {

namespace {

constexpr const char* kSheet = "Halvio\u2122 Setup";

struct Tagged {
  const char* file;
  const char* artist;
  const char* album;
  const char* genre;
  const char* composer;
};
const Tagged kFiles[] = {
    {"one", "Ann Field", "Blue Hour", "Jazz", "Cy Ward"},
    {"two", "Ann Field", "Red Sky", "Jazz", "Cy Ward"},
    {"three", "Bo Gray", "Green Sea", "Rock", "Di Lane"},
};

// The views whose rows a double click drills into (types to artists, an artist or a composer
// to albums, an album to tracks).
const struct {
  const char* name;
  int button;
} kDrilling[] = {
    {"types", ids::ViewTypes}, {"artists", ids::ViewArtists}, {"composers", ids::ViewComposers}, {"albums", ids::ViewAlbums}};

// The view buttons each window has, in the order they are clicked.
const std::vector<int> kMainViews = {ids::ViewTypes,  ids::ViewArtists,   ids::ViewComposers,   ids::ViewAlbums,
                                     ids::ViewTracks, ids::ViewPlaylists, ids::ViewPlayingNow};
const std::vector<int> kEditorViews = {ids::ViewTypes, ids::ViewArtists, ids::ViewComposers, ids::ViewAlbums,
                                       ids::ViewTracks, ids::ViewPlayingNow};
std::size_t Index(const std::vector<int>& buttons, int button) {
  return static_cast<std::size_t>(std::find(buttons.begin(), buttons.end(), button) - buttons.begin());
}

}  // namespace

class FinderDrill : public MainWindowFixture {
 protected:
  void TearDown() override {
    MainWindowFixture::TearDown();
    wm_.reset();
  }

  // The tagged files, handed over by a second start (the first plays on for minutes), openbox
  // managing the windows, the music-file page shown.
  void StartLibrary() {
    const fs::path wav = dir_ / "tone.wav";
    MakeWav(wav, 600);
    if (HasFatalFailure()) return;
    std::vector<std::string> files;
    for (const Tagged& t : kFiles) {
      files.push_back((dir_ / "music" / (std::string(t.file) + ".mp3")).string());
      EncodeTaggedMp3(wav, files.back(), {t.file, t.artist, t.album, t.genre, t.composer}, 32);
      if (HasFatalFailure()) return;
    }
    // The editor stays in front of the main window, clear of its source, Setup and view buttons.
    PlaceMainWindowAndEditorApart();
    Start();
    if (HasFatalFailure()) return;
    auto second = e2e::StartHalvio(files);
    ASSERT_EQ(second->Wait(30000), 0) << "the second start did not hand its files over within 30 s";
    StartWindowManager(wm_);
    if (HasFatalFailure()) return;
    Click(ids::Files);
    ASSERT_TRUE(WaitForScreen("files", [&](const QImage& s) { return !RegionIsPlain(s, ids::ViewTracks); }, "the music-file page"));
  }

  // Waits until the legend passes `match`; the last one read otherwise.
  ::testing::AssertionResult WaitForLegend(int selector, const std::function<bool(const std::string&)>& match,
                                           const std::string& what, int ms = 10000) {
    std::string now;
    for (const auto end = Deadline(ms); std::chrono::steady_clock::now() < end;) {
      if (match(now = Legend(selector))) return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return ::testing::AssertionFailure() << "the legend did not become " << what << " within " << ms << " ms; it reads '"
                                         << now << "'";
  }

  // Waits until the window manager lists no window of that title.
  bool WaitUnmanaged(const std::string& title) {
    for (const auto end = Deadline(10000); std::chrono::steady_clock::now() < end;) {
      if (!wm_->Find(title)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // A click on a view button of the main window (selector 0) or of the editor.
  void ClickView(int selector, int button) {
    if (selector == kEditorSelector)
      Click(editor_, kEditorLayout, button);
    else
      Click(button);
  }
  // Each view button clicked in turn, the legend after each (each differs from the one before).
  // Playing now names the playing tracks, or the list's heading as Tracks does once the playing
  // queue is renewed while it shows (when that happens depends on the machine's pace): either
  // is that view's.
  std::vector<std::string> ClickViews(int selector, const std::vector<int>& buttons, const std::string& name) {
    std::vector<std::string> legends;
    std::string last = Legend(selector), tracks;
    for (int button : buttons) {
      ClickView(selector, button);
      std::string now;
      EXPECT_TRUE(WaitForLegend(selector, [&](const std::string& l) { return (now = l) != last; },
                                "another than '" + last + "' after a click on view button " + std::to_string(button)))
          << name;
      last = now;
      if (button == ids::ViewTracks) tracks = now;
      const bool playingNow = button == ids::ViewPlayingNow && (now == tracks || now.find("Playing") != std::string::npos);
      legends.push_back(playingNow ? "(the Playing now view)" : now);
    }
    Shot(name);
    return legends;
  }
  // A double click on the first row of the window's list drills down: the legend then names
  // the row's owner ("Showing ... with ... tracks", or an album's tracks).
  void DrillDown(int selector, const std::string& name) {
    const std::string before = Legend(selector);
    XRect list = selector == kEditorSelector ? OnScreen(editor_, kEditorLayout, kEditorFinder) : OnScreen(ids::List);
    screen_->DoubleClick(list.x + 60, list.y + 20 + 6);
    ASSERT_TRUE(WaitForLegend(selector, [&](const std::string& l) { return l != before; },
                              "the drilled-down list's, not '" + before + "'"))
        << name;
    Shot(name + "-drilled");
  }
  // FM, then Setup (its sheet closed by Escape), then the music-file page again: each answers.
  void ClickSourceAndSetup(const std::string& name) {
    Click(ids::FM);
    EXPECT_TRUE(WaitForTitle([](const std::string& t) { return t.size() > 3 && t.substr(t.size() - 3) == " FM"; },
                             "the FM page's", 10000))
        << name;
    Shot(name + "-fm");
    std::size_t from = halvio_->Lines().size();
    Click(ids::Setup);
    const xcb_window_t sheet = wm_->WaitFor(kSheet, 10000);
    EXPECT_NE(sheet, 0u) << name << ": the settings sheet did not open";
    if (sheet) {
      Shot(name + "-setup");
      screen_->Focus(sheet);
      screen_->Key(XScreen::kEscape);
      EXPECT_TRUE(WaitUnmanaged(kSheet)) << name << ": Escape did not close the settings sheet";
      // The Setup command ends by showing the radio's source again.
      EXPECT_FALSE(halvio_->WaitFor("VKR Source is ", 10000, &from).empty()) << name << ": the Setup command did not end";
    }
    // The main window active again, as a person sees it when the sheet has gone: a press on a
    // window openbox has not yet focused goes through its click-to-focus grab first.
    Front(*wm_, MainWindowId());
    if (HasFatalFailure()) return;
    Click(ids::Files);
    EXPECT_TRUE(WaitForTitle([](const std::string& t) { return t.size() < 3 || t.substr(t.size() - 3) != " FM"; },
                             "the music-file page's", 10000))
        << name;
  }

  std::unique_ptr<WindowManager> wm_;
  xcb_window_t editor_ = 0;
};

// In the main window: Types, Artists, Composers and Albums each drilled into by a double click
// on their first row; then the seven view buttons give the legends they give without a
// drill-down, FM shows the FM page and Setup opens the settings sheet.
TEST_F(FinderDrill, AfterADrillDownInTheMainWindowEveryButtonAnswers) {
  StartLibrary();
  if (HasFatalFailure()) return;
  const std::vector<std::string> expected = ClickViews(0, kMainViews, "views");
  if (HasFailure()) return;
  for (const auto& v : kDrilling) {
    SCOPED_TRACE(v.name);
    Click(v.button);
    const std::string& whole = expected[Index(kMainViews, v.button)];
    ASSERT_TRUE(WaitForLegend(0, [&](const std::string& l) { return l == whole; }, "'" + whole + "'"));
    DrillDown(0, v.name);
    if (HasFatalFailure()) return;
    EXPECT_EQ(ClickViews(0, kMainViews, std::string(v.name) + "-views"), expected);
    // Edit Playlists opens the editor; its close button closes it.
    Click(ids::EditPlaylists);
    const xcb_window_t editor = wm_->WaitFor(kEditorTitle, 10000);
    EXPECT_NE(editor, 0u) << "Edit Playlists did not open the editor";
    if (editor) {
      Front(*wm_, editor);
      if (HasFatalFailure()) return;
      Shot(std::string(v.name) + "-editor");
      constexpr int kEditorClose = 1063;
      Click(editor, kEditorLayout, kEditorClose);
      EXPECT_TRUE(WaitUnmanaged(kEditorTitle)) << "the editor's close button did not close it";
    }
    ClickSourceAndSetup(v.name);
  }
}

// In the playlist editor: the same four views drilled into by a double click; then the
// editor's six view buttons give the legends they give without a drill-down, and the main
// window's FM, Setup and view buttons answer too.
TEST_F(FinderDrill, AfterADrillDownInTheEditorEveryButtonAnswers) {
  StartLibrary();
  if (HasFatalFailure()) return;
  Click(ids::EditPlaylists);
  editor_ = wm_->WaitFor(kEditorTitle);
  ASSERT_NE(editor_, 0u) << "the playlist editor did not open";
  Front(*wm_, editor_);
  if (HasFatalFailure()) return;
  Shot("editor");
  const std::vector<std::string> expected = ClickViews(kEditorSelector, kEditorViews, "views");
  Front(*wm_, MainWindowId());
  if (HasFatalFailure()) return;
  const std::vector<std::string> mainExpected = ClickViews(0, kMainViews, "main-views");
  if (HasFailure()) return;
  for (const auto& v : kDrilling) {
    SCOPED_TRACE(v.name);
    Front(*wm_, editor_);
    if (HasFatalFailure()) return;
    ClickView(kEditorSelector, v.button);
    const std::string& whole = expected[Index(kEditorViews, v.button)];
    ASSERT_TRUE(WaitForLegend(kEditorSelector, [&](const std::string& l) { return l == whole; }, "'" + whole + "'"));
    DrillDown(kEditorSelector, v.name);
    if (HasFatalFailure()) return;
    EXPECT_EQ(ClickViews(kEditorSelector, kEditorViews, std::string(v.name) + "-views"), expected);
    Front(*wm_, MainWindowId());
    if (HasFatalFailure()) return;
    ClickSourceAndSetup(v.name);
    EXPECT_EQ(ClickViews(0, kMainViews, std::string(v.name) + "-main-views"), mainExpected);
  }
}

// Music Files clicked while the Setup command, its sheet closed, still waits for the monitor's
// answer on the radio's source (the monitor held up meanwhile): the click is taken once the
// answer comes, and the page the user chose stands; the source shown before the sheet does not
// take it back.
TEST_F(FinderDrill, AMusicFilesClickWhileSetupWaitsForTheMonitorStands) {
  StartLibrary();
  if (HasFatalFailure()) return;
  const auto fm = [](const std::string& t) { return t.size() > 3 && t.substr(t.size() - 3) == " FM"; };
  Click(ids::FM);
  ASSERT_TRUE(WaitForTitle(fm, "the FM page's", 10000));
  Click(ids::Setup);
  const xcb_window_t sheet = wm_->WaitFor(kSheet, 10000);
  ASSERT_NE(sheet, 0u) << "the settings sheet did not open";
  ASSERT_EQ(::kill(monitor_->pid(), SIGSTOP), 0);
  screen_->Focus(sheet);
  screen_->Key(XScreen::kEscape);
  const bool closed = WaitUnmanaged(kSheet);
  if (closed) {
    Front(*wm_, MainWindowId());
    Click(ids::Files);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  ::kill(monitor_->pid(), SIGCONT);
  ASSERT_TRUE(closed) << "Escape did not close the settings sheet";
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitForTitle([&](const std::string& t) { return !fm(t); }, "the music-file page's", 20000));
  // The Setup command's end comes after the click it let through: the page stays the user's.
  std::string title;
  for (const auto end = Deadline(3000); std::chrono::steady_clock::now() < end && !fm(title = MainTitle());)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fm(title)) << "the page shown before the sheet took the user's click back: '" << title << "'";
  Shot("files-after-setup");
}

}  // namespace program
