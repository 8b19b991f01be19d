// The calibration filters' peer: a Python script that runs scipy's second-order sections over
// the same file of 16-bit samples with the same coefficient strings (rows [b0, b1, b2, 1, a1,
// a2]) and prints the three levels; given a count as well, it also prints the milliseconds one
// whole run (file read, both cascades, the levels) takes, the best of that many.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "Halvio/Setup/CalibrationFilters.h"

namespace scipy_peer {

inline std::string Script() {
  auto rows = [](const std::vector<std::string>& v) {
    std::string out = "[";
    for (const auto& r : v) out += "'" + r + "',";
    return out + "]";
  };
  return "import numpy as np, scipy.signal as s, sys, time\n"
         "def sos(rows): return np.array([[float(v) for v in r.split(',')][:3] + [1.0] + "
         "[float(v) for v in r.split(',')][3:] for r in rows])\n"
         "BP = sos(" + rows(BandPassDefaults()) + ")\n"
         "BS = sos(" + rows(BandStopDefaults()) + ")\n"
         "r = lambda v: np.sqrt(np.mean(v * v))\n"
         "def run():\n"
         "  x = np.fromfile(sys.argv[1], dtype='<i2').astype(float)\n"
         "  return r(x[44100:]), r(s.sosfilt(BP, x)[44100:]), r(s.sosfilt(BS, x)[44100:])\n"
         "print(' '.join(repr(float(v)) for v in run()))\n"
         "if len(sys.argv) > 2:\n"
         "  best = None\n"
         "  for _ in range(int(sys.argv[2])):\n"
         "    t = time.perf_counter(); run(); t = time.perf_counter() - t\n"
         "    best = t if best is None or t < best else best\n"
         "  print(best * 1000)\n";
}

// Runs the peer (the system's interpreter, where the distribution's scipy is) on `samples`;
// false when it cannot run. `ms` is set when `repeats` > 0.
inline bool Run(const std::string& folder, const std::string& samples, double levels[3], int repeats = 0,
                double* ms = nullptr) {
  const std::string scriptPath = folder + "/peer.py";
  std::FILE* f = std::fopen(scriptPath.c_str(), "w");
  if (!f) return false;
  std::fputs(Script().c_str(), f);
  std::fclose(f);
  std::string command = "/usr/bin/python3 '" + scriptPath + "' '" + samples + "'";
  if (repeats > 0) command += " " + std::to_string(repeats);
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) return false;
  int n = std::fscanf(p, "%lf %lf %lf", &levels[0], &levels[1], &levels[2]);
  if (repeats > 0 && ms) n += std::fscanf(p, "%lf", ms);
  return ::pclose(p) == 0 && n == (repeats > 0 && ms ? 4 : 3);
}

}  // namespace scipy_peer
