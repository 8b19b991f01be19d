/*
 * Gives the link's threads their shared tools: an auto-reset event, the receive ring, logging,
 * profile access and the posting of radio events to the owner window. Bytes stored in the ring
 * come out one at a time, in order, with any loss reported where it happened. Bounded events pass
 * a gate that PostRadioEvent fills and TakeRadioEvent empties, so the owner must hand each one to
 * TakeRadioEvent, or that status kind stays blocked. Profile and wire-log calls take their file
 * paths from the single Link object.
 */
#include "CommAPI/LinkState.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "CommAPI/LinkLog.h"
#include "CommAPI/RadioMessages.h"
#include "CommAPI/RadioStatus.h"
#include "Diag.h"
#include "platform/core/Window.h"
#include "platform/os/Profile.h"

namespace radio::detail {

void Event::Set() {
  {
    std::lock_guard<std::mutex> l(m_);
    set_ = true;
  }
  // Notified after the lock is released, so a woken thread does not run straight into a held
  // mutex.
  cv_.notify_all();
}

void Event::Reset() {
  std::lock_guard<std::mutex> l(m_);
  set_ = false;
}

bool Event::Wait(int timeoutMs) {
  std::unique_lock<std::mutex> l(m_);
  // The predicate makes a Set that came before the wait count, and ignores spurious wake-ups. Set
  // wakes all waiters, but the first to get the lock clears the flag and the others go on waiting.
  if (!cv_.wait_for(l, std::chrono::milliseconds(timeoutMs), [this] { return set_; })) return false;
  set_ = false;
  return true;
}

int ReceiveRing::StoreLocked(const std::uint8_t* bytes, int n) {
  int stored = 0;
  for (; stored < n && count_ < kSize; ++stored) {
    buf_[insert_] = bytes[stored];
    insert_ = (insert_ + 1) % kSize;
    ++count_;
    ++insertTotal_;
  }
  return stored;
}

int ReceiveRing::Put(const std::uint8_t* bytes, int n) {
  std::lock_guard<std::mutex> l(m_);
  int dropped = n - StoreLocked(bytes, n);
  // The gap is kept as a stream position. With 250 bytes waiting since a Clear, a Put of 10 stores
  // 6, drops 4 and records 256. Further drops before another byte is stored add no second entry.
  if (dropped > 0 && (gaps_.empty() || gaps_.back() != insertTotal_)) gaps_.push_back(insertTotal_);
  return dropped;
}

int ReceiveRing::Store(const std::uint8_t* bytes, int n) {
  std::lock_guard<std::mutex> l(m_);
  return StoreLocked(bytes, n);
}

void ReceiveRing::WaitForRoom(int timeoutMs) {
  std::unique_lock<std::mutex> l(m_);
  // This can end by timeout with the ring still full, so the caller must look at what the next
  // Store returns.
  room_.wait_for(l, std::chrono::milliseconds(timeoutMs), [this] { return count_ < kSize; });
}

bool ReceiveRing::Get(std::uint8_t& b, bool& gap) {
  std::lock_guard<std::mutex> l(m_);
  gap = false;
  if (count_ == 0) return false;
  // Notifying before the decrement is sound because the waiter needs m_ to check count_, and by
  // then it is 255.
  if (count_ == kSize) room_.notify_all();  // a reader waiting for room gets it with this byte
  // A gap at 256 is reported with the byte that follows 256 read ones, the first one stored after
  // the loss. Several passed gaps merge into one report.
  while (!gaps_.empty() && gaps_.front() <= readTotal_) {
    gap = true;
    gaps_.pop_front();
  }
  b = buf_[read_];
  read_ = (read_ + 1) % kSize;
  --count_;
  ++readTotal_;
  return true;
}

void ReceiveRing::Clear() {
  std::lock_guard<std::mutex> l(m_);
  insert_ = read_ = count_ = 0;
  readTotal_ = insertTotal_ = 0;
  gaps_.clear();
}

bool ReceiveRing::Empty() {
  std::lock_guard<std::mutex> l(m_);
  return count_ == 0;
}

Link& L() {
  static Link link;
  return link;
}

static std::string Format(const char* format, va_list ap) {
  // Longer texts are cut to 511 characters.
  char buf[512];
  std::vsnprintf(buf, sizeof buf, format, ap);
  return buf;
}

void LogError(const char* unit, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string text = Format(format, ap);
  va_end(ap);
  WriteLinkError(unit, text);
}

void LogSystemError(const char* unit, const char* format, ...) {
  // Saved first, because the formatting calls below may change errno.
  int err = errno;
  va_list ap;
  va_start(ap, format);
  std::string text = Format(format, ap);
  va_end(ap);
  text += ": ";
  text += std::strerror(err);
  WriteLinkError(unit, text);
}

void Trace(const char* format, ...) {
  if (!DebugOutputEnabled()) return;
  va_list ap;
  va_start(ap, format);
  std::string text = Format(format, ap);
  va_end(ap);
  DebugOutput(text.c_str());
}

void WireLogLine(const std::string& line) {
  Link& l = L();
  if (!l.wireLog || l.wireLogPath.empty()) return;
  // One mutex for all callers keeps lines from different threads whole. The file is opened and
  // closed for each line, so nothing stays buffered here between calls.
  static std::mutex m;
  std::lock_guard<std::mutex> g(m);
  std::ofstream f(l.wireLogPath, std::ios::app | std::ios::binary);
  f << line << "\r\n";
}

void PostToOwner(UINT msg, WPARAM wParam, LPARAM lParam) {
  // Loaded once, so the test and the post use the same handle even if another thread clears owner
  // in between.
  HWND owner = L().owner.load();
  if (owner) PostMessage(owner, msg, wParam, lParam);
}

namespace {

constexpr UINT kFirstEvent = WM_RADIO_CONNECTION_STATUS, kLastEvent = WM_RADIO_USB_REMOVED;
// Events other than status reports that may wait in the owner's queue at once: far more than
// a person presses keys, far fewer than a flooded line brings.
constexpr int kMaxWaitingEvents = 64;

bool IsStatusReport(UINT msg) { return IsRadioStatusMessage(msg); }

// The events PostRadioEvent counts: keys, stored presets and alarms.
bool IsCountedEvent(UINT msg) {
  return !IsStatusReport(msg) && (msg == WM_RADIO_PRESET_CHANGE || msg == WM_RADIO_ALARM_TRIGGERED ||
                                  (msg >= WM_RADIO_FILE_BUTTON && msg <= WM_RADIO_SLEEPSNOOZE_BUTTON));
}

// Shared by the posting threads and the owner, under mu. A status kind has a slot at its message
// number less kFirstEvent; other events share one counter.
struct EventGate {
  std::mutex mu;
  struct Slot {
    bool waiting = false;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
  } slots[kLastEvent - kFirstEvent + 1];
  int waiting = 0;             // counted events in the owner's queue
  std::uint64_t dropped = 0;   // since the last trace
  std::uint64_t droppedTotal = 0;
  std::chrono::steady_clock::time_point lastTrace{};
};

EventGate& Gate() {
  static EventGate gate;
  return gate;
}

}  // namespace

void PostRadioEvent(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!L().boundedEvents) {
    PostToOwner(msg, wParam, lParam);
    return;
  }
  HWND owner = L().owner.load();
  if (!owner || msg < kFirstEvent || msg > kLastEvent) return;
  EventGate& g = Gate();
  const bool status = IsStatusReport(msg);
  std::uint64_t report = 0;
  {
    std::lock_guard<std::mutex> lock(g.mu);
    if (status) {
      // If value 5 is still waiting when 7 arrives, 7 overwrites it here, no second message is
      // posted, and TakeRadioEvent hands out 7.
      EventGate::Slot& s = g.slots[msg - kFirstEvent];
      s.wParam = wParam;
      s.lParam = lParam;
      if (s.waiting) return;  // the message already waiting takes this value along
      s.waiting = true;
    } else if (g.waiting >= kMaxWaitingEvents) {
      ++g.dropped;
      ++g.droppedTotal;
      const auto now = std::chrono::steady_clock::now();
      // Drops within a second of the last trace are only counted; the next drop after that reports
      // them all together.
      if (now - g.lastTrace < std::chrono::seconds(1)) return;
      g.lastTrace = now;
      report = g.dropped;
      g.dropped = 0;
    } else {
      ++g.waiting;
    }
  }
  if (report) {
    Trace("CommAPI: %llu radio events dropped: the owner window does not keep up\n",
          static_cast<unsigned long long>(report));
    return;
  }
  // A failed post must give back its place. Otherwise the slot would stay marked and later reports
  // of that kind would never be posted.
  if (PostMessage(owner, msg, wParam, lParam)) return;
  std::lock_guard<std::mutex> lock(g.mu);
  if (status) g.slots[msg - kFirstEvent].waiting = false;
  else --g.waiting;
}

