/*
 * Keeps mixer devices purely in memory, and converts between mixer steps and a card's raw volume
 * range. The state belongs to the device and not to the handle, so handles on one device see the
 * same values, and the values outlast them until the process ends. A setter changes the state
 * under the device's lock, lets go of it and then calls the listeners of that device, its own
 * among them. Setting a volume or mute that is already in place calls nobody.
 */
#include <algorithm>
#include <mutex>
#include <strings.h>

#include "platform/media/Mixer.h"

namespace platform {

const char* const kSoftwareMixerName = "Software Mixer";

namespace {

// Volumes are indexed by line and then by channel, left first; the line order is that of the
// MixerLine values. Each listener is stored with the address of its handle, which is the key for
// replacing or removing it.
struct SoftState {
  std::mutex lock;
  int volume[4][2] = {{28, 28}, {30, 30}, {24, 24}, {30, 30}};
  int mute[4] = {0, 0, 0, 0};
  int recordCD[2] = {16, 16};
  int recordLine[2] = {16, 16};
  std::vector<std::string> inputs = {"Mic", "CD", "Line", "Mix"};
  int selected = 0;
  std::vector<std::pair<void*, Mixer::ChangeCallback>> listeners;
};

// The table is built on the first call and shared by the process. device must be within 0 to
// kMaxSoftwareMixers - 1, which OpenSoftwareMixer checks before it makes a handle.
SoftState& DeviceState(int device) {
  static SoftState s[kMaxSoftwareMixers];
  return s[device];
}

MixerControl VolumeControl(MixerLine l) {
  static const MixerControl c[] = {MixerControl::MasterVolume, MixerControl::WaveOutVolume, MixerControl::LineInVolume, MixerControl::CDVolume};
  return c[static_cast<int>(l)];
}

MixerControl MuteControl(MixerLine l) {
  static const MixerControl c[] = {MixerControl::MasterMute, MixerControl::WaveOutMute, MixerControl::LineInMute, MixerControl::CDMute};
  return c[static_cast<int>(l)];
}

class SoftwareMixer : public Mixer {
 public:
  // Device 0 has the plain name and the others count from 2: device 1 is "Software Mixer 2".
  explicit SoftwareMixer(int device)
      : device_(device), name_(device == 0 ? std::string(kSoftwareMixerName) : kSoftwareMixerName + (" " + std::to_string(device + 1))) {}
  // Takes this handle out of the device's list, which outlives it, so a later Notify from another
  // handle does not find it.
  ~SoftwareMixer() override { SetChangeCallback(nullptr); }
  const std::string& Name() const override { return name_; }

