// Text helpers shared by the whole program: the one case-insensitive compare of UTF-8 text.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

// Compares two UTF-8 texts ignoring case (ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic
// letters fold; everything else compares by code point). Null compares as an empty text.
// Independent of the locale. Returns <0, 0 or >0.
int StrCmpNoCase(const char* a, const char* b);

// As StrCmpNoCase over at most n bytes of each text (a character cut by n counts as ended).
int StrNCmpNoCase(const char* a, const char* b, std::size_t n);

// First occurrence of part in text ignoring case, or null; an empty part matches at the start.
const char* stristr(const char* text, const char* part);
inline char* stristr(char* text, const char* part) {
  return const_cast<char*>(stristr(static_cast<const char*>(text), part));
}

// The text with A-Z made a-z; every other byte (UTF-8 among them) stays. Independent of the
// locale: for keys that ignore case.
std::string LowerAscii(std::string text);

// printf-style formatting into a string of any length.
std::string VFormat(const char* format, va_list args);
