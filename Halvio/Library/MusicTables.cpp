/*
 * Keeps the music library in memory: opens the stored tables, repairs references between them,
 * rebuilds the derived links and totals, and saves the tables as one set. Members hold the id of
 * their owner; the chains (a first id in the owner, a next id in each member) and the totals are
 * worked out anew from those ids. A rebuild removes owners without members, so Load first finds
 * out which tables may lack records. Albums are rebuilt first, then artists and composers, then
 * categories, with playlist totals last, as later steps read what earlier ones left. Save writes
 * nothing after a failed Load.
 */
#include "Halvio/Library/MusicTables.h"

#include <algorithm>
#include <fstream>
#include <filesystem>
#include <unordered_map>

#include "FilePath.h"
#include "Halvio/Library/Chains.h"
#include "Halvio/Library/Keys.h"
#include "Halvio/Library/LibraryHost.h"
#include "Halvio/Library/LookupColumns.h"
#include "Halvio/Persistio/TextFormat.h"
#include "platform/core/Folders.h"

dualargv CDDBAlbumQueue;

namespace {

// Set by the constructor and cleared by the destructor, so MusicTables() gives null outside the
// lifetime of the object. If a second object is made, the newer one is the one found.
CVelkMusicTables* g_musicTables = nullptr;
// One busy flag for the four link rebuilds: a nested call (from message pumping) does nothing.
bool g_rebuildBusy = false;

// Puts the number in place of the first "%d". The format must contain one: without it find gives
// npos and replace throws std::out_of_range.
std::string WithNumber(const char* format, int e) {
  std::string text = format;
  std::size_t at = text.find("%d");
  return text.replace(at, 2, persistio::Dec(e));
}

// One paragraph on a table whose Open met damage: each file, what came back from it and where
// it is kept.
std::string DamageParagraph(const CPersistTable& table) {
  std::string text = DamagedFilesText(table, "music library table", "records");
  // One file with lost records is enough for the extra sentence, which tells the user why orphans
  // are being kept: RemoveOrphans drops nothing while a table stands in for a kept file.
  bool lost = false;
  for (const TableDamage& d : table.Damage()) lost = lost || d.lost;
  if (lost)
    text += " As long as that damaged file is kept, Halvio\u2122 removes nothing from the library that may belong to "
            "what could not be read.";
  return text;
}

// Each id by which a record of the library refers to a record of the table `name` (links, and
// the targets of playlist items of its kind).
template <class Fn>
void ForEachIdReferredTo(CVelkMusicTables& lib, const std::string& name, Fn see) {
  // The type has to match, because a playlist item's target is an id in whichever table its type
  // selects.
  auto items = [&](int type) {
    for (int i = 0; i < lib.m_playItemTable.GetCount(); ++i)
      if (const CPlayItemRecord* item = lib.m_playItemTable.Get(i); item->type == type) see(item->target);
  };
  auto forEach = [](auto& table, auto fn) {
    for (int i = 0; i < table.GetCount(); ++i) fn(table.Get(i));
  };
  // The names are those given in AllTables. For a table without a branch here, such as WebTable,
  // nothing is visited. Ids are passed on as they stand, zeros and repeats included, so the
  // callback has to cope with both.
  if (name == "TrackTable") {
    items(PLAYITEM_TRACK);
  } else if (name == "AlbumTable") {
    forEach(lib.m_trackTable, [&](CTrackRecord* t) { see(t->album); });
    items(PLAYITEM_ALBUM);
  } else if (name == "ArtistTable") {
    forEach(lib.m_trackTable, [&](CTrackRecord* t) { see(t->artist); });
    forEach(lib.m_albumTable, [&](CAlbumRecord* a) { see(a->artist); });
    items(PLAYITEM_ARTIST);
  } else if (name == "ComposerTable") {
    forEach(lib.m_trackTable, [&](CTrackRecord* t) { see(t->composer); });
    forEach(lib.m_albumTable, [&](CAlbumRecord* a) { see(a->composer); });
    items(PLAYITEM_COMPOSER);
  } else if (name == "CategoryTable") {
    forEach(lib.m_trackTable, [&](CTrackRecord* t) { see(t->category); });
    forEach(lib.m_albumTable, [&](CAlbumRecord* a) { see(a->category); });
    forEach(lib.m_artistTable, [&](CArtistRecord* a) { see(a->category); });
    forEach(lib.m_composerTable, [&](CComposerRecord* c) { see(c->category); });
    items(PLAYITEM_CATEGORY);
  } else if (name == "PlaylistTable") {
    forEach(lib.m_playItemTable, [&](CPlayItemRecord* item) { see(item->playlist); });
  }
}

// Gives 0 when nothing refers to the table, which lets the caller add 1 and still get a usable
// first id.
std::uint32_t LastIdReferredTo(CVelkMusicTables& lib, const std::string& name) {
  std::uint32_t last = 0;
  ForEachIdReferredTo(lib, name, [&](RecordId id) { last = std::max<std::uint32_t>(last, id); });
  return last;
}

// The records of the library's other tables that name a record the table does not hold.
std::size_t NamingMissing(CVelkMusicTables& lib, const CPersistTable& table) {
  // This counts references and not distinct missing records: three tracks that name the same
  // absent album add 3. Id 0 means no link and is left out.
  std::size_t n = 0;
  ForEachIdReferredTo(lib, table.Name(), [&](RecordId id) { n += id && !table.FindRecord(id); });
  return n;
}

}  // namespace

