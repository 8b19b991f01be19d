// File types on the desktop: freedesktop application entries (.desktop files with their MIME
// types), the user's default applications (mimeapps.list) and the MIME type of an extension.
#pragma once

#include <string>
#include <vector>

namespace platform {

// $XDG_DATA_HOME (else ~/.local/share) and $XDG_CONFIG_HOME (else ~/.config).
std::string DataHomeDir();
std::string ConfigHomeDir();
// The user's music folder as user-dirs.dirs names it; empty when it names none (or the home).
std::string UserMusicDir();
// The music folder the programs use when the profile names none: UserMusicDir(), else ~/Music.
std::string DefaultMusicDir();
// The user's desktop folder: as user-dirs.dirs names it, else ~/Desktop.
std::string UserDesktopDir();
// Where the user's application entries live, and the user's mimeapps.list.
std::string ApplicationsDir();
std::string MimeAppsListPath();

// The MIME type the shared MIME database gives to files with this extension (".mp3" or
// "mp3"), for the few our programs claim also without the database; empty when unknown.
std::string MimeTypeForExtension(const std::string& extension);

// How a line of words is read: blanks outside double quotes separate words, a double quote
// opens or closes a quoted part (two of them make an empty word), and what the rules add.
struct QuotedWordRules {
  bool tabSeparates = false;          // tabs separate too
  bool doubledQuoteInQuotes = false;  // "" inside a quoted part is one quote
  bool backslashInQuotes = false;     // \x inside a quoted part is x
  bool doubledPercent = false;        // %% is one %
  bool endsAtLineBreak = false;       // the line ends at CR or LF
};
std::vector<std::string> SplitQuotedWords(const std::string& text, const QuotedWordRules& rules);

// Splits a command line the classic way: blanks and tabs separate, double quotes group (""
// inside a quoted part is one quote).
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// Desktop-entry string values: backslash, line breaks and tabs escaped; unescaping also
// takes "\s" for a blank.
std::string EscapeEntryValue(const std::string& value);
std::string UnescapeEntryValue(const std::string& value);
// One argument of an Exec value: "%" doubled, and quoted with the reserved characters escaped
// when it holds one (or always).
std::string QuoteExecArgument(const std::string& arg, bool always = false);
// A command as an Exec value (before the entry's own value escaping).
std::string FormatExecLine(const std::vector<std::string>& command, bool quoteAll = false);
// The arguments of an Exec value: quotes, escapes and doubled "%" undone.
std::vector<std::string> SplitExecLine(const std::string& exec);

struct DesktopEntry {
  std::string name;
  // The command; an argument "%1" or "%L" stands for the file to open.
  std::vector<std::string> command;
  std::string icon;
  std::vector<std::string> mimeTypes;
};

// The text of an application entry that opens files of the given types; hidden from menus.
std::string FormatDesktopEntry(const DesktopEntry& entry);
// The text of a menu entry that opens an address (Type=Link), for menu folders of their own.
std::string FormatLinkEntry(const std::string& name, const std::string& url);
// Writes (or replaces) <ApplicationsDir>/<desktopId>; false on failure.
bool WriteDesktopEntry(const std::string& desktopId, const DesktopEntry& entry);
bool RemoveDesktopEntry(const std::string& desktopId);
std::string DesktopEntryPath(const std::string& desktopId);

// The user's default application for a MIME type (a desktop id), empty when none is set.
std::string GetDefaultApplication(const std::string& mimeType);
// Sets it; an empty desktop id removes the user's entry (and a group or file left empty).
bool SetDefaultApplication(const std::string& mimeType, const std::string& desktopId);

}  // namespace platform
