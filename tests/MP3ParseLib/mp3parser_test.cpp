/*
 * Checks the parser's figures, decoding and tag handling on two kinds of input. Files encoded by
 * lame are measured against mpg123, and small files put together byte by byte exercise single
 * rules with numbers known in advance. The helpers build frames, headers and tags in memory, a
 * temporary directory holds the result, and the parser opens it by path. Open comes first, then
 * the figures or tags; decoding needs OpenDecoder, and its reads run until one fails. The last
 * test feeds damaged tags through reading, decoding and writing.
 */
#include <gtest/gtest.h>
#include <mpg123.h>

#include <cmath>
#include <cstring>

#include "MP3ParseLib/IMP3Parser.h"
#include "MP3ParseLib/MPEGAudio.h"
#include "tests/MP3ParseLib/MediaFixtures.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Owns the parser and releases it at the end of the scope, even when a failed assertion leaves the
// test early. Don't copy it: the copy would release the same parser a second time.
struct ParserRef {
  IMP3Parser* p = CreateMP3Parser();
  ~ParserRef() { p->Release(); }
  IMP3Parser* operator->() const { return p; }
};

// Writes the highest byte first. With v = 0x0102 and two bytes, the shifts are 8 and 0, which
// stores 01 and then 02. The place must already exist, since the buffer is not enlarged here.
void PutBE(Bytes& b, std::size_t at, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i)
    b[at + i] = static_cast<std::uint8_t>(v >> (8 * (bytes - 1 - i)));
}

// One frame: a header word followed by zeros.
void AddFrame(Bytes& b, std::uint32_t header, std::size_t length) {
  // The old size has to be kept before the buffer grows, because it is where the new header goes.
  std::size_t at = b.size();
  b.resize(at + length, 0);
  PutBE(b, at, header, 4);
}

constexpr std::uint32_t kL3Stereo128 = 0xFFFB9000;  // MPEG-1 Layer III, 128 kbit/s, 44100 Hz
// Differs from the one above in the upper half of the third byte, the index of the bit rate. The
// mono header below sets the top two bits of the last byte, the channel mode.
constexpr std::uint32_t kL3Stereo320 = 0xFFFBE000;
constexpr std::uint32_t kL3Mono128 = 0xFFFB90C0;
// The length follows from 144 * bit rate / sample rate, rounded down for a frame without padding:
// 144 * 128000 / 44100 = 417.9 gives 417, and 320000 gives 1044. A wrong length would put the next
// header where the parser does not look for it.
constexpr std::size_t kLen128 = 417;
constexpr std::size_t kLen320 = 1044;