void TakeRadioEvent(UINT msg, WPARAM* wParam, LPARAM* lParam) {
  if (msg < kFirstEvent || msg > kLastEvent) return;
  EventGate& g = Gate();
  std::lock_guard<std::mutex> lock(g.mu);
  if (IsStatusReport(msg)) {
    EventGate::Slot& s = g.slots[msg - kFirstEvent];
    if (!s.waiting) return;  // not one of ours: left as it came
    s.waiting = false;
    *wParam = s.wParam;
    *lParam = s.lParam;
  } else if (IsCountedEvent(msg) && g.waiting > 0) {
    --g.waiting;
  }
}

std::uint64_t DroppedRadioEvents() {
  EventGate& g = Gate();
  std::lock_guard<std::mutex> lock(g.mu);
  return g.droppedTotal;
}

void PumpThreadMessages() { PumpMessages(); }

int ProfileInt(const char* section, const char* key, int def) {
  return static_cast<int>(GetPrivateProfileInt(section, key, def, L().profilePath.c_str()));
}

std::string ProfileString(const char* section, const char* key, const char* def) {
  char buf[300];
  GetPrivateProfileString(section, key, def, buf, sizeof buf, L().profilePath.c_str());
  return buf;
}

void ProfileWrite(const char* section, const char* key, const std::string& value) {
  WritePrivateProfileString(section, key, value.c_str(), L().profilePath.c_str());
}

}  // namespace radio::detail
