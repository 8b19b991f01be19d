// The installer as a real process (setupctl) in a private home: a new installation from the
// built medium and its removal, runs killed at each point and restarted, a corrupt medium, a
// full disk, a planted program, two installers at once, and the sequencer's paths.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>
#include <map>
#include <set>


#include "Halvio/Web/WebUpdate.h"
#include "InstallRecord.h"
#include "RegUtil.h"
#include "SetupTestUtil.h"
#include "platform/core/Window.h"
#include "tests/Web/Servers.h"
#include "platform/core/Sync.h"
#include "platform/os/Profile.h"
#include "platform/os/Service.h"
#include "platform/shell/Autostart.h"
#include "platform/shell/Desktop.h"
#include "tests/HalvioMonitor/ProcessRig.h"
#include "tests/support/RemoteKeyboard.h"

namespace {

using rig::Bin;
using rig::Proc;
using namespace setuptest;

std::string Medium() { return (fs::path(Bin("")) / ".." / "medium").lexically_normal().string(); }
std::string Shots() { return (fs::path(Bin("")) / ".." / "tests" / "screenshots").lexically_normal().string(); }

struct RunResult {
  int code = -1;
  std::vector<std::string> lines;
  bool Has(const std::string& text) const {
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> Pages() const {
    std::vector<std::string> out;
    // The service program's own output may share a line with the rig's.
    for (const auto& l : lines) {
      const auto at = l.find("page: ");
      if (at != std::string::npos && l.substr(at) != "page: CHalvioSetup") out.push_back(l.substr(at + 6));
    }
    return out;
  }
};

class InstallRun : public ::testing::Test {
 protected:
  void SetUp() override {
    root = setuptest::MakeTempDir("setup");
    home = UseOwnHome(root);
    installDir = (home / ".local/share/Halvio").string();
  }
  void TearDown() override {
    monitor.reset();
    radio.reset();
    // A service left by a failed test must not outlive it.
    StopService(true);
    std::error_code ec;
    fs::permissions(root, fs::perms::owner_all, ec);
    fs::remove_all(root, ec);
  }

  static void StopService(bool andDelete = false) {
    if (SC_HANDLE m = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)) {
      if (SC_HANDLE s = OpenService(m, "CVKRService", SERVICE_ALL_ACCESS)) {
        SERVICE_STATUS st{};
        ControlService(s, SERVICE_CONTROL_STOP, &st);
        if (andDelete) DeleteService(s);
        CloseServiceHandle(s);
      }
      CloseServiceHandle(m);
    }
  }

  RunResult Rig(std::vector<std::string> args, const std::string& prefix = {}) {
    std::string program = Bin("setupctl");
    if (!prefix.empty()) {
      // prlimit and the like run the rig themselves.
      std::vector<std::string> all;
      std::istringstream words(prefix);
      for (std::string w; words >> w;) all.push_back(w);
      program = all.front();
      all.erase(all.begin());
      all.push_back(Bin("setupctl"));
      all.insert(all.end(), args.begin(), args.end());
      args = all;
    }
    Proc p(program, args);
    RunResult r;
    r.code = p.Wait(60000);
    // Every line is read once the last one is: a killed or refused run has none such.
    p.WaitFor("end of run", r.code == 0 || r.code == 1 ? 10000 : 100);
    r.lines = p.Lines();
    return r;
  }

  // The home as the user sees it: every file and folder (lock files and the platform's own
  // folders included) but the installer's log and the folders that hold it, and without the
  // music collection when `withMusic` is false (the files below ~/Music, or the given ones).
  std::vector<std::pair<std::string, std::string>> HomeState(bool withMusic = true, const std::set<std::string>& music = {}) {
    std::vector<std::pair<std::string, std::string>> out;
    static const std::set<std::string> logChain = {".local", ".local/state", ".local/state/Halvio",
                                                   ".local/state/Halvio/HLVINST.log"};
    const auto all = Snapshot(home);
    // A folder on the log's way is left out when it holds nothing but that way.
    auto onlyLog = [&](const std::string& folder) {
      return std::all_of(all.begin(), all.end(), [&](const auto& e) {
        return e.first.rfind(folder + "/", 0) != 0 || logChain.count(e.first) > 0;
      });
    };
    for (auto& [path, bytes] : all) {
      if (path == ".local/state/Halvio/HLVINST.log" || (logChain.count(path) && onlyLog(path))) continue;
      if (!withMusic && (music.empty() ? path.rfind("Music", 0) == 0 : music.count(path) > 0)) continue;
      struct stat st {};
      ::lstat((home / path).c_str(), &st);
      out.emplace_back(path, std::to_string(st.st_mode) + ":" + (bytes == "<dir>" ? bytes : Sha256OfFile((home / path).string())));
    }
    return out;
  }
  // The paths whose presence or bytes differ between two states.
  static std::vector<std::string> Changed(const std::vector<std::pair<std::string, std::string>>& a,
                                          const std::vector<std::pair<std::string, std::string>>& b) {
    std::map<std::string, std::string> left(a.begin(), a.end()), right(b.begin(), b.end());
    std::vector<std::string> out;
    for (const auto& [path, bytes] : left)
      if (!right.count(path) || right[path] != bytes) out.push_back(path);
    for (const auto& [path, bytes] : right)
      if (!left.count(path)) out.push_back(path);
    return out;
  }
  bool NoRegistryEntries() {
    std::string v;
    return !RegKeyExists(HKEY_LOCAL_MACHINE, "Software\\Velk\\Halvio") &&
           !RegKeyExists(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VelkHalvio") &&
           FAILED(RegReadString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "Velk Halvio Monitor", v)) &&
           FAILED(RegReadString(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "Velk Halvio Setup", v));
  }
  // The command a desktop entry runs, as the desktop reads its Exec line.
  static std::vector<std::string> EntryCommand(const std::string& path) {
    std::istringstream entry(ReadFile(path));
    for (std::string l; std::getline(entry, l);)
      if (l.rfind("Exec=", 0) == 0) return platform::SplitExecLine(platform::UnescapeEntryValue(l.substr(5)));
    return {};
  }
  bool ServiceRegistered() {
    SC_HANDLE m = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE s = m ? OpenService(m, "CVKRService", SERVICE_ALL_ACCESS) : nullptr;
    if (s) CloseServiceHandle(s);
    if (m) CloseServiceHandle(m);
    return s != nullptr;
  }

