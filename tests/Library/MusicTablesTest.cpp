// Loading, saving as one unit with rollback, orphans and playlist totals.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "LibraryFixture.h"
#include "tests/support/ChildWait.h"

namespace {

const char* const kStored[] = {"CategoryTable", "ArtistTable",   "ComposerTable", "AlbumTable",
                               "TrackTable",    "PlaylistTable", "PlaylistItem",  "WebTable"};

ino_t InodeOf(const std::filesystem::path& p) {
  struct stat st {};
  stat(p.c_str(), &st);
  return st.st_ino;
}

}  // namespace

// The inodes of the stored tables' files (a rewritten file gets a new one).
class LibraryFiles : public LibraryTest {
 protected:
  std::vector<ino_t> Inodes() {
    std::vector<ino_t> inodes;
    for (const char* name : kStored) {
      EXPECT_TRUE(std::filesystem::exists(TableFile(name))) << name;
      inodes.push_back(InodeOf(TableFile(name)));
    }
    return inodes;
  }
  // Starts as the application does: load, mark the playlists changed, save.
  void StartUp() {
    Reopen();
    lib->m_playlistTable.SetDirty();
    lib->m_playItemTable.SetDirty();
    ASSERT_EQ(lib->Save(), 0);
  }
};

namespace {

}  // namespace

TEST_F(LibraryFiles, EmptyLibraryLoadsSavesAndStartsAgainWithoutRewriting) {
  lib->Load();
  EXPECT_EQ(lib->m_trackTable.GetCount(), 0);
  ASSERT_EQ(lib->Save(), 0);
  std::vector<ino_t> before = Inodes();
  StartUp();
  EXPECT_EQ(Inodes(), before);
}

TEST_F(LibraryFiles, StartUpDoesNotRewriteAnUnchangedLibrary) {
  lib->Load();
  RecordId cat = Category("Pop");
  RecordId alb = Album("A", Artist("B", cat), cat);
  Track("t", alb, 1);
  lib->AddToPlaylist(lib->CreatePlaylist("P", 1), 4, lib->m_albumTable.Find(alb));
  lib->UpdateAllTableEntries();
  ASSERT_EQ(lib->Save(), 0);
  Reopen();  // the first start after the edits: the file states are reset once
  Reopen();
  std::vector<ino_t> before = Inodes();
  StartUp();
  EXPECT_EQ(Inodes(), before);
}

TEST_F(LibraryTest, ZipAndPresetTablesLoadAndSave) {
  {
    CZipPresetTables zip;
    zip.Load(folder.string().c_str());
    auto* s = zip.m_zipTable.New();
    s->frequency = 98700;
    s->callSign = "WXYZ-FM";
    zip.m_zipTable.AddRecord(s, 0);
  }
  CZipPresetTables again;
  again.Load(folder.string().c_str());
  ASSERT_EQ(again.m_zipTable.GetCount(), 1);
  EXPECT_EQ(again.m_zipTable.Get(0)->callSign, "WXYZ-FM");
  EXPECT_TRUE(std::filesystem::exists(TableFile("ZipTable")));
}

TEST_F(LibraryTest, AlibraryRoundTripsThroughItsFiles) {
  lib->Load();
  RecordId cat = Category("Jazz");
  RecordId art = Artist("Miles, \"the\" Davis", cat);
  RecordId alb = Album("Kind of Blue", art, cat);
  CTrackRecord* t = Track("So What\nTake 2", alb, 1, "/music/so what.mp3", 545, 8000);
  t->format = 0x81000000u | 128000u;
  lib->m_albumTable.Find(alb)->isrc = std::string(5000, 'i');
  lib->UpdateAllTableEntries();
  ASSERT_EQ(lib->Save(), 0);
  Reopen();
  ASSERT_EQ(lib->m_trackTable.GetCount(), 1);
  CTrackRecord* u = lib->m_trackTable.Get(0);
  EXPECT_EQ(u->title, "So What\nTake 2");
  EXPECT_EQ(u->format, 0x81000000u | 128000u);
  EXPECT_EQ(u->fileState, -1);
  EXPECT_EQ(lib->GetArtistName(art), "Miles, \"the\" Davis");
  EXPECT_EQ(lib->m_albumTable.Find(alb)->firstTrack, u->id);
  EXPECT_EQ(lib->m_albumTable.Find(alb)->isrc.size(), 5000u);
  EXPECT_EQ(lib->m_albumTable.Find(alb)->trackCount, 1);
}

