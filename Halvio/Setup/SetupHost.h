// What the first-run wizard and the volume calibration ask of the application object: the
// radio requests through the tray monitor, the sound card's levels, the stored calibration
// records; the setup mutex, the profile and the selected drive come with the profile host. The
// application object answers them; the names are its own.
#pragma once

#include <string>

#include "Halvio/Dialogs/ProfileHost.h"
#include "IPCRecord.h"
#include "platform/core/Types.h"

class ISetupHost : public IProfileHost {
 public:

  // Radio requests. A negative result of a send means the link failed ("not connected").
  virtual HRESULT SendRadioMessage(IPCRecord* record, int* reply) = 0;
  virtual void PostRadioMessage(const IPCRecord& record) = 0;
  virtual void ProcessRadioMessages() = 0;
  virtual HRESULT SetRadioMute(int value) = 0;
  virtual HRESULT SetRadioVolume(int value) = 0;
  virtual HRESULT SetBuzzer(int value) = 0;
  virtual HRESULT SimulateKey(int keyCode) = 0;
  virtual int SetMasterOutputMute(int value) = 0;
  virtual int SetWaveOutMute(int value) = 0;
  // Level pairs 0-31; the pair in effect before comes back through `previous`.
  virtual HRESULT SetMasterOutputVolume(int previous[2], const int level[2]) = 0;
  virtual HRESULT SetWaveOutVolume(int previous[2], const int level[2]) = 0;
  virtual HRESULT SetCDOutVolume(int previous[2], const int level[2]) = 0;
  virtual HRESULT SetGainStateVerified(int state) = 0;
  virtual HRESULT ClearThreshold() = 0;
  // 0 with the bit in `exceeded`; non-zero when the request failed.
  virtual int QueryThreshold(int* exceeded) = 0;

  // Radio state the application keeps: connected flag, the link's port number (0 USB), the
  // firmware flag (newer than 708) and the tuner region.
  virtual int IsConnected() = 0;
  virtual int GetRadioPort() = 0;
  virtual void SetRadioPort(int port) = 0;
  virtual int GetNewFirmware() = 0;
  virtual void SetNewFirmware(int flag) = 0;
  virtual void SetCountryCode(int code) = 0;
  // Reads the radio's configuration after a connection: the country code (stored as
  // General/CountryCode, else taken from there) and the firmware flag.
  virtual void ReadRadioConfiguration() = 0;

  // Sound devices: the default playback device's name and its calibration record
  // {gain, master, wave, cd}.
  virtual std::string GetDefaultSoundDevice() = 0;
  virtual void GetAudioDeviceSettings(const std::string& device, int values[4]) = 0;
  virtual void SetAudioDeviceSettings(const std::string& device, const int values[4]) = 0;

  // Refills the application's list of CD drive roots, in the engine's drive order: the
  // selected drive is an index into it.
  virtual void CollectCDDriveLetters() = 0;
  virtual void PumpMessages() = 0;

  // The program folder.
  virtual std::string ProgramFolder() = 0;
};
