// The player's rules that need no window.
#include <gtest/gtest.h>

#include <cstring>

#include "Halvio/Player/PlayRules.h"

using namespace play;

// Each row gives a mode, a position, a count and the step expected after it. At the last of three
// tracks modes 0 and 1 stop, 2 reshuffles, 3 repeats and 4 plays the same position again; with a
// count of 0, even mode 3 stops.
TEST(PlayRules, EndOfTrackFollowsTheModeTable) {
  struct Case {
    int mode, position, count;
    EndStep::Kind kind;
    int next;
  } cases[] = {
      {0, 0, 3, EndStep::Next, 1},   {0, 2, 3, EndStep::Stop, 0},    {1, 1, 3, EndStep::Next, 2},
      {1, 2, 3, EndStep::Stop, 0},   {2, 2, 3, EndStep::Reshuffle, 0}, {3, 2, 3, EndStep::Repeat, 0},
      {3, 0, 3, EndStep::Next, 1},   {4, 0, 3, EndStep::Again, 0},   {4, 2, 3, EndStep::Again, 2},
      {0, 0, 0, EndStep::Stop, 0},   {3, -1, 0, EndStep::Stop, 0},
  };
  for (const Case& c : cases) {
    const EndStep s = StepAfterEnd(c.mode, c.position, c.count);
    EXPECT_EQ(s.kind, c.kind) << c.mode << " " << c.position;
    // For Stop, Reshuffle and Repeat the table's last column is a filler, so a changed position
    // there goes unnoticed.
    if (c.kind == EndStep::Next || c.kind == EndStep::Again) {
      EXPECT_EQ(s.position, c.next);
    }
  }
}

TEST(PlayRules, StepsWrapOnlyWhenAsked) {
  // The answer -1 means there is no such position. One step back from 0 of 3 gives it without
  // wrapping, and 2 with wrapping.
  EXPECT_EQ(StepPosition(0, 3, -1, false), -1);
  EXPECT_EQ(StepPosition(0, 3, -1, true), 2);
  EXPECT_EQ(StepPosition(2, 3, +1, true), 0);
  EXPECT_EQ(StepPosition(2, 3, +1, false), -1);
  EXPECT_EQ(StepPosition(1, 3, +1, false), 2);
  // With a count of 0 there is nothing to wrap to, so -1 comes back even with wrapping on.
  EXPECT_EQ(StepPosition(0, 0, +1, true), -1);
}

TEST(PlayRules, PressKindsAndRates) {
  // The second argument decides between EarlySeek and Hold for -1, but leaves -2 at Hold. The
  // third turns 2 from Hold into Skip.
  EXPECT_EQ(ClassifyPress(-1, true, false), Press::EarlySeek);
  EXPECT_EQ(ClassifyPress(-1, false, false), Press::Hold);
  EXPECT_EQ(ClassifyPress(0, false, false), Press::Skip);
  EXPECT_EQ(ClassifyPress(1, false, false), Press::Skip);
  EXPECT_EQ(ClassifyPress(2, false, true), Press::Skip);
  EXPECT_EQ(ClassifyPress(2, false, false), Press::Hold);
  EXPECT_EQ(ClassifyPress(3, false, false), Press::Hold);
  EXPECT_EQ(ClassifyPress(-2, true, true), Press::Hold);
  EXPECT_EQ(ScanRate(3), 1125);
  EXPECT_EQ(ScanRate(-2), 1125);
  EXPECT_EQ(ScanRate(-1), 225);
  EXPECT_EQ(ScanStepSeconds(3), 15);
  EXPECT_EQ(ScanStepSeconds(2), 3);
}

TEST(PlayRules, LegendsAndStatusWords) {
  EXPECT_EQ(ModeLegend(0, true), "");
  EXPECT_EQ(ModeLegend(2, true), "Shuffle Repeat CD");
  EXPECT_EQ(ModeLegend(4, false), "Repeat Track");
  // EXPECT_STREQ compares the characters; EXPECT_EQ on C strings would compare pointers.
  EXPECT_STREQ(StatusWord(kStarting), "Playing");
  EXPECT_STREQ(StatusWord(kSuspended), "Playing");
  EXPECT_STREQ(StatusWord(kPaused), "Paused");
  EXPECT_STREQ(StatusWord(9), "Stopped");
}

