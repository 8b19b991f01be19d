// The playlist trees as the user gets them: the playlist editor's and the main window's tree
// refilled over the large library (the editor refills on every click in its finder).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "PlaylistBenchLibrary.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Shell/PlaylistEditor.h"
#include "platform/ui/Resources.h"

namespace {

namespace fs = std::filesystem;

struct World {
  fs::path dir;
  std::unique_ptr<CControlTestApp> app;
  World() {
    char tmpl[] = "/tmp/hvplaylistbench-XXXXXX";
    dir = mkdtemp(tmpl);
    for (const char* sub : {"run", "config", "state"}) fs::create_directories(dir / sub);
    setenv("HALVIO_RUNTIME_DIR", (dir / "run").c_str(), 1);
    setenv("HALVIO_CONFIG_DIR", (dir / "config").c_str(), 1);
    setenv("HALVIO_STATE_DIR", (dir / "state").c_str(), 1);
    const std::string program = BenchFolder();
    setenv("HALVIO_PROGRAM_DIR", program.c_str(), 1);
    setenv("HALVIO_NO_REAL_CD", "1", 1);
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / ".local").c_str(), 1);
    SetResourceFolder(QCoreApplication::applicationDirPath().toStdString() + "/../bin/Resources");
    app = std::make_unique<CControlTestApp>();
    app->OpenProfile();
    FillBenchLibrary(app->m_musicTables, program, 100, 50);
  }
  ~World() {
    app.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

World& TheWorld() {
  static World world;
  return world;
}

void BM_EditorTreeFill(benchmark::State& state) {
  TheWorld();
  CPlaylistEditor editor(nullptr);
  for (auto _ : state) editor.BuildPlaylistTree(0);
  state.counters["rows"] = static_cast<double>(editor.Tree().GetCount());
  editor.DestroyWindow();
}
BENCHMARK(BM_EditorTreeFill)->Unit(benchmark::kMillisecond);

void BM_MainWindowTreeFill(benchmark::State& state) {
  TheWorld();
  CControlTestDlg dlg(nullptr);
  dlg.Create(108);
  for (auto _ : state) dlg.BuildPlaylistTree(0, FALSE);
  dlg.DestroyWindow();
}
BENCHMARK(BM_MainWindowTreeFill)->Unit(benchmark::kMillisecond);

}  // namespace
