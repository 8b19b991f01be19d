// Import of music files into the library, CD album ids, the seen-by-lookup flag and relinking.
#include <cstdio>

#include "FileFixture.h"

namespace {

// The tag's packed form of a TOC: each block address as a little-endian 32-bit hex number.
std::string PackedTOC(const std::vector<std::uint32_t>& blocks) {
  std::string out;
  char pair[3];
  for (std::uint32_t b : blocks)
    for (int i = 0; i < 4; ++i) {
      std::snprintf(pair, sizeof pair, "%02X", (b >> (8 * i)) & 0xFF);
      out += pair;
    }
  return out;
}

bool Inside(const std::string& path, const std::string& folder) {
  auto p = std::filesystem::weakly_canonical(path).string();
  auto f = std::filesystem::weakly_canonical(folder).string() + "/";
  return p.compare(0, f.size(), f) == 0;
}

}  // namespace

TEST(AlbumIdentity, UniqueIdFromLengths) {
  std::uint32_t one[] = {1000};
  std::uint32_t two[] = {1000, 2000};
  EXPECT_EQ(CVelkMusicTables::ComputeAlbumUniqueID(1, one), "005dbc1833a3424033fefe58cc0101a8");
  EXPECT_EQ(CVelkMusicTables::ComputeAlbumUniqueID(2, two), "bafb4b934cac13cd4a6f9fa0b590c801");
  EXPECT_EQ(CVelkMusicTables::ComputeAlbumUniqueID(0, two), "");
  EXPECT_EQ(CVelkMusicTables::ComputeAlbumUniqueID(2, nullptr), "");
}

TEST(AlbumIdentity, LengthsFromTOC) {
  using V = std::vector<std::uint32_t>;
  EXPECT_EQ(CVelkMusicTables::TrackLengthsFromTOC("150 1150 3150"), (V{1000, 2000}));
  EXPECT_EQ(CVelkMusicTables::TrackLengthsFromTOC("0x96 0x47E"), (V{1000}));  // base 0
  EXPECT_EQ(CVelkMusicTables::TrackLengthsFromTOC("150"), V{});
  EXPECT_EQ(CVelkMusicTables::TrackLengthsFromTOC(""), V{});
}

TEST_F(FileLibraryTest, SetAlbumUniqueIdStoresAndTraces) {
  CAlbumRecord* album = lib->m_albumTable.Find(Album("Blue"));
  std::uint32_t one[] = {1000};
  lib->SetAlbumUniqueID(album, 1, one);
  EXPECT_EQ(album->uniqueId, "005dbc1833a3424033fefe58cc0101a8");
  EXPECT_TRUE(files.Traced("Album 'Blue' unique ID = '005dbc1833a3424033fefe58cc0101a8'\n"));
  EXPECT_EQ(lib->FindAlbumByUniqueID(album->uniqueId), album);
}

TEST_F(FileLibraryTest, SeenByLookupWaitsForTrackTitles) {
  CAlbumRecord* album = lib->m_albumTable.Find(Album("Blue"));
  album->uniqueId = "id";
  EXPECT_EQ(lib->UpdateAlbumSeenCDDB(album), 1);  // no tracks
  EXPECT_EQ(album->seenByLookup, 1);
  CTrackRecord* t = Track("Track 3", album->id, 3);
  t->sourceCdId() = "id";
  EXPECT_EQ(lib->UpdateAlbumSeenCDDB(album), 1);  // the old flag, now cleared
  EXPECT_EQ(album->seenByLookup, 0);
  EXPECT_EQ(lib->UpdateAlbumSeenCDDB(album), 0);
  // A title from the lookup, or a track of another CD, no longer holds the album back.
  for (auto edit : {+[](CTrackRecord* r) { r->title = "Track Ten"; },
                    +[](CTrackRecord* r) { r->title = "Track 3", r->sourceCdId() = "other"; }}) {
    edit(t);
    lib->m_trackTable.SetDirty();
    album->seenByLookup = 0;
    EXPECT_EQ(lib->UpdateAlbumSeenCDDB(album), 1);
    EXPECT_EQ(album->seenByLookup, 1);
  }
}

