/*
 * Holds the shell's decisions as functions of their arguments, without touching a window or the
 * disk. Command-line arguments are read as switches, packed into quoted lines for another instance
 * and split again, or weighed to choose the start source, drive and track. Sources and pages map
 * to each other, and a single table of controls against page columns answers both which controls a
 * page shows and which controls are governed at all. The remaining helpers read numbers out of
 * replies, file names and version text, each with a bound on what it accepts.
 */
#include "Halvio/Shell/ShellRules.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

#include "StrUtil.h"
#include "platform/shell/Desktop.h"
#include "platform/ui/Wnd.h"
#include "HalvioIds.h"

namespace shell {

namespace {

bool Is(const std::string& a, const char* b) { return StrCmpNoCase(a.c_str(), b) == 0; }

// Gives the part after the last dot in lower case: "/a/B.MP3" gives "mp3". A dot before the last
// slash belongs to a folder, so "/music.d/song" has no extension.
std::string Extension(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return LowerAscii(path.substr(dot + 1));
}

}  // namespace

// HandOverLines and ChooseStartSource use this to tell switches from files. A new switch has to be
// added both here and in ParseSwitches, or it would be handed over as a file.
bool IsSwitch(const std::string& a) {
  // Only the program's own switches: "/root-level.mp3" is a file like any other.
  for (const char* known : {"/Play", "/debug", "/setup", "/clean", "/uninstall", "/filt", "/Minimize"})
    if (Is(a, known)) return true;
  return false;
}

Switches ParseSwitches(const std::vector<std::string>& argv) {
  Switches s;
  // Starts at 1 because argv[0] is the program itself.
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    if (Is(a, "/Play")) {
      s.play = true;
      // Takes the next argument whatever it looks like and steps past it, so it is not read as a
      // switch as well.
      if (i + 1 < argv.size()) s.playArgument = argv[++i];
    } else if (Is(a, "/debug")) {
      s.debug = true;
    } else if (Is(a, "/setup")) {
      s.setup = true;
    } else if (Is(a, "/clean")) {
      s.clean = true;
    } else if (Is(a, "/uninstall")) {
      s.uninstall = true;
    } else if (Is(a, "/filt")) {
      s.filt = true;
    } else if (Is(a, "/Minimize") && i == 1) {
      // Counts only as the very first argument; elsewhere it sets nothing, though IsSwitch still
      // keeps it from being taken for a file.
      s.minimize = true;
    }
  }
  return s;
}

namespace {

// A path in double quotes, a quote inside it doubled; empty when the path cannot stand on one
// line of the file (a line break in it).
std::string QuotedPath(const std::string& path) {
  if (path.find_first_of("\r\n") != std::string::npos) return {};
  std::string out = "\"";
  for (char c : path) {
    // A path a"b becomes "a""b", which SplitHandOverLine turns back with its doubled-quote option.
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

// For the arguments a.mp3 /debug /Play b.mp3 c.mp3 the result is two lines, "a.mp3" and /Play
// "b.mp3": the switch is skipped and c.mp3 is never reached. A path that cannot be quoted is left
// out and the others still go.
std::string HandOverLines(const std::vector<std::string>& argv) {
  std::string out;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    if (Is(a, "/Play")) {
      // The file after /Play is played at once; nothing more of this instance is written.
      if (i + 1 < argv.size())
        if (const std::string q = QuotedPath(argv[i + 1]); !q.empty()) out += "/Play " + q + "\r\n";
      break;
    }
    if (a.empty() || IsSwitch(a)) continue;
    if (const std::string q = QuotedPath(a); !q.empty()) out += q + "\r\n";
  }
  return out;
}

std::vector<std::string> SplitHandOverLine(const std::string& line) {
  // The two options mirror what HandOverLines writes: quotes doubled inside quotes, and a line
  // break as the end of the line.
  return platform::SplitQuotedWords(line, {.doubledQuoteInQuotes = true, .endsAtLineBreak = true});
}

// Works on the text alone, so symbolic links are not resolved: "../b.mp3" on "/music/lists" gives
// "/music/b.mp3". Empty paths, absolute paths and URLs come back exactly as given, without
// normalising.
std::string MakeAbsolute(const std::string& path, const std::string& base) {
  if (path.empty() || path[0] == '/' || path.find("://") != std::string::npos) return path;
  return (std::filesystem::path(base) / path).lexically_normal().string();
}

// The inverse of SourceOfPage for the six known sources only. An unknown source falls to the FM
// page, whereas an unknown page falls to the AUX source.
int PageOfSource(int source) {
  switch (source) {
    case kSourceAux: return kPageAux;
    case kSourceFM: return kPageFM;
    case kSourceAM: return kPageAM;
    case kSourceCD: return kPageCD;
    case kSourceWeb: return kPageWeb;
    case kSourceFile: return kPageFiles;
    default: return kPageFM;
  }
}

int SourceOfPage(int page) {
  switch (page) {
    case kPageCD: return kSourceCD;
    case kPageAM: return kSourceAM;
    case kPageFM: return kSourceFM;
    case kPageFiles: return kSourceFile;
    case kPageWeb: return kSourceWeb;
    default: return kSourceAux;
  }
}

UINT ContextMenuOfPage(int page) {
  switch (page) {
    case kPageCD: return IDR_MENU_CD;
    case kPageAM:
    case kPageFM: return IDR_MENU_AMFM;
    case kPageFiles: return IDR_MENU_FILE;
    case kPageWeb: return IDR_MENU_WEB;
    default: return IDR_MENU_AUX;
  }
}

int CollapsedHeightOfPage(int page) { return page == kPageCD ? 159 : 185; }

int RememberedPresetFromReply(std::uint32_t reply) {
  if (!(reply & 0x100)) return 0;
  // Three bits give 0 to 7, but only 1 to 6 are presets: 0x103 gives 3, while 0x107 and 0x003 both
  // give 0, the latter because bit 0x100 is not set.
  const int preset = static_cast<int>(reply & 7);
  return preset >= 1 && preset <= 6 ? preset : 0;
}

// Returns a zero-based track: "Track07.cda" gives 6. A name without "track" directly followed by a
// digit gives -1, and so does track 0. Only the file name is searched, so a folder called "track1"
// does not count. Reading stops once the number reaches 1000, which keeps it from overflowing.
int CdaStartTrack(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string lower = LowerAscii(name);
  const auto at = lower.find("track");
  if (at == std::string::npos) return -1;
  std::size_t i = at + 5;
  if (i >= name.size() || !std::isdigit(static_cast<unsigned char>(name[i]))) return -1;
  int n = 0;
  while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])) && n < 1000) n = n * 10 + (name[i++] - '0');
  return n >= 1 ? n - 1 : -1;
}