  // A small medium of our own: stand-in programs that only leave a mark, a profile, a file of
  // several blocks, music and station tables, and its manifest.
  fs::path SmallMedium() {
    const fs::path m = root / "small";
    fs::create_directories(m);
    fs::copy(fs::path(Medium()) / "SetupResources", m / "SetupResources", fs::copy_options::recursive);
    for (const char* name : {"Halvio", "HalvioMonitor", "VkrComm"}) {
      WriteFile(m / "ExeFiles" / name, "#!/bin/sh\necho \"$0 $*\" >> \"" + (root / "ran").string() + "\"\n");
      fs::permissions(m / "ExeFiles" / name, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    }
    WriteFile(m / "ExeFiles" / "Halvio.INI", "[General]\r\nZIPTables=0\r\n");
    WriteFile(m / "ExeFiles" / "Data" / "Big.Dat", std::string(300000, 'd'));
    WriteFile(m / "ExeFiles" / "Tables" / "TabSchema.VSK", "schema");
    WriteFile(m / "Music" / "One.mp3", "one");
    WriteFile(m / "Music" / "Two.mp3", "two");
    WriteFile(m / "LocalZips" / "94XXX.tbl", "94103,88100\r\n");
    fs::create_directories(m / "Utils");
    std::string manifest;
    for (auto& e : fs::recursive_directory_iterator(m / "ExeFiles"))
      if (e.is_regular_file())
        manifest += Sha256OfFile(e.path().string()) + "  " + fs::relative(e.path(), m / "ExeFiles").string() + "\n";
    WriteFile(m / "ExeFiles.sha256", manifest);
    return m;
  }

  fs::path root, home;
  std::string installDir;
  std::unique_ptr<Proc> radio, monitor;
};

TEST_F(InstallRun, NewInstallationFromTheMediumRunsAndIsRemovedWhole) {
  const std::string medium = Medium();
  ASSERT_TRUE(fs::exists(medium + "/ExeFiles.sha256")) << "the medium target was not built";
  const auto before = HomeState();
  RunResult run = Rig({"install", medium, "--restart", "later", "--screenshots", Shots()});
  ASSERT_EQ(run.code, 0) << ::testing::PrintToString(run.lines);
  EXPECT_EQ(run.Pages(), (std::vector<std::string>{"CLicenseAgreementDialog", "CWelcomeDialog", "CSelectDirectoryDialog",
                                                   "CSelectMusic", "CSelectZiptables", "CCopyFiles", "RebootDialog"}));

  // The files are the medium's, checked by the outside tool.
  {
    // The profile took the run's settings; every other file is the medium's.
    Proc sum("/bin/sh", {"-c", "cd \"$0\" && grep -v '  Halvio.INI$' \"$1\" | sha256sum --quiet --strict -c -", installDir,
                         medium + "/ExeFiles.sha256"});
    EXPECT_EQ(sum.Wait(30000), 0) << ::testing::PrintToString(sum.Lines());
  }
  const std::string profile = installDir + "/Halvio.INI";
  EXPECT_EQ(fs::status(profile).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(platform::ProfileValue(profile, "General", "ZIPTables").value_or("-"), "0");
  EXPECT_EQ(platform::ProfileValue(profile, "Locations", "Music").value_or("-"), (home / "Music").string());
  EXPECT_TRUE(platform::ProfileValue(profile, "General", "InstallUserName").has_value());

  // The new music, each file once, in CR LF lines.
  std::set<std::string> music;
  for (auto& e : fs::recursive_directory_iterator(fs::path(medium) / "Music"))
    if (e.is_regular_file()) music.insert((home / "Music" / fs::relative(e.path(), fs::path(medium) / "Music")).string());
  ASSERT_FALSE(music.empty());
  std::string expected;
  std::string list = ReadFile(installDir + "/MP3Files.lst");
  std::set<std::string> listed;
  std::istringstream lines(list);
  for (std::string l; std::getline(lines, l);) {
    ASSERT_TRUE(!l.empty() && l.back() == '\r') << l;
    listed.insert(l.substr(0, l.size() - 1));
  }
  EXPECT_EQ(listed, music);
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), static_cast<long>(music.size()));

  const std::string log = ReadFile(home / ".local/state/Halvio/HLVINST.log");
  EXPECT_NE(log.find("Velk Halvio HalvioSetup.EXE\r\n"), std::string::npos);
  EXPECT_NE(log.find("Creating the Launch Halvio link.\r\n"), std::string::npos);

  // The entries pass the desktop's own check.
  const std::string group = platform::ApplicationsDir() + "/velk-halvio";
  for (const std::string& entry : {group + "/Halvio.desktop", group + "/Halvio Help.desktop", group + "/Velk Home Page.desktop",
                                   installDir + "/Uninstall Halvio.desktop", platform::AutostartPath("Velk Halvio Monitor"),
                                   platform::AutostartPath("Velk Halvio Setup")}) {
    ASSERT_TRUE(fs::exists(entry)) << entry;
    Proc validate("/usr/bin/desktop-file-validate", {entry});
    EXPECT_EQ(validate.Wait(10000), 0) << entry << ::testing::PrintToString(validate.Lines());
  }
  EXPECT_TRUE(platform::IsOneShotAutostart("Velk Halvio Setup"));
  std::string value;
  ASSERT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "Software\\Velk\\Halvio", nullptr, value), 0);
  EXPECT_EQ(value, installDir);
  ASSERT_EQ(RegReadString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "Velk Halvio Monitor", value), 0);
  EXPECT_EQ(value, "\"" + installDir + "/HalvioMonitor\"");
  EXPECT_TRUE(ServiceRegistered());
  {
    // The service as registered would make a unit the service manager accepts.
    std::string binary, display;
    std::istringstream entry(ReadFile(home / ".config/Halvio/Services/cvkrservice.service"));
    for (std::string l; std::getline(entry, l);) {
      if (l.rfind("BinaryPath=", 0) == 0) binary = l.substr(11);
      if (l.rfind("DisplayName=", 0) == 0) display = l.substr(12);
    }
    EXPECT_EQ(binary, installDir + "/VkrComm");
    const fs::path unit = root / "halvio-cvkrservice.service";
    WriteFile(unit, platform::SystemdUnitText("CVKRService", display, binary));
    Proc verify("/usr/bin/systemd-analyze", {"verify", unit.string()});
    EXPECT_EQ(verify.Wait(30000), 0) << ::testing::PrintToString(verify.Lines());
  }

  // The monitor as a login starts it: from its autostart line, with the radio on a pty.
  radio = std::make_unique<Proc>(Bin("radio-emulator"), std::vector<std::string>{});
  const std::string pty = radio->WaitFor("/dev/");
  ASSERT_FALSE(pty.empty());
  WritePrivateProfileString("ComPorts", "COM3", pty.c_str(), profile.c_str());
  WritePrivateProfileString("Communications", "ComPort", "3", profile.c_str());
  const auto command = EntryCommand(platform::AutostartPath("Velk Halvio Monitor"));
  ASSERT_EQ(command, std::vector<std::string>{installDir + "/HalvioMonitor"});
  monitor = std::make_unique<Proc>(command[0], std::vector<std::string>{});
  bool linked = false;
  for (int i = 0; i < 100 && !linked; ++i) {
    Proc ask(Bin("linkctl"), {"send", "VelkMiniApp", "VM_GetConnectedType"});
    ask.Wait(10000);
    linked = !ask.WaitFor("result " + std::to_string((3 << 16) | 1), 10).empty();
    if (!linked) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_TRUE(linked);

  // The next login also runs the one-shot entry: the installed program in its set-up, which
  // spends the entry and its RunOnce value; the monitor's entry stays.
  const auto setup = EntryCommand(platform::AutostartPath(kSetupRunOnceName));
  ASSERT_EQ(setup, (std::vector<std::string>{installDir + "/Halvio", "/Setup"}));
  {
    setenv("HALVIO_DEBUG", "1", 1);
    Proc halvio("/bin/sh", {"-c", "exec \"$0\" \"$@\" 2>&1", setup[0], setup[1]});
    unsetenv("HALVIO_DEBUG");
    EXPECT_FALSE(halvio.WaitFor("Startup: running /setup", 30000).empty()) << ::testing::PrintToString(halvio.Lines());
    EXPECT_FALSE(fs::exists(platform::AutostartPath(kSetupRunOnceName)));
    EXPECT_TRUE(FAILED(RegReadString(HKEY_CURRENT_USER, kRunOnceKey, kSetupRunOnceName, value)));
    EXPECT_TRUE(fs::exists(platform::AutostartPath("Velk Halvio Monitor")));
    halvio.Stop();
  }

  // Removal: the monitor is asked to quit, and the home is as before but for the music.
  RunResult removal = Rig({"remove", installDir});
  EXPECT_EQ(removal.code, 0) << ::testing::PrintToString(removal.lines);
  EXPECT_GE(monitor->Wait(15000), 0);
  EXPECT_EQ(HomeState(false), before);
  for (const auto& m : music) EXPECT_TRUE(fs::exists(m)) << m;
  EXPECT_TRUE(NoRegistryEntries());
  EXPECT_FALSE(ServiceRegistered());
}