TEST_F(FileLibraryTest, RefusesNothingAndShortFiles) {
  EXPECT_EQ(lib->AddTrackFromMediaInfo(nullptr, 0, nullptr, nullptr), -1);
  // The cleared description of a failed parse names no file: no track without a file takes it.
  CTrackRecord* pathless = Track("Track 1", 0, 1, "");
  MediaInfo failed;
  EXPECT_EQ(failed.parse((folder / "none.mp3").c_str()), 0);
  EXPECT_EQ(lib->AddTrackFromMediaInfo(&failed, 0, nullptr, nullptr), -1);
  EXPECT_EQ(pathless->title, "Track 1");
  lib->m_trackTable.RemoveRecord(pathless->id);
  MediaInfo shortOne = Describe(Wav("in/short.wav", 19));
  EXPECT_EQ(shortOne.duration, 19);
  EXPECT_EQ(lib->AddTrackFromMediaInfo(&shortOne, 1, nullptr, nullptr), -1);
  EXPECT_EQ(lib->m_trackTable.GetCount(), 0);
  EXPECT_EQ(lib->m_categoryTable.GetCount() + lib->m_albumTable.GetCount(), 0);
  // Without the check, or with a shorter limit, it is taken.
  files.profile["General/MinWAVSize"] = 10;
  EXPECT_EQ(lib->AddTrackFromMediaInfo(&shortOne, 1, nullptr, nullptr), 1);
}

TEST_F(FileLibraryTest, ImportsTaggedFileOnceAndUpdatesIt) {
  NEED_LAME();
  std::string path = Mp3("in/naima.mp3", 3,
                         {{"Title", "Naima"}, {"OriginalArtist", "Coltrane"}, {"Album", "Giant Steps"},
                          {"Composer", "J. Coltrane"}, {"TrackNumber", "7"}, {"ContentType", "Jazz"}});
  MediaInfo info = Describe(path);
  std::string out;
  int links = 0;
  ASSERT_EQ(lib->AddTrackFromMediaInfo(&info, 0, &out, &links), 1);
  EXPECT_EQ(out, path);
  EXPECT_EQ(links, 1);
  ASSERT_EQ(lib->m_trackTable.GetCount(), 1);
  CTrackRecord* t = lib->m_trackTable.Get(0);
  EXPECT_EQ(t->title, "Naima");
  EXPECT_EQ(t->path, path);
  EXPECT_EQ(t->number, 7);
  EXPECT_EQ(t->seconds, info.duration);
  EXPECT_EQ(lib->GetArtistName(t->artist), "Coltrane");
  EXPECT_EQ(lib->GetComposerName(t->composer), "J. Coltrane");
  EXPECT_EQ(lib->GetCategoryName(t->category), "Jazz");
  EXPECT_EQ(lib->GetAlbumName(t->album), "Giant Steps");
  EXPECT_EQ(t->format, (static_cast<std::uint32_t>(info.bitRate) & 0xFFFFFF) |
                           (static_cast<std::uint32_t>(info.mediaType) << 24) |
                           (info.mediaType == kMediaMP3Variable ? 0x80000000u : 0));
  EXPECT_EQ(t->channels, 1);
  EXPECT_EQ(t->fileState, 1);
  EXPECT_GT(t->size, 0);
  EXPECT_FALSE(t->fileKey.empty());
  EXPECT_EQ(t->tagUpdatePending, 0);
  EXPECT_EQ(lib->m_tagUpdatePending, 0);
  EXPECT_TRUE(std::filesystem::exists(path));  // a titled file stays where it is

  // The second import of the same file finds the track by its path.
  ASSERT_EQ(lib->AddTrackFromMediaInfo(&info, 0, &out, &links), 0);
  EXPECT_EQ(lib->m_trackTable.GetCount(), 1);
  EXPECT_EQ(links, 1);
  EXPECT_EQ(lib->m_albumTable.GetCount(), 1);

  // The whole import survives a save and a reload.
  ASSERT_EQ(lib->Save(), 0);
  Reopen();
  CTrackRecord* again = lib->FindTrackByFile(path);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->title, "Naima");
  EXPECT_EQ(lib->GetAlbumName(again->album), "Giant Steps");
}

TEST_F(FileLibraryTest, NamesThatDifferOnlyInCaseAreTwoTracks) {
  const char* names[] = {"in/Song.wav", "in/song.wav", "in/SONG.wav", "In/song.wav"};
  std::vector<std::string> paths;
  for (const char* name : names) {
    paths.push_back(Wav(name, 2));
    MediaInfo info = Describe(paths.back());
    EXPECT_EQ(lib->AddTrackFromMediaInfo(&info, 0, nullptr, nullptr), 1) << name;
  }
  ASSERT_EQ(lib->m_trackTable.GetCount(), 4);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    CTrackRecord* t = lib->FindTrackByFile(paths[i]);
    ASSERT_NE(t, nullptr) << paths[i];
    EXPECT_EQ(t->path, paths[i]);
    EXPECT_EQ(t, lib->m_trackTable.Get(static_cast<int>(i)));
  }
  EXPECT_EQ(lib->FindTrackByFile((folder / "in/sONG.wav").string()), nullptr);
  // The name lookups of the library stay without regard to case.
  EXPECT_NE(lib->FindTrackByTitle("song"), nullptr);
}