CVelkMusicTables* MusicTables() { return g_musicTables; }

CVelkMusicTables::CVelkMusicTables()
    : m_categoryByName(library_keys::CategoryName),
      m_artistByName(library_keys::ArtistName),
      m_composerByName(library_keys::ArtistName),
      m_albumByName(library_keys::AlbumName),
      m_albumByTOC(library_keys::AlbumTOC),
      m_albumByUniqueId(library_keys::AlbumUniqueId),
      m_albumByFolder(library_keys::AlbumFolder),
      m_trackByTitle(library_keys::TrackTitle),
      m_trackByFile(library_keys::TrackFile),
      m_trackByCDTrack(library_keys::TrackCDTrack),
      m_trackByAlbumKey(library_keys::TrackAlbum),
      m_trackByFileKey(library_keys::TrackFileKey),
      m_playlistByName(library_keys::PlaylistName),
      m_webByName(library_keys::WebName),
      m_webByURL(library_keys::WebURL) {
  // The column types are registered here so that they are known before Load opens a table.
  RegisterLookupColumnTypes();
  m_programFolder = platform::ProgramDir();
  g_musicTables = this;
}

// The result of this last Save is not looked at. After a failed Load it returns at once, so a
// library that was only partly read does not replace the stored files.
CVelkMusicTables::~CVelkMusicTables() {
  Save();
  if (g_musicTables == this) g_musicTables = nullptr;
}

void CVelkMusicTables::Trace(const std::string& text) { LibraryHost().Trace(text); }

// The order matters. The first eight entries are the stored tables, and Load, Save,
// NoteMissingTables and FindStandIns go through them by index 0 to 7; the Sub tables and the
// playing table after them live in memory as far as those four are concerned. A new stored table
// has to go in among the first eight entries, with each of those limits and the size of the vector
// in FindStandIns raised to match.
std::vector<CVelkMusicTables::TableEntry> CVelkMusicTables::AllTables() {
  return {
      {&m_categoryTable, "CategoryTable", "categoryTable"},
      {&m_artistTable, "ArtistTable", "artistTable"},
      {&m_composerTable, "ComposerTable", "composerTable"},
      {&m_albumTable, "AlbumTable", "albumTable"},
      {&m_trackTable, "TrackTable", "trackTable"},
      {&m_playlistTable, "PlaylistTable", "playlistTable"},
      {&m_playItemTable, "PlaylistItem", "playitemTable"},
      {&m_webTable, "WebTable", "webTable"},
      {&m_subAlbumTable, "SubAlbumTable", "subAlbumTable"},
      {&m_subArtistTable, "SubArtistTable", "subArtistTable"},
      {&m_subComposerTable, "SubComposerTable", "subComposerTable"},
      {&m_subTrackTable, "SubTrackTable", "subTrackTable"},
      {&m_playingTable, "PlayingTable", "playingTrackTable"},
  };
}

// Gives each table the name that ForEachIdReferredTo compares with and that messages show. The
// first schema that fails ends the loop, so the tables after it get neither name nor schema.
void CVelkMusicTables::LoadSchemas() {
  const char* base = m_programFolder.c_str();
  for (const TableEntry& t : AllTables()) {
    t.table->SetName(t.name);
    int e = t.table->LoadSchema(base);
    if (e) {
      Trace(WithNumber((std::string("Can't load ") + t.traceName + " e=%d\n").c_str(), e));
      return;
    }
  }
}

