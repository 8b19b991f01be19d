/*
 * Writes and reads the freedesktop texts that tie programs to file types: entry values, Exec
 * lines, application and link entries, and the default applications list. Exec text passes through
 * two layers, argument quoting and then value escaping, and must be undone in the reverse order.
 * One word splitter, steered by rules, serves both Exec values and classic command lines. Paths
 * are worked out from the environment on each call, and changes to the defaults list are made by
 * editing its lines and replacing the whole file, so unrelated groups and comments stay.
 */
#include "platform/shell/Desktop.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/core/Folders.h"
#include "platform/os/FileLock.h"
#include "platform/core/Text.h"

namespace platform {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string Home() {
  std::string h = Env("HOME");
  return h.empty() ? "/tmp" : h;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

bool IsGroup(const std::string& line) { return !line.empty() && line[0] == '['; }

// Control characters become blanks, so a name or address keeps to a single line without visible
// escapes.
std::string OneLine(const std::string& s) {
  std::string out;
  for (char c : s) out += (static_cast<unsigned char>(c) < 0x20) ? ' ' : c;
  return out;
}

}  // namespace

std::string EscapeEntryValue(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

std::string UnescapeEntryValue(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and is kept as it stands.
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char n = s[++i];
    // An unknown escape yields the character itself, which is also how a doubled backslash becomes
    // one.
    out += n == 'n' ? '\n' : n == 'r' ? '\r' : n == 't' ? '\t' : n == 's' ? ' ' : n;
  }
  return out;
}

std::string QuoteExecArgument(const std::string& arg, bool always) {
  std::string escaped;
  for (char c : arg) escaped += c == '%' ? std::string("%%") : std::string(1, c);
  // An empty argument has to be quoted, or it would vanish between the blanks of the line.
  if (!always && !escaped.empty() && escaped.find_first_of(" \t\n\"'\\><~|&;$*?#()`=") == std::string::npos) return escaped;
  std::string out = "\"";
  // The percent signs are already doubled here: 5% $x comes out as "5%% \$x", with the quotes.
  for (char c : escaped) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string FormatExecLine(const std::vector<std::string>& command, bool quoteAll) {
  std::string exec;
  for (const auto& a : command) exec += (exec.empty() ? "" : " ") + QuoteExecArgument(a, quoteAll);
  return exec;
}

std::vector<std::string> SplitQuotedWords(const std::string& text, const QuotedWordRules& rules) {
  std::vector<std::string> words;
  std::string cur;
  // `any` tells an empty quoted word from no word at all: a "" b gives three words, while two
  // blanks between a and b still give two.
  bool quoted = false, any = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool hasNext = i + 1 < text.size();
    if (rules.endsAtLineBreak && (c == '\r' || c == '\n')) break;
    // Tested before the quote state matters, so a doubled percent sign shrinks to one inside
    // quotes and outside alike.
    if (rules.doubledPercent && c == '%' && hasNext && text[i + 1] == '%') {
      cur += '%';
      ++i;
      any = true;
    } else if (rules.backslashInQuotes && quoted && c == '\\' && hasNext) {
      // The next character is taken unseen, so an escaped quote does not close the quoted part.
      cur += text[++i];
    } else if (c == '"') {
      // With this rule "a""b" is the one word a"b; without it the two quotes close and reopen the
      // part, giving ab.
      if (rules.doubledQuoteInQuotes && quoted && hasNext && text[i + 1] == '"') {
        cur += '"';
        ++i;
      } else {
        quoted = !quoted;
      }
      any = true;
    } else if (!quoted && (c == ' ' || (rules.tabSeparates && c == '\t'))) {
      if (any) words.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur += c;
      any = true;
    }
  }
  if (any) words.push_back(cur);
  return words;
}

std::vector<std::string> SplitExecLine(const std::string& exec) {
  return SplitQuotedWords(exec, {.tabSeparates = true, .backslashInQuotes = true, .doubledPercent = true});
}

std::string DataHomeDir() {
  std::string d = Env("XDG_DATA_HOME");
  // A relative path in the variable is ignored just like an unset one.
  return d.empty() || d[0] != '/' ? Home() + "/.local/share" : d;
}

std::string ConfigHomeDir() {
  std::string d = Env("XDG_CONFIG_HOME");
  return d.empty() || d[0] != '/' ? Home() + "/.config" : d;
}

namespace {

// A folder user-dirs.dirs names by `key` ("XDG_MUSIC_DIR"); empty when it names none (or the home).
std::string UserDir(const std::string& key) {
  std::ifstream dirs(ConfigHomeDir() + "/user-dirs.dirs");
  const std::string prefix = key + "=";
  for (std::string line; std::getline(dirs, line);) {
    if (line.rfind(prefix, 0) != 0) continue;
    std::string v = line.substr(prefix.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // The five characters of $HOME are replaced, so "$HOME/Music" with the home /home/u becomes
    // /home/u/Music.
    if (v.rfind("$HOME", 0) == 0) v = Home() + v.substr(5);
    // A line that gives a relative path or the home itself does not end the search; a later line
    // with the same key may still serve.
    if (!v.empty() && v[0] == '/' && v != Home() && v != Home() + "/") return v;
  }
  return {};
}

}  // namespace

std::string UserMusicDir() { return UserDir("XDG_MUSIC_DIR"); }

std::string UserDesktopDir() {
  const std::string desktop = UserDir("XDG_DESKTOP_DIR");
  return desktop.empty() ? Home() + "/Desktop" : desktop;
}

std::string DefaultMusicDir() {
  const std::string music = UserMusicDir();
  return music.empty() ? Home() + "/Music" : music;
}

std::string ApplicationsDir() { return DataHomeDir() + "/applications"; }

std::string MimeAppsListPath() { return ConfigHomeDir() + "/mimeapps.list"; }

std::string DesktopEntryPath(const std::string& desktopId) { return ApplicationsDir() + "/" + desktopId; }

std::string MimeTypeForExtension(const std::string& extension) {
  std::string ext = LowerAscii(extension.empty() || extension[0] != '.' ? extension : extension.substr(1));
  if (ext.empty() || ext.find('/') != std::string::npos) return {};
  // The user's own folder comes first, which matters below when two patterns have equal weight.
  std::vector<std::string> dirs{DataHomeDir()};
  std::string sys = Env("XDG_DATA_DIRS");
  if (sys.empty()) sys = "/usr/local/share:/usr/share";
  std::stringstream ss(sys);
  for (std::string d; std::getline(ss, d, ':');)
    if (!d.empty()) dirs.push_back(d);
  std::string best;
  int bestWeight = -1;
  for (const auto& d : dirs) {
    std::ifstream globs(d + "/mime/globs2");
    for (std::string line; std::getline(globs, line);) {
      if (line.empty() || line[0] == '#') continue;
      // A line reads weight:type:pattern. For 50:audio/mpeg:*.mp3 the colons are at 2 and 13, so
      // the type is the ten characters between them. Without a first colon the second search
      // starts past the end and finds nothing either.
      auto c1 = line.find(':'), c2 = line.find(':', c1 == std::string::npos ? c1 : c1 + 1);
      if (c1 == std::string::npos || c2 == std::string::npos) continue;
      std::string pattern = line.substr(c2 + 1);
      // Drops further fields after the pattern.
      pattern = pattern.substr(0, pattern.find(':'));
      if (LowerAscii(pattern) != "*." + ext) continue;
      int weight = std::atoi(line.substr(0, c1).c_str());
      // Strictly greater, so on equal weights the earlier folder and the earlier line win.
      if (weight > bestWeight) {
        bestWeight = weight;
        best = line.substr(c1 + 1, c2 - c1 - 1);
      }
    }
  }
  if (!best.empty()) return best;
  static const std::pair<const char*, const char*> known[] = {
      {"mp3", "audio/mpeg"}, {"wav", "audio/x-wav"}, {"m3u", "audio/x-mpegurl"}};
  for (const auto& [e, mime] : known)
    if (ext == e) return mime;
  return {};
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  return SplitQuotedWords(commandLine, {.tabSeparates = true, .doubledQuoteInQuotes = true});
}

std::string FormatDesktopEntry(const DesktopEntry& entry) {
  std::string exec;
  bool hasFile = false;
  // The file code must bypass the quoting, which would double its percent sign and turn it into
  // plain text.
  for (const auto& a : entry.command) {
    // A file argument in the classic forms is the entry's own file code.
    std::string arg = a == "%1" || a == "%L" || a == "%l" ? std::string("%f") : QuoteExecArgument(a);
    hasFile = hasFile || arg == "%f";
    exec += (exec.empty() ? "" : " ") + arg;
  }
  // A command that names no file place gets one at the end, so that the opened file reaches the
  // program.
  if (!hasFile) exec += " %f";
  std::string text = "[Desktop Entry]\nType=Application\n";
  text += "Name=" + EscapeEntryValue(OneLine(entry.name)) + "\n";
  text += "Exec=" + EscapeEntryValue(exec) + "\n";
  if (!entry.icon.empty()) text += "Icon=" + EscapeEntryValue(OneLine(entry.icon)) + "\n";
  text += "MimeType=";
  for (const auto& m : entry.mimeTypes) text += m + ";";
  text += "\nNoDisplay=true\nTerminal=false\n";
  return text;
}

std::string FormatLinkEntry(const std::string& name, const std::string& url) {
  return "[Desktop Entry]\nType=Link\nName=" + EscapeEntryValue(OneLine(name)) + "\nURL=" + EscapeEntryValue(OneLine(url)) + "\n";
}

bool WriteDesktopEntry(const std::string& desktopId, const DesktopEntry& entry) {
  if (!MakeDirs(ApplicationsDir(), 0755)) return false;
  return ReplaceFileAtomically(DesktopEntryPath(desktopId), FormatDesktopEntry(entry), 0644);
}

bool RemoveDesktopEntry(const std::string& desktopId) {
  // A file that is already missing counts as removed.
  return unlink(DesktopEntryPath(desktopId).c_str()) == 0 || errno == ENOENT;
}

std::string GetDefaultApplication(const std::string& mimeType) {
  std::string path = MimeAppsListPath();
  FileLock lock(path, false);
  std::string text;
  if (!ReadWholeFile(path, text)) return {};
  bool inDefaults = false;
  for (const auto& line : SplitLines(text)) {
    if (IsGroup(line)) {
      inDefaults = line == "[Default Applications]";
      continue;
    }
    // The equals sign is part of the comparison, so a type that is only the beginning of a longer
    // one does not match.
    if (!inDefaults || line.compare(0, mimeType.size() + 1, mimeType + "=") != 0) continue;
    std::string value = line.substr(mimeType.size() + 1);
    // The value may list several ids; a.desktop;b.desktop; yields a.desktop.
    return value.substr(0, value.find(';'));
  }
  return {};
}

bool SetDefaultApplication(const std::string& mimeType, const std::string& desktopId) {
  if (mimeType.empty()) return false;
  std::string path = MimeAppsListPath();
  if (!MakeDirs(ConfigHomeDir(), 0700)) return false;
  // Taken before the read and held until the function returns, so that reading, editing and
  // replacing the list lie under one lock.
  FileLock lock(path, true);
  std::string text;
  ReadWholeFile(path, text);
  std::vector<std::string> lines = SplitLines(text);
  std::string key = mimeType + "=";
  // Line indexes, -1 for none. Only the first defaults group counts: its lines run from group + 1
  // up to but not including groupEnd, and `found` lies among them.
  int group = -1, groupEnd = -1, found = -1;
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    if (IsGroup(lines[i])) {
      if (group >= 0 && groupEnd < 0) groupEnd = i;
      if (lines[i] == "[Default Applications]" && group < 0) group = i;
      continue;
    }
    if (group >= 0 && groupEnd < 0 && lines[i].compare(0, key.size(), key) == 0 && found < 0) found = i;
  }
  // No other group follows, so this one reaches to the end of the file.
  if (group >= 0 && groupEnd < 0) groupEnd = static_cast<int>(lines.size());
  if (desktopId.empty()) {
    if (found < 0) return true;
    lines.erase(lines.begin() + found);
    // The erased line lay inside the group, so its end moves up by one while its header stays put.
    --groupEnd;
    bool empty = true;
    for (int i = group + 1; i < groupEnd; ++i) empty = empty && lines[i].find_first_not_of(" \t") == std::string::npos;
    // Only blank lines are left in the group, so they go together with the header.
    if (empty) lines.erase(lines.begin() + group, lines.begin() + groupEnd);
    bool blank = std::all_of(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.find_first_not_of(" \t") == std::string::npos; });
    if (blank) return unlink(path.c_str()) == 0 || errno == ENOENT;
    return ReplaceFileAtomically(path, JoinLines(lines), 0644);
  }
  std::string entry = key + desktopId + ";";
  if (found >= 0) {
    // Replaces the whole line, including any further ids it listed.
    lines[found] = entry;
  } else if (group >= 0) {
    // The new line goes above the blank lines that close the group. With the header at 0, one
    // entry at 1, a blank at 2 and the next group at 3, it is inserted at 2.
    int at = groupEnd;
    while (at > group + 1 && lines[at - 1].find_first_not_of(" \t") == std::string::npos) --at;
    lines.insert(lines.begin() + at, entry);
  } else {
    lines.push_back("[Default Applications]");
    lines.push_back(entry);
  }
  return ReplaceFileAtomically(path, JoinLines(lines), 0644);
}

}  // namespace platform