TEST_F(FileLibraryTest, FileWithoutTitleIsNamedAfterTheFile) {
  MediaInfo info = Describe(Wav("in/Some Song.wav", 2));
  ASSERT_EQ(lib->AddTrackFromMediaInfo(&info, 0, nullptr, nullptr), 1);
  CTrackRecord* t = lib->m_trackTable.Get(0);
  EXPECT_EQ(t->title, "Some Song");
  EXPECT_EQ(t->album, 0u);
  EXPECT_EQ(t->format >> 24, static_cast<std::uint32_t>(kMediaWAV));
}

TEST_F(FileLibraryTest, ShortTOCCountsAsNone) {
  MediaInfo info = Describe(Wav("in/a.wav", 2));
  info.lookupString = "150 450";  // 7 characters
  ASSERT_EQ(lib->AddTrackFromMediaInfo(&info, 0, nullptr, nullptr), 1);
  CTrackRecord* t = lib->m_trackTable.Get(0);
  EXPECT_EQ(t->sourceCdId(), "");
  EXPECT_EQ(t->tagUpdatePending, 0);
}

// The CD recorder's track: "Track 1" of a new album with the CD's id, no file yet.
class RecordedTrack : public FileLibraryTest {
 protected:
  void SetUp() override {
    FileLibraryTest::SetUp();
    std::vector<std::uint32_t> lengths{1000, 2000};
    uid = CVelkMusicTables::ComputeAlbumUniqueID(2, lengths.data());
    album = lib->m_albumTable.Find(lib->FindOrAddAlbum("New Album 4", 0, 0, "150 1150 3150", uid, 0));
    album->uniqueId = uid;
    track = Track("Track 1", album->id, 1, "");
    track->sourceCdId() = uid;
    lib->MakeTrackKeyUnique(track);
  }
  // The recorded file, with the CD's TOC in its tag.
  std::string Recorded(const std::map<std::string, std::string>& more = {}) {
    std::map<std::string, std::string> tags{{"Title", "Track 1"}, {"TrackNumber", "1"},
                                            {"XXX_Sintor ID", PackedTOC({0, 1000, 3000})}};
    tags.insert(more.begin(), more.end());
    return Mp3("rec/t1.mp3", 2, tags);
  }
  std::string uid;
  CAlbumRecord* album = nullptr;
  CTrackRecord* track = nullptr;
};

// The recorded file keeps its "Track n" title and key and moves into the music folder; the
// lookup's title later rebuilds its key and names its album.
TEST_F(RecordedTrack, MovesInThenTakesTheLookupTitle) {
  NEED_LAME();
  std::string path = Recorded();
  MediaInfo info = Describe(path);
  ASSERT_EQ(info.lookupString, "150 1150 3150");
  std::string key = track->fileKey;
  EXPECT_EQ(key, "New Album 4 01 Track 1");
  std::string out;
  int links = 0;
  ASSERT_EQ(lib->AddTrackFromMediaInfo(&info, 0, &out, &links), 0);
  ASSERT_EQ(lib->m_trackTable.GetCount(), 1);
  EXPECT_EQ(links, 1);
  EXPECT_EQ(track->title, "Track 1");
  EXPECT_EQ(track->fileKey, key);
  EXPECT_EQ(track->sourceCdId(), uid);
  EXPECT_EQ(album->seenByLookup, 0);  // its track still waits for the lookup's title
  std::string moved = music + "/New Album 4/" + key + ".mp3";
  EXPECT_EQ(track->path, moved);
  EXPECT_EQ(out, moved);
  EXPECT_TRUE(std::filesystem::exists(moved));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(folder / "rec"));  // its emptied folder went too
  // The CD's TOC asks for a tag rewrite: done at once, the library remembers one was asked.
  EXPECT_EQ(lib->m_tagUpdatePending, 1);
  EXPECT_EQ(track->tagUpdatePending, 0);
  EXPECT_EQ(TagOf(moved, "XXX_Sintor ID2"), uid);
  EXPECT_EQ(TagOf(moved, "Album"), "New Album 4");

  // The lookup's answer: the same CD track now carries its real title and album.
  info = Describe(moved);
  EXPECT_EQ(info.id2, uid);
  info.title = "So What";
  info.album = "Kind of Blue";
  info.artist = "Miles Davis";
  ASSERT_EQ(lib->AddTrackFromMediaInfo(&info, 0, &out, &links), 0);
  ASSERT_EQ(lib->m_trackTable.GetCount(), 1);
  EXPECT_EQ(links, 1);
  EXPECT_EQ(track->title, "So What");
  EXPECT_EQ(album->name, "Kind of Blue");
  EXPECT_EQ(album->folder, "Kind of Blue");
  EXPECT_EQ(lib->GetArtistName(album->artist), "Miles Davis");
  EXPECT_EQ(track->fileKey, "Miles Davis - Kind of Blue 01 So What");
  EXPECT_EQ(out, moved);
  EXPECT_EQ(lib->m_albumTable.GetCount(), 1);
}