// Returns 0, or the code of the first table that would not open. In that case the remaining tables
// stay unopened and no link is rebuilt, while m_failedFile and m_failedWhy say what went wrong.
int CVelkMusicTables::Load() {
  std::vector<TableEntry> tables = AllTables();
  m_loadFailed = false;
  m_failedFile.clear();
  m_failedWhy.clear();
  m_damageText.clear();
  m_missingOnly = false;
  m_standIns.clear();
  // A track is told by its file, an album by its disc: a take-back never holds one twice.
  m_trackTable.SetSameRecordKey([](CRecord* r) { return std::string(static_cast<CTrackRecord*>(r)->path.view()); });
  // Both keys have to be set before the loop below, since it is Open that takes records back from
  // damaged files.
  m_albumTable.SetSameRecordKey([](CRecord* r) { return static_cast<CAlbumRecord*>(r)->toc; });
  for (std::size_t i = 0; i < 8; ++i) {
    int e = tables[i].table->Open(m_programFolder.c_str());
    // The report and the damage text are collected before the error is looked at, so they are
    // there for a table that failed as well.
    for (const std::string& problem : tables[i].table->LoadReport()) Trace(problem + "\n");
    if (!tables[i].table->Damage().empty())
      m_damageText += (m_damageText.empty() ? "" : "\n\n") + DamageParagraph(*tables[i].table);
    if (e) {
      Trace(WithNumber((std::string("Can't load ") + tables[i].traceName + " e=%d\n").c_str(), e));
      // From here on Save refuses to write, which keeps the half-filled tables in memory from
      // replacing the stored ones.
      m_loadFailed = true;
      // The version and schema files' codes come before the table file's own.
      m_failedFile = e <= TABLE_E_BAD_VERSION_LINE ? TablesFolderFile(m_programFolder.c_str(), "TabVer.VSV")
                     : e < TABLE_E_NO_FILE         ? TablesFolderFile(m_programFolder.c_str(), "TabSchema.VSK")
                                                   : tables[i].table->TablePath(m_programFolder.c_str(), "VTB");
      m_failedWhy = tables[i].table->Failure();
      return e;
    }
  }
  // The order of these steps counts. References are moved first, or an id let go by a take-back
  // would look like a missing record. The notes come next, because FindStandIns lists the kept
  // files and has to see a note just written or removed. Both must be done before the first
  // rebuild, which asks m_standIns whether it may remove orphans.
  MoveReferences();
  NoteMissingTables();
  FindStandIns();
  // The 1 switches yielding off, so no window message is handled while the library is only partly
  // linked.
  UpdateAllAlbumTableEntries(1);
  UpdateAllArtistTableEntries(1);
  UpdateAllComposerTableEntries(1);
  UpdateAllCategoryTableEntries(1);
  UpdatePlaylistTotals();
  m_tagUpdatePending = 0;
  for (int i = 0; i < m_trackTable.GetCount(); ++i) {
    CTrackRecord* track = m_trackTable.Get(i);
    track->fileState = -1;
    // Works out the library-wide flag again. A pending mark on a track without a file is cleared,
    // but only until the first pending track with a file is found; after that the remaining marks
    // are not looked at.
    if (!m_tagUpdatePending && track->tagUpdatePending) {
      if (track->HasFile())
        m_tagUpdatePending = 1;
      else
        track->tagUpdatePending = 0;
    }
  }
  m_trackTable.MarkChanged();
  return 0;
}

void CVelkMusicTables::MoveReferences() {
  // A record a take-back let go for the same thing under another id: what named it names that.
  auto moved = [](const CPersistTable& table) {
    std::unordered_map<RecordId, RecordId> to(table.MovedIds().begin(), table.MovedIds().end());
    return to;
  };
  const auto tracks = moved(m_trackTable), albums = moved(m_albumTable);
  // Without a take-back both maps are empty, and the passes over tracks and items are saved.
  if (tracks.empty() && albums.empty()) return;
  auto follow = [](const std::unordered_map<RecordId, RecordId>& to, RecordId& id) {
    // (A chain of moves ends; a loop, which no take-back makes, is cut after as many steps.)
    for (std::size_t n = 0; n <= to.size(); ++n) {
      const auto it = to.find(id);
      if (it == to.end()) return false;
      id = it->second;
    }
    return true;
  };
  for (int i = 0; i < m_trackTable.GetCount(); ++i)
    if (follow(albums, m_trackTable.Get(i)->album)) m_trackTable.MarkChanged();
  // The item's type picks the map, because the same number may be a moved track and an unrelated
  // album.
  for (int i = 0; i < m_playItemTable.GetCount(); ++i) {
    CPlayItemRecord* item = m_playItemTable.Get(i);
    if ((item->type == PLAYITEM_TRACK && follow(tracks, item->target)) ||
        (item->type == PLAYITEM_ALBUM && follow(albums, item->target)))
      m_playItemTable.MarkChanged();
  }
}

