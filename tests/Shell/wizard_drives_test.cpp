// The wizard's CD drive pages on image-backed drives, through the application's CD player and
// the audio engine: where Next on the registration page leads with one and with two drives,
// the install CD put in while the insert page waits, and the engine's extraction test run from
// the test page. The pages before them are passed unseen; the run is left at the radio scan.
#include <QTimer>
#include <algorithm>
#include <deque>
#include <functional>

#include "Halvio/Setup/WizardDrives.h"
#include "Halvio/Setup/WizardPages.h"
#include "Halvio/Shell/AppSetup.h"
#include "tests/Setup/WizardRun.h"
#include "tests/Shell/ShellFixture.h"
#include "tests/VidirIzo_engine/DriveTestSupport.h"

namespace fs = std::filesystem;

namespace {

enum class Disc { None, Install, Other };

struct DriveSpec {
  const char* product;
  Disc disc;
};

// What the user does on a page: the page (dialog id), the drive it names (null: not looked
// at), then the act.
enum class Act { Pick0, Pick1, Insert, RunTest, Back, Skip };
struct Step {
  UINT page;
  const char* drive;
  Act act;
};

struct Case {
  const char* name;
  std::vector<DriveSpec> drives;
  std::vector<Step> steps;
  std::vector<int> states;  // the states the driver went through
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The pages before the CD test answer Next unseen; the radio scan leaves the wizard.
struct DrivePages : IWizardPages {
  explicit DrivePages(CWizardPageSet& pages) : real(pages) {}
  int RunPage(int state, int& connectNow) override {
    states.push_back(state);
    if (state < kWizardRipTestDrive) return kPageNext;
    if (state >= kWizardRadioScan) return kPageCancel;
    return real.RunPage(state, connectNow);
  }
  bool InitCDPlayer() override { return real.InitCDPlayer(); }
  int PreferredMixer() override { return -1; }
  void Notify(const std::string& caption, const std::string& text) override { ADD_FAILURE() << caption << ": " << text; }
  CWizardPageSet& real;
  std::vector<int> states;
};

// Calls `act` once `ready` holds, looking every 10 ms while the page is open.
void When(CWizardPage& page, std::function<bool()> ready, std::function<void()> act) {
  QTimer::singleShot(10, page.GetWidget(), [&page, ready, act] {
    if (page.GetEndCode()) return;
    if (ready()) act();
    else When(page, ready, act);
  });
}

class WizardDrivePages : public shell_test::ShellTest,
                         protected enginetest::TestDiscDrive,
                         public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    setenv("HALVIO_SOUND_DEVICE", "virtual", 1);
    platform::ClearVirtualCdDrives();
    RunOnDriveClock();
  }
  void TearDown() override {
    platform::ClearVirtualCdDrives();
    unsetenv("HALVIO_SOUND_DEVICE");
    ShellTest::TearDown();
  }
  std::string Profile(const char* section, const char* key) { return app_->GetProfileString(section, key, ""); }
};

}  // namespace

