/*
 * Carries out the playlist editor's changes on the music tables: adding, moving, numbering and
 * deleting items, importing dropped files, and undoing a saved edit. Dropped files pass
 * IsMediaFile, and lists are expanded by ReadM3uEntries; ImportTrack then turns each path into a
 * track id that becomes a playlist item. ForItemTracks is the shared walk from a finder row to its
 * tracks, used to collect them or to look for one. EditorUndo copies both playlist table files
 * before saving, and its Undo works only while the files are still those that SaveEdit left.
 */
#include "Halvio/Player/PlaylistEdits.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "AudioParseLib/MediaInfo.h"
#include "Argv.h"
#include "Halvio/Library/Chains.h"
#include <unordered_set>

namespace playlists {

namespace {

// stat follows symbolic links, so a link to a regular file counts, while folders and missing paths
// do not.
bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Extension(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder name, so "/a.b/song" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot + 1);
}

bool ExtIs(const std::string& path, const char* ext) { return StrCmpNoCase(Extension(path).c_str(), ext) == 0; }

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  // A file directly in the root keeps "/" as its folder instead of an empty text, and a bare name
  // gives the current folder.
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

void AddTracksAsItems(CVelkMusicTables& tables, RecordId playlist, const std::vector<RecordId>& tracks) {
  for (RecordId t : tracks) AddPlayItem(tables, playlist, t, PLAYITEM_TRACK);
}

}  // namespace

// A track must have a file itself, while the other kinds ask the tables whether files exist under
// them. An unknown type never qualifies.
bool ItemQualifies(CVelkMusicTables& tables, int type, RecordId target) {
  switch (type) {
    case PLAYITEM_TRACK: {
      CTrackRecord* t = tables.m_trackTable.Find(target);
      return t && t->HasFile();
    }
    case PLAYITEM_ALBUM: return tables.AlbumHasFiles(tables.m_albumTable.Find(target)) != 0;
    case PLAYITEM_ARTIST: return tables.ArtistHasFiles(tables.m_artistTable.Find(target)) != 0;
    case PLAYITEM_COMPOSER: return tables.ComposerHasFiles(tables.m_composerTable.Find(target)) != 0;
    case PLAYITEM_CATEGORY: return tables.CategoryHasFiles(tables.m_categoryTable.Find(target)) != 0;
    default: return false;
  }
}

// The fields are filled in before the record is handed to the table. No position is set here;
// Renumber assigns those.
RecordId AddPlayItem(CVelkMusicTables& tables, RecordId playlist, RecordId target, int type) {
  CPlayItemRecord* item = tables.m_playItemTable.New();
  item->playlist = playlist;
  item->target = target;
  item->type = type;
  return tables.m_playItemTable.AddRecord(item, 0);
}

// Positions start at 1, and ids that are unknown or belong to another playlist use up no number.
// For items 7, 9 and 4, with 9 from another playlist, 7 gets 1 and 4 gets 2. Items missing from
// the list keep their old position.
void Renumber(CVelkMusicTables& tables, RecordId playlist, const std::vector<RecordId>& itemsInOrder) {
  std::int32_t position = 0;
  for (RecordId id : itemsInOrder) {
    CPlayItemRecord* item = tables.m_playItemTable.Find(id);
    if (!item || item->playlist != playlist) continue;
    item->position = ++position;
  }
  tables.m_playItemTable.MarkChanged();
}

// Returns true also when the item is already in that playlist, and then marks nothing as changed.
// The item's position is left as it was.
bool MoveItem(CVelkMusicTables& tables, RecordId itemId, RecordId playlist) {
  CPlayItemRecord* item = tables.m_playItemTable.Find(itemId);
  if (!item) return false;
  if (item->playlist != playlist) {
    item->playlist = playlist;
    tables.m_playItemTable.MarkChanged();
  }
  return true;
}

