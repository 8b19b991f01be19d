// The radio service program against the radio emulator on a pseudo-terminal.
#include "ServiceFixture.h"

#include <fstream>

#include "RegUtil.h"
#include "platform/os/Process.h"
#include "platform/os/Profile.h"
#include "platform/os/Service.h"
#include "tools/radio-emulator/RadioEmulator.h"

namespace {

constexpr const char* kInstallKey = "Software\\Velk\\Halvio";
constexpr const char* kUsage = "VKRService [-Install] [-Uninstall]\n";

class VkrCommTest : public ServiceWorld {
 protected:
  void SetUp() override {
    ServiceWorld::SetUp();
    ASSERT_TRUE(SUCCEEDED(RegWriteString(HKEY_LOCAL_MACHINE, kInstallKey, nullptr, ProgramDir().c_str())));
    cleanup_ = [] {
      // A service a failed test left running.
      pid_t pid = platform::ServicePid("CVKRService");
      if (pid > 0) {
        ::kill(pid, SIGKILL);
        platform::WaitForProcess(pid, 5000);
      }
    };
  }

  void StartRadio() {
    ASSERT_TRUE(emu_.StartPty());
    std::string profile = ProgramDir() + "/Halvio.INI";
    WritePrivateProfileString("ComPorts", "COM1", emu_.DevicePath().c_str(), profile.c_str());
    WritePrivateProfileString("Communications", "ComPort", "1", profile.c_str());
  }

  RunResult Vkr(std::vector<std::string> args) {
    args.insert(args.begin(), VkrComm());
    return Run(args);
  }

  // Installs with the radio answering; the running service's pid.
  pid_t InstallRunning() {
    StartRadio();
    EXPECT_EQ(Vkr({"-Install"}).out, "Service installed");
    pid_t pid = platform::ServicePid("CVKRService");
    EXPECT_GT(pid, 0);
    EXPECT_TRUE(WaitUntil([&] { return State() == SERVICE_RUNNING; }));
    return pid;
  }

  DWORD State() {
    SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = OpenService(manager, "CVKRService", SERVICE_ALL_ACCESS);
    SERVICE_STATUS status{};
    BOOL ok = service && QueryServiceStatus(service, &status);
    if (service) CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return ok ? status.dwCurrentState : 0;
  }

  radio::RadioEmulator emu_;
};

TEST_F(VkrCommTest, ServiceKeepsTheRadioLinkOpenUntilStopped) {
  StartRadio();
  RunResult r = Vkr({"-Install"});
  EXPECT_EQ(r.out, "Service installed");
  EXPECT_EQ(r.exitCode, 0);
  pid_t pid = platform::ServicePid("CVKRService");
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(WaitUntil([&] { return State() == SERVICE_RUNNING; }));
  EXPECT_TRUE(WaitUntil([&] { return !emu_.Received().empty(); }));

  // With the radio answering, the service outlives the 5 seconds a dead link is given.
  EXPECT_FALSE(platform::WaitForProcess(pid, 7000));
  EXPECT_EQ(State(), SERVICE_RUNNING);

  r = Vkr({"-STOP", "ignored"});
  EXPECT_EQ(r.out, "Service stopped");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(platform::WaitForProcess(pid, 5000));
  EXPECT_FALSE(std::filesystem::exists(PidFile("cvkrservice")));
  EXPECT_EQ(State(), static_cast<DWORD>(SERVICE_STOPPED));

  r = Vkr({"-Stop"});
  EXPECT_EQ(r.out, "DeleteService: The service has not been started.\nUnable to stop the service.");
  EXPECT_EQ(r.exitCode, 1);

  // A stopped service is deleted all the same; the argument's case does not matter.
  r = Vkr({"-uninstall"});
  EXPECT_EQ(r.out, "Service uninstalled");
  EXPECT_EQ(r.exitCode, 0);
  r = Vkr({"-Uninstall"});
  EXPECT_EQ(r.out, "DeleteService: The specified service does not exist as an installed service.\nService uninstall failed");
  EXPECT_EQ(r.exitCode, 1);
}

TEST_F(VkrCommTest, KillServiceEndsTheServiceAndIsReset) {
  pid_t pid = InstallRunning();
  ASSERT_GT(pid, 0);

  ASSERT_TRUE(SUCCEEDED(RegWriteDWORD(HKEY_LOCAL_MACHINE, kInstallKey, "KillService", 1)));
  EXPECT_TRUE(platform::WaitForProcess(pid, 3000));
  DWORD kill = 7;
  EXPECT_TRUE(SUCCEEDED(RegReadDWORD(HKEY_LOCAL_MACHINE, kInstallKey, "KillService", &kill)));
  EXPECT_EQ(kill, 0u);

  // Still installed: a second install is refused, and the start works again.
  RunResult r = Vkr({"-Install"});
  EXPECT_EQ(r.out, "InstallService: The specified service already exists.\nService install failed");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Vkr({"-Uninstall"}).exitCode, 0);
}

