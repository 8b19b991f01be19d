// The first-run wizard of the running program walked as a new user walks it: each page waited
// for by its title until it is in front and drawn, its fields typed and its buttons clicked at
// the places the wizard's common frame gives them; the results are read from outside.
#pragma once

#include "tests/program/MusicFiles.h"

namespace program {

class WizardFixture : public MainWindowFixture {
 protected:
  static constexpr const char* kInstallation = "Halvio\u2122 Installation";

  // The system as scripts/run starts it on a profile that has not registered: the wizard
  // instead of the window.
  void StartOnTheWizard() {
    Write("General", "HasRegistered", "0");
    StartRadioAndMonitor();
    if (HasFatalFailure()) return;
    halvio_ = e2e::StartHalvio({});
    ASSERT_FALSE(halvio_->WaitFor("Startup: running /setup", 90000, &at_).empty()) << "the program did not start its wizard";
  }

  // The main program started again, as a user starts it, beside the monitor and the radio
  // that still run; the caller waits for what it expects of the start.
  void StartAgain(const std::vector<std::string>& args = {}) {
    main_ = 0;
    at_ = 0;
    halvio_ = e2e::StartHalvio(args);
  }

  // The place of a button of the wizard's frame (every page is 506 x 391, its buttons in one
  // row at the bottom).
  struct Spot {
    int x, y;
  };
  static constexpr Spot kNext{456, 381}, kCancel{135, 382}, kSkip{285, 381};
  void ClickOn(xcb_window_t page, Spot at) {
    const XRect f = screen_->Frame(page);
    screen_->Click(f.x + at.x, f.y + at.y);
  }

  // Waits for the page of this title that is not `previous` (the registration pages share
  // their title): shown, in front and painted (two grabs alike); saves the shot `name`.
  xcb_window_t WaitForPage(const std::string& title, xcb_window_t previous, const std::string& name, int ms = 60000) {
    std::string above;
    const xcb_window_t page = WaitForSettledWindow([&] {
      xcb_window_t found = 0;
      for (const auto& w : screen_->TopLevels())
        if (w.title == title && w.id != previous) found = w.id;
      return found;
    }, name, ms, &above);
    if (!page)
      ADD_FAILURE() << "no new wizard page '" << title << "' was drawn in front within " << ms << " ms"
                    << (above.empty() ? std::string() : "; above it: " + above) << "; there: " << screen_->Describe();
    return page;
  }

  // Walks a wizard started by StartOnTheWizard from its sound-card page to Finish, as a new
  // user answers it: the automatic volume calibration over the radio; working offline with
  // the stations of the install CD (InstallCd, before the start); a name, an address
  // with the ZIP code `zip`; the radio's scan with `strong` the stations it finds strong; the
  // music search over the home folder, WAV files included, which finds `track`. Returns once
  // the main window has ended its start-up.
  void WalkTheWizard(const std::string& zip, const std::string& strong, const std::string& track) {
    xcb_window_t page = WaitForPage(kInstallation, 0, "sound-card");
    ASSERT_NE(page, 0u);
    ClickOn(page, kNext);
    // The calibration runs by itself over the radio's level detector and ends its page (a
    // few seconds: too short to be waited for by its shot).
    page = WaitForPage("Halvio\u2122 Connect to the Internet", page, "internet", 120000);
    ASSERT_NE(page, 0u) << "the volume calibration did not lead on";
    std::ifstream log(dir_ / "state" / "HLVCAL.LOG");
    const std::string calibration{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
    EXPECT_NE(calibration.find("Starting Calibration"), std::string::npos) << "no calibration ran:\n" << calibration;
    EXPECT_NE(calibration.find("1: Volume set to"), std::string::npos) << "the calibration set no level:\n" << calibration;
    ClickOn(page, {39, 251});  // "Work offline"
    ClickOn(page, kNext);

    page = WaitForPage("Halvio\u2122 Registration", page, "name");
    ASSERT_NE(page, 0u);
    ClickOn(page, {313, 119});  // First Name
    Type("Ada");
    screen_->Key(XScreen::kTab);
    Type("Lovelace");
    screen_->Key(XScreen::kTab);
    Type("ada@example.org");
    ClickOn(page, kNext);
    page = WaitForPage("Halvio\u2122 Registration", page, "address");
    ASSERT_NE(page, 0u);
    ClickOn(page, {313, 227});  // Zip Code
    Type(zip);
    ClickOn(page, kNext);
    page = WaitForPage("Halvio\u2122 Registration", page, "options");
    ASSERT_NE(page, 0u);
    // Offline the tables of the install CD are read, and without a CD drive the drive test
    // is left out: the radio's scan comes next.
    ClickOn(page, kNext);

    page = WaitForPage("Halvio\u2122 AM/FM Station Scan", page, "scan");
    ASSERT_NE(page, 0u);
    radio_->Say("strong " + strong);
    ClickOn(page, kNext);  // Begin
    page = WaitForPage("Halvio\u2122 Music Files", page, "music-files", 120000);
    ASSERT_NE(page, 0u) << "the station scan did not end";
    ClickOn(page, {30, 159});  // WAV
    ClickOn(page, kNext);      // Start Search
    ASSERT_NE(WaitForPage("Search Progress", 0, "search"), 0u);
    // The search saves the library when it is done; then its button reads "Done".
    std::string tracks;
    for (const auto end = Deadline(60000); std::chrono::steady_clock::now() < end;) {
      if ((tracks = Dump("TrackTable")).find(track) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ASSERT_NE(tracks.find(track), std::string::npos) << "the music search did not find " << track << ":\n" << tracks;
    Shot("search-done");
    screen_->Key(XScreen::kReturn);  // Done
    page = WaitForPage("Halvio\u2122 Finished", page, "finished");
    ASSERT_NE(page, 0u);
    ClickOn(page, kNext);  // Finish
    ASSERT_FALSE(halvio_->WaitFor("OnTimer - Leaving Startup", 90000, &at_).empty())
        << "the main program did not end its start-up within 90 s of the wizard's Finish";
    ASSERT_NE(MainWindowId(), 0u) << "no main window after the wizard; there: " << screen_->Describe();
  }

  // The install CD the profile names, as the installer leaves it, with one station table:
  // the lines of `lines` for the ZIP area of `zip` (its first two digits), in the station
  // table's columns. Before the program starts.
  void InstallCd(const std::string& zip, const std::string& lines) {
    const fs::path cd = dir_ / "install-cd";
    fs::create_directories(cd / "LocalZips");
    std::ofstream(cd / "LocalZips" / (zip.substr(0, 2) + "XXX.tbl"), std::ios::binary) << lines;
    Write("General", "InstallCD", cd.c_str());
  }
};

}  // namespace program
