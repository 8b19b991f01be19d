// Damaged library and profile files met at the start, seen from outside the running program:
// a table file that does not check out is kept aside byte for byte, the older copy is in use
// (or the table starts empty) and the user is told which; track lines that repeat an id are
// kept under new ids; a FIFO in the profile's or a table's place neither hangs the start nor
// is taken for a file; a save that fails after an import is told at once.
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "tests/program/MusicFiles.h"
#include "tests/support/Files.h"

namespace program {

namespace {

std::string ReadBytes(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

constexpr std::size_t kTableHeaderSize = 276;

// A track table file of tracks 1..count (no album; each its own path), as the program writes it:
// the header (mark, complete flag, name, record count, next id; little-endian) and the lines.
std::string TrackTable(int count) {
  std::string bytes = testsupport::TableFileHeaderBytes("TrackTable", static_cast<std::uint32_t>(count),
                                                        static_cast<std::uint32_t>(count + 1));
  for (int i = 1; i <= count; ++i) {
    const std::string n = std::to_string(i);
    bytes += n + ",0,Song " + n + ",key" + n + ",0," + std::to_string(i % 7) + ",0,0,0,/music/song" + n +
             ".mp3,128000," + std::to_string(i % 20 + 1) + ",200,2,-1,0,,,500,0,0,0,0\r\n";
  }
  return bytes;
}

using testsupport::FilesStarting;

// A table file as the program writes it, of these record lines (each without its line end).
std::string TableFile(const std::string& name, const std::vector<std::string>& lines, std::uint32_t nextId) {
  std::string bytes = testsupport::TableFileHeaderBytes(name, static_cast<std::uint32_t>(lines.size()), nextId);
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// A library of the shape a user's grows to: 4,000 tracks on 300 albums (13 or 14 each), 152
// artists (150 of albums, two only of tracks of their own), 99 composers, 12 types, 7
// playlists of 29 items that name tracks, albums, artists, composers and types. The chains and
// totals are left to the load, as after a crash.
struct Library {
  static constexpr const char* kTables[] = {"CategoryTable", "ArtistTable",   "ComposerTable", "AlbumTable",
                                            "TrackTable",    "PlaylistTable", "PlaylistItem"};
  std::map<std::string, std::vector<std::string>> lines;
  Library() {
    auto n = [](int i) { return std::to_string(i); };
    for (int i = 1; i <= 12; ++i) lines["CategoryTable"].push_back(n(i) + ",Type " + n(i) + ",0,0,0,0");
    for (int i = 1; i <= 152; ++i) lines["ArtistTable"].push_back(n(i) + ",Artist " + n(i) + "," + n(1 + i % 12) + ",0,0,0");
    for (int i = 1; i <= 99; ++i) lines["ComposerTable"].push_back(n(i) + ",Composer " + n(i) + "," + n(1 + i % 12) + ",0,0,0");
    for (int i = 1; i <= 300; ++i)
      lines["AlbumTable"].push_back(n(i) + ",,,Album " + n(i) + ",Album " + n(i) + "," + n(1 + (i - 1) / 2) + "," +
                                    n(1 + (i - 1) % 99) + "," + n(1 + (i - 1) % 12) + ",14,0,0,0,0,0,,0,0,0,0,0");
    for (int i = 1; i <= 4000; ++i)
      lines["TrackTable"].push_back(n(i) + "," + n(1 + (i - 1) * 300 / 4000) + ",Song " + n(i) + ",key" + n(i) + ",0," +
                                    n(i % 7) + "," + (i % 50 == 0 ? n(151 + i / 50 % 2) : "0") + ",0,0,/music/song" + n(i) +
                                    ".mp3,128000," + n(i % 14 + 1) + ",200,2,-1,0,,,500,0,0,0,0");
    for (int i = 1; i <= 7; ++i) lines["PlaylistTable"].push_back(n(i) + ",List " + n(i) + ",0,0,0,0,0");
    for (int k = 1; k <= 29; ++k) {
      const int type = (k - 1) % 5;
      const int target = type == 0 ? k * 150 : type == 1 ? 200 + 3 * k : type == 2 ? 100 + k : type == 3 ? 3 * k : 1 + k % 12;
      lines["PlaylistItem"].push_back(n(k) + "," + n(1 + (k - 1) % 7) + "," + n(target) + "," + n(type) + "," + n(k) + ",0");
    }
  }
  // The table's file, of its first `count` records (all: -1).
  std::string File(const std::string& table, int count = -1) const {
    std::vector<std::string> l = lines.at(table);
    if (count >= 0) l.resize(static_cast<std::size_t>(count));
    return TableFile(table, l, static_cast<std::uint32_t>(l.size() + 1));
  }
  // What tells a record of the table from the others: its id and its name (a track's path, a
  // playlist item's playlist, target and type), whatever the load computed for its links.
  static std::set<std::string> Keys(const std::string& table, const std::string& file) {
    const int at = table == "AlbumTable" ? 4 : table == "TrackTable" ? 9 : 1;
    std::set<std::string> keys;
    std::size_t pos = std::min(file.size(), kTableHeaderSize);
    while (pos < file.size()) {
      std::size_t end = file.find('\n', pos);
      if (end == std::string::npos) end = file.size();
      std::vector<std::string> f;
      std::stringstream line(file.substr(pos, end - pos));
      for (std::string field; std::getline(line, field, ',');) f.push_back(field);
      if (static_cast<int>(f.size()) > at + 2)
        keys.insert(table == "PlaylistItem" ? f[0] + "|" + f[1] + "|" + f[2] + "|" + f[3] : f[0] + "|" + f[static_cast<std::size_t>(at)]);
      pos = end + 1;
    }
    return keys;
  }
};

// A track table of 200 tracks whose lines 151..200 repeat the ids 1..50.
std::string RepeatingIds() {
  const std::string file = TrackTable(200);
  std::string body = file.substr(kTableHeaderSize), out;
  std::size_t line = 0;
  for (std::size_t at = 0; at < body.size();) {
    const std::size_t end = body.find('\n', at) + 1;
    std::string l = body.substr(at, end - at);
    if (++line > 150) l = std::to_string(line - 150) + l.substr(l.find(','));
    out += l;
    at = end;
  }
  return file.substr(0, kTableHeaderSize) + out;
}

// Lines of a librarytool dump that are records.
std::size_t Records(const std::string& dump) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = dump.find("id=", at)) != std::string::npos; ++at)
    if (at == 0 || dump[at - 1] == '\n') ++n;
  return n;
}

}  // namespace

