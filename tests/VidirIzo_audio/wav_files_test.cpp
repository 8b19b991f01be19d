/*
 * Checks how PCM wave files are opened, read and turned into an audio producer that feeds a
 * circular sound buffer. Each test writes its own files into a temporary folder, opens them
 * through the reader or through a "wav,<path>" source string, and compares the bytes that come out
 * with the signal that went in. Producers and buffers are reference counted, so a test that gets
 * one must release it before it ends. The expected numbers follow from the byte rate and block
 * size of the chosen format.
 */
#include "VidirIzo/AudioStrings.h"
#include "VidirIzo/FileProducers.h"
#include "VidirIzo/SoundBufferCirc.h"
#include "VidirIzo/WavReader.h"
#include "AudioTestUtil.h"
#include "TraceCapture.h"

#include <gtest/gtest.h>

using namespace audiotest;

namespace {
// The caller owns the returned buffer and must Release it. The default of 10000 ms outlasts the
// one-second files, so a test can read a whole file in without draining the buffer.
CSoundBufferCirc* BufferFor(const WAVEFORMATEX& f, long ms = 10000) {
  AudioStreamInfo info;
  info.source = "test";
  info.format = f;
  return CSoundBufferCirc::Create(info, ms);
}
}  // namespace

// Read returns the byte count it delivered, 0 at the end of the data, and -1 while no file is
// open, both before Open and after Close.
TEST(WavReader, ReadsDataInPiecesAndStopsAtItsEnd) {
  TempDir dir;
  const WAVEFORMATEX f = MakePcmFormat(22050, 16, 2);
  const auto pcm = TestSignal(f, 0.1);
  WriteWav(dir / "long-fmt.wav", f, pcm, 18);  // an 18-byte "fmt " chunk opens too
  CWavReader reader;
  EXPECT_EQ(reader.Read(nullptr, 10), -1);
  ASSERT_EQ(reader.Open((dir / "long-fmt.wav").c_str()), S_OK);
  WAVEFORMATEX got{};
  ASSERT_EQ(reader.GetFormat(&got), S_OK);
  EXPECT_TRUE(SameWaveFormat(got, f));
  std::vector<BYTE> out(pcm.size() + 100);
  EXPECT_EQ(reader.Read(out.data(), 1000), 1000);
  // The request is far larger than the space left in out, so this relies on Read cutting it down
  // to the data that remains: 8820 - 1000 = 7820 bytes.
  EXPECT_EQ(reader.Read(out.data() + 1000, 1000000), static_cast<long>(pcm.size() - 1000));
  // This read aims at the front of out, so a stray write at the end of the data would show up in
  // the comparison below.
  EXPECT_EQ(reader.Read(out.data(), 100), 0);
  out.resize(pcm.size());
  EXPECT_EQ(out, pcm);
  reader.Close();
  EXPECT_EQ(reader.Read(out.data(), 10), -1);
}

TEST(WavReader, RefusesBrokenFiles) {
  TempDir dir;
  const WAVEFORMATEX f = MakePcmFormat(8000, 16, 1);
  // No "data" chunk.
  std::vector<BYTE> noData = {'R', 'I', 'F', 'F', 28, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0};
  const BYTE* fb = reinterpret_cast<const BYTE*>(&f);
  // Only the first 16 bytes of the structure are copied, without cbSize, to match the chunk length
  // of 16 given above. The file is then 36 bytes long, and its RIFF size is 36 - 8 = 28.
  noData.insert(noData.end(), fb, fb + 16);
  std::ofstream(dir / "nodata.wav", std::ios::binary).write(reinterpret_cast<const char*>(noData.data()), noData.size());
  // Zero bytes per second, zero channels, a block size that does not fit.
  WAVEFORMATEX zeroRate = f;
  zeroRate.nAvgBytesPerSec = 0;
  WAVEFORMATEX noChannels = f;
  noChannels.nChannels = 0;
  WAVEFORMATEX badAlign = f;
  badAlign.nBlockAlign = 3;
  // The samples come from the intact format f, so the header field is the only thing wrong with
  // each file.
  WriteWav(dir / "zerorate.wav", zeroRate, TestSignal(f, 0.1));
  WriteWav(dir / "nochannels.wav", noChannels, TestSignal(f, 0.1));
  WriteWav(dir / "badalign.wav", badAlign, TestSignal(f, 0.1));
  std::ofstream(dir / "text.wav") << "not a wave file at all";
  for (const char* name : {"nodata.wav", "zerorate.wav", "nochannels.wav", "badalign.wav", "text.wav", "missing.wav"}) {
    CWavReader reader;
    EXPECT_EQ(reader.Open((dir / name).c_str()), E_FAIL) << name;
    EXPECT_FALSE(reader.IsOpen()) << name;
    std::string s;
    EXPECT_EQ(CWAVProducer::Create(MakeWAVFileSource(s, (dir / name).c_str())), nullptr) << name;
  }
}