void DeletePlaylist(CVelkMusicTables& tables, RecordId playlist) {
  // The ids are collected first, so that nothing is removed while the table is being walked by
  // index.
  std::vector<RecordId> items;
  for (int i = 0; i < tables.m_playItemTable.GetCount(); ++i)
    if (tables.m_playItemTable.Get(i)->playlist == playlist) items.push_back(tables.m_playItemTable.Get(i)->id);
  tables.m_playItemTable.RemoveRecords(items);
  tables.m_playlistTable.RemoveRecord(playlist);
}

void DeleteItem(CVelkMusicTables& tables, RecordId item) { tables.m_playItemTable.RemoveRecord(item); }

bool RenamePlaylist(CVelkMusicTables& tables, RecordId playlist, const std::string& name) {
  CPlaylistRecord* p = tables.m_playlistTable.Find(playlist);
  if (!p) return false;
  p->name = name;
  tables.m_playlistTable.SetDirty();
  return true;
}

void SetExpanded(CVelkMusicTables& tables, RecordId playlist, bool expanded) {
  if (CPlaylistRecord* p = tables.m_playlistTable.Find(playlist)) {
    p->unnamed6 = expanded ? 1 : 0;
    tables.m_playlistTable.MarkChanged();
  }
}

// Gives the paths a list names, with relative ones joined to the list's own folder: the line
// "Rock\a.mp3" in "/m/x.m3u" becomes "/m/Rock/a.mp3". A list that is missing, too large or not a
// regular file gives no entries. The paths are not checked for existence here.
std::vector<std::string> ReadM3uEntries(const std::string& listPath) {
  std::vector<std::string> entries;
  struct stat st;
  if (::stat(listPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::size_t>(st.st_size) > kMaxListBytes)
    return entries;
  std::ifstream in(listPath, std::ios::binary);
  if (!in) return entries;
  std::string content;
  content.resize(static_cast<std::size_t>(st.st_size));
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  // The file may have shrunk since stat, so the buffer is cut to the bytes actually read.
  content.resize(static_cast<std::size_t>(in.gcount()));
  const std::string folder = FolderOf(listPath);
  std::size_t lines = 0;
  // The line count is raised in the loop header, so blank and comment lines use up the limit too.
  for (std::size_t start = 0; start < content.size() && lines < kMaxListLines; ++lines) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    // Moved on before any continue below, otherwise a skipped line would be read again and again.
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    std::size_t lead = line.find_first_not_of(" \t");
    if (lead == std::string::npos || line[lead] == '#') continue;
    line.erase(0, lead);
    // A zero byte would cut the path short wherever it is passed on as a C string.
    if (line.find('\0') != std::string::npos) continue;
    // Done before the test for a leading slash, so "\Music\a.mp3" counts as absolute.
    std::replace(line.begin(), line.end(), '\\', '/');
    entries.push_back(line.front() == '/' ? line : folder + "/" + line);
  }
  return entries;
}

bool HasMusicExtension(const std::string& path) {
  return ExtIs(path, "wav") || ExtIs(path, "mp3") || ExtIs(path, "wma");
}

bool IsM3uName(const std::string& path) { return ExtIs(path, "m3u"); }

// Looks at the file through parseType only; the full parse is left to ImportTrack.
bool PassesQuickTest(const std::string& path) {
  if (!IsRegularFile(path)) return false;
  MediaInfo info;
  return info.parseType(path.c_str()) != 0;
}

// A music extension on a regular file is enough, without looking at its content. A list counts
// only if at least one entry passes the quick test, and the search stops at the first that does.
bool IsMediaFile(const std::string& path) {
  if (HasMusicExtension(path)) return IsRegularFile(path);
  if (!IsM3uName(path)) return false;
  for (const std::string& entry : ReadM3uEntries(path))
    if (PassesQuickTest(entry)) return true;
  return false;
}

