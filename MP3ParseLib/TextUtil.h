// Small text helpers of the tag code (ASCII case folding, as tags and names are compared).
#pragma once

#include <string>
#include <string_view>

bool EqualsNoCase(std::string_view a, std::string_view b);
bool ContainsNoCase(std::string_view haystack, std::string_view needle);
bool StartsWith(std::string_view text, std::string_view prefix);
std::string Trim(std::string_view text);
// Latin-1 <-> UTF-8; Latin1FromUtf8 fails when a character lies outside Latin-1.
std::string Utf8FromLatin1(std::string_view latin1);
bool Latin1FromUtf8(std::string_view utf8, std::string& out);
// UTF-8 <-> UTF-16; malformed sequences become U+FFFD. Utf8FromUtf16 stops at a 0 unit.
std::u16string Utf16FromUtf8(std::string_view s);
std::string Utf8FromUtf16(std::u16string_view s);
