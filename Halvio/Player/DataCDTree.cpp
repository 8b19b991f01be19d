/*
 * Turns a data CD's flat file list into nested folder rows with file rows inside them. Consecutive
 * files of one folder form a run; when the folder changes, or the list ends, the run is sorted,
 * its rows are appended and its folder row gets a track count and play time. The list's order
 * therefore decides the order of the folders, and a folder met again after an unrelated one gets a
 * second row. File indexes go into the order vector in the same step as their rows.
 */
#include "Halvio/Player/DataCDTree.h"

#include <algorithm>

#include "Argv.h"
#include "Halvio/Library/LibraryHost.h"
#include "Halvio/Persistio/TextFormat.h"
#include "Halvio/Player/PlaylistEdits.h"

namespace playlists {

namespace {

// Splits the folder part of a path below root: "/cd/Rock/a.mp3" with root "/cd/" gives {"Rock"}.
// The file name is left out because only pieces that end in a slash are kept, and doubled slashes
// add no empty piece.
std::vector<std::string> FolderComponents(const std::string& path, const std::string& root) {
  std::string rest = path;
  std::string base = root;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // The slash test after the prefix keeps "/cd2/x.mp3" from counting as a file below "/cd".
  if (!base.empty() && rest.size() > base.size() && rest.compare(0, base.size(), base) == 0 &&
      (rest[base.size()] == '/' || base == "/"))
    rest.erase(0, base == "/" ? 1 : base.size() + 1);
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t slash; (slash = rest.find('/', start)) != std::string::npos; start = slash + 1)
    if (slash > start) parts.push_back(rest.substr(start, slash - start));
  return parts;
}

bool SameNoCase(const std::string& a, const std::string& b) { return StrCmpNoCase(a.c_str(), b.c_str()) == 0; }

}  // namespace

std::string DataCDFileText(const MediaInfo& file) {
  std::string title = file.title;
  if (title.empty() || StrNCmpNoCase(title.c_str(), "Track ", 6) == 0) title = FileTitle(file.fileName);
  const std::string length = LibraryHost().FormatPlayTime(file.duration);
  if (file.trackNumber)
    return title + "    (Track " + persistio::Dec(file.trackNumber) + " - " + length + ")";
  return title + "    (" + length + ")";
}

DataCDTree BuildDataCDTree(const std::vector<MediaInfo>& files, const std::string& root) {
  DataCDTree tree;
  // The open folder rows, outermost first, as paths of child indexes from the roots (the
  // vectors grow while rows are added, so no pointers are kept).
  std::vector<std::string> openNames;
  std::vector<std::size_t> openPath;
  struct Member {
    std::string key;
    int index;
  };
  std::vector<Member> run;
  bool runOpen = false;

  // Depth must be at least 1. The reference holds only until a row is added to a vector along its
  // path, so it is fetched anew for each use.
  auto rowAt = [&](std::size_t depth) -> DataCDRow& {
    DataCDRow* row = &tree.roots[openPath[0]];
    for (std::size_t d = 1; d < depth; ++d) row = &row->children[openPath[d]];
    return *row;
  };
  auto childrenOf = [&](std::size_t depth) -> std::vector<DataCDRow>& {
    return depth == 0 ? tree.roots : rowAt(depth).children;
  };
  auto closeRun = [&]() {
    if (!runOpen) return;
    runOpen = false;
    // Stable, so files with equal track numbers keep their order in the list.
    std::stable_sort(run.begin(), run.end(),
                     [](const Member& a, const Member& b) { return StrCmpNoCase(a.key.c_str(), b.key.c_str()) < 0; });
    std::vector<DataCDRow>& into = childrenOf(openPath.size());
    int seconds = 0;
    for (const Member& m : run) {
      DataCDRow row;
      row.fileIndex = m.index;
      row.text = DataCDFileText(files[static_cast<std::size_t>(m.index)]);
      into.push_back(std::move(row));
      tree.order.push_back(m.index);
      seconds += files[static_cast<std::size_t>(m.index)].duration;
    }
    // Files directly in the root have no folder row to label. A folder that only holds other
    // folders keeps its bare name.
    if (!openPath.empty())
      rowAt(openPath.size()).text = openNames.back() + "    (" + persistio::Dec(static_cast<long long>(run.size())) +
                                    " tracks, " + LibraryHost().FormatPlayTime(seconds) + ")";
    run.clear();
  };

  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::vector<std::string> parts = FolderComponents(files[i].fileName, root);
    bool sameFolder = runOpen && parts.size() == openNames.size();
    for (std::size_t d = 0; sameFolder && d < parts.size(); ++d) sameFolder = SameNoCase(parts[d], openNames[d]);
    if (!sameFolder) {
      closeRun();
      // Folders shared with the open path keep their rows: going from A/B to A/C gives shared 1,
      // so A stays open and only C is added.
      std::size_t shared = 0;
      while (shared < parts.size() && shared < openNames.size() && SameNoCase(parts[shared], openNames[shared])) ++shared;
      // A run that closed at this very folder level reopens it as a new row.
      if (shared == parts.size() && shared == openNames.size() && shared > 0) --shared;
      openNames.resize(shared);
      openPath.resize(shared);
      for (std::size_t d = shared; d < parts.size(); ++d) {
        std::vector<DataCDRow>& into = childrenOf(d);
        DataCDRow folder;
        folder.text = parts[d];
        into.push_back(std::move(folder));
        openPath.push_back(into.size() - 1);
        openNames.push_back(parts[d]);
      }
      runOpen = true;
    }
    const int number = files[i].trackNumber;
    // The key sorts as text: track 3 gives 768, "0300", and an unnumbered file at index 10 gives
    // "000a", so it comes before the numbered ones. Four digits cover track numbers up to 255.
    run.push_back({persistio::Hex(static_cast<std::uint32_t>(number ? number * 256 : static_cast<int>(i)), 4),
                   static_cast<int>(i)});
  }
  // No folder change follows the last file, so its run is closed here.
  closeRun();
  return tree;
}

}  // namespace playlists
