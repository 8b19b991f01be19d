// The wizard from start to Finish through its windows, each page answered by clicks and keys
// as a user would, with the calibration run automatically on the test bench.
#include "Halvio/Library/MusicTables.h"
#include "Halvio/Setup/CalibrationWindows.h"
#include "Halvio/Stations/StationData.h"
#include "tests/Setup/SetupBench.h"
#include "tests/Setup/WizardRun.h"

using namespace dialogs_test;

namespace {

using wizard_run::NoDrives;

class WizardRun : public wizard_run::WizardFixture {
 protected:
  HRESULT Run(IWizardPages& pages, IWizardDrives& drives, const std::function<void(CWizardPage&)>& answer) {
    return wizard_run::Run(bench, pages, drives, shown, answer);
  }
  SetupBench bench;
  std::vector<UINT> shown;
};

}  // namespace

TEST_F(WizardRun, FromConnectionToFinish) {
  wizard_run::MakeInstallCdAndMusic(root, Ini());
  bench.profile["General/InstallCD"] = root + "/cd";
  // The music search's choices stay in Halvio.INI, where they were stored.
  bench.profileHost = &host;
  bench.hostSections = {"FileFolders"};
  bench.signal = 7;
  StationBench stationHost(root);
  CStationLists stations(&stationHost);
  stations.OpenTables();
  NoDrives drives;
  bench.thresholdAbove = 22;
  bench.profile["General/InstallUserName"] = CurrentUserName();
  CVelkMusicTables library;
  library.SetProgramFolder(root);
  library.LoadSchemas();
  library.Load();
  CWizardPageSet pages(bench, drives, stations);
  pages.m_makeAudio = [] { return std::make_unique<BenchAudio>(); };
  pages.m_music = {&library, {}};
  const int result = Run(pages, drives, [](CWizardPage& p) { wizard_run::AnswerAsAUser(p, "wizard_page_"); });
  EXPECT_EQ(result, S_OK);
  // The serial link shows the calibration; without CD drives the test pages are left out.
  EXPECT_EQ(shown, (std::vector<UINT>{120, 121, 124, 141, 142, 143, 132, 131, 126}));
  EXPECT_EQ(bench.profile["General/InstallUserName"], "");
  EXPECT_EQ(bench.profile["Internet/UseCDDB"], "0");
  EXPECT_EQ(bench.profile["Locations/CurrentZIP"], "02139");
  // The sound-card page before set the CD output to 30, 30: without a CD stage that stays.
  EXPECT_EQ(bench.records[bench.device], (std::vector<int>{0, 22, 30, 30}));
  EXPECT_EQ(bench.mutexHolds, 0);
  EXPECT_EQ(bench.radioVolume, 40);
  // Registered offline from the CD's table; the scan measured both stations and programmed
  // one AM and one FM preset.
  std::vector<std::string> presets;
  for (const IPCRecord& r : stationHost.queued)
    presets.push_back((r.type() == VM_SetAMPresetType ? "AM " : "FM ") + std::to_string(r.Word(16)));
  EXPECT_EQ(presets, (std::vector<std::string>{"AM 1010", "FM 101500"}));
  // The installed web-station table became the web list.
  ASSERT_NE(stations.WebTable(), nullptr);
  ASSERT_EQ(stations.WebTable()->GetCount(), 1);
  EXPECT_EQ(stations.WebTable()->Get(0)->url, "http://jazz.example/live");
  // The music page searched the stored folder into the library.
  EXPECT_EQ(library.m_trackTable.GetCount(), 1);
  EXPECT_EQ(Profile("FileFolders", "FileFolder0"), root + "/music|1");
}

TEST_F(WizardRun, CancelLeavesTheRadioMuted) {
  StationBench stationHost(root);
  CStationLists stations(&stationHost);
  NoDrives drives;
  bench.port = 0;  // USB: no calibration page
  CWizardPageSet pages(bench, drives, stations);
  const int result = Run(pages, drives, [](CWizardPage& p) {
    if (p.m_frame.dialogId != 124) {
      QTest::mouseClick(p.m_next.GetWidget(), Qt::LeftButton);
      return;
    }
    wizard_run::AnswerQuestion(true);
    QTest::mouseClick(p.m_cancel.GetWidget(), Qt::LeftButton);
  });
  EXPECT_EQ(result, E_FAIL);
  EXPECT_EQ(shown, (std::vector<UINT>{120, 124}));
  EXPECT_EQ(bench.radioMute, 1);
  EXPECT_EQ(bench.mutexHolds, 0);
}
