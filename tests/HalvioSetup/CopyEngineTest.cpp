// The copy engine on real folders: progress posts and their scale, aborts, failures with
// their texts, program files checked against the manifest, and the music that stays.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "HalvioSetup/DirCopy.h"
#include "HalvioSetup/Journal.h"
#include "InstallRecord.h"
#include "SetupTestUtil.h"
#include "tests/support/ChildWait.h"

using namespace setuptest;

namespace {

// Lies above WM_USER (0x0400), in the range left to private messages. The sink and the engine must
// be given the same number.
constexpr UINT kMsg = 0x0800;

// Each test works in its own temporary root. Only src exists at the start; dst is left for the
// engine or the test to make. In the posts, w is 0 when a file starts, 1 for progress and 2 at the
// end, where l holds the HRESULT.
class CopyEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    root = MakeTempDir("copy");
    src = root / "src";
    dst = root / "dst";
    fs::create_directories(src);
  }
  void TearDown() override {
    std::error_code ec;
    // Errors go to ec, so a failed clean-up does not throw out of TearDown.
    fs::permissions(root, fs::perms::owner_all, ec);
    fs::remove_all(root, ec);
  }
  // Runs the engine over src -> dst and returns the posts.
  std::vector<Posted> Run(int scale = 100, const std::function<void(CDirCopy&)>& prepare = {}) {
    MessageSink sink(kMsg);
    CDirCopy copy;
    copy.Init(sink.hwnd, kMsg);
    // The text lands in the fixture and outlives the engine. Run does not clear it, so a test with
    // several runs clears it in between.
    copy.m_errorText = &error;
    copy.m_scale = scale;
    copy.AddTree(src.string(), dst.string(), kCopyProgramFiles);
    // Runs after the list is made and before the copying starts, so a test can reorder the
    // entries, set hooks, load a manifest or delete a source that is already listed.
    if (prepare) prepare(copy);
    EXPECT_EQ(copy.Start(), 0);
    EXPECT_TRUE(sink.WaitFor([&] { return sink.Ended(); }));
    // 1 stands for no post at all. It is neither 0 nor negative, so it passes neither a check for
    // success nor one for failure.
    result = sink.posts.empty() ? 1 : static_cast<HRESULT>(sink.posts.back().l);
    return sink.posts;
  }
  static std::vector<LPARAM> Progress(const std::vector<Posted>& posts) {
    std::vector<LPARAM> out;
    for (const auto& p : posts)
      if (p.w == 1) out.push_back(p.l);
    return out;
  }
  // Writes lines of hash, two spaces and path relative to src, for what src holds at this moment.
  // A test that wants a mismatch must therefore change src after this call.
  void Manifest(const fs::path& file) {
    std::string text;
    for (auto& e : fs::recursive_directory_iterator(src))
      if (e.is_regular_file()) text += Sha256OfFile(e.path().string()) + "  " + fs::relative(e.path(), src).string() + "\n";
    WriteFile(file, text);
  }
  fs::path root, src, dst;
  std::string error;
  HRESULT result = 1;
};

TEST_F(CopyEngine, ProgressPostsFollowTheBlocksAndEndAtTheScale) {
  // Progress is scale * bytes done / total, rounded down, posted after each read of up to 131072
  // bytes. For 131082 bytes at scale 80 the first block gives 80 * 131072 / 131082 = 79, and the
  // last 10 bytes give 80.
  struct Case {
    std::size_t size;
    int scale;
    std::vector<LPARAM> expected;
  } cases[] = {
      {131072, 100, {100, 100}},        // after the last full block, and after the empty read
      {131072 + 10, 80, {79, 80}},      // the scale of a run that leaves room for the integration
      {10, 100, {100}},                 // one post at the end of a short file
      {0, 80, {80}},                    // nothing to copy at all: the scale at once
  };
  for (const auto& c : cases) {
    fs::remove_all(src);
    fs::remove_all(dst);
    WriteFile(src / "a.bin", std::string(c.size, 'x'));
    const auto posts = Run(c.scale);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Progress(posts), c.expected) << c.size;
    ASSERT_GE(posts.size(), 2u);
    EXPECT_EQ(posts.front().w, 0u);  // the file's start comes first
    EXPECT_EQ(ReadFile(dst / "a.bin"), std::string(c.size, 'x'));
  }
}

// src exists but is empty, so there is no entry to start. This differs from a list holding one
// empty file, which does post the scale.
TEST_F(CopyEngine, EmptyListEndsAtOnceWithoutProgress) {
  const auto posts = Run();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].w, 2u);
  EXPECT_EQ(posts[0].l, 0);
}

