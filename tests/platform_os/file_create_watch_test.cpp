#include "platform/os/FileCreateWatch.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/TestFolder.h"

namespace {

// A listening socket bound at `path`; -1 when it can't be made.
int BoundSocket(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0)) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// A program publishes its receiver as a socket bound under a passing name and moved into place:
// the move is what a watch of the folder reports; a socket that only appears is not reported.
TEST(FileCreateWatch, ReportsASocketMovedIntoTheFolder) {
  const std::string dir = testsupport::MakeTestFolder("fcwatch");
  ASSERT_FALSE(dir.empty());
  std::filesystem::create_directory(dir + "/sub");
  std::mutex lock;
  std::condition_variable cv;
  std::vector<std::string> seen;
  platform::FileCreateWatch watch;
  ASSERT_TRUE(watch.Start({dir}, [&](const std::string& path) {
    std::lock_guard hold(lock);
    seen.push_back(path);
    cv.notify_all();
  }, 1));

  const int inPlace = BoundSocket(dir + "/only-bound.sock");
  const int pending = BoundSocket(dir + "/receiver.new");
  ASSERT_GE(inPlace, 0);
  ASSERT_GE(pending, 0);
  // Below the one folder asked for: not watched.
  std::FILE* below = std::fopen((dir + "/sub/file.txt").c_str(), "w");
  ASSERT_NE(below, nullptr);
  std::fclose(below);
  ASSERT_EQ(std::rename((dir + "/receiver.new").c_str(), (dir + "/receiver.sock").c_str()), 0);

  std::unique_lock hold(lock);
  // Events come in order: once the move is reported, anything earlier would have been too.
  EXPECT_TRUE(cv.wait_for(hold, std::chrono::seconds(10), [&] { return !seen.empty(); }))
      << "the socket moved into the folder was not reported within 10 s";
  EXPECT_EQ(seen, std::vector<std::string>{dir + "/receiver.sock"});
  hold.unlock();
  watch.Stop();
  close(inPlace);
  close(pending);
  std::filesystem::remove_all(dir);
}
