// The system report of the About box and the support upload: the facts it shows, gathered
// from the machine and the radio, and the text made of them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace shell {

struct SystemFacts {
  std::string firmware;  // the radio's configuration text, empty when it did not answer
  int region = 0;
  std::optional<int> dongleFirmware;  // USB adapter only
  std::string waveDevice;
  std::vector<std::string> cdDrives;
  std::string osName;     // os-release PRETTY_NAME, else uname's system name
  std::string osVersion;  // uname release and version
  std::string cpuModel, cpuVendor;
  double physicalMemory = 0;  // bytes
  int proxyOption = 1;
  std::string proxyHostPort;  // "host:port" of the system's proxy for option 1
  std::string manualProxy;    // "address:port" for option 2
  std::string serverPath, serverHost;
  bool connected = false;
  int connectionType = 0;
  int comPort = 1;
  std::string rippingResults;
  int selectedDrive = 0;
  bool playAnalog = false;
  bool splice = true;
  bool internetSeen = false;
  bool internetActive = false;
};

std::string BuildSystemInfo(const SystemFacts& facts);

// Facts of this machine: operating system, processor and memory (from `root`, "/" normally).
void ReadMachineFacts(SystemFacts* facts, const std::string& root = "/");

}  // namespace shell
