// Date and time texts of the library after the user's settings, and the date and time parsers.
#pragma once

#include <cstdint>
#include <string>

class CDateTimeFormat {
 public:
  // Reads DateTimeSettings/DateFormat, TimeFormat and LeadingZero from the profile.
  CDateTimeFormat();
  virtual ~CDateTimeFormat() = default;

  std::string FormatDate() const;
  std::string FormatTime() const;
  // Read a date (a time of day) at the cursor; 0 on success, 1 when the text is not valid.
  int Parse(const char** cursor);
  int ParseTime(const char** cursor);

  std::int32_t DateFormat = 0;  // 0 m/d/y, 1 d/m/y, 2 y/m/d
  std::int32_t TimeFormat = 0;  // 0 "AM"/"PM", 1 "A"/"P", 2 24-hour clock
  std::int32_t LeadingZero = 0;
  std::int64_t time = 0;  // seconds since 1970
};