// Looks for stored tables whose file was absent although other tables still name their records,
// which tells a lost file from a new library. For such a table it leaves a note on disk beside the
// table and adds a paragraph to the damage text. The note outlasts this run, so later starts go on
// protecting the references even after the table has been saved again.
void CVelkMusicTables::NoteMissingTables() {
  std::vector<TableEntry> tables = AllTables();
  for (std::size_t i = 0; i < 8; ++i) {
    CPersistTable& table = *tables[i].table;
    const std::string vtb = table.TablePath(m_programFolder.c_str(), "VTB");
    const std::string folder = std::filesystem::path(vtb).parent_path().string();
    const std::size_t naming = NamingMissing(*this, table);
    // A note of an earlier start goes once the table holds every record named again.
    if (!naming) {
      // Only files with the kKeptMissing mark in their name are removed here; damaged files kept
      // aside stay where they are.
      for (const std::string& note : KeptDamagedFiles(folder, table.Name()))
        if (note.find(kKeptMissing) != std::string::npos && std::filesystem::remove(note))
          Trace("CVelkMusicTables::Load: " + table.Name() + " holds every record named again; '" + note + "' goes\n");
      continue;
    }
    // A table none of whose files is there while the others name its records is no new one.
    if (!table.FoundNoFile() && !table.LoadedBackupForMissingFile()) continue;
    const std::string note = vtb + kKeptMissing + KeptTimeTag();
    // The temporary stream is closed at the end of this statement, so the note is complete before
    // FindStandIns lists the folder.
    std::ofstream(note) << table.Name() << ".VTB was not there at this time, though " << naming
                        << " records of the other tables named its records. While this note is here, Halvio\u2122 "
                           "removes nothing that names a record the table lacks.\r\n";
    std::string text = "The music library table '" + table.Name() + "' was missing: its file '" + vtb +
                       "' was not there, though " + persistio::Dec(static_cast<int>(naming)) +
                       " records of the other tables name its records.";
    if (table.LoadedBackupForMissingFile())
      text += " Its older copy '" + table.LoadedFrom() + "' is in use, with " + persistio::Dec(table.GetCount()) +
              (table.GetCount() == 1 ? " record." : " records.");
    else
      text += " No copy of it was there, so the table starts empty.";
    text += " Nothing that names its records is removed from the library while the note '" + note + "' is kept beside it.";
    Trace("CVelkMusicTables::Load: " + vtb + " is missing while " + persistio::Dec(static_cast<int>(naming)) +
          " records name its records; noted as '" + note + "'\n");
    m_damageText += (m_damageText.empty() ? "" : "\n\n") + text;
    // The text equals the paragraph only when nothing came before it, that is, when no table had
    // damage. Further missing tables leave the flag set, so DamageMessage speaks of a missing file
    // just when no damaged one was found.
    m_missingOnly = m_missingOnly || m_damageText == text;
  }
}

void CVelkMusicTables::FindStandIns() {
  m_standIns.clear();
  std::vector<TableEntry> tables = AllTables();
  // Every table's counter first, from what all tables refer to before anything is dropped: an
  // id that a record still names is never given to a new record it was not made for.
  std::vector<std::uint32_t> past(8, 0);
  // Takes the highest id in use or still named, plus 1. If an album table holds ids up to 9 while
  // a track names album 12, the result is 13 and not 10; otherwise a new album could get id 12 and
  // inherit that track. With no records and no references it is 1, so that 0 stays free to mean no
  // link.
  for (std::size_t i = 0; i < 8; ++i) {
    const CPersistTable& table = *tables[i].table;
    past[i] = LastIdReferredTo(*this, table.Name()) + 1;
    for (int r = 0; r < table.GetCount(); ++r) past[i] = std::max(past[i], table.GetAt(r)->id + 1);
  }
  for (std::size_t i = 0; i < 8; ++i) {
    CPersistTable& table = *tables[i].table;
    const std::string folder = std::filesystem::path(table.TablePath(m_programFolder.c_str(), "VTB")).parent_path().string();
    // A damaged file kept aside whose records the table may lack (one not taken back yet, one
    // that held lines that could not be read), or the note of a table file that was missing,
    // stands for records the table may lack until the user deletes it.
    const std::vector<std::string> kept = KeptDamagedFiles(folder, table.Name());
    for (const std::string& file : kept) {
      // Ids inside a kept file count as taken too, because its records may come back under them
      // later.
      past[i] = std::max(past[i], KeptFileNextId(file));
      Trace("CVelkMusicTables::Load: " + table.Name() + " stands in for what '" + file +
            "' may hold: no record is removed\n");
    }
    // One name in this list is enough to stop the removal of orphans and dead playlist items in
    // all tables, as a missing record in one table can make records of another look unused.
    if (!kept.empty()) m_standIns.push_back(table.Name());
    table.RaiseNextId(past[i]);
  }
}

// Empty when the load met neither damage nor a missing table. The opening sentence depends on
// m_missingOnly, since nothing was taken back when a file was merely absent.
std::string CVelkMusicTables::DamageMessage() const {
  if (m_damageText.empty()) return "";
  if (m_missingOnly) return "Halvio\u2122 found a file of its music library missing.\n\n" + m_damageText;
  return "Halvio\u2122 found damaged files in its music library and took back into it every record they hold that "
         "could be read. Nothing of them was deleted.\n\n" +
         m_damageText;
}

namespace {
#ifdef NDEBUG
bool g_indexChecks = false;
#else
// The checks run by default in builds without NDEBUG; SetIndexChecks overrides the default either
// way.
bool g_indexChecks = true;
#endif
}  // namespace

void CVelkMusicTables::SetIndexChecks(bool on) { g_indexChecks = on; }

