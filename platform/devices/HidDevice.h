// USB HID devices: enumeration and report I/O through hidapi (hidraw), plus stand-ins that
// carry whole reports over sequenced-packet sockets: in-process ones over a socket pair,
// registered under a device path of their own, and ones of another process, listening in
// the folder HALVIO_HID_DIR. The same enumeration finds all of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct HidDeviceInfo {
  std::string path;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
};

class HidDevice {
 public:
  virtual ~HidDevice() = default;
  // Report lengths in bytes, the report id byte included.
  virtual int InputReportLength() const = 0;
  virtual int OutputReportLength() const = 0;
  // Reads one input report: its length, 0 when none came within timeoutMs, -1 on failure
  // (errno ENODEV when the device is gone).
  virtual int ReadReport(std::uint8_t* buf, int max, int timeoutMs) = 0;
  // Writes one output report (byte 0 the report id): the byte count, or -1.
  virtual int WriteReport(const std::uint8_t* buf, int n) = 0;
  // Drops input reports queued so far.
  virtual void FlushInput() = 0;
  virtual const std::string& Path() const = 0;
};

// Every HID device interface present, in a stable order (in-process stand-ins, then those of
// HALVIO_HID_DIR by name, then hidraw devices by path).
std::vector<HidDeviceInfo> EnumerateHidDevices();

// Opens a device by path (a stand-in or a hidraw node); null on failure (errno kept).
std::unique_ptr<HidDevice> OpenHidDevice(const std::string& path);

// Input and output report lengths (report id byte included) from a report descriptor.
bool ReportLengthsFromDescriptor(const std::uint8_t* desc, std::size_t n, int& inputLength, int& outputLength);

// A stand-in device: `fd` is this side of a SOCK_SEQPACKET socket pair; each packet is one
// report. While registered it is listed by EnumerateHidDevices and opened by OpenHidDevice
// (each open works on a duplicate of fd).
void RegisterHidStandIn(const HidDeviceInfo& info, int fd, int inputLength, int outputLength);
void UnregisterHidStandIn(const std::string& path);

// A stand-in of another process is a listening SOCK_SEQPACKET socket in HALVIO_HID_DIR named
// as the kernel names HID devices ("0003:VVVV:PPPP.NNNN", hex). Every connection is one open
// of the device; its first packet is the device's report descriptor.
std::string HidSocketName(std::uint16_t vendorId, std::uint16_t productId, int instance);
bool ParseHidSocketName(const std::string& name, HidDeviceInfo& info);

}  // namespace platform
