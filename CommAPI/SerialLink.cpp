// The serial transport (port names, opening, the reader thread) and the search for the radio
// over the USB adapter and every serial port.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "CommAPI/LinkState.h"
#include "CommAPI/RadioMessages.h"
#include "CommAPI/VLKTormaRadio.h"
#include "platform/os/Profile.h"

namespace radio::detail {

namespace {

const char* const kUnit = "VLKTormaRadio";
const char* const kPortSection = "ComPorts";

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Port number of a candidate such as " COM3"; false when the entry has another form.
bool ParsePort(const std::string& entry, int& port) {
  size_t i = entry.find_first_not_of(' ');
  if (i == std::string::npos || entry.compare(i, 3, "COM") != 0) return false;
  const char* first = entry.c_str() + i + 3;
  const char* last = entry.c_str() + entry.size();
  int v = 0;
  auto [p, ec] = std::from_chars(first, last, v);
  if (ec != std::errc()) return false;
  port = v;
  return true;
}

// Override table: key "COMn" of section ComPorts names the device of port n.
std::vector<std::pair<int, std::string>> PortOverrides() {
  std::vector<std::pair<int, std::string>> result;
  const std::string& file = L().profilePath;
  if (file.empty()) return result;
  for (const std::string& key : platform::ProfileKeyNames(file, kPortSection)) {
    int port = 0;
    if (!ParsePort(key, port) || port <= 0) continue;
    auto v = platform::ProfileValue(file, kPortSection, key);
    if (v && !v->empty()) result.emplace_back(port, *v);
  }
  return result;
}

void MonitorComPortThread() {
  Link& l = L();
  Trace("CommAPI: MonitorComPortThread started\n");
  l.ring.Clear();
  long errors = l.serial.LineErrors();
  while (l.serialRun) {
    std::uint8_t buf[256];
    int n = l.serial.Read(buf, sizeof buf, 1000);
    if (!l.serialRun) break;
    if (n < 0) {
      if (l.serial.HungUp()) {
        // Nothing more can come from this device: whoever waits for bytes hears of it now.
        Trace("CommAPI: the serial device hung up\n");
        l.serialHungUp = true;
        l.bytesReceived.Set();
        break;
      }
      SleepMs(10);
      continue;
    }
    long e = l.serial.LineErrors();
    if (e != errors) {
      LogError(kUnit, " Error on received byte: Com port event mask = 0x%X, Error flags = 0x%lX", 0x80u, e - errors);
      errors = e;
      l.serial.Flush(true, false);
      WireLogLine("<- To PC ERROR: *******************************************");
      continue;
    }
    if (n == 0) continue;
    WireLogLine("<- To PC 0x" + HexBytes(buf, static_cast<std::size_t>(n)));
    // Bytes the frame thread has not yet taken wait for room (and the line waits in turn)
    // instead of being thrown away: the last of a burst carry the radio's state as it is now.
    for (int stored = 0;;) {
      stored += l.ring.Store(buf + stored, n - stored);
      l.bytesReceived.Set();
      if (stored == n || !l.serialRun) break;
      l.ring.WaitForRoom(10);
    }
  }
  Trace("CommAPI: MonitorComPortThread exited...\n");
}

int ParseCandidatePort(size_t index, int current) {
  Link& l = L();
  int port = current;
  if (index < l.candidates.size()) ParsePort(l.candidates[index], port);
  return port;
}

// The search thread's cutter: link queries with the right signature find the radio; any
// byte outside a frame that the radio would not send makes the port implausible.
struct SearchCutter {
  int state = 0;  // 0 idle, 1 code, 2 data
  std::uint8_t code = 0;
  int need = 0, have = 0;
  std::uint8_t data[kMaxFrameData] = {};
  bool plausible = true, found = false;

