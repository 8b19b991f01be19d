/*
 * Converts between the seconds kept in the member time and local date or time text, in the order
 * and style the settings give. Parse lets StartDate find the first field and choose a route, has
 * one reader per route fill a DateParts, and builds the time from that. ParseTime only changes the
 * clock on the date already in time, so when both are read, Parse has to come first. Both return 0
 * for success and 1 for failure, and leave a non-null cursor where reading stopped, even when they
 * fail.
 */
#include "Halvio/Library/DateTimeFormat.h"

#include <cstring>
#include <ctime>

#include "Halvio/Library/LibraryHost.h"
#include "Halvio/Persistio/TextFormat.h"

using persistio::Dec;

namespace {

const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                               "jul", "aug", "sep", "oct", "nov", "dec"};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// A point or a comma does not separate fields, so "3.25.99" is no date.
bool IsSep(char c) { return c == '/' || c == ' ' || c == '-'; }

// The month (1-12) whose name begins the text, else 0.
int MonthAt(const char* p) {
  for (int m = 0; m < 12; ++m) {
    // The tests for the end of the text come first, so that a short string is not read past its
    // terminator. Three letters decide: "Sept" and "september" both give 9.
    if (p[0] && p[1] && p[2] && Lower(p[0]) == kMonths[m][0] && Lower(p[1]) == kMonths[m][1] &&
        Lower(p[2]) == kMonths[m][2])
      return m + 1;
  }
  return 0;
}

// Past the month name's three letters and on to the next digit, blank, '-' or the end.
void SkipMonthName(const char*& p) {
  // Stays inside the text only because callers come here after MonthAt has matched at p.
  p += 3;
  while (*p && !IsDigit(*p) && *p != ' ' && *p != '-') ++p;
}

bool ReadNumber(const char*& p, long& value) {
  if (!IsDigit(*p)) return false;
  value = 0;
  while (IsDigit(*p)) {
    // Further digits are consumed but no longer counted, which keeps the value within a 32-bit
    // long: 1234567890 gives 123456789.
    if (value < 100000000) value = value * 10 + (*p - '0');
    ++p;
  }
  return true;
}

// Two-digit years from 70 belong to the 1900s and those up to 37 to the 2000s: 98 gives 1998, 5
// gives 2005, and 50 is refused. Longer years are taken as written but must lie between 1970 and
// 2037, the last full year a signed 32-bit time can hold.
bool YearRule(long y, int& year) {
  if (y >= 100) {
    year = static_cast<int>(y);
  } else if (y >= 70) {
    year = 1900 + static_cast<int>(y);
  } else {
    if (y > 37) return false;
    year = 2000 + static_cast<int>(y);
  }
  return year >= 1970 && year <= 2037;
}

bool ReadYear(const char*& p, int& year) {
  long y;
  return ReadNumber(p, y) && YearRule(y, year);
}

// The fields of a date being read, and whether its year is still to come.
struct DateParts {
  int month = 0, day = 0, year = 0;
  // A reader that finds the year itself sets this and clears needYearStep together; Parse calls
  // ReadYearStep only while both have their defaults.
  bool haveYear = false;
  bool needYearStep = true;
};

// With MonthKnown the month has already been consumed and p stands behind it; the other two leave
// p on the first digit.
enum class DateRoute { MonthKnown, DayFirst, YearFirst };

// Where the date begins and which of its fields comes first: a month name at the start, a
// month name inside (the day first), else the order the settings give. False when no date
// is there.
bool StartDate(const char* text, const char*& p, int dateFormat, DateRoute& route, DateParts& d) {
  while (*p == ' ' || *p == '\t') ++p;
  if (int m = MonthAt(p)) {
    d.month = m;
    SkipMonthName(p);
    route = DateRoute::MonthKnown;
    return true;
  }
  bool nameInside = false;
  std::size_t len = strnlen(text, 256);
  // Looks through up to 256 characters from the caller's start, so "5 Mar 99" is read day first
  // whatever the settings say.
  for (std::size_t i = 0; i + 3 <= len && !nameInside; ++i) nameInside = MonthAt(text + i) != 0;
  while (*p && !IsDigit(*p)) {
    // Words before the first digit are skipped, but a comma among them means there is no date.
    if (*p == ',') return false;
    ++p;
  }
  if (!*p) return false;
  if (nameInside || dateFormat == 1) {
    route = DateRoute::DayFirst;
  } else if (dateFormat == 2) {
    route = DateRoute::YearFirst;
  } else {
    long n = 0;
    if (!ReadNumber(p, n) || n < 1 || n > 12) return false;
    d.month = static_cast<int>(n);
    route = DateRoute::MonthKnown;
  }
  return true;
}

