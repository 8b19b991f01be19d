/*
 * Writes debug text to standard error behind one process-wide switch, and hands message box
 * requests to a handler the program can install. The printf-style functions format into a fixed
 * stack buffer, which clips long text, and pass the result to their plain counterparts. The switch
 * is atomic and the handler sits behind a mutex, so both may change while other threads run.
 */
#include "Diag.h"

#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Off when the variable is unset, empty or exactly 0; a value such as 00 turns it on.
bool EnvWantsDebug() {
  const char* v = std::getenv("HALVIO_DEBUG");
  return v && *v && std::strcmp(v, "0") != 0;
}

std::atomic<bool>& Enabled() {
  static std::atomic<bool> on{EnvWantsDebug()};
  return on;
}

std::mutex& BoxMutex() {
  static std::mutex m;
  return m;
}

MessageBoxHandler& BoxHandler() {
  static MessageBoxHandler h;
  return h;
}

}  // namespace

void SetDebugOutput(bool enabled) { Enabled() = enabled; }

bool DebugOutputEnabled() { return Enabled(); }

void DebugOutput(const char* text) {
  if (!text || !Enabled()) return;
  // One write call, so lines of different threads do not mix.
  std::size_t n = std::strlen(text);
  while (n > 0) {
    ssize_t w = ::write(2, text, n);
    if (w <= 0) break;
    text += w;
    n -= static_cast<std::size_t>(w);
  }
}

void CommentPrintf(const char* format, ...) {
  if (!Enabled() || !format) return;
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  DebugOutput(text);
}

void SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard<std::mutex> lock(BoxMutex());
  BoxHandler() = std::move(handler);
}

int ShowAppMessageBox(const char* text, UINT flags) {
  MessageBoxHandler h;
  {
    // The handler is copied under the lock and called after its release, so it may itself call
    // SetMessageBoxHandler without a deadlock.
    std::lock_guard<std::mutex> lock(BoxMutex());
    h = BoxHandler();
  }
  if (h) return h(text ? text : "", flags);
  std::fprintf(stderr, "%s\n", text ? text : "");
  return 1;
}

int MessageBoxPrintf(UINT flags, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format ? format : "", args);
  va_end(args);
  return ShowAppMessageBox(text, flags);
}
