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
bool IsSep(char c) { return c == '/' || c == ' ' || c == '-'; }

// The month (1-12) whose name begins the text, else 0.
int MonthAt(const char* p) {
  for (int m = 0; m < 12; ++m) {
    if (p[0] && p[1] && p[2] && Lower(p[0]) == kMonths[m][0] && Lower(p[1]) == kMonths[m][1] &&
        Lower(p[2]) == kMonths[m][2])
      return m + 1;
  }
  return 0;
}

// Past the month name's three letters and on to the next digit, blank, '-' or the end.
void SkipMonthName(const char*& p) {
  p += 3;
  while (*p && !IsDigit(*p) && *p != ' ' && *p != '-') ++p;
}

bool ReadNumber(const char*& p, long& value) {
  if (!IsDigit(*p)) return false;
  value = 0;
  while (IsDigit(*p)) {
    if (value < 100000000) value = value * 10 + (*p - '0');
    ++p;
  }
  return true;
}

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

}  // namespace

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
  const char* text = p;
  int month = 0, day = 0, year = 0;
  long n = 0;
  bool haveYear = false;
  while (*p == ' ' || *p == '\t') ++p;

  enum { MonthKnown, DayFirst, YearFirst } route;
  if (int m = MonthAt(p)) {
    month = m;
    SkipMonthName(p);
    route = MonthKnown;
  } else {
    bool nameInside = false;
    std::size_t len = strnlen(text, 256);
    for (std::size_t i = 0; i + 3 <= len && !nameInside; ++i) nameInside = MonthAt(text + i) != 0;
    while (*p && !IsDigit(*p)) {
      if (*p == ',') {
        *cursor = p;
        return 1;
      }
      ++p;
    }
    if (!*p) {
      *cursor = p;
      return 1;
    }
    if (nameInside || DateFormat == 1) {
      route = DayFirst;
    } else if (DateFormat == 2) {
      route = YearFirst;
    } else {
      if (!ReadNumber(p, n) || n < 1 || n > 12) return *cursor = p, 1;
      month = static_cast<int>(n);
      route = MonthKnown;
    }
  }

  bool needYearStep = true;
  if (route == MonthKnown) {
    if (!IsSep(*p)) return *cursor = p, 1;
    ++p;
    if (!ReadNumber(p, n)) return *cursor = p, 1;
    if (n >= 1 && n <= 31) {
      day = static_cast<int>(n);
    } else if (!IsSep(*p) && n >= 70 && n <= 99) {
      year = 1900 + static_cast<int>(n);
      day = 1;
      haveYear = true;
      needYearStep = false;
    } else {
      return *cursor = p, 1;
    }
  } else if (route == DayFirst) {
    if (!ReadNumber(p, n) || n < 1 || n > 31) return *cursor = p, 1;
    long first = n;
    day = static_cast<int>(n);
    if (!IsSep(*p)) return *cursor = p, 1;
    ++p;
    long second = 0;
    if (IsDigit(*p)) {
      ReadNumber(p, second);
      if (second >= 1 && second <= 12) {
        month = static_cast<int>(second);
      } else if (!IsSep(*p) && second >= 70 && second <= 99) {
        // "12 98": a two-digit year; the first number was the month.
        if (first > 12) return *cursor = p, 1;
        year = 1900 + static_cast<int>(second);
        month = static_cast<int>(first);
        day = 1;
        haveYear = true;
        needYearStep = false;
      } else {
        return *cursor = p, 1;
      }
    } else if (int m = MonthAt(p)) {
      month = m;
      SkipMonthName(p);
    } else {
      return *cursor = p, 1;
    }
  } else {
    if (!ReadYear(p, year)) return *cursor = p, 1;
    haveYear = true;
    needYearStep = false;
    if (!IsSep(*p)) return *cursor = p, 1;
    ++p;
    if (!ReadNumber(p, n) || n < 1 || n > 12) return *cursor = p, 1;
    month = static_cast<int>(n);
    if (!IsSep(*p)) {
      day = 1;
    } else {
      ++p;
      if (!ReadNumber(p, n) || n < 1 || n > 31) return *cursor = p, 1;
      day = static_cast<int>(n);
    }
  }

  if (needYearStep && !haveYear) {
    if (!IsSep(*p)) {
      std::time_t now = std::time(nullptr);
      std::tm tm{};
      localtime_r(&now, &tm);
      year = tm.tm_year + 1900;
    } else {
      ++p;
      if (!ReadYear(p, year)) return *cursor = p, 1;
    }
  }
  *cursor = p;

  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_isdst = 0;
  std::time_t t = std::mktime(&tm);
  time = static_cast<std::int64_t>(t);
  if (t == static_cast<std::time_t>(-1)) return 1;
  return (tm.tm_year != year - 1900 || tm.tm_mon != month - 1 || tm.tm_mday != day) ? 1 : 0;
}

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
  tm.tm_isdst = -1;
  std::time_t r = std::mktime(&tm);
  if (r == static_cast<std::time_t>(-1)) return 1;
  time = static_cast<std::int64_t>(r);
  return 0;
}