TEST(PlayRules, LookupTextsKeepPrintableAsciiOfTheFirstKilobyte) {
  // Dropped bytes leave no space behind, so "Line" and "Two" join. The letter after \xA9 must not
  // be a hex digit, or the compiler would take it into the escape.
  EXPECT_EQ(StripControlChars("Line\r\nTwo\t\x80\xC3\xA9nd"), "LineTwond");
  EXPECT_EQ(StripControlChars(std::string(2000, 'a')).size(), 1024u);
}

TEST(PlayRules, CacheLinesRoundTripAndBadLinesAreSkipped) {
  CacheEntry e;
  // The commas and quotes are deliberate: written without escaping, the commas here and in the
  // title would split into extra fields.
  e.path = "Music/Artist, \"The\"/01 Song.mp3";
  e.mediaType = 1;
  e.channels = 2;
  e.bitRate = 128000;
  e.seconds = 215;
  e.title = "Song, with comma";
  e.artist = "Artist";
  e.album = "Album";
  e.track = 1;
  const std::string line = FormatCacheLine(e);
  CacheEntry back;
  ASSERT_TRUE(ParseCacheLine(line, &back));
  EXPECT_EQ(back.path, e.path);
  EXPECT_EQ(back.title, e.title);
  EXPECT_EQ(back.bitRate, 128000);
  EXPECT_EQ(back.seconds, 215);
  EXPECT_EQ(back.track, 1);
  // The first line has too few fields. The other four have eleven each, so it is the path that
  // fails them: absolute, climbing at the start, climbing out after a folder, or empty.
  for (const char* bad : {"a.mp3,1,2,3", "/etc/passwd,1,2,3,4,t,a,c,al,g,1", "../x.mp3,1,2,3,4,t,a,c,al,g,1",
                          "d/../../x.mp3,1,2,3,4,t,a,c,al,g,1", ",1,2,3,4,t,a,c,al,g,1"})
    EXPECT_FALSE(ParseCacheLine(bad, &back)) << bad;
  EXPECT_EQ(PathBelowRoot("/media/cd", "/media/cd/a/b.mp3"), "a/b.mp3");
  // "/media/cdx" begins with the same characters as the root but is a different folder, so a plain
  // prefix match is not enough.
  EXPECT_EQ(PathBelowRoot("/media/cd", "/media/cdx/b.mp3"), "");
  EXPECT_EQ(JoinToRoot("/mnt/other/", "a/b.mp3"), "/mnt/other/a/b.mp3");
  EXPECT_EQ(CacheFileName(0x1234abcd, "MY DISC"), "1234abcd-MY DISC");
  EXPECT_EQ(CacheFileName(0xffffffffu, ""), "ffffffff-");
  // The label comes from the disc, and a slash kept from it would make the file name a path into
  // another folder.
  EXPECT_EQ(CacheFileName(1, "../../evil").find('/'), std::string::npos);
}

TEST(PlayRules, RecordingFormats) {
  RipFormat f = ChooseRipFormat("192 kbps", "Fixed MP3");
  EXPECT_EQ(f.kind, 1);
  EXPECT_EQ(f.rate, 192000);
  // The rate fills the low bits and a code the top byte; 192000 needs only 18 bits, so the two
  // don't overlap.
  EXPECT_EQ(f.formatWord, 192000u | 0x2000000u);
  f = ChooseRipFormat("0 kbps", "Variable MP3");
  EXPECT_EQ(f.kind, 2);
  // A rate of 0 is replaced by 128000.
  EXPECT_EQ(f.rate, 128000);
  EXPECT_EQ(f.formatWord, 128000u | 0x81000000u);
  f = ChooseRipFormat("320 kbps", "wav");
  EXPECT_EQ(f.kind, 0);
  EXPECT_EQ(f.extension, ".wav");
  // This is 44100 samples x 2 channels x 16 bits; the 320 kbps asked for plays no part in a wav.
  EXPECT_EQ(f.rate, 1411200);
  // The mask drops the top byte's two high bits, leaving the code 3. The variable format's 0x81
  // would give 1 and the fixed format's 0x02 gives 2.
  EXPECT_EQ((f.formatWord >> 24) & 0x3F, 3u);
  EXPECT_EQ(ChooseRipFormat("128", "Ogg").kind, 1);
  EXPECT_EQ(RipPercent(30, 60), 50);
  EXPECT_EQ(RipPercent(90, 60), 100);
  // A total of 0 gives 0 instead of a division by zero.
  EXPECT_EQ(RipPercent(10, 0), 0);
  EXPECT_EQ(RipTempName(3), "$track3.tmp");
}

