// The operations on each track's music file: tag rewrite, move into the music folder, deletion.
#include "Halvio/Library/TrackFiles.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "AudioParseLib/MediaInfo.h"
#include "FilePath.h"
#include "Halvio/Library/Chains.h"
#include "Halvio/Library/LibraryHost.h"
#include "Halvio/Library/MusicFolder.h"
#include "Halvio/Library/MusicTables.h"
#include "Halvio/Persistio/TextFormat.h"
#include "MP3ParseLib/ID3Genres.h"
#include "MP3ParseLib/MediaTagInfo.h"
#include "StrUtil.h"

namespace library_files {

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file name without its extension.
std::string TitleOf(const std::string& path) {
  // The folder is cut off first, so a dot in it does not count: "/v1.2/song" gives "song". Only
  // the last dot ends the title: "a.b.mp3" gives "a.b".
  std::string name = NameOf(path);
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string ExtensionOf(const std::string& path) {
  std::string name = NameOf(path);
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

}  // namespace library_files

using namespace library_files;

namespace {

constexpr int kOtherGenre = 12;

// The path names a file (looked up as written: no patterns).
bool IsFile(const std::string& path, struct stat* out = nullptr) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  if (out) *out = st;
  return true;
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// The device of the path's nearest existing folder: where a file put there would live.
dev_t DeviceOf(std::string path) {
  struct stat st {};
  // Climbs until something exists. For "/music/Abba/Gold/x.mp3" with only "/music" there, the
  // fourth stat succeeds and gives its device. FolderOf maps "/" and "." to themselves, so the
  // loop has to stop there.
  while (::stat(path.c_str(), &st) != 0) {
    if (path == "/" || path == ".") return st.st_dev;
    path = FolderOf(path);
  }
  return st.st_dev;
}

// Renames without replacing a file that is already there.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Only these two errors can mean that the flag itself is unsupported. Any other, such as EEXIST
  // for a taken name or EXDEV for another file system, is the final answer.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a hard link fails on an existing name as well.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  // After the link both names lead to the same file. If the old name cannot be removed, the new
  // one is taken away again, so that a failed move does not leave the file under two names.
  return ::unlink(from.c_str()) == 0 || (::unlink(to.c_str()), false);
}

// Removes the folder and then its parents while they are empty, but only folders inside the
// music folder: never the music folder itself or anything outside it.
void RemoveEmptyFolders(std::string folder, std::string musicFolder) {
  // The test below compares text only, so ".." has to be resolved first: "/music/../home/x" would
  // otherwise pass as a folder inside "/music".
  folder = std::filesystem::path(folder).lexically_normal().string();
  musicFolder = std::filesystem::path(musicFolder).lexically_normal().string();
  while (musicFolder.size() > 1 && musicFolder.back() == '/') musicFolder.pop_back();
  if (musicFolder.empty() || musicFolder == "/" || musicFolder[0] != '/') return;
  const std::string inside = musicFolder + "/";
  // The trailing slash in inside keeps "/music2" from matching "/music". From "/music/Abba/Gold"
  // the loop goes to "/music/Abba" and then to "/music", which is shorter than "/music/" and ends
  // it.
  while (folder.size() > inside.size() && folder.compare(0, inside.size(), inside) == 0) {
    if (::rmdir(folder.c_str()) != 0) break;
    folder = FolderOf(folder);
  }
}

// The protection of a file: "read-only", "hidden", "system" or empty.
std::string ProtectionOf(const std::string& path, const struct stat& st) {
  FindRecord rec;
  DWORD attributes = FileExists(path.c_str(), &rec) ? rec.attributes : 0;
  // Read-only is tested first because UpdateTrackTag compares with exactly that word: a
  // write-protected dot file must report it rather than "hidden". The st passed in must come from
  // the same path.
  if ((st.st_mode & S_IWUSR) == 0 || (attributes & FILE_ATTRIBUTE_READONLY)) return "read-only";
  std::string name = NameOf(path);
  if (name.size() > 1 && name[0] == '.') return "hidden";
  if (!S_ISREG(st.st_mode)) return "system";
  return {};
}

}  // namespace

std::string CVelkMusicTables::MusicFolder() {
  std::string folder = StoredMusicFolder(LibraryHost());
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// ---- tag rewrite ----------------------------------------------------------------------------

int CVelkMusicTables::UpdateTrackTag(CTrackRecord* track) {
  // Returns 1 only when the tags were written. The earlier exits leave tagUpdatePending as it was,
  // so a waiting update is not lost by a missing or read-only file.
  if (!track) return 0;
  if (track->path.empty() && track->tagUpdatePending) {
    Trace("Track " + track->path + " not updated.\n");
    return 0;
  }
  if (StrCmpNoCase(ExtensionOf(track->path).c_str(), "MP3") != 0) {
    Trace("WAV Track " + track->path + " Cant be updated.\n");
    return 0;
  }
  struct stat st {};
  if (!IsFile(track->path, &st)) {
    Trace("File for track " + track->path + " does not exist.\n");
    return 0;
  }
  if (ProtectionOf(track->path, st) == "read-only") {
    Trace("Can't update read-only file '" + track->path + "'\n");
    return 0;
  }
  Trace("Updating ID3 info for track '" + track->title + "'\n");

  MediaTagInfo tag;
  tag.Clear();
  std::strncpy(tag.text, track->internetId().c_str(), sizeof tag.text - 1);
  tag.internetId = track->internetId().str();
  tag.cddbGenre = GetCategoryName(track->category);
  // A category that names no genre leaves the file's genre as it is, rather than "Other".
  if (!tag.cddbGenre.empty() && (FindID3GenreIndex(tag.cddbGenre.c_str()) != kOtherGenre ||
                                 StrCmpNoCase(tag.cddbGenre.c_str(), GetID3GenreName(kOtherGenre)) == 0))
    GetCanonicalGenreName(tag.genre, tag.cddbGenre.c_str());
  tag.artist = GetArtistName(track->artist);
  tag.composer = GetComposerName(track->composer);
  // Id 0 means no album and is not looked up. Without a record the three album fields stay as
  // Clear left them.
  if (CAlbumRecord* album = track->album ? m_albumTable.Find(track->album) : nullptr) {
    tag.album = album->name;
    tag.isrc = album->isrc;
    tag.id2 = album->uniqueId;
  }
  tag.title = track->title;
  if (track->number > 0) tag.trackNumber = persistio::Dec(track->number);
  if (tag.WriteTags(track->path.c_str()) == S_OK) {
    Trace("ID3 info for track '" + track->title + "' updated\n");
    track->tagUpdatePending = 0;
    return 1;
  }
  Trace("ID3 info for track '" + track->title + "' not updated\n");
  return 0;
}

// ---- move into the music folder -------------------------------------------------------------

int CVelkMusicTables::MoveTrackFileToMusicFolder(CTrackRecord* track, std::string* outPath) {
  if (!track || track->fileKey.empty() || StrNCmpNoCase(track->fileKey.c_str(), "Track ", 6) == 0)
    return 0;
  ILibraryHost& host = LibraryHost();
  CAlbumRecord* album = track->album ? m_albumTable.Find(track->album) : nullptr;
  std::string folder = MusicFolder();
  // The target is built from music folder, artist, album folder and key:
  // "/music/Abba/Gold/Waterloo.mp3" when the helpers leave the names unchanged. The artist is the
  // album's, not the track's, so the tracks of a mixed album share one folder.
  if (album && album->artist) {
    if (CArtistRecord* artist = m_artistTable.Find(album->artist)) {
      std::string legal = host.MakeLegalFileName(artist->name, 32);
      if (!legal.empty()) folder = Join(folder, SafePathComponent(legal));
    }
  }
  std::string albumFolder = album ? SafePathComponent(album->folder) : std::string();
  if (album) folder = Join(folder, albumFolder);
  std::string key = SafePathComponent(track->fileKey);
  bool hasFile = IsFile(track->path);
  // With no file on record "mp3" is assumed, so that a file already lying at the target can still
  // be found and taken.
  std::string ext = hasFile ? ExtensionOf(track->path) : "mp3";
  std::string name = ext.empty() ? key : key + "." + ext;
  std::string target = Join(folder, name);

  // An existing target is taken over for the track instead of being overwritten, provided it
  // parses as media. The result is 0 because nothing was moved; outPath tells the caller that a
  // file was taken.
  if (IsFile(target)) {
    MediaInfo info;
    if (info.parse(target.c_str())) {
      TakeFile(track, target, info);
      if (outPath) *outPath = target;
    }
    UpdateTrackTag(track);
    return 0;
  }
  if (!hasFile) return 0;

  track->RefreshFileState();
  std::string destination = target;
  // A rename cannot cross file systems. The target's folders may not exist yet, which is why
  // DeviceOf climbs to one that does.
  if (DeviceOf(track->path) != DeviceOf(target)) {
    // Another file system: the file stays on its own, beside its old album folder.
    std::string current = FolderOf(track->path);
    // One level above the file's folder: "/usb/Old/x.mp3" with album folder "Gold" and name
    // "y.mp3" goes to "/usb/Gold/y.mp3". No artist folder is added here.
    std::string base = current == "/" ? current : FolderOf(current);
    destination = Join(album ? Join(base, albumFolder) : base, name);
  }
  int moved = 0;
  // Only the names without extension are compared, ignoring case. A file that already bears its
  // key as its name is not moved, but UpdateTrackTag still runs for it.
  if (StrCmpNoCase(TitleOf(destination).c_str(), TitleOf(track->path).c_str()) != 0) {
    std::string oldPath = track->path;
    MakeDirectories(FolderOf(destination).c_str());
    if (RenameNoReplace(oldPath, destination)) {
      track->path = destination;
      // Set before UpdateTrackTag runs below: it clears the mark on success, and a failed write
      // leaves the update waiting.
      track->tagUpdatePending = 1;
      m_trackTable.SetDirty();
      ::rmdir(FolderOf(oldPath).c_str());
      if (outPath) *outPath = destination;
      moved = 1;
    } else {
      Trace("Can't move '" + oldPath + "' to '" + destination + "': " + std::strerror(errno) + "\n");
    }
  }
  UpdateTrackTag(track);
  return moved;
}

// ---- deletion -------------------------------------------------------------------------------

int CVelkMusicTables::DeleteTrackFile(CTrackRecord* track, int yesToAll, std::uint32_t* flags,
                                      ILibraryProgress* progress, int* counter) {
  if (!track || track->path.empty()) return 1;
  ILibraryHost& host = LibraryHost();
  struct stat st {};
  // Without flags or without kDeleteFiles the file is left on disk, yet the code after this block
  // still takes the path away from the track.
  if (flags && (*flags & kDeleteFiles) && IsFile(track->path, &st)) {
    std::string protection = ProtectionOf(track->path, st);
    bool go = true;
    if (!protection.empty() && !(*flags & kDeleteYesToAll)) {
      int answer = host.AskForDelete(track->path, "File Delete Warning", protection, "delete",
                                     yesToAll != 0, flags);
      // The answer is kept in the caller's flags, so the remaining tracks of the same run are no
      // longer asked about.
      if (answer == kAskYesToAll) *flags |= kDeleteYesToAll;
      go = answer == kAskYes || answer == kAskYesToAll;
    }
    if (go) {
      // 07777 keeps the permission bits and drops the file type bits that st_mode also carries.
      if (!protection.empty()) ::chmod(track->path.c_str(), (st.st_mode & 07777) | S_IWUSR);
      if (!host.RecycleFile(track->path)) Trace("Can't delete '" + track->path + "'\n");
      RemoveEmptyFolders(FolderOf(track->path), MusicFolder());
    }
  }
  // The host is told while track->path is still set; clearing it first would hide from it which
  // file the track had.
  host.OnTrackDeleted(track);
  track->path.clear();
  m_trackTable.SetDirty();

  int local = 0;
  // A caller deleting many tracks passes one counter through all calls, so progress runs on across
  // albums.
  int& count = counter ? *counter : local;
  if (progress) progress->SetText("Track: " + track->title);
  ++count;
  if (progress) progress->SetPos(count);
  if (count % 10 == 9) host.PumpMessages();
  return 1;
}

int CVelkMusicTables::DeleteAlbumFiles(CAlbumRecord* album, int yesToAll, std::uint32_t* flags,
                                       ILibraryProgress* progress, int* counter) {
  if (!album) return 0;
  int handled = 0;
  WalkChain(m_trackTable, album->firstTrack, &CTrackRecord::nextInAlbum, [&](CTrackRecord* t) {
    if (!t->HasFile()) return;
    DeleteTrackFile(t, yesToAll, flags, progress, counter);
    handled = 1;
  });
  // Tells whether a track with a path was met, not whether a file was removed from disk.
  return handled;
}

template <class R, class TrackNext, class AlbumNext>
int CVelkMusicTables::DeleteMemberFiles(R* record, TrackNext trackNext, AlbumNext albumNext,
                                        int yesToAll, std::uint32_t* flags,
                                        ILibraryProgress* progress, int* counter) {
  if (!record) return 0;
  int handled = 0;
  // The record's own tracks go first, then its albums. A track reached both ways has lost its path
  // after the first visit and is skipped on the second, so it is counted once.
  WalkChain(m_trackTable, record->firstTrack, trackNext, [&](CTrackRecord* t) {
    if (!t->HasFile()) return;
    DeleteTrackFile(t, yesToAll, flags, progress, counter);
    handled = 1;
  });
  WalkChain(m_albumTable, record->firstAlbum, albumNext, [&](CAlbumRecord* a) {
    handled |= DeleteAlbumFiles(a, 1, flags, progress, counter);
  });
  return handled;
}

int CVelkMusicTables::DeleteArtistFiles(CArtistRecord* artist, int yesToAll, std::uint32_t* flags,
                                        ILibraryProgress* progress, int* counter) {
  return DeleteMemberFiles(artist, &CTrackRecord::nextOfArtist, &CAlbumRecord::nextOfArtist,
                           yesToAll, flags, progress, counter);
}

int CVelkMusicTables::DeleteComposerFiles(CComposerRecord* composer, int yesToAll,
                                          std::uint32_t* flags, ILibraryProgress* progress,
                                          int* counter) {
  // Composers inherit firstTrack and firstAlbum from the artist record, so only the link members
  // tell the two apart: artist links here would follow the wrong chain.
  return DeleteMemberFiles(composer, &CTrackRecord::nextOfComposer, &CAlbumRecord::nextOfComposer,
                           yesToAll, flags, progress, counter);
}

int CVelkMusicTables::DeleteCategoryFiles(CCategoryRecord* category, int yesToAll,
                                          std::uint32_t* flags, ILibraryProgress* progress,
                                          int* counter) {
  return DeleteMemberFiles(category, &CTrackRecord::nextInCategory, &CAlbumRecord::nextInCategory,
                           yesToAll, flags, progress, counter);
}