TEST_F(VkrCommTest, TerminationSignalStopsTheServiceCleanly) {
  pid_t pid = InstallRunning();
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGTERM);
  EXPECT_TRUE(platform::WaitForProcess(pid, 5000));
  EXPECT_FALSE(std::filesystem::exists(PidFile("cvkrservice")));

  // A signal at once after the start, before the service reports running, is not lost.
  ASSERT_EQ(Vkr({"-Stop"}).exitCode, 1);
  SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = OpenService(manager, "CVKRService", SERVICE_ALL_ACCESS);
  ASSERT_TRUE(StartService(service, 0, nullptr));
  pid = platform::ServicePid("CVKRService");
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGTERM);
  EXPECT_TRUE(platform::WaitForProcess(pid, 3000));
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  EXPECT_EQ(Vkr({"-Uninstall"}).out, "Service uninstalled");
}

// A pid file left behind by a crash, naming a dead process or one that is no service (this
// test itself), is no running service: it is neither stopped nor mistaken for one.
TEST_F(VkrCommTest, StalePidFileIsNotARunningService) {
  std::filesystem::create_directories(root_ / "run" / "services");
  pid_t dead = platform::StartProcess({"true"});
  ASSERT_TRUE(platform::WaitForProcess(dead, 5000));
  for (pid_t pid : {dead, ::getpid()}) {
    std::ofstream(PidFile("cvkrservice")) << pid << "\n";
    EXPECT_EQ(platform::ServicePid("CVKRService"), -1);
    EXPECT_FALSE(std::filesystem::exists(PidFile("cvkrservice")));
  }

  StartRadio();
  std::ofstream(PidFile("cvkrservice")) << ::getpid() << "\n";
  ASSERT_EQ(Vkr({"-Install"}).out, "Service installed");
  pid_t pid = platform::ServicePid("CVKRService");
  EXPECT_GT(pid, 0);
  EXPECT_NE(pid, ::getpid());
  EXPECT_EQ(Vkr({"-Uninstall"}).out, "Service uninstalled");
  EXPECT_TRUE(platform::WaitForProcess(pid, 5000));
}

TEST_F(VkrCommTest, CommandLineWithoutAServiceAction) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int exitCode;
  } cases[] = {
      {{"/Install"}, kUsage, 1},
      {{"Install"}, kUsage, 1},
      {{"-Bogus", "-Install"}, kUsage, 1},
      // From a console, not started as the service: nothing to do.
      {{}, "", 0},
      {{"-Stop"}, "DeleteService: The specified service does not exist as an installed service.\nUnable to stop the service.", 1},
  };
  for (const Case& c : cases) {
    RunResult r = Vkr(c.args);
    EXPECT_EQ(r.out, c.out) << (c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_EQ(r.exitCode, c.exitCode) << (c.args.empty() ? "(none)" : c.args[0]);
  }
}

TEST_F(VkrCommTest, RunWithoutRadioReturnsAfterTheLinkStaysDown) {
  auto start = std::chrono::steady_clock::now();
  RunResult r = Vkr({"-Run"});
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_GE(took, std::chrono::seconds(5));
  EXPECT_LT(took, std::chrono::seconds(15));
}

}  // namespace
