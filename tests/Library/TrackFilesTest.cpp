// Tag rewrites, moves into the music folder and deletion of track files.
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <fstream>

#include "FileFixture.h"
#include "Halvio/Library/MissingFolders.h"

namespace {

// Records what a deletion reports while it runs: the texts pile up in order, while pos keeps just
// the latest position. pos starts at -1 so that a reported 0 can be told from no report.
class Progress : public ILibraryProgress {
 public:
  void SetText(const std::string& text) override { texts.push_back(text); }
  // Stores the position and hands the same number back as the result.
  int SetPos(int position) override { return pos = position; }
  std::vector<std::string> texts;
  int pos = -1;
};

// Gives the id of the file system that holds path, or 0 when stat fails. Callers read 0 as "no
// such path", so test for it before comparing two results: two missing paths would compare equal.
std::uint64_t DeviceOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

}  // namespace

class TrackFiles : public FileLibraryTest {
 protected:
  // A track with album, artist, composer and category whose file is a tagged MP3.
  CTrackRecord* Tracked(const std::string& relative, const std::string& title = "Naima") {
    // The order matters here: the artist needs the category's id, and the album needs both.
    RecordId category = Category("Jazz");
    RecordId artist = Artist("John Coltrane", category);
    RecordId album = lib->FindOrAddAlbum("Giant Steps", artist, category, "", "", 0);
    // The file's own title is "old" while the record says "Naima", so reading the title back from
    // the file shows whether a rewrite took place.
    CTrackRecord* t = Track(title, album, 7, Mp3(relative, 2, {{"Title", "old"}}));
    t->artist = artist;
    t->category = category;
    t->composer = lib->FindOrAddComposer("J. Coltrane", category);
    t->internetId() = "net-7";
    // The move tests build the expected file name from fileKey, so the key has to be settled
    // before the record is handed out.
    lib->MakeTrackKeyUnique(t);
    // These two values sit on the album, not on the track. A tag rewrite has to follow the track's
    // album to find them, and they come back as id2 and isrc.
    lib->m_albumTable.Find(album)->uniqueId = "00112233445566778899aabbccddeeff";
    lib->m_albumTable.Find(album)->isrc = "USRC17607839";
    lib->m_albumTable.SetDirty();
    return t;
  }
};

// Reads the tag back from the file after the rewrite and compares it with the values set up by
// Tracked. Success is a result of 1 together with tagUpdatePending going from 1 back to 0.
TEST_F(TrackFiles, TagRewriteWritesTheRecord) {
  NEED_LAME();
  CTrackRecord* t = Tracked("in/a.mp3");
  t->tagUpdatePending = 1;
  ASSERT_EQ(lib->UpdateTrackTag(t), 1);
  EXPECT_EQ(t->tagUpdatePending, 0);
  MediaInfo info = Describe(t->path);
  EXPECT_EQ(info.title, "Naima");
  EXPECT_EQ(info.artist, "John Coltrane");
  EXPECT_EQ(info.composer, "J. Coltrane");
  EXPECT_EQ(info.album, "Giant Steps");
  EXPECT_EQ(info.trackNumber, 7);
  EXPECT_EQ(info.tagGenre, "Jazz");
  EXPECT_EQ(info.id2, "00112233445566778899aabbccddeeff");
  EXPECT_EQ(info.isrc, "USRC17607839");
  EXPECT_EQ(info.internetId, "net-7");
  EXPECT_TRUE(files.Traced("Updating ID3 info for track 'Naima'\n"));
  EXPECT_TRUE(files.Traced("ID3 info for track 'Naima' updated\n"));
}

