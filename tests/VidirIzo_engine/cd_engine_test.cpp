// The engine over virtual CD drives: drive selection through the CD player, the disc's state
// as the monitor reports it, the tray, playing and ripping tracks, a disc pulled out mid-play.
#include "EngineTestSupport.h"

#include "VidirIzo/AudioStrings.h"
#include "VidirIzo/CDPlayer.h"
#include "platform/os/Profile.h"

using enginetest::EngineTest;
using platform::CdFill;

namespace {

// Stands in for the application that owns the CD player.
class HostDouble : public ICDPlayerHost {
 public:
  int GetUseSpliceAlgorithm(int driveIndex) override {
    spliceAskedFor.push_back(driveIndex);
    return splice;
  }
  void SetSelectedCDDrive(int driveIndex) override { selected.push_back(driveIndex); }
  void SetAudioEventReceiver(CCDPlayer* player) override { receiver = player; }

  int splice = 0;
  std::vector<int> spliceAskedFor;
  std::vector<int> selected;
  CCDPlayer* receiver = nullptr;
};

class CDEngineTest : public EngineTest {
 protected:
  // A data track first, then three audio tracks.
  void MakeDisc(long lastTrackSeconds = 2) {
    cue = cdtest::MakeImage(cdDir, "disc",
                            {{CdFill::Data, 300, 1, 1}, {CdFill::Noise, 4 * 75, 1, 2}, {CdFill::Sine, 3 * 75, 1, 3},
                             {CdFill::Noise, lastTrackSeconds * 75, 1, 4}});
  }
  // Starts the engine through the CD player with the first drive selected; waits for the disc.
  void StartPlayer() {
    ASSERT_EQ(player.Init(window, WM_AUDIO_NOTIFY), 1);
    audio = player.Audio();
    audio->AddRef();
    ASSERT_EQ(player.SelectCDDrive(7), 1);
    ASSERT_TRUE(WaitEvent(MEDIA_CHANGE, DRIVE_READY));
  }

  cdtest::TempDir cdDir;
  std::string cue;
  HostDouble host;
  CCDPlayer player{&host};
};

}  // namespace

