// The sound card's mixer as the radio link drives it: levels and mutes, recording levels
// and source, the device list and the choice of device with its stored levels.
#include <cstring>
#include <strings.h>

#include "CommAPI/CommAPIHiddenWindow.h"
#include "CommAPI/LinkState.h"
#include "CommAPI/VLKTormaRadio.h"
#include "RegUtil.h"
#include "platform/media/Mixer.h"

using namespace radio::detail;
using platform::MixerLine;

namespace {

const char* const kUnit = "VLKSRCommands";
const MixerLine kLines[] = {MixerLine::Master, MixerLine::WaveOut, MixerLine::LineIn, MixerLine::CD};

// Levels are mixer steps from 0 to kMixerMaxStep, both ends included.
bool ValidStep(int v) { return v >= 0 && v <= platform::kMixerMaxStep; }

}  // namespace

// Common path of the level functions; `line` indexes kLines, so 0 is master, 1 wave-out, 2 line-in
// and 3 CD. The old levels are read before the new ones are written and reach the caller only when
// everything succeeded. Returns 1 on success, and 0 for a bad step, no open mixer or a mixer
// failure; null result pointers are skipped.
int VLKTormaRadio::MixerVolume(int line, bool set, int* prevLeft, int* prevRight, int left, int right) {
  if (set && (!ValidStep(left) || !ValidStep(right))) return 0;
  if (!mixer_) return 0;
  int l = 0, r = 0;
  if (!mixer_->GetVolume(kLines[line], l, r)) return 0;
  if (set && !mixer_->SetVolume(kLines[line], left, right)) return 0;
  if (prevLeft) *prevLeft = l;
  if (prevRight) *prevRight = r;
  return 1;
}

// Works like MixerVolume for the mute switch, which takes only 0 or 1 when set.
int VLKTormaRadio::MixerMute(int line, bool set, int* prev, int mute) {
  if (set && mute != 0 && mute != 1) return 0;
  if (!mixer_) return 0;
  int m = 0;
  if (!mixer_->GetMute(kLines[line], m)) return 0;
  if (set && !mixer_->SetMute(kLines[line], mute)) return 0;
  if (prev) *prev = m;
  return 1;
}

int VLKTormaRadio::SetMasterOutputVolume(int* pl, int* pr, int l, int r) { return MixerVolume(0, true, pl, pr, l, r); }
int VLKTormaRadio::GetMasterOutputVolume(int* l, int* r) { return MixerVolume(0, false, l, r, 0, 0); }
int VLKTormaRadio::SetMasterOutputMute(int* prev, int mute) { return MixerMute(0, true, prev, mute); }
int VLKTormaRadio::GetMasterOutputMute(int* mute) { return MixerMute(0, false, mute, 0); }
int VLKTormaRadio::SetWaveOutVolume(int* pl, int* pr, int l, int r) { return MixerVolume(1, true, pl, pr, l, r); }
int VLKTormaRadio::GetWaveOutVolume(int* l, int* r) { return MixerVolume(1, false, l, r, 0, 0); }
int VLKTormaRadio::SetWaveOutMute(int* prev, int mute) { return MixerMute(1, true, prev, mute); }
int VLKTormaRadio::SetLineInVolume(int* pl, int* pr, int l, int r) { return MixerVolume(2, true, pl, pr, l, r); }
int VLKTormaRadio::SetLineInMute(int* prev, int mute) { return MixerMute(2, true, prev, mute); }
int VLKTormaRadio::SetCDVolume(int* pl, int* pr, int l, int r) { return MixerVolume(3, true, pl, pr, l, r); }
int VLKTormaRadio::GetCDVolume(int* l, int* r) { return MixerVolume(3, false, l, r, 0, 0); }
int VLKTormaRadio::SetCDMute(int* prev, int mute) { return MixerMute(3, true, prev, mute); }
int VLKTormaRadio::GetCDMute(int* mute) { return MixerMute(3, false, mute, 0); }

// `prefix` is what the mixer searches by; `op` and `what` only word the log lines. A step out of
// range returns 0 without logging, while a missing mixer or control is logged.
int VLKTormaRadio::RecordVolume(const char* op, const char* prefix, const char* what, int* pl, int* pr, int l, int r) {
  if (!ValidStep(l) || !ValidStep(r)) return 0;
  if (!mixer_) {
    LogError(kUnit, "%s: ERROR - could not find the WAVEIN source", op);
    return 0;
  }
  int a = 0, b = 0;
  if (!mixer_->SetRecordVolume(prefix, l, r, a, b)) {
    LogError(kUnit, "%s: ERROR - could not find %s", op, what);
    return 0;
  }
  if (pl) *pl = a;
  if (pr) *pr = b;
  return 1;
}

