// The main window where a user touches it daily, driven through its own controls: the start-up
// services (web queues, the volume-changed prompt), the position slider, web radio across page
// switches, and the music-file page that starts playing on its own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractScrollArea>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <cstdlib>
#include <ctime>
#include <set>

#include "Halvio/Controls/SmallDialogs.h"
#include "Halvio/Controls/StationGrids.h"
#include "Halvio/Shell/PlaylistEditor.h"
#include "Halvio/Shell/PlaylistTreeCtrl.h"
#include "Halvio/Stations/StationData.h"
#include "Halvio/Stations/WebTableFile.h"
#include "platform/net/Http.h"
#include "tests/Player/PlayerTestSupport.h"
#include "tests/Stream/RadioServer.h"
#include "tests/Web/Servers.h"

namespace fs = std::filesystem;
using playtest::PlayedHz;

namespace {

// Fixture for the main window tests. To the player window fixture it adds a loopback radio server,
// stations put straight into the web table, clicks on controls by id, and reports as if from the
// radio. A test usually seeds the library and the profile first and then calls Open(), so that the
// window finds them when it comes up.
class Promises : public playtest::PlayerWindowTest {
 protected:
  // The stream player is closed and the deferred services stopped before the base class tears
  // down, and the radio server goes last. The server thus outlives the connections the program
  // held to it.
  void TearDown() override {
    app_->m_streamPlayer.Close();
    app_->StopDeferredServices();
    PlayerWindowTest::TearDown();
    radio_.reset();
  }
  // Made on first use, so a test that plays no station starts no server. Later calls return the
  // same server, which keeps a URL stored in a station record good for the whole test.
  streamtest::RadioServer& Radio() {
    if (!radio_) radio_ = std::make_unique<streamtest::RadioServer>(dir_);
    return *radio_;
  }
  // Open stream connections the radio server counts; -1 when it does not answer.
  int Connections() {
    // Asks the server itself, so the count does not depend on what the program believes. The -1 of
    // a failed request equals neither 0 nor 1, so a silent server passes neither for a closed
    // stream nor for a playing one.
    platform::net::HttpRequest request;
    request.url = Radio().Url("/connections");
    const platform::net::HttpResult result = platform::net::HttpPerform(request);
    return result.Ok() && result.status == 200 ? std::atoi(result.body.c_str()) : -1;
  }
  // Goes straight to the table, without any dialog. The returned id is what the tests pass to
  // SelectWebStation and compare with m_playingWebStation. The logo is a bare file name; when it
  // is left empty the station names none.
  int AddStation(const std::string& name, const std::string& url, const std::string& logo = "") {
    auto& table = app_->m_musicTables.m_webTable;
    auto* s = table.New();
    s->name = name;
    s->text5 = "Jazz";
    s->text6 = "Loopback City";
    s->url = url;
    s->text11 = logo;
    table.AddRecord(s, 0);
    return static_cast<int>(s->id);
  }
  // A press and release on a control of the window, as the user's click.
  void Click(UINT id) {
    // A failed ASSERT leaves only this helper, not the test that called it. That is why tests
    // check the page or the play state after a click before they build on it.
    CWnd* w = dlg_->GetDlgItem(static_cast<int>(id));
    ASSERT_NE(w, nullptr) << id;
    ASSERT_TRUE(w->IsWindowVisible() && w->IsWindowEnabled()) << "control " << id << " is not there to click";
    QWidget* widget = w->GetWidget();
    // Aims at the middle of the control. The events are then processed, so work the click has
    // posted can run before the caller looks at the result.
    const QPoint at(widget->width() / 2, widget->height() / 2);
    QTest::mousePress(widget, Qt::LeftButton, {}, at);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
    QApplication::processEvents();
  }
  // A control that does not exist counts as disabled, so a false result covers both cases.
  bool Enabled(UINT id) {
    CWnd* w = dlg_->GetDlgItem(static_cast<int>(id));
    return w && w->IsWindowEnabled();
  }
  // The radio reporting a source or a key, as the tray monitor passes it on.
  void FromRadio(std::uint32_t type, int value) {
    // Hands the record straight to notify(), without a trip through the IPC channel; the type
    // tells a source change from a key, and the value goes in at 12.
    IPCRecord r(type);
    r.SetWord(12, static_cast<std::uint32_t>(value));
    app_->notify(&r);
  }
  bool PlayingStation() {
    // Both signs are needed: the label alone could run ahead of the sound, and a count other than
    // 1 would mean no stream or one left over from before. The server is asked only once the label
    // fits.
    return WaitFor([&] { return Text(1336).rfind("Playing ", 0) == 0 && Connections() == 1; }, 20000);
  }

  std::unique_ptr<streamtest::RadioServer> radio_;
};

// Ends any volume prompt still open after the bound, so a prompt nobody answers fails the test.
void BoundPrompt(QObject& guard, int ms) {
  // The guard is the timer's context object: once it is destroyed the callback no longer runs, so
  // a test that ended in time is not disturbed by a late check.
  QTimer::singleShot(ms, &guard, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* p = dynamic_cast<CVolumeChange*>(CWnd::FromWidget(w)); p && p->m_hWnd && !p->GetEndCode()) {
        // The failure is recorded first, then the dialog is ended with -1. Ending it lets the call
        // that is waiting on the prompt return, so the test fails instead of hanging.
        ADD_FAILURE() << "the volume prompt was never answered";
        p->EndDialog(-1);
      }
  });
}

}  // namespace