TEST_F(CDEngineTest, SelectedDriveClosesItsTrayAndReportsTheDisc) {
  MakeDisc();
  auto drive = AddDrive(cue);
  drive->Eject();
  ASSERT_EQ(player.Init(window, WM_AUDIO_NOTIFY), 1);
  EXPECT_EQ(host.receiver, &player);
  audio = player.Audio();
  audio->AddRef();
  strargv names;
  player.GetCDDriveNames(names);
  ASSERT_EQ(names.argc(), 1);
  EXPECT_STREQ(names[0], "HALVIO VIRTUAL CD");

  host.splice = 0;
  ASSERT_EQ(player.SelectCDDrive(7), 1);  // clamped to the last drive
  EXPECT_EQ(host.selected, std::vector<int>{0});
  EXPECT_EQ(host.spliceAskedFor, std::vector<int>{-1});
  ASSERT_TRUE(WaitEvent(MEDIA_CHANGE, DRIVE_READY));
  EXPECT_EQ(drive->TrayState(), platform::VirtualDrive::Tray::Closed);
  EXPECT_EQ(events.front(), std::make_pair(static_cast<int>(MEDIA_CHANGE), LPARAM{SPINNING_UP}));
  EXPECT_TRUE(traces.Contains("Message> RipUsingECC,0..."));
  EXPECT_TRUE(audio->IsDiskPresent());
  EXPECT_TRUE(audio->IsDriveReady());

  ASSERT_EQ(player.ReadTrackTable(), S_OK);
  ASSERT_EQ(player.GetTrackCount(), 4);
  EXPECT_EQ(player.IsAudioTrack(0), 0);
  ASSERT_EQ(player.BuildPlayOrder(), 3);
  EXPECT_EQ(player.GetPlayOrderEntry(0), 1);
  EXPECT_EQ(player.GetPlayOrderEntry(2), 3);
  EXPECT_EQ(player.GetTrackSeconds(0), 4);
  EXPECT_EQ(player.GetTrackSeconds(1), 3);
  std::vector<CDTrackInfo> toc;
  ASSERT_EQ(audio->GetTrackTable(toc), S_OK);
  std::string expected;
  for (const auto& t : toc) expected += std::to_string(t.start + 150) + " ";
  expected += std::to_string(toc.back().start + toc.back().length + 150);
  EXPECT_EQ(player.GetCDDBTocString(), expected);
  strargv roots;
  CollectCDDriveLetters(roots);
  EXPECT_EQ(roots.argc(), 1);
  EXPECT_STREQ(roots[0], "vcd0");
  EXPECT_EQ(player.GetTotalSeconds(), (toc[0].length + 9 * 75) / 75);

  // Choosing the active drive again only makes the monitor report afresh.
  const size_t before = events.size();
  LONG id = 0;
  ASSERT_EQ(audio->GetActiveCDROM(&id), S_OK);
  ASSERT_EQ(audio->SetActiveCDROM(id), S_OK);
  EXPECT_EQ(audio->GetTrackTable(toc), E_FAIL);
  ASSERT_TRUE(WaitFor([&] { return events.size() > before && Count(MEDIA_CHANGE, DRIVE_READY) >= 2; }));

  // Without polling a disc taken out goes unnoticed until polling resumes.
  audio->EnablePolling(0);
  drive->RemoveDisc();
  Settle(800);
  EXPECT_EQ(Count(MEDIA_CHANGE, NO_DISC_IN_PLAYER), 0);
  audio->EnablePolling(1);
  EXPECT_TRUE(WaitEvent(MEDIA_CHANGE, NO_DISC_IN_PLAYER));
}

TEST_F(CDEngineTest, TrayCommandsAndTheWaitForTheSystemsNotice) {
  MakeDisc();
  auto drive = AddDrive(cue);
  WritePrivateProfileString("Recording", "LockDrive", "1", CDProfilePath().c_str());
  StartPlayer();
  EXPECT_TRUE(drive->DoorLocked());

  ASSERT_EQ(player.LoadEjectCD(), 1);  // a disc is in: eject
  ASSERT_TRUE(WaitEvent(MEDIA_CHANGE, NO_DISC_IN_PLAYER));
  EXPECT_EQ(drive->TrayState(), platform::VirtualDrive::Tray::Open);
  EXPECT_FALSE(audio->IsDiskPresent());
  EXPECT_EQ(player.ReadTrackTable(), E_FAIL);
  EXPECT_EQ(player.GetTrackCount(), 0);

  // Closing the tray: the disc spins up, and the engine waits for the system's notice.
  events.clear();
  ASSERT_EQ(player.LoadEjectCD(), 1);
  ASSERT_TRUE(WaitEvent(MEDIA_CHANGE, SPINNING_UP));
  EXPECT_EQ(drive->TrayState(), platform::VirtualDrive::Tray::Closed);
  ASSERT_TRUE(WaitFor([&] { return traces.Contains("** DRIVE READY TIMER COUNTING DOWN."); }));
  EXPECT_EQ(Count(MEDIA_CHANGE, DRIVE_READY), 0);
  EXPECT_TRUE(audio->IsDiskPresent());
  EXPECT_FALSE(audio->IsDriveReady());
  audio->OnCDDeviceArrival();
  ASSERT_TRUE(WaitEvent(MEDIA_CHANGE, DRIVE_READY));
  EXPECT_EQ(player.ReadTrackTable(), S_OK);

  // Several tray lines queued at once: the first one runs, the rest are dropped. This eject
  // goes through the drive's own commands.
  EXPECT_TRUE(drive->DoorLocked());
  WritePrivateProfileString("Recording", "UseOldEject", "1", CDProfilePath().c_str());
  {
    HoldCommands hold(Engine());
    audio->EjectCD();
    audio->LoadCD();
    audio->LoadEjectCD();
  }
  ASSERT_TRUE(WaitFor([&] { return traces.Contains("CD Ejected successfully."); }));
  EXPECT_TRUE(WaitFor([&] { return Engine()->QueuedCommandCount() == 0; }));
  EXPECT_EQ(drive->TrayState(), platform::VirtualDrive::Tray::Open);
}