// Saves the stored tables as a unit and returns 0 or the first error. If the fifth table fails (k
// = 4), tables 0 to 3 are rolled back and tables 5 to 7 are not tried.
int CVelkMusicTables::Save() {
  if (m_loadFailed) return TABLE_E_NO_FILE;
  std::vector<TableEntry> tables = AllTables();
  for (std::size_t k = 0; k < 8; ++k) {
    int e = tables[k].table->Save(0, nullptr);
    if (!e) continue;
    // A table without a path of its own yet is reported under the path its VTB file would have.
    m_failedFile = tables[k].table->Path().empty() ? tables[k].table->TablePath(m_programFolder.c_str(), "VTB")
                                                   : tables[k].table->Path();
    // Put back exactly the files this call replaced, so that the stored tables stay one
    // generation; the tables in memory keep their changes and stay marked for the next save.
    for (std::size_t j = 0; j < k; ++j) tables[j].table->RollBackLastSave();
    Trace(WithNumber(
        (std::string("Can't save ") + tables[k].traceName + " e=%d, rolled back changes\n").c_str(), e));
    return e;
  }
  // Reached only once all tables are saved. A disagreement is reported but does not change the
  // result, as the stored files are already written.
  if (g_indexChecks) {
    const std::pair<const char*, const CRecordIndex*> indexes[] = {
        {"category by name", &m_categoryByName}, {"artist by name", &m_artistByName},
        {"composer by name", &m_composerByName}, {"album by name", &m_albumByName},
        {"album by TOC", &m_albumByTOC},         {"album by unique id", &m_albumByUniqueId},
        {"album by folder", &m_albumByFolder},   {"track by title", &m_trackByTitle},
        {"track by file", &m_trackByFile},       {"track by CD track", &m_trackByCDTrack},
        {"track by album", &m_trackByAlbumKey},  {"playlist by name", &m_playlistByName},
        {"web station by name", &m_webByName},   {"web station by URL", &m_webByURL},
    };
    for (const auto& [name, index] : indexes)
      if (!index->Agrees())
        AssertReport(__FILE__, __LINE__,
                     std::string("the ") + name + " index disagrees with its table: a key field changed without SetDirty");
  }
  return 0;
}

// ---- link rebuild ---------------------------------------------------------------------------

namespace {

// Heads of the chains being rebuilt, by owner id (every owner of the outer table has an entry).
using Heads = std::unordered_map<RecordId, RecordId>;

template <class O>
Heads OwnerHeads(const CRecordTable<O>& owners) {
  // Twice as many buckets as owners keeps the map from rehashing while it fills. Each owner starts
  // with head 0, so one that gets no member ends with an empty chain.
  Heads heads(static_cast<std::size_t>(owners.GetCount()) * 2 + 1);
  for (int i = 0; i < owners.GetCount(); ++i) heads.emplace(owners.Get(i)->id, 0);
  return heads;
}

// One pass over the members in table order: each member that points to an owner is put in
// front of that owner's chain (so the chain runs in reverse table order), as is its Sub copy.
template <class M, class S, class B>
void Thread(CRecordTable<M>& members, CRecordTable<S>* sub, RecordId B::*link, RecordId B::*next,
            Heads& heads) {
  // Example: tracks 1, 2 and 3 stand in that order and belong to album 7. Track 1 gets next 0,
  // track 2 gets 1, track 3 gets 2, and the head ends as 3, so the chain reads 3, 2, 1.
  bool changed = false;
  for (int i = 0; i < members.GetCount(); ++i) {
    M* m = members.Get(i);
    auto it = heads.find(m->*link);
    // A member with no owner, or with one the table lacks, joins no chain and keeps its old next
    // id. It cannot be reached from a head, so that id is not followed.
    if (it == heads.end()) continue;
    if (m->*next != it->second) changed = true;
    m->*next = it->second;
    // The Sub copy gets the same next id, so a walk through the Sub table follows the same order.
    if (sub)
      if (S* copy = sub->Find(m->id)) copy->*next = it->second;
    it->second = m->id;
  }
  if (changed) members.MarkChanged();
}

// Guards the busy flag and writes the begin and end traces.
class RebuildScope {
 public:
  RebuildScope(const std::string& name) : m_name(name) {
    // A nested scope leaves m_entered false. Its caller must ask Entered() and return, and its
    // destructor then leaves the flag to the scope that set it.
    if (g_rebuildBusy) {
      LibraryHost().Trace(m_name + ": noEntry TRUE\n");
      return;
    }
    g_rebuildBusy = true;
    m_entered = true;
    LibraryHost().Trace(m_name + ": begin\n");
  }
  ~RebuildScope() {
    if (!m_entered) return;
    LibraryHost().Trace(m_name + ": end\n");
    g_rebuildBusy = false;
  }
  bool Entered() const { return m_entered; }
  // After every 40th record of the outer walk, lets queued window messages run.
  void Step(int index, int noYield) {
    // The index counts from 0, so the first yield comes at index 39, the next at 79. Any noYield
    // other than 0 turns this off.
    if (noYield || (index + 1) % 40 != 0) return;
    LibraryHost().Trace(m_name + ": yielding\n");
    // Handlers that run here may call back into the library; the busy flag makes a nested rebuild
    // return at once. The callers step only in the loop over owners, after the chains have been
    // threaded, so the member passes are not interrupted.
    LibraryHost().PumpMessages();
  }

 private:
  std::string m_name;
  bool m_entered = false;
};

// An owner without an entry, such as one added by a handler during a yield, gets 0 like an owner
// without members.
RecordId HeadOf(const Heads& heads, RecordId id) {
  auto it = heads.find(id);
  return it == heads.end() ? 0 : it->second;
}

}  // namespace

