/*
 * Converts WAV files through CSave2WAV and CSave2MP3 and inspects the bytes written, with soxi and
 * mpg123 as outside judges. Most conversions go through Rip, which joins a producer and a consumer
 * in a CAudioGraphPCA and runs it to the end. One test instead drives a writer by hand through
 * NewStream, Write, Update and SetEnded to show when data leaves the buffer. The others check that
 * a refused target or a failed write leaves no file behind.
 */
#include "VidirIzo/AudioGraphPCA.h"
#include "VidirIzo/AudioGraphRunner.h"
#include "VidirIzo/AudioStrings.h"
#include "VidirIzo/FileWriters.h"
#include "AudioTestUtil.h"
#include "TraceCapture.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <csignal>

using namespace audiotest;

namespace {
// Returns 0 on success and a different negative number for each stage: -10 for the source, -11 for
// the target, -12 for the graph and -3 for the run itself. Tests rely on this to tell a failed
// conversion from one that never started.
int Rip(const std::string& source, const std::string& target) {
  IAudioProducer* producer = CreateAudioProducer(source);
  if (!producer) return -10;
  WAVEFORMATEX f{};
  producer->GetFormat(&f);
  IAudioConsumer* consumer = CreateAudioConsumer(target, f);
  if (!consumer) {
    producer->Release();
    return -11;
  }
  IAudioGraph* graph = CAudioGraphPCA::Create(producer, consumer);
  // The graph goes on using both objects after these releases, so it holds its own references.
  // Releasing before the null check also covers the case where no graph was made.
  producer->Release();
  consumer->Release();
  if (!graph) return -12;
  const int r = SUCCEEDED(AudioGraphRunner::RunToEnd(graph, 100000)) ? 0 : -3;
  graph->Release();
  return r;
}

// The top byte is widened before its shift, because 0x80 or more shifted by 24 would not fit a
// signed int. The caller makes sure that four bytes exist at the offset.
uint32_t LE32(const std::vector<BYTE>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
}  // namespace

TEST(Save2WAV, WritesThePartsHeaderAndSoxReadsIt) {
  TempDir dir;
  const WAVEFORMATEX f = MakePcmFormat(44100, 16, 2);
  const auto pcm = TestSignal(f, 3.0);
  WriteWav(dir / "in.wav", f, pcm);
  std::string src, dst;
  ASSERT_EQ(Rip(MakeWAVFileSource(src, (dir / "in.wav").c_str()), MakeWAVFileTarget(dst, (dir / "out.wav").c_str())), 0);
  const auto out = ReadFile(dir / "out.wav");
  // The header takes 46 bytes: 12 for RIFF and WAVE, 8 + 18 for the fmt chunk and 8 for the data
  // chunk header. One second is 44100 frames of 4 bytes, or 176400.
  ASSERT_EQ(out.size(), 46u + 3 * 176400);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 4), "RIFF");
  EXPECT_EQ(LE32(out, 4), out.size() - 8);
  EXPECT_EQ(std::string(out.begin() + 8, out.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(LE32(out, 16), 18u);
  // The fmt chunk body starts at offset 20 and is the 18-byte WAVEFORMATEX itself, including
  // cbSize, which the next check reads at offset 36.
  EXPECT_EQ(0, std::memcmp(out.data() + 20, &f, 18));
  EXPECT_EQ(out[36] | (out[37] << 8), 18);
  EXPECT_EQ(std::string(out.begin() + 38, out.begin() + 42), "data");
  EXPECT_EQ(LE32(out, 42), 3u * 176400);
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), out.begin() + 46));

  std::string info;
  ASSERT_EQ(RunProgram({"soxi", dir / "out.wav"}, &info), 0) << info;
  EXPECT_NE(info.find("Channels       : 2"), std::string::npos) << info;
  EXPECT_NE(info.find("Sample Rate    : 44100"), std::string::npos) << info;
  EXPECT_NE(info.find("00:00:03.00 = 132300 samples"), std::string::npos) << info;
}