// The size counts what follows the ten header bytes. It is stored seven bits to a byte so that no
// byte reaches 0x80: 200 is 1 * 128 + 72 and becomes 00 00 01 48 in hexadecimal. Four such bytes
// hold 28 bits, and higher bits are lost.
Bytes ID3v2Header(std::uint32_t size) {
  Bytes b{'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 4; ++i)
    b[6 + i] = static_cast<std::uint8_t>((size >> (7 * (3 - i))) & 0x7F);
  return b;
}

// Samples of every audio frame, as an outside decoder counts them without trimming.
double FramesTruthSeconds(const std::string& path) {
  mpg123_handle* mh = mpg123_new(nullptr, nullptr);
  // Without this the decoder would take off the silence that the encoder added at both ends, and
  // its length would fall short of what the frames hold.
  mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  mpg123_open(mh, path.c_str());
  // The scan walks through the whole file, which makes the length exact; without it mpg123 may
  // only estimate the length of a variable stream.
  mpg123_scan(mh);
  long rate = 0;
  int ch = 0, enc = 0;
  mpg123_getformat(mh, &rate, &ch, &enc);
  double seconds = static_cast<double>(mpg123_length(mh)) / rate;
  mpg123_close(mh);
  mpg123_delete(mh);
  return seconds;
}

// One encoding to try, with the options for lame and the figures expected from the parser.
struct LameCase {
  const char* name;
  int rate;
  int channels;
  std::vector<std::string> options;
  int vbr;
  int bitRate;      // exact for constant rates; 0 = compare with the file's average
  bool xing;        // length from the Xing header, in whole seconds
};

class LameFiles : public ::testing::TestWithParam<LameCase> {};

TEST_P(LameFiles, FiguresAndDecoding) {
  const LameCase& c = GetParam();
  if (!fixtures::HaveProgram("lame"))
    GTEST_SKIP() << "lame is not installed";
  fixtures::TempDir dir;
  std::string file = dir.file("t.mp3");
  // These are PCM sample frames, not MPEG frames: at 44100 Hz about 277830 of them. The odd 6.3
  // seconds make a length cut to whole seconds differ from an exact one.
  auto frames = static_cast<std::uint32_t>(c.rate * 6.3);
  ASSERT_TRUE(fixtures::MakeMp3(file, c.rate, c.channels, frames, c.options));

  ParserRef p;
  ASSERT_EQ(p->Open(file.c_str()), S_OK);
  // The starting value -1 is neither answer, so a call that writes nothing can't pass for
  // "constant rate".
  int isMp3 = 0, vbr = -1, channels = 0;
  double duration = 0, bitRate = 0;
  p->IsMP3(&isMp3);
  p->IsVBR(&vbr);
  p->GetChannels(&channels);
  p->GetDuration(&duration);
  p->GetBitRate(&bitRate);
  EXPECT_EQ(isMp3, 1);
  EXPECT_EQ(vbr, c.vbr);
  EXPECT_EQ(channels, c.channels);

  double truth = FramesTruthSeconds(file);
  // Layer III holds 1152 samples in a frame at 32000 Hz and above, and 576 at the lower rates. At
  // 44100 Hz one frame is about 26 ms, the unit for the tolerances below.
  double frame = (c.rate >= 32000 ? 1152.0 : 576.0) / c.rate;
  // A length from the Xing header has no fraction. A full second is allowed either way, because a
  // small difference near a whole second already changes the truncated value by one.
  if (c.xing) {
    EXPECT_EQ(duration, std::floor(duration));
    EXPECT_LE(std::abs(duration - std::floor(truth + frame)), 1.0) << duration << " vs " << truth;
  } else {
    EXPECT_LE(std::abs(duration - truth), frame + 0.001) << duration << " vs " << truth;
  }
  if (c.bitRate != 0) {
    EXPECT_EQ(bitRate, c.bitRate);
  } else {
    // The mean is taken over the whole file, tags included, while the parser may count
    // differently, hence the margin of 8 percent.
    double average = std::filesystem::file_size(file) * 8.0 / truth;
    EXPECT_NEAR(bitRate, average, average * 0.08);
  }

  // The decoder delivers the whole stream as 16-bit PCM and then reports its end.
  ASSERT_EQ(p->OpenDecoder(), S_OK);
  WAVEFORMATEX format{};
  p->GetFormat(&format);
  EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(format.nChannels, c.channels);
  EXPECT_EQ(format.nSamplesPerSec, static_cast<DWORD>(c.rate));
  EXPECT_EQ(format.wBitsPerSample, 16);
  EXPECT_EQ(format.nBlockAlign, c.channels * 2);
  EXPECT_EQ(format.cbSize, 18);
  // Room for 1152 samples of two channels with two bytes each, the output of one MPEG-1 stereo
  // frame.
  std::vector<BYTE> block(4608);
  long long total = 0;
  // The limit turns a decoder that never reports its end into failed checks and not into a test
  // that hangs.
  for (int guard = 0; guard < 100000; ++guard) {
    // Holds the room in the buffer on the way in and the bytes delivered on the way out, so it has
    // to be set again before each read. At the end of the stream it must come back as 0.
    int n = static_cast<int>(block.size());
    if (p->DecoderRead(block.data(), &n) != S_OK) {
      EXPECT_EQ(n, 0);
      break;
    }
    total += n;
  }
  EXPECT_EQ(p->IsDecoderEof(), 1);
  double decoded = static_cast<double>(total) / format.nAvgBytesPerSec;
  EXPECT_LE(std::abs(decoded - truth), frame * 3) << decoded;

  // Seeking back restarts the stream at that time.
  ASSERT_EQ(p->Seek(2.0), S_OK);
  total = 0;
  for (;;) {
    int n = static_cast<int>(block.size());
    if (p->DecoderRead(block.data(), &n) != S_OK)
      break;
    total += n;
  }
  // About 4.3 of the 6.3 seconds should be left. Seeking may land on a frame boundary beside the
  // wanted time, which the two frames of tolerance allow for.
  EXPECT_NEAR(static_cast<double>(total) / format.nAvgBytesPerSec, decoded - 2.0, frame * 2);
  p->CloseDecoder();
  // A closed decoder counts as being at its end, so a loop that waits for the end also stops after
  // a close.
  EXPECT_EQ(p->IsDecoderEof(), 1);
  int n = 4608;
  EXPECT_EQ(p->DecoderRead(block.data(), &n), E_FAIL);
}

// The option -t keeps lame from writing the Xing header, so that case has to be recognised as
// variable from its frames alone. The names become part of the test names and must therefore be
// unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Lame, LameFiles,
    ::testing::Values(
        LameCase{"Cbr128", 44100, 2, {"-b", "128"}, 0, 128000, false},
        LameCase{"Cbr320", 44100, 2, {"-b", "320"}, 0, 320000, false},
        LameCase{"Vbr", 44100, 2, {"-V", "2"}, 1, 0, true},
        LameCase{"VbrWithoutXing", 44100, 2, {"-V", "4", "-t"}, 1, 0, false},
        LameCase{"Mono", 44100, 1, {"-m", "m", "-b", "64"}, 0, 64000, false},
        LameCase{"Rate32k", 32000, 2, {"-b", "128"}, 0, 128000, false},
        LameCase{"Rate48k", 48000, 2, {"-b", "160"}, 0, 160000, false},
        LameCase{"Rate22k", 22050, 2, {"-b", "64"}, 0, 64000, false},
        LameCase{"WithID3v2", 44100, 2, {"-b", "128", "--id3v2-only", "--tt", "A title", "--ta", "Someone"}, 0, 128000, false},
        LameCase{"VbrWithID3v2", 48000, 2, {"-V", "5", "--id3v2-only", "--tt", "A title"}, 1, 0, true}),
    [](const ::testing::TestParamInfo<LameCase>& info) { return info.param.name; });

