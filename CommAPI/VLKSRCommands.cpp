// The radio operations: argument checks, channel and link checks, the frame, the wait and
// the decoding of the answer; the volume and mute operations fall back to the PC's master
// mixer while the radio is not linked.
#include <chrono>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <optional>

#include "CommAPI/LinkState.h"
#include "CommAPI/VLKTormaRadio.h"
#include "platform/media/Mixer.h"

using namespace radio;
using namespace radio::detail;

namespace {

// Carries out the operations on the radio and its adapter as exchanges of one frame out and one
// answer back. An operation checks what it was given, takes a Cmd for the command lock, and calls
// Transact, which notes the expected answer, sends, waits and hands back the reply bytes for
// decoding. The command lock keeps operations of different threads apart, while awaitLock guards
// the reply buffer and the expected code. A waiting operation may pump window messages, so a
// handler can start a second operation on the same thread; Transact then sets the first exchange
// aside and restores it afterwards. Operations return 1 for success and 0 for failure.
const char* const kUnit = "VLKSRCommands";
const char* const kUsbUnit = "USBCommands";

// Holds the command lock for one operation. The lock is re-entrant, so a handler run by the
// message pump of a waiting operation gets it again on the same thread; the depth tells
// Transact that an exchange is already in flight.
class Cmd {
 public:
  // The lock is taken before the depth rises and, as members are destroyed after the destructor's
  // body, released after it falls. The depth therefore changes only under the lock, and above 1 it
  // means nesting on this thread.
  Cmd() : lock_(L().commandLock) { ++L().commandDepth; }
  ~Cmd() { --L().commandDepth; }