// The record's fields replace their own frames only: an outside writer's version 4 tag keeps
// its version, picture, album artist, comment, private and user frames as they were.
TEST_F(TrackFiles, TagRewriteKeepsOtherFramesOfAVersion4Tag) {
  NEED_LAME();
  if (!fixtures::HaveTagLibrary()) GTEST_SKIP() << "python3-mutagen is not installed";
  CTrackRecord* t = Tracked("in/v4.mp3");
  // Version 4 with encoding 3, which is UTF-8, so the non-ASCII letters checked further down also
  // test that kept frames come through unharmed.
  ASSERT_TRUE(fixtures::MakeOutsideTag(TAG_FRAMES, t->path, 4, 3));
  // The rewrite changes the file in place, so the comparison needs a copy taken before it.
  const std::string before = (folder / "before.mp3").string();
  std::filesystem::copy_file(t->path.view(), before);
  t->tagUpdatePending = 1;
  ASSERT_EQ(lib->UpdateTrackTag(t), 1);
  std::string values;
  // The list names the frames that the rewrite may change, add or drop; a difference in a frame
  // outside it fails the comparison. On failure values holds the differences instead of the JSON,
  // which is why it is printed.
  EXPECT_TRUE(fixtures::SameFramesBut(TAG_FRAMES, before, t->path,
                                      "TIT2,TALB,TOAL,TPE1,TOPE,TCOM,TCON,TRCK,TXXX:Sintor User Album,"
                                      "TXXX:Sintor CDDB Genre,TXXX:Sintor ID2,TXXX:Sintor Internet ID,TXXX:Sintor ISRC",
                                      values))
      << values;
  // The first five are values from the record, replacing what the outside tag held. The other five
  // belong to the outside writer and must still be there.
  for (const char* want : {"\"TIT2\": \"Naima\"", "\"TPE1\": \"John Coltrane\"", "\"TALB\": \"Giant Steps\"",
                           "\"TRCK\": \"7\"", "\"TXXX:Sintor ISRC\": \"USRC17607839\"", "\"TPE2\": \"Album ärtist\"",
                           "\"COMM:note:eng\": \"Cömment\"", "\"TXXX:Other app\": \"kept ü\"",
                           "\"APIC:Cover ü\": 264", "\"PRIV:example.org\": 4"})
    EXPECT_NE(values.find(want), std::string::npos) << want << " in " << values;
  // The frame list above would accept this frame with a new value; this check is stricter and
  // wants it gone from the file.
  EXPECT_EQ(values.find("Sintor User Album"), std::string::npos) << values;
}

// Four tracks whose tags can't be written: a read-only MP3, a WAV, a path with no file and an
// empty path. Each gives 0, leaves its own trace and keeps tagUpdatePending at 1, so the update is
// still owed.
TEST_F(TrackFiles, TagRewriteRefusals) {
  NEED_LAME();
  CTrackRecord* mp3 = Tracked("in/ro.mp3");
  ::chmod(mp3->path.c_str(), 0444);
  // The extension is in capitals, so a check that looks at the extension has to ignore case.
  std::string wav = Wav("in/w.WAV", 2);
  CTrackRecord* wavTrack = Track("W", 0, 0, wav);
  CTrackRecord* missing = Track("M", 0, 0, (folder / "in/none.mp3").string());
  CTrackRecord* empty = Track("E", 0, 0, "");

  struct Case {
    CTrackRecord* track;
    // The expected trace, line break included. For the empty track the two blanks in "Track  not
    // updated." enclose an empty text, not the title "E".
    std::string trace;
  } cases[] = {
      {mp3, "Can't update read-only file '" + mp3->path + "'\n"},
      {wavTrack, "WAV Track " + wav + " Cant be updated.\n"},
      {missing, "File for track " + missing->path + " does not exist.\n"},
      {empty, "Track  not updated.\n"},
  };
  // Taken after the setup has written the file, so a later change of this time could come from the
  // refused update alone.
  auto before = std::filesystem::last_write_time(mp3->path.view());
  for (const Case& c : cases) {
    c.track->tagUpdatePending = 1;
    EXPECT_EQ(lib->UpdateTrackTag(c.track), 0) << c.trace;
    EXPECT_EQ(c.track->tagUpdatePending, 1) << c.trace;
    EXPECT_TRUE(files.Traced(c.trace)) << c.trace;
  }
  EXPECT_EQ(std::filesystem::last_write_time(mp3->path.view()), before);
  EXPECT_EQ(TagOf(mp3->path, "Title"), "old");
}

