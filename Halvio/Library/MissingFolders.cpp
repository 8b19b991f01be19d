#include "Halvio/Library/MissingFolders.h"

#include <sys/stat.h>

#include <cerrno>

namespace {

std::string_view FolderOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos || slash == 0 ? std::string_view() : path.substr(0, slash);
}

}  // namespace

bool CMissingFolders::FileThere(CTrackRecord& track) {
  const std::string_view folder = FolderOf(track.path.view());
  if (!folder.empty() && m_folders.find(folder) != m_folders.end()) {
    track.fileState = 0;
    return false;
  }
  if (track.RefreshFileState()) return true;
  if (!folder.empty()) {
    // Only a folder that is surely not there counts: one that cannot be read for now may hold
    // the next track.
    const std::string name(folder);
    struct stat st;
    if (::stat(name.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) m_folders.insert(name);
  }
  return false;
}