// A LAME VBR file whose Xing header is turned into a VBRI header of the same counts.
TEST(LameVBRI, LengthWithinOneFrame) {
  if (!fixtures::HaveProgram("lame"))
    GTEST_SKIP() << "lame is not installed";
  fixtures::TempDir dir;
  std::string file = dir.file("v.mp3");
  ASSERT_TRUE(fixtures::MakeMp3(file, 44100, 2, 44100 * 6 + 777, {"-V", "3"}));
  double truth = FramesTruthSeconds(file);
  Bytes b = fixtures::ReadAll(file);
  // In an MPEG-1 stereo frame the header takes 4 bytes and the side information 32, so the Xing
  // mark stands at offset 36.
  ASSERT_EQ(std::memcmp(&b[36], "Xing", 4), 0);
  // The two lowest flag bits say that a frame count and a byte count are present. Only then do
  // they stand at offsets 44 and 48, where they are read next.
  ASSERT_EQ(b[43] & 3, 3);
  std::uint32_t frames = ReadBigEndian32(&b[44]);
  std::uint32_t bytes = ReadBigEndian32(&b[48]);
  // Clears 120 bytes: mark, flags and two counts of 4 bytes each, a table of 100 and a quality
  // value of 4. Both counts must have been read before this.
  std::fill(b.begin() + 36, b.begin() + 156, 0);
  std::memcpy(&b[36], "VBRI", 4);
  // The layout of VBRI differs: a version in two bytes at 40, the byte count at 46 and the frame
  // count at 50, that is, in the opposite order to Xing.
  PutBE(b, 40, 1, 2);
  PutBE(b, 46, bytes, 4);
  PutBE(b, 50, frames, 4);
  fixtures::WriteAll(file, b);

  ParserRef p;
  ASSERT_EQ(p->Open(file.c_str()), S_OK);
  double duration = 0, bitRate = 0;
  int vbr = 0;
  p->GetDuration(&duration);
  p->GetBitRate(&bitRate);
  p->IsVBR(&vbr);
  EXPECT_EQ(vbr, 1);
  EXPECT_LE(std::abs(duration - truth), 1152.0 / 44100) << duration << " vs " << truth;
  EXPECT_DOUBLE_EQ(bitRate, bytes * 8.0 / duration);
}