 private:
  std::unique_lock<std::recursive_mutex> lock_;
};

bool HaveChannel() { return L().comOpen || L().usbInUse; }
bool LinkUp() { return L().linkUp; }

bool CheckChannel(const char* op, bool capital = false) {
  if (HaveChannel()) return true;
  LogError(kUnit, "%s: ERROR - %sommunication channel unavailable", op, capital ? "C" : "c");
  return false;
}

bool CheckLink(const char* op) {
  if (LinkUp()) return true;
  LogError(kUnit, "%s: ERROR - Communication link down", op);
  return false;
}

// The exchange of an operation that waits further down the calling thread's stack.
struct Suspended {
  // False means the deadline passed first. The reply is then left zeroed and GiveBack signals
  // nothing.
  bool answered = false;
  std::uint8_t reply[kMaxFrameData] = {};
  int replyLength = 0;
  std::chrono::steady_clock::time_point deadline;
};

// Waits, pumping, until the waiting operation has its reply or its time is up; nothing when
// the link goes away meanwhile.
std::optional<Suspended> Suspend() {
  Link& l = L();
  Suspended s;
  // Saved because the nested exchange has a wait of its own; GiveBack restores it, so the
  // interruption does not lengthen the outer operation's time.
  s.deadline = l.waitDeadline;
  for (;;) {
    // Without an owner nothing is kept aside, and Transact returns 0 before it sends anything.
    if (!l.owner.load()) return std::nullopt;
    // Waiting in slices of 10 lets the loop look at the owner, the deadline and the message queue
    // between them.
    if (l.responseReady.Wait(10)) {
      s.answered = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= s.deadline) break;
    // A handler run from here still finds waiting set, so it suspends the same exchange in turn
    // and gives it back before this loop goes on.
    if (l.pump) PumpThreadMessages();
  }
  std::lock_guard<std::mutex> a(l.awaitLock);
  if (s.answered) {
    // Copied out under the lock because the nested exchange will use the same reply buffer.
    std::memcpy(s.reply, l.reply, sizeof s.reply);
    s.replyLength = l.replyLength;
  }
  // Unanswered, it has timed out: a reply that comes later is not its any more.
  l.awaited = 0;
  l.queryPending = false;
  return s;
}

// Puts the waiting operation's exchange back as it was, its reply ready when it had one.
void GiveBack(const Suspended& s) {
  Link& l = L();
  l.waiting = true;
  l.waitDeadline = s.deadline;
  std::lock_guard<std::mutex> a(l.awaitLock);
  // The outer answer has either arrived or expired, so no further frame may be matched to it.
  l.awaited = 0;
  l.queryPending = false;
  if (s.answered) {
    std::memcpy(l.reply, s.reply, sizeof l.reply);
    l.replyLength = s.replyLength;
    // Signals again for the outer wait, since Suspend has already taken the first signal.
    l.responseReady.Set();
  } else {
    // Clears any signal left by the nested exchange; otherwise the outer operation would take that
    // reply for its own.
    l.responseReady.Reset();
  }
}

struct Texts {
  const char* send = nullptr;     // full text on a failed send
  const char* timeout = nullptr;  // full text on a time-out
};

// One frame out, the awaited acknowledgement (or, for a query, the reply with the same code)
// back. The reply's data are copied into `reply` when given.
int Transact(const char* op, std::initializer_list<std::uint8_t> frame, std::uint8_t awaited, bool query, int seconds,
             std::uint8_t* reply = nullptr, Texts texts = {}, const char* unit = kUnit) {
  Link& l = L();
  std::optional<Suspended> outer;
  // Depth alone is not enough: an operation may be nested while no exchange is in flight, and then
  // there is nothing to set aside. Example: a handler calls GetVolume while SetSource waits, so
  // depth is 2 and waiting is set, and SetSource's exchange is suspended first.
  if (l.commandDepth > 1 && l.waiting) {
    // A handler run by the pump of a waiting operation: it waits for that operation's reply
    // (or its time), keeps it aside, has its own exchange, and gives it back.
    outer = Suspend();
    if (!outer) return 0;
  }
  // A destructor does this so that the outer exchange comes back on each return below, a failed
  // send or a time-out included. It relies on outer being declared earlier and thus still alive.
  struct Resume {
    std::optional<Suspended>& outer;
    ~Resume() {
      if (outer) GiveBack(*outer);
    }
  } resume{outer};
  // A frame may hold at most 8 bytes; the longest sent here has 5. A query needs at least 2,
  // because its code is read from bytes[1].
  std::uint8_t bytes[8];
  int n = 0;
  for (auto b : frame) bytes[n++] = b;
  {
    // The expected answer is set up before the frame goes out, because a quick reply could
    // otherwise come while nobody expects it. The reset drops a signal left from an earlier
    // exchange.
    std::lock_guard<std::mutex> a(l.awaitLock);
    l.responseReady.Reset();
    // A set command waits for the given code, for example 0xE2 after 0x42. A query leaves this 0
    // and is matched through sentCode.
    l.awaited = query ? 0 : awaited;
    l.queryPending = query;
    if (query) l.sentCode = bytes[1];
  }
  if (!SendCommand(bytes, n)) {
    {
      // Nothing went out, so the expectation is withdrawn and a stray frame cannot be taken as the
      // answer.
      std::lock_guard<std::mutex> a(l.awaitLock);
      l.awaited = 0;
      l.queryPending = false;
    }
    if (texts.send)
      LogError(unit, "%s", texts.send);
    else
      LogError(unit, "%s: ERROR - SendCommand failed", op);
    return 0;
  }
  if (!WaitForResponse(seconds)) {
    if (texts.timeout)
      LogError(unit, "%s", texts.timeout);
    else
      LogError(unit, "%s: ERROR - time out waiting for Sintor unit to ACK", op);
    return 0;
  }
  if (reply) {
    std::lock_guard<std::mutex> a(l.awaitLock);
    // Copies the whole buffer, whatever the frame's length, so callers must pass an array of
    // kMaxFrameData bytes. This has to happen before Resume runs, as GiveBack may overwrite
    // l.reply.
    std::memcpy(reply, l.reply, sizeof l.reply);
  }
  return 1;
}

std::uint8_t B(int v) { return static_cast<std::uint8_t>(v); }

void CacheVolumeFromStep(int step) {
  // Maps mixer steps to the 0-99 scale, 3.125 for each step. Step 16 gives 50; step 31 gives
  // 96.875, which volumeF keeps and volume cuts to 96.
  L().volumeF = step * 3.125;
  L().volume = static_cast<int>(L().volumeF);
}

}  // namespace

// The left channel stands for both. Returns -1 when there is no mixer or it cannot be read, so
// callers must test the result before using it as a step.
int VLKTormaRadio::MasterStep() {
  int left = 0, right = 0;
  if (!mixer_ || !mixer_->GetVolume(platform::MixerLine::Master, left, right)) return -1;
  return left;
}

int VLKTormaRadio::SetMasterStep(int step) {
  int pl, pr;
  return SetMasterOutputVolume(&pl, &pr, step, step);
}