TEST_F(TrackFiles, MoveIntoArtistAndAlbumFolders) {
  NEED_LAME();
  CTrackRecord* t = Tracked("incoming/deep/a.mp3");
  // A copy of the text, because the move puts the new path into the record and the old place is
  // still to be checked.
  std::string old = t->path;
  std::string out;
  ASSERT_EQ(lib->MoveTrackFileToMusicFolder(t, &out), 1);
  // The layout is music folder, artist, album, then the file key with the extension: "a.mp3" gives
  // up its name for the key.
  std::string target = music + "/John Coltrane/Giant Steps/" + t->fileKey + ".mp3";
  EXPECT_EQ(t->path, target);
  EXPECT_EQ(out, target);
  EXPECT_TRUE(std::filesystem::exists(target));
  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_FALSE(std::filesystem::exists(folder / "incoming/deep"));  // emptied, removed
  EXPECT_TRUE(std::filesystem::exists(folder / "incoming"));        // only the one folder
  EXPECT_EQ(t->tagUpdatePending, 0);                                // rewritten at once
  EXPECT_EQ(TagOf(target, "Title"), "Naima");
  // The lookup by file has to follow the move as well, or the track could no longer be found under
  // its new path.
  EXPECT_EQ(lib->FindTrackByFile(target), t);

  // In place already: nothing moves.
  out.clear();
  // A result of 0 here means that no move was needed, not that something failed.
  EXPECT_EQ(lib->MoveTrackFileToMusicFolder(t, &out), 0);
  EXPECT_EQ(t->path, target);
}

// With a file already at the target, the record is pointed at that file and the source stays where
// it is. The result is 0 although t->path changes, so 0 does not tell a caller that the path is
// still the same; the path or out does.
TEST_F(TrackFiles, ExistingTargetIsTakenNotOverwritten) {
  NEED_LAME();
  CTrackRecord* t = Tracked("in/a.mp3");
  std::string old = t->path;
  std::string target = music + "/John Coltrane/Giant Steps/" + t->fileKey + ".mp3";
  std::filesystem::create_directories(std::filesystem::path(target).parent_path());
  std::filesystem::copy_file(old, target);
  std::string out;
  EXPECT_EQ(lib->MoveTrackFileToMusicFolder(t, &out), 0);
  EXPECT_EQ(t->path, target);
  EXPECT_EQ(out, target);
  EXPECT_TRUE(std::filesystem::exists(old));  // the other copy is left alone
}

// A key that starts with "Track " in either case, or an empty key, keeps the file where it is, and
// so does a path without a file. The result is 0 each time, and a null out is accepted.
TEST_F(TrackFiles, LookupKeysAndMissingFilesNeverMove) {
  NEED_LAME();
  CTrackRecord* t = Tracked("in/a.mp3");
  std::string old = t->path;
  for (const char* key : {"Track 5", "track 12 x", ""}) {
    t->fileKey = key;
    EXPECT_EQ(lib->MoveTrackFileToMusicFolder(t, nullptr), 0) << key;
    EXPECT_EQ(t->path, old);
  }
  t->fileKey = "Trackless";  // "Track" without the blank is an ordinary key
  EXPECT_EQ(lib->MoveTrackFileToMusicFolder(t, nullptr), 1);
  // The key is an ordinary one again, so the missing file is the one reason left for the 0.
  t->path = (folder / "gone.mp3").string();
  t->fileKey = "Other";
  EXPECT_EQ(lib->MoveTrackFileToMusicFolder(t, nullptr), 0);
}

// When the music folder is on another file system, the file is not carried across. It stays on its
// own disk, and its album folder gives way to one named after the album.
TEST_F(TrackFiles, FileOnAnotherFileSystemMovesWithinItsOwn) {
  NEED_LAME();
  std::string other = "/dev/shm";
  // Without a /dev/shm, or with one on the same device as the test folder, the case can't arise
  // and the test is skipped.
  if (DeviceOf(other) == 0 || DeviceOf(other) == DeviceOf(folder.string()))
    GTEST_SKIP() << "no second file system here";
  // mkdtemp writes the final name over the X characters, so this must be a writable array and not
  // a string literal.
  char tmpl[] = "/dev/shm/halvio-music-XXXXXX";
  std::string shm = mkdtemp(tmpl);
  files.strings["Locations/Music"] = shm;
  CTrackRecord* t = Tracked("Old Album/a.mp3");
  std::string out;
  ASSERT_EQ(lib->MoveTrackFileToMusicFolder(t, &out), 1);
  // "Old Album/a.mp3" becomes "Giant Steps/" plus the key, next to the old folder. There is no
  // artist level here, unlike in a move into the music folder.
  std::string expected = (folder / "Giant Steps" / (t->fileKey + ".mp3")).string();
  EXPECT_EQ(t->path, expected);
  EXPECT_TRUE(std::filesystem::exists(expected));
  EXPECT_FALSE(std::filesystem::exists(folder / "Old Album"));
  // This folder lies outside the fixture's own, so the test removes it itself.
  std::filesystem::remove_all(shm);
}

