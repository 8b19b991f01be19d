// The radio link as the rest of the system sees it: one object per process that finds the
// radio (USB adapter first, then the stored serial port, else a background search), keeps the
// link alive, posts the radio's events to its owner window (RadioMessages.h) and offers every
// radio command as a blocking operation. Operations return 1 on success and 0 on failure and
// write their results through the pointer arguments. Without a radio link the volume and
// mute operations act on the PC's master mixer instead.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "CommAPI/RadioMessages.h"
#include "platform/core/Types.h"

namespace platform {
class Mixer;
}

class CCommAPIHiddenWindow;
class VLKError;

// One mixer device as the monitor hands it to the main program: 96 bytes.
struct MixerDeviceDesc {
  char name[88];  // product name, at most 80 characters, zero-filled
  std::uint32_t reserved;
  std::uint32_t id;
};
static_assert(sizeof(MixerDeviceDesc) == 96);

class VLKTormaRadio {
 public:
  VLKTormaRadio();
  ~VLKTormaRadio();
  VLKTormaRadio(const VLKTormaRadio&) = delete;
  VLKTormaRadio& operator=(const VLKTormaRadio&) = delete;

  // Starts the link for `owner`. 1 when the link machinery runs (whether or not the radio has
  // answered yet), 0 when it could not start (or a link already exists), -1 on a resource
  // failure. `installFolder` is not used: the program folder is the install folder.
  int Create(HWND owner, const char* installFolder = nullptr);
  void Destroy();
  // Stops the frame thread and starts the search for the radio.
  void LookForHalvio();
  // Create the hidden window for mixer and device notices, once (on the owner's thread);
  // both return 1.
  int CreateHiddenWindow();
  int InitHiddenWindow();
  CCommAPIHiddenWindow* HiddenWindow() const;

  // Whether operations pump the calling thread's messages while they wait.
  void SetPumpMessages(bool on);
  // An owner that passes every radio event it handles through TakeRadioEvent first may have
  // them bounded: a status report (station, volume, source, stereo, time, power, preset
  // selected, mute, signal) waits in its queue at most once per kind and is handled with the
  // latest value; keys, stored presets and alarms beyond 64 waiting are dropped, with one
  // trace a second. A flooded line then costs the owner neither memory nor its turn.
  void SetBoundedEvents(bool on);
  static void TakeRadioEvent(UINT msg, WPARAM* wParam, LPARAM* lParam);
  // Radio events dropped so far because the owner did not keep up.
  static std::uint64_t DroppedRadioEvents();
  bool IsLinkUp() const;
  bool IsUsbInUse() const;
  int ComPort() const;
  int FirmwareVersion() const;

  // --- radio operations ---
  int SetSource(int source);
  int GetSource(int* source);
  int GetGainState(int* gain);
  int SetGainState(int gain);
  int SetVolume(int volume);
  int GetVolume(int* volume);
  int IncVolume();
  int DecVolume();
  int SetTunerFreq(int band, int kHz);
  int GetTunerFreq(int band, int* kHz);
  int GetAllFmPresets(int kHz[6]);
  int GetAllAmPresets(int kHz[6]);
  int SetFmPreset(int preset, int kHz);
  int SetAmPreset(int preset, int kHz);
  int SetMute(int mute);
  int GetMute(int* mute);
  int SeekUp();
  int SeekDown();
  int SetTOD(int hour, int minute, int second);
  int GetTOD(int* hour, int* minute, int* second);
  int TurnOnPreset(int lights);
  int Beep();
  int Buzzer(int on);
  int SimulateKey(int code);
  int GetAlarmState(int alarm, int* source, int* hour, int* minute, int* preset, int* band);
  int SetAlarmState(int alarm, int source, int hour, int minute, int preset, int band);
  int GetUnitStatus(unsigned char status[8]);
  int ClearThresholdExceededBit();
  int QueryThresholdExceededBit(int* bit);
  int GetUSBDongleFirmwareVersion(unsigned char* version);
  int MuteSoundCardInput();
  int UnMuteSoundCardInput();

  // --- sound-card mixer (steps 0-31) ---
  int SetMasterOutputVolume(int* prevLeft, int* prevRight, int left, int right);
  int GetMasterOutputVolume(int* left, int* right);
  int SetMasterOutputMute(int* prev, int mute);
  int GetMasterOutputMute(int* mute);
  int SetWaveOutVolume(int* prevLeft, int* prevRight, int left, int right);
  int GetWaveOutVolume(int* left, int* right);
  int SetWaveOutMute(int* prev, int mute);
  int SetLineInVolume(int* prevLeft, int* prevRight, int left, int right);
  int SetLineInMute(int* prev, int mute);
  int SetCDVolume(int* prevLeft, int* prevRight, int left, int right);
  int GetCDVolume(int* left, int* right);
  int SetCDMute(int* prev, int mute);
  int GetCDMute(int* mute);
  int SetCDRecordVolume(int* prevLeft, int* prevRight, int left, int right);
  int SetLineInRecordVolume(int* prevLeft, int* prevRight, int left, int right);
  int SelectRecordingInput(const char* name);
  int GetCurrentMixerDevice();
  int GetSelectedMixerDevice();
  MixerDeviceDesc* EnumMixerDevices(int* count);
  int SelectMixer(int index);
  platform::Mixer* OpenMixerDevice() const { return mixer_.get(); }
  // Identifies the open mixer in change notices (wParam of MM_MIXM_CONTROL_CHANGE).
  std::uintptr_t MixerHandle() const { return mixerHandle_; }

 private:
  friend class CCommAPIHiddenWindow;
  int MixerVolume(int line, bool set, int* prevLeft, int* prevRight, int left, int right);
  int MixerMute(int line, bool set, int* prev, int mute);
  int RecordVolume(const char* op, const char* prefix, const char* what, int* prevLeft, int* prevRight, int left, int right);
  int MasterStep();
  int SetMasterStep(int step);

  std::unique_ptr<platform::Mixer> mixer_;
  std::uintptr_t mixerHandle_ = 0;
  int currentMixer_ = 0;
  int masterVolume_ = 0, waveOutVolume_ = 0, cdVolume_ = 0, gainSetting_ = 0;
  int locksReady_ = 0;
  std::unique_ptr<MixerDeviceDesc[]> mixerList_;
  int selectedDevice_ = -1;
  CCommAPIHiddenWindow* hidden_ = nullptr;
  std::unique_ptr<VLKError> errorLog_;
};

// Free functions of the command unit: the configuration query (firmware text of 4 digits and
// a configuration code 1-3; sets the link's firmware version) and the message enable.
int GetConfiguration(char text[5], int* code);
int SetMessagesOn(int value);