TEST(Save2WAV, SmallStreamIsWrittenOnlyOnceEnded) {
  TempDir dir;
  const WAVEFORMATEX f = MakePcmFormat(8000, 16, 1);
  std::string t;
  CSave2WAV* w = CSave2WAV::Create(MakeWAVFileTarget(t, (dir / "s.wav").c_str()), f);
  ASSERT_NE(w, nullptr);
  AudioStreamInfo info;
  info.format = f;
  ISoundBuffer* b = nullptr;
  ASSERT_EQ(w->NewStream(&info, &b), S_OK);
  ISoundBuffer* second = nullptr;
  // The writer takes one stream at a time; a second is refused while the first is open.
  EXPECT_EQ(w->NewStream(&info, &second), E_FAIL);
  ASSERT_EQ(b->Write(nullptr, 1000), S_OK);
  EXPECT_EQ(w->NeedsUpdate(), 0);
  // 1000 bytes are too few to be written while the stream may still grow: Update returns 1 and the
  // buffer keeps them.
  EXPECT_EQ(w->Update(), 1);
  EXPECT_EQ(b->GetUsed(), 1000);
  b->SetEnded();
  EXPECT_EQ(w->NeedsUpdate(), 1);
  // Once the stream is ended the same 1000 bytes are written out, and Update returns 0 to say that
  // it is done.
  EXPECT_EQ(w->Update(), 0);
  EXPECT_TRUE(w->Finished());
  EXPECT_EQ(b->GetStreamInfo()->consumed, 1000);
  std::string dump;
  w->Dump(dump);
  // rfind with position 0 can match only at the start, so this tests the beginning of the dump and
  // prints the rest on failure.
  EXPECT_EQ(dump.rfind("CSave2WAV\nCSave2WAV::PCMBuffer\nCSoundBufferCirc\n", 0), 0u) << dump;
  w->ReleaseStream(b);
  b->Release();
  dump.clear();
  w->Dump(dump);
  EXPECT_EQ(dump, "CSave2WAV\nCSave2WAV::PCMBuffer = NULL\n");
  // Release the writer before measuring the file, so that the size is taken after it has let go of
  // it.
  w->Release();
  EXPECT_EQ(std::filesystem::file_size(dir / "s.wav"), 46u + 1000);
}

TEST(Save2WAV, UnwritableTargetLeavesNothing) {
  TempDir dir;
  TraceCapture traces;
  const WAVEFORMATEX f = MakePcmFormat(8000, 16, 1);
  // The parent folders do not exist, and the writer is expected to fail instead of making them.
  const std::string path = dir / "no/such/dir/x.wav";
  EXPECT_EQ(CSave2WAV::Create("wav," + path, f), nullptr);
  EXPECT_TRUE(traces.Contains("Unable to open " + path + " for writing.\n"));
  EXPECT_EQ(CSave2WAV::Create("wav", f), nullptr);
  WAVEFORMATEX noSize = f;
  // Everything but cbSize stays valid, so the refusal below can come from that field alone.
  noSize.cbSize = 0;
  EXPECT_EQ(CSave2WAV::Create("wav," + dir / "y.wav", noSize), nullptr);
}

TEST(Save2WAV, WriteFailureRemovesThePartialFile) {
  TempDir dir;
  const std::string path = dir / "big.wav";
  // A file-size limit makes the writes fail part way, as a full disk would.
  auto ripUnderLimit = [&] {
    // Going over the limit raises SIGXFSZ, which would end the process; ignored, it lets the write
    // return an error that the writer can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    const WAVEFORMATEX f = MakePcmFormat(44100, 16, 2);
    // The input has to be written before the limit is set, since its 2 s take 352800 bytes of
    // samples, more than the 200000 allowed.
    WriteWav(dir / "in.wav", f, TestSignal(f, 2.0));
    rlimit lim{200000, 200000};
    setrlimit(RLIMIT_FSIZE, &lim);
    const int r = Rip("wav," + dir / "in.wav", "wav," + path);
    std::fprintf(stderr, "rip %d exists %d\n", r, static_cast<int>(std::filesystem::exists(path)));
    // Success needs -3, a run that started and then failed, and no file left. std::exit does not
    // destroy the locals, so the folder stays for the parent test to remove.
    std::exit(r == -3 && !std::filesystem::exists(path) ? 0 : 1);
  };
  // EXPECT_EXIT runs the lambda in a child process, which keeps the size limit and the ignored
  // signal out of the other tests.
  EXPECT_EXIT(ripUnderLimit(), ::testing::ExitedWithCode(0), "");
}