namespace {

// A whole track table file by hand: its header (next id 8) and the given record lines.
std::string TrackTableFile(std::uint32_t records, const std::string& lines) {
  TableFileHeader h;
  h.SetName("TrackTable");
  h.complete = 1;
  h.recordCount = records;
  h.nextId = 8;
  std::string bytes(kTableHeaderSize, '\0');
  h.ToBytes(reinterpret_cast<unsigned char*>(bytes.data()));
  return bytes + lines;
}

}  // namespace

TEST_F(LibraryTest, HandBuiltTrackFileLoads) {
  // A track line as the file format gives it: 23 stored fields in record order.
  std::ofstream(TableFile("TrackTable"), std::ios::binary)
      << TrackTableFile(1, "7,0,\"Hello, World\",key,0,3,0,0,0,/m/h.mp3,128000,4,200,2,1,0,,,500,0,0,0,0\r\n");
  lib->Load();
  CTrackRecord* t = lib->m_trackTable.Find(7);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->title, "Hello, World");
  EXPECT_EQ(t->fileKey, "key");
  EXPECT_EQ(t->playCount, 3);
  EXPECT_EQ(t->number, 4);
  EXPECT_EQ(t->seconds, 200);
  EXPECT_EQ(t->size, 500);
  EXPECT_EQ(t->tagUpdatePending, 0);  // the stored value
  EXPECT_EQ(lib->m_trackTable.NextId(), 8u);
  // Written back byte for byte (but for the file state, which every load resets).
  ASSERT_EQ(lib->Save(), 0);
  std::string written = ReadAll(TableFile("TrackTable")).substr(kTableHeaderSize);
  EXPECT_EQ(written, "7,0,\"Hello, World\",key,0,3,0,0,0,/m/h.mp3,128000,4,200,2,-1,0,,,500,0,0,0,0\r\n");
}

// A damaged file that holds an id twice: the first record keeps its own title and number and is
// not marked for a tag rewrite (which would write the other line's title into its file); the
// second stays as a track of its own under a new id, and the user is told, with the file as it
// was kept beside the table.
TEST_F(LibraryTest, ATrackLineRepeatingAnIdIsKeptUnderANewIdAndTheFirstStaysAsItWas) {
  const std::string file = TrackTableFile(2,
                                          "7,0,First,key1,0,3,0,0,0,/m/a.mp3,128000,4,200,2,1,0,,,500,0,0,0,0\r\n"
                                          "7,0,Second,key2,0,5,0,0,0,/m/b.mp3,128000,9,200,2,1,0,,,500,0,0,0,0\r\n");
  std::ofstream(TableFile("TrackTable"), std::ios::binary) << file;
  lib->Load();
  ASSERT_EQ(lib->m_trackTable.GetCount(), 2);
  CTrackRecord* t = lib->m_trackTable.Find(7);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->title, "First");
  EXPECT_EQ(t->number, 4);
  EXPECT_EQ(t->path, "/m/a.mp3");
  EXPECT_EQ(t->tagUpdatePending, 0);
  EXPECT_EQ(lib->m_tagUpdatePending, 0);
  CTrackRecord* second = lib->m_trackTable.Find(8);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->title, "Second");
  EXPECT_EQ(second->playCount, 5);
  EXPECT_EQ(second->path, "/m/b.mp3");
  const std::string kept = TableFile("TrackTable").string() + ".renumbered-";
  EXPECT_NE(lib->DamageText().find("The music library table 'TrackTable' was damaged: 1 record repeated the id of an "
                                   "earlier record and was given a new id. The file as it was is kept as '" + kept),
            std::string::npos)
      << lib->DamageText();
  // Saved, the two are two tracks under their own ids.
  ASSERT_EQ(lib->Save(), 0);
  Reopen();
  EXPECT_EQ(lib->m_trackTable.GetCount(), 2);
  EXPECT_EQ(lib->m_trackTable.Find(8)->title, "Second");
  EXPECT_EQ(lib->DamageText(), "");
}

TEST_F(LibraryTest, OrphansGoLevelByLevel) {
  lib->Load();
  RecordId cat = Category("Rock");
  RecordId lonely = Artist("Lonely", cat);
  RecordId gone = Album("Gone", lonely, cat);
  RecordId kept = Album("Kept", Artist("Busy", cat), cat);
  RecordId pathless = Album("Pathless", Artist("Quiet"), 0);
  Track("t1", kept, 1);
  Track("no file", kept, 2, "");
  Track("only", pathless, 1, "");
  (void)gone;
  lib->UpdateAllTableEntries();
  EXPECT_EQ(lib->m_albumTable.Find(gone), nullptr);
  EXPECT_EQ(lib->m_artistTable.Find(lonely), nullptr);
  EXPECT_TRUE(host.Traced("Removing orphan album 'Gone'\n"));
  EXPECT_TRUE(host.Traced("Removing orphan artist 'Lonely'\n"));
  CAlbumRecord* k = lib->m_albumTable.Find(kept);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->trackCount, 1);  // the track without a file is linked but not counted
  EXPECT_EQ(k->seconds, 60);
  ASSERT_NE(lib->m_albumTable.Find(pathless), nullptr);
  EXPECT_NE(lib->m_albumTable.Find(pathless)->firstTrack, 0u);
  EXPECT_NE(lib->m_categoryTable.Find(cat), nullptr);
}

