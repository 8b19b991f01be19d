// The playlist editor's edits of the library: a playlist's life checked in the stored tables,
// the one-step Undo, and music files and M3U lists dropped.
#include <sys/stat.h>

#include <fstream>

#include "PlaylistFixture.h"

using namespace playlists;

namespace {

std::vector<RecordId> ItemIds(const Row& playlist) {
  std::vector<RecordId> ids;
  for (const Row& r : playlist.children) ids.push_back(IdOf(r.data));
  return ids;
}

// Matches the start of the text because totals follow the name; callers pass "Road " with the
// space so that a longer name does not match. The pointer leads into the given rows and lasts no
// longer than they do; nullptr means no row matched.
const Row* FindRow(const std::vector<Row>& rows, const std::string& prefix) {
  for (const Row& r : rows)
    if (r.text.rfind(prefix, 0) == 0) return &r;
  return nullptr;
}

// Binary mode keeps the line ends as given, and the temporary stream closes at the end of the
// statement, so the text is written out before a test reads it.
void WriteText(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

}  // namespace

// Starts each test from a saved library of four tracks on three albums, where First holds two
// tracks and the others one. That uneven split lets track totals differ from item counts.
class PlaylistLife : public PlaylistTest {
 protected:
  void SetUp() override {
    PlaylistTest::SetUp();
    // GTEST_SKIP in the base only returns from the base's own SetUp, so without this check the
    // imports would run although the base stopped before its Load.
    if (IsSkipped()) return;
    t1 = Import(Mp3("a1.mp3", "Alpha", "Ann", "First", 1));
    Import(Mp3("a2.mp3", "Beta", "Ann", "First", 2));
    Import(Mp3("b1.mp3", "Gamma", "Bob", "Second", 1));
    Import(Mp3("c1.mp3", "Delta", "Cid", "Third", 1));
    lib->UpdateAllTableEntries();
    first = lib->m_trackTable.Find(t1)->album;
    second = lib->FindTrackByTitle("Gamma")->album;
    third = lib->FindTrackByTitle("Delta")->album;
    ASSERT_EQ(lib->Save(), 0);
  }
  RecordId t1 = 0, first = 0, second = 0, third = 0;
  EditorUndo undo;
};

TEST_F(PlaylistLife, BuildReorderMoveDeleteUndoInTheStoredTables) {
  // New Playlist, then the rename that saves it.
  CPlaylistRecord* p = lib->CreatePlaylist("New Playlist", 1);
  const RecordId road = p->id;
  ASSERT_TRUE(RenamePlaylist(*lib, road, "Road"));
  ASSERT_EQ(undo.SaveEdit(*lib), 0);
  EXPECT_TRUE(undo.Available(*lib));

  // A track, then three albums after it in the finder's order.
  RecordId track = AddPlayItem(*lib, road, t1, PLAYITEM_TRACK);
  // Renumber takes the playlist's item ids in the wanted order and numbers them from 1. The totals
  // are refreshed before the save so that the stored playlist row agrees with its items.
  Renumber(*lib, road, {track});
  lib->UpdatePlaylistTotals();
  ASSERT_EQ(undo.SaveEdit(*lib), 0);
  RecordId i3 = AddPlayItem(*lib, road, third, PLAYITEM_ALBUM);
  RecordId i1 = AddPlayItem(*lib, road, first, PLAYITEM_ALBUM);
  RecordId i2 = AddPlayItem(*lib, road, second, PLAYITEM_ALBUM);
  Renumber(*lib, road, {track, i3, i1, i2});
  lib->UpdatePlaylistTotals();
  ASSERT_EQ(undo.SaveEdit(*lib), 0);
  {
    auto fresh = Reloaded();
    auto rows = BuildPlaylistRows(*fresh);
    ASSERT_EQ(rows.size(), 1u);
    // The item for t1 counts 1, Third 1, First 2 and Second 1, which makes 5. Alpha counts twice,
    // once on its own and once through First.
    EXPECT_EQ(rows[0].text.rfind("Road (5 tracks, ", 0), 0u) << rows[0].text;
    EXPECT_EQ(ItemIds(rows[0]), (std::vector<RecordId>{track, i3, i1, i2}));
    // The comparison stops after the first digit of the time, because the rest depends on the
    // exact length of the encoded files.
    EXPECT_EQ(rows[0].children[2].text.substr(0, 18), "First tracks (2, 0");
    ASSERT_EQ(rows[0].children[2].children.size(), 2u);
    EXPECT_EQ(rows[0].children[2].children[0].text.substr(0, 11), "Alpha     (");
    // A track shown under an album is a line, not an item: it has no play item of its own to move
    // or delete.
    EXPECT_EQ(KindOf(rows[0].children[2].children[0].data), kTrackLine);
  }
  std::map<std::string, std::string> positions;
  // Field 0 is the item's id and field 4 its position; keying by id makes the check independent of
  // the row order in the file.
  for (const auto& r : CsvRows("PlaylistItem")) positions[r[0]] = r[4];
  EXPECT_EQ(positions[std::to_string(track)], "1");
  EXPECT_EQ(positions[std::to_string(i3)], "2");
  EXPECT_EQ(positions[std::to_string(i1)], "3");
  EXPECT_EQ(positions[std::to_string(i2)], "4");

  // A move inside the playlist (album First to the front), then to another playlist.
  Renumber(*lib, road, {i1, track, i3, i2});
  lib->UpdatePlaylistTotals();
  ASSERT_EQ(undo.SaveEdit(*lib), 0);
  CPlaylistRecord* other = lib->CreatePlaylist("Other", 1);
  const RecordId otherId = other->id;
  // The item i2 was last in Road, so the ones left there keep positions 1 to 3 and only the target
  // needs renumbering.
  ASSERT_TRUE(MoveItem(*lib, i2, otherId));
  Renumber(*lib, otherId, {i2});
  lib->UpdatePlaylistTotals();
  ASSERT_EQ(undo.SaveEdit(*lib), 0);
  {
    auto fresh = Reloaded();
    auto rows = BuildPlaylistRows(*fresh);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(ItemIds(*FindRow(rows, "Road ")), (std::vector<RecordId>{i1, track, i3}));
    EXPECT_EQ(ItemIds(*FindRow(rows, "Other ")), (std::vector<RecordId>{i2}));
    CPlayItemRecord* moved = fresh->m_playItemTable.Find(i2);
    EXPECT_EQ(moved->playlist, otherId);
    EXPECT_EQ(moved->position, 1);
  }

  // Delete Item, then Undo gives the item back exactly and leaves Undo off.
  DeleteItem(*lib, i3);
  lib->UpdatePlaylistTotals();
  ASSERT_EQ(undo.SaveEdit(*lib), 0);
  // The VBK file holds the items as they were before the deletion was saved. It is read before
  // Undo runs, to compare with the table Undo leaves behind.
  const auto beforeItems = CsvRows("PlaylistItem", "VBK");
  ASSERT_TRUE(undo.Undo(*lib));
  EXPECT_FALSE(undo.Available(*lib));
  EXPECT_FALSE(undo.Undo(*lib));
  EXPECT_TRUE(lib->m_playItemTable.Find(i3));
  EXPECT_EQ(CsvRows("PlaylistItem"), beforeItems);
  {
    auto fresh = Reloaded();
    EXPECT_EQ(ItemIds(*FindRow(BuildPlaylistRows(*fresh), "Road ")), (std::vector<RecordId>{i1, track, i3}));
  }
}

TEST_F(PlaylistLife, UndoAfterRenameKeepsTheAlbumAddedBefore) {
  CPlaylistRecord* p = lib->CreatePlaylist("New Playlist", 1);
  const RecordId id = p->id;
  RenamePlaylist(*lib, id, "Road");
  ASSERT_EQ(undo.SaveEdit(*lib), 0);
  RecordId album = AddPlayItem(*lib, id, first, PLAYITEM_ALBUM);
  Renumber(*lib, id, {album});
  lib->UpdatePlaylistTotals();
  ASSERT_EQ(undo.SaveEdit(*lib), 0);
  // This edit changes the playlist's name but none of its items. Undoing it must therefore keep
  // the items as they are; going back to an older copy of them would drop the album saved one step
  // earlier.
  RenamePlaylist(*lib, id, "Trip");
  ASSERT_EQ(undo.SaveEdit(*lib), 0);

  ASSERT_TRUE(undo.Undo(*lib));
  EXPECT_EQ(lib->m_playlistTable.Find(id)->name, "Road");
  EXPECT_TRUE(lib->m_playItemTable.Find(album)) << "the album added before the rename vanished";
  auto fresh = Reloaded();
  auto rows = BuildPlaylistRows(*fresh);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text.rfind("Road (2 tracks", 0), 0u) << rows[0].text;
  EXPECT_EQ(ItemIds(rows[0]), (std::vector<RecordId>{album}));
}

