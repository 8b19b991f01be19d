// The lists of the running program as a user drives them with the mouse and keys: a row's own
// menu and its commands, and the in-place editor, read from outside (the window's title, the
// screen, and the library the program saved).
#include "tests/program/MusicFiles.h"

namespace program {

class Grid : public MusicFiles {};

// A right click on a row shows the finder's row menu in front; its "Play Selection" plays the
// clicked track alone: the window's title counts a queue of one.
TEST_F(Grid, ARowsMenuPlaysTheClickedTrack) {
  StartWithTracks();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitForTitle("Halvio - 1/3"));
  ChooseFromMenu(Row(2).CenterX(), Row(2).CenterY(), 1, "row-menu");
  if (HasFatalFailure()) return;
  EXPECT_TRUE(WaitForTitle("Halvio - 1/1"));
  Shot("played");
}

// "Edit Entry" of the row menu opens the in-place editor on the row at once; the title typed
// into it and one Enter store it and end the edit: no other cell's editor follows, and the
// track is renamed in the list and in the library the program saves.
TEST_F(Grid, EditEntryOpensTheEditorAtOnceAndTheTypedTitleIsStored) {
  StartWithTracks();
  if (HasFatalFailure()) return;
  const XRect cell = Row(1);
  const QImage before = screen_->Grab().copy(cell.x, cell.y, cell.w, cell.h);
  ChooseFromMenu(cell.CenterX(), cell.CenterY(), 0, "row-menu");
  if (HasFatalFailure()) return;
  // No further click or key: the editor opens by itself on the row.
  ASSERT_TRUE(WaitForScreen("editing", [&](const QImage& s) { return Changed(before, s.copy(cell.x, cell.y, cell.w, cell.h)) > 0.1; },
                            "the in-place editor on the second row", 5000));
  // The editor holds the title selected: what is typed replaces it. Enter stores it and ends
  // the edit; the album's cell beside it stays as it was, with no editor of its own.
  const XRect album{cell.x + 175, cell.y, 100, cell.h};
  auto albumCell = [&](const QImage& s) { return s.copy(album.x, album.y, album.w, album.h); };
  const QImage albumShown = albumCell(screen_->Grab());
  Type("zulu");
  screen_->Key(XScreen::kReturn);
  for (const auto end = Deadline(2000); std::chrono::steady_clock::now() < end;) {
    if (albumCell(screen_->Grab()) != albumShown) {
      Shot("album-editor");
      ADD_FAILURE() << "Enter opened the album's editor after storing the title (see shot 'album-editor')";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  Shot("edited");
  CloseProgram();
  if (HasFatalFailure()) return;
  const std::string tracks = Dump("TrackTable");
  EXPECT_NE(tracks.find("Title=zulu\tfilekey=bravo"), std::string::npos) << "the library the program saved:\n" << tracks;
  EXPECT_EQ(tracks.find("Title=bravo"), std::string::npos) << "the library the program saved:\n" << tracks;
}

}  // namespace program