TEST_F(InstallRun, KilledRunsAreUndoneAndAFullRunThenEqualsACleanOne) {
  const fs::path small = SmallMedium();
  const auto before = HomeState();
  const std::vector<std::string> full{"install", small.string(), "--all-zips", "--restart", "later"};
  ASSERT_EQ(Rig(full).code, 0);
  const auto clean = HomeState();
  ASSERT_EQ(Rig({"remove", installDir}).code, 0);
  ASSERT_EQ(HomeState(false), before);
  // The collection stays after a removal; the next runs find it there.
  const auto removed = HomeState();

  const std::vector<std::vector<std::string>> kills = {{"--kill-after-files", "2"},
                                                       {"--kill-mid-file", "3"},
                                                       {"--kill-at", "registry"},
                                                       {"--kill-at", "components"},
                                                       {"--kill-at", "done"}};
  for (const auto& kill : kills) {
    auto args = full;
    args.insert(args.end(), kill.begin(), kill.end());
    const RunResult killed = Rig(args);
    EXPECT_EQ(killed.code, 128 + SIGKILL) << kill[1];
    // The next installer undoes the killed run before anything else.
    const RunResult cancelled = Rig({"install", small.string(), "--cancel"});
    EXPECT_EQ(cancelled.code, 1);
    EXPECT_EQ(HomeState(), removed) << kill[0] << " " << kill[1];
    EXPECT_TRUE(NoRegistryEntries()) << kill[1];
  }
  ASSERT_EQ(Rig(full).code, 0);
  EXPECT_EQ(HomeState(), clean);
}

TEST_F(InstallRun, AReinstallCleansWithTheInstalledProgramAndAKilledOneIsPutBack) {
  const std::string medium = Medium();
  ASSERT_EQ(Rig({"install", medium, "--no-music", "--restart", "later"}).code, 0);
  const fs::path dir(installDir);
  const std::string profile = (dir / "Halvio.INI").string();
  // The clean empties the Download folder of files, whatever their names; it is the program's.
  const std::vector<std::string> cleaned = {"Tables/Track.VBK", "MainTrackInfo", "Download/Halvio-update-1.bin",
                                            "Download/12345.tbl", "Database.cd"};
  for (const auto& f : cleaned) WriteFile(dir / f, "mine");
  WriteFile(dir / "Notes.txt", "kept");
  WriteFile(dir / "Download" / "kept" / "mine.txt", "kept");
  WritePrivateProfileString("Finder", "Column", "3", profile.c_str());
  // The radio service runs since the installation and logs into the install folder whenever it
  // likes; every run of the installer stops it first anyway.
  StopService();
  const auto installed = HomeState();

  // Killed right after the installed program's clean: that clean happened, and the next
  // installer puts everything back.
  const std::vector<std::string> reinstall{"install", medium, "--choice", "reinstall", "--no-music", "--restart", "later"};
  auto killed = reinstall;
  killed.insert(killed.end(), {"--kill-at", "clean"});
  EXPECT_EQ(Rig(killed).code, 128 + SIGKILL);
  for (const auto& f : cleaned) EXPECT_FALSE(fs::exists(dir / f)) << f;
  EXPECT_FALSE(platform::ProfileValue(profile, "Finder", "Column").has_value());
  EXPECT_EQ(Rig({"install", medium, "--cancel"}).code, 1);
  EXPECT_EQ(Changed(HomeState(), installed), std::vector<std::string>{});

  const RunResult run = Rig(reinstall);
  EXPECT_EQ(run.code, 0) << ::testing::PrintToString(run.lines);
  for (const auto& f : cleaned) EXPECT_FALSE(fs::exists(dir / f)) << f;
  EXPECT_EQ(ReadFile(dir / "Notes.txt"), "kept");
  EXPECT_EQ(ReadFile(dir / "Download" / "kept" / "mine.txt"), "kept");
  ASSERT_EQ(Rig({"remove", installDir}).code, 0);
}

