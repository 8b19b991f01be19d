// The facade and the command queue: what reaches the engine, and how queued lines replace
// each other.
#include "EngineTestSupport.h"

#include "VidirIzo/AudioStrings.h"

using enginetest::EngineTest;

namespace {

// A quoted field comes back as one field without its quotes, so a field that is itself a list can
// be passed in again to reach its parts.
std::vector<std::string> Fields(const std::string& line) { return SplitAudioString(line); }

// The fixture switches real drives off and clears the virtual ones, and these tests add none, so
// the engine has no CD drive here.
class FacadeTest : public EngineTest {};

}  // namespace

TEST_F(FacadeTest, OneEngineWhileReferencedAndAFreshOneAfterwards) {
  Start();
  CAudioInterface* second = GetAudioInterface();
  EXPECT_EQ(second, audio);
  EXPECT_EQ(second->Composer(), audio->Composer());
  // Gives back only the reference taken by the second call; the engine must stay usable through
  // audio.
  second->Release();
  EXPECT_DOUBLE_EQ(audio->PlayPosMS(), -1.0);
  EXPECT_FALSE(audio->HasValidCDDrive());

  // Filled beforehand, so that an empty vector afterwards proves the failing call cleared it.
  std::vector<CDTrackInfo> toc(3);
  EXPECT_EQ(audio->GetTrackTable(toc), E_FAIL);
  EXPECT_TRUE(toc.empty());
  std::vector<CDROMInfo> drives(2);
  EXPECT_EQ(audio->EnumerateCDROMs(drives), S_OK);
  EXPECT_TRUE(drives.empty());

  // Without an active drive nothing about CD tracks is queued.
  LONG id = 0;
  EXPECT_EQ(audio->GetActiveCDROM(&id), E_FAIL);
  EXPECT_EQ(audio->EvaluateCDROM(), E_FAIL);
  {
    // With the worker held, a count of 0 means that nothing was queued, not that a line was queued
    // and already taken.
    HoldCommands hold(Engine());
    EXPECT_EQ(audio->PlayACDTrack(0, 0, 0.0), E_FAIL);
    EXPECT_EQ(audio->PlayDCDTrack(0, 0, 0.0), E_FAIL);
    EXPECT_EQ(audio->RipDCDTrack(0, "x.wav", 0, 0), E_FAIL);
    EXPECT_EQ(audio->PlayFile("", 0, 0.0), E_FAIL);
    EXPECT_EQ(audio->PlayMP3File(nullptr, 0, 0.0), E_FAIL);
    EXPECT_EQ(audio->PlaySource("", 0, 0.0), E_FAIL);
    EXPECT_EQ(audio->RipSource("", "x.wav", 0, 0), E_FAIL);
    EXPECT_EQ(Engine()->QueuedCommandCount(), 0);
  }

  // This is the last reference, so the Start below has to build a new engine. The pointer is
  // nulled because TearDown releases whatever audio still holds.
  audio->Release();
  audio = nullptr;
  Start();
  EXPECT_NE(audio->Composer(), nullptr);
  EXPECT_DOUBLE_EQ(audio->PlayPosMS(), -1.0);
}

