// The radio link's working state. A process holds one link, so the state is process-wide;
// only the link's own units include this header.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CommAPI/RadioProtocol.h"
#include "platform/core/Types.h"
#include "platform/devices/HidDevice.h"
#include "platform/devices/SerialPort.h"

class VLKTormaRadio;
class CCommAPIHiddenWindow;

namespace radio::detail {

// Auto-reset event.
class Event {
 public:
  void Set();
  void Reset();
  // True when the event was set within timeoutMs; the event is then cleared again.
  bool Wait(int timeoutMs);

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool set_ = false;
};

// The 256-byte receive ring between a reader thread and the frame thread. The readers store
// what fits and wait for room for the rest (the line or the adapter waits in turn). Put, which
// drops what does not fit, marks the gap, so that the frame thread forgets the frame it was
// cutting there instead of gluing two frames together.
class ReceiveRing {
 public:
  static constexpr int kSize = 256;
  // Stores bytes; returns how many were dropped for lack of room.
  int Put(const std::uint8_t* bytes, int n);
  // Stores what fits, dropping nothing; returns how many were stored.
  int Store(const std::uint8_t* bytes, int n);
  // Waits up to timeoutMs for the ring to have room.
  void WaitForRoom(int timeoutMs);
  // Takes one byte; `gap` tells that bytes were lost right before it.
  bool Get(std::uint8_t& b, bool& gap);
  void Clear();
  bool Empty();

 private:
  int StoreLocked(const std::uint8_t* bytes, int n);
  std::mutex m_;
  std::condition_variable room_;
  std::uint8_t buf_[kSize] = {};
  int insert_ = 0, read_ = 0, count_ = 0;
  std::uint64_t readTotal_ = 0, insertTotal_ = 0;
  std::deque<std::uint64_t> gaps_;  // insertTotal_ at each drop
};

struct AlarmCache {
  int source = 0, hour = 0, minute = 0, preset = 0, band = 0;
};

struct Link {
  // Owner window; null before Create and from the start of Destroy.
  std::atomic<HWND> owner{nullptr};
  VLKTormaRadio* radio = nullptr;
  CCommAPIHiddenWindow* hidden = nullptr;

  std::string installDir, profilePath, wireLogPath;
  std::atomic<bool> wireLog{false};

  std::atomic<int> comPort{0};
  std::vector<std::string> candidates;  // "COM3" ...

  // Transports.
  std::recursive_mutex sendLock;
  platform::SerialPort serial;
  std::atomic<bool> comOpen{false};
  // The open serial device hung up (set by its reader, cleared when a port is opened).
  std::atomic<bool> serialHungUp{false};
  std::atomic<bool> usbInUse{true};
  std::atomic<bool> adapterFound{false};
  std::shared_ptr<platform::HidDevice> adapter;  // guarded by adapterLock
  std::mutex adapterLock;
  std::atomic<int> adapterNumber{1};
  std::vector<std::string> adapterPaths;  // guarded by adapterLock

  // Link state.
  std::atomic<bool> linkUp{false};
  std::atomic<bool> startupFinished{false};
  std::atomic<int> firmware{kDefaultFirmware};
  std::atomic<bool> pump{true};
  // The owner takes each radio event through TakeRadioEvent, so events may be bounded.
  std::atomic<bool> boundedEvents{false};

  Event bytesReceived;
  Event responseReady;
  // Set when the link comes up, the frame thread ends or the search is stopped: what the
  // start-up waits for.
  Event linkChanged;
  ReceiveRing ring;

  // One operation at a time; re-entered only by the same thread (from a pumped handler).
  std::recursive_mutex commandLock;
  int commandDepth = 0;

  // The exchange in flight.
  std::mutex awaitLock;
  std::uint8_t awaited = 0;
  bool queryPending = false;
  std::uint8_t sentCode = 0;
  std::uint8_t reply[kMaxFrameData] = {};
  int replyLength = 0;
  // Whether an operation is waiting for its reply, and until when; touched only by the
  // thread that holds the command lock.
  bool waiting = false;
  std::chrono::steady_clock::time_point waitDeadline{};

  // Threads.
  std::thread frameThread;
  std::atomic<bool> frameRun{false};
  std::thread serialReader;
  std::atomic<bool> serialRun{false};
  std::thread usbReader;
  std::atomic<bool> usbRun{false};
  std::thread searchThread;
  // Held while the search thread object is started, joined or taken: the frame thread starts a
  // search as the window ends the link, and two joins of one thread fail.
  std::mutex searchThreadLock;
  std::atomic<bool> searchRun{false};
  std::atomic<bool> searchActive{false};
  std::mutex threadLock;  // starting and stopping the frame thread

  // Caches.
  std::atomic<int> volume{0};
  double volumeF = 0;
  std::atomic<bool> ownPresetChange{false};
  AlarmCache alarms[2];
};

Link& L();

// Error log of the link, under the name of the failing unit. `sys` appends the text of the
// last system error (errno).
void LogError(const char* unit, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogSystemError(const char* unit, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Debugger trace.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Wire log line (when on).
void WireLogLine(const std::string& line);

// Posts to the owner window, when there is one.
void PostToOwner(UINT msg, WPARAM wParam, LPARAM lParam);
// Posts a radio event to the owner window, bounded: a status report waits in the owner's
// queue at most once for its kind and is handled with the latest value reported meanwhile
// (VLKTormaRadio::TakeRadioEvent); other events are dropped beyond a fixed number waiting,
// with one trace a second of what was dropped.
void PostRadioEvent(UINT msg, WPARAM wParam, LPARAM lParam);
void TakeRadioEvent(UINT msg, WPARAM* wParam, LPARAM* lParam);
std::uint64_t DroppedRadioEvents();
// Runs the calling thread's pending messages once.
void PumpThreadMessages();

// Frame exchange.
int SendCommand(const std::uint8_t* bytes, int length);
int WaitForResponse(int seconds);
bool StartProcessMessageThread();
void StopProcessMessageThread();
void DispatchRadioFrame(const FrameCutter::Frame& frame);
// Waits up to timeoutMs for the link to come up while `trying` holds; true when it is up.
bool WaitForLinkUp(int timeoutMs, const std::function<bool()>& trying);

// Serial transport and search.
std::vector<std::string> BuildComPortList();
std::string ComPortPath(int port);
int InitComPort(int port, int baud, int bits, int parity, int stop);
bool StartMonitorComPortThread();
void StopMonitorComPortThread();
bool StartLookForSintorThread();
void StopLookForSintorThread();

// USB transport.
int USBLookForHalvio(int n);
bool StartMonitorUSBThread();
void StopMonitorUSBThread();
void CloseAdapter();

// Profile access of the link.
int ProfileInt(const char* section, const char* key, int def);
std::string ProfileString(const char* section, const char* key, const char* def);
void ProfileWrite(const char* section, const char* key, const std::string& value);

}  // namespace radio::detail
