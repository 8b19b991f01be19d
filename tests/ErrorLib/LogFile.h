// Reading Error.log in tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "tests/Baselib/TempDir.h"

// The bytes are taken from offset + 3 down to offset, so the lowest address ends up least
// significant. The unsigned char cast stops a byte of 0x80 or more from filling the upper bits.
// The four bytes must lie inside data.
inline std::uint32_t U32At(const std::string& data, std::size_t offset) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(data[offset + i]);
  return v;
}

struct LogRecord {
  std::uint32_t time = 0;
  std::int32_t line = 0;
  std::string file, text;
};

// Slot 1 starts at 12 + 256 = 268. A text that fills its field has no end byte, hence strnlen.
inline LogRecord RecordAt(const std::string& data, int slot) {
  std::size_t base = 12 + static_cast<std::size_t>(slot) * 256;
  LogRecord r;
  r.time = U32At(data, base);
  r.line = static_cast<std::int32_t>(U32At(data, base + 4));
  r.file = std::string(data.c_str() + base + 8, strnlen(data.c_str() + base + 8, 64));
  r.text = std::string(data.c_str() + base + 72, strnlen(data.c_str() + base + 72, 184));
  return r;
}

inline std::string Header(std::uint32_t magic, std::uint32_t count, std::uint32_t next) {
  std::string h(12, '\0');
  for (int i = 0; i < 4; ++i) {
    h[i] = static_cast<char>(magic >> (8 * i));
    h[4 + i] = static_cast<char>(count >> (8 * i));
    h[8 + i] = static_cast<char>(next >> (8 * i));
  }
  return h;
}
