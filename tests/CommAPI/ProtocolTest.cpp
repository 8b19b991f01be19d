/*
 * Checks the radio protocol at byte level without a radio: values to and from their wire form, key
 * codes to messages, and the cutting of a byte stream into frames. A frame is a start byte, a code
 * and data, and its length depends on the start byte, the code and the firmware.
 */
#include <gtest/gtest.h>

#include <vector>

#include "CommAPI/RadioMessages.h"
#include "CommAPI/RadioProtocol.h"

using namespace radio;

namespace {

// One cutter takes all the bytes, so a frame may be spread over several Feed calls. Each finished
// frame is copied before the next byte goes in; an unfinished one at the end yields nothing.
std::vector<FrameCutter::Frame> Cut(const std::vector<std::uint8_t>& bytes, int firmware = kDefaultFirmware) {
  FrameCutter c;
  std::vector<FrameCutter::Frame> out;
  for (auto b : bytes)
    if (c.Feed(b, firmware)) out.push_back(c.frame());
  return out;
}

}  // namespace

TEST(Protocol, ClockHourRoundTripsEveryHour) {
  for (int h = 0; h < 24; ++h) EXPECT_EQ(DecodeClockHour(EncodeClockHour(h)), h) << h;
  // A 12-hour clock with bit 7 set before noon: midnight is 12 with the bit, 0x8C, noon is 0x0C,
  // and 13 becomes 1.
  EXPECT_EQ(EncodeClockHour(0), 0x8C);
  EXPECT_EQ(EncodeClockHour(12), 0x0C);
  EXPECT_EQ(EncodeClockHour(13), 0x01);
  EXPECT_EQ(EncodeClockHour(5), 0x85);
}

TEST(Protocol, AlarmHourRoundTripsEveryHour) {
  for (int h = 0; h < 24; ++h) EXPECT_EQ(DecodeAlarmHour(EncodeAlarmHour(h)), h) << h;
  // Unlike the clock, midnight is 0 here, with bit 7 set, and 0x8C means noon.
  EXPECT_EQ(EncodeAlarmHour(0), 0x80);
  EXPECT_EQ(EncodeAlarmHour(12), 0x8C);
}

TEST(Protocol, FrequencyWireForm) {
  // The bands scale in opposite directions: FM is divided by 10, AM is multiplied by 10.
  EXPECT_EQ(FreqToWire(kBandFM, 101100), 10110);  // 0x27 0x7E
  EXPECT_EQ(FreqToWire(kBandAM, 1000), 10000);    // 0x27 0x10
  EXPECT_EQ(FreqFromWire(kBandFM, 0x277E), 101100);
  EXPECT_EQ(FreqFromWire(kBandAM, 0x2710), 1000);
}

TEST(Protocol, PackedAlarmBytes) {
  EXPECT_EQ(PackAlarmSource(2, 3), 0x43);
  EXPECT_EQ(PackAlarmPresetBand(1, 0, 1), 0xB0);
  EXPECT_EQ(PackAlarmPresetBand(2, 1, 0), 0x40);
}

TEST(Protocol, SourceFromStatusByte) {
  struct { std::uint8_t status; int source; } cases[] = {
      {0x04, kAUX}, {0x2D, kFM}, {0x0C, kAM}, {0x00, kPCOnly}, {0x40, kCD}, {0x80, kWeb}, {0xC1, kFile}};
  for (auto& c : cases) EXPECT_EQ(SourceFromStatus(c.status), c.source) << int(c.status);
}

TEST(Protocol, SimulatedKeysAboveFirmware708) {
  // From 709 on, key 20 moves up by 6 to 26, as 53 does to 59; low keys such as 5 stay.
  EXPECT_EQ(MapSimulatedKey(20, 709), 26);
  EXPECT_EQ(MapSimulatedKey(20, 708), 20);
  EXPECT_EQ(MapSimulatedKey(53, 710), 59);
  EXPECT_EQ(MapSimulatedKey(5, 710), 5);
}

