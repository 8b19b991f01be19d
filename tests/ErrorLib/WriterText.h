// The records the writer program logs, so the tests can tell what the dump must show.
#pragma once

#include <string>

inline std::string WriterText(const std::string& tag, int i) {
  static const char* const suffix[] = {", with a comma", " \"quoted\"", "\r\nsecond line", ""};
  return tag + " " + std::to_string(i) + suffix[i % 4];
}

constexpr const char* kWriterSource = "/home/dev/Halvio/src/Radio.Link.Writer.cpp";