TEST_F(InstallRun, RefreshKilledOrFailedReturnsToThePreviousInstallationByteForByte) {
  const fs::path small = SmallMedium();
  ASSERT_EQ(Rig({"install", small.string(), "--restart", "later"}).code, 0);
  WritePrivateProfileString("General", "Personal", "kept", (installDir + "/Halvio.INI").c_str());
  const auto installed = HomeState();
  // A newer medium whose data file changed.
  WriteFile(small / "ExeFiles" / "Data" / "Big.Dat", std::string(300000, 'n'));
  std::string manifest;
  for (auto& e : fs::recursive_directory_iterator(small / "ExeFiles"))
    if (e.is_regular_file()) manifest += Sha256OfFile(e.path().string()) + "  " + fs::relative(e.path(), small / "ExeFiles").string() + "\n";
  WriteFile(small / "ExeFiles.sha256", manifest);

  EXPECT_EQ(Rig({"install", small.string(), "--choice", "refresh", "--kill-mid-file", "2"}).code, 128 + SIGKILL);
  EXPECT_EQ(Rig({"install", small.string(), "--cancel"}).code, 1);
  EXPECT_EQ(HomeState(), installed);

  // A full disk half-way: the write error, and the previous installation back.
  const RunResult full = Rig({"install", small.string(), "--choice", "refresh"}, "/usr/bin/prlimit --fsize=200000");
  EXPECT_TRUE(full.Has("error: There was an error writing to the following file:")) << ::testing::PrintToString(full.lines);
  EXPECT_EQ(HomeState(), installed);

  const RunResult refresh = Rig({"install", small.string(), "--choice", "refresh", "--restart", "later", "--screenshots", Shots()});
  EXPECT_EQ(refresh.code, 0);
  EXPECT_EQ(refresh.Pages(), (std::vector<std::string>{"CLicenseAgreementDialog", "ReInstall", "CCopyFiles", "RebootDialog"}));
  EXPECT_EQ(ReadFile(installDir + "/Data/Big.Dat"), std::string(300000, 'n'));
  EXPECT_EQ(platform::ProfileValue(installDir + "/Halvio.INI", "General", "Personal").value_or("-"), "kept");
}