TEST_F(PlaylistLife, AnotherSaveOfTheLibrarySwitchesUndoOff) {
  CPlaylistRecord* p = lib->CreatePlaylist("New Playlist", 1);
  const RecordId id = p->id;
  RenamePlaylist(*lib, id, "Road");
  ASSERT_EQ(undo.SaveEdit(*lib), 0);
  // A save that leaves the playlist tables alone keeps Undo.
  lib->m_trackTable.Find(t1)->playCount = 5;
  // The field is assigned directly, so the table has to be told of the change for the save to
  // write it.
  lib->m_trackTable.MarkChanged();
  ASSERT_EQ(lib->Save(), 0);
  EXPECT_TRUE(undo.Available(*lib));
  // One that rewrites them (a track whose file went changes the totals) ends it.
  RecordId item = AddPlayItem(*lib, id, t1, PLAYITEM_TRACK);
  (void)item;
  lib->UpdatePlaylistTotals();
  // This save goes past the undo object and includes the new item. Undoing the rename after it
  // would throw that item away, so Undo must refuse.
  ASSERT_EQ(lib->Save(), 0);
  EXPECT_FALSE(undo.Available(*lib));
  EXPECT_FALSE(undo.Undo(*lib));
  EXPECT_EQ(lib->m_playlistTable.Find(id)->name, "Road");
}

