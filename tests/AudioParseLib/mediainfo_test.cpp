/*
 * Checks what MediaInfo reads out of music files, how it fails on files that are none, and what
 * the command-line tool prints and changes. The inputs are made on the spot in a temporary folder:
 * WAV files written directly, MP3 files made where lame is installed, tags set through
 * ID3LibContainer, the tool or an outside writer. parse fills the full record and parseType a
 * lighter one; one record is reused for several files to show that nothing stays from the file
 * before. Tests whose helper programs are missing skip themselves.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "AudioParseLib/MediaInfo.h"
#include "MP3ParseLib/ID3LibContainer.h"
#include "MP3ParseLib/IMP3Parser.h"
#include "VLKError.h"
#include "tests/MP3ParseLib/MediaFixtures.h"

namespace {

TEST(LookupString, Unpacked) {
  // Eight hex digits make one number, lowest byte first, and 150 is added to it: 2C010000 is 0x12C
  // = 300, which gives 450.
  EXPECT_EQ(UnpackLookupString("000000002C010000"), "150 450");
  EXPECT_EQ(UnpackLookupString("2c0100000"), "450");      // a last unpaired digit is ignored
  EXPECT_EQ(UnpackLookupString("zz000000"), "150");     // other characters count as 0
  // All ones counts as -1, and -1 + 150 = 149.
  EXPECT_EQ(UnpackLookupString("FFFFFFFF"), "149");
  EXPECT_EQ(UnpackLookupString(""), "");
}

class MediaFiles : public ::testing::Test {
protected:
  fixtures::TempDir dir;
};

TEST_F(MediaFiles, MP3WithTags) {
  if (!fixtures::HaveProgram("lame"))
    GTEST_SKIP() << "lame is not installed";
  std::string file = dir.file("song.mp3");
  ASSERT_TRUE(fixtures::MakeMp3(file, 44100, 2, 44100 * 3, {"-V", "2"}));
  {
    ID3LibContainer tag;
    tag.New();
    tag.Link(file.c_str());
    tag.SetValue("Title", "Naima");
    tag.SetValue("OriginalArtist", "J. C.");
    tag.SetValue("Composer", "Coltrane");
    tag.SetValue("Album", "Giant Steps");
    tag.SetValue("TrackNumber", "07/14");
    tag.SetValue("ContentType", "Rock");
    // This packed form and the plain lookup string below are both set, and the packed one has to
    // win: info.lookupString comes out as "150 450", not "1 2 3".
    tag.SetValue("XXX_Sintor ID", "000000002C010000");
    tag.SetValue("XXX_Sintor CDDB Lookup String", "1 2 3");
    tag.SetValue("XXX_Sintor Internet ID", "net");
    tag.SetValue("XXX_Sintor ISRC", "isrc");
    tag.SetValue("XXX_Sintor ID2", "two");
    ASSERT_EQ(tag.Update(), 0);
  }
  MediaInfo info;
  ASSERT_EQ(info.parse(file.c_str()), 1);
  EXPECT_EQ(info.fileName, file);
  EXPECT_EQ(info.mediaType, kMediaMP3Variable);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.duration, 3);
  EXPECT_GT(info.bitRate, 32000);
  EXPECT_EQ(info.title, "Naima");
  EXPECT_EQ(info.artist, "J. C.");
  EXPECT_EQ(info.composer, "Coltrane");
  EXPECT_EQ(info.album, "Giant Steps");
  EXPECT_EQ(info.trackNumber, 7);
  EXPECT_EQ(info.genre, "Rock");
  EXPECT_EQ(info.tagGenre, "Rock");
  EXPECT_EQ(info.lookupString, "150 450");
  EXPECT_EQ(info.internetId, "net");
  EXPECT_EQ(info.isrc, "isrc");
  EXPECT_EQ(info.id2, "two");
  EXPECT_EQ(info.lookupFlag, 0);

  {
    ID3LibContainer tag;
    tag.New();
    tag.Link(file.c_str());
    // With the packed form gone, the plain lookup string is used. ContentType still says Rock in
    // the file, so the genre checks show that the CDDB genre goes before it.
    tag.RemoveValue("XXX_Sintor ID");
    tag.SetValue("XXX_Sintor CDDB Genre", "Bebop");
    ASSERT_EQ(tag.Update(), 0);
  }
  ASSERT_EQ(info.parse(file.c_str()), 1);
  EXPECT_EQ(info.lookupString, "1 2 3");
  EXPECT_EQ(info.genre, "Bebop");
  EXPECT_EQ(info.tagGenre, "Bebop");

  MediaInfo light;
  ASSERT_EQ(light.parseType(file.c_str()), 1);
  EXPECT_EQ(light.mediaType, kMediaMP3Variable);
  EXPECT_EQ(light.duration, 3);
  // The light reader leaves the title empty although the file's tag has one.
  EXPECT_EQ(light.title, "");

  // A WAV file parsed into the same record leaves nothing of the MP3 behind.
  std::string wav = dir.file("after.wav");
  fixtures::WriteWav(wav, 8000, 1, 8000);
  ASSERT_EQ(info.parse(wav.c_str()), 1);
  EXPECT_EQ(info.id2, "");
  EXPECT_EQ(info.title, "");
  EXPECT_EQ(info.mediaType, kMediaWAV);
}

TEST_F(MediaFiles, WavFiles) {
  std::string wav = dir.file("ten.wav");
  fixtures::WriteWav(wav, 44100, 2, 441000);
  MediaInfo info;
  ASSERT_EQ(info.parse(wav.c_str()), 1);
  EXPECT_EQ(info.mediaType, kMediaWAV);
  // 44100 samples x 2 channels x 16 bits.
  EXPECT_EQ(info.bitRate, 1411200);
  EXPECT_EQ(info.duration, 10);
  EXPECT_EQ(info.channels, 2);

  // A data chunk that claims more than the file holds is measured by the file.
  auto bytes = fixtures::ReadAll(wav);
  // Bytes 40 to 43 hold the data chunk's size, lowest byte first. It now claims 0x7FFFFFFF bytes,
  // over 12000 seconds at 176400 bytes a second, while the file still holds ten seconds.
  bytes[40] = bytes[41] = bytes[42] = 0xFF;
  bytes[43] = 0x7F;
  fixtures::WriteAll(wav, bytes);
  ASSERT_EQ(info.parse(wav.c_str()), 1);
  EXPECT_EQ(info.duration, 10);

  // A format that is not PCM: the light reader still calls it WAV; the full one hands it on to
  // the media framework, which plays float WAV; the extension "WMA" gives type 6.
  std::string flt = dir.file("float.WMA");
  fixtures::WriteFloatWav(flt, 8000);
  MediaInfo light;
  ASSERT_EQ(light.parseType(flt.c_str()), 1);
  EXPECT_EQ(light.mediaType, kMediaWAV);
  ASSERT_EQ(info.parse(flt.c_str()), 1);
  EXPECT_EQ(info.mediaType, kMediaWMA);
  EXPECT_EQ(info.duration, 1);
}

TEST_F(MediaFiles, UnknownAndBroken) {
  MediaInfo info;
  // Old contents have to go even when parse is given no file name at all.
  info.title = "stale";
  SetErrorLogDirectory(dir.path().c_str());
  EXPECT_EQ(info.parse(nullptr), 0);
  EXPECT_EQ(info.title, "");
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "Error.log"));
  std::string text = dir.file("notes.mp3");
  // An MPEG frame starts with a 0xFF byte and there is none here, so the extension alone must not
  // make this an MP3.
  fixtures::WriteAll(text, std::vector<std::uint8_t>(3000, 'x'));
  EXPECT_EQ(info.parse(text.c_str()), 0);
  EXPECT_EQ(info.fileName, "");
  EXPECT_EQ(info.mediaType, 0);
  std::string shortFmt = dir.file("short.wav");
  // The fmt chunk says it has 4 bytes, where PCM needs 16: format 1 and two channels, and then the
  // file ends before any sample rate.
  fixtures::WriteAll(shortFmt, {'R', 'I', 'F', 'F', 20, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 4, 0, 0, 0, 1, 0, 2, 0});
  EXPECT_EQ(info.parse(shortFmt.c_str()), 0);
  EXPECT_EQ(info.parse(dir.file("missing.wav").c_str()), 0);
  // A pipe named like a music file is no music file, and is not read.
  std::string pipe = dir.file("pipe.mp3");
  // Opening a pipe for reading normally waits for a writer, and there is none here: code that
  // simply opened it would hang the test.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(info.parse(pipe.c_str()), 0);
  EXPECT_EQ(info.parseType(pipe.c_str()), 0);
  IMP3Parser* parser = CreateMP3Parser();
  EXPECT_EQ(parser->Open(pipe.c_str()), E_FAIL);
  parser->Release();
  EXPECT_EQ(info.parse(dir.path().c_str()), 0);
}

}  // namespace

namespace {

TEST(MediaTool, SetsAndPrintsTags) {
  if (!fixtures::HaveProgram("lame"))
    GTEST_SKIP() << "lame is not installed";
  fixtures::TempDir dir;
  std::string file = dir.file("t.mp3");
  ASSERT_TRUE(fixtures::MakeMp3(file, 48000, 1, 48000 * 2, {"-b", "64"}));
  int rc = -1;
  fixtures::RunCapture({MEDIAINFO_TOOL, "--set", "Title=Hi there", "XXX_Sintor ID=000000002C010000",
                        "ContentType=rock", file}, &rc);
  EXPECT_EQ(rc, 0);
  std::string out = fixtures::RunCapture({MEDIAINFO_TOOL, file}, &rc);
  EXPECT_EQ(rc, 0);
  // The line ends are part of the match, so "channels: 1" is not met by a longer number. The genre
  // was given as rock and has to come back as Rock.
  for (const char* want : {"media type: 1\n", "bit rate: 64000\n", "sample rate: 48000\n", "channels: 1\n",
                           "vbr: 0\n", "lookup string: 150 450\n", "tag Title: Hi there\n", "tag ContentType: Rock\n"})
    EXPECT_NE(out.find(want), std::string::npos) << want << " in " << out;
  fixtures::RunCapture({MEDIAINFO_TOOL, dir.file("missing.mp3")}, &rc);
  EXPECT_EQ(rc, 1);
}

// A version 4 tag made by an outside writer comes back from --set as version 4 with every
// frame but the ones set as it was.
TEST(MediaTool, SetKeepsAVersion4TagWhole) {
  if (!fixtures::HaveProgram("lame") || !fixtures::HaveTagLibrary())
    GTEST_SKIP() << "lame or python3-mutagen is not installed";
  fixtures::TempDir dir;
  std::string file = dir.file("t.mp3"), before = dir.file("before.mp3");
  ASSERT_TRUE(fixtures::MakeMp3(file, 44100, 2, 44100, {"-b", "128"}));
  ASSERT_TRUE(fixtures::MakeOutsideTag(TAG_FRAMES, file, 4, 3));
  std::filesystem::copy_file(file, before);
  int rc = -1;
  // A key with an empty value removes its frame: after "TrackNumber=" no TRCK may be left, which
  // the last check on `values` looks for.
  std::string out = fixtures::RunCapture({MEDIAINFO_TOOL, "--set", "Title=Set títle", "XXX_Sintor ISRC=ISRC-9",
                                          "Comment=Set cömment", "TrackNumber=", file}, &rc);
  EXPECT_EQ(rc, 0) << out;
  std::string values;
  // The names listed are the frames that --set was told to change; the others have to match the
  // copy made before it ran.
  EXPECT_TRUE(fixtures::SameFramesBut(TAG_FRAMES, before, file, "TIT2,TXXX:Sintor ISRC,COMM,TRCK", values)) << values;
  // The changed comment keeps its description and language, note and eng; only its text is new.
  for (const char* want : {"\"TIT2\": \"Set títle\"", "\"TXXX:Sintor ISRC\": \"ISRC-9\"",
                           "\"COMM:note:eng\": \"Set cömment\"", "\"TPE2\": \"Album ärtist\"",
                           "\"TXXX:Other app\": \"kept ü\"", "\"APIC:Cover ü\": 264", "\"PRIV:example.org\": 4"})
    EXPECT_NE(values.find(want), std::string::npos) << want << " in " << values;
  EXPECT_EQ(values.find("TRCK"), std::string::npos) << values;
  out = fixtures::RunCapture({MEDIAINFO_TOOL, file}, &rc);
  EXPECT_NE(out.find("tag Title: Set títle\n"), std::string::npos) << out;
}

}  // namespace
