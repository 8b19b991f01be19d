// Table files written from outside while Halvio runs, seen from outside the running program: a
// table file another program put in place is kept aside byte for byte at the save that meets it,
// the user is told where, and the program's own records are saved; librarytool's commands that
// write refuse while the program holds the folder, and work once it has ended or been killed.
#include <signal.h>

#include <map>

#include "tests/program/MusicFiles.h"
#include "tests/support/Files.h"

namespace program {

namespace {

using testsupport::FilesStarting;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// A track table file of `count` tracks (no album, each its own path below `folder`), as the
// program writes it.
std::string Tracks(int count, const std::string& folder) {
  std::string bytes = testsupport::TableFileHeaderBytes("TrackTable", static_cast<std::uint32_t>(count),
                                                        static_cast<std::uint32_t>(count + 1));
  for (int i = 1; i <= count; ++i) {
    const std::string n = std::to_string(i);
    bytes += n + ",0,Song " + n + ",key" + n + ",0," + std::to_string(i % 7) + ",0,0,0," + folder + "/song" + n +
             ".mp3,128000," + std::to_string(i % 20 + 1) + ",200,2,-1,0,,,500,0,0,0,0\r\n";
  }
  return bytes;
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(folder)) files[e.path().filename().string()] = ReadFileBytes(e.path());
  return files;
}

}  // namespace