class DamagedTables : public MainWindowFixture {
 protected:
  fs::path Tables() const { return dir_ / "prog" / "Tables"; }
  // The program's message box in front, its shot taken; answered with `key`.
  void AnswerMessage(const QImage& before, const std::string& shot, uint32_t key) {
    const xcb_window_t box = WaitInFront(" Halvio", before, shot, 60000);
    ASSERT_NE(box, 0u) << "no message in front";
    screen_->Focus(box);
    screen_->Key(key);
  }
  // Starts Halvio once the monitor runs; it must show the message that holds `said` (shot
  // `shot`), and its start must go on once it is answered. A message not said ends the case
  // with the program still there, so its lines are printed.
  void StartAndAnswer(const std::string& said, const std::string& shot) {
    const QImage before = screen_->Grab();
    halvio_ = e2e::StartHalvio({});
    ASSERT_FALSE(halvio_->WaitFor(said, 90000, &at_).empty()) << "the program did not say '" << said << "'";
    AnswerMessage(before, shot, XScreen::kReturn);
    ASSERT_FALSE(halvio_->WaitFor("OnTimer - Leaving Startup", 90000, &at_).empty()) << "the start did not go on";
  }
  void EndRun() {
    CloseProgram();
    halvio_.reset();
    at_ = 0;
  }
  // One damaged track table of 4,000 tracks, with or without a backup of its first 3,000:
  // the message names the table, where the damaged file is kept and what is in use; the kept
  // file is the damaged one byte for byte; the library holds the backup's tracks (or none).
  void RunDamageCases(bool withBackup) {
    StartRadioAndMonitor();
    if (HasFatalFailure()) return;
    const std::string newest = TrackTable(4000), older = TrackTable(3000);
    struct Case {
      const char* name;
      std::string bytes;
    };
    std::string header = newest, cut = newest, complete = newest;
    header.replace(0, 4, std::string(4, '\0'));
    cut.resize(cut.size() - 20);
    complete.replace(4, 4, std::string(4, '\0'));
    const Case cases[] = {{"header-zeroed", header}, {"last-line-cut", cut}, {"complete-flag-zeroed", complete}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      for (const auto& f : FilesStarting(Tables(), "TrackTable.")) fs::remove(f);
      WriteBytes(Tables() / "TrackTable.VTB", c.bytes);
      if (withBackup) WriteBytes(Tables() / "TrackTable.VBK", older);
      const std::string vtb = (Tables() / "TrackTable.VTB").string();
      StartAndAnswer("ShowMessageBox: Halvio: Halvio\u2122 found damaged files in its music library",
                     std::string(c.name) + (withBackup ? "-backup" : "-no-backup"));
      if (HasFatalFailure()) return;
      const auto kept = FilesStarting(Tables(), "TrackTable.VTB.damaged-");
      ASSERT_EQ(kept.size(), 1u) << "the damaged file was not kept aside";
      EXPECT_TRUE(ReadBytes(kept[0]) == c.bytes) << "the kept file is not the damaged one byte for byte";
      // The newest tracks are in the kept file, which the message names.
      EXPECT_NE(ReadBytes(kept[0]).find("/music/song3999.mp3"), std::string::npos);
      const std::string told = "The music library table 'TrackTable' was damaged (";
      EXPECT_FALSE(halvio_->WaitFor(told, 10, nullptr).empty());
      EXPECT_FALSE(halvio_->WaitFor("The damaged file is kept as '" + kept[0].string() + "'.", 10, nullptr).empty());
      if (withBackup)
        EXPECT_FALSE(halvio_->WaitFor("An older copy of the table ('" + vtb.substr(0, vtb.size() - 3) + "VBK') is in use",
                                      10, nullptr)
                         .empty());
      else
        EXPECT_FALSE(halvio_->WaitFor("No older copy could be read: the table starts empty.", 10, nullptr).empty());
      EndRun();
      if (HasFatalFailure()) return;
      EXPECT_TRUE(ReadBytes(kept[0]) == c.bytes) << "the kept file changed at the exit";
      EXPECT_EQ(Records(Dump("TrackTable")), withBackup ? 3000u : 0u);
      // The next start finds a whole library and says nothing more.
      halvio_ = e2e::StartHalvio({});
      ASSERT_FALSE(halvio_->WaitFor("OnTimer - Leaving Startup", 90000, &at_).empty());
      EXPECT_TRUE(halvio_->WaitFor("found damaged files", 10, nullptr).empty()) << "told again";
      EndRun();
      if (HasFatalFailure()) return;
    }
  }
};

