/*
 * Works out an MPEG stream's layer, length, bit rate and channels from the first bytes of a file,
 * without decoding. AnalyseMPEGStream locates the first frame, then takes the figures from a Xing
 * header, failing that a VBRI header, and failing that from the frames themselves. Frame headers
 * are walked by computing each frame's length and parsing the four bytes that follow it. The
 * functions work on the caller's buffer and check its length before reading.
 */
#include "MP3ParseLib/MPEGAudio.h"

#include <cstring>

#include "Diag.h"

namespace {

// Bits per second by bit-rate index; index 0 (free format) and 15 are unusable.
constexpr int kBitRates[5][16] = {
  // MPEG-1 Layer I
  {0, 32000, 64000, 96000, 128000, 160000, 192000, 224000, 256000, 288000, 320000, 352000, 384000, 416000, 448000, 0},
  // MPEG-1 Layer II
  {0, 32000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 160000, 192000, 224000, 256000, 320000, 384000, 0},
  // MPEG-1 Layer III
  {0, 32000, 40000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 160000, 192000, 224000, 256000, 320000, 0},
  // MPEG-2/2.5 Layer I
  {0, 32000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 144000, 160000, 176000, 192000, 224000, 256000, 0},
  // MPEG-2/2.5 Layers II and III
  {0, 8000, 16000, 24000, 32000, 40000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 144000, 160000, 0},
};

// Indexed by the raw version bits and rate bits of the header; parse refuses a header that lands
// on a 0.
constexpr int kSampleRates[4][4] = {
  {11025, 12000, 8000, 0},   // MPEG-2.5
  {0, 0, 0, 0},              // reserved
  {22050, 24000, 16000, 0},  // MPEG-2
  {44100, 48000, 32000, 0},  // MPEG-1
};

constexpr std::size_t kXingMinBytes = 120;
// The last field starts at byte 60 of the frame and takes two bytes.
constexpr std::size_t kVBRIBytes = 62;
constexpr int kScanFrames = 300;

std::uint16_t ReadBigEndian16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

}  // namespace

// Each byte is widened before the shift, so the top one cannot run into the sign bit of an int.
std::uint32_t ReadBigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The fields keep the raw bits: version 3 is MPEG-1, 2 MPEG-2, 0 MPEG-2.5; layer 3 is Layer I, 2
// is II, 1 is III. The word 0xFFFB9064 gives version 3, layer 1, 128000 bits per second and 44100
// Hz. Fields are filled even when the result is false.
bool MPEGFrameHeader::parse(std::uint32_t h) {
  word = h;
  version = static_cast<int>((h >> 19) & 3);
  layer = static_cast<int>((h >> 17) & 3);
  int bitIndex = static_cast<int>((h >> 12) & 15);
  int rateIndex = static_cast<int>((h >> 10) & 3);
  padding = static_cast<int>((h >> 9) & 1);
  channelMode = static_cast<int>((h >> 6) & 3);
  bitRate = 0;
  sampleRate = 0;
  // Any word from 0xFFE00000 up has the 11 sync bits set; version 1 and layer 0 are reserved.
  if (h < 0xFFE00000u || version == 1 || layer == 0)
    return false;
  int row;
  if (version == 3)
    row = layer == 3 ? 0 : (layer == 2 ? 1 : 2);
  else
    row = layer == 3 ? 3 : 4;
  bitRate = kBitRates[row][bitIndex];
  sampleRate = kSampleRates[version][rateIndex];
  return bitRate != 0 && sampleRate != 0;
}

int MPEGFrameHeader::samplesPerFrame() const {
  if (layer == 3)
    return 384;
  if (layer == 2)
    return 1152;
  return isMPEG1() ? 1152 : 576;
}

int MPEGFrameHeader::frameLength() const {
  if (sampleRate == 0)
    return 0;
  if (layer == 3)
    return (12 * bitRate / sampleRate + padding) * 4;
  if (layer == 2 || isMPEG1())
    return 144 * bitRate / sampleRate + padding;
  return 72 * bitRate / sampleRate + padding;
}

int MPEGFrameHeader::sideInfoSize() const {
  if (isMPEG1())
    return channels() == 2 ? 32 : 17;
  return channels() == 2 ? 17 : 9;
}

bool ReadFrameHeader(const std::uint8_t* buf, std::size_t len, std::size_t offset, MPEGFrameHeader& out) {
  // Testing the offset first keeps the unsigned subtraction from wrapping.
  if (offset > len || len - offset < 4)
    return false;
  return out.parse(ReadBigEndian32(buf + offset));
}

// A single valid header is enough at the hint, the place right behind a tag. Elsewhere five
// headers in a row are required, since sound or tag bytes can look like one by chance. The fifth
// frame needs only its header in the buffer.
long FindFirstFrame(const std::uint8_t* buf, std::size_t len, std::size_t hint) {
  MPEGFrameHeader h;
  if (hint != 0 && ReadFrameHeader(buf, len, hint, h))
    return static_cast<long>(hint);
  for (std::size_t start = 0; start < len; ++start) {
    if (buf[start] != 0xFF)
      continue;
    std::size_t at = start;
    int run = 0;
    while (run < 5 && ReadFrameHeader(buf, len, at, h)) {
      ++run;
      at += static_cast<std::size_t>(h.frameLength());
    }
    if (run == 5)
      return static_cast<long>(start);
  }
  return -1;
}