class MadeFiles : public ::testing::Test {
protected:
  // The running number gives every file of a test its own name, so a later one never overwrites an
  // earlier one.
  std::string Write(const Bytes& bytes) {
    std::string path = dir.file("f" + std::to_string(++count) + ".mp3");
    fixtures::WriteAll(path, bytes);
    return path;
  }
  // The figures start at zero, so those that the parser leaves alone after a failed Open compare
  // as zero.
  struct Figures {
    HRESULT open;
    int mp3 = 0, vbr = 0, channels = 0;
    double duration = 0, bitRate = 0;
  };
  Figures OpenFigures(const Bytes& bytes) {
    ParserRef p;
    // Only the result of Open is given here; the other members take their defaults. The queries
    // below run even when Open failed.
    Figures f{p->Open(Write(bytes).c_str())};
    p->IsMP3(&f.mp3);
    p->IsVBR(&f.vbr);
    p->GetChannels(&f.channels);
    p->GetDuration(&f.duration);
    p->GetBitRate(&f.bitRate);
    return f;
  }
  fixtures::TempDir dir;
  int count = 0;
};

// The counts are free and need not agree with the ten frames that follow. A test can thus tell
// whether a figure came from the header or from the audio.
Bytes XingFile(std::uint32_t frames, std::uint32_t bytes) {
  Bytes b;
  AddFrame(b, kL3Stereo128, kLen128);
  std::memcpy(&b[36], "Xing", 4);
  PutBE(b, 40, 3, 4);
  PutBE(b, 44, frames, 4);
  PutBE(b, 48, bytes, 4);
  for (int i = 0; i < 10; ++i)
    AddFrame(b, kL3Stereo128, kLen128);
  return b;
}

Bytes VBRIFile(std::uint32_t frames, std::uint32_t bytes) {
  Bytes b;
  AddFrame(b, kL3Stereo128, kLen128);
  std::memcpy(&b[36], "VBRI", 4);
  PutBE(b, 40, 1, 2);
  PutBE(b, 46, bytes, 4);
  PutBE(b, 50, frames, 4);
  for (int i = 0; i < 10; ++i)
    AddFrame(b, kL3Stereo128, kLen128);
  return b;
}

TEST_F(MadeFiles, XingLengthIsTruncatedVBRIKeepsFractions) {
  // 4000 frames of 1152 samples at 44100 Hz last 104.49 seconds, reported as 104. The rate must be
  // worked out from the untruncated length, which gives 128000; dividing by 104 would give about
  // 128602.
  Figures x = OpenFigures(XingFile(4000, 1671837));
  EXPECT_EQ(x.open, S_OK);
  EXPECT_EQ(x.duration, 104);
  EXPECT_EQ(x.bitRate, std::trunc(1671837 * 8.0 / (1152.0 * 4000 / 44100)));
  EXPECT_EQ(x.vbr, 1);
  EXPECT_EQ(x.channels, 2);

  Figures v = OpenFigures(VBRIFile(4000, 1671837));
  EXPECT_EQ(v.open, S_OK);
  EXPECT_DOUBLE_EQ(v.duration, 1152.0 * 4000 / 44100);
  EXPECT_DOUBLE_EQ(v.bitRate, 1671837 * 8.0 / v.duration);
  EXPECT_EQ(v.vbr, 1);
}

TEST_F(MadeFiles, HeadersThatCountNoFramesGiveNoRate) {
  // With no frames the length is zero, and dividing the 5000 bytes by it would give an infinite
  // rate. Both figures have to be zero while Open still succeeds.
  for (const Bytes& b : {XingFile(0, 5000), VBRIFile(0, 5000)}) {
    Figures f = OpenFigures(b);
    EXPECT_EQ(f.open, S_OK);
    EXPECT_EQ(f.duration, 0);
    EXPECT_EQ(f.bitRate, 0);
    EXPECT_TRUE(std::isfinite(f.bitRate));
  }
}

