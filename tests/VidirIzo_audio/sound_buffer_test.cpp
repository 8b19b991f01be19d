/*
 * Checks CSoundBufferCirc, a ring of bytes sized from a wave format and a length in milliseconds,
 * and the helpers for seeking and for turning seconds into bytes and back. Write adds bytes, Read
 * takes them out and Peek leaves them in; asking for more than the free or used bytes fails. The
 * stream info that comes with a buffer carries running counters, which Reset clears and HasData
 * consults. Several tests use tiny rings, so that wrapping is easy to trace.
 */
#include "VidirIzo/SoundBufferCirc.h"
#include "TraceCapture.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {
AudioStreamInfo Info(WAVEFORMATEX f, const char* source = "wav,x.wav") {
  AudioStreamInfo info;
  info.source = source;
  info.format = f;
  return info;
}

// Takes over the reference that Create returns and releases it when the test ends, also when an
// ASSERT returns early. A null pointer is allowed, for a refused Create.
struct BufferRef {
  explicit BufferRef(CSoundBufferCirc* b) : p(b) {}
  ~BufferRef() { if (p) p->Release(); }
  CSoundBufferCirc* operator->() { return p; }
  CSoundBufferCirc* p;
};
}  // namespace

TEST(SoundBufferCirc, CapacityFollowsFormatAndRefusesBadFormats) {
  BufferRef cd(CSoundBufferCirc::Create(Info(MakePcmFormat(44100, 16, 2)), 10000));
  ASSERT_TRUE(cd.p);
  // 44100 frames of 4 bytes are 176400 bytes a second, and 10000 ms hold ten of those.
  EXPECT_EQ(cd->GetSize(), 10 * 176400);
  EXPECT_EQ(cd->GetFree(), 10 * 176400);

  TraceCapture traces;
  WAVEFORMATEX noSize = MakePcmFormat(44100, 16, 2);
  noSize.cbSize = 0;
  EXPECT_EQ(CSoundBufferCirc::Create(Info(noSize), 10000), nullptr);
  WAVEFORMATEX noRate = MakePcmFormat(44100, 16, 2);
  noRate.nAvgBytesPerSec = 0;
  EXPECT_EQ(CSoundBufferCirc::Create(Info(noRate), 10000), nullptr);
  EXPECT_TRUE(traces.Contains("Attempt to create a SoundBufferCirc with invalid format information\n"));
}

TEST(SoundBufferCirc, WriteWrapsAroundAndOverflowChangesNothing) {
  // 1000 bytes per second, 100 ms -> 100-byte ring.
  WAVEFORMATEX f = MakePcmFormat(500, 16, 1);
  BufferRef b(CSoundBufferCirc::Create(Info(f), 100));
  ASSERT_TRUE(b.p);
  ASSERT_EQ(b->GetSize(), 100);
  std::vector<BYTE> data(100);
  // Values 1 to 100, with no zero among them, so the silence written later cannot pass for data.
  std::iota(data.begin(), data.end(), BYTE{1});
  ASSERT_EQ(b->Write(data.data(), 60), S_OK);
  std::vector<BYTE> out(60);
  ASSERT_EQ(b->Read(out.data(), 60), S_OK);
  EXPECT_EQ(out, std::vector<BYTE>(data.begin(), data.begin() + 60));
  // Exactly the free space, across the storage's end.
  ASSERT_EQ(b->Write(data.data(), 100), S_OK);
  EXPECT_EQ(b->GetFree(), 0);
  EXPECT_EQ(b->Write(data.data(), 1), E_FAIL);
  EXPECT_EQ(b->GetUsed(), 100);
  // A running total, 60 + 100: reading does not lower it, and the refused byte is not counted.
  EXPECT_EQ(b->GetStreamInfo()->written, 160);
  std::vector<BYTE> all(100);
  ASSERT_EQ(b->Peek(all.data(), 100), S_OK);
  EXPECT_EQ(all, data);
  EXPECT_EQ(b->Peek(all.data(), 101), E_FAIL);
  EXPECT_EQ(b->Peek(nullptr, 1), E_FAIL);
  // Discard without copying, then silence.
  ASSERT_EQ(b->Read(nullptr, 30), S_OK);
  EXPECT_EQ(b->GetUsed(), 70);
  EXPECT_EQ(b->Read(nullptr, 71), E_FAIL);
  ASSERT_EQ(b->Write(nullptr, 30), S_OK);
  std::vector<BYTE> rest(100);
  ASSERT_EQ(b->Read(rest.data(), 100), S_OK);
  // The 30 discarded bytes were the values 1 to 30, so the rest starts at data[30]; the last 30
  // bytes are the silence.
  EXPECT_TRUE(std::equal(rest.begin(), rest.begin() + 70, data.begin() + 30));
  EXPECT_TRUE(std::all_of(rest.begin() + 70, rest.end(), [](BYTE v) { return v == 0; }));
}

TEST(SoundBufferCirc, AttenuateDividesSamplesByThreeTowardZero) {
  WAVEFORMATEX f = MakePcmFormat(8000, 16, 1);
  BufferRef b(CSoundBufferCirc::Create(Info(f), 1000));
  const int16_t in[] = {-32768, 5, -5, 32767, 0, 3};
  ASSERT_EQ(b->Write(in, sizeof in), S_OK);
  ASSERT_EQ(b->Attenuate(), S_OK);
  int16_t out[6];
  ASSERT_EQ(b->Read(out, sizeof out), S_OK);
  // The fraction is dropped toward zero: -32768 / 3 is -10922.67 and gives -10922, where rounding
  // down would give -10923.
  const int16_t want[] = {-10922, 1, -1, 10922, 0, 1};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], want[i]) << i;
}

