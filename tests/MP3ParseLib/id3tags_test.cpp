/*
 * Checks the genre table and the reading and writing of ID3 tags against a second implementation,
 * reached through Python scripts and mutagen. A typical test takes its own copy of one shared MP3,
 * lets one side write the tag and the other read it, and compares the text, so an error made alike
 * in our writer and our reader still shows. Values are set by name, put into the file with Update,
 * and read back after a fresh link. Later tests go through MediaTagInfo and the parser and compare
 * frames before and after a write, because frames of other programs must survive it.
 */
#include <gtest/gtest.h>
#include <id3.h>

#include <algorithm>

#include "MP3ParseLib/ID3Genres.h"
#include "MP3ParseLib/ID3LibContainer.h"
#include "MP3ParseLib/IMP3Parser.h"
#include "MP3ParseLib/MediaTagInfo.h"
#include "tests/MP3ParseLib/MediaFixtures.h"

namespace {

TEST(GenreTable, NamesAndLookups) {
  // Valid numbers run from 0 to 125, so the last lookup below, 125, also checks the upper edge of
  // the table.
  EXPECT_EQ(GetID3GenreCount(), 126);
  EXPECT_STREQ(GetID3GenreName(12), "Other");
  EXPECT_STREQ(GetID3GenreName(17), "Rock");
  EXPECT_STREQ(GetID3GenreName(29), "Jazz+Func");
  EXPECT_STREQ(GetID3GenreName(80), "Folk");
  EXPECT_STREQ(GetID3GenreName(125), "Dance Hall");
  // Lookup ignores case and accepts a longer text that begins with a known name: "Polka Party"
  // gives 75, the number of "Polka". "Classic Rock & Roll" must give 1 and not 17, although "Rock"
  // stands inside it. Unknown and empty texts fall back to 12, "Other", so a caller can't tell
  // them from a real "Other" by the number.
  struct { const char* name; int number; } cases[] = {
    {"rock", 17}, {"Classic Rock & Roll", 1}, {"Polka Party", 75}, {"Schlager", 12},
    {"DANCE HALL", 125}, {"", 12}, {"Hard Rock", 79},
  };
  for (auto& c : cases)
    EXPECT_EQ(FindID3GenreIndex(c.name), c.number) << c.name;
  std::string canonical;
  // The string passed in is overwritten with the table's own spelling. The second call reuses it
  // while it still holds "Rock", so a lookup that left the old text for an unknown name would fail
  // here.
  GetCanonicalGenreName(canonical, "rock");
  EXPECT_EQ(canonical, "Rock");
  GetCanonicalGenreName(canonical, "Schlager");
  EXPECT_EQ(canonical, "Other");
}

// Encoding is done once for the suite, while the copy and the container belong to a single test,
// since the framework builds a new fixture object for each one. A test may therefore damage or
// rewrite its file freely, but must leave the shared base file alone.
class Tags : public ::testing::Test {
protected:
  // The import is tried by running Python, since finding the interpreter does not prove that
  // mutagen is there. The arguments ask for 44100 sample frames at 44100 Hz in two channels, one
  // second of sound. If either program is missing, the flag stays false and no base file exists.
  static void SetUpTestSuite() {
    if (fixtures::HaveProgram("lame") && fixtures::Run({"/usr/bin/python3", "-c", "import mutagen"}) == 0) {
      base_ = new fixtures::TempDir;
      ready_ = fixtures::MakeMp3(base_->file("base.mp3"), 44100, 2, 44100, {"-b", "128"});
    }
  }
  static void TearDownTestSuite() { delete base_; }

  void SetUp() override {
    // The skip returns from here and keeps the test body from running. It has to come before the
    // copy, because the base directory pointer is still null when the programs are missing.
    if (!ready_)
      GTEST_SKIP() << "lame or python3-mutagen is not installed";
    file_ = dir_.file("t.mp3");
    std::filesystem::copy_file(base_->file("base.mp3"), file_);
  }