// Tag texts are outside input: whatever they say, the file stays inside the music folder.
TEST_F(RecordedTrack, HostileTagsStayInsideTheMusicFolder) {
  NEED_LAME();
  MediaInfo info = Describe(Recorded({{"Album", "../../../tmp/x"}, {"OriginalArtist", ".."}}));
  ASSERT_EQ(lib->AddTrackFromMediaInfo(&info, 0, nullptr, nullptr), 0);
  EXPECT_EQ(album->name, "../../../tmp/x");
  EXPECT_TRUE(std::filesystem::exists(track->path.view()));
  EXPECT_TRUE(Inside(track->path, music)) << track->path;
  EXPECT_EQ(std::filesystem::path(track->path).parent_path().parent_path().parent_path(),
            std::filesystem::path(music));
}

// A new file titled "Track n" has no album yet when its key is made: it stays where it is.
TEST_F(FileLibraryTest, NewLookupTitledFileStaysPut) {
  NEED_LAME();
  std::string path = Mp3("rec/t1.mp3", 2, {{"Title", "Track 2"}, {"XXX_Sintor ID", PackedTOC({0, 1000, 3000})}});
  MediaInfo info = Describe(path);
  std::string out;
  ASSERT_EQ(lib->AddTrackFromMediaInfo(&info, 0, &out, nullptr), 1);
  CTrackRecord* t = lib->m_trackTable.Get(0);
  EXPECT_EQ(t->fileKey, "Track 2");
  EXPECT_EQ(t->path, path);
  EXPECT_EQ(out, path);
  EXPECT_EQ(t->sourceCdId(), CVelkMusicTables::ComputeAlbumUniqueID(2, std::vector<std::uint32_t>{1000, 2000}.data()));
}

TEST_F(FileLibraryTest, CategoriesOnlyReplaceUnknownType) {
  MediaInfo info = Describe(Wav("in/a.wav", 2));
  info.genre = "Blues";
  ASSERT_EQ(lib->AddTrackFromMediaInfo(&info, 0, nullptr, nullptr), 1);
  CTrackRecord* t = lib->m_trackTable.Get(0);
  EXPECT_EQ(lib->GetCategoryName(t->category), "Blues");

  struct Case {
    const char* stored;
    const char* expected;
  } cases[] = {{"Unknown Type", "Rock"}, {"Classical", "Classical"}};
  for (const Case& c : cases) {
    t->category = Category(c.stored);
    info.genre = "Rock";
    ASSERT_EQ(lib->AddTrackFromMediaInfo(&info, 0, nullptr, nullptr), 0);
    EXPECT_EQ(lib->GetCategoryName(t->category), c.expected) << c.stored;
  }
  // A file whose genre is itself "Unknown Type" leaves the track without category.
  t->category = 0;
  info.genre = "unknown type";
  ASSERT_EQ(lib->AddTrackFromMediaInfo(&info, 0, nullptr, nullptr), 0);
  EXPECT_EQ(t->category, 0u);
}

