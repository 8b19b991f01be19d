// The first-run wizard's and the volume calibration's view of the application object.
#pragma once

#include "Halvio/Setup/SetupHost.h"

class CControlTestApp;

class ShellSetupHost : public ISetupHost {
 public:
  explicit ShellSetupHost(CControlTestApp& app) : m_app(app) {}
  HRESULT SendRadioMessage(IPCRecord* record, int* reply) override;
  void PostRadioMessage(const IPCRecord& record) override;
  void ProcessRadioMessages() override;
  HRESULT SetRadioMute(int value) override;
  HRESULT SetRadioVolume(int value) override;
  HRESULT SetBuzzer(int value) override;
  HRESULT SimulateKey(int keyCode) override;
  int SetMasterOutputMute(int value) override;
  int SetWaveOutMute(int value) override;
  HRESULT SetMasterOutputVolume(int previous[2], const int level[2]) override;
  HRESULT SetWaveOutVolume(int previous[2], const int level[2]) override;
  HRESULT SetCDOutVolume(int previous[2], const int level[2]) override;
  HRESULT SetGainStateVerified(int state) override;
  HRESULT ClearThreshold() override;
  int QueryThreshold(int* exceeded) override;
  int IsConnected() override;
  int GetRadioPort() override;
  void SetRadioPort(int port) override;
  int GetNewFirmware() override;
  void SetNewFirmware(int flag) override;
  void SetCountryCode(int code) override;
  void ReadRadioConfiguration() override;
  std::string GetDefaultSoundDevice() override;
  void GetAudioDeviceSettings(const std::string& device, int values[4]) override;
  void SetAudioDeviceSettings(const std::string& device, const int values[4]) override;
  HRESULT AcquireSetupMutex() override;
  void ReleaseSetupMutex() override;
  int GetSelectedCDDrive() override;
  void CollectCDDriveLetters() override;
  void PumpMessages() override;
  int GetProfileInt(const std::string& section, const std::string& key, int def) override;
  std::string GetProfileString(const std::string& section, const std::string& key, const std::string& def) override;
  void WriteProfileInt(const std::string& section, const std::string& key, int value) override;
  void WriteProfileString(const std::string& section, const std::string& key, const std::string& value) override;
  std::string ProgramFolder() override;

 private:
  CControlTestApp& m_app;
};
