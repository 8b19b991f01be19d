// Lookups, naming rules, track lists, playlists, the CD-lookup queue and merges.
#include <set>

#include "LibraryFixture.h"

// Checks how the library matches names, makes unique ones, orders lists and moves references in a
// merge. Records are built in memory through the fixture; no test here calls Load or Save. Where a
// test needs the chains from artist to album to track, it calls UpdateAllTableEntries after adding
// records and before walking them. That call also removes albums without tracks, which is why some
// tests add tracks they don't otherwise look at.
TEST_F(LibraryTest, FindOrAddIgnoresCaseAndFollowsTheLatestSpelling) {
  RecordId a = Artist("The Band");
  EXPECT_EQ(Artist("the band", 5), a);
  EXPECT_EQ(lib->m_artistTable.Find(a)->name, "the band");
  EXPECT_EQ(lib->m_artistTable.Find(a)->category, 5u);
  EXPECT_EQ(Artist("THE BAND", 6), a);
  // A category fills in where none is set: 0 became 5 above, and the later 6 is ignored.
  EXPECT_EQ(lib->m_artistTable.Find(a)->category, 5u);
  EXPECT_EQ(lib->m_artistTable.GetCount(), 1);
  EXPECT_EQ(Artist(""), 0u);
  // Case folding covers accented letters too, not just ASCII.
  EXPECT_EQ(lib->FindOrAddCategory("ÉTÉ"), lib->FindOrAddCategory("été"));
  EXPECT_EQ(lib->FindArtistByName("nobody"), nullptr);
}

TEST_F(LibraryTest, AlbumsMatchByUniqueIdThenTocThenNameAndArtist) {
  RecordId x = Artist("X"), y = Artist("Y");
  RecordId byX = Album("Greatest", x);
  RecordId byY = Album("Greatest", y);
  EXPECT_NE(byX, byY);
  EXPECT_EQ(Album("Greatest", y), byY);
  RecordId third = Album("Greatest", 0);  // the first by name has an artist: a new album
  EXPECT_NE(third, byX);
  EXPECT_NE(third, byY);
  // Folder names are unique across the library, not per artist: byX took the plain name, so the
  // next two get (2) and (3).
  EXPECT_EQ(lib->m_albumTable.Find(byY)->folder, "Greatest(2)");
  EXPECT_EQ(lib->m_albumTable.Find(third)->folder, "Greatest(3)");
  RecordId cd = lib->FindOrAddAlbum("Disc", x, 0, "150 9000", "", 0);
  // The TOC match wins although name and artist differ. The album takes the new name, and its
  // empty category becomes 3.
  EXPECT_EQ(lib->FindOrAddAlbum("Renamed", 0, 3, "150 9000", "", 0), cd);
  EXPECT_EQ(lib->m_albumTable.Find(cd)->name, "Renamed");
  EXPECT_EQ(lib->m_albumTable.Find(cd)->category, 3u);
  EXPECT_EQ(lib->FindAlbumByName("Renamed", 0)->id, cd);
  EXPECT_EQ(lib->FindAlbumByTOC(""), nullptr);
  // Unlike an empty TOC, an empty unique id does find an album: the first one added, as none has
  // an id set.
  EXPECT_EQ(lib->FindAlbumByUniqueID("")->id, byX);
  EXPECT_EQ(lib->FindOrAddAlbum("", 0, 0, "", "", 0), 0u);
}

