#include "Halvio/Dialogs/ImageCopier.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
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

std::string Lower(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool HasExtension(const fs::path& p, const char* ext) { return StrCmpNoCase(p.extension().c_str(), ext) == 0; }

RecordId IdOf(void* value) { return static_cast<RecordId>(reinterpret_cast<std::uintptr_t>(value)); }

// The folder name an item's tracks go into.
std::string ItemFolderName(const std::string& name) { return SafePathComponent(LibraryHost().MakeLegalFileName(name, 32)); }

class PlanBuilder {
 public:
  PlanBuilder(CVelkMusicTables& tables, ExportPlan& plan, int format) : m_tables(tables), m_plan(plan), m_format(format) {}

  void AddTracks(const dualargv& tracks, const fs::path& folder, const char* what) {
    for (int i = 0; i < tracks.argc(); ++i) AddTrack(m_tables.m_trackTable.Find(IdOf(tracks.value(i))), folder, what);
  }

  void AddTrack(const CTrackRecord* track, const fs::path& folder, const char* what) {
    if (!track || track->path.empty()) return;
    std::error_code ec;
    const fs::path source = fs::absolute(track->path, ec).lexically_normal();
    ExportEntry e;
    e.source = source.string();
    e.track = track->id;
    fs::path name = SafePathComponent(source.filename().string());
    if (m_format == kExportWav && HasExtension(source, ".mp3")) {
      e.conversion = ExportConversion::kMp3ToWav;
      name.replace_extension("wav");
    } else if (m_format == kExportMp3 && HasExtension(source, ".wav")) {
      e.conversion = ExportConversion::kWavToMp3;
      name.replace_extension("mp3");
    }
    fs::path target = folder / name;
    if (!PathInside(target)) {
      m_plan.refused.push_back(target.string());
      return;
    }
    // The same file goes into one folder once; a name taken by another file moves aside. Each
    // name keeps the next number to try, so many equal names cost no more than distinct ones.
    if (!m_placed.insert(Lower(target.parent_path().string()) + '\n' + e.source).second) return;
    const std::string key = Lower(target.string());
    if (!m_taken.insert(key).second) {
      const std::string stem = target.stem().string(), ext = target.extension().string();
      int& n = m_next.try_emplace(key, 2).first->second;
      fs::path numbered;
      do {
        numbered = target.parent_path() / (stem + " (" + std::to_string(n++) + ")" + ext);
      } while (!m_taken.insert(Lower(numbered.string())).second);
      target = numbered;
    }
    e.target = target.string();
    CommentPrintf("%s: added '%s'\n", what, e.target.c_str());
    m_plan.entries.push_back(std::move(e));
  }

  // The folder is lexically normal and the target is built from it and safe components.
  bool PathInside(const fs::path& target) const {
    const std::string& t = target.native();
    const std::string& root = m_plan.folder;
    if (root == "/") return t.size() > 1 && t[0] == '/';
    return t.size() > root.size() + 1 && t.compare(0, root.size(), root) == 0 && t[root.size()] == '/';
  }

  CVelkMusicTables& m_tables;
  ExportPlan& m_plan;
  int m_format;
  std::unordered_set<std::string> m_taken;         // lower-case targets
  std::unordered_set<std::string> m_placed;        // lower-case folder and source
  std::unordered_map<std::string, int> m_next;     // lower-case target -> next number
};

bool SameFolder(const fs::path& a, const fs::path& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool SameFile(const fs::path& a, const fs::path& b) { return SameFolder(a, b); }

fs::path PartName(const fs::path& target) { return target.parent_path() / ("." + target.filename().string() + ".part"); }

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(kCopyPauseMs)); }

CopyOutcome PlainCopy(const fs::path& source, const fs::path& part, const std::function<bool()>& stop) {
  FILE* in = std::fopen(source.c_str(), "rb");
  if (!in) return CopyOutcome::kFailed;
  FILE* out = std::fopen(part.c_str(), "wb");
  if (!out) {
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
  // Many entries share their two folders: each pair of folders is compared once.
  std::unordered_map<std::string, bool> same;  // source folder '\n' target folder
  std::error_code ec;
  for (const ExportEntry& e : plan.entries) {
    const fs::path source(e.source);
    const std::string sourceFolder = source.parent_path().string();
    const std::string targetFolder = fs::path(e.target).parent_path().string();
    auto [pair, fresh] = same.try_emplace(sourceFolder + '\n' + targetFolder, false);
    if (fresh) pair->second = SameFolder(sourceFolder, targetFolder);
    if (pair->second && fs::is_regular_file(source, ec)) return true;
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

CopyOutcome CopyExportEntry(const ExportEntry& entry, const ExportPlan& plan, const std::function<bool()>& stop,
                            bool* created) {
  const fs::path source(entry.source), target(entry.target);
  std::error_code ec;
  *created = false;
  const bool existed = fs::exists(target, ec);
  if (existed && SameFile(source, target)) return CopyOutcome::kFailed;  // never write the source
  const fs::path part = PartName(target);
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
  fs::rename(part, target, ec);
  if (ec) {
    fs::remove(part, ec);
    return CopyOutcome::kFailed;
  }
  *created = !existed;
  return CopyOutcome::kCopied;
}
