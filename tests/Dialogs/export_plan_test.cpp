// The copier's plain work without a window: where every file goes, the clash check, the copy
// of one file and what a cancelled run removes.
#include <fstream>
#include <map>

#include "Fixture.h"
#include "Halvio/Dialogs/ImageCopier.h"
#include "LibraryFiles.h"
#include "tests/support/Files.h"

using namespace dialogs_test;
namespace fs = std::filesystem;

namespace {

// Lays out playlist exports over a small library of generated MP3 and WAV files and checks the
// targets, the clash test, the copy and the clean-up without opening a dialog. SetUp fills the
// library and Plan turns one playlist into an ExportPlan. The tests then read its entries or hand
// them one at a time to CopyExportEntry, with ExportRun keeping track of what a run made. Plans
// take their sources from below Music, while most targets go to a sibling folder Out, so a clash
// has to be set up on purpose.
class ExportPlanTest : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    music = root + "/Music";
    library = std::make_unique<TestLibrary>(root);
    blue1 = library->AddTrack("Blue Train", TestLibrary::MakeMp3(music + "/Coltrane/Blue Train/01 Blue Train.mp3", 0.5),
                              "Blue Train", music + "/Coltrane/Blue Train", "John Coltrane");
    // The same album folder as the track before, but with a slash at the end. The layout test
    // finds both tracks through blue1->album, so the two spellings have to count as one album.
    blue2 = library->AddTrack("Moments Notice", TestLibrary::MakeWav(music + "/Coltrane/Blue Train/02 Moments Notice.wav", 0.5),
                              "Blue Train", music + "/Coltrane/Blue Train/", "John Coltrane");
    what = library->AddTrack("So What", TestLibrary::MakeMp3(music + "/Davis/Kind of Blue/01 So What.mp3", 0.5), "Kind of Blue",
                             music + "/Davis/Kind of Blue", "Miles Davis", "Modal");
    // The artist ".." is there for the test of names taken from tags. The file name and the
    // category "Rock" are shared with the next track, which gives the category export two files
    // called "01 Intro.mp3".
    dots = library->AddTrack("Up", TestLibrary::MakeMp3(music + "/Dots/01 Intro.mp3", 0.5), "Up", music + "/Dots", "..", "Rock");
    intro = library->AddTrack("Intro", TestLibrary::MakeMp3(music + "/Other/01 Intro.mp3", 0.5), "Other", music + "/Other",
                              "Someone", "Rock");
    // Link comes after the last AddTrack. StoppedCopyLeavesNothing adds one more track and
    // therefore calls it again before using it.
    library->Link();
  }
  // Hands the playlist over as its name plus its id packed into the pointer-sized data, so that
  // value is a number and must not be dereferenced. The closing 128000 and 0 are what
  // ExportBitrate gives for text without a number and ExportVariableRate for "Fixed MP3".
  ExportPlan Plan(CPlaylistRecord* p, const std::string& folder, int format) {
    dualargv list;
    list.add(p->name.c_str(), reinterpret_cast<void*>(static_cast<std::uintptr_t>(p->id)));
    return BuildExportPlan(*library->lib, list, folder, format, 128000, 0);
  }
  // Cuts the folder and one slash off by length alone, without comparing the text: with "/r/Out",
  // "/r/Out/Rock/a.mp3" becomes "Rock/a.mp3". Pass the folder without a slash at its end.
  std::vector<std::string> Targets(const ExportPlan& plan, const std::string& folder) {
    std::vector<std::string> out;
    for (const ExportEntry& e : plan.entries) out.push_back(e.target.substr(folder.size() + 1));
    return out;
  }
  CVelkMusicTables& Lib() { return *library->lib; }

  std::string music;
  std::unique_ptr<TestLibrary> library;
  CTrackRecord *blue1, *blue2, *what, *dots, *intro;
};

}  // namespace

