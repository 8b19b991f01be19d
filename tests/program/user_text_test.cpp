// A user's names shown as they were typed: an artist, a title, an album and a station name
// holding "&" show the "&" on the player's display, in the lists, in the preset menu's entries
// and on the playlist editor's legend; only the program's own labels take "&" as the mark of a
// key, and the preset entries keep theirs.
#include <algorithm>

#include "tests/program/MusicFiles.h"
#include "tests/program/StationTables.h"
#include "tests/program/WindowManager.h"
#include "tests/support/XScreen.h"

namespace program {

namespace {

constexpr int kDisplayArtist = 1294, kDisplayAlbum = 1316, kDisplayTitle = 1352;
// On the display's bold lines the letters of a word stand up to 3 px apart, words 5 to 7; in a
// menu's entries letters up to 3 apart, words 4 and more.
constexpr int kWordBreak = 5, kMenuWordBreak = 4;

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
// space wide (`wordBreak` pixels or more) as the text has, all alike unless `alike` is false (a
// menu's entry sets two blanks before a call sign). Drawn with "&" as a key's mark, the "&" is
// gone and its two breaks become one (two spaces wide, or one beside the mark's line).
::testing::AssertionResult ShowsEveryWord(const QImage& part, const std::string& text, int wordBreak = kWordBreak,
                                          bool alike = true) {
  std::vector<int> words;
  for (int g : Gaps(part))
    if (g >= wordBreak) words.push_back(g);
  std::string list;
  for (int g : words) list += std::to_string(g) + " ";
  if (static_cast<int>(words.size()) != WordBreaks(text))
    return ::testing::AssertionFailure() << "'" << text << "' is drawn with " << words.size() << " breaks between words (" << list
                                         << "px), not " << WordBreaks(text);
  const auto [least, widest] = std::minmax_element(words.begin(), words.end());
  if (alike && !words.empty() && *widest > *least + 2)
    return ::testing::AssertionFailure() << "'" << text << "' is drawn with a break far wider than the others: " << list << "px";
  return ::testing::AssertionSuccess();
}

}  // namespace

class UserText : public MusicFiles {
 protected:
  void TearDown() override {
    MusicFiles::TearDown();
    wm_.reset();
  }
  // An mp3 file of a few seconds tagged with these names.
  fs::path TaggedMp3(const std::string& file, const std::string& artist, const std::string& title, const std::string& album) {
    const fs::path wav = dir_ / (file + ".wav"), mp3 = dir_ / "music" / (file + ".mp3");
    MakeWav(wav, 40);
    EncodeTaggedMp3(wav, mp3, {title, artist, album, "", ""});
    return mp3;
  }
  // The main window has the keyboard, as the window manager gives it.
  ::testing::AssertionResult Activate() {
    const xcb_window_t main = MainWindowId();
    for (const auto end = Deadline(10000); std::chrono::steady_clock::now() < end;) {
      if (wm_->Active() == main) return ::testing::AssertionSuccess();
      wm_->RequestActivate(main);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return ::testing::AssertionFailure() << "the main window did not get the keyboard";
  }
  // The page's popup menu opened by F10, its Preset submenu by the keyboard (the menu's third
  // entry): its first entry must read `entry`, every word of it shown (shot `name`); then the
  // key 1, as a user chooses the entry by its mark.
  void ChoosePresetOneByItsKey(const std::string& entry, const std::string& name) {
    ASSERT_TRUE(Activate());
    const auto before = screen_->TopLevels();
    screen_->Key(0xffc7);  // F10
    testsupport::XTopLevel menu;
    for (const auto end = Deadline(10000); !menu.id && std::chrono::steady_clock::now() < end;) {
      for (const auto& w : screen_->TopLevels()) {
        bool old = false;
        for (const auto& b : before) old = old || b.id == w.id;
        if (!old && !w.frame.Empty()) menu = w;
      }
      if (!menu.id) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(menu.id, 0u) << "F10 opened no menu; there: " << screen_->Describe();
    for (int i = 0; i < 3; ++i) screen_->Key(0xff54);  // Down to "Preset"
    screen_->Key(0xff53);                               // Right opens it
    const testsupport::XTopLevel sub = screen_->WaitForTitle("Preset", 10000);
    ASSERT_NE(sub.id, 0u) << "the Preset submenu did not open; there: " << screen_->Describe();
    const QImage picture = Settled(sub);
    Shot(name);
    const std::vector<int> rows = MenuRows(picture);
    // Six presets and "Set Preset".
    ASSERT_EQ(rows.size(), 7u) << "the submenu does not show its seven entries (see shot '" << name << "')";
    // The entries' text starts where that of "Set Preset" does (left of it a check mark may stand).
    auto line = [&](int y) { return picture.copy(0, y - 7, picture.width() - 4, 15); };
    const QImage last = line(rows.back());
    const QRgb ground = testsupport::MostCommonColour(last);
    int textX = last.width();
    for (int y = 0; y < last.height(); ++y)
      for (int x = 4; x < textX; ++x)
        if (std::abs(qGray(last.pixel(x, y)) - qGray(ground)) > 40) textX = x;  // grey: the entry is off
    const QImage first = line(rows.front()).copy(textX - 1, 0, last.width() - textX + 1, last.height());
    EXPECT_TRUE(ShowsEveryWord(first, entry, kMenuWordBreak, false)) << "(see shot '" << name << "')";
    screen_->Key('1');
  }

  // The list's row `row` chosen, then preset 1 chosen from the "Set Preset" submenu of the
  // list's own menu (its entry `entry`, 0 the first), by the pointer; shot `name` of the submenu.
  void StorePresetOneFromList(int listId, int row, int entry, const std::string& name) {
    const XRect list = OnScreen(listId);
    const int x = list.x + 40, y = list.y + 20 + 12 * row + 6;
    screen_->Click(x, y);
    const auto before = screen_->TopLevels();
    screen_->Click(x, y, 3);
    const xcb_window_t popup = WaitForPopup(before, x, y);
    ASSERT_NE(popup, 0u) << "the list's menu did not open; there: " << screen_->Describe();
    testsupport::XTopLevel menu;
    for (const auto& w : screen_->TopLevels())
      if (w.id == popup) menu = w;
    const std::vector<int> entries = MenuRows(Settled(menu));
    ASSERT_GT(entries.size(), static_cast<std::size_t>(entry)) << "the list's menu shows " << entries.size() << " entries";
    screen_->MoveTo(menu.frame.x + 30, menu.frame.y + entries[static_cast<std::size_t>(entry)]);
    screen_->MoveTo(menu.frame.x + 34, menu.frame.y + entries[static_cast<std::size_t>(entry)]);
    const testsupport::XTopLevel presets = screen_->WaitForTitle("Set Preset", 10000);
    ASSERT_NE(presets.id, 0u) << "\"Set Preset\" did not open; there: " << screen_->Describe();
    const std::vector<int> choices = MenuRows(Settled(presets));
    Shot(name);
    ASSERT_EQ(choices.size(), 6u) << "\"Set Preset\" does not show six presets";
    screen_->MoveTo(presets.frame.x + 30, presets.frame.y + choices[0]);
    screen_->Click(presets.frame.x + 34, presets.frame.y + choices[0]);
    // The menus gone, as a person sees them go before the next click.
    bool gone = false;
    for (const auto end = Deadline(10000); !gone && std::chrono::steady_clock::now() < end;) {
      const auto now = screen_->TopLevels();
      gone = std::none_of(now.begin(), now.end(), [&](const testsupport::XTopLevel& w) {
        return std::none_of(before.begin(), before.end(), [&](const testsupport::XTopLevel& b) { return b.id == w.id; });
      });
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(gone) << "the list's menus did not close; there: " << screen_->Describe();
  }

  std::unique_ptr<WindowManager> wm_;
};

// A music file tagged "Mira Holt & Tomas Reed", "Salt & Stone", "Night & Day", handed over and
// playing: the display's artist, album and title lines show every "&" (the Tracks and Artists
// lists in the shots).
TEST_F(UserText, AnArtistATitleAndAnAlbumWithAnAmpersandShowItOnTheDisplayAndInTheLists) {
  const std::string artist = "Mira Holt & Tomas Reed", title = "Salt & Stone", album = "Night & Day";
  const fs::path wav = dir_ / "tone.wav", mp3 = dir_ / "music" / "salt.mp3";
  MakeWav(wav, 40);
  if (HasFatalFailure()) return;
  EncodeTaggedMp3(wav, mp3, {title, artist, album, "", ""});
  if (HasFatalFailure()) return;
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

// The Preset submenu of the FM, AM, music-file and web pages, preset 1 of each named with an
// "&" (a call sign, an album, a web station): its entry shows the name's "&" among every word,
// and the key 1 chooses preset 1, as the entry's own mark says. The preset buttons show the
// names as typed too (the shots).
TEST_F(UserText, ThePresetMenuShowsANamesAmpersandAndKeyOneChoosesThePreset) {
  constexpr int kPlaySelection = 1033, kWebList = 1406;
  Write("Locations", "CurrentZIP", "12345");
  Write("Web", "AutoPlayWebStream", "0");
  // The radio's preset 1 is 88.1 FM and 540 AM.
  const std::vector<Station> stations = {{"12345", 88100, "Rock & Soul"}, {"12345", 540, "Talk & Jazz"}};
  const fs::path tables = dir_ / "prog" / "Tables";
  fs::create_directories(tables);
  testsupport::WriteFileBytes(tables / "MasterZIPTable.VTB", StationTable("MasterZIPTable", stations));
  testsupport::WriteFileBytes(tables / "PresetZIPTable.VTB", StationTable("PresetZIPTable", stations));
  const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
  WriteWebTable(tables / "Webtable.tbl", {{"Jazz & Blues", closed + "jazz", ""}, {"Plain Talk", closed + "talk", ""}});
  const fs::path night = TaggedMp3("night", "Al & Bo", "Salt & Stone", "Night & Day");
  const fs::path plain = TaggedMp3("plain", "Tomas Reed", "Quiet Song", "Plain Songs");
  if (HasFailure()) return;
  Start();
  if (HasFatalFailure()) return;
  StartWindowManager(wm_);
  if (HasFatalFailure()) return;
  auto titled = [](const std::string& start) { return [start](const std::string& t) { return t.rfind(start, 0) == 0; }; };
  // What a line of the display says, once it says `want` (20 s at most).
  auto waitDisplay = [&](int line, const std::string& want) {
    std::string shown;
    for (const auto end = Deadline(20000); std::chrono::steady_clock::now() < end && shown != want;) {
      shown = ControlText(line);
      if (shown != want) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return shown;
  };
  auto displayTitle = [&](const std::string& want) { return waitDisplay(kDisplayTitle, want); };
  // Waits until preset 1 of a page is stored as of type `type`.
  auto stored = [&](const char* section, const std::string& type) {
    for (const auto end = Deadline(10000); std::chrono::steady_clock::now() < end;) {
      if (Read(section, "Preset1") == type) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  };
  // The tuner pages: the program starts on FM.
  struct TunerPage {
    const char* band;
    int button;  // 0: the page already shown
    const char* tune;
    const char* tuned;
    const char* entry;
    const char* preset;
  };
  for (const TunerPage& p : {TunerPage{"FM", 0, "station fm 95100", "Halvio - 95.1 FM", "1: 88.1 FM  Rock & Soul", "Halvio - 88.1 FM"},
                             TunerPage{"AM", ids::AM, "station am 1010", "Halvio - 1010 AM", "1: 540 AM  Talk & Jazz", "Halvio - 540 AM"}}) {
    SCOPED_TRACE(p.band);
    const std::string band = p.band, lower = band == "FM" ? "fm" : "am";
    if (p.button) Click(p.button);
    ASSERT_TRUE(WaitForTitle([&](const std::string& t) { return t.size() > 3 && t.substr(t.size() - 3) == " " + band; },
                             "the " + band + " page's"));
    radio_->Say(p.tune);
    ASSERT_TRUE(WaitForTitle(titled(p.tuned), p.tuned));
    Shot(lower + "-preset-buttons");
    ChoosePresetOneByItsKey(p.entry, lower + "-menu");
    if (HasFatalFailure()) return;
    EXPECT_TRUE(WaitForTitle(titled(p.preset), std::string(p.preset) + ", preset 1's station"));
  }
  {
    SCOPED_TRACE("music files");
    auto second = e2e::StartHalvio({night.string(), plain.string()});
    ASSERT_EQ(second->Wait(30000), 0) << "the second start did not hand its files over within 30 s";
    Click(ids::Files);
    Click(ids::ViewTracks);
    QImage tracks;
    ASSERT_TRUE(WaitForScreen("tracks", [&](const QImage& s) { return Rows(tracks = s).size() == 2; }, "the two tracks"));
    Click(ids::ViewAlbums);
    ASSERT_TRUE(WaitForScreen("albums", [&](const QImage& s) { return Heading(s) != Heading(tracks) && Rows(s).size() == 2; },
                              "the two albums"));
    // The album "Night & Day" (the first row) stored in preset 1 from the list's menu.
    StorePresetOneFromList(ids::List, 0, 3, "files-list-set-preset");
    if (HasFatalFailure()) return;
    const XRect other = Row(1);
    ASSERT_TRUE(stored("FilePresetType", "4")) << "the album was not stored in preset 1";
    // The other album plays: chosen (its row lit), then Play Selection.
    const QImage unlit = screen_->Grab().copy(other.x, other.y, other.w, other.h);
    screen_->Click(other.CenterX(), other.CenterY());
    ASSERT_TRUE(WaitForScreen("other-album-chosen",
                              [&](const QImage& s) { return s.copy(other.x, other.y, other.w, other.h) != unlit; },
                              "the other album's row lit"));
    Click(kPlaySelection);
    ASSERT_EQ(displayTitle("Quiet Song"), "Quiet Song") << "the other album did not play";
    Shot("files-preset-buttons");
    ChoosePresetOneByItsKey("1: Album - Night & Day", "files-menu");
    if (HasFatalFailure()) return;
    EXPECT_EQ(displayTitle("Salt & Stone"), "Salt & Stone") << "key 1 did not play preset 1's album";
  }
  {
    SCOPED_TRACE("web");
    const QImage files = screen_->Grab();
    Click(ids::Web);
    ASSERT_TRUE(WaitForScreen("web", [&](const QImage& s) { return Heading(s) != Heading(files); }, "the web page's list"));
    // "Jazz & Blues" (the first row) stored in preset 1 from the list's menu; "Plain Talk" played.
    const XRect list = OnScreen(kWebList);
    StorePresetOneFromList(kWebList, 0, 2, "web-list-set-preset");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(stored("WebPresetType", "8")) << "the station was not stored in preset 1";
    // The preset plays its station at once; its server refuses it before another is played.
    EXPECT_NE(waitDisplay(kDisplayTitle, "Error: Can't find station").find("Error"), std::string::npos);
    screen_->Click(list.x + 40, list.y + 20 + 12 + 6);
    Click(kPlaySelection);
    ASSERT_EQ(waitDisplay(kDisplayArtist, "Plain Talk"), "Plain Talk") << "the other station did not play";
    Shot("web-preset-buttons");
    ChoosePresetOneByItsKey("1: Jazz & Blues", "web-menu");
    if (HasFatalFailure()) return;
    EXPECT_EQ(waitDisplay(kDisplayArtist, "Jazz & Blues"), "Jazz & Blues") << "key 1 did not play preset 1's station";
  }
  {
    SCOPED_TRACE("the playlist editor's legend");
    constexpr int kEditorArtists = 1010, kEditorList = 1127, kLegend = 1249;
    Click(ids::Files);
    ASSERT_TRUE(WaitForScreen("files-again", [&](const QImage& s) { return !RegionIsPlain(s, ids::ViewTracks); }, "the music-file page"));
    Click(ids::EditPlaylists);
    xcb_window_t editor = 0;
    for (const auto end = Deadline(30000); !editor && std::chrono::steady_clock::now() < end;) {
      editor = wm_->Find("Halvio - Playlists");
      if (!editor) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_NE(editor, 0u) << "the playlist editor did not show; there: " << screen_->Describe();
    ASSERT_NE(WaitForSettledWindow([&] { return screen_->TopLevelOf(editor); }, "editor", 20000), 0u) << "the editor was not drawn in front";
    Click(editor, kEditorLayout, kEditorArtists);
    // The artists "Al & Bo" and "Tomas Reed"; a double click on the first drills to its albums.
    const XRect list = OnScreen(editor, kEditorLayout, kEditorList);
    ASSERT_TRUE(WaitForScreen("editor-artists", [&](const QImage& s) {
      return LineEndsIn(s.copy(list.x, list.y, list.w, list.h), 20, 19, 190).size() == 2;
    }, "the two artists"));
    const XRect place = OnScreen(editor, kEditorLayout, kLegend);
    const QImage before = screen_->Grab().copy(place.x, place.y, place.w, place.h);
    screen_->DoubleClick(list.x + 40, list.y + 20 + 6);
    // The legend's small letters stand as far apart as its words: its "Al & Bo" is for the
    // shot to show.
    EXPECT_TRUE(WaitForScreen("editor-legend", [&](const QImage& s) {
      return Changed(before, s.copy(place.x, place.y, place.w, place.h)) > 0.05;
    }, "the drilled-down legend", 10000));
  }
}

}  // namespace program