TEST_F(MadeFiles, FrameScan) {
  // A steady stereo stream above 64 kbit/s is judged by its first eleven frames.
  Bytes steady;
  // Eleven frames are just enough to settle the rate, so the ten faster ones behind them go
  // unseen. The length then follows from the whole size at 128 kbit/s: 15027 * 8 / 128000, about
  // 0.94 seconds.
  for (int i = 0; i < 11; ++i)
    AddFrame(steady, kL3Stereo128, kLen128);
  for (int i = 0; i < 10; ++i)
    AddFrame(steady, kL3Stereo320, kLen320);
  Figures s = OpenFigures(steady);
  EXPECT_EQ(s.open, S_OK);
  EXPECT_EQ(s.vbr, 0);
  EXPECT_EQ(s.bitRate, 128000);
  EXPECT_DOUBLE_EQ(s.duration, steady.size() * 8.0 / 128000);

  // A mono stream is scanned on and its later change of rate is seen.
  Bytes mono;
  for (int i = 0; i < 11; ++i)
    AddFrame(mono, kL3Mono128, kLen128);
  // The same eleven frames in mono don't end the scan. The reported rate is the mean over the
  // frames, (11 * 128000 + 320000) / 12 = 144000.
  AddFrame(mono, 0xFFFBE0C0, kLen320);
  Figures m = OpenFigures(mono);
  EXPECT_EQ(m.vbr, 1);
  EXPECT_EQ(m.channels, 1);
  EXPECT_EQ(m.bitRate, (11 * 128000 + 320000) / 12);

  // A second frame of another rate, no Xing or VBRI header: variable.
  Bytes two;
  AddFrame(two, kL3Stereo128, kLen128);
  for (int i = 0; i < 6; ++i)
    AddFrame(two, kL3Stereo320, kLen320);
  EXPECT_EQ(OpenFigures(two).vbr, 1);
}

TEST_F(MadeFiles, FirstFrame) {
  // A tag whose size points at a valid header needs no run of five frames.
  Bytes tagged = ID3v2Header(20);
  // Ten header bytes and a size of 20 put the first frame at offset 30, exactly where the tag says
  // the audio begins.
  tagged.resize(30, 0);
  AddFrame(tagged, kL3Stereo128, kLen128);
  // The filler holds no 0xFF and so no second sync word: this single frame is all the audio there
  // is.
  tagged.resize(tagged.size() + 3000, 0x55);
  EXPECT_EQ(OpenFigures(tagged).open, S_OK);

  // Without the tag's word, a lone frame amid junk is not a stream.
  Bytes lone(30, 0);
  AddFrame(lone, kL3Stereo128, kLen128);
  lone.resize(lone.size() + 3000, 0x55);
  EXPECT_EQ(OpenFigures(lone).open, E_FAIL);

  // Junk with stray sync bytes ahead of the real stream is skipped.
  Bytes junk{0xFF, 0xFB, 0x90, 0x00, 0xFF, 0xFF, 0x12};
  for (int i = 0; i < 8; ++i)
    AddFrame(junk, kL3Stereo128, kLen128);
  Figures j = OpenFigures(junk);
  EXPECT_EQ(j.open, S_OK);
  EXPECT_DOUBLE_EQ(j.duration, (junk.size() - 7) * 8.0 / 128000);
}

TEST_F(MadeFiles, OtherLayersAndBrokenFiles) {
  Bytes layer2;
  // The header differs from that of Layer III in its layer bits. The file opens, but it is not
  // reported as MP3 and has neither length nor rate.
  for (int i = 0; i < 8; ++i)
    AddFrame(layer2, 0xFFFD8000, 417);
  Figures l2 = OpenFigures(layer2);
  EXPECT_EQ(l2.open, S_OK);
  EXPECT_EQ(l2.mp3, 0);
  EXPECT_EQ(l2.duration, 0);
  EXPECT_EQ(l2.bitRate, 0);

  EXPECT_EQ(OpenFigures({}).open, E_FAIL);
  // A sync pattern begins at almost every byte here, but no valid header follows, so the search
  // has to come to an end without a stream.
  EXPECT_EQ(OpenFigures(Bytes(5000, 0xFF)).open, E_FAIL);
  ParserRef p;
  EXPECT_EQ(p->Open(dir.file("missing.mp3").c_str()), E_FAIL);

  // A tag that claims far more than the file holds.
  Bytes liar = ID3v2Header(0x0FFFFFFF);
  for (int i = 0; i < 8; ++i)
    AddFrame(liar, kL3Stereo128, kLen128);
  Figures f = OpenFigures(liar);
  EXPECT_EQ(f.open, S_OK);
  EXPECT_EQ(f.bitRate, 128000);
}

