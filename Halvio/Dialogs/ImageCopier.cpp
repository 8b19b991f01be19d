#include "Halvio/Dialogs/ImageCopier.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "Argv.h"
#include "Diag.h"
#include "Halvio/Library/LibraryHost.h"
#include "Halvio/Library/MusicTables.h"
#include "StrUtil.h"
#include "VidirIzo/AudioGraphPCA.h"
#include "VidirIzo/AudioStrings.h"

namespace fs = std::filesystem;

namespace {

RecordId IdOf(void* value) { return static_cast<RecordId>(reinterpret_cast<std::uintptr_t>(value)); }

// The folder name an item's tracks go into.
std::string ItemFolderName(const std::string& name) { return SafePathComponent(LibraryHost().MakeLegalFileName(name, 32)); }

// A full path that lexically_normal would leave as it is: no empty, "." or ".." component.
bool IsPlainFullPath(const std::string& p) {
  if (p.empty() || p[0] != '/') return false;
  for (std::size_t at = 1; at <= p.size(); ++at) {
    const std::size_t end = std::min(p.find('/', at), p.size());
    const std::size_t n = end - at;
    if (n == 0 || (n == 1 && p[at] == '.') || (n == 2 && p[at] == '.' && p[at + 1] == '.')) return false;
    at = end;
  }
  return true;
}

class PlanBuilder {
 public:
  PlanBuilder(CVelkMusicTables& tables, ExportPlan& plan, int format) : m_tables(tables), m_plan(plan), m_format(format) {}

  // Tracks going into one folder: the folder's own texts are made once for all of them.
  void AddTracks(const dualargv& tracks, const fs::path& folder, const char* what) {
    const Folder f = MakeFolder(folder);
    for (int i = 0; i < tracks.argc(); ++i) AddTrack(m_tables.m_trackTable.Find(IdOf(tracks.value(i))), f, what);
  }

  void AddTrack(const CTrackRecord* track, const fs::path& folder, const char* what) {
    AddTrack(track, MakeFolder(folder), what);
  }

 private:
  // What one target folder holds so far. Folders are few and names short, so keys per folder
  // stay small; sources are looked up through the entries that hold them, never copied.
  struct Names {
    struct BySource {
      const std::vector<ExportEntry>* entries;
      std::size_t operator()(std::size_t i) const { return std::hash<std::string>()((*entries)[i].source); }
      bool operator()(std::size_t a, std::size_t b) const { return (*entries)[a].source == (*entries)[b].source; }
    };
    explicit Names(const std::vector<ExportEntry>* entries) : placed(16, BySource{entries}, BySource{entries}) {}
    std::unordered_set<std::string> taken;                           // lower-case file names
    std::unordered_map<std::string, int> next;                       // lower-case name -> next number
    std::unordered_set<std::size_t, BySource, BySource> placed;      // entries, by their source
  };
  struct Folder {
    std::string path;  // ends with '/' (unless empty)
    bool inside;       // lies inside the target folder
    Names* names;
  };

  Folder MakeFolder(const fs::path& folder) {
    Folder f;
    f.path = folder.string();
    // An empty folder stays empty: its targets are relative and refused below.
    if (!f.path.empty() && f.path.back() != '/') f.path.push_back('/');
    f.inside = PathInside(f.path + "x");
    auto [it, fresh] = m_folders.try_emplace(LowerAscii(f.path));
    if (fresh) it->second = std::make_unique<Names>(&m_plan.entries);
    f.names = it->second.get();
    return f;
  }

