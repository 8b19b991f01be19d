// Sending frames, waiting for the awaited one, and the frame thread that cuts the received
// bytes into frames and turns them into replies or events.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "CommAPI/LinkState.h"
#include "CommAPI/RadioMessages.h"

namespace radio::detail {

namespace {

const char* const kUnit = "VlkProcessMsg";

LPARAM ConnectionParam() { return L().usbInUse ? 0 : L().comPort.load(); }

void BringLinkUp() {
  Link& l = L();
  if (l.linkUp.exchange(true)) return;
  l.linkChanged.Set();
  if (l.startupFinished) PostToOwner(WM_RADIO_CONNECTION_STATUS, 1, ConnectionParam());
}

void LinkDown() {
  Link& l = L();
  if (l.startupFinished) PostToOwner(WM_RADIO_CONNECTION_STATUS, 0, 0);
  l.linkUp = false;
}

// Frame status preset fields hold preset - 1 in three bits; only 1-6 exist.
bool PresetFromBits(std::uint8_t b0, int& preset) {
  preset = ((b0 >> 3) & 7) + 1;
  if (preset > 6) {
    LogError(kUnit, "Preset number %d out of range in frame from Sintor, Data[0] = 0x%X", preset, b0);
    return false;
  }
  return true;
}

// A status value the radio cannot have (noise that passed as a frame): dropped, not passed on.
void Impossible(std::uint8_t code, int value) {
  LogError(kUnit, "Impossible value %d in frame 0x%X from Sintor: dropped", value, code);
}

void ReopenSerialAfterLoss(bool& ok) {
  Link& l = L();
  std::lock_guard<std::recursive_mutex> g(l.sendLock);
  StopMonitorComPortThread();
  ok = InitComPort(l.comPort, 4800, 8, 1, 0) && StartMonitorComPortThread();
}

void ProcessMessageThread() {
  Link& l = L();
  Trace("CommAPI: ProcessMessageThread started\n");
  bool usb = l.usbInUse;
  if (!usb) {
    if (!InitComPort(l.comPort, 4800, 8, 1, 0)) {
      l.frameRun = false;
      return;
    }
    if (!StartMonitorComPortThread()) {
      LogSystemError(kUnit, "ProcessMessageThread: _beginthread failed for MonitorComPortThread");
      l.frameRun = false;
      return;
    }
  } else if (!StartMonitorUSBThread()) {
    LogSystemError(kUnit, "ProcessMessageThread: _beginthread failed for MonitorUSBThread");
    l.frameRun = false;
    return;
  }
  FrameCutter cutter;
  // A device re-opened after a hang-up that hangs up again before a byte came is gone.
  bool reopenedAfterHangUp = false;
  while (l.frameRun) {
    bool got = l.bytesReceived.Wait(2500);
    if (!l.frameRun) break;
    if (got) {
      std::uint8_t b;
      bool gap;
      bool any = false;
      while (l.frameRun && l.ring.Get(b, gap)) {
        any = true;
        if (gap) cutter.Reset();
        if (cutter.Feed(b, l.firmware)) DispatchRadioFrame(cutter.frame());
      }
      if (any) reopenedAfterHangUp = false;
      if (!l.frameRun) break;
    }
    if (!usb && l.serialHungUp) {
      // The device hung up: no byte will come, so the link is lost now rather than after
      // the silence. The stored port is tried again; when it is gone too, the radio is
      // looked for on every port, as at a start without a stored one.
      if (l.linkUp) LinkDown();
      cutter.Reset();
      bool ok = false;
      if (!reopenedAfterHangUp) ReopenSerialAfterLoss(ok);
      if (ok) {
        reopenedAfterHangUp = true;
        continue;
      }
      StopMonitorComPortThread();
      // Not while the link is being stopped (its owner then starts what comes next).
      const bool asked = l.frameRun.exchange(false);
      if (asked && l.owner.load() && !StartLookForSintorThread())
        LogSystemError(kUnit, "ProcessMessageThread: _beginthreadex failed for LookForSintorThread");
      Trace("CommAPI: ProcessMessageThread terminated\n");
      return;
    }
    if (!got) {
      if (!l.linkUp) continue;
      // 2.5 s without a byte: the radio is gone or the line is dead.
      LinkDown();
      cutter.Reset();
      if (!usb) {
        bool ok = false;
        ReopenSerialAfterLoss(ok);
        if (!ok) {
          l.frameRun = false;
          Trace("CommAPI: ProcessMessageThread terminated\n");
          return;
        }
      }
      continue;
    }
  }
  if (usb)
    StopMonitorUSBThread();
  else
    StopMonitorComPortThread();
  l.frameRun = false;
  LinkDown();
  Trace("CommAPI: ProcessMessageThread terminated\n");
}

}  // namespace

int SendCommand(const std::uint8_t* bytes, int length) {
  Link& l = L();
  if (!l.comOpen && !l.adapterFound) return 0;
  std::lock_guard<std::recursive_mutex> g(l.sendLock);
  WireLogLine("To VKR -> 0x" + HexBytes(bytes, static_cast<std::size_t>(length)));
  if (l.usbInUse) {
    std::shared_ptr<platform::HidDevice> dev;
    {
      std::lock_guard<std::mutex> a(l.adapterLock);
      dev = l.adapter;
    }
    if (!dev) {
      LogError(kUnit, "SendCommand: Write to Halvio failed\n");
      return 0;
    }
    std::uint8_t report[52] = {};
    report[0] = length < 8 ? 1 : 2;
    report[1] = static_cast<std::uint8_t>(length);
    std::memcpy(report + 2, bytes, static_cast<size_t>(std::min(length, 50)));
    int outLen = dev->OutputReportLength();
    if (outLen <= 0) outLen = length + 2;
    outLen = std::clamp(outLen, length + 2, 52);
    int w = dev->WriteReport(report, outLen);
    if (w < 0) {
      LogSystemError(kUnit, "SendCommand: Write to Halvio failed\n");
      return 0;
    }
    if (w == 0) {
      LogError(kUnit, "SendCommand: Write to Halvio failed, 0 bytes written\n");
      return 0;
    }
    return 1;
  }
  if (!l.comOpen) return 0;
  int w = l.serial.Write(bytes, length, 10 * length + 1000);
  if (w < 0) {
    if (l.serial.lastError() == ETIMEDOUT)
      LogError(kUnit, "SendCommand: Write to Sintor failed, WaitForSingleObject timed out\n");
    else
      LogError(kUnit, "SendCommand: Write to Sintor failed\n: %s", l.serial.lastErrorText().c_str());
    l.serial.Flush(false, true);
    return 0;
  }
  if (w == 0) {
    LogError(kUnit, "SendCommand: Write to Halvio failed, 0 bytes written\n");
    return 0;
  }
  return 1;
}

int WaitForResponse(int seconds) {
  Link& l = L();
  // Bounded by the clock, not by a count of polls: a handler run by the pump may take a
  // while, and the wait must not grow by it.
  l.waitDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::max(seconds, 0));
  l.waiting = true;
  struct Done {
    Link& l;
    ~Done() { l.waiting = false; }
  } done{l};
  while (seconds > 0) {
    if (!l.owner.load()) return 0;
    if (l.responseReady.Wait(10)) return 1;
    if (std::chrono::steady_clock::now() >= l.waitDeadline) break;
    if (l.pump) PumpThreadMessages();
  }
  std::lock_guard<std::mutex> a(l.awaitLock);
  l.awaited = 0;
  l.queryPending = false;
  return 0;
}

