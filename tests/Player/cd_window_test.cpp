// Audio CDs in the main window: insertion makes the album, Play starts the first track's tone,
// skips and each play mode's end of the disc; removal and re-insertion.
#include <algorithm>

#include <QTimer>

#include "PlayerTestSupport.h"

using playtest::PlayedHz;
using playtest::PlayerWindowTest;

namespace {

class CDPlay : public PlayerWindowTest {
 protected:
  // A 3-track disc of 540, 640 and 740 Hz tones, in the drive and shown on the CD page.
  CControlTestDlg& StartWithDisc(long seconds = 6) {
    CControlTestDlg& dlg = Open();
    dlg.SetCDPage(TRUE);
    cue_ = MakeToneDisc("three", {{seconds, 100}, {seconds, 200}, {seconds, 300}});
    return dlg;
  }
  // The disc in the drive, not started by itself.
  CControlTestDlg& Inserted(long seconds) {
    CControlTestDlg& dlg = StartWithDisc(seconds);
    app_->WriteProfileInt("General", "AutoPlayCD", 0);
    Insert(cue_);
    return dlg;
  }
  // The disc in the drive, track `track` (from 0) started in the first play mode.
  CControlTestDlg& PlayingTrack(long seconds, int track) {
    CControlTestDlg& dlg = Inserted(seconds);
    app_->m_cdPlayMode = 0;
    dlg.m_cdTrack = track;
    dlg.OnPlayPause();
    return dlg;
  }
  int Position() { return dlg_->m_cdTrack; }
  std::string cue_;
};

}  // namespace

TEST_F(CDPlay, InsertedDiscBecomesAnAlbumAndPlaysItsFirstTrack) {
  CControlTestDlg& dlg = StartWithDisc();
  Insert(cue_);
  ASSERT_EQ(dlg.m_cdState, 1);

  auto& lib = app_->m_musicTables;
  ASSERT_EQ(lib.m_albumTable.GetCount(), 1);
  CAlbumRecord* album = lib.m_albumTable.Get(0);
  EXPECT_EQ(album->name.rfind("New Album ", 0), 0u) << album->name;
  EXPECT_NE(album->name.find(" - "), std::string::npos);
  EXPECT_EQ(album->cdTrackCount, 3);
  ASSERT_EQ(dlg.m_cdTrackTable.GetCount(), 3);
  for (int i = 0; i < 3; ++i) {
    CCDTrackRecord* row = dlg.m_cdTrackTable.Get(i);
    CTrackRecord* t = lib.m_trackTable.Find(row->trackId);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->title, "Track " + std::to_string(i + 1));
    EXPECT_EQ(row->check, 1) << "a track without a file is marked for recording";
    EXPECT_EQ(row->seconds, 6);
  }

  // Auto play: the first track.
  EXPECT_EQ(app_->m_playState, 1);
  EXPECT_EQ(Text(1348), "Playing");
  EXPECT_EQ(Text(1350), "1/3");
  EXPECT_EQ(Caption(), "Halvio - 1/3");
  EXPECT_EQ(Text(1352), "Track 1");
  Listen(0.5);
  EXPECT_NEAR(PlayedHz(*card_, 0.3), 540, 20);
  Shot("cd_playing");

  // Next: the second track's tone; Previous within 2 s: the first again.
  dlg.OnNextClick();
  EXPECT_EQ(Text(1350), "2/3");
  // What the card had buffered of the first track plays out first.
  Listen(2.0);
  EXPECT_NEAR(PlayedHz(*card_, 0.3), 640, 20);
  dlg.m_playPosition = 1;
  dlg.OnPreviousClick();
  EXPECT_EQ(Text(1350), "1/3");
  // Previous on the first track in mode 0 restarts it: no wrap.
  dlg.m_playPosition = 0;
  dlg.OnPreviousClick();
  EXPECT_EQ(Text(1350), "1/3");

  // Stop: the first entry of a fresh order, nothing plays.
  dlg.OnStop();
  EXPECT_EQ(app_->m_playState, 0);
  EXPECT_EQ(Text(1348), "Stopped");
  EXPECT_EQ(dlg.m_cdTrack, 0);

  // The disc goes: everything is cleared.
  drive_->RemoveDisc();
  ASSERT_TRUE(WaitFor([&] { return dlg.m_cdState == 0; }));
  EXPECT_EQ(dlg.m_cdTrackTable.GetCount(), 0);
  EXPECT_EQ(Caption(), "Halvio - No Disc");
  // Back in: the window asks for patience until the drive is ready, then shows the same album,
  // nothing new. (The first insertion above can come before the drive's start-up check has seen
  // the empty tray, so only a disc put into a drive known to be empty is sure to spin up.)
  std::string error;
  ASSERT_TRUE(drive_->InsertDisc(cue_, &error)) << error;
  ASSERT_TRUE(WaitFor([&] { return Text(1294) == "Accessing disc. Please wait."; }));
  app_->m_cdPlayer.Audio()->OnCDDeviceArrival();
  ASSERT_TRUE(WaitFor([&] { return dlg.m_cdState == 1; }));
  EXPECT_EQ(lib.m_albumTable.GetCount(), 1);
  EXPECT_EQ(lib.m_trackTable.GetCount(), 3);
}

