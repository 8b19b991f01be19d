// The main window following the radio across the real processes: the emulator's keys and
// reports through the tray monitor into Halvio, and Halvio's requests back to the radio.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/e2e/ShellRig.h"
#include "tests/support/MusicFolder.h"

namespace e2e {

using Radio = ShellFixture;

constexpr int BM_CLICK_ = 0xF5;

TEST_F(Radio, KeysAndReportsOfTheRadioDriveThePages) {
  StartRadio();
  halvio_ = StartHalvio({});
  std::size_t at = 0;
  ASSERT_FALSE(halvio_->WaitFor("VKR Source is FM", 25000, &at).empty());
  ASSERT_FALSE(halvio_->WaitFor("Leaving Startup", 10000, &at).empty());
  RememberMonitor();

  // The radio's AUX key: the AUX page.
  radio_->Say("key 4");
  EXPECT_FALSE(halvio_->WaitFor("VKR: Source changed to AUX", 10000, &at).empty());
  EXPECT_TRUE(WaitForState("source 0"));

  // FM by the window's button: the request goes to the radio, whose report switches the page
  // and shows its station. (The start asked for FM too.)
  const std::size_t framesBefore = Frames().size();
  EXPECT_NE(Automate(1155, BM_CLICK_).find("result 0"), std::string::npos);
  EXPECT_TRUE(WaitForFrame("PC -> 73 41 01", 5000, framesBefore));
  EXPECT_FALSE(halvio_->WaitFor("VKR: Source changed to FM", 10000, &at).empty());
  EXPECT_FALSE(halvio_->WaitFor("VKR: FM Station changed to 101100", 10000, &at).empty());

  // The radio's preset key: it tunes and reports the station.
  radio_->Say("key 6");
  EXPECT_FALSE(halvio_->WaitFor("VKR: FM Station changed to 90500", 10000, &at).empty());

  // Volume reports; garbage and a source the radio does not have are only traced.
  radio_->Say("volume 12");
  EXPECT_FALSE(halvio_->WaitFor("VKR: Volume changed to 12", 10000, &at).empty());
  radio_->Say("garbage c7 ff 00 13 99");
  radio_->Say("frame 02 c5 fb");
  radio_->Say("key 21");
  EXPECT_FALSE(halvio_->WaitFor("VKR: Source changed to File", 10000, &at).empty());
  // The window traces the change before it stores it: wait for the stored value.
  std::string stored;
  for (int waited = 0; waited < 5000 && (stored = Read("General", "LastUsedSource")) != "6"; waited += 20)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(stored, "6");

  // A lost link: the window keeps running and takes the radio back when it returns.
  radio_->Say("silence on");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  radio_->Say("silence off");
  bool web = false;
  for (int attempt = 0; attempt < 5 && !web; ++attempt) {
    radio_->Say("key 20");  // keys during the hold-off of a new link are dropped
    web = !halvio_->WaitFor("VKR: Source changed to Web", 3000, &at).empty();
  }
  EXPECT_TRUE(web);
}

// A click sent to a preset button through the automation record is a press and a release:
// the radio gets the preset's key pressed, then released, as from the mouse.
TEST_F(Radio, APresetButtonClickedByAutomationSendsItsKey) {
  StartRadio();
  halvio_ = StartHalvio({});
  std::size_t at = 0;
  ASSERT_FALSE(halvio_->WaitFor("VKR Source is FM", 25000, &at).empty());
  ASSERT_FALSE(halvio_->WaitFor("Leaving Startup", 10000, &at).empty());
  RememberMonitor();
  constexpr int kPreset1 = 1189;
  const std::size_t framesBefore = Frames().size();
  EXPECT_NE(Automate(kPreset1, BM_CLICK_).find("result 0"), std::string::npos);
  EXPECT_FALSE(halvio_->WaitFor("Preset 1 pressed", 5000, &at).empty());
  ASSERT_TRUE(WaitForFrame("PC -> 73 25", 5000, framesBefore)) << Frames().substr(framesBefore);
  const std::string frames = Frames();
  const auto press = frames.find("PC -> 73 05\n", framesBefore);
  const auto release = frames.find("PC -> 73 25\n", framesBefore);
  ASSERT_NE(press, std::string::npos) << frames.substr(framesBefore);
  EXPECT_LT(press, release);
  // The key goes out once: pressed and released, nothing more.
  EXPECT_EQ(frames.find("PC -> 73 05\n", press + 1), std::string::npos);
}

TEST_F(Radio, AmAndFmAreRefusedWhileTheLinkIsDown) {
  StartRadio();
  halvio_ = StartHalvio({});
  std::size_t at = 0;
  ASSERT_FALSE(halvio_->WaitFor("VKR Source is FM", 25000, &at).empty());
  ASSERT_FALSE(halvio_->WaitFor("Leaving Startup", 10000, &at).empty());
  RememberMonitor();
  // The link's state as the monitor reports it to the program.
  auto linkBecomes = [&](bool up) {
    for (std::string line; !(line = halvio_->WaitFor("VM_ConnectionChangeType", 15000, &at)).empty();)
      if ((line.back() == '0') != up) return true;
    return false;
  };

  radio_->Say("silence on");
  ASSERT_TRUE(linkBecomes(false));
  // The start asked the radio for FM; what follows the lost link is what counts.
  const std::size_t framesBefore = Frames().size();
  EXPECT_NE(Automate(1152, BM_CLICK_).find("result 0"), std::string::npos);
  EXPECT_NE(Automate(1155, BM_CLICK_).find("result 0"), std::string::npos);
  // The web button needs no link; once its trace is there, so are the clicks' before it.
  EXPECT_NE(Automate(1158, BM_CLICK_).find("result 0"), std::string::npos);
  const std::size_t clicks = at;
  ASSERT_FALSE(halvio_->WaitFor("OnModeWebradio()", 10000, &at).empty());
  const auto lines = halvio_->Lines();
  // The greyed buttons take no click at all, as the system's buttons do.
  EXPECT_EQ(std::count_if(lines.begin() + static_cast<std::ptrdiff_t>(clicks), lines.end(),
                          [](const std::string& l) {
                            return l.find("OnModeAm()") != std::string::npos || l.find("OnModeFm()") != std::string::npos;
                          }),
            0);
  for (const auto& l : lines) EXPECT_EQ(l.find("Source changed to AM"), std::string::npos) << l;

  // With the link back the same button reaches the radio, and nothing of the refused clicks
  // went out before it.
  radio_->Say("silence off");
  ASSERT_TRUE(linkBecomes(true));
  bool am = false;
  for (int attempt = 0; attempt < 5 && !am; ++attempt) {
    Automate(1152, BM_CLICK_);  // a request during the hold-off of a new link may be dropped
    am = !halvio_->WaitFor("VKR: Source changed to AM", 3000, &at).empty();
  }
  EXPECT_TRUE(am);
  const std::string frames = Frames();
  const auto first = frames.find("PC -> 73 41 ", framesBefore);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(frames.substr(first, 14), "PC -> 73 41 02");
  EXPECT_TRUE(WaitForState("source 2"));
}

}  // namespace e2e

