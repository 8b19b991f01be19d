// Helper processes of the tests across processes: the programs of the build folder, started
// with their standard input and output on pipes, in folders of their own.
#pragma once

#include "tests/support/PipedChild.h"
#include "tests/support/TestFolder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace rig {

// A fresh folder for one test, with the runtime, config, state and watched folders below it
// and the program folder `programSub` (the folder itself when empty), all named through the
// environment so that this process and the programs it starts use them.
inline std::filesystem::path PrivateFolders(const std::string& programSub = "") {
  const std::string tmpl = testsupport::MakeTestFolder("hvmon");
  if (tmpl.empty()) return {};
  const std::filesystem::path dir = tmpl;
  for (const char* sub : {"run", "config", "state", "watch"}) std::filesystem::create_directories(dir / sub);
  const std::filesystem::path program = programSub.empty() ? dir : dir / programSub;
  std::filesystem::create_directories(program);
  setenv("HALVIO_RUNTIME_DIR", (dir / "run").c_str(), 1);
  setenv("HALVIO_CONFIG_DIR", (dir / "config").c_str(), 1);
  setenv("HALVIO_STATE_DIR", (dir / "state").c_str(), 1);
  setenv("HALVIO_PROGRAM_DIR", program.c_str(), 1);
  setenv("HALVIO_WATCH_DIRS", (dir / "watch").c_str(), 1);
  setenv("HALVIO_SERVICE_BACKEND", "pidfile", 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  return dir;
}

inline std::string Bin(const std::string& name) {
  const char* dir = std::getenv("HALVIO_BIN_DIR");
  return std::string(dir ? dir : ".") + "/" + name;
}

// A program of the build folder with its input and output on pipes.
using Proc = testsupport::PipedChild;

}  // namespace rig