TEST_P(WizardDrivePages, RouteAndTest) {
  const Case& c = GetParam();
  const std::string prog = (dir_ / "prog").string();
  const std::string install = MakeTestDisc(prog, "velkcd.dat");
  // A disc of the same image whose files lack the marker.
  const std::string otherRoot = cdDir.File("other");
  fs::create_directories(otherRoot);
  std::vector<std::shared_ptr<platform::VirtualDrive>> drives;
  for (size_t i = 0; i < c.drives.size(); ++i) {
    platform::VirtualDriveDescription d = Drive(400.0);
    d.product = c.drives[i].product;
    if (c.drives[i].disc == Disc::Other) d.rootFolder = otherRoot;
    std::string error;
    auto drive = platform::VirtualDrive::Create("vcd" + std::to_string(i), c.drives[i].disc == Disc::None ? "" : install, d,
                                                &error);
    ASSERT_TRUE(drive) << error;
    platform::AddVirtualCdDrive(drive);
    drives.push_back(drive);
  }
  app_->m_stations.OpenTables();
  ShellSetupHost host(*app_);
  CEngineWizardDrives engineDrives(host, app_->m_cdPlayer);
  CWizardPageSet real(host, engineDrives, app_->m_stations);
  DrivePages pages(real);

  std::deque<Step> steps(c.steps.begin(), c.steps.end());
  std::vector<UINT> shown;
  std::string verdict;
  // Selecting a drive makes the engine look at its disc afresh: when the wizard asks before
  // the drive has answered, the insert page shows and moves on by itself once it does. When the
  // drive answers between the wizard's question and the page's start, the page opens with the
  // CD found and Next on, and the user goes on.
  std::vector<size_t> passing;
  const auto answer = [&](CWizardPage& p) {
    if (p.m_frame.dialogId == 136 && (steps.empty() || steps.front().page != 136)) {
      EXPECT_TRUE(std::any_of(c.drives.begin(), c.drives.end(), [](const DriveSpec& d) { return d.disc == Disc::Install; }));
      passing.push_back(pages.states.size() - 1);
      if (p.m_next.IsWindowEnabled()) {
        EXPECT_EQ(p.GetDlgItemText(3351), "Drive Ready...");
        QTest::mouseClick(p.m_next.GetWidget(), Qt::LeftButton);
      }
      return;
    }
    ASSERT_FALSE(steps.empty()) << "page " << p.m_frame.dialogId;
    const Step step = steps.front();
    steps.pop_front();
    ASSERT_EQ(p.m_frame.dialogId, step.page);
    if (step.drive) {
      EXPECT_EQ(p.GetDlgItemText(1040), std::string("HALVIO ") + step.drive);
    }
    auto* combo = static_cast<CComboBox*>(p.GetDlgItem(1096));
    switch (step.act) {
      case Act::Pick0:
      case Act::Pick1:
        // The list fills on the page's first tick, after it has shown.
        When(p, [&p] { return p.m_next.IsWindowEnabled() != 0; }, [&p, combo, step, &c] {
          ASSERT_EQ(combo->GetCount(), static_cast<int>(c.drives.size()));
          dialogs_test::Screenshot(p, "wizard_07_drive_choice");
          combo->SetCurSel(step.act == Act::Pick0 ? 0 : 1);
          QTest::mouseClick(p.m_next.GetWidget(), Qt::LeftButton);
        });
        return;
      case Act::Insert: {
        EXPECT_EQ(p.GetDlgItemText(3351), "No Disc in Player...");
        EXPECT_FALSE(p.m_next.IsWindowEnabled());
        dialogs_test::Screenshot(p, "wizard_08_insert_disc");
        // The page moves on by itself once the drive reports the install CD.
        std::string error;
        EXPECT_TRUE(drives.front()->InsertDisc(install, &error)) << error;
        return;
      }
      case Act::RunTest:
        // The test starts by Begin, or by itself when the drive reports the CD first.
        if (!static_cast<CSetupRipTest&>(p).m_started) {
          EXPECT_EQ(p.m_next.GetWindowText(), "Begin");
          ASSERT_TRUE(p.m_next.IsWindowEnabled());
          QTest::mouseClick(p.m_next.GetWidget(), Qt::LeftButton);
        }
        When(p, [&p] { return p.m_next.GetWindowText() == "Next  >"; }, [&p, &verdict] {
          verdict = p.GetDlgItemText(1229);
          EXPECT_FALSE(p.m_skip.IsWindowVisible());
          dialogs_test::Screenshot(p, "wizard_09_drive_test");
          QTest::mouseClick(p.m_next.GetWidget(), Qt::LeftButton);
        });
        return;
      case Act::Back: QTest::mouseClick(p.m_back.GetWidget(), Qt::LeftButton); return;
      case Act::Skip:
        if (p.m_frame.dialogId == 136 && c.drives.front().disc == Disc::Other) {
          // Named once the drive has answered; Next stays off. The disc taken out while the
          // page waits: it asks for the CD again, and Next stays off.
          When(p, [&p] { return p.GetDlgItemText(3351) == "Drive Ready - wrong CD"; }, [&p, &drives] {
            EXPECT_FALSE(p.m_next.IsWindowEnabled());
            drives.front()->RemoveDisc();
            When(p, [&p] { return p.GetDlgItemText(3351) == "No Disc in Player..."; }, [&p] {
              EXPECT_FALSE(p.m_next.IsWindowEnabled());
              QTest::mouseClick(p.m_skip.GetWidget(), Qt::LeftButton);
            });
          });
          return;
        }
        QTest::mouseClick(p.m_skip.GetWidget(), Qt::LeftButton);
        return;
    }
  };
  EXPECT_EQ(wizard_run::Run(host, pages, engineDrives, shown, answer), E_FAIL);
  EXPECT_TRUE(steps.empty());
  std::vector<int> states = pages.states;
  for (auto at = passing.rbegin(); at != passing.rend(); ++at) states.erase(states.begin() + static_cast<long>(*at));
  EXPECT_EQ(states, c.states);
  const bool ran = std::any_of(c.steps.begin(), c.steps.end(), [](const Step& s) { return s.act == Act::RunTest; });
  if (ran) {
    // The engine's whole test on the install CD: an exact, fast drive plays digitally.
    EXPECT_NE(verdict.find("It appears to be fast enough to simultaneously record and play."), std::string::npos) << verdict;
    EXPECT_EQ(Profile("Recording", "PlayUsingAnalog0"), "0");
    EXPECT_EQ(Profile("Recording", "UseSpliceAlgorithm0"), "0");
    EXPECT_EQ(Profile("General", "RippingResults").rfind("Digital audio extraction speed ", 0), 0u);
  } else {
    EXPECT_EQ(Profile("General", "RippingResults"), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Drives, WizardDrivePages,
    ::testing::Values(
        // One drive holding the install CD: straight to the test; it runs to its verdict.
        Case{"OneDriveWithTheCd", {{"TEST DRIVE", Disc::Install}}, {{134, "TEST DRIVE", Act::RunTest}}, {0, 1, 3, 4, 5, 6, 9, 10}},
        // One empty drive: the insert page waits and moves on when the CD is put in (without
        // a notice of the disc's arrival, the engine gives the drive its spin-up time).
        Case{"OneEmptyDrive",
             {{"TEST DRIVE", Disc::None}},
             {{136, "TEST DRIVE", Act::Insert}, {134, "TEST DRIVE", Act::Skip}},
             {0, 1, 3, 4, 5, 6, 8, 9, 10}},
        // One drive holding another disc: the insert page says so and waits; the disc is taken
        // out while it waits.
        Case{"OneDriveWithAnotherDisc", {{"TEST DRIVE", Disc::Other}}, {{136, nullptr, Act::Skip}}, {0, 1, 3, 4, 5, 6, 8, 10}},
        // Two drives: the chosen one is tested; Back returns to the choice, and the empty one
        // asks for the CD.
        Case{"TwoDrives",
             {{"DRIVE A", Disc::None}, {"DRIVE B", Disc::Install}},
             {{137, nullptr, Act::Pick1}, {134, "DRIVE B", Act::Back}, {137, nullptr, Act::Pick0}, {136, "DRIVE A", Act::Skip}},
             {0, 1, 3, 4, 5, 6, 7, 9, 7, 8, 10}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