TEST_F(TrackFiles, DeleteAlbumOfTwelveTracks) {
  RecordId album = Album("Twelve");
  std::vector<std::string> paths;
  for (int i = 1; i <= 12; ++i) {
    paths.push_back(Wav("Music/Twelve/t" + std::to_string(i) + ".wav", 1));
    Track("T" + std::to_string(i), album, i, paths.back());
  }
  // A thirteenth track without a file: the counts below stay at 12, so it is neither counted nor
  // reported.
  Track("No file", album, 13, "");
  lib->UpdateAllTableEntries();
  std::uint32_t flags = kDeleteFiles;
  int counter = 0;
  Progress progress;
  int pumpsAtNinth = -1;
  // Notes how far the deletion had come when the pump ran. With twelve files there is one pump, at
  // a counter of 9, so a change to the interval shows up here.
  files.onPump = [&] { pumpsAtNinth = counter; };
  ASSERT_EQ(lib->DeleteAlbumFiles(lib->m_albumTable.Find(album), 0, &flags, &progress, &counter), 1);
  EXPECT_EQ(counter, 12);
  EXPECT_EQ(progress.pos, 12);
  EXPECT_EQ(files.pumps, 1);
  EXPECT_EQ(pumpsAtNinth, 9);
  EXPECT_EQ(progress.texts.size(), 12u);
  // std::find compares whole texts, so "Track: T10" can't pass for "Track: T1".
  EXPECT_NE(std::find(progress.texts.begin(), progress.texts.end(), "Track: T1"), progress.texts.end());
  EXPECT_EQ(files.deleted.size(), 12u);
  EXPECT_TRUE(files.asked.empty());
  for (const auto& p : paths) EXPECT_FALSE(std::filesystem::exists(p)) << p;
  EXPECT_FALSE(std::filesystem::exists(folder / "Music" / "Twelve"));  // the emptied album folder went
  EXPECT_TRUE(std::filesystem::exists(folder / "Music"));             // the music folder stays
  EXPECT_TRUE(std::filesystem::exists(folder / "Tables"));
  // Covers the whole table, including the track that had no path to begin with.
  for (int i = 0; i < lib->m_trackTable.GetCount(); ++i) EXPECT_TRUE(lib->m_trackTable.Get(i)->path.empty());
  // In the trash, where the deletion can be undone.
  EXPECT_TRUE(std::filesystem::exists(Trash() / "files" / "t1.wav"));
  std::string info = ReadAll(Trash() / "info" / "t1.wav.trashinfo");
  EXPECT_NE(info.find("Path=" + paths.front()), std::string::npos) << info;
  EXPECT_NE(info.find("DeletionDate="), std::string::npos);
  // The emptied paths exist in memory alone until the next save, so the table has to be marked as
  // changed.
  EXPECT_TRUE(lib->m_trackTable.IsDirty());
}

// After a deletion the emptied folders go, from the file's folder upwards, stopping below the
// music folder. For "Music/A/B/t.wav" that is B, then A. "Music/../out2/y" begins with the right
// text but leads outside, and "Musical" merely shares its first letters, so comparing plain text
// prefixes would remove the wrong folders.
TEST_F(TrackFiles, OnlyEmptyFoldersInsideTheMusicFolderGo) {
  struct Case {
    std::string file;                // below the library's folder
    std::vector<std::string> gone;   // folders removed with it
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"Music/A/B/t.wav", {"Music/A/B", "Music/A"}, {"Music"}},
      {"Music/t.wav", {}, {"Music"}},
      {"out/x/t.wav", {}, {"out/x", "out"}},
      {"Music/../out2/y/t.wav", {}, {"out2/y", "out2"}},
      {"Musical/t.wav", {}, {"Musical"}},
  };
  for (const Case& c : cases) {
    std::string path = Wav(c.file, 1);
    CTrackRecord* t = Track("T", 0, 0, path);
    std::uint32_t flags = kDeleteFiles;
    EXPECT_EQ(lib->DeleteTrackFile(t, 0, &flags, nullptr, nullptr), 1) << c.file;
    EXPECT_FALSE(std::filesystem::exists(path)) << c.file;
    for (const std::string& f : c.gone) EXPECT_FALSE(std::filesystem::exists(folder / f)) << c.file << ": " << f;
    for (const std::string& f : c.kept) EXPECT_TRUE(std::filesystem::exists(folder / f)) << c.file << ": " << f;
  }
}