// The day after a known month, or a two-digit year of the 1900s in its place.
bool ReadAfterMonth(const char*& p, DateParts& d) {
  long n = 0;
  if (!IsSep(*p)) return false;
  ++p;
  if (!ReadNumber(p, n)) return false;
  // "3/25" takes 25 as the day. In "3/98" the 98 can't be a day and no separator follows, so the
  // result is 1 March 1998.
  if (n >= 1 && n <= 31) {
    d.day = static_cast<int>(n);
  } else if (!IsSep(*p) && n >= 70 && n <= 99) {
    d.year = 1900 + static_cast<int>(n);
    d.day = 1;
    d.haveYear = true;
    d.needYearStep = false;
  } else {
    return false;
  }
  return true;
}

bool ReadDayFirst(const char*& p, DateParts& d) {
  long n = 0;
  if (!ReadNumber(p, n) || n < 1 || n > 31) return false;
  long first = n;
  d.day = static_cast<int>(n);
  if (!IsSep(*p)) return false;
  ++p;
  long second = 0;
  // "5/3/99" gives day 5 and month 3, and "5 Mar 99" the same; in both the year is left for
  // ReadYearStep.
  if (IsDigit(*p)) {
    ReadNumber(p, second);
    if (second >= 1 && second <= 12) {
      d.month = static_cast<int>(second);
    } else if (!IsSep(*p) && second >= 70 && second <= 99) {
      // "12 98": a two-digit year; the first number was the month.
      if (first > 12) return false;
      d.year = 1900 + static_cast<int>(second);
      d.month = static_cast<int>(first);
      d.day = 1;
      d.haveYear = true;
      d.needYearStep = false;
    } else {
      return false;
    }
  } else if (int m = MonthAt(p)) {
    d.month = m;
    SkipMonthName(p);
  } else {
    return false;
  }
  return true;
}

bool ReadYearFirst(const char*& p, DateParts& d) {
  long n = 0;
  if (!ReadYear(p, d.year)) return false;
  d.haveYear = true;
  d.needYearStep = false;
  if (!IsSep(*p)) return false;
  ++p;
  if (!ReadNumber(p, n) || n < 1 || n > 12) return false;
  d.month = static_cast<int>(n);
  // A year and month alone mean the first of that month: "98/4" is 1 April 1998.
  if (!IsSep(*p)) {
    d.day = 1;
  } else {
    ++p;
    if (!ReadNumber(p, n) || n < 1 || n > 31) return false;
    d.day = static_cast<int>(n);
  }
  return true;
}

// The year after day and month; this year when none follows.
bool ReadYearStep(const char*& p, DateParts& d) {
  // The current year stands in only when no separator follows. After a separator a valid year is
  // required, so "3/25/" fails.
  if (!IsSep(*p)) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    d.year = tm.tm_year + 1900;
    return true;
  }
  ++p;
  return ReadYear(p, d.year);
}

}  // namespace

// The settings are read once here; an existing object does not notice later changes to the
// profile.
CDateTimeFormat::CDateTimeFormat() {
  ILibraryHost& host = LibraryHost();
  DateFormat = host.GetProfileInt("DateTimeSettings", "DateFormat", 0);
  TimeFormat = host.GetProfileInt("DateTimeSettings", "TimeFormat", 0);
  LeadingZero = host.GetProfileInt("DateTimeSettings", "LeadingZero", 0);
}