TEST_F(CopyEngine, TreesAreCopiedWithTimesAndReplaceReadOnlyFiles) {
  WriteFile(src / "Data" / "deep" / "x.dat", "new");
  WriteFile(src / "top.txt", "top");
  // The two values are access and modification time. They lie far in the past, so a copy that took
  // the current time would show.
  struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ::utimensat(AT_FDCWD, (src / "top.txt").c_str(), old, 0);
  WriteFile(dst / "Data" / "deep" / "x.dat", "old");
  // For a user other than root this file cannot be opened for writing, so the copy has to replace
  // it rather than write into it.
  fs::permissions(dst / "Data" / "deep" / "x.dat", fs::perms::owner_read);
  Run();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadFile(dst / "Data" / "deep" / "x.dat"), "new");
  struct stat st {};
  ASSERT_EQ(::stat((dst / "top.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  // No temporary file is left beside the results.
  for (auto& e : fs::recursive_directory_iterator(dst)) EXPECT_EQ(e.path().filename().string().find(".setup-"), std::string::npos);
}

TEST_F(CopyEngine, AbortMidFileEndsThatFileAndStartsNoOther) {
  // 1 << 20 bytes are eight blocks of 131072. The hook below aborts after the first, with seven
  // still to come.
  WriteFile(src / "big.bin", std::string(1 << 20, 'b'));
  WriteFile(src / "zz-second.bin", "second");
  std::vector<std::string> started;
  const auto posts = Run(100, [&](CDirCopy& copy) {
    // Sorted so that the big file goes first.
    std::sort(copy.m_entries.begin(), copy.m_entries.end(), [](auto& a, auto& b) { return a.source < b.source; });
    copy.m_beforeFile = [&](std::size_t, const CDirCopyEntry& e) { started.push_back(e.destination); };
    copy.m_afterBlock = [&copy](const CDirCopyEntry&, std::uint64_t written) {
      if (written >= 131072) copy.Abort();
    };
  });
  EXPECT_EQ(result, E_ABORT);
  EXPECT_EQ(started.size(), 1u);
  EXPECT_FALSE(fs::exists(dst / "big.bin"));
  EXPECT_FALSE(fs::exists(dst / "zz-second.bin"));
  // Stricter than the two checks above: a temporary file under another name would fail here as
  // well.
  EXPECT_TRUE(fs::is_empty(dst));
}

TEST_F(CopyEngine, FailuresCarryTheirTextsAndLeaveNothing) {
  WriteFile(src / "a.txt", "a");
  // The destination folder cannot be made: a file stands in its place.
  WriteFile(dst, "not a folder");
  Run();
  EXPECT_LT(result, 0);
  EXPECT_NE(error.find("There was an error writing to the following file:\r\n    " + (dst / "a.txt").string()),
            std::string::npos)
      << error;
  EXPECT_EQ(ReadFile(dst), "not a folder");
  // Clears the way for the second half, where the destination folder can be made and only the
  // source is at fault.
  fs::remove(dst);

  // The source vanished after the list was made.
  error.clear();
  // AddTree has already listed a.txt when this runs, so the engine meets the missing file only
  // while copying.
  Run(100, [&](CDirCopy&) { fs::remove(src / "a.txt"); });
  EXPECT_LT(result, 0);
  EXPECT_NE(error.find("The following file cant be coppied:\r\n    " + (src / "a.txt").string()), std::string::npos) << error;
  EXPECT_TRUE(!fs::exists(dst) || fs::is_empty(dst));
}

TEST_F(CopyEngine, ShortWriteOnAFullDiskIsAWriteError) {
  // A file-size limit stands for a full disk; the engine runs in a child that has it.
  WriteFile(src / "big.bin", std::string(300000, 'q'));
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // By default SIGXFSZ would kill the child. Ignored, it lets the write fail with an error the
    // engine can report.
    std::signal(SIGXFSZ, SIG_IGN);
    // 100000 is below one block of 131072, so not even the first block fits. The limit holds for
    // the whole process, which is why it is set in a child.
    struct rlimit limit {100000, 100000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    CDirCopy copy;
    std::string text;
    copy.m_errorText = &text;
    const HRESULT r = copy.CopyFile((src / "big.bin").string(), (dst / "big.bin").string(), kCopyMusicFiles);
    const bool ok = r == E_FAIL && text.find("There was an error writing") == 0;
    // The child must not return into the test framework, whose TearDown would delete the folder
    // the parent still checks.
    std::_Exit(ok ? 0 : 1);
  }
  const int status = testsupport::WaitChild(pid, 30000, "the copying child");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(fs::is_empty(dst));
}

TEST_F(CopyEngine, AJournalledRunKilledMidFileIsUndoneByTheNextOne) {
  // New files are written in place, replaced ones beside their old copy: a kill in the middle
  // of either leaves nothing that the recovery does not take back.
  WriteFile(dst / "old.tbl", "the old table");
  const auto before = Snapshot(dst);
  const std::string journal = (root / "HalvioSetup.journal").string();
  struct Case {
    const char* name;
    int kind;
  } cases[] = {{"new.tbl", kCopyZipTables}, {"old.tbl", kCopyZipTables}, {"new.mp3", kCopyMusicFiles}};
  for (const Case& c : cases) {
    fs::remove_all(src);
    WriteFile(src / "first.tbl", "whole");
    // 300000 bytes need three blocks, so a kill after the first leaves the file unfinished.
    WriteFile(src / c.name, std::string(300000, 'n'));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      CInstallJournal j(journal);
      CDirCopy copy;
      copy.m_journal = &j;
      if (!j.Open()) std::_Exit(1);
      copy.m_afterBlock = [](const CDirCopyEntry& e, std::uint64_t) {
        // first.tbl is let through, so the journal holds a completed copy as well as the
        // interrupted one, and the recovery must undo both.
        if (fs::path(e.destination).filename() != "first.tbl") ::raise(SIGKILL);
      };
      copy.CopyFile((src / "first.tbl").string(), (dst / "first.tbl").string(), kCopyZipTables);
      copy.CopyFile((src / c.name).string(), (dst / c.name).string(), c.kind);
      // Reached only if the kill never came. A normal exit then fails the WIFSIGNALED check in the
      // parent.
      std::_Exit(1);
    }
    const int status = testsupport::WaitChild(pid, 30000, std::string("the child copying ") + c.name);
    ASSERT_TRUE(WIFSIGNALED(status)) << c.name;
    // Shows that the kill left something behind; without it the comparison after the recovery
    // could pass with nothing to undo.
    EXPECT_NE(Snapshot(dst), before) << c.name;
    EXPECT_TRUE(CInstallJournal::Recover(journal)) << c.name;
    EXPECT_EQ(Snapshot(dst), before) << c.name;
  }
}

TEST_F(CopyEngine, ProgramFilesMustMatchTheManifest) {
  WriteFile(src / "Halvio", "program");
  WriteFile(src / "Data" / "x.Dat", "layout");
  const fs::path manifest = root / "ExeFiles.sha256";
  struct Case {
    const char* what;
    std::function<void()> spoil;
    bool ok;
  } cases[] = {
      {"intact", [] {}, true},
      {"no manifest", [&] { fs::remove(manifest); }, false},
      {"changed file", [&] { WriteFile(src / "Halvio", "planted"); }, false},
      {"unlisted file", [&] { WriteFile(src / "extra", "x"); }, false},
      {"listed file missing", [&] { fs::remove(src / "Data" / "x.Dat"); }, false},
      {"symbolic link", [&] { fs::create_symlink("/etc/passwd", src / "link"); }, false},
  };
  for (const auto& c : cases) {
    fs::remove_all(dst);
    // The manifest is made from the intact tree first and the spoiling follows. The other order
    // would record the spoiled state as the right one.
    Manifest(manifest);
    c.spoil();
    error.clear();
    Run(100, [&](CDirCopy& copy) { copy.LoadManifest(manifest.string(), src.string()); });
    EXPECT_EQ(result == 0, c.ok) << c.what;
    if (!c.ok) {
      EXPECT_EQ(error, kCorruptImageText) << c.what;
      // Halvio itself is intact in four of the five failing cases and must still be absent: one
      // bad entry rejects the program file beside it too.
      EXPECT_FALSE(fs::exists(dst / "Halvio")) << c.what;
    }
    // Puts src back for the next case. Removing a file that is not there is no error, so this fits
    // every case; a deleted manifest is written anew at the top of the loop.
    fs::remove(src / "extra");
    fs::remove(src / "link");
    WriteFile(src / "Halvio", "program");
    WriteFile(src / "Data" / "x.Dat", "layout");
  }
}

TEST_F(CopyEngine, MusicAlreadyThereIsNeverReplacedAndProfilesArePrivate) {
  WriteFile(src / "song.mp3", "new song");
  WriteFile(dst / "song.mp3", "the user's own");
  MessageSink sink(kMsg);
  CDirCopy copy;
  copy.Init(sink.hwnd, kMsg);
  copy.AddTree(src.string(), dst.string(), kCopyMusicFiles);
  // Leaving the user's song alone counts as success, so the result is 0 although nothing was
  // copied.
  ASSERT_EQ(copy.CopyFile(copy.m_entries[0].source, copy.m_entries[0].destination, kCopyMusicFiles), 0);
  EXPECT_EQ(ReadFile(dst / "song.mp3"), "the user's own");

  WriteFile(src / "Halvio.INI", "[General]\r\n");
  // The source is 0744, readable by everyone, so the 0600 expected below cannot come from copying
  // its rights.
  fs::permissions(src / "Halvio.INI", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  ASSERT_EQ(copy.CopyFile((src / "Halvio.INI").string(), (dst / "Halvio.INI").string(), kCopyProgramFiles), 0);
  EXPECT_EQ(fs::status(dst / "Halvio.INI").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(SetAttrib, NullNameThrowsItsRecord) {
  try {
    setAttrib(nullptr, 0);
    FAIL();
  } catch (const ExceptInfo& e) {
    EXPECT_STREQ(e.m_message, "Invalid fileName in call to setAttrib");
    EXPECT_STREQ(e.m_argument, "fileName");
    EXPECT_GT(e.m_line, 0);
    // A copied record must still carry the same file name text.
    ExceptInfo copy(e);
    EXPECT_STREQ(copy.m_file, e.m_file);
  }
}

}  // namespace