// The header follows the side information: 36 bytes into the frame for MPEG-1 stereo. Fields are
// present only when their flag is set, so each one moves the next; absent ones stay 0.
bool ReadXingHeader(const std::uint8_t* buf, std::size_t len, std::size_t frameOffset,
                    const MPEGFrameHeader& h, XingHeader& out) {
  std::size_t at = frameOffset + 4 + static_cast<std::size_t>(h.sideInfoSize());
  if (at > len || len - at < kXingMinBytes || std::memcmp(buf + at, "Xing", 4) != 0)
    return false;
  out = XingHeader{};
  out.flags = ReadBigEndian32(buf + at + 4);
  // The longest header (all fields) is exactly the 120 bytes checked above.
  std::size_t p = at + 8;
  if (out.flags & 1) {
    out.frames = ReadBigEndian32(buf + p);
    p += 4;
  }
  if (out.flags & 2) {
    out.bytes = ReadBigEndian32(buf + p);
    p += 4;
  }
  // The seek table's 100 bytes are skipped, not kept.
  if (out.flags & 4)
    p += 100;
  if (out.flags & 8)
    out.quality = ReadBigEndian32(buf + p);
  return true;
}

// Unlike the Xing header, this one sits at byte 36 whatever the channel mode.
bool ReadVBRIHeader(const std::uint8_t* buf, std::size_t len, std::size_t frameOffset, VBRIHeader& out) {
  if (frameOffset > len || len - frameOffset < kVBRIBytes)
    return false;
  const std::uint8_t* p = buf + frameOffset;
  if (std::memcmp(p + 36, "VBRI", 4) != 0)
    return false;
  out.version = ReadBigEndian16(p + 40);
  out.delay = ReadBigEndian16(p + 42);
  out.quality = ReadBigEndian16(p + 44);
  out.bytes = ReadBigEndian32(p + 46);
  out.frames = ReadBigEndian32(p + 50);
  out.tocEntries = ReadBigEndian16(p + 54);
  out.tocScale = ReadBigEndian16(p + 56);
  out.tocEntryBytes = ReadBigEndian16(p + 58);
  out.tocEntryFrames = ReadBigEndian16(p + 60);
  return true;
}

bool AnalyseMPEGStream(const std::uint8_t* buf, std::size_t len, std::size_t tagSize,
                       std::uint64_t fileLength, MPEGStreamFigures& out) {
  out = MPEGStreamFigures{};
  out.isLayer3 = 1;
  out.firstFrame = FindFirstFrame(buf, len, tagSize);
  if (out.firstFrame < 0)
    return false;
  std::size_t first = static_cast<std::size_t>(out.firstFrame);
  MPEGFrameHeader h;
  ReadFrameHeader(buf, len, first, h);
  // For another layer only the offset and the layer flag are filled in.
  if (!h.isLayer3()) {
    out.isLayer3 = 0;
    return true;
  }

  XingHeader xing;
  VBRIHeader vbri;
  if (ReadXingHeader(buf, len, first, h, xing)) {
    // The length is reported in whole seconds, but the rate uses the exact value: 10000 frames of
    // 1152 samples at 44100 Hz give 261 seconds, and 4100000 bytes give 125562. Below one second
    // both figures are 0.
    double length = static_cast<double>(h.samplesPerFrame()) * xing.frames / h.sampleRate;
    double whole = static_cast<double>(static_cast<std::uint64_t>(length));
    out.length = whole;
    out.bitRate = whole == 0 ? 0 : static_cast<double>(static_cast<std::uint64_t>(xing.bytes * 8.0 / length));
    out.channels = h.channels();
    out.vbr = 1;
    return true;
  }
  if (ReadVBRIHeader(buf, len, first, vbri)) {
    out.length = static_cast<double>(h.samplesPerFrame()) * vbri.frames / h.sampleRate;
    // A header that counts no frames gives no length to divide by.
    out.bitRate = out.length == 0 ? 0 : vbri.bytes * 8.0 / out.length;
    out.channels = h.channels();
    out.vbr = 1;
    return true;
  }

  std::uint64_t sum = 0;
  std::uint64_t count = 0;
  std::size_t at = first;
  MPEGFrameHeader f;
  for (int i = 0; i < kScanFrames && ReadFrameHeader(buf, len, at, f); ++i) {
    if (DebugOutputEnabled())
      CommentPrintf("BitRate = %d\n", f.bitRate);
    // One frame that differs from the first marks the stream as varying.
    if (f.bitRate != h.bitRate)
      out.vbr = 1;
    sum += static_cast<std::uint64_t>(f.bitRate);
    ++count;
    at += static_cast<std::size_t>(f.frameLength());
    // Eleven equal frames settle a stereo stream above 64000; low rates and mono are scanned
    // further.
    if (count == 11 && !out.vbr && sum / count > 64000 && h.channels() == 2)
      break;
  }
  if (count == 0)
    return false;
  // Parsed frames have a rate above 0, so the division below has a divisor.
  out.bitRate = static_cast<double>(sum / count);
  // The average is taken to hold for the rest of the file: 4000000 bytes at 128000 give 250
  // seconds.
  std::uint64_t audioBytes = fileLength > first ? fileLength - first : 0;
  out.length = audioBytes * 8.0 / out.bitRate;
  out.channels = h.channels();
  return true;
}