namespace e2e {

namespace {

bool Sh(const std::string& command) { return std::system(command.c_str()) == 0; }

void MakeWav(const fs::path& path, double seconds) {
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(Sh("sox -n -r 8000 -c 1 -b 16 -t wav '" + path.string() + ".part' synth " + std::to_string(seconds) +
                 " sine 440 && mv '" + path.string() + ".part' '" + path.string() + "'"));
}

std::size_t CountLines(Proc& p, const std::string& text) {
  std::size_t n = 0;
  for (const auto& l : p.Lines())
    if (l.find(text) != std::string::npos) ++n;
  return n;
}

}  // namespace

TEST_F(Radio, AMusicFilePresetPlaysItsFileAndLightsItsButtonsOnTheRadio) {
  // Presets 2 and 5 name the library's second track, preset 3 its first: choosing 5 plays the
  // second file and lights 2 and 5 on the radio.
  const struct {
    const char* key;
    const char* value;
  } presets[] = {{"Preset2", "2"}, {"Preset3", "1"}, {"Preset5", "2"}};
  for (const auto& p : presets) {
    Write("FilePresetType", p.key, "7");
    Write("FilePresetValue", p.key, p.value);
  }
  StartRadio();
  const fs::path one = dir_ / "music" / "one.wav", two = dir_ / "music" / "two.wav";
  MakeWav(one, 21);
  MakeWav(two, 21);
  halvio_ = StartHalvio({});
  std::size_t at = 0;
  ASSERT_FALSE(halvio_->WaitFor("Leaving Startup", 30000, &at).empty());
  RememberMonitor();
  // The handed-over files enter the new library as its first and second track; the first plays.
  auto second = StartHalvio({one.string(), two.string()});
  EXPECT_EQ(second->Wait(15000), 0);
  ASSERT_FALSE(halvio_->WaitFor("PlayMediaFile: playing '" + one.string() + "'", 15000, &at).empty());
  EXPECT_NE(Automate(1197, BM_CLICK_).find("result 0"), std::string::npos);
  EXPECT_FALSE(halvio_->WaitFor("PlayMediaFile: playing '" + two.string() + "'", 10000, &at).empty());
  EXPECT_TRUE(WaitForFrame("PC -> 73 59 12"));
}

TEST_F(Radio, NewFilesFromTheMonitorEnterTheLibraryTenATick) {
  // Files below the system's temporary folders are refused: the watched folder lies outside
  // them.
  std::string why;
  const fs::path watch = testsupport::MakeMusicFolder("radio-watch", &why);
  ASSERT_FALSE(watch.empty()) << why;
  struct Cleanup {
    fs::path p;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(p, ec);
    }
  } cleanup{watch};
  setenv("HALVIO_WATCH_DIRS", watch.c_str(), 1);
  StartRadio();
  const fs::path tmp = watch / "tmpfolder";
  fs::create_directories(tmp);
  setenv("TMP", tmp.c_str(), 1);
  halvio_ = StartHalvio({});
  std::size_t at = 0;
  // The monitor reports new files only some twenty seconds after its start: the files are made
  // as soon as it watches.
  ASSERT_FALSE(halvio_->WaitFor("runMiniApp: lres", 30000, &at).empty());
  RememberMonitor();
  // Files made first beside the folder and moved in, whole.
  for (int i = 0; i < 25; ++i) MakeWav(watch / ("song" + std::to_string(i) + ".wav"), 21);
  MakeWav(tmp / "temp.wav", 21);
  MakeWav(watch / "Z_Ramp30Sec.Wav", 21);
  MakeWav(watch / "short.wav", 2);
  EXPECT_FALSE(halvio_->WaitFor("all files handled, update tables", 60000, &at).empty());
  unsetenv("TMP");
  EXPECT_EQ(CountLines(*halvio_, "\tAccepting file"), 26u);  // the short one is dropped when added
  EXPECT_EQ(CountLines(*halvio_, "Rejecting file in $TMP$ '" + (tmp / "temp.wav").string()), 1u);
  EXPECT_EQ(CountLines(*halvio_, "Rejecting file '" + (watch / "Z_Ramp30Sec.Wav").string()), 1u);
  // Ten per tick: three add steps for 26 files.
  EXPECT_EQ(CountLines(*halvio_, "user wants files - do 10 of them"), 3u);
}

