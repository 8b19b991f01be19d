// Helpers shared by the platform/core tests.
#pragma once

#include "tests/support/PipedChild.h"
#include "tests/support/TestFolder.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

// Gives every test its own runtime folder, so named objects never meet other tests'.
class RuntimeDirTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string tmpl = testsupport::MakeTestFolder("hvc");
    ASSERT_FALSE(tmpl.empty());
    dir_ = tmpl;
    setenv("HALVIO_RUNTIME_DIR", (dir_ + "/run").c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string RunDir() const { return dir_ + "/run"; }
  std::string dir_;
};

// A helper process with its stdin and stdout on pipes.
using Child = testsupport::PipedChild;