int VLKTormaRadio::SetSource(int source) {
  const char* op = "SetSource";
  // CD, Web and File, sources 4 to 6, cannot be set with this command although SourceName knows
  // them.
  if (source < 0 || source >= 4) {
    LogError(kUnit, "SetSource: ERROR - Source arg %d not 0, 1, 2, or 3", source);
    return 0;
  }
  if (!CheckChannel(op, true) || !CheckLink(op)) return 0;
  Cmd c;
  return Transact(op, {kStartRadio, kCmdSetSource, B(source)}, AckOf(kCmdSetSource), false, 3);
}

int VLKTormaRadio::GetSource(int* source) {
  const char* op = "GetSource";
  if (!CheckChannel(op) || !CheckLink(op)) return 0;
  Cmd c;
  std::uint8_t r[kMaxFrameData] = {};
  int ok = Transact(op, {kStartRadio, kQrySource}, 0, true, 3, r);
  if (!ok) {
    std::lock_guard<std::mutex> a(L().awaitLock);
    r[0] = L().reply[0];
  }
  if (source) *source = SourceFromStatus(r[0]);
  return ok;
}

int VLKTormaRadio::GetGainState(int* gain) {
  const char* op = "GetGainState";
  if (!CheckChannel(op) || !CheckLink(op)) return 0;
  Cmd c;
  std::uint8_t r[kMaxFrameData];
  if (!Transact(op, {kStartRadio, kQrySource}, 0, true, 3, r)) return 0;
  // The gain shares the source reply's first byte and takes its two lowest bits: 0x16 gives 2.
  if (gain) *gain = r[0] & 3;
  return 1;
}

int VLKTormaRadio::SetGainState(int gain) {
  const char* op = "SetGainState";
  if (gain < 0 || gain >= 4) {
    LogError(kUnit, "SetGainState: ERROR - nGainState %d not 0, 1, 2, or 3", gain);
    return 0;
  }
  if (!CheckChannel(op) || !CheckLink(op)) return 0;
  Cmd c;
  std::uint8_t r[kMaxFrameData];
  // The present byte is read first because the command also carries bit 2, which must not change.
  // Both exchanges run under one Cmd, so no other thread's operation comes between them.
  if (!Transact(op, {kStartRadio, kQrySource}, 0, true, 3, r)) return 0;
  // With a reply of 0x16 and gain 1, 0x16 & 0xFC is 0x14, plus 1 is 0x15, and & 7 leaves 5: bit 2
  // kept, gain 1.
  return Transact(op, {kStartRadio, kCmdSetGainState, B((gain + (r[0] & 0xFC)) & 7)}, AckOf(kCmdSetGainState), false, 3);
}

int VLKTormaRadio::SetVolume(int volume) {
  const char* op = "SetVolume";
  if (volume < 0 || volume >= 100) {
    LogError(kUnit, "SetVolume: ERROR - volume %d not in range (0 - 99)", volume);
    return 0;
  }
  if (!LinkUp()) {
    // Scales 0-99 to steps 0-31: 50 gives 16 and 99 gives 31. The cache is then filled from the
    // step, so after 99 it holds 96.
    int step = static_cast<int>(volume * 0.32);
    CacheVolumeFromStep(step);
    SetMasterStep(step);
    return 1;
  }
  if (!CheckChannel(op)) return 0;
  Cmd c;
  return Transact(op, {kStartRadio, kCmdSetVolume, B(volume)}, AckOf(kCmdSetVolume), false, 3);
}

int VLKTormaRadio::GetVolume(int* volume) {
  const char* op = "GetVolume";
  Cmd c;
  if (!LinkUp()) {
    int step = MasterStep();
    // A mixer that cannot be read counts as silent: the volume reported and cached is 0.
    if (step < 0) step = 0;
    CacheVolumeFromStep(step);
    if (volume) *volume = L().volume;
    return 1;
  }
  if (!CheckChannel(op)) return 0;
  std::uint8_t r[kMaxFrameData];
  if (!Transact(op, {kStartRadio, kQryVolume}, 0, true, 3, r)) return 0;
  // A value outside the scale is refused and the caller's variable stays as it was.
  if (r[0] >= 100) {
    LogError(kUnit, "GetVolume: ERROR - Return value %d not in expected range 0 - 99", r[0]);
    return 0;
  }
  if (volume) *volume = r[0];
  return 1;
}

