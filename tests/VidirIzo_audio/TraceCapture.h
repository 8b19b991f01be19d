// Collects the audio engine's trace lines during a test.
#pragma once

#include "VidirIzo/AudioTrace.h"

#include <mutex>
#include <string>
#include <vector>

class TraceCapture {
 public:
  TraceCapture() {
    SetAudioTraceWatcher([this](const std::string& line) {
      std::lock_guard<std::mutex> g(m_mutex);
      m_lines.push_back(line);
    });
  }
  ~TraceCapture() { SetAudioTraceWatcher(nullptr); }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_lines;
  }
  // Every line so far, as traced (each ends in its own newline).
  std::string Text() {
    std::string all;
    for (const auto& l : Lines()) all += l;
    return all;
  }
  bool Contains(const std::string& text) {
    for (const auto& l : Lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_lines;
};