TEST_F(DamagedTables, ADamagedTrackTableIsKeptAsideAndTheBackupIsInUse) { RunDamageCases(true); }

TEST_F(DamagedTables, ADamagedTrackTableWithoutABackupIsKeptAsideAndTheTableStartsEmpty) { RunDamageCases(false); }

// Fifty track lines repeat the id of an earlier line: every track stays (the first under the id,
// the later ones under new ids), the user is told, and the file as it was is kept.
TEST_F(DamagedTables, TrackLinesRepeatingAnIdAreKeptUnderNewIds) {
  const std::string file = RepeatingIds();
  WriteBytes(Tables() / "TrackTable.VTB", file);
  StartRadioAndMonitor();
  if (HasFatalFailure()) return;
  StartAndAnswer("50 records repeated the id of an earlier record and were given new ids", "repeated-ids");
  if (HasFatalFailure()) return;
  EndRun();
  if (HasFatalFailure()) return;
  const auto kept = FilesStarting(Tables(), "TrackTable.VTB.renumbered-");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(ReadBytes(kept[0]) == file);
  const std::string tracks = Dump("TrackTable");
  EXPECT_EQ(Records(tracks), 200u);
  for (int i : {1, 50, 151, 200}) EXPECT_NE(tracks.find("/music/song" + std::to_string(i) + ".mp3"), std::string::npos) << i;
  EXPECT_NE(tracks.find("id=1\t"), std::string::npos);
  EXPECT_NE(tracks.find("id=250\t"), std::string::npos);
}