  std::string PeerRead() {
    return fixtures::RunCapture({"/usr/bin/python3", Peer(), "read", file_});
  }
  // The assertion leaves only this helper, not the calling test, so after a failed write the test
  // runs on with the old file and reports further failures.
  void PeerWrite(const std::string& json) {
    ASSERT_EQ(fixtures::Run({"/usr/bin/python3", Peer(), "write", file_, json}, false), 0);
  }
  static std::string Peer() { return TAG_PEER; }

  // Starts over with New, so one container can be linked several times in a test. Call it again
  // after the file has changed on disk, or the checks look at what was linked before. The link is
  // checked with EXPECT because an ASSERT can't be used in a function that returns a value.
  ID3LibContainer& Linked() {
    tag_.New();
    EXPECT_EQ(tag_.Link(file_.c_str()), S_OK);
    return tag_;
  }
  // Returns the text whether or not the call succeeded, and hands out the result code on request.
  // The two are independent: a genre without a number comes back as text together with E_FAIL, so
  // a test that cares must look at both.
  std::string Get(const char* name, HRESULT* hr = nullptr) {
    std::string v;
    HRESULT r = tag_.GetValue(name, v);
    if (hr != nullptr)
      *hr = r;
    return v;
  }

  // Shared by the suite and null until its set-up has found both programs; deleting it while null
  // is harmless.
  static inline fixtures::TempDir* base_ = nullptr;
  static inline bool ready_ = false;
  fixtures::TempDir dir_;
  std::string file_;
  ID3LibContainer tag_;
};

TEST_F(Tags, WrittenByUsReadByThePeer) {
  ID3LibContainer& t = Linked();
  ASSERT_EQ(t.SetValue("Title", "Blue Train"), S_OK);
  // Field names are matched without regard to case, as this one and the later read of "title"
  // show.
  ASSERT_EQ(t.SetValue("leadartist", "John Coltrane"), S_OK);
  ASSERT_EQ(t.SetValue("Album", "Łódź Sessions"), S_OK);
  // A genre is stored under the table's spelling: "rock" goes in, and both the peer and our own
  // reader get "Rock".
  ASSERT_EQ(t.SetValue("ContentType", "rock"), S_OK);
  ASSERT_EQ(t.SetValue("TrackNumber", "07/14"), S_OK);
  // The prefix XXX_ selects a user text frame, and the rest of the name becomes its description;
  // the peer sees this one as "TXXX:Sintor ISRC".
  ASSERT_EQ(t.SetValue("XXX_Sintor ISRC", "USRC17607839"), S_OK);
  ASSERT_EQ(t.SetValue("XXX_Sintor CDDB Genre", "Jazz"), S_OK);
  ASSERT_EQ(t.SetValue("WWWArtist", "http://example.org/a"), S_OK);
  ASSERT_EQ(t.SetValue("Comment", "café"), S_OK);
  // Empty and unknown names are refused without spoiling the values already set: the Update that
  // follows must still write all of them.
  EXPECT_EQ(t.SetValue("", "x"), E_FAIL);
  EXPECT_EQ(t.SetValue("NoSuchFrame", "x"), E_FAIL);
  ASSERT_EQ(t.Update(), S_OK);

  std::string json = PeerRead();
  // The peer's names are frame identifiers, so this also proves the mapping from our names, such
  // as "WWWArtist" to WOAR. Nothing follows the colon in "COMM:", because our comment is written
  // with an empty description.
  for (const char* want : {"\"TIT2\": \"Blue Train\"", "\"TPE1\": \"John Coltrane\"",
                           "\"TALB\": \"Łódź Sessions\"", "\"genres\": [\"Rock\"]",
                           "\"TRCK\": \"07/14\"", "\"TXXX:Sintor ISRC\": \"USRC17607839\"",
                           "\"TXXX:Sintor CDDB Genre\": \"Jazz\"", "\"WOAR\": \"http://example.org/a\"",
                           "\"COMM:\": \"café\""})
    EXPECT_NE(json.find(want), std::string::npos) << want << " in " << json;

  // And read back the same by ourselves.
  Linked();
  EXPECT_EQ(Get("title"), "Blue Train");
  EXPECT_EQ(Get("Album"), "Łódź Sessions");
  EXPECT_EQ(Get("ContentType"), "Rock");
  // The description of a user frame is matched without regard to case too: it was written as
  // "Sintor ISRC".
  EXPECT_EQ(Get("XXX_sintor isrc"), "USRC17607839");
  EXPECT_EQ(Get("Comment"), "café");
  EXPECT_EQ(Get("WWWArtist"), "http://example.org/a");
  // The header of an ID3v2 tag alone takes ten bytes, so a larger size means that frames were
  // counted as well.
  EXPECT_GT(tag_.TagSize(), 10u);
}

TEST_F(Tags, WrittenByThePeerReadByUs) {
  // The title is padded with blanks, which our reader must trim, and the genre is a bare number in
  // brackets, which it must turn into a name: "(8)" gives "Jazz". One user description is the
  // beginning of the other, so a search by prefix could return the wrong frame.
  PeerWrite(R"J({"TIT2": "  So What  ", "TPE1": "Miles Davis", "TCON": "(8)", "TRCK": "3/12",
    "TXXX:Sintor ID2": "abc-42", "TXXX:Sintor ID": "000000002C010000", "TCOM": "Señor Composer"})J");
  Linked();
  EXPECT_EQ(Get("Title"), "So What");
  EXPECT_EQ(Get("LeadArtist"), "Miles Davis");
  EXPECT_EQ(Get("ContentType"), "Jazz");
  EXPECT_EQ(Get("TrackNumber"), "3/12");
  EXPECT_EQ(Get("XXX_Sintor ID2"), "abc-42");
  EXPECT_EQ(Get("Composer"), "Señor Composer");
  std::vector<std::string> names;
  ASSERT_EQ(tag_.List(names), S_OK);
  // Sorting makes the comparison independent of the order in which frames are listed. The expected
  // names below must stay in byte order, which puts the shorter "XXX_Sintor ID" before "XXX_Sintor
  // ID2".
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Composer", "ContentType", "LeadArtist", "Title", "TrackNumber",
                                             "XXX_Sintor ID", "XXX_Sintor ID2"}));

  // Text frames in UTF-16.
  PeerWrite(R"J({"enc": 1, "TIT2": "Ελληνικά", "TPE1": "Señor"})J");
  Linked();
  EXPECT_EQ(Get("Title"), "Ελληνικά");
  EXPECT_EQ(Get("LeadArtist"), "Señor");
}

