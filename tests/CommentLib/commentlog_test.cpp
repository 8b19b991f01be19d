/*
 * Checks the comment log's file handling and its behaviour under threads. Each test works in its
 * own temporary directory and compares the file's bytes with what was written. The free function
 * CommentLogPrintf reaches whichever log is current, so the first test follows that pointer from
 * open to close.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "CommentLog.h"
#include "tests/Baselib/TempDir.h"
#include "tests/support/BoundedThread.h"

namespace {

TEST(CommentLogTest, OpenStartsEmptyAndWritesAppend) {
  TempDir dir;
  std::string path = dir / "Halvio.CLG";
  WriteAll(path, "old run");
  CommentLog log;
  EXPECT_EQ(log.Open(path.c_str()), 0);
  // Opening removes the old file, and the new one appears only with the first write.
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(CommentLog::Current(), &log);
  log.Write("a");
  log.Write("b");
  EXPECT_EQ(ReadAll(path), "ab");
  log.Printf("%d-%s\n", 7, "x");
  CommentLogPrintf("via %s\n", "pointer");
  EXPECT_EQ(ReadAll(path), "ab7-x\nvia pointer\n");
  log.Close();
  EXPECT_EQ(CommentLog::Current(), nullptr);
  CommentLogPrintf("nowhere\n");  // no log open: nothing happens
  log.Write("after close");
  EXPECT_EQ(ReadAll(path), "ab7-x\nvia pointer\n");
}

TEST(CommentLogTest, CommentPrintfNeverMakesAFile) {
  TempDir dir;
  // The working directory becomes the empty temporary one, so a file made under a relative name
  // would show up there.
  ChangeDir cd(dir.path);
  CommentPrintf("trace %d\n", 1);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

TEST(CommentLogTest, LinesOfThreadsDoNotInterleave) {
  TempDir dir;
  std::string path = dir / "m.CLG";
  {
    // The threads borrow this log by reference, so they are joined before the scope ends and
    // destroys it.
    CommentLog log;
    log.Open(path.c_str());
    std::vector<testsupport::BoundedThread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&log, t] {
        for (int i = 0; i < 50; ++i) log.Printf("thread %d line %d ..........................\n", t, i);
      });
    for (auto& th : threads) th.Join("a thread writing its 50 lines");
  }
  std::string text = ReadAll(path);
  int lines = 0;
  for (std::size_t pos = 0; (pos = text.find('\n', pos)) != std::string::npos; ++pos) ++lines;
  // 4 threads times 50 lines.
  EXPECT_EQ(lines, 200);
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    EXPECT_EQ(line.rfind("thread ", 0), 0u) << line;
    EXPECT_EQ(line.substr(line.size() - 10), "..........") << line;
    start = end + 1;
  }
}

}  // namespace
