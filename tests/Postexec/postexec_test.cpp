/*
 * Starts the real Postexec program and judges it by what a probe command leaves behind: a record
 * telling whether a marker file existed and which arguments arrived. The first test puts a starter
 * process in between, which creates the marker just before it exits, so the record shows the order
 * of the two. The other tests name a parent through HALVIO_POSTEXEC_PARENT for which Postexec must
 * not wait.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/Baselib/TempDir.h"
#include "platform/os/Process.h"
#include "tests/support/ChildWait.h"

extern char** environ;

namespace {

// The variable overrides the folder built in at compile time; unset and empty count alike.
std::string Bin(const char* var, const char* name) {
  const char* dir = std::getenv(var);
  if (!dir || !*dir) dir = std::string(var) == "HALVIO_BIN_DIR" ? HALVIO_BIN_DEFAULT : HALVIO_TEST_BIN_DEFAULT;
  return std::string(dir) + "/" + name;
}

// Waits (as a safety net, up to 20 s) until the file holds a whole record.
std::string AwaitRecord(const std::string& file) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string data;
  while (std::chrono::steady_clock::now() < deadline) {
    data = ReadAll(file);
    // The newline is the last byte the probe writes, so it marks a whole record. On timeout the
    // partial or empty data is returned and the caller's comparison fails.
    if (!data.empty() && data.back() == '\n') break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return data;
}

// Mirrors the probe's output: "before" with {"x y"} gives before, NUL, x y, NUL, newline.
std::string Record(const std::string& state, const std::vector<std::string>& args) {
  std::string rec = state + '\0';
  for (const auto& a : args) rec += a + '\0';
  return rec + '\n';
}

const std::vector<std::string> kArgs = {"two words", "\"quoted\"", "it's", "$HOME;rm -rf x", "", "back\\slash *"};

TEST(PostexecTest, RunsTheCommandOnceAfterTheStarterEnded) {
  TempDir dir;
  std::string out = dir / "probe.out", marker = dir / "starter.ended";
  std::vector<std::string> argv = {Bin("HALVIO_TEST_BIN_DIR", "postexec_starter"), marker,
                                   Bin("HALVIO_BIN_DIR", "Postexec"), Bin("HALVIO_TEST_BIN_DIR", "postexec_probe"),
                                   out, marker};
  argv.insert(argv.end(), kArgs.begin(), kArgs.end());

  int in[2], fromStarter[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(fromStarter), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromStarter[1], 1);
  // The child has to drop its copy of the write end, or its standard input would never reach end
  // of file and it would wait forever.
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, fromStarter[0]);
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  pid_t starter = -1;
  ASSERT_EQ(posix_spawn(&starter, cargv[0], &actions, nullptr, cargv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(fromStarter[1]);

  std::string pidText;
  char c;
  while (read(fromStarter[0], &c, 1) == 1 && c != '\n') pidText += c;
  close(fromStarter[0]);
  pid_t postexec = std::atoi(pidText.c_str());
  ASSERT_GT(postexec, 0);
  // The starter still blocks on its standard input here, so Postexec has to be alive and the probe
  // not yet run.
  EXPECT_TRUE(platform::ProcessRunning(postexec));
  EXPECT_FALSE(std::filesystem::exists(out));

  close(in[1]);  // the starter ends now
  testsupport::WaitChild(starter, 20000, "the starter program");
  ASSERT_TRUE(platform::WaitForProcess(postexec, 20000));
  EXPECT_EQ(AwaitRecord(out), Record("after", kArgs));
}

TEST(PostexecTest, ParentAlreadyEndedRunsAtOnce) {
  TempDir dir;
  std::string out = dir / "probe.out";
  // A starter that has ended before Postexec looks for it.
  pid_t gone = platform::StartProcess({"true"});
  ASSERT_GT(gone, 0);
  ASSERT_TRUE(platform::WaitForProcess(gone, 20000));
  setenv("HALVIO_POSTEXEC_PARENT", std::to_string(gone).c_str(), 1);
  std::vector<std::string> argv = {Bin("HALVIO_BIN_DIR", "Postexec"), Bin("HALVIO_TEST_BIN_DIR", "postexec_probe"), out,
                                   dir / "no-marker", "x y"};
  pid_t postexec = platform::StartProcess(argv);
  // Removed right after the start so that later tests in this process do not inherit it.
  unsetenv("HALVIO_POSTEXEC_PARENT");
  ASSERT_GT(postexec, 0);
  int code = -1;
  ASSERT_TRUE(platform::WaitForProcess(postexec, 20000, &code));  // we are still alive: no waiting on us
  EXPECT_EQ(code, 0);
  EXPECT_EQ(AwaitRecord(out), Record("before", {"x y"}));
}

TEST(PostexecTest, EmptyCommandLineOrBadProgramStillExitsZero) {
  // The named parent is not Postexec's parent, so it counts as ended and nothing waits.
  setenv("HALVIO_POSTEXEC_PARENT", "1", 1);
  pid_t a = platform::StartProcess({Bin("HALVIO_BIN_DIR", "Postexec")});
  pid_t b = platform::StartProcess({Bin("HALVIO_BIN_DIR", "Postexec"), "/no/such/program", "arg"});
  unsetenv("HALVIO_POSTEXEC_PARENT");
  // Starting at -1 keeps an exit code that was never filled in from passing as 0.
  int ca = -1, cb = -1;
  ASSERT_TRUE(platform::WaitForProcess(a, 20000, &ca));
  ASSERT_TRUE(platform::WaitForProcess(b, 20000, &cb));
  EXPECT_EQ(ca, 0);
  EXPECT_EQ(cb, 0);
}

}  // namespace