TEST_F(Tags, Version1TagDoesNotShadowUnicodeText) {
  // An ID3v1 tag beside a UTF-16 ID3v2 tag, as many players write them.
  ASSERT_TRUE(fixtures::MakeMp3(file_, 44100, 2, 44100, {"-b", "128", "--id3v1-only", "--tt", "Old", "--tn", "3"}));
  // Each value that the old tag also holds differs here, title "Old" against "Łódź" and track 3
  // against "07/14", so the checks show which tag was read.
  PeerWrite(R"J({"enc": 1, "TIT2": "Łódź", "TALB": "Ελληνικά", "TPE1": "Dvořák", "TRCK": "07/14"})J");
  ASSERT_NE(fixtures::ReadAll(file_).size(), 0u);
  Linked();
  EXPECT_EQ(Get("Title"), "Łódź");
  EXPECT_EQ(Get("Album"), "Ελληνικά");
  EXPECT_EQ(Get("LeadArtist"), "Dvořák");
  EXPECT_EQ(Get("TrackNumber"), "07/14");
  // Adding a plain Latin composer forces a rewrite, which must not convert the UTF-16 texts to a
  // narrower encoding. Latin-1 has no room for the Greek album title.
  ASSERT_EQ(tag_.SetValue("Composer", "Smetana"), S_OK);
  ASSERT_EQ(tag_.Update(), S_OK);
  std::string json = PeerRead();
  for (const char* want : {"\"TIT2\": \"Łódź\"", "\"TALB\": \"Ελληνικά\"", "\"TPE1\": \"Dvořák\"",
                           "\"TRCK\": \"07/14\"", "\"TCOM\": \"Smetana\""})
    EXPECT_NE(json.find(want), std::string::npos) << want << " in " << json;
}