TEST_F(Promises, ChangedMixerAsksAndRestoreSetsBothCalibratedLevels) {
  CControlTestDlg& dlg = Open();
  app_->m_mainDlg = &dlg;
  app_->m_connected = 1;
  app_->WriteProfileInt("General", "AutoRestoreVolume", 0);
  // The monitor's mixer reads 0/0, the calibration 28 (master) and 30 (wave): a change.
  QObject guard;
  // The answer and the time bound must be in place before StartDeferredServices, because the
  // prompt is shown and answered inside that call; `asked` is checked right after it returns.
  bool asked = false;
  shell_test::WhenShown<CVolumeChange>(guard, [&](CVolumeChange& prompt) {
    asked = true;
    EXPECT_EQ(prompt.GetWindowText(), "Volume Settings Changed");
    prompt.GetWidget()->grab().save(QString::fromStdString(playtest::ScreenshotDir() + "/volume_changed_prompt.png"));
    // "Set to calibrated values" is the chosen answer; OK takes it.
    QWidget* restore = prompt.m_okButton.GetWidget();
    ASSERT_TRUE(restore->isVisible());
    QTest::mouseClick(restore, Qt::LeftButton, {}, QPoint(restore->width() / 2, restore->height() / 2));
  });
  BoundPrompt(guard, 20000);
  // Forgets what the monitor received while the window opened, so the two volume messages below
  // can only come from the answered prompt.
  monitor_.seen.clear();
  app_->StartDeferredServices();
  EXPECT_TRUE(asked) << "no prompt with AutoRestoreVolume 0";
  // Size 28 is common to both messages and only happens to equal the master level. The levels
  // differ, 28 for master and 30 for wave, so swapping the two would be noticed.
  EXPECT_TRUE(monitor_.Saw("VM_SetMasterOutputVolumeType size=28 left=28 right=28"));
  EXPECT_TRUE(monitor_.Saw("VM_SetWaveOutVolumeType size=28 left=30 right=30"));
  // Answered once, the prompt stays set to ask again next time.
  EXPECT_EQ(app_->GetProfileInt("General", "AutoRestoreVolume", 1), 0);
}

TEST_F(Promises, StartUpServicesFetchAMissingLogoAndStoreTheBackupAddress) {
  // The station's logo lies on the maker's server; its directory page names its stream.
  const fs::path site = dir_ / "site";
  fs::create_directories(site / "ReadOnly" / "Bitmaps");
  QImage logo(40, 30, QImage::Format_RGB32);
  logo.fill(Qt::darkGreen);
  ASSERT_TRUE(logo.save(QString::fromStdString((site / "ReadOnly" / "Bitmaps" / "jazz.bmp").string()), "BMP"));
  const auto ftp = StartFtpServer(site);
  // The address is the page, not the stream. What the queue should store in text9 is the stream
  // address that the page names, /live.mp3 on the same server.
  const int id = AddStation("Jazz Page", Radio().Url("/page.m3u"), "jazz.bmp");
  app_->WriteProfileInt("Web", "AutoPlayWebStream", 0);
  CControlTestDlg& dlg = Open();
  app_->m_mainDlg = &dlg;
  // The window's start-up ticks start the queues.
  dlg.m_startupStepsPending = TRUE;
  // Sets the tick counter by hand and waits for the pending flag to fall, which is the sign that
  // the start-up steps have run and the queues can be relied on.
  dlg.m_startupCounter = 8;
  ASSERT_TRUE(WaitFor([&] { return !dlg.m_startupStepsPending; })) << "the start-up ticks did not run";
  dlg.SetWebPage();
  dlg.SelectWebStation(id);
  const fs::path fetched = fs::path(app_->m_programFolder) / "Bitmaps" / "jazz.bmp";
  // Asks for both the file on disk and the loaded picture. The file alone would not show that the
  // window noticed the logo arriving after the station had been selected.
  EXPECT_TRUE(WaitFor([&] { return fs::exists(fetched) && dlg.m_stationLogo != nullptr; }, 20000))
      << "the logo was not fetched into Bitmaps and shown";
  CWebStationRecord* station = app_->m_musicTables.m_webTable.Find(static_cast<RecordId>(id));
  ASSERT_NE(station, nullptr);
  // The queue works in the background, so the record is read again at each poll until the address
  // appears.
  EXPECT_TRUE(WaitFor([&] { return station->text9 == Radio().Url("/live.mp3"); }, 20000))
      << "the backup address was not stored: '" << station->text9 << "'";
  Shot("web_logo_fetched");
}

TEST_F(Promises, ExitDuringAStalledLogoTransferEndsPromptly) {
  const fs::path site = dir_ / "site";
  fs::create_directories(site / "ReadOnly" / "Bitmaps");
  std::ofstream(site / "ReadOnly" / "Bitmaps" / "slow.bmp") << std::string(4096, 'x');
  const auto ftp = StartFtpServer(site, false, true);
  app_->StartWebQueues();
  app_->m_webQueue.QueueBitmap(1, "slow.bmp", (dir_ / "slow.bmp").c_str());
  // Gives the transfer time to get under way, so that the stop below meets it in the middle and
  // not still waiting in the queue.
  QTest::qWait(300);
  // Measured on the steady clock, which a change of the system time does not move. The bound of 10
  // seconds is generous; it separates a cancelled transfer from one that is waited for.
  const auto start = std::chrono::steady_clock::now();
  app_->StopDeferredServices();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(took, 10000) << "the exit waited for the stalled transfer";
}