TEST_F(CDPlay, ModeButtonCyclesAndEnteringShuffleKeepsThePlayingTrack) {
  CControlTestDlg& dlg = PlayingTrack(30, 1);
  ASSERT_EQ(Text(1350), "2/3");
  dlg.OnMode();
  EXPECT_EQ(app_->m_cdPlayMode, 1);
  EXPECT_EQ(Text(1321), "Shuffle CD");
  EXPECT_EQ(dlg.m_cdTrack, 1);
  EXPECT_EQ(dlg.m_cdPlayOrder[1], 1) << "the playing track keeps its place";
  EXPECT_EQ(GetPrivateProfileInt("General", "CDPlayMode", -1, app_->ProfileFile().c_str()), 1u);
  for (int i = 0; i < 4; ++i) dlg.OnMode();
  EXPECT_EQ(app_->m_cdPlayMode, 0);
  EXPECT_EQ(Text(1321), "");
  EXPECT_EQ(dlg.m_cdPlayOrder, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(Text(1350), "2/3") << "leaving shuffle keeps the playing track current";
  dlg.OnStop();
}

TEST_F(CDPlay, HeldForwardScansAcrossATrackBoundaryAndTheReleaseResumes) {
  CControlTestDlg& dlg = PlayingTrack(4, 0);
  ASSERT_EQ(Text(1350), "1/3");
  // A long press of fast forward: the scan crosses into the next track.
  dlg.OnSeekRightEx(-2);
  EXPECT_EQ(dlg.m_seekPosition, -2);
  ASSERT_TRUE(WaitFor([&] { return dlg.m_cdTrack >= 1; }, 15000));
  // The mouse held the button past its first repeat.
  ASSERT_NE(dlg.Button(1381), nullptr);
  dlg.Button(1381)->m_ticksHeld = 100;
  dlg.OnButtonProtocol(1381, BUTTON_RELEASED);
  EXPECT_EQ(dlg.m_seekPosition, 0);
  EXPECT_EQ(dlg.m_seekBase, 0);
  EXPECT_EQ(app_->m_cdPlayer.ScanRate(), 0);
  dlg.OnStop();
}

TEST_F(CDPlay, ANestedSeekHandlerStartsNothingItself) {
  CControlTestDlg& dlg = Inserted(30);
  dlg.OnPlayPause();
  // While an outer handler is about to start a track, a second click arrives in its pump.
  dlg.m_seekNesting = 1;
  dlg.m_seekState = 1;
  dlg.OnNextClick();
  EXPECT_EQ(dlg.m_cdTrack, 1) << "the position moves";
  EXPECT_EQ(app_->m_cdPlayer.CurrentPosition(), 0) << "but only the outermost handler starts playback";
  EXPECT_EQ(dlg.m_seekNesting, 1);
  EXPECT_EQ(dlg.m_seekState, 1);
  dlg.m_seekNesting = 0;
  dlg.m_seekState = 0;
  dlg.OnNextClick();
  EXPECT_EQ(app_->m_cdPlayer.CurrentPosition(), 2);
  EXPECT_EQ(dlg.m_seekState, 0);
  dlg.OnStop();
}

TEST_F(CDPlay, APlayClickInsideTheStartsPumpLeavesTheChosenTrackPlayingOnce) {
  CControlTestDlg& dlg = Inserted(30);
  app_->m_cdPlayMode = 0;
  dlg.m_cdTrack = 1;
  int nested = 0;
  QObject guard;
  QTimer::singleShot(0, &guard, [&] {
    ++nested;
    dlg.OnPlayPause();
  });
  dlg.OnPlayPause();
  ASSERT_EQ(nested, 1) << "the second click came while the first was starting its track";
  EXPECT_EQ(app_->m_playState, 1);
  EXPECT_EQ(app_->m_cdPlayer.CurrentPosition(), 1);
  Listen(0.5);
  EXPECT_NEAR(PlayedHz(*card_, 0.3), 640, 20);
  EXPECT_EQ(Text(1348), "Playing");
  EXPECT_EQ(Text(1350), "2/3");
  dlg.OnStop();
}

TEST_F(CDPlay, ShortSeekClicksJumpFiveSecondsOrCrossToTheNeighbourTrack) {
  // Long tracks: nothing ends while the clicks are made.
  CControlTestDlg& dlg = PlayingTrack(40, 1);
  ASSERT_EQ(Text(1350), "2/3");
  CCDPlayer& player = app_->m_cdPlayer;

  // The seconds played as the window last heard them; the track and start the player was given.
  struct Case {
    int track;
    double position;
    bool forward;
    int toTrack;
    double start;
  } cases[] = {
      {1, 10, true, 1, 15},   // 5 s on
      {1, 12, false, 1, 7},   // 5 s back
      {1, 2, false, 0, 37},   // back across the start: the previous track, 3 s before its end
      {0, 2, false, 0, 37},   // on the first track in mode 0: nothing
      {0, 37, true, 1, 0},    // on past the end: the next track from its start
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "track " << c.track << " at " << c.position << (c.forward ? " on" : " back"));
    dlg.m_cdTrack = c.track;
    dlg.m_playPosition = c.position;
    c.forward ? dlg.OnFastForward() : dlg.OnRewind();
    EXPECT_EQ(dlg.m_cdTrack, c.toTrack);
    EXPECT_EQ(player.CurrentPosition(), c.toTrack);
    EXPECT_DOUBLE_EQ(player.SavedStart(), c.start);
  }
  // The jump is heard: the player reports from the new place on.
  EXPECT_TRUE(WaitFor([&] { return dlg.m_playPosition < 37 && dlg.m_cdTrack == 1; }));
  dlg.OnStop();
}

