// Settings the dialogs share: CD drive recording settings, texts, sound device calibration
// entries and the system report.
#include <algorithm>

#include "Diag.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ShellServices.h"
#include "Halvio/Shell/SystemReport.h"
#include "Halvio/Web/WebContainer.h"
#include "StrUtil.h"

namespace {

// The index is joined to the name with no separator, which gives each drive its own value in the
// one section: "UseSpliceAlgorithm" with drive 2 becomes "UseSpliceAlgorithm2".
std::string DriveKey(const char* name, int drive) { return name + std::to_string(drive); }

}  // namespace

// The stored index may no longer fit the current drive list, so anything out of range reads as 0.
// With two drives a stored 1 is returned as is, while 2 or -1 gives 0. An empty list also gives 0,
// so the result alone does not prove that a drive exists.
int CControlTestApp::GetSelectedCDDrive() {
  const int v = GetProfileInt("Recording", "SelectedCDROMDrive", 0);
  return v < 0 || v >= m_cdDriveLetters.argc() ? 0 : v;
}

std::string CControlTestApp::GetSelectedCDDriveName() {
  return GetProfileString("Recording", "SelectedCDROMDriveName", "<none>");
}

// A negative drive stands for the selected one and is resolved before the key is built, so no key
// ever carries a negative index.
int CControlTestApp::GetRecordingSetting(const char* name, int drive, int defaultValue) {
  if (drive < 0) drive = GetSelectedCDDrive();
  return GetProfileInt("Recording", DriveKey(name, drive).c_str(), defaultValue);
}

// Resolves the drive as GetRecordingSetting does, so a value written with -1 lands under the
// selected drive's own key and does not follow a later change of selection.
void CControlTestApp::SetRecordingSetting(const char* name, int value, int drive) {
  if (drive < 0) drive = GetSelectedCDDrive();
  WriteProfileInt("Recording", DriveKey(name, drive).c_str(), value);
}

// On unless stored otherwise, and forced into 0 to 1: a stored 5 reads as 1 and a stored -3 as 0,
// so callers may compare with 1.
int CControlTestApp::GetUseSpliceAlgorithm(int drive) {
  return std::clamp(GetRecordingSetting("UseSpliceAlgorithm", drive, 1), 0, 1);
}

// A text of exactly 64 chars comes back unchanged; one of 65 keeps its first 64 and gains three
// dots, so the result can be 67 long.
std::string CControlTestApp::TruncateText(const std::string& text) {
  if (text.size() <= 64) return text;
  std::string out(text, 0, 64);
  out.append(3, '.');
  return out;
}

// Walks AudioDevice1, AudioDevice2 and so on until a name matches, ignoring case. The first slot
// that is empty or does not have five fields ends the search and is overwritten with a default
// entry for this device, so a mere lookup can write to the profile.
int CControlTestApp::FindAudioDeviceEntry(const std::string& device) {
  for (int n = 1;; ++n) {
    const std::string key = "AudioDevice" + std::to_string(n);
    const std::string line = GetProfileString("SoundCard", key.c_str());
    strargv fields;
    if (!line.empty()) fields.split(line.c_str(), '"', ',');
    if (line.empty() || fields.argc() != 5) {
      // The name is one CSV field, so quotes and commas in it survive.
      std::string entry;
      appendCSVField(entry, device.c_str(), '"', ',', TRUE);
      // The name plus these four values make up the five fields that the check above demands.
      entry += ",0,28,30,30";
      WriteProfileString("SoundCard", key.c_str(), entry.c_str());
      return n;
    }
    if (StrCmpNoCase(fields.argv(0) ? fields.argv(0) : "", device.c_str()) == 0) return n;
  }
}

void CControlTestApp::GetAudioDeviceSettings(const std::string& device, int values[4]) {
  const int n = FindAudioDeviceEntry(device);
  strargv fields;
  fields.split(GetProfileString("SoundCard", ("AudioDevice" + std::to_string(n)).c_str()).c_str(), '"', ',');
  // Field 0 holds the name, so values[0] comes from field 1; a newly added device yields 0, 28,
  // 30, 30.
  for (int i = 0; i < 4; ++i) values[i] = fields.argv(i + 1) ? std::atoi(fields.argv(i + 1)) : 0;
}

void CControlTestApp::SetAudioDeviceSettings(const std::string& device, const int values[4]) {
  // Finding the slot first, or creating it, means the write below replaces this device's line and
  // leaves the other slots alone.
  const int n = FindAudioDeviceEntry(device);
  std::string entry;
  appendCSVField(entry, device.c_str(), '"', ',', TRUE);
  for (int i = 0; i < 4; ++i) entry += "," + std::to_string(values[i]);
  WriteProfileString("SoundCard", ("AudioDevice" + std::to_string(n)).c_str(), entry.c_str());
}

std::string CControlTestApp::BuildSystemInfo() {
  shell::SystemFacts f;
  IPCRecord config(VM_GetConfigurationType);
  // A failed request leaves these facts at their SystemFacts defaults and the report is still
  // built.
  if (SendRadioMessage(&config, nullptr) == S_OK) {
    f.firmware = config.GetText("version");
    f.region = static_cast<int>(config.Get("configuration"));
  }
  if (m_connectionType == 0) {
    IPCRecord dongle(VM_GetUSBDongleFirmwareVersionType);
    int reply = 0;
    if (SendRadioMessage(&dongle, &reply) == S_OK) f.dongleFirmware = static_cast<int>(dongle.Word(12));
  }
  f.waveDevice = shell::GetDefaultSoundDevice();
  for (int i = 0; i < m_cdDriveLetters.argc(); ++i) f.cdDrives.push_back(m_cdDriveLetters.argv(i));
  shell::ReadMachineFacts(&f);
  f.proxyOption = GetProfileInt("Internet", "ProxyOption", 1);
  f.proxyHostPort = GetProfileString("Internet", "ProxyServer");
  f.manualProxy = GetProfileString("Internet", "ProxyIPAddress") + ":" +
                  std::to_string(GetProfileInt("Internet", "ProxyPort", 80));
  // What the web client uses, its default included.
  f.serverPath = MakeReadOnlyPath("");
  f.serverHost = WebServer();
  f.connected = m_connected;
  f.connectionType = m_connectionType;
  f.comPort = GetProfileInt("Communications", "ComPort", 1);
  f.rippingResults = GetProfileString("General", "RippingResults");
  f.selectedDrive = GetSelectedCDDrive();
  f.playAnalog = GetRecordingSetting("PlayUsingAnalog", -1, 0) != 0;
  f.splice = GetUseSpliceAlgorithm(-1) == 1;
  f.internetActive = shell::IsInternetConnected();
  // Once a connection has been seen the stored flag is set to 1 and nothing here clears it, so
  // later reports made offline still count the internet as seen.
  f.internetSeen = f.internetActive || GetProfileInt("General", "EverSeenInternet", 0);
  if (f.internetSeen) WriteProfileInt("General", "EverSeenInternet", 1);
  return shell::BuildSystemInfo(f);
}