  bool GetVolume(MixerLine line, int& left, int& right) override {
    auto& s = DeviceState(device_);
    std::lock_guard<std::mutex> l(s.lock);
    left = s.volume[static_cast<int>(line)][0];
    right = s.volume[static_cast<int>(line)][1];
    return true;
  }
  bool SetVolume(MixerLine line, int left, int right) override {
    if (left < 0 || right < 0 || left > kMixerMaxStep || right > kMixerMaxStep) return false;
    auto& s = DeviceState(device_);
    {
      std::lock_guard<std::mutex> l(s.lock);
      int* v = s.volume[static_cast<int>(line)];
      // Equal values end here without a notice, so a listener that answers a change by setting the
      // same value does not start an endless round.
      if (v[0] == left && v[1] == right) return true;
      v[0] = left;
      v[1] = right;
    }
    // Must stay outside the block above: Notify takes the same lock, which a thread cannot take
    // twice.
    Notify(VolumeControl(line));
    return true;
  }
  bool GetMute(MixerLine line, int& mute) override {
    auto& s = DeviceState(device_);
    std::lock_guard<std::mutex> l(s.lock);
    mute = s.mute[static_cast<int>(line)];
    return true;
  }
  bool SetMute(MixerLine line, int mute) override {
    if (mute != 0 && mute != 1) return false;
    auto& s = DeviceState(device_);
    {
      std::lock_guard<std::mutex> l(s.lock);
      if (s.mute[static_cast<int>(line)] == mute) return true;
      s.mute[static_cast<int>(line)] = mute;
    }
    Notify(MuteControl(line));
    return true;
  }
  bool SetRecordVolume(const std::string& prefix, int left, int right, int& prevLeft, int& prevRight) override {
    if (left < 0 || right < 0 || left > kMixerMaxStep || right > kMixerMaxStep) return false;
    auto& s = DeviceState(device_);
    std::lock_guard<std::mutex> l(s.lock);
    // The prefix must be the beginning of "CD" or "Line", ignoring case: "c" finds CD and "Li"
    // finds Line, while "Mic" finds nothing. An empty prefix fits both and gets CD, which is
    // tested first.
    int* v = nullptr;
    if (prefix.size() <= 2 && strncasecmp("CD", prefix.c_str(), prefix.size()) == 0)
      v = s.recordCD;
    else if (prefix.size() <= 4 && strncasecmp("Line", prefix.c_str(), prefix.size()) == 0)
      v = s.recordLine;
    if (!v) return false;
    prevLeft = v[0];
    prevRight = v[1];
    v[0] = left;
    v[1] = right;
    return true;
  }
  std::vector<std::string> RecordingInputs() override {
    auto& s = DeviceState(device_);
    std::lock_guard<std::mutex> l(s.lock);
    return s.inputs;
  }
  bool SelectRecordingInput(int index) override {
    auto& s = DeviceState(device_);
    std::lock_guard<std::mutex> l(s.lock);
    if (index < 0 || index >= static_cast<int>(s.inputs.size())) return false;
    s.selected = index;
    return true;
  }
  void SetChangeCallback(ChangeCallback cb) override {
    auto& s = DeviceState(device_);
    std::lock_guard<std::mutex> l(s.lock);
    auto& v = s.listeners;
    // A handle has at most one callback: the old one goes before the new one is added, and an
    // empty callback merely removes.
    v.erase(std::remove_if(v.begin(), v.end(), [this](auto& p) { return p.first == this; }), v.end());
    if (cb) v.emplace_back(this, std::move(cb));
  }

 private:
  // Every open handle hears the change, as with a real card.
  void Notify(MixerControl c) {
    // The callbacks are copied under the lock and called after it is released, so a listener can
    // read or set the mixer, or change its own registration, without a deadlock.
    std::vector<ChangeCallback> cbs;
    {
      auto& s = DeviceState(device_);
      std::lock_guard<std::mutex> l(s.lock);
      for (auto& p : s.listeners) cbs.push_back(p.second);
    }
    for (auto& cb : cbs) cb(c);
  }
  int device_;
  std::string name_;
};

}  // namespace

std::unique_ptr<Mixer> OpenSoftwareMixer(int device) {
  if (device < 0 || device >= kMaxSoftwareMixers) return nullptr;
  return std::make_unique<SoftwareMixer>(device);
}

// Clamps the step to the valid range, then scales it. With min -10, max 90 and a top step of 30,
// step 15 gives -10 + (1500 + 15) / 30 = 40. An empty range gives min.
long MixerStepToRaw(int step, long min, long max) {
  step = std::clamp(step, 0, kMixerMaxStep);
  long range = max - min;
  // Rounded to nearest, so that MixerRawToStep gives the step back.
  return min + (step * range + kMixerMaxStep / 2) / kMixerMaxStep;
}

// The inverse, also rounded to nearest: raw 40 in -10 to 90 with a top step of 30 gives (1500 +
// 50) / 100 = 15. A range with fewer values than steps cannot give each step back.
int MixerRawToStep(long raw, long min, long max) {
  long range = max - min;
  // Guards the division below, and std::clamp, which needs min not above max.
  if (range <= 0) return 0;
  raw = std::clamp(raw, min, max);
  return static_cast<int>(((raw - min) * kMixerMaxStep + range / 2) / range);
}

}  // namespace platform
