// Damaged station tables met at the start, seen from outside the running program: the damaged
// file is kept aside byte for byte, every whole station of it comes back into the table at once
// and the user is told so, as for the music library's tables; the table is never saved empty in
// the damage's place.
#include <fstream>

#include "tests/program/MusicFiles.h"
#include "tests/program/StationTables.h"
#include "tests/program/WindowManager.h"
#include "tests/support/Files.h"

namespace program {

namespace {

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// The FM stations of the user's ZIP code, and one of another ZIP code.
const std::vector<Station> kOwn = {{"12345", 101100, "KALP"}, {"12345", 98500, "KBET"}, {"12345", 95700, "KGAM"}};
const Station kFar = {"99999", 95000, "KFAR"};

using testsupport::FilesStarting;
// The call signs of a table file's lines, in order.
std::string CallSigns(const fs::path& file) {
  std::string out;
  std::ifstream in(file, std::ios::binary);
  in.ignore(276);
  for (std::string line; std::getline(in, line);) {
    std::size_t at = 0;
    for (int field = 0; field < 7 && at != std::string::npos; ++field) at = line.find(',', at + 1);
    if (at == std::string::npos) continue;
    out += (out.empty() ? "" : " ") + line.substr(at + 1, line.find(',', at + 1) - at - 1);
  }
  return out;
}

}  // namespace

class DamagedStations : public MainWindowFixture {
 protected:
  fs::path Tables() const { return dir_ / "prog" / "Tables"; }
  int ListRows(const QImage& screen) { return static_cast<int>(TextLineEnds(screen, ids::List, 20, 19, 190).size()); }
  void EndRun() {
    CloseProgram();
    halvio_.reset();
    at_ = 0;
  }
};

// One damaged station table at the start, a table of cases: the message names it, how many
// stations came back and where the damaged file is kept (its shot looked at), and names no
// command; the kept file is the damaged one byte for byte; the FM list shows the user's
// stations; the saved tables hold every station; the next start says nothing.
TEST_F(DamagedStations, ADamagedStationTableIsToldAndItsStationsStay) {
  Write("Locations", "CurrentZIP", "12345");
  std::vector<Station> all = kOwn;
  all.push_back(kFar);
  struct Case {
    const char* name;
    const char* table;      // the damaged one
    bool backup;            // an older copy (.VBK) beside it
    const char* holds;      // what the message says came back
    const char* presets;    // the preset table's call signs after the exit
    const char* master;     // the master table's
  } cases[] = {
      {"preset-backup", "PresetZIPTable", true, "3 stations came back from it; every line of it could be read.",
       "KALP KBET KGAM", "KALP KBET KGAM KFAR"},
      {"preset-no-backup", "PresetZIPTable", false, "3 stations came back from it; every line of it could be read.",
       "KALP KBET KGAM", "KALP KBET KGAM KFAR"},
      {"master-no-backup", "MasterZIPTable", false, "4 stations came back from it; every line of it could be read.",
       "KALP KBET KGAM", "KALP KBET KGAM KFAR"},
  };
  StartRadioAndMonitor();
  if (HasFatalFailure()) return;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& f : FilesStarting(Tables(), "")) {
      const std::string n = f.filename().string();
      if (n.find("ZIPTable") != std::string::npos) fs::remove(f);
    }
    const std::string table = c.table;
    // The damaged file holds the stations whole but for its complete flag; the backup is the
    // whole table as an earlier save left it.
    std::string damaged = StationTable(table, table == "MasterZIPTable" ? all : kOwn);
    damaged.replace(4, 4, std::string(4, '\0'));
    WriteFileBytes(Tables() / "MasterZIPTable.VTB", StationTable("MasterZIPTable", all));
    WriteFileBytes(Tables() / "PresetZIPTable.VTB", StationTable("PresetZIPTable", kOwn));
    WriteFileBytes(Tables() / (table + ".VTB"), damaged);
    if (c.backup) WriteFileBytes(Tables() / (table + ".VBK"), StationTable(table, kOwn));