TEST_F(LibraryTest, FileNamesAreUniqueAndSafe) {
  RecordId bestOf = Album("Best Of");
  CTrackRecord* t = Track("Song", bestOf, 7);
  lib->MakeTrackKeyUnique(t);
  // The key is album, two-digit number and title.
  EXPECT_EQ(t->fileKey, "Best Of 07 Song");
  CTrackRecord* u = Track("song", bestOf, 7);
  lib->MakeTrackKeyUnique(u);
  // Keys collide regardless of case, but the new one keeps its own spelling before the (2).
  EXPECT_EQ(u->fileKey, "Best Of 07 song(2)");
  // A track renamed in the table keeps its new name to itself.
  t->title = "Other";
  t->fileKey.clear();
  lib->MakeTrackKeyUnique(t);
  EXPECT_EQ(t->fileKey, "Best Of 07 Other");
  CTrackRecord* v = Track("OTHER", bestOf, 7);
  lib->MakeTrackKeyUnique(v);
  EXPECT_EQ(v->fileKey, "Best Of 07 OTHER(2)");
  // Tracks without an album share one name space, of any size; named before they are added,
  // as an import does.
  std::set<std::string> keys;
  CTrackRecord* fiftieth = nullptr;
  // Three titles over 300 tracks give 100 of each, so the suffixes for "Track 1" run up to (100).
  for (int i = 0; i < 300; ++i) {
    CTrackRecord* n = lib->m_trackTable.New();
    n->title = "Track " + std::to_string(i % 3);
    lib->MakeTrackKeyUnique(n);
    lib->m_trackTable.AddRecord(n, 0);
    EXPECT_TRUE(keys.insert(n->fileKey).second) << n->fileKey;
    if (n->fileKey == "Track 1(50)") fiftieth = n;
  }
  EXPECT_EQ(keys.count("Track 1(100)"), 1u);
  // A name given up is the first one free again.
  ASSERT_NE(fiftieth, nullptr);
  fiftieth->title = "Renamed";
  fiftieth->fileKey.clear();
  lib->MakeTrackKeyUnique(fiftieth);
  CTrackRecord* again = lib->m_trackTable.New();
  again->title = "Track 1";
  lib->MakeTrackKeyUnique(again);
  // The gap left at 50 is filled before 101 is tried.
  EXPECT_EQ(again->fileKey, "Track 1(50)");
  lib->m_trackTable.AddRecord(again, 0);
  CTrackRecord* w = Track("Tune", 0);
  w->artist = Artist("AC/DC: Live?");
  lib->MakeTrackKeyUnique(w);
  // Without an album the artist leads the key, and the slash, colon and question mark each become
  // a dash.
  EXPECT_EQ(w->fileKey, "AC-DC- Live- - Tune");
  // The last literal is split because "\x01b" would read the b as part of the hex escape.
  for (const char* name : {"..", ".", "", "a\x01" "b"}) {
    RecordId a = Album(std::string(name) + "");
    // The empty name gives id 0, so there is no folder to check.
    if (!a) continue;
    std::string folder = lib->m_albumTable.Find(a)->folder;
    EXPECT_NE(folder, "..");
    EXPECT_NE(folder, ".");
    EXPECT_FALSE(folder.empty());
    EXPECT_EQ(folder.find_first_of("/\x01"), std::string::npos);
  }
  // A folder name is cut to 32 bytes.
  EXPECT_EQ(lib->m_albumTable.Find(Album(std::string(300, 'n')))->folder.size(), 32u);
}

TEST_F(LibraryTest, HasFilesLooksAtTheFirstAlbumOnly) {
  RecordId art = Artist("A");
  RecordId second = Album("second", art);
  RecordId first = Album("first", art);
  Track("f", second, 1, "/m/f");
  // A track without a path keeps this album from being removed as an orphan, yet gives it no file.
  Track("n", first, 1, "");
  lib->UpdateAllTableEntries();
  CArtistRecord* a = lib->m_artistTable.Find(art);
  ASSERT_EQ(a->firstAlbum, first);  // the chain runs in reverse table order
  // The answer is 0 although the artist's other album has a file, because the check stops at the
  // head of the chain.
  EXPECT_EQ(lib->ArtistHasFiles(a), 0);
  EXPECT_EQ(lib->AlbumHasFiles(lib->m_albumTable.Find(second)), 1);
  EXPECT_EQ(lib->CategoryHasFiles(nullptr), 0);
}

TEST_F(LibraryTest, TrackListsSortByNumberThenId) {
  RecordId alb = Album("A");
  CTrackRecord* t2 = Track("two", alb, 2);
  CTrackRecord* t10 = Track("ten", alb, 10);
  CTrackRecord* t1 = Track("one", alb, 1);
  CTrackRecord* none = Track("none", alb, 0);  // id 4 sorts as track 4
  Track("nofile", alb, 3, "");
  lib->UpdateAllTableEntries();
  dualargv list;
  lib->BuildTracksByAlbum(list, lib->m_albumTable.Find(alb));
  // Numbers compare as numbers, so 10 comes last; the track without a file is left out.
  EXPECT_EQ(Ids(list), (std::vector<RecordId>{t1->id, t2->id, none->id, t10->id}));
  // The text half of each entry is empty; the id travels in the value half.
  EXPECT_EQ(list.argv(0)[0], '\0');
}

