// Debug traces of the audio engine. They go to the debug output; tests may watch them.
#pragma once

#include <functional>
#include <string>

void AudioTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Installs a watcher that sees every trace line (nullptr removes it). For tests and tools.
void SetAudioTraceWatcher(std::function<void(const std::string&)> watcher);