// Runs after the new heads are stored in the owners, because isOrphan judges by those heads. The
// callbacks are plain function pointers, so the lambdas passed in cannot capture anything.
void CVelkMusicTables::RemoveOrphans(CPersistTable& table, CPersistTable* sub, const char* kind,
                                     bool (*isOrphan)(CRecord*), std::string (*nameOf)(CRecord*)) {
  // What looks orphaned may belong to records that only a damaged file kept aside holds.
  if (!m_standIns.empty()) {
    // The caller has just rewritten heads and totals, so the table is marked even when no record
    // is removed.
    table.MarkChanged();
    return;
  }
  for (int i = 0; i < table.GetCount();) {
    CRecord* r = table.GetAt(i);
    if (!isOrphan(r)) {
      ++i;
      continue;
    }
    Trace(std::string("Removing orphan ") + kind + " '" + nameOf(r) + "'\n");
    // Name and id are read before the removal; afterwards r serves only for the pointer comparison
    // below.
    RecordId id = r->id;
    table.RemoveRecord(id);
    if (sub) sub->RemoveRecord(id);
    // The walk goes on at the same place; a record that stayed (its id named another record)
    // is passed over so that the walk always ends.
    if (i < table.GetCount() && table.GetAt(i) == r) ++i;
  }
  table.MarkChanged();
}

// Does its own threading, because the totals of each album are summed in the same pass over the
// tracks. Heads and totals are gathered first and then copied into the albums and their Sub
// copies.
void CVelkMusicTables::UpdateAllAlbumTableEntries(int noYield) {
  RebuildScope scope("CVelkMusicTables::UpdateAllAlbumTableEntries");
  if (!scope.Entered()) return;
  struct Acc {
    RecordId head = 0;
    int count = 0, seconds = 0, size = 0;
  };
  std::unordered_map<RecordId, Acc> acc(static_cast<std::size_t>(m_albumTable.GetCount()) * 2 + 1);
  for (int i = 0; i < m_albumTable.GetCount(); ++i) acc.emplace(m_albumTable.Get(i)->id, Acc{});
  bool changed = false;
  for (int i = 0; i < m_trackTable.GetCount(); ++i) {
    CTrackRecord* t = m_trackTable.Get(i);
    auto it = acc.find(t->album);
    if (it == acc.end()) continue;
    if (t->nextInAlbum != it->second.head) changed = true;
    t->nextInAlbum = it->second.head;
    if (CTrackRecord* copy = m_subTrackTable.Find(t->id)) copy->nextInAlbum = it->second.head;
    it->second.head = t->id;
    // Tracks without a file stay in the chain but out of the totals. An album with one track of
    // 200 seconds that has a file and one of 180 that has none gets count 1 and 200 seconds, and
    // both tracks in its chain. An album with no files at all thus has count 0 and is still no
    // orphan.
    if (t->HasFile()) {
      ++it->second.count;
      it->second.seconds += t->seconds;
      it->second.size += t->size;
    }
  }
  if (changed) m_trackTable.MarkChanged();
  for (int i = 0; i < m_albumTable.GetCount(); ++i) {
    CAlbumRecord* a = m_albumTable.Get(i);
    auto it = acc.find(a->id);
    Acc totals = it == acc.end() ? Acc{} : it->second;
    a->firstTrack = totals.head;
    a->trackCount = totals.count;
    a->seconds = totals.seconds;
    a->size = totals.size;
    if (CAlbumRecord* copy = m_subAlbumTable.Find(a->id)) {
      copy->firstTrack = totals.head;
      copy->trackCount = totals.count;
      copy->seconds = totals.seconds;
      copy->size = totals.size;
    }
    scope.Step(i, noYield);
  }
  RemoveOrphans(
      m_albumTable, &m_subAlbumTable, "album",
      [](CRecord* r) { return static_cast<CAlbumRecord*>(r)->firstTrack == 0; },
      [](CRecord* r) { return static_cast<CAlbumRecord*>(r)->name; });
  // Comes after the orphans are gone, so the list is built from the albums that remain.
  BuildCDDBAlbumList();
}

