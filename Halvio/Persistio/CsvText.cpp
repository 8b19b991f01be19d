#include "Halvio/Persistio/CsvText.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Argv.h"

namespace persistio {

bool NeedsQuoting(std::string_view text, char quote, char sep) {
  // One pass over the text (a table of 100,000 records is written field by field). Every byte
  // that needs a look is at most the largest of those five: letters and digits pass with one
  // comparison.
  const auto byte = [](char c) { return static_cast<unsigned char>(c); };
  const unsigned char top = std::max({byte(sep), byte(quote), byte('\r'), byte('\n')});
  for (char c : text)
    if (byte(c) <= top && (c == sep || c == quote || c == '\r' || c == '\n' || c == '\0')) return true;
  return false;
}

void AppendField(std::string& out, std::string_view text, char quote, char sep) {
  // Most fields need no quoting: they go in as they stand, without a copy.
  if (!NeedsQuoting(text, quote, sep)) {
    out.append(text);
    return;
  }
  if (text.find_first_of("\r\n") == std::string_view::npos) {
    appendCSVField(out, std::string(text).c_str(), quote, sep, FALSE);
    return;
  }
  // The foundation's writer drops carriage returns and its reader widens line feeds to CR LF;
  // table texts must come back byte for byte.
  out.push_back(quote);
  for (char c : text) {
    if (c == quote) out.push_back(quote);
    out.push_back(c);
  }
  out.push_back(quote);
}

void ReadField(std::string& out, const char*& cursor, char quote, char sep) {
  const char* p = cursor;
  if (!quote || *p != quote) {
    // A field not quoted is the bytes up to the separator or the end, as they stand (a line
    // feed in it, which the foundation's reader widens, is left to that reader).
    const char* end = p;
    while (*end && *end != sep && *end != '\n') ++end;
    if (*end != '\n') {
      out.assign(p, static_cast<std::size_t>(end - p));
      cursor = end;
      return;
    }
  }
  if (*p == quote && std::strpbrk(p, "\r\n")) {
    // A quoted field that may hold line breaks: decoded here so that they stay as written.
    out.clear();
    ++p;
    while (*p) {
      if (*p == quote) {
        if (p[1] == quote) {
          out.push_back(quote);
          p += 2;
          continue;
        }
        ++p;
        break;
      }
      out.push_back(*p++);
    }
    cursor = p;
    return;
  }
  std::size_t room = std::strlen(p) + 1;
  thread_local std::vector<char> buffer;
  if (buffer.size() < room) buffer.resize(room);
  parseCSVField(buffer.data(), static_cast<int>(room), cursor, quote, sep, FALSE);
  out.assign(buffer.data());
}

}  // namespace persistio