  void AddTrack(const CTrackRecord* track, const Folder& folder, const char* what) {
    if (!track || track->path.empty()) return;
    ExportEntry e;
    if (IsPlainFullPath(track->path)) {
      e.source = track->path;
    } else {
      std::error_code ec;
      e.source = fs::absolute(fs::path(track->path.view()), ec).lexically_normal().string();
    }
    e.track = track->id;
    const std::size_t slash = e.source.rfind('/');
    std::string name = SafePathComponent(e.source.substr(slash == std::string::npos ? 0 : slash + 1));
    const std::size_t dot = name.rfind('.');
    const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
    if (m_format == kExportWav && StrCmpNoCase(ext.c_str(), ".mp3") == 0) {
      e.conversion = ExportConversion::kMp3ToWav;
      name.replace(dot, std::string::npos, ".wav");
    } else if (m_format == kExportMp3 && StrCmpNoCase(ext.c_str(), ".wav") == 0) {
      e.conversion = ExportConversion::kWavToMp3;
      name.replace(dot, std::string::npos, ".mp3");
    }
    if (!folder.inside) {
      m_plan.refused.push_back(folder.path + name);
      return;
    }
    // The same file goes into one folder once; a name taken by another file moves aside. Each
    // name keeps the next number to try, so many equal names cost no more than distinct ones.
    Names& names = *folder.names;
    m_plan.entries.push_back(std::move(e));
    if (!names.placed.insert(m_plan.entries.size() - 1).second) {
      m_plan.entries.pop_back();
      return;
    }
    std::string key = LowerAscii(name);
    if (names.taken.count(key)) {
      const std::size_t nameDot = name.rfind('.');
      const bool hasExt = nameDot != std::string::npos && nameDot != 0;
      const std::string stem = hasExt ? name.substr(0, nameDot) : name, nameExt = hasExt ? name.substr(nameDot) : "";
      int& n = names.next.try_emplace(std::move(key), 2).first->second;
      do {
        name = stem + " (" + std::to_string(n++) + ")" + nameExt;
      } while (!names.taken.insert(LowerAscii(name)).second);
    } else {
      names.taken.insert(std::move(key));
    }
    ExportEntry& added = m_plan.entries.back();
    added.target = folder.path + name;
    CommentPrintf("%s: added '%s'\n", what, added.target.c_str());
  }

  // The folder is lexically normal and the target is built from it and safe components.
  bool PathInside(const std::string& t) const {
    const std::string& root = m_plan.folder;
    if (root == "/") return t.size() > 1 && t[0] == '/';
    return t.size() > root.size() + 1 && t.compare(0, root.size(), root) == 0 && t[root.size()] == '/';
  }