TEST_F(ExportPlanTest, LayoutPerItemTypeAndFormat) {
  CPlaylistRecord* p = library->Playlist("Mix");
  // The number says which table the item comes from: 4 album, 2 artist, 0 category, 1 a single
  // track.
  Lib().AddToPlaylist(p, 4, Lib().m_albumTable.Find(blue1->album));
  Lib().AddToPlaylist(p, 2, Lib().m_artistTable.Find(what->artist));
  Lib().AddToPlaylist(p, 0, Lib().m_categoryTable.Find(intro->category));
  Lib().AddToPlaylist(p, 1, intro);
  const std::string out = root + "/Out";
  struct Case {
    int format;
    std::vector<std::string> targets;
  };
  // With formats kept, the album, artist and category items each get a subfolder and the single
  // track goes straight into the export folder. Both "Rock" files are named "01 Intro.mp3", so the
  // second becomes "01 Intro (2).mp3"; the single track keeps its plain name because it lies in
  // another folder.
  const Case cases[] = {
      {kExportKeep,
       {"Blue Train/01 Blue Train.mp3", "Blue Train/02 Moments Notice.wav", "Miles Davis/01 So What.mp3",
        "Rock/01 Intro.mp3", "Rock/01 Intro (2).mp3", "01 Intro.mp3"}},
      // Flat; the category's second "01 Intro" and the track item's copy of the same file: one each.
      {kExportWav, {"01 Blue Train.wav", "02 Moments Notice.wav", "01 So What.wav", "01 Intro.wav", "01 Intro (2).wav"}},
      {kExportMp3,
       {"Blue Train/01 Blue Train.mp3", "Blue Train/02 Moments Notice.mp3", "Miles Davis/01 So What.mp3",
        "Rock/01 Intro.mp3", "Rock/01 Intro (2).mp3", "01 Intro.mp3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const ExportPlan plan = Plan(p, out, c.format);
    EXPECT_EQ(Targets(plan, out), c.targets);
    EXPECT_TRUE(plan.refused.empty());
    EXPECT_FALSE(ExportPlanClashes(plan));
  }
  // The conversion is chosen per file: in a WAV export the MP3 is decoded and the WAV merely
  // copied, and in an MP3 export it is the other way round.
  const ExportPlan wav = Plan(p, out, kExportWav);
  EXPECT_EQ(wav.entries[0].conversion, ExportConversion::kMp3ToWav);
  EXPECT_EQ(wav.entries[1].conversion, ExportConversion::kCopy);
  const ExportPlan mp3 = Plan(p, out, kExportMp3);
  EXPECT_EQ(mp3.entries[0].conversion, ExportConversion::kCopy);
  EXPECT_EQ(mp3.entries[1].conversion, ExportConversion::kWavToMp3);
}

TEST_F(ExportPlanTest, NamesFromTagsNeverLeadOutOfTheFolder) {
  CPlaylistRecord* p = library->Playlist("Dots");
  Lib().AddToPlaylist(p, 2, Lib().m_artistTable.Find(dots->artist));  // the artist ".."
  const std::string out = root + "/Out";
  const ExportPlan plan = Plan(p, out, kExportKeep);
  ASSERT_EQ(plan.entries.size(), 1u);
  // Used as it stands, the artist name would give Out/../01 Intro.mp3, one level above the export
  // folder. The underscore turns it into an ordinary folder name.
  EXPECT_EQ(Targets(plan, out), std::vector<std::string>{"_../01 Intro.mp3"});
  EXPECT_TRUE(PathIsInFolder(plan.entries[0].target, out));
}

TEST_F(ExportPlanTest, ClashIsFoundThroughLinksDotsSlashesAndCase) {
  CPlaylistRecord* p = library->Playlist("Blue");
  Lib().AddToPlaylist(p, 4, Lib().m_albumTable.Find(blue1->album));
  const std::string album = music + "/Coltrane/Blue Train";
  fs::create_directory_symlink(album, root + "/Link");
  // Four spellings of the album's own folder. The WAV export is flat, so "02 Moments Notice.wav"
  // would land on its own source each time; through the link this shows only once the path is
  // resolved on disk.
  for (const std::string& folder : {album, album + "/", music + "/Coltrane/../Coltrane/Blue Train", root + "/Link"}) {
    SCOPED_TRACE(folder);
    EXPECT_TRUE(ExportPlanClashes(Plan(p, ResolveExportFolder(folder, music), kExportWav)));
  }
  // "Blue Train2" starts with the album folder's text but is a different folder, so a plain prefix
  // comparison would report a clash here.
  EXPECT_FALSE(ExportPlanClashes(Plan(p, album + "2", kExportWav)));
  EXPECT_FALSE(ExportPlanClashes(Plan(p, album, kExportKeep)));  // into a subfolder "Blue Train"

  // Whatever got past: the copy never writes a file that is the source.
  ExportPlan plan = Plan(p, album + "2", kExportKeep);
  ExportEntry e = plan.entries[0];
  const auto size = fs::file_size(e.source);
  e.target = root + "/Link/01 Blue Train.mp3";
  // Starts as true so that the check below proves CopyExportEntry sets it even when it fails.
  bool created = true;
  EXPECT_EQ(CopyExportEntry(e, plan, [] { return false; }, &created), CopyOutcome::kFailed);
  EXPECT_FALSE(created);
  // An unchanged size shows the source was not opened for writing and truncated before the copy
  // gave up.
  EXPECT_EQ(fs::file_size(e.source), size);
}

TEST_F(ExportPlanTest, FolderTextsResolveAndCompareByWholeComponents) {
  // Relative text is joined to the second argument, ".." is folded and the end slash dropped; an
  // absolute path ignores the second argument.
  EXPECT_EQ(ResolveExportFolder("Exports/../Out/", music), music + "/Out");
  EXPECT_EQ(ResolveExportFolder("/m/x/./y", music), "/m/x/y");
  EXPECT_TRUE(PathIsInFolder("/m/Export/a.mp3", "/m/Export"));
  EXPECT_TRUE(PathIsInFolder("/m/Export/sub/a.mp3", "/m/Export/"));
  EXPECT_FALSE(PathIsInFolder("/m/Export2/a.mp3", "/m/Export"));
  EXPECT_FALSE(PathIsInFolder("/m/Exp", "/m/Export"));
  EXPECT_EQ(ExportBitrate("192 kbps"), 192000);
  EXPECT_EQ(ExportBitrate("abc"), 128000);
  EXPECT_EQ(ExportBitrate(""), 128000);
  EXPECT_EQ(ExportVariableRate("Variable MP3"), 1);
  EXPECT_EQ(ExportVariableRate("Fixed MP3"), 0);
}

TEST_F(ExportPlanTest, CancelledRunRemovesOnlyWhatItCreated) {
  const std::string out = root + "/Out";
  fs::create_directories(out);
  std::ofstream(out + "/mine.txt") << "the user's";
  std::ofstream(out + "/01 So What.mp3") << "there before";
  CPlaylistRecord* p = library->Playlist("All");
  Lib().AddToPlaylist(p, 1, blue1);
  Lib().AddToPlaylist(p, 1, what);
  Lib().AddToPlaylist(p, 2, Lib().m_artistTable.Find(intro->artist));
  ExportPlan plan = Plan(p, out, kExportKeep);
  // A second copy of the last entry gets a target two new folders deep, so that CleanUp has nested
  // folders to take away.
  plan.entries.push_back(plan.entries.back());
  plan.entries.back().target = out + "/Deep/er/x.mp3";
  ExportRun run;
  for (const ExportEntry& e : plan.entries) {
    ASSERT_TRUE(run.MakeFolders(e.target));
    bool created = false;
    // The file that was there is never replaced unasked.
    const bool there = fs::exists(e.target);
    ASSERT_EQ(CopyExportEntry(e, plan, [] { return false; }, &created), there ? CopyOutcome::kFailed : CopyOutcome::kCopied)
        << e.target;
    // Only files the copy reports as created are registered. "01 So What.mp3" was there before and
    // is left out, which makes three files from four entries.
    if (created) run.FileCreated(e.target);
  }
  EXPECT_EQ(run.Files().size(), 3u);
  EXPECT_EQ(testsupport::ReadFileBytes(out + "/01 So What.mp3"), "there before");
  run.CleanUp();
  std::vector<std::string> left;
  // The recursive walk lists empty folders too, so a leftover "Someone" or "Deep/er" would show up
  // in the comparison.
  for (auto& f : fs::recursive_directory_iterator(out)) left.push_back(f.path().string().substr(out.size() + 1));
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"01 So What.mp3", "mine.txt"}));
}

