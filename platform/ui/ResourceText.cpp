/*
 * Parses line-based resource texts into maps of strings, menus, accelerators and cursors. The
 * readers cut the text into lines, break them into words with SplitResourceLine, and read ids and
 * commands with ParseResourceNumber. A line that cannot be used is skipped and reading goes on, so
 * one bad entry does not end the parse. Menus are read recursively over a shared line index;
 * accelerators keep a pointer to the table that is currently open.
 */
#include "platform/ui/ResourceText.h"

#include <charconv>
#include <sstream>

#include "platform/ui/Messages.h"

bool SplitResourceLine(const std::string& line, std::vector<std::string>* words) {
  words->clear();
  size_t i = 0;
  const size_t n = line.size();
  while (i < n) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') { ++i; continue; }
    // Only an unquoted # at the start of the first word makes a comment; a later one is ordinary
    // text.
    if (c == '#' && words->empty()) break;
    std::string w;
    if (c == '"') {
      ++i;
      bool closed = false;
      while (i < n) {
        char d = line[i++];
        if (d == '"') { closed = true; break; }
        if (d == '\\' && i < n) {
          const char e = line[i++];
          d = e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
        }
        w.push_back(d);
      }
      if (!closed) return false;
    } else {
      while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '\n') w.push_back(line[i++]);
    }
    words->push_back(std::move(w));
  }
  return true;
}

bool ParseResourceNumber(const std::string& word, long* out) {
  if (word.empty()) return false;
  const char* b = word.data();
  const char* e = b + word.size();
  bool neg = false;
  if (*b == '-') { neg = true; ++b; }
  int base = 10;
  // Needs something after the prefix: "0x1F" is read as 1F in base 16, giving 31, while a bare
  // "0x" stays decimal and fails at the x.
  if (e - b > 2 && b[0] == '0' && (b[1] == 'x' || b[1] == 'X')) { base = 16; b += 2; }
  long v = 0;
  auto [p, ec] = std::from_chars(b, e, v, base);
  if (ec != std::errc() || p != e) return false;
  *out = neg ? -v : v;
  return true;
}

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// Reads up to the matching "end" or the last line. The index is shared with the caller, so after a
// nested popup the outer block resumes just behind the inner "end".
void ParseMenuBlock(const std::vector<std::string>& lines, size_t* i, std::vector<MenuItemDef>* out) {
  std::vector<std::string> w;
  while (*i < lines.size()) {
    if (!SplitResourceLine(lines[(*i)++], &w) || w.empty()) continue;
    if (w[0] == "end") return;
    MenuItemDef def;
    if (w[0] == "separator") {
      def.kind = MenuItemDef::Separator;
    } else if (w[0] == "popup" && w.size() >= 2) {
      def.kind = MenuItemDef::Popup;
      def.text = w[1];
      ParseMenuBlock(lines, i, &def.children);
    } else if (w[0] == "item" && w.size() >= 3) {
      long cmd = 0;
      if (!ParseResourceNumber(w[1], &cmd)) continue;
      def.command = static_cast<UINT>(cmd);
      def.text = w[2];
    } else {
      continue;
    }
    out->push_back(std::move(def));
  }
}

}  // namespace

std::map<UINT, std::string> ParseStringTable(const std::string& text) {
  std::map<UINT, std::string> out;
  std::vector<std::string> w;
  for (const auto& line : Lines(text)) {
    long id = 0;
    if (SplitResourceLine(line, &w) && w.size() >= 2 && ParseResourceNumber(w[0], &id)) out[static_cast<UINT>(id)] = w[1];
  }
  return out;
}

std::map<UINT, std::vector<MenuItemDef>> ParseMenus(const std::string& text) {
  std::map<UINT, std::vector<MenuItemDef>> out;
  const auto lines = Lines(text);
  std::vector<std::string> w;
  // No step in the loop head: i moves past the header here and past the block in ParseMenuBlock.
  for (size_t i = 0; i < lines.size();) {
    if (!SplitResourceLine(lines[i++], &w) || w.size() < 2 || w[0] != "menu") continue;
    long id = 0;
    if (!ParseResourceNumber(w[1], &id)) continue;
    ParseMenuBlock(lines, &i, &out[static_cast<UINT>(id)]);
  }
  return out;
}