  void Feed(std::uint8_t b) {
    switch (state) {
      case 0:
        if (b == kStartRadio) state = 1;
        else if (b != kLinkQueryCode && b != kLinkSignature1 && b != kLinkSignature2) plausible = false;
        return;
      case 1:
        code = b;
        need = FrameLength(kStartRadio, b, L().firmware) - 2;
        have = 0;
        state = need > 0 ? 2 : 0;
        return;
      default:
        data[have++] = b;
        if (have >= need) {
          if (code == kLinkQueryCode && data[0] == kLinkSignature1 && data[1] == kLinkSignature2) found = true;
          state = 0;
        }
        return;
    }
  }
};

void LookForSintorThread() {
  Link& l = L();
  Trace("CommAPI: LookForSintorThread started\n");
  size_t index = 0;
  l.usbInUse = true;
  l.startupFinished = false;
  int port = ParseCandidatePort(0, l.comPort);
  bool found = false;
  auto advance = [&] {
    if (l.usbInUse) {
      l.usbInUse = false;
    } else {
      ++index;
      if (index >= l.candidates.size()) {
        index = 0;
        l.usbInUse = true;
      }
    }
    port = ParseCandidatePort(index, port);
  };
  while (l.searchRun) {
    bool usb = l.usbInUse;
    if (usb) {
      Trace("Looking for Halvio over USB\n");
      if (!StartMonitorUSBThread()) {
        LogSystemError(kUnit, "LookForSintorThread: _beginthread failed for MonitorUSBThread");
        break;
      }
    } else {
      Trace("Looking for Halvio: Attempting to open com port %d\n", port);
      l.comPort = port;
      if (!InitComPort(port, 4800, 8, 1, 0)) {
        StopMonitorComPortThread();
        advance();
        SleepMs(50);
        continue;
      }
      if (!StartMonitorComPortThread()) {
        LogSystemError(kUnit, "LookForSintorThread: _beginthread failed for MonitorComPortThread");
        break;
      }
    }
    SearchCutter cut;
    // Even without an adapter the turn lasts its second, which paces the search.
    while (l.searchRun && cut.plausible && !cut.found) {
      if (!l.bytesReceived.Wait(1000) || !l.searchRun) break;
      std::uint8_t b;
      bool gap;
      while (l.ring.Get(b, gap)) cut.Feed(b);
    }
    if (usb)
      StopMonitorUSBThread();
    else
      StopMonitorComPortThread();
    if (cut.found) {
      found = true;
      if (!usb) {
        // "COM n" is only the name shown; the device is kept by a name that survives
        // other adapters being plugged in, so the next start drives this radio again.
        l.comPort = port;
        const std::string device = platform::StableSerialName(ComPortPath(port));
        if (!device.empty()) ProfileWrite(kPortSection, ("COM" + std::to_string(port)).c_str(), device);
        ProfileWrite("Communications", "ComPort", std::to_string(port));
      }
      if (!StartProcessMessageThread())
        LogSystemError(kUnit, "LookForSintorThread: _beginthread failed for ProcessMessageThread");
      // The frame thread brings the link up with the radio's next link query.
      WaitForLinkUp(2000, [&l] { return l.searchRun.load(); });
      break;
    }
    advance();
  }
  l.searchRun = false;
  if (found && l.linkUp && l.owner.load()) {
    char text[8];
    int config = 0;
    GetConfiguration(text, &config);
    PostToOwner(WM_RADIO_CONNECTION_STATUS, 1, l.usbInUse ? 0 : l.comPort.load());
  }
  l.startupFinished = true;
  l.searchActive = false;
  Trace("CommAPI: LookForSintorThread exited...\n");
}

}  // namespace

std::vector<std::string> BuildComPortList() {
  std::vector<std::pair<int, std::string>> ports;
  auto devices = platform::EnumerateSerialDevices();
  for (size_t i = 0; i < devices.size(); ++i) ports.emplace_back(static_cast<int>(i) + 1, "");
  for (auto& o : PortOverrides()) ports.emplace_back(o.first, "");
  std::sort(ports.begin(), ports.end());
  ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
  std::vector<std::string> names;
  for (auto& p : ports) {
    std::string name = "COM" + std::to_string(p.first);
    if (name.size() <= 9 && names.size() < 20) names.push_back(name);
  }
  return names;
}

std::string ComPortPath(int port) {
  for (auto& o : PortOverrides())
    if (o.first == port) return o.second;
  auto devices = platform::EnumerateSerialDevices();
  if (port >= 1 && port <= static_cast<int>(devices.size())) return devices[static_cast<size_t>(port) - 1];
  return "";
}

int InitComPort(int port, int baud, int bits, int parity, int stop) {
  Link& l = L();
  std::lock_guard<std::recursive_mutex> g(l.sendLock);
  if (l.comOpen) {
    l.comOpen = false;
    l.serial.Close();
  }
  std::string path = ComPortPath(port);
  bool opened = false;
  for (int attempt = 0; attempt < 5 && !path.empty(); ++attempt) {
    if (l.serial.Open(path)) {
      opened = true;
      break;
    }
    // A missing device will not appear within the retries.
    if (l.serial.lastError() == ENOENT) break;
    SleepMs(500);
  }
  if (!opened) {
    errno = path.empty() ? ENOENT : l.serial.lastError();
    LogSystemError(kUnit, "InitComPort: Could not open COM port %d\n", port);
    return 0;
  }
  l.serialHungUp = false;
  Trace("Opened COM%d (%s)\n", port, path.c_str());
  if (!l.serial.Flush(true, true)) LogError(kUnit, "InitComPort: PurgeComm failed for COM port %d\n", port);
  platform::SerialSettings s;
  s.baud = baud;
  s.dataBits = bits;
  s.parity = parity;
  s.stopBits = stop;
  if (!l.serial.Configure(s)) {
    errno = l.serial.lastError();
    LogSystemError(kUnit, "InitComPort: SetCommState failed for COM port %d\n", port);
    l.serial.Close();
    return 0;
  }
  l.comOpen = true;
  return 1;
}

bool StartMonitorComPortThread() {
  Link& l = L();
  if (l.serialReader.joinable()) return true;
  l.serialRun = true;
  try {
    l.serialReader = std::thread(MonitorComPortThread);
  } catch (...) {
    l.serialRun = false;
    std::lock_guard<std::recursive_mutex> g(l.sendLock);
    l.comOpen = false;
    l.serial.Close();
    return false;
  }
  return true;
}

void StopMonitorComPortThread() {
  Link& l = L();
  l.serialRun = false;
  l.serial.Wake();
  if (l.serialReader.joinable()) l.serialReader.join();
  std::lock_guard<std::recursive_mutex> g(l.sendLock);
  if (l.comOpen) {
    // The last frames sent (the radio switched off at exit) go out on the line before the
    // port closes: purging the output here would drop them. Only unread input is dropped.
    l.serial.Drain();
    l.serial.Flush(true, false);
    l.comOpen = false;
  }
  l.serial.Close();
}

bool StartLookForSintorThread() {
  Link& l = L();
  std::lock_guard<std::mutex> g(l.searchThreadLock);
  if (l.searchActive) return true;
  if (l.searchThread.joinable()) l.searchThread.join();
  l.searchActive = true;
  l.searchRun = true;
  try {
    l.searchThread = std::thread(LookForSintorThread);
  } catch (...) {
    l.searchActive = false;
    l.searchRun = false;
    return false;
  }
  return true;
}

void StopLookForSintorThread() {
  Link& l = L();
  l.searchRun = false;
  l.bytesReceived.Set();
  l.linkChanged.Set();
  std::thread search;
  {
    std::lock_guard<std::mutex> g(l.searchThreadLock);
    search = std::move(l.searchThread);
  }
  if (search.joinable()) search.join();
}

}  // namespace radio::detail
