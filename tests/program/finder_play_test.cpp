// Tracks played by a double click in the music finder, in the main window and in the playlist
// editor, after drill-downs of one and of several steps and from search results, on a desktop
// with a window manager (openbox): the track clicked plays, never another; an entry of Playing
// now plays from its place in the queue, which keeps its length and order; the view stays. The
// legend above the editor's list stands whole after a long drill-down, at the editor's default
// and smallest sizes.
#include "tests/program/MusicFiles.h"

namespace program {

namespace {

constexpr int kNext = 1238, kDisplayTrack = 1352;

struct Tagged {
  const char* file;
  const char* title;
  const char* artist;
  const char* album;
  const char* genre;
  const char* composer;
};
// Handed over in this order, the playing queue's order. Titles, artists, albums and types
// come in the order of their names, so every list shows them in this order, sorted or not.
const Tagged kFiles[] = {
    {"amber", "Amber", "Ann Field", "Autumn Roads", "Folk & Roots", "Cy Ward"},
    {"birch", "Birch", "Ann Field", "Autumn Roads", "Folk & Roots", "Cy Ward"},
    {"copper", "Copper", "Bo Gray", "Blue Hour", "Jazz", "Di Lane"},
    {"drift", "Drift", "Bo Gray", "Blue Hour", "Jazz", "Di Lane"},
    {"ember", "Ember", "Cal Hart", "City Lights", "Jazz", "Di Lane"},
    {"fern", "Fern", "Dee Ives", "Down the Long and Winding River Road", "Folk & Roots", "Ed Moss"},
    {"grove", "Grove", "Eve Jones", "Evening", "Rock", "Fay North"},
    {"wren_song", "Wren Song", "Eve Jones", "Evening", "Rock", "Fay North"},
};
constexpr int kQueued = 8;

// A double click on row `row` of the list shown, after a click on `button` when it is not 0.
struct Drill {
  int button;
  int row;
};

// The window's finder after a trail of drill-downs (and a search typed), then a double click
// on row `row` of the list `view` shows: the track `plays` plays as entry place/count of the
// queue. For Playing now the queue is the eight files handed over, as before.
struct Case {
  const char* name;
  int selector;  // 0 the main window, 1 the playlist editor
  std::vector<Drill> trail;
  int view;  // the view button clicked after the trail (0 none)
  const char* search;
  int row;
  const char* plays;
  int place, count;
};

}  // namespace

class FinderPlay : public MainWindowFixture {
 protected:
  void TearDown() override {
    MainWindowFixture::TearDown();
    wm_.reset();
  }

  std::vector<std::string> Files() const {
    std::vector<std::string> files;
    for (const Tagged& t : kFiles) files.push_back((dir_ / "music" / (std::string(t.file) + ".mp3")).string());
    return files;
  }

  // The tagged files handed over by a second start, openbox managing the windows, the
  // music-file page shown and the playlist editor open beside it (its default size, or the
  // size saved before).
  void StartLibrary() {
    const fs::path wav = dir_ / "tone.wav";
    MakeWav(wav, 600);
    if (HasFatalFailure()) return;
    const std::vector<std::string> files = Files();
    for (std::size_t i = 0; i < files.size(); ++i) {
      const Tagged& t = kFiles[i];
      EncodeTaggedMp3(wav, files[i], {t.title, t.artist, t.album, t.genre, t.composer}, 32);
      if (HasFatalFailure()) return;
    }
    PlaceMainWindowAndEditorApart();
    Start();
    if (HasFatalFailure()) return;
    StartWindowManager(wm_);
    if (HasFatalFailure()) return;
    HandOver();
    if (HasFatalFailure()) return;
    Click(ids::Files);
    ASSERT_TRUE(WaitForScreen("files", [&](const QImage& s) { return !RegionIsPlain(s, ids::ViewTracks); }, "the music-file page"));
    Click(ids::EditPlaylists);
    editor_ = wm_->WaitFor(kEditorTitle);
    ASSERT_NE(editor_, 0u) << "the playlist editor did not open";
    Front(*wm_, editor_);
    if (HasFatalFailure()) return;
    // Types clicked in the editor shows the whole list in both windows.
    ClickAndWaitForLegend(kEditorSelector, ids::ViewTypes);
    types_[0] = Legend(0);
    types_[1] = Legend(kEditorSelector);
    Shot("types");
  }
  // The eight files handed over by a second start, as a file manager does: they become the
  // queue, and the first plays.
  void HandOver() {
    std::size_t from = halvio_->Lines().size();
    auto second = e2e::StartHalvio(Files());
    ASSERT_EQ(second->Wait(30000), 0) << "the second start did not hand its files over within 30 s";
    ASSERT_TRUE(WaitForPlaying(0, from, 1, kQueued)) << "after the files were handed over";
  }

