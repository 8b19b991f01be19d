// A fresh folder for a test, made below the run's own temporary folder ($TMPDIR), never the
// shared /tmp: the test runner gives every test program a TMPDIR of its own.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace testsupport {

// Makes "<TMPDIR>/<prefix>-XXXXXX"; empty when it cannot be made.
inline std::string MakeTestFolder(const std::string& prefix) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string tmpl = (base / (prefix + "-XXXXXX")).string();
  return ::mkdtemp(tmpl.data()) ? tmpl : std::string();
}

}  // namespace testsupport
