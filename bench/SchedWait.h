// Where a benchmark's wall time goes on a shared machine, from the kernel's scheduler
// statistics of the measuring thread: its CPU time, the time it was ready to run but waited for
// a CPU that other programs held, and the rest (blocked: disk, locks, sleeps).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

class SchedWait {
 public:
  // Around each timed stretch of an iteration.
  void Begin() { m_start = Now(); }
  void End() {
    const Sample s = Now();
    m_wall += s.wall - m_start.wall;
    m_cpu += s.cpu - m_start.cpu;
    m_wait += s.wait - m_start.wait;
    ++m_stretches;
  }
  // Milliseconds per stretch: "cpu_ms", "runq_ms" (waiting for a CPU), "blocked_ms", and
  // "wall_less_runq_ms", what the stretch takes on a machine with a CPU free for it.
  void Report(benchmark::State& state) const {
    if (m_stretches == 0) return;
    const double n = m_stretches;
    state.counters["cpu_ms"] = m_cpu / n;
    state.counters["runq_ms"] = m_wait / n;
    state.counters["blocked_ms"] = (m_wall - m_cpu - m_wait) / n;
    state.counters["wall_less_runq_ms"] = (m_wall - m_wait) / n;
  }

 private:
  struct Sample {
    double wall = 0, cpu = 0, wait = 0;  // milliseconds
  };
  static Sample Now() {
    Sample s;
    s.wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
    if (FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
      unsigned long long cpu = 0, wait = 0;
      if (std::fscanf(f, "%llu %llu", &cpu, &wait) == 2) {
        s.cpu = static_cast<double>(cpu) / 1e6;
        s.wait = static_cast<double>(wait) / 1e6;
      }
      std::fclose(f);
    }
    return s;
  }
  Sample m_start;
  double m_wall = 0, m_cpu = 0, m_wait = 0;
  int m_stretches = 0;
};
