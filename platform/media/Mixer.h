// The sound card's mixer: levels in steps 0-31 per channel, mutes, capture levels and the
// recording source. An ALSA simple-mixer implementation, and a software mixer used when no
// card exists (so that a machine without sound still gets volume control) or in tests.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

enum class MixerLine { Master, WaveOut, LineIn, CD };

// Identifies a changed control in change notices.
enum class MixerControl { MasterVolume, MasterMute, WaveOutVolume, WaveOutMute, LineInVolume, LineInMute, CDVolume, CDMute, Other };

constexpr int kMixerMaxStep = 31;

struct MixerDeviceInfo {
  std::string name;
  unsigned id = 0;
};

class Mixer {
 public:
  virtual ~Mixer() = default;
  virtual const std::string& Name() const = 0;

  virtual bool GetVolume(MixerLine line, int& left, int& right) = 0;
  // Steps 0-31; larger values are refused.
  virtual bool SetVolume(MixerLine line, int left, int right) = 0;
  virtual bool GetMute(MixerLine line, int& mute) = 0;
  virtual bool SetMute(MixerLine line, int mute) = 0;

  // Capture level of the first capture control whose name begins with `prefix` (case
  // ignored): previous steps out, new ones in. False when there is none.
  virtual bool SetRecordVolume(const std::string& prefix, int left, int right, int& prevLeft, int& prevRight) = 0;
  // Items of the recording-source selector, in order; empty when the card has none.
  virtual std::vector<std::string> RecordingInputs() = 0;
  virtual bool SelectRecordingInput(int index) = 0;

  // Called (on a mixer thread) whenever a control changes, by us or by another program.
  using ChangeCallback = std::function<void(MixerControl)>;
  virtual void SetChangeCallback(ChangeCallback cb) = 0;
};

// Mixer devices: the sound cards, or the software mixer when there is none or when
// HALVIO_MIXER=software[:N].
std::vector<MixerDeviceInfo> EnumerateMixers();
// Opens mixer device `index` of EnumerateMixers(); null when there is no such device.
std::unique_ptr<Mixer> OpenMixer(int index);

// Name of the first software mixer device; device n (from 0) of several is named
// "<name> n+1". Every software mixer of one device in a process shares one state.
// HALVIO_MIXER=software:N gives N such devices (up to kMaxSoftwareMixers), as on a machine
// with several cards.
extern const char* const kSoftwareMixerName;
constexpr int kMaxSoftwareMixers = 4;
std::unique_ptr<Mixer> OpenSoftwareMixer(int device = 0);

// Step <-> raw value of a control with range [min, max], exact both ways when the range
// has at least 32 values.
long MixerStepToRaw(int step, long min, long max);
int MixerRawToStep(long raw, long min, long max);

}  // namespace platform
