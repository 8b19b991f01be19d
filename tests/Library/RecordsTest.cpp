// Record copies, totals, file states and texts, and the named columns of the views.
#include "Halvio/Library/DateTimeFormat.h"
#include "LibraryFixture.h"

// Copy carries the contents over but leaves the target's identifying field alone: uniqueId for
// albums, fileKey for tracks, id for web stations. Otherwise two records would end up claiming the
// same key.
TEST_F(LibraryTest, CopiesKeepTheirOwnKeys) {
  CAlbumRecord a, b;
  a.name = "n";
  a.uniqueId = "u1";
  b.uniqueId = "u2";
  b.Copy(a);
  EXPECT_EQ(b.name, "n");
  EXPECT_EQ(b.uniqueId, "u2");
  CTrackRecord t, u;
  t.fileKey = "k1";
  t.title = "x";
  u.fileKey = "k2";
  u.Copy(t);
  EXPECT_EQ(u.fileKey, "k2");
  EXPECT_EQ(u.title, "x");
  CWebStationRecord w, v;
  w.id = 3;
  w.url = "http://a";
  v.id = 9;
  v.Copy(w);
  EXPECT_EQ(v.id, 9u);
  EXPECT_EQ(v.url, "http://a");
  EXPECT_EQ(CTrackRecord().channels, 2);
}

TEST_F(LibraryTest, ArtistTotalsCountAlbumsOnce) {
  RecordId art = Artist("A");
  RecordId alb = Album("Al", art);
  for (int i = 1; i <= 3; ++i) Track("t", alb, i)->artist = art;
  // A track without a path adds nothing, and its album is not counted either, which is why one
  // album is expected although the artist has two.
  Track("nofile", Album("Empty", art), 1, "")->artist = art;
  // The totals are read after the rebuild, which is what links the artist to these tracks and
  // albums.
  lib->UpdateAllTableEntries();
  int seconds = 0, albums = 0, tracks = 0;
  int size = lib->m_artistTable.Find(art)->GetTotals(&seconds, &albums, &tracks);
  EXPECT_EQ(albums, 1);
  EXPECT_EQ(tracks, 3);
  EXPECT_EQ(seconds, 180);
  EXPECT_EQ(size, 3000);
  // Each out pointer may be null; the size is the return value.
  EXPECT_EQ(lib->m_artistTable.Find(art)->GetTotals(nullptr, nullptr, nullptr), 3000);
}

TEST_F(LibraryTest, DisplayAndInfoTexts) {
  // With no path the text starts with the not-found mark, and with no album the part in brackets
  // holds only the duration, its minutes padded to two places.
  CTrackRecord* lone = Track("Solo", 0, 0, "", 180, 0);
  EXPECT_EQ(lone->GetDisplayText(), "[NOT FOUND] Solo    ( 3:00)");
  std::filesystem::path file = folder / "song.mp3";
  // A real file has to exist for the normal text to appear. The temporary stream closes at the end
  // of the statement, so the contents are on disk before the text is asked for. The record's size
  // of 4096 is in kilobytes, hence 4.0M.
  std::ofstream(file) << std::string(4096 * 1024, 'x');
  RecordId art = Artist("Band");
  RecordId alb = Album("Record", art);
  CTrackRecord* t = Track("Song", alb, 3, file.string(), 245, 4096);
  EXPECT_EQ(t->GetDisplayText(), "Song    (Record, track 3 - 4:05, 4.0M)");
  t->playCount = 1;
  // The top bit gives the VAR in the text and the lower part is the bit rate: 128000 shows as 128
  // kbps.
  t->format = 0x80000000u | 128000u;
  t->channels = 2;
  // The time set below is exactly midnight UTC, so a zone west of it would print 3/4/03. Fixing
  // the zone makes the expected text independent of the machine.
  setenv("TZ", "UTC", 1);
  tzset();
  t->lastPlayed = 1046822400;  // 5 March 2003
  EXPECT_EQ(t->GetInfoText(),
            "Track 3: Song\nDuration: 4:05\nAlbum: Record\nArtist: Band\nLast played: 3/5/03"
            "\nPlayed 1 time \nRecorded to " + file.string() + "\nSize: 4.0M\nFormat: Stereo VAR 128 kbps");
  t->playCount = 2;
  EXPECT_NE(t->GetInfoText().find("Played 2 times"), std::string::npos);
}

