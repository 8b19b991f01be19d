// The installer from the built medium in a private home, with what follows it: "restart now"
// after each kind of run starts what that run's login entry starts, and a Reinstall over a
// program folder that the installer did not make (the program ran from a build folder, which
// registered itself) ends installed, with the user's music and settings kept.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <sstream>
#include <thread>
#include <tuple>

#include "InstallRecord.h"
#include "RegUtil.h"
#include "SetupTestUtil.h"
#include "platform/os/Profile.h"
#include "platform/os/Service.h"
#include "platform/shell/Autostart.h"
#include "platform/shell/Desktop.h"
#include "tests/HalvioMonitor/ProcessRig.h"

namespace {

using rig::Bin;
using rig::Proc;
using namespace setuptest;

std::string Medium() { return (fs::path(Bin("")) / ".." / "medium").lexically_normal().string(); }

// A process's arguments after its program.
std::vector<std::string> Arguments(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::vector<std::string> out;
  for (std::string a; std::getline(in, a, '\0');) out.push_back(a);
  if (!out.empty()) out.erase(out.begin());
  return out;
}

class InstallRestart : public ::testing::Test {
 protected:
  void SetUp() override {
    root = MakeTempDir("restart");
    home = UseOwnHome(root);
    // The programs the installer starts say where their start goes.
    setenv("HALVIO_DEBUG", "1", 1);
    installDir = (home / ".local/share/Halvio").string();
  }
  void TearDown() override {
    StopPrograms(installDir);
    StopPrograms(devDir.string());
    // Their output ends with the programs the installer started.
    procs.clear();
    if (SC_HANDLE m = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)) {
      if (SC_HANDLE s = OpenService(m, "CVKRService", SERVICE_ALL_ACCESS)) {
        SERVICE_STATUS st{};
        ControlService(s, SERVICE_CONTROL_STOP, &st);
        DeleteService(s);
        CloseServiceHandle(s);
      }
      CloseServiceHandle(m);
    }
    unsetenv("HALVIO_DEBUG");
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // The main program and the monitor of a program folder, ended.
  static void StopPrograms(const std::string& dir) {
    if (dir.empty()) return;
    for (const char* name : {"Halvio", "HalvioMonitor"}) {
      const std::string path = (fs::path(dir) / name).string();
      for (pid_t p : RunningProgram(path)) kill(p, SIGTERM);
      for (int i = 0; i < 100 && !RunningProgram(path).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      for (pid_t p : RunningProgram(path)) kill(p, SIGKILL);
    }
  }

  // A program with its error output among its lines; kept until the programs it starts end.
  Proc& Start(const std::vector<std::string>& command) {
    std::vector<std::string> args{"-c", "exec \"$0\" \"$@\" 2>&1"};
    args.insert(args.end(), command.begin(), command.end());
    procs.push_back(std::make_unique<Proc>("/bin/sh", args));
    return *procs.back();
  }
  // The installer through its rig, with what the programs it starts print among its lines.
  Proc& Install(const std::vector<std::string>& options) {
    std::vector<std::string> command{Bin("setupctl"), "install", Medium()};
    command.insert(command.end(), options.begin(), options.end());
    Proc& p = Start(command);
    code = p.Wait(120000);
    EXPECT_FALSE(p.WaitFor("end of run", 10000).empty()) << ::testing::PrintToString(p.Lines());
    return p;
  }
  bool Has(Proc& p, const std::string& text) {
    for (const auto& l : p.Lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> Pages(Proc& p) {
    std::vector<std::string> out;
    for (const auto& l : p.Lines()) {
      const auto at = l.find("page: ");
      if (at != std::string::npos && l.substr(at) != "page: CHalvioSetup") out.push_back(l.substr(at + 6));
    }
    return out;
  }

  fs::path root, home, devDir;
  std::string installDir;
  int code = -1;
  std::vector<std::unique_ptr<Proc>> procs;
};

struct RestartCase {
  const char* name;
  const char* choice;                   // the ReInstall page's choice over an installation; none for a new one
  std::vector<std::string> arguments;   // of the main program started now, as its login entry has them
  const char* start;                    // the line of the start it makes
};

// Names the case in listings by its mode, not by the bytes of its pointers.
void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.name; }

class RestartNow : public InstallRestart, public ::testing::WithParamInterface<RestartCase> {};

// "Restart now" on the last page starts the monitor and the main program as the login entry
// of that kind of run does: after a Refresh, a user who has been through the set-up gets the
// main window, and stays registered.
TEST_P(RestartNow, StartsWhatTheRunsLoginEntryStarts) {
  const RestartCase& c = GetParam();
  ASSERT_TRUE(fs::exists(Medium() + "/ExeFiles.sha256")) << "the medium target was not built";
  const std::string profile = installDir + "/Halvio.INI";
  if (c.choice) {
    Install({"--no-music", "--restart", "later"});
    ASSERT_EQ(code, 0);
    // The user went through the first-run set-up, and left the file types to the desktop.
    for (const char* key : {"HasRegistered", "IsDefaultMP3Player", "IsDefaultCDPlayer"})
      WritePrivateProfileString("General", key, std::string(key) == "HasRegistered" ? "1" : "0", profile.c_str());
  }
  std::vector<std::string> options{"--no-music", "--restart", "now"};
  if (c.choice) options.insert(options.end(), {"--choice", c.choice});
  Proc& run = Install(options);
  ASSERT_EQ(code, 0) << ::testing::PrintToString(run.Lines());
  ASSERT_FALSE(Pages(run).empty());
  EXPECT_EQ(Pages(run).back(), "RebootDialog");

  const std::string entry = platform::AutostartPath(kSetupRunOnceName);
  EXPECT_FALSE(run.WaitFor(c.start, 90000).empty()) << "no '" << c.start << "'; " << ::testing::PrintToString(run.Lines());
  const auto started = RunningProgram(installDir + "/Halvio");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(Arguments(started[0]), c.arguments);
  EXPECT_FALSE(RunningProgram(installDir + "/HalvioMonitor").empty());
  if (c.choice && std::string(c.choice) == "refresh") {
    EXPECT_FALSE(Has(run, "Startup: running /setup")) << ::testing::PrintToString(run.Lines());
    EXPECT_EQ(platform::ProfileValue(profile, "General", "HasRegistered").value_or("-"), "1");
  }
  // The one-shot entry is spent by that start, as by the login's.
  for (int i = 0; i < 100 && fs::exists(entry); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(fs::exists(entry));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, RestartNow,
    ::testing::Values(RestartCase{"NewInstall", nullptr, {"/Setup"}, "Startup: running /setup"},
                      RestartCase{"Refresh", "refresh", {}, "Startup: calling mainDlg.DoModal()"},
                      RestartCase{"Reinstall", "reinstall", {"/Setup"}, "Startup: running /setup"}),
    [](const ::testing::TestParamInfo<RestartCase>& info) { return std::string(info.param.name); });

// The program ran from a folder of its own (a build folder: the medium's programs, never
// installed), which registered it as the installation, as every start does. The installer
// then offers the maintenance choices; a Reinstall cannot trust that folder's program to
// clear the settings, says so, and goes on: the folder ends up installed, the user's music
// and settings as they were.
TEST_F(InstallRestart, AReinstallOverAProgramThatRanFromElsewhereEndsInstalledAndKeepsTheMusic) {
  ASSERT_TRUE(fs::exists(Medium() + "/ExeFiles.sha256")) << "the medium target was not built";
  devDir = root / "src" / "build" / "bin";
  fs::create_directories(devDir.parent_path());
  fs::copy(fs::path(Medium()) / "ExeFiles", devDir, fs::copy_options::recursive);
  const std::string profile = (devDir / "Halvio.INI").string();
  for (const auto& [section, key, value] :
       std::vector<std::tuple<const char*, const char*, const char*>>{{"General", "HasRegistered", "1"},
                                                                      {"General", "IsDefaultMP3Player", "0"},
                                                                      {"General", "IsDefaultCDPlayer", "0"},
                                                                      {"Finder", "Column", "3"}})
    WritePrivateProfileString(section, key, value, profile.c_str());
  WriteFile(home / "Music" / "Mine.mp3", "my own");
  {
    // The program's own start registers its folder.
    Proc& halvio = Start({(devDir / "Halvio").string()});
    ASSERT_FALSE(halvio.WaitFor("Startup: calling mainDlg.DoModal()", 90000).empty()) << ::testing::PrintToString(halvio.Lines());
    StopPrograms(devDir.string());
  }
  std::string registered;
  ASSERT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "Software\\Velk\\Halvio", nullptr, registered), 0);
  ASSERT_EQ(registered, devDir.string());
  ASSERT_FALSE(fs::exists(InstallRecord::PathIn(devDir.string())));

  Proc& run = Install({"--choice", "reinstall", "--restart", "later"});
  EXPECT_EQ(code, 0) << ::testing::PrintToString(run.Lines());
  EXPECT_TRUE(Has(run, "message: Halvio Setup will not start " + (devDir / "Halvio").string() +
                           " to clear your old settings: changed since it was installed."))
      << ::testing::PrintToString(run.Lines());
  EXPECT_EQ(Pages(run), (std::vector<std::string>{"CLicenseAgreementDialog", "ReInstall", "CSelectMusic", "CSelectZiptables",
                                                   "CCopyFiles", "RebootDialog"}));
  // Installed: the record lists the programs, which may now be started.
  InstallRecord record;
  ASSERT_TRUE(record.Load(devDir.string()));
  for (const char* program : {"Halvio", "HalvioMonitor"}) {
    const std::string path = (devDir / program).string();
    std::string why;
    EXPECT_TRUE(IsTrustedProgram(path, record.HashOf(path), &why)) << path << ": " << why;
  }
  EXPECT_TRUE(fs::exists(platform::AutostartPath(kMonitorRunName)));
  // The settings stayed, so the next login starts the program as it is, not its set-up.
  std::vector<std::string> command;
  std::istringstream entry(ReadFile(platform::AutostartPath(kSetupRunOnceName)));
  for (std::string l; std::getline(entry, l);)
    if (l.rfind("Exec=", 0) == 0) command = platform::SplitExecLine(platform::UnescapeEntryValue(l.substr(5)));
  EXPECT_EQ(command, std::vector<std::string>{(devDir / "Halvio").string()});
  // The user's music and settings are kept; the medium's music joins them.
  EXPECT_EQ(ReadFile(home / "Music" / "Mine.mp3"), "my own");
  for (auto& e : fs::recursive_directory_iterator(fs::path(Medium()) / "Music")) {
    if (e.is_regular_file()) {
      EXPECT_TRUE(fs::exists(home / "Music" / fs::relative(e.path(), fs::path(Medium()) / "Music"))) << e.path();
    }
  }
  EXPECT_EQ(platform::ProfileValue(profile, "Finder", "Column").value_or("-"), "3");
  EXPECT_EQ(platform::ProfileValue(profile, "General", "HasRegistered").value_or("-"), "1");
  EXPECT_EQ(platform::ProfileValue(profile, "Locations", "Music").value_or("-"), (home / "Music").string());
}

}  // namespace