std::string FileTitle(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  const auto dot = name.find_last_of('.');
  // Only the last extension goes, so "01.Intro.mp3" gives "01.Intro". A name whose only dot comes
  // first, such as ".mp3", stays whole.
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Returns the track's id, or 0 when the file cannot be read, parsed or added. The added flag is
// only ever set to true, so a caller can pass the same flag through many imports and must clear it
// beforehand.
RecordId ImportTrack(CVelkMusicTables& tables, const std::string& path, bool* added) {
  if (!IsRegularFile(path)) return 0;
  MediaInfo info;
  if (!info.parse(path.c_str())) return 0;
  std::string stored;
  int newLinks = 0;
  int r = tables.AddTrackFromMediaInfo(&info, 0, &stored, &newLinks);
  if (r < 0) return 0;
  if (added && (r == 1 || newLinks)) *added = true;
  // The tables may report a stored path that differs from the given one, so that path is tried
  // first and the given one second.
  CTrackRecord* t = tables.FindTrackByFile(stored.empty() ? path : stored);
  if (!t) t = tables.FindTrackByFile(path);
  return t ? t->id : 0;
}

DropImport ImportDroppedFiles(CVelkMusicTables& tables, const std::vector<std::string>& files) {
  DropImport result;
  for (const std::string& file : files) {
    if (!IsMediaFile(file)) continue;
    // Set before the import, so it stays true even if no track results from the file.
    result.anyMedia = true;
    if (IsM3uName(file)) {
      for (const std::string& entry : ReadM3uEntries(file))
        if (RecordId t = ImportTrack(tables, entry, &result.added)) result.tracks.push_back(t);
    } else if (RecordId t = ImportTrack(tables, file, &result.added)) {
      result.tracks.push_back(t);
    }
  }
  return result;
}

// Each dropped list fills the playlist named after its file title, extending one that already
// exists. All loose music files go together into a single new playlist. Returns true when a
// playlist was filled or created, or the library changed.
bool MakePlaylistsFromDrop(CVelkMusicTables& tables, const std::vector<std::string>& files,
                           const std::string& newPlaylistName) {
  bool libraryChanged = false;
  bool anything = false;
  std::vector<RecordId> collected;
  for (const std::string& file : files) {
    if (!IsMediaFile(file)) continue;
    if (IsM3uName(file)) {
      const std::vector<std::string> entries = ReadM3uEntries(file);
      if (std::none_of(entries.begin(), entries.end(), PassesQuickTest)) continue;
      const std::string title = FileTitle(file);
      CPlaylistRecord* playlist = tables.FindPlaylistByName(title);
      if (!playlist) {
        playlist = tables.m_playlistTable.New();
        playlist->name = title;
        tables.m_playlistTable.AddRecord(playlist, 0);
        tables.m_playlistTable.SetDirty();
      }
      anything = true;
      const RecordId playlistId = playlist->id;
      for (const std::string& entry : entries)
        if (RecordId t = ImportTrack(tables, entry, &libraryChanged)) AddPlayItem(tables, playlistId, t, PLAYITEM_TRACK);
    } else if (RecordId t = ImportTrack(tables, file, &libraryChanged)) {
      collected.push_back(t);
    }
  }
  // Without an imported loose file no new playlist is created, so a drop of lists alone leaves no
  // empty one behind.
  if (!collected.empty()) {
    CPlaylistRecord* playlist = tables.CreatePlaylist(newPlaylistName, 1);
    AddTracksAsItems(tables, playlist->id, collected);
    anything = true;
  }
  if (libraryChanged) tables.UpdateAllTableEntries();
  tables.UpdatePlaylistTotals();
  return anything || libraryChanged;
}

namespace {

// Calls f for the tracks under a finder row: mode 0 takes a category, 2 an artist, 3 a composer, 4
// an album, and other modes the track itself. Owners have their own track chain and an album
// chain, so f may see one track twice. An unknown id calls nothing.
template <class F>
void ForItemTracks(CVelkMusicTables& t, int mode, RecordId id, F f) {
  auto albumTracks = [&](CAlbumRecord* a) { WalkChain(t.m_trackTable, a->firstTrack, &CTrackRecord::nextInAlbum, f); };
  switch (mode) {
    case 0:
      if (CCategoryRecord* k = t.m_categoryTable.Find(id)) {
        WalkChain(t.m_trackTable, k->firstTrack, &CTrackRecord::nextInCategory, f);
        WalkChain(t.m_albumTable, k->firstAlbum, &CAlbumRecord::nextInCategory, albumTracks);
      }
      break;
    case 2:
      if (CArtistRecord* a = t.m_artistTable.Find(id)) {
        WalkChain(t.m_trackTable, a->firstTrack, &CTrackRecord::nextOfArtist, f);
        WalkChain(t.m_albumTable, a->firstAlbum, &CAlbumRecord::nextOfArtist, albumTracks);
      }
      break;
    case 3:
      if (CComposerRecord* c = t.m_composerTable.Find(id)) {
        WalkChain(t.m_trackTable, c->firstTrack, &CTrackRecord::nextOfComposer, f);
        WalkChain(t.m_albumTable, c->firstAlbum, &CAlbumRecord::nextOfComposer, albumTracks);
      }
      break;
    case 4:
      if (CAlbumRecord* a = t.m_albumTable.Find(id)) albumTracks(a);
      break;
    default:
      if (CTrackRecord* tr = t.m_trackTable.Find(id)) f(tr);
      break;
  }
}

}  // namespace

// Lists each track with a file once, in the order first met. The set is shared across all ids, so
// selecting an artist together with one of the artist's albums does not repeat tracks.
std::vector<RecordId> AffectedTracks(CVelkMusicTables& tables, int finderMode, const std::vector<RecordId>& ids) {
  std::vector<RecordId> out;
  std::unordered_set<RecordId> seen;
  for (RecordId id : ids)
    ForItemTracks(tables, finderMode, id, [&](CTrackRecord* t) {
      if (t->HasFile() && seen.insert(t->id).second) out.push_back(t->id);
    });
  return out;
}

// Unlike AffectedTracks, this also finds a track that has no file.
bool ItemReachesTrack(CVelkMusicTables& tables, int finderMode, RecordId id, RecordId track) {
  bool found = false;
  ForItemTracks(tables, finderMode, id, [&](CTrackRecord* t) {
    if (t->id == track) found = true;
  });
  return found;
}

// Sets the members' links to the owner to 0 but leaves the owner record and the links of tracks
// alone. A category releases its artists, composers and albums; an artist or composer releases
// only albums. Other modes do nothing.
bool ClearOwnerLinks(CVelkMusicTables& t, int finderMode, RecordId id) {
  bool changed = false;
  if (finderMode == 0) {
    CCategoryRecord* k = t.m_categoryTable.Find(id);
    if (!k) return false;
    WalkChain(t.m_artistTable, k->firstArtist, &CArtistRecord::nextInCategory, [&](CArtistRecord* a) {
      a->category = 0;
      changed = true;
    });
    WalkChain(t.m_composerTable, k->firstComposer, &CComposerRecord::nextInCategory, [&](CComposerRecord* c) {
      c->category = 0;
      changed = true;
    });
    WalkChain(t.m_albumTable, k->firstAlbum, &CAlbumRecord::nextInCategory, [&](CAlbumRecord* a) {
      a->category = 0;
      changed = true;
    });
  } else if (finderMode == 2) {
    if (CArtistRecord* a = t.m_artistTable.Find(id))
      WalkChain(t.m_albumTable, a->firstAlbum, &CAlbumRecord::nextOfArtist, [&](CAlbumRecord* al) {
        al->artist = 0;
        changed = true;
      });
  } else if (finderMode == 3) {
    if (CComposerRecord* c = t.m_composerTable.Find(id))
      WalkChain(t.m_albumTable, c->firstAlbum, &CAlbumRecord::nextOfComposer, [](CAlbumRecord* al) { al->composer = 0; });
  }
  if (changed) {
    t.m_artistTable.SetDirty();
    t.m_composerTable.SetDirty();
    t.m_albumTable.SetDirty();
  } else if (finderMode == 3) {
    // Clearing composer links does not set changed, so that mode marks the album table here and
    // the result stays false.
    t.m_albumTable.SetDirty();
  }
  return changed;
}

namespace {

std::string TableFile(CPersistTable& table, const CVelkMusicTables& tables, const char* ext) {
  return table.TablePath(tables.ProgramFolder().empty() ? nullptr : tables.ProgramFolder().c_str(), ext);
}

// The file's identity: a save that replaced it gives another.
std::string Identity(const std::string& path) {
  struct stat st;
  // A missing file gives an empty text, which equals that of another missing file.
  if (::stat(path.c_str(), &st) != 0) return {};
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

// Copies a file so that the copy appears whole or not at all.
bool CopyWhole(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return false;
  // The temporary file lies beside the target, so the rename stays within one folder and replaces
  // the old file in one step.
  const std::string tmp = to + ".tmp";
  {
    // The inner block closes the stream before the rename.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    // Copying an empty source inserts no characters, which sets the stream's fail bit, so it
    // counts as a failed copy.
    out << in.rdbuf();
    out.flush();
    if (!out) {
      std::remove(tmp.c_str());
      return false;
    }
  }
  return std::rename(tmp.c_str(), to.c_str()) == 0;
}

}  // namespace

// Copies first, then saves: once Save has rewritten the files, the state before the edit could no
// longer be copied. A failed copy does not stop the save; it only makes undo unavailable. The
// result is the code from Save.
int EditorUndo::SaveEdit(CVelkMusicTables& tables) {
  CPersistTable* both[2] = {&tables.m_playlistTable, &tables.m_playItemTable};
  bool backed = true;
  for (int i = 0; i < 2; ++i) {
    // Both tables' backups are the files as they stand before this edit, taken together: a
    // save rotates only a table whose file it rewrites, which would leave the other's backup
    // a generation older.
    const std::string vtb = TableFile(*both[i], tables, "VTB");
    // Remembered for Undo, which must tell a table to restore from one that had no file before.
    m_hadFile[i] = IsRegularFile(vtb);
    const std::string vbk = TableFile(*both[i], tables, "VBK");
    if (m_hadFile[i] && !CopyWhole(vtb, vbk)) backed = false;
    else if (m_hadFile[i]) NoteOwnTableFile(vbk);
  }
  int e = tables.Save();
  m_available = e == 0 && backed;
  // Taken after the save, so that Available notices when a later save has replaced either file.
  for (int i = 0; i < 2; ++i) m_saved[i] = Identity(TableFile(*both[i], tables, "VTB"));
  return e;
}

bool EditorUndo::Available(const CVelkMusicTables& tables) const {
  if (!m_available) return false;
  // The cast is needed because TableFile takes a non-const table; nothing is changed through it
  // here.
  auto& t = const_cast<CVelkMusicTables&>(tables);
  return Identity(TableFile(t.m_playlistTable, tables, "VTB")) == m_saved[0] &&
         Identity(TableFile(t.m_playItemTable, tables, "VTB")) == m_saved[1];
}

bool EditorUndo::Undo(CVelkMusicTables& tables) {
  if (!Available(tables)) {
    m_available = false;
    return false;
  }
  // Cleared before the work starts, so one SaveEdit allows one Undo.
  m_available = false;
  const char* folder = tables.ProgramFolder().empty() ? nullptr : tables.ProgramFolder().c_str();
  CPersistTable* both[2] = {&tables.m_playlistTable, &tables.m_playItemTable};
  for (int i = 0; i < 2; ++i) {
    if (m_hadFile[i]) {
      both[i]->RestoreFromVBK(folder);
    } else {
      // The edit wrote the table's first file: before it the table was empty.
      both[i]->RemoveAll();
      // With an error code, remove does not throw, and a file that is already gone is no error.
      std::error_code ec;
      std::filesystem::remove(both[i]->TablePath(folder, "VTB"), ec);
      std::filesystem::remove(both[i]->TablePath(folder, "VBK"), ec);
    }
  }
  // The playlist items have been replaced, so totals computed from the undone edit must be worked
  // out again.
  tables.UpdatePlaylistTotals();
  return true;
}

}  // namespace playlists
