// The main window with the real players: the CD drives' media changes (a virtual drive's tray,
// an eject request as udev reports it) and the deletion of the web station that plays.
#include <gtest/gtest.h>

#include "Diag.h"
#include "Halvio/StationWindows/StationWindows.h"
#include "platform/devices/DriveNotices.h"
#include "tests/Player/PlayerTestSupport.h"
#include "tests/Stream/RadioServer.h"

namespace {

class PlayerWindow : public playtest::PlayerWindowTest {
 protected:
  void SetUp() override {
    PlayerWindowTest::SetUp();
    wasTracing_ = DebugOutputEnabled();
    SetDebugOutput(true);
  }
  void TearDown() override {
    SetDebugOutput(wasTracing_);
    PlayerWindowTest::TearDown();
  }
  bool wasTracing_ = false;
};

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(PlayerWindow, TrayChangesAndEjectRequestsOfTheSelectedDriveReachTheWindow) {
  CControlTestDlg& dlg = Open();
  dlg.SetCDPage(TRUE);
  const std::string cue = MakeToneDisc("tray", {{30, 100}, {30, 200}});
  testing::internal::CaptureStderr();
  std::string error;
  // The tray closes on a disc: the window hears it and the disc plays.
  ASSERT_TRUE(drive_->InsertDisc(cue, &error)) << error;
  const bool played = WaitFor([&] { return dlg.m_cdState == 1 && app_->m_playState == 1; });
  // An eject request of another drive changes nothing; one of the selected drive stops the disc.
  platform::RaiseDriveNotice({platform::DriveNotice::QueryRemove, "/dev/sr5", ""});
  platform::RaiseDriveNotice({platform::DriveNotice::QueryRemove, "vcd0", ""});
  const bool stopped = WaitFor([&] { return app_->m_cdPlayer.Audio()->PlayPosMS() < 0; });
  const bool stillIn = dlg.m_cdState == 1;
  // The tray opens: the disc is gone.
  drive_->Eject();
  const bool gone = WaitFor([&] { return dlg.m_cdState == 0; });
  const std::string trace = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(played) << dlg.m_cdState << " " << app_->m_playState << trace;
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(stillIn);
  EXPECT_TRUE(gone);
  EXPECT_EQ(Count(trace, "DBT_DEVICEARRIVAL Event Received\n"), 1u) << trace;
  EXPECT_EQ(Count(trace, "Windows detected the CD volume.\n"), 1u);
  EXPECT_EQ(Count(trace, "DBT_DEVICEQUERYREMOVE Event Received\n"), 2u);
  EXPECT_EQ(Count(trace, "DBT_DEVICEREMOVECOMPLETE Event Received\n"), 1u);
  EXPECT_EQ(Count(trace, "Windows detected the CD removal.\n"), 2u);
}

TEST_F(PlayerWindow, BackOnTheCDPageTheDiscResumesWhereItWasAndAnotherDiscPlaysFromTheStart) {
  CControlTestDlg& dlg = Open();
  dlg.SetCDPage(TRUE);
  Insert(MakeToneDisc("first", {{30, 100}, {30, 200}, {30, 300}}));
  ASSERT_TRUE(WaitFor([&] { return app_->m_playState == 1; }));
  dlg.OnNextClick();
  ASSERT_EQ(dlg.m_cdTrack, 1);
  ASSERT_TRUE(WaitFor([&] { return dlg.m_playPosition >= 2; }, 20000));
  // Away on the FM page and back: the second track plays on from where it was.
  dlg.SetFMPage();
  const int saved = app_->GetProfileInt("PriorCDState", "Position", 0);
  EXPECT_GE(saved, 2);
  EXPECT_EQ(app_->GetProfileInt("PriorCDState", "Track", -1), 1);
  testing::internal::CaptureStderr();
  dlg.SetCDPage(FALSE);
  EXPECT_EQ(dlg.m_cdTrack, 1);
  EXPECT_EQ(dlg.m_positionSlider.m_pos, saved);
  EXPECT_EQ(app_->m_playState, 1);
  Listen(0.5);
  EXPECT_NEAR(playtest::PlayedHz(*card_, 0.3), 640, 20);
  // Another disc while away: it cannot resume and plays from its first track.
  dlg.SetFMPage();
  drive_->RemoveDisc();
  ASSERT_TRUE(WaitFor([&] { return dlg.m_cdState == 0; }));
  Insert(MakeToneDisc("second", {{20, 300}, {20, 100}}));
  dlg.SetCDPage(FALSE);  // unless the disc's arrival switched there already
  ASSERT_TRUE(WaitFor([&] { return app_->m_page == shell::kPageCD && app_->m_playState == 1; }));
  EXPECT_EQ(dlg.m_cdTrack, 0);
  Listen(0.5);
  EXPECT_NEAR(playtest::PlayedHz(*card_, 0.3), 740, 20);
  const std::string trace = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Count(trace, "RestorePriorCDState: Restoring playing of previous track 2, " + std::to_string(saved) + "\n"), 1u)
      << trace;
  EXPECT_EQ(Count(trace, "RestorePriorCDState: Can't restore, playing from start.\n"), 1u);
}

TEST_F(PlayerWindow, AWebPresetPlaysItsStationAndDeletingThePlayingStationPlaysTheNewSelection) {
  streamtest::RadioServer server(dir_);
  ASSERT_GT(server.port, 0) << "the radio server did not start";
  auto& web = app_->m_musicTables.m_webTable;
  auto add = [&](const char* name) {
    auto* s = web.New();
    s->name = name;
    s->url = server.Url("/live.mp3");
    web.AddRecord(s, 0);
    return static_cast<int>(s->id);
  };
  const int doomed = add("Doomed Radio"), next = add("Next Radio");
  CControlTestDlg& dlg = Open();
  dlg.SetWebPage();
  // A web preset of the station plays the stream.
  dlg.m_webPresets[0] = {kWebPresetStation, static_cast<std::uint32_t>(doomed)};
  dlg.SelectPreset(1, 1, 0);
  ASSERT_TRUE(WaitFor([&] { return dlg.m_playingWebStation == doomed && Text(1336).rfind("Playing ", 0) == 0; }, 20000))
      << Text(1336);
  for (int row = 0; row < dlg.m_webGrid.RowCount(); ++row)
    if (dlg.m_webGrid.RowRecord(row)->id == static_cast<std::uint32_t>(doomed)) dlg.m_webGrid.SetCurSel(row);
  QObject guard;
  std::string asked;
  shell_test::WhenShown<CConfirmDeleteStation>(guard, [&](CConfirmDeleteStation& w) {
    asked = w.m_text;
    w.SendMessage(WM_COMMAND, IDOK);
  });
  dlg.OnDeleteStation();
  EXPECT_EQ(asked, "Doomed Radio");
  EXPECT_EQ(web.Find(static_cast<std::uint32_t>(doomed)), nullptr);
  EXPECT_NE(dlg.m_playingWebStation, doomed);
  // The row that took its place plays.
  EXPECT_TRUE(WaitFor([&] { return dlg.m_playingWebStation == next && Text(1336).rfind("Playing ", 0) == 0; }, 20000))
      << Text(1336);
  app_->m_streamPlayer.Close();
}

}  // namespace