  // Waits until the file of kFiles[n] plays (the program's trace since line `from`) as entry
  // place/count of the queue (the main window's title), its title on the display.
  ::testing::AssertionResult WaitForPlaying(int n, std::size_t from, int place, int count) {
    const std::string file = std::string("/") + kFiles[n].file + ".mp3'";
    for (std::string line; !(line = halvio_->WaitFor("PlayMediaFile: playing '", 10000, &from)).empty();)
      if (line.find(file) != std::string::npos) {
        const std::string title = "Halvio - " + std::to_string(place) + "/" + std::to_string(count);
        if (auto t = WaitForTitle(title, 10000); !t) return t;
        const std::string shown = ControlText(kDisplayTrack);
        if (shown != kFiles[n].title)
          return ::testing::AssertionFailure() << "the display names '" << shown << "', not '" << kFiles[n].title << "'";
        return ::testing::AssertionSuccess();
      }
    return ::testing::AssertionFailure() << "'" << kFiles[n].title << "' did not start within 10 s; the title is '"
                                         << MainTitle() << "'";
  }
  static int FileOf(const std::string& title) {
    for (int i = 0; i < kQueued; ++i)
      if (title == kFiles[i].title) return i;
    return -1;
  }

  // Waits until the legend differs from `before`; the legend then.
  std::string WaitForNewLegend(int selector, const std::string& before) {
    std::string now;
    for (const auto end = Deadline(10000); std::chrono::steady_clock::now() < end;) {
      if ((now = Legend(selector)) != before) return now;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "the legend stayed '" << before << "'";
    return now;
  }

  xcb_window_t Window(int selector) { return selector == kEditorSelector ? editor_ : MainWindowId(); }
  // A control's place on the screen: the editor's where its last layout put it (its trace),
  // the main window's by its layout resource.
  XRect OnScreenIn(int selector, int id) {
    if (selector != kEditorSelector) return OnScreen(id);
    const std::string item = " " + std::to_string(id) + "=";
    XRect box;
    for (const auto& line : halvio_->Lines())
      if (const std::size_t at = line.find(item);
          at != std::string::npos && line.find("CPlaylistEditor::LayoutControls: ") != std::string::npos) {
        int l = 0, t = 0, r = 0, b = 0;
        if (std::sscanf(line.c_str() + at + item.size(), "%d,%d,%d,%d", &l, &t, &r, &b) == 4) box = XRect{l, t, r - l, b - t};
      }
    const XRect frame = screen_->Frame(editor_);
    return {frame.x + box.x, frame.y + box.y, box.w, box.h};
  }
  // A click on a control of the window, its legend then another.
  void ClickAndWaitForLegend(int selector, int id) {
    const std::string before = Legend(selector);
    const XRect r = OnScreenIn(selector, id);
    screen_->Click(r.CenterX(), r.CenterY());
    WaitForNewLegend(selector, before);
  }
  // The middle of row `row` of the window's list: below a heading of 20 pixels, rows of 12
  // pixels in the main window and of 15 in the editor.
  std::pair<int, int> RowPoint(int selector, int row) {
    const XRect list = OnScreenIn(selector, selector == kEditorSelector ? kEditorFinder : ids::List);
    const int height = selector == kEditorSelector ? 15 : 12;
    return {list.x + 60, list.y + 20 + height * row + height / 2};
  }
  // Types shown whole, without a trail or a search, as its legend tells (read once, at the start).
  void ShowTypes(int selector) {
    const XRect r = OnScreenIn(selector, ids::ViewTypes);
    screen_->Click(r.CenterX(), r.CenterY());
    std::string now;
    for (const auto end = Deadline(10000); std::chrono::steady_clock::now() < end;) {
      if ((now = Legend(selector)) == types_[selector]) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "Types did not show the whole list of types ('" << types_[selector] << "'); the legend reads '" << now
                  << "'";
  }
  // The trail: each double click drills down (the legend changes).
  void DrillTrail(int selector, const std::vector<Drill>& trail, const std::string& name) {
    for (std::size_t i = 0; i < trail.size(); ++i) {
      if (trail[i].button) ClickAndWaitForLegend(selector, trail[i].button);
      const std::string before = Legend(selector);
      const auto [x, y] = RowPoint(selector, trail[i].row);
      screen_->DoubleClick(x, y);
      WaitForNewLegend(selector, before);
      Shot(name + "-drill" + std::to_string(i + 1));
    }
  }
  // Types into the window's search box, whose list then filters.
  void Search(int selector, const std::string& text) {
    const XRect box = OnScreenIn(selector, ids::Search);
    screen_->Click(box.x + 20, box.CenterY());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Type(text);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }

  std::unique_ptr<WindowManager> wm_;
  xcb_window_t editor_ = 0;
  std::string types_[2];  // each window's legend over the whole list of types
};

namespace {

const std::vector<Drill> kOneStep = {{0, 1}};                  // Types: Jazz, to its artists
const std::vector<Drill> kThreeSteps = {{0, 0}, {0, 1}, {0, 0}};  // Folk & Roots, Dee Ives, his album

const Case kCases[] = {
    // Playing now: the entry clicked plays from its place; the queue stays.
    {"main-one-step-playing-now", 0, kOneStep, ids::ViewPlayingNow, nullptr, 7, "Wren Song", 8, kQueued},
    {"main-three-steps-playing-now", 0, kThreeSteps, ids::ViewPlayingNow, nullptr, 3, "Drift", 4, kQueued},
    {"editor-one-step-playing-now", 1, kOneStep, ids::ViewPlayingNow, nullptr, 7, "Wren Song", 8, kQueued},
    {"editor-three-steps-playing-now", 1, kThreeSteps, ids::ViewPlayingNow, nullptr, 4, "Ember", 5, kQueued},
    {"editor-no-trail-playing-now", 1, {}, ids::ViewPlayingNow, nullptr, 2, "Copper", 3, kQueued},
    // Tracks: the listed tracks become the queue, from the one clicked.
    {"main-one-step-tracks", 0, kOneStep, ids::ViewTracks, nullptr, 1, "Drift", 2, 3},
    {"main-three-steps-tracks", 0, kThreeSteps, 0, nullptr, 0, "Fern", 1, 1},
    {"main-search-tracks", 0, {}, ids::ViewTracks, "Eve", 1, "Wren Song", 2, 2},
    {"editor-one-step-tracks", 1, kOneStep, ids::ViewTracks, nullptr, 2, "Ember", 3, 3},
    {"editor-three-steps-tracks", 1, kThreeSteps, 0, nullptr, 0, "Fern", 1, 1},
    {"editor-search-tracks", 1, {}, ids::ViewTracks, "Eve", 1, "Wren Song", 2, 2},
};

}  // namespace

// Each case from the eight files handed over afresh (the queue 1/8) and Types shown whole in
// the window of the case; after its trail and its view, a double click on a row plays that
// row's track. The legends of both windows stay as they were. For Playing now the queue is
// then stepped through by Next to its end: the entries after the one clicked, in their order.
TEST_F(FinderPlay, ADoubleClickPlaysTheTrackClickedAndPlayingNowKeepsTheQueue) {
  StartLibrary();
  if (HasFatalFailure()) return;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HandOver();
    if (HasFatalFailure()) return;
    Front(*wm_, Window(c.selector));
    if (HasFatalFailure()) return;
    ShowTypes(c.selector);
    DrillTrail(c.selector, c.trail, c.name);
    if (c.view) ClickAndWaitForLegend(c.selector, c.view);
    if (c.search) Search(c.selector, c.search);
    Shot(std::string(c.name) + "-before");
    const std::string legend = Legend(c.selector), other = Legend(1 - c.selector);
    const std::size_t from = halvio_->Lines().size();
    const auto [x, y] = RowPoint(c.selector, c.row);
    screen_->DoubleClick(x, y);
    const int n = FileOf(c.plays);
    EXPECT_TRUE(WaitForPlaying(n, from, c.place, c.count));
    Shot(std::string(c.name) + "-played");
    EXPECT_EQ(Legend(c.selector), legend) << "the view clicked in changed";
    EXPECT_EQ(Legend(1 - c.selector), other) << "the other window's view changed";
    if (c.view != ids::ViewPlayingNow) continue;
    Front(*wm_, MainWindowId());
    if (HasFatalFailure()) return;
    for (int i = n + 1; i < kQueued && !HasFailure(); ++i) {
      const std::size_t at = halvio_->Lines().size();
      Click(kNext);
      EXPECT_TRUE(WaitForPlaying(i, at, i + 1, kQueued)) << "after Next";
    }
  }
}

// The editor's legend after the longest drill-down (a type, an artist, an album of a long
// name, the album's tracks), at the editor's default size and at its smallest, in both windows:
// its lines of text stand whole inside the bar, none cut at its top, bottom or sides.
class FinderLegend : public FinderPlay, public ::testing::WithParamInterface<int> {
 protected:
  // What is wrong with the text in a legend bar on the screen: none, more than two lines, or
  // text on the bar's outermost pixels (where a line runs over the bar, cut).
  static std::string LegendFaults(const QImage& screen, const XRect& bar) {
    const QImage part = screen.copy(bar.x, bar.y, bar.w, bar.h);
    auto dark = [&](int x, int y) { return qGray(part.pixel(x, y)) < 90; };
    std::string wrong;
    const std::vector<int> lines = LineEndsIn(part, 0, 0, -1);
    if (lines.empty() || lines.size() > 2) wrong += " " + std::to_string(lines.size()) + " lines;";
    for (int x = 0; x < part.width(); ++x)
      if (dark(x, 0) || dark(x, part.height() - 1)) {
        wrong += " text on the top or bottom edge: cut;";
        break;
      }
    for (int y = 0; y < part.height(); ++y)
      if (dark(0, y) || dark(part.width() - 1, y)) {
        wrong += " text on a side: cut;";
        break;
      }
    return wrong;
  }
};

TEST_P(FinderLegend, AfterALongDrillDownTheLegendsStandWhole) {
  const int width = GetParam();
  Write("Settings", "PlaylistWidth", std::to_string(width).c_str());
  Write("Settings", "PlaylistHeight", "480");
  StartLibrary();
  if (HasFatalFailure()) return;
  ASSERT_EQ(screen_->Frame(editor_).w, width);
  DrillTrail(kEditorSelector, kThreeSteps, "legend");
  const std::string main = Legend(0), editor = Legend(kEditorSelector);
  EXPECT_NE(editor.find("Down the Long and Winding River Road"), std::string::npos) << editor;
  EXPECT_NE(main.find("Down the Long and Winding River Road"), std::string::npos) << main;
  // Each window fitted its legend whole into its bar: shortened by none (the program's trace of
  // each fit).
  int fits = 0;
  for (const auto& line : halvio_->Lines())
    if (line.find("FitCaption: 1249 '" + editor + "'") != std::string::npos ||
        line.find("FitCaption: 1249 '" + main + "'") != std::string::npos) {
      ++fits;
      EXPECT_EQ(line.find(", shortened"), std::string::npos) << line;
    }
  EXPECT_GE(fits, 2) << "the windows traced no fit of their legends";
  // The editor's bar where its layout put it, the main window's as its skin sizes it.
  const XRect editorBar = OnScreenIn(kEditorSelector, kLegend);
  ASSERT_GT(editorBar.w, 0) << "the editor traced no place of its legend";
  const XRect mainLegend = OnScreen(kLegend);
  const XRect mainBar{mainLegend.x, mainLegend.y, 220, 24};
  std::string editorWrong, mainWrong;
  EXPECT_TRUE(WaitForScreen(
      "legend-" + std::to_string(width),
      [&](const QImage& s) {
        editorWrong = LegendFaults(s, editorBar);
        mainWrong = LegendFaults(s, mainBar);
        return editorWrong.empty() && mainWrong.empty();
      },
      "both legends whole", 10000))
      << "the editor's '" << editor << "':" << editorWrong << " the main window's '" << main << "':" << mainWrong;
}

INSTANTIATE_TEST_SUITE_P(DefaultAndSmallest, FinderLegend, ::testing::Values(580, 520));

}  // namespace program
