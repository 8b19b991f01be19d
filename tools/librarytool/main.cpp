// librarytool: the music library's tables from the command line, through the library's own
// code, for scripts, support and tests. DIR is the folder that holds Tables/.
//
//   librarytool check DIR               verify every table file and backup, rebuild the links;
//                                        per table: records, next id, complete flag, problems;
//                                        reads only: no file is changed, however damaged
//   librarytool dump DIR TABLE [--json]  the records of one table with named fields
//   librarytool resave DIR              load and save again, with the program's rotation
//   librarytool restore DIR             the recovery the program makes at start (the repair:
//                                        damaged files are kept aside, backups put in place);
//                                        prints the message the program shows, and ends 1 while
//                                        a table holds less than its damaged file kept aside
//
// Exit 0 when all is well, 1 when a table has a problem or a step failed, 2 on bad arguments.
#include "Halvio/Library/LibraryHost.h"
#include "Halvio/Library/MusicTables.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: librarytool check DIR\n"
               "       librarytool dump DIR TABLE [--json]\n"
               "       librarytool resave DIR\n"
               "       librarytool restore DIR\n");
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
    // The links are rebuilt as the program does after a load, in memory only: records the
    // rebuild drops (orphans) are told, the files stay as they are.
    if (loaded.schemaOk) lib.UpdateAllTableEntries();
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
        std::printf("%s is in use in place of a damaged file kept aside beside it\n", name.c_str());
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  const bool json = argc == 5 && std::strcmp(argv[4], "--json") == 0;
  const bool known = ((command == "check" || command == "resave" || command == "restore") && argc == 3) ||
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
  return LoadAndMaybeSave(dir, command == "resave");
}
