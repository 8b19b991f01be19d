// The USB adapter: finding it among the HID devices and the reader thread of its reports.
#include <algorithm>
#include <cerrno>

#include "CommAPI/LinkState.h"

namespace radio::detail {

namespace {

// Finds a supported USB adapter, opens it and runs a reader thread that moves the bytes of its
// reports into the shared ring, waking whoever waits on bytesReceived. StartMonitorUSBThread stops
// the old reader, takes the adapter already held or looks for number adapterNumber, and hands the
// device to the new thread. The device sits in the shared link state as a shared pointer, so the
// reader keeps its own reference. Code that takes both locks takes sendLock before adapterLock;
// keep that order, or two threads can block each other.
const char* const kUnit = "VelkUSB";
constexpr int kMaxAdapters = 8;  // MAX_VELK_DEVICES
constexpr int kReportBuffer = 52;

bool IsAdapter(const platform::HidDeviceInfo& d) {
  return d.productId == kAdapterProductId && (d.vendorId == kAdapterVendorId || d.vendorId == kAdapterVendorIdAlt);
}

void MonitorUSBThread(std::shared_ptr<platform::HidDevice> dev) {
  Link& l = L();
  Trace("CommAPI: MonitorUSBThread started\n");
  l.ring.Clear();
  dev->FlushInput();
  // A length of 33 stays 33. A length of 0 is clamped to 2 here, and the next line then raises it
  // to the full 52.
  int length = std::clamp(dev->InputReportLength(), 2, kReportBuffer);
  if (dev->InputReportLength() <= 0) length = kReportBuffer;
  while (l.usbRun) {
    std::uint8_t buf[kReportBuffer];
    // Cleared so that an ENODEV left from an earlier call cannot pass for the cause of this
    // failure.
    errno = 0;
    int n = dev->ReadReport(buf, length, 250);
    if (n == 0) continue;
    if (n < 0) {
      if (errno != ENODEV) LogSystemError(kUnit, "MonitorUSBThread: ReadFile from USB failed: ");
      break;
    }
    // Byte 0 is not stored, so a report needs a second byte to carry anything. With 33 bytes read
    // and a first byte other than 1, 32 go to the ring.
    if (n < 2) continue;
    // A full ring makes the reader wait for room rather than throw bytes away (the adapter
    // keeps its reports meanwhile): the last of a burst carry the radio's state as it is now.
    const int length = buf[0] == 1 ? 1 : std::min(34, n - 1);
    for (int stored = 0;;) {
      stored += l.ring.Store(buf + 1 + stored, length - stored);
      l.bytesReceived.Set();
      if (stored == length || !l.usbRun) break;
      l.ring.WaitForRoom(10);
    }
  }
  // The next reader opens the adapter again.
  {
    std::lock_guard<std::recursive_mutex> g(l.sendLock);
    std::lock_guard<std::mutex> a(l.adapterLock);
    // Dropped only if it is still the device this thread read; one put there meanwhile stays.
    if (l.adapter == dev) l.adapter.reset();
  }
  Trace("CommAPI: MonitorUSBThread terminated\n");
}

}  // namespace

int USBLookForHalvio(int n) {
  Link& l = L();
  Trace("Looking for the %d USB Dongle device\n", n);
  if (n < 1 || n > kMaxAdapters) return 0;
  std::vector<std::string> paths;
  for (const auto& d : platform::EnumerateHidDevices()) {
    if (!IsAdapter(d)) continue;
    if (static_cast<int>(paths.size()) >= kMaxAdapters) {
      LogError(kUnit, "USBLookForHalvio: ERROR: Found more than MAX_VELK_DEVICES");
      continue;
    }
    paths.push_back(d.path);
  }
  {
    std::lock_guard<std::mutex> a(l.adapterLock);
    // The list is stored even when number n does not exist or cannot be opened.
    l.adapterPaths = paths;
  }
  if (n > static_cast<int>(paths.size())) return 0;
  std::shared_ptr<platform::HidDevice> dev = platform::OpenHidDevice(paths[static_cast<size_t>(n) - 1]);
  if (!dev) {
    LogSystemError(kUnit, "USBLookForHalvio: could not open %s ", paths[static_cast<size_t>(n) - 1].c_str());
    return 0;
  }
  if (dev->InputReportLength() > kReportBuffer || dev->OutputReportLength() > kReportBuffer) {
    LogError(kUnit, "USBLookForHalvio: report lengths %d/%d exceed %d bytes", dev->InputReportLength(),
             dev->OutputReportLength(), kReportBuffer);
    return 0;
  }
  Trace("Found VELK USB Dongle as device number %d\n", n);
  dev->FlushInput();
  l.adapterNumber = n;
  std::lock_guard<std::recursive_mutex> g(l.sendLock);
  std::lock_guard<std::mutex> a(l.adapterLock);
  l.adapter = dev;
  return 1;
}

// False only when the thread could not be created, which ends the search. A missing adapter gives
// true, so the search goes on to the serial ports.
bool StartMonitorUSBThread() {
  Link& l = L();
  StopMonitorUSBThread();
  std::shared_ptr<platform::HidDevice> dev;
  {
    std::lock_guard<std::mutex> a(l.adapterLock);
    dev = l.adapter;
  }
  if (!dev) {
    l.adapterFound = USBLookForHalvio(l.adapterNumber) != 0;
    std::lock_guard<std::mutex> a(l.adapterLock);
    dev = l.adapter;
  }
  if (!dev) {
    // No adapter: the reader would end at once.
    Trace("CommAPI::MonitorUSBThread: Could not find USB Dongle, MonitorUSBThread terminated\n");
    return true;
  }
  // Set before the thread starts, because the reader tests it at once and would otherwise leave.
  l.usbRun = true;
  try {
    l.usbReader = std::thread(MonitorUSBThread, dev);
  } catch (...) {
    l.usbRun = false;
    return false;
  }
  return true;
}

// Do not call this while holding sendLock or adapterLock: the reader takes both on its way out,
// and the join would never return.
void StopMonitorUSBThread() {
  Link& l = L();
  l.usbRun = false;
  if (l.usbReader.joinable()) l.usbReader.join();
}

void CloseAdapter() {
  Link& l = L();
  std::lock_guard<std::recursive_mutex> g(l.sendLock);
  std::lock_guard<std::mutex> a(l.adapterLock);
  l.adapter.reset();
}

}  // namespace radio::detail