    const QImage before = screen_->Grab();
    halvio_ = e2e::StartHalvio({});
    ASSERT_FALSE(
        halvio_->WaitFor("ShowMessageBox: Halvio: Halvio\u2122 found damaged files in its station lists. Nothing of them was deleted.",
                         90000, &at_)
            .empty())
        << "the damage was not told";
    const xcb_window_t box = WaitInFront(" Halvio", before, c.name, 60000);
    ASSERT_NE(box, 0u) << "no message in front";
    const auto kept = FilesStarting(Tables(), table + ".VTB.restored-");
    ASSERT_EQ(kept.size(), 1u) << "the damaged file was not kept aside";
    EXPECT_TRUE(ReadFileBytes(kept[0]) == damaged) << "the kept file is not the damaged one byte for byte";
    EXPECT_FALSE(halvio_->WaitFor("The station table '" + table + "' was damaged: its writing was never finished.", 10, nullptr).empty());
    EXPECT_FALSE(halvio_->WaitFor("The damaged file is kept as '" + kept[0].string() + "'.", 10, nullptr).empty());
    EXPECT_FALSE(halvio_->WaitFor(c.holds, 10, nullptr).empty()) << "not said: " << c.holds;
    EXPECT_TRUE(halvio_->WaitFor("librarytool", 10, nullptr).empty()) << "a command named";
    screen_->Focus(box);
    screen_->Key(XScreen::kReturn);
    ASSERT_TRUE(WaitForWindowGone(" Halvio"));
    ASSERT_FALSE(halvio_->WaitFor("OnTimer - Leaving Startup", 90000, &at_).empty()) << "the start did not go on";
    // The title names the tuned station when the list holds it: "Halvio - 101.1 FM  KALP - ...".
    ASSERT_TRUE(WaitForTitle([](const std::string& t) { return t.find(" FM") != std::string::npos; }, "the FM page's"));
    EXPECT_TRUE(WaitForScreen(std::string(c.name) + "-list", [&](const QImage& s) { return ListRows(s) == 3; },
                              "the three FM stations of the ZIP code in the list"));
    EndRun();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(ReadFileBytes(kept[0]) == damaged) << "the kept file changed at the exit";
    EXPECT_EQ(CallSigns(Tables() / "PresetZIPTable.VTB"), c.presets);
    EXPECT_EQ(CallSigns(Tables() / "MasterZIPTable.VTB"), c.master);
    // The next start finds whole tables and says nothing more.
    halvio_ = e2e::StartHalvio({});
    ASSERT_FALSE(halvio_->WaitFor("OnTimer - Leaving Startup", 90000, &at_).empty());
    EXPECT_TRUE(halvio_->WaitFor("found damaged files", 3000, nullptr).empty()) << "told again";
    EndRun();
    if (HasFatalFailure()) return;
  }
}

// Under a window manager the damage box stands in front of the start's splash, which is kept
// above every other window: the box is the top window where it stands, drawn (its shot looked
// at), and a real click on its OK answers it; the start goes on.
TEST_F(DamagedStations, TheDamageBoxStandsInFrontOfTheStartsSplash) {
  Write("Locations", "CurrentZIP", "12345");
  std::string damaged = StationTable("PresetZIPTable", kOwn);
  damaged.replace(4, 4, std::string(4, '\0'));
  WriteFileBytes(Tables() / "MasterZIPTable.VTB", StationTable("MasterZIPTable", kOwn));
  WriteFileBytes(Tables() / "PresetZIPTable.VTB", damaged);
  StartRadioAndMonitor();
  if (HasFatalFailure()) return;
  WindowManager wm(screen_->Display());
  bool running = false;
  for (const auto end = Deadline(30000); !running && std::chrono::steady_clock::now() < end;) {
    running = wm.Running();
    if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(running) << "openbox did not start";
  halvio_ = e2e::StartHalvio({});
  ASSERT_FALSE(halvio_->WaitFor("ShowMessageBox: Halvio: Halvio\u2122 found damaged files in its station lists.", 90000, &at_).empty())
      << "the damage was not told";
  const xcb_window_t box = wm.WaitFor(" Halvio");
  ASSERT_NE(box, 0u) << "no message box; there: " << screen_->Describe();
  std::string above;
  const xcb_window_t shown = WaitForSettledWindow([&] { return screen_->TopLevelOf(box); }, "box", 20000, &above);
  EXPECT_NE(shown, 0u) << "the box was not in front within 20 s; above it: " << above;
  // OK, centred at the box's foot.
  const XRect f = screen_->Frame(box);
  screen_->Click(f.x + 207, f.y + f.h - 25);
  bool gone = false;
  for (const auto end = Deadline(10000); !gone && std::chrono::steady_clock::now() < end;) {
    gone = !screen_->Viewable(box);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(gone) << "a click on the box's OK did not answer it";
  ASSERT_FALSE(halvio_->WaitFor("OnTimer - Leaving Startup", 90000, &at_).empty()) << "the start did not go on";
  EndRun();
}

}  // namespace program