std::string DriveOfCdPath(const std::string& path, const std::vector<std::string>& drives) {
  std::string node = path;
  if (node.rfind("cdda://", 0) == 0) node = "/dev/" + node.substr(7);
  for (const auto& d : drives) {
    if (d.empty()) continue;
    // The slash after the prefix is required, so that "/dev/sr10/Track01.cda" is not taken for the
    // drive "/dev/sr1".
    if (node == d || (node.size() > d.size() && node.compare(0, d.size(), d) == 0 && node[d.size()] == '/'))
      return d;
  }
  return {};
}

// Later steps override earlier ones: the radio's or last used source, then the setup switch, then
// the arguments in order, and /Play last.
StartChoice ChooseStartSource(const StartInputs& in) {
  StartChoice c;
  if (in.connected) {
    c.source = in.radioSource;
  } else {
    c.source = in.lastUsedSource;
    // Without a connection AUX, FM and AM give way to the music files, as does CD when there is no
    // drive; the web source is kept.
    if (c.source == kSourceAux || c.source == kSourceFM || c.source == kSourceAM ||
        (c.source == kSourceCD && !in.hasCDDrive))
      c.source = kSourceFile;
  }
  if (in.setupSwitch) c.source = kSourceFM;
  // The last recognised argument decides the source, but files gathered before it stay listed:
  // a.mp3 followed by Track02.cda, with the program as default CD player, gives the CD source and
  // start track 1 with a.mp3 still in playFiles.
  for (const auto& a : in.args) {
    if (a.empty() || IsSwitch(a)) continue;
    const std::string ext = Extension(a);
    if (ext == "mp3" || ext == "wav" || ext == "wma") {
      c.source = kSourceFile;
      c.playFiles.push_back(a);
      c.playFilesPending = true;
    } else if (ext == "cda" && in.isDefaultCDPlayer) {
      const std::string drive = DriveOfCdPath(a, in.drives);
      // Set only for a known drive other than the selected one, so an untouched selectDrive means
      // no switch of drive.
      if (!drive.empty() && drive != in.selectedDrive) c.selectDrive = drive;
      c.source = kSourceCD;
      c.startTrack = CdaStartTrack(a);
    }
  }
  if (in.playSwitch) {
    c.source = kSourceCD;
    const std::string drive = DriveOfCdPath(in.playArgument, in.drives);
    if (!drive.empty() && drive != in.selectedDrive) c.selectDrive = drive;
  }
  return c;
}