class OutsideWrites : public MainWindowFixture {
 protected:
  fs::path Tables() const { return dir_ / "prog" / "Tables"; }
  std::string Prog() const { return (dir_ / "prog").string(); }
  // librarytool's exit and everything it printed.
  std::pair<int, std::string> Tool(const std::vector<std::string>& args) {
    auto tool = StartMerged(Bin("librarytool"), args);
    const std::string said = testsupport::JoinLines(tool->Output(60000));
    return {tool->Wait(10000), said};
  }
  void StartProgram() {
    halvio_ = e2e::StartHalvio({});
    ASSERT_FALSE(halvio_->WaitFor("OnTimer - Leaving Startup", 90000, &at_).empty()) << "the start did not end";
  }
  // The program's message box: a window titled Halvio that was not on the screen in `shown`,
  // once it is in front and drawn (shot `name`); answered with Return.
  void AnswerBox(const std::vector<testsupport::XTopLevel>& shown, const QImage& before, const std::string& name) {
    auto isNew = [&](const testsupport::XTopLevel& w) {
      for (const auto& s : shown)
        if (s.id == w.id) return false;
      return w.title == "Halvio" || w.title == " Halvio";
    };
    xcb_window_t box = 0;
    QImage last;
    std::string above;
    for (const auto end = Deadline(60000); std::chrono::steady_clock::now() < end;) {
      for (const auto& w : screen_->TopLevels())
        if (!box && isNew(w)) box = w.id;
      if (box) {
        above.clear();
        const XRect f = screen_->Frame(box);
        const QImage now = screen_->Grab().copy(f.x, f.y, f.w, f.h);
        if (screen_->OnTop(box, &above) && now == last && Changed(before.copy(f.x, f.y, f.w, f.h), now) > 0.3) {
          Shot(name);
          screen_->Focus(box);
          screen_->Key(XScreen::kReturn);
          return;
        }
        last = now;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    Shot(name);
    ADD_FAILURE() << "no message drawn in front within 60 s" << (above.empty() ? "" : "; above it: " + above)
                  << "; there: " << screen_->Describe();
  }
  void Forget() {
    halvio_.reset();
    main_ = 0;
    at_ = 0;
  }
};

// The track table replaced while the program runs (copied over in place, or renamed over as a
// tool's save does it): the exit keeps that file aside as it is and says where, saves the
// program's own tracks, and the next start loads them and says nothing more.
TEST_F(OutsideWrites, ATableFileReplacedWhileTheProgramRunsIsKeptAndTold) {
  const std::string own = Tracks(1500, "/music"), other = Tracks(3, "/elsewhere");
  StartRadioAndMonitor();
  if (HasFatalFailure()) return;
  for (const char* how : {"copied over", "renamed over"}) {
    SCOPED_TRACE(how);
    for (const auto& f : FilesStarting(Tables(), "TrackTable.")) fs::remove(f);
    WriteFileBytes(Tables() / "TrackTable.VTB", own);
    const fs::path vtb = Tables() / "TrackTable.VTB";
    StartProgram();
    if (HasFatalFailure()) return;
    if (std::string(how) == "copied over") {
      WriteFileBytes(vtb, other);
    } else {
      WriteFileBytes(Tables() / "copy", other);
      fs::rename(Tables() / "copy", vtb);
    }
    const QImage before = screen_->Grab();
    const auto shown = screen_->TopLevels();
    constexpr int kClose = 1063, BM_CLICK_ = 0xF5;
    Automate(kClose, BM_CLICK_);
    const std::string told =
        halvio_->WaitFor("ShowMessageBox: Halvio: Another program changed Halvio\u2122's table files", 60000, &at_);
    ASSERT_FALSE(told.empty()) << "the user was not told";
    const auto kept = FilesStarting(Tables(), "TrackTable.VTB.outside-");
    ASSERT_EQ(kept.size(), 1u) << "the other program's file was not kept aside";
    EXPECT_FALSE(halvio_->WaitFor("'" + vtb.string() + "' is kept as '" + kept[0].string() + "'.", 10000, nullptr).empty());
    EXPECT_NE(told.find("Nothing was deleted."), std::string::npos) << told;
    AnswerBox(shown, before, std::string("told-") + (how[0] == 'c' ? "copied" : "renamed"));
    if (HasFailure()) return;
    EXPECT_EQ(halvio_->Wait(60000), 0) << "the program did not end once the message was answered";
    Forget();
    EXPECT_TRUE(ReadFileBytes(kept[0]) == other) << "the kept file is not the other program's byte for byte";
    const std::string tracks = Dump("TrackTable");
    EXPECT_NE(tracks.find("/music/song1500.mp3"), std::string::npos) << "the program's own tracks were not saved";
    EXPECT_EQ(tracks.find("/elsewhere/"), std::string::npos);

    // The next start loads the program's tracks, says nothing, and its exit writes its own file.
    StartProgram();
    if (HasFatalFailure()) return;
    CloseProgram();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(halvio_->WaitFor("Another program changed", 10, nullptr).empty()) << "told again";
    Forget();
    EXPECT_EQ(FilesStarting(Tables(), "TrackTable.VTB.outside-"), kept);
    EXPECT_TRUE(ReadFileBytes(kept[0]) == other);
    EXPECT_NE(Dump("TrackTable").find("/music/song1500.mp3"), std::string::npos);
  }
}

// The track table replaced while the program runs, then a file handed over is imported: the
// save of the import keeps the other program's file aside and the message stands in front of
// the main window at once; the import and every track of the program are stored, and the exit,
// whose save meets the program's own file, says nothing more.
TEST_F(OutsideWrites, AFileReplacedBeforeAnImportIsToldWhileTheProgramRuns) {
  const std::string other = Tracks(3, "/elsewhere");
  WriteFileBytes(Tables() / "TrackTable.VTB", Tracks(1500, "/music"));
  const fs::path wav = dir_ / "music" / "late.wav";
  MakeWav(wav, 2);
  if (HasFatalFailure()) return;
  StartRadioAndMonitor();
  if (HasFatalFailure()) return;
  StartProgram();
  if (HasFatalFailure()) return;
  WriteFileBytes(Tables() / "copy", other);
  fs::rename(Tables() / "copy", Tables() / "TrackTable.VTB");
  const QImage before = screen_->Grab();
  const auto shown = screen_->TopLevels();
  auto second = e2e::StartHalvio({wav.string()});
  ASSERT_EQ(second->Wait(30000), 0) << "the second start did not hand its file over within 30 s";
  ASSERT_FALSE(halvio_->WaitFor("ShowMessageBox: Halvio: Another program changed", 60000, &at_).empty())
      << "the user was not told";
  AnswerBox(shown, before, "told-running");
  if (HasFailure()) return;
  const auto kept = FilesStarting(Tables(), "TrackTable.VTB.outside-");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(ReadFileBytes(kept[0]) == other);
  CloseProgram();
  if (HasFatalFailure()) return;
  EXPECT_EQ(FilesStarting(Tables(), "TrackTable.VTB.outside-"), kept);
  const std::string tracks = Dump("TrackTable");
  EXPECT_NE(tracks.find("/music/song1500.mp3"), std::string::npos);
  EXPECT_NE(tracks.find(wav.string()), std::string::npos) << "the imported file was not stored";
  EXPECT_EQ(tracks.find("/elsewhere/"), std::string::npos);
}

// librarytool's commands that write refuse while the program runs with the folder, say why,
// end non-zero and change nothing; once the program has ended, or was killed, they work.
TEST_F(OutsideWrites, LibrarytoolRefusesWhileTheProgramHoldsTheFolder) {
  ASSERT_EQ(Tool({"resave", Prog()}).first, 0);
  const std::string kept = (Tables() / "TrackTable.VTB.damaged-20260101-000000").string();
  StartRadioAndMonitor();
  if (HasFatalFailure()) return;
  StartProgram();
  if (HasFatalFailure()) return;
  const auto stored = Snapshot(Tables());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"resave", Prog()}, {"restore", Prog()}, {"restore", Prog(), kept}}) {
    SCOPED_TRACE(args[0] + (args.size() > 2 ? " KEPT" : ""));
    const auto [exit, said] = Tool(args);
    EXPECT_EQ(exit, 3) << said;
    EXPECT_NE(said.find("Halvio is running with " + Prog() + " (it holds " + Prog() + "/Tables)"), std::string::npos)
        << said;
    EXPECT_NE(said.find("nothing was changed"), std::string::npos) << said;
    EXPECT_EQ(Snapshot(Tables()), stored) << "a file of the Tables folder changed";
  }
  // Reading is no writing.
  EXPECT_EQ(Tool({"check", Prog()}).first, 0);
  CloseProgram();
  if (HasFatalFailure()) return;
  Forget();
  const auto [afterExit, saidAfterExit] = Tool({"resave", Prog()});
  EXPECT_EQ(afterExit, 0) << saidAfterExit;

  StartProgram();
  if (HasFatalFailure()) return;
  EXPECT_EQ(Tool({"resave", Prog()}).first, 3);
  halvio_->Kill(SIGKILL);
  ASSERT_EQ(halvio_->Wait(10000), 128 + SIGKILL);
  Forget();
  const auto [afterKill, saidAfterKill] = Tool({"resave", Prog()});
  EXPECT_EQ(afterKill, 0) << "the killed program's hold outlived it: " << saidAfterKill;
  // And the program starts on the folder again.
  StartProgram();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(halvio_->WaitFor("another program holds", 10, nullptr).empty());
  CloseProgram();
}

}  // namespace program