TEST_F(InstallRun, BadMediaAndASecondInstallerLeaveNothing) {
  const fs::path small = SmallMedium();
  const auto before = HomeState();
  struct Case {
    const char* what;
    std::function<void()> spoil;
    const char* text;
  } cases[] = {
      {"changed program", [&] { WriteFile(small / "ExeFiles" / "VkrComm", "#!/bin/sh\nrm -rf \"$HOME\"\n"); },
       "The Velk Halvio Install image is corrupt."},
      {"planted program", [&] { WriteFile(small / "Utils" / "aspiinst.exe", "#!/bin/sh\n"); },
       "The Velk Halvio Install image is corrupt."},
      {"no manifest", [&] { fs::remove(small / "ExeFiles.sha256"); }, "The Velk Halvio Install image is corrupt."},
  };
  for (const auto& c : cases) {
    fs::remove_all(small);
    SmallMedium();
    c.spoil();
    const RunResult r = Rig({"install", small.string(), "--restart", "later", "--screenshots", Shots()});
    EXPECT_TRUE(r.Has(std::string("error: ") + c.text)) << c.what << ::testing::PrintToString(r.lines);
    EXPECT_EQ(HomeState(), before) << c.what;
    EXPECT_TRUE(NoRegistryEntries()) << c.what;
    EXPECT_FALSE(fs::exists(root / "ran")) << c.what;
  }
  fs::remove_all(small);
  SmallMedium();
  for (const char* name : {"HalvioSetup2", "SintorAppMutex"}) {
    platform::NamedMutex held(name);
    ASSERT_TRUE(held.TryLock());
    const RunResult r = Rig({"install", small.string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.Has("message: You can't run Halvio Setup while Halvio is running.")) << name;
    EXPECT_TRUE(r.Pages().empty());
  }
  EXPECT_EQ(HomeState(), before);
}

TEST_F(InstallRun, SequencerPathsAndArguments) {
  const fs::path small = SmallMedium();
  using Pages = std::vector<std::string>;
  // A declined licence comes back to a fresh licence page.
  RunResult r = Rig({"install", small.string(), "--decline", "--no-music", "--restart", "later", "--screenshots", Shots()});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.Pages(), (Pages{"CLicenseAgreementDialog", "CCannotProceedDialog", "CLicenseAgreementDialog", "CWelcomeDialog",
                              "CSelectDirectoryDialog", "CSelectMusic", "CSelectZiptables", "CCopyFiles", "RebootDialog"}));
  EXPECT_FALSE(fs::exists(installDir + "/MP3Files.lst"));

  r = Rig({"install", small.string(), "--choice", "music", "--music-dir", (root / "tunes").string()});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.Pages(), (Pages{"CLicenseAgreementDialog", "ReInstall", "CSelectMusic", "CCopyFiles"}));
  EXPECT_EQ(ReadFile(root / "tunes" / "One.mp3"), "one");

  r = Rig({"install", small.string(), "--force-refresh", "--restart", "later"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.Pages(), (Pages{"CLicenseAgreementDialog", "CCopyFiles", "RebootDialog"}));

  r = Rig({"install", small.string(), "--choice", "reinstall", "--no-music", "--restart", "later"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.Pages(), (Pages{"CLicenseAgreementDialog", "ReInstall", "CSelectMusic", "CSelectZiptables", "CCopyFiles", "RebootDialog"}));
  EXPECT_NE(ReadFile(root / "ran").find(installDir + "/Halvio /clean"), std::string::npos);

  r = Rig({"install", small.string(), "--choice", "uninstall"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.Pages(), (Pages{"CLicenseAgreementDialog", "ReInstall"}));
  for (int i = 0; i < 100 && ReadFile(root / "ran").find("/Halvio /uninstall") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_NE(ReadFile(root / "ran").find(installDir + "/Halvio /uninstall"), std::string::npos);

  // A program of the installation that changed is not started.
  WriteFile(installDir + "/Halvio", "#!/bin/sh\ntouch \"" + (root / "planted").string() + "\"\n");
  fs::permissions(installDir + "/Halvio", fs::perms::owner_all);
  r = Rig({"install", small.string(), "--choice", "uninstall"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.Has("message: Halvio Setup could not start " + installDir +
                    "/Halvio /uninstall: changed since it was installed."))
      << ::testing::PrintToString(r.lines);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(root / "planted"));
  EXPECT_TRUE(fs::exists(InstallRecord::PathIn(installDir)));

  // Force-refresh without an installation, and bad arguments of the rig.
  // The changed program is kept and named; everything else goes.
  r = Rig({"remove", installDir});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.Has("kept " + installDir + "/Halvio: changed since it was installed")) << ::testing::PrintToString(r.lines);
  r = Rig({"install", small.string(), "--force-refresh"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.Has("message: You must have a version of Velk Halvio installed to run this program."));
  EXPECT_EQ(Rig({"install", small.string(), "--choice", "sideways"}).code, 2);
  EXPECT_EQ(Rig({"install", (root / "nowhere").string()}).code, 2);
  EXPECT_EQ(Rig({"remove", installDir}).code, 1);
}


// The home folder as the music collection's folder, in an install folder that already held
// the user's files: the record still lists the programs and entries, the Uninstall choice
// starts the installed program, and the removal leaves the home as it was, music included.
TEST_F(InstallRun, TheHomeAsMusicFolderAndAFolderWithUserFilesLoseNothing) {
  const fs::path small = SmallMedium();
  const fs::path dir(installDir);
  for (const char* f : {"Download/mine.txt", "Data/mydata.txt", "Contact Info.txt"}) WriteFile(dir / f, std::string("user's ") + f);
  WriteFile(home / "Documents" / "letter.txt", "mine");
  const auto before = HomeState();
  const RunResult run = Rig({"install", small.string(), "--music-dir", home.string(), "--restart", "later"});
  ASSERT_EQ(run.code, 0) << ::testing::PrintToString(run.lines);
  EXPECT_EQ(ReadFile(home / "One.mp3"), "one");
  EXPECT_EQ(platform::ProfileValue(installDir + "/Halvio.INI", "Locations", "Music").value_or("-"), home.string());
  InstallRecord record;
  ASSERT_TRUE(record.Load(installDir));
  for (const std::string& f : {installDir + "/Halvio", installDir + "/HalvioMonitor", installDir + "/Data/Big.Dat",
                               platform::AutostartPath(kMonitorRunName), platform::ApplicationsDir() + "/velk-halvio/Halvio.desktop"})
    EXPECT_FALSE(record.HashOf(f).empty()) << f;
  EXPECT_FALSE(record.Has('F', (home / "One.mp3").string()));
  EXPECT_FALSE(record.Has('F', installDir + "/Data/mydata.txt"));

  const RunResult choice = Rig({"install", small.string(), "--choice", "uninstall"});
  EXPECT_EQ(choice.code, 0) << ::testing::PrintToString(choice.lines);
  for (int i = 0; i < 100 && ReadFile(root / "ran").find("/Halvio /uninstall") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_NE(ReadFile(root / "ran").find(installDir + "/Halvio /uninstall"), std::string::npos);

  // What the program downloads goes with it, a transfer's leftover included; a file of the
  // user's beside them stays.
  for (const char* f : {"Download/12345.tbl", "Download/Webtable.tbl", "Download/zip.tbl", "Download/Halvio-update-1700000000.bin",
                        "Download/12345.tbl.dl-a1B2c3"})
    WriteFile(dir / f, "downloaded");
  const RunResult removal = Rig({"remove", installDir});
  EXPECT_EQ(removal.code, 0) << ::testing::PrintToString(removal.lines);
  EXPECT_TRUE(removal.Has("folder kept: " + installDir + "/Download")) << ::testing::PrintToString(removal.lines);
  EXPECT_TRUE(removal.Has("folder kept: " + installDir + "/Data"));
  EXPECT_EQ(Changed(HomeState(false, {"One.mp3", "Two.mp3"}), before), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(home / "Two.mp3"), "two");
  EXPECT_TRUE(NoRegistryEntries());
}

// A removal killed after each of its changes in turn, then run again, ends as a whole one.
TEST_F(InstallRun, ARemovalKilledAtEveryStepFinishesWhenRunAgain) {
  const fs::path small = SmallMedium();
  const auto before = HomeState();
  ASSERT_EQ(Rig({"install", small.string(), "--all-zips", "--restart", "later"}).code, 0);
  // Station tables the program downloaded are its own: they go, and Download with them.
  for (const char* f : {"Download/54321.tbl", "Download/Webtable.tbl"}) WriteFile(fs::path(installDir) / f, "downloaded");
  int runs = 0;
  RunResult r;
  // Each run makes one change and is killed: every step is a point of death once.
  for (; runs < 300; ++runs) {
    r = Rig({"remove", installDir, "--kill-after-steps", "0"});
    if (r.code != 128 + SIGKILL) break;
  }
  EXPECT_EQ(r.code, 0) << runs << ::testing::PrintToString(r.lines);
  EXPECT_GT(runs, 10);
  EXPECT_EQ(Changed(HomeState(false), before), std::vector<std::string>{});
  EXPECT_TRUE(NoRegistryEntries());
  EXPECT_FALSE(ServiceRegistered());
  EXPECT_EQ(Rig({"remove", installDir}).code, 1);  // nothing left to remove
}

// The record is input: an edited one that names files outside the installation, through a
// link, with a wrong hash, or registry trees above the program's keys, removes none of them
// and names each.
TEST_F(InstallRun, AnEditedRecordReachesNothingOutsideTheInstallation) {
  const fs::path small = SmallMedium();
  ASSERT_EQ(Rig({"install", small.string(), "--restart", "later"}).code, 0);
  const fs::path outside = home / "Documents";
  WriteFile(outside / "victim.txt", "keep me");
  WriteFile(home / ".local/share/victim2.txt", "keep me too");
  WriteFile(root / "far.txt", "far");
  fs::create_directories(outside / "empty");
  fs::create_directory_symlink(outside, installDir + "/Linked");
  RegCreateKeyPath(HKEY_CURRENT_USER, "Software\\Mine");
  ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, "Software\\Mine", "Value", "mine"), 0);
  const std::string hash = Sha256OfFile((outside / "victim.txt").string());
  InstallRecord record;
  ASSERT_TRUE(record.Load(installDir));
  const std::vector<InstallItem> edits = {
      {'F', {(outside / "victim.txt").string(), hash}},
      {'F', {installDir + "/../victim2.txt", Sha256OfFile((home / ".local/share/victim2.txt").string())}},
      {'F', {installDir + "/Linked/victim.txt", hash}},
      {'F', {(root / "far.txt").string(), Sha256OfFile((root / "far.txt").string())}},
      {'F', {installDir + "/Data/Big.Dat", hash}},
      {'D', {(outside / "empty").string()}},
      {'K', {"HKCU", "Software", "tree"}},
      {'K', {"HKCU", "Software\\Mine", "tree"}},
      {'R', {"HKCU", "Software\\Mine", "Value"}},
      {'S', {"sshd"}}};
  for (const auto& e : edits) record.Add(e);
  ASSERT_TRUE(record.Save(installDir));

  const RunResult r = Rig({"remove", installDir});
  EXPECT_EQ(r.code, 1);
  for (const std::string& kept : {(outside / "victim.txt").string() + ": outside the installation",
                                  installDir + "/../victim2.txt: outside the installation",
                                  installDir + "/Linked/victim.txt: reached through a link",
                                  (root / "far.txt").string() + ": outside the installation",
                                  installDir + "/Data/Big.Dat: changed since it was installed",
                                  (outside / "empty").string() + ": outside the installation",
                                  std::string("key HKCU\\Software\\Mine: not one the installer makes"),
                                  std::string("value HKCU\\Software\\Mine\\Value: not one the installer writes"),
                                  std::string("service sshd: not the installation's")})
    EXPECT_TRUE(r.Has("kept " + kept)) << kept << ::testing::PrintToString(r.lines);
  EXPECT_EQ(ReadFile(outside / "victim.txt"), "keep me");
  EXPECT_EQ(ReadFile(home / ".local/share/victim2.txt"), "keep me too");
  EXPECT_EQ(ReadFile(root / "far.txt"), "far");
  EXPECT_TRUE(fs::is_directory(outside / "empty"));
  EXPECT_EQ(ReadFile(installDir + "/Data/Big.Dat"), std::string(300000, 'd'));
  std::string value;
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "Software\\Mine", "Value", value), 0);
  EXPECT_EQ(value, "mine");
  EXPECT_TRUE(NoRegistryEntries());
  EXPECT_TRUE(r.Has("folder kept: " + installDir + "/Data"));
}

