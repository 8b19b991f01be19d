// Damaged library and profile files met at the start, seen from outside the running program:
// a table file that does not check out is kept aside byte for byte, the older copy is in use
// (or the table starts empty) and the user is told which; track lines that repeat an id are
// kept under new ids; a FIFO in the profile's or a table's place neither hangs the start nor
// is taken for a file; a save that fails after an import is told at once.
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "tests/program/MusicFiles.h"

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
  std::string bytes(kTableHeaderSize, '\0');
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
  };
  put(0, 0x1B0014E3u);
  put(4, 1);
  bytes.replace(8, 10, "TrackTable");
  put(268, static_cast<std::uint32_t>(count));
  put(272, static_cast<std::uint32_t>(count + 1));
  for (int i = 1; i <= count; ++i) {
    const std::string n = std::to_string(i);
    bytes += n + ",0,Song " + n + ",key" + n + ",0," + std::to_string(i % 7) + ",0,0,0,/music/song" + n +
             ".mp3,128000," + std::to_string(i % 20 + 1) + ",200,2,-1,0,,,500,0,0,0,0\r\n";
  }
  return bytes;
}

// The files of the Tables folder whose names start with `prefix`.
std::vector<fs::path> FilesStarting(const fs::path& folder, const std::string& prefix) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().filename().string().rfind(prefix, 0) == 0) found.push_back(e.path());
  return found;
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
  std::string file = TrackTable(200);
  // Lines 151..200 take the ids 1..50.
  std::string body = file.substr(kTableHeaderSize), out;
  std::size_t line = 0;
  for (std::size_t at = 0; at < body.size();) {
    const std::size_t end = body.find('\n', at) + 1;
    std::string l = body.substr(at, end - at);
    if (++line > 150) l = std::to_string(line - 150) + l.substr(l.find(','));
    out += l;
    at = end;
  }
  file = file.substr(0, kTableHeaderSize) + out;
  WriteBytes(Tables() / "TrackTable.VTB", file);
  StartRadioAndMonitor();
  if (HasFatalFailure()) return;
  StartAndAnswer("50 records repeated the id of an earlier record and were given new ids", "repeated-ids");
  if (HasFatalFailure()) return;
  EndRun();
  if (HasFatalFailure()) return;
  const auto kept = FilesStarting(Tables(), "TrackTable.VTB.damaged-");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(ReadBytes(kept[0]) == file);
  const std::string tracks = Dump("TrackTable");
  EXPECT_EQ(Records(tracks), 200u);
  for (int i : {1, 50, 151, 200}) EXPECT_NE(tracks.find("/music/song" + std::to_string(i) + ".mp3"), std::string::npos) << i;
  EXPECT_NE(tracks.find("id=1\t"), std::string::npos);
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

}  // namespace program