int VLKTormaRadio::SetCDRecordVolume(int* pl, int* pr, int l, int r) {
  return RecordVolume("SetCDRecordVolume", "CD", "CD Record Volume", pl, pr, l, r);
}

int VLKTormaRadio::SetLineInRecordVolume(int* pl, int* pr, int l, int r) {
  return RecordVolume("SetLineInRecordVolume", "Li", "Line In Record Volume", pl, pr, l, r);
}

int VLKTormaRadio::SelectRecordingInput(const char* name) {
  if (!mixer_) {
    LogError(kUnit, "SelectRecordingInput: ERROR - could not find the WAVEIN source");
    return 0;
  }
  auto items = mixer_->RecordingInputs();
  if (items.empty()) {
    LogError(kUnit, "SelectRecordingInput: ERROR - No MUX found for WAVEIN source");
    return 0;
  }
  size_t n = name ? std::strlen(name) : 0;
  for (size_t i = 0; i < items.size(); ++i) {
    // Compares only the first n characters, ignoring case, so "li" selects "Line In", and the
    // first match wins. A null or empty name has n = 0 and matches the first input.
    if (strncasecmp(items[i].c_str(), name ? name : "", n) == 0) {
      if (!mixer_->SelectRecordingInput(static_cast<int>(i))) {
        LogError(kUnit, "SelectRecordingInput: ERROR - Could not set MUX values");
        return 0;
      }
      return 1;
    }
  }
  LogError(kUnit, "SelectRecordingInput: %s Input not found on audio device", name ? name : "");
  return 0;
}

// The user's preferred playback device, by the name the sound settings keep; the mixers
// follow the playback devices' order. The first card when none is named or found.
int VLKTormaRadio::GetCurrentMixerDevice() {
  std::string preferred;
  if (FAILED(RegReadString(HKEY_CURRENT_USER, "Software\\Microsoft\\Multimedia\\Sound Mapper", "Playback", preferred)) ||
      preferred.empty())
    return 0;
  const auto devices = platform::EnumerateMixers();
  // Starts at 1 because 0 is the fallback anyway, and looks no further than index 9.
  for (std::size_t i = 1; i < devices.size() && i < 10; ++i)
    if (strcasecmp(devices[i].name.c_str(), preferred.c_str()) == 0) return static_cast<int>(i);
  return 0;
}
int VLKTormaRadio::GetSelectedMixerDevice() { return GetCurrentMixerDevice(); }

MixerDeviceDesc* VLKTormaRadio::EnumMixerDevices(int* count) {
  Trace("Entering EnumMixerDevices\n");
  // The array belongs to this object and is replaced on each call, also by the one inside
  // SelectMixer. A caller must not free the returned pointer or use it after either call. On
  // failure the count is 0 and the result null.
  mixerList_.reset();
  if (count) *count = 0;
  auto devices = platform::EnumerateMixers();
  if (devices.empty()) {
    Trace("EnumMixerDevices Error: mixerGetNumDevs returned 0 devices\n");
    return nullptr;
  }
  mixerList_ = std::make_unique<MixerDeviceDesc[]>(devices.size());
  for (size_t i = 0; i < devices.size(); ++i) {
    MixerDeviceDesc& d = mixerList_[i];
    std::memset(&d, 0, sizeof d);
    std::strncpy(d.name, devices[i].name.c_str(), 80);
    d.id = static_cast<std::uint32_t>(i);
  }
  if (count) *count = static_cast<int>(devices.size());
  Trace("Leaving EnumMixerDevices\n");
  return mixerList_.get();
}

