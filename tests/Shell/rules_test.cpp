// The main program's decisions without a window: switches, hand-over lines, start page,
// page tables and the monitor's replies.
#include <gtest/gtest.h>

#include "Halvio/Shell/ShellRules.h"
#include "platform/shell/Desktop.h"
#include "platform/ui/Wnd.h"

using namespace shell;

// Switch names match whatever their letter case, and the word after /play becomes its argument
// even when it starts with a slash itself, as a device path does.
TEST(ShellRules, SwitchesAndPlayArgument) {
  Switches s = ParseSwitches({"Halvio", "/DEBUG", "/play", "/dev/sr1"});
  EXPECT_TRUE(s.debug);
  EXPECT_TRUE(s.play);
  EXPECT_EQ(s.playArgument, "/dev/sr1");
  // A fresh result replaces the first one, so nothing carries over. /Play as the last word still
  // sets play but has no word to take.
  s = ParseSwitches({"Halvio", "a.mp3", "/Play"});
  EXPECT_TRUE(s.play);
  EXPECT_EQ(s.playArgument, "");
  // /Minimize counts only as the first argument.
  EXPECT_TRUE(ParseSwitches({"Halvio", "/Minimize"}).minimize);
  EXPECT_FALSE(ParseSwitches({"Halvio", "x.mp3", "/Minimize"}).minimize);
  EXPECT_TRUE(ParseSwitches({"Halvio", "/clean"}).clean);
  EXPECT_TRUE(ParseSwitches({"Halvio", "/filt"}).filt);
}