// An ID3v2.3 text frame of Latin-1 text.
Bytes TextFrame(const char* id, const std::string& text) {
  Bytes f(10, 0);
  std::memcpy(f.data(), id, 4);
  // The size includes the encoding byte in front of the text, so "Two" is stored as 4. In version
  // 2.3 this is a plain 32-bit number, unlike the size in the tag header. The two flag bytes stay
  // zero.
  PutBE(f, 4, static_cast<std::uint32_t>(text.size() + 1), 4);
  f.push_back(0);
  f.insert(f.end(), text.begin(), text.end());
  return f;
}

Bytes TagOf(const std::vector<Bytes>& frames) {
  // The frames are gathered first, because the header in front needs their total size.
  Bytes body;
  for (const Bytes& f : frames)
    body.insert(body.end(), f.begin(), f.end());
  Bytes tag = ID3v2Header(static_cast<std::uint32_t>(body.size()));
  tag.insert(tag.end(), body.begin(), body.end());
  return tag;
}

// The 128-byte tag at a file's end: title, artist, album, year, comment, track, genre.
Bytes Version1Tag(const std::string& title, const std::string& album, int track) {
  // Fields have fixed places and are filled up with zeros. Title and album have 30 bytes each, so
  // longer texts would run into the next field. Byte 125 stays zero, which marks the byte behind
  // it as a track number, and 255 means no genre.
  Bytes t(128, 0);
  std::memcpy(t.data(), "TAG", 3);
  std::memcpy(t.data() + 3, title.data(), title.size());
  std::memcpy(t.data() + 63, album.data(), album.size());
  t[126] = static_cast<std::uint8_t>(track);
  t[127] = 255;
  return t;
}

Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The head of a file is read once, and only files with an MPEG stream reach the tag library:
// whatever the tags, the figures and the tags come out as the file holds them, and a parser
// that opens one file after another keeps nothing of the last one.
TEST_F(MadeFiles, TagsAndFiguresWhateverTheHeadHolds) {
  Bytes stream;
  for (int i = 0; i < 20; ++i)
    AddFrame(stream, kL3Stereo128, kLen128);
  const Bytes v2 = TagOf({TextFrame("TIT2", "Two"), TextFrame("TALB", "Album Two"), TextFrame("TRCK", "4/9")});
  const Bytes v1 = Version1Tag("One", "Album One", 7);
  // A tag larger than the first block read from the file.
  const Bytes big = TagOf({TextFrame("TIT2", "Big"), TextFrame("TXXX", std::string(140000, 'p'))});
  std::string wav = dir.file("real.wav");
  fixtures::WriteWav(wav, 8000, 1, 800);
  const Bytes wave = fixtures::ReadAll(wav);
  // A long stream whose trailing tag is read apart from the head and straddles two blocks.
  Bytes longStream;
  for (int i = 0; i < 1000; ++i)
    AddFrame(longStream, kL3Stereo128, kLen128);
  // Pads the stream so that with the tag it ends 64 bytes past a multiple of 16384, which puts
  // half of the tag on either side of the boundary. Here 417000 bytes grow by 8920. Adding 16384
  // before the subtraction keeps the unsigned value from wrapping. With the 58-byte tag in front,
  // the boundary still falls inside the trailing one.
  longStream.resize(longStream.size() + (16384 + 64 - (longStream.size() + v1.size()) % 16384) % 16384, 0);
  Bytes cutStream = Joined({v2, stream});
  // Keeps six whole frames and 200 bytes of the seventh, so the stream ends in the middle of a
  // frame.
  cutStream.resize(v2.size() + 6 * kLen128 + 200);

  struct Case {
    const char* name;
    Bytes bytes;
    HRESULT open;
    std::size_t firstFrame;
    std::string title, album, track;
  };
  // The order matters, as one parser opens them all: files with empty or missing tags come after
  // tagged ones, and a value left over from before would show. When both tags are present the
  // ID3v2 text wins. The 25-byte case still holds a complete title frame, but no tag is reported
  // when Open fails.
  const Case cases[] = {
      {"ID3v2 tag", Joined({v2, stream}), S_OK, v2.size(), "Two", "Album Two", "4/9"},
      {"ID3v1 tag only", Joined({stream, v1}), S_OK, 0, "One", "Album One", "7"},
      {"both tags", Joined({v2, stream, v1}), S_OK, v2.size(), "Two", "Album Two", "4/9"},
      {"ID3v1 tag behind a long stream", Joined({v2, longStream, v1}), S_OK, v2.size(), "Two", "Album Two", "4/9"},
      {"only ID3v1 behind a long stream", Joined({longStream, v1}), S_OK, 0, "One", "Album One", "7"},
      {"no tag", stream, S_OK, 0, "", "", ""},
      {"a tag larger than the first read", Joined({big, stream}), S_OK, big.size(), "Big", "", ""},
      {"WAV named .mp3", wave, E_FAIL, 0, "", "", ""},
      {"tag then no audio", Joined({v2, Bytes(3000, 0x55)}), E_FAIL, 0, "", "", ""},
      {"cut inside the tag", Bytes(v2.begin(), v2.begin() + 25), E_FAIL, 0, "", "", ""},
      {"cut inside the stream", cutStream, S_OK, v2.size(), "Two", "Album Two", "4/9"},
  };
  ParserRef p;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Write(c.bytes);
    ASSERT_EQ(p->Open(file.c_str()), c.open);
    std::string title, album, track;
    p->GetTag("Title", title);
    p->GetTag("Album", album);
    p->GetTag("TrackNumber", track);
    EXPECT_EQ(title, c.title);
    EXPECT_EQ(album, c.album);
    EXPECT_EQ(track, c.track);
    int mp3 = 0, vbr = -1, channels = 0;
    double duration = 0, bitRate = 0;
    p->IsMP3(&mp3);
    p->IsVBR(&vbr);
    p->GetChannels(&channels);
    p->GetDuration(&duration);
    p->GetBitRate(&bitRate);
    // After a failed Open the length must be zero and the decoder must refuse to start, even
    // though the file before may have opened well.
    if (c.open != S_OK) {
      EXPECT_EQ(duration, 0);
      EXPECT_EQ(p->OpenDecoder(), E_FAIL);
      continue;
    }
    EXPECT_EQ(mp3, 1);
    EXPECT_EQ(vbr, 0);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(bitRate, 128000);
    // The audio runs from the first frame to the file's end, a trailing tag included.
    EXPECT_DOUBLE_EQ(duration, static_cast<double>(c.bytes.size() - c.firstFrame) * 8.0 / 128000);
  }
}

