// The playlist editor's controls where a user sees them on a desktop with a window manager
// (openbox): at its default size, at its minimum and larger, and at the sizes its edges and
// grip are dragged to, no control lies over another, every label stands whole on one line, and
// each view button answers a click at its place.
// The window's size is the X server's; the controls' places are those the window holds after
// its layout (its trace line), checked against the screen by clicks and by what is painted.
#include <algorithm>
#include <sstream>

#include "tests/program/MusicFiles.h"
#include "tests/program/WindowManager.h"

namespace program {

namespace {

const char* const kTitles[] = {"a", "bb", "ccc"};

// The editor's controls by id (the finder grid and the tree are lists; the rest are buttons,
// labels, the search box and the legend bar).
constexpr int kClose = 1063, kMinimise = 1150, kHelp = 1071, kPlaylistLabel = 1322, kTree = 1179, kNewPlaylist = 1166,
              kUndo = 1386, kDeletePlaylistItem = 1224, kAddToPlaylist = 1002, kSearchLabel = 1340,
              kSearch = 1124, kShowAll = 1058, kFinder = 1127, kViewsLabel = 1356, kTypes = 1028, kArtists = 1010,
              kComposers = 1066, kAlbums = 1008, kTracks = 1377, kPlayingNow = 1176, kDeleteFinderItem = 1085,
              kStop = 1366, kPlaySelection = 1033;
// The buttons that carry a label of their own.
constexpr int kLabelled[] = {kNewPlaylist, kUndo,   kDeletePlaylistItem, kAddToPlaylist, kShowAll,          kTypes,
                             kArtists,     kComposers, kAlbums,          kTracks,        kPlayingNow,       kDeleteFinderItem,
                             kStop,        kPlaySelection};
const char* Name(int id) {
  switch (id) {
    case kClose: return "close";
    case kMinimise: return "minimise";
    case kHelp: return "help";
    case kPlaylistLabel: return "'Playlist'";
    case kTree: return "the playlist tree";
    case kNewPlaylist: return "'New Playlist'";
    case kUndo: return "'Undo'";
    case kDeletePlaylistItem: return "the playlist's 'Delete Item'";
    case kAddToPlaylist: return "'Add to Playlist'";
    case kLegend: return "the legend bar";
    case kSearchLabel: return "'Search:'";
    case kSearch: return "the search box";
    case kShowAll: return "'Show All'";
    case kFinder: return "the music list";
    case kViewsLabel: return "'Views'";
    case kTypes: return "'Types'";
    case kArtists: return "'Artists'";
    case kComposers: return "'Composers'";
    case kAlbums: return "'Albums'";
    case kTracks: return "'Tracks'";
    case kPlayingNow: return "'Playing now'";
    case kDeleteFinderItem: return "the finder's 'Delete Item'";
    case kStop: return "'Stop Playback'";
    case kPlaySelection: return "'Play Selection'";
    default: return "a control";
  }
}

struct Placed {
  int width = 0, height = 0;   // the client area the layout was made for
  std::map<int, XRect> boxes;  // in the window's coordinates
};

// The last layout the editor traced: "CPlaylistEditor::LayoutControls: WxH o=O id=l,t,r,b ...".
Placed LastLayout(const std::vector<std::string>& lines) {
  Placed p;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    const std::size_t at = it->find("CPlaylistEditor::LayoutControls: ");
    if (at == std::string::npos) continue;
    std::istringstream in(it->substr(at + 33));
    std::string size, offset;
    in >> size >> offset;
    if (std::sscanf(size.c_str(), "%dx%d", &p.width, &p.height) != 2) continue;
    for (std::string item; in >> item;) {
      int id = 0, l = 0, t = 0, r = 0, b = 0;
      if (std::sscanf(item.c_str(), "%d=%d,%d,%d,%d", &id, &l, &t, &r, &b) == 5 && std::string(Name(id)) != "a control")
        p.boxes[id] = XRect{l, t, r - l, b - t};
    }
    return p;
  }
  return p;
}

bool Overlap(const XRect& a, const XRect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

}  // namespace

class EditorLayout : public MainWindowFixture {
 protected:
  void TearDown() override {
    MainWindowFixture::TearDown();
    wm_.reset();
  }

