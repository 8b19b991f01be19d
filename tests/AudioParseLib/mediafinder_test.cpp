/*
 * Runs MediaFinder searches over temporary folder trees and checks which files it finds, in what
 * order, and which messages it posts. The fixture gives the finder a message window whose handler
 * counts its reports by kind in `posted`, and those counts move as the test pumps messages. Most
 * results are read after Start and then RunToEnd. The finder works on its own thread, so the waits
 * have a deadline and fail instead of hanging.
 */
#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "AudioParseLib/MediaFinder.h"
#include "platform/core/Window.h"
#include "tests/MP3ParseLib/MediaFixtures.h"

namespace {

namespace fs = std::filesystem;
constexpr UINT kFinderMessage = WM_APP + 7;

class Finder : public ::testing::Test {
protected:
  void SetUp() override {
    window = CreateMessageWindow([this](HWND, UINT msg, WPARAM w, LPARAM) -> LRESULT {
      if (msg == kFinderMessage)
        ++posted[w];
      return 0;
    });
    ASSERT_NE(window, nullptr);
    finder.Init(window, kFinderMessage);
  }
  void TearDown() override {
    // The window's handler captures this fixture and writes to `posted`, so the window has to go
    // before the members do. The finder is closed first, while the window it posts to still
    // exists.
    finder.Close();
    DestroyWindow(window);
  }
  // Pumps until the finder reports its end.
  bool RunToEnd() {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Taken before pumping, so the end of an earlier search is not counted as the end of this one.
    // If this search's end message was already pumped out before the call, the loop waits its 60
    // seconds and returns false.
    int ends = posted[kFinderFinished];
    while (posted[kFinderFinished] == ends && std::chrono::steady_clock::now() < until)
      PumpMessages();
    return posted[kFinderFinished] > ends;
  }
  std::vector<std::string> Found() {
    std::vector<std::string> out;
    std::string name;
    for (int i = 0; finder.GetFoundFileName(i, name) == S_OK; ++i)
      out.push_back(name);
    return out;
  }
  static void Touch(const fs::path& p) { std::ofstream(p) << "x"; }

