/*
 * Connects the setup code's host interface to the running application. Nearly all calls pass
 * straight through to m_app with arguments and results unchanged, a few read or set its members
 * directly, and the sound device and drive letter calls go to free functions. No method keeps a
 * copy of what it passes on, so setup and the rest of the program work on the same state.
 */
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
// Only records the value; nothing is sent or reopened here. The system report later tests the same
// member and asks for the dongle firmware only when it is 0.
void ShellSetupHost::SetRadioPort(int port) { m_app.m_connectionType = port; }
int ShellSetupHost::GetNewFirmware() { return m_app.m_newFirmware; }
void ShellSetupHost::SetNewFirmware(int flag) { m_app.m_newFirmware = flag; }
void ShellSetupHost::SetCountryCode(int code) { m_app.m_countryCode = code; }
void ShellSetupHost::ReadRadioConfiguration() { m_app.ReadRadioConfiguration(); }
// The shell:: qualifier is needed: the bare name would find this method itself and recurse without
// end.
std::string ShellSetupHost::GetDefaultSoundDevice() { return shell::GetDefaultSoundDevice(); }
// Reading can also write, because a device without an entry is given a default one in the profile
// first.
void ShellSetupHost::GetAudioDeviceSettings(const std::string& device, int values[4]) {
  m_app.GetAudioDeviceSettings(device, values);
}
void ShellSetupHost::SetAudioDeviceSettings(const std::string& device, const int values[4]) {
  m_app.SetAudioDeviceSettings(device, values);
}
// The leading :: reaches the free function, since the bare name would find this member, which
// takes no argument. The list passed is the one whose length GetSelectedCDDrive checks its index
// against.
void ShellSetupHost::CollectCDDriveLetters() { ::CollectCDDriveLetters(m_app.m_cdDriveLetters); }
void ShellSetupHost::PumpMessages() { m_app.PumpMessages(); }
std::string ShellSetupHost::ProgramFolder() { return m_app.m_programFolder; }