  CVelkMusicTables& m_tables;
  ExportPlan& m_plan;
  int m_format;
  std::unordered_map<std::string, std::unique_ptr<Names>> m_folders;  // by lower-case folder
};

// The same file or folder, by device and inode.
bool SameFile(const fs::path& a, const fs::path& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The hidden file beside the target that the data goes to, made by this run (never one that
// was there: that may be anybody's). Empty when none could be made.
fs::path MakePart(const fs::path& target) {
  for (int n = 1; n < 100; ++n) {
    const std::string name = "." + target.filename().string() + (n == 1 ? std::string() : "." + std::to_string(n)) + ".part";
    const fs::path part = target.parent_path() / name;
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return part;
    }
    if (errno != EEXIST) break;
  }
  return {};
}

// Whether two files hold the same bytes (links not followed).
bool SameBytes(const fs::path& a, const fs::path& b) {
  const int fa = ::open(a.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  const int fb = fa >= 0 ? ::open(b.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
  bool same = false;
  struct stat sa {}, sb {};
  if (fb >= 0 && ::fstat(fa, &sa) == 0 && ::fstat(fb, &sb) == 0 && S_ISREG(sa.st_mode) && S_ISREG(sb.st_mode) &&
      sa.st_size == sb.st_size) {
    std::vector<char> x(kCopyBlock), y(kCopyBlock);
    same = true;
    for (;;) {
      const ssize_t n = ::read(fa, x.data(), x.size());
      const ssize_t m = n > 0 ? ::read(fb, y.data(), static_cast<std::size_t>(n)) : 0;
      if (n < 0 || m != n || (n > 0 && std::memcmp(x.data(), y.data(), static_cast<std::size_t>(n)) != 0)) {
        same = n == 0 && m == 0;
        break;
      }
      if (n == 0) break;
    }
  }
  if (fa >= 0) ::close(fa);
  if (fb >= 0) ::close(fb);
  return same;
}

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(kCopyPauseMs)); }

CopyOutcome PlainCopy(const fs::path& source, const fs::path& part, const std::function<bool()>& stop) {
  FILE* in = std::fopen(source.c_str(), "rb");
  if (!in) return CopyOutcome::kFailed;
  // Our own file, just made: opened without following a link put there since.
  const int fd = ::open(part.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  FILE* out = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (!out) {
    if (fd >= 0) ::close(fd);
    std::fclose(in);
    return CopyOutcome::kFailed;
  }
  std::vector<char> block(kCopyBlock);
  CopyOutcome result = CopyOutcome::kCopied;
  while (true) {
    if (stop()) {
      result = CopyOutcome::kStopped;
      break;
    }
    const std::size_t n = std::fread(block.data(), 1, block.size(), in);
    if (n > 0 && std::fwrite(block.data(), 1, n, out) != n) {
      result = CopyOutcome::kFailed;
      break;
    }
    if (n < block.size()) {
      if (std::ferror(in)) result = CopyOutcome::kFailed;
      break;
    }
    Pause();
  }
  std::fclose(in);
  if (std::fflush(out) != 0 || ::fsync(fileno(out)) != 0) {
    if (result == CopyOutcome::kCopied) result = CopyOutcome::kFailed;
  }
  if (std::fclose(out) != 0 && result == CopyOutcome::kCopied) result = CopyOutcome::kFailed;
  return result;
}

CopyOutcome Convert(const ExportEntry& entry, const ExportPlan& plan, const fs::path& part,
                    const std::function<bool()>& stop) {
  std::string source, target;
  if (entry.conversion == ExportConversion::kMp3ToWav) {
    MakeMP3FileSource(source, entry.source.c_str());
    MakeWAVFileTarget(target, part.c_str());
  } else {
    MakeWAVFileSource(source, entry.source.c_str());
    MakeMP3FileTarget(target, 0, plan.bitrate, plan.vbr, part.c_str());
  }
  IAudioProducer* producer = CreateAudioProducer(source);
  if (!producer) return CopyOutcome::kFailed;
  WAVEFORMATEX format{};
  producer->GetFormat(&format);
  IAudioConsumer* consumer = CreateAudioConsumer(target, format);
  CAudioGraphPCA* graph = consumer ? CAudioGraphPCA::Create(producer, consumer) : nullptr;
  producer->Release();
  if (consumer) consumer->Release();
  if (!graph) return CopyOutcome::kFailed;
  CopyOutcome result = CopyOutcome::kCopied;
  while (graph->IsActive()) {
    if (stop()) {
      result = CopyOutcome::kStopped;
      break;
    }
    // One cycle moves as much as the graph takes, then the copier pauses.
    bool failed = false;
    for (int i = 0; i < 256 && !failed && !stop(); ++i) {
      int wants = 0;
      const bool in = graph->WantsInput(&wants) == S_OK && wants;
      if (in) failed = FAILED(graph->PumpIn(nullptr, 0, 0));
      const bool out = graph->NeedsUpdate();
      if (out && !failed) failed = FAILED(graph->PumpOut(nullptr, 0));
      if (!in && !out) break;
    }
    if (failed) {
      result = CopyOutcome::kFailed;
      break;
    }
    Pause();
  }
  if (result == CopyOutcome::kCopied && graph->GetState() != AGS_FINISHED) result = CopyOutcome::kFailed;
  graph->Release();  // closes the written file
  return result;
}

}  // namespace

std::string ResolveExportFolder(const std::string& folderText, const std::string& musicFolder) {
  fs::path p(folderText);
  if (p.is_relative()) p = fs::path(musicFolder) / p;
  std::error_code ec;
  fs::path full = fs::absolute(p, ec);
  std::string out = (ec ? p : full).lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

int ExportBitrate(const std::string& quality) {
  long n = 0;
  std::size_t i = 0;
  while (i < quality.size() && quality[i] == ' ') ++i;
  for (; i < quality.size() && quality[i] >= '0' && quality[i] <= '9' && n < 100000; ++i) n = n * 10 + (quality[i] - '0');
  return n > 0 ? static_cast<int>(n * 1000) : 128000;
}

int ExportVariableRate(const std::string& mode) { return mode == "Variable MP3" ? 1 : 0; }

ExportPlan BuildExportPlan(CVelkMusicTables& tables, const dualargv& playlists, const std::string& folder, int format,
                           int bitrate, int vbr) {
  ExportPlan plan;
  plan.folder = fs::path(folder).lexically_normal().string();
  while (plan.folder.size() > 1 && plan.folder.back() == '/') plan.folder.pop_back();
  plan.bitrate = bitrate;
  plan.vbr = vbr;
  PlanBuilder b(tables, plan, format);
  const fs::path root(plan.folder);
  for (int p = 0; p < playlists.argc(); ++p) {
    const CPlaylistRecord* playlist = tables.m_playlistTable.Find(IdOf(playlists.value(p)));
    if (!playlist) continue;
    dualargv items;
    tables.BuildPlayitemsByPlaylist(items, playlist);
    for (int i = 0; i < items.argc(); ++i) {
      const CPlayItemRecord* item = tables.m_playItemTable.Find(IdOf(items.value(i)));
      if (!item) continue;
      dualargv tracks;
      fs::path itemFolder = root;
      std::string sub;
      const char* what = "Track";
      switch (item->type) {
        case PLAYITEM_TRACK:
          b.AddTrack(tables.m_trackTable.Find(item->target), root, "Track");
          continue;
        case PLAYITEM_ALBUM:
          if (const CAlbumRecord* a = tables.m_albumTable.Find(item->target)) {
            tables.BuildTracksByAlbum(tracks, a);
            std::string f = a->folder;
            while (!f.empty() && (f.back() == '/' || f.back() == '\\')) f.pop_back();
            sub = SafePathComponent(fs::path(f).filename().string());
          }
          what = "Album";
          break;
        case PLAYITEM_ARTIST:
          if (const CArtistRecord* a = tables.m_artistTable.Find(item->target)) {
            tables.BuildTracksByArtist(tracks, a);
            sub = ItemFolderName(a->name);
          }
          what = "Artist";
          break;
        case PLAYITEM_COMPOSER:
          if (const CComposerRecord* c = tables.m_composerTable.Find(item->target)) {
            tables.BuildTracksByComposer(tracks, c);
            sub = ItemFolderName(c->name);
          }
          what = "Composer";
          break;
        case PLAYITEM_CATEGORY:
          if (const CCategoryRecord* c = tables.m_categoryTable.Find(item->target)) {
            tables.BuildTracksByCategory(tracks, c);
            sub = ItemFolderName(c->name);
          }
          what = "Category";
          break;
        default:
          continue;
      }
      if (format != kExportWav) itemFolder = root / sub;
      b.AddTracks(tracks, itemFolder, what);
    }
  }
  return plan;
}

bool ExportPlanClashes(const ExportPlan& plan) {
  // Many entries share their folders (an album's tracks, an item's targets): each folder is
  // looked up once, and a source file only when its folder is the target's.
  struct Id {
    bool found = false;
    dev_t dev = 0;
    ino_t ino = 0;
  };
  std::unordered_map<std::string, Id> folders;
  // Neighbouring entries mostly share their folders: each side remembers its last one.
  struct Last {
    std::string_view folder;
    const Id* id = nullptr;
  };
  auto idOf = [&](const std::string& path, Last& last) -> const Id& {
    const std::size_t slash = path.rfind('/');
    const std::string_view folder = slash == std::string::npos ? std::string_view() : slash == 0 ? std::string_view("/")
                                                                                                 : std::string_view(path).substr(0, slash);
    if (last.id && folder == last.folder) return *last.id;
    auto [it, fresh] = folders.try_emplace(std::string(folder));
    if (fresh) {
      struct stat st {};
      if (::stat(it->first.c_str(), &st) == 0) it->second = Id{true, st.st_dev, st.st_ino};
    }
    last = Last{it->first, &it->second};
    return it->second;
  };
  Last lastSource, lastTarget;
  std::error_code ec;
  // Target folders are few and before a first export none exists yet: sources are looked up
  // only where one does.
  for (const ExportEntry& e : plan.entries) {
    const Id& target = idOf(e.target, lastTarget);
    if (!target.found) continue;
    const Id& source = idOf(e.source, lastSource);
    if (source.found && target.dev == source.dev && target.ino == source.ino && fs::is_regular_file(e.source, ec))
      return true;
  }
  return false;
}

bool ExportRun::MakeFolders(const std::string& target) {
  std::vector<fs::path> missing;
  std::error_code ec;
  for (fs::path p = fs::path(target).parent_path(); !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!fs::create_directory(*it, ec) && !fs::is_directory(*it)) return false;
    m_folders.push_back(it->string());
  }
  return true;
}

void ExportRun::CleanUp() {
  std::error_code ec;
  for (const std::string& f : m_files) fs::remove(f, ec);
  // Deepest first; a folder that still holds anything stays.
  for (auto it = m_folders.rbegin(); it != m_folders.rend(); ++it) fs::remove(*it, ec);
  m_files.clear();
  m_folders.clear();
}

std::vector<std::size_t> ExportTargetsInTheWay(const ExportPlan& plan) {
  std::vector<std::size_t> out;
  std::error_code ec;
  for (std::size_t i = 0; i < plan.entries.size(); ++i) {
    const ExportEntry& e = plan.entries[i];
    // A folder in the way is no file to replace: that copy fails as it would.
    const auto st = fs::symlink_status(e.target, ec);
    if (!fs::exists(st) || fs::is_directory(st)) continue;
    if (e.conversion == ExportConversion::kCopy && SameBytes(e.source, e.target)) continue;
    out.push_back(i);
  }
  return out;
}

void MoveExportTargetAside(ExportPlan& plan, std::size_t index) {
  const fs::path target(plan.entries[index].target);
  const std::string stem = target.stem().string(), ext = target.extension().string();
  std::error_code ec;
  for (int n = 2;; ++n) {
    const fs::path candidate = target.parent_path() / (stem + " (" + std::to_string(n) + ")" + ext);
    const bool taken = fs::exists(fs::symlink_status(candidate, ec)) ||
                       std::any_of(plan.entries.begin(), plan.entries.end(), [&](const ExportEntry& e) {
                         return StrCmpNoCase(e.target.c_str(), candidate.c_str()) == 0;
                       });
    if (!taken) {
      plan.entries[index].target = candidate.string();
      return;
    }
  }
}

CopyOutcome CopyExportEntry(const ExportEntry& entry, const ExportPlan& plan, const std::function<bool()>& stop,
                            bool* created) {
  const fs::path source(entry.source), target(entry.target);
  std::error_code ec;
  *created = false;
  const bool existed = fs::exists(fs::symlink_status(target, ec));
  if (existed && SameFile(source, target)) return CopyOutcome::kFailed;  // never write the source
  // A plain copy onto a file that already holds its bytes has nothing to do.
  if (existed && entry.conversion == ExportConversion::kCopy && SameBytes(source, target)) return CopyOutcome::kCopied;
  const fs::path part = MakePart(target);
  if (part.empty()) return CopyOutcome::kFailed;
  const CopyOutcome outcome =
      entry.conversion == ExportConversion::kCopy ? PlainCopy(source, part, stop) : Convert(entry, plan, part, stop);
  if (outcome != CopyOutcome::kCopied) {
    fs::remove(part, ec);
    return outcome;
  }
  // The target may have become the source meanwhile (a link made while copying): look again.
  if (fs::exists(target, ec) && SameFile(source, target)) {
    fs::remove(part, ec);
    return CopyOutcome::kFailed;
  }
  if (fs::exists(fs::symlink_status(target, ec)) && SameBytes(part, target)) {
    fs::remove(part, ec);
    return CopyOutcome::kCopied;
  }
  // Only a target the user agreed to replace is replaced; one that appeared meanwhile stays.
  const unsigned flags = entry.replace ? 0 : RENAME_NOREPLACE;
  if (::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, target.c_str(), flags) != 0) {
    fs::remove(part, ec);
    return CopyOutcome::kFailed;
  }
  *created = !existed;
  return CopyOutcome::kCopied;
}
