// The wizard as a person reads it: no text of any page cut, and the offline way out of an
// install CD that has no station table for the ZIP code.
#include "Halvio/Dialogs/MessageBox.h"
#include "Halvio/Library/MusicTables.h"
#include "Halvio/Setup/RegistrationPage.h"
#include "Halvio/StationWindows/StationWindows.h"
#include "Halvio/Stations/StationUpdate.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/TextFit.h"
#include "tests/Setup/SetupBench.h"
#include "tests/Setup/WizardRun.h"

using namespace dialogs_test;

namespace {

class LookWizard : public wizard_run::WizardFixture {
 protected:
  SetupBench bench;
};

}  // namespace

// Every page the user meets, measured with the fonts its texts are drawn with.
TEST_F(LookWizard, NoTextOfAnyPageIsCut) {
  wizard_run::MakeInstallCdAndMusic(root, Ini());
  bench.profile["General/InstallCD"] = root + "/cd";
  // The music search's choices stay in Halvio.INI, where they were stored.
  bench.profileHost = &host;
  bench.hostSections = {"FileFolders"};
  bench.signal = 7;
  bench.thresholdAbove = 22;
  StationBench stationHost(root);
  CStationLists stations(&stationHost);
  stations.OpenTables();
  wizard_run::NoDrives drives;
  CVelkMusicTables library;
  library.SetProgramFolder(root);
  library.LoadSchemas();
  library.Load();
  CWizardPageSet pages(bench, drives, stations);
  pages.m_makeAudio = [] { return std::make_unique<BenchAudio>(); };
  pages.m_music = {&library, {}};
  std::vector<UINT> shown;
  const HRESULT result = wizard_run::Run(bench, pages, drives, shown, [](CWizardPage& p) {
    const std::vector<CutText> cut = FindCutTexts(&p);
    EXPECT_TRUE(cut.empty()) << "page " << p.m_frame.dialogId << " cuts:\n" << DescribeCutTexts(cut);
    wizard_run::AnswerAsAUser(p, "look_wizard_");
  });
  EXPECT_EQ(result, S_OK);
  EXPECT_GE(shown.size(), 8u);
}

// Offline, with an install CD whose tables hold none for the ZIP code's area, or with a folder
// browsed to that holds no station table at all: the CD dialog stops looking, says why, and
// Continue leads to the question whether to go on without stations; Yes goes on.
TEST_F(LookWizard, OfflineWithoutTheAreasTableTheUserGoesOnWithoutStations) {
  wizard_run::MakeInstallCdAndMusic(root, Ini());  // the CD holds 02XXX.tbl only
  std::filesystem::create_directories(root + "/Downloads");
  std::ofstream(root + "/Downloads/readme.txt") << "no station tables here";
  struct Case {
    const char* what;
    std::string browseTo;  // empty: no browse
    std::string says;
  } cases[] = {
      {"the CD lacks the area's table", "", NoAreaTableText("55555")},
      {"a folder without tables browsed to", root + "/Downloads", NoTablesText(root + "/Downloads")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bench.profile["General/InstallCD"] = c.browseTo.empty() ? root + "/cd" : root + "/nowhere";
    bench.profile["General/ZIPTables"] = "0";
    bench.profile["Locations/CurrentZIP"] = "55555";
    WritePrivateProfileString("Locations", "CurrentZIP", "55555", Ini().c_str());
    StationBench stationHost(root);
    CStationLists stations(&stationHost);
    stations.OpenTables();
    std::string said;
    bool asked = false;
    SetFileDialogHandler([&](FileDialogRequest& r) {
      r.result = {c.browseTo};
      return true;
    });
    wizard_run::WhenShown<CLoadZipFromInstall>([&](CLoadZipFromInstall& d) {
      if (!c.browseTo.empty()) QTest::mouseClick(d.m_browse.GetWidget(), Qt::LeftButton);
      // The first look (500 ms) finds what the folder holds.
      auto look = std::make_shared<std::function<void(int)>>();
      *look = [&, look, dlg = &d](int tries) {
        said = dlg->GetDlgItemText(3318);
        if (said.empty() && tries > 0) {
          QTimer::singleShot(20, [look, tries] { (*look)(tries - 1); });
          return;
        }
        Screenshot(*dlg, c.browseTo.empty() ? "look_wizard_no_area_table" : "look_wizard_no_tables");
        EXPECT_TRUE(dlg->m_continue.IsWindowEnabled());
        const std::vector<CutText> cut = FindCutTexts(dlg);
        EXPECT_TRUE(cut.empty()) << DescribeCutTexts(cut);
        wizard_run::WhenShown<CMessageBoxDlg>([&](CMessageBoxDlg& box) {
          asked = box.m_text.find("not in our ZipCode database") != std::string::npos;
          QTest::mouseClick(box.m_yesButton.GetWidget(), Qt::LeftButton);
        });
        QTest::mouseClick(dlg->m_continue.GetWidget(), Qt::LeftButton);
      };
      (*look)(500);
    });
    CSetupUserReg3 page(bench, stations);
    page.m_connectNow = 0;
    const int result =
        RunModal<CSetupUserReg3>(page, [](CSetupUserReg3& p) { QTest::mouseClick(p.m_next.GetWidget(), Qt::LeftButton); });
    SetFileDialogHandler(nullptr);
    EXPECT_EQ(said, c.says);
    EXPECT_TRUE(asked);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(page.m_regState, 7);
    EXPECT_EQ(stations.m_presetZipTable.GetCount(), 0);
  }
}
