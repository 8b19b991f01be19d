// The installer of the built medium as a new user meets it on a desktop with a window manager:
// each page in front and drawn whole, walked with the mouse; Cancel leaves nothing running.
#include <thread>

#include "tests/program/ProgramRig.h"

namespace program {

namespace {

constexpr const char* kTitle = "Halvio\u2122 Installation";

// Places in the page window's coordinates, as the pages' layouts give them: Next and Cancel
// in the button row, the licence's "I agree", and Yes of the question whether to leave.
struct Spot {
  int x, y;
};
constexpr Spot kNext{453, 365}, kCancel{291, 365}, kAgree{30, 311}, kYes{372, 143};

}  // namespace

class InstallerLook : public ProgramFixture {
 protected:
  void ClickOn(xcb_window_t page, Spot at) {
    const XRect f = screen_->Frame(page);
    screen_->Click(f.x + at.x, f.y + at.y);
  }
  // The page of the installer's title that is not `previous`, in front and painted (two grabs
  // alike), a whole page or (`question`) the short question whether to leave, not the small
  // window the installer starts with (pages are 506 wide, framed by the window manager); saves
  // the shot `name`.
  xcb_window_t WaitForPage(xcb_window_t previous, const std::string& name, bool question = false) {
    const xcb_window_t page = WaitForSettledWindow([&] {
      xcb_window_t found = 0;
      for (const auto& w : screen_->TopLevels())
        if (w.title == kTitle && w.id != previous && w.frame.w >= 506 && w.frame.w < 530 && (w.frame.h < 300) == question &&
            screen_->OnTop(w.id))
          found = w.id;
      return found;
    }, name, 60000);
    if (!page) ADD_FAILURE() << "no new installer page was drawn in front within 60 s; there: " << screen_->Describe();
    return page;
  }
};

// The licence with its two choices, "I agree" and Next; the new installation's page after it;
// Cancel there asks, and Yes ends the installer with nothing installed.
TEST_F(InstallerLook, ANewUserWalksTheFirstPagesAndCancels) {
  const fs::path setup = (fs::path(Bin("")) / ".." / "medium" / "HalvioSetup").lexically_normal();
  ASSERT_TRUE(fs::exists(setup)) << setup;
  auto installer = StartMerged(setup.string(), {});
  xcb_window_t page = WaitForPage(0, "licence");
  ASSERT_NE(page, 0u);
  ClickOn(page, kAgree);
  ClickOn(page, kNext);
  page = WaitForPage(page, "after-licence");
  ASSERT_NE(page, 0u);
  ClickOn(page, kCancel);
  const xcb_window_t question = WaitForPage(page, "cancel-question", true);
  ASSERT_NE(question, 0u);
  ClickOn(question, kYes);
  EXPECT_NE(installer->Wait(60000), -1) << "the installer did not end within 60 s of its Cancel";
  EXPECT_FALSE(fs::exists(dir_ / "home" / ".local" / "share" / "Halvio")) << "a cancelled installation left its folder";
}

}  // namespace program