TEST_F(Promises, DraggingThePositionSliderResumesTheFileThere) {
  // A minute of sound: 500 Hz for the first 29 seconds, 900 Hz after.
  const fs::path a = dir_ / "a.wav", b = dir_ / "b.wav", whole = dir_ / "both.wav", mp3 = dir_ / "music" / "minute.mp3";
  fs::create_directories(mp3.parent_path());
  // The two parts make 29 + 31 = 60 seconds. The tone changes one second before the 0:30 the test
  // drags to, so a seek that lands slightly early is still heard as 900 Hz, while an unmoved file
  // is heard as 500 Hz.
  const std::string make = "sox -q -n -r 44100 -c 2 '" + a.string() + "' synth 29 sine 500 && sox -q -n -r 44100 -c 2 '" +
                           b.string() + "' synth 31 sine 900 && sox -q '" + a.string() + "' '" + b.string() + "' '" +
                           whole.string() + "' && lame --quiet -b 128 '" + whole.string() + "' '" + mp3.string() + "'";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  auto& tracks = app_->m_musicTables.m_trackTable;
  CTrackRecord* t = tracks.New();
  t->title = "Minute";
  t->path = mp3.string();
  t->seconds = 60;
  const int id = static_cast<int>(tracks.AddRecord(t, 0));
  app_->m_musicTables.UpdateAllTableEntries();
  // With auto-play off, it is the click on 1175 below that starts the file, not the arrival on the
  // page.
  app_->WriteProfileInt("General", "AutoPlayMusicFiles", 0);
  CControlTestDlg& dlg = Open();
  dlg.SetPlayfilePage(TRUE);
  app_->SetBothQueues({{id, 0, 0}});
  Click(1175);
  ASSERT_TRUE(WaitFor([&] { return app_->m_playState == 1 && dlg.m_positionSlider.IsWindowVisible(); }))
      << "the file did not start";
  // The slider's range is the track's length in seconds, so m_pos below can be read as a time: 30
  // is 0:30.
  ASSERT_EQ(dlg.m_positionSlider.m_max, 60);
  Listen(0.5);
  EXPECT_NEAR(PlayedHz(*card_, 0.2), 500, 30);

  // Press on the thumb, drag right until it shows 0:30, release there.
  CVelkSlider& slider = dlg.m_positionSlider;
  QWidget* w = slider.GetWidget();
  // Brings the thumb rectangle up to date before its left edge is read; a stale one would put the
  // press beside the thumb and no drag would begin.
  slider.ComputeThumb();
  const int y = w->height() / 2;
  int x = slider.m_thumb.left + CVelkSlider::kThumbWidth / 2;
  // Builds the events by hand to control the held buttons: a move has no button of its own but
  // reports the left one as down, and a release reports none. x is captured by reference, so each
  // event uses the current place.
  auto mouse = [&](QEvent::Type type, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(x, y), QPointF(w->mapToGlobal(QPoint(x, y))),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
    QApplication::processEvents();
  };
  mouse(QEvent::MouseButtonPress, Qt::LeftButton);
  ASSERT_TRUE(slider.m_dragging);
  // Moves one pixel at a time, so the drag stops at the first position that reaches 30. The limit
  // of 20 pixels past the right edge ends the loop if the slider does not follow, and the check
  // after it then fails.
  while (slider.m_pos < 30 && x < w->width() + 20) {
    ++x;
    mouse(QEvent::MouseMove, Qt::LeftButton);
  }
  ASSERT_GE(slider.m_pos, 30);
  ASSERT_LE(slider.m_pos, 31);
  // State 4 is the hold during a drag, different from 1 for playing and 2 for paused.
  EXPECT_TRUE(WaitFor([&] { return app_->m_playState == 4; })) << "holding the thumb holds the file";
  // Read before the release, because the position moves on once the file plays again.
  const int released = slider.m_pos;
  mouse(QEvent::MouseButtonRelease, Qt::NoButton);
  ASSERT_TRUE(WaitFor([&] { return app_->m_playState == 1; })) << "releasing the thumb did not resume";
  Listen(0.5);
  EXPECT_NEAR(PlayedHz(*card_, 0.2), 900, 30) << "the file did not go on from 0:" << released;
  // Playback may have passed into the next second by the time the label is read: after a release
  // at 30, both "0:30" and "0:31" are accepted.
  EXPECT_TRUE(WaitFor([&] { return Text(1311) == "0:" + std::to_string(released) || Text(1311) == "0:" + std::to_string(released + 1); }))
      << Text(1311);
  Shot("slider_dragged_to_030");
}

TEST_F(Promises, LeavingAPlayingStationForAnyPageClosesItsConnection) {
  const int id = AddStation("Loopback Radio", Radio().Url("/live.mp3"));
  // Auto-play is off, so in each round the station is started by SelectWebStation alone and not by
  // the arrival on the web page.
  app_->WriteProfileInt("Web", "AutoPlayWebStream", 0);
  CControlTestDlg& dlg = Open();
  // Each way away from the web page: the page buttons, and the radio's own source keys.
  const std::pair<const char*, std::function<void()>> ways[] = {
      {"CD button", [&] { Click(1153); }},
      {"Music Files button", [&] { Click(1156); }},
      {"radio AM", [&] { FromRadio(VM_SourceChangeType, shell::kSourceAM); }},
      {"radio FM", [&] { FromRadio(VM_SourceChangeType, shell::kSourceFM); }},
      {"radio AUX", [&] { FromRadio(VM_SourceChangeType, shell::kSourceAux); }},
  };
  // Each round goes back to the web page and starts the station anew, so one way of leaving cannot
  // profit from the connection an earlier one closed.
  for (const auto& [name, leave] : ways) {
    SCOPED_TRACE(name);
    Click(1158);
    ASSERT_EQ(app_->m_page, shell::kPageWeb);
    dlg.SelectWebStation(id);
    ASSERT_TRUE(PlayingStation()) << Text(1336) << " / " << Connections();
    leave();
    ASSERT_NE(app_->m_page, shell::kPageWeb);
    const auto left = std::chrono::steady_clock::now();
    // The closing is judged by the server's count. The wait is bounded at 2 seconds, and the check
    // on the clock allows 100 ms more for the last poll.
    EXPECT_TRUE(WaitFor([&] { return Connections() == 0; }, 2000)) << "the stream stayed connected";
    EXPECT_LT(std::chrono::steady_clock::now() - left, std::chrono::milliseconds(2100));
    EXPECT_EQ(dlg.m_playingWebStation, -1);
    EXPECT_TRUE(dlg.m_stationLogo == nullptr);
    // Nothing starts it again behind the page's back.
    QTest::qWait(600);
    EXPECT_EQ(Connections(), 0);
  }
}

TEST_F(Promises, StoppedStationPlaysFromPlayStationAndTheRadiosPlayKeyAfterAPageSwitch) {
  const int id = AddStation("Loopback Radio", Radio().Url("/live.mp3"));
  CControlTestDlg& dlg = Open();
  Click(1158);
  dlg.SelectWebStation(id);
  ASSERT_TRUE(PlayingStation());
  // Both rounds use the same window and station: stop, leave for the files page, come back, start
  // again. The second round therefore also covers a station that has been stopped and restarted
  // once already.
  for (const char* how : {"Play station", "radio Play key"}) {
    SCOPED_TRACE(how);
    Click(1412);
    ASSERT_TRUE(WaitFor([&] { return Connections() == 0; }, 2000));
    Click(1156);
    ASSERT_EQ(app_->m_page, shell::kPageFiles);
    Click(1158);
    ASSERT_EQ(app_->m_page, shell::kPageWeb);
    EXPECT_EQ(Connections(), 0) << "a stopped station does not start by itself";
    ASSERT_TRUE(Enabled(1408)) << "\"Play station\" is off";
    // The button is clicked in the first round; in the second the radio reports key 22, which has
    // to lead to the same playing station.
    if (std::string(how) == "Play station") Click(1408);
    else FromRadio(VM_KeyType, 22);
    EXPECT_TRUE(PlayingStation()) << Text(1336) << " / " << Text(1352);
    EXPECT_EQ(dlg.m_playingWebStation, id);
    // The first letter picks the picture's name: "Play station" gives web_played_again_button,
    // "radio Play key" gives web_played_again_key.
    Shot(std::string("web_played_again_") + (how[0] == 'P' ? "button" : "key"));
  }
}