// Opens the mixer, takes it over once its master volume can be read, then records the choice in
// the profile and applies the device's stored levels. Returns 1 even if applying a level fails.
int VLKTormaRadio::SelectMixer(int index) {
  if (index < 0) {
    LogError(kUnit, "SelectMixer: ERROR - Illegal nMixerID value = 0x%X", static_cast<unsigned>(index));
    return 0;
  }
  currentMixer_ = selectedDevice_ = index;
  Trace("Entering SelectMixer\n");
  if (mixer_) mixer_->SetChangeCallback(nullptr);
  // From here until the new mixer is moved in, a failure leaves mixer_ null, and the level and
  // mute functions return 0 until a later selection succeeds.
  mixer_.reset();
  auto m = platform::OpenMixer(index);
  if (!m) {
    LogError(kUnit, "SelectMixer: ERROR - mixerOpen failed with nRtn = 0x%X", 2u);
    return 0;
  }
  int l, r, mute;
  if (!m->GetVolume(MixerLine::Master, l, r)) {
    LogError(kUnit, "SelectMixer Error: mixerGetLineInfo failed rtn = %d", 1);
    return 0;
  }
  // An unreadable mute switch is only logged; the mixer is still used.
  if (!m->GetMute(MixerLine::Master, mute)) LogError(kUnit, "InitWindow Error: mixerGetLineControls failed for mute rtn = %d", 1);
  static std::atomic<std::uintptr_t> handles{0};
  // Each mixer taken over gets a new number, counting from 1. Its change messages carry that
  // number, so they can be told from those of an earlier mixer.
  mixerHandle_ = ++handles;
  std::uintptr_t handle = mixerHandle_;
  mixer_ = std::move(m);
  if (hidden_) {
    HWND wnd = hidden_->Handle();
    // Captures copies of the window handle and number rather than `this`, so the callback does not
    // read members that a later SelectMixer changes.
    mixer_->SetChangeCallback([wnd, handle](platform::MixerControl c) {
      PostMessage(wnd, MM_MIXM_CONTROL_CHANGE, handle, static_cast<LPARAM>(c));
    });
  }
  const std::string name = mixer_->Name();
  if (L().usbInUse && L().adapterFound) {
    if (strncasecmp(name.c_str(), "USB Audio", 9) == 0 || strncasecmp(name.c_str(), "HALVIO", 6) == 0)
      MuteSoundCardInput();
    else
      UnMuteSoundCardInput();
  }
  Trace("Opening mixer device %s\n", name.c_str());
  ProfileWrite("SoundCard", "SelectedDeviceID", std::to_string(index));
  int count = 0;
  EnumMixerDevices(&count);
  // Uses the name as EnumMixerDevices cut it to 80 characters, so that it compares equal with
  // stored entries. An index past the list falls back to the mixer's own name.
  std::string listed = index < count ? mixerList_[static_cast<size_t>(index)].name : name;
  // The device's stored levels: the first "AudioDeviceN" entry with its name, a new one
  // with the defaults when there is none.
  std::string entry;
  // The first empty key ends the search, so entries must be numbered without holes: with
  // AudioDevice2 missing, AudioDevice3 is never reached and the new entry becomes number 2.
  for (int n = 1; n < 1000; ++n) {
    std::string key = "AudioDevice" + std::to_string(n);
    std::string v = ProfileString("SoundCard", key.c_str(), "");
    if (v.empty()) {
      entry = "\"" + listed + "\",0,28,30,30";
      ProfileWrite("SoundCard", key.c_str(), entry);
      break;
    }
    // Accepts names with or without quotes: for "Card",0,28,30,30 the start is 1 and the end is
    // the closing quote, which gives Card.
    size_t start = v[0] == '"' ? 1 : 0;
    size_t end = v.find_first_of("\",", start);
    if (v.substr(start, end == std::string::npos ? std::string::npos : end - start) == listed) {
      entry = v;
      break;
    }
  }
  // The device and its entry are already stored at this point; the setting only keeps the levels
  // from being touched.
  if (ProfileInt("General", "LeaveVolumeAlone", 0) != 0) return 1;
  // Fields after the name: gain, master, wave-out, CD.
  std::vector<int> fields;
  // Searching from 1 skips the opening quote and finds the closing one, so parsing begins at the
  // comma after the name. "Card",0,28,30,30 gives the fields 0, 28, 30 and 30. Text that is not a
  // number counts as 0.
  size_t pos = entry.find('"', 1);
  pos = entry.find(',', pos == std::string::npos ? 0 : pos);
  while (pos != std::string::npos) {
    size_t next = entry.find(',', pos + 1);
    fields.push_back(std::atoi(entry.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1).c_str()));
    pos = next;
  }
  int pl, pr;
  // Only a gain field of -10 selects state 0; the default 0 selects state 1. The gain is sent only
  // while the link is up.
  if (fields.size() >= 1 && L().linkUp) SetGainState(fields[0] == -10 ? 0 : 1);
  // One stored level serves both channels. Short entries set just the levels they have, and a
  // level out of range is refused by MixerVolume.
  if (fields.size() >= 2) SetMasterOutputVolume(&pl, &pr, fields[1], fields[1]);
  if (fields.size() >= 3) SetWaveOutVolume(&pl, &pr, fields[2], fields[2]);
  if (fields.size() >= 4) {
    // A stored CD level of 0 is replaced by the default 28, so an entry cannot silence the CD
    // line.
    int cd = fields[3] == 0 ? 28 : fields[3];
    SetCDVolume(&pl, &pr, cd, cd);
  }
  return 1;
}
