// Every test program runs in folders of its own and may write nowhere else: not in the user's
// home or XDG folders. Writes there are refused, so that a whole run leaves nothing behind in
// them; the shared /tmp only a virtual X server's sockets may reach.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Tries to make a file in `folder`; the errno of the refusal, or 0 when it was made (and
// removed again).
int TryWrite(const std::string& folder) {
  const std::string path = folder + "/halvio-sandbox-probe-" + std::to_string(getpid());
  const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  close(fd);
  unlink(path.c_str());
  return 0;
}

TEST(Sandbox, HomeXdgAndTemporaryFoldersAreTheTestsOwn) {
  const std::string own = Env("HALVIO_TEST_SANDBOX");
  ASSERT_FALSE(own.empty()) << "the test runs outside the sandbox";
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                           "XDG_RUNTIME_DIR", "TMPDIR"}) {
    const std::string value = Env(name);
    EXPECT_EQ(value.rfind(own + "/", 0), 0u) << name << "=" << value;
    EXPECT_TRUE(std::filesystem::is_directory(value)) << name;
    EXPECT_EQ(TryWrite(value), 0) << name;
  }
  EXPECT_EQ(std::filesystem::temp_directory_path().string(), Env("TMPDIR"));
  const passwd* user = getpwuid(getuid());
  ASSERT_NE(user, nullptr);
  EXPECT_NE(Env("HOME"), user->pw_dir);
}

// Whether `folder` lies in one of the folders the sandbox lets the program write to.
bool Writable(const std::string& folder) {
  const std::filesystem::path path = std::filesystem::weakly_canonical(folder);
  const std::string list = Env("HALVIO_TEST_WRITABLE");
  for (std::size_t at = 0; at < list.size();) {
    std::size_t end = list.find('\n', at);
    if (end == std::string::npos) end = list.size();
    const std::filesystem::path allowed = std::filesystem::weakly_canonical(list.substr(at, end - at));
    const auto [mismatch, rest] = std::mismatch(allowed.begin(), allowed.end(), path.begin(), path.end());
    if (mismatch == allowed.end()) return true;
    at = end + 1;
  }
  return false;
}

TEST(Sandbox, WritesOutsideTheRunsFoldersAreRefused) {
  if (Env("HALVIO_TEST_GUARD") != "landlock") GTEST_SKIP() << "this kernel cannot refuse writes (no Landlock)";
  ASSERT_FALSE(Env("HALVIO_TEST_WRITABLE").empty()) << "the sandbox names no writable folder";
  const passwd* user = getpwuid(getuid());
  ASSERT_NE(user, nullptr);
  const std::string home = user->pw_dir;
  // The checkout itself is refused only where it lies outside the writable folders: a clone
  // below /tmp is writable as /tmp is; its build tree always is.
  EXPECT_TRUE(Writable(Env("HALVIO_TEST_BIN_DIR")));
  EXPECT_EQ(TryWrite(Env("HALVIO_TEST_BIN_DIR")), 0);
  for (const std::string& folder : {home, home + "/.config", home + "/.local/share", home + "/.cache",
                                    home + "/.local/state", std::string("/var/tmp"), Env("HALVIO_SOURCE_DIR")}) {
    if (folder.empty() || !std::filesystem::is_directory(folder)) continue;
    if (Writable(folder)) {
      EXPECT_EQ(TryWrite(folder), 0) << folder;
      continue;
    }
    EXPECT_EQ(TryWrite(folder), EACCES) << folder;
  }
  const std::string dir = home + "/.halvio-sandbox-probe-" + std::to_string(getpid());
  EXPECT_NE(mkdir(dir.c_str(), 0700), 0);
  EXPECT_EQ(errno, EACCES);
}

}  // namespace