TEST_F(LibraryTest, NestedRebuildDoesNothing) {
  lib->Load();
  for (int i = 0; i < 45; ++i) Artist("a" + std::to_string(i));
  for (int i = 0; i < 45; ++i) Track("t", 0)->artist = static_cast<RecordId>(i + 1);
  host.onPump = [&] { lib->UpdateAllArtistTableEntries(1); };
  lib->UpdateAllArtistTableEntries(0);
  EXPECT_EQ(host.pumps, 1);
  EXPECT_TRUE(host.Traced("CVelkMusicTables::UpdateAllArtistTableEntries: yielding\n"));
  EXPECT_TRUE(host.Traced("CVelkMusicTables::UpdateAllArtistTableEntries: noEntry TRUE\n"));
  EXPECT_EQ(lib->m_artistTable.GetCount(), 45);
}

TEST_F(LibraryTest, PlaylistTotalsDropDeadItemsAndKeepUnknownTypes) {
  lib->Load();
  RecordId alb = Album("A");
  CTrackRecord* t1 = Track("one", alb, 1, "/m/1", 100, 10);
  CTrackRecord* t2 = Track("two", alb, 2, "/m/2", 200, 20);
  lib->UpdateAllTableEntries();
  CPlaylistRecord* p = lib->CreatePlaylist("Mix", 1);
  lib->AddToPlaylist(p, 1, t1);
  lib->AddToPlaylist(p, 4, lib->m_albumTable.Find(alb));
  auto* odd = lib->m_playItemTable.New();
  odd->playlist = p->id;
  odd->type = 7;
  lib->m_playItemTable.AddRecord(odd, 0);
  lib->UpdatePlaylistTotals();
  EXPECT_EQ(p->trackCount, 3);
  EXPECT_EQ(p->seconds, 400);
  EXPECT_EQ(p->size, 40);
  lib->m_trackTable.RemoveRecord(t1->id);
  (void)t2;
  lib->UpdateAllTableEntries();
  lib->UpdatePlaylistTotals();
  EXPECT_EQ(lib->m_playItemTable.GetCount(), 2);  // the album item and the item of type 7
  EXPECT_EQ(p->trackCount, 1);
  EXPECT_NE(lib->m_playItemTable.Find(odd->id), nullptr);
  dualargv items;
  lib->BuildPlayitemsByPlaylist(items, p);
  EXPECT_EQ(items.argc(), 1);
}

namespace {

class LibrarySave : public LibraryTest {
 protected:
  // Two saved generations: "old" names then "new" names; returns with "newer" edits unsaved.
  void TwoGenerations() {
    lib->Load();
    RecordId cat = Category("cat-old");
    RecordId art = Artist("art-old", cat);
    RecordId alb = Album("alb-old", art, cat);
    Track("trk-old", alb, 1);
    lib->CreatePlaylist("pl-old", 1);
    auto* w = lib->m_webTable.New();
    w->name = "web-old";
    lib->m_webTable.AddRecord(w, 0);
    lib->UpdateAllTableEntries();
    ASSERT_EQ(lib->Save(), 0);
    Rename("new");
    ASSERT_EQ(lib->Save(), 0);
    for (const char* name : kStored) generation[name] = ReadAll(TableFile(name));
    Rename("newer");
  }
  void Rename(const std::string& suffix) {
    lib->m_categoryTable.Get(0)->name = "cat-" + suffix;
    lib->m_artistTable.Get(0)->name = "art-" + suffix;
    lib->m_albumTable.Get(0)->name = "alb-" + suffix;
    lib->m_trackTable.Get(0)->title = "trk-" + suffix;
    lib->m_playlistTable.Get(0)->name = "pl-" + suffix;
    lib->m_webTable.Get(0)->name = "web-" + suffix;
    lib->m_categoryTable.SetDirty();
    lib->m_artistTable.SetDirty();
    lib->m_albumTable.SetDirty();
    lib->m_trackTable.SetDirty();
    lib->m_playlistTable.SetDirty();
    lib->m_webTable.SetDirty();
  }
  std::map<std::string, std::string> generation;
};

}  // namespace