template <class R>
void CVelkMusicTables::RebuildMembers(const char* name, int noYield, CRecordTable<R>& table,
                                      CRecordTable<R>& sub, const char* kind,
                                      RecordId CAlbumRecord::*albumLink, RecordId CAlbumRecord::*albumNext,
                                      RecordId CTrackRecord::*trackLink, RecordId CTrackRecord::*trackNext) {
  // Shared by artists and composers, which differ only in the link and next fields passed in. An
  // owner here has two separate chains, one of albums and one of tracks.
  RebuildScope scope(name);
  if (!scope.Entered()) return;
  Heads albums = OwnerHeads(table);
  Heads tracks = albums;
  Thread(m_albumTable, &m_subAlbumTable, albumLink, albumNext, albums);
  Thread(m_trackTable, &m_subTrackTable, trackLink, trackNext, tracks);
  for (int i = 0; i < table.GetCount(); ++i) {
    R* r = table.Get(i);
    r->firstAlbum = HeadOf(albums, r->id);
    r->firstTrack = HeadOf(tracks, r->id);
    if (R* copy = sub.Find(r->id)) {
      copy->firstAlbum = r->firstAlbum;
      copy->firstTrack = r->firstTrack;
    }
    scope.Step(i, noYield);
  }
  RemoveOrphans(
      table, &sub, kind,
      [](CRecord* r) {
        // Composers come through here as well, so this cast relies on CComposerRecord sharing the
        // layout of CArtistRecord. An artist that only an album names is kept, even without a
        // track of its own.
        auto* a = static_cast<CArtistRecord*>(r);
        return a->firstAlbum == 0 && a->firstTrack == 0;
      },
      [](CRecord* r) { return static_cast<CArtistRecord*>(r)->name; });
}

void CVelkMusicTables::UpdateAllArtistTableEntries(int noYield) {
  RebuildMembers("CVelkMusicTables::UpdateAllArtistTableEntries", noYield, m_artistTable,
                 m_subArtistTable, "artist", &CAlbumRecord::artist, &CAlbumRecord::nextOfArtist,
                 &CTrackRecord::artist, &CTrackRecord::nextOfArtist);
}

void CVelkMusicTables::UpdateAllComposerTableEntries(int noYield) {
  RebuildMembers("CVelkMusicTables::UpdateAllComposerTableEntries", noYield, m_composerTable,
                 m_subComposerTable, "composer", &CAlbumRecord::composer, &CAlbumRecord::nextOfComposer,
                 &CTrackRecord::composer, &CTrackRecord::nextOfComposer);
}

void CVelkMusicTables::UpdateAllCategoryTableEntries(int noYield) {
  RebuildScope scope("CVelkMusicTables::UpdateAllCategoryTableEntries");
  if (!scope.Entered()) return;
  // One set of empty heads is built and copied, as the four kinds of members each need their own
  // chain for the same categories.
  Heads composers = OwnerHeads(m_categoryTable);
  Heads artists = composers;
  Heads albums = composers;
  Heads tracks = composers;
  // The cast gives the template its Sub type, which a bare nullptr could not.
  Thread(m_composerTable, static_cast<CRecordTable<CComposerRecord>*>(nullptr),
         &CComposerRecord::category, &CComposerRecord::nextInCategory, composers);
  Thread(m_artistTable, &m_subArtistTable, &CArtistRecord::category, &CArtistRecord::nextInCategory,
         artists);
  Thread(m_albumTable, &m_subAlbumTable, &CAlbumRecord::category, &CAlbumRecord::nextInCategory,
         albums);
  Thread(m_trackTable, &m_subTrackTable, &CTrackRecord::category, &CTrackRecord::nextInCategory,
         tracks);
  for (int i = 0; i < m_categoryTable.GetCount(); ++i) {
    CCategoryRecord* c = m_categoryTable.Get(i);
    c->firstComposer = HeadOf(composers, c->id);
    c->firstArtist = HeadOf(artists, c->id);
    c->firstAlbum = HeadOf(albums, c->id);
    c->firstTrack = HeadOf(tracks, c->id);
    scope.Step(i, noYield);
  }
  // Categories have no Sub table, hence the nullptr. A category goes only when all four of its
  // chains are empty.
  RemoveOrphans(
      m_categoryTable, nullptr, "category",
      [](CRecord* r) {
        auto* c = static_cast<CCategoryRecord*>(r);
        return !c->firstArtist && !c->firstComposer && !c->firstAlbum && !c->firstTrack;
      },
      [](CRecord* r) { return static_cast<CCategoryRecord*>(r)->name; });
}

// The order lets removals carry through: an album without tracks goes first, which may leave its
// artist without members, and that in turn its category. Playlist totals are not redone here, so a
// caller that needs them has to call UpdatePlaylistTotals afterwards.
void CVelkMusicTables::UpdateAllTableEntries() {
  UpdateAllAlbumTableEntries(1);
  UpdateAllArtistTableEntries(1);
  UpdateAllComposerTableEntries(1);
  UpdateAllCategoryTableEntries(1);
}

// ---- playlist totals ------------------------------------------------------------------------

