/*
 * Checks how CDateTimeFormat loads its settings, writes a held time as text and reads text back.
 * The fixture pins the time zone to UTC, so that At() can turn calendar fields into the epoch
 * seconds the tests compare with. The formatter is driven through its public fields: a case
 * changes them, then calls the method.
 */
#include "tests/support/TestFolder.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "Halvio/Library/DateTimeFormat.h"

namespace {

class DateTime : public ::testing::Test {
 protected:
  void SetUp() override {
    // tzset() is needed as well, since localtime_r need not reread TZ by itself.
    setenv("TZ", "UTC", 1);
    tzset();
  }
  static std::int64_t At(int y, int mo, int d, int h = 0, int mi = 0) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    return std::mktime(&tm);
  }
  // Parses with a date format; the parsed time, or -1 on failure.
  static std::int64_t Date(const char* text, int format) {
    CDateTimeFormat f;
    f.DateFormat = format;
    const char* p = text;
    return f.Parse(&p) ? -1 : f.time;
  }
};

}  // namespace

TEST_F(DateTime, SettingsComeFromTheProfile) {
  std::string dir = testsupport::MakeTestFolder("datetime");
  std::ofstream(dir + "/Halvio.INI") << "[DateTimeSettings]\r\nDateFormat=2\r\nTimeFormat=1\r\n";
  const char* before = std::getenv("HALVIO_PROGRAM_DIR");
  // Copied because the setenv below may invalidate the pointer; afterwards `before` only tells set
  // from unset.
  std::string saved = before ? before : "";
  setenv("HALVIO_PROGRAM_DIR", dir.c_str(), 1);
  // The constructor reads the settings, so it must run while the variable still names the test's
  // folder.
  CDateTimeFormat f;
  if (before)
    setenv("HALVIO_PROGRAM_DIR", saved.c_str(), 1);
  else
    unsetenv("HALVIO_PROGRAM_DIR");
  std::filesystem::remove_all(dir);
  EXPECT_EQ(f.DateFormat, 2);
  EXPECT_EQ(f.TimeFormat, 1);
  EXPECT_EQ(f.LeadingZero, 0);
  EXPECT_EQ(f.time, 0);
}

TEST_F(DateTime, Formats) {
  CDateTimeFormat f;
  f.time = At(2003, 3, 5);
  const char* dates[] = {"3/5/03", "5/3/03", "03/3/5"};
  for (int i = 0; i < 3; ++i) {
    f.DateFormat = i;
    EXPECT_EQ(f.FormatDate(), dates[i]);
  }
  f.DateFormat = 7;
  EXPECT_EQ(f.FormatDate(), "");
  // In format 0 hour 0 shows as 12 and 13 as 1. Without leadingZero a space pads a one-digit hour,
  // and format 5 gives an empty text.
  struct {
    int timeFormat, leadingZero, h, m;
    const char* text;
  } times[] = {{0, 0, 0, 7, "12:07 AM"}, {0, 0, 13, 30, " 1:30 PM"}, {1, 0, 0, 7, "12:07 A"},
               {2, 1, 9, 5, "09:05"},    {2, 0, 9, 5, " 9:05"},     {5, 0, 9, 5, ""}};
  for (const auto& c : times) {
    f.TimeFormat = c.timeFormat;
    f.LeadingZero = c.leadingZero;
    f.time = At(2003, 3, 5, c.h, c.m);
    EXPECT_EQ(f.FormatTime(), c.text);
  }
}

TEST_F(DateTime, ParsesDates) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // A missing year means the current one and a missing day the first: "12 98" is 1 December 1998.
  // A month name overrides the field order of the format.
  struct {
    const char* text;
    int format;
    std::int64_t expected;
  } cases[] = {
      {"12/25/03", 0, At(2003, 12, 25)},    {"12/25", 0, At(tm.tm_year + 1900, 12, 25)},
      {"12 98", 0, At(1998, 12, 1)},        {"2/30/03", 0, -1},
      {"03/12/25", 2, At(2003, 12, 25)},    {"1999-7", 2, At(1999, 7, 1)},
      {"5 Jan 2003", 0, At(2003, 1, 5)},    {"5 Jan 2003", 2, At(2003, 1, 5)},
      {"  January 5 2003", 1, At(2003, 1, 5)}, {"1/1/69", 0, -1},
      {"1/1/37", 0, At(2037, 1, 1)},        {"1/1/1969", 0, -1},
      {"1/1/2037", 0, At(2037, 1, 1)},      {"1/1/2038", 0, -1},
      {"25/12/03", 1, At(2003, 12, 25)},    {"x,1/1/03", 0, -1},
      {"", 0, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(Date(c.text, c.format), c.expected) << c.text;
}

// Only the clock part is replaced: 17:44 on 5 March becomes 9:05 on that same day.
TEST_F(DateTime, ParsesTimesOnTheHeldDate) {
  CDateTimeFormat f;
  f.time = At(2003, 3, 5, 17, 44);
  const char* p = "9:05";
  ASSERT_EQ(f.ParseTime(&p), 0);
  EXPECT_EQ(f.time, At(2003, 3, 5, 9, 5));
  for (const char* bad : {"24:00", "9:60", "9", ":5"}) {
    const char* q = bad;
    EXPECT_EQ(f.ParseTime(&q), 1) << bad;
  }
}
