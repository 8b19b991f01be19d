// Halvio, its tray monitor and the radio emulator as real processes.
#include <gtest/gtest.h>

#include "platform/core/Sync.h"
#include "platform/os/FileLock.h"
#include "platform/core/Folders.h"
#include "InstallRecord.h"
#include "RegUtil.h"
#include "tests/e2e/ShellRig.h"
#include "tests/support/RemoteKeyboard.h"

namespace e2e {

using Shell = ShellFixture;

constexpr int BM_CLICK_ = 0xF5;

TEST_F(Shell, AloneItStartsTheMonitorAndOpensOnTheRadiosPage) {
  StartRadio();
  halvio_ = StartHalvio({});
  std::size_t at = 0;
  ASSERT_FALSE(halvio_->WaitFor("runMiniApp: lres", 20000, &at).empty());
  RememberMonitor();
  EXPECT_EQ(spawned_.size(), 1u);
  // The radio plays FM after its start: the window follows it.
  EXPECT_FALSE(halvio_->WaitFor("VKR Source is FM", 15000, &at).empty());
  // The clock is set from the PC's time.
  EXPECT_TRUE(WaitForFrame("PC -> 73 45"));
  // Clicks before the start-up ends are the start-up's; the buttons act once it is over.
  ASSERT_FALSE(halvio_->WaitFor("Leaving Startup", 15000, &at).empty());
  // On the serial line there is no USB adapter to ask for its firmware: nothing went out for
  // it, so nothing of the start waited for it.
  EXPECT_EQ(Frames().find("PC -> F3"), std::string::npos) << Frames();

  // Mode buttons reach the radio: AM through the source request, CD/Web/File as their keys.
  EXPECT_NE(Automate(1152, BM_CLICK_).find("result 0"), std::string::npos);
  EXPECT_TRUE(WaitForFrame("PC -> 73 41 02"));
  EXPECT_TRUE(WaitForState("source 2"));
  // File and Web go out as their keys, each pressed and released.
  std::size_t keys = KeyFrames();
  EXPECT_NE(Automate(1156, BM_CLICK_).find("result 0"), std::string::npos);
  EXPECT_TRUE(WaitForKeyFrames(keys + 2));
  keys = KeyFrames();
  EXPECT_NE(Automate(1158, BM_CLICK_).find("result 0"), std::string::npos);
  EXPECT_TRUE(WaitForKeyFrames(keys + 2));
  // A message outside the safe few, or a control the window lacks, is refused.
  EXPECT_NE(Automate(1152, 0x0010).find("result 1"), std::string::npos);
  EXPECT_NE(Automate(4242, BM_CLICK_).find("result 1"), std::string::npos);
}

// The close button pressed as soon as the window answers, while the start's later steps may
// still wait for the window's ticks: the program ends at once and in order, and the playlist
// editor the user left open is open again at the next start.
TEST_F(Shell, AnExitRightAfterTheWindowShowsEndsInOrder) {
  StartRadio();
  Write("Settings", "EditorIsVisible", "1");
  halvio_ = StartHalvio({});
  std::size_t at = 0;
  ASSERT_FALSE(halvio_->WaitFor("calling mainDlg.DoModal", 25000, &at).empty());
  std::string answer;
  for (int i = 0; i < 300 && answer.find("result 0") == std::string::npos; ++i) {
    answer = Automate(1063, BM_CLICK_);
    if (answer.find("result 0") == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(answer.find("result 0"), std::string::npos) << "the main window never answered";
  RememberMonitor();
  EXPECT_EQ(halvio_->Wait(15000), 0);
  EXPECT_FALSE(halvio_->WaitFor("returning from mainDlg.DoModal", 1000, &at).empty());
  EXPECT_EQ(Read("Settings", "EditorIsVisible"), "1");
}

TEST_F(Shell, KillingTheMonitorEndsTheProgramThroughItsExit) {
  StartRadio();
  halvio_ = StartHalvio({});
  std::size_t at = 0;
  ASSERT_FALSE(halvio_->WaitFor("VKR Source is", 25000, &at).empty());
  ASSERT_FALSE(halvio_->WaitFor("Leaving Startup", 10000, &at).empty());
  RememberMonitor();
  ASSERT_EQ(spawned_.size(), 1u);
  kill(spawned_.front(), SIGKILL);
  // The next check of the monitor finds it gone and the window closes as by its close button;
  // the exit's saves may take a while on a busy disk, so only a hang is timed.
  EXPECT_EQ(halvio_->Wait(30000), 0);
  std::size_t noticed = at;
  EXPECT_FALSE(halvio_->WaitFor("the monitor does not answer", 5000, &noticed).empty());
  std::size_t ended = noticed;
  EXPECT_FALSE(halvio_->WaitFor("returning from mainDlg.DoModal", 5000, &ended).empty());
  EXPECT_EQ(Read("Settings", "Mode"), "2");
  EXPECT_EQ(Read("Settings", "Expanded"), "1");
  EXPECT_EQ(Read("PriorCDState", "Position"), "<none>");
  EXPECT_EQ(Read("PriorFileState", "Position"), "<none>");
  spawned_.clear();
}

TEST_F(Shell, ASecondInstanceHandsItsFilesOverAndEnds) {
  platform::NamedMutex first("SintorAppMutex");
  ASSERT_TRUE(first.TryLock());
  const std::string list = platform::RuntimeDir() + "/$$list$$.$$$";
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  struct Case {
    std::vector<std::string> args;
    std::string added;
  };
  const Case cases[] = {
      {{}, ""},
      {{"/m/a.mp3", "/Play", "/m/b.mp3", "/m/c.mp3"}, "\"/m/a.mp3\"\r\n/Play \"/m/b.mp3\"\r\n"},
      {{"/debug", "/m/x y.wav", ""}, "\"/m/x y.wav\"\r\n"},
      {{"rel.mp3", "/Play"}, "\"" + std::string(cwd) + "/rel.mp3\"\r\n"},
  };
  std::string expected;
  for (const auto& c : cases) {
    auto second = StartHalvio(c.args);
    EXPECT_EQ(second->Wait(10000), 0);
    for (const auto& line : second->Lines()) EXPECT_EQ(line.find("DoModal"), std::string::npos) << line;
    expected += c.added;
    std::string got;
    ASSERT_TRUE(platform::ReadWholeFile(list, got));
    EXPECT_EQ(got, expected);
  }
  struct stat st{};
  ASSERT_EQ(stat(list.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace e2e

namespace e2e {

TEST_F(Shell, FilterTestWritesItsSampleAndShowsItsLevels) {
  halvio_ = StartHalvio({"/filt"});
  // The levels go to a message box, whose OK ends the start-up; the impulse lies in the
  // filters' settling second, so its tail is all that is measured.
  ASSERT_FALSE(halvio_->WaitFor("ShowMessageBox: Halvio: ET = 0.000000, EBP = ", 15000).empty());
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile((dir_ / "prog" / "junk.dmp").string(), bytes));
  ASSERT_EQ(bytes.size(), 176400u);
  std::string expected(176400, '\0');
  expected[2] = 1;
  EXPECT_TRUE(bytes == expected);
}

TEST_F(Shell, CleanDeletesOnlyWhatItKnows) {
  const fs::path prog = dir_ / "prog";
  fs::create_directories(prog / "Download" / "keep-dir");
  const fs::path outside = dir_ / "outside.txt";
  std::ofstream(outside) << "mine";
  for (const char* f : {"Tables/Track.VBK", "Tables/Track.VTB", "Tables/.VTB", "MainTrackInfo", "RecordInfo",
                        "mediainfo", "Download/a.bin", "Notes.txt"})
    std::ofstream(prog / f) << "x";
  fs::create_symlink(outside, prog / "Download" / "link");
  Write("SoundCard", "AudioDevice1", "\"Card\",0,28,30,30");
  Write("FinderFileHistory", "FinderFileHistory0", "abba");
  halvio_ = StartHalvio({"/clean"});
  EXPECT_EQ(halvio_->Wait(15000), 0);
  for (const char* gone : {"Tables/Track.VBK", "Tables/Track.VTB", "Tables/.VTB", "MainTrackInfo", "RecordInfo",
                           "Download/a.bin"})
    EXPECT_FALSE(fs::exists(prog / gone)) << gone;
  for (const char* kept : {"Tables/TabSchema.VSK", "mediainfo", "Notes.txt", "Download/keep-dir"})
    EXPECT_TRUE(fs::exists(prog / kept)) << kept;
  EXPECT_TRUE(fs::is_symlink(prog / "Download" / "link"));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_EQ(Read("General", "HasRegistered"), "<none>");
  EXPECT_EQ(Read("FinderFileHistory", "FinderFileHistory0"), "<none>");
  EXPECT_EQ(Read("SoundCard", "AudioDevice1"), "\"Card\",0,28,30,30");
}

// "/uninstall" of a program that runs from another folder than its program folder (a build
// tree): its dialog, answered on the screen's keyboard, and the remover after it take the
// program folder's profile and program file, never the file the program runs from.
TEST_F(Shell, UninstallRemovesTheProgramFolderNotTheProgramItRunsFrom) {
  const fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  std::error_code ec;
  fs::create_hard_link(Bin("Halvio"), bin / "Halvio", ec);
  if (ec) fs::copy_file(Bin("Halvio"), bin / "Halvio");
  fs::create_directory_symlink(Bin("Resources"), bin / "Resources");
  const fs::path prog = dir_ / "prog";
  std::ofstream(prog / "Halvio") << "the program folder's";
  // An installation there, if one that recorded nothing of its own: without a record nothing is removed.
  ASSERT_TRUE(InstallRecord().Save(prog.string()));
  testsupport::OnScreen halvio = testsupport::StartOnScreen({(bin / "Halvio").string(), "/uninstall"}, "Uninstall.Dat");
  ASSERT_TRUE(halvio.Ready()) << ::testing::PrintToString(halvio.process->Lines());
  EXPECT_EQ(testsupport::ConfirmUninstall(halvio), 0) << ::testing::PrintToString(halvio.process->Lines());
  // The remover takes the profile first, then the program file.
  for (int i = 0; i < 500 && fs::exists(prog / "Halvio"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(fs::exists(prog / "Halvio.INI"));
  EXPECT_FALSE(fs::exists(prog / "Halvio"));
  EXPECT_TRUE(fs::exists(bin / "Halvio"));
}

TEST_F(Shell, AudioCdVerbAcrossACrashAndACleanEnd) {
  RegCreateKeyPath(HKEY_CLASSES_ROOT, "AudioCD\\Shell\\Play\\Command");
  RegWriteString(HKEY_CLASSES_ROOT, "AudioCD\\Shell\\Play\\Command", nullptr, "othercd %1");
  monitor_ = std::make_unique<Proc>(Bin("HalvioMonitor"), std::vector<std::string>{});
  auto command = [] {
    std::string out;
    RegReadString(HKEY_CLASSES_ROOT, "AudioCD\\Shell\\Play\\Command", nullptr, out);
    return out;
  };
  const std::string ours = "\"" + Bin("Halvio") + "\" /Play %1";
  halvio_ = StartHalvio({});
  std::size_t at = 0;
  ASSERT_FALSE(halvio_->WaitFor("calling mainDlg.DoModal", 25000, &at).empty());
  EXPECT_EQ(command(), ours);
  halvio_->Signal(SIGKILL);
  halvio_->Wait(5000);
  EXPECT_EQ(command(), ours);  // the crash left our claim
  // The next run must not take its own command for the user's, and gives the user's back.
  halvio_ = StartHalvio({});
  at = 0;
  ASSERT_FALSE(halvio_->WaitFor("Leaving Startup", 25000, &at).empty());
  Automate(1063, BM_CLICK_);
  EXPECT_EQ(halvio_->Wait(10000), 0);
  EXPECT_EQ(command(), "othercd %1");
}

// The run script as the README gives it, over the tree the build made (its set-up and build
// are the steps before): the monitor first, then the program, which makes the build tree's
// profile and opens on the music-file page without a radio and on the radio's page with the
// emulator; its close button ends the program and the script.
TEST_F(Shell, TheRunScriptStartsTheMonitorAndThenTheProgram) {
  setenv("HALVIO_RUN_NO_BUILD", "1", 1);
  setenv("HALVIO_RUN_REGISTERED", "1", 1);
  setenv("HALVIO_BUILD_DIR", fs::path(Bin("")).parent_path().parent_path().c_str(), 1);
  const std::string script = std::string(std::getenv("HALVIO_SOURCE_DIR")) + "/scripts/run";
  struct Case {
    std::vector<std::string> args;
    const char* page;
  } cases[] = {{{}, "VKR Source is File"}, {{"--radio-emulator"}, "VKR Source is FM"}};
  for (const Case& c : cases) {
    fs::remove(Profile());
    std::vector<std::string> args{"-c", "exec \"$0\" \"$@\" 2>&1", script};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Proc run("/bin/sh", args);
    std::size_t at = 0;
    // The bounds only catch a hang: on a loaded machine a start takes several times longer than at rest.
    EXPECT_FALSE(run.WaitFor(c.page, 120000, &at).empty()) << ::testing::PrintToString(run.Lines());
    ASSERT_FALSE(run.WaitFor("Leaving Startup", 60000, &at).empty());
    EXPECT_EQ(ProgramsOfThisTest("HalvioMonitor").size(), 1u);
    EXPECT_EQ(Read("General", "HasRegistered"), "1");
    EXPECT_EQ(Read("General", "IsDefaultMP3Player"), "0");
    EXPECT_EQ(Read("General", "IsDefaultCDPlayer"), "0");
    Automate(1063, BM_CLICK_);
    EXPECT_EQ(run.Wait(60000), 0) << c.page;
    EXPECT_TRUE(NoneLeft("radio-emulator")) << "the radio emulator outlived the program";
    // The monitor stays, as it does for the user; the next case starts its own.
    Proc shutDown(Bin("linkctl"), {"send", "VelkMiniApp", "VM_ShutDownType", "--sync"});
    shutDown.Wait(5000);
    for (int i = 0; i < 250 && !ProgramsOfThisTest("HalvioMonitor").empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  unsetenv("HALVIO_RUN_NO_BUILD");
  unsetenv("HALVIO_RUN_REGISTERED");
  unsetenv("HALVIO_BUILD_DIR");
}

// A user who follows the README on a new profile meets the first-run wizard; when the program
// ends, however it ends, the script's emulator ends with it.
TEST_F(Shell, TheRunScriptOpensANewProfileOnTheWizard) {
  setenv("HALVIO_RUN_NO_BUILD", "1", 1);
  setenv("HALVIO_BUILD_DIR", fs::path(Bin("")).parent_path().parent_path().c_str(), 1);
  const std::string script = std::string(std::getenv("HALVIO_SOURCE_DIR")) + "/scripts/run";
  fs::remove(Profile());
  Proc run("/bin/sh", {"-c", "exec \"$0\" \"$@\" 2>&1", script, "--radio-emulator"});
  std::size_t at = 0;
  EXPECT_FALSE(run.WaitFor("Startup: running /setup", 120000, &at).empty()) << ::testing::PrintToString(run.Lines());
  EXPECT_EQ(Read("General", "HasRegistered"), "<none>");
  EXPECT_EQ(ProgramsOfThisTest("radio-emulator").size(), 1u);
  for (pid_t p : ProgramsOfThisTest("Halvio")) kill(p, SIGKILL);
  EXPECT_NE(run.Wait(60000), -1) << "the run script did not end with the program";
  EXPECT_TRUE(NoneLeft("radio-emulator")) << "the radio emulator outlived the program";
  // The monitor stays, as it does for the user, and holds the script's output open.
  Proc shutDown(Bin("linkctl"), {"send", "VelkMiniApp", "VM_ShutDownType", "--sync"});
  shutDown.Wait(5000);
  if (!NoneLeft("HalvioMonitor"))
    for (pid_t p : ProgramsOfThisTest("HalvioMonitor")) kill(p, SIGKILL);
  unsetenv("HALVIO_RUN_NO_BUILD");
  unsetenv("HALVIO_BUILD_DIR");
}

}  // namespace e2e

namespace e2e {

// Closes Halvio from the FM page it opened on and tells whether the radio was switched off.
class ShellClose : public ShellFixture {
 protected:
  void CloseFromTheFmPage() {
    StartRadio();
    halvio_ = StartHalvio({});
    std::size_t at = 0;
    ASSERT_FALSE(halvio_->WaitFor("VKR Source is FM", 25000, &at).empty());
    ASSERT_FALSE(halvio_->WaitFor("Leaving Startup", 10000, &at).empty());
    ASSERT_TRUE(WaitForState("power 1"));
    Automate(1063, 0xF5);
    EXPECT_EQ(halvio_->Wait(10000), 0);
  }
};

TEST_F(ShellClose, ClosingSwitchesThePlayingRadioOffWithItsOnOffKey) {
  CloseFromTheFmPage();
  // Press and release of on/off, sent while the program ended.
  EXPECT_TRUE(WaitForFrame("PC -> 73 0B"));
  EXPECT_TRUE(WaitForFrame("PC -> 73 2B"));
  EXPECT_TRUE(WaitForState("power 0"));
}

TEST_F(ShellClose, TheTunerPlaysOnWhenTheProfileSaysSo) {
  Write("General", "TunerPlaysAfterShutdown", "1");
  CloseFromTheFmPage();
  EXPECT_EQ(Frames().find("PC -> 73 0B"), std::string::npos);
  EXPECT_TRUE(WaitForState("power 1"));
}

}  // namespace e2e
