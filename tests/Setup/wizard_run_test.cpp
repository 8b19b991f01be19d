// The wizard from start to Finish through its windows, each page answered by clicks and keys
// as a user would, with the calibration run automatically on the test bench.
#include <QTest>

#include "Halvio/Setup/CalibrationWindows.h"
#include "Halvio/Setup/WizardPages.h"
#include "Halvio/Stations/StationData.h"
#include <filesystem>
#include <fstream>

#include "Halvio/Library/MusicTables.h"
#include "platform/os/Profile.h"
#include "tests/MP3ParseLib/MediaFixtures.h"
#include "platform/ui/Wnd.h"
#include "tests/Dialogs/Fixture.h"
#include "tests/Setup/SetupBench.h"

using namespace dialogs_test;

namespace {

struct NoDrives : IWizardDrives {
  int DriveCount() override { return 0; }
  void SelectCDDrive(int) override {}
  bool IsDriveReady() override { return false; }
  bool DriveHasMarker(int) override { return false; }
};

class WizardRun : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    setenv("HALVIO_PROGRAM_DIR", root.c_str(), 1);
    setenv("HALVIO_STATE_DIR", root.c_str(), 1);
    setenv("HALVIO_SOUND_DEVICE", "virtual", 1);
  }
  void TearDown() override {
    unsetenv("HALVIO_PROGRAM_DIR");
    unsetenv("HALVIO_STATE_DIR");
    unsetenv("HALVIO_SOUND_DEVICE");
    DialogFixture::TearDown();
  }
  // Answers every page the wizard shows with `answer` (by dialog id) until the run ends.
  int Run(IWizardPages& pages, IWizardDrives& drives, const std::function<void(CWizardPage&)>& answer) {
    QObject guard;
    QTimer timer;
    HWND last = nullptr;  // pages follow each other in the same stack slot: tell them by window
    QObject::connect(&timer, &QTimer::timeout, &guard, [&] {
      for (QWidget* w : QApplication::topLevelWidgets())  // a music search that has ended: Done
        if (auto* s = dynamic_cast<CSearchProgress*>(CWnd::FromWidget(w)); s && s->m_finished && !s->GetEndCode()) {
          QTest::mouseClick(s->m_cancel.GetWidget(), Qt::LeftButton);
          return;
        }
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* page = dynamic_cast<CWizardPage*>(CWnd::FromWidget(w));
        if (!page || page->GetSafeHwnd() == last || !page->IsWindowVisible() || page->GetEndCode()) continue;
        last = page->GetSafeHwnd();
        shown.push_back(page->m_frame.dialogId);
        answer(*page);
        return;
      }
    });
    timer.start(10);
    QTimer::singleShot(60000, &guard, [] {  // a hang, not a slow machine: leave the wizard
      ADD_FAILURE() << "the wizard did not end";
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<CDialog*>(CWnd::FromWidget(w)); d && d->IsWindowVisible()) d->EndDialog(IDCANCEL);
    });
    return RunSetupWizard(bench, pages, drives);
  }
  SetupBench bench;
  std::vector<UINT> shown;
};

}  // namespace

TEST_F(WizardRun, FromConnectionToFinish) {
  // The program's table schema, and the install CD's station table of the ZIP code.
  namespace fs = std::filesystem;
  fs::create_directories(root + "/Tables");
  for (const char* f : {"TabVer.VSV", "TabSchema.VSK"})
    fs::copy_file(std::string(getenv("HALVIO_SOURCE_DIR")) + "/Halvio/Library/Tables/" + f, root + "/Tables/" + f);
  fs::create_directories(root + "/cd/LocalZips");
  fs::create_directories(root + "/music");
  std::ofstream(root + "/cd/LocalZips/02XXX.tbl") << "0,Alpha AM,Town,,0,02139,1010,WAMA,0,Rock,\n"
                                                     "0,Beta FM,Town,,0,02139,101500,WFMB,0,Rock,\n"
                                                     "0,Far FM,Away,,0,02999,99500,WFAR,0,Rock,\n";
  WritePrivateProfileString("General", "InstallCD", (root + "/cd").c_str(), Ini().c_str());
  bench.profile["General/InstallCD"] = root + "/cd";
  WritePrivateProfileString("Locations", "CurrentZIP", "02139", Ini().c_str());  // as the station lists read it
  bench.signal = 7;
  StationBench stationHost(root);
  CStationLists stations(&stationHost);
  stations.OpenTables();
  NoDrives drives;
  bench.thresholdAbove = 22;
  bench.profile["General/InstallUserName"] = CurrentUserName();
  // The music to find, and the library it goes to.
  fixtures::WriteWav(root + "/music/song.wav", 8000, 1, 8000u * 25);
  WritePrivateProfileString("FileFolders", "FileFolder0", (root + "/music|1").c_str(), Ini().c_str());
  WritePrivateProfileString("FileFolders", "FileTypesWAV", "1", Ini().c_str());
  CVelkMusicTables library;
  library.SetProgramFolder(root);
  library.LoadSchemas();
  library.Load();
  CWizardPageSet pages(bench, drives, stations);
  pages.m_makeAudio = [] { return std::make_unique<BenchAudio>(); };
  pages.m_music = {&library, {}};
  const int result = Run(pages, drives, [](CWizardPage& p) {
    Screenshot(p, "wizard_page_" + std::to_string(p.m_frame.dialogId));
    switch (p.m_frame.dialogId) {
      case 121: return;  // the automatic calibration ends the page by itself
      case 124: QTest::mouseClick(p.GetDlgItem(1067)->GetWidget(), Qt::LeftButton); break;
      case 141:
        p.SetDlgItemText(1131, "Ada");
        p.SetDlgItemText(1145, "Lovelace");
        p.SetDlgItemText(1110, "ada@example.org");
        break;
      case 142: p.SetDlgItemText(1420, "02139"); break;
      case 132:
        QTest::mouseClick(p.m_next.GetWidget(), Qt::LeftButton);  // Begin; the scan ends the page
        return;
      default: break;
    }
    QTest::mouseClick(p.m_next.GetWidget(), Qt::LeftButton);
  });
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
    QTimer::singleShot(50, [] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* q = dynamic_cast<CCancelDialog*>(CWnd::FromWidget(w)); q && q->IsWindowVisible())
          QTest::mouseClick(q->m_yes.GetWidget(), Qt::LeftButton);
    });
    QTest::mouseClick(p.m_cancel.GetWidget(), Qt::LeftButton);
  });
  EXPECT_EQ(result, E_FAIL);
  EXPECT_EQ(shown, (std::vector<UINT>{120, 124}));
  EXPECT_EQ(bench.radioMute, 1);
  EXPECT_EQ(bench.mutexHolds, 0);
}