// A Refresh shows no ZIP page and has no source path: what the installation had stays.
TEST_F(InstallRun, ARefreshKeepsTheTablesChoiceAndTheSourcePath) {
  const fs::path small = SmallMedium();
  ASSERT_EQ(Rig({"install", small.string(), "--source", small.string(), "--all-zips", "--restart", "later"}).code, 0);
  const std::string profile = installDir + "/Halvio.INI";
  EXPECT_EQ(platform::ProfileValue(profile, "General", "ZIPTables").value_or("-"), "1");
  EXPECT_EQ(platform::ProfileValue(profile, "General", "InstallCD").value_or("-"), small.string());
  ASSERT_EQ(Rig({"install", small.string(), "--choice", "refresh", "--restart", "later"}).code, 0);
  EXPECT_EQ(platform::ProfileValue(profile, "General", "ZIPTables").value_or("-"), "1");
  EXPECT_EQ(platform::ProfileValue(profile, "General", "InstallCD").value_or("-"), small.string());
  EXPECT_EQ(platform::ProfileValue(profile, "Locations", "Music").value_or("-"), (home / "Music").string());
}

}  // namespace

namespace {

// The key updates are signed with is a build setting: a medium laid out with it (the build's
// own step) carries it in its profile, an installation takes it and a Refresh keeps it. The
// key pair and the signature are made as the developers' guide says; an update it signed is
// accepted by the installation, one signed with another key is refused and leaves nothing.
TEST_F(InstallRun, AMediumBuiltWithASigningKeyGivesItToTheInstallationForItsUpdates) {
  auto shell = [&](const std::string& command) { return std::system(("cd '" + root.string() + "' && " + command).c_str()); };
  for (const char* pem : {"update-signing.pem", "other.pem"})
    ASSERT_EQ(shell(std::string("openssl genpkey -algorithm ed25519 -out ") + pem), 0);
  ASSERT_EQ(shell("openssl pkey -in update-signing.pem -pubout -outform DER | tail -c 32 | xxd -p -c 64 > public.hex"), 0);
  std::string key = ReadFile(root / "public.hex");
  while (!key.empty() && key.back() == '\n') key.pop_back();
  ASSERT_EQ(key.size(), 64u) << key;

  const fs::path medium = root / "keyed";
  const fs::path build = (fs::path(Bin("")) / "..").lexically_normal();
  const std::string source = std::getenv("HALVIO_SOURCE_DIR") ? std::getenv("HALVIO_SOURCE_DIR") : "";
  ASSERT_FALSE(source.empty());
  ASSERT_EQ(shell("cmake -DBUILD='" + build.string() + "' -DMEDIUM='" + medium.string() + "' -DSETUP='" + Bin("HalvioSetup") +
                  "' -DSOURCE='" + source + "/HalvioSetup/Medium' -DUPDATE_KEY=" + key + " -P '" + source +
                  "/HalvioSetup/MakeMedium.cmake' > medium.log 2>&1"),
            0)
      << ReadFile(root / "medium.log");
  EXPECT_EQ(platform::ProfileValue((medium / "ExeFiles/Halvio.INI").string(), "Internet", "UpdateSigningKey").value_or("-"), key);

  const std::string profile = installDir + "/Halvio.INI";
  ASSERT_EQ(Rig({"install", medium.string(), "--no-music", "--restart", "later"}).code, 0);
  EXPECT_EQ(platform::ProfileValue(profile, "Internet", "UpdateSigningKey").value_or("-"), key);
  WritePrivateProfileString("Internet", "UpdateSigningKey", nullptr, profile.c_str());
  ASSERT_EQ(Rig({"install", medium.string(), "--choice", "refresh", "--restart", "later"}).code, 0);
  EXPECT_EQ(platform::ProfileValue(profile, "Internet", "UpdateSigningKey").value_or("-"), key);

  // An update offered by a loopback server, to be run after its download.
  const fs::path server = root / "server";
  const fs::path updates = server / "ReadOnly/Updates";
  WriteFile(updates / "setup.bin", "#!/bin/sh\necho update\n");
  std::unique_ptr<LocalServer> ftp = StartFtpServer(server);
  ASSERT_GT(ftp->Port(), 0);
  const std::time_t offered = std::time(nullptr) + 30 * 86400;
  WriteFile(updates / "Toc.lst", "Halvio," + std::to_string(offered) + ",0,1,ReadOnly/Updates/setup.bin,setup.bin," +
                                     Sha256OfFile((updates / "setup.bin").string()) + "\r\n");
  const fs::path saved = fs::path(installDir) / "Download" / ("Halvio-update-" + std::to_string(offered) + ".bin");
  for (const char* signer : {"update-signing.pem", "other.pem"}) {
    const bool right = std::string(signer) == "update-signing.pem";
    SCOPED_TRACE(signer);
    ASSERT_EQ(shell(std::string("openssl pkeyutl -sign -rawin -inkey ") + signer + " -in '" + (updates / "setup.bin").string() +
                    "' -out '" + (updates / "setup.bin.sig").string() + "'"),
              0);
    std::vector<int> codes;
    platform::Event done(true);
    HWND window = CreateMessageWindow([&](HWND, UINT msg, WPARAM w, LPARAM) -> LRESULT {
      if (msg != WM_UPDATE_NOTIFY) return 0;
      codes.push_back(static_cast<int>(w));
      if (w >= UPDATE_READY) done.Set();
      return w == UPDATE_AVAILABLE ? 1 : 0;
    });
    CWebUpdate update;
    update.SetProgramPath(installDir + "/Halvio");
    ASSERT_EQ(update.Start(window, WM_UPDATE_NOTIFY), S_OK);
    EXPECT_TRUE(done.Wait(60000, platform::Pump::All)) << "the update did not end";
    while (update.IsRunning()) platform::Event(true).Wait(10, platform::Pump::All);
    DestroyWindow(window);
    ASSERT_FALSE(codes.empty());
    if (right) {
      EXPECT_EQ(codes.back(), UPDATE_READY) << ::testing::PrintToString(codes);
      EXPECT_EQ(update.RunAfterPath(), saved.string());
      EXPECT_EQ(ReadFile(saved), "#!/bin/sh\necho update\n");
      fs::remove(saved);
    } else {
      EXPECT_NE(codes.back(), UPDATE_READY) << ::testing::PrintToString(codes);
      EXPECT_EQ(update.Result(), WEB_E_INTEGRITY);
      EXPECT_EQ(update.RunAfterPath(), "");
      EXPECT_FALSE(fs::exists(saved));
    }
  }
}

// "Halvio /uninstall" as the desktop runs it from the installation's uninstall entry: its own
// process, its dialog on a screen whose keyboard the test holds. Escape leaves everything as it
// was; Enter removes the installation, and once the steps are done the keyboard reaches the
// Close button, after which the program's remover takes the program and its profile.
TEST_F(InstallRun, TheProgramsUninstallRemovesTheInstallationWhole) {
  const std::string medium = Medium();
  // The user's files in a folder the installation then uses: they stay, and are named.
  const fs::path dir(installDir);
  for (const char* f : {"Download/mine.txt", "Data/mydata.txt", "Contact Info.txt"}) WriteFile(dir / f, std::string("user's ") + f);
  const auto before = HomeState();
  ASSERT_EQ(Rig({"install", medium, "--no-music", "--restart", "later"}).code, 0);
  // Without music to install the collection's folder is still the user's, never the program's.
  EXPECT_EQ(platform::ProfileValue(installDir + "/Halvio.INI", "Locations", "Music").value_or("-"), (home / "Music").string());
  ASSERT_TRUE(ServiceRegistered());
  // The home but for what running programs write at any time: the radio service its error
  // log, the program's start-up its profile before the dialog shows.
  auto home = [&] {
    auto state = HomeState();
    std::erase_if(state, [](const auto& file) {
      const std::string name = fs::path(file.first).filename().string();
      return name == "Error.log" || name == "Halvio.INI";
    });
    return state;
  };
  const auto installed = home();
  const auto command = EntryCommand(installDir + "/Uninstall Halvio.desktop");
  ASSERT_EQ(command, (std::vector<std::string>{installDir + "/Halvio", "/uninstall"}));

  {
    testsupport::OnScreen halvio = testsupport::StartOnScreen(command, "Uninstall.Dat");
    ASSERT_TRUE(halvio.Ready()) << ::testing::PrintToString(halvio.process->Lines());
    ASSERT_TRUE(halvio.keys->Press(testsupport::RemoteKeyboard::kEscape));
    EXPECT_EQ(halvio.process->Wait(20000), 0);
    EXPECT_EQ(Changed(installed, home()), std::vector<std::string>{});
    EXPECT_TRUE(ServiceRegistered());
  }
  {
    testsupport::OnScreen halvio = testsupport::StartOnScreen(command, "Uninstall.Dat");
    ASSERT_TRUE(halvio.Ready()) << ::testing::PrintToString(halvio.process->Lines());
    EXPECT_EQ(testsupport::ConfirmUninstall(halvio), 0) << ::testing::PrintToString(halvio.process->Lines());
    const auto lines = halvio.process->Lines();
    for (const char* kept : {"", "/Download", "/Data"})
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.size() >= installDir.size() + 16 && l.substr(l.find("Uninstall: kept ") == std::string::npos ? 0 : l.find("Uninstall: kept ")) == "Uninstall: kept " + installDir + kept;
      })) << kept << ::testing::PrintToString(lines);
  }
  // The remover waits for the program's end, then takes the program, its profile and the folder.
  for (int i = 0; i < 500 && fs::exists(installDir + "/Halvio"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(Changed(HomeState(false), before), std::vector<std::string>{});
  EXPECT_TRUE(NoRegistryEntries());
  EXPECT_FALSE(ServiceRegistered());
}

}  // namespace