TEST(Save2MP3, WritesTagAreaThenAnInfoFrameAndDecodesToTheRightLength) {
  TempDir dir;
  const WAVEFORMATEX f = MakePcmFormat(44100, 16, 2);
  WriteWav(dir / "in.wav", f, TestSignal(f, 3.0));
  std::string src, dst;
  for (int vbr : {0, 1}) {
    const std::string out = dir / ("out" + std::to_string(vbr) + ".mp3");
    ASSERT_EQ(Rip(MakeWAVFileSource(src, (dir / "in.wav").c_str()), MakeMP3FileTarget(dst, 2, 128000, vbr, out.c_str())), 0);
    const auto bytes = ReadFile(out);
    ASSERT_GT(bytes.size(), 2048u + 1000);
    // An ID3v2.3 header whose size is stored with 7 bits per byte: 15 * 128 + 118 = 2038. With the
    // 10 header bytes the tag area is 2048 bytes, so the first audio frame starts there.
    const BYTE header[10] = {'I', 'D', '3', 3, 0, 0, 0, 0, 15, 118};
    EXPECT_EQ(0, std::memcmp(bytes.data(), header, 10));
    EXPECT_TRUE(std::all_of(bytes.begin() + 10, bytes.begin() + 2048, [](BYTE b) { return b == 0; }));
    EXPECT_EQ(bytes[2048], 0xFF);
    // An MPEG frame starts with eleven set bits: the 0xFF before this and the top three bits here.
    EXPECT_EQ(bytes[2049] & 0xE0, 0xE0);
    // The first frame is the encoder's info frame, filled in after the encode.
    const std::string first(bytes.begin() + 2048, bytes.begin() + 2048 + 417);
    EXPECT_TRUE(first.find(vbr ? "Xing" : "Info") != std::string::npos) << vbr;
    // An outside decoder gives back exactly the 3 s that went in (the info frame carries the
    // encoder delay and padding).
    std::string log, info;
    const std::string decoded = out + ".wav";
    ASSERT_EQ(RunProgram({"mpg123", "-q", "-w", decoded, out}, &log), 0) << log;
    ASSERT_EQ(RunProgram({"soxi", decoded}, &info), 0) << info;
    EXPECT_NE(info.find("Sample Rate    : 44100"), std::string::npos) << info;
    EXPECT_NE(info.find("Channels       : 2"), std::string::npos) << info;
    EXPECT_NE(info.find("= 132300 samples"), std::string::npos) << info;
  }
}

TEST(Save2MP3, RefusesBadTargetsAndFormats) {
  TempDir dir;
  const WAVEFORMATEX f = MakePcmFormat(44100, 16, 2);
  // The string ends after the vbr field, so there is no file name to write to.
  EXPECT_EQ(CSave2MP3::Create("mp3,2,128000,0", f), nullptr);
  EXPECT_EQ(CSave2MP3::Create("wav,2,128000,0," + dir / "a.mp3", f), nullptr);
  // An encoder that cannot be made for the format leaves no file behind.
  const WAVEFORMATEX eightBit = MakePcmFormat(44100, 8, 2);
  EXPECT_EQ(CSave2MP3::Create("mp3,2,128000,0," + dir / "b.mp3", eightBit), nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir / "b.mp3"));
  CSave2MP3* w = CSave2MP3::Create("mp3,2,128000,1," + dir / "c.mp3", f);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->VbrQuality(), 100);
  w->Release();
}
