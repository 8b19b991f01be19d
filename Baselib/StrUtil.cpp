/*
 * Compares, searches and folds UTF-8 text without regard to case, and formats printf-style text
 * into a string. Comparison and key building share Next to decode and Fold to lower one character,
 * so two texts that compare equal also get equal keys. Runs of ASCII take a shorter path with the
 * same result. Lengths and limits count bytes, not characters.
 */
#include "StrUtil.h"

#include "StrFold.h"
#include "platform/core/Text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// Decodes one UTF-8 character at p (bounded by end); malformed bytes read as themselves.
char32_t Next(const unsigned char*& p, const unsigned char* end) {
  unsigned c = *p++;
  if (c < 0x80) return c;
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  // A stray continuation byte or a character cut off by end maps into the surrogate range, which
  // well-formed UTF-8 never yields: 0xE9 alone becomes 0xDCE9. Only that one byte is consumed, so
  // decoding resumes at the next.
  if (extra == 0 || end - p < extra) return 0xDC00 + c;
  // The mask keeps the lead byte's payload bits. For C3 89, extra is 1, the mask 0x1F leaves 3,
  // and the loop gives 3 * 64 + 9 = 0xC9.
  char32_t cp = c & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0xDC00 + c;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  p += extra;
  return cp;
}

char32_t Fold(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0xC0) return c;
  if (c <= 0xDE) return c == 0xD7 ? c : c + 32;
  if (c >= 0x100 && c <= 0x137) return c | 1;
  // Here the capitals are the odd code points, so 0x139 becomes 0x13A; in the ranges using c | 1
  // they are the even ones, so 0x14A becomes 0x14B.
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? c + 1 : c;
  if (c >= 0x14A && c <= 0x177) return c | 1;
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c + 1 : c;
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

// Orders by folded code point and returns -1, 0 or 1. Null counts as empty text, and each side
// ends at its NUL or after n bytes, whichever comes first.
int Compare(const char* a, const char* b, std::size_t n) {
  if (!a) a = "";
  if (!b) b = "";
  auto pa = reinterpret_cast<const unsigned char*>(a);
  auto pb = reinterpret_cast<const unsigned char*>(b);
  const unsigned char* ea = pa + strnlen(a, n);
  const unsigned char* eb = pb + strnlen(b, n);
  while (pa < ea && pb < eb) {
    if (*pa < 0x80 && *pb < 0x80) {  // plain ASCII needs no decoding
      unsigned ca = *pa++, cb = *pb++;
      // The subtraction is unsigned, so characters below 'A' wrap to huge values and one test
      // covers both ends of the range.
      if (ca - 'A' < 26u) ca += 32;
      if (cb - 'A' < 26u) cb += 32;
      if (ca != cb) return ca < cb ? -1 : 1;
      continue;
    }
    char32_t ca = Fold(Next(pa, ea));
    char32_t cb = Fold(Next(pb, eb));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // One text is a prefix of the other here; the longer one sorts last.
  if (pa < ea) return 1;
  if (pb < eb) return -1;
  return 0;
}

// Appends a code point as UTF-8, whose byte order is the code points' order.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

// Appends to out without clearing it. Comparing two keys byte by byte gives the same order as
// Compare gives the texts.
void AppendFoldedKey(std::string& out, std::string_view text) {
  if (text.empty()) return;
  // Text after an embedded NUL is left out, just as Compare stops there.
  const std::size_t n = strnlen(text.data(), text.size());
  auto p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + n;
  // This is a starting size, not a bound: a malformed byte grows to three bytes in the key.
  out.reserve(out.size() + n);
  while (p < end) {
    // A run of ASCII goes in at once and is lowered where it lies.
    const unsigned char* run = p;
    while (p < end && *p < 0x80) ++p;
    if (p != run) {
      const std::size_t at = out.size();
      out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
      for (std::size_t i = at; i < out.size(); ++i)
        if (unsigned c = static_cast<unsigned char>(out[i]); c - 'A' < 26u) out[i] = static_cast<char>(c + 32);
      continue;
    }
    AppendUtf8(out, Fold(Next(p, end)));
  }
}

std::string FoldedKey(const char* text) {
  std::string out;
  if (!text) return out;
  const std::size_t n = std::strlen(text);
  out.reserve(n);
  AppendFoldedKey(out, std::string_view(text, n));
  return out;
}

int StrCmpNoCase(const char* a, const char* b) { return Compare(a, b, SIZE_MAX); }

std::string LowerAscii(std::string text) { return platform::LowerAscii(std::move(text)); }

int StrNCmpNoCase(const char* a, const char* b, std::size_t n) { return Compare(a, b, n); }

// Tries every byte position, so the cost grows with the product of both lengths. An empty part
// matches at the start of text; null on either side finds nothing.
const char* stristr(const char* text, const char* part) {
  if (!text || !part) return nullptr;
  std::size_t len = std::strlen(part);
  for (const char* p = text;; ++p) {
    // Compare over the part's byte length: case pairs we fold have equal UTF-8 lengths.
    if (strnlen(p, len) == len && StrNCmpNoCase(p, part, len) == 0) return p;
    if (!*p) return nullptr;
  }
}

std::string VFormat(const char* format, va_list args) {
  if (!format) return {};
  va_list copy;
  // Measuring consumes a va_list, so it runs on a copy and args stays fresh for the real
  // formatting.
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return {};
  // The extra byte takes the terminator vsnprintf writes; resize then drops it.
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<std::size_t>(n));
  return out;
}
