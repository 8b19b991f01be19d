// The CD page over two image-backed virtual drives: the list is the drives the engine finds,
// each drive keeps its own reading settings, and the drive test started from the page
// measures the drive chosen there and shows its verdict.
#include <QTest>

#include "Halvio/Dialogs/RipTestDialogs.h"
#include "Halvio/Settings/SetupSheet.h"
#include "Halvio/Shell/ShellServices.h"
#include "SettingsFixture.h"
#include "tests/Dialogs/Fixture.h"
#include "tests/VidirIzo_engine/DriveTestSupport.h"

namespace fs = std::filesystem;
using namespace settings_test;
using shell_test::WhenShown;

namespace {

class TwoDrives : public SettingsTest, protected enginetest::TestDiscDrive {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    if (HasFatalFailure()) return;
    platform::SetRealCdDrivesEnabled(false);
    platform::ClearVirtualCdDrives();
    RunOnDriveClock();
    // The first drive holds an ordinary audio disc; the second, a slow one, the install CD.
    fs::create_directories(dir_ / "plain");
    platform::VirtualDriveDescription plain = Drive(8.0);
    plain.rootFolder = (dir_ / "plain").string();
    plain.vendor = "OTHER";
    plain.product = "CD DRIVE";
    Add("vcd0", cdtest::MakeImage(cdDir, "plain", cdtest::Tracks({20, 20}, platform::CdFill::Sine)), plain);
    Add("vcd1", MakeTestDisc(prog.string(), "velkcd.dat"), Drive(2.0));
    // As the main window finds them at its start.
    nodes = shell::CdDriveNodes();
    ASSERT_EQ(nodes.size(), 2u);
    for (const std::string& node : nodes) app_->m_cdDriveLetters.add(node.c_str());
    ASSERT_TRUE(app_->m_cdPlayer.Init(nullptr, 0));
  }
  void TearDown() override {
    app_->m_cdPlayer.Close();
    platform::ClearVirtualCdDrives();
    SettingsTest::TearDown();
  }
  void Add(const std::string& name, const std::string& cue, const platform::VirtualDriveDescription& d) {
    std::string error;
    auto drive = platform::VirtualDrive::Create(name, cue, d, &error);
    ASSERT_TRUE(drive) << error;
    platform::AddVirtualCdDrive(drive);
  }

  audiotest::VirtualCard card;
  std::vector<std::string> nodes;
};

TEST_F(TwoDrives, TheDriveTestFromThePageMeasuresTheChosenDrive) {
  std::vector<std::string> tested;  // the drive each run of the test named
  std::string verdictDrive, verdictText;
  CSetupSheet sheet("Halvio\u2122 Setup", 20, nullptr, kCDPage);
  RunModal<CSetupSheet>(sheet, [&](CSetupSheet& s) {
    CCDSheet& cd = *s.m_cd;
    ASSERT_EQ(cd.m_driveList.GetCount(), 2);
    EXPECT_EQ(cd.m_driveList.GetLBText(0), nodes[0]);
    EXPECT_EQ(cd.m_driveList.GetLBText(1), nodes[1]);
    EXPECT_EQ(cd.m_driveList.GetCurSel(), 0);
    EXPECT_TRUE(cd.m_test.IsWindowEnabled());

    // The first drive holds no install CD: the test waits for it, and Escape ends it with
    // nothing measured.
    {
      QObject guard;
      WhenShown<CRiptestDialog>(guard, [&](CRiptestDialog& d) {
        tested.push_back(d.GetDlgItemText(1040));
        EXPECT_TRUE(Until([&] { return d.GetDlgItemText(1229) == "Drive Ready - Wrong CD."; })) << d.GetDlgItemText(1229);
        QTest::keyClick(dialogs_test::KeyTarget(d), Qt::Key_Escape);
      });
      Click(&cd, 1372);
    }
    EXPECT_EQ(Profile("General", "RippingResults"), "<none>");

    // The second drive, chosen in the list: too slow to record while it plays, so it is set
    // to play through its analogue output, and the notice names it.
    cd.m_driveList.SetCurSel(1);
    Notify(&cd, 1040, CBN_SELCHANGE);
    {
      QObject guard;
      WhenShown<CRiptestDialog>(guard, [&](CRiptestDialog& d) {
        tested.push_back(d.GetDlgItemText(1040));
        EXPECT_TRUE(Until([&] { return d.m_begin.IsWindowEnabled() != 0; }));
        QTest::mouseClick(d.m_begin.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
      });
      WhenShown<CRiptestError>(guard, [&](CRiptestError& e) {
        verdictDrive = e.GetDlgItemText(1040);
        verdictText = e.GetDlgItemText(1229);
        QTest::mouseClick(e.m_ok.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
      });
      Click(&cd, 1372);
    }
    // The page shows what the test found for this drive.
    EXPECT_TRUE(cd.IsDlgButtonChecked(3319));
    EXPECT_FALSE(cd.IsDlgButtonChecked(1251));
    s.SendMessage(WM_COMMAND, IDOK);
  });
  EXPECT_EQ(tested, (std::vector<std::string>{"OTHER CD DRIVE", "HALVIO TEST DRIVE"}));
  // The drive is named as the engine names it, in the verdict and in the stored selection.
  EXPECT_EQ(verdictDrive, "HALVIO TEST DRIVE");
  EXPECT_NE(verdictText.find("Digital audio extraction speed 2.0X."), std::string::npos) << verdictText;
  EXPECT_EQ(Profile("Recording", "SelectedCDROMDrive"), "1");
  EXPECT_EQ(Profile("Recording", "SelectedCDROMDriveName"), "HALVIO TEST DRIVE");
  // Each drive's values under its own number: the second as measured, the first as its page
  // left them when the other drive was chosen.
  EXPECT_EQ(Profile("Recording", "PlayUsingAnalog1"), "1");
  EXPECT_EQ(Profile("Recording", "UseSpliceAlgorithm1"), "0");
  EXPECT_EQ(Profile("Recording", "PlayUsingAnalog0"), "0");
  EXPECT_EQ(Profile("Recording", "UseSpliceAlgorithm0"), "1");
}

}  // namespace