// With no delete flag the record loses its path and the file stays on disk. The track's id is
// still reported in files.deleted, so that list tells of cleared links, not of removed files.
TEST_F(TrackFiles, LinksOnlyWithoutTheDeleteFlag) {
  std::string path = Wav("Music/a.wav", 1);
  CTrackRecord* t = Track("A", 0, 0, path);
  std::uint32_t flags = 0;
  EXPECT_EQ(lib->DeleteTrackFile(t, 0, &flags, nullptr, nullptr), 1);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_TRUE(t->path.empty());
  EXPECT_EQ(files.deleted, std::vector<RecordId>{t->id});
  EXPECT_EQ(lib->FindTrackByFile(path), nullptr);
}

// A read-only file brings up a question before it is deleted. The answer No spares the file but
// not the record's path; Yes to All is remembered for the files that follow.
TEST_F(TrackFiles, ProtectedFilesAskFirst) {
  RecordId album = Album("Locked");
  std::vector<std::string> paths;
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
    paths.push_back(Wav(std::string("Music/Locked/") + name, 1));
    ::chmod(paths.back().c_str(), 0444);
    Track(name, album, 0, paths.back());
  }
  std::string hidden = Wav("Music/Locked/.h.wav", 1);
  Track("h", album, 0, hidden);
  lib->UpdateAllTableEntries();

  // No: the file stays, the library forgets it all the same.
  std::uint32_t flags = kDeleteFiles;
  files.answer = kAskNo;
  CTrackRecord* first = lib->FindTrackByFile(paths[0]);
  lib->DeleteTrackFile(first, 1, &flags, nullptr, nullptr);
  EXPECT_TRUE(std::filesystem::exists(paths[0]));
  EXPECT_TRUE(first->path.empty());
  ASSERT_EQ(files.questions.size(), 1u);
  EXPECT_EQ(files.questions[0], "File Delete Warning|read-only|delete|1");

  // Yes to All on the next one: the rest of the command goes without asking.
  files.answer = kAskYesToAll;
  // Emptied so that the count below covers the album run alone, without the question already
  // answered with No.
  files.asked.clear();
  int counter = 0;
  lib->DeleteAlbumFiles(lib->m_albumTable.Find(album), 0, &flags, nullptr, &counter);
  EXPECT_EQ(files.asked.size(), 1u);
  // The answer is kept in the caller's flags, which makes them both input and output. Passing the
  // same variable on carries Yes to All into the next call, so a new command needs fresh flags.
  EXPECT_EQ(flags, kDeleteFiles | kDeleteYesToAll);
  // b, c and the hidden file. The first track lost its path in the step before and no longer
  // counts.
  EXPECT_EQ(counter, 3);
  for (const auto& p : {paths[1], paths[2], hidden}) EXPECT_FALSE(std::filesystem::exists(p)) << p;
  EXPECT_TRUE(std::filesystem::exists(Trash() / "files" / "c.wav"));
}

// Each of the three deletions must reach a track in two ways: through the track's own fields, and
// through an album that carries the artist, composer or category.
TEST_F(TrackFiles, DeleteByArtistComposerAndCategory) {
  RecordId category = Category("Jazz");
  RecordId artist = Artist("Miles", category);
  RecordId composer = lib->FindOrAddComposer("Evans", category);
  RecordId album = lib->FindOrAddAlbum("Blue", artist, category, "", "", composer);
  CTrackRecord* own = Track("Own", 0, 0, Wav("Music/own.wav", 1));
  own->artist = artist;
  own->composer = composer;
  own->category = category;
  // This track gets no artist, composer or category of its own here; the album is what ties it to
  // them.
  CTrackRecord* inAlbum = Track("In album", album, 1, Wav("Music/Blue/in.wav", 1));
  CTrackRecord* bare = Track("Bare", album, 2, "");
  lib->UpdateAllTableEntries();

  using Fn = int (*)(CVelkMusicTables&, RecordId, std::uint32_t*);
  // Lambdas without captures convert to plain function pointers, so the three deletions fit one
  // table and run through the same checks. Each looks its record up by id at the time of the call.
  Fn byArtist = [](CVelkMusicTables& l, RecordId id, std::uint32_t* f) {
    return l.DeleteArtistFiles(l.m_artistTable.Find(id), 0, f, nullptr, nullptr);
  };
  Fn byComposer = [](CVelkMusicTables& l, RecordId id, std::uint32_t* f) {
    return l.DeleteComposerFiles(l.m_composerTable.Find(id), 0, f, nullptr, nullptr);
  };
  Fn byCategory = [](CVelkMusicTables& l, RecordId id, std::uint32_t* f) {
    return l.DeleteCategoryFiles(l.m_categoryTable.Find(id), 0, f, nullptr, nullptr);
  };
  struct Case {
    Fn fn;
    RecordId id;
  } cases[] = {{byArtist, artist}, {byComposer, composer}, {byCategory, category}};
  for (const Case& c : cases) {
    // The round before deleted the files and emptied the paths, so they are made again here; in
    // the first round the files from the setup are used.
    std::string ownPath = own->path.empty() ? Wav("Music/own.wav", 1) : own->path;
    std::string inPath = inAlbum->path.empty() ? Wav("Music/Blue/in.wav", 1) : inAlbum->path;
    own->path = ownPath;
    inAlbum->path = inPath;
    lib->m_trackTable.SetDirty();
    // Fresh for each round, so nothing added to the flags in one deletion reaches the next.
    std::uint32_t flags = kDeleteFiles;
    EXPECT_EQ(c.fn(*lib, c.id, &flags), 1);
    EXPECT_TRUE(own->path.empty());
    EXPECT_TRUE(inAlbum->path.empty());
    EXPECT_FALSE(std::filesystem::exists(ownPath));
    EXPECT_FALSE(std::filesystem::exists(inPath));
    // Nothing left with a file: nothing handled.
    EXPECT_EQ(c.fn(*lib, c.id, &flags), 0);
  }
  EXPECT_TRUE(bare->path.empty());
}

