// Damaged library and profile files met at the start, seen from outside the running program:
// a table file that does not check out is kept aside byte for byte, every whole record of it
// comes back into the table at once and the user is told so; track lines that repeat an id are
// kept under new ids; a FIFO in the profile's or a table's place neither hangs the start nor
// is taken for a file; a save that fails after an import is told at once.
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "tests/program/MusicFiles.h"
#include "tests/program/WindowManager.h"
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

// Written as a file damaged before the program started (a file written moments ago may be a
// copy still in progress, and is waited for).
void WriteOld(const fs::path& path, const std::string& bytes) {
  WriteBytes(path, bytes);
  fs::last_write_time(path, fs::last_write_time(path) - std::chrono::minutes(1));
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
      lines["AlbumTable"].push_back(n(i) + ",disc" + n(i) + ",,Album " + n(i) + ",Album " + n(i) + "," + n(1 + (i - 1) / 2) + "," +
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
  // the message names the table, how many tracks came back and where the damaged file is kept;
  // the kept file is the damaged one byte for byte; the library holds every whole track of it.
  void RunDamageCases(bool withBackup) {
    StartRadioAndMonitor();
    if (HasFatalFailure()) return;
    const std::string newest = TrackTable(4000), older = TrackTable(3000);
    struct Case {
      const char* name;
      std::string bytes;
      const char* back;  // what the message says came back
      std::size_t tracks;
    };
    std::string header = newest, cut = newest, complete = newest;
    header.replace(0, 4, std::string(4, '\0'));
    cut.resize(cut.size() - 20);
    complete.replace(4, 4, std::string(4, '\0'));
    const Case cases[] = {
        {"header-zeroed", header, "4000 records came back from it; every line of it could be read.", 4000},
        {"last-line-cut", cut, "3999 records came back from it; 1 line of it could not be read.", 3999},
        {"complete-flag-zeroed", complete, "4000 records came back from it; every line of it could be read.", 4000}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      for (const auto& f : FilesStarting(Tables(), "TrackTable.")) fs::remove(f);
      WriteBytes(Tables() / "TrackTable.VTB", c.bytes);
      if (withBackup) WriteBytes(Tables() / "TrackTable.VBK", older);
      StartAndAnswer("ShowMessageBox: Halvio: Halvio\u2122 found damaged files in its music library",
                     std::string(c.name) + (withBackup ? "-backup" : "-no-backup"));
      if (HasFatalFailure()) return;
      const auto kept = FilesStarting(Tables(), c.tracks == 4000 ? "TrackTable.VTB.restored-" : "TrackTable.VTB.unread-");
      ASSERT_EQ(kept.size(), 1u) << "the damaged file was not kept aside";
      EXPECT_TRUE(ReadBytes(kept[0]) == c.bytes) << "the kept file is not the damaged one byte for byte";
      const std::string told = "The music library table 'TrackTable' was damaged: ";
      EXPECT_FALSE(halvio_->WaitFor(told, 10, nullptr).empty());
      EXPECT_FALSE(halvio_->WaitFor(c.back, 10, nullptr).empty()) << c.back;
      EXPECT_FALSE(halvio_->WaitFor("The damaged file is kept as '" + kept[0].string() + "'.", 10, nullptr).empty());
      EndRun();
      if (HasFatalFailure()) return;
      EXPECT_TRUE(ReadBytes(kept[0]) == c.bytes) << "the kept file changed at the exit";
      EXPECT_EQ(Records(Dump("TrackTable")), c.tracks);
      // The next start finds a whole library and says nothing more.
      halvio_ = e2e::StartHalvio({});
      ASSERT_FALSE(halvio_->WaitFor("OnTimer - Leaving Startup", 90000, &at_).empty());
      EXPECT_TRUE(halvio_->WaitFor("found damaged files", 10, nullptr).empty()) << "told again";
      EndRun();
      if (HasFatalFailure()) return;
    }
  }
};

TEST_F(DamagedTables, ADamagedTrackTableComesBackOverItsBackup) { RunDamageCases(true); }

TEST_F(DamagedTables, ADamagedTrackTableWithoutABackupComesBack) { RunDamageCases(false); }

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

// Damage as a user's library meets it, a case each; the track table's older copy (.VBK), where
// there is one, holds the first 3,000 tracks under their earlier titles.
struct RestoreCase {
  const char* name;
  enum Kind { HeaderZeroed, HeaderZeroedNoBackup, Cut, BytesOverALine, TwoTables, SecondDamage, Missing } kind;
};
void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.name; }