TEST_F(LibrarySave, AFailingTableRollsBackTheTablesSavedBeforeIt) {
  TwoGenerations();
  // Only these tables change in this save; ComposerTable stays as it is.
  SetTableFileHook([](TableFileStep s, const std::string& table) {
    return s == TableFileStep::WriteLines && table == "AlbumTable";
  });
  EXPECT_EQ(lib->Save(), TABLE_E_WRITE);
  SetTableFileHook(nullptr);
  EXPECT_TRUE(host.Traced("Can't save albumTable e=10, rolled back changes\n"));
  for (const char* name : kStored)
    EXPECT_EQ(ReadAll(TableFile(name)), generation[name]) << name << " is not of the saved generation";
  // The edits are still in memory and the next save writes them all.
  EXPECT_EQ(lib->m_categoryTable.Get(0)->name, "cat-newer");
  ASSERT_EQ(lib->Save(), 0);
  Reopen();
  EXPECT_EQ(lib->m_categoryTable.Get(0)->name, "cat-newer");
  EXPECT_EQ(lib->m_trackTable.Get(0)->title, "trk-newer");
  EXPECT_EQ(lib->m_webTable.Get(0)->name, "web-newer");
}

TEST_F(LibrarySave, FailuresAtEveryTableAndStepLeaveOneGeneration) {
  TwoGenerations();
  const TableFileStep steps[] = {TableFileStep::Create,     TableFileStep::WriteHeader,
                                 TableFileStep::WriteLines, TableFileStep::WriteComplete,
                                 TableFileStep::Sync,       TableFileStep::Close,
                                 TableFileStep::PutInPlace};
  for (const char* failing : {"CategoryTable", "ArtistTable", "TrackTable", "WebTable"}) {
    for (TableFileStep step : steps) {
      std::string f = failing;
      SetTableFileHook([f, step](TableFileStep s, const std::string& table) {
        return s == step && table == f;
      });
      EXPECT_NE(lib->Save(), 0);
      SetTableFileHook(nullptr);
      for (const char* name : kStored)
        EXPECT_EQ(ReadAll(TableFile(name)), generation[name]) << failing << " " << static_cast<int>(step)
                                                              << " " << name;
    }
  }
}

TEST_F(LibrarySave, KilledMidSaveEachTableLoadsOldOrNew) {
  TwoGenerations();
  const TableFileStep steps[] = {TableFileStep::WriteLines, TableFileStep::MoveToVB2,
                                 TableFileStep::PutInPlace, TableFileStep::MoveToVBK};
  for (const char* victim : {"CategoryTable", "AlbumTable", "WebTable"}) {
    for (TableFileStep step : steps) {
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        std::string v = victim;
        SetTableFileHook([v, step](TableFileStep s, const std::string& table) {
          if (s == step && table == v) kill(getpid(), SIGKILL);
          return false;
        });
        lib->Save();
        _exit(0);
      }
      const int status = testsupport::WaitChild(pid, 30000, "the saving child");
      ASSERT_TRUE(WIFSIGNALED(status));
      auto reader = std::make_unique<CVelkMusicTables>();
      reader->SetProgramFolder(folder.string());
      reader->LoadSchemas();
      reader->Load();
      // Each table holds exactly one record, of the old or of the new save.
      ASSERT_EQ(reader->m_categoryTable.GetCount(), 1);
      ASSERT_EQ(reader->m_trackTable.GetCount(), 1);
      ASSERT_EQ(reader->m_webTable.GetCount(), 1);
      for (const std::string& n : {reader->m_categoryTable.Get(0)->name, reader->m_webTable.Get(0)->name,
                                   reader->m_trackTable.Get(0)->title.str()})
        EXPECT_TRUE(n.ends_with("-new") || n.ends_with("-newer")) << victim << " " << n;
      reader.reset();
      // Put the saved generation back for the next round.
      for (const char* name : kStored) {
        std::ofstream(TableFile(name), std::ios::binary | std::ios::trunc) << generation[name];
        std::filesystem::remove(TableFile(name, "VB2"));
      }
    }
  }
}

