// A fresh temporary folder for one test, removed afterwards.
#pragma once

#include "tests/support/Files.h"
#include "tests/support/TestFolder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

struct TempDir {
  std::string path;
  TempDir() {
    path = testsupport::MakeTestFolder("halvio-test");
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

inline std::string ReadAll(const std::string& file) { return testsupport::ReadFileBytes(file); }
inline void WriteAll(const std::string& file, const std::string& data) { testsupport::WriteFileBytes(file, data); }

// Runs the body with the current folder set to dir.
struct ChangeDir {
  std::string old;
  explicit ChangeDir(const std::string& dir) {
    char buf[4096];
    old = getcwd(buf, sizeof buf) ? buf : "/";
    if (chdir(dir.c_str()) != 0) std::abort();
  }
  ~ChangeDir() { (void)!chdir(old.c_str()); }
};
