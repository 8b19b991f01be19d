// The playlist editor as a mouse user meets it on a desktop with a window manager (openbox):
// a click selects the row under the pointer and one below the rows selects nothing, Enter ends
// a cell's editor with the text stored, rows dragged from the music list land in a playlist and
// an entry dragged inside the playlist keeps its new place across a restart. Drags are a
// person's: press, several pointer moves over a few hundred milliseconds, release. Read from
// the screen and from the library the program saved.
#include "tests/program/MusicFiles.h"
#include "tests/program/WindowManager.h"

namespace program {

namespace {

// Tone files whose titles differ in length, so that each row and playlist entry is told apart
// on the screen by where its text ends; sorted by title they stand in this order too.
const char* const kTitles[] = {"a", "bb", "ccc", "dddd", "eeeee"};

// A line of text on the screen: its pixel rows and where its first word ends.
struct TextLine {
  int top = 0, bottom = 0, end = -1;
  int Middle() const { return (top + bottom) / 2; }
};

bool Cream(QRgb p) { return qRed(p) >= 250 && qGreen(p) >= 245 && qBlue(p) >= 228 && qBlue(p) <= 246; }
bool Blue(QRgb p) { return qBlue(p) >= 150 && qRed(p) <= 90; }

}  // namespace

class EditorMouse : public MainWindowFixture {
 protected:
  void TearDown() override {
    MainWindowFixture::TearDown();
    wm_.reset();
  }

