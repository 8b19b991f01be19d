// The first-run wizard of the running program as a new user meets it: a profile that has not
// registered opens on the wizard; its pages are walked with the keyboard and read from outside.
#include "tests/program/MusicFiles.h"

namespace program {

class Wizard : public MainWindowFixture {
 protected:
  static constexpr const char* kInstallation = "Halvio\u2122 Installation";
  // The system as scripts/run starts it on a new profile: the wizard instead of the window.
  void StartOnTheWizard() {
    Write("General", "HasRegistered", "0");
    StartRadio();
    if (HasFatalFailure()) return;
    monitor_ = StartMerged(Bin("HalvioMonitor"), {});
    halvio_ = e2e::StartHalvio({});
    ASSERT_FALSE(halvio_->WaitFor("Startup: running /setup", 90000, &at_).empty()) << "the program did not start its wizard";
  }
};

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

}  // namespace program
