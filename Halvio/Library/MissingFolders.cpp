#include "Halvio/Library/MissingFolders.h"

#include <sys/stat.h>

#include <cerrno>

namespace {

std::string_view FolderOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos || slash == 0 ? std::string_view() : path.substr(0, slash);
}

// Only a folder that is surely not there counts: one that cannot be read for now may hold the
// next track.
bool SurelyGone(std::string_view folder) {
  const std::string name(folder);
  struct stat st;
  return ::stat(name.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace

bool CMissingFolders::KnownGone(std::string_view folder) {
  if (folder.empty()) return false;
  // Most often the track lies under the same gone folder as the one before it.
  if (!m_lastGone.empty() && folder.size() >= m_lastGone.size() && folder.compare(0, m_lastGone.size(), m_lastGone) == 0 &&
      (folder.size() == m_lastGone.size() || folder[m_lastGone.size()] == '/'))
    return true;
  if (m_folders.find(folder) != m_folders.end()) return true;
  // A folder inside one found gone is gone too (a whole disk, an artist's folder).
  for (std::string_view up = FolderOf(folder); !up.empty(); up = FolderOf(up))
    if (m_folders.find(up) != m_folders.end()) {
      m_folders.emplace(folder);
      m_lastGone = up;
      return true;
    }
  return false;
}

bool CMissingFolders::FileThere(CTrackRecord& track) {
  const std::string_view folder = FolderOf(track.path.view());
  if (KnownGone(folder)) {
    track.fileState = 0;
    return false;
  }
  if (track.RefreshFileState()) return true;
  // The folder and those above it that are gone as well, up to the first one there.
  for (std::string_view up = folder; !up.empty() && SurelyGone(up); up = FolderOf(up)) {
    m_folders.emplace(up);
    m_lastGone = up;
  }
  return false;
}