TEST_F(CDEngineTest, TrackRipsToAWavFileAndMatchesTheDisc) {
  MakeDisc();
  AddDrive(cue);
  StartPlayer();
  const std::string out = dir / "track 3, \"sine\".wav";
  ASSERT_EQ(audio->RipDCDTrack(2, out.c_str(), RIP_FORMAT_WAV, 0), S_OK);
  ASSERT_TRUE(WaitEvent(RIP_FINISHED, 1));
  std::vector<CDTrackInfo> toc;
  ASSERT_EQ(audio->GetTrackTable(toc), S_OK);
  const auto expected = cdtest::ImageBytes(cue, toc[2].start, toc[2].length);
  const auto file = audiotest::ReadFile(out);
  ASSERT_GE(file.size(), expected.size() + 44);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.end() - static_cast<long>(expected.size())));
  EXPECT_GT(Count(RIP_PROGRESS), 0);
  EXPECT_EQ(Count(RIP_ABORTED), 0);
  EXPECT_EQ(audio->RipStop(), S_OK);  // nothing left to stop
}

TEST_F(CDEngineTest, AnaloguePlayAndRipExcludeEachOther) {
  MakeDisc(40);
  platform::VirtualDriveDescription slow;
  slow.speed = 1.0;
  AddDrive(cue, slow);
  StartPlayer();
  ASSERT_EQ(audio->RipDCDTrack(3, (dir / "long.wav").c_str(), RIP_FORMAT_WAV, 0), S_OK);
  ASSERT_TRUE(WaitEvent(RIP_PROGRESS));
  ASSERT_EQ(audio->PlayACDTrack(1, 0, 0.0), S_OK);
  ASSERT_TRUE(WaitEvent(PLAYBACK_ABORTED));
  EXPECT_TRUE(traces.Contains("ERROR: Unable to play AnalogCD while ripping."));
  EXPECT_EQ(audio->RipStop(), S_OK);
  EXPECT_EQ(Count(RIP_FINISHED), 0);

  player.SetAnalogPlayback(1);
  player.BuildPlayOrder();
  ASSERT_EQ(player.ReadTrackTable(), S_OK);
  ASSERT_EQ(player.BuildPlayOrder(), 3);
  player.PlayTrack(0, 0, 0.0, 0);
  ASSERT_TRUE(WaitFor([&] { return audio->PlayPosMS() >= 0.0; }));
  ASSERT_EQ(audio->RipDCDTrack(2, (dir / "refused.wav").c_str(), RIP_FORMAT_WAV, 0), S_OK);
  ASSERT_TRUE(WaitFor([&] { return traces.Contains("ERROR: Unable to start rip while playing AnalogCD."); }));
  std::string dump;
  audio->Dump(dump);
  EXPECT_NE(dump.find("AudioComposer::RipGraph = NULL"), std::string::npos);
  EXPECT_EQ(player.PlayStop(), 1);
}