TEST_F(MadeFiles, TagsAreNotWrittenWhileDecoding) {
  if (!fixtures::HaveProgram("lame"))
    GTEST_SKIP() << "lame is not installed";
  std::string file = dir.file("d.mp3");
  ASSERT_TRUE(fixtures::MakeMp3(file, 44100, 2, 44100, {"-b", "128"}));
  auto before = fixtures::ReadAll(file);
  ParserRef p;
  ASSERT_EQ(p->Open(file.c_str()), S_OK);
  ASSERT_EQ(p->OpenDecoder(), S_OK);
  ASSERT_EQ(p->SetTag("Title", "Changed"), S_OK);
  // Reports success although the file must not change while the decoder has it open. The new title
  // is kept, and the same call after CloseDecoder writes it without a second SetTag.
  EXPECT_EQ(p->UpdateTags(), S_OK);
  EXPECT_EQ(fixtures::ReadAll(file), before);
  p->CloseDecoder();
  EXPECT_EQ(p->UpdateTags(), S_OK);
  EXPECT_NE(fixtures::ReadAll(file), before);
}

}  // namespace

namespace {

// Each letter adds six bits at the low end, and once eight are waiting the oldest eight go out as
// a byte. "AQ==" gives twelve bits: one byte with the value 1, and four left-over bits that are
// dropped. Bits already used are shifted out at the top or cut off by the cast.
std::vector<std::uint8_t> FromBase64(const std::string& text) {
  std::vector<std::uint8_t> out;
  std::uint32_t bits = 0;
  int have = 0;
  for (char c : text) {
    int v = c >= 'A' && c <= 'Z' ? c - 'A' : c >= 'a' && c <= 'z' ? c - 'a' + 26 : c >= '0' && c <= '9' ? c - '0' + 52
          : c == '+' ? 62 : c == '/' ? 63 : -1;
    // Padding signs and line breaks are passed over, so they need not be removed beforehand.
    if (v < 0)
      continue;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    have += 6;
    if (have >= 8) {
      have -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> have));
    }
  }
  return out;
}