// The same file met by five starts, each killed once its start is over (as a logout or a crash
// ends it, without the exit's save): the first tells it, the others find the tracks stored
// under their new ids; one copy of the file as it was is kept.
TEST_F(DamagedTables, RepeatedIdsMetByKilledStartsAreToldOnceAndKeptOnce) {
  const std::string file = RepeatingIds();
  WriteBytes(Tables() / "TrackTable.VTB", file);
  StartRadioAndMonitor();
  if (HasFatalFailure()) return;
  int told = 0;
  for (int run = 1; run <= 5; ++run) {
    SCOPED_TRACE("start " + std::to_string(run));
    const QImage before = screen_->Grab();
    halvio_ = e2e::StartHalvio({});
    // The message comes before the start's end, which waits for its answer.
    std::string seen;
    for (const auto end = Deadline(90000); seen.empty() && std::chrono::steady_clock::now() < end;) {
      for (const std::string& line : halvio_->Lines()) {
        if (line.find("damaged library tables were kept aside") != std::string::npos) seen = "told";
        else if (seen.empty() && line.find("OnTimer - Leaving Startup") != std::string::npos) seen = "started";
      }
      if (seen.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(seen.empty()) << "neither a message nor the start's end";
    if (seen == "told") {
      ++told;
      AnswerMessage(before, "repeated-ids-" + std::to_string(run), XScreen::kReturn);
      if (HasFatalFailure()) return;
      ASSERT_FALSE(halvio_->WaitFor("OnTimer - Leaving Startup", 90000, &at_).empty());
    }
    halvio_->Kill(SIGKILL);
    ASSERT_EQ(halvio_->Wait(10000), 128 + SIGKILL);
    halvio_.reset();
    main_ = 0;
    at_ = 0;
  }
  EXPECT_EQ(told, 1) << "the same damage was told at " << told << " of 5 starts";
  const auto kept = FilesStarting(Tables(), "TrackTable.VTB.renumbered-");
  ASSERT_EQ(kept.size(), 1u) << "one file kept as many times";
  EXPECT_TRUE(ReadBytes(kept[0]) == file);
  const std::string tracks = Dump("TrackTable");
  EXPECT_EQ(Records(tracks), 200u);
  EXPECT_NE(tracks.find("id=250\t"), std::string::npos);
}

// A FIFO in the profile's place: the program says it cannot read its settings file and ends,
// without waiting for a writer; a FIFO in the track table's place: it says it cannot read that
// table and goes on. Both FIFOs stay.
TEST_F(DamagedTables, AFifoAsProfileOrTableIsRefusedWithAMessage) {
  {
    const fs::path aside = dir_ / "profile-aside";
    fs::rename(Profile(), aside);
    ASSERT_EQ(::mkfifo(Profile().c_str(), 0600), 0);
    const QImage before = screen_->Grab();
    halvio_ = e2e::StartHalvio({});
    EXPECT_FALSE(halvio_->WaitFor("ShowMessageBox: Halvio: Halvio\u2122 can't read its settings file '" + Profile() + "'",
                                  60000, &at_)
                     .empty());
    AnswerMessage(before, "fifo-profile", XScreen::kReturn);
    EXPECT_EQ(halvio_->Wait(30000), 1) << "the program did not end on its message";
    struct stat st {};
    ASSERT_EQ(::lstat(Profile().c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    fs::remove(Profile());
    fs::rename(aside, Profile());
    halvio_.reset();
    at_ = 0;
  }
  const fs::path track = Tables() / "TrackTable.VTB";
  ASSERT_EQ(::mkfifo(track.c_str(), 0600), 0);
  StartRadioAndMonitor();
  if (HasFatalFailure()) return;
  StartAndAnswer("ShowMessageBox: Halvio: Halvio\u2122 can't read the music library table '" + track.string() + "'",
                 "fifo-table");
  if (HasFatalFailure()) return;
  constexpr int kClose = 1063, BM_CLICK_ = 0xF5;
  Automate(kClose, BM_CLICK_);
  EXPECT_EQ(halvio_->Wait(60000), 1) << "an end without the library saved was a clean one";
  main_ = 0;
  struct stat st {};
  ASSERT_EQ(::lstat(track.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_TRUE(FilesStarting(Tables(), "TrackTable.VTB.damaged-").empty());
}

// A damaged table in a library of a user's size, with and without an older copy, whichever of
// its files was damaged: the start tells it truly, and nothing of the other tables is lost - not
// at the start, not at its exit, not at a second start that imports a playlist of new files,
// nor at that one's exit, not when the kept file is mended where it lies. The kept file back
// (by hand, mended, or the way the message names) gives the whole library again: every track
// under its own album, every playlist playing its own songs; librarytool says what is true.
struct DamageCase {
  const char* name;
  const char* table;
  enum { Mark, Complete, Cut, Header } how;  // Header: the whole header zeroed
  int older;                                 // records of the older copy (.VBK); -1: none
  const char* file = "VTB";                  // the damaged file ("VBK": the table has no other)
  enum { ByHand, MendedWhereItLies, Tool } back = ByHand;
};
// Named by the case alone: the default printer shows the object's bytes, addresses included.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

// A librarytool dump as records: id -> field -> value.
std::map<std::string, std::map<std::string, std::string>> Parsed(const std::string& dump) {
  std::map<std::string, std::map<std::string, std::string>> records;
  std::stringstream lines(dump);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("id=", 0) != 0) continue;
    std::map<std::string, std::string> fields;
    std::stringstream parts(line);
    for (std::string part; std::getline(parts, part, '\t');)
      if (const std::size_t eq = part.find('='); eq != std::string::npos) fields[part.substr(0, eq)] = part.substr(eq + 1);
    records[fields["id"]] = fields;
  }
  return records;
}

class DamagedTableCases : public DamagedTables, public ::testing::WithParamInterface<DamageCase> {
 protected:
  // librarytool's exit and what it printed.
  std::pair<int, std::string> Tool(const std::vector<std::string>& args) {
    Proc tool(Bin("librarytool"), args);
    const std::string out = testsupport::JoinLines(tool.Output(60000));
    return {tool.Wait(10000), out};
  }
  // Each track with the name of its album ("-": an album that is not there), by path; each
  // playlist item of a track with the path of its track, by item.
  struct Filing {
    std::map<std::string, std::string> albumOf;
    std::map<std::string, std::string> songOf;
  };
  Filing Filed() {
    Filing f;
    const auto albums = Parsed(Dump("AlbumTable")), tracks = Parsed(Dump("TrackTable"));
    for (const auto& [id, t] : tracks) {
      const auto a = albums.find(t.at("album"));
      f.albumOf[t.at("path")] = t.at("album") == "0" ? "" : a == albums.end() ? "-" : a->second.at("Album");
    }
    for (const auto& [id, item] : Parsed(Dump("PlaylistItem"))) {
      if (item.at("type") != "0") continue;
      const auto t = tracks.find(item.at("target"));
      f.songOf[id] = t == tracks.end() ? "-" : t->second.at("path");
    }
    return f;
  }
};

TEST_P(DamagedTableCases, NothingOfTheOtherTablesIsLostAndTheKeptFileGivesTheWholeLibraryBack) {
  const DamageCase& c = GetParam();
  const Library lib;
  const std::string table = c.table, prog = (dir_ / "prog").string();
  for (const char* t : Library::kTables) WriteBytes(Tables() / (std::string(t) + ".VTB"), lib.File(t));
  const std::string whole = lib.File(table);
  std::string damaged = whole;
  if (c.how == DamageCase::Mark) damaged.replace(0, 4, std::string(4, '\0'));
  if (c.how == DamageCase::Complete) damaged.replace(4, 4, std::string(4, '\0'));
  if (c.how == DamageCase::Cut) damaged.resize(damaged.size() - 50);
  if (c.how == DamageCase::Header) damaged.replace(0, kTableHeaderSize, std::string(kTableHeaderSize, '\0'));
  const fs::path vtb = Tables() / (table + ".VTB"), vbk = Tables() / (table + ".VBK");
  fs::remove(vtb);
  WriteBytes(Tables() / (table + "." + c.file), damaged);
  if (c.older >= 0) WriteBytes(vbk, lib.File(table, c.older));
  // Every record of the tables named is in its table file.
  auto allThere = [&](const std::string& when, bool damagedToo) {
    for (const char* t : Library::kTables) {
      if (t == table && !damagedToo) continue;
      const auto want = Library::Keys(t, lib.File(t));
      const auto have = Library::Keys(t, ReadBytes(Tables() / (std::string(t) + ".VTB")));
      std::vector<std::string> lost;
      std::set_difference(want.begin(), want.end(), have.begin(), have.end(), std::back_inserter(lost));
      EXPECT_TRUE(lost.empty()) << when << ": " << lost.size() << " of " << want.size() << " records of " << t
                                << " are not in its file, the first " << lost.front();
    }
  };

  StartRadioAndMonitor();
  if (HasFatalFailure()) return;
  StartAndAnswer("ShowMessageBox: Halvio: Halvio\u2122 found damaged files in its music library", "told");
  if (HasFatalFailure()) return;
  const auto kept = FilesStarting(Tables(), table + "." + c.file + ".damaged-");
  ASSERT_EQ(kept.size(), 1u) << "the damaged file was not kept aside";
  const std::string told = halvio_->WaitFor("The music library table '" + table + "' was damaged (", 10, nullptr);
  EXPECT_NE(told.find("The damaged file is kept as '" + kept[0].string() + "'."), std::string::npos) << told;
  if (c.older >= 0)
    EXPECT_NE(told.find("An older copy of the table ('" + vbk.string() + "') is in use"), std::string::npos) << told;
  else
    EXPECT_NE(told.find("No older copy could be read: the table starts empty."), std::string::npos) << told;
  EXPECT_NE(told.find("keeps every record of the other tables"), std::string::npos) << told;
  const std::string way = "run 'librarytool restore \"" + prog + "\" \"" + kept[0].string() + "\"'";
  EXPECT_NE(told.find(way), std::string::npos) << told;
  EndRun();
  if (HasFatalFailure()) return;
  allThere("after the first start and its exit", false);
  EXPECT_TRUE(ReadBytes(kept[0]) == damaged) << "the kept file changed";
  // The tool says the table is less than its kept file, and so does its check.
  const auto [restoreExit, restoreSaid] = Tool({"restore", prog});
  EXPECT_EQ(restoreExit, 1) << restoreSaid;
  EXPECT_NE(restoreSaid.find(table + ": a damaged file of it is kept aside beside it"), std::string::npos) << restoreSaid;
  const auto [checkExit, checkSaid] = Tool({"check", prog});
  EXPECT_EQ(checkExit, 1) << checkSaid;
  EXPECT_NE(checkSaid.find("problem: a damaged file of it is kept aside as '" + kept[0].string() + "'"), std::string::npos)
      << checkSaid;
  if (c.back == DamageCase::MendedWhereItLies) WriteBytes(kept[0], whole);

  // The next start is told nothing more; a playlist of new files it imports is stored, and so
  // is the rest.
  const fs::path list = dir_ / "music" / "Late.m3u";
  std::string entries;
  for (int i = 1; i <= 3; ++i) {
    const std::string name = "late" + std::to_string(i) + ".mp3";
    MakeTaggedMp3(dir_ / "music" / name, 1, "Late Artist", "Late Album");
    if (HasFatalFailure()) return;
    entries += name + "\n";
  }
  WriteBytes(list, entries);
  halvio_ = e2e::StartHalvio({});
  ASSERT_FALSE(halvio_->WaitFor("OnTimer - Leaving Startup", 90000, &at_).empty());
  EXPECT_TRUE(halvio_->WaitFor("found damaged files", 10, nullptr).empty()) << "told again";
  auto second = e2e::StartHalvio({list.string()});
  ASSERT_EQ(second->Wait(30000), 0) << "the second start did not hand its file over within 30 s";
  ASSERT_FALSE(halvio_->WaitFor("ProcessShellFile '" + list.string() + "' returns", 30000, &at_).empty());
  bool stored = false;
  for (const auto end = Deadline(20000); !stored && std::chrono::steady_clock::now() < end;) {
    stored = ReadBytes(Tables() / "TrackTable.VTB").find("late3.mp3") != std::string::npos;
    if (!stored) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(stored) << "the imported files were not stored";
  EndRun();
  if (HasFatalFailure()) return;
  allThere("after a second start, an import and its exit", false);
  if (c.back != DamageCase::MendedWhereItLies) {
    EXPECT_TRUE(ReadBytes(kept[0]) == damaged) << "the kept file changed";
  }
  const Filing meanwhile = Filed();
  std::set<std::string> lateSongs;
  for (const auto& [item, song] : meanwhile.songOf)
    if (song.find("/late") != std::string::npos) lateSongs.insert(song);
  EXPECT_EQ(lateSongs.size(), 3u) << "the imported playlist does not play its three files";
  for (const std::string& song : lateSongs) EXPECT_EQ(meanwhile.albumOf.at(song), "Late Album") << song;

  if (c.back == DamageCase::Tool) {
    // As the message says, word for word.
    const std::size_t at = told.find("run 'librarytool restore \"") + 4;
    std::vector<std::string> args;
    for (std::size_t q = told.find('"', at); q != std::string::npos && q < told.find("\"'", at) + 1 && args.size() < 2;
         q = told.find('"', told.find('"', q + 1) + 1))
      args.push_back(told.substr(q + 1, told.find('"', q + 1) - q - 1));
    ASSERT_EQ(args.size(), 2u) << told;
    const auto [backExit, backSaid] = Tool({"restore", args[0], args[1]});
    EXPECT_EQ(backExit, c.how == DamageCase::Cut ? 1 : 0) << backSaid;
    const int records = static_cast<int>(lib.lines.at(table).size()) - (c.how == DamageCase::Cut ? 1 : 0);
    EXPECT_NE(backSaid.find(table + ": " + std::to_string(records) + " whole records taken back"), std::string::npos)
        << backSaid;
    EXPECT_FALSE(fs::exists(kept[0]));
  } else {
    // Mended (here: as it was before the damage), back in the table file's place.
    WriteBytes(kept[0], whole);
    fs::rename(kept[0], vtb);
  }
  halvio_ = e2e::StartHalvio({});
  ASSERT_FALSE(halvio_->WaitFor("OnTimer - Leaving Startup", 90000, &at_).empty());
  EXPECT_TRUE(halvio_->WaitFor("found damaged files", 10, nullptr).empty()) << "a damage told after the file was put back";
  EndRun();
  if (HasFatalFailure()) return;
  allThere("with the kept file back", true);
  // Every track under its own album, every playlist item playing the song it was made for; a
  // record added to the table meanwhile and put back by hand is gone (its links name nothing).
  const Filing now = Filed();
  const bool byHand = c.back != DamageCase::Tool;
  for (int i = 1; i <= 4000; i += 7) {
    const std::string path = "/music/song" + std::to_string(i) + ".mp3";
    EXPECT_EQ(now.albumOf.count(path) ? now.albumOf.at(path) : "<no track>", "Album " + std::to_string(1 + (i - 1) * 300 / 4000))
        << path;
  }
  for (const auto& [path, album] : meanwhile.albumOf) {
    if (path.find("/late") == std::string::npos) continue;
    if (byHand && table == "TrackTable") {
      EXPECT_EQ(now.albumOf.count(path), 0u) << path;
      continue;
    }
    ASSERT_EQ(now.albumOf.count(path), 1u) << path;
    if (!(byHand && table == "AlbumTable" && now.albumOf.at(path) == "-")) {
      EXPECT_EQ(now.albumOf.at(path), album) << path;
    }
  }
  // (The library's items of tracks are 1, 6, .. 26, of the tracks 150 times their number.)
  for (int k = 1; k <= 29; k += 5) {
    const std::string item = std::to_string(k);
    EXPECT_EQ(now.songOf.count(item) ? now.songOf.at(item) : "<no item>", "/music/song" + std::to_string(k * 150) + ".mp3")
        << "playlist item " << item;
  }
  for (const auto& [item, song] : meanwhile.songOf) {
    if (song.find("/late") == std::string::npos) continue;
    const auto after = now.songOf.find(item);
    if (byHand && table == "TrackTable" && (after == now.songOf.end() || after->second == "-")) continue;
    EXPECT_EQ(after == now.songOf.end() ? "<no item>" : after->second, song) << "playlist item " << item << " plays another song";
  }
  const auto [wholeExit, wholeSaid] = Tool({"check", prog});
  // Tracks imported meanwhile name an album that the table put back by hand does not hold.
  EXPECT_EQ(wholeExit, byHand && table == "AlbumTable" ? 1 : 0) << wholeSaid;
  if (byHand && table == "AlbumTable") {
    EXPECT_NE(wholeSaid.find("records name album that are not there"), std::string::npos) << wholeSaid;
  }
  EXPECT_EQ(Tool({"restore", prog}).first, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedTableCases,
    ::testing::Values(DamageCase{"TrackMarkZeroedOlderCopy", "TrackTable", DamageCase::Mark, 3000},
                      DamageCase{"TrackMarkZeroed", "TrackTable", DamageCase::Mark, -1},
                      DamageCase{"TrackCompleteFlagZeroedOlderCopy", "TrackTable", DamageCase::Complete, 3000},
                      DamageCase{"TrackCompleteFlagZeroed", "TrackTable", DamageCase::Complete, -1},
                      DamageCase{"TrackLast50BytesCutOlderCopy", "TrackTable", DamageCase::Cut, 3000},
                      DamageCase{"TrackLast50BytesCut", "TrackTable", DamageCase::Cut, -1},
                      DamageCase{"AlbumMarkZeroedOlderCopy", "AlbumTable", DamageCase::Mark, 200},
                      DamageCase{"AlbumMarkZeroed", "AlbumTable", DamageCase::Mark, -1},
                      DamageCase{"TrackMarkZeroedMendedWhereItLies", "TrackTable", DamageCase::Mark, -1, "VTB",
                                 DamageCase::MendedWhereItLies},
                      DamageCase{"TrackBackupAloneDamaged", "TrackTable", DamageCase::Mark, -1, "VBK", DamageCase::Tool},
                      DamageCase{"AlbumMarkZeroedTakenBack", "AlbumTable", DamageCase::Mark, -1, "VTB", DamageCase::Tool},
                      DamageCase{"TrackHeaderZeroedPutBackByHand", "TrackTable", DamageCase::Header, -1},
                      DamageCase{"TrackHeaderZeroedTakenBack", "TrackTable", DamageCase::Header, -1, "VTB",
                                 DamageCase::Tool}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

}  // namespace program