// Tags are read from memory; the first change, even one a read makes, is written to the file
// as the file holds it: the moved old frame beside the untouched title.
TEST_F(Tags, AChangeMadeWhileReadingIsWrittenToTheFile) {
  // The description holds both name and value, "Sintor ID2=1234". Reading splits it at the equals
  // sign, and 1234 replaces the text "old".
  PeerWrite(R"J({"TIT2": "Kept", "TXXX:Sintor ID2=1234": "old"})J");
  Linked();
  EXPECT_EQ(Get("XXX_Sintor ID2"), "1234");
  // No value was set by the test, so the change made by the read must by itself be enough for
  // Update to write.
  ASSERT_EQ(tag_.Update(), S_OK);
  const std::string peer = PeerRead();
  EXPECT_NE(peer.find(R"("TXXX:Sintor ID2": "1234")"), std::string::npos) << peer;
  EXPECT_NE(peer.find(R"("TIT2": "Kept")"), std::string::npos) << peer;
}

TEST_F(Tags, GenreTextsAndOldUserFrames) {
  PeerWrite(R"J({"TCON": "(200)", "TXXX:Sintor ID2=1234": "old", "COMM:one": "first", "COMM:two": "second"})J");
  Linked();
  HRESULT hr = S_OK;
  // 200 lies outside the table, which ends at 125, so there is neither text nor success. The
  // "(-1)" further down is the same case below zero.
  EXPECT_EQ(Get("ContentType", &hr), "");
  EXPECT_EQ(hr, E_FAIL);
  // The value kept inside an old frame's description is moved into its text.
  EXPECT_EQ(Get("XXX_Sintor ID2", &hr), "1234");
  EXPECT_EQ(hr, S_OK);
  std::vector<std::string> names;
  // Listed after the read above, so the frame must appear under its shortened name, without
  // "=1234".
  tag_.List(names);
  EXPECT_NE(std::find(names.begin(), names.end(), "XXX_Sintor ID2"), names.end());
  // Only the first comment goes.
  EXPECT_EQ(tag_.RemoveValue("Comment"), S_OK);
  EXPECT_EQ(Get("Comment"), "second");
  EXPECT_EQ(tag_.RemoveValue("XXX_Nothing"), E_FAIL);
  EXPECT_EQ(tag_.RemoveValue(""), E_FAIL);

  // A number followed by text gives the text, here the same name that number 79 has in the table.
  PeerWrite(R"J({"TCON": "(79)Hard Rock"})J");
  Linked();
  EXPECT_EQ(Get("ContentType", &hr), "Hard Rock");
  EXPECT_EQ(hr, S_OK);
  PeerWrite(R"J({"TCON": "(-1)"})J");
  Linked();
  EXPECT_EQ(Get("ContentType", &hr), "");
  EXPECT_EQ(hr, E_FAIL);

  PeerWrite(R"J({"TCON": "Rock"})J");
  Linked();
  // Text without a number in brackets is still returned, but with E_FAIL. A caller must not take
  // that code to mean that the genre is empty; the missing title below gives the same code with an
  // empty text.
  EXPECT_EQ(Get("ContentType", &hr), "Rock");
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_EQ(Get("Title", &hr), "");
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_EQ(Get("XXX_Missing", &hr), "");
  EXPECT_EQ(hr, E_FAIL);
}