  fixtures::TempDir dir;
  HWND window = nullptr;
  MediaFinder finder;
  std::map<WPARAM, int> posted;
};

TEST_F(Finder, TenThousandFilesInOrderWithoutLoopsOrTrash) {
  fs::path top = dir.path() / "top";
  fs::create_directories(top / "Music/Inner");
  fs::create_directories(top / "Music/Recycled");
  fs::create_directories(top / "share/Trash/files");
  std::string wav = dir.file("one.wav");
  fixtures::WriteWav(wav, 8000, 1, 800);
  auto copy = [&](const fs::path& to) { fs::copy_file(wav, to); };
  copy(top / "z.wav");
  copy(top / "a.WAV");
  copy(top / "song");
  copy(top / "Music/b.wav");
  copy(top / "Music/Inner/c.Wav");
  copy(top / "Music/Recycled/d.wav");
  copy(top / "share/Trash/files/e.wav");
  // Both links lead back into the tree: loop to top, again to Music. A search that followed them
  // blindly would go round and round, or list the same files under other paths.
  fs::create_directory_symlink(top, top / "Music/loop");
  fs::create_directory_symlink(top / "Music", top / "Music/again");
  std::vector<std::string> expected{(top / "a.WAV").string(), (top / "z.wav").string()};
  // Seven copies and two links so far; 100 folders of 100 files bring it to 10009.
  int files = 9;
  for (int d = 0; d < 100; ++d) {
    char name[16];
    std::snprintf(name, sizeof name, "dir%02d", d);
    fs::path sub = top / "bulk" / name;
    fs::create_directories(sub);
    copy(sub / "w0.wav");
    copy(sub / "w1.wav");
    expected.push_back((sub / "w0.wav").string());
    expected.push_back((sub / "w1.wav").string());
    for (int f = 0; f < 98; ++f)
      Touch(sub / ("n" + std::to_string(f) + ".txt"));
    files += 100;
  }
  ASSERT_GE(files, 10000);
  // The list is compared in order: top's own files come before those in its folders, but
  // Music/b.wav comes after those in Inner and Recycled. The file song has no extension to match.
  expected.push_back((top / "Music/Inner/c.Wav").string());
  expected.push_back((top / "Music/Recycled/d.wav").string());
  expected.push_back((top / "Music/b.wav").string());

  ::setenv("XDG_DATA_HOME", (top / "share").c_str(), 1);
  // The variable set above makes share/Trash the user's trash folder, so it has to be in place
  // before Start. A folder merely named Recycled is still searched.
  strargv folders, extensions;
  folders.add(top.string());
  extensions.add("mp3");
  extensions.add("WAV");
  ASSERT_EQ(finder.Start(folders, extensions), 1);
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(Found(), expected);
  EXPECT_EQ(posted[kFinderRecordAdded], static_cast<int>(expected.size()));
  EXPECT_EQ(posted[kFinderFinished], 1);
  // bulk, its 100 folders, Music, Inner, Recycled, again, loop, share (Trash is skipped).
  EXPECT_EQ(posted[kFinderEnteringFolder], 1 + 100 + 1 + 5 + 1 - 1);
  double seconds = -1;
  EXPECT_EQ(finder.GetFoundLength(0, seconds), S_OK);
  // 800 samples at 8000 a second last 0.1 s, which is reported as 0 whole seconds; the -1 set
  // before shows that the call wrote the value.
  EXPECT_EQ(seconds, 0);
  std::string name;
  EXPECT_EQ(finder.GetFoundFileName(static_cast<int>(expected.size()), name), E_FAIL);
  EXPECT_EQ(finder.GetFoundLength(-1, seconds), E_FAIL);

  // The same search again adds nothing and still ends with its message.
  finder.Start(folders, extensions);
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(finder.GetFoundCount(), static_cast<int>(expected.size()));
  EXPECT_EQ(posted[kFinderRecordAdded], static_cast<int>(expected.size()));
  ::unsetenv("XDG_DATA_HOME");
}

TEST_F(Finder, NamesThatDifferOnlyInCaseAreTwoFiles) {
  fs::path top = dir.path() / "case";
  fs::create_directories(top);
  const char* names[] = {"Song.wav", "song.wav", "SONG.WAV", "other.wav"};
  std::vector<std::string> expected;
  for (const char* name : names) {
    fixtures::WriteWav((top / name).string(), 8000, 1, 800);
    expected.push_back((top / name).string());
  }
  std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  });
  strargv folders, extensions;
  folders.add(top.string());
  extensions.add("wav");
  ASSERT_EQ(finder.Start(folders, extensions), 1);
  ASSERT_TRUE(RunToEnd());
  std::vector<std::string> found = Found();
  ASSERT_EQ(found.size(), expected.size());
  // strcasecmp calls Song, song and SONG equal, and std::sort leaves the order of equal names
  // open, so both lists are put in byte order and only their contents are compared.
  std::vector<std::string> sortedFound = found, sortedExpected = expected;
  std::sort(sortedFound.begin(), sortedFound.end());
  std::sort(sortedExpected.begin(), sortedExpected.end());
  EXPECT_EQ(sortedFound, sortedExpected);
}

TEST_F(Finder, HoldAndStop) {
  fs::path top = dir.path() / "held";
  fs::create_directories(top / "sub");
  fixtures::WriteWav((top / "sub/x.wav").string(), 8000, 1, 800);
  strargv folders, extensions;
  folders.add(top.string());
  extensions.add("wav");
  finder.hold = 1;
  finder.Start(folders, extensions);
  // Held before entering the folder: nothing is added until the owner lets go.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (posted[kFinderEnteringFolder] == 0 && std::chrono::steady_clock::now() < until)
    PumpMessages();
  EXPECT_EQ(posted[kFinderEnteringFolder], 1);
  EXPECT_TRUE(finder.IsRunning());
  EXPECT_EQ(finder.GetFoundCount(), 0);
  // hold is still 1 here: Stop has to end a search that is waiting, and the end message has to
  // come all the same.
  finder.Stop();
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(finder.GetFoundCount(), 0);
  EXPECT_FALSE(finder.IsRunning());

  // Other media are recognised on the finder's thread as well.
  std::string other = (top / "sub/y.WMA").string();
  fixtures::WriteFloatWav(other, 8000);
  extensions.add("wma");
  // Still 1 from the first search; left so, the next one would wait too.
  finder.hold = 0;
  finder.Start(folders, extensions);
  ASSERT_TRUE(RunToEnd());
  ASSERT_EQ(finder.GetFoundCount(), 2);
  MediaInfo found;
  ASSERT_EQ(finder.GetFound(0, found), S_OK);
  EXPECT_EQ(found.mediaType, kMediaWAV);
  ASSERT_EQ(finder.GetFound(1, found), S_OK);
  EXPECT_EQ(found.mediaType, kMediaWMA);
  EXPECT_EQ(found.duration, 1);
  EXPECT_EQ(finder.CurrentFolder(), (top / "sub").string());
}

}  // namespace