namespace {

// A column of a named type placed at a slot of its record.
std::unique_ptr<CTableColumn> Column(const char* type, int slot = 0) {
  // The pointer takes ownership of the new column, and a null result is handed on so that the
  // caller can test for it.
  std::unique_ptr<CTableColumn> c(CColumnType::CreateColumn(type));
  // Slots are four bytes wide, so slot 11 becomes offset 44.
  if (c) c->offset = static_cast<std::uint32_t>(slot * 4);
  return c;
}

std::string Show(CTableColumn& c, CRecord* r) {
  std::string out;
  // Control characters stand in for the separator and the quote, as none of the texts tested
  // contain them.
  c.FormatText(out, r, '\x01', '\x02');
  return out;
}

std::string Key(CTableColumn& c, CRecord* r, int descending = 0) {
  std::string out;
  c.FormatSortKey(out, r, '\x01', '\x02', descending);
  return out;
}

}  // namespace

TEST_F(LibraryTest, EveryNamedTypeIsRegistered) {
  for (const char* type :
       {"trackname", "recordstatus", "signalstrength", "frequency", "station_id", "preset",
        "radio_category", "_track_artistname", "_track_albumname", "_track_composername",
        "_track_categoryname", "_album_artistname", "_album_composername", "_album_categoryname",
        "_composer_categoryname", "_artist_category", "_track_trackname", "_artist_artistname",
        "_composer_composername", "_album_albumname", "_track_tracknum", "webquality", "urldisplay",
        "web_preset", "web_category"}) {
    auto c = Column(type);
    // This must be an ASSERT, since the lines below dereference the column.
    ASSERT_NE(c, nullptr) << type;
    // These five types edit a field of the record itself and report four bytes of data; the others
    // report 0.
    bool stored = std::string(type) == "_track_trackname" || std::string(type) == "_artist_artistname" ||
                  std::string(type) == "_composer_composername" || std::string(type) == "_album_albumname" ||
                  std::string(type) == "_track_tracknum";
    EXPECT_EQ(c->GetDataSize(), stored ? 4 : 0) << type;
    EXPECT_EQ(c->GetTypeSize(), 0) << type;
  }
}

TEST_F(LibraryTest, TrackArtistEditRelinksWithoutDuplicates) {
  RecordId art = Artist("Existing");
  CTrackRecord* t = Track("t", 0);
  auto c = Column("_track_artistname");
  EXPECT_EQ(Show(*c, t), "");
  // The name matches regardless of case, so the track is linked to the existing artist and no
  // second record appears.
  c->ParseText("EXISTING", t);
  EXPECT_EQ(t->artist, art);
  EXPECT_EQ(lib->m_artistTable.GetCount(), 1);
  EXPECT_EQ(t->tagUpdatePending, 1);
  EXPECT_EQ(Show(*c, t), "Existing");
  // The track still holds the id of the removed artist; the cell must show such a dangling link as
  // empty.
  lib->m_artistTable.RemoveRecord(art);
  EXPECT_EQ(Show(*c, t), "");
}

TEST_F(LibraryTest, AlbumArtistEditSpreadsToItsTracks) {
  RecordId a = Artist("A"), cOwn = Artist("C");
  RecordId alb = Album("Al", a);
  CTrackRecord* follows = Track("f", alb, 1);
  CTrackRecord* same = Track("s", alb, 2);
  same->artist = a;
  CTrackRecord* own = Track("o", alb, 3);
  own->artist = cOwn;
  // The edit finds the album's tracks through its chain, which this call builds.
  lib->UpdateAllTableEntries();
  auto c = Column("_album_artistname");
  // A track follows the album when it has no artist or has the album's old one. A track with a
  // different artist is left alone and its tag is not marked.
  c->ParseText("B", lib->m_albumTable.Find(alb));
  RecordId b = lib->FindArtistByName("B")->id;
  EXPECT_EQ(follows->artist, b);
  EXPECT_EQ(same->artist, b);
  EXPECT_EQ(own->artist, cOwn);
  EXPECT_EQ(follows->tagUpdatePending, 1);
  EXPECT_EQ(own->tagUpdatePending, 0);
  EXPECT_EQ(lib->m_artistTable.Find(a), nullptr);  // left without members by the rebuild
}