namespace {

// Columns: CD with an audio disc, CD with a data disc, AM/FM, web, music files, music files on
// the Playlists view, AUX. S shown, h hidden, - left as it is.
struct Row {
  // An id belongs in one row only, because PageShows stops at the first row that contains it.
  std::vector<UINT> ids;
  // Needs exactly seven characters, one for each index Column can return.
  const char* cols;
};

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {{IDC_PRESET1, IDC_PRESET2, IDC_PRESET3, IDC_PRESET4, IDC_PRESET5, IDC_PRESET6}, "hhSSSSh"},
      {{IDC_PREVIOUS, IDC_NEXT}, "SShhSSh"},
      {{IDC_REWIND, IDC_FAST_FORWARD}, "SShhSSh"},
      {{IDC_SEEK_DOWN, IDC_SEEK_UP}, "hhShhhh"},
      {{IDC_TUNE_DOWN, IDC_TUNE_UP}, "hhSShhh"},
      {{IDC_WEB_PLAY, IDC_WEB_STOP}, "hhhShhh"},
      {{IDC_PLAY_PAUSE, IDC_STOP, IDC_PLAY_MODE}, "SShhSSh"},
      {{IDC_EJECT}, "SShhhhh"},
      {{IDC_TRACK_LIST}, "Shhhhhh"},
      {{IDC_DATA_CD_TREE}, "hShhhhh"},
      {{IDC_STATION_LIST}, "hhShhhh"},
      {{IDC_WEB_LIST}, "hhhShhh"},
      {{IDC_FINDER_LIST}, "hhhhShh"},
      {{IDC_PLAYLIST_TREE}, "hhhhhSh"},
      {{IDC_VIEW_PLAYLISTS, IDC_VIEW_TYPES, IDC_VIEW_ARTISTS, IDC_VIEW_COMPOSERS, IDC_VIEW_ALBUMS, IDC_VIEW_TRACKS, IDC_VIEW_PLAYING_NOW, IDC_VIEWS_LABEL, IDC_EDIT_PLAYLISTS}, "hhhhSSh"},
      {{IDC_SEARCH_LABEL, IDC_SEARCH, IDC_SHOW_ALL}, "hhSSShh"},
      // The finder legend says what the list shows (the search box beside it narrows that).
      {{IDC_FINDER_LEGEND}, "hhhhShh"},
      {{IDC_STATION_INFO_LINK}, "hhSShhh"},
      {{IDC_EDIT_STATION, IDC_DELETE_STATION}, "hhSShhh"},
      {{IDC_DELETE_ITEM}, "hhhhSSh"},
      {{IDC_SET_PRESET}, "hhSSSSh"},
      {{IDC_PLAY_SELECTION}, "--SSSSh"},
      {{IDC_RECORD_CD, IDC_GET_TRACK_INFO}, "Shhhhhh"},
      {{IDC_UNCHECK_ALL}, "ShSShhh"},
      {{IDC_TYPE_LABEL, IDC_ARTIST_LABEL, IDC_COMPOSER_LABEL, IDC_ALBUM_LABEL, IDC_TYPE_EDIT, IDC_ARTIST_EDIT, IDC_COMPOSER_EDIT, IDC_ALBUM_EDIT}, "Shhhhhh"},
      {{IDC_ELAPSED_TIME, IDC_TRACK_COUNTER, IDC_TOTAL_TIME}, "SShhSSh"},
      {{IDC_ALBUM_TOTAL}, "SShSSSh"},
      {{IDC_POSITION_SLIDER}, "hhhhhhh"},
  };
  return rows;
}

// Gives the index into Row::cols, so its numbers must follow the order of the columns there.
// dataCD matters only on the CD page and playlistsView only on the files page; an unknown page
// uses the AUX column.
int Column(const PageView& v) {
  switch (v.page) {
    case kPageCD: return v.dataCD ? 1 : 0;
    case kPageAM:
    case kPageFM: return 2;
    case kPageWeb: return 3;
    case kPageFiles: return v.playlistsView ? 5 : 4;
    default: return 6;
  }
}

}  // namespace

// For IDC_UNCHECK_ALL with "ShSShhh", an audio disc gives Yes and a data disc No. A dash and an id
// that is in no row both give Leave, so the caller has to keep the control's present state.
Show PageShows(const PageView& view, UINT controlId) {
  const int col = Column(view);
  for (const auto& row : Rows()) {
    if (std::find(row.ids.begin(), row.ids.end(), controlId) == row.ids.end()) continue;
    const char c = row.cols[col];
    return c == 'S' ? Show::Yes : c == 'h' ? Show::No : Show::Leave;
  }
  return Show::Leave;
}

const std::vector<UINT>& PageControlIds() {
  // Built once from the same rows PageShows searches, so a control added to the table is covered
  // here without another change.
  static const std::vector<UINT> ids = [] {
    std::vector<UINT> all;
    for (const auto& row : Rows()) all.insert(all.end(), row.ids.begin(), row.ids.end());
    return all;
  }();
  return ids;
}

// Compares only the leading digits: "709b" is new, "708" is not, and text that starts with
// anything but a digit counts as 0. The bound on n stops a long run of digits before it can
// overflow.
bool IsNewFirmware(const std::string& configuration) {
  int n = 0;
  std::size_t i = 0;
  while (i < configuration.size() && std::isdigit(static_cast<unsigned char>(configuration[i])) && n < 100000)
    n = n * 10 + (configuration[i++] - '0');
  return n >= 709;
}

bool IsAutomationMessageAllowed(UINT message) {
  // Lists what is let through; a message not named here gets false, so a further one has to be
  // added explicitly.
  return message == WM_GETTEXT || message == WM_GETTEXTLENGTH || message == WM_SETTEXT || message == BM_CLICK ||
         message == BM_GETCHECK;
}

}  // namespace shell
