// The main of a benchmark program that opens windows: the benchmarks run under an offscreen
// toolkit, and `cleanup` runs while the toolkit is still up (no window may outlive it).
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <functional>

namespace benchsupport {

inline int RunWindowBenchmarks(int argc, char** argv, const std::function<void()>& cleanup = {}) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (cleanup) cleanup();
  return 0;
}

}  // namespace benchsupport
