/*
 * Tests the error log within the test process: the layout of Error.log, its wrapping and recovery,
 * the text dump, the formatting helpers and the notices posted to a window. The fixture points the
 * log at a temporary folder, so each test starts without a log file. Records go in through
 * VLKError and are checked in the raw bytes or in the dump. The notice test also needs a Qt
 * application and a pumped message queue.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <ctime>
#include <string>
#include <vector>

#include "LogFile.h"
#include "VLKError.h"
#include "platform/core/Window.h"

namespace {

class ErrorLogTest : public ::testing::Test {
 protected:
  void SetUp() override { SetErrorLogDirectory(dir.path.c_str()); }
  // The directory setting is not part of the fixture, so it is reset before dir is destroyed.
  void TearDown() override { SetErrorLogDirectory(nullptr); }
  std::string Log() const { return ReadAll(dir / "Error.log"); }
  // Writes a new dump and returns its text; hr may be null when the result code doesn't matter.
  std::string Dump(HRESULT* hr = nullptr) {
    HRESULT r = DumpErrorsToFile((dir / "Error.TXT").c_str());
    if (hr) *hr = r;
    return ReadAll(dir / "Error.TXT");
  }
  TempDir dir;
  VLKError log{nullptr};
};

TEST_F(ErrorLogTest, FirstWriteBuildsTheRing) {
  std::time_t before = std::time(nullptr);
  log.WriteToErrorLog("/src/CommAPI/VLKTormaRadio.cpp", 77, "Open: ERROR - no radio");
  std::string data = Log();
  ASSERT_EQ(data.size(), 256012u);
  EXPECT_EQ(data.substr(0, 12), Header(0xB100F17E, 1, 1));
  LogRecord r = RecordAt(data, 0);
  EXPECT_GE(r.time, static_cast<std::uint32_t>(before));
  EXPECT_LE(r.time, static_cast<std::uint32_t>(std::time(nullptr)));
  EXPECT_EQ(r.line, 77);
  EXPECT_EQ(r.file, "VLKTormaRadio.cpp");
  EXPECT_EQ(r.text, "Open: ERROR - no radio");
  // The first write creates the file at full size, with the other 999 slots zeroed.
  EXPECT_EQ(data.substr(12 + 256), std::string(999 * 256, '\0'));
  EXPECT_EQ(ErrorLogPath(), dir / "Error.log");
}

TEST_F(ErrorLogTest, RecordFieldsAreCut) {
  std::string longTitle(70, 't');
  std::string longText(300, 'x');
  // The file field has 64 bytes: 59 of the title, ".cpp" and the end byte. A title is cut at its
  // first dot while the extension comes from the last one, and a name without an extension still
  // gets the dot. The text field holds 183 characters and the end byte.
  struct Case {
    std::string file;
    std::string field;
  } cases[] = {
      {"C:\\work\\My.Source.File.cpp", "My.cpp"},
      {"/a/" + longTitle + ".cpp", std::string(59, 't') + ".cpp"},
      {"Makefile", "Makefile."},
      {"", "."},
  };
  for (const auto& c : cases) log.WriteToErrorLog(c.file.c_str(), -5, longText.c_str());
  std::string data = Log();
  for (int i = 0; i < 4; ++i) {
    LogRecord r = RecordAt(data, i);
    EXPECT_EQ(r.file, cases[i].field);
    EXPECT_EQ(r.text, std::string(183, 'x'));
    EXPECT_EQ(r.line, -5);
  }
}

TEST_F(ErrorLogTest, RingWrapsAfter1000Records) {
  // Filling the last slot takes next back to 0 while count stays at 1000; record 1000 then
  // replaces record 0.
  for (int i = 0; i < 1000; ++i) log.WriteToErrorLog("w.cpp", i, "r");
  EXPECT_EQ(Log().substr(0, 12), Header(0xB100F17E, 1000, 0));
  log.WriteToErrorLog("w.cpp", 1000, "newest");
  std::string data = Log();
  EXPECT_EQ(data.substr(0, 12), Header(0xB100F17E, 1000, 1));
  EXPECT_EQ(RecordAt(data, 0).text, "newest");
  std::string dump = Dump();
  ASSERT_EQ(dump.substr(0, 14), "1000 Records\r\n");
  // The first line, "1000 Records\r\n", is 14 characters long, so the oldest record starts at
  // offset 14.
  auto firstLine = dump.substr(14, dump.find("\r\n", 14) - 14);
  EXPECT_NE(firstLine.find(",w.cpp,1,r"), std::string::npos) << firstLine;  // slot 1 is the oldest
  EXPECT_NE(dump.find(",w.cpp,1000,newest\r\n"), std::string::npos);
}

TEST_F(ErrorLogTest, DamagedFilesAreStartedAfresh) {
  std::string good = Header(0xB100F17E, 3, 3) + std::string(256000, '\0');
  const std::string damaged[] = {
      Header(0x12345678, 3, 3) + std::string(256000, 'x'),  // foreign
      Header(0xB100F17E, 5000, 3) + std::string(256000, '\0'),  // count beyond the ring
      Header(0xB100F17E, 3, 4000000) + std::string(256000, '\0'),  // next beyond the ring
      Header(0xB100F17E, 999, 999).substr(0, 12) + std::string(1000, '\0'),  // cut short
      std::string("\xB1\x00", 2),  // no whole header
  };
  for (const auto& bytes : damaged) {
    WriteAll(dir / "Error.log", bytes);
    log.WriteToErrorLog("x.cpp", 1, "after damage");
    std::string data = Log();
    ASSERT_EQ(data.size(), 256012u);
    EXPECT_EQ(data.substr(0, 12), Header(0xB100F17E, 1, 1));
    EXPECT_EQ(RecordAt(data, 0).text, "after damage");
    // An empty slot 1 shows that the whole ring was cleared. In the foreign file that slot was
    // full of 'x'.
    EXPECT_EQ(RecordAt(data, 1).text, "");
  }
}

TEST_F(ErrorLogTest, DumpCases) {
  // Starts as a failure, so that S_OK can only have come from the call.
  HRESULT hr = E_FAIL;
  EXPECT_EQ(Dump(&hr), "0 Records\r\n");
  EXPECT_EQ(hr, S_OK);

  WriteAll(dir / "Error.log", Header(0x12345678, 0, 0) + std::string(256000, '\0'));
  EXPECT_EQ(Dump(&hr), "Invalid Error.log header\r\n");
  EXPECT_EQ(hr, S_FALSE);

  WriteAll(dir / "Error.log", "short");
  EXPECT_EQ(Dump(&hr), "Can't read Error.log header\r\n");
  EXPECT_EQ(hr, E_FAIL);

  WriteAll(dir / "Error.log", Header(0xB100F17E, 1001, 0) + std::string(256000, '\0'));
  EXPECT_EQ(Dump(&hr), "Damaged Error.log header: count 1001, next 0\r\n");
  EXPECT_EQ(hr, E_FAIL);

  // A cut ring is dumped as far as it goes.
  log.WriteToErrorLog("a.cpp", 1, "one");
  log.WriteToErrorLog("a.cpp", 2, "two");
  log.WriteToErrorLog("a.cpp", 3, "three");
  std::string data = Log();
  std::string dump = Dump(&hr);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(dump.substr(0, 11), "3 Records\r\n");
  EXPECT_NE(dump.find(",a.cpp,3,three\r\n"), std::string::npos);
  // Keeps the header, record 0 and 100 bytes of record 1.
  WriteAll(dir / "Error.log", data.substr(0, 12 + 256 + 100));
  dump = Dump(&hr);
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_NE(dump.find(",a.cpp,1,one\r\n"), std::string::npos);
  EXPECT_NE(dump.find("Can't read record 1\r\n"), std::string::npos);

  // Output that cannot be written: the failure is logged.
  WriteAll(dir / "Error.log", data);
  SetErrorLogDirectory(dir.path.c_str());
  // The restored log holds three records, so the logged failure lands in slot 3.
  EXPECT_EQ(DumpErrorsToFile((dir / "no/such/dir/Error.TXT").c_str()), E_FAIL);
  EXPECT_EQ(RecordAt(Log(), 3).text, "Assertion failed: fpout");
}

TEST_F(ErrorLogTest, LogErrorFormats) {
  LogError(&log, "f.cpp", 9, "%s=%d", "value", 42);
  // A null log takes no slot: the next message is found in slot 1.
  LogError(nullptr, "f.cpp", 9, "ignored");
  // Set right before the call, which appends the system's text for errno.
  errno = ENOENT;
  LogSystemError(&log, "f.cpp", 10, "open %s: ", "x");
  std::string data = Log();
  EXPECT_EQ(RecordAt(data, 0).text, "value=42");
  EXPECT_EQ(RecordAt(data, 1).text, "open x: No such file or directory");
  EXPECT_EQ(data.substr(0, 12), Header(0xB100F17E, 2, 2));
}

TEST_F(ErrorLogTest, NoticesReachOnlyWindowsThatHandleThem) {
  int argc = 0;
  static QCoreApplication* app = new QCoreApplication(argc, nullptr);
  (void)app;
  std::vector<std::string> seen;
  // Captured by reference and set further down, before the messages are pumped.
  VLKError* owner = nullptr;
  HWND wnd = CreateMessageWindow([&](HWND, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (msg == WM_ERROR_LOG_NOTIFY) {
      // The notice's text is copied into seen before RemovePostedError gives the notice back.
      auto* notice = reinterpret_cast<ErrorNotice*>(wParam);
      seen.emplace_back(notice->text);
      EXPECT_EQ(reinterpret_cast<VLKError*>(lParam), owner);
      owner->RemovePostedError(notice);
    }
    return 0;
  });
  ASSERT_TRUE(wnd);

  VLKError silent(wnd);  // the window leaves the notices unhandled
  silent.WriteToErrorLog("/x/a.cpp", 1, "not posted");
  EXPECT_EQ(silent.PendingNotices(), 0);

  VLKError handled(wnd, true);
  owner = &handled;
  // Both calls post a notice, and the notices stay pending until PumpMessages delivers them.
  // Unlike the log record, the notice text keeps the full path.
  handled.WriteToErrorLog("/x/a.cpp", 12, "first");
  handled.PostErrorMsg("/x/b.cpp", 13, "second");
  EXPECT_EQ(handled.PendingNotices(), 2);
  PumpMessages();
  EXPECT_EQ(seen, (std::vector<std::string>{"/x/a.cpp(12): first", "/x/b.cpp(13): second"}));
  EXPECT_EQ(handled.PendingNotices(), 0);

  DestroyWindow(wnd);
  // A notice that can't be posted must not stay counted as pending.
  handled.PostErrorMsg("/x/c.cpp", 14, "window gone");
  EXPECT_EQ(handled.PendingNotices(), 0);
}

}  // namespace
