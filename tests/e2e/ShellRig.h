// The main program across processes: private folders, the radio emulator, the tray monitor
// and Halvio with its comment lines, and the automation link through linkctl.
#pragma once

#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "platform/os/Profile.h"
#include "tests/HalvioMonitor/ProcessRig.h"

namespace e2e {

namespace fs = std::filesystem;
using rig::Bin;
using rig::Proc;

// Halvio with its standard error (the comment lines) merged into the lines the rig reads.
inline std::unique_ptr<Proc> StartHalvio(const std::vector<std::string>& args) {
  std::vector<std::string> all{"-c", "exec \"$0\" \"$@\" 2>&1", Bin("Halvio")};
  all.insert(all.end(), args.begin(), args.end());
  return std::make_unique<Proc>("/bin/sh", all);
}

// A /proc file of a process that may end while it is read: what could be read, empty once it
// has gone. (A stream would throw on the read error of a vanished process.)
inline std::string ReadProcFile(const char* pid, const char* leaf) {
  const std::string path = std::string("/proc/") + pid + "/" + leaf;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

// Children of `parent` whose program is `name`.
inline std::vector<pid_t> ChildrenNamed(pid_t parent, const std::string& name) {
  std::vector<pid_t> out;
  DIR* d = opendir("/proc");
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    const std::string text = ReadProcFile(e->d_name, "stat");
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 >= text.size()) continue;
    const std::string comm = text.substr(open + 1, close - open - 1);
    const pid_t ppid = static_cast<pid_t>(std::atoi(text.c_str() + close + 4));
    if (ppid == parent && comm == name.substr(0, 15)) out.push_back(pid);
  }
  closedir(d);
  return out;
}

// Processes named `name` that run in the runtime folder `runtimeDir` (this test's own).
inline std::vector<pid_t> ProcessesIn(const std::string& name, const std::string& runtimeDir) {
  std::vector<pid_t> out;
  DIR* d = opendir("/proc");
  if (!d) return out;
  const std::string want = "HALVIO_RUNTIME_DIR=" + runtimeDir;
  while (dirent* e = readdir(d)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    const std::string comm = ReadProcFile(e->d_name, "comm");
    if (comm.substr(0, comm.find('\n')) != name.substr(0, 15)) continue;
    const std::string text = ReadProcFile(e->d_name, "environ");
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t end = text.find('\0', at);
      if (text.compare(at, (end == std::string::npos ? text.size() : end) - at, want) == 0) {
        out.push_back(pid);
        break;
      }
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }
  closedir(d);
  return out;
}

class ShellFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = rig::PrivateFolders("prog");
    setenv("HALVIO_DEBUG", "1", 1);
    // The desktop files of the file types and autostart stay in the test's own home.
    fs::create_directories(dir_ / "home");
    setenv("HOME", (dir_ / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ / "home/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ / "home/.local/share").c_str(), 1);
    setenv("HALVIO_NO_REAL_CD", "1", 1);
    setenv("HALVIO_SOUND_DEVICE", "virtual", 1);
    std::error_code ec;
    fs::copy(fs::path(Bin("Tables")), dir_ / "prog" / "Tables", fs::copy_options::recursive, ec);
    // A profile as the run script makes it for a build tree: no wizard, file types untouched.
    Write("General", "HasRegistered", "1");
    Write("General", "IsDefaultMP3Player", "0");
    Write("General", "IsDefaultCDPlayer", "0");
    // The web table fetched the day before, as the first run's wizard does: the web page asks
    // again in a month, and a table a test's server offers is newer.
    Write("General", "LastWebUpdateT", std::to_string(std::time(nullptr) - 86400).c_str());
  }
  void TearDown() override {
    // A failure under load is read from what the programs said, so keep their lines.
    if (HasFailure()) {
      for (auto [name, p] : {std::pair{"Halvio", halvio_.get()}, {"radio-emulator", radio_.get()}, {"monitor", monitor_.get()}})
        if (p)
          for (const auto& l : p->Transcript()) std::fprintf(stderr, "%s| %s\n", name, l.c_str());
    }
    if (halvio_) halvio_->Stop();
    // The monitor this test started itself, or the one Halvio started (it holds Halvio's
    // output open, so it ends before Halvio's reader is joined).
    Proc shutDown(Bin("linkctl"), {"send", "VelkMiniApp", "VM_ShutDownType", "--sync"});
    shutDown.Wait(5000);
    if (monitor_) monitor_->Wait(5000);
    for (pid_t p : spawned_) kill(p, SIGKILL);
    for (pid_t p : ProgramsOfThisTest("HalvioMonitor")) kill(p, SIGKILL);
    halvio_.reset();
    monitor_.reset();
    radio_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
    unsetenv("HALVIO_DEBUG");
  }
  std::string Profile() const { return (dir_ / "prog" / "Halvio.INI").string(); }
  void Write(const char* section, const char* key, const char* value) {
    WritePrivateProfileString(section, key, value, Profile().c_str());
  }
  std::string Read(const char* section, const char* key) {
    return platform::ProfileValue(Profile(), section, key).value_or("<none>");
  }
  void StartRadio(bool silent = false) {
    std::vector<std::string> args{"--record", (dir_ / "frames.txt").string()};
    if (silent) args.push_back("--silent");
    radio_ = std::make_unique<Proc>(Bin("radio-emulator"), args);
    const std::string pty = radio_->WaitFor("/dev/");
    ASSERT_FALSE(pty.empty());
    Write("ComPorts", "COM3", pty.c_str());
    Write("Communications", "ComPort", "3");
  }
  std::string Frames() {
    std::ifstream f(dir_ / "frames.txt");
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }
  // A frame the radio got, at or after the byte `from` of its record.
  bool WaitForFrame(const std::string& frame, int ms = 5000, std::size_t from = 0) {
    for (int waited = 0; waited < ms; waited += 20) {
      if (Frames().find(frame, from) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // Two-byte frames: the simulated keys.
  std::size_t KeyFrames() {
    std::istringstream in(Frames());
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);)
      if (line.size() == 11 && line.rfind("PC -> 73 ", 0) == 0) ++n;
    return n;
  }
  bool WaitForKeyFrames(std::size_t n, int ms = 5000) {
    for (int waited = 0; waited < ms; waited += 20) {
      if (KeyFrames() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  std::string RadioState() {
    std::size_t from = radio_->Lines().size();
    radio_->Say("state");
    return radio_->WaitFor("power", 5000, &from);
  }
  // The emulator reads its commands and the link's frames from two inputs, so a state asked for
  // right after a frame went out may come before the frame acted: ask until it shows `what`.
  bool WaitForState(const std::string& what, int ms = 5000) {
    for (int waited = 0; waited < ms; waited += 50) {
      if (RadioState().find(what) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // A window message to a control of the main window through the automation record.
  // `selector`: 0 the main window, 1 the playlist editor.
  std::string Automate(int controlId, int message, std::vector<std::string> extra = {}, int selector = 0) {
    std::vector<std::string> args{"send", "VelkHalvio", "VM_WindowMessageType", "selector=" + std::to_string(selector),
                                  "controlId=" + std::to_string(controlId), "message=" + std::to_string(message)};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("--sync");
    Proc p(Bin("linkctl"), args);
    const std::string line = p.WaitFor("result", 10000);
    p.Wait(5000);
    return line;
  }
  void RememberMonitor() {
    for (int i = 0; i < 100 && spawned_.empty(); ++i) {
      spawned_ = ChildrenNamed(HalvioPid(), "HalvioMonitor");
      if (spawned_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  std::vector<pid_t> ProgramsOfThisTest(const std::string& name) { return ProcessesIn(name, (dir_ / "run").string()); }
  // Whether every program `name` of this test has ended within `ms`.
  bool NoneLeft(const std::string& name, int ms = 10000) {
    for (int waited = 0; waited < ms; waited += 20) {
      if (ProgramsOfThisTest(name).empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ProgramsOfThisTest(name).empty();
  }
  pid_t HalvioPid() {
    // Halvio replaced the shell the rig started, so it is the rig's child.
    auto kids = ChildrenNamed(getpid(), "Halvio");
    return kids.empty() ? -1 : kids.front();
  }

  fs::path dir_;
  std::unique_ptr<Proc> radio_, monitor_, halvio_;
  std::vector<pid_t> spawned_;
};

}  // namespace e2e