// A value is cut to 255 characters when it is read, yet the frame in the file keeps its full
// length. The title of 400 letters shows both: Get returns 255 of them, and after a change to
// another frame the peer still finds 400.
TEST_F(Tags, CompressedFramesAreReadAndWrittenPlain) {
  ASSERT_EQ(fixtures::Run({"/usr/bin/python3", Peer(), "compressed", file_, std::string(400, 'z')}, false), 0);
  // Confirms that the peer itself can read the long title; otherwise the later search for it would
  // prove nothing about our writer.
  ASSERT_NE(PeerRead().find(std::string(400, 'z')), std::string::npos);
  Linked();
  EXPECT_EQ(Get("Title"), std::string(255, 'z'));
  EXPECT_EQ(Get("XXX_Packed"), "inside");
  EXPECT_EQ(Get("Album"), "Plain");
  EXPECT_GT(tag_.TagSize(), 20u);

  // The parser finds the audio behind such a tag as usual.
  IMP3Parser* p = CreateMP3Parser();
  ASSERT_EQ(p->Open(file_.c_str()), S_OK);
  double bitRate = 0;
  p->GetBitRate(&bitRate);
  // The rate can come out right only if the scan starts at the real audio and does not take bytes
  // of the compressed frames for a frame header.
  EXPECT_EQ(bitRate, 128000);
  p->Release();

  ASSERT_EQ(tag_.SetValue("Album", "Changed"), S_OK);
  ASSERT_EQ(tag_.Update(), S_OK);
  std::string json = PeerRead();
  for (std::string want : {"\"TIT2\": \"" + std::string(400, 'z') + "\"", std::string("\"TXXX:Packed\": \"inside\""),
                           std::string("\"TALB\": \"Changed\""), std::string("\"version\": 3")})
    EXPECT_NE(json.find(want), std::string::npos) << want << " in " << json;
  auto bytes = fixtures::ReadAll(file_);
  // Within the ten header bytes the letter is expected once, in the mark "ID3" itself.
  EXPECT_EQ(std::count(bytes.begin(), bytes.begin() + 10, 'I'), 1);
  Linked();
  EXPECT_EQ(Get("Album"), "Changed");
  // Decodes the whole file without playing it; a zero exit code means that an independent decoder
  // still accepts the stream behind the rewritten tag.
  ASSERT_EQ(fixtures::Run({"mpg123", "-q", "-t", file_}), 0);
}

TEST_F(Tags, Version4TagsAreReadAndRewritten) {
  // Mutagen is called directly because its save writes version 2.4 by default, and the check that
  // follows makes sure of it. Two encodings are mixed in one tag: 3 is UTF-8 and 1 is UTF-16.
  ASSERT_EQ(fixtures::Run({"/usr/bin/python3", "-c",
                           "import sys\nfrom mutagen.id3 import ID3, TIT2, TXXX\nt = ID3()\n"
                           "t.add(TIT2(encoding=3, text=['Tītle']))\n"
                           "t.add(TXXX(encoding=1, desc='Sintor ID2', text=['x' * 300]))\nt.save(sys.argv[1])",
                           file_}, false), 0);
  ASSERT_NE(PeerRead().find("\"version\": 4"), std::string::npos);
  // Taken after the peer's write and before ours, so it holds the audio that our rewrite has to
  // preserve.
  auto audio = fixtures::ReadAll(file_);
  Linked();
  EXPECT_EQ(Get("Title"), "Tītle");
  EXPECT_EQ(Get("XXX_Sintor ID2"), std::string(255, 'x'));
  ASSERT_EQ(tag_.SetValue("Album", "Added"), S_OK);
  ASSERT_EQ(tag_.Update(), S_OK);
  std::string json = PeerRead();
  EXPECT_NE(json.find("\"TALB\": \"Added\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"TIT2\": \"Tītle\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"TXXX:Sintor ID2\": \"" + std::string(300, 'x') + "\""), std::string::npos) << json;
  // The audio behind the tag is unchanged.
  auto now = fixtures::ReadAll(file_);
  // The tag stands in front of the audio, so the file's size less that of the untagged base gives
  // the offset where the audio starts. The two tags may differ in size, hence one offset for each
  // state. Both tails are as long as the base file, which lets the comparison take just a start
  // for the second.
  std::size_t oldTag = audio.size() - std::filesystem::file_size(base_->file("base.mp3"));
  std::size_t newTag = now.size() - std::filesystem::file_size(base_->file("base.mp3"));
  EXPECT_TRUE(std::equal(audio.begin() + static_cast<long>(oldTag), audio.end(), now.begin() + static_cast<long>(newTag)));
}