  // The editor at a saved place clear of the screen's edges, at its default size; its frame.
  void StartEditorAtItsDefaultSize(XRect* start) {
    Write("Settings", "PlaylistPosX", "60");
    Write("Settings", "PlaylistPosY", "40");
    StartEditor();
    if (HasFatalFailure()) return;
    *start = screen_->Frame(editor_);
    ASSERT_EQ(start->w, 580);
    ASSERT_EQ(start->h, 480);
  }

  // The program with three tone files handed over by a second start, openbox taking its windows
  // over, and the playlist editor opened by its button, drawn in front.
  void StartEditor() {
    for (const char* t : kTitles) {
      MakeWav(dir_ / "music" / (std::string(t) + ".wav"), 60);
      if (HasFatalFailure()) return;
    }
    Start();
    if (HasFatalFailure()) return;
    std::vector<std::string> files;
    for (const char* t : kTitles) files.push_back((dir_ / "music" / (std::string(t) + ".wav")).string());
    auto second = e2e::StartHalvio(files);
    ASSERT_EQ(second->Wait(30000), 0) << "the second start did not hand its files over within 30 s";
    wm_ = std::make_unique<WindowManager>(screen_->Display());
    ASSERT_TRUE(WaitManaged(MainWindowId())) << "openbox did not take the main window over; there: " << screen_->Describe();
    Click(ids::Files);
    ASSERT_TRUE(WaitForScreen("files", [&](const QImage& s) { return !RegionIsPlain(s, ids::ViewTracks); }, "the music-file page"));
    Click(ids::EditPlaylists);
    for (const auto end = Deadline(30000); !editor_ && std::chrono::steady_clock::now() < end;) {
      editor_ = wm_->Find("Halvio - Playlists");
      if (!editor_) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_NE(editor_, 0u) << "the playlist editor did not show; there: " << screen_->Describe();
    ASSERT_TRUE(WaitManaged(editor_));
    Settle("editor");
  }
  // Waits until openbox has framed the window and the frame holds its place.
  bool WaitManaged(xcb_window_t w) {
    XRect last{-1, -1, -1, -1};
    for (const auto end = Deadline(30000); w && std::chrono::steady_clock::now() < end;) {
      const bool shown = wm_->Running() && screen_->Viewable(w) && wm_->Framed(w);
      const XRect now = shown ? screen_->Frame(w) : XRect{-1, -1, -1, -1};
      if (shown && now.x == last.x && now.y == last.y && now.w == last.w && now.h == last.h) return true;
      last = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // Waits until the editor is drawn and holds still between two grabs; the shot `name`.
  QImage Settle(const std::string& name) {
    QImage last;
    for (const auto end = Deadline(20000); std::chrono::steady_clock::now() < end;) {
      const XRect r = screen_->Frame(editor_);
      const QImage now = screen_->Grab().copy(r.x, r.y, r.w, r.h);
      if (!now.isNull() && now == last) {
        Shot(name);
        return now;
      }
      last = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ADD_FAILURE() << "the editor was not drawn still within 20 s";
    return last;
  }
  // The editor's layout for the size the X server has the window at, once it has been made.
  Placed Placement() {
    Placed p;
    XRect w;
    for (const auto end = Deadline(10000); std::chrono::steady_clock::now() < end;) {
      w = screen_->Frame(editor_);
      p = LastLayout(halvio_->Lines());
      if (p.width == w.w && p.height == w.h && !p.boxes.empty()) return p;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "the editor traced no layout for its size on the screen, " << w.w << "x" << w.h << " (last: " << p.width
                  << "x" << p.height << ")";
    return p;
  }

  // Everything a user would see wrong in the editor as it stands: two controls over each
  // other, a control outside the window, a button's label on more than one line or cut.
  void CheckPlaces(const std::string& name) {
    const QImage window = Settle(name);
    const Placed p = Placement();
    if (HasFailure()) return;
    const XRect frame = screen_->Frame(editor_);
    // What is read from the screen must be on it.
    ASSERT_TRUE(frame.x >= 0 && frame.y >= 0 && frame.x + frame.w <= kScreenWidth && frame.y + frame.h <= kScreenHeight)
        << "the editor at " << frame.x << "," << frame.y << " " << frame.w << "x" << frame.h << " reaches past the "
        << kScreenWidth << "x" << kScreenHeight << " screen (see shot '" << name << "')";
    EXPECT_EQ(p.boxes.size(), 24u) << "the editor shows " << p.boxes.size() << " controls";
    for (auto a = p.boxes.begin(); a != p.boxes.end(); ++a) {
      const XRect& r = a->second;
      EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.w <= frame.w && r.y + r.h <= frame.h)
          << Name(a->first) << " (" << r.x << "," << r.y << " " << r.w << "x" << r.h << ") lies outside the window, "
          << frame.w << "x" << frame.h;
      for (auto b = std::next(a); b != p.boxes.end(); ++b)
        EXPECT_FALSE(Overlap(r, b->second))
            << Name(a->first) << " (" << r.x << "," << r.y << " " << r.w << "x" << r.h << ") lies over " << Name(b->first)
            << " (" << b->second.x << "," << b->second.y << " " << b->second.w << "x" << b->second.h << ") at "
            << frame.w << "x" << frame.h << " (see shot '" << name << "')";
    }
    // Each button's label: one line of text, clear of the button's sides. A loaded machine may
    // show the window before all of it is painted: the screen is read again until the labels
    // stand or the wait runs out, and what the last look showed is told.
    std::vector<std::string> wrong;
    QImage shown = window;
    for (const auto end = Deadline(20000);;) {
      wrong = LabelFaults(shown, p);
      if (wrong.empty() || std::chrono::steady_clock::now() >= end) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      shown = screen_->Grab().copy(frame.x, frame.y, frame.w, frame.h);
    }
    if (shown != window) Shot(name);
    for (const std::string& w : wrong) ADD_FAILURE() << w << " (see shot '" << name << "')";
  }
  // What is wrong with the buttons' labels in the window's picture: none shown, one on more
  // than one line, one reaching its button's side (cut).
  static std::vector<std::string> LabelFaults(const QImage& window, const Placed& p) {
    std::vector<std::string> wrong;
    for (int id : kLabelled) {
      const auto it = p.boxes.find(id);
      if (it == p.boxes.end()) {
        wrong.push_back(std::string(Name(id)) + " is not shown");
        continue;
      }
      const XRect& r = it->second;
      const QImage button = window.copy(r.x + 2, r.y + 2, r.w - 4, r.h - 4);
      const std::vector<int> lines = LabelLines(button);
      if (lines.size() != 1)
        wrong.push_back(std::string(Name(id)) + " shows its label on " + std::to_string(lines.size()) + " lines");
      else if (lines.front() >= button.width() - 2)
        wrong.push_back(std::string(Name(id)) + "'s label reaches its edge: cut");
    }
    return wrong;
  }

  // The lines of a button's label, grey (disabled) or dark: the label's pixels are those well
  // darker than the button's face, the median shade (a face may run in a gradient).
  static std::vector<int> LabelLines(const QImage& button) {
    std::vector<int> shades;
    for (int y = 0; y < button.height(); ++y)
      for (int x = 0; x < button.width(); ++x) shades.push_back(qGray(button.pixel(x, y)));
    if (shades.empty()) return {};
    std::nth_element(shades.begin(), shades.begin() + static_cast<std::ptrdiff_t>(shades.size() / 2), shades.end());
    const int face = shades[shades.size() / 2];
    QImage ink(button.size(), QImage::Format_RGB32);
    for (int y = 0; y < button.height(); ++y)
      for (int x = 0; x < button.width(); ++x)
        ink.setPixel(x, y, qGray(button.pixel(x, y)) < face - 40 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return LineEndsIn(ink, 0, 0, -1);
  }
  // A click at the middle of a control as the window placed it.
  void ClickOn(int id) {
    const Placed p = Placement();
    const auto it = p.boxes.find(id);
    ASSERT_NE(it, p.boxes.end()) << Name(id) << " is not shown";
    const XRect frame = screen_->Frame(editor_);
    screen_->Click(frame.x + it->second.CenterX(), frame.y + it->second.CenterY());
  }
  // The lines of text in the music list below its heading, in its first columns.
  std::vector<int> FinderRows(const QImage& screen) {
    const Placed p = Placement();
    const auto it = p.boxes.find(kFinder);
    if (it == p.boxes.end()) return {};
    const XRect frame = screen_->Frame(editor_);
    const XRect& f = it->second;
    return LineEndsIn(screen.copy(frame.x + f.x, frame.y + f.y + 20, f.w, f.h - 20), 0, 19, 170);
  }
  // Each view button, clicked where it stands, shows its own list; Tracks shows the three
  // tracks, the others their own lists under their own legend.
  void CheckViewButtons(const std::string& name) {
    std::vector<int> rows;
    for (int id : {kTypes, kArtists, kComposers, kAlbums, kPlayingNow}) {
      const QImage before = screen_->Grab();
      const auto legend = Placement().boxes[kLegend];
      const XRect frame = screen_->Frame(editor_);
      const QImage shownBefore = before.copy(frame.x + legend.x, frame.y + legend.y, legend.w, legend.h);
      ClickOn(id);
      if (HasFatalFailure()) return;
      EXPECT_TRUE(WaitForScreen(name + "-" + std::to_string(id), [&](const QImage& s) {
        return s.copy(frame.x + legend.x, frame.y + legend.y, legend.w, legend.h) != shownBefore;
      }, std::string("a new legend after a click on ") + Name(id), 10000));
    }
    ClickOn(kTracks);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(WaitForScreen(name + "-tracks", [&](const QImage& s) { return (rows = FinderRows(s)).size() == 3; },
                              "the three tracks after a click on Tracks", 10000))
        << rows.size() << " rows";
  }

  // The pointer as a hand moves it: pressed at a point, moved by (dx, dy) in steps of `step`
  // pixels with the button held, let go.
  void Press(int x, int y) {
    px_ = x;
    py_ = y;
    screen_->MoveTo(x, y);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    screen_->Button(1, true);
  }
  void MoveBy(int dx, int dy, int step) {
    const int n = std::max((std::max(std::abs(dx), std::abs(dy)) + step - 1) / step, 1);
    for (int i = 1; i <= n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
      screen_->MoveTo(px_ + dx * i / n, py_ + dy * i / n);
    }
    px_ += dx;
    py_ += dy;
  }
  void Release() {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    screen_->Button(1, false);
  }
  // Waits until the editor stands at `want` and holds still there (its place and its picture
  // alike between two looks); false, with what it showed, when it did not.
  bool WaitForFrame(const XRect& want, const std::string& after) {
    XRect now;
    QImage last;
    for (const auto end = Deadline(20000); std::chrono::steady_clock::now() < end;) {
      now = screen_->Frame(editor_);
      const bool there = now.x == want.x && now.y == want.y && now.w == want.w && now.h == want.h;
      const QImage shown = there ? screen_->Grab().copy(now.x, now.y, now.w, now.h) : QImage();
      if (there && !shown.isNull() && shown == last) return true;
      last = shown;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ADD_FAILURE() << "after " << after << " the editor stands at " << now.x << "," << now.y << " " << now.w << "x" << now.h
                  << ", not at " << want.x << "," << want.y << " " << want.w << "x" << want.h;
    Shot("not-" + std::to_string(want.w) + "x" + std::to_string(want.h));
    return false;
  }

  // The rig's screen.
  static constexpr int kScreenWidth = 1024, kScreenHeight = 768;
  std::unique_ptr<WindowManager> wm_;
  xcb_window_t editor_ = 0;
  int px_ = 0, py_ = 0;
};

// As it first opens (580 x 480): nothing over anything, every label whole, every view button
// answers where it stands.
TEST_F(EditorLayout, AtItsDefaultSizeNoControlLiesOverAnother) {
  StartEditor();
  if (HasFatalFailure()) return;
  const XRect frame = screen_->Frame(editor_);
  EXPECT_EQ(frame.w, 580);
  EXPECT_EQ(frame.h, 480);
  CheckPlaces("default");
  CheckViewButtons("default");
}

// A saved size below the minimum opens at the minimum (520 x 480); the same holds there. A
// larger saved size spreads the controls, still clear of each other.
TEST_F(EditorLayout, AtItsMinimumAndLargerNoControlLiesOverAnother) {
  // Placed by its saved place where it fits the screen whole: left to the window manager, a
  // large editor can be put partly below the screen's edge.
  Write("Settings", "PlaylistPosX", "40");
  Write("Settings", "PlaylistPosY", "40");
  Write("Settings", "PlaylistWidth", "100");
  Write("Settings", "PlaylistHeight", "100");
  StartEditor();
  if (HasFatalFailure()) return;
  XRect frame = screen_->Frame(editor_);
  EXPECT_EQ(frame.w, 520);
  EXPECT_EQ(frame.h, 480);
  CheckPlaces("minimum");
  CheckViewButtons("minimum");
  CloseProgram();
  if (HasFatalFailure()) return;

  Write("Settings", "PlaylistPosX", "40");
  Write("Settings", "PlaylistPosY", "40");
  Write("Settings", "PlaylistWidth", "760");
  Write("Settings", "PlaylistHeight", "640");
  main_ = 0;
  editor_ = 0;
  halvio_ = e2e::StartHalvio({});
  at_ = 0;
  ASSERT_FALSE(halvio_->WaitFor("OnTimer - Leaving Startup", 90000, &at_).empty()) << "the second start did not end";
  xcb_window_t main = 0;
  for (const auto end = Deadline(30000); !main && std::chrono::steady_clock::now() < end;) {
    main = wm_->Find([](const std::string& t) { return t == "Halvio" || (t.rfind("Halvio - ", 0) == 0 && t != "Halvio - Playlists"); });
    if (!main) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_NE(main, 0u);
  ASSERT_TRUE(WaitManaged(main));
  main_ = main;
  Click(ids::Files);
  Click(ids::EditPlaylists);
  for (const auto end = Deadline(30000); !editor_ && std::chrono::steady_clock::now() < end;) {
    editor_ = wm_->Find("Halvio - Playlists");
    if (!editor_) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_NE(editor_, 0u);
  ASSERT_TRUE(WaitManaged(editor_));
  frame = screen_->Frame(editor_);
  EXPECT_EQ(frame.w, 760);
  EXPECT_EQ(frame.h, 640);
  CheckPlaces("large");
  CheckViewButtons("large");
}

// The bottom edge, the right edge and the grip, each dragged by the pointer as a hand drags
// (press, moves of 1, 2 or 5 pixels, release): the size follows the pointer and the top-left
// corner stays. Dragged past the minimum (520 x 480) the edge stops there and comes along again
// only once the pointer is back where it stopped. At each size reached, nothing lies over
// anything and every label stands whole.
TEST_F(EditorLayout, ItsEdgesAndGripDraggedByThePointerSizeItDownToItsMinimum) {
  XRect start;
  StartEditorAtItsDefaultSize(&start);
  if (HasFatalFailure()) return;
  const int x = start.x, y = start.y;

  // The bottom edge, 2 px above the window's bottom: 40 px down a pixel at a time, 70 px up in
  // steps of 2 (30 px past the minimum), 50 px down in steps of 5.
  Press(x + 290, y + 478);
  MoveBy(0, 40, 1);
  bool ok = WaitForFrame({x, y, 580, 520}, "the bottom edge dragged 40 px down");
  if (ok) {
    MoveBy(0, -70, 2);
    ok = WaitForFrame({x, y, 580, 480}, "the bottom edge dragged 70 px up, 30 px past the minimum");
  }
  if (ok) {
    MoveBy(0, 50, 5);
    ok = WaitForFrame({x, y, 580, 500}, "the pointer back 50 px down, 20 px below where the edge stopped");
  }
  Release();
  if (!ok) return;
  CheckPlaces("bottom-580x500");

  // The right edge, 2 px inside it: 60 px right in steps of 2, 180 px left in steps of 5 (the
  // width stops at 520, the edge 60 px left of where it was pressed), 100 px right a pixel at a
  // time (40 px past where it stopped).
  Press(x + 578, y + 200);
  MoveBy(60, 0, 2);
  ok = WaitForFrame({x, y, 640, 500}, "the right edge dragged 60 px right");
  if (ok) {
    MoveBy(-180, 0, 5);
    ok = WaitForFrame({x, y, 520, 500}, "the right edge dragged 180 px left, 60 px past the minimum");
  }
  if (ok) {
    MoveBy(100, 0, 1);
    ok = WaitForFrame({x, y, 560, 500}, "the pointer back 100 px right, 40 px right of where the edge stopped");
  }
  Release();
  if (!ok) return;
  CheckPlaces("right-560x500");

  // The grip: larger by 150 x 110 in steps of 5, then in a second drag smaller by 300 x 250
  // in steps of 2, down to the minimum both ways.
  Press(x + 560 - 6, y + 500 - 6);
  MoveBy(150, 110, 5);
  ok = WaitForFrame({x, y, 710, 610}, "the grip dragged 150 px right and 110 px down");
  Release();
  if (!ok) return;
  CheckPlaces("grip-710x610");
  Press(x + 710 - 6, y + 610 - 6);
  MoveBy(-300, -250, 2);
  ok = WaitForFrame({x, y, 520, 480}, "the grip dragged 300 px left and 250 px up, past the minimum");
  Release();
  if (!ok) return;
  CheckPlaces("grip-minimum");
  CheckViewButtons("grip-minimum");
}

}  // namespace program

namespace program {

// The editor made taller by its grip, in two drags (480 to 540 px, then to 600 px and wider),
// paints whole: in its left margin, clear of every control, no line stays where a bottom edge
// was (the background's shades all the way down), and its edge stands at its new bottom.
TEST_F(EditorLayout, GrownByItsGripItLeavesNoLineWhereItsBottomEdgeWas) {
  XRect start;
  StartEditorAtItsDefaultSize(&start);
  if (HasFatalFailure()) return;
  Press(start.x + 580 - 6, start.y + 480 - 6);
  MoveBy(0, 60, 5);
  bool grown = WaitForFrame({start.x, start.y, 580, 540}, "the grip dragged 60 px down");
  Release();
  if (!grown) return;
  Settle("540");
  Press(start.x + 580 - 6, start.y + 540 - 6);
  MoveBy(60, 60, 5);
  grown = WaitForFrame({start.x, start.y, 640, 600}, "the grip dragged 60 px right and 60 px down");
  Release();
  if (!grown) return;
  const QImage window = Settle("640x600");
  ASSERT_EQ(window.height(), 600);
  // Below the caption bar and above the bottom edge's two rows, the margin between the
  // window's left edge (2 px) and its controls (8 px in) shows the background alone.
  std::vector<int> lines;
  for (int y = 40; y < window.height() - 2; ++y)
    for (int x = 3; x < 7; ++x)
      if (qGray(window.pixel(x, y)) < 150) {
        lines.push_back(y);
        break;
      }
  EXPECT_TRUE(lines.empty()) << "dark rows in the left margin, where the window's bottom edge was: "
                             << ::testing::PrintToString(lines) << " (see shot '640x600')";
  for (int x = 3; x < 7; ++x) EXPECT_LT(qGray(window.pixel(x, window.height() - 1)), 60) << "no edge at the new bottom, x " << x;
}

}  // namespace program