TEST_F(PlaylistTest, UndoOfTheFirstEverEditEmptiesThePlaylists) {
  EditorUndo undo;
  CPlaylistRecord* p = lib->CreatePlaylist("New Playlist", 1);
  RenamePlaylist(*lib, p->id, "");
  ASSERT_EQ(undo.SaveEdit(*lib), 0);
  EXPECT_EQ(CsvRows("PlaylistTable").at(0).at(1), "");
  // The library had no playlist before this edit, so the state to go back to is empty tables, in
  // memory as well as in the files.
  ASSERT_TRUE(undo.Undo(*lib));
  EXPECT_EQ(lib->m_playlistTable.GetCount(), 0);
  EXPECT_EQ(Reloaded()->m_playlistTable.GetCount(), 0);
}

TEST_F(PlaylistTest, RowTextsSizesAndTooltips) {
  RecordId album = Album("Big");
  Track("Song", album, 1, "/nowhere/song.mp3", 61, 1536);
  Track("Zero", album, 2, "/nowhere/zero.mp3", 3700, 0);
  Track("NoFile", Album("Empty"), 1, "", 10, 10);
  lib->UpdateAllTableEntries();
  CPlaylistRecord* p = lib->CreatePlaylist("Mix", 1);
  AddPlayItem(*lib, p->id, album, PLAYITEM_ALBUM);
  AddPlayItem(*lib, p->id, lib->FindAlbumByName("Empty", 0)->id, PLAYITEM_ALBUM);
  CPlaylistRecord* empty = lib->CreatePlaylist("<b>Gone</b>", 1);
  lib->UpdatePlaylistTotals();
  auto rows = BuildPlaylistRows(*lib);
  ASSERT_EQ(rows.size(), 2u);
  // 61 + 3700 = 3761 seconds give 1:02:41, and 1536 KB / 1024 give 1.5M. The 10 seconds and 10 KB
  // of NoFile are left out, as it has no file.
  EXPECT_EQ(rows[0].text, "Mix (2 tracks, 1:02:41, 1.5M)");
  ASSERT_EQ(rows[0].children.size(), 1u) << "the album without files gets no row";
  EXPECT_EQ(rows[0].children[0].text, "Big tracks (2, 1:02:41, 1.5M)");
  EXPECT_EQ(Texts(rows[0].children[0].children),
            (std::vector<std::string>{"Song     (1:01, 1.5M)", "Zero     (1:01:40)"}));
  EXPECT_EQ(rows[1].text, "<b>Gone</b> (0 tracks, 0:00)");
  EXPECT_TRUE(rows[1].children.empty());
  EXPECT_EQ(PlaylistText(*p, false), "Mix (2 tracks, 1:02:41)");

  // The CD warning starts above 665600 KB; texts stay as stored (markup is the window's care).
  empty->size = 665600;
  // 665600 KB / 1024 is exactly 650.0M, which still passes without a warning. The size is set on
  // the record by hand, so the tooltip shows the stored total and does not add up items.
  EXPECT_EQ(TooltipText(*lib, MakeData(kPlaylistRow, empty->id)),
            "Playlist: <b>Gone</b>\n0 tracks, 0:00 total time\nTotal Size: 650.0M");
  empty->size = 665601;
  EXPECT_NE(TooltipText(*lib, MakeData(kPlaylistRow, empty->id)).find("\nWARNING: Total size too large"),
            std::string::npos);
  EXPECT_EQ(TooltipText(*lib, rows[0].children[0].data),
            "Album: Big\n2 Tracks\n1:02:41 total time\nTotal Size: 1.5M");
  // Rows whose records are gone give a text, never a failure.
  EXPECT_EQ(TooltipText(*lib, MakeData(kAlbumItem, 999)), "");
  EXPECT_EQ(TooltipText(*lib, MakeData(kTrackLine, 999)), "");
  EXPECT_EQ(TooltipText(*lib, 0), "");
}