TEST_F(LibraryTest, ACutShortTrackTableComesBackOverItsBackupWithATrace) {
  lib->Load();
  for (int i = 1; i <= 3; ++i) Track("T" + std::to_string(i), 0, i, "/music/t" + std::to_string(i) + ".mp3");
  ASSERT_EQ(lib->Save(), 0);
  lib->m_trackTable.Get(0)->title = "T1 again";
  lib->m_trackTable.SetDirty();
  ASSERT_EQ(lib->Save(), 0);  // the three tracks are now the backup as well
  std::string whole = ReadAll(TableFile("TrackTable"));
  std::string good = ReadAll(TableFile("TrackTable", "VBK"));
  // The file loses its end: the last record and a half.
  std::size_t cut = whole.rfind("/music/t2");
  ASSERT_NE(cut, std::string::npos);
  std::ofstream(TableFile("TrackTable"), std::ios::binary | std::ios::trunc) << whole.substr(0, cut);
  host.traces.clear();
  Reopen();
  ASSERT_EQ(lib->m_trackTable.GetCount(), 3);
  // The whole record of the damaged file is newer than its backup's.
  EXPECT_EQ(lib->m_trackTable.Find(1)->title, "T1 again");
  EXPECT_EQ(lib->m_trackTable.Find(3)->path, "/music/t3.mp3");
  bool traced = false;
  for (const std::string& t : host.traces) traced |= t.find("TrackTable.VTB is damaged") != std::string::npos;
  EXPECT_TRUE(traced);
  // The damaged file is kept aside as it was, and the user is told so.
  std::vector<std::filesystem::path> kept;
  for (const auto& e : std::filesystem::directory_iterator(folder / "Tables"))
    if (e.path().filename().string().rfind("TrackTable.VTB.restored-", 0) == 0) kept.push_back(e.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(ReadAll(kept[0]), whole.substr(0, cut));
  EXPECT_EQ(lib->DamageText(), "The music library table 'TrackTable' was damaged: it is cut short (1 of 3 records whole). "
                               "1 record came back from it; 1 line of it could not be read. The damaged file is kept as '" +
                                   kept[0].string() + "'.");
  EXPECT_TRUE(lib->StandIns().empty());
  // The next save keeps the whole table as its backup.
  lib->m_trackTable.Get(1)->title = "T2 again";
  lib->m_trackTable.SetDirty();
  ASSERT_EQ(lib->Save(), 0);
  EXPECT_NE(ReadAll(TableFile("TrackTable", "VBK")).find("T1 again"), std::string::npos);
}

TEST_F(LibraryTest, AnIndexOutOfStepWithItsTableIsReportedAtSave) {
  std::vector<std::string> reports;
  SetAssertReport([&](const char*, int, const std::string& text) { reports.push_back(text); });
  CVelkMusicTables::SetIndexChecks(true);
  lib->Load();  // the tables name their files, so that a save stores them
  RecordId a = Artist("Old name");
  ASSERT_NE(lib->FindArtistByName("Old name"), nullptr);  // the index is built
  // A rename through SetDirty keeps the index in step.
  lib->m_artistTable.Find(a)->name = "New name";
  lib->m_artistTable.SetDirty();
  ASSERT_EQ(lib->Save(), 0);
  EXPECT_TRUE(reports.empty());
  ASSERT_NE(lib->FindArtistByName("New name"), nullptr);
  // One that only marks the table changed leaves the index behind.
  lib->m_artistTable.Find(a)->name = "Third name";
  lib->m_artistTable.MarkChanged();
  ASSERT_EQ(lib->Save(), 0);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("artist by name"), std::string::npos) << reports[0];
  SetAssertReport(nullptr);
}

// The Internet id and source CD id are set on few tracks: a set one is stored and read again,
// an emptied one is stored empty, and copies carry them.
TEST_F(LibraryFiles, ATracksRarelySetTextsAreStoredAndReadAgain) {
  lib->Load();
  RecordId alb = Album("A", Artist("B"));
  CTrackRecord* looked = Track("looked up", alb, 1);
  CTrackRecord* cleared = Track("cleared", alb, 2);
  CTrackRecord* half = Track("half", alb, 3);
  const RecordId lookedId = looked->id, clearedId = cleared->id, halfId = half->id;
  looked->internetId() = "net-42";
  looked->sourceCdId() = "00ab12cd-3";
  cleared->sourceCdId() = "gone";
  cleared->sourceCdId() = "";
  // The two share one store: emptying one keeps the other.
  half->internetId() = "net-7";
  half->sourceCdId() = "cd-7";
  half->internetId() = "";
  EXPECT_EQ(half->sourceCdId(), "cd-7");
  CTrackRecord copy;
  copy.Copy(*looked);
  EXPECT_EQ(copy.sourceCdId(), "00ab12cd-3");
  copy.Copy(*cleared);
  EXPECT_TRUE(copy.internetId().empty() && copy.sourceCdId().empty());
  lib->m_trackTable.SetDirty();
  ASSERT_EQ(lib->Save(), 0);
  Reopen();
  CTrackRecord* a = lib->m_trackTable.Find(lookedId);
  const CTrackRecord* b = lib->m_trackTable.Find(clearedId);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->internetId(), "net-42");
  EXPECT_EQ(a->sourceCdId(), "00ab12cd-3");
  EXPECT_TRUE(b->internetId().empty());
  EXPECT_TRUE(b->sourceCdId().empty());
  const CTrackRecord* c = lib->m_trackTable.Find(halfId);
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->internetId().empty());
  EXPECT_EQ(c->sourceCdId(), "cd-7");
  EXPECT_EQ(lib->FindTrackByCDTrack("00ab12cd-3", 1), a);
}

