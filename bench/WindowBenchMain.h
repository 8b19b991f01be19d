// The main of a benchmark program that opens windows: the benchmarks run under an offscreen
// toolkit, and `cleanup` and the ends registered with AtToolkitEnd run while the toolkit is
// still up (no window may outlive it).
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <functional>
#include <vector>

namespace benchsupport {

inline std::vector<std::function<void()>>& ToolkitEnds() {
  static std::vector<std::function<void()>> ends;
  return ends;
}

// Runs `end` after the benchmarks, before the toolkit goes; the last registered runs first.
inline void AtToolkitEnd(std::function<void()> end) { ToolkitEnds().push_back(std::move(end)); }

inline int RunWindowBenchmarks(int argc, char** argv, const std::function<void()>& cleanup = {}) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (cleanup) cleanup();
  for (auto it = ToolkitEnds().rbegin(); it != ToolkitEnds().rend(); ++it) (*it)();
  ToolkitEnds().clear();
  return 0;
}

}  // namespace benchsupport