static int StepVolume(VLKTormaRadio* radio, const char* op, bool up) {
  if (!LinkUp()) {
    int l = 0, r = 0;
    if (!radio->GetMasterOutputVolume(&l, &r)) return 0;
    // The test lets 30 rise to 31, the top step, and no further. At either end the same step is
    // simply written again, and the right channel takes the left one's step.
    if (up && l <= 30) ++l;
    if (!up && l > 0) --l;
    CacheVolumeFromStep(l);
    int pl, pr;
    return radio->SetMasterOutputVolume(&pl, &pr, l, l);
  }
  Cmd c;
  // When linked, the radio does the stepping itself: 0x80 asks for up and 0x00 for down, and no
  // volume is read beforehand.
  return Transact(op, {kStartRadio, kCmdStepVolume, B(up ? 0x80 : 0x00)}, AckOf(kCmdStepVolume), false, 3);
}

int VLKTormaRadio::IncVolume() { return StepVolume(this, "IncVolume", true); }
int VLKTormaRadio::DecVolume() { return StepVolume(this, "DecVolume", false); }

int VLKTormaRadio::SetTunerFreq(int band, int kHz) {
  const char* op = "SetTunerFreq";
  if (band != kBandFM && band != kBandAM) {
    LogError(kUnit, "SetTunerFreq: ERROR - Tuner band argument %d invalid", band);
    return 0;
  }
  if (!FreqInBand(band, kHz)) {
    LogError(kUnit, "SetTunerFreq: ERROR - Frequency %d kHz outside the band", kHz);
    return 0;
  }
  if (!CheckChannel(op) || !CheckLink(op)) return 0;
  Cmd c;
  std::uint16_t w = FreqToWire(band, kHz);
  // The count travels high byte first, so 0x1234 goes out as 0x12, 0x34. The byte before it names
  // the band, 0x80 for FM and 0 for AM.
  return Transact(op, {kStartRadio, kCmdSetTunerFreq, B(band == kBandFM ? 0x80 : 0x00), B(w >> 8), B(w & 0xFF)},
                  AckOf(kCmdSetTunerFreq), false, 3);
}

int VLKTormaRadio::GetTunerFreq(int band, int* kHz) {
  const char* op = "GetTunerFreq";
  if (band != kBandFM && band != kBandAM) {
    LogError(kUnit, "GetTunerFreq: ERROR - Illegal tuner band argument %d", band);
    return 0;
  }
  if (!CheckChannel(op) || !CheckLink(op)) return 0;
  Cmd c;
  std::uint8_t r[kMaxFrameData];
  if (!Transact(op, {kStartRadio, B(band == kBandFM ? kQryFmFreq : kQryAmFreq)}, 0, true, 3, r)) return 0;
  if (kHz) *kHz = FreqFromWire(band, static_cast<std::uint16_t>(r[0] << 8 | r[1]));
  return 1;
}

static int AllPresets(const char* op, std::uint8_t code, int band, int kHz[6]) {
  if (!CheckChannel(op) || !CheckLink(op)) return 0;
  Cmd c;
  std::uint8_t r[kMaxFrameData];
  if (!Transact(op, {kStartRadio, code}, 0, true, 3, r)) return 0;
  // Each preset takes two bytes, high byte first: preset 3 has i = 2 and comes from r[4] and r[5].
  for (int i = 0; i < 6; ++i)
    if (kHz) kHz[i] = FreqFromWire(band, static_cast<std::uint16_t>(r[2 * i] << 8 | r[2 * i + 1]));
  return 1;
}

int VLKTormaRadio::GetAllFmPresets(int kHz[6]) { return AllPresets("GetAllFmPresets", kQryFmPresets, kBandFM, kHz); }
int VLKTormaRadio::GetAllAmPresets(int kHz[6]) { return AllPresets("GetAllAmPresets", kQryAmPresets, kBandAM, kHz); }