// Two tables damaged at once, one with a backup and one without: one paragraph each, in table
// order, naming what came back and the kept file; nothing of either is lost.
TEST_F(LibraryTest, EachDamagedTableIsToldWithWhatCameBackAndItsKeptFile) {
  lib->Load();
  Track("old", Album("A", Artist("B")), 1);
  ASSERT_EQ(lib->Save(), 0);
  lib->m_trackTable.Get(0)->title = "new";
  lib->m_trackTable.SetDirty();
  Track("newer", Album("A", Artist("B")), 2);
  lib->UpdateAllTableEntries();
  ASSERT_EQ(lib->Save(), 0);  // the track table's backup holds "old" only
  lib.reset();
  std::string artists = ReadAll(TableFile("ArtistTable")), tracks = ReadAll(TableFile("TrackTable"));
  artists.replace(0, 4, std::string(4, '\0'));
  tracks.replace(4, 4, std::string(4, '\0'));
  std::filesystem::remove(TableFile("ArtistTable", "VBK"));
  std::ofstream(TableFile("ArtistTable"), std::ios::binary | std::ios::trunc) << artists;
  std::ofstream(TableFile("TrackTable"), std::ios::binary | std::ios::trunc) << tracks;
  lib = NewLibrary();
  ASSERT_EQ(lib->Load(), 0);
  auto keptOf = [&](const std::string& name) {
    for (const auto& e : std::filesystem::directory_iterator(folder / "Tables"))
      if (e.path().filename().string().rfind(name + ".VTB.restored-", 0) == 0) return e.path();
    return std::filesystem::path();
  };
  const std::filesystem::path keptArtists = keptOf("ArtistTable"), keptTracks = keptOf("TrackTable");
  ASSERT_FALSE(keptArtists.empty());
  ASSERT_FALSE(keptTracks.empty());
  EXPECT_EQ(ReadAll(keptArtists), artists);
  EXPECT_EQ(ReadAll(keptTracks), tracks);
  EXPECT_EQ(lib->DamageText(),
            "The music library table 'ArtistTable' was damaged: its header is damaged. 1 record came back from it; every "
            "line of it could be read. The damaged file is kept as '" + keptArtists.string() +
                "'.\n\nThe music library table 'TrackTable' was damaged: its writing was never finished. 2 records came back "
                "from it; every line of it could be read. The damaged file is kept as '" + keptTracks.string() + "'.");
  EXPECT_EQ(lib->DamageMessage().rfind("Halvio\u2122 found damaged files in its music library", 0), 0u);
  EXPECT_EQ(lib->DamageMessage().find("librarytool"), std::string::npos);
  ASSERT_EQ(lib->m_trackTable.GetCount(), 2);
  EXPECT_EQ(lib->m_trackTable.Find(1)->title, "new");
  ASSERT_EQ(lib->m_artistTable.GetCount(), 1);
  EXPECT_EQ(lib->m_albumTable.GetCount(), 1);
  EXPECT_TRUE(lib->StandIns().empty());
}

