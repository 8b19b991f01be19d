/*
 * Translates between the radio's wire bytes and the program's values: frame and command lengths,
 * sources, frequencies, hours, alarm settings and keys. The functions keep no state and take the
 * firmware number as a parameter where the format depends on it. FrameCutter is the exception: it
 * is fed one byte at a time, remembers where it is in a frame and asks FrameLength for the size as
 * soon as the code byte is in.
 */
#include "CommAPI/RadioProtocol.h"

#include "CommAPI/RadioMessages.h"

namespace radio {

// Lengths include the start and code bytes, so 2 means no data, which is also the answer for
// unknown codes. For 0x81 and 0xC4 the size depends on the firmware: 4 at 704, 5 from 705.
int FrameLength(std::uint8_t start, std::uint8_t code, int firmware) {
  if (start == kStartAdapter) {
    switch (code) {
      case 0x01: case 0x05: case 0x07: case 0x09: return 3;
      case 0x11: return 34;
      default: return 2;
    }
  }
  switch (code) {
    case 0x80: case 0x87: case 0x89: case 0x8A: case 0x8F: case 0x90: case 0x93:
    case 0xC1: case 0xC5: case 0xC7: case 0xC8: case 0xC9: case 0xCA: case 0xCD: case 0xF0:
      return 3;
    case 0x82: case 0x83: case 0x84: case 0x85: case 0x86: case 0xC0:
      return 4;
    case 0x81: case 0xC4:
      return firmware < 705 ? 4 : 5;
    case 0xC3: case 0xC6:
      return 5;
    case 0x8B: return 6;
    case 0x91: return 7;
    case 0x88: return 10;
    case 0x8D: case 0x8E: return 14;
    case 0x8C: return 17;
    default: return 2;
  }
}

// Counts start and code as FrameLength does, but the firmware limit lies one higher: at 705
// command 0x45 still has 4 bytes, at 706 it has 5.
int CommandLength(std::uint8_t start, std::uint8_t code, int firmware) {
  if (start == kStartAdapter) return 2;
  switch (code) {
    case 0x41: case 0x42: case 0x47: case 0x49: case 0x4B: case 0x4C: case 0x52: case 0x53:
    case 0x56: case 0x59: case 0x5A:
      return 3;
    case 0x4E: case 0x4F: return 4;
    case 0x45: return firmware > 705 ? 5 : 4;
    case 0x43: case 0x44: case 0x55: return 5;
    default: return 2;
  }
}

const char* SourceName(int source) {
  static const char* const names[] = {"AUX", "FM", "AM", "PC_ONLY", "CD", "WEB", "FILE"};
  return source >= 0 && source <= 6 ? names[source] : "";
}

int SourceFromStatus(std::uint8_t status) {
  // With bit 2 set, bits 3 and 5 choose: 0x04 is AUX, 0x0C AM and 0x2C FM. With it clear, the top
  // two bits count up from kPCOnly, so 0x40 gives kPCOnly + 1; those four source values must stay
  // consecutive.
  if (status & 0x04) {
    if (!(status & 0x08)) return kAUX;
    return (status & 0x20) ? kFM : kAM;
  }
  return kPCOnly + ((status >> 6) & 3);
}

std::uint16_t FreqToWire(int band, int kHz) {
  // FM travels in units of 10 kHz and AM in tenths of a kHz: 101500 becomes 10150, 1710 becomes
  // 17100. Within the limits of FreqInBand the result fits 16 bits.
  return static_cast<std::uint16_t>(band == kBandFM ? kHz / 10 : kHz * 10);
}

// Both limits are inclusive, and an unknown band is refused.
bool FreqInBand(int band, int kHz) {
  if (band == kBandFM) return kHz >= 76000 && kHz <= 108000;
  if (band == kBandAM) return kHz >= 522 && kHz <= 1710;
  return false;
}

int FreqFromWire(int band, std::uint16_t wire) {
  // The AM division drops a fraction of a kHz: 5305 gives 530.
  return band == kBandFM ? wire * 10 : wire / 10;
}

// Takes hours 0 to 23 and marks those before noon with bit 7: 0 gives 0x8C, 9 gives 0x89, 12 gives
// 0x0C and 15 gives 0x03.
std::uint8_t EncodeClockHour(int hour) {
  if (hour == 0) return 0x8C;
  if (hour < 12) return static_cast<std::uint8_t>(0x80 + hour);
  if (hour == 12) return 0x0C;
  return static_cast<std::uint8_t>(hour - 12);
}

// The exact inverse of EncodeClockHour: bit 7 (or 6) marks the hours before noon, where 12
// stands for midnight.
int DecodeClockHour(std::uint8_t b) {
  int low = b & 0x0F;
  if (b & 0xC0) return low == 12 ? 0 : low;
  return low == 12 ? 12 : low + 12;
}

std::uint8_t EncodeAlarmHour(int hour) {
  // Differs from the clock code at both twelves: midnight is 0x80 and noon 0x8C, with bit 7 still
  // set. 13 gives 0x01. The two encodings must not be mixed.
  return static_cast<std::uint8_t>(hour <= 12 ? 0x80 + hour : hour - 12);
}

int DecodeAlarmHour(std::uint8_t b) {
  int low = b & 0x0F;
  // No special case for 12 is needed here: 0x80 gives 0, 0x8C gives 12 and 0x01 gives 13.
  return (b & 0xC0) ? low : low + 12;
}

std::uint8_t PackAlarmPresetBand(int alarm, int preset, int band) {
  // Preset 0 is sent as 7, so its field holds 6. Alarms and presets count from 1 but travel from
  // 0: alarm 2, preset 3, band 1 gives 0x80 + 0x40 + 0x10 = 0xD0.
  int p = preset == 0 ? 7 : preset;
  return static_cast<std::uint8_t>(((band & 1) << 7) | (((alarm - 1) & 1) << 6) | (((p - 1) & 7) << 3));
}

std::uint8_t PackAlarmSource(int alarm, int source) {
  // Alarm 2 with source 4 gives 0x44; only the low three bits of the source are sent.
  return static_cast<std::uint8_t>((((alarm - 1) & 1) << 6) | (source & 7));
}

int MapSimulatedKey(int code, int firmware) {
  // From firmware 709 on these six codes move up by 6, so 19 becomes 25; at 708 it stays 19.
  if (firmware > 708) {
    switch (code) {
      case 19: case 20: case 21: case 51: case 52: case 53: return code + 6;
      default: break;
    }
  }
  return code;
}

int ConfigurationCode(std::uint8_t b) {
  // Bit 2 takes precedence over bit 7: 0x84 gives 2, 0x80 gives 3 and 0x00 gives 1.
  if (b & 0x04) return 2;
  return (b & 0x80) ? 3 : 1;
}

// Looks the code up in a table of ranges that do not overlap, so their order does not matter.
// `out` is written only when a range matches; an unknown code returns false and leaves it alone.
bool KeyFromCode(std::uint8_t code, KeyEvent& out) {
  struct Range { std::uint8_t lo, hi; unsigned message; int pressed; bool preset; };
  static const Range table[] = {
      {0x02, 0x02, WM_RADIO_ALARMMODE_BUTTON, 1, false},
      {0x22, 0x22, WM_RADIO_ALARMMODE_BUTTON, 0, false},
      {0x03, 0x03, WM_RADIO_AMFM_BUTTON, 1, false},
      {0x43, 0x43, WM_RADIO_AMFM_BUTTON, 1, false},
      {0x23, 0x23, WM_RADIO_AMFM_BUTTON, 0, false},
      {0x63, 0x63, WM_RADIO_AMFM_BUTTON, 0, false},
      {0x04, 0x04, WM_RADIO_AUX_BUTTON, 1, false},
      {0x24, 0x24, WM_RADIO_AUX_BUTTON, 0, false},
      {0x05, 0x0A, WM_RADIO_PRESET_BUTTON, 1, true},
      {0x45, 0x4A, WM_RADIO_PRESET_BUTTON, 1, true},
      {0x25, 0x2A, WM_RADIO_PRESET_BUTTON, 0, true},
      {0x65, 0x6A, WM_RADIO_PRESET_BUTTON, 0, true},
      {0x0B, 0x0B, WM_RADIO_ONOFF_BUTTON, 1, false},
      {0x4B, 0x4B, WM_RADIO_ONOFF_BUTTON, 1, false},
      {0x2B, 0x2B, WM_RADIO_ONOFF_BUTTON, 0, false},
      {0x6B, 0x6B, WM_RADIO_ONOFF_BUTTON, 0, false},
      {0x0C, 0x0C, WM_RADIO_SLEEPSNOOZE_BUTTON, 1, false},
      {0x2C, 0x2C, WM_RADIO_SLEEPSNOOZE_BUTTON, 0, false},
      {0x0D, 0x0D, WM_RADIO_NEXT_BUTTON, 1, false},
      {0x4D, 0x4D, WM_RADIO_NEXT_BUTTON, 1, false},
      {0x2D, 0x2D, WM_RADIO_NEXT_BUTTON, 0, false},
      {0x6D, 0x6D, WM_RADIO_NEXT_BUTTON, 0, false},
      {0x0E, 0x0E, WM_RADIO_PREV_BUTTON, 1, false},
      {0x4E, 0x4E, WM_RADIO_PREV_BUTTON, 1, false},
      {0x2E, 0x2E, WM_RADIO_PREV_BUTTON, 0, false},
      {0x6E, 0x6E, WM_RADIO_PREV_BUTTON, 0, false},
      {0x0F, 0x0F, WM_RADIO_MOREVOL_BUTTON, 1, false},
      {0x4F, 0x4F, WM_RADIO_MOREVOL_BUTTON, 1, false},
      {0x2F, 0x2F, WM_RADIO_MOREVOL_BUTTON, 0, false},
      {0x6F, 0x6F, WM_RADIO_MOREVOL_BUTTON, 0, false},
      {0x10, 0x10, WM_RADIO_LESSVOL_BUTTON, 1, false},
      {0x50, 0x50, WM_RADIO_LESSVOL_BUTTON, 1, false},
      {0x30, 0x30, WM_RADIO_LESSVOL_BUTTON, 0, false},
      {0x70, 0x70, WM_RADIO_LESSVOL_BUTTON, 0, false},
      {0x12, 0x12, WM_RADIO_CLOCKSET_BUTTON, 1, false},
      {0x32, 0x32, WM_RADIO_CLOCKSET_BUTTON, 0, false},
      {0x1C, 0x1C, WM_RADIO_UNKNOWN_BUTTON, 1, false},
      {0x21, 0x21, WM_RADIO_UNKNOWN_BUTTON, 0, false},
      {0x51, 0x51, WM_RADIO_MUTE_SNOOZE_BUTTON, 1, false},
      {0x58, 0x58, WM_RADIO_MUTE_SNOOZE_BUTTON, 1, false},
      {0x71, 0x71, WM_RADIO_MUTE_SNOOZE_BUTTON, 0, false},
      {0x78, 0x78, WM_RADIO_MUTE_SNOOZE_BUTTON, 0, false},
      {0x53, 0x53, WM_RADIO_CD_BUTTON, 1, false},
      {0x59, 0x59, WM_RADIO_CD_BUTTON, 1, false},
      {0x73, 0x73, WM_RADIO_CD_BUTTON, 0, false},
      {0x79, 0x79, WM_RADIO_CD_BUTTON, 0, false},
      {0x54, 0x54, WM_RADIO_WEB_BUTTON, 1, false},
      {0x5A, 0x5A, WM_RADIO_WEB_BUTTON, 1, false},
      {0x74, 0x74, WM_RADIO_WEB_BUTTON, 0, false},
      {0x7A, 0x7A, WM_RADIO_WEB_BUTTON, 0, false},
      {0x55, 0x55, WM_RADIO_FILE_BUTTON, 1, false},
      {0x5B, 0x5B, WM_RADIO_FILE_BUTTON, 1, false},
      {0x75, 0x75, WM_RADIO_FILE_BUTTON, 0, false},
      {0x7B, 0x7B, WM_RADIO_FILE_BUTTON, 0, false},
      {0x56, 0x56, WM_RADIO_PLAYPAUSE_BUTTON, 1, false},
      {0x76, 0x76, WM_RADIO_PLAYPAUSE_BUTTON, 0, false},
      {0x57, 0x57, WM_RADIO_STOP_ALARMOFF_BUTTON, 1, false},
      {0x77, 0x77, WM_RADIO_STOP_ALARMOFF_BUTTON, 0, false},
  };
  for (const Range& r : table) {
    if (code >= r.lo && code <= r.hi) {
      out.message = r.message;
      out.pressed = r.pressed;
      // The place within the range is the preset number, counted from 1: 0x47 in the range from
      // 0x45 gives 3. Other keys carry 0.
      out.lParam = r.preset ? code - r.lo + 1 : 0;
      return true;
    }
  }
  return false;
}

std::string HexBytes(const std::uint8_t* bytes, std::size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    // High digit first, without separators: the bytes 0x0A 0xF3 become "0AF3".
    s += digits[bytes[i] >> 4];
    s += digits[bytes[i] & 15];
  }
  return s;
}

// Returns true only on the byte that completes a frame. frame_ then holds it until the next start
// byte begins to overwrite it.
bool FrameCutter::Feed(std::uint8_t b, int firmware) {
  switch (state_) {
    case State::Idle:
      // Between frames, bytes other than the two start values are skipped. Inside a frame those
      // values are ordinary content and do not begin a new one.
      if (b == kStartRadio || b == kStartAdapter) {
        frame_.start = b;
        state_ = State::Code;
      }
      return false;
    case State::Code:
      frame_.code = b;
      // The length is fixed here, so a firmware change takes effect with the next frame.
      frame_.length = FrameLength(frame_.start, b, firmware);
      // A frame without data ends at once and leaves the old bytes in data, so a reader must go by
      // length.
      if (frame_.length <= 2) {
        state_ = State::Idle;
        return true;
      }
      collected_ = 0;
      state_ = State::Data;
      return false;
    case State::Data:
      frame_.data[collected_++] = b;
      // Two of the counted bytes are start and code: a frame of length 3 is complete after one
      // data byte.
      if (collected_ >= frame_.length - 2) {
        state_ = State::Idle;
        return true;
      }
      return false;
  }
  return false;
}

}  // namespace radio