TEST_F(Tags, WriteTagsKeepsTheUsersFrames) {
  // Holds three kinds of frames: standard fields, our own "Sintor" frames, and a user frame of
  // another program. The genre "(17)" must still read as "Rock" afterwards.
  PeerWrite(R"J({"TIT2": "Old title", "TALB": "Kept album", "TCON": "(17)", "TPE1": "Kept artist",
    "TCOM": "Kept composer", "TPE2": "Kept band", "TXXX:Sintor ID": "01000000",
    "TXXX:Sintor User Album": "gone", "TXXX:Sintor ISRC": "gone too", "TXXX:Other app": "kept"})J");
  MediaTagInfo info;
  // Only the title is filled in. An empty standard field means "leave the frame alone", while an
  // empty field with a "Sintor" frame of its own means "remove that frame".
  info.title = "New title";
  ASSERT_EQ(info.WriteTags(file_.c_str()), S_OK);
  std::string json = PeerRead();
  for (const char* kept : {"\"TIT2\": \"New title\"", "\"TALB\": \"Kept album\"", "\"genres\": [\"Rock\"]",
                           "\"TPE1\": \"Kept artist\"", "\"TCOM\": \"Kept composer\"", "\"TPE2\": \"Kept band\"",
                           "\"TXXX:Other app\": \"kept\""})
    EXPECT_NE(json.find(kept), std::string::npos) << kept << " in " << json;
  // A search for "Sintor ID" also matches "Sintor ID2", so this covers both descriptions.
  for (const char* gone : {"Sintor ID", "Sintor User Album", "Sintor ISRC"})
    EXPECT_EQ(json.find(gone), std::string::npos) << gone << " in " << json;

  // A record with an artist and a composer replaces them, and writes its own frames.
  info.Clear();
  // The title stays empty after Clear, so the one written before must survive this second write.
  // Artist and album are stored twice, as TPE1 and TOPE and as TALB and TOAL, and the genre "Polka
  // Party" is reduced to "Polka".
  info.artist = "New artist";
  info.composer = "New composer";
  info.album = "New album";
  info.genre = "Polka Party";
  info.trackNumber = "5";
  info.cddbGenre = "Folk";
  info.id2 = "id-two";
  info.internetId = "net-1";
  info.isrc = "ISRC-1";
  ASSERT_EQ(info.WriteTags(file_.c_str()), S_OK);
  json = PeerRead();
  for (const char* want : {"\"TPE1\": \"New artist\"", "\"TOPE\": \"New artist\"", "\"TCOM\": \"New composer\"",
                           "\"TALB\": \"New album\"", "\"TOAL\": \"New album\"", "\"genres\": [\"Polka\"]",
                           "\"TRCK\": \"5\"", "\"TXXX:Sintor CDDB Genre\": \"Folk\"", "\"TXXX:Sintor ID2\": \"id-two\"",
                           "\"TXXX:Sintor Internet ID\": \"net-1\"", "\"TXXX:Sintor ISRC\": \"ISRC-1\"",
                           "\"TIT2\": \"New title\""})
    EXPECT_NE(json.find(want), std::string::npos) << want << " in " << json;
  // The album artist is not ours: it stays.
  EXPECT_NE(json.find("\"TPE2\": \"Kept band\""), std::string::npos) << json;

  EXPECT_EQ(info.WriteTags(dir_.file("missing.mp3").c_str()), E_FAIL);
}

