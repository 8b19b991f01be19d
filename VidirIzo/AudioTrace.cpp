#include "VidirIzo/AudioTrace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {
std::mutex g_traceMutex;
std::function<void(const std::string&)> g_watcher;

bool TraceToStderr() {
  static const bool on = [] {
    const char* v = std::getenv("HALVIO_DEBUG");
    return v && *v && *v != '0';
  }();
  return on;
}
}  // namespace

void AudioTrace(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::lock_guard<std::mutex> guard(g_traceMutex);
  if (g_watcher) g_watcher(text);
  if (TraceToStderr()) std::fputs(text, stderr);
}

void SetAudioTraceWatcher(std::function<void(const std::string&)> watcher) {
  std::lock_guard<std::mutex> guard(g_traceMutex);
  g_watcher = std::move(watcher);
}