static int StorePreset(const char* op, std::uint8_t code, int band, int preset, int kHz) {
  if (preset < 1 || preset > 6) {
    LogError(kUnit, "%s: ERROR - Preset %d not in range (1 - 6)", op, preset);
    return 0;
  }
  if (!FreqInBand(band, kHz)) {
    LogError(kUnit, "%s: ERROR - Frequency %d kHz outside the band", op, kHz);
    return 0;
  }
  if (!CheckChannel(op) || !CheckLink(op)) return 0;
  Cmd c;
  std::uint16_t w = FreqToWire(band, kHz);
  // The radio reports the stored preset back; that echo is ours and is not reported.
  L().ownPresetChange = true;
  // Presets count from 1 for callers and from 0 on the wire, so preset 6 is sent as 5. Without an
  // acknowledgement the owner is told nothing.
  if (!Transact(op, {kStartRadio, code, B(preset - 1), B(w >> 8), B(w & 0xFF)}, AckOf(code), false, 3)) return 0;
  // The frequency is converted back from the wire count, so the owner hears what was sent even
  // where the conversion does not keep the exact kHz.
  PostToOwner(WM_RADIO_PRESET_CHANGE, static_cast<WPARAM>(preset), FreqFromWire(band, w));
  return 1;
}

int VLKTormaRadio::SetFmPreset(int preset, int kHz) { return StorePreset("SetFmPreset", kCmdSetFmPreset, kBandFM, preset, kHz); }
int VLKTormaRadio::SetAmPreset(int preset, int kHz) { return StorePreset("SetAmPreset", kCmdSetAmPreset, kBandAM, preset, kHz); }

int VLKTormaRadio::SetMute(int mute) {
  const char* op = "SetMute";
  if (mute != 0 && mute != 1) {
    LogError(kUnit, "SetMute: ERROR - mute %d not 0 or 1", mute);
    return 0;
  }
  if (!LinkUp()) {
    int prev;
    SetMasterOutputMute(&prev, mute ? 1 : 0);
    return 1;
  }
  if (!CheckChannel(op)) return 0;
  Cmd c;
  // The command carries mute in bit 7, so 1 becomes 0x80. The reply that GetMute reads has it in
  // bit 4 instead.
  return Transact(op, {kStartRadio, kCmdSetMute, B((mute & 1) << 7)}, AckOf(kCmdSetMute), false, 3);
}

int VLKTormaRadio::GetMute(int* mute) {
  const char* op = "GetMute";
  if (!LinkUp()) {
    int m = 0;
    // m starts at 0, so the result is "not muted" if the mixer call leaves it alone.
    GetMasterOutputMute(&m);
    if (mute) *mute = m;
    return 1;
  }
  if (!CheckChannel(op)) return 0;
  Cmd c;
  std::uint8_t r[kMaxFrameData];
  if (!Transact(op, {kStartRadio, kQryMute}, 0, true, 3, r)) return 0;
  if (mute) *mute = (r[0] >> 4) & 1;
  return 1;
}

int VLKTormaRadio::SeekUp() {
  const char* op = "SeekUp";
  if (!CheckChannel(op) || !CheckLink(op)) return 0;
  Cmd c;
  // Waits for kSeekDone, not for AckOf(kCmdSeek), which would be 0xE9, and allows 10 seconds
  // instead of the usual 3. The caller is held for that time.
  return Transact(op, {kStartRadio, kCmdSeek, 0x80}, kSeekDone, false, 10);
}

int VLKTormaRadio::SeekDown() {
  const char* op = "SeekDown";
  if (!HaveChannel()) {
    LogError(kUnit, "SeekDown: ERROR - communication channel unavailable (m_hCom = NULL)");
    return 0;
  }
  if (!CheckLink(op)) return 0;
  Cmd c;
  return Transact(op, {kStartRadio, kCmdSeek, 0x00}, kSeekDone, false, 10, nullptr,
                  {"SeekDown: ERROR - SendCommand failed\n", "SeekDown: ERROR - time out waiting for Sintor unit to ACK\n"});
}

int VLKTormaRadio::SetTOD(int hour, int minute, int second) {
  Cmd c;
  if (hour < 0 || hour >= 24) {
    LogError(kUnit, "SetTOD: ERROR - Hour argument %d greater than 23", hour);
    return 0;
  }
  if (minute < 0 || minute >= 60) {
    LogError(kUnit, "SetTOD: ERROR - Minute argument %d greater than 59", minute);
    return 0;
  }
  if (second < 0 || second >= 60) {
    LogError(kUnit, "SetTOD: ERROR - Second argument %d greater than 59", second);
    return 0;
  }
  if (L().firmware > 705)
    return Transact("SetTOD", {kStartRadio, kCmdSetTOD, EncodeClockHour(hour), B(minute), B(second)}, AckOf(kCmdSetTOD), false, 3);
  return Transact("SetTOD", {kStartRadio, kCmdSetTOD, EncodeClockHour(hour), B(minute)}, AckOf(kCmdSetTOD), false, 3);
}