TEST_F(Tags, WriteTagsKeepsEveryOtherFrameByteForByte) {
  struct Case {
    int version;
    int encoding;
  };
  // Encoding 3, UTF-8, is paired with version 4 alone, since ID3v2.3 defines only 0 and 1 for its
  // text frames.
  const Case cases[] = {{3, 0}, {3, 1}, {4, 0}, {4, 1}, {4, 3}};
  const std::string frames = TAG_FRAMES;
  for (const Case& c : cases) {
    std::string what = "v2." + std::to_string(c.version) + " encoding " + std::to_string(c.encoding);
    // Overwriting must be allowed, because the set-up or the round before has already put a file
    // there. Starting from the base drops that round's tag.
    std::filesystem::copy_file(base_->file("base.mp3"), file_, std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(fixtures::Run({"/usr/bin/python3", frames, "make", file_, std::to_string(c.version),
                             std::to_string(c.encoding)}, false), 0) << what;
    std::string before = dir_.file("before.mp3");
    std::filesystem::copy_file(file_, before, std::filesystem::copy_options::overwrite_existing);
    // The first argument names the frames that may differ between the snapshot and the file; a
    // zero exit code is taken to mean that the others are the same. The captured output is handed
    // back so that a failure can show the values.
    auto compare = [&](const std::string& changed, std::string& values) {
      int rc = -1;
      values = fixtures::RunCapture({"/usr/bin/python3", frames, "compare", before, file_, changed}, &rc);
      return rc;
    };

    // The record holds a new title and artist, the same album, no genre and no track number.
    MediaTagInfo info;
    info.title = "New títle";
    info.artist = "New ärtist";
    info.album = "Älbum";
    ASSERT_EQ(info.WriteTags(file_.c_str()), S_OK) << what;
    std::string values;
    // The album is given but equals the one in the file, so TALB is missing from the list and must
    // stay untouched, while TOAL is newly written. The genre "Schlager" is not in our table and
    // must survive as it stands, since the record has none.
    EXPECT_EQ(compare("TIT2,TPE1,TOPE,TOAL,TXXX:Sintor User Album", values), 0) << what << ": " << values;
    for (const char* want : {"\"TIT2\": \"New títle\"", "\"TPE1\": \"New ärtist\"", "\"TOPE\": \"New ärtist\"",
                             "\"TPE2\": \"Album ärtist\"", "\"TCON\": \"Schlager\"", "\"TRCK\": \"3/12\"",
                             "\"TXXX:Other app\": \"kept ü\""})
      EXPECT_NE(values.find(want), std::string::npos) << what << ": " << want << " in " << values;
    EXPECT_EQ(values.find("Sintor User Album"), std::string::npos) << what << ": " << values;
    // Our own reader takes the new values.
    Linked();
    EXPECT_EQ(Get("Title"), "New títle") << what;
    EXPECT_EQ(Get("Band"), "Album ärtist") << what;

    // Writing the same record again changes nothing at all.
    auto once = fixtures::ReadAll(file_);
    ASSERT_EQ(info.WriteTags(file_.c_str()), S_OK) << what;
    EXPECT_TRUE(fixtures::ReadAll(file_) == once) << what;

    // A genre and the track number the file already holds as "3/12".
    std::filesystem::copy_file(file_, before, std::filesystem::copy_options::overwrite_existing);
    info.Clear();
    info.genre = "Rock";
    // The file says "3/12". The same track without a total counts as no change, so the total of 12
    // is kept, and TRCK is left out of the list of frames allowed to differ.
    info.trackNumber = "3";
    info.isrc = "ISRC-1";
    ASSERT_EQ(info.WriteTags(file_.c_str()), S_OK) << what;
    EXPECT_EQ(compare("TCON,TXXX:Sintor ISRC", values), 0) << what << ": " << values;
    EXPECT_NE(values.find("\"TCON\": \"Rock\""), std::string::npos) << what << ": " << values;
    EXPECT_NE(values.find("\"TXXX:Sintor ISRC\": \"ISRC-1\""), std::string::npos) << what << ": " << values;
    EXPECT_NE(values.find("\"TRCK\": \"3/12\""), std::string::npos) << what << ": " << values;
  }
}

// Fields set and removed by name (the tag tool's and the parser's path) change only their own
// frames: the version, the picture with its UTF-8 description, the album artist, the private
// frame and every other frame stay as the outside writer made them.
TEST_F(Tags, FieldWritesKeepEveryOtherFrame) {
  struct Case {
    int version;
    int encoding;
    bool unsync;
  };
  // The last case repeats UTF-8 in version 4 with unsynchronisation, where a zero byte is put in
  // after certain 0xFF bytes so that tag data can't look like an MPEG sync word.
  const Case cases[] = {{3, 0, false}, {3, 1, false}, {4, 0, false}, {4, 3, false}, {4, 3, true}};
  const std::string script = TAG_FRAMES;
  const std::string before = dir_.file("before.mp3");
  for (const Case& c : cases) {
    std::string what = "v2." + std::to_string(c.version) + " encoding " + std::to_string(c.encoding) +
                       (c.unsync ? " unsynchronised" : "");
    std::filesystem::copy_file(base_->file("base.mp3"), file_, std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(fixtures::MakeOutsideTag(script, file_, c.version, c.encoding, c.unsync)) << what;
    std::filesystem::copy_file(file_, before, std::filesystem::copy_options::overwrite_existing);
    IMP3Parser* p = CreateMP3Parser();
    ASSERT_EQ(p->Open(file_.c_str()), S_OK) << what;
    EXPECT_EQ(p->SetTag("Title", "New títle"), S_OK);
    EXPECT_EQ(p->SetTag("XXX_Other app", "changed ü"), S_OK);
    // The smiling face has no code in Latin-1, so a comment stored with encoding 0 has to change
    // its encoding. Its description and language are kept, as the name "COMM:note:eng" below
    // shows.
    EXPECT_EQ(p->SetTag("Comment", "Néw ☺ comment"), S_OK);
    EXPECT_EQ(p->SetTag("Band", "Album ärtist"), S_OK);  // as it is: the frame stays untouched
    EXPECT_EQ(p->SetTag("ContentType", "rock"), S_OK);
    EXPECT_EQ(p->RemoveTag("TrackNumber"), S_OK);
    // A picture can't be set as text. The refusal must leave the picture frame intact and not
    // disturb the update of the other fields.
    EXPECT_EQ(p->SetTag("Picture", "no text"), E_FAIL);
    EXPECT_EQ(p->UpdateTags(), S_OK) << what;
    // The parser's own reading follows the file.
    std::string title;
    // Read from the same parser without opening the file again, so its copy of the tags has to be
    // current after UpdateTags.
    EXPECT_EQ(p->GetTag("Title", title), S_OK);
    EXPECT_EQ(title, "New títle") << what;
    p->Release();
    std::string values;
    EXPECT_TRUE(fixtures::SameFramesBut(script, before, file_, "TIT2,TXXX:Other app,COMM,TCON,TRCK", values))
        << what << ": " << values;
    for (const char* want : {"\"TIT2\": \"New títle\"", "\"TXXX:Other app\": \"changed ü\"",
                             "\"COMM:note:eng\": \"Néw ☺ comment\"", "\"TCON\": \"Rock\"",
                             "\"TPE2\": \"Album ärtist\"", "\"APIC:Cover ü\": 264", "\"PRIV:example.org\": 4"})
      EXPECT_NE(values.find(want), std::string::npos) << what << ": " << want << " in " << values;
    EXPECT_EQ(values.find("TRCK"), std::string::npos) << what << ": " << values;
  }
}

TEST_F(Tags, RewriteThatCopiesTheAudioPumpsTheCaller) {
  // A big file whose version 4 tag, without padding, is written anew by copying the audio
  // beside.
  {
    auto bytes = fixtures::ReadAll(file_);
    std::vector<std::uint8_t> big;
    // One second at 128 kbit/s is about 16000 bytes, so a hundred copies give roughly 1.6 million
    // bytes to be moved, enough for the copy to call the pump on its way.
    for (int i = 0; i < 100; ++i)
      big.insert(big.end(), bytes.begin(), bytes.end());
    fixtures::WriteAll(file_, big);
  }
  // The padding callback returns 0, so the tag ends right at the audio and a new frame of 250
  // letters can't be fitted in place.
  ASSERT_EQ(fixtures::Run({"/usr/bin/python3", "-c",
                           "import sys\nfrom mutagen.id3 import ID3, TIT2\nt = ID3()\n"
                           "t.add(TIT2(encoding=3, text=['Big']))\nt.save(sys.argv[1], padding=lambda info: 0)", file_}, false), 0);
  int pumps = 0;
  // The pump is set for the whole program, not for one container, and this one refers to a local
  // counter. It must be taken out before the counter goes out of scope.
  SetID3UpdatePump([&] { ++pumps; });
  ID3LibContainer& t = Linked();
  ASSERT_EQ(t.SetValue("XXX_Big", std::string(250, 'b').c_str()), S_OK);
  ASSERT_EQ(t.Update(), S_OK);
  SetID3UpdatePump(nullptr);
  // How often the pump is called depends on how the copy is divided, so only the first call is
  // required.
  EXPECT_GE(pumps, 1);
  Linked();
  EXPECT_EQ(Get("XXX_Big"), std::string(250, 'b'));
  EXPECT_EQ(Get("Title"), "Big");
  // No copy is left behind.
  int entries = 0;
  // The shared base file lies in another directory, so the single regular file expected here is
  // the rewritten one.
  for (auto& e : std::filesystem::directory_iterator(dir_.path()))
    entries += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(entries, 1);
}

}  // namespace