TEST(ShellRules, HandOverLinesByteForByte) {
  struct Case {
    std::vector<std::string> argv;
    std::string lines;
  };
  // The lines stop after /Play and its file: in the first two rows c.mp3 is left out. Other
  // switches and empty words give no line, and a /Play with nothing after it gives none either.
  const Case cases[] = {
      {{"Halvio", "/a/a.mp3", "/Play", "/a/b.mp3", "/a/c.mp3"}, "\"/a/a.mp3\"\r\n/Play \"/a/b.mp3\"\r\n"},
      {{"Halvio", "a.mp3", "/Play", "b.mp3", "c.mp3"}, "\"a.mp3\"\r\n/Play \"b.mp3\"\r\n"},
      {{"Halvio", "x y.wav", "", "/debug", "z.m3u"}, "\"x y.wav\"\r\n\"z.m3u\"\r\n"},
      {{"Halvio", "a.mp3", "/Play"}, "\"a.mp3\"\r\n"},
      {{"Halvio"}, ""},
      // A file right under the root is a file, not a switch; quotes in a name are doubled; a
      // name with a line break cannot stand on a line and is left out.
      {{"Halvio", "/root-level.mp3", "/DEBUG"}, "\"/root-level.mp3\"\r\n"},
      {{"Halvio", "/m/say \"hi\".mp3", "/m/a\nb.mp3"}, "\"/m/say \"\"hi\"\".mp3\"\r\n"},
      {{"Halvio", "/Play", "/x/\"q\""}, "/Play \"/x/\"\"q\"\"\"\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(HandOverLines(c.argv), c.lines) << c.argv.size();
  // What a second instance writes, the first reads back exactly.
  for (const std::string name : {"/root-level.mp3", "/m/say \"hi\".mp3", "/m/\"\"", "/m/a  b \".wav"}) {
    // Quoting example: the name /m/"" has two quotes, which double to four, and the closing quote
    // makes five at the end of the line. Reading it back has to undo both that and the line break.
    const std::string line = HandOverLines({"Halvio", name});
    EXPECT_EQ(SplitHandOverLine(line), (std::vector<std::string>{name})) << line;
    EXPECT_EQ(SplitHandOverLine(HandOverLines({"Halvio", "/Play", name})), (std::vector<std::string>{"/Play", name}));
  }
  // Absolute paths begin with a slash too, so the slash alone cannot mark a switch.
  EXPECT_FALSE(IsSwitch("/root-level.mp3"));
  EXPECT_TRUE(IsSwitch("/play"));
  EXPECT_EQ(SplitHandOverLine("/Play \"/m/a b.mp3\"\r\n"), (std::vector<std::string>{"/Play", "/m/a b.mp3"}));
  // A quoted pair with nothing inside still counts as a word: the result holds one entry, not
  // zero.
  EXPECT_EQ(SplitHandOverLine("\"\"\r\n"), (std::vector<std::string>{""}));
}

// The three quoted-word formats side by side: an Exec value (doubled "%", backslash escapes in
// quotes), a classic command line (doubled quotes in quotes, tabs separate) and a hand-over
// line (doubled quotes in quotes, ends at a line break, only blanks separate).
TEST(ShellRules, QuotedWordFormatsKeepTheirOwnRules) {
  using V = std::vector<std::string>;
  struct Case {
    std::string text;
    V exec, commandLine, handOver;
  };
  // Rows worth tracing: for "a\"b" the Exec rules read \" as a quote and give a"b, while the other
  // two end the quoted part there, go on with b and give a\b. For %%% the Exec rules join the
  // first two signs and keep the third, giving %%. A line break ends a hand-over line even between
  // quotes, so the z after it is lost there.
  const Case cases[] = {
      {"", {}, {}, {}},
      {"a b", {"a", "b"}, {"a", "b"}, {"a", "b"}},
      {"  a   b  ", {"a", "b"}, {"a", "b"}, {"a", "b"}},
      {"a\tb", {"a", "b"}, {"a", "b"}, {"a\tb"}},
      {"\t", {}, {}, {"\t"}},
      {"\"\"", {""}, {""}, {""}},
      {"x \"\" y", {"x", "", "y"}, {"x", "", "y"}, {"x", "", "y"}},
      {"\"a b\"c d", {"a bc", "d"}, {"a bc", "d"}, {"a bc", "d"}},
      {"\"a\tb\" \"c d", {"a\tb", "c d"}, {"a\tb", "c d"}, {"a\tb", "c d"}},
      {"\"say \"\"hi\"\"\"", {"say hi"}, {"say \"hi\""}, {"say \"hi\""}},
      {"\"a\\\"b\"", {"a\"b"}, {"a\\b"}, {"a\\b"}},
      {"\"a\\\\b\" \"c\\", {"a\\b", "c\\"}, {"a\\\\b", "c\\"}, {"a\\\\b", "c\\"}},
      {"a\\ b", {"a\\", "b"}, {"a\\", "b"}, {"a\\", "b"}},
      {"100%% \"%%1\" % %%%", {"100%", "%1", "%", "%%"}, {"100%%", "%%1", "%", "%%%"}, {"100%%", "%%1", "%", "%%%"}},
      {"%%", {"%"}, {"%%"}, {"%%"}},
      {"a b\r\nc", {"a", "b\r\nc"}, {"a", "b\r\nc"}, {"a", "b"}},
      {"\"x y\r\n\" z", {"x y\r\n", "z"}, {"x y\r\n", "z"}, {"x y"}},
      {"\na", {"\na"}, {"\na"}, {}},
      {"/Play \"/m/a b.mp3\"\r\n", {"/Play", "/m/a b.mp3\r\n"}, {"/Play", "/m/a b.mp3\r\n"}, {"/Play", "/m/a b.mp3"}},
  };
  for (const Case& c : cases) {
    // PrintToString escapes tabs and line breaks, so a failing row can be recognised in the
    // output.
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(platform::SplitExecLine(c.text), c.exec);
    EXPECT_EQ(platform::SplitCommandLine(c.text), c.commandLine);
    EXPECT_EQ(SplitHandOverLine(c.text), c.handOver);
  }
}

TEST(ShellRules, StartSource) {
  // The same inputs run through the whole test and each step changes only some fields, so the
  // order of the steps matters: hasCDDrive, for one, stays set to the end.
  StartInputs in;
  in.lastUsedSource = kSourceAM;
  EXPECT_EQ(ChooseStartSource(in).source, kSourceFile);  // no radio: the tuner pages are out
  in.lastUsedSource = kSourceCD;
  EXPECT_EQ(ChooseStartSource(in).source, kSourceFile);  // and the CD page without a drive
  in.hasCDDrive = true;
  EXPECT_EQ(ChooseStartSource(in).source, kSourceCD);
  in.lastUsedSource = kSourceWeb;
  EXPECT_EQ(ChooseStartSource(in).source, kSourceWeb);
  // The last used source is still the web here, so this shows that a connected radio's own source
  // comes before it.
  in.connected = true;
  in.radioSource = kSourceFM;
  EXPECT_EQ(ChooseStartSource(in).source, kSourceFM);

  // A playable file named at the start beats the connected radio. The switch, the empty word and
  // the text file are passed over, and the ending .MP3 matches in capitals.
  in.args = {"/m/song.MP3", "/debug", "", "/m/readme.txt"};
  StartChoice c = ChooseStartSource(in);
  EXPECT_EQ(c.source, kSourceFile);
  EXPECT_TRUE(c.playFilesPending);
  EXPECT_EQ(c.playFiles, std::vector<std::string>{"/m/song.MP3"});

  // Track05 becomes start track 4 because tracks count from zero. The drive in the path wins over
  // the selected one, /dev/sr0.
  in.args = {"/dev/sr1/Track05.cda"};
  in.drives = {"/dev/sr0", "/dev/sr1"};
  in.selectedDrive = "/dev/sr0";
  c = ChooseStartSource(in);
  EXPECT_EQ(c.source, kSourceCD);
  EXPECT_EQ(c.startTrack, 4);
  EXPECT_EQ(c.selectDrive, "/dev/sr1");

  in.args = {};
  in.playSwitch = true;
  in.playArgument = "cdda://sr1";
  c = ChooseStartSource(in);
  EXPECT_EQ(c.source, kSourceCD);
  EXPECT_EQ(c.selectDrive, "/dev/sr1");
}

TEST(ShellRules, RepliesAndNames) {
  // The preset 3 counts only with the 0x100 bit beside it: 0x003 gives 0, the answer for no
  // preset.
  EXPECT_EQ(RememberedPresetFromReply(0x103), 3);
  EXPECT_EQ(RememberedPresetFromReply(0x003), 0);
  EXPECT_EQ(RememberedPresetFromReply(0x107), 0);  // 7 is no preset
  EXPECT_EQ(RememberedPresetFromReply(0x100), 0);
  EXPECT_EQ(CdaStartTrack("/dev/sr0/Track05.cda"), 4);
  EXPECT_EQ(CdaStartTrack("/dev/sr0/track12.cda"), 11);
  EXPECT_EQ(CdaStartTrack("/dev/sr0/Song.cda"), -1);  // no "Track": no start track
  // The answer for no start track is -1, since 0 already means the first track.
  EXPECT_EQ(CdaStartTrack("/dev/sr0/Track.cda"), -1);
  // /dev/sr1 stands first in the list and is also how /dev/sr10 begins, so a plain prefix test
  // would pick the wrong drive.
  EXPECT_EQ(DriveOfCdPath("/dev/sr10/Track01.cda", {"/dev/sr1", "/dev/sr10"}), "/dev/sr10");
  EXPECT_TRUE(IsNewFirmware("0709"));
  EXPECT_FALSE(IsNewFirmware("0708"));
  EXPECT_FALSE(IsNewFirmware(""));
  // The name is joined to the folder first, then "a/.." cancels out. An absolute name ignores the
  // folder.
  EXPECT_EQ(MakeAbsolute("a/../b.mp3", "/home/u"), "/home/u/b.mp3");
  EXPECT_EQ(MakeAbsolute("/x.mp3", "/home/u"), "/x.mp3");
}

TEST(ShellRules, PageTables) {
  EXPECT_EQ(SourceOfPage(kPageCD), 4);
  EXPECT_EQ(SourceOfPage(kPageFiles), 6);
  EXPECT_EQ(SourceOfPage(kPageAux), 0);
  EXPECT_EQ(ContextMenuOfPage(kPageWeb), 2007u);
  EXPECT_EQ(CollapsedHeightOfPage(kPageCD), 159);
  EXPECT_EQ(CollapsedHeightOfPage(kPageAM), 185);
  EXPECT_EQ(PageShows({kPageFiles, false, false}, 1128), Show::Yes);
  // The last flag swaps the lists of the files page: 1128 goes and 1179 comes.
  EXPECT_EQ(PageShows({kPageFiles, false, true}, 1128), Show::No);
  EXPECT_EQ(PageShows({kPageFiles, false, true}, 1179), Show::Yes);
  // Leave is a third answer besides Yes and No, so the result cannot be used as a plain truth
  // value.
  EXPECT_EQ(PageShows({kPageCD, false, false}, 1033), Show::Leave);
  EXPECT_EQ(PageShows({kPageAM, false, false}, 1237), Show::Yes);
  EXPECT_EQ(PageShows({kPageCD, true, false}, 1077), Show::Yes);
  // Exactly one list is shown on every page.
  const UINT lists[] = {1376, 1077, 1361, 1128, 1406, 1179};
  for (PageView v : {PageView{kPageCD, false, false}, PageView{kPageCD, true, false}, PageView{kPageAM, false, false},
                     PageView{kPageWeb, false, false}, PageView{kPageFiles, false, false}, PageView{kPageFiles, false, true}}) {
    int shown = 0;
    // The comparison binds tighter than +=, so each Yes adds one, while No and Leave add nothing.
    for (UINT id : lists) shown += PageShows(v, id) == Show::Yes;
    EXPECT_EQ(shown, 1) << v.page;
  }
}

TEST(ShellRules, AutomationMessages) {
  for (UINT m : {WM_GETTEXT, WM_GETTEXTLENGTH, WM_SETTEXT, BM_CLICK, BM_GETCHECK}) EXPECT_TRUE(IsAutomationMessageAllowed(m));
  // BM_SETCHECK is refused although BM_GETCHECK passes: a check mark can be read, but is changed
  // through a click.
  for (UINT m : {WM_CLOSE, WM_DESTROY, WM_COMMAND, WM_KEYDOWN, BM_SETCHECK}) EXPECT_FALSE(IsAutomationMessageAllowed(m));
}

#include "Halvio/Shell/SystemReport.h"

TEST(ShellRules, SystemReportOfInjectedFacts) {
  SystemFacts f;
  f.firmware = "0712";
  f.region = 2;
  // Only the low byte is printed, in small hex digits: 0x1A3 shows as a3.
  f.dongleFirmware = 0x1A3;
  f.waveDevice = "Virtual Sound Card";
  f.cdDrives = {"VIRTUAL CD-ROM A", "VIRTUAL CD-ROM B"};
  f.osName = "Debian GNU/Linux 12 (bookworm)";
  f.osVersion = "6.1.0 #1 SMP";
  f.cpuModel = "Test CPU @ 2.00GHz";
  f.cpuVendor = "GenuineTest";
  // The 8.0 keeps the product in floating point; as int it would overflow. The bytes make 8192M,
  // and the report shows one more, 8193M.
  f.physicalMemory = 8.0 * 1024 * 1024 * 1024;
  f.proxyOption = 2;
  f.manualProxy = "10.0.0.1:3128";
  f.serverPath = "ReadOnly/";
  f.serverHost = "update.example.org";
  f.connected = true;
  f.connectionType = 0;
  f.selectedDrive = 1;
  f.internetSeen = true;
  // The whole text is compared, so order, blank lines and \r\n all count. The lines on digital
  // extraction and error correction appear without any fact set for them above.
  const std::string golden =
      "Halvio\u2122 Build Oct  4 2001 - 12:57:46\r\nVersion 1.4 \r\n\r\n"
      "Torma Radio Firmware: 0712 - Region Europe\r\n\r\n"
      "Halvio USB Device Firmware: a3\r\n\r\n"
      "Wave Out Device: Virtual Sound Card\r\n\r\n"
      "CD ROM Drives:\r\n     VIRTUAL CD-ROM A\r\n     VIRTUAL CD-ROM B\r\n\r\n"
      "Debian GNU/Linux 12 (bookworm)\r\n    6.1.0 #1 SMP\r\n\r\n"
      "Processor: Test CPU @ 2.00GHz\r\n    GenuineTest\r\n"
      "\r\nPhysical Memory = 8193M\r\n\r\n"
      "Internet Proxy:Manual proxy settings: 10.0.0.1:3128\r\n\r\n"
      "Server path = 'ReadOnly/'\r\nServer IP = 'update.example.org'\r\n\r\n"
      "Torma\u00ae radio connected to USB.\r\n\r\n"
      "Current CD drive = 1.\r\n"
      "Play CDs using digital extraction.\r\n"
      "Use error correction when ripping.\r\n"
      "\r\nAn Internet connection has been found.\r\n";
  EXPECT_EQ(BuildSystemInfo(f), golden);
  // Region 0 gives the firmware line with an empty region; no radio, no internet.
  f.region = 0;
  f.connected = false;
  f.internetSeen = false;
  const std::string t = BuildSystemInfo(f);
  // The \r\n in the searched text proves that nothing follows the blank after "Region".
  EXPECT_NE(t.find("Torma Radio Firmware: 0712 - Region \r\n"), std::string::npos);
  EXPECT_NE(t.find("Torma\u00ae radio not connected.\r\n"), std::string::npos);
  EXPECT_NE(t.find("Can't find an Internet connection."), std::string::npos);
}