UINT VirtualKeyFromName(const std::string& name) {
  if (name.size() == 1) {
    const char c = name[0];
    if (c >= 'a' && c <= 'z') return static_cast<UINT>(c - 'a' + 'A');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<UINT>(c);
  }
  if (name.size() >= 2 && (name[0] == 'F' || name[0] == 'f')) {
    long n = 0;
    // "F5" gives n = 5 and so VK_F1 + 4; a lone "F" was already returned as a letter above.
    if (ParseResourceNumber(name.substr(1), &n) && n >= 1 && n <= 24) return VK_F1 + static_cast<UINT>(n - 1);
  }
  static const std::map<std::string, UINT> names = {
      {"Space", VK_SPACE}, {"Enter", VK_RETURN}, {"Return", VK_RETURN}, {"Escape", VK_ESCAPE},
      {"Esc", VK_ESCAPE}, {"Tab", VK_TAB}, {"Backspace", VK_BACK}, {"Delete", VK_DELETE},
      {"Del", VK_DELETE}, {"Insert", VK_INSERT}, {"Home", VK_HOME}, {"End", VK_END},
      {"PageUp", VK_PRIOR}, {"PageDown", VK_NEXT}, {"Left", VK_LEFT}, {"Right", VK_RIGHT},
      {"Up", VK_UP}, {"Down", VK_DOWN}, {"Plus", VK_ADD}, {"Minus", VK_SUBTRACT}};
  auto it = names.find(name);
  return it == names.end() ? 0 : it->second;
}

std::map<std::string, std::vector<AccelDef>> ParseAccelerators(const std::string& text) {
  std::map<std::string, std::vector<AccelDef>> out;
  std::vector<std::string> w;
  std::vector<AccelDef>* table = nullptr;
  for (const auto& line : Lines(text)) {
    if (!SplitResourceLine(line, &w) || w.empty()) continue;
    // Map elements stay put when others are inserted, so the pointer holds; a repeated name
    // continues its earlier table.
    if (w[0] == "accelerators" && w.size() >= 2) { table = &out[w[1]]; continue; }
    if (w[0] == "end") { table = nullptr; continue; }
    long cmd = 0;
    if (!table || w.size() < 2 || !ParseResourceNumber(w[1], &cmd)) continue;
    AccelDef a;
    a.command = static_cast<UINT>(cmd);
    std::string keys = w[0];
    size_t start = 0;
    while (true) {
      // For "Ctrl+Shift+A" start goes 0, 5, 11, setting ctrl and shift, and "A" is left as the
      // key.
      const size_t plus = keys.find('+', start);
      if (plus == std::string::npos || plus + 1 == keys.size()) break;
      const std::string mod = keys.substr(start, plus - start);
      if (mod == "Ctrl") a.ctrl = true;
      else if (mod == "Shift") a.shift = true;
      else if (mod == "Alt") a.alt = true;
      start = plus + 1;
    }
    a.vk = VirtualKeyFromName(keys.substr(start));
    if (a.vk) table->push_back(a);
  }
  return out;
}

std::map<UINT, std::string> ParseCursors(const std::string& text) {
  // The string reader takes the `id shape` lines and passes over `cursor id` lines, whose first
  // word is no number; the second pass adds those and replaces an equal id.
  std::map<UINT, std::string> out = ParseStringTable(text);
  std::vector<std::string> w;
  long id = 0;
  for (const auto& line : Lines(text))
    if (SplitResourceLine(line, &w) && w.size() >= 2 && w[0] == "cursor" && ParseResourceNumber(w[1], &id))
      out[static_cast<UINT>(id)] = "image";
  return out;
}