class DamagedLibraryCases : public DamagedTables, public ::testing::WithParamInterface<RestoreCase> {
 protected:
  std::pair<int, std::string> Tool(const std::vector<std::string>& args) {
    Proc tool(Bin("librarytool"), args);
    const std::string out = testsupport::JoinLines(tool.Output(60000));
    return {tool.Wait(10000), out};
  }
  // The track table's line of track i, with its title.
  static std::string TrackLine(const Library& lib, int i, const std::string& title) {
    std::string line = lib.lines.at("TrackTable")[static_cast<std::size_t>(i - 1)];
    const std::string was = "Song " + std::to_string(i) + ",";
    return line.replace(line.find(was), was.size(), title + ",");
  }
  // The older copy: the first 3,000 tracks as they were titled before.
  static std::string OlderTracks(const Library& lib) {
    std::vector<std::string> lines;
    for (int i = 1; i <= 3000; ++i) lines.push_back(TrackLine(lib, i, "Early song " + std::to_string(i)));
    return TableFile("TrackTable", lines, 3001);
  }
  // Starts, is told `said` in one box (its shot `shot`), answers it and ends the run; the box
  // names no command and says where each damaged file is kept.
  std::string StartToldAndEnd(const std::string& said, const std::string& shot) {
    StartAndAnswer("ShowMessageBox: Halvio: " + said, shot);
    if (HasFatalFailure()) return "";
    // (The box's text runs over several trace lines.)
    const std::string told = testsupport::JoinLines(halvio_->Lines());
    EXPECT_EQ(told.find("librarytool"), std::string::npos) << told;
    EXPECT_EQ(told.find("run '"), std::string::npos) << told;
    EXPECT_EQ(told.find("\"'"), std::string::npos) << "nested quotes: " << told;
    EndRun();
    return told;
  }
  // A start that has nothing to tell, and its exit.
  void StartQuietAndEnd() {
    halvio_ = e2e::StartHalvio({});
    ASSERT_FALSE(halvio_->WaitFor("OnTimer - Leaving Startup", 90000, &at_).empty());
    EXPECT_TRUE(halvio_->WaitFor("ShowMessageBox", 10, nullptr).empty()) << "told again";
    EndRun();
  }
  // What the library must hold: each track's title by id (the newest any file held whole), and
  // every record of the other tables.
  void Holds(const std::string& when, const std::map<std::string, std::string>& titles, const Library& lib) {
    SCOPED_TRACE(when);
    const auto tracks = Parsed(Dump("TrackTable"));
    // (A track whose file is not there shows so before its title.)
    static const std::string kNotFound = "[NOT FOUND] ";
    std::size_t missing = 0, older = 0;
    std::string first;
    for (const auto& [id, title] : titles) {
      const auto t = tracks.find(id);
      if (t == tracks.end()) {
        if (!missing++) first = id;
      } else if (std::string shown = t->second.at("Title"); (shown.rfind(kNotFound, 0) == 0 ? shown.substr(kNotFound.size()) : shown) != title) {
        if (!older++) first = id + " " + t->second.at("Title") + " for " + title;
      }
    }
    EXPECT_EQ(missing, 0u) << "tracks missing, the first " << first;
    EXPECT_EQ(older, 0u) << "tracks with other titles than the newest, the first " << first;
    std::set<std::string> paths;
    for (const auto& [id, t] : tracks) EXPECT_TRUE(paths.insert(t.at("path")).second) << "held twice: " << t.at("path");
    std::set<std::string> tocs;
    for (const auto& [id, a] : Parsed(Dump("AlbumTable")))
      if (!a.at("toc").empty()) {
        EXPECT_TRUE(tocs.insert(a.at("toc")).second) << "an album held twice: " << a.at("toc");
      }
    for (const char* t : {"CategoryTable", "ArtistTable", "ComposerTable", "AlbumTable", "PlaylistTable", "PlaylistItem"}) {
      const auto have = Parsed(Dump(t));
      std::size_t lost = 0;
      for (const std::string& line : lib.lines.at(t)) lost += !have.count(line.substr(0, line.find(',')));
      EXPECT_EQ(lost, 0u) << lost << " records of " << t << " are gone";
    }
  }
  static void Newest(std::map<std::string, std::string>& titles, int from, int to, const char* prefix = "Song ") {
    for (int i = from; i <= to; ++i) titles[std::to_string(i)] = prefix + std::to_string(i);
  }
  // Three new files imported by a second start handing over a playlist of them.
  void Import(const std::string& name) {
    const fs::path list = dir_ / "music" / (name + ".m3u");
    std::string entries;
    for (int i = 1; i <= 3; ++i) {
      const std::string file = name + std::to_string(i) + ".mp3";
      MakeTaggedMp3(dir_ / "music" / file, 1, "Late Artist", "Late Album");
      if (HasFatalFailure()) return;
      entries += file + "\n";
    }
    WriteBytes(list, entries);
    halvio_ = e2e::StartHalvio({});
    ASSERT_FALSE(halvio_->WaitFor("OnTimer - Leaving Startup", 90000, &at_).empty());
    auto second = e2e::StartHalvio({list.string()});
    ASSERT_EQ(second->Wait(30000), 0) << "the second start did not hand its file over within 30 s";
    ASSERT_FALSE(halvio_->WaitFor("ProcessShellFile '" + list.string() + "' returns", 30000, &at_).empty());
    bool stored = false;
    for (const auto end = Deadline(20000); !stored && std::chrono::steady_clock::now() < end;) {
      stored = ReadBytes(Tables() / "TrackTable.VTB").find(name + "3.mp3") != std::string::npos;
      if (!stored) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(stored) << "the imported files were not stored";
    EndRun();
  }
};

// Each start that meets the damage takes every whole record back into the table itself and
// says so in one box; the user runs nothing. After it and its exit, and after a later start and
// its exit: every record any file held whole is in the library, none twice, each with the
// newest values a file held; librarytool's check agrees with what the box said.
TEST_P(DamagedLibraryCases, EveryWholeRecordComesBackAtTheStartThatFindsIt) {
  const RestoreCase& c = GetParam();
  const Library lib;
  const std::string prog = (dir_ / "prog").string();
  for (const char* t : Library::kTables) WriteBytes(Tables() / (std::string(t) + ".VTB"), lib.File(t));
  const fs::path vtb = Tables() / "TrackTable.VTB", vbk = Tables() / "TrackTable.VBK";
  std::string tracks = lib.File("TrackTable");
  std::map<std::string, std::string> titles;  // what the library must hold
  Newest(titles, 1, 4000);
  std::string said = "Halvio\u2122 found damaged files in its music library and took back into it every record they hold "
                     "that could be read. Nothing of them was deleted.";
  std::string back = "4000 records came back from it; every line of it could be read.";
  if (c.kind != RestoreCase::HeaderZeroedNoBackup) WriteBytes(vbk, OlderTracks(lib));
  switch (c.kind) {
    case RestoreCase::HeaderZeroed:
    case RestoreCase::HeaderZeroedNoBackup:
    case RestoreCase::SecondDamage:
      tracks.replace(0, kTableHeaderSize, std::string(kTableHeaderSize, '\0'));
      break;
    case RestoreCase::Cut:
      tracks.resize(tracks.size() - 50);
      titles.erase("4000");
      back = "3999 records came back from it; 1 line of it could not be read.";
      break;
    case RestoreCase::BytesOverALine: {
      const std::size_t at = tracks.find("/music/song2000.mp3");
      tracks.replace(at, 8, std::string(8, '\0'));
      titles["2000"] = "Early song 2000";
      back = "3999 records came back from it; 1 line of it could not be read.";
      break;
    }
    case RestoreCase::TwoTables: {
      std::string albums = lib.File("AlbumTable");
      albums.replace(4, 4, std::string(4, '\0'));
      WriteOld(Tables() / "AlbumTable.VTB", albums);
      tracks.replace(0, 4, std::string(4, '\0'));
      break;
    }
    case RestoreCase::Missing:
      titles.clear();
      Newest(titles, 1, 3000, "Early song ");
      said = "Halvio\u2122 found a file of its music library missing.";
      back = "The music library table 'TrackTable' was missing: its file '" + vtb.string() + "' was not there";
      break;
  }
  if (c.kind == RestoreCase::Missing)
    fs::remove(vtb);
  else
    WriteOld(vtb, tracks);
  StartRadioAndMonitor();
  if (HasFatalFailure()) return;
  const std::string told = StartToldAndEnd(said, "told");
  if (HasFatalFailure()) return;
  EXPECT_NE(told.find(back), std::string::npos) << told;
  const auto kept = FilesStarting(Tables(), "TrackTable.VTB.");
  if (c.kind != RestoreCase::Missing) {
    // The damaged file, byte for byte, where the box says.
    std::vector<fs::path> damaged;
    for (const fs::path& f : kept)
      if (f.string().find(".restored-") != std::string::npos || f.string().find(".unread-") != std::string::npos) damaged.push_back(f);
    ASSERT_EQ(damaged.size(), 1u);
    EXPECT_TRUE(ReadBytes(damaged[0]) == tracks) << "the kept file is not the damaged one byte for byte";
    EXPECT_NE(told.find("The damaged file is kept as '" + damaged[0].string() + "'."), std::string::npos) << told;
    if (c.kind == RestoreCase::TwoTables) {
      EXPECT_NE(told.find("The music library table 'AlbumTable' was damaged: its writing was never finished. 300 records came back"),
                std::string::npos)
          << told;
    }
  }
  Holds("after the start that found it, and its exit", titles, lib);
  const auto [checkExit, checkSaid] = Tool({"check", prog});
  if (c.kind == RestoreCase::Cut) {
    // Its lost line may name records of the others: the check says what keeps them.
    EXPECT_NE(checkSaid.find("held lines that could not be read"), std::string::npos) << checkSaid;
  } else if (c.kind == RestoreCase::Missing) {
    EXPECT_EQ(checkExit, 1) << checkSaid;
    EXPECT_NE(checkSaid.find("its file was missing at a start"), std::string::npos) << checkSaid;
  } else {
    EXPECT_EQ(checkExit, 0) << checkSaid;
  }
  StartQuietAndEnd();
  if (HasFatalFailure()) return;
  Holds("after a later start and its exit", titles, lib);
  if (c.kind != RestoreCase::SecondDamage) return;

  // Edits and imports, then a second damage: eight bytes over the text of track 10's line.
  Import("late");
  if (HasFatalFailure()) return;
  std::string again = ReadBytes(vtb);
  for (int i = 1; i <= 3; ++i) {
    const std::size_t at = again.find("late" + std::to_string(i) + ".mp3");
    ASSERT_NE(at, std::string::npos);
    const std::size_t begin = again.rfind('\n', at) + 1;
    const std::string id = again.substr(begin, again.find(',', begin) - begin);
    titles[id] = "late" + std::to_string(i);
  }
  const std::size_t at = again.find("/music/song10.mp3");
  ASSERT_NE(at, std::string::npos);
  again.replace(at, 8, std::string(8, '\0'));
  WriteOld(vtb, again);
  const std::string second = StartToldAndEnd(said, "told-again");
  if (HasFatalFailure()) return;
  EXPECT_NE(second.find("4002 records came back from it; 1 line of it could not be read."), std::string::npos) << second;
  Holds("after the second damage", titles, lib);
  EXPECT_EQ(Tool({"check", prog}).first, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedLibraryCases,
    ::testing::Values(RestoreCase{"HeaderZeroed", RestoreCase::HeaderZeroed},
                      RestoreCase{"HeaderZeroedNoBackup", RestoreCase::HeaderZeroedNoBackup},
                      RestoreCase{"CutShort", RestoreCase::Cut}, RestoreCase{"BytesOverALine", RestoreCase::BytesOverALine},
                      RestoreCase{"TwoTablesAtOnce", RestoreCase::TwoTables},
                      RestoreCase{"SecondDamageAfterImports", RestoreCase::SecondDamage},
                      RestoreCase{"FileMissing", RestoreCase::Missing}),
    [](const ::testing::TestParamInfo<RestoreCase>& info) { return std::string(info.param.name); });

// The same from an installed medium: the installer puts the system in the user's home, and the
// installed program, started there, meets a damaged track table of a user's library (its header
// zeroed, an older copy beside it): it takes every track back itself and says so in one box
// that names no command; the user runs nothing.
TEST_F(DamagedTables, AnInstalledProgramTakesADamagedTableBackItself) {
  const fs::path medium = (fs::path(Bin("")) / ".." / "medium").lexically_normal();
  ASSERT_TRUE(fs::exists(medium / "ExeFiles.sha256")) << "the medium was not built";
  {
    Proc setup(Bin("setupctl"), {"install", medium.string(), "--restart", "later"});
    ASSERT_EQ(setup.Wait(180000), 0) << testsupport::JoinLines(setup.Lines());
  }
  const fs::path installed = dir_ / "home" / ".local" / "share" / "Halvio";
  ASSERT_TRUE(fs::exists(installed / "Halvio")) << "nothing installed in " << installed;
  ASSERT_TRUE(fs::exists(installed / "Tables" / "TabSchema.VSK"));
  const Library lib;
  for (const char* t : Library::kTables) WriteBytes(installed / "Tables" / (std::string(t) + ".VTB"), lib.File(t));
  std::string tracks = lib.File("TrackTable");
  tracks.replace(0, kTableHeaderSize, std::string(kTableHeaderSize, '\0'));
  WriteOld(installed / "Tables" / "TrackTable.VTB", tracks);
  WriteBytes(installed / "Tables" / "TrackTable.VBK", lib.File("TrackTable", 3000));
  // The installed programs work in their own folder, with the rig's radio and settings.
  StartRadio();
  if (HasFatalFailure()) return;
  const std::string profile = (installed / "Halvio.INI").string();
  for (const auto& [section, key] : std::vector<std::pair<const char*, const char*>>{
           {"ComPorts", "COM3"}, {"Communications", "ComPort"}, {"General", "HasRegistered"},
           {"General", "IsDefaultMP3Player"}, {"General", "IsDefaultCDPlayer"}, {"Internet", "UseCDDB"},
           {"General", "LastWebUpdateT"}})
    WritePrivateProfileString(section, key, Read(section, key).c_str(), profile.c_str());
  setenv("HALVIO_PROGRAM_DIR", installed.c_str(), 1);
  monitor_ = StartMerged((installed / "HalvioMonitor").string(), {});
  ASSERT_TRUE(MonitorAnswers()) << "the installed tray monitor did not answer";
  // On a desktop with a window manager, as a user sees it.
  WindowManager wm(screen_->Display());
  ASSERT_TRUE(wm.WaitRunning()) << "openbox did not start";
  halvio_ = StartMerged((installed / "Halvio").string(), {});
  ASSERT_FALSE(halvio_->WaitFor("ShowMessageBox: Halvio: Halvio\u2122 found damaged files in its music library", 90000, &at_).empty());
  const xcb_window_t box = wm.WaitFor(" Halvio");
  ASSERT_NE(box, 0u) << "no message box; there: " << screen_->Describe();
  std::string above;
  EXPECT_NE(WaitForSettledWindow([&] { return screen_->TopLevelOf(box); }, "installed", 20000, &above), 0u)
      << "the box was not in front within 20 s; above it: " << above;
  // OK, centred at the box's foot.
  const XRect f = screen_->Frame(box);
  screen_->Click(f.x + 207, f.y + f.h - 25);
  ASSERT_FALSE(halvio_->WaitFor("OnTimer - Leaving Startup", 90000, &at_).empty()) << "the start did not go on";
  const std::string told = testsupport::JoinLines(halvio_->Lines());
  EXPECT_NE(told.find("4000 records came back from it; every line of it could be read."), std::string::npos) << told;
  EXPECT_EQ(told.find("librarytool"), std::string::npos) << told;
  EXPECT_FALSE(fs::exists(installed / "librarytool"));
  CloseProgram();
  if (HasFatalFailure()) return;
  const auto kept = FilesStarting(installed / "Tables", "TrackTable.VTB.restored-");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(ReadBytes(kept[0]) == tracks);
  Proc dump(Bin("librarytool"), {"dump", installed.string(), "TrackTable"});
  EXPECT_EQ(Records(testsupport::JoinLines(dump.Output(20000))), 4000u);
  Proc check(Bin("librarytool"), {"check", installed.string()});
  EXPECT_EQ(check.Wait(30000), 0) << testsupport::JoinLines(check.Lines());
  setenv("HALVIO_PROGRAM_DIR", (dir_ / "prog").c_str(), 1);
}

}  // namespace program