TEST_F(ExportPlanTest, StoppedCopyLeavesNothing) {
  const std::string out = root + "/Out";
  CTrackRecord* longer = library->AddTrack("Long", TestLibrary::MakeWav(music + "/Long/01 Long.wav", 10.0), "Long",
                                           music + "/Long", "L");
  library->Link();
  CPlaylistRecord* p = library->Playlist("One");
  Lib().AddToPlaylist(p, 1, longer);
  for (int format : {kExportKeep, kExportMp3}) {
    ExportPlan plan = Plan(p, out, format);
    ExportRun run;
    ASSERT_TRUE(run.MakeFolders(plan.entries[0].target));
    int polls = 0;
    bool created = true;
    // The first poll lets the copy go on and the second stops it, so it is interrupted after it
    // has begun. Ten seconds of sound keep the file large enough to be polled twice.
    EXPECT_EQ(CopyExportEntry(plan.entries[0], plan, [&] { return ++polls > 1; }, &created), CopyOutcome::kStopped);
    EXPECT_FALSE(created);
    // CleanUp has not been called, so the copy itself must have removed its partial file.
    EXPECT_TRUE(fs::is_empty(out));
  }
}

// Files already there under the targets' names: identical bytes are left and count as done,
// others are the user's question (replace, keep both beside, skip); a hidden part file of the
// target's name that was there is never written or removed.
TEST_F(ExportPlanTest, FilesAlreadyThereAreLeftReplacedOnlyWhenAskedOrKeptBeside) {
  const std::string out = root + "/Out";
  fs::create_directories(out);
  CPlaylistRecord* p = library->Playlist("Two");
  Lib().AddToPlaylist(p, 1, blue1);
  Lib().AddToPlaylist(p, 1, what);
  ExportPlan plan = Plan(p, out, kExportKeep);
  ASSERT_EQ(Targets(plan, out), (std::vector<std::string>{"01 Blue Train.mp3", "01 So What.mp3"}));
  fs::copy_file(plan.entries[0].source, plan.entries[0].target);
  std::ofstream(plan.entries[1].target) << "a different file";
  std::ofstream(out + "/.01 So What.mp3.part") << "the user's part";
  // Takes a snapshot of names and contents, so one comparison catches changed bytes as well as
  // extra or missing files.
  auto files = [&] {
    std::map<std::string, std::string> m;
    for (auto& f : fs::directory_iterator(out)) m[f.path().filename().string()] = testsupport::ReadFileBytes(f.path());
    return m;
  };
  const auto seeded = files();
  EXPECT_EQ(ExportTargetsInTheWay(plan), std::vector<std::size_t>{1});

  auto copy = [&](const ExportEntry& e, bool* created) { return CopyExportEntry(e, plan, [] { return false; }, created); };
  bool created = true;
  EXPECT_EQ(copy(plan.entries[0], &created), CopyOutcome::kCopied);
  // Identical bytes count as copied but not as created; otherwise a cancelled run would delete a
  // file that was there before it.
  EXPECT_FALSE(created);
  EXPECT_EQ(copy(plan.entries[1], &created), CopyOutcome::kFailed);
  EXPECT_EQ(files(), seeded);

  ExportPlan both = plan;
  MoveExportTargetAside(both, 1);
  EXPECT_EQ(both.entries[1].target, out + "/01 So What (2).mp3");
  EXPECT_EQ(copy(both.entries[1], &created), CopyOutcome::kCopied);
  EXPECT_TRUE(created);
  auto expected = seeded;
  expected["01 So What (2).mp3"] = testsupport::ReadFileBytes(plan.entries[1].source);
  EXPECT_EQ(files(), expected);
  // Starts again from the unchanged plan. "(2)" now exists on disk, so the next free name is
  // "(3)".
  ExportPlan third = plan;
  MoveExportTargetAside(third, 1);
  EXPECT_EQ(third.entries[1].target, out + "/01 So What (3).mp3");

  plan.entries[1].replace = true;
  EXPECT_EQ(copy(plan.entries[1], &created), CopyOutcome::kCopied);
  // A replaced file is not reported as created either, so cancelling later does not remove it.
  EXPECT_FALSE(created);
  expected["01 So What.mp3"] = testsupport::ReadFileBytes(plan.entries[1].source);
  EXPECT_EQ(files(), expected);
}