TEST(Protocol, KeyCodesToMessages) {
  KeyEvent k;
  ASSERT_TRUE(KeyFromCode(0x49, k));
  EXPECT_EQ(k.message, WM_RADIO_PRESET_BUTTON);
  EXPECT_EQ(k.pressed, 1);
  EXPECT_EQ(k.lParam, 5);
  ASSERT_TRUE(KeyFromCode(0x4D, k));
  EXPECT_EQ(k.message, WM_RADIO_NEXT_BUTTON);
  // A key code without a message of its own still counts as a key and is reported as unknown.
  ASSERT_TRUE(KeyFromCode(0x21, k));
  EXPECT_EQ(k.message, WM_RADIO_UNKNOWN_BUTTON);
  EXPECT_EQ(k.pressed, 0);
  ASSERT_TRUE(KeyFromCode(0x7B, k));
  EXPECT_EQ(k.message, WM_RADIO_FILE_BUTTON);
  EXPECT_EQ(k.pressed, 0);
  EXPECT_FALSE(KeyFromCode(0xC5, k));
  EXPECT_FALSE(KeyFromCode(0x87, k));
}

TEST(FrameCutterTest, SkipsGarbageAndCutsByTable) {
  // The 0x00 and the 0x55 lie outside frames and are skipped. Lengths count the start byte and the
  // code, so 0xE1 with length 2 has no data.
  auto frames = Cut({0x00, 0x73, 0xE1, 0x55, 0x73, 0xC5, 0x32, 0x12, 0x73, 0x8D, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].code, 0xE1);
  EXPECT_EQ(frames[0].length, 2);
  EXPECT_EQ(frames[1].code, 0xC5);
  EXPECT_EQ(frames[1].data[0], 0x32);
  EXPECT_EQ(frames[2].dataLength(), 12);
  EXPECT_EQ(frames[2].data[11], 12);
}

TEST(FrameCutterTest, FirmwareLengthVariants) {
  // Below 705 the time frames carry no seconds byte.
  auto old = Cut({0x73, 0x81, 0x85, 0x1E, 0x73, 0xE1}, 704);
  // If the shorter length were missed, the next 0x73 would be taken as seconds and the second
  // frame lost.
  ASSERT_EQ(old.size(), 2u);
  EXPECT_EQ(old[0].length, 4);
  EXPECT_EQ(old[1].code, 0xE1);
  auto now = Cut({0x73, 0x81, 0x85, 0x1E, 0x10, 0x73, 0xE1}, 705);
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now[0].length, 5);
  EXPECT_EQ(now[0].data[2], 0x10);
  EXPECT_EQ(FrameLength(kStartRadio, 0xC4, 704), 4);
  EXPECT_EQ(FrameLength(kStartRadio, 0xC4, 709), 5);
}

TEST(FrameCutterTest, AdapterTableAndZeroFiller) {
  std::vector<std::uint8_t> report(34, 0);
  report[0] = 0xF3;
  report[1] = 0x01;
  report[2] = 0x07;
  report[3] = 0x73;
  report[4] = 0xC5;
  report[5] = 0x32;
  auto frames = Cut(report);
  // The 0xC5 frame takes the first filler zero as its second data byte; the zeros after it are
  // skipped.
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].start, kStartAdapter);
  EXPECT_EQ(frames[0].data[0], 0x07);
  EXPECT_EQ(frames[1].code, 0xC5);
  // 0xF3 read as a code (the acknowledgement of 0x53) after a radio start byte.
  auto ack = Cut({0x73, 0xF3, 0x73, 0xE1});
  // 0xF3 is also the adapter's start byte, so its position decides: right after 0x73 it is a code.
  ASSERT_EQ(ack.size(), 2u);
  EXPECT_EQ(ack[0].code, 0xF3);
}

TEST(Protocol, HexLine) {
  std::uint8_t b[] = {0x73, 0xC5, 0x0A};
  // Two upper-case digits for each byte, with the leading zero kept and no separator.
  EXPECT_EQ(HexBytes(b, 3), "73C50A");
}