  // The program with the five tone files handed over by a second start, then a window manager
  // that takes its windows over, and the playlist editor opened by its button, in front.
  void StartEditor() {
    for (const char* t : kTitles) {
      MakeWav(dir_ / "music" / (std::string(t) + ".wav"), 120);
      if (HasFatalFailure()) return;
    }
    Start();
    if (HasFatalFailure()) return;
    std::vector<std::string> files;
    for (const char* t : kTitles) files.push_back((dir_ / "music" / (std::string(t) + ".wav")).string());
    auto second = e2e::StartHalvio(files);
    ASSERT_EQ(second->Wait(30000), 0) << "the second start did not hand its files over within 30 s";
    wm_ = std::make_unique<WindowManager>(screen_->Display());
    ASSERT_TRUE(WaitManaged(MainWindowId())) << "openbox did not take the main window over within 30 s; there: "
                                             << screen_->Describe();
    OpenEditor("editor");
  }
  // Waits until the window manager has framed the window and the frame holds its place.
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
  // The main window as the window manager lists it (after a restart it is no top-level
  // window of the screen's own any more).
  void FindManagedMain() {
    xcb_window_t w = 0;
    for (const auto end = Deadline(30000); !w && std::chrono::steady_clock::now() < end;) {
      w = wm_->Find([](const std::string& t) { return t == "Halvio" || (t.rfind("Halvio - ", 0) == 0 && t != "Halvio - Playlists"); });
      if (!w) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_NE(w, 0u) << "the window manager lists no main window";
    ASSERT_TRUE(WaitManaged(w));
    main_ = w;
  }
  void OpenEditor(const std::string& name) {
    Click(ids::Files);
    ASSERT_TRUE(WaitForScreen(name + "-files", [&](const QImage& s) { return !RegionIsPlain(s, ids::ViewTracks); }, "the music-file page"));
    Click(ids::EditPlaylists);
    for (const auto end = Deadline(30000); !editor_ && std::chrono::steady_clock::now() < end;) {
      editor_ = wm_->Find([](const std::string& t) { return t == "Halvio - Playlists"; });
      if (!editor_) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_NE(editor_, 0u) << "the playlist editor did not show; there: " << screen_->Describe();
    ASSERT_TRUE(WaitManaged(editor_));
    // Drawn: its place holds still between two grabs.
    QImage last;
    for (const auto end = Deadline(20000); std::chrono::steady_clock::now() < end;) {
      const XRect r = screen_->Frame(editor_);
      const QImage now = screen_->Grab().copy(r.x, r.y, r.w, r.h);
      if (!now.isNull() && now == last) {
        Shot(name);
        return;
      }
      last = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    FAIL() << "the editor was not drawn within 20 s";
  }

  XRect Finder() { return OnScreen(editor_, kEditorLayout, kFinder); }
  XRect Tree() { return OnScreen(editor_, kEditorLayout, kTree); }
  // The lines of text in a part of the screen, between the pixel columns `fromX` and `toX`:
  // dark text, or with `onBand` text of any colour far from its row's background at the right
  // edge (the tree's selected row shows light text on its selection band).
  static std::vector<TextLine> Lines(const QImage& part, int fromX, int toX, bool onBand = false) {
    auto dark = [&](int x, int y) {
      if (!onBand) return qGray(part.pixel(x, y)) < 90;
      return std::abs(qGray(part.pixel(x, y)) - qGray(part.pixel(part.width() - 6, y))) > 100;
    };
    std::vector<TextLine> out;
    for (int y = 0, top = -1; y <= part.height(); ++y) {
      bool any = false;
      for (int x = fromX; y < part.height() && x < toX && !any; ++x) any = dark(x, y);
      if (any && top < 0) top = y;
      if (any || top < 0) continue;
      if (y - top >= 3) {
        TextLine line{top, y - 1, -1};
        for (int x = fromX, blank = 0; x < toX; ++x) {
          bool column = false;
          for (int yy = line.top; yy <= line.bottom && !column; ++yy) column = dark(x, yy);
          if (column) {
            line.end = x;
            blank = 0;
          } else if (line.end >= 0 && ++blank >= 5) {
            break;
          }
        }
        out.push_back(line);
      }
      top = -1;
    }
    return out;
  }
  // The music list's rows below its heading, in the Title column.
  std::vector<TextLine> FinderRows(const QImage& screen) {
    const XRect f = Finder();
    std::vector<TextLine> rows = Lines(screen.copy(f.x, f.y + kHeading, f.w, f.h - kHeading), 19, 170);
    for (auto& r : rows) r.top += kHeading, r.bottom += kHeading;
    return rows;
  }
  // Which of the rows are painted selected (the selection's colour right of their text).
  std::vector<int> Selected(const QImage& screen, const std::vector<TextLine>& rows) {
    const XRect f = Finder();
    std::vector<int> out;
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (Blue(screen.pixel(f.x + 260, f.y + rows[i].Middle()))) out.push_back(static_cast<int>(i));
    return out;
  }
  // Whether an in-place editor shows in the music list (its cream field).
  bool EditorShown(const QImage& screen) {
    const XRect f = Finder();
    for (int y = f.y + kHeading; y < f.y + f.h; ++y)
      for (int x = f.x; x < f.x + f.w - 20; ++x)
        if (Cream(screen.pixel(x, y))) return true;
    return false;
  }
  std::vector<TextLine> TreeLines(const QImage& screen) {
    const XRect t = Tree();
    return Lines(screen.copy(t.x, t.y, t.w, t.h), 20, t.w - 12, true);
  }
  // A person's drag: press, a hand's first small moves within the row, then eight pointer
  // moves to the target over about 400 ms, release.
  void SlowDrag(int x0, int y0, int x1, int y1) {
    screen_->MoveTo(x0, y0);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    screen_->Button(1, true);
    for (int d : {2, 4}) {
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      screen_->MoveTo(x0 + d, y0 + (y1 < y0 ? -1 : 1));
    }
    for (int i = 1; i <= 8; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      screen_->MoveTo(x0 + (x1 - x0) * i / 8, y0 + (y1 - y0) * i / 8);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    screen_->Button(1, false);
  }
  // The records of a librarytool dump: each line's key=value fields.
  static std::vector<std::map<std::string, std::string>> Records(const std::string& dump) {
    std::vector<std::map<std::string, std::string>> out;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
      std::map<std::string, std::string> fields;
      std::istringstream parts(line);
      for (std::string f; std::getline(parts, f, '\t');)
        if (const auto eq = f.find('='); eq != std::string::npos) fields.emplace(f.substr(0, eq), f.substr(eq + 1));
      if (fields.count("id")) out.push_back(fields);
    }
    return out;
  }
  // The saved playlist entries' titles by position.
  std::map<int, std::string> StoredEntries() {
    std::map<std::string, std::string> titles;
    for (const auto& t : Records(Dump("TrackTable"))) titles[t.at("id")] = t.at("Title");
    std::map<int, std::string> stored;
    for (const auto& item : Records(Dump("PlaylistItem"))) stored[std::stoi(item.at("position"))] = titles[item.at("target")];
    return stored;
  }

  static constexpr int kFinder = 1127, kTree = 1179, kNewPlaylist = 1166, kHeading = 18;
  std::unique_ptr<WindowManager> wm_;
  xcb_window_t editor_ = 0;
};

// A click on the second of the five rows selects that row alone; a click below the rows then
// selects nothing, and a slow second click there opens no editor. A slow second click on the
// selected row's title opens its editor; the text typed and one Enter end it with the title
// stored, and no other cell's editor opens.
TEST_F(EditorMouse, AClickSelectsTheRowUnderThePointerAndEnterEndsTheCellEditor) {
  StartEditor();
  if (HasFatalFailure()) return;
  std::vector<TextLine> rows;
  ASSERT_TRUE(WaitForScreen("rows", [&](const QImage& s) { return (rows = FinderRows(s)).size() == 5; }, "the five rows"))
      << rows.size() << " rows";
  for (std::size_t i = 1; i < rows.size(); ++i)
    ASSERT_GT(rows[i].end, rows[i - 1].end) << "the rows are not in title order a ... eeeee";
  const XRect f = Finder();
  const int x = f.x + 40;
  screen_->Click(x, f.y + rows[1].Middle());
  std::vector<int> selected;
  EXPECT_TRUE(WaitForScreen("clicked", [&](const QImage& s) { return (selected = Selected(s, rows)) == std::vector<int>{1}; },
                            "the second row selected alone", 5000))
      << "selected rows: " << ::testing::PrintToString(selected);

  // Below the rows: twice, slowly, as a second click that would edit a cell.
  const int below = f.y + rows.back().bottom + 40;
  screen_->Click(x, below);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  screen_->Click(x, below);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const QImage after = Shot("below");
  EXPECT_EQ(Selected(after, rows), std::vector<int>{1}) << "a click below the rows changed the selection";
  EXPECT_FALSE(EditorShown(after)) << "clicks below the rows opened an editor (see shot 'below')";

  // The slow second click on the selected row's title opens its editor with the title chosen.
  // While the grid still holds the row's title as the clicked cell, the first of these clicks
  // is already the second one: a person then sees the editor and does not click again.
  screen_->Click(x, f.y + rows[1].Middle());
  bool opened = false;
  // A second of the grid's 100 ms ticks: the editor opens after six of them, a clicked cell is
  // forgotten after fifteen.
  for (const auto end = Deadline(1000); !opened && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    opened = EditorShown(screen_->Grab());
  }
  if (!opened) screen_->Click(x, f.y + rows[1].Middle());
  ASSERT_TRUE(WaitForScreen("editing", [&](const QImage& s) { return EditorShown(s); }, "the title's editor", 5000));
  Type("zulu");
  screen_->Key(XScreen::kReturn);
  EXPECT_TRUE(WaitForScreen("entered", [&](const QImage& s) { return !EditorShown(s); }, "the list without an editor", 5000));
  // No other cell's editor follows.
  for (const auto end = Deadline(2000); std::chrono::steady_clock::now() < end;) {
    const QImage s = screen_->Grab();
    if (EditorShown(s)) {
      Shot("second-editor");
      ADD_FAILURE() << "an editor opened after Enter ended the first (see shot 'second-editor')";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  CloseProgram();
  if (HasFatalFailure()) return;
  const std::string tracks = Dump("TrackTable");
  EXPECT_NE(tracks.find("Title=zulu\tfilekey=bb"), std::string::npos) << "the library the program saved:\n" << tracks;
}

// Two rows of the music list dragged onto a new playlist are its entries; the second entry
// dragged onto the first goes before it, and the playlist keeps that order in the library the
// program saves and in the editor after a restart.
TEST_F(EditorMouse, RowsDraggedOntoAPlaylistAndAnEntryDraggedInsideItKeepTheirPlaces) {
  StartEditor();
  if (HasFatalFailure()) return;
  std::vector<TextLine> rows;
  ASSERT_TRUE(WaitForScreen("rows", [&](const QImage& s) { return (rows = FinderRows(s)).size() == 5; }, "the five rows"))
      << rows.size() << " rows";
  const XRect f = Finder(), t = Tree();
  // A new playlist, its name kept.
  Click(editor_, kEditorLayout, kNewPlaylist);
  ASSERT_TRUE(WaitForScreen("new", [&](const QImage& s) { return TreeLines(s).size() == 1; }, "the new playlist"));
  screen_->Key(XScreen::kReturn);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  // "a", then "ccc", dragged from the list onto the playlist's row.
  // The playlist is the tree's first row.
  const int onPlaylistX = t.x + 60, onPlaylistY = t.y + 7;
  std::vector<TextLine> lines;
  for (int row : {0, 2}) {
    const std::size_t before = TreeLines(screen_->Grab()).size();
    SlowDrag(f.x + 40, f.y + rows[static_cast<std::size_t>(row)].Middle(), onPlaylistX, onPlaylistY);
    if (before == 1 && !WaitForScreen("dropped", [&](const QImage& s) { return TreeLines(s).size() > 1; }, "the entry", 3000)) {
      // The playlist stayed folded: its expander opens it.
      screen_->Click(t.x + 10, onPlaylistY);
    }
    ASSERT_TRUE(WaitForScreen("dropped-" + std::to_string(row),
                              [&](const QImage& s) { return (lines = TreeLines(s)).size() == before + 1; },
                              "the dragged row in the playlist", 10000))
        << lines.size() << " lines in the tree";
  }
  // The entries: "a" then "ccc", told apart by where their titles end.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_LT(lines[1].end, lines[2].end) << "the entries are not a, ccc";

  // "ccc" dragged onto the upper part of "a" goes before it.
  SlowDrag(t.x + 40, t.y + lines[2].Middle(), t.x + 40, t.y + lines[1].top + 2);
  EXPECT_TRUE(WaitForScreen("moved", [&](const QImage& s) {
    const auto now = TreeLines(s);
    return now.size() == 3 && now[1].end > now[2].end;
  }, "ccc before a in the playlist", 10000));

  CloseProgram();
  if (HasFatalFailure()) return;
  EXPECT_EQ(StoredEntries(), (std::map<int, std::string>{{1, "ccc"}, {2, "a"}})) << "the playlist's entries as saved, by position";

  // The next start: the editor shows the playlist in that order.
  halvio_ = e2e::StartHalvio({});
  at_ = 0;
  ASSERT_FALSE(halvio_->WaitFor("OnTimer - Leaving Startup", 90000, &at_).empty()) << "the second start-up did not end within 90 s";
  FindManagedMain();
  if (HasFatalFailure()) return;
  editor_ = 0;
  OpenEditor("restarted");
  if (HasFatalFailure()) return;
  const XRect t2 = Tree();
  std::size_t shown = 0;
  ASSERT_TRUE(WaitForScreen("restarted-tree", [&](const QImage& s) { return (shown = TreeLines(s).size()) == 1 || shown == 3; },
                            "the playlist in the tree", 10000))
      << shown << " lines";
  if (shown == 1) screen_->Click(t2.x + 10, t2.y + 7);
  EXPECT_TRUE(WaitForScreen("restarted-entries", [&](const QImage& s) {
    lines = TreeLines(s);
    return lines.size() == 3 && lines[1].end > lines[2].end;
  }, "ccc before a after the restart", 10000))
      << lines.size() << " lines";
}

}  // namespace program