TEST_F(CDEngineTest, DiscPulledOutWhilePlayingIsReportedOnce) {
  card = std::make_shared<VirtualSoundCard>(1.0);
  VirtualSoundCard::Install(card);
  MakeDisc(40);
  auto drive = AddDrive(cue);
  StartPlayer();
  ASSERT_EQ(player.BuildPlayOrder(), 0);  // the table is read by the owner first
  ASSERT_EQ(player.ReadTrackTable(), S_OK);
  ASSERT_EQ(player.BuildPlayOrder(), 3);
  player.PlayTrack(2, 0, 0.0, 0);
  ASSERT_TRUE(WaitEvent(PLAY_PROGRESS));
  drive->RemoveDisc();
  // The digital producer reports the unreadable disc as a failed read; once the graph is
  // paused the monitor finds the tray empty.
  ASSERT_TRUE(WaitEvent(PLAYBACK_ABORTED));
  ASSERT_TRUE(WaitEvent(MEDIA_CHANGE, NO_DISC_IN_PLAYER));
  Settle(200);
  EXPECT_EQ(Count(PLAYBACK_ABORTED), 1);
  EXPECT_FALSE(audio->IsDiskPresent());
  std::vector<CDTrackInfo> toc;
  EXPECT_EQ(audio->GetTrackTable(toc), E_FAIL);
  // The paused graph stays until stopped.
  EXPECT_GE(audio->PlayPosMS(), 0.0);
  EXPECT_EQ(player.PlayStop(), 1);
}

TEST_F(CDEngineTest, PlayerCommandsWithoutAndWithTheEngine) {
  // Without Init every operation declines.
  EXPECT_EQ(player.ReadTrackTable(), E_FAIL);
  EXPECT_EQ(player.GetTrackCount(), 0);
  EXPECT_EQ(player.GetCDDBTocString(), "");
  EXPECT_EQ(player.PlaySeek(1.0), 0);
  EXPECT_EQ(player.PlayFileOfType("a.mp3", 0, 1, 0.0, 0), 0);
  EXPECT_EQ(player.SelectCDDrive(0), 0);

  MakeDisc();
  AddDrive(cue);
  StartPlayer();
  ASSERT_EQ(player.ReadTrackTable(), S_OK);
  ASSERT_EQ(player.BuildPlayOrder(), 3);
  HoldCommands hold(Engine());
  auto last = [&] { return Engine()->QueuedCommands().back(); };

  player.PlayTrack(1, 0, 5.0, 0);
  EXPECT_EQ(player.CurrentPosition(), 1);
  EXPECT_NE(last().find("\"dcd,"), std::string::npos);
  // A queued track changes neither the position nor the saved start.
  player.PlayTrack(2, 1, 9.0, 0);
  EXPECT_EQ(player.CurrentPosition(), 1);
  EXPECT_DOUBLE_EQ(player.SavedStart(), 5.0);
  // -1 replays the current track from the saved start.
  player.PlayTrack(-1, 0, -1.0, 0);
  const auto fields = SplitAudioString(last());
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(SplitAudioString(fields[1])[2], "2");  // TOC index of play-order position 1
  EXPECT_EQ(fields[3], "5.000000");

  // Scanning, then pausing: the pause goes first, then the scan ends.
  ASSERT_EQ(player.StartScan(750), 1);
  EXPECT_EQ(last(), "PlayScan,10.000000,1.100000");
  ASSERT_EQ(player.PlayPause(), 1);
  auto lines = Engine()->QueuedCommands();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "PlayPause");
  EXPECT_EQ(lines.back(), "PlayScan,0.000000,0.000000");
  EXPECT_EQ(player.ScanRate(), 0);

  // Files by media type; unknown types go by extension.
  const struct {
    int type;
    const char* kind;
  } types[] = {{1, "mp3"}, {2, "mp3"}, {3, "wav"}, {5, "dsa"}, {6, "dsa"}, {0, "wav"}};
  for (const auto& t : types) {
    ASSERT_EQ(player.PlayFileOfType("/m/song.wav", 0, t.type, 0.0, 0), 1);
    EXPECT_EQ(SplitAudioString(SplitAudioString(last())[1])[0], t.kind) << t.type;
  }
  ASSERT_EQ(player.PlayFileOfType("/m/song.mp3", 0, 1, 0.0, 150), 1);
  EXPECT_EQ(last(), "PlayScan,2.000000,1.100000");
}
