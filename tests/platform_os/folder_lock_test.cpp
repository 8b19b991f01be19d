#include "platform/os/FileLock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "TempDir.h"
#include "tests/support/ChildWait.h"

using platform::FolderLock;
using State = FolderLock::State;

namespace {

// A child process that takes the folder's lock, says so through the pipe and then waits;
// `then` runs in it once the lock is held (it ends the child's part when it returns).
pid_t HoldInChild(const std::string& folder, void (*then)() = nullptr) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    FolderLock lock(folder);
    const char said = lock.TryTake() == State::Held ? 'y' : 'n';
    if (write(ready[1], &said, 1) != 1) _exit(2);
    if (then) then();
    else pause();
    _exit(0);
  }
  close(ready[1]);
  char said = 0;
  const bool held = read(ready[0], &said, 1) == 1 && said == 'y';
  close(ready[0]);
  EXPECT_TRUE(held) << "the child did not take the lock";
  return pid;
}

// Where the holder below tells the id of the program it started.
std::string g_sleeperPidFile;

// Starts a program that outlives the holder (its output not tied to the test's), then the
// holder ends.
void StartSleeperAndEnd() {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
    execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  FILE* f = fopen(g_sleeperPidFile.c_str(), "w");
  if (f) {
    fprintf(f, "%d\n", static_cast<int>(pid));
    fclose(f);
  }
}

}  // namespace

TEST(FolderLock, OneHolderAtATimeAndReleasedOnDestruction) {
  TempDir dir;
  const std::string folder = dir / "Tables";
  std::filesystem::create_directories(folder);
  {
    FolderLock first(folder), second(folder);
    EXPECT_EQ(first.TryTake(), State::Held);
    EXPECT_EQ(first.TryTake(), State::Held);  // held already
    EXPECT_EQ(second.TryTake(), State::Busy);
    EXPECT_EQ(second.Take(150), State::Busy);
    first.Release();
    EXPECT_EQ(second.TryTake(), State::Held);
  }
  FolderLock again(folder);
  EXPECT_EQ(again.TryTake(), State::Held);
  // Nothing is left in the folder.
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  FolderLock missing(dir / "none");
  EXPECT_EQ(missing.TryTake(), State::Failed);
  EXPECT_NE(missing.Error().find("none"), std::string::npos);
}

// Another process's lock: busy while it runs, free the moment it is killed; a program the
// holder started does not keep it once the holder is gone.
TEST(FolderLock, AKilledHolderLetsGoAndWhatItStartedHoldsNothing) {
  TempDir dir;
  const std::string folder = dir / "Tables";
  std::filesystem::create_directories(folder);
  const pid_t holder = HoldInChild(folder);
  ASSERT_GT(holder, 0);
  FolderLock mine(folder);
  EXPECT_EQ(mine.TryTake(), State::Busy);
  kill(holder, SIGKILL);
  const int status = testsupport::WaitChild(holder, 10000, "the holder");
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(mine.Take(5000), State::Held);
  mine.Release();

  g_sleeperPidFile = dir / "sleeper.pid";
  const pid_t starter = HoldInChild(folder, StartSleeperAndEnd);
  ASSERT_GT(starter, 0);
  EXPECT_EQ(testsupport::WaitChild(starter, 10000, "the holder that starts a program"), 0);
  int sleeper = 0;
  if (FILE* f = fopen(g_sleeperPidFile.c_str(), "r")) {
    if (fscanf(f, "%d", &sleeper) != 1) sleeper = 0;
    fclose(f);
  }
  ASSERT_GT(sleeper, 0) << "the holder started no program";
  EXPECT_EQ(kill(sleeper, 0), 0) << "the program the holder started has ended already";
  EXPECT_EQ(mine.Take(5000), State::Held) << "a program the holder started kept its lock";
  kill(sleeper, SIGKILL);
}
