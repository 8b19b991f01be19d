// The main window with the real players: the CD drives' media changes (a virtual drive's tray,
// an eject request as udev reports it), the music-file presets of every kind, and the deletion
// of the web station or the music file that plays.
#include <gtest/gtest.h>

#include "Diag.h"
#include "Halvio/Controls/MusicFinderGrid.h"
#include "Halvio/Dialogs/DeleteDialogs.h"
#include "Halvio/Player/PlaylistEdits.h"
#include "Halvio/StationWindows/StationWindows.h"
#include "platform/devices/DriveNotices.h"
#include "tests/Dialogs/LibraryFiles.h"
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
  // Waits (serving the link) until the monitor's end has seen `what`.
  bool WaitSeen(const std::string& what) {
    return WaitFor([&] {
      monitor_.ProcessQueue();
      return monitor_.Saw(what);
    });
  }
  // A track of its own album, artist and type, whose file sounds at `hz` for 30 s.
  CTrackRecord* Song(const std::string& title, int hz, const std::string& album, const std::string& artist,
                     const std::string& type, const std::string& composer = "") {
    const std::string file = dialogs_test::TestLibrary::MakeWav((dir_ / "m" / (title + ".wav")).string(), 30, hz);
    return dialogs_test::TestLibrary::AddTrack(app_->m_musicTables, title, file, album, "", artist, type, composer);
  }
  // Plays what the window plays now for a while; the tone heard.
  double Heard() {
    Listen(0.5);
    return playtest::PlayedHz(*card_, 0.3);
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

TEST_F(PlayerWindow, MusicFilePresetsOfEveryKindPlayTheirTracksAndLightTheirButtons) {
  auto& lib = app_->m_musicTables;
  // Each preset's target holds one track of its own tone.
  const int tones[6] = {330, 440, 550, 660, 770, 880};
  CTrackRecord* songs[6] = {Song("Listed", tones[0], "Held", "Lena", "Folk"),
                            Song("Typed", tones[1], "Typed Album", "Tom", "Jazz"),
                            Song("Albumed", tones[2], "Alpha", "Abe", "Rock"),
                            Song("Artisted", tones[3], "Solo", "Cid", "Funk"),
                            Song("Composed", tones[4], "Works", "Eve", "Soul", "Bach"),
                            Song("Tracked", tones[5], "Single", "Tim", "Pop")};
  CPlaylistRecord* holder = lib.CreatePlaylist("Holder", 1);
  const RecordId entry = playlists::AddPlayItem(lib, holder->id, songs[0]->album, PLAYITEM_ALBUM);
  lib.UpdateAllTableEntries();
  lib.UpdatePlaylistTotals();
  CControlTestDlg& dlg = Open();
  dlg.SetPlayfilePage(TRUE);
  const std::uint32_t targets[6] = {entry, songs[1]->category, songs[2]->album, songs[3]->artist, songs[4]->composer, songs[5]->id};
  for (int n = 0; n < 6; ++n) dlg.m_filePresets[n] = {n + 2, static_cast<int>(targets[n]), 0, 0};
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE("preset " + std::to_string(n) + " of type " + std::to_string(n + 1));
    monitor_.seen.clear();
    dlg.SelectPreset(n, 1, 0);
    EXPECT_EQ(dlg.m_filePreset, n);
    EXPECT_EQ(app_->m_playState, 3);
    EXPECT_EQ(dlg.m_playPath, songs[n - 1]->path);
    EXPECT_NEAR(Heard(), tones[n - 1], 20);
    EXPECT_TRUE(WaitSeen("lights=" + std::to_string(1 << (n - 1))));
  }
  dlg.OnStop();
}

TEST_F(PlayerWindow, SetPresetPlaysAndDeletingThePlayingTrackWithItsFilePlaysTheNextOne) {
  auto& lib = app_->m_musicTables;
  CTrackRecord* songs[3] = {Song("Ace", 440, "Trio", "Tri", "Folk"), Song("Bee", 550, "Trio", "Tri", "Folk"),
                            Song("Cee", 660, "Trio", "Tri", "Folk")};
  lib.UpdateAllTableEntries();
  const std::string firstFile = songs[0]->path;
  const RecordId ids[3] = {songs[0]->id, songs[1]->id, songs[2]->id};
  CControlTestDlg& dlg = Open();
  dlg.SetPlayfilePage(TRUE);
  CMusicFinderGrid* finder = dlg.FinderList();
  ASSERT_EQ(finder->m_viewKind, 1);
  finder->Refresh(0);
  ASSERT_EQ(finder->RowCount(), 3);
  // Set Preset on the three rows: the preset's own playlist of them, which plays at once.
  for (int r = 0; r < finder->RowCount(); ++r) finder->Row(r)->selected = true;
  dlg.OnSetPreset2(2, 0);
  ASSERT_NE(lib.FindPlaylistByName("Preset 2 Playlist"), nullptr);
  EXPECT_EQ(app_->m_playState, 3);
  ASSERT_EQ(dlg.m_playPath, firstFile);
  EXPECT_NEAR(Heard(), 440, 20);
  // The playing track is deleted with its file, as the only chosen row.
  app_->WriteProfileInt("General", "DeleteOption", 1);
  finder->Refresh(0);
  for (int r = 0; r < finder->RowCount(); ++r) finder->Row(r)->selected = finder->RowRecord(r)->id == ids[0];
  QObject guard;
  std::string asked;
  shell_test::WhenShown<CDeleteItems>(guard, [&](CDeleteItems& w) {
    asked = w.GetDlgItemText(1314);
    w.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  });
  dlg.OnDeleteItems();
  EXPECT_EQ(asked, "Track: Ace");
  EXPECT_FALSE(std::filesystem::exists(firstFile));
  EXPECT_EQ(lib.FindTrackByFile(firstFile), nullptr);
  // The next track whose file exists plays (state 3 until the player reports it, then 1).
  EXPECT_TRUE(app_->m_playState == 3 || app_->m_playState == 1) << app_->m_playState;
  EXPECT_EQ(dlg.m_playPath, lib.m_trackTable.Find(ids[1])->path);
  EXPECT_NEAR(Heard(), 550, 20);
  dlg.OnStop();
}

}  // namespace

namespace {

// The Playlists view: Set Preset and Play Selection follow its tree, where nothing is chosen,
// not the row left chosen in the list of the view before.
TEST_F(PlayerWindow, ThePlaylistsViewEnablesSetPresetByItsTree) {
  constexpr int kSetPreset = 1242, kPlaySelection = 1033;
  Song("Ace", 440, "Trio", "Tri", "Folk");
  app_->m_musicTables.UpdateAllTableEntries();
  CControlTestDlg& dlg = Open();
  dlg.SetPlayfilePage(TRUE);
  dlg.m_filePreset = 2;
  CMusicFinderGrid* finder = dlg.FinderList();
  finder->Refresh(0);
  ASSERT_EQ(finder->RowCount(), 1);
  finder->Row(0)->selected = true;
  dlg.OnSelchangeFinderList();
  ASSERT_TRUE(dlg.GetDlgItem(kSetPreset)->IsWindowEnabled());
  dlg.ShowFinderView(5, FALSE);
  EXPECT_FALSE(dlg.GetDlgItem(kSetPreset)->IsWindowEnabled());
  EXPECT_FALSE(dlg.GetDlgItem(kPlaySelection)->IsWindowEnabled());
}

}  // namespace