TEST(SoundBufferCirc, AttenuateHandlesASampleSplitAtTheStorageEnd) {
  // 5-byte ring: a sample straddles the end after a 3-byte offset.
  WAVEFORMATEX f = MakePcmFormat(25, 16, 1);
  // 50 bytes a second for 100 ms give the 5-byte ring.
  f.nAvgBytesPerSec = 50;
  BufferRef b(CSoundBufferCirc::Create(Info(f), 100));
  ASSERT_EQ(b->GetSize(), 5);
  ASSERT_EQ(b->Write("abc", 3), S_OK);
  ASSERT_EQ(b->Read(nullptr, 3), S_OK);
  const int16_t in[] = {-30000, 300};
  ASSERT_EQ(b->Write(in, 4), S_OK);
  ASSERT_EQ(b->Attenuate(), S_OK);
  int16_t out[2];
  ASSERT_EQ(b->Read(out, 4), S_OK);
  EXPECT_EQ(out[0], -10000);
  EXPECT_EQ(out[1], 100);
}

TEST(SoundBufferCirc, ResetClearsCountersButKeepsSourceAndFormat) {
  WAVEFORMATEX f = MakePcmFormat(44100, 16, 2);
  BufferRef b(CSoundBufferCirc::Create(Info(f, "wav,a.wav"), 1000));
  ASSERT_EQ(b->Write(nullptr, 400), S_OK);
  auto* info = b->GetStreamInfo();
  info->base = 5;
  info->consumed = 6;
  info->inDevice = 7;
  info->admitted = 1;
  b->SetEnded();
  EXPECT_TRUE(b->HasData());
  ASSERT_EQ(b->Reset(), S_OK);
  EXPECT_FALSE(b->IsEnded());
  EXPECT_EQ(b->GetUsed(), 0);
  EXPECT_FALSE(b->HasData());
  // The pointer fetched before the reset is still used here: Reset clears the counters in place.
  EXPECT_EQ(info->base + info->written + info->inDevice + info->consumed + info->admitted, 0);
  EXPECT_EQ(info->source, "wav,a.wav");
  EXPECT_TRUE(SameWaveFormat(info->format, f));
  info->inDevice = 4;
  EXPECT_TRUE(b->HasData());  // data still in the device counts
}

TEST(SoundBufferCirc, TransferMovesInPiecesAndReportsShortfall) {
  WAVEFORMATEX f = MakePcmFormat(44100, 16, 2);
  BufferRef from(CSoundBufferCirc::Create(Info(f), 1000));
  BufferRef to(CSoundBufferCirc::Create(Info(f), 1000));
  std::vector<BYTE> data(50000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 7);
  ASSERT_EQ(from->Write(data.data(), 50000), S_OK);
  EXPECT_EQ(to->TransferFrom(from.p, 40000), S_OK);
  EXPECT_EQ(to->GetUsed(), 40000);
  // Only 10000 bytes are left to move.
  ASSERT_EQ(to->Read(nullptr, 10000), S_OK);
  // The call fails but still moves the 10000 bytes there are: 30000 + 10000 make 40000 in the
  // target, starting with the source's byte 10000.
  EXPECT_EQ(to->TransferFrom(from.p, 20000), E_FAIL);
  EXPECT_EQ(from->GetUsed(), 0);
  std::vector<BYTE> got(to->GetUsed());
  ASSERT_EQ(to->Read(got.data(), got.size()), S_OK);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin() + 10000));
}

TEST(SoundBufferCirc, DumpListsSizeUseAndEnd) {
  WAVEFORMATEX f = MakePcmFormat(500, 16, 1);
  BufferRef b(CSoundBufferCirc::Create(Info(f), 100));
  ASSERT_EQ(b->Write(nullptr, 25), S_OK);
  b->SetEnded();
  std::string dump;
  b->Dump(dump);
  EXPECT_EQ(dump, "CSoundBufferCirc\nSize = 100\nUsed = 25(25%)\nBuffer is Ended\n");
}

TEST(AudioPipeline, SeekRule) {
  struct Case { double target, length; bool ok; double want; bool front; };
  // A target of 100000 lands 3 s before the end: 197 of 200, and 0 where the length is only 2. The
  // exact length is accepted, 201 is not. Of these cases, only the target below zero sets front.
  const Case cases[] = {
      {0.3, 200, true, 0, false},   {100000, 200, true, 197, false}, {100000, 2, true, 0, false},
      {-1, 200, false, 0, true},    {201, 200, false, 0, false},      {50, 200, true, 50, false},
      {200, 200, true, 200, false},
  };
  for (const auto& c : cases) {
    double t = c.target;
    bool front = false;
    EXPECT_EQ(ApplySeekRule(t, c.length, &front), c.ok) << c.target;
    // The call rewrites t, which is compared only on success.
    if (c.ok) {
      EXPECT_DOUBLE_EQ(t, c.want) << c.target;
    }
    EXPECT_EQ(front, c.front) << c.target;
  }
  WAVEFORMATEX f = MakePcmFormat(44100, 16, 2);
  EXPECT_EQ(SecondsToBytes(f, 62.4), 11007360);
  // 529199 bytes are one short of 3 s, and only whole seconds count.
  EXPECT_EQ(BytesToSeconds(f, 176400 * 2 + 176399), 2);
}
