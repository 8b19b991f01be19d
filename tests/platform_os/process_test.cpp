#include "platform/os/Process.h"

#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <unistd.h>

TEST(Process, StartsWithArgumentVectorAndReportsExitCode) {
  // The argument reaches the program as one word: no shell ever sees it.
  pid_t pid = platform::StartProcess({"sh", "-c", "exit $#", "x", "a b; exit 9"});
  ASSERT_GT(pid, 0);
  int code = -1;
  EXPECT_TRUE(platform::WaitForProcess(pid, 5000, &code));
  EXPECT_EQ(code, 1);
  EXPECT_FALSE(platform::ProcessRunning(pid));

  std::string error;
  EXPECT_EQ(platform::StartProcess({"/nonexistent/program"}, {}, &error), -1);
  EXPECT_NE(error.find("/nonexistent/program"), std::string::npos);
}

TEST(Process, WaitTimesOutOnARunningProcessAndSeesItEnd) {
  pid_t pid = platform::StartProcess({"sleep", "30"});
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(platform::ProcessRunning(pid));
  EXPECT_EQ(platform::ParentProcess(pid), getpid());
  EXPECT_FALSE(platform::WaitForProcess(pid, 50));
  kill(pid, SIGTERM);
  int code = 0;
  EXPECT_TRUE(platform::WaitForProcess(pid, 5000, &code));
  EXPECT_EQ(code, 128 + SIGTERM);
}

TEST(Process, UuidsAreVersion4AndDistinct) {
  std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string u = platform::NewUuid();
    EXPECT_TRUE(std::regex_match(u, form)) << u;
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 100u);
}
