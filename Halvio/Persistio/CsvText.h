// The table files' CSV fields, written and read through the foundation's field functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace persistio {

// Appends one field: quoted when it holds the separator, the quote, a carriage return or a
// line feed, with quotes doubled inside.
void AppendField(std::string& out, std::string_view text, char quote, char sep);

// Reads one field at the cursor (no trimming) and advances the cursor past it; the cursor
// points into a NUL-terminated text.
void ReadField(std::string& out, const char*& cursor, char quote, char sep);

// Reads the lines of a text file (CR LF or LF ends a line, line ends removed); false when the
// file cannot be read.
bool ReadTextLines(const std::string& path, std::vector<std::string>& lines);

// Splits a line into CSV fields (a trailing separator gives a last empty field).
std::vector<std::string> SplitFields(const std::string& line, char quote, char sep);

}  // namespace persistio