TEST_F(Promises, StartOnTheMusicFilePagePlaysUnlessAutoPlayIsOff) {
  MakeMp3(dir_ / "music" / "tone.mp3", 600, 3);
  auto& tracks = app_->m_musicTables.m_trackTable;
  CTrackRecord* t = tracks.New();
  t->title = "Tone";
  t->path = (dir_ / "music" / "tone.mp3").string();
  t->seconds = 3;
  tracks.AddRecord(t, 0);
  app_->m_musicTables.UpdateAllTableEntries();
  struct Case {
    const char* setting;  // nullptr: absent
    bool plays;
  } cases[] = {{nullptr, true}, {"0", false}, {"1", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "absent");
    // A null value deletes the key, as in the Windows call, so the first case tests the default
    // and not a stored setting. The call for PriorFileState further down has a null key too, which
    // deletes the whole section.
    WritePrivateProfileString("General", "AutoPlayMusicFiles", c.setting, app_->ProfileFile().c_str());
    app_->WriteProfileInt("General", "LastUsedSource", shell::kSourceFile);
    // A fresh start, as the program begins one: no prior state of the page.
    WritePrivateProfileString("PriorFileState", nullptr, nullptr, app_->ProfileFile().c_str());
    // The play state and the selection live in the application object, which stays the same for
    // all cases, so what the previous case left must be cleared by hand.
    app_->ClearPlaying();
    app_->ClearSelection();
    CControlTestDlg& dlg = Open();
    ASSERT_EQ(app_->m_page, shell::kPageFiles);
    if (c.plays) {
      EXPECT_TRUE(WaitFor([&] { return app_->m_playState == 1; })) << "nothing played";
      Listen(0.5);
      EXPECT_NEAR(PlayedHz(*card_, 0.2), 600, 30);
    } else {
      // Past the start-up ticks nothing has started.
      dlg.m_startupStepsPending = TRUE;
      // Running the start-up ticks again and waiting for them to finish makes the check below mean
      // "does not start" and not merely "has not started yet".
      dlg.m_startupCounter = 2;
      ASSERT_TRUE(WaitFor([&] { return !dlg.m_startupStepsPending; }));
      EXPECT_EQ(app_->m_playState, 0);
    }
    // The window goes completely before the next case, so the next Open() makes a new one that
    // reads the changed profile.
    dlg.OnStop();
    app_->m_cdPlayer.PlayStop();
    dlg.DestroyWindow();
    dlg_.reset();
  }
}

TEST_F(Promises, BottomEdgeDragEnlargesTheRadioShapedWindowAndAltVCollapsesIt) {
  CControlTestDlg& dlg = Open();
  QWidget* w = dlg.GetWidget();
  ASSERT_TRUE(dlg.m_expanded);
  const int width = w->width(), height = w->height();
  // The outline: an oval top with the handle strip above it, a rounded body.
  const QRegion shape = w->mask();
  ASSERT_FALSE(shape.isEmpty()) << "the window is a plain rectangle";
  EXPECT_FALSE(shape.contains(QPoint(0, 0)));
  EXPECT_FALSE(shape.contains(QPoint(3, 10)));
  EXPECT_TRUE(shape.contains(QPoint(width / 2, 1)));
  EXPECT_TRUE(shape.contains(QPoint(width / 2, 60)));
  EXPECT_TRUE(shape.contains(QPoint(5, height / 2)));
  EXPECT_TRUE(shape.contains(QPoint(width / 2, height - 2)));
  EXPECT_FALSE(shape.contains(QPoint(width - 1, height - 1)));

  // Over the lower edge the cursor offers to size; a drag down makes the window taller.
  const int x = width / 2;
  QTest::mouseMove(w, QPoint(x, height - 2));
  QApplication::processEvents();
  EXPECT_EQ(GetWidgetCursorForTest(&dlg)->shape(), Qt::SizeVerCursor);
  QTest::mousePress(w, Qt::LeftButton, {}, QPoint(x, height - 2));
  // Moves in steps of 10 pixels. The press was 2 pixels above the lower edge and the last move is
  // 80 below the press, so the window should grow by the full 80.
  for (int dy = 10; dy <= 80; dy += 10) QTest::mouseMove(w, QPoint(x, height - 2 + dy));
  QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(x, height - 2 + 80));
  QApplication::processEvents();
  EXPECT_EQ(w->height(), height + 80);
  // This point lies 2 pixels above the new lower edge and below the old one, so an outline kept
  // from before would not contain it.
  EXPECT_TRUE(w->mask().contains(QPoint(x, height + 78))) << "the outline follows the new height";
  Shot("bottom_edge_dragged");
  // Upwards it stops at the window's own height.
  const int taller = w->height();
  QTest::mouseMove(w, QPoint(x, taller - 2));
  QTest::mousePress(w, Qt::LeftButton, {}, QPoint(x, taller - 2));
  // Pulls up by 200 from a height of height + 80, which would leave height - 120. The window has
  // to stop at its first height instead.
  for (int dy = 20; dy <= 200; dy += 20) QTest::mouseMove(w, QPoint(x, taller - 2 - dy));
  QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(x, taller - 202));
  QApplication::processEvents();
  EXPECT_EQ(w->height(), height);

  // Alt+V: the compact window, then back to the stored height.
  dlg.SendMessage(WM_COMMAND, 1160);
  QApplication::processEvents();
  EXPECT_FALSE(dlg.m_expanded);
  EXPECT_LT(w->height(), height);
  // The default is again the opposite of the expected value, here and after the second switch, so
  // the setting must really have been written.
  EXPECT_EQ(app_->GetProfileInt("Settings", "Expanded", 1), 0);
  // The hidden lower half takes no input.
  ASSERT_EQ(app_->m_page, shell::kPageFiles);
  for (UINT id : {1128u, 1124u, 1033u, 1242u, 1085u}) EXPECT_FALSE(Enabled(id)) << id;
  dlg.SendMessage(WM_COMMAND, 1160);
  QApplication::processEvents();
  EXPECT_TRUE(dlg.m_expanded);
  EXPECT_EQ(w->height(), height);
  EXPECT_EQ(app_->GetProfileInt("Settings", "Expanded", 0), 1);
  // Only two of the five are checked again. Control 1033, for one, depends on whether something is
  // selected and not only on the window being expanded.
  for (UINT id : {1128u, 1124u}) EXPECT_TRUE(Enabled(id)) << id;
}

