// Locale-independent number texts for the table formats ("%d", "%02d", "%09x", "%.1f" ...).
#pragma once

#include <charconv>
#include <cstdint>
#include <string>

namespace persistio {

// A decimal number, padded on the left to width with pad ('0' pads after the sign).
inline std::string Dec(long long value, int width = 0, char pad = ' ') {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  std::string s(buf, end);
  if (static_cast<int>(s.size()) < width) {
    std::size_t fill = static_cast<std::size_t>(width) - s.size();
    if (pad == '0' && value < 0)
      s.insert(1, fill, '0');
    else
      s.insert(0, fill, pad);
  }
  return s;
}

// A play time: "m:ss", and "h:mm:ss" from `hoursFrom` seconds on.
inline std::string PlayTime(long long seconds, long long hoursFrom = 3600) {
  if (seconds < hoursFrom) return Dec(seconds / 60) + ":" + Dec(seconds % 60, 2, '0');
  return Dec(seconds / 3600) + ":" + Dec(seconds / 60 % 60, 2, '0') + ":" + Dec(seconds % 60, 2, '0');
}

// Lower-case hexadecimal, padded on the left to width with pad.
inline std::string Hex(std::uint32_t value, int width = 0, char pad = '0') {
  char buf[16];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, 16);
  (void)ec;
  std::string s(buf, end);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), pad);
  return s;
}

// Fixed-point text with the given decimals, zero-padded on the left to width ("%0W.Pf").
inline std::string Fixed(double value, int decimals, int width = 0) {
  char buf[512];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return {};
  std::string s(buf, end);
  if (static_cast<int>(s.size()) < width) {
    std::size_t fill = static_cast<std::size_t>(width) - s.size();
    s.insert(s[0] == '-' ? 1 : 0, fill, '0');
  }
  return s;
}

}  // namespace persistio
