// Update Station List as the user runs it: the settings sheet's AM/FM page, its button clicked,
// the area table of the ZIP code read from the program folder's LocalZips, imported into the
// station tables and shown by the main window's FM page. Every run starts from a program folder
// without station tables, as the first update after the installation does.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "bench/WindowBenchWorld.h"
#include "Halvio/Library/LookupColumns.h"
#include "Halvio/Settings/SetupSheet.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Shell/RadioStations.h"
#include "HalvioIds.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kZip = "12345";

struct World : benchsupport::WindowWorld {
  CControlTestDlg* main = nullptr;
  World() {
    app->WriteProfileString("Locations", "CurrentZIP", kZip);
    app->WriteProfileString("Locations", "StationUpdateInternet", "0");
    app->WriteProfileString("General", "LastUsedSource", "1");  // the FM page
    app->LoadLibrary();
    main = new CControlTestDlg(nullptr);
    main->Create(108);
    benchsupport::AtToolkitEnd([this] {
      main->DestroyWindow();
      delete main;
      main = nullptr;
    });
  }
};

World& TheWorld() { return benchsupport::TheWorld<World>(); }

// The install CD's table of the ZIP area, as the installer copies it: `count` FM stations of the
// user's ZIP code, some thirty categories among them.
void WriteAreaTable(const std::string& program, int count) {
  fs::create_directories(fs::path(program) / "LocalZips");
  std::ofstream out(fs::path(program) / "LocalZips" / "12XXX.tbl", std::ios::binary | std::ios::trunc);
  for (int i = 0; i < count; ++i)
    out << "0,Station " << i << ",Springfield,,2," << kZip << "," << 87500 + i << ",K" << i << ",0,Genre " << i % 30 << ",\r\n";
}

// The program folder as the installation left it: no station table, no category list; the
// tables in memory emptied too.
void ForgetStations(World& w) {
  const fs::path tables = fs::path(w.program) / "Tables";
  for (const auto& e : fs::directory_iterator(tables)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("MasterZIPTable", 0) == 0 || name.rfind("PresetZIPTable", 0) == 0 || name.rfind("RadioZIPTable", 0) == 0 ||
        name == "RadCat.tbl")
      fs::remove(e.path());
  }
  auto& stations = w.app->m_stations;
  stations.m_presetZipTable.RemoveAll();
  stations.m_presetZipTable.SetDirty(false);
  stations.RadioCategories().clear();
  // The station list's own copy goes too, or the page would write it back into the master.
  RadioStationTables().Working().RemoveAll();
  RadioStationTables().Working().SetDirty(false);
  RadioStationTables().ReloadMaster();
  w.main->LoadZipStations();
}

void BM_UpdateStationListFromLocalZips(benchmark::State& state) {
  World& w = TheWorld();
  const int count = static_cast<int>(state.range(0));
  WriteAreaTable(w.program, count);
  CSetupSheet sheet("Halvio\u2122 Setup", 20, w.main, kRadioPage);
  sheet.Create(IDD_SETUP_SHEET);
  CRadioSheet& page = *sheet.m_radio;
  for (auto _ : state) {
    state.PauseTiming();
    ForgetStations(w);
    page.m_zipList.SetWindowText(kZip);
    page.m_source = 1;  // the install CD's tables
    state.ResumeTiming();
    page.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_UPDATE_STATION_LIST, BN_CLICKED), reinterpret_cast<LPARAM>(page.m_update.m_hWnd));
  }
  sheet.DestroyWindow();
  const int imported = w.app->m_stations.m_presetZipTable.GetCount();
  if (imported != count)
    state.SkipWithError(("the update imported " + std::to_string(imported) + " stations, not " + std::to_string(count)).c_str());
  state.counters["stations"] = imported;
}
BENCHMARK(BM_UpdateStationListFromLocalZips)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return benchsupport::RunWindowBenchmarks(argc, argv); }
