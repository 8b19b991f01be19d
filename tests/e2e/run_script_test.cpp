// scripts/run --radio-emulator as the README gives it, run twice in a row: each run reaches
// its own radio at once, and leaves no program of its own behind when it ends.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tests/e2e/ShellRig.h"

namespace e2e {

namespace {

class RunScript : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    const char* source = std::getenv("HALVIO_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    script_ = (fs::path(source) / "scripts" / "run").string();
    // As a user runs it: without the programs' trace output, which changes their timing.
    unsetenv("HALVIO_DEBUG");
    setenv("HALVIO_RUN_NO_BUILD", "1", 1);
    setenv("HALVIO_BUILD_DIR", (fs::path(Bin("")) / "..").lexically_normal().c_str(), 1);
  }
  void TearDown() override {
    run_.reset();
    for (const char* name : {"Halvio", "radio-emulator"})
      for (pid_t p : ProgramsOfThisTest(name)) kill(p, SIGKILL);
    ShellFixture::TearDown();
    unsetenv("HALVIO_RUN_NO_BUILD");
    unsetenv("HALVIO_BUILD_DIR");
  }

  // The monitor's answer on whether the radio is connected, and on which port; empty when no
  // monitor answers yet. Read once linkctl has ended: one that finds no monitor prints no
  // result, and waiting on for one would make every early question cost the whole wait.
  static std::string ConnectedType() {
    Proc ask(Bin("linkctl"), {"send", "VelkMiniApp", "VM_GetConnectedType", "--timeout", "2000"}, true);
    std::string answer;
    for (const std::string& line : ask.Output(5000))
      if (line.rfind("result", 0) == 0) answer = line;
    ask.Wait(5000);
    return answer;
  }

  // One run, started as a user starts it: the radio is to be connected soon after the
  // emulator's start (not left to a monitor of an earlier run), and the run's programs end with it.
  void Run(int number) {
    SCOPED_TRACE("run " + std::to_string(number));
    run_ = std::make_unique<Proc>("/bin/sh", std::vector<std::string>{"-c", "exec \"$0\" \"$@\" 2>&1", script_, "--radio-emulator"});
    ASSERT_FALSE(run_->WaitFor("run: radio emulator on /dev/", 30000).empty()) << "the run started no emulator";
    const auto started = std::chrono::steady_clock::now();
    const std::string connected = "result " + std::to_string((3 << 16) | 1);
    std::string answer;
    while (std::chrono::steady_clock::now() - started < std::chrono::seconds(10)) {
      if ((answer = ConnectedType()) == connected) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(answer, connected) << "the radio was not connected 10 s after the emulator started";
    std::printf("run %d: the radio was connected %lld ms after the emulator started\n", number, static_cast<long long>(took));
    EXPECT_LT(took, 3000) << "the radio was connected only " << took << " ms after the emulator started";

    // The user closes the program; the run ends, and everything it started with it.
    std::vector<pid_t> halvio;
    for (int i = 0; i < 600 && halvio.empty(); ++i) {
      halvio = ChildrenNamed(run_->pid(), "Halvio");
      if (halvio.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(halvio.size(), 1u) << "the run started no main program";
    bool up = false;
    const auto asked = std::chrono::steady_clock::now();
    while (!up && std::chrono::steady_clock::now() - asked < std::chrono::seconds(60)) {
      Proc ping(Bin("linkctl"), {"send", "VelkHalvio", "VM_GetConnectedType", "--ping", "--timeout", "2000"}, true);
      up = ping.Wait(10000) == 0;
      if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(up) << "the main program did not answer on the message link within 60 s";
    kill(halvio[0], SIGTERM);
    EXPECT_GE(run_->Wait(30000), 0) << "the run did not end with its program";
    EXPECT_TRUE(NoneLeft("HalvioMonitor")) << "the run left its tray monitor running";
    EXPECT_TRUE(NoneLeft("radio-emulator")) << "the run left its radio emulator running";
  }

  std::string script_;
  std::unique_ptr<Proc> run_;
};

TEST_F(RunScript, TwoRunsInARowEachConnectTheirRadioAtOnce) {
  Run(1);
  if (HasFatalFailure()) return;
  Run(2);
}

}  // namespace

}  // namespace e2e