int VLKTormaRadio::GetTOD(int* hour, int* minute, int* second) {
  const char* op = "GetTOD";
  if (!CheckChannel(op) || !CheckLink(op)) return 0;
  Cmd c;
  std::uint8_t r[kMaxFrameData];
  if (!Transact(op, {kStartRadio, kQryTOD}, 0, true, 3, r)) return 0;
  if (hour) *hour = DecodeClockHour(r[0]);
  if (minute) *minute = r[1];
  if (second) *second = L().firmware >= 705 ? r[2] : 0;
  return 1;
}

int VLKTormaRadio::TurnOnPreset(int lights) {
  const char* op = "TurnOnPreset";
  if (!CheckChannel(op) || !CheckLink(op)) return 0;
  Cmd c;
  return Transact(op, {kStartRadio, kCmdTurnOnPreset, B(lights)}, AckOf(kCmdTurnOnPreset), false, 3, nullptr,
                  {"TurnOnPrese: ERROR - SendCommand failed", "TurnOnPrese: ERROR - time out waiting for Sintor unit to ACK"});
}

int VLKTormaRadio::Beep() {
  const char* op = "Beep";
  if (!CheckChannel(op) || !CheckLink(op)) return 0;
  Cmd c;
  return Transact(op, {kStartRadio, kCmdBeep}, AckOf(kCmdBeep), false, 3);
}

int VLKTormaRadio::Buzzer(int on) {
  const char* op = "Buzzer";
  if (!CheckChannel(op) || !CheckLink(op)) return 0;
  Cmd c;
  // Any nonzero value switches it on, since the frame carries only 0x80 or 0x00.
  return Transact(op, {kStartRadio, kCmdBuzzer, B(on ? 0x80 : 0x00)}, AckOf(kCmdBuzzer), false, 3);
}

int VLKTormaRadio::SimulateKey(int code) {
  if (code < 1 || code > 56) {
    LogError(kUnit, "SimulateKey: ERROR - invalid key code %X", code);
    return 0;
  }
  // These four codes are accepted and do nothing, whether the link is up or down.
  if (code == 22 || code == 23 || code == 54 || code == 55) return 1;
  if (LinkUp()) {
    if (code >= 28 && code <= 32) {
      LogError(kUnit, "SimulateKey: ERROR - invalid keydown code argument %X", code);
      return 0;
    }
    // The firmware's own codes matter only on the wire; the range checks above and the switch
    // below work with the caller's code.
    int sent = MapSimulatedKey(code, L().firmware);
    // A key awaits nothing, so it may go out even from a handler run while another
    // operation waits: the exchange in flight is not touched.
    Cmd c;
    std::uint8_t frame[2] = {kStartRadio, B(sent)};
    return SendCommand(frame, 2);
  }
  // With the link down, 15 and 16 step the PC's volume up and down and 24 toggles its mute. Codes
  // 47, 48 and 56 succeed without effect, and the rest fail.
  switch (code) {
    case 15:
    case 16: {
      // Step the mixer itself: going through the 0-99 volume loses a step on the way back.
      int step = MasterStep();
      if (step < 0) return 1;
      if (code == 15 && step < 31) ++step;
      if (code == 16 && step > 0) --step;
      // Example of the lost step: step 15 is cached as volume 46, and 46 * 0.32 is 14.72, which
      // would set step 14.
      CacheVolumeFromStep(step);
      SetMasterStep(step);
      return 1;
    }
    case 24: {
      int m = 0, prev;
      GetMasterOutputMute(&m);
      SetMasterOutputMute(&prev, m ? 0 : 1);
      return 1;
    }
    case 47:
    case 48:
    case 56:
      return 1;
    default:
      LogError(kUnit, "SimulateKey: ERROR - communication channel unavailable");
      return 0;
  }
}

