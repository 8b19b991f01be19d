// What the running program takes from outside, as a person gives it: playlist files handed over
// by a second start that are no regular files.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "tests/program/MusicFiles.h"

namespace program {

class ShellInput : public MusicFiles {};

// A playlist handed over that is a pipe nobody writes into, or a link to an endless device:
// neither holds the window, which goes on answering clicks, and a list of ordinary lines (ended
// by line feeds alone) handed over after them is taken.
TEST_F(ShellInput, AHandedOverListThatIsNoRegularFileNeverHoldsTheWindow) {
  StartWithTracks();
  if (HasFatalFailure()) return;
  const fs::path trap = dir_ / "trap.m3u", endless = dir_ / "endless.m3u", good = dir_ / "music" / "Two.m3u";
  ASSERT_EQ(::mkfifo(trap.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", endless);
  std::ofstream(good, std::ios::binary) << "alpha.wav\nbravo.wav\n";
  struct Case {
    fs::path list;
    int page;
    std::string title;
  } cases[] = {{trap, ids::AM, " AM"}, {endless, ids::FM, " FM"}, {good, ids::Files, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list.filename().string());
    auto second = e2e::StartHalvio({c.list.string()});
    ASSERT_EQ(second->Wait(30000), 0) << "the second start did not hand its file over within 30 s";
    ASSERT_FALSE(halvio_->WaitFor("Command line argument = '\"" + c.list.string(), 20000, &at_).empty())
        << "the window did not take the hand-over";
    // The window answers a click on a page button at once.
    Click(c.page);
    if (!c.title.empty()) {
      EXPECT_TRUE(WaitForTitle(
          [&](const std::string& t) { return t.size() > c.title.size() && t.substr(t.size() - c.title.size()) == c.title; },
          "the" + c.title + " page's", 10000));
    }
  }
  Shot("after");
  ASSERT_FALSE(halvio_->WaitFor("ProcessShellFile '" + good.string() + "' returns", 20000, &at_).empty())
      << "the ordinary list was not taken";
  // It became a playlist of the library the program saves at its end.
  CloseProgram();
  if (HasFatalFailure()) return;
  EXPECT_NE(Dump("PlaylistTable").find("Two"), std::string::npos) << "the ordinary list was not taken";
}

}  // namespace program
