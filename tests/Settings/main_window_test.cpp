// The settings area's dialogs as the main window's own commands open them, and exits that
// arrive while one of them is open.
#include <QApplication>
#include <QTest>
#include <fstream>

#include "Halvio/Controls/SmallDialogs.h"
#include "Halvio/Dialogs/DeleteDialogs.h"
#include "Halvio/Settings/MaintenanceDialogs.h"
#include "Halvio/Settings/SettingsDialogs.h"
#include "Halvio/Settings/SetupSheet.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Shell/PlaylistEditor.h"
#include "Halvio/StationWindows/StationWindows.h"
#include "tests/Web/Servers.h"
#include "SettingsFixture.h"

namespace fs = std::filesystem;
using namespace settings_test;
using shell_test::WhenShown;

namespace {

constexpr UINT kExitCommand = 1063, kSetupCommand = 1245, kUpdateMusicFilesCommand = 1387,
               kUpdateStationListCommand = 1389;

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
    app_->m_playlistEditor = nullptr;
    editor.reset();
    SettingsTest::TearDown();
  }
  void Command(UINT id) { dlg->SendMessage(WM_COMMAND, id, 0); }

  fs::path music;
  std::unique_ptr<CControlTestDlg> dlg;
  std::unique_ptr<CPlaylistEditor> editor;
};