// A walk over tracks whose disk is gone asks the disk about the first track's folders only, and
// still finds the files that are there, beside missing ones too.
TEST_F(TrackFiles, AWalkAsksForAGoneFolderOnceAndFindsTheFilesThatAreThere) {
  namespace fs = std::filesystem;
  // Neither "unplugged" nor "Album" is created yet, so the highest missing folder is "unplugged",
  // not the album's own.
  const fs::path gone = folder / "unplugged" / "Album";
  const fs::path here = folder / "here";
  fs::create_directories(here);
  std::ofstream(here / "b.mp3") << "x";
  CTrackRecord inGone1, inGone2, inGoneSibling, missingHere, presentHere, noPath;
  inGone1.path = (gone / "1.mp3").string();
  inGone2.path = (gone / "2.mp3").string();
  inGoneSibling.path = (folder / "unplugged" / "Other" / "3.mp3").string();
  missingHere.path = (here / "a.mp3").string();
  presentHere.path = (here / "b.mp3").string();
  CMissingFolders walk;
  // The first question finds the folder missing and makes the walk remember it; the checks that
  // follow depend on this call coming first.
  EXPECT_FALSE(walk.FileThere(inGone1));
  EXPECT_EQ(inGone1.fileState, 0);
  // The folders appear only now: this walk already knows them gone, the album's and every
  // other one under the gone disk's, and does not look again.
  fs::create_directories(gone);
  std::ofstream(gone / "2.mp3") << "x";
  fs::create_directories(folder / "unplugged" / "Other");
  std::ofstream(folder / "unplugged" / "Other" / "3.mp3") << "x";
  // Set to the opposite value first, so the 0 below shows that FileThere wrote the state itself.
  inGone2.fileState = 1;
  EXPECT_FALSE(walk.FileThere(inGone2));
  EXPECT_EQ(inGone2.fileState, 0);
  // "Other" was never asked about. It counts as gone because "unplugged" above it was missing, so
  // remembering just the album's folder would not be enough.
  EXPECT_FALSE(walk.FileThere(inGoneSibling));
  // A missing file does not make its folder missing.
  EXPECT_FALSE(walk.FileThere(missingHere));
  // Asked right after a miss in the same folder. It also shows that the walk did not take the
  // parent of "unplugged" for missing, since "here" lies under that too.
  EXPECT_TRUE(walk.FileThere(presentHere));
  EXPECT_EQ(presentHere.fileState, 1);
  EXPECT_FALSE(walk.FileThere(noPath));
  // The next walk looks again.
  CMissingFolders next;
  // What is known to be missing belongs to one CMissingFolders object, so a new object sees the
  // files made in the meantime. Keeping one object for longer than a single walk would hide a disk
  // that has come back.
  EXPECT_TRUE(next.FileThere(inGone2));
  EXPECT_TRUE(next.FileThere(inGoneSibling));
}
