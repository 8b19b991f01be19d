/*
 * Gathers facts about the machine and turns a set of facts into the report text. The two steps
 * meet only in SystemFacts: ReadMachineFacts fills the system, processor and memory fields and
 * leaves the others alone, while BuildSystemInfo formats whatever it is given and queries nothing
 * itself.
 */
#include "Halvio/Shell/SystemReport.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>

namespace shell {

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The result is cut at 1023 characters, so text of unknown length is better joined with + than
// passed through here.
std::string Format(const char* format, ...) {
  char buf[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

// Quotes are stripped along with blanks, so "Some Linux" in os-release loses its quotation marks.
// A string of nothing but blanks and quotes becomes empty.
std::string Trim(std::string s) {
  const auto b = s.find_first_not_of(" \t\"");
  const auto e = s.find_last_not_of(" \t\"\r\n");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

}  // namespace

std::string BuildSystemInfo(const SystemFacts& f) {
  std::string t;
  t += "Halvio\u2122 Build Oct  4 2001 - 12:57:46\r\nVersion 1.4 \r\n\r\n";
  if (!f.firmware.empty()) {
    const char* region = f.region == 1 ? "US" : f.region == 2 ? "Europe" : f.region == 3 ? "Japan" : "";
    t += Format("Torma Radio Firmware: %s - Region %s\r\n\r\n", f.firmware.c_str(), region);
  }
  // Connection type 0 is USB. Only the low byte is printed, so 0x112 shows as 12.
  if (f.connectionType == 0 && f.dongleFirmware)
    t += Format("Halvio USB Device Firmware: %02x\r\n\r\n", *f.dongleFirmware & 0xFF);
  t += "Wave Out Device: " + (f.waveDevice.empty() ? std::string("Default Wave Device") : f.waveDevice) + "\r\n\r\n";
  t += "CD ROM Drives:\r\n";
  for (const auto& d : f.cdDrives) t += "     " + d + "\r\n";
  t += "\r\n";
  t += f.osName + "\r\n    " + f.osVersion + "\r\n\r\n";
  t += "Processor: " + f.cpuModel + "\r\n    " + f.cpuVendor + "\r\n";
  // Adds 0.625 MB before rounding to whole megabytes: 255.5 MB becomes 256.125 and prints as 256M.
  t += Format("\r\nPhysical Memory = %.0fM\r\n\r\n", (f.physicalMemory + 655360.0) / 1048576.0);
  t += "Internet Proxy:";
  if (f.proxyOption == 0) t += "None\r\n\r\n";
  else if (f.proxyOption == 2) t += "Manual proxy settings: " + f.manualProxy + "\r\n\r\n";
  else t += "Use browser settings (" + f.proxyHostPort + ")\r\n\r\n";
  t += "Server path = '" + f.serverPath + "'\r\n";
  t += "Server IP = '" + f.serverHost + "'\r\n\r\n";
  if (f.connected) {
    if (f.connectionType != 0) t += Format("Torma\u00ae radio Com port: COM%d\r\n\r\n", f.comPort);
    else t += "Torma\u00ae radio connected to USB.\r\n\r\n";
  } else {
    t += "Torma\u00ae radio not connected.\r\n\r\n";
  }
  if (!f.rippingResults.empty()) t += f.rippingResults + "\r\n";
  t += Format("Current CD drive = %d.\r\n", f.selectedDrive);
  t += f.playAnalog ? "Play CDs using analog.\r\n" : "Play CDs using digital extraction.\r\n";
  if (f.splice) t += "Use error correction when ripping.\r\n";
  if (f.internetSeen || f.internetActive) {
    t += "\r\nAn Internet connection has been found.\r\n";
    if (f.internetActive) t += "\r\nThere is currently an active Internet connection.\r\n";
  } else {
    t += "\r\nCan't find an Internet connection.\r\n";
  }
  return t;
}

// The root is joined directly to the relative file names, so it must end in a slash. It redirects
// only the two files; uname and sysinfo still describe the running system.
void ReadMachineFacts(SystemFacts* f, const std::string& root) {
  utsname u{};
  uname(&u);
  f->osName = u.sysname;
  std::ifstream os(root + "etc/os-release");
  std::string line;
  while (std::getline(os, line))
    if (line.rfind("PRETTY_NAME=", 0) == 0) f->osName = Trim(line.substr(12));
  f->osVersion = std::string(u.release) + " " + u.version;
  std::ifstream cpu(root + "proc/cpuinfo");
  while (std::getline(cpu, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, colon));
    // The file repeats these keys for each processor, and the first value found is kept. A value
    // already in the facts is kept too, so pass them in empty.
    if (key == "model name" && f->cpuModel.empty()) f->cpuModel = Trim(line.substr(colon + 1));
    if (key == "vendor_id" && f->cpuVendor.empty()) f->cpuVendor = Trim(line.substr(colon + 1));
  }
  struct sysinfo si{};
  // The total is counted in units of mem_unit bytes; converting to double first keeps the product
  // from overflowing an integer. If the call fails, the old value stays.
  if (sysinfo(&si) == 0) f->physicalMemory = static_cast<double>(si.totalram) * si.mem_unit;
}

}  // namespace shell
