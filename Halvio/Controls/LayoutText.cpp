/*
 * Turns layout texts into lines, lines into control rectangles, and rectangles back into a file.
 * Loading asks the resource first and goes to the Data folder only if that gave nothing. Writing
 * builds the list in memory through SetLayoutEntry, one line per id, and then saves it as a whole.
 */
#include "Halvio/Controls/LayoutText.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <strings.h>

#include "platform/ui/Wnd.h"

#include "Halvio/Controls/ControlsApp.h"
#include "platform/ui/Resources.h"

namespace {

constexpr size_t kLineBuffer = 256;  // a line is read into 256 bytes, NUL included

// A decimal number with optional blanks and sign, as a plain C conversion reads it.
const char* ReadInt(const char* p, const char* end, int* out) {
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  const char* start = p;
  // from_chars accepts a minus sign but no plus, so the plus is skipped by hand. A missing or
  // overflowing number gives null.
  if (p < end && (*p == '+')) ++p;
  auto [q, ec] = std::from_chars(p, end, *out);
  if (ec != std::errc() || q == start) return nullptr;
  return q;
}

}  // namespace

// Empty lines are kept, but a break at the very end adds none: "a\r\n\r\n" gives "a" and "".
std::vector<std::string> SplitLayoutLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t lf = text.find('\n', start);
    if (lf == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    size_t end = lf;
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = lf + 1;
  }
  return lines;
}

bool LoadLayoutFile(const std::string& path, std::vector<std::string>* lines) {
  lines->clear();
  auto text = ReadWholeFile(path);
  if (!text) return false;
  *lines = SplitLayoutLines(*text);
  return true;
}

std::string LayoutFilePath(const std::string& name) {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::path(ControlsApp()->m_programFolder) / "Data";
  std::filesystem::path full = std::filesystem::absolute(folder, ec);
  if (ec) full = folder;
  return (full.lexically_normal() / name).string();
}

bool LoadLayoutLines(UINT id, const std::string& name, std::vector<std::string>* lines) {
  lines->clear();
  if (id != 0) *lines = SplitLayoutLines(ControlsApp()->GetLayoutText(id));
  // The file is also tried when a resource was named but had no lines.
  if (lines->empty()) LoadLayoutFile(LayoutFilePath(name), lines);
  return !lines->empty();
}

// "0012=5,6,105,26" gives id 12 and the rectangle 5, 6, 105, 26. Text after the fourth number is
// ignored. The rectangle is written only once all four numbers are read, but the id may already
// have changed when the result is false.
bool ParseLayoutLine(const std::string& line, int* id, CRect* rect) {
  const std::string cut = line.substr(0, kLineBuffer - 1);
  const size_t eq = cut.find('=');
  if (eq == std::string::npos) return false;
  const char* p = cut.data();
  if (!ReadInt(p, p + eq, id)) return false;
  int v[4];
  const char* q = p + eq + 1;
  const char* end = p + cut.size();
  for (int i = 0; i < 4; ++i) {
    q = ReadInt(q, end, &v[i]);
    if (!q) return false;
    while (q < end && (*q == ' ' || *q == '\t')) ++q;
    if (i < 3) {
      if (q >= end || *q != ',') return false;
      ++q;
    }
  }
  *rect = CRect(v[0], v[1], v[2], v[3]);
  return true;
}

void SetLayoutEntry(std::vector<std::string>* lines, int id, const CRect& r) {
  char key[32];
  std::snprintf(key, sizeof key, "%04d", id);
  char buf[kLineBuffer];
  std::snprintf(buf, sizeof buf, "%s=%d,%d,%d,%d", key, static_cast<int>(r.left), static_cast<int>(r.top),
                static_cast<int>(r.right), static_cast<int>(r.bottom));
  const size_t keyLen = std::char_traits<char>::length(key);
  for (auto& line : *lines) {
    const size_t eq = line.find('=');
    const size_t len = eq == std::string::npos ? line.size() : eq;
    // Comparing the lengths first keeps key 0012 from matching a line that begins with 00123.
    if (len == keyLen && strncasecmp(line.c_str(), key, keyLen) == 0) {
      line = buf;
      return;
    }
  }
  lines->push_back(buf);
}

bool SaveLayoutFile(const std::string& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  text += "\r\n\r\n";
  return WriteFileAtomically(path, text);
}

// Children with the same id share one line, and the last one wins; for example, all controls with
// id -1 end up under "-001".
void WriteChildLayout(CWnd* dialog, const std::string& name, const std::function<CRect(CWnd*, CRect)>& place) {
  std::vector<std::string> lines;
  for (CWnd* child : dialog->GetChildren()) {
    CRect r;
    child->GetWindowRect(&r);
    SetLayoutEntry(&lines, child->GetDlgCtrlID(), place(child, r));
  }
  SaveLayoutFile(LayoutFilePath(name), lines);
}
