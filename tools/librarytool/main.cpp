// librarytool: the music library's tables from the command line, through the library's own
// code, for scripts, support and tests. DIR is the folder that holds Tables/.
//
//   librarytool check DIR               verify every table file and backup, rebuild the links;
//                                        per table: records, next id, complete flag, problems;
//                                        reads only: no file is changed, however damaged
//   librarytool dump DIR TABLE [--json]  the records of one table with named fields
//   librarytool resave DIR              load and save again, with the program's rotation
//   librarytool restore DIR             the recovery the program makes at start (damaged files
//                                        are kept aside and their whole records taken back);
//                                        prints the message the program shows, and ends 1 while
//                                        a table stands in for records it may lack
//   librarytool restore DIR KEPT        takes every whole record of a damaged file kept aside
//                                        (Tables/<table>.<ext>.damaged-*, of a library or station
//                                        table) back into its table, whatever its header says;
//                                        a record the table holds stays as it is. Saves, and
//                                        renames the kept file to .restored-*. Ends 1 when a
//                                        line was no whole record
//
// The commands that write (resave, restore) refuse while Halvio runs with DIR: it holds
// DIR/Tables for its whole run, and its saves would meet what they wrote.
//
// Exit 0 when all is well, 1 when a table has a problem or a step failed, 2 on bad arguments,
// 3 when Halvio (or another librarytool that writes) holds the folder: nothing was done.
#include "Halvio/Library/LibraryHost.h"
#include "Halvio/Library/LookupColumns.h"
#include "Halvio/Library/MusicTables.h"
#include "platform/os/FileLock.h"
#include "StrUtil.h"
#include "platform/os/Profile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: librarytool check DIR\n"
               "       librarytool dump DIR TABLE [--json]\n"
               "       librarytool resave DIR\n"
               "       librarytool restore DIR [KEPT]\n");
  return 2;
}

// Trace lines of the library are its account of what it met.
class ToolHost : public ILibraryHost {
 public:
  void Trace(const std::string& text) override { traces.push_back(text); }
  std::vector<std::string> traces;
};

struct Named {
  const char* name;
  CPersistTable* table;
  bool stored;  // written to a table file by a save
};

std::vector<Named> Tables(CVelkMusicTables& lib) {
  return {{"CategoryTable", &lib.m_categoryTable, true},  {"ArtistTable", &lib.m_artistTable, true},
          {"ComposerTable", &lib.m_composerTable, true},  {"AlbumTable", &lib.m_albumTable, true},
          {"TrackTable", &lib.m_trackTable, true},        {"PlaylistTable", &lib.m_playlistTable, true},
          {"PlaylistItem", &lib.m_playItemTable, true},   {"WebTable", &lib.m_webTable, true},
          {"SubAlbumTable", &lib.m_subAlbumTable, false}, {"SubArtistTable", &lib.m_subArtistTable, false},
          {"SubComposerTable", &lib.m_subComposerTable, false}, {"SubTrackTable", &lib.m_subTrackTable, false},
          {"PlayingTable", &lib.m_playingTable, false}};
}