namespace {

// A profile that cannot be read, as a user who is not root meets it: without read rights, or
// a folder in its place. The installer and what it starts run without root's right to read
// every file; `prefix` is what runs them so ("" for another user).
class UnreadableProfile : public InstallRun {
 protected:
  void SetUp() override {
    InstallRun::SetUp();
    profile = installDir + "/Halvio.INI";
    if (::geteuid() == 0) {
      Proc probe("/usr/bin/setpriv", {"--bounding-set=-dac_override,-dac_read_search", "/bin/true"}, true);
      if (probe.Wait(10000) != 0) GTEST_SKIP() << "root's right to read every file cannot be dropped here";
      prefix = "/usr/bin/setpriv --bounding-set=-dac_override,-dac_read_search";
    }
  }
  void TearDown() override {
    // The installed program a failing run left waiting (on the unchanged installer).
    for (pid_t pid : RunningProgram(installDir + "/Halvio")) ::kill(pid, SIGKILL);
    std::error_code ec;
    fs::permissions(profile, fs::perms::owner_read | fs::perms::owner_write, ec);
    InstallRun::TearDown();
  }
  // The user's settings: eight keys in sections the clean would clear.
  void WriteSettings() {
    for (int i = 0; i < 8; ++i)
      WritePrivateProfileString(i % 2 ? "Finder" : "Settings", ("Key" + std::to_string(i)).c_str(), std::to_string(i * 7).c_str(),
                                profile.c_str());
  }
  // Makes the profile unreadable ("rights") or puts a folder in its place ("folder").
  void Spoil(const std::string& how) {
    if (how == "rights") {
      ASSERT_EQ(::chmod(profile.c_str(), 0), 0);
    } else {
      fs::rename(profile, root / "profile-aside");
      fs::create_directory(profile);
      WriteFile(fs::path(profile) / "inside", "kept");
    }
  }
  void Mend(const std::string& how) {
    if (how == "rights") {
      ASSERT_EQ(::chmod(profile.c_str(), 0600), 0);
    } else {
      fs::remove_all(profile);
      fs::rename(root / "profile-aside", profile);
    }
  }
  // What a failed run must show: the installer's own error text naming the profile, no
  // "finished", and the error page shot taken.
  void ExpectFailureShown(const RunResult& r, const std::string& shots) {
    EXPECT_EQ(r.code, 1) << ::testing::PrintToString(r.lines);
    EXPECT_FALSE(r.Has("finished"));
    EXPECT_TRUE(r.Has("error: There was an error writing to the following file:")) << ::testing::PrintToString(r.lines);
    EXPECT_TRUE(r.Has("    " + profile)) << ::testing::PrintToString(r.lines);
    const auto pages = r.Pages();
    EXPECT_NE(std::find(pages.begin(), pages.end(), "CInstallErrorDialog"), pages.end()) << ::testing::PrintToString(pages);
    EXPECT_EQ(std::find(pages.begin(), pages.end(), "RebootDialog"), pages.end()) << ::testing::PrintToString(pages);
    EXPECT_TRUE(fs::exists(shots + "/HalvioSetup-CInstallErrorDialog.png"));
    const std::string log = ReadFile(home / ".local/state/Halvio/HLVINST.log");
    EXPECT_NE(log.find("    Could not store [Locations] Music in " + profile + ".\r\n"), std::string::npos) << log;
  }
  // The installer as a process of its own (the rig), with what the programs it starts print
  // among its lines; `platform` is where those programs show.
  std::unique_ptr<Proc> StartRig(const std::vector<std::string>& args, const std::string& platform) {
    const char* kept = std::getenv("QT_QPA_PLATFORM");
    const std::string before = kept ? kept : "";
    setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    setenv("HALVIO_DEBUG", "1", 1);
    std::vector<std::string> command{"-c", "exec " + prefix + " \"$0\" \"$@\" 2>&1", Bin("setupctl")};
    command.insert(command.end(), args.begin(), args.end());
    auto run = std::make_unique<Proc>("/bin/sh", command);
    unsetenv("HALVIO_DEBUG");
    setenv("QT_QPA_PLATFORM", before.c_str(), 1);
    return run;
  }
  RunResult Finish(Proc& run) {
    RunResult r;
    r.code = run.Wait(60000);
    // A run that hangs fails here; what it started must not hold its output open.
    for (pid_t pid : RunningProgram(installDir + "/Halvio")) ::kill(pid, SIGKILL);
    if (r.code == -1) run.Stop();
    run.WaitFor("end of run", r.code == 0 || r.code == 1 ? 10000 : 100);
    r.lines = run.Lines();
    return r;
  }