TEST_F(CDPlay, EachModeEndsTheDiscItsWay) {
  CControlTestDlg& dlg = Open();
  dlg.SetCDPage(TRUE);
  app_->WriteProfileInt("General", "AutoPlayCD", 0);
  Insert(MakeToneDisc("ends", {{2, 100}, {2, 200}, {2, 300}}));
  auto& lib = app_->m_musicTables;
  auto plays = [&](int row) { return lib.m_trackTable.Find(dlg.m_cdTrackTable.Get(row)->trackId)->playCount; };

  // From the second track in each mode: the rows whose end came, in order, and what follows.
  struct Case {
    int mode;
    std::size_t ends;
    std::vector<int> ended;  // empty: any order
    bool goesOn;
  } cases[] = {
      {0, 3, {1, 2}, false},  // stops after the last track, back at the first entry
      {3, 2, {1, 2}, true},   // the unchanged order again from its start
      {4, 2, {1, 1}, true},   // the same track again
      {2, 4, {}, true},       // shuffled anew and on
  };
  for (const Case& c : cases) {
    app_->m_cdPlayMode = c.mode;
    dlg.m_cdOrderShuffled = FALSE;
    dlg.BuildCDPlayOrder(-1, FALSE);
    dlg.m_cdTrack = 1;
    std::vector<int> before{plays(0), plays(1), plays(2)};
    std::vector<int> ended;
    dlg.OnPlayPause();
    WaitFor([&] {
      for (int row = 0; row < 3; ++row)
        for (; before[static_cast<std::size_t>(row)] < plays(row); ++before[static_cast<std::size_t>(row)]) ended.push_back(row);
      return ended.size() >= c.ends || app_->m_playState == 0;
    }, 20000);
    if (c.ended.empty()) {
      EXPECT_EQ(ended.size(), c.ends) << "mode " << c.mode;
    } else {
      EXPECT_EQ(ended, c.ended) << "mode " << c.mode;
    }
    EXPECT_EQ(app_->m_playState != 0, c.goesOn) << "mode " << c.mode;
    const int row = dlg.m_cdTrack >= 0 && dlg.m_cdTrack < 3 ? dlg.m_cdPlayOrder[static_cast<std::size_t>(dlg.m_cdTrack)] : -1;
    if (c.mode == 0 || c.mode == 3) {
      EXPECT_EQ(row, 0) << "mode " << c.mode << ": the first track is current again";
    }
    dlg.OnStop();
  }
}