namespace {

std::vector<std::filesystem::path> KeptOf(const std::filesystem::path& tables, const std::string& prefix) {
  std::vector<std::filesystem::path> kept;
  for (const auto& e : std::filesystem::directory_iterator(tables))
    if (e.path().filename().string().rfind(prefix, 0) == 0) kept.push_back(e.path());
  return kept;
}

void Write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

// A damaged track table, whichever of its files it was: its tracks come back at the load that
// finds it, nothing that refers to them is dropped, then or later, and nothing stands in. One
// whose lines could not all be read stands in for what they held: while it is kept, no album,
// artist or playlist item is dropped, at any load or save; deleting it lets them go.
TEST_F(LibraryTest, ADamagedTableComesBackAndWhatItCouldNotReadKeepsWhatRefersToIt) {
  lib->Load();
  const RecordId album = Album("A", Artist("B"));
  CTrackRecord* one = Track("one", album, 1, "/m/1");
  Track("two", album, 2, "/m/2");
  lib->UpdateAllTableEntries();
  CPlaylistRecord* list = lib->CreatePlaylist("Mix", 1);
  lib->AddToPlaylist(list, 1, one);
  lib->AddToPlaylist(list, 4, lib->m_albumTable.Find(album));
  ASSERT_EQ(lib->Save(), 0);
  lib.reset();
  std::map<std::filesystem::path, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(folder / "Tables")) files[e.path()] = ReadAll(e.path());
  const std::string whole = ReadAll(TableFile("TrackTable"));
  std::string damaged = whole;
  damaged.replace(0, 4, std::string(4, '\0'));
  // Eight bytes no text holds over the first track's line, from its id on.
  std::string unreadable = whole;
  unreadable.replace(276, 8, std::string(8, '\0'));
  struct Case {
    const char* name;
    const char* file;  // the file of the table that is damaged; the others are gone
    const std::string* bytes;
    int tracks;        // the tracks that come back
  };
  for (const Case& c : {Case{"table file", "VTB", &damaged, 2}, Case{"backup alone", "VBK", &damaged, 2},
                        Case{"second name alone", "VB2", &damaged, 2}, Case{"a line no text holds", "VTB", &unreadable, 1}}) {
    SCOPED_TRACE(c.name);
    for (const auto& e : std::filesystem::directory_iterator(folder / "Tables")) std::filesystem::remove(e.path());
    for (const auto& [path, bytes] : files) Write(path, bytes);
    std::filesystem::remove(TableFile("TrackTable"));
    Write(TableFile("TrackTable", c.file), *c.bytes);
    const bool lost = c.tracks < 2;
    for (int start = 0; start < 3; ++start) {
      lib = NewLibrary();
      ASSERT_EQ(lib->Load(), 0);
      EXPECT_EQ(lib->DamageText().empty(), start > 0);
      EXPECT_EQ(KeptOf(folder / "Tables", std::string("TrackTable.") + c.file + (lost ? ".unread-" : ".restored-")).size(), 1u);
      EXPECT_EQ(lib->m_trackTable.GetCount(), c.tracks);
      EXPECT_EQ(lib->StandIns(), lost ? std::vector<std::string>{"TrackTable"} : std::vector<std::string>{});
      EXPECT_EQ(lib->m_albumTable.GetCount(), 1);
      EXPECT_EQ(lib->m_artistTable.GetCount(), 1);
      EXPECT_EQ(lib->m_playItemTable.GetCount(), 2);
      // New tracks take ids past the kept file's.
      EXPECT_GE(lib->m_trackTable.NextId(), 3u);
      lib->m_albumTable.SetDirty();
      ASSERT_EQ(lib->Save(), 0);
      lib.reset();
    }
    if (!lost) continue;
    // Deleted, the kept file's lines are let go, and so is what only they had.
    for (const auto& f : KeptOf(folder / "Tables", "TrackTable." + std::string(c.file) + ".unread-")) std::filesystem::remove(f);
    lib = NewLibrary();
    ASSERT_EQ(lib->Load(), 0);
    EXPECT_TRUE(lib->StandIns().empty());
    EXPECT_EQ(lib->m_playItemTable.GetCount(), 1);
    lib.reset();
  }
}

