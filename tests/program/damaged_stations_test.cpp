// Damaged station tables met at the start, seen from outside the running program: the damaged
// file is kept aside byte for byte, every whole station of it comes back into the table at once
// and the user is told so, as for the music library's tables; the table is never saved empty in
// the damage's place.
#include <fstream>
#include <map>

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

// A library of the size a user's grows to, its tables written into `tables`: 4,000 tracks of
// files that are there (under `music`), on 300 albums of 150 artists and 99 composers, of 12
// types.
void WriteUsersLibrary(const fs::path& tables, const fs::path& music) {
  auto n = [](int i) { return std::to_string(i); };
  std::map<std::string, std::vector<std::string>> lines;
  for (int i = 1; i <= 12; ++i) lines["CategoryTable"].push_back(n(i) + ",Type " + n(i) + ",0,0,0,0");
  for (int i = 1; i <= 150; ++i) lines["ArtistTable"].push_back(n(i) + ",Artist " + n(i) + "," + n(1 + i % 12) + ",0,0,0");
  for (int i = 1; i <= 99; ++i) lines["ComposerTable"].push_back(n(i) + ",Composer " + n(i) + "," + n(1 + i % 12) + ",0,0,0");
  for (int i = 1; i <= 300; ++i)
    lines["AlbumTable"].push_back(n(i) + ",,,Album " + n(i) + ",Album " + n(i) + "," + n(1 + (i - 1) / 2) + "," +
                                  n(1 + (i - 1) % 99) + "," + n(1 + (i - 1) % 12) + ",14,0,0,0,0,0,,0,0,0,0,0");
  fs::create_directories(music);
  for (int i = 1; i <= 4000; ++i) {
    const fs::path file = music / ("song" + n(i) + ".mp3");
    std::ofstream(file, std::ios::binary).put('\0');
    lines["TrackTable"].push_back(n(i) + "," + n(1 + (i - 1) * 300 / 4000) + ",Song " + n(i) + ",key" + n(i) + ",0," +
                                  n(i % 7) + ",0,0,0," + file.string() + ",128000," + n(i % 14 + 1) +
                                  ",200,2,-1,0,,,500,0,0,0,0");
  }
  for (const auto& [table, records] : lines) {
    std::string bytes = testsupport::TableFileHeaderBytes(table, static_cast<std::uint32_t>(records.size()),
                                                          static_cast<std::uint32_t>(records.size() + 1));
    for (const std::string& line : records) bytes += line + "\r\n";
    WriteFileBytes(tables / (table + ".VTB"), bytes);
  }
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
  // The picture of the box (its client area) once it is the top window where it stands and
  // holds still there for a while (three grabs alike), its shot `name` saved; null when that
  // did not happen within 30 s, with `above` naming what covered it last.
  QImage SettledInFront(xcb_window_t box, const std::string& name, std::string* above) {
    std::vector<QImage> last;
    for (const auto end = Deadline(30000); std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(200))) {
      above->clear();
      if (!screen_->OnTop(screen_->TopLevelOf(box), above)) {
        last.clear();
        continue;
      }
      const XRect f = screen_->Frame(box);
      last.push_back(screen_->Grab().copy(f.x, f.y, f.w, f.h));
      if (last.size() > 3) last.erase(last.begin());
      if (last.size() == 3 && last[0] == last[1] && last[1] == last[2]) {
        Shot(name);
        return last.back();
      }
    }
    return {};
  }
  // Whether a part of the screen shows something drawn: most of it neither black nor one
  // colour.
  static bool Drawn(const QImage& part) {
    if (part.isNull() || part.width() * part.height() == 0) return false;
    const QRgb most = testsupport::MostCommonColour(part);
    long lit = 0, other = 0;
    for (int y = 0; y < part.height(); ++y)
      for (int x = 0; x < part.width(); ++x) {
        lit += qGray(part.pixel(x, y)) > 24;
        other += part.pixel(x, y) != most;
      }
    const long all = static_cast<long>(part.width()) * part.height();
    return lit * 2 > all && other * 20 > all;
  }
  // Whether a message box's picture (its client area, 416 wide) is drawn: a light ground, lines
  // of dark text above the button row and the dark caption of OK in the middle of that row; `why`
  // says what is missing otherwise.
  static bool BoxIsDrawn(const QImage& box, std::string* why) {
    why->clear();
    if (box.width() < 300 || box.height() < 100) {
      *why = "the box is " + std::to_string(box.width()) + "x" + std::to_string(box.height());
      return false;
    }
    const QRgb ground = testsupport::MostCommonColour(box);
    if (qGray(ground) < 120) *why += " its ground is dark (" + std::to_string(qGray(ground)) + ")";
    const QImage text = box.copy(14, 14, box.width() - 28, box.height() - 14 - 40);
    const std::size_t lines = LineEndsIn(text, 0, 0, -1).size();
    if (lines < 2) *why += " " + std::to_string(lines) + " lines of text";
    const QImage ok = box.copy(box.width() / 2 - 30, box.height() - 36, 60, 23);
    int dark = 0;
    for (int y = 0; y < ok.height(); ++y)
      for (int x = 0; x < ok.width(); ++x) dark += qGray(ok.pixel(x, y)) < 60;
    if (dark < 5 || dark > ok.width() * ok.height() / 2) *why += " no OK caption (" + std::to_string(dark) + " dark pixels)";
    return why->empty();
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

// Under a window manager each damage box of the start stands in front of what the start
// shows (its splash, kept above every other window, and the main window), drawn the first time
// it holds still there: its text and its OK seen in its shot, not a black or empty
// rectangle. A library of the size a user's grows to is in view on the music-file page, so the
// main window's first paint is long; a library table and a station table are damaged, so the
// library's box comes before the window and the stations' box over it. A real click on each
// box's OK answers it; the start goes on.
TEST_F(DamagedStations, TheDamageBoxStandsInFrontOfTheStartsSplash) {
  Write("Locations", "CurrentZIP", "12345");
  Write("Finder", "MainFinderMode", "4");
  Write("General", "AutoPlayMusicFiles", "0");
  std::string damaged = StationTable("PresetZIPTable", kOwn);
  damaged.replace(4, 4, std::string(4, '\0'));
  WriteFileBytes(Tables() / "MasterZIPTable.VTB", StationTable("MasterZIPTable", kOwn));
  WriteFileBytes(Tables() / "PresetZIPTable.VTB", damaged);
  WriteUsersLibrary(Tables(), dir_ / "music");
  std::string playlists = testsupport::TableFileHeaderBytes("PlaylistTable", 1, 2) + "1,Evening,0,0,0,0\r\n";
  playlists.replace(4, 4, std::string(4, '\0'));
  WriteFileBytes(Tables() / "PlaylistTable.VTB", playlists);
  StartRadioAndMonitor();
  if (HasFatalFailure()) return;
  // The radio plays music files: the start shows their page.
  radio_->Say("key 21");
  ASSERT_TRUE(WaitForState("source 6")) << RadioState();
  WindowManager wm(screen_->Display());
  ASSERT_TRUE(wm.WaitRunning()) << "openbox did not start";
  halvio_ = e2e::StartHalvio({});
  const struct {
    const char* shot;
    const char* said;
  } boxes[] = {{"library-box", "ShowMessageBox: Halvio: "},
               {"stations-box", "ShowMessageBox: Halvio: Halvio\u2122 found damaged files in its station lists."}};
  for (const auto& [shot, said] : boxes) {
    SCOPED_TRACE(shot);
    ASSERT_FALSE(halvio_->WaitFor(said, 90000, &at_).empty()) << "the damage was not told: " << said;
    const xcb_window_t box = wm.WaitFor(" Halvio");
    ASSERT_NE(box, 0u) << "no message box; there: " << screen_->Describe();
    if (const xcb_window_t main = wm.Find([](const std::string& t) { return t.rfind("Halvio - ", 0) == 0 && t != "Halvio - Playlists"; })) {
      // The box comes over a main window that is drawn already: it does not wait behind that
      // window's first paint. Seen in the band of the window just above the box.
      const XRect b = screen_->Frame(box), m = screen_->Frame(main);
      const int top = std::max(m.y, b.y - 40);
      EXPECT_TRUE(Drawn(screen_->Grab().copy(b.x, top, b.w, b.y - 5 - top)))
          << "the main window behind the box was not drawn when the box came (see shot '" << shot << "')";
    }
    std::string above;
    const QImage picture = SettledInFront(box, shot, &above);
    ASSERT_FALSE(picture.isNull()) << "the box did not hold still in front within 30 s; above it: " << above;
    std::string why;
    EXPECT_TRUE(BoxIsDrawn(picture, &why)) << "the box in front is not drawn: " << why << " (see shot '" << shot << "')";
    const XRect f = screen_->Frame(box);
    // OK, centred at the box's foot.
    screen_->Click(f.x + 207, f.y + f.h - 25);
    bool gone = false;
    for (const auto end = Deadline(10000); !gone && std::chrono::steady_clock::now() < end;) {
      gone = !screen_->Viewable(box);
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(gone) << "a click on the box's OK did not answer it";
  }
  ASSERT_FALSE(halvio_->WaitFor("OnTimer - Leaving Startup", 90000, &at_).empty()) << "the start did not go on";
  // The list is full to its foot: the library is in view.
  EXPECT_TRUE(WaitForScreen("tracks-in-view", [&](const QImage& s) { return !TextLineEnds(s, ids::List, 150, 19, 190).empty(); },
                            "the library's tracks"));
  EndRun();
}

}  // namespace program
