/*
 * Keeps a text log that goes to the debug output and, once a path is set, to a file, and makes one
 * instance reachable process-wide. Open deletes the old file and publishes the instance; Close
 * withdraws it before clearing the path. Where both locks are held, the pointer's mutex comes
 * first and the instance's m_mutex second, so code holding m_mutex must not ask for the other.
 */
#include "CommentLog.h"

#include "StrUtil.h"

#include <unistd.h>

#include <cassert>
#include <cstdarg>
#include <cstdio>

namespace {

// Guards the process-wide pointer; held across a write through it, so Close never races one.
std::mutex& CurrentMutex() {
  static std::mutex m;
  return m;
}

CommentLog*& CurrentLog() {
  static CommentLog* log = nullptr;
  return log;
}

}  // namespace

CommentLog::~CommentLog() { Close(); }

int CommentLog::Open(const char* path) {
  std::lock_guard<std::mutex> current(CurrentMutex());
  assert(CurrentLog() == nullptr || CurrentLog() == this);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_path = path ? path : "";
    if (!m_path.empty()) unlink(m_path.c_str());
  }
  CurrentLog() = this;
  return 0;
}

void CommentLog::Close() {
  {
    std::lock_guard<std::mutex> current(CurrentMutex());
    if (CurrentLog() == this) CurrentLog() = nullptr;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_path.clear();
}

void CommentLog::Write(const char* text) {
  if (!text) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  DebugOutput(text);
  if (m_path.empty()) return;
  // Opening in append mode and closing again for each message hands the text to the system before
  // the lock is released.
  std::FILE* f = std::fopen(m_path.c_str(), "a");
  if (!f) return;
  std::fputs(text, f);
  std::fclose(f);
}

void CommentLog::Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = VFormat(format, args);
  va_end(args);
  Write(text.c_str());
}

std::string CommentLog::Path() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_path;
}

CommentLog* CommentLog::Current() {
  std::lock_guard<std::mutex> current(CurrentMutex());
  return CurrentLog();
}

void CommentLogPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = VFormat(format, args);
  va_end(args);
  std::lock_guard<std::mutex> current(CurrentMutex());
  // With no log published, the formatted text is dropped.
  if (CommentLog* log = CurrentLog()) log->Write(text.c_str());
}
