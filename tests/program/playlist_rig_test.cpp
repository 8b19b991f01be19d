// Playlists of the running program as a user meets them: a playlist file handed over as the
// desktop's "Open with" does, and the playlist editor opened after a start, read from the
// screen and from the library the program saved.
#include "tests/program/MusicFiles.h"

namespace program {

namespace {

// Tone files whose titles differ in length, so that their order shows in the lines of a list:
// in the playlist file's order 6, 2, 10, 4, 8 letters; sorted they would run 2 to 10. (Two
// letters more outweigh the bold type of the playing entry.)
const char* const kInFileOrder[] = {"cccccc", "aa", "eeeeeeeeee", "bbbb", "dddddddd"};

}  // namespace

class Playlist : public MainWindowFixture {
 protected:
  // The playlist editor in front, opened by the music-file page's Edit Playlists button.
  xcb_window_t OpenEditor(const std::string& name) {
    // The five play from the music-file page, where the hand-over or a click on its button puts
    // the window.
    if (RegionIsPlain(screen_->Grab(), ids::ViewTracks)) Click(ids::Files);
    EXPECT_TRUE(WaitForTitle([](const std::string& t) { return t.size() > 2 && t.substr(t.size() - 2) == "/5"; },
                             "'Halvio - n/5'"));
    EXPECT_TRUE(WaitForScreen(name + "-page", [&](const QImage& s) { return !RegionIsPlain(s, ids::ViewTracks); },
                              "the music-file page"));
    const QImage before = screen_->Grab();
    Click(ids::EditPlaylists);
    return WaitInFront("Halvio - Playlists", before, name);
  }
  // The lines of text of the editor's playlist tree, top to bottom, each as the x where its
  // first word ends (the entries' titles stand before their times and sizes).
  std::vector<int> TreeLines(xcb_window_t editor, const QImage& screen) {
    const XRect r = OnScreen(editor, kEditorLayout, kTree);
    const QImage part = screen.copy(r.x, r.y, r.w, r.h);
    auto dark = [&](int x, int y) { return qGray(part.pixel(x, y)) < 90; };
    std::vector<int> ends;
    for (int y = 0, top = -1; y <= part.height(); ++y) {
      bool any = false;
      for (int x = 20; y < part.height() && x < part.width() - 4 && !any; ++x) any = dark(x, y);
      if (any && top < 0) top = y;
      if (any || top < 0) continue;
      if (y - top >= 3) {
        // The first word ends before the first gap of five or more blank columns.
        int end = -1, blank = 0;
        for (int x = 20; x < part.width() - 4; ++x) {
          bool column = false;
          for (int yy = top; yy < y && !column; ++yy) column = dark(x, yy);
          if (column) {
            end = x;
            blank = 0;
          } else if (end >= 0 && ++blank >= 5) {
            break;
          }
        }
        ends.push_back(end);
      }
      top = -1;
    }
    return ends;
  }
  // Opens the editor and checks its tree: the one playlist, then, expanded, its five entries
  // in the file's order (told apart by the lengths of their titles).
  void ExpectTheFiveInFileOrder(const std::string& step) {
    SCOPED_TRACE(step);
    const xcb_window_t editor = OpenEditor(step + "-editor");
    ASSERT_NE(editor, 0u);
    // The playlist, collapsed (the first time) or as it was left (after the restart).
    std::size_t shown = 0;
    ASSERT_TRUE(WaitForScreen(step + "-playlist", [&](const QImage& s) { return (shown = TreeLines(editor, s).size()) == 1 || shown == 6; },
                              "the editor's tree with the one playlist", 10000))
        << shown << " lines";
    const XRect tree = OnScreen(editor, kEditorLayout, kTree);
    if (shown == 1) screen_->Click(tree.x + 10, tree.y + 7);  // the playlist's expander
    std::vector<int> lines;
    EXPECT_TRUE(WaitForScreen(step + "-expanded", [&](const QImage& s) { return (lines = TreeLines(editor, s)).size() == 6; },
                              "the playlist with its five entries", 10000))
        << lines.size() << " lines";
    if (lines.size() != 6) return;
    // The entries' lines, shortest title first, are the file's lines aa, bbbb ... eeeeeeeeee.
    std::vector<int> byLength{1, 2, 3, 4, 5};
    std::sort(byLength.begin(), byLength.end(), [&](int a, int b) { return lines[a] < lines[b]; });
    EXPECT_EQ(byLength, (std::vector<int>{2, 4, 1, 5, 3})) << "the entries are not in the file's order: " << ::testing::PrintToString(lines);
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
  static constexpr int kTree = 1179, kNewPlaylist = 1166;
};

// An M3U of five files handed over to the running program by a second start, as the desktop's
// "Open with" does: the playlist editor shows the new playlist at once with its entries in the
// file's order, the library the program saves holds them at positions 1 to 5, and the editor
// shown after the next start lists the playlist, in that order, without any refresh.
TEST_F(Playlist, AHandedOverFileKeepsItsOrderAtOnceAndAfterARestart) {
  const fs::path list = dir_ / "music" / "Five.m3u";
  {
    for (const char* name : kInFileOrder) {
      MakeWav(list.parent_path() / "songs" / (std::string(name) + ".wav"), 5);
      if (HasFatalFailure()) return;
    }
    std::ofstream f(list);
    f << "#EXTM3U\r\n";
    for (const char* name : kInFileOrder) f << "songs/" << name << ".wav\r\n";
  }
  Start();
  if (HasFatalFailure()) return;
  auto second = e2e::StartHalvio({list.string()});
  ASSERT_EQ(second->Wait(30000), 0) << "the second start did not hand the playlist file over within 30 s";
  ExpectTheFiveInFileOrder("first");
  if (HasFatalFailure()) return;

  CloseProgram();
  if (HasFatalFailure()) return;
  std::map<std::string, std::string> titles;  // track id -> title
  for (const auto& t : Records(Dump("TrackTable"))) titles[t.at("id")] = t.at("Title");
  std::map<int, std::string> stored;  // position -> title
  for (const auto& item : Records(Dump("PlaylistItem"))) stored[std::stoi(item.at("position"))] = titles[item.at("target")];
  std::map<int, std::string> want;
  for (int i = 0; i < 5; ++i) want[i + 1] = kInFileOrder[i];
  EXPECT_EQ(stored, want) << "the playlist's items as the program saved them, by position";

  // The next start.
  halvio_ = e2e::StartHalvio({});
  at_ = 0;
  ASSERT_FALSE(halvio_->WaitFor("OnTimer - Leaving Startup", 90000, &at_).empty())
      << "the main program did not end its second start-up within 90 s";
  ExpectTheFiveInFileOrder("after-restart");
}

// New Playlist in the editor makes a playlist and opens its name for editing at once; the name
// typed and Enter rename it, in the tree and in the library the program saves.
TEST_F(Playlist, ANewPlaylistTakesTheTypedNameAndIsStored) {
  Start();
  if (HasFatalFailure()) return;
  Click(ids::Files);
  ASSERT_TRUE(WaitForScreen("files-page", [&](const QImage& s) { return !RegionIsPlain(s, ids::ViewTracks); }, "the music-file page"));
  const QImage before = screen_->Grab();
  Click(ids::EditPlaylists);
  const xcb_window_t editor = WaitInFront("Halvio - Playlists", before, "editor");
  ASSERT_NE(editor, 0u);
  const XRect tree = OnScreen(editor, kEditorLayout, kTree);
  auto treeImage = [&](const QImage& s) { return s.copy(tree.x, tree.y, tree.w, tree.h); };
  const QImage empty = treeImage(screen_->Grab());
  Click(editor, kEditorLayout, kNewPlaylist);
  QImage editing;
  ASSERT_TRUE(WaitForScreen("new", [&](const QImage& s) { return (editing = treeImage(s)) != empty; }, "the new playlist in the tree"));
  // The name's editor holds the new name selected: what is typed replaces it.
  Type("Rig Evening");
  screen_->Key(XScreen::kReturn);
  // Renamed, the row is marked across the tree, where its editor left the rest of it plain.
  const QPoint rowEnd(tree.w * 4 / 5, 7);
  EXPECT_TRUE(WaitForScreen("named", [&](const QImage& s) { return treeImage(s).pixel(rowEnd) != editing.pixel(rowEnd); },
                            "the renamed playlist"));
  CloseProgram();
  if (HasFatalFailure()) return;
  const std::string playlists = Dump("PlaylistTable");
  EXPECT_NE(playlists.find("Playlist=Rig Evening\t"), std::string::npos) << "the library the program saved:\n" << playlists;
  EXPECT_EQ(playlists.find("Playlist=New Playlist"), std::string::npos) << "the library the program saved:\n" << playlists;
}

}  // namespace program
