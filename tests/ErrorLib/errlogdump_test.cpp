/*
 * Runs the writer and dump programs as real processes in a temporary folder and compares the
 * resulting Error.TXT with lines built here from the raw log bytes. Most cases first create
 * Error.log, either through the writer or as hand-made bytes, then run the dump and check its exit
 * code and output. The time in each expected line is read back from the log, because the moment of
 * writing can't be known in advance.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <string>

#include "Argv.h"
#include "LogFile.h"
#include "WriterText.h"
#include "platform/os/Process.h"

namespace {

// The build's program folders: from the test's environment, else as configured.
std::string Bin(const char* var, const char* name) {
  // An empty variable counts as unset, so both fall back to the configured folder.
  const char* dir = std::getenv(var);
  if (!dir || !*dir) dir = std::string(var) == "HALVIO_BIN_DIR" ? HALVIO_BIN_DEFAULT : HALVIO_TEST_BIN_DEFAULT;
  return std::string(dir) + "/" + name;
}

int Run(const std::vector<std::string>& argv, const std::string& cwd) {
  std::string error;
  pid_t pid = platform::StartProcess(argv, cwd, &error);
  EXPECT_GT(pid, 0) << error;
  // Stays -1 if the wait fails, which matches none of the exit codes the tests expect.
  int code = -1;
  EXPECT_TRUE(platform::WaitForProcess(pid, 60000, &code));
  return code;
}

int Writer(const std::string& dir, int count, const char* tag) {
  return Run({Bin("HALVIO_TEST_BIN_DIR", "errlog_writer"), std::to_string(count), tag}, dir);
}

int Errlogdump(const std::string& dir) { return Run({Bin("HALVIO_BIN_DIR", "errlogdump")}, dir); }

// The dump line of one record, built independently of the dump code.
std::string ExpectedLine(std::uint32_t time, int line, const std::string& text) {
  std::time_t t = time;
  std::tm tm {};
  gmtime_r(&t, &tm);
  char when[64];
  std::snprintf(when, sizeof when, "%d/%d/%d %02d:%02d:%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
  std::string quoted = text;
  // Text with a comma, quote or carriage return is put in quotes and its inner quotes are doubled.
  // The carriage return is dropped here because the last loop puts one before each newline, so
  // "rec 2\r\nsecond line" comes out with a single \r\n.
  if (text.find_first_of(",\"\r") != std::string::npos) {
    quoted = "\"";
    for (char c : text) {
      if (c == '\r') continue;
      if (c == '"') quoted += '"';
      quoted += c;
    }
    quoted += '"';
  }
  // The file field is Radio.cpp because the title of kWriterSource is cut at its first dot.
  std::string out = std::string(when) + ",Radio.cpp," + std::to_string(line) + "," + quoted + "\n";
  std::string crlf;
  for (char c : out) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

class ErrlogdumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected times come from gmtime_r, so the zone must be UTC before the programs are
    // started.
    setenv("TZ", "UTC", 1);
    tzset();
  }
  TempDir dir;
};

TEST_F(ErrlogdumpTest, PrintsTheExactTextAfterTheRingWrapped) {
  // 1205 records in 1000 slots overwrite the first 205, so the next slot, 205, also holds the
  // oldest record.
  ASSERT_EQ(Writer(dir.path, 1205, "rec"), 0);
  std::string log = ReadAll(dir / "Error.log");
  ASSERT_EQ(log.substr(0, 12), Header(0xB100F17E, 1000, 205));
  ASSERT_EQ(Errlogdump(dir.path), 0);

  std::string expected = "1000 Records\r\n";
  for (int k = 0; k < 1000; ++k) {
    // The dump runs from oldest to newest: k = 0 is record 205 in slot 205, k = 795 is record 1000
    // in slot 0, and k = 999 is record 1204 in slot 204.
    int slot = (205 + k) % 1000;
    int i = 205 + k;  // record i of the writer went to slot i % 1000
    LogRecord r = RecordAt(log, slot);
    ASSERT_EQ(r.line, i);
    expected += ExpectedLine(r.time, i, WriterText("rec", i));
  }
  EXPECT_EQ(ReadAll(dir / "Error.TXT"), expected);
}

TEST_F(ErrlogdumpTest, SmallLogAndNoLog) {
  ASSERT_EQ(Errlogdump(dir.path), 0);
  EXPECT_EQ(ReadAll(dir / "Error.TXT"), "0 Records\r\n");
  ASSERT_EQ(Writer(dir.path, 3, "few"), 0);
  ASSERT_EQ(Errlogdump(dir.path), 0);
  std::string log = ReadAll(dir / "Error.log");
  std::string expected = "3 Records\r\n";
  for (int i = 0; i < 3; ++i) expected += ExpectedLine(RecordAt(log, i).time, i, WriterText("few", i));
  EXPECT_EQ(ReadAll(dir / "Error.TXT"), expected);
}

TEST_F(ErrlogdumpTest, DamagedLogGivesAClearMessageAndFailure) {
  WriteAll(dir / "Error.log", Header(0xB100F17E, 70000, 12) + std::string(256000, '\0'));
  EXPECT_EQ(Errlogdump(dir.path), 1);
  EXPECT_EQ(ReadAll(dir / "Error.TXT"), "Damaged Error.log header: count 70000, next 12\r\n");

  // 5000 bytes hold 19 whole records (4864 bytes) and a rest of 136, so slots 0 to 18 are read and
  // slot 19 fails.
  WriteAll(dir / "Error.log", Header(0xB100F17E, 1000, 0) + std::string(5000, '\0'));
  EXPECT_EQ(Errlogdump(dir.path), 1);
  std::string txt = ReadAll(dir / "Error.TXT");
  EXPECT_EQ(txt.substr(0, 14), "1000 Records\r\n");
  EXPECT_EQ(txt.substr(txt.size() - 22), "Can't read record 19\r\n");

  WriteAll(dir / "Error.log", Header(0xDEADBEEF, 1, 1) + std::string(256000, '\0'));
  EXPECT_EQ(Errlogdump(dir.path), 0);  // not an error log at all
  EXPECT_EQ(ReadAll(dir / "Error.TXT"), "Invalid Error.log header\r\n");
}

TEST_F(ErrlogdumpTest, TwoWritersKeepTheRingConsistent) {
  // Both writers are started before either is waited for, so their writes can interleave. Together
  // they write 1400 records, which leaves the next slot at 400.
  pid_t a = platform::StartProcess({Bin("HALVIO_TEST_BIN_DIR", "errlog_writer"), "700", "A"}, dir.path);
  pid_t b = platform::StartProcess({Bin("HALVIO_TEST_BIN_DIR", "errlog_writer"), "700", "B"}, dir.path);
  int ca = -1, cb = -1;
  ASSERT_TRUE(platform::WaitForProcess(a, 60000, &ca));
  ASSERT_TRUE(platform::WaitForProcess(b, 60000, &cb));
  ASSERT_EQ(ca, 0);
  ASSERT_EQ(cb, 0);
  std::string log = ReadAll(dir / "Error.log");
  ASSERT_EQ(log.size(), 256012u);
  ASSERT_EQ(log.substr(0, 12), Header(0xB100F17E, 1000, 400));
  // Oldest to newest, each writer's records appear once each, in its own order, and its
  // newest record is there.
  std::map<std::string, int> last{{"A", -1}, {"B", -1}};
  for (int k = 0; k < 1000; ++k) {
    LogRecord r = RecordAt(log, (400 + k) % 1000);
    std::string tag = r.text.substr(0, 1);
    ASSERT_TRUE(tag == "A" || tag == "B") << k;
    EXPECT_EQ(r.text, WriterText(tag, r.line));
    // Gaps are allowed, since the oldest 400 records are gone, but a repeated or reordered line
    // fails.
    EXPECT_GT(r.line, last[tag]);
    last[tag] = r.line;
  }
  EXPECT_EQ(last["A"], 699);
  EXPECT_EQ(last["B"], 699);
}

}  // namespace
