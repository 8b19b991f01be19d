// The byte protocol between the PC and the Torma radio: frame lengths, codes, the numbers
// carried inside frames and the cutter that splits a byte stream into frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace radio {

constexpr std::uint8_t kStartRadio = 0x73;    // frames of the radio, both directions
constexpr std::uint8_t kStartAdapter = 0xF3;  // frames of the USB adapter

// Link query of the radio and the PC's answer. Both ends must agree on these values; the
// emulator takes them from here too.
constexpr std::uint8_t kLinkQueryCode = 0xC0;
constexpr std::uint8_t kLinkSignature1 = 0x56;
constexpr std::uint8_t kLinkSignature2 = 0x4B;
constexpr std::uint8_t kLinkAnswerCode = 0x60;

// The USB adapter's own vendor id; adapters with the other vendor id are accepted too.
constexpr std::uint16_t kAdapterVendorId = 0x2B7A;
constexpr std::uint16_t kAdapterVendorIdAlt = 0x0451;
constexpr std::uint16_t kAdapterProductId = 0x3200;

// Firmware assumed until the configuration reply has been read.
constexpr int kDefaultFirmware = 704;

// The largest data part of any frame (adapter frame 0x11).
constexpr int kMaxFrameData = 32;

// Commands the PC sends.
enum Command : std::uint8_t {
  kCmdSetSource = 0x41,
  kCmdSetVolume = 0x42,
  kCmdSetFmPreset = 0x43,
  kCmdSetAmPreset = 0x44,
  kCmdSetTOD = 0x45,
  kCmdSetMute = 0x47,
  kCmdSeek = 0x49,
  kCmdStepVolume = 0x4B,
  kCmdSetGainState = 0x4C,
  kCmdBeep = 0x4D,
  kCmdAlarm1Time = 0x4E,
  kCmdAlarm2Time = 0x4F,
  kCmdAlarmPresetBand = 0x52,
  kCmdAlarmSource = 0x53,
  kCmdSetTunerFreq = 0x55,
  kCmdBuzzer = 0x56,
  kCmdTurnOnPreset = 0x59,
  kCmdSetMessagesOn = 0x5A,
  kCmdClearThreshold = 0x92,
  kSeekDone = 0xCC,
};

// Queries the PC sends; the radio answers with the same code.
enum Query : std::uint8_t {
  kQrySource = 0x80,
  kQryTOD = 0x81,
  kQryFmFreq = 0x82,
  kQryAmFreq = 0x83,
  kQryAlarm1Time = 0x84,
  kQryAlarm2Time = 0x85,
  kQryAlarmSources = 0x86,
  kQryUnitStatus = 0x88,
  kQryAlarm1Preset = 0x89,
  kQryAlarm2Preset = 0x8A,
  kQryVolume = 0x8B,
  kQryFmPresets = 0x8D,
  kQryAmPresets = 0x8E,
  kQryMute = 0x8F,
  kQryConfiguration = 0x91,
  kQryThreshold = 0x93,
};

// Adapter frames (start byte 0xF3).
enum AdapterCode : std::uint8_t {
  kAdpFirmware = 0x01,
  kAdpMuteInput = 0x14,
  kAdpUnmuteInput = 0x15,
  kAdpMuteAck = 0x94,
  kAdpUnmuteAck = 0x95,
};

// Acknowledgement code of a set command.
constexpr std::uint8_t AckOf(std::uint8_t command) { return static_cast<std::uint8_t>(command + 0xA0); }

// Total frame length (start byte and code included) for a start byte and code.
int FrameLength(std::uint8_t start, std::uint8_t code, int firmware);

// Length of a frame the PC sends (the radio's view of the stream), start byte and code
// included. Codes the PC never sends have length 2.
int CommandLength(std::uint8_t start, std::uint8_t code, int firmware);

// Sources 0-6 and their names.
enum Source { kAUX = 0, kFM = 1, kAM = 2, kPCOnly = 3, kCD = 4, kWeb = 5, kFile = 6 };
const char* SourceName(int source);  // "AUX" ... "FILE", "" when out of range
int SourceFromStatus(std::uint8_t status);

// Bands at the interfaces.
constexpr int kBandFM = 1;
constexpr int kBandAM = 2;

// Frequency count on the wire <-> kHz.
std::uint16_t FreqToWire(int band, int kHz);
// Whether a frequency lies within the band of any tuner region (FM 76.0-108.0 MHz, AM
// 522-1710 kHz): values outside would wrap on the wire.
bool FreqInBand(int band, int kHz);
int FreqFromWire(int band, std::uint16_t wire);

// Hour bytes of the 12-hour clock and of the alarm times.
std::uint8_t EncodeClockHour(int hour);
int DecodeClockHour(std::uint8_t b);
std::uint8_t EncodeAlarmHour(int hour);
int DecodeAlarmHour(std::uint8_t b);

// Packed alarm bytes of frames 0x52 and 0x53. A preset of 0 travels as 7.
std::uint8_t PackAlarmPresetBand(int alarm, int preset, int band);
std::uint8_t PackAlarmSource(int alarm, int source);

// Firmware above 708 takes other codes for the CD, Web and File keys.
int MapSimulatedKey(int code, int firmware);

// Configuration code from the configuration byte of reply 0x91.
int ConfigurationCode(std::uint8_t b);

// A key frame from the radio: the window message it becomes, pressed or released and the
// message's lParam (the preset for preset keys). False when the code is not a key.
struct KeyEvent {
  unsigned message = 0;
  int pressed = 0;
  int lParam = 0;
};
bool KeyFromCode(std::uint8_t code, KeyEvent& out);

// Upper-case hex of bytes, without separators ("73C532").
std::string HexBytes(const std::uint8_t* bytes, std::size_t n);

// Splits a byte stream into frames by the length tables. Bytes outside a frame are skipped
// until a start byte comes.
class FrameCutter {
 public:
  struct Frame {
    std::uint8_t start = 0;
    std::uint8_t code = 0;
    int length = 0;  // whole frame
    std::uint8_t data[kMaxFrameData] = {};
    int dataLength() const { return length - 2; }
  };

  // Feeds one byte; true when it completed a frame, which is then in frame().
  bool Feed(std::uint8_t b, int firmware);
  const Frame& frame() const { return frame_; }
  // Forgets a half-cut frame; the next frame begins at the next start byte.
  void Reset() { state_ = State::Idle; }
  bool idle() const { return state_ == State::Idle; }

 private:
  enum class State { Idle, Code, Data };
  State state_ = State::Idle;
  int collected_ = 0;
  Frame frame_;
};

}  // namespace radio