TEST_F(LibraryTest, RenamingASubCopyRenamesTheMainRecord) {
  RecordId cat = Category("K");
  RecordId art = Artist("Old", cat);
  CTrackRecord* inCat = Track("a", 0);
  inCat->artist = art;
  inCat->category = cat;
  CTrackRecord* other = Track("b", 0);
  other->artist = art;
  lib->UpdateAllTableEntries();
  auto* copy = lib->m_subArtistTable.New();
  copy->Copy(*lib->m_artistTable.Find(art));
  lib->m_subArtistTable.AddRecord(copy, 1);
  auto c = Column("_artist_artistname", 1);
  // Entering the unchanged name marks nothing; only a real change reaches the tracks.
  c->ParseText("Old", copy);
  EXPECT_EQ(inCat->tagUpdatePending, 0);
  c->ParseText("New", copy);
  EXPECT_EQ(lib->m_artistTable.Find(art)->name, "New");
  EXPECT_EQ(inCat->tagUpdatePending, 1);
  // Both tracks have this artist, but only the one in the artist's own category is marked.
  EXPECT_EQ(other->tagUpdatePending, 0);
}

TEST_F(LibraryTest, StationColumns) {
  CStationRecord s;
  auto freq = Column("frequency");
  // Low values print as whole kHz and high ones as MHz with one decimal, so 98700 becomes 98.7.
  for (auto [khz, text] : {std::pair{1010, "1010"}, {98700, "98.7"}, {87500, "87.5"}}) {
    s.frequency = khz;
    EXPECT_EQ(Show(*freq, &s), text);
  }
  // In region 1, 98.7 and 1010 are accepted, while 98.6 and 1015 are refused with a beep, and the
  // refused 98.6 leaves the old frequency in place. The beep count is never reset, so the expected
  // numbers build on each other.
  host.region = 1;
  s.frequency = 98700;
  freq->ParseText("98.7", &s);
  EXPECT_EQ(s.frequency, 98700);
  freq->ParseText("98.6", &s);
  EXPECT_EQ(s.frequency, 98700);
  EXPECT_EQ(host.beeps, 1);
  s.frequency = 1000;
  freq->ParseText("1010", &s);
  EXPECT_EQ(s.frequency, 1010);
  freq->ParseText("1015", &s);
  EXPECT_EQ(host.beeps, 2);
  host.region = 2;
  freq->ParseText("531", &s);
  EXPECT_EQ(s.frequency, 531);
  freq->ParseText("530", &s);
  EXPECT_EQ(host.beeps, 3);
  // Region 0 accepts even 1 without a beep.
  host.region = 0;
  freq->ParseText("1", &s);
  EXPECT_EQ(host.beeps, 3);
  auto id = Column("station_id");
  s.callSign = "WXYZFM";
  EXPECT_EQ(Show(*id, &s), "WXYZ");
  s.callSign = "W-ABC-FM";
  EXPECT_EQ(Show(*id, &s), "W-ABC-FM");
  auto preset = Column("preset");
  // A station with no preset set sorts as 100, hexadecimal 64.
  EXPECT_EQ(Key(*preset, &s), "000000064");
  auto category = Column("radio_category");
  category->ParseText("News", &s);
  // Entering the same category again neither adds an entry nor saves a second time.
  category->ParseText("News", &s);
  EXPECT_EQ(host.radioCategories, std::vector<std::string>{"News"});
  EXPECT_EQ(host.radioSaves, 1);
  auto signal = Column("signalstrength");
  s.signalStrength = 2;
  // The key is the negated strength in hexadecimal: 2 gives fffffffe and 3 would give fffffffd, so
  // stronger stations come first in an ascending sort.
  EXPECT_EQ(Key(*signal, &s), "0fffffffe");
}

