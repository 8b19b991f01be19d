// The private world of a benchmark program that opens windows: a home of its own with the
// runtime, configuration and state folders, a program folder, the resources of the build, and
// the application object over them.
#pragma once

#include <stdlib.h>

#include <QCoreApplication>
#include <filesystem>
#include <memory>
#include <string>

#include "Halvio/Shell/ControlTestApp.h"
#include "tests/support/StandInDialogs.h"
#include "bench/WindowBenchMain.h"
#include "platform/ui/Resources.h"

namespace benchsupport {

struct WindowWorld {
  std::filesystem::path dir;
  std::string program;
  std::unique_ptr<CControlTestApp> app;

  // Without a program folder one is made in the home, with the build's table schemas.
  explicit WindowWorld(std::string programFolder = {}) : program(std::move(programFolder)) {
    namespace fs = std::filesystem;
    std::string tmpl = (fs::temp_directory_path() / "hvbench-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    const fs::path bin = QCoreApplication::applicationDirPath().toStdString() + "/../bin";
    if (program.empty()) {
      program = (dir / "prog").string();
      fs::create_directories(dir / "prog/Tables");
      for (const char* f : {"TabSchema.VSK", "TabVer.VSV"}) fs::copy_file(bin / "Tables" / f, dir / "prog/Tables" / f);
    }
    for (const char* sub : {"run", "config", "state"}) fs::create_directories(dir / sub);
    setenv("HALVIO_RUNTIME_DIR", (dir / "run").c_str(), 1);
    setenv("HALVIO_CONFIG_DIR", (dir / "config").c_str(), 1);
    setenv("HALVIO_STATE_DIR", (dir / "state").c_str(), 1);
    setenv("HALVIO_PROGRAM_DIR", program.c_str(), 1);
    setenv("HALVIO_NO_REAL_CD", "1", 1);
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / ".local/share").c_str(), 1);
    SetResourceFolder((bin / "Resources").string());
    app = std::make_unique<CControlTestApp>();
    app->SetDialogs(std::make_unique<testsupport::StandInDialogs>());
    app->OpenProfile();
  }
  virtual ~WindowWorld() {
    app.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  WindowWorld(const WindowWorld&) = delete;
  WindowWorld& operator=(const WindowWorld&) = delete;
};

// The program's one world of type W, made at first use and ended by RunWindowBenchmarks while
// the toolkit is still up (its windows cannot outlive the application object).
template <class W>
W& TheWorld() {
  static std::unique_ptr<W>* slot = [] {
    auto* s = new std::unique_ptr<W>();
    AtToolkitEnd([s] { s->reset(); });
    return s;
  }();
  if (!*slot) *slot = std::make_unique<W>();
  return **slot;
}

}  // namespace benchsupport