TEST_F(PlaylistTest, MovedTrackLinesSayWhenTheFileIsMissing) {
  RecordId album = Album("Live");
  std::string real = Mp3("live1.mp3", "One", "Ann", "Live", 1);
  CTrackRecord* t = Track("One", album, 1, real, 65, 0);
  // Nothing creates gone.mp3, so the path leads nowhere; album 0 and number 0 also leave the album
  // and track part out of the text.
  CTrackRecord* gone = Track("Two", 0, 0, (folder / "music" / "gone.mp3").string(), 5, 0);
  EXPECT_EQ(MovedTrackLineText(*lib, *t), "One    (Live, track 1: 1:05)");
  EXPECT_EQ(MovedTrackLineText(*lib, *gone), "[NOT FOUND] Two    (0:05)");
}

TEST_F(PlaylistTest, DroppedListsAndFilesMakePlaylists) {
  namespace fs = std::filesystem;
  const std::string a = Mp3("sub/a.mp3", "A", "Ann", "Al", 1);
  const std::string b = Mp3("sub/deeper/b.mp3", "B", "Ann", "Al", 2);
  const std::string c = Mp3("c.mp3", "C", "Cid", "Cl", 1);
  // The list mixes a header, Windows and Unix separators relative to the list's own folder, a
  // blank line, a file that does not exist and an absolute path.
  WriteText(folder / "lists" / "Mix.m3u",
            "#EXTM3U\r\n..\\music\\sub\\a.mp3\r\n../music/sub/deeper/b.mp3\r\n\r\nmissing.mp3\r\n" + c + "\r\n");
  WriteText(folder / "lists" / "Gone.m3u", "nothing.mp3\nalso-missing.wav\n");
  WriteText(folder / "notes.txt", "not music");
  std::vector<unsigned char> junk(4000, 0x5A);
  fixtures::WriteAll((folder / "music" / "damaged.mp3").string(), junk);
  // Opening a pipe for reading waits until a writer appears, so a scan that went by the extension
  // alone would hang here.
  ASSERT_EQ(::mkfifo((folder / "music" / "pipe.mp3").c_str(), 0600), 0);

  EXPECT_TRUE(IsMediaFile((folder / "lists" / "Mix.m3u").string()));
  EXPECT_FALSE(IsMediaFile((folder / "lists" / "Gone.m3u").string()));
  EXPECT_FALSE(IsMediaFile((folder / "notes.txt").string()));
  EXPECT_FALSE(IsMediaFile((folder / "music" / "pipe.mp3").string()));
  // The header and the blank line are dropped but missing.mp3 is kept, so entries are read without
  // checking that they exist: two relative paths, the missing one and c.
  EXPECT_EQ(ReadM3uEntries((folder / "lists" / "Mix.m3u").string()).size(), 4u);

  // The list joins the playlist of its title, case ignored.
  CPlaylistRecord* mix = lib->CreatePlaylist("MIX", 1);
  const RecordId mixId = mix->id;
  lib->CreatePlaylist("New Playlist", 1);
  EXPECT_TRUE(MakePlaylistsFromDrop(*lib, {(folder / "lists" / "Mix.m3u").string()}, "New Playlist"));
  EXPECT_EQ(lib->m_playlistTable.GetCount(), 2);
  dualargv items;
  lib->BuildPlayitemsByPlaylist(items, lib->m_playlistTable.Find(mixId));
  std::vector<std::string> titles;
  for (int i = 0; i < items.argc(); ++i) {
    CPlayItemRecord* item = lib->m_playItemTable.Find(static_cast<RecordId>(reinterpret_cast<std::uintptr_t>(items.value(i))));
    titles.push_back(lib->m_trackTable.Find(item->target)->title);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"A", "B", "C"}));

  // Two music files make one new playlist with a unique name; text, damaged and pipe files are
  // skipped without a hang.
  const std::string d = Mp3("d.wav.mp3", "D", "Dee", "Dl", 0);
  EXPECT_TRUE(MakePlaylistsFromDrop(*lib,
                                    {c, (folder / "notes.txt").string(), (folder / "music" / "damaged.mp3").string(),
                                     (folder / "music" / "pipe.mp3").string(), d},
                                    "New Playlist"));
  CPlaylistRecord* made = lib->FindPlaylistByName("New Playlist (2)");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->trackCount, 2);

  // A drop with nothing usable adds nothing.
  const int before = lib->m_playlistTable.GetCount();
  EXPECT_FALSE(MakePlaylistsFromDrop(*lib, {(folder / "notes.txt").string(), (folder / "lists" / "Gone.m3u").string(),
                                            (folder / "music" / "damaged.mp3").string()},
                                     "New Playlist"));
  EXPECT_EQ(lib->m_playlistTable.GetCount(), before);

  // The tree's own drop collects the tracks in drop order.
  DropImport imported = ImportDroppedFiles(*lib, {d, (folder / "lists" / "Mix.m3u").string(), (folder / "notes.txt").string()});
  EXPECT_TRUE(imported.anyMedia);
  // One track comes from d and three from Mix.m3u; its missing entry and notes.txt add none.
  EXPECT_EQ(imported.tracks.size(), 4u);
  EXPECT_FALSE(ImportDroppedFiles(*lib, {(folder / "notes.txt").string()}).anyMedia);
}