int VLKTormaRadio::GetAlarmState(int alarm, int* source, int* hour, int* minute, int* preset, int* band) {
  const char* op = "GetAlarmState";
  if (alarm != 1 && alarm != 2) {
    LogError(kUnit, "GetAlarmState: ERROR - Invalid alarm number arg = %d", alarm);
    return 0;
  }
  if (!CheckChannel(op) || !CheckLink(op)) return 0;
  // One Cmd covers three queries, for the time, the preset with its band, and the sources. The
  // outputs are filled as the replies come, so a failure midway leaves the earlier ones already
  // changed.
  Cmd c;
  std::uint8_t r[kMaxFrameData];
  if (!Transact(op, {kStartRadio, B(alarm == 1 ? kQryAlarm1Time : kQryAlarm2Time)}, 0, true, 3, r)) return 0;
  if (hour) *hour = DecodeAlarmHour(r[0]);
  if (minute) *minute = r[1];
  if (!Transact(op, {kStartRadio, B(alarm == 1 ? kQryAlarm1Preset : kQryAlarm2Preset)}, 0, true, 3, r)) return 0;
  if (preset) *preset = ((r[0] >> 2) + 1) & 3;
  if (band) *band = (r[0] >> (alarm == 1 ? 6 : 7)) & 1;
  if (!Transact(op, {kStartRadio, kQryAlarmSources}, 0, true, 3, r)) return 0;
  // Both alarms share one byte, alarm 1 in the low four bits and alarm 2 in the high four: 0x31
  // means source 1 for alarm 1 and source 3 for alarm 2.
  if (source) *source = alarm == 1 ? (r[0] & 15) : (r[0] >> 4);
  return 1;
}

int VLKTormaRadio::SetAlarmState(int alarm, int source, int hour, int minute, int preset, int band) {
  const char* op = "SetAlarmState";
  if (alarm != 1 && alarm != 2) {
    LogError(kUnit, "SetAlarmState: ERROR - Invalid alarm number arg = %d", alarm);
    return 0;
  }
  // Alarms accept source 4, CD, which SetSource refuses.
  if (source < 0 || source > 4) {
    LogError(kUnit, "SetAlarmState: ERROR - Invalid alarm source = %d", source);
    return 0;
  }
  if (hour < 0 || hour > 23) {
    LogError(kUnit, "SetAlarmState: ERROR - Invalid alarm hour = %d", hour);
    return 0;
  }
  if (minute < 0 || minute > 59) {
    LogError(kUnit, "SetAlarmState: ERROR - Invalid alarm minute = %d", minute);
    return 0;
  }
  if (preset < 0 || preset > 6) {
    LogError(kUnit, "SetAlarmState: ERROR - Invalid preset = %d", preset);
    return 0;
  }
  // The band here is 0 or 1, not the kBandFM and kBandAM values that the tuner calls take.
  if (band < 0 || band > 1) {
    LogError(kUnit, "SetAlarmState: ERROR - Invalid alarm radio band = %d", band);
    return 0;
  }
  if (!CheckChannel(op) || !CheckLink(op)) return 0;
  Cmd c;
  AlarmCache& cache = L().alarms[alarm - 1];
  // The alarm is set by three frames: preset with band, source, then time. A failure ends the
  // sequence without undoing the frames already acknowledged, so the radio may hold a mix of old
  // and new settings.
  if (!Transact(op, {kStartRadio, kCmdAlarmPresetBand, PackAlarmPresetBand(alarm, preset, band)}, AckOf(kCmdAlarmPresetBand), false, 3))
    return 0;
  // Cached only after the acknowledgement, so a refused or lost frame leaves the former preset and
  // band in place.
  cache.preset = preset;
  cache.band = band;
  if (!Transact(op, {kStartRadio, kCmdAlarmSource, PackAlarmSource(alarm, source)}, AckOf(kCmdAlarmSource), false, 3)) return 0;
  cache.source = source;
  cache.hour = hour;
  cache.minute = minute;
  std::uint8_t code = alarm == 1 ? kCmdAlarm1Time : kCmdAlarm2Time;
  return Transact(op, {kStartRadio, code, EncodeAlarmHour(hour), B(minute)}, AckOf(code), false, 3);
}

int VLKTormaRadio::GetUnitStatus(unsigned char status[8]) {
  const char* op = "GetUnitStatus";
  Cmd c;
  if (!CheckChannel(op) || !CheckLink(op)) return 0;
  std::uint8_t r[kMaxFrameData];
  if (!Transact(op, {kStartRadio, kQryUnitStatus}, 0, true, 3, r)) return 0;
  // Always copies 8 bytes, so the caller's array must have room for them.
  if (status) std::memcpy(status, r, 8);
  return 1;
}

