/*
 * Checks where the platform folders come from: three environment variables move the runtime,
 * config and state folders under a temporary base, and the runtime folder must also exist with
 * owner-only access.
 */
#include "platform/core/Folders.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

TEST(Folders, OverridesAreHonouredAndRuntimeFolderIsPrivate) {
  // The process id keeps runs that share the temporary folder apart.
  fs::path base = fs::temp_directory_path() / ("halvio-folders-" + std::to_string(getpid()));
  fs::remove_all(base);
  setenv("HALVIO_RUNTIME_DIR", (base / "run").c_str(), 1);
  setenv("HALVIO_CONFIG_DIR", (base / "cfg").c_str(), 1);
  setenv("HALVIO_STATE_DIR", (base / "state").c_str(), 1);
  EXPECT_EQ(platform::RuntimeDir(), (base / "run").string());
  EXPECT_EQ(platform::ConfigDir(), (base / "cfg").string());
  EXPECT_EQ(platform::StateDir(), (base / "state").string());
  struct stat st {};
  ASSERT_EQ(stat((base / "run").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A world-open runtime folder is closed again before use.
  chmod((base / "run").c_str(), 0777);
  // This call is the step under test: it must put the mode back to 0700, which the next stat
  // reads.
  EXPECT_FALSE(platform::RuntimeDir().empty());
  ASSERT_EQ(stat((base / "run").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  fs::remove_all(base);
}

TEST(Folders, ProgramDirIsTheExecutablesFolder) {
  unsetenv("HALVIO_PROGRAM_DIR");
  EXPECT_EQ(fs::path(platform::ProgramDir()), fs::canonical("/proc/self/exe").parent_path());
}
