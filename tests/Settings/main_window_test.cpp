// The settings area's dialogs as the main window's own commands open them, and exits that
// arrive while one of them is open.
#include <QTest>

#include "Halvio/Controls/SmallDialogs.h"
#include "Halvio/Dialogs/DeleteDialogs.h"
#include "Halvio/Settings/MaintenanceDialogs.h"
#include "Halvio/Settings/SettingsDialogs.h"
#include "Halvio/Settings/SetupSheet.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "SettingsFixture.h"

namespace fs = std::filesystem;
using namespace settings_test;
using shell_test::WhenShown;

namespace {

constexpr UINT kExitCommand = 1063, kSetupCommand = 1245, kUpdateMusicFilesCommand = 1387;

class SettingsFromMainWindow : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    if (HasFatalFailure()) return;
    music = dir_ / "music";
    fs::create_directories(music);
    app_->LoadLibrary();
    app_->SetDialogs(std::make_unique<SettingsDialogs>());
    dlg = std::make_unique<CControlTestDlg>(nullptr);
    ASSERT_TRUE(dlg->Create(108));
    dlg->ShowWindow(SW_SHOW);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg->GetWidget()));
  }
  void TearDown() override {
    if (dlg && dlg->GetSafeHwnd()) dlg->DestroyWindow();
    dlg.reset();
    SettingsTest::TearDown();
  }
  void Command(UINT id) { dlg->SendMessage(WM_COMMAND, id, 0); }

  fs::path music;
  std::unique_ptr<CControlTestDlg> dlg;
};

TEST_F(SettingsFromMainWindow, TheWindowsCommandsOpenTheSettingsDialogs) {
  QObject guard;
  // Setup opens the sheet on the page of the window's source, with the volume it shows.
  dlg->SetAMPage();
  dlg->SetDlgItemText(1358, "17");
  int page = -1, volume = -1;
  WhenShown<CSetupSheet>(guard, [&](CSetupSheet& s) {
    page = s.m_pageIndex;
    volume = s.m_general->m_volume;
    s.SendMessage(WM_COMMAND, IDCANCEL);
  });
  Command(kSetupCommand);
  EXPECT_EQ(page, kRadioPage);
  EXPECT_EQ(volume, 17);

  // Update music files rewrites the tags of the changed tracks.
  const fs::path a = MakeMp3(music, "a", 1, "Old A");
  CTrackRecord* track = PendingTrack(a, "New A", 0644);
  Command(kUpdateMusicFilesCommand);
  EXPECT_EQ(TagTitle(a), "New A");
  EXPECT_EQ(track->tagUpdatePending, 0);

  // Files the monitor reported are offered for import when the user wants to be asked.
  app_->WriteProfileInt("General", "AutoAddFilesAsk", 1);
  const fs::path found = MakeMp3(music, "found", 25, "Found");
  dlg->m_newFiles.add(found.c_str());
  int offered = 0;
  WhenShown<CNewFilesDialog>(guard, [&](CNewFilesDialog& d) {
    offered = d.m_table.GetCount();
    d.SendMessage(WM_COMMAND, IDOK);
  });
  int busy = 0;
  dlg->CollectNewMiniAppFiles(&busy, 361);
  EXPECT_EQ(offered, 1);
  EXPECT_EQ(dlg->m_newFiles.argc(), 0);
  bool imported = false;
  for (int i = 0; i < app_->m_musicTables.m_trackTable.GetCount(); ++i)
    imported |= app_->m_musicTables.m_trackTable.Get(i)->path == found.string();
  EXPECT_TRUE(imported);

  // Station tables the sheet updated, with the radio there: the notice's Yes runs the scan.
  app_->m_connected = 1;
  bool scanned = false;
  WhenShown<CSetupSheet>(guard, [&](CSetupSheet& s) {
    app_->m_stationsUpdated = 1;
    s.SendMessage(WM_COMMAND, IDCANCEL);
  });
  WhenShown<CStationsUpdated>(guard, [](CStationsUpdated& d) { d.EndDialog(IDOK); });
  WhenShown<CRadioScan>(guard, [&](CRadioScan& s) {
    scanned = true;
    s.EndDialog(IDCANCEL);
  });
  Command(kSetupCommand);
  EXPECT_TRUE(scanned);
  app_->m_connected = 0;
}

TEST_F(SettingsFromMainWindow, AnExitWhileTheSheetIsOpenWaitsAndOneDuringTheLastTagWriteIsRefused) {
  QObject guard;
  app_->WriteProfileString("Locations", "CurrentZIP", "12345");
  const fs::path a = MakeMp3(music, "a", 1, "Old A");
  CTrackRecord* track = PendingTrack(a, "New A", 0444);

  // The exit cancels the sheet, changes and all; the window stays until Setup is back.
  WhenShown<CSetupSheet>(guard, [&](CSetupSheet& s) {
    s.m_radio->m_zipList.SetWindowText("54321");
    Command(kExitCommand);
  });
  Command(kSetupCommand);
  EXPECT_TRUE(dlg->m_exitDeferred);
  EXPECT_TRUE(dlg->IsWindowVisible());
  EXPECT_EQ(Profile("Locations", "CurrentZIP"), "12345");

  // The next tick ends the window; its tag rewrite asks about the read-only file, and an exit
  // arriving then is refused: the question stays for the user, whose Yes writes the tag.
  int asked = 0;
  WhenShown<CAskForDelete>(guard, [&](CAskForDelete& ask) {
    ++asked;
    Command(kExitCommand);
    EXPECT_TRUE(ask.IsWindowVisible());
    EXPECT_EQ(ask.GetEndCode(), 0);
    ask.EndDialog(IDOK);
  });
  dlg->OnTimer(dlg->m_timerId);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(dlg->IsWindowVisible());
  EXPECT_EQ(TagTitle(a), "New A");
  EXPECT_EQ(track->tagUpdatePending, 0);
  EXPECT_EQ(fs::status(a).permissions() & fs::perms::all, static_cast<fs::perms>(0444));
}

}  // namespace