int VLKTormaRadio::ClearThresholdExceededBit() {
  const char* op = "ClearThresholdExceededBit";
  if (!CheckChannel(op, true) || !CheckLink(op)) return 0;
  Cmd c;
  // This command is acknowledged with its own code, 0x92. AckOf would give 0x32, and the wait
  // would run out.
  return Transact(op, {kStartRadio, kCmdClearThreshold}, kCmdClearThreshold, false, 3);
}

int VLKTormaRadio::QueryThresholdExceededBit(int* bit) {
  const char* op = "QueryThresholdExceededBit";
  if (!CheckChannel(op, true) || !CheckLink(op)) return 0;
  Cmd c;
  std::uint8_t r[kMaxFrameData];
  if (!Transact(op, {kStartRadio, kQryThreshold}, 0, true, 3, r)) return 0;
  if (bit) *bit = r[0] & 1;
  return 1;
}

int VLKTormaRadio::GetUSBDongleFirmwareVersion(unsigned char* version) {
  const char* op = "GetUSBDongleFirmwareVersion";
  if (!HaveChannel()) {
    LogError(kUsbUnit, "%s: ERROR - communication channel unavailable", op);
    return 0;
  }
  // Cleared before the exchange so that a time-out leaves 0 and not an old value. The radio's link
  // is not checked, because the adapter itself answers.
  if (version) *version = 0;
  Cmd c;
  std::uint8_t r[kMaxFrameData];
  if (!Transact(op, {kStartAdapter, kAdpFirmware}, 0, true, 3, r,
                {nullptr, "GetUSBDongleFirmwareVersion: ERROR - time out waiting for USB Dongle to return data"}, kUsbUnit))
    return 0;
  if (version) *version = r[0];
  return 1;
}

static int AdapterInput(const char* op, std::uint8_t code, std::uint8_t ack, const char* timeout) {
  // An open serial port is not enough here, as these frames are for the adapter. Its
  // acknowledgements are the command plus 0x80, 0x94 for 0x14, so they are passed in and not taken
  // from AckOf.
  if (!L().usbInUse) {
    LogError(kUsbUnit, "%s: ERROR - communication channel unavailable", op);
    return 0;
  }
  Cmd c;
  return Transact(op, {kStartAdapter, code}, ack, false, 3, nullptr, {nullptr, timeout}, kUsbUnit);
}

int VLKTormaRadio::MuteSoundCardInput() {
  return AdapterInput("MuteSoundCardInput", kAdpMuteInput, kAdpMuteAck, "MuteSoundCardInput: ERROR - time out waiting for USB Dongle to ACK");
}

int VLKTormaRadio::UnMuteSoundCardInput() {
  return AdapterInput("UnMuteSoundCardInput", kAdpUnmuteInput, kAdpUnmuteAck,
                      "UnMuteSoundCardInput: ERROR - time out waiting for USB Dongle to ACK");
}

int GetConfiguration(char text[5], int* code) {
  const char* op = "GetConfiguration";
  if (!CheckChannel(op) || !CheckLink(op)) return 0;
  Cmd c;
  std::uint8_t r[kMaxFrameData];
  if (!Transact(op, {kStartRadio, kQryConfiguration}, 0, true, 3, r)) return 0;
  int version = 0;
  for (int i = 0; i < 4; ++i) {
    char ch = static_cast<char>(r[i]);
    if (text) text[i] = ch;
    // Builds the number digit by digit: "0712" goes 0, 7, 71, 712. A character that is no digit
    // counts as 0 but keeps its place, so "071B" gives 710.
    version = version * 10 + (ch >= '0' && ch <= '9' ? ch - '0' : 0);
  }
  if (text) text[4] = 0;
  // From here on the key mapping, the clock frames and SetMessagesOn go by this version in place
  // of the one assumed before.
  L().firmware = version;
  if (code) *code = ConfigurationCode(r[4]);
  return 1;
}

int SetMessagesOn(int value) {
  const char* op = "SetMessagesOn";
  if (value < 0 || value > 1) {
    LogError(kUnit, "SetMessagesOn: ERROR - Source arg %d not 0, or 1", value);
    return 0;
  }
  if (!CheckChannel(op, true) || !CheckLink(op)) return 0;
  // Firmware below 709 is sent nothing: asking for messages on counts as done, and asking for them
  // off returns 0.
  if (L().firmware < 709) return value != 0;
  Cmd c;
  return Transact(op, {kStartRadio, kCmdSetMessagesOn, B(value)}, AckOf(kCmdSetMessagesOn), false, 3);
}