TEST_F(LibraryTest, TocListTakesTheRecordedTracks) {
  RecordId alb = lib->FindOrAddAlbum("CD", 0, 0, "150 300", "", 0);
  CAlbumRecord* a = lib->m_albumTable.Find(alb);
  a->uniqueId = "0123456789abcdef0123456789abcdef";
  // Two more than the ten tracks added below: the missing 11 and 12 must leave no entries in the
  // list.
  a->cdTrackCount = 12;
  std::vector<RecordId> expected;
  for (int n = 10; n >= 1; --n) {
    CTrackRecord* t = Track("r" + std::to_string(n), 0, n, "");
    // This id ties the track to the CD; the track has no album and no path, and is listed all the
    // same.
    t->sourceCdId() = a->uniqueId;
    // Tracks are made from 10 down to 1, so inserting at the front gives number order, the reverse
    // of id order.
    expected.insert(expected.begin(), t->id);
  }
  dualargv list;
  lib->BuildTracksByAlbumTOC(list, a, a->cdTrackCount);
  EXPECT_EQ(Ids(list), expected);
}

TEST_F(LibraryTest, PlaylistsPlayInPositionOrder) {
  RecordId alb = Album("A");
  CTrackRecord* t[3] = {Track("a", alb, 1), Track("b", alb, 2), Track("c", alb, 3)};
  lib->UpdateAllTableEntries();
  CPlaylistRecord* p = lib->CreatePlaylist("P", 1);
  for (int i = 0; i < 3; ++i) lib->AddToPlaylist(p, 1, t[i]);
  // Items are stored as a, b, c; these positions make b play first, then c, then a.
  int positions[] = {3, 1, 2};
  for (int i = 0; i < 3; ++i) lib->m_playItemTable.Get(i)->position = positions[i];
  // One past the highest position, 3, whichever item holds it.
  EXPECT_EQ(lib->GetNextPlayItemPosition(p), 4);
  dualargv tracks;
  lib->BuildTracksByPlaylist(tracks, p);
  EXPECT_EQ(Ids(tracks), (std::vector<RecordId>{t[1]->id, t[2]->id, t[0]->id}));
  dualargv all;
  lib->AddToPlaylist(p, 4, lib->m_albumTable.Find(alb));
  lib->BuildTracksByPlaylist(all, p);
  // The album is expanded to its three tracks, and repeats of tracks already listed are kept: 3 +
  // 3 = 6.
  EXPECT_EQ(all.argc(), 6);
  EXPECT_EQ(lib->AddToPlaylist(p, 9, t[0]), 9);
  RecordId empty = Category("Empty");
  lib->UpdateAllTableEntries();
  EXPECT_EQ(lib->AddToPlaylist(p, 0, lib->m_categoryTable.Find(empty)), 0);
}

TEST_F(LibraryTest, CreatePlaylistNeverRepeatsAName) {
  EXPECT_EQ(lib->CreatePlaylist("Mix", 1)->name, "Mix");
  EXPECT_EQ(lib->CreatePlaylist("Mix", 1)->name, "Mix (2)");
  EXPECT_EQ(lib->CreatePlaylist("Mix", 1)->name, "Mix (3)");
  // With 0 the number has no brackets, and the bracketed (2) and (3) don't use up the plain 2.
  EXPECT_EQ(lib->CreatePlaylist("Mix", 0)->name, "Mix 2");
  // Names met out of order: Mix (5) then Mix (4) then Mix (6) ... the result is still new.
  lib->m_playlistTable.Get(1)->name = "Mix (3)";
  // The table now reads Mix, Mix (3), Mix (2). Counting on from the last name met would give Mix
  // (3) again, which is taken.
  lib->m_playlistTable.Get(2)->name = "Mix (2)";
  // The names were changed directly, so the table must be told, or lookups by name could go by the
  // old ones.
  lib->m_playlistTable.SetDirty();
  std::string made = lib->CreatePlaylist("Mix", 1)->name;
  int same = 0;
  // The count includes the new playlist itself, so 1 means that no other has its name.
  for (int i = 0; i < lib->m_playlistTable.GetCount(); ++i) same += lib->m_playlistTable.Get(i)->name == made;
  EXPECT_EQ(same, 1) << made;
}

