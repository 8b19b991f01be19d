#include "CommAPI/LinkState.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "CommAPI/LinkLog.h"
#include "Diag.h"
#include "platform/core/Window.h"
#include "platform/os/Profile.h"

namespace radio::detail {

void Event::Set() {
  {
    std::lock_guard<std::mutex> l(m_);
    set_ = true;
  }
  cv_.notify_all();
}

void Event::Reset() {
  std::lock_guard<std::mutex> l(m_);
  set_ = false;
}

bool Event::Wait(int timeoutMs) {
  std::unique_lock<std::mutex> l(m_);
  if (!cv_.wait_for(l, std::chrono::milliseconds(timeoutMs), [this] { return set_; })) return false;
  set_ = false;
  return true;
}

int ReceiveRing::Put(const std::uint8_t* bytes, int n) {
  std::lock_guard<std::mutex> l(m_);
  int stored = 0;
  for (; stored < n && count_ < kSize; ++stored) {
    buf_[insert_] = bytes[stored];
    insert_ = (insert_ + 1) % kSize;
    ++count_;
    ++insertTotal_;
  }
  int dropped = n - stored;
  if (dropped > 0 && (gaps_.empty() || gaps_.back() != insertTotal_)) gaps_.push_back(insertTotal_);
  return dropped;
}

bool ReceiveRing::Get(std::uint8_t& b, bool& gap) {
  std::lock_guard<std::mutex> l(m_);
  gap = false;
  if (count_ == 0) return false;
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
  static std::mutex m;
  std::lock_guard<std::mutex> g(m);
  std::ofstream f(l.wireLogPath, std::ios::app | std::ios::binary);
  f << line << "\r\n";
}

void PostToOwner(UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND owner = L().owner.load();
  if (owner) PostMessage(owner, msg, wParam, lParam);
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
