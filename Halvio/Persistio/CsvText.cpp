#include "Halvio/Persistio/CsvText.h"

#include <cstdio>

namespace persistio {

void AppendField(std::string& out, std::string_view text, char quote, char sep) {
  bool needQuote = false;
  for (char c : text) {
    if (c == sep || c == quote || c == '\r' || c == '\n') {
      needQuote = true;
      break;
    }
  }
  if (!needQuote) {
    out.append(text);
    return;
  }
  out.push_back(quote);
  for (char c : text) {
    if (c == quote) out.push_back(quote);
    out.push_back(c);
  }
  out.push_back(quote);
}

void ReadField(std::string& out, const char*& cursor, char quote, char sep) {
  out.clear();
  const char* p = cursor;
  if (*p == quote) {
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
  } else {
    const char* start = p;
    while (*p && *p != sep) ++p;
    out.assign(start, p);
  }
  cursor = p;
}

bool ReadTextLines(const std::string& path, std::vector<std::string>& lines) {
  lines.clear();
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::string line;
  int c;
  bool any = false;
  while ((c = std::fgetc(f)) != EOF) {
    any = true;
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
      any = false;
    } else {
      line.push_back(static_cast<char>(c));
    }
  }
  if (any) lines.push_back(line);
  std::fclose(f);
  return true;
}

std::vector<std::string> SplitFields(const std::string& line, char quote, char sep) {
  std::vector<std::string> fields;
  const char* p = line.c_str();
  std::string field;
  for (;;) {
    ReadField(field, p, quote, sep);
    fields.push_back(field);
    if (*p == sep) {
      ++p;
      continue;
    }
    if (!*p) break;
  }
  return fields;
}

}  // namespace persistio