std::string CDateTimeFormat::FormatDate() const {
  std::time_t t = static_cast<std::time_t>(time);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return {};
  int month = tm.tm_mon + 1;
  int day = tm.tm_mday;
  // tm_year counts from 1900, so 2005 is 105 and leaves 5, written as "05". YearRule turns that
  // back into 2005.
  int year = tm.tm_year % 100;
  switch (DateFormat) {
    case 0: return Dec(month) + "/" + Dec(day) + "/" + Dec(year, 2, '0');
    case 1: return Dec(day) + "/" + Dec(month) + "/" + Dec(year, 2, '0');
    case 2: return Dec(year, 2, '0') + "/" + Dec(month) + "/" + Dec(day);
    default: return {};
  }
}

std::string CDateTimeFormat::FormatTime() const {
  if (TimeFormat < 0 || TimeFormat > 2) return {};
  std::time_t t = static_cast<std::time_t>(time);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return {};
  int hour = tm.tm_hour;
  // Taken before the hour is folded to twelve: 0 becomes 12 AM, 12 stays 12 PM and 13 becomes 1
  // PM.
  bool afternoon = hour >= 12;
  if (TimeFormat != 2) {
    if (hour > 12) hour -= 12;
    if (hour == 0) hour = 12;
  }
  std::string text = Dec(hour, 2, LeadingZero == 1 ? '0' : ' ') + ":" + Dec(tm.tm_min, 2, '0');
  if (TimeFormat == 0) text += afternoon ? " PM" : " AM";
  if (TimeFormat == 1) text += afternoon ? " P" : " A";
  return text;
}

int CDateTimeFormat::Parse(const char** cursor) {
  if (!cursor || !*cursor) return 1;
  const char* p = *cursor;
  DateParts d;
  DateRoute route = DateRoute::MonthKnown;
  bool ok = StartDate(*cursor, p, DateFormat, route, d);
  if (ok) {
    switch (route) {
      case DateRoute::MonthKnown: ok = ReadAfterMonth(p, d); break;
      case DateRoute::DayFirst: ok = ReadDayFirst(p, d); break;
      case DateRoute::YearFirst: ok = ReadYearFirst(p, d); break;
    }
  }
  if (ok && d.needYearStep && !d.haveYear) ok = ReadYearStep(p, d);
  *cursor = p;
  if (!ok) return 1;

  std::tm tm{};
  tm.tm_year = d.year - 1900;
  tm.tm_mon = d.month - 1;
  tm.tm_mday = d.day;
  // Midnight is meant as standard time. Where daylight time applies, mktime moves it to 1:00,
  // normally on the same day, so the comparison of the date below still holds.
  tm.tm_isdst = 0;
  std::time_t t = std::mktime(&tm);
  time = static_cast<std::int64_t>(t);
  if (t == static_cast<std::time_t>(-1)) return 1;
  // mktime rolls impossible dates over: "2/30/99" becomes 2 March 1999, and the changed fields
  // reveal it. By then time has been overwritten, so callers must go by the return value.
  return (tm.tm_year != d.year - 1900 || tm.tm_mon != d.month - 1 || tm.tm_mday != d.day) ? 1 : 0;
}

// Reads a 24-hour "h:mm" with optional seconds, which count as 0 when absent. On failure the
// member time keeps its old value.
int CDateTimeFormat::ParseTime(const char** cursor) {
  if (!cursor || !*cursor) return 1;
  const char* p = *cursor;
  while (*p == ' ' || *p == '\t') ++p;
  long hour, minute, second = 0;
  bool ok = ReadNumber(p, hour) && hour <= 23 && *p == ':';
  if (ok) {
    ++p;
    ok = ReadNumber(p, minute) && minute <= 59;
  }
  if (ok && *p == ':') {
    ++p;
    ok = ReadNumber(p, second) && second <= 59;
  }
  *cursor = p;
  if (!ok) return 1;
  std::time_t t = static_cast<std::time_t>(time);
  std::tm tm{};
  localtime_r(&t, &tm);
  tm.tm_hour = static_cast<int>(hour);
  tm.tm_min = static_cast<int>(minute);
  tm.tm_sec = static_cast<int>(second);
  // Lets mktime work out whether daylight time applies on that date, so that the clock shows the
  // hour that was read.
  tm.tm_isdst = -1;
  std::time_t r = std::mktime(&tm);
  if (r == static_cast<std::time_t>(-1)) return 1;
  time = static_cast<std::int64_t>(r);
  return 0;
}
