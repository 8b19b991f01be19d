// A user's names shown as they were typed: an artist, a title, an album and a station name
// holding "&" show the "&" on the player's display and in the lists; only the program's own
// labels take "&" as the mark of a key.
#include <algorithm>

#include "tests/program/MusicFiles.h"
#include "tests/support/XScreen.h"

namespace program {

namespace {

constexpr int kDisplayArtist = 1294, kDisplayAlbum = 1316, kDisplayTitle = 1352;
// On the display's bold lines the letters of a word stand up to 3 px apart, words 5 to 7.
constexpr int kWordBreak = 5;

// The blank runs of columns between the ink of a one-line text in `part`: a word follows a word
// a space apart, while the letters of a word touch or stand a pixel or two apart. Ink is what
// stands well apart from the ground (the colour most pixels have), light text on a dark ground
// or dark on light.
std::vector<int> Gaps(const QImage& part) {
  const QRgb ground = testsupport::MostCommonColour(part);
  auto ink = [&](int x, int y) { return std::abs(qGray(part.pixel(x, y)) - qGray(ground)) > 80; };
  // Rows drawn across (a list's focus frame) are no text.
  std::vector<int> rows;
  for (int y = 0; y < part.height(); ++y) {
    int n = 0;
    for (int x = 0; x < part.width(); ++x) n += ink(x, y);
    if (n * 10 < part.width() * 4) rows.push_back(y);
  }
  std::vector<int> gaps;
  int run = -1;  // blank columns since the last ink; -1 before the first
  for (int x = 0; x < part.width(); ++x) {
    bool any = false;
    for (std::size_t i = 0; i < rows.size() && !any; ++i) any = ink(x, rows[i]);
    if (any) {
      if (run > 0) gaps.push_back(run);
      run = 0;
    } else if (run >= 0) {
      ++run;
    }
  }
  return gaps;
}

// The spaces between the words of a text (a run of spaces counts once; those at its ends not).
int WordBreaks(const std::string& text) {
  int n = 0;
  for (std::size_t i = 1; i < text.size(); ++i)
    if (text[i] == ' ' && text[i - 1] != ' ' && text.find_first_not_of(' ', i) != std::string::npos) ++n;
  return n;
}

// Whether `part` shows `text` with every one of its words, "&" among them: as many breaks a
// space wide as the text has, all alike. Drawn with "&" as a key's mark, the "&" is gone and
// its two breaks become one (two spaces wide, or one beside the mark's line).
::testing::AssertionResult ShowsEveryWord(const QImage& part, const std::string& text) {
  std::vector<int> words;
  for (int g : Gaps(part))
    if (g >= kWordBreak) words.push_back(g);
  std::string list;
  for (int g : words) list += std::to_string(g) + " ";
  if (static_cast<int>(words.size()) != WordBreaks(text))
    return ::testing::AssertionFailure() << "'" << text << "' is drawn with " << words.size() << " breaks between words (" << list
                                         << "px), not " << WordBreaks(text);
  const auto [least, widest] = std::minmax_element(words.begin(), words.end());
  if (!words.empty() && *widest > *least + 2)
    return ::testing::AssertionFailure() << "'" << text << "' is drawn with a break far wider than the others: " << list << "px";
  return ::testing::AssertionSuccess();
}

}  // namespace

class UserText : public MusicFiles {};

// A music file tagged "Mira Holt & Tomas Reed", "Salt & Stone", "Night & Day", handed over and
// playing: the display's artist, album and title lines show every "&" (the Tracks and Artists
// lists in the shots).
TEST_F(UserText, AnArtistATitleAndAnAlbumWithAnAmpersandShowItOnTheDisplayAndInTheLists) {
  const std::string artist = "Mira Holt & Tomas Reed", title = "Salt & Stone", album = "Night & Day";
  const fs::path wav = dir_ / "tone.wav", mp3 = dir_ / "music" / "salt.mp3";
  MakeWav(wav, 40);
  if (HasFatalFailure()) return;
  fs::create_directories(mp3.parent_path());
  const std::string command = "lame --quiet -b 64 --add-id3v2 --ta '" + artist + "' --tt '" + title + "' --tl '" + album + "' '" + wav.string() +
                              "' '" + mp3.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  Start();
  if (HasFatalFailure()) return;
  auto second = e2e::StartHalvio({mp3.string()});
  ASSERT_EQ(second->Wait(30000), 0) << "the second start did not hand its file over within 30 s";
  Click(ids::Files);
  Click(ids::ViewTracks);
  ASSERT_TRUE(WaitForScreen("tracks", [&](const QImage& s) { return Rows(s).size() == 1; }, "the track in the list"));
  // The file plays: the display names it.
  std::string shown;
  for (const auto end = Deadline(30000); std::chrono::steady_clock::now() < end && shown != title;) {
    shown = ControlText(kDisplayTitle);
    if (shown != title) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_EQ(shown, title) << "the display does not name the playing file";
  const struct {
    int control;
    const std::string& text;
  } lines[] = {{kDisplayArtist, artist}, {kDisplayAlbum, album}, {kDisplayTitle, title}};
  for (const auto& l : lines) {
    SCOPED_TRACE(l.text);
    EXPECT_EQ(ControlText(l.control), l.text);
    // The label's text once drawn (the screen is read until the line shows all its words).
    QImage screen;
    EXPECT_TRUE(WaitForScreen("display-" + std::to_string(l.control), [&](const QImage& s) {
      screen = s;
      return static_cast<bool>(ShowsEveryWord(Crop(s, l.control), l.text));
    }, "the display's line with every word", 5000))
        << ShowsEveryWord(Crop(screen, l.control), l.text).message();
  }
  Shot("display");
  // The lists draw a cell's text as it is: the shots show the title and the artist.
  Shot("tracks-list");
  Click(ids::ViewArtists);
  EXPECT_TRUE(WaitForScreen("artists", [&](const QImage& s) { return Rows(s).size() == 1; }, "the Artists list"));
}

// A station named "Rock & Roll Radio", added on the FM page: the display's station line shows
// its "&" (the FM list in the shot).
TEST_F(UserText, AStationNameWithAnAmpersandShowsItOnTheDisplayAndInTheList) {
  constexpr int kAddStation = 1031;
  const std::string name = "Rock & Roll Radio";
  Write("Locations", "CurrentZIP", "12345");
  Start();
  if (HasFatalFailure()) return;
  auto tunedTo = [](const char* freq) {
    return [freq](const std::string& t) { return t.rfind(std::string("Halvio - ") + freq, 0) == 0; };
  };
  ASSERT_TRUE(WaitForTitle([](const std::string& t) { return t.size() > 3 && t.substr(t.size() - 3) == " FM"; }, "the FM page's"));
  radio_->Say("station fm 95100");
  ASSERT_TRUE(WaitForTitle(tunedTo("95.1 FM"), "95.1 FM"));
  const QImage before = screen_->Grab();
  Click(kAddStation);
  ASSERT_NE(WaitInFront("Add Radio Station", before, "add-window"), 0u);
  screen_->Key(XScreen::kTab);  // from the frequency to the name
  Type(name);
  screen_->Key(XScreen::kReturn);
  ASSERT_TRUE(WaitForWindowGone("Add Radio Station"));
  // Tuned away and back: the display shows the station as the list names it.
  radio_->Say("station fm 95300");
  ASSERT_TRUE(WaitForTitle(tunedTo("95.3 FM"), "95.3 FM"));
  radio_->Say("station fm 95100");
  std::string shown;
  for (const auto end = Deadline(20000); std::chrono::steady_clock::now() < end && shown.rfind(name, 0) != 0;) {
    shown = ControlText(kDisplayTitle);
    if (shown.rfind(name, 0) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_EQ(shown.substr(0, name.size()), name) << "the display does not name the station";
  QImage screen;
  EXPECT_TRUE(WaitForScreen("display", [&](const QImage& s) {
    screen = s;
    return static_cast<bool>(ShowsEveryWord(Crop(s, kDisplayTitle), shown));
  }, "the station line with every word", 5000))
      << ShowsEveryWord(Crop(screen, kDisplayTitle), shown).message();
  Shot("station");
}

}  // namespace program