bool IsDir(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string JsonText(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Loads every stored table read-only: the table file, else its newest whole backup. Problems
// are damaged or missing files where a table should be, and what the load passed over.
struct Loaded {
  std::vector<std::vector<std::string>> problems;  // per table of Tables()
  bool schemaOk = true;
};

Loaded LoadReadOnly(CVelkMusicTables& lib, const std::string& dir) {
  Loaded out;
  const std::vector<Named> tables = Tables(lib);
  out.problems.resize(tables.size());
  for (std::size_t i = 0; i < tables.size(); ++i) {
    CPersistTable& t = *tables[i].table;
    std::vector<std::string>& problems = out.problems[i];
    t.SetName(tables[i].name);
    if (int e = t.LoadSchema(dir.c_str())) {
      problems.push_back("schema cannot be loaded (error " + std::to_string(e) + ")");
      out.schemaOk = false;
      continue;
    }
    if (!tables[i].stored) continue;
    bool loaded = false;
    for (const char* ext : {"VTB", "VB2", "VBK"}) {
      const std::string path = t.TablePath(dir.c_str(), ext);
      if (!IsFile(path)) {
        if (std::strcmp(ext, "VTB") == 0 && (IsFile(t.TablePath(dir.c_str(), "VB2")) || IsFile(t.TablePath(dir.c_str(), "VBK"))))
          problems.push_back(std::string(ext) + " missing while a backup exists");
        continue;
      }
      if (!t.VerifyFile(path, nullptr)) {
        problems.push_back(std::string(ext) + " damaged (header and lines disagree, or the file is cut short)");
        continue;
      }
      if (loaded) continue;
      if (t.LoadFile(path) != 0) {
        problems.push_back(std::string(ext) + " cannot be read");
        continue;
      }
      loaded = true;
      if (std::strcmp(ext, "VTB") != 0) problems.push_back(std::string("loaded from the backup ") + ext);
    }
    for (const std::string& p : t.LoadReport()) problems.push_back(p);
  }
  return out;
}

// Links to records that are not there: "<table>: <what>", one line per table and kind.
std::vector<std::string> DanglingLinks(CVelkMusicTables& lib) {
  std::vector<std::string> out;
  auto tell = [&](const char* table, const char* kind, int count, RecordId from, RecordId to) {
    if (count)
      out.push_back(std::string(table) + ": " + std::to_string(count) + " records name " + kind +
                    " that are not there (the first: record " + std::to_string(from) + ", " + kind + " " +
                    std::to_string(to) + ")");
  };
  auto links = [&](const char* table, auto& records, const char* kind, auto link, auto& targets) {
    int count = 0;
    RecordId from = 0, to = 0;
    for (int i = 0; i < records.GetCount(); ++i) {
      auto* r = records.Get(i);
      const RecordId id = r->*link;
      if (!id || targets.Find(id)) continue;
      if (!count++) from = r->id, to = id;
    }
    tell(table, kind, count, from, to);
  };
  links("TrackTable", lib.m_trackTable, "album", &CTrackRecord::album, lib.m_albumTable);
  links("TrackTable", lib.m_trackTable, "artist", &CTrackRecord::artist, lib.m_artistTable);
  links("TrackTable", lib.m_trackTable, "composer", &CTrackRecord::composer, lib.m_composerTable);
  links("TrackTable", lib.m_trackTable, "type", &CTrackRecord::category, lib.m_categoryTable);
  links("AlbumTable", lib.m_albumTable, "artist", &CAlbumRecord::artist, lib.m_artistTable);
  links("AlbumTable", lib.m_albumTable, "composer", &CAlbumRecord::composer, lib.m_composerTable);
  links("AlbumTable", lib.m_albumTable, "type", &CAlbumRecord::category, lib.m_categoryTable);
  links("PlaylistItem", lib.m_playItemTable, "playlist", &CPlayItemRecord::playlist, lib.m_playlistTable);
  int count = 0;
  RecordId from = 0, to = 0;
  for (int i = 0; i < lib.m_playItemTable.GetCount(); ++i) {
    const CPlayItemRecord* item = lib.m_playItemTable.Get(i);
    const CPersistTable* targets[] = {&lib.m_trackTable, &lib.m_albumTable, &lib.m_artistTable, &lib.m_composerTable,
                                      &lib.m_categoryTable};
    static_assert(PLAYITEM_TRACK == 0 && PLAYITEM_CATEGORY == 4);
    const CPersistTable* target = item->type >= 0 && item->type <= 4 ? targets[item->type] : nullptr;
    if (!target || !item->target || target->FindRecord(item->target)) continue;
    if (!count++) from = item->id, to = item->target;
  }
  tell("PlaylistItem", "targets", count, from, to);
  return out;
}

int Check(const std::string& dir) {
  ToolHost host;
  SetLibraryHost(&host);
  int result = 0;
  {
    CVelkMusicTables lib;
    lib.SetProgramFolder(dir);
    Loaded loaded = LoadReadOnly(lib, dir);
    const std::vector<Named> tables = Tables(lib);
    std::vector<int> stored;
    for (const Named& t : tables) stored.push_back(t.table->GetCount());
    const std::vector<std::string> dangling = DanglingLinks(lib);
    // The links are rebuilt as the program does after a load, in memory only: records the
    // rebuild drops (orphans) are told, the files stay as they are. While a damaged file of a
    // table is kept aside, the program drops none, nor does this.
    if (loaded.schemaOk) {
      lib.FindStandIns();
      lib.UpdateAllTableEntries();
    }
    const std::string folder = dir + "/Tables";
    for (std::size_t i = 0; i < tables.size(); ++i) {
      if (!tables[i].stored) continue;
      for (const std::string& kept : KeptDamagedFiles(folder, tables[i].name))
        loaded.problems[i].push_back(
            kept.find(kKeptDamaged) != std::string::npos
                ? "a damaged file of it is kept aside as '" + kept + "' and not taken back yet: the next start takes it back"
            : kept.find(kKeptMissing) != std::string::npos
                ? "its file was missing at a start ('" + kept + "'): no record of the other tables that names its "
                  "records is removed while the note is there"
                : "a damaged file of it taken back as '" + kept + "' held lines that could not be read: no record "
                  "of the other tables is removed while it is there");
      for (const std::string& d : dangling)
        if (d.rfind(tables[i].name, 0) == 0) loaded.problems[i].push_back(d.substr(d.find(':') + 2));
    }
    for (std::size_t i = 0; i < tables.size(); ++i) {
      const CPersistTable& t = *tables[i].table;
      std::printf("%-17s records %d  next id %u  complete %u", tables[i].name, stored[i], t.NextId(),
                  t.Header().complete);
      if (tables[i].stored && t.GetCount() != stored[i])
        std::printf("  (%d after the link rebuild)", t.GetCount());
      if (loaded.problems[i].empty()) {
        std::printf("  ok\n");
        continue;
      }
      result = 1;
      std::printf("\n");
      for (const std::string& p : loaded.problems[i]) std::printf("  problem: %s\n", p.c_str());
    }
  }
  SetLibraryHost(nullptr);
  return result;
}

int Dump(const std::string& dir, const std::string& name, bool json) {
  ToolHost host;
  SetLibraryHost(&host);
  int result = 0;
  {
    CVelkMusicTables lib;
    lib.SetProgramFolder(dir);
    Loaded loaded = LoadReadOnly(lib, dir);
    const Named* found = nullptr;
    const std::vector<Named> tables = Tables(lib);
    for (const Named& t : tables)
      if (name == t.name) found = &t;
    if (!found) {
      std::fprintf(stderr, "librarytool: no table named %s\n", name.c_str());
      result = 2;
    } else {
      CPersistTable& t = *found->table;
      std::vector<std::string> names;
      std::vector<CTableColumn*> columns;
      for (int c = 0; c < t.m_schema.argc(); ++c) {
        CTableColumn* column = t.m_schema.ColumnAt(c);
        if (!column || (column->flags & COL_NOT_STORED)) continue;
        names.push_back(t.m_schema.NameAt(c));
        columns.push_back(column);
      }
      if (json) std::printf("[");
      for (int r = 0; r < t.GetCount(); ++r) {
        CRecord* record = t.GetAt(r);
        if (json) std::printf("%s\n  {\"id\": %u", r ? "," : "", record->id);
        else std::printf("id=%u", record->id);
        for (std::size_t c = 0; c < columns.size(); ++c) {
          std::string text;
          columns[c]->FormatText(text, record, '\0', '\0');
          if (json) std::printf(", %s: %s", JsonText(names[c]).c_str(), JsonText(text).c_str());
          else std::printf("\t%s=%s", names[c].c_str(), text.c_str());
        }
        std::printf(json ? "}" : "\n");
      }
      if (json) std::printf("%s]\n", t.GetCount() ? "\n" : "");
    }
  }
  SetLibraryHost(nullptr);
  return result;
}

// The program's own load (with its recovery of damaged tables), optionally followed by a save.
int LoadAndMaybeSave(const std::string& dir, bool save) {
  ToolHost host;
  SetLibraryHost(&host);
  int result = 0;
  {
    CVelkMusicTables lib;
    lib.SetProgramFolder(dir);
    lib.LoadSchemas();
    lib.Load();
    for (const std::string& t : host.traces) std::printf("%s", t.c_str());
    for (const Named& t : Tables(lib))
      if (t.stored && t.table->HasError()) result = 1;
    for (const std::string& t : host.traces)
      if (t.rfind("Can't", 0) == 0) result = 1;
    // What the program's start would show, and whether a table is now less than it was: one
    // that starts empty or from an older copy, its whole file kept aside (now or before).
    if (const std::string message = lib.DamageMessage(); !message.empty()) std::printf("\n%s\n", message.c_str());
    if (!save && !lib.StandIns().empty()) {
      std::printf("\n");
      for (const std::string& name : lib.StandIns())
        std::printf("%s: stands in for records it may lack (a damaged file of it with lines that could not be "
                    "read, or a note of its missing file, lies beside it); no record of the other tables is removed "
                    "while it is there\n",
                    name.c_str());
      result = 1;
    }
    if (save && result == 0) {
      // Everything is written again, as after an edit.
      for (const Named& t : Tables(lib)) t.table->SetDirty();
      if (int e = lib.Save()) {
        std::fprintf(stderr, "librarytool: save failed (error %d)\n", e);
        result = 1;
      }
    }
  }
  SetLibraryHost(nullptr);
  return result;
}

// The station tables, which are kept beside the library's in the same folder.
bool IsStationTable(const std::string& name) {
  return name == "MasterZIPTable" || name == "PresetZIPTable" || name == "RadioZIPTable";
}

// Takes the whole records of a kept damaged file back into its table the way the program's open
// does (a record the table holds stays as it is, a station or a track the table holds under
// another id is not added again), saves the table and renames the kept file.
int TakeBack(const std::string& dir, const std::string& keptArg) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path kept = fs::absolute(keptArg, ec);
  const std::string name = kept.filename().string();
  const std::size_t dot = name.find('.');
  const std::size_t mark = name.find(kKeptDamaged);
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1, 3);
  if (!IsFile(kept.string()) || dot == std::string::npos || mark != dot + 4 ||
      (ext != "VTB" && ext != "VB2" && ext != "VBK") ||
      !fs::equivalent(kept.parent_path(), fs::path(dir) / "Tables", ec)) {
    std::fprintf(stderr, "librarytool: %s is no damaged table file kept aside in %s/Tables\n", keptArg.c_str(),
                 dir.c_str());
    return 2;
  }
  const std::string table = name.substr(0, dot);
  ToolHost host;
  SetLibraryHost(&host);
  int result = 0;
  const TableDamage* done = nullptr;
  std::string vtb;
  int held = 0;
  auto find = [&](const CPersistTable& t) {
    for (const TableDamage& d : t.Damage())
      if (d.takenBack && (d.keptAs == RestoredName(kept.string()) || d.keptAs == RestoredName(kept.string(), kKeptUnread)))
        done = &d;
    vtb = t.TablePath(dir.c_str(), "VTB");
    held = t.GetCount();
  };
  std::string what;
  std::unique_ptr<CRecordTable<CStationRecord>> stations;
  std::unique_ptr<CVelkMusicTables> lib;
  if (IsStationTable(table)) {
    RegisterLookupColumnTypes();
    stations = std::make_unique<CRecordTable<CStationRecord>>(table.c_str());
    stations->SetSameRecordKey([](CRecord* r) {
      const auto* s = static_cast<CStationRecord*>(r);
      return std::to_string(s->frequency) + '\n' + LowerAscii(s->Zip());
    }, true);
    if (int e = stations->Open(dir.c_str())) what = "the table " + table + " can't be opened (error " + std::to_string(e) + ")";
    else find(*stations);
  } else {
    lib = std::make_unique<CVelkMusicTables>();
    lib->SetProgramFolder(dir);
    lib->LoadSchemas();
    CPersistTable* target = nullptr;
    for (const Named& t : Tables(*lib))
      if (t.stored && table == t.name) target = t.table;
    if (!target) what = table + " is no table of the library or the station lists";
    else if (int e = lib->Load()) what = "the library can't be loaded (error " + std::to_string(e) + ")";
    else if (int e = lib->Save()) what = "the library can't be saved (error " + std::to_string(e) + ")";
    else find(*target);
  }
  if (what.empty() && !done) what = "the kept file can't be read, or the table can't be saved";
  if (!what.empty()) {
    for (const std::string& t : host.traces) std::printf("%s", t.c_str());
    std::fprintf(stderr, "librarytool: %s; nothing was taken back\n", what.c_str());
    result = 1;
  } else {
    std::printf("%s: %zu whole records taken back from '%s' (a record the table held already stays as it is); '%s' "
                "now holds %d records.\n",
                table.c_str(), done->taken, kept.c_str(), vtb.c_str(), held);
    if (done->unread) std::printf("%zu lines of the kept file were no whole record.\n", done->unread);
    std::printf("The kept file is now named '%s'.\n", done->keptAs.c_str());
    result = done->unread ? 1 : 0;
  }
  lib.reset();
  stations.reset();
  SetLibraryHost(nullptr);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  const bool json = argc == 5 && std::strcmp(argv[4], "--json") == 0;
  const bool known = ((command == "check" || command == "resave" || command == "restore") && argc == 3) ||
                     (command == "restore" && argc == 4) ||
                     (command == "dump" && (argc == 4 || json));
  if (!known) return Usage();
  const std::string dir = argv[2];
  if (!IsDir(dir)) {
    std::fprintf(stderr, "librarytool: %s is not a folder\n", dir.c_str());
    return 2;
  }
  if (!IsDir(dir + "/Tables")) {
    std::fprintf(stderr, "librarytool: %s has no Tables folder\n", dir.c_str());
    return 1;
  }
  if (!IsFile(dir + "/Tables/TabSchema.VSK") || !IsFile(dir + "/Tables/TabVer.VSV")) {
    std::fprintf(stderr, "librarytool: %s/Tables has no schema (TabSchema.VSK, TabVer.VSV)\n", dir.c_str());
    return 1;
  }
  if (command == "check") return Check(dir);
  if (command == "dump") return Dump(dir, argv[3], json);
  // Held until the command is done, so that Halvio does not start on the tables meanwhile.
  platform::FolderLock hold(dir + "/Tables");
  const platform::FolderLock::State state = hold.TryTake();
  if (state == platform::FolderLock::State::Busy) {
    std::fprintf(stderr,
                 "librarytool: Halvio is running with %s (it holds %s/Tables), or another librarytool is writing "
                 "there; nothing was changed. End Halvio, then run 'librarytool %s' again.\n",
                 dir.c_str(), dir.c_str(), command.c_str());
    return 3;
  }
  if (state == platform::FolderLock::State::Failed)
    std::fprintf(stderr, "librarytool: can't tell whether Halvio is running with %s (%s); going on\n", dir.c_str(),
                 hold.Error().c_str());
  const int result = command == "restore" && argc == 4 ? TakeBack(dir, argv[3]) : LoadAndMaybeSave(dir, command == "resave");
  for (const KeptOutsideFile& k : TakeKeptOutsideFiles())
    std::printf("%s was written by another program meanwhile; it is kept as %s\n", k.file.c_str(), k.keptAs.c_str());
  return result;
}