bool StartProcessMessageThread() {
  Link& l = L();
  std::lock_guard<std::mutex> g(l.threadLock);
  if (l.frameThread.joinable()) {
    l.frameRun = false;
    l.bytesReceived.Set();
    l.frameThread.join();
  }
  l.frameRun = true;
  try {
    l.frameThread = std::thread([&l] {
      ProcessMessageThread();
      l.linkChanged.Set();
    });
  } catch (...) {
    l.frameRun = false;
    return false;
  }
  return true;
}

void StopProcessMessageThread() {
  Link& l = L();
  std::lock_guard<std::mutex> g(l.threadLock);
  l.frameRun = false;
  l.bytesReceived.Set();
  l.linkChanged.Set();
  if (l.frameThread.joinable()) l.frameThread.join();
}

bool WaitForLinkUp(int timeoutMs, const std::function<bool()>& trying) {
  Link& l = L();
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!l.linkUp && trying()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    l.linkChanged.Wait(static_cast<int>(left.count()));
  }
  return l.linkUp;
}

void DispatchRadioFrame(const FrameCutter::Frame& f) {
  Link& l = L();
  const std::uint8_t code = f.code;
  const std::uint8_t* d = f.data;
  const int n = f.dataLength();
  {
    std::lock_guard<std::mutex> a(l.awaitLock);
    bool match = (l.awaited != 0 && l.awaited == code) || (l.queryPending && code == l.sentCode);
    if (match) {
      if (l.awaited == code) l.awaited = 0;
      else l.queryPending = false;
      std::memcpy(l.reply, d, static_cast<size_t>(n));
      l.replyLength = n;
      l.responseReady.Set();
      return;
    }
  }
  const std::uint8_t b0 = n > 0 ? d[0] : 0;
  KeyEvent key;
  if (code == kLinkQueryCode) {
    // Only the radio's own signature makes a device on this port the radio.
    if (n < 2 || d[0] != kLinkSignature1 || d[1] != kLinkSignature2) {
      Trace("LINK_QUERY_STATUS error\n");
      return;
    }
    std::uint8_t answer[2] = {kStartRadio, kLinkAnswerCode};
    SendCommand(answer, 2);
    BringLinkUp();
    return;
  }
  // Until then its bytes are noise, never keys or reports.
  if (!l.linkUp) {
    Trace("Frame 0x%X before the link query: ignored\n", code);
    return;
  }
  switch (code) {
    case 0xC1:
      if (b0 & 0x80) PostRadioEvent(WM_RADIO_FM_STEREO_CHANGE, (b0 >> 5) & 1, 0);
      return;
    case 0xC2: PostRadioEvent(WM_RADIO_ALARM_TRIGGERED, 0, 0); return;
    case 0xC3: {
      int band = (b0 & 0x20) ? kBandFM : kBandAM;
      const int kHz = FreqFromWire(band, static_cast<std::uint16_t>(d[1] << 8 | d[2]));
      if (!FreqInBand(band, kHz)) return Impossible(code, kHz);
      PostRadioEvent(WM_RADIO_STATION_CHANGE, static_cast<WPARAM>(kHz), band);
      return;
    }
    case 0xC4:
      if ((d[0] & 0x0F) < 1 || (d[0] & 0x0F) > 12 || d[1] >= 60) return Impossible(code, d[0] << 8 | d[1]);
      PostRadioEvent(WM_RADIO_TOD_CHANGE, static_cast<WPARAM>(d[0] + 256 * d[1]), 0);
      return;
    case 0xC5:
      if (b0 >= 100) return Impossible(code, b0);
      l.volume = b0;
      PostRadioEvent(WM_RADIO_VOLUME_CHANGE, b0, 0);
      return;
    case 0xC6: {
      if (l.ownPresetChange.exchange(false)) return;  // the echo of our own preset store
      int preset;
      if (!PresetFromBits(b0, preset)) return;
      int band = (b0 & 0x40) ? kBandFM : kBandAM;
      const int kHz = FreqFromWire(band, static_cast<std::uint16_t>(d[1] << 8 | d[2]));
      if (!FreqInBand(band, kHz)) return Impossible(code, kHz);
      PostRadioEvent(WM_RADIO_PRESET_CHANGE, static_cast<WPARAM>(preset), kHz);
      return;
    }
    case 0xC7:
      if (b0 & 1) PostRadioEvent(WM_RADIO_SOURCE_CHANGE, static_cast<WPARAM>(SourceFromStatus(b0)), 0);
      return;
    case 0xC8: {
      int preset;
      if (PresetFromBits(b0, preset)) PostRadioEvent(WM_RADIO_PRESET_SELECTED, static_cast<WPARAM>(preset), 0);
      return;
    }
    case 0xC9: PostRadioEvent(WM_RADIO_ONOFF_CHANGE, b0 & 1, 0); return;
    case 0xCA: PostRadioEvent(WM_RADIO_MUTE_CHANGE, (b0 >> 4) & 1, 0); return;
    case 0xCD: PostRadioEvent(WM_RADIO_SIGNAL_STRENGTH_CHANGE, (b0 >> 7) & 1, 0); return;
    case 0xE9: return;
    default: break;
  }
  if (KeyFromCode(code, key)) {
    PostRadioEvent(key.message, static_cast<WPARAM>(key.pressed), key.lParam);
    return;
  }
  LogError(kUnit, "Unrecognized command received from Sintor: Command = 0x%X, Data[0] = 0x%X", code, b0);
}

}  // namespace radio::detail