TEST_F(SettingsFromMainWindow, TheWindowsCommandsOpenTheSettingsDialogs) {
  QObject guard;
  // The playlist editor is disabled while any of these dialogs runs, also when one opens another.
  editor = std::make_unique<CPlaylistEditor>(nullptr);
  app_->m_playlistEditor = editor.get();
  app_->WriteProfileString("Locations", "CurrentZIP", "12345");
  WriteMasterTable({{"12345", 98500}});
  // Setup opens the sheet on the page of the window's source, with the volume it shows; the
  // music page's tag rewrite runs inside it.
  dlg->SetAMPage();
  dlg->SetDlgItemText(1358, "17");
  int page = -1, volume = -1;
  bool editorEnabled = true;
  WhenShown<CSetupSheet>(guard, [&](CSetupSheet& s) {
    page = s.m_pageIndex;
    volume = s.m_general->m_volume;
    s.SelectPage(kFilePage);
    Click(s.m_files.get(), 1387);
    editorEnabled = editor->IsWindowEnabled();
    s.SendMessage(WM_COMMAND, IDCANCEL);
  });
  Command(kSetupCommand);
  EXPECT_EQ(page, kRadioPage);
  EXPECT_EQ(volume, 17);
  EXPECT_FALSE(editorEnabled);
  EXPECT_TRUE(editor->IsWindowEnabled());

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
    editorEnabled = editor->IsWindowEnabled();
    d.SendMessage(WM_COMMAND, IDOK);
  });
  int busy = 0;
  dlg->CollectNewMiniAppFiles(&busy, 361);
  EXPECT_EQ(offered, 1);
  EXPECT_FALSE(editorEnabled);
  EXPECT_TRUE(editor->IsWindowEnabled());
  EXPECT_EQ(dlg->m_newFiles.argc(), 0);
  bool imported = false;
  for (int i = 0; i < app_->m_musicTables.m_trackTable.GetCount(); ++i)
    imported |= app_->m_musicTables.m_trackTable.Get(i)->path == found.string();
  EXPECT_TRUE(imported);

  // Station tables the sheet updated, with the radio there: the notice's Yes runs the scan.
  app_->m_connected = 1;
  bool scanned = false;
  WriteMasterTable({{"54321", 1010}});
  WhenShown<CSetupSheet>(guard, [&](CSetupSheet& s) {
    // A new ZIP code whose stations the master table holds: OK updates the station tables.
    s.SelectPage(kRadioPage);
    QWidget* zip = s.m_radio->m_zipList.GetWidget();
    zip->setFocus();
    s.m_radio->m_zipList.SetWindowText("");
    QTest::keyClicks(zip, "54321");
    QTest::mouseClick(s.m_ok.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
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

TEST_F(SettingsFromMainWindow, TheRadioPageFetchesItsStationListAndFallsBackForAZipTheServerLacks) {
  const fs::path server = dir_ / "server";
  fs::create_directories(server / "ReadOnly" / "Zips");
  std::ofstream(server / "ReadOnly" / "Zips" / "54321.tbl") << "0,Alpha,Springfield,,2,54321,101500,KALP,0,Rock,\r\n"
                                                              "0,Beta,Shelbyville,,2,54321,1010,KBET,0,News,\r\n";
  const auto ftp = StartFtpServer(server);
  ASSERT_GT(ftp->Port(), 0);
  app_->WriteProfileString("Locations", "CurrentZIP", "12345");
  app_->WriteProfileInt("General", "ZIPTables", 0);
  // The update's own windows: their last button once the table is in, OK on the notice.
  QObject guard;
  std::vector<std::string> seen;
  std::function<void()> answer = [&] {
    if (auto* w = FindShown<CRadioStationUpdate>(); w && !w->GetEndCode()) {
      const std::string button = w->m_button.GetWindowText();
      if (button == "Continue" || button == "Close") {
        seen.push_back(w->GetDlgItemText(1355));
        w->SendMessage(WM_COMMAND, IDOK);
      }
    }
    if (auto* w = FindShown<CCantFindZipcode>(); w && !w->GetEndCode()) {
      seen.push_back("no table");
      w->EndDialog(IDOK);
    }
    QTimer::singleShot(20, &guard, answer);
  };
  answer();
  std::string shown, afterUnknown;
  WhenShown<CSetupSheet>(guard, [&](CSetupSheet& s) {
    s.SelectPage(kRadioPage);
    CRadioSheet& radio = *s.m_radio;
    auto update = [&](const char* zip) {
      radio.m_zipList.SetWindowText(zip);
      Click(&radio, 1389);
    };
    update("54321");
    shown = radio.GetDlgItemText(3284);
    update("99999");
    afterUnknown = radio.m_zipList.GetWindowText();
    s.SendMessage(WM_COMMAND, IDCANCEL);
  });
  Command(kSetupCommand);
  EXPECT_EQ(seen, (std::vector<std::string>{"Station updating completed successfully.", "no table"}));
  EXPECT_EQ(Profile("Locations", "StationUpdateInternet"), "1");
  EXPECT_NE(Profile("General", "LastRadioUpdate"), "Oct  4 2001, 12:58:59");
  EXPECT_EQ(shown, "Last Updated: " + Profile("General", "LastRadioUpdate"));
  EXPECT_EQ(app_->m_stations.m_presetZipTable.GetCount(), 2);
  // The unknown code gave way to the one before it, and the page shows that.
  EXPECT_EQ(Profile("Locations", "CurrentZIP"), "54321");
  EXPECT_EQ(afterUnknown, "54321");
}

// Update Station List works under the wait cursor; its window, which waits for the user,
// shows the ordinary cursor, and the user's own comes back once the update is over.
TEST_F(SettingsFromMainWindow, TheStationUpdateShowsTheWaitCursorButNotOverItsWindow) {
  const fs::path server = dir_ / "server";
  fs::create_directories(server / "ReadOnly" / "Zips");
  std::ofstream(server / "ReadOnly" / "Zips" / "54321.tbl") << "0,Alpha,Springfield,,2,54321,101500,KALP,0,Rock,\r\n";
  const auto ftp = StartFtpServer(server);
  ASSERT_GT(ftp->Port(), 0);
  app_->WriteProfileString("Locations", "CurrentZIP", "54321");
  app_->WriteProfileInt("General", "ZIPTables", 0);
  QObject guard;
  std::vector<std::string> cursors;  // over the update window, as it showed and as it ended
  auto cursor = [] {
    const QCursor* c = QApplication::overrideCursor();
    return !c ? std::string("none") : c->shape() == Qt::WaitCursor ? "wait" : c->shape() == Qt::ArrowCursor ? "arrow" : "other";
  };
  std::function<void()> answer = [&] {
    if (auto* w = FindShown<CRadioStationUpdate>(); w && !w->GetEndCode()) {
      if (cursors.empty()) cursors.push_back(cursor());
      const std::string button = w->m_button.GetWindowText();
      if (button == "Continue" || button == "Close") {
        cursors.push_back(cursor());
        w->SendMessage(WM_COMMAND, IDOK);
      }
    }
    QTimer::singleShot(20, &guard, answer);
  };
  answer();
  ASSERT_EQ(QApplication::overrideCursor(), nullptr);
  Command(kUpdateStationListCommand);
  // "arrow" over a wait cursor: with none beneath it the window would show no override at all.
  EXPECT_EQ(cursors, (std::vector<std::string>{"arrow", "arrow"}));
  EXPECT_EQ(app_->m_stations.m_presetZipTable.GetCount(), 1);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(SettingsFromMainWindow, AnExitThatClosesTheTagQuestionLeavesTheTrackToTheExitsOwnRewrite) {
  QObject guard;
  const fs::path a = MakeMp3(music, "a", 1, "Old A");
  CTrackRecord* track = PendingTrack(a, "New A", 0444);
  // The exit closes the question in front: that is no answer, so the track keeps its mark.
  WhenShown<CAskForDelete>(guard, [&](CAskForDelete&) { Command(kExitCommand); });
  Command(kUpdateMusicFilesCommand);
  EXPECT_TRUE(dlg->m_exitDeferred);
  EXPECT_EQ(track->tagUpdatePending, 1);
  EXPECT_EQ(TagTitle(a), "Old A");

  // The exit runs at the next tick, and its own rewrite asks again.
  QObject again;
  int asked = 0;
  WhenShown<CAskForDelete>(again, [&](CAskForDelete& ask) {
    ++asked;
    ask.EndDialog(IDOK);
  });
  dlg->OnTimer(dlg->m_timerId);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(dlg->IsWindowVisible());
  EXPECT_EQ(TagTitle(a), "New A");
}

}  // namespace
