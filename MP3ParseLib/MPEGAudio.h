// MPEG audio frame headers and the Xing and VBRI headers of a stream's first frame.
#pragma once

#include <cstddef>
#include <cstdint>

struct MPEGFrameHeader {
  std::uint32_t word = 0;
  int version = 0;   // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
  int layer = 0;     // 1 Layer III, 2 Layer II, 3 Layer I
  int bitRate = 0;   // bits per second
  int sampleRate = 0;
  int padding = 0;
  int channelMode = 0;

  // False when the word is not a usable frame header.
  bool parse(std::uint32_t h);
  bool isLayer3() const { return layer == 1; }
  bool isMPEG1() const { return version == 3; }
  int channels() const { return channelMode == 3 ? 1 : 2; }
  int samplesPerFrame() const;
  int frameLength() const;
  int sideInfoSize() const;
};

std::uint32_t ReadBigEndian32(const std::uint8_t* p);

// Header at offset, when four bytes are there and they form a valid header.
bool ReadFrameHeader(const std::uint8_t* buf, std::size_t len, std::size_t offset, MPEGFrameHeader& out);

// Offset of the first audio frame, or -1. hint: where an ID3v2 tag says the audio starts.
long FindFirstFrame(const std::uint8_t* buf, std::size_t len, std::size_t hint);

struct XingHeader {
  std::uint32_t flags = 0;
  std::uint32_t frames = 0;
  std::uint32_t bytes = 0;
  std::uint32_t quality = 0;
};
bool ReadXingHeader(const std::uint8_t* buf, std::size_t len, std::size_t frameOffset,
                    const MPEGFrameHeader& h, XingHeader& out);

struct VBRIHeader {
  int version = 0;
  int delay = 0;
  int quality = 0;
  std::uint32_t bytes = 0;
  std::uint32_t frames = 0;
  int tocEntries = 0;
  int tocScale = 0;
  int tocEntryBytes = 0;
  int tocEntryFrames = 0;
};
bool ReadVBRIHeader(const std::uint8_t* buf, std::size_t len, std::size_t frameOffset, VBRIHeader& out);

// The stream's figures worked out from its first block, without decoding.
struct MPEGStreamFigures {
  long firstFrame = -1;
  int isLayer3 = 0;
  int vbr = 0;
  int channels = 0;
  double bitRate = 0;  // bits per second
  double length = 0;   // seconds
};

// fileLength is the whole file's size; buf holds the file from its start. false when no
// first frame was found or no frame could be counted.
bool AnalyseMPEGStream(const std::uint8_t* buf, std::size_t len, std::size_t tagSize,
                       std::uint64_t fileLength, MPEGStreamFigures& out);