TEST_F(LibraryTest, WebAndCdTrackColumns) {
  CWebStationRecord w;
  w.url = "http://radio.example/listen?id=42";
  auto url = Column("urldisplay");
  // The address is cut at the question mark, and a supplier, when set, replaces it altogether.
  EXPECT_EQ(Show(*url, &w), "http://radio.example/listen");
  w.supplier = "vTuner";
  EXPECT_EQ(Show(*url, &w), "Supplied by vTuner");
  CCDTrackRecord row;
  row.check = 1;
  // The low byte holds the percentage: hexadecimal 32 is 50.
  row.status = 0x1032;
  auto status = Column("recordstatus");
  host.recording = true;
  EXPECT_EQ(Show(*status, &row), "50% Recorded");
  row.status = 1;
  EXPECT_EQ(Show(*status, &row), "Waiting to record");
  host.recording = false;
  row.status = 0x2000;
  EXPECT_EQ(Show(*status, &row), "Recorded");
  auto num = Column("_track_tracknum", 11);
  CTrackRecord t;
  t.id = 5;
  EXPECT_EQ(Show(*num, &t), "");
  // Without a number the key is 256 plus the id, here 261 or hexadecimal 105, so unnumbered tracks
  // follow the numbered ones up to 256 in id order.
  EXPECT_EQ(Key(*num, &t), "000000105");
  t.number = 256;
  EXPECT_EQ(Key(*num, &t), "000000100");
}

TEST_F(LibraryTest, RenamesAndRelinksCarryIntoTheLibrary) {
  RecordId cat = Category("Classical");
  RecordId comp = lib->FindOrAddComposer("Bach", cat);
  RecordId alb = Album("Suites", 0, cat);
  CTrackRecord* t = Track("Prelude", alb, 1);
  t->composer = comp;
  lib->MakeTrackKeyUnique(t);
  lib->UpdateAllTableEntries();

  // The CD track list's title cell renames the track and gives it a new file key.
  CCDTrackRecord row;
  row.trackId = t->id;
  row.cdTrackNumber = 1;
  auto trackname = Column("trackname");
  EXPECT_EQ(Show(*trackname, &row), " 1: Prelude");
  trackname->ParseText("Allemande", &row);
  EXPECT_EQ(t->title, "Allemande");
  // The key is made of the album, the two-digit track number and the new title.
  EXPECT_EQ(t->fileKey, "Suites 01 Allemande");
  EXPECT_EQ(t->tagUpdatePending, 1);

  // A track's album cell takes an album that exists by its name.
  RecordId other = Album("Partitas", 0, cat);
  auto albumCell = Column("_track_albumname");
  albumCell->ParseText("Partitas", t);
  EXPECT_EQ(t->album, other);
  // The album Suites has just lost its only track but is still counted, so this edit does not
  // remove orphaned albums.
  EXPECT_EQ(lib->m_albumTable.GetCount(), 2);

  // A composer's category spreads to its tracks and runs the category rebuild.
  t->tagUpdatePending = 0;
  auto compCat = Column("_composer_categoryname");
  compCat->ParseText("Baroque", lib->m_composerTable.Find(comp));
  RecordId baroque = lib->FindCategoryByName("Baroque")->id;
  EXPECT_EQ(t->category, baroque);  // in the composer's chain, with no category of its own
  EXPECT_EQ(t->tagUpdatePending, 1);
  EXPECT_EQ(lib->m_composerTable.Find(comp)->category, baroque);
  EXPECT_NE(lib->m_categoryTable.Find(baroque)->firstComposer, 0u);

  // Renaming an album marks the tracks of its chain.
  lib->UpdateAllTableEntries();
  t->tagUpdatePending = 0;
  auto albumName = Column("_album_albumname", 4);
  albumName->ParseText("Partitas BWV 825", lib->m_albumTable.Find(other));
  EXPECT_EQ(lib->GetAlbumName(other), "Partitas BWV 825");
  EXPECT_EQ(t->tagUpdatePending, 1);
}

TEST_F(LibraryTest, WebPresetAndQualityCells) {
  CWebStationRecord w;
  auto preset = Column("web_preset");
  EXPECT_EQ(Show(*preset, &w), "");
  std::string file;
  // The screen hides a preset of 0, but the file text writes it out.
  preset->FormatFileText(file, &w, ',', '"');
  EXPECT_EQ(file, "0");
  preset->ParseText(" 4", &w);
  EXPECT_EQ(w.preset, 4);
  // A descending key inverts the bits: 4 becomes fffffffb, so higher presets sort first.
  EXPECT_EQ(Key(*preset, &w, 1), "0fffffffb");
  auto quality = Column("webquality");
  EXPECT_EQ(Show(*quality, &w), "");
  EXPECT_EQ(Key(*quality, &w), "0");
}
