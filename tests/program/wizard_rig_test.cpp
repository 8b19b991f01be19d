// The first-run wizard of the running program as a new user meets it: a profile that has not
// registered opens on the wizard; its pages are walked with the keyboard and read from outside.
#include "tests/program/WizardWalk.h"

namespace program {

class Wizard : public WizardFixture {};

// A new profile opens on the wizard in front, on its sound card check; Cancel asks whether to
// leave the unfinished installation, and Yes ends the program with the profile still
// unregistered, so that the next start meets the wizard again.
TEST_F(Wizard, ANewProfileOpensOnItAndCancelLeavesItUnregistered) {
  const QImage empty = screen_->Grab();
  StartOnTheWizard();
  if (HasFatalFailure()) return;
  const xcb_window_t page = WaitInFront(kInstallation, empty, "sound-card-page");
  ASSERT_NE(page, 0u);
  const XRect frame = screen_->Frame(page);
  screen_->Click(frame.x + 135, frame.y + 382);  // Cancel
  // The question is a small window of the wizard's title.
  xcb_window_t question = 0;
  for (const auto end = Deadline(20000); std::chrono::steady_clock::now() < end && !question;) {
    for (const auto& w : screen_->TopLevels())
      if (w.title == kInstallation && w.frame.w < frame.w) question = w.id;
    if (!question) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(question, 0u) << "Cancel asked nothing; there: " << screen_->Describe();
  EXPECT_TRUE(WaitForScreen("question", [&](const QImage&) { return screen_->OnTop(question); }, "the question in front"));
  EXPECT_EQ(Read("General", "HasRegistered"), "0");
  screen_->Key(XScreen::kReturn);  // Yes
  EXPECT_NE(halvio_->Wait(60000), -1) << "the program did not end within 60 s of leaving its wizard";
  EXPECT_EQ(Read("General", "HasRegistered"), "0");
}

// A new user walks every page of the wizard to its end with the mouse and keyboard: the
// calibration over the radio, working offline with the install CD's stations, the
// registration typed, the station scan that programs the radio's presets, the music search
// that finds the tone file in the home folder. The main window opens then on a profile that
// holds what was answered, and the radio is left playing at the wizard's volume.
TEST_F(Wizard, ANewUserWalksEveryPageToTheMainWindow) {
  MakeWav(dir_ / "home" / "Music" / "alpha.wav", 21);
  if (HasFatalFailure()) return;
  InstallCd("12345", "0,Rig News,Testville,,3,12345,98500,WRGN,0,News,\r\n");
  StartOnTheWizard();
  if (HasFatalFailure()) return;
  WalkTheWizard("12345", "98500", "alpha");
  if (HasFatalFailure()) return;
  Shot("main-window");
  EXPECT_EQ(Read("General", "HasRegistered"), "1");
  EXPECT_EQ(Read("General", "InstallUserName"), "");
  EXPECT_EQ(Read("UserInfo", "FirstName"), "Ada");
  EXPECT_EQ(Read("UserInfo", "Zip"), "12345");
  EXPECT_EQ(Read("Locations", "CurrentZIP"), "12345");
  // The calibration stored a record for the sound card the program plays through.
  std::string record;
  for (int n = 1; n <= 8 && record.find("Virtual") == std::string::npos; ++n)
    record = Read("SoundCard", ("AudioDevice" + std::to_string(n)).c_str());
  EXPECT_NE(record.find("Virtual"), std::string::npos) << "no calibration record of the virtual sound card";
  // The scan found the install CD's station strong and made it the first FM preset.
  EXPECT_TRUE(WaitForState("fmpresets 98500,")) << RadioState();
  EXPECT_TRUE(WaitForState("volume 40")) << RadioState();
  EXPECT_TRUE(WaitForState("mute 0")) << RadioState();
}

}  // namespace program
