// A page the user picks while the link to the radio fails, on a desktop with a window manager
// (openbox): the tray monitor held up (stopped, as a busy or swapped-out program is) while the
// radio falls silent, so that once the monitor runs again it finds the radio gone and the main
// program marks the link down; then the radio speaks again. The page picked stands, the radio
// ends up on its source, and the radio's report of the source it had (FM) on the new link does
// not take the page back.
#include <csignal>

#include "tests/program/MusicFiles.h"

namespace program {

namespace {

constexpr const char* kSheet = "Halvio\u2122 Setup";

}  // namespace

class PageLink : public MainWindowFixture {
 protected:
  void TearDown() override {
    // A monitor left stopped by a failed case would hold the rig's shutdown up.
    if (monitor_) ::kill(monitor_->pid(), SIGCONT);
    MainWindowFixture::TearDown();
    wm_.reset();
  }

  // The system on its FM page (the radio's source), openbox managing the windows. The web page
  // plays nothing by itself: no stream goes out to the Internet.
  void StartOnFm() {
    Write("Web", "AutoPlayWebStream", "0");
    Start();
    if (HasFatalFailure()) return;
    StartWindowManager(wm_);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitForState("source 1")) << RadioState();
    ASSERT_TRUE(WaitForPage("1", 20000));
  }
  // The page shown, as the window's page setter records it: the radio's number of its source
  // (the title does not tell: the web page keeps the tuner's until a station is chosen).
  ::testing::AssertionResult WaitForPage(const std::string& source, int ms) {
    std::string now;
    for (const auto end = Deadline(ms); std::chrono::steady_clock::now() < end;) {
      if ((now = Read("General", "LastUsedSource")) == source) return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ::testing::AssertionFailure() << "the page of source " << source << " did not show within " << ms
                                         << " ms; the page of source " << now << " does";
  }
  // The page stays that of `source` for `ms`.
  ::testing::AssertionResult PageStays(const std::string& source, int ms) {
    for (const auto end = Deadline(ms); std::chrono::steady_clock::now() < end;) {
      const std::string now = Read("General", "LastUsedSource");
      if (now != source) return ::testing::AssertionFailure() << "the page of source " << now << " came back";
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ::testing::AssertionSuccess();
  }
  // The main window made active by openbox again (after the settings sheet) and drawn.
  void Front() {
    const xcb_window_t w = MainWindowId();
    wm_->RequestActivate(w);
    bool active = false;
    for (const auto end = Deadline(10000); !(active = wm_->Active() == w) && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(active) << "openbox did not make the main window active";
  }
  // The link's state as the main program took it from the monitor ("...ConnectionChangeType
  // port,connected"), in its lines not read for it yet.
  bool LinkBecomes(bool up, int ms) {
    for (std::string line; !(line = halvio_->WaitFor("CControlTestDlg::notify: VM_ConnectionChangeType", ms, &link_)).empty();)
      if ((line.back() == '1') == up) return true;
    return false;
  }
  void Hold() {
    radio_->Say("silence on");
    ASSERT_EQ(::kill(monitor_->pid(), SIGSTOP), 0);
  }
  // Long enough without a byte from the radio that the monitor, once it runs again, counts the
  // radio gone (2.5 s).
  void Release() {
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    ASSERT_EQ(::kill(monitor_->pid(), SIGCONT), 0);
  }

  std::unique_ptr<WindowManager> wm_;
  std::size_t link_ = 0;  // the main program's lines read for the link's state
};

// Web Radio clicked with the monitor held up and the radio silent: while the monitor is held
// (the click waits for it), once the main program has marked the link down, and right after the
// settings sheet while the Setup command still waits for the monitor's answer on the radio's
// source (an older answer, FM). Once the radio speaks again the page is still the web page, the
// radio is on web radio, and the radio's report of FM on the new link was held back.
TEST_F(PageLink, APagePickedWhileTheLinkFailsStandsAndTheRadioIsToldItsSource) {
  enum class When { WhileHeld, OnceMarkedDown, AfterTheSheet };
  const struct {
    const char* name;
    When when;
  } cases[] = {{"while-held", When::WhileHeld}, {"marked-down", When::OnceMarkedDown}, {"after-sheet", When::AfterTheSheet}};
  StartOnFm();
  if (HasFatalFailure()) return;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    link_ = halvio_->Lines().size();
    const std::size_t caseStart = link_;
    std::size_t from = link_;
    if (c.when == When::AfterTheSheet) {
      Click(ids::Setup);
      const xcb_window_t sheet = wm_->WaitFor(kSheet, 10000);
      ASSERT_NE(sheet, 0u) << "the settings sheet did not open";
      Hold();
      screen_->Focus(sheet);
      screen_->Key(XScreen::kEscape);
      bool closed = false;
      for (const auto end = Deadline(10000); !(closed = !wm_->Find(kSheet)) && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ASSERT_TRUE(closed) << "Escape did not close the settings sheet";
      Front();
      if (HasFatalFailure()) return;
      Click(ids::Web);
      Release();
    } else if (c.when == When::WhileHeld) {
      Hold();
      Click(ids::Web);
      Release();
    } else {
      Hold();
      Release();
      ASSERT_TRUE(LinkBecomes(false, 15000)) << "the main program did not mark the link down";
      const std::size_t framesBefore = Frames().size();
      Click(ids::Web);
      ASSERT_FALSE(halvio_->WaitFor("OnModeWebradio()", 10000, &from).empty()) << "the click on Web Radio was not taken";
      ASSERT_TRUE(WaitForPage("5", 10000));
      EXPECT_EQ(Frames().size(), framesBefore) << "the radio, silent, heard from the program while the link was down";
    }
    if (HasFatalFailure()) return;
    ASSERT_TRUE(c.when == When::OnceMarkedDown || LinkBecomes(false, 15000)) << "the main program did not mark the link down";
    // AM and FM wait for the link; the other sources do not.
    EXPECT_TRUE(WaitForButtons(std::string(c.name) + "-link-down", {ids::Web, ids::Files}, {ids::AM, ids::FM}));
    radio_->Say("silence off");
    ASSERT_TRUE(LinkBecomes(true, 15000)) << "the link did not come back";
    // The radio is told the page picked, and the report of its old source (FM) on the new link,
    // which comes after the reconnect, leaves the page alone.
    EXPECT_TRUE(WaitForState("source 5", 10000)) << RadioState();
    std::size_t heldBack = caseStart;
    EXPECT_FALSE(halvio_->WaitFor("VKR: Source 1 reported before the source 5 asked for: page kept", 10000, &heldBack).empty())
        << "the radio's report of FM on the new link was not held back";
    EXPECT_FALSE(halvio_->WaitFor("VKR: Source changed to Web", 10000, &from).empty())
        << "the radio did not report web radio";
    EXPECT_TRUE(WaitForPage("5", 10000));
    EXPECT_TRUE(PageStays("5", 3000));
    const auto lines = halvio_->Lines();
    for (std::size_t i = caseStart; i < lines.size(); ++i)
      EXPECT_EQ(lines[i].find("VKR: Source changed to FM"), std::string::npos) << "the page followed an older FM report: " << lines[i];
    EXPECT_TRUE(WaitForButtons(std::string(c.name) + "-web", {ids::AM, ids::FM, ids::Web}, {}));
    // Back to FM for the next case, as a user does: the FM button, the radio's report.
    from = halvio_->Lines().size();
    Click(ids::FM);
    ASSERT_FALSE(halvio_->WaitFor("VKR: Source changed to FM", 20000, &from).empty()) << "FM did not come back";
    ASSERT_TRUE(WaitForPage("1", 10000));
    ASSERT_TRUE(WaitForState("source 1")) << RadioState();
  }
}

}  // namespace program