// Files the fuzz target found to break id3lib: a UTF-16 description without a byte-order
// mark, a frame running past its tag with the compression bit set, and a second tag with a
// compressed frame behind the first. Each is read, decoded and retagged.
TEST(FuzzFindings, ReadDecodeAndRetag) {
  const char* kFiles[] = {
    "SUQzAwAAAAAAPFRJVDIAAAAGAEAAVGl0bGVUWFhYAAAAEwAAAVNpbnRvMCBXWFhEMTAwMDAwMFRDT04AAAAFAAAAKDE3Kf/7kAAAZQAAAAAAUgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAEAAAnOxctssf/DYAAAAAOgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==",
    "SUQzAwAAAAAAPFRJVwAAAAA8APf/VEB0bGVUWFhYAAAsABMBAGAgAApqeXIgSUQAMDEwMDAwMDBUxENPTQAAAAUAAAIoMTcp//uQAAAAAAAAAAAAAAAAAAA=",
    "SUQzAwAAAAAAPFRJVDIAAAAGAAAAVGl0bGVUWFhYAAAAExkAAAAAAMwAciBJRAAwMXgwMLAwMFRDT04AAAAFAAAAKDE3KUlEMwMAAAAAABpUSVQyAAAAEACHAAAAAQAA//uQAAAAVFhYWAAAABMAAABTaW5LTQAAAAUAAAAoMTcpCQEAAAAAAAARWGluZwAAqAAAAAAAAAAJAAAAAAAAAJ8AAIwAAAA=",
  };
  fixtures::TempDir dir;
  int n = 0;
  for (const char* encoded : kFiles) {
    std::string file = dir.file("found" + std::to_string(++n) + ".mp3");
    auto bytes = FromBase64(encoded);
    // Eight regular frames behind the damaged data give Open a stream to find, so that the tags
    // are read at all.
    for (int i = 0; i < 8; ++i)
      AddFrame(bytes, kL3Stereo128, kLen128);
    fixtures::WriteAll(file, bytes);
    ParserRef p;
    ASSERT_EQ(p->Open(file.c_str()), S_OK) << n;
    std::vector<std::string> names;
    p->ListTags(names);
    // The values are not compared, since damaged frames have no right answer; reading each listed
    // one to its end is the test.
    for (const auto& name : names) {
      std::string value;
      p->GetTag(name.c_str(), value);
    }
    // The decoder may refuse such a file. If it starts, a few blocks are enough, and it must be
    // closed again before the tags are written.
    if (p->OpenDecoder() == S_OK) {
      BYTE block[4608];
      for (int i = 0; i < 4; ++i) {
        int size = sizeof block;
        if (p->DecoderRead(block, &size) != S_OK)
          break;
      }
      p->CloseDecoder();
    }
    ASSERT_EQ(p->SetTag("Title", "Mended"), S_OK);
    EXPECT_EQ(p->UpdateTags(), S_OK) << n;
    // A second parser reads the title back from the file, so the check does not depend on what the
    // first one still holds in memory.
    ParserRef again;
    ASSERT_EQ(again->Open(file.c_str()), S_OK) << n;
    std::string title;
    again->GetTag("Title", title);
    EXPECT_EQ(title, "Mended") << n;
  }
}

}  // namespace