TEST(PlayRules, VolumeNameAndSerialFromThePrimaryDescriptor) {
  std::uint8_t pvd[2048] = {};
  pvd[0] = 1;
  std::memcpy(pvd + 1, "CD001", 5);
  // ISO 9660 pads the 32-byte volume name at offset 40 with spaces, which must not appear in the
  // result.
  std::memset(pvd + 40, ' ', 32);
  std::memcpy(pvd + 40, "MUSIC_DISC", 10);
  EXPECT_EQ(VolumeName(pvd, sizeof pvd), "MUSIC_DISC");
  const std::uint32_t a = VolumeSerial(pvd, sizeof pvd);
  // Offset 813 starts the volume's creation date, so discs with the same name but different dates
  // get different serials.
  pvd[813] ^= 1;
  EXPECT_NE(VolumeSerial(pvd, sizeof pvd), a);
  // Only descriptor type 1 is the primary one; with any other type here the name must come back
  // empty, though its bytes are still in place.
  pvd[0] = 2;
  EXPECT_EQ(VolumeName(pvd, sizeof pvd), "");
}

#include "Halvio/Player/FinderRules.h"
#include "Halvio/Shell/MainDlgPlayHelpers.h"

TEST(FinderRules, DrillDownTrailAndLegends) {
  using finder::Build;
  // The first argument is the view to open and the second the view it is opened from; push tells
  // whether the trail grows.
  EXPECT_EQ(finder::DrillDown(1, 0).build, Build::ArtistsOfCategory);
  EXPECT_FALSE(finder::DrillDown(1, 0).push);
  EXPECT_EQ(finder::DrillDown(3, 1).build, Build::AlbumsOfArtist);
  EXPECT_TRUE(finder::DrillDown(3, 1).push);
  EXPECT_EQ(finder::DrillDown(4, 3).build, Build::TracksOfAlbum);
  EXPECT_EQ(finder::DrillDown(1, 4).build, Build::None);
  EXPECT_EQ(finder::DrillDown(2, 3).build, Build::None);
  // Trail of type, artist, album: Albums takes the artist, Artists the type, Tracks the album.
  finder::TrailEntry trail[3] = {{1, finder::kCategory, "Rock "}, {2, finder::kArtist, "Band "}, {3, finder::kAlbum, "LP "}};
  // The result is an index into the trail, not a view number: Albums (3) finds the artist at index
  // 1.
  EXPECT_EQ(finder::TrailEntryFor(trail, 3, 3), 1);
  EXPECT_EQ(finder::TrailEntryFor(trail, 3, 1), 0);
  EXPECT_EQ(finder::TrailEntryFor(trail, 3, 4), 2);
  EXPECT_EQ(finder::TrailEntryFor(trail, 0, 4), -1);
  finder::TrailEntry composer[1] = {{5, finder::kComposer, "Bach "}};
  EXPECT_EQ(finder::TrailEntryFor(composer, 1, 1), -1) << "no category in the trail: the whole artist table";
  EXPECT_EQ(finder::Legend("Blue ", "Tracks"), " Showing Blue  Tracks");
  EXPECT_EQ(finder::Legend("Band ", "Albums"), " Showing Albums with Band  tracks");
  EXPECT_EQ(finder::Legend("", "All Albums"), " Showing All Albums");
  // A leading \x01 marks a text that is already complete: the byte is dropped, the rest is shown
  // unchanged, and the key may be null.
  EXPECT_EQ(finder::Legend("\x01 Showing Playlists", nullptr), " Showing Playlists");
  // A double click opens the sub-view a view button would drill to from that row's view.
  struct Open {
    int kind, view, from;
  } opens[] = {{0, 1, 0}, {2, 3, 1}, {3, 3, 2}, {4, 4, 3}, {1, -1, -1}, {5, -1, -1}};
  for (const Open& o : opens) {
    EXPECT_EQ(playui::OpenedBy(o.kind).view, o.view) << o.kind;
    EXPECT_EQ(playui::OpenedBy(o.kind).from, o.from) << o.kind;
    // Kinds 1 and 5 open no sub-view, and their -1 is not a view to drill to.
    if (o.view >= 0) {
      EXPECT_NE(finder::DrillDown(o.view, o.from).build, finder::Build::None) << o.kind;
    }
  }
  // Show All is off when the legend already names the whole list and the search is empty; a search
  // text or another legend turns it on.
  EXPECT_FALSE(finder::ShowAllEnabled(" Showing All Albums", ""));
  EXPECT_TRUE(finder::ShowAllEnabled(" Showing All Albums", "x"));
  EXPECT_TRUE(finder::ShowAllEnabled(" Showing Playing Tracks", ""));
}
