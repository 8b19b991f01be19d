// Numbers in the engine's command lines, read like atoi/atof but independent of the locale:
// leading blanks are skipped, the longest number at the start counts, anything else reads 0.
#pragma once

#include <charconv>
#include <string>

template <typename Number>
Number TextToNumber(const std::string& text) {
  const char* p = text.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '+') ++p;
  Number value{};
  std::from_chars(p, text.c_str() + text.size(), value);
  return value;
}

inline int TextToInt(const std::string& text) { return TextToNumber<int>(text); }
inline double TextToDouble(const std::string& text) { return TextToNumber<double>(text); }
