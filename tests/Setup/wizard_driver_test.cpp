// The wizard's transition table cell by cell against the rules written out afresh, and whole
// runs of the driver with pages that answer from a script.
#include <deque>

#include <gtest/gtest.h>

#include "Halvio/Setup/WizardDriver.h"
#include "tests/Setup/SetupBench.h"

namespace {

// Checks the wizard's routing twice: NextWizardState alone, against rules written out separately
// in Expected, and RunSetupWizard as a whole, with scripted pages and drives in place of windows
// and hardware. A page answers 1 for Next, 2 for Cancel, 12 for Back, 13 for Skip and -1 when it
// could not be made. Each script entry also names the state it expects, so a wrong turn is
// reported at the page where it happens. State 13 is reached by Next on the last page, and state
// 14 by Cancel or failure.
struct Drives : IWizardDrives {
  int count = 0;
  bool ready = true;
  std::vector<bool> marker;
  std::vector<int> selected;
  int DriveCount() override { return count; }
  void SelectCDDrive(int i) override { selected.push_back(i); }
  bool IsDriveReady() override { return ready; }
  // An index past the end of `marker` counts as a drive without the marker, so a test need only
  // list the drives it cares about.
  bool DriveHasMarker(int i) override { return i < static_cast<int>(marker.size()) && marker[static_cast<size_t>(i)]; }
};

// The rules as the driver's description gives them, one line each.
int Expected(int state, int result, int port, int single, int count, bool ready, bool marker) {
  // Cancel and a failed page end the wizard from whatever state it is in, so they are settled
  // before the table.
  if (result == 2) return 14;
  if (result == -1) return 14;
  if (result != 1 && result != 12 && result != 13) return state;
  // `port` decides whether state 2 lies between 1 and 3, in both directions: with 0, Next leads
  // from 1 to 3 and Back from 3 to 1. `single` makes Back from 8 and 9 skip the drive page 7 and
  // return to 6. Next on 6 depends on the drives: none leads to 10, two or more to 7, and one to 9
  // or 8 according to its disc.
  const bool next = result == 1, back = result == 12, skip = result == 13;
  switch (state) {
    case 0: return next ? 1 : 0;
    case 1: return next ? (port ? 2 : 3) : back ? 0 : 1;
    case 2: return next ? 3 : back ? 1 : 3;
    case 3: return next ? 4 : back ? (port ? 2 : 1) : 3;
    case 4: return next ? 5 : back ? 3 : 4;
    case 5: return next ? 6 : back ? 4 : 5;
    case 6:
      if (back) return 5;
      if (skip) return 6;
      if (count >= 2) return 7;
      if (count == 0) return 10;
      return ready && marker ? 9 : 8;
    case 7:
      if (back) return 6;
      if (skip) return 10;
      return ready && marker ? 9 : 8;
    case 8: return next ? 9 : back ? (single ? 6 : 7) : 10;
    case 9: return next ? 10 : back ? (single ? 6 : 7) : 10;
    case 10: return next ? 11 : back ? 7 : 11;
    case 11: return next ? 12 : back ? 10 : 12;
    case 12: return next ? 13 : back ? 11 : 12;
  }
  // No state has this number, so a state without a row above cannot pass the comparison by chance.
  return -100;
}

// Pages that answer from a script: (state expected, result).
struct ScriptPages : IWizardPages {
  std::deque<std::pair<int, int>> script;
  std::vector<int> shown;
  std::vector<int> connectNowSeen;
  int internetChoice = 0;
  bool playerOk = true;
  std::vector<std::string> notices;
  int RunPage(int state, int& connectNow) override {
    shown.push_back(state);
    // Recorded only after page 3, where the choice is made, to show that the driver carries it on
    // to the registration pages.
    if (state >= 4 && state <= 6) connectNowSeen.push_back(connectNow);
    if (state == 3) connectNow = internetChoice;
    // An exhausted script answers Cancel, so a run that goes further than planned ends instead of
    // looping.
    if (script.empty()) return 2;
    auto [want, result] = script.front();
    // Taken off before the check, so the script moves on even after a mismatch. The check is an
    // EXPECT because an ASSERT cannot be used in a function that returns a value.
    script.pop_front();
    EXPECT_EQ(state, want);
    return result;
  }
  bool InitCDPlayer() override { return playerOk; }
  int PreferredMixer() override { return -1; }
  void Notify(const std::string& caption, const std::string& text) override { notices.push_back(caption + ": " + text); }
};

}  // namespace

TEST(WizardDriver, TransitionTableCellByCell) {
  int cells = 0;
  for (int state = 0; state <= 12; ++state)
    for (int result : {1, 2, 12, 13, 0, 3, 7, -1})
      for (int port : {0, 3})
        for (int single : {0, 1})
          for (int count : {0, 1, 2})
            for (bool ready : {false, true})
              for (bool marker : {false, true}) {
                Drives drives;
                drives.count = count;
                drives.ready = ready;
                // Every drive gets the same marker, and the list has one entry even for a count of
                // 0, so a routing that ignored the count would be noticed.
                drives.marker = std::vector<bool>(static_cast<size_t>(std::max(count, 1)), marker);
                // Made anew for each cell because NextWizardState may change it.
                WizardRouting routing{port, single, 0};
                const int got = NextWizardState(state, result, routing, drives);
                ASSERT_EQ(got, Expected(state, result, port, single, count, ready, marker))
                    << "state " << state << " result " << result << " port " << port << " single " << single
                    << " drives " << count << " ready " << ready << " marker " << marker;
                // Next on page 6 with one drive also has to note that fact, since Back from pages
                // 8 and 9 relies on it later.
                if (state == 6 && result == 1 && count == 1) {
                  EXPECT_EQ(routing.singleDrive, 1);
                }
                ++cells;
              }
  // 4992 cells; a value dropped from one of the lists above shows up here.
  EXPECT_EQ(cells, 13 * 8 * 2 * 2 * 3 * 2 * 2);
}