void CVelkMusicTables::UpdatePlaylistTotals() {
  // Items by playlist, in table order. Whether an item is dead depends only on its target, so
  // dropping the dead ones in one pass gives what a walk restarted after each drop gives.
  std::unordered_map<RecordId, std::vector<CPlayItemRecord*>> byPlaylist;
  // Items that name a playlist the table lacks end up in a group nobody asks for: they are neither
  // chained nor removed.
  for (int i = 0; i < m_playItemTable.GetCount(); ++i) {
    CPlayItemRecord* item = m_playItemTable.Get(i);
    byPlaylist[item->playlist].push_back(item);
  }
  // Ids are only collected during the walk and removed after it, because the groups hold pointers
  // into the item table that are still in use.
  std::vector<RecordId> dead;
  bool itemsChanged = false;
  for (int p = 0; p < m_playlistTable.GetCount(); ++p) {
    CPlaylistRecord* playlist = m_playlistTable.Get(p);
    RecordId head = 0;
    int count = 0, seconds = 0, size = 0;
    auto it = byPlaylist.find(playlist->id);
    if (it != byPlaylist.end()) {
      for (CPlayItemRecord* item : it->second) {
        // An item of an unknown type is passed over: it is not counted or chained, but it is not
        // treated as dead either.
        if (item->type < 0 || item->type > 4) continue;
        bool alive = false;
        int c = 0, s = 0, z = 0;
        auto addTrack = [&](CTrackRecord* t) {
          ++c;
          s += t->seconds;
          z += t->size;
        };
        switch (item->type) {
          case PLAYITEM_TRACK:
            // A track item lives as long as its track record does, even without a file; it then
            // adds nothing to the totals. Items of the other kinds need a target that has files.
            if (CTrackRecord* t = m_trackTable.Find(item->target)) {
              alive = true;
              if (t->HasFile()) addTrack(t);
            }
            break;
          case PLAYITEM_ALBUM:
            if (CAlbumRecord* a = m_albumTable.Find(item->target); a && AlbumHasFiles(a)) {
              alive = true;
              // Uses the totals that UpdateAllAlbumTableEntries stored, so that rebuild has to run
              // before this function.
              c = a->trackCount;
              s = a->seconds;
              z = a->size;
            }
            break;
          case PLAYITEM_ARTIST:
            if (CArtistRecord* a = m_artistTable.Find(item->target); a && ArtistHasFiles(a)) {
              alive = true;
              WalkChain(m_trackTable, a->firstTrack, &CTrackRecord::nextOfArtist, addTrack);
            }
            break;
          case PLAYITEM_COMPOSER:
            if (CComposerRecord* a = m_composerTable.Find(item->target); a && ComposerHasFiles(a)) {
              alive = true;
              WalkChain(m_trackTable, a->firstTrack, &CTrackRecord::nextOfComposer, addTrack);
            }
            break;
          case PLAYITEM_CATEGORY:
            if (CCategoryRecord* k = m_categoryTable.Find(item->target); k && CategoryHasFiles(k)) {
              alive = true;
              WalkChain(m_albumTable, k->firstAlbum, &CAlbumRecord::nextInCategory,
                        [&](CAlbumRecord* a) {
                          c += a->trackCount;
                          s += a->seconds;
                          z += a->size;
                        });
              WalkChain(m_trackTable, k->firstTrack, &CTrackRecord::nextInCategory,
                        [&](CTrackRecord* t) {
                          // Tracks with an album are left to the album totals above, or they would
                          // count twice. A category with an album of 10 tracks and 2 loose tracks
                          // comes to 12.
                          if (!t->album) addTrack(t);
                        });
            }
            break;
          default:
            break;
        }
        if (!alive) {
          dead.push_back(item->id);
          continue;
        }
        // Each live item goes in front of the chain, so it runs in reverse table order like the
        // member chains, and the table is marked only if a link really changed.
        if (item->next != head) itemsChanged = true;
        item->next = head;
        head = item->id;
        count += c;
        seconds += s;
        size += z;
      }
    }
    // A playlist without live items gets head 0 and zero totals here, which clears what an earlier
    // pass left.
    playlist->firstItem = head;
    playlist->trackCount = count;
    playlist->seconds = seconds;
    playlist->size = size;
  }
  // Their targets may be in a damaged file kept aside: they stay, out of the chains.
  if (m_standIns.empty()) m_playItemTable.RemoveRecords(dead);
  if (itemsChanged) m_playItemTable.MarkChanged();
  m_playlistTable.MarkChanged();
}

// ---- ZIP and preset tables ------------------------------------------------------------------

CZipPresetTables::CZipPresetTables() = default;

// Both tables are named before either is opened. If the ZIP table fails, the preset table is not
// opened; the caller learns of a failure only through the trace.
void CZipPresetTables::Load(const char* baseFolder) {
  m_zipTable.SetName("ZipTable");
  m_presetTable.SetName("PresetTable");
  if (int e = m_zipTable.Open(baseFolder)) {
    LibraryHost().Trace(WithNumber("Can't load zipTable e=%d\n", e));
    return;
  }
  if (int e = m_presetTable.Open(baseFolder))
    LibraryHost().Trace(WithNumber("Can't load presetTable e=%d\n", e));
}

// The preset table is saved only after the ZIP table was. Unlike CVelkMusicTables::Save, the two
// are not kept as one set: a ZIP table already written stays when the preset table fails.
CZipPresetTables::~CZipPresetTables() {
  if (int e = m_zipTable.Save(0, nullptr)) {
    LibraryHost().Trace(WithNumber("Can't save zipTable e=%d\n", e));
    return;
  }
  if (int e = m_presetTable.Save(0, nullptr))
    LibraryHost().Trace(WithNumber("Can't save presetTable e=%d\n", e));
}