TEST(WavReader, TruncatedFileGivesWhatItHolds) {
  TempDir dir;
  const WAVEFORMATEX f = MakePcmFormat(8000, 16, 1);
  const auto pcm = TestSignal(f, 0.5);
  WriteWav(dir / "a.wav", f, pcm);
  // 44 is the header: 12 bytes of RIFF, 24 of "fmt " and 8 of "data". The header still promises
  // 8000 bytes, but DataSize must report the 1000 that are left.
  std::filesystem::resize_file(dir / "a.wav", 44 + 1000);
  CWavReader reader;
  ASSERT_EQ(reader.Open((dir / "a.wav").c_str()), S_OK);
  EXPECT_EQ(reader.DataSize(), 1000u);
}

TEST(WAVProducer, OpensPcmSourcesOnly) {
  TempDir dir;
  const WAVEFORMATEX mono8 = MakePcmFormat(11025, 8, 1);
  WriteWav(dir / "m8.wav", mono8, TestSignal(mono8, 0.2));
  WAVEFORMATEX adpcm = MakePcmFormat(11025, 16, 1);
  adpcm.wFormatTag = 2;
  WriteWav(dir / "adpcm.wav", adpcm, TestSignal(MakePcmFormat(11025, 16, 1), 0.2));
  const std::string path = dir / "m8.wav";

  IAudioProducer* p = CWAVProducer::Create("wav," + path);
  ASSERT_NE(p, nullptr);
  WAVEFORMATEX got{};
  EXPECT_EQ(p->GetFormat(&got), S_OK);
  // 18 is the size of WAVEFORMATEX itself.
  EXPECT_EQ(got.cbSize, 18);
  EXPECT_EQ(got.nSamplesPerSec, 11025u);
  EXPECT_EQ(p->SetErrorCorrection(1), E_FAIL);
  p->Release();
  p = CWAVProducer::Create("WAV," + path);
  EXPECT_NE(p, nullptr);
  if (p) p->Release();
  EXPECT_EQ(CWAVProducer::Create("wav"), nullptr);
  EXPECT_EQ(CWAVProducer::Create("mp3," + path), nullptr);
  // The / binds tighter than the +, so the path is built first and the prefix is added to it.
  EXPECT_EQ(CWAVProducer::Create("wav," + dir / "adpcm.wav"), nullptr);
}