TEST_F(Promises, AnEmptyWebListFillsFromTheProgramsTableFile) {
  // The table the program came with, under its one name.
  const std::string table = WebStationTableFile(app_->m_programFolder);
  fs::create_directories(fs::path(table).parent_path());
  // The rows are comma separated, with the name third and the stream address eighth. The addresses
  // only have to be stored: with auto-play off, no station is played here.
  std::ofstream(table) << "0,0,Table Jazz,0,Jazz,Somewhere,,http://127.0.0.1:9/jazz.mp3,,,,,\r\n"
                          "0,0,Table News,0,News,Elsewhere,,http://127.0.0.1:9/news.mp3,,,,,\r\n";
  // The table file is for an empty list, so the test first makes sure that no station is there.
  ASSERT_EQ(app_->m_musicTables.m_webTable.GetCount(), 0);
  app_->WriteProfileInt("Web", "AutoPlayWebStream", 0);
  CControlTestDlg& dlg = Open();
  Click(1158);
  ASSERT_EQ(app_->m_page, shell::kPageWeb);
  EXPECT_EQ(app_->m_musicTables.m_webTable.GetCount(), 2);
  EXPECT_EQ(dlg.m_webGrid.RowCount(), 2);
  EXPECT_TRUE(Enabled(1408)) << "a station is chosen, ready to play";
  Shot("web_list_from_table");
}

TEST_F(Promises, TheSearchBoxOffersThePagesOwnHistoryAndAppliesThePick) {
  CControlTestDlg& dlg = Open();
  // One entry for AM and two for the files page: the count in the box alone tells which history
  // was loaded.
  dlg.m_amHistory.clear();
  dlg.m_amHistory.add("KJAZ");
  app_->m_searchHistory.clear();
  app_->m_searchHistory.add("rock");
  app_->m_searchHistory.add("pop");
  // Passes through the files page first, so the box has to swap one history for the other and not
  // just fill up from empty.
  dlg.SetPlayfilePage(TRUE);
  dlg.SetAMPage();
  auto* box = dynamic_cast<CComboBox*>(dlg.GetDlgItem(1124));
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(box->GetCount(), 1);
  // Setting the selection from code sends no change notice, as in Windows, so the handler is
  // called directly as the user's pick would call it.
  box->SetCurSel(0);
  dlg.OnSelchangeSearchCombo();
  EXPECT_EQ(dlg.GetDlgItemText(1124), "KJAZ");
  EXPECT_EQ(dlg.m_finderAMString, "KJAZ");
}

TEST_F(Promises, AnAnalogDriveStillPlaysAnalogAfterARestart) {
  // Written before Open(), since the window is expected to take the drive's setting over while it
  // comes up.
  app_->SetRecordingSetting("PlayUsingAnalog", 1, 0);
  CControlTestDlg& dlg = Open();
  EXPECT_TRUE(dlg.m_analogCD) << "the drive's own setting was not read";
}

TEST_F(Promises, AStationPlayingBeforeSetupPlaysAfterIt) {
  const int id = AddStation("Loopback Radio", Radio().Url("/live.mp3"));
  CControlTestDlg& dlg = Open();
  Click(1158);
  dlg.SelectWebStation(id);
  ASSERT_TRUE(PlayingStation());
  dlg.OnSetup();  // the sheet is closed at once
  EXPECT_EQ(app_->m_page, shell::kPageWeb);
  // PlayingStation() also asks for a single connection, so a restart that left the first stream
  // open would fail too.
  EXPECT_TRUE(PlayingStation()) << "the station did not come back: " << Text(1336);
  EXPECT_EQ(dlg.m_playingWebStation, id);
}

namespace {

// Types `text` into a line edit the moment it is shown: what the user types while a page comes up.
class TypeWhenShown : public QObject {
 public:
  // The filter stays on the edit for this object's lifetime. The edit must outlive it, because the
  // destructor takes the filter off again.
  TypeWhenShown(QWidget* edit, QString text) : edit_(edit), text_(std::move(text)) { edit_->installEventFilter(this); }
  ~TypeWhenShown() override { edit_->removeEventFilter(this); }
  bool typed = false;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == edit_ && e->type() == QEvent::Show && !typed) {
      // Set before the keys are queued, so a second Show types nothing more. The test also reads
      // it to tell that the box was shown at all.
      typed = true;
      for (QChar c : text_) {
        // Posted and not sent: the keys reach the edit after the Show has been handled, as real
        // typing would. Qt owns a posted event and deletes it. The key code is 0 because the edit
        // takes the character from the event's text.
        QCoreApplication::postEvent(edit_, new QKeyEvent(QEvent::KeyPress, 0, Qt::NoModifier, QString(c)));
        QCoreApplication::postEvent(edit_, new QKeyEvent(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c)));
      }
    }
    // The events are only watched; returning false lets the edit receive them as usual.
    return false;
  }

 private:
  QWidget* edit_;
  QString text_;
};

// The time is kept in the profile as decimal seconds. A missing key reads as 0, the same as a
// table that was last fetched in 1970.
long long ProfileTime(CControlTestApp& app, const char* key) {
  return std::atoll(app.GetProfileString("General", key, "0").c_str());
}

}  // namespace