TEST_F(FacadeTest, FilesGoToTheirKindAndNamesArriveIntact) {
  Start();
  struct Case {
    const char* file;
    const char* kind;
  };
  // The kind follows the extension in any letter case. A dot in a folder name, as in /mu.sic/e, is
  // no extension, and a name without one goes to dsa. Names with commas, quotes and line breaks
  // test the quoting.
  const Case cases[] = {
      {"/music/a.mp3", "mp3"},        {"/music/b.Mp3", "mp3"},      {"/music/c.WAV", "wav"},
      {"/music/d.wma", "dsa"},        {"/music/no_extension", "dsa"}, {"/mu.sic/e", "dsa"},
      {"/music/x,y \"z\".mp3", "mp3"}, {"rel, \"quoted\", dir/f.wav", "wav"},
      {"/music/cr\rin.wav", "wav"},   {"/music/line\nfeed.mp3", "mp3"}, {"/music/\r\n\"both\",\n.wma", "dsa"},
  };
  for (const Case& c : cases) {
    // Lasts for one pass of the loop. PlayStop empties the queue before the hold ends, so the
    // worker is never handed these invented paths.
    HoldCommands hold(Engine());
    ASSERT_EQ(audio->PlayFile(c.file, 1, 2.5), S_OK) << c.file;
    const auto lines = Engine()->QueuedCommands();
    ASSERT_EQ(lines.size(), 1u);
    const auto command = Fields(lines[0]);
    ASSERT_EQ(command.size(), 4u) << lines[0];
    EXPECT_EQ(command[0], "PlaySource");
    EXPECT_EQ(command[2], "1");
    EXPECT_EQ(command[3], "2.500000");
    // The source is a list inside a field: for /music/a.mp3, command[1] is "mp3,/music/a.mp3" and
    // splits into the kind and the name. The name must therefore survive two levels of quoting.
    const auto source = Fields(command[1]);
    ASSERT_EQ(source.size(), 2u) << command[1];
    EXPECT_EQ(source[0], c.kind) << c.file;
    EXPECT_EQ(source[1], c.file);
    // The next PlaySource replaces it.
    audio->PlayWAVFile("/music/other.wav", 0, 0.0);
    ASSERT_EQ(Engine()->QueuedCommandCount(), 1);
    EXPECT_EQ(Fields(Fields(Engine()->QueuedCommands()[0])[1])[1], "/music/other.wav");
    audio->PlayStop();  // clears the queued play lines
    EXPECT_EQ(Engine()->QueuedCommandCount(), 0);
  }
}

// The owner's answer to the engine's request for what follows can cross the user's jump to
// another source: the jump still waiting is kept.
TEST_F(FacadeTest, ASourceToFollowLeavesTheNewSourceAndThePauseStillWaiting) {
  Start();
  HoldCommands hold(Engine());
  // The second argument decides what is replaced: 0 starts a new source, 1 marks one that is to
  // follow.
  audio->PlayWAVFile("/a.wav", 0, 4.0);
  audio->PlayPause();
  audio->PlayWAVFile("/b.wav", 1, 0.0);
  audio->PlayWAVFile("/c.wav", 1, 0.0);  // replaces only the request to follow before it
  EXPECT_EQ(Engine()->QueuedCommands(),
            (std::vector<std::string>{"PlaySource,\"wav,/a.wav\",0,4.000000", "PlayPause",
                                      "PlaySource,\"wav,/c.wav\",1,0.000000"}));
  audio->PlayWAVFile("/d.wav", 0, 0.0);  // a new source replaces all of them
  EXPECT_EQ(Engine()->QueuedCommands(), (std::vector<std::string>{"PlaySource,\"wav,/d.wav\",0,0.000000"}));
  audio->PlayStop();
}

TEST_F(FacadeTest, QueuedLinesThatANewOneMakesPointlessAreDropped) {
  Start();
  HoldCommands hold(Engine());
  // Only the latest target matters, so three seeks leave a single line.
  audio->PlaySeek(1.0);
  audio->PlaySeek(2.0);
  audio->PlaySeek(3.0);
  EXPECT_EQ(Engine()->QueuedCommands(), (std::vector<std::string>{"PlaySeek,3.000000"}));

  audio->PlayPause();
  audio->PlayScan(10.0, 1.1);
  audio->PlayResume();
  audio->PlayScan(5.0, 1.5);
  audio->LoadCD();
  // The second scan drops the first and takes its own place at the end, after PlayResume. Pause
  // and resume do not cancel each other, and LoadCD removes nothing.
  EXPECT_EQ(Engine()->QueuedCommands(), (std::vector<std::string>{"PlaySeek,3.000000", "PlayPause", "PlayResume",
                                                                   "PlayScan,5.000000,1.500000", "LoadCD"}));
  // Added as raw text in lower case: the command is recognised whatever its case, and the line is
  // stored unchanged. It drops the seek, pause and resume but leaves the scan and LoadCD.
  Engine()->AddMessage("playsource,\"wav,/a.wav\",0,0");
  EXPECT_EQ(Engine()->QueuedCommands(),
            (std::vector<std::string>{"PlayScan,5.000000,1.500000", "LoadCD", "playsource,\"wav,/a.wav\",0,0"}));

  // Rip targets by format; an unknown format gives an empty target.
  audio->RipSource("wav,/in.wav", "/out/x.mp3", RIP_FORMAT_MP3_VBR, 128000);
  audio->RipSource("wav,/in.wav", "/out/x.mp3", RIP_FORMAT_MP3_CBR, 192000);
  audio->RipSource("wav,/in.wav", "/out/x.wav", RIP_FORMAT_WAV, 0);
  audio->RipSource("wav,/in.wav", "/out/x.ogg", 7, 0);
  audio->RipUsingECC(1);
  const auto lines = Engine()->QueuedCommands();
  ASSERT_EQ(lines.size(), 8u);
  // The field before the path tells the two MP3 formats apart: 1 for variable bit rate, 0 for
  // constant.
  EXPECT_EQ(Fields(Fields(lines[3])[2]), (std::vector<std::string>{"mp3", "0", "128000", "1", "/out/x.mp3"}));
  EXPECT_EQ(Fields(Fields(lines[4])[2]), (std::vector<std::string>{"mp3", "0", "192000", "0", "/out/x.mp3"}));
  EXPECT_EQ(Fields(Fields(lines[5])[2]), (std::vector<std::string>{"wav", "/out/x.wav"}));
  // The empty target still counts as a field, so the line keeps its three fields.
  EXPECT_EQ(Fields(lines[6]).size(), 3u);
  EXPECT_EQ(Fields(lines[6])[2], "");
  EXPECT_EQ(lines[7], "RipUsingECC,1");

  // RipStop drops queued rips only.
  EXPECT_EQ(audio->RipStop(), S_OK);
  // Eight lines less the four rips: the scan, LoadCD, playsource and RipUsingECC stay.
  EXPECT_EQ(Engine()->QueuedCommandCount(), 4);
}

