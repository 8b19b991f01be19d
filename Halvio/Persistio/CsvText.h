// Fields of the table files: the foundation's CSV fields, kept exact for texts with line breaks.
#pragma once

#include <string>
#include <string_view>

namespace persistio {

// Whether a text must be quoted as a field: it holds the separator, the quote, a line break or
// a 0 byte. Every other text is written as it stands.
bool NeedsQuoting(std::string_view text, char quote, char sep);

// Appends one field. A text holding a carriage return or a line feed is quoted with both kept,
// so that it reads back unchanged; every other text is written by appendCSVField.
void AppendField(std::string& out, std::string_view text, char quote, char sep);

// Reads one field at the cursor (no trimming) and advances the cursor past it; the cursor
// points into a NUL-terminated text. Line breaks inside a quoted field read back as written.
void ReadField(std::string& out, const char*& cursor, char quote, char sep);

}  // namespace persistio