  std::string profile, prefix;
};

// A Refresh and a music-only run cannot store the music folder in a profile that cannot be
// read: the installer says so in its own error page, the run does not end as finished, and
// the home (the profile byte for byte) is as before.
TEST_F(UnreadableProfile, RefreshAndMusicOnlyShowTheFailureAndKeepTheProfile) {
  const fs::path small = SmallMedium();
  ASSERT_EQ(Rig({"install", small.string(), "--restart", "later"}).code, 0);
  WriteSettings();
  StopService();
  const std::string bytes = ReadFile(profile);
  for (const char* choice : {"refresh", "music"}) {
    for (const char* how : {"rights", "folder"}) {
      SCOPED_TRACE(std::string(choice) + " " + how);
      Spoil(how);
      const auto installed = HomeState();
      const std::string shots = Shots() + "/unreadable-profile-" + choice + "-" + how;
      std::vector<std::string> args{"install", small.string(), "--choice", choice, "--restart", "later", "--screenshots", shots};
      if (std::string(choice) == "music") args.insert(args.end(), {"--music-dir", (home / "Tunes").string()});
      fs::remove(home / ".local/state/Halvio/HLVINST.log");
      const RunResult r = Rig(args, prefix);
      ExpectFailureShown(r, shots);
      EXPECT_EQ(Changed(HomeState(), installed), std::vector<std::string>{});
      if (std::string(how) == "rights") {
        struct stat st {};
        EXPECT_EQ(::stat(profile.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0u);
        EXPECT_EQ(ReadFile(profile), bytes);
      } else {
        EXPECT_EQ(ReadFile(fs::path(profile) / "inside"), "kept");
      }
      Mend(how);
    }
  }
  EXPECT_EQ(ReadFile(profile), bytes);
}

// A Reinstall over a profile that cannot be read: the installed program's clean stops on its
// message that it cannot read its settings. Answered, the clean ends as failed; unanswered, it
// does not end, and the installer stops it at its limit. Either way the user is told, the
// profile is not replaced by the medium's, and since the run cannot store its settings in it,
// the run ends with the installer's error and everything as it was.
TEST_F(UnreadableProfile, AReinstallWhoseCleanFailsOrDoesNotEndKeepsTheProfile) {
  const std::string medium = Medium();
  ASSERT_EQ(Rig({"install", medium, "--no-music", "--restart", "later"}).code, 0);
  WriteSettings();
  StopService();
  const std::string bytes = ReadFile(profile);
  Spoil("rights");
  const auto installed = HomeState();
  const std::string exe = installDir + "/Halvio";
  const std::vector<std::string> reinstall{"install", medium, "--choice", "reinstall", "--no-music", "--restart", "later"};
  {
    SCOPED_TRACE("the clean fails");
    const std::string shots = Shots() + "/unreadable-profile-clean-fails";
    auto args = reinstall;
    args.insert(args.end(), {"--screenshots", shots});
    fs::remove(home / ".local/state/Halvio/HLVINST.log");
    auto run = StartRig(args, "vnc:size=640x480:port=0");
    // The program's message, answered on its screen.
    ASSERT_FALSE(run->WaitFor("can't be read, ending", 90000).empty()) << ::testing::PrintToString(run->Lines());
    std::vector<pid_t> clean;
    for (int i = 0; i < 250 && (clean = RunningProgram(exe)).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(clean.size(), 1u);
    int port = 0;
    for (int i = 0; i < 500 && (port = testsupport::ListeningPort(clean[0])) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(port, 0);
    testsupport::RemoteKeyboard keys(port);
    ASSERT_TRUE(keys.Connected());
    for (int i = 0; i < 100 && !RunningProgram(exe).empty(); ++i) {
      keys.Press(testsupport::RemoteKeyboard::kReturn);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_TRUE(RunningProgram(exe).empty()) << "the program did not end on its message";
    const RunResult r = Finish(*run);
    EXPECT_TRUE(r.Has("message: Halvio Setup could not clear your old settings: " + exe + " /clean ended with code 1."))
        << ::testing::PrintToString(r.lines);
    ExpectFailureShown(r, shots);
    EXPECT_EQ(Changed(HomeState(), installed), std::vector<std::string>{});
    EXPECT_EQ(ReadFile(profile), bytes);
  }
  {
    SCOPED_TRACE("the clean does not end");
    const std::string shots = Shots() + "/unreadable-profile-clean-hangs";
    auto args = reinstall;
    args.insert(args.end(), {"--clean-limit", "15000", "--screenshots", shots});
    fs::remove(home / ".local/state/Halvio/HLVINST.log");
    // Nobody answers the program's message.
    auto run = StartRig(args, "offscreen");
    ASSERT_FALSE(run->WaitFor("can't be read, ending", 90000).empty()) << ::testing::PrintToString(run->Lines());
    const RunResult r = Finish(*run);
    EXPECT_TRUE(r.Has("message: Halvio Setup could not clear your old settings: " + exe +
                      " /clean did not end within 15 seconds and was stopped."))
        << ::testing::PrintToString(r.lines);
    ExpectFailureShown(r, shots);
    EXPECT_EQ(Changed(HomeState(), installed), std::vector<std::string>{});
    EXPECT_EQ(ReadFile(profile), bytes);
  }
  struct stat st {};
  EXPECT_EQ(::stat(profile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0u);
}

}  // namespace