TEST(WAVProducer, SeeksWithinTheDataAndReportsWholeSeconds) {
  TempDir dir;
  const WAVEFORMATEX f = MakePcmFormat(8000, 16, 2);  // 32000 bytes per second
  const auto pcm = TestSignal(f, 4.0);
  WriteWav(dir / "a.wav", f, pcm);
  IAudioProducer* p = CWAVProducer::Create("wav," + dir / "a.wav");
  ASSERT_NE(p, nullptr);
  EXPECT_DOUBLE_EQ(p->GetLength(), 4.0);
  // The end itself is outside the seekable range: 0 up to but not including 4.0.
  EXPECT_EQ(p->Seek(4.0), E_FAIL);
  EXPECT_EQ(p->Seek(-0.1), E_FAIL);
  EXPECT_EQ(p->Seek(3.0), S_OK);
  EXPECT_DOUBLE_EQ(p->GetPosition(), 3.0);
  // A seek lands on a whole sample frame: the first bytes delivered are a frame of the file.
  ASSERT_EQ(p->Seek(2.7000313), S_OK);
  CSoundBufferCirc* buffer = BufferFor(f);
  ASSERT_EQ(p->ReadToBuffer(nullptr, buffer, 400), S_OK);
  std::vector<BYTE> got(400);
  ASSERT_EQ(buffer->Read(got.data(), 400), S_OK);
  // 2.7000313 s times 32000 is byte 86401, which is rounded down to the 4-byte frame at 86400.
  const size_t at = 86400;  // 2.7 s, frame aligned
  EXPECT_TRUE(std::equal(got.begin(), got.end(), pcm.begin() + at));
  // The position is now byte 86800, or 2.7125 s, and is reported with the fraction dropped.
  EXPECT_DOUBLE_EQ(p->GetPosition(), 2.0);
  buffer->Release();
  p->Release();
}

TEST(WAVProducer, ReadsUntilEndAndObeysHoldFlag) {
  TempDir dir;
  const WAVEFORMATEX f = MakePcmFormat(8000, 16, 1);
  const auto pcm = TestSignal(f, 1.0);
  WriteWav(dir / "a.wav", f, pcm);
  TraceCapture traces;
  IAudioProducer* p = CWAVProducer::Create("wav," + dir / "a.wav");
  ASSERT_NE(p, nullptr);
  CSoundBufferCirc* buffer = BufferFor(f);
  PumpArg stop{PUMP_STOP};
  // With PUMP_STOP both calls still succeed but must leave the buffer empty.
  EXPECT_EQ(p->ReadToBuffer(&stop, buffer, 0), S_OK);
  EXPECT_EQ(p->FillBuffer(&stop, buffer), S_OK);
  EXPECT_EQ(buffer->GetUsed(), 0);
  PumpArg run{PUMP_RUN};
  // Reaching the end of the file is not an error: ReadToBuffer keeps returning S_OK, and the
  // buffer's ended mark is what stops the loop. The limit on reads keeps a missing mark from
  // hanging the test.
  for (int reads = 0; !buffer->IsEnded(); ++reads) {
    ASSERT_LT(reads, 100000) << "the producer did not mark the buffer ended at the end of the file";
    ASSERT_EQ(p->ReadToBuffer(&run, buffer, 0), S_OK);
  }
  EXPECT_TRUE(traces.Contains("CWAVProducer> Reached EOF\n"));
  std::vector<BYTE> got(pcm.size());
  ASSERT_EQ(buffer->Read(got.data(), got.size()), S_OK);
  EXPECT_EQ(got, pcm);
  EXPECT_EQ(buffer->GetUsed(), 0);
  buffer->Release();
  p->Release();
}

TEST(WAVProducer, FillPrimesAnEighthSecondAttenuated) {
  TempDir dir;
  const WAVEFORMATEX f = MakePcmFormat(44100, 16, 2);
  const auto pcm = TestSignal(f, 1.0);
  WriteWav(dir / "a.wav", f, pcm);
  IAudioProducer* p = CWAVProducer::Create("wav," + dir / "a.wav");
  ASSERT_NE(p, nullptr);
  CSoundBufferCirc* buffer = BufferFor(f);
  ASSERT_EQ(p->FillBuffer(nullptr, buffer), S_OK);
  // An eighth of 176400 bytes per second is 22050, rounded down to whole 4-byte frames: 22048.
  ASSERT_EQ(buffer->GetUsed(), 22048);
  int16_t first = 0;
  ASSERT_EQ(buffer->Peek(&first, 2), S_OK);
  // The cast to int16_t comes before the division, so a negative sample keeps its sign and the
  // quotient is truncated toward zero.
  EXPECT_EQ(first, static_cast<int16_t>(pcm[0] | (pcm[1] << 8)) / 3);
  buffer->Release();
  p->Release();
}