TEST(WizardDriver, RunsToFinish) {
  TempFolder tmp;
  SetupBench bench;
  bench.port = 0;  // USB: no calibration page, forward or back
  // The name of the user running the test, so the driver's check for another user lets the run
  // through. A finished run must leave it empty.
  bench.profile["General/InstallUserName"] = CurrentUserName();
  ScriptPages pages;
  // With port 0, Next on 1 leads to 3 and Back returns to 1. Page 6 leads to 10 as there is no
  // drive, Back from there shows 7, and Skip on 7 returns to 10. Next on 12 finishes.
  pages.script = {{1, 1}, {3, 12}, {1, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {10, 12}, {7, 13}, {10, 1}, {11, 1}, {12, 1}};
  Drives drives;  // no CD drive: straight to the radio scan; Back from it shows the drive page
  EXPECT_EQ(RunSetupWizard(bench, pages, drives), S_OK);
  EXPECT_TRUE(pages.script.empty());
  EXPECT_EQ(bench.profile["General/InstallUserName"], "");
  EXPECT_EQ(bench.profile["Internet/UseCDDB"], "0");
  // One entry each for pages 4, 5 and 6, all holding the offline choice made on page 3.
  EXPECT_EQ(pages.connectNowSeen, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(bench.radioVolume, 40);
  EXPECT_EQ(bench.radioMute, 0);
  EXPECT_EQ(bench.mutexHolds, 0);
  ASSERT_FALSE(bench.posted.empty());
  EXPECT_EQ(bench.posted.front(), VM_SelectMixerType);
}

TEST(WizardDriver, EndsWithoutFinish) {
  TempFolder tmp;
  struct Case {
    const char* name;
    bool mutexTaken, playerOk;
    std::string otherUser;
    std::deque<std::pair<int, int>> script;
    size_t pagesShown;
    const char* notice;
  };
  // The first three cases end before any page. In the last, Skip on 10 and 11 moves on as Next
  // would, and Cancel on 12 still makes the run a failure after nine pages.
  const std::vector<Case> cases = {
      {"setup mutex held elsewhere", true, true, "", {}, 0, nullptr},
      {"another user", false, true, "zz-original-user", {}, 0, "You are '"},
      {"no CD player", false, false, "", {}, 0, "Fatal Error: Can't initialize CD player object!"},
      {"cancel", false, true, "", {{1, 1}, {2, 1}, {3, 2}}, 3, nullptr},
      {"a page that cannot be made", false, true, "", {{1, -1}}, 1, nullptr},
      {"Escape on the finished page", false, true, "", {{1, 1}, {2, 13}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {10, 13}, {11, 13}, {12, 2}}, 9, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetupBench bench;
    bench.mutexTaken = c.mutexTaken;
    if (!c.otherUser.empty()) bench.profile["General/InstallUserName"] = c.otherUser;
    ScriptPages pages;
    pages.playerOk = c.playerOk;
    pages.script = c.script;
    Drives drives;
    EXPECT_EQ(RunSetupWizard(bench, pages, drives), E_FAIL);
    EXPECT_EQ(pages.shown.size(), c.pagesShown);
    EXPECT_EQ(bench.mutexHolds, 0);
    if (c.notice) {
      ASSERT_EQ(pages.notices.size(), 1u);
      // First and last place agree when the text occurs once, but also when it is absent, which
      // the next check rules out.
      EXPECT_EQ(pages.notices[0].find(c.notice), pages.notices[0].rfind(c.notice));
      EXPECT_NE(pages.notices[0].find(c.notice), std::string::npos);
    }
    if (!c.otherUser.empty()) {
      EXPECT_NE(pages.notices[0].find("'zz-original-user'"), std::string::npos);
    }
    // Cancel restores no sound setting: the radio stays muted.
    if (c.pagesShown > 0) {
      EXPECT_EQ(bench.radioMute, 1);
    }
  }
}

TEST(WizardDriver, SingleDriveRouting) {
  TempFolder tmp;
  SetupBench bench;
  ScriptPages pages;
  // With the install CD in the only drive the insert page is passed; Back from the test
  // returns to the registration options.
  pages.script = {{1, 1}, {2, 13}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {9, 12}, {6, 1}, {8, 12}, {6, 2}};
  // The first Next on 6 finds the marker and leads to 9. After Back the disc is gone, so the
  // second leads to 8, and Back from 8 returns to 6 and not to 7.
  Drives drives;
  drives.count = 1;
  drives.marker = {true};
  int calls = 0;
  struct Flip : IWizardDrives {
    Drives& d;
    int& calls;
    Flip(Drives& d, int& c) : d(d), calls(c) {}
    int DriveCount() override { return d.DriveCount(); }
    void SelectCDDrive(int i) override { d.SelectCDDrive(i); }
    bool IsDriveReady() override { return d.IsDriveReady(); }
    // Only the first question is passed on; every later one gets no. The test thus relies on the
    // driver asking once for each Next on page 6.
    bool DriveHasMarker(int i) override { return ++calls == 1 && d.DriveHasMarker(i); }  // the disc is taken out
  } flip(drives, calls);
  EXPECT_EQ(RunSetupWizard(bench, pages, flip), E_FAIL);
  EXPECT_TRUE(pages.script.empty());
  // Drive 0 is selected at each of the two Next answers on page 6; neither Back nor the final
  // Cancel adds a selection.
  EXPECT_EQ(drives.selected, (std::vector<int>{0, 0}));
}