TEST_F(LibraryTest, OnlyANameAndItsNumberedFormsClaimIt) {
  // These share letters with "Mix" but are neither that name nor that name with a number, so "Mix"
  // is still free.
  for (const char* other : {"Mixtape", "Mix tape", "Mix (two)", "Mixes (2)", "Mi"}) lib->CreatePlaylist(other, 1);
  EXPECT_EQ(lib->CreatePlaylist("Mix", 1)->name, "Mix");
  EXPECT_EQ(lib->CreatePlaylist("mix", 0)->name, "mix 2");
  // "mix 2" does not claim the bracketed form, so (2) is the next one.
  EXPECT_EQ(lib->CreatePlaylist("Mix", 1)->name, "Mix (2)");
}

TEST_F(LibraryTest, LookupQueueSkipsSeenAndEditedAlbums) {
  RecordId a = lib->FindOrAddAlbum("A", 0, 0, "150 1000", "", 0);
  RecordId b = lib->FindOrAddAlbum("B", 0, 0, "150 2000", "", 0);
  Album("C");
  for (RecordId id : {a, b}) Track("t", id, 1);
  // Finds the "C" added above and gives it a track, so it is missing from the queue for want of a
  // TOC, not as an orphan.
  Track("t", Album("C"), 1);
  // Marking b as edited by the user keeps its TOC out of the queue.
  lib->MarkAlbumUserEdited(lib->m_albumTable.Find(b));
  lib->UpdateAllTableEntries();
  ASSERT_EQ(CDDBAlbumQueue.argc(), 1);
  EXPECT_STREQ(CDDBAlbumQueue.argv(0), "150 1000");
}

TEST_F(LibraryTest, MergingAnArtistMovesEverythingToTheOther) {
  RecordId x = Artist("X"), y = Artist("Y");
  RecordId alb = Album("Xs", x);
  CTrackRecord* own = Track("own", alb, 1);
  own->artist = x;
  // Y needs an album with a track of its own, or the rebuild before the merge could drop it as an
  // orphan.
  Track("y", Album("Ys", y), 1);
  lib->UpdateAllTableEntries();
  CPlaylistRecord* p = lib->CreatePlaylist("P", 1);
  lib->AddToPlaylist(p, 2, lib->m_artistTable.Find(x));
  lib->MergeArtist(lib->m_artistTable.Find(x), lib->m_artistTable.Find(y));
  lib->UpdateAllTableEntries();
  lib->UpdatePlaylistTotals();
  EXPECT_EQ(lib->m_artistTable.Find(x), nullptr);
  EXPECT_EQ(lib->m_albumTable.Find(alb)->artist, y);
  EXPECT_EQ(own->artist, y);
  // The playlist item now points at Y, so the totals update did not drop it as dead.
  EXPECT_EQ(lib->m_playItemTable.Get(0)->target, y);
  RecordId cat = Category("C");
  Track("c", alb, 2)->category = cat;
  lib->UpdateAllTableEntries();
  CCategoryRecord* c = lib->m_categoryTable.Find(cat);
  // Merging a category into itself must leave it in place, still there after the rebuild.
  lib->MergeCategory(c, c);
  lib->UpdateAllTableEntries();
  EXPECT_NE(lib->m_categoryTable.Find(cat), nullptr);
}

TEST_F(LibraryTest, TagMarksFollowTheOwnChainOnly) {
  RecordId art = Artist("A");
  RecordId alb = Album("Al", art);
  Track("inherits", alb, 1);
  lib->UpdateAllTableEntries();
  // Clears marks left by the setup, so the checks below count just their own.
  lib->m_tagUpdatePending = 0;
  lib->MarkArtistTracksForTagUpdate(lib->m_artistTable.Find(art));
  // The track has no artist of its own and gets one through its album, so marking by artist passes
  // it by.
  EXPECT_EQ(lib->m_tagUpdatePending, 0);
  lib->MarkAlbumTracksForTagUpdate(lib->m_albumTable.Find(alb));
  EXPECT_EQ(lib->m_tagUpdatePending, 1);
  EXPECT_EQ(lib->m_trackTable.Get(0)->tagUpdatePending, 1);
}
