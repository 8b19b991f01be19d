#include "Halvio/Shell/AppSetup.h"

#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ShellServices.h"

HRESULT ShellSetupHost::SendRadioMessage(IPCRecord* record, int* reply) { return m_app.SendRadioMessage(record, reply); }
void ShellSetupHost::PostRadioMessage(const IPCRecord& record) { m_app.PostRadioMessage(record); }
void ShellSetupHost::ProcessRadioMessages() { m_app.ProcessRadioMessages(); }
HRESULT ShellSetupHost::SetRadioMute(int value) { return m_app.SetRadioMute(value); }
HRESULT ShellSetupHost::SetRadioVolume(int value) { return m_app.SetRadioVolume(value); }
HRESULT ShellSetupHost::SetBuzzer(int value) { return m_app.SetBuzzer(value); }
HRESULT ShellSetupHost::SimulateKey(int keyCode) { return m_app.SimulateKey(keyCode); }
int ShellSetupHost::SetMasterOutputMute(int value) { return m_app.SetMasterOutputMute(value); }
int ShellSetupHost::SetWaveOutMute(int value) { return m_app.SetWaveOutMute(value); }
HRESULT ShellSetupHost::SetMasterOutputVolume(int previous[2], const int level[2]) {
  return m_app.SetMasterOutputVolume(previous, level);
}
HRESULT ShellSetupHost::SetWaveOutVolume(int previous[2], const int level[2]) { return m_app.SetWaveOutVolume(previous, level); }
HRESULT ShellSetupHost::SetCDOutVolume(int previous[2], const int level[2]) { return m_app.SetCDOutVolume(previous, level); }
HRESULT ShellSetupHost::SetGainStateVerified(int state) { return m_app.SetGainStateVerified(state); }
HRESULT ShellSetupHost::ClearThreshold() { return m_app.ClearThreshold(); }
int ShellSetupHost::QueryThreshold(int* exceeded) { return m_app.QueryThreshold(exceeded); }
int ShellSetupHost::IsConnected() { return m_app.m_connected; }
int ShellSetupHost::GetRadioPort() { return m_app.m_connectionType; }
void ShellSetupHost::SetRadioPort(int port) { m_app.m_connectionType = port; }
int ShellSetupHost::GetNewFirmware() { return m_app.m_newFirmware; }
void ShellSetupHost::SetNewFirmware(int flag) { m_app.m_newFirmware = flag; }
void ShellSetupHost::SetCountryCode(int code) { m_app.m_countryCode = code; }
void ShellSetupHost::ReadRadioConfiguration() { m_app.ReadRadioConfiguration(); }
std::string ShellSetupHost::GetDefaultSoundDevice() { return shell::GetDefaultSoundDevice(); }
void ShellSetupHost::GetAudioDeviceSettings(const std::string& device, int values[4]) {
  m_app.GetAudioDeviceSettings(device, values);
}
void ShellSetupHost::SetAudioDeviceSettings(const std::string& device, const int values[4]) {
  m_app.SetAudioDeviceSettings(device, values);
}
HRESULT ShellSetupHost::AcquireSetupMutex() { return m_app.AcquireSetupMutex(); }
void ShellSetupHost::ReleaseSetupMutex() { m_app.ReleaseSetupMutex(); }
int ShellSetupHost::GetSelectedCDDrive() { return m_app.GetSelectedCDDrive(); }
void ShellSetupHost::CollectCDDriveLetters() { ::CollectCDDriveLetters(m_app.m_cdDriveLetters); }
void ShellSetupHost::PumpMessages() { m_app.PumpMessages(); }
int ShellSetupHost::GetProfileInt(const std::string& section, const std::string& key, int def) {
  return m_app.GetProfileInt(section.c_str(), key.c_str(), def);
}
std::string ShellSetupHost::GetProfileString(const std::string& section, const std::string& key, const std::string& def) {
  return m_app.GetProfileString(section.c_str(), key.c_str(), def.c_str());
}
void ShellSetupHost::WriteProfileInt(const std::string& section, const std::string& key, int value) {
  m_app.WriteProfileInt(section.c_str(), key.c_str(), value);
}
void ShellSetupHost::WriteProfileString(const std::string& section, const std::string& key, const std::string& value) {
  m_app.WriteProfileString(section.c_str(), key.c_str(), value.c_str());
}
std::string ShellSetupHost::ProgramFolder() { return m_app.m_programFolder; }