TEST_F(FacadeTest, UnknownAndFailingCommandsAreTakenAndIgnored) {
  Start();
  Engine()->AddMessage("NoSuchCommand,1,2");
  Engine()->AddMessage("");
  Engine()->AddMessage("RipSource,\"wav,/nonexistent.wav\",\"wav,/tmp/never.wav\"");
  Engine()->AddMessage("PlayPause");
  // The empty queue shows that the lines were taken; the trace shows that PlayPause, the last of
  // them, was acted on.
  ASSERT_TRUE(WaitFor([&] { return Engine()->QueuedCommandCount() == 0 && traces.Contains("PlayPause with m_pPlayGraph == NULL"); }));
  EXPECT_TRUE(traces.Contains("Message> NoSuchCommand,1,2..."));
  // Events are collected only while the window is served, so this lets late ones arrive before the
  // whole list is compared.
  Settle(150);
  // The rip that cannot start is the one reported.
  EXPECT_EQ(events, (std::vector<std::pair<int, LPARAM>>{{RIP_ABORTED, 0}}));

  // Aborting a drive test that is not running leaves the engine working.
  EXPECT_EQ(audio->AbortRipTest(), S_OK);
  // Its trace proves that the worker still takes commands after the abort.
  Engine()->AddMessage("PlayResume");
  EXPECT_TRUE(WaitFor([&] { return traces.Contains("PlayResume with m_pPlayGraph == NULL"); }));

  std::string dump;
  EXPECT_EQ(audio->Dump(dump), S_OK);
  EXPECT_NE(dump.find("AudioComposer::ActiveCD = NULL"), std::string::npos);
  EXPECT_NE(dump.find("AudioComposer::RipGraph = NULL"), std::string::npos);
}

TEST_F(FacadeTest, FileNamesWithLineBreaksRipAndPlayUnderTheirOwnNames) {
  Start();
  const std::string in = MakeWav("in\r\nput.wav", 1.0);
  const std::string out = dir / "out\rname\n.wav";
  ASSERT_EQ(audio->RipSource(("wav," + in).c_str(), out.c_str(), RIP_FORMAT_WAV, 0), S_OK);
  ASSERT_TRUE(WaitEvent(RIP_FINISHED));
  EXPECT_EQ(Count(RIP_ABORTED), 0);
  EXPECT_GT(audiotest::ReadFile(out).size(), 44u);
  // Plays the file just ripped, so the awkward name is used once as a rip target and once as a
  // source.
  ASSERT_EQ(audio->PlayWAVFile(out.c_str(), 0, 0.0), S_OK);
  ASSERT_TRUE(WaitEvent(PLAYBACK_REACHED_END));
  EXPECT_EQ(Count(PLAYBACK_ABORTED), 0);
}