TEST_F(FileLibraryTest, SameTitleInAlbumWithinTwoSecondsIsTheSameTrack) {
  MediaInfo info = Describe(Wav("in/one.wav", 30));
  info.title = "Blue in Green";
  info.album = "Kind of Blue";
  ASSERT_EQ(lib->AddTrackFromMediaInfo(&info, 0, nullptr, nullptr), 1);
  CTrackRecord* first = lib->m_trackTable.Get(0);

  struct Case {
    int seconds;
    int number;
    int expected;
  } cases[] = {{32, 0, 0}, {33, 0, 1}, {30, 4, 0}};
  for (const Case& c : cases) {
    MediaInfo copy = Describe(Wav("in/copy" + std::to_string(c.seconds) + ".wav", 2));
    copy.title = "blue in green";
    copy.album = "Kind of Blue";
    copy.duration = c.seconds;
    copy.trackNumber = c.number;
    first->seconds = 30;
    first->number = 0;
    EXPECT_EQ(lib->AddTrackFromMediaInfo(&copy, 0, nullptr, nullptr), c.expected) << c.seconds;
    if (c.expected == 0) {
      EXPECT_EQ(first->path, copy.fileName);
    }
  }
}

TEST_F(FileLibraryTest, NewAlbumNameIsReplaced) {
  RecordId albumId = Album("New Album 12");
  CTrackRecord* t = Track("Song", albumId, 2, (folder / "in/a.wav").string());
  MediaInfo info = Describe(Wav("in/a.wav", 2));
  info.album = "Real Name";
  ASSERT_EQ(lib->AddTrackFromMediaInfo(&info, 0, nullptr, nullptr), 0);
  CAlbumRecord* album = lib->m_albumTable.Find(albumId);
  EXPECT_EQ(album->name, "Real Name");
  EXPECT_EQ(album->folder, "Real Name");
  EXPECT_EQ(lib->FindAlbumByName("Real Name", 0), album);
  // A named album keeps its name.
  info.album = "Other";
  ASSERT_EQ(lib->AddTrackFromMediaInfo(&info, 0, nullptr, nullptr), 0);
  EXPECT_EQ(album->name, "Real Name");
  EXPECT_EQ(t->album, albumId);
}

TEST_F(FileLibraryTest, FileWithoutCDIdKeepsTheAlbumsId) {
  RecordId albumId = Album("Kind of Blue");
  lib->m_albumTable.Find(albumId)->uniqueId = "0123456789abcdef0123456789abcdef";
  lib->m_albumTable.SetDirty();
  MediaInfo info = Describe(Wav("in/x.wav", 2));
  info.title = "Freddie Freeloader";
  info.album = "Kind of Blue";
  ASSERT_EQ(lib->AddTrackFromMediaInfo(&info, 0, nullptr, nullptr), 1);
  CTrackRecord* t = lib->m_trackTable.Get(0);
  EXPECT_EQ(t->album, albumId);
  EXPECT_EQ(lib->m_albumTable.Find(albumId)->uniqueId, "0123456789abcdef0123456789abcdef");
}

TEST_F(FileLibraryTest, RelinkFindsTheFileInTheMusicFolder) {
  NEED_LAME();
  RecordId albumId = Album("Blue Train");
  CAlbumRecord* album = lib->m_albumTable.Find(albumId);
  CTrackRecord* t = Track("Locomotion", albumId, 3, (folder / "gone/x.mp3").string());
  t->fileKey = "Blue Train 03 Locomotion";
  EXPECT_EQ(lib->RelinkTrackFile(t), 0);  // nothing there yet

  std::string wav = Wav("Music/" + album->folder + "/" + t->fileKey + ".wav", 2);
  EXPECT_EQ(lib->RelinkTrackFile(t), 1);
  EXPECT_EQ(t->path, wav);
  EXPECT_EQ(t->format >> 24, static_cast<std::uint32_t>(kMediaWAV));

  // The MP3 candidate comes first.
  t->path = (folder / "gone/x.mp3").string();
  std::string mp3 = Mp3("Music/" + album->folder + "/" + t->fileKey + ".mp3", 2);
  EXPECT_EQ(lib->RelinkTrackFile(t), 1);
  EXPECT_EQ(t->path, mp3);
  EXPECT_EQ(t->fileState, 1);
  EXPECT_EQ(lib->RelinkTrackFile(t), 1);  // it exists

  // A file that is no music file is not taken.
  t->path = (folder / "gone/x.mp3").string();
  std::filesystem::remove(mp3);
  std::filesystem::remove(wav);
  fixtures::WriteAll(mp3, std::vector<std::uint8_t>(100, 0x41));
  EXPECT_EQ(lib->RelinkTrackFile(t), 0);
  EXPECT_EQ(t->path, (folder / "gone/x.mp3").string());

  // Without a file key or album folder nothing is looked for.
  t->fileKey.clear();
  EXPECT_EQ(lib->RelinkTrackFile(t), 0);
}
