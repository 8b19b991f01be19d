// Numbers in the engine's command lines, read like atoi/atof but independent of the locale:
// leading blanks are skipped, the longest number at the start counts, anything else reads 0.
#pragma once

#include <charconv>
#include <string>

inline int TextToInt(const std::string& text) {
  const char* p = text.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '+') ++p;
  int value = 0;
  std::from_chars(p, text.c_str() + text.size(), value);
  return value;
}

inline double TextToDouble(const std::string& text) {
  const char* p = text.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '+') ++p;
  double value = 0.0;
  std::from_chars(p, text.c_str() + text.size(), value);
  return value;
}