TEST_F(Promises, TheMusicFilePageComesBackWithTheTypedSearchAFreshEditorAndItsPlaySelection) {
  auto& lib = app_->m_musicTables;
  for (const char* title : {"Alpha", "Beta"}) {
    CTrackRecord* t = lib.m_trackTable.New();
    t->title = title;
    t->path = (dir_ / (std::string(title) + ".mp3")).string();
    t->seconds = 3;
    lib.m_trackTable.AddRecord(t, 0);
  }
  lib.UpdateAllTableEntries();
  CControlTestDlg& dlg = Open();
  // Lives on the stack while the application holds a plain pointer to it, so the pointer is
  // cleared at the end before the editor is destroyed.
  CPlaylistEditor editor(nullptr);
  app_->m_playlistEditor = &editor;
  editor.ShowWindow(SW_SHOW);
  Click(1156);
  ASSERT_EQ(app_->m_page, shell::kPageFiles);
  dlg.ShowFinderView(4, TRUE);
  ASSERT_EQ(dlg.m_finderGrid.RowCount(), 2);
  dlg.m_finderGrid.SelectRange(0, 0);
  ASSERT_EQ(dlg.m_finderGrid.GetSelectedCount(), 1);

  // Away on the CD page, a playlist comes to the library behind the editor's back.
  Click(1153);
  ASSERT_EQ(app_->m_page, shell::kPageCD);
  // Goes straight into the table, so the editor hears nothing of it. It can only show the playlist
  // if coming back to the files page refreshes its tree.
  CPlaylistRecord* trip = lib.m_playlistTable.New();
  trip->name = "Trip";
  lib.m_playlistTable.AddRecord(trip, 0);
  // Spoils the menu id and the button's state on purpose, so the checks after the return show that
  // the page sets them again and did not merely keep them.
  dlg.m_finderGrid.m_menuId = 0;
  dlg.GetDlgItem(1033)->EnableWindow(FALSE);

  // Back, typing while the page comes up.
  QLineEdit* edit = dlg.m_searchBox.GetWidget()->findChild<QLineEdit*>();
  // The typing goes to the combo box's inner line edit where there is one, and otherwise to the
  // box itself.
  QWidget* typedInto = edit ? static_cast<QWidget*>(edit) : dlg.m_searchBox.GetWidget();
  {
    // The scope takes the filter off as soon as the click has been handled. "Be" fits the title
    // Beta but not Alpha, so two rows become one.
    TypeWhenShown typing(typedInto, "Be");
    Click(1156);
    ASSERT_TRUE(typing.typed) << "the search box was not shown";
  }
  ASSERT_EQ(app_->m_page, shell::kPageFiles);
  EXPECT_EQ(dlg.m_finderFileString, "Be") << "what was typed was not searched for";
  EXPECT_EQ(dlg.m_finderGrid.RowCount(), 1);
  EXPECT_EQ(dlg.m_finderGrid.m_menuId, IDR_RMENU_MUSIC_FINDER);
  HTREEITEM first = editor.Tree().GetRootItem();
  ASSERT_NE(first, nullptr) << "the editor still shows no playlist";
  EXPECT_EQ(editor.Tree().GetItemText(first).rfind("Trip", 0), 0u) << editor.Tree().GetItemText(first);
  // Does not fix whether a row is selected after the search; it asks only that the button agrees
  // with the selection.
  EXPECT_EQ(Enabled(1033), dlg.m_finderGrid.GetSelectedCount() > 0);
  Shot("files_page_typed_search");

  // The Playlists view: Play Selection follows the tree's selection.
  dlg.ShowFinderView(5, TRUE);
  CTreeCtrl* tree = dlg.PlaylistTree();
  ASSERT_NE(tree, nullptr);
  // The tree's selection is changed while the CD page is up, so the button has to be worked out on
  // the return to the files page, first for no playlist and then for a chosen one.
  for (const bool chosen : {false, true}) {
    SCOPED_TRACE(chosen ? "a playlist chosen" : "none chosen");
    Click(1153);
    tree->SelectItem(chosen ? tree->GetRootItem() : nullptr);
    Click(1156);
    EXPECT_EQ(Enabled(1033), chosen);
    EXPECT_EQ(dlg.m_finderGrid.m_caption, "Playlists");
  }
  app_->m_playlistEditor = nullptr;
  editor.DestroyWindow();
}

TEST_F(Promises, TheWebTableIsFetchedAgainOnceItsIntervalHasPassedAndADayLaterAfterAFailure) {
  const fs::path site = dir_ / "site";
  fs::create_directories(site / "ReadOnly");
  std::ofstream(site / "ReadOnly" / kWebTableFile) << "0,0,Fetched Jazz,0,Jazz,Somewhere,,http://127.0.0.1:9/jazz.mp3,,,,,\r\n";
  auto ftp = StartFtpServer(site);
  AddStation("Own Station", "http://127.0.0.1:9/own.mp3");
  app_->WriteProfileInt("Web", "AutoPlayWebStream", 0);
  // A last update at 0 lies so far back that the table is due whatever the interval.
  app_->WriteProfileString("General", "LastWebUpdateT", "0");
  app_->WriteProfileInt("General", "WebUpdateInterval", 7);
  const std::string download = (dir_ / "downloads").string();
  app_->WriteProfileString("Locations", "Download", download.c_str());
  CControlTestDlg& dlg = Open();
  auto stationNamed = [&](const std::string& name) {
    auto& table = app_->m_musicTables.m_webTable;
    for (int i = 0; i < table.GetCount(); ++i)
      if (table.Get(i)->name == name) return true;
    return false;
  };

  // Due: the table comes, is kept under the program's one name and merged.
  const long long before = std::time(nullptr);
  Click(1158);
  ASSERT_EQ(app_->m_page, shell::kPageWeb);
  EXPECT_TRUE(stationNamed("Fetched Jazz")) << "the fetched station was not merged";
  EXPECT_TRUE(stationNamed("Own Station"));
  // Two rows are the user's own station and the fetched one: the table was merged in and did not
  // replace the list.
  EXPECT_EQ(dlg.m_webGrid.RowCount(), 2);
  EXPECT_TRUE(fs::exists(WebStationTableFile(app_->m_programFolder)));
  EXPECT_FALSE(fs::exists(fs::path(download) / kWebTableFile)) << "the download was left behind";
  EXPECT_GE(ProfileTime(*app_, "LastWebUpdateT"), before);
  EXPECT_NE(app_->GetProfileString("General", "LastWebUpdate", ""), "");
  EXPECT_EQ(app_->GetProfileInt("General", "WebUpdateInterval", 0), 2) << "an unknown interval counts as monthly";

  // Not due: nothing is asked, even with the server gone.
  ftp.reset();
  const long long fetched = ProfileTime(*app_, "LastWebUpdateT");
  Click(1156);
  Click(1158);
  EXPECT_EQ(ProfileTime(*app_, "LastWebUpdateT"), fetched);

  // Due weekly with the server gone: the next try comes a day later, nothing is lost.
  app_->WriteProfileString("General", "LastWebUpdateT", "0");
  app_->WriteProfileInt("General", "WebUpdateInterval", 1);
  Click(1156);
  const long long failed = std::time(nullptr);
  Click(1158);
  // After a failure the stored time is set back so that the weekly interval runs out in a day: now
  // - 604800 + 86400, plus the 604800 of the week, is now + 86400. The 120 seconds allow for a
  // slow attempt.
  EXPECT_NEAR(static_cast<double>(ProfileTime(*app_, "LastWebUpdateT")), static_cast<double>(failed - 604800 + 86400), 120);
  EXPECT_EQ(app_->GetProfileInt("General", "WebUpdateInterval", 0), 1);
  EXPECT_EQ(app_->m_musicTables.m_webTable.GetCount(), 2);
  EXPECT_EQ(dlg.m_webGrid.RowCount(), 2);
}