TEST_F(PlaylistTest, TreeEntriesCollectTracksBelowARow) {
  RecordId album = Album("Pair");
  CTrackRecord* x = Track("X", album, 1, "/n/x.mp3");
  CTrackRecord* y = Track("Y", album, 2, "/n/y.mp3");
  CTrackRecord* z = Track("Z", 0, 0, "/n/z.mp3");
  lib->UpdateAllTableEntries();
  CPlaylistRecord* p = lib->CreatePlaylist("P", 1);
  RecordId ia = AddPlayItem(*lib, p->id, album, PLAYITEM_ALBUM);
  RecordId iz = AddPlayItem(*lib, p->id, z->id, PLAYITEM_TRACK);
  Renumber(*lib, p->id, {ia, iz});
  lib->UpdatePlaylistTotals();
  std::vector<Row> rows = BuildPlaylistRows(*lib);
  // Item handles are the rows' addresses.
  std::map<std::uintptr_t, std::pair<const Row*, std::uintptr_t>> parentNext;
  // Stores for every row its own address and that of its next sibling, with 0 for the last one. It
  // goes through std::function so that the lambda can call itself. The rows must not be changed
  // afterwards, or the handles could dangle.
  std::function<void(const std::vector<Row>&)> index = [&](const std::vector<Row>& level) {
    for (std::size_t i = 0; i < level.size(); ++i) {
      parentNext[reinterpret_cast<std::uintptr_t>(&level[i])] = {
          &level[i], i + 1 < level.size() ? reinterpret_cast<std::uintptr_t>(&level[i + 1]) : 0};
      index(level[i].children);
    }
  };
  index(rows);
  TreeWalk walk;
  walk.firstChild = [&](std::uintptr_t h) {
    const Row* r = parentNext[h].first;
    return r->children.empty() ? std::uintptr_t{0} : reinterpret_cast<std::uintptr_t>(&r->children[0]);
  };
  walk.nextSibling = [&](std::uintptr_t h) { return parentNext[h].second; };
  walk.data = [&](std::uintptr_t h) { return parentNext[h].first->data; };
  std::vector<TreeEntry> all;
  CollectTreeEntries(*lib, walk, reinterpret_cast<std::uintptr_t>(&rows[0]), &all, false);
  std::vector<RecordId> ids;
  for (const auto& e : all) ids.push_back(e.trackId);
  // Starting at the playlist, the album item is opened into X and Y before the track item Z
  // follows, as in the tree.
  EXPECT_EQ(ids, (std::vector<RecordId>{x->id, y->id, z->id}));
  std::vector<TreeEntry> one;
  // Starts at Y's line under the album; neither X before it nor Z in the next item may be
  // collected.
  CollectTreeEntries(*lib, walk, reinterpret_cast<std::uintptr_t>(&rows[0].children[0].children[1]), &one, true);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].trackId, y->id);
  EXPECT_EQ(one[0].data, MakeData(kTrackLine, y->id));
}
