#pragma once

#include "tests/support/TestFolder.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

// A fresh folder per test, removed afterwards; the config and state folders point into it.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    path = testsupport::MakeTestFolder("halvio-os");
    setenv("HALVIO_CONFIG_DIR", (path / "config").c_str(), 1);
    setenv("HALVIO_STATE_DIR", (path / "state").c_str(), 1);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};
