/*
 * Formats printf-style messages into one line and hands it to an optional watcher, then to the
 * debug output.
 */
#include "VidirIzo/AudioTrace.h"

#include "Diag.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {
std::mutex g_traceMutex;
std::function<void(const std::string&)> g_watcher;

}  // namespace

void AudioTrace(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::lock_guard<std::mutex> guard(g_traceMutex);
  // Runs with g_traceMutex held, so a watcher must not trace or replace itself.
  if (g_watcher) g_watcher(text);
  DebugOutput(text);
}

void SetAudioTraceWatcher(std::function<void(const std::string&)> watcher) {
  std::lock_guard<std::mutex> guard(g_traceMutex);
  g_watcher = std::move(watcher);
}