TEST_F(Promises, ContactingAndAPausedTimeBlink) {
  // A station that takes the connection and never answers: the player goes on contacting it.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  // Zeroed, so the port is 0 and the system picks a free one. getsockname reads it back, and ntohs
  // turns it into the number for the URL.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  const int id = AddStation("Silent Radio", "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/live.mp3");
  app_->WriteProfileInt("Web", "AutoPlayWebStream", 0);
  CControlTestDlg& dlg = Open();
  Click(1158);
  dlg.SelectWebStation(id);
  // "Contacting" and an empty line take turns while the station is being reached.
  auto watch = [&](UINT label, const std::function<bool()>& going, int changes, int ms) {
    // Begins with the present text and adds an entry only when the label differs from the last
    // one. With `changes` 3 it stops at four entries, for example "Contacting", "", "Contacting",
    // "". It also stops when `going` turns false or the time runs out, and the caller's size check
    // then fails.
    std::vector<std::string> seen{Text(label)};
    WaitFor(
        [&] {
          if (!going()) return true;
          if (Text(label) != seen.back()) seen.push_back(Text(label));
          return static_cast<int>(seen.size()) > changes;
        },
        ms);
    return seen;
  };
  ASSERT_TRUE(WaitFor([&] { return dlg.m_webStatus != 0; }, 20000)) << "the station was never contacted";
  const auto contacting = watch(1336, [&] { return dlg.m_webStatus != 0; }, 3, 15000);
  // The list shows that the label kept changing; the set shows between which texts.
  const std::set<std::string> shown(contacting.begin(), contacting.end());
  EXPECT_GE(contacting.size(), 4u) << "\"Contacting\" did not blink";
  EXPECT_EQ(shown, (std::set<std::string>{"", "Contacting"}));
  dlg.StopWebStream();
  ::close(listener);

  // A paused file: its elapsed time and a blank take turns, the total stays.
  MakeMp3(dir_ / "music" / "tone.mp3", 600, 20);
  auto& tracks = app_->m_musicTables.m_trackTable;
  CTrackRecord* t = tracks.New();
  t->title = "Tone";
  t->path = (dir_ / "music" / "tone.mp3").string();
  t->seconds = 20;
  const int track = static_cast<int>(tracks.AddRecord(t, 0));
  app_->m_musicTables.UpdateAllTableEntries();
  Click(1156);
  app_->SetBothQueues({{track, 0, 0}});
  Click(1175);
  // Waits until the elapsed time has moved past 0:00, so the pause comes while a real time is on
  // display and not a placeholder.
  ASSERT_TRUE(WaitFor([&] { return app_->m_playState == 1 && Text(1311) != "--:-- " && Text(1311) != "0:00"; }, 20000));
  Click(1175);
  ASSERT_TRUE(WaitFor([&] { return app_->m_playState == 2; })) << "the file did not pause";
  const auto paused = watch(1311, [&] { return app_->m_playState == 2; }, 3, 15000);
  EXPECT_GE(paused.size(), 4u) << "the paused time did not blink";
  const std::set<std::string> times(paused.begin(), paused.end());
  // Two texts, the time and the blank. If the time ran on during the pause, a third would turn up.
  EXPECT_EQ(times.size(), 2u) << "the time moved or showed something else";
  EXPECT_TRUE(times.count(":    ")) << "no blank turn";
  EXPECT_EQ(Text(1349), "/ 0:20");
  dlg.OnStop();
}

namespace {

// A window that writes down the drag messages that reach it, and from whom.
class DragTarget : public CWnd {
 public:
  // The messages in order of arrival, so the test can count how often each one came.
  std::vector<UINT> log;
  std::vector<LPARAM> sources;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == WM_DRAGENTER || msg == WM_DRAGOVER || msg == WM_DRAGLEAVE || msg == WM_DRAGDROP) {
      log.push_back(msg);
      // In these two messages lParam is the window the drag comes from; the test compares it with
      // the tree's address.
      if (msg == WM_DRAGOVER || msg == WM_DRAGDROP) sources.push_back(lParam);
      return 1;
    }
    return CWnd::WindowProc(msg, wParam, lParam);
  }
  int Count(UINT msg) const { return static_cast<int>(std::count(log.begin(), log.end(), msg)); }
};

}  // namespace