// A track table file that is missing while the other tables name its tracks is no new table:
// the user is told, the backup is loaded where there is one, nothing that names its tracks is
// dropped while the note of it is kept, and the note goes once every track named is back.
TEST_F(LibraryTest, AMissingTableFileIsToldAndNothingThatNamesItsRecordsIsDropped) {
  lib->Load();
  const RecordId album = Album("A", Artist("B"));
  CTrackRecord* one = Track("one", album, 1, "/m/1");
  ASSERT_EQ(lib->Save(), 0);
  CTrackRecord* two = Track("two", Album("C", Artist("D")), 2, "/m/2");
  lib->UpdateAllTableEntries();
  CPlaylistRecord* list = lib->CreatePlaylist("Mix", 1);
  lib->AddToPlaylist(list, 1, one);
  lib->AddToPlaylist(list, 1, two);
  ASSERT_EQ(lib->Save(), 0);  // the backup holds "one" only
  lib.reset();
  const std::string whole = ReadAll(TableFile("TrackTable")), older = ReadAll(TableFile("TrackTable", "VBK"));
  for (const bool backup : {true, false}) {
    SCOPED_TRACE(backup ? "with a backup" : "without a backup");
    std::filesystem::remove(TableFile("TrackTable"));
    if (!backup) std::filesystem::remove(TableFile("TrackTable", "VBK"));
    for (int start = 0; start < 2; ++start) {
      lib = NewLibrary();
      ASSERT_EQ(lib->Load(), 0);
      const auto notes = KeptOf(folder / "Tables", "TrackTable.VTB.missing-");
      ASSERT_EQ(notes.size(), 1u);
      if (start == 0) {
        EXPECT_NE(lib->DamageMessage().find("The music library table 'TrackTable' was missing"), std::string::npos)
            << lib->DamageMessage();
        EXPECT_NE(lib->DamageMessage().find(backup ? "Its older copy" : "No copy of it was there"), std::string::npos);
      } else {
        EXPECT_EQ(lib->DamageMessage(), "");
      }
      EXPECT_EQ(lib->m_trackTable.GetCount(), backup ? 1 : 0);
      EXPECT_EQ(lib->m_albumTable.GetCount(), 2);
      EXPECT_EQ(lib->m_artistTable.GetCount(), 2);
      EXPECT_EQ(lib->m_playItemTable.GetCount(), 2);
      lib->m_albumTable.SetDirty();
      ASSERT_EQ(lib->Save(), 0);
      lib.reset();
    }
    // The file put back: the note goes by itself.
    Write(TableFile("TrackTable"), whole);
    lib = NewLibrary();
    ASSERT_EQ(lib->Load(), 0);
    EXPECT_TRUE(KeptOf(folder / "Tables", "TrackTable.VTB.missing-").empty());
    EXPECT_TRUE(lib->StandIns().empty());
    EXPECT_EQ(lib->m_playItemTable.GetCount(), 2);
    ASSERT_EQ(lib->Save(), 0);
    lib.reset();
    Write(TableFile("TrackTable", "VBK"), older);
  }
  // A library never stored is new: nothing is told.
  for (const auto& e : std::filesystem::directory_iterator(folder / "Tables"))
    if (e.path().extension() == ".VTB" || e.path().extension() == ".VBK") std::filesystem::remove(e.path());
  lib = NewLibrary();
  ASSERT_EQ(lib->Load(), 0);
  EXPECT_EQ(lib->DamageMessage(), "");
}

// Ids given out while a table stood in never meet the kept file's ids, nor an id that a record
// of another table still names once the kept file is put back by hand: the album table put back
// under tracks imported meanwhile, and a track table whose whole header was zeroed (its counter
// read from its lines).
TEST_F(LibraryTest, FreshIdsPassEveryIdReferredToAndEveryIdOfAKeptFile) {
  lib->Load();
  const RecordId album = Album("A", Artist("B"));
  for (int i = 1; i <= 5; ++i) Track("t" + std::to_string(i), album, i, "/m/" + std::to_string(i));
  lib->UpdateAllTableEntries();
  CPlaylistRecord* list = lib->CreatePlaylist("Mix", 1);
  lib->AddToPlaylist(list, 1, lib->m_trackTable.Find(2));
  ASSERT_EQ(lib->Save(), 0);
  lib.reset();
  {
    SCOPED_TRACE("album table put back by hand");
    const std::string whole = ReadAll(TableFile("AlbumTable"));
    std::string damaged = whole;
    damaged.replace(0, 4, std::string(4, '\0'));
    Write(TableFile("AlbumTable"), damaged);
    lib = NewLibrary();
    ASSERT_EQ(lib->Load(), 0);
    const RecordId late = Album("Late");
    EXPECT_GT(late, album);
    Track("late", late, 1, "/m/late");
    lib->UpdateAllTableEntries();
    ASSERT_EQ(lib->Save(), 0);
    lib.reset();
    const auto kept = KeptOf(folder / "Tables", "AlbumTable.VTB.restored-");
    ASSERT_EQ(kept.size(), 1u);
    Write(kept[0], whole);
    std::filesystem::rename(kept[0], TableFile("AlbumTable"));
    lib = NewLibrary();
    ASSERT_EQ(lib->Load(), 0);
    EXPECT_EQ(lib->m_albumTable.Find(late), nullptr);
    const RecordId next = Album("Other");
    EXPECT_GT(next, late) << "a new album took the id that the late track names";
    lib->UpdateAllTableEntries();
    ASSERT_EQ(lib->Save(), 0);
    lib.reset();
  }
  {
    SCOPED_TRACE("track table with its whole header zeroed, no backup");
    std::string damaged = ReadAll(TableFile("TrackTable"));
    std::fill(damaged.begin(), damaged.begin() + 276, '\0');
    std::filesystem::remove(TableFile("TrackTable", "VBK"));
    Write(TableFile("TrackTable"), damaged);
    lib = NewLibrary();
    ASSERT_EQ(lib->Load(), 0);
    ASSERT_EQ(lib->m_trackTable.GetCount(), 6) << "the tracks did not come back";
    EXPECT_GT(Track("new", 0)->id, 6u) << "a new track took an id of the kept file's lines";
  }
}
