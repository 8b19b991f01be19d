// The first-run wizard's and the volume calibration's view of the application object.
#pragma once

#include "Halvio/Setup/SetupHost.h"
#include "Halvio/Shell/AppProfileHost.h"

// A forward declaration is enough for this header; the source file, which uses the application's
// members, includes the full class.
class CControlTestApp;

// Stops each including source from instantiating the template for itself. One source must hold the
// matching explicit instantiation, or the link fails.
extern template class AppProfileHost<ISetupHost>;

// Uses the base's constructors as they are and adds no data of its own. Each method is marked
// override, so a signature that drifts from the interface fails to compile instead of quietly
// becoming a new method.
class ShellSetupHost : public AppProfileHost<ISetupHost> {
 public:
  using AppProfileHost::AppProfileHost;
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
  // The 4 in the parameter is not enforced by the compiler, which sees a plain pointer; the caller
  // must supply room for four ints, as all four are written.
  void GetAudioDeviceSettings(const std::string& device, int values[4]) override;
  void SetAudioDeviceSettings(const std::string& device, const int values[4]) override;
  void CollectCDDriveLetters() override;
  void PumpMessages() override;
  std::string ProgramFolder() override;
};