TEST_F(Promises, ADataCdsFilesAreDraggedOutOfItsTree) {
  const fs::path root = dir_ / "mnt";
  MakeMp3(root / "Album" / "song.mp3", 500, 2, "--tt Song --tn 1");
  app_->WriteProfileInt("General", "AutoPlayCD", 0);
  CControlTestDlg& dlg = Open();
  dlg.SetCDPage(TRUE);
  // Points the drive's root at a plain folder, so the files in the tree come from there while the
  // inserted image only makes it a data disc.
  platform::VirtualDriveDescription d = drive_->Description();
  d.rootFolder = root.string();
  drive_->SetDescription(d);
  std::vector<platform::CdImageTrackSpec> specs{{platform::CdFill::Data, 400, 1, 7}};
  const std::string cue = (dir_ / "discs" / "data.cue").string();
  std::string error;
  ASSERT_TRUE(platform::WriteCdImage(cue, specs, &error)) << error;
  Insert(cue);
  ASSERT_TRUE(WaitFor([&] { return dlg.m_dataCDMode && !dlg.m_mediaFinder.IsRunning() && dlg.m_dataCDFiles.size() == 1; }, 15000));
  CHookedTreeCtrl& tree = dlg.m_dataCDTree;
  ASSERT_TRUE(tree.IsWindowVisible());
  HTREEITEM folder = tree.GetRootItem();
  ASSERT_NE(folder, nullptr);
  HTREEITEM file = tree.GetChildItem(folder);
  ASSERT_NE(file, nullptr);

  // A window of the program beside the tree takes the drag.
  DragTarget target;
  // A child of the main window, 60 by 30 pixels; its middle, (30, 15), is where the drag is
  // released.
  ASSERT_TRUE(target.CreateEx(0, "DropTarget", "", WS_CHILD | WS_VISIBLE, CRect(200, 10, 260, 40), &dlg, 4321));
  // Mouse events for a scroll area go to its viewport, and positions are counted from there.
  QWidget* view = static_cast<QAbstractScrollArea*>(tree.GetWidget())->viewport();
  // The press goes where the file's row is once the tree has laid out its rows, which a busy
  // machine may do a moment after they were filled.
  CRect label;
  // Asks for the rectangle anew at each poll and accepts it only when a hit test at the press
  // point finds the file itself.
  ASSERT_TRUE(WaitFor([&] {
    tree.GetItemRect(file, &label, TRUE);
    return tree.HitTest(CPoint(label.left + 4, label.top + 2)) == file;
  })) << "the file's row never took its place";
  const QPoint press(label.left + 4, label.top + 2);
  // The target's middle in the tree's own coordinates. It lies outside the tree, but the moves
  // still go to the view, as they do in Qt while a button is held.
  const QPoint over = view->mapFromGlobal(target.GetWidget()->mapToGlobal(QPoint(30, 15)));
  auto moveWithButton = [&](QPoint at) {
    QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
  };
  QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, press);
  EXPECT_EQ(tree.m_dragItem, file);
  moveWithButton(press + QPoint(3, 0));
  EXPECT_TRUE(tree.m_dragging) << "the file's row does not leave the tree";
  moveWithButton(over);
  QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, over);
  EXPECT_FALSE(tree.m_dragging);
  EXPECT_EQ(target.Count(WM_DRAGENTER), 1);
  EXPECT_EQ(target.Count(WM_DRAGDROP), 1);
  ASSERT_FALSE(target.sources.empty());
  for (LPARAM source : target.sources) EXPECT_EQ(source, reinterpret_cast<LPARAM>(&tree));
  // Nothing is dropped into the tree itself: no place between or on its rows.
  CPoint at(label.left + 4, label.top + 2);
  tree.ClientToScreen(&at);
  // Sends the tree a drag message that names itself as the source, at a point on the file's row in
  // screen coordinates. Neither 1 nor 3 may come back.
  const LRESULT place = tree.SendMessage(WM_DRAGOVER, static_cast<WPARAM>(MAKELPARAM(at.x, at.y)), reinterpret_cast<LPARAM>(&tree));
  EXPECT_NE(place, 1);
  EXPECT_NE(place, 3);
  target.DestroyWindow();
  drive_->RemoveDisc();
  // Waits until the window has noticed the empty drive, so the test does not end in the middle of
  // a disc change.
  ASSERT_TRUE(WaitFor([&] { return dlg.m_cdState == 0; }));
}

TEST_F(Promises, DraggingThePositionSliderOnTheCdPageHoldsTheTrackAndPlaysItOnFromThere) {
  CControlTestDlg& dlg = Open();
  dlg.SetCDPage(TRUE);
  Insert(MakeToneDisc("slider", {{40, 100}}));
  ASSERT_TRUE(WaitFor([&] { return dlg.m_cdState == 1 && app_->m_playState == 1 && dlg.m_positionSlider.IsWindowVisible(); }, 20000))
      << "the disc did not start";
  ASSERT_EQ(dlg.m_positionSlider.m_max, 40);
  Listen(0.5);
  EXPECT_NEAR(PlayedHz(*card_, 0.2), 540, 30);
  // The track must still be near its start; otherwise plain playing, and not the drag, could have
  // brought it to 0:20.
  ASSERT_LT(dlg.m_playPosition, 10);

  // Press on the thumb, drag right until it shows 0:20, release there.
  CVelkSlider& slider = dlg.m_positionSlider;
  QWidget* w = slider.GetWidget();
  slider.ComputeThumb();
  const int y = w->height() / 2;
  int x = slider.m_thumb.left + CVelkSlider::kThumbWidth / 2;
  auto mouse = [&](QEvent::Type type, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(x, y), QPointF(w->mapToGlobal(QPoint(x, y))),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
    QApplication::processEvents();
  };
  mouse(QEvent::MouseButtonPress, Qt::LeftButton);
  ASSERT_TRUE(slider.m_dragging);
  // Steps pixel by pixel, as in the test for files, so the drag stops at 20, or at 21 if a pixel
  // skips a second.
  while (slider.m_pos < 20 && x < w->width() + 20) {
    ++x;
    mouse(QEvent::MouseMove, Qt::LeftButton);
  }
  ASSERT_GE(slider.m_pos, 20);
  ASSERT_LE(slider.m_pos, 21);
  EXPECT_TRUE(WaitFor([&] { return app_->m_playState == 4; })) << "holding the thumb does not hold the track";
  const int released = slider.m_pos;
  mouse(QEvent::MouseButtonRelease, Qt::NoButton);
  ASSERT_TRUE(WaitFor([&] { return app_->m_playState == 1; })) << "releasing the thumb did not play on";
  // The track has one tone throughout, so the position has to prove the jump. After a release at
  // 20, positions 20 to 24 count as playing on from there.
  EXPECT_TRUE(WaitFor([&] { return dlg.m_playPosition >= released && dlg.m_playPosition < released + 5; }, 20000))
      << "the track did not go on from 0:" << released << " but from " << dlg.m_playPosition;
  Listen(0.5);
  EXPECT_NEAR(PlayedHz(*card_, 0.2), 540, 30);
  // The first track is still the current one: the drag moved within it and did not change tracks.
  EXPECT_EQ(dlg.m_cdTrack, 0);
  Shot("cd_slider_dragged_to_020");
  dlg.OnStop();
}