TEST_F(Radio, TwoSecondInstancesHandOverTheirFiles) {
  StartRadio();
  MakeWav(dir_ / "music" / "one.wav", 21);
  MakeWav(dir_ / "music" / "two.wav", 21);
  halvio_ = StartHalvio({});
  std::size_t at = 0;
  ASSERT_FALSE(halvio_->WaitFor("Leaving Startup", 30000, &at).empty());
  RememberMonitor();
  const std::size_t keys = KeyFrames();
  // The second instances start together; how far apart their hand-overs land depends on how
  // fast each one starts, which a loaded machine stretches, so no gap is forced between them.
  auto first = StartHalvio({(dir_ / "music" / "one.wav").string()});
  auto second = StartHalvio({(dir_ / "music" / "two.wav").string()});
  EXPECT_EQ(first->Wait(15000), 0);
  EXPECT_EQ(second->Wait(15000), 0);
  for (const char* name : {"one.wav", "two.wav"}) {
    std::size_t from = at;
    EXPECT_FALSE(halvio_->WaitFor("ProcessShellFile '" + (dir_ / "music" / name).string() + "' returns", 15000, &from).empty());
  }
  // Each file is opened once, after its own hand-over. Whether the two land in one batch
  // depends on whether the second hand-over comes within the wait after the first, which a
  // loaded machine can stretch; so that is not asked here.
  const auto lines = halvio_->Lines();
  for (const char* name : {"one.wav", "two.wav"}) {
    const std::string path = (dir_ / "music" / name).string();
    std::size_t handedOver = lines.size(), opened = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].find("Command line argument = ") != std::string::npos && lines[i].find(path) != std::string::npos)
        handedOver = std::min(handedOver, i);
      if (lines[i].find("ProcessShellFile '" + path + "'") != std::string::npos) opened = std::min(opened, i);
    }
    ASSERT_LT(opened, lines.size()) << name;
    EXPECT_LT(handedOver, opened) << name;
  }
  EXPECT_EQ(CountLines(*halvio_, "ProcessShellFile '"), 2u);
  EXPECT_EQ(CountLines(*halvio_, "Command line argument = "), 2u);
  // The music-file page plays them: the File key went to the radio, pressed and released.
  EXPECT_FALSE(halvio_->WaitFor("Simulating File Mode due to file", 5000, &at).empty());
  EXPECT_TRUE(WaitForKeyFrames(keys + 2));
}

}  // namespace e2e
