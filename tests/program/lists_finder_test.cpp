// The music finder's rows as a user reads and edits them: whole letters below the heading bar,
// a chosen row that can be read, and a track taken out through the row's own menu that leaves
// the list at once.
#include "tests/program/ProgramRig.h"

#include <QtGui/QColor>

namespace program {

namespace {

bool Sh(const std::string& command) { return std::system(command.c_str()) == 0; }

void MakeWav(const fs::path& path, double seconds) {
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(Sh("sox -n -r 8000 -c 1 -b 16 -t wav '" + path.string() + ".part' synth " + std::to_string(seconds) +
                 " sine 440 && mv '" + path.string() + ".part' '" + path.string() + "'"))
      << "sox did not make " << path;
}

// The relative luminance of a colour, and the contrast of two, as the readability guidelines
// for the web define them.
double Luminance(QRgb c) {
  auto channel = [](int v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}
double Contrast(QRgb a, QRgb b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A line of text in an image: its first and last pixel rows.
struct TextLine {
  int top, bottom;
  int right = 0;  // the rightmost pixel of its text
  int Height() const { return bottom - top + 1; }
  int Middle() const { return (top + bottom) / 2; }
};

}  // namespace

class ListsFinder : public ProgramFixture {
 protected:
  // Titles with and without letters that reach below the line.
  static constexpr const char* kNames[] = {"hollow", "ghost pygmy", "world"};
  static constexpr int kHeadingBar = 18;

  void StartWithTracks() {
    std::vector<std::string> files;
    for (const char* name : kNames) {
      files.push_back((dir_ / "music" / (std::string(name) + ".wav")).string());
      MakeWav(files.back(), 21);
      if (HasFatalFailure()) return;
    }
    Start();
    if (HasFatalFailure()) return;
    auto second = e2e::StartHalvio(files);
    ASSERT_EQ(second->Wait(30000), 0) << "the second start did not hand its files over within 30 s";
    Click(ids::Files);
    Click(ids::ViewTracks);
    ASSERT_TRUE(WaitForScreen("tracks", [&](const QImage& s) { return Lines(s).size() == 3; }, "the three tracks"))
        << "the second start said:\n" << testsupport::JoinLines(second->Transcript());
  }
  // The title column of the list below its heading bar, where the rows' text is.
  QImage Titles(const QImage& screen) {
    const XRect list = OnScreen(ids::List);
    return screen.copy(list.x + 22, list.y + kHeadingBar, 150, list.h - kHeadingBar);
  }
  // The lines of text of the title column, by pixels that differ from the row's background
  // (its pixel at the left edge) strongly: dark text on a light row, light text on a dark one.
  std::vector<TextLine> Lines(const QImage& screen) {
    const QImage part = Titles(screen);
    std::vector<TextLine> lines;
    int top = -1, right = 0;
    for (int y = 0; y <= part.height(); ++y) {
      bool ink = false;
      if (y < part.height()) {
        // Text stands in the column's left part; a line across the whole width is the current
        // row's focus frame, not text.
        // The row's own colour: the commonest right of the text.
        std::map<QRgb, int> shades;
        for (int x = 112; x < 120; ++x) ++shades[part.pixel(x, y)];
        const QRgb ground = std::max_element(shades.begin(), shades.end(), [](const auto& a, const auto& b) {
                              return a.second < b.second;
                            })->first;
        auto inkIn = [&](int from, int to) {
          for (int x = from; x < to; ++x)
            if (Contrast(part.pixel(x, y), ground) > 3.0) return true;
          return false;
        };
        ink = inkIn(0, 110) && !inkIn(120, part.width());
        if (ink)
          for (int x = 109; x >= 0; --x)
            if (Contrast(part.pixel(x, y), ground) > 3.0) {
              right = std::max(right, x);
              break;
            }
      }
      if (ink && top < 0) top = y;
      if (!ink && top >= 0) {
        if (y - top >= 3) lines.push_back({top, y - 1, right});
        top = -1;
        right = 0;
      }
    }
    return lines;
  }
  // The screen point of a line's middle in the title column.
  std::pair<int, int> At(const TextLine& line) {
    const XRect list = OnScreen(ids::List);
    return {list.x + 60, list.y + kHeadingBar + line.Middle()};
  }
};

// Every row shows its whole letters, the first one below the heading bar; a chosen row keeps
// its text readable (a contrast of at least 4.5 to 1 between the text and its background).
TEST_F(ListsFinder, RowsShowWholeLettersAndTheChosenRowCanBeRead) {
  StartWithTracks();
  if (HasFatalFailure()) return;
  const std::vector<TextLine> lines = Lines(screen_->Grab());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_GT(lines[0].top, 0) << "the first row's letters begin under the heading bar";
  // The title with letters below the line ("ghost pygmy", the longest) stands taller than the
  // others: the row holds the font's whole height.
  const auto longest = std::max_element(lines.begin(), lines.end(),
                                        [](const TextLine& a, const TextLine& b) { return a.right < b.right; });
  std::string seen;
  for (const TextLine& l : lines)
    seen += " [" + std::to_string(l.top) + "-" + std::to_string(l.bottom) + " to x " + std::to_string(l.right) + "]";
  for (const TextLine& l : lines) {
    if (&l != &*longest) {
      EXPECT_GT(longest->Height(), l.Height()) << "letters below the line are cut off:" << seen;
    }
  }
  for (std::size_t i = 1; i < lines.size(); ++i)
    EXPECT_GT(lines[i].top, lines[i - 1].bottom + 1) << "rows " << i - 1 << " and " << i << " overlap";

  // The middle row chosen.
  const auto [x, y] = At(lines[1]);
  screen_->Click(x, y);
  ASSERT_TRUE(WaitForScreen("chosen", [&](const QImage& s) {
    const QImage part = Titles(s);
    return Contrast(part.pixel(115, lines[1].Middle()), part.pixel(115, lines[0].Middle())) > 1.5;
  }, "the chosen row's own background"));
  const QImage part = Titles(screen_->Grab());
  // The row's background as the eye averages it (a skin's pattern included), right of the text.
  long sum[3] = {0, 0, 0}, n = 0;
  for (int row = lines[1].top; row <= lines[1].bottom; ++row)
    for (int col = 112; col < part.width(); ++col, ++n) {
      const QRgb c = part.pixel(col, row);
      sum[0] += qRed(c), sum[1] += qGreen(c), sum[2] += qBlue(c);
    }
  const QRgb ground = qRgb(static_cast<int>(sum[0] / n), static_cast<int>(sum[1] / n), static_cast<int>(sum[2] / n));
  double best = 1.0;
  for (int row = lines[1].top; row <= lines[1].bottom; ++row) {
    // A line across the whole width is the focus frame, not text.
    bool frame = false;
    for (int col = 120; col < part.width() && !frame; ++col) frame = Contrast(part.pixel(col, row), ground) > 3.0;
    if (frame) continue;
    for (int col = 0; col < 110; ++col) best = std::max(best, Contrast(part.pixel(col, row), ground));
  }
  EXPECT_GE(best, 4.5) << "the chosen row's text on " << QColor(ground).name().toStdString();
}

// "Delete Selection" from a row's menu, the track taken from the finder only: the row goes at
// once and the file stays on the disk.
TEST_F(ListsFinder, ATrackDeletedFromTheFinderLeavesTheListAtOnce) {
  StartWithTracks();
  if (HasFatalFailure()) return;
  const std::vector<TextLine> lines = Lines(screen_->Grab());
  ASSERT_EQ(lines.size(), 3u);
  const auto [x, y] = At(lines[0]);
  screen_->Click(x, y);
  const QImage before = screen_->Grab();
  screen_->Click(x, y, 3);
  // The menu opens at the pointer.
  const QRect below(x + 4, y + 4, 80, 50);
  EXPECT_TRUE(WaitForScreen("menu", [&](const QImage& s) { return s.copy(below) != before.copy(below); },
                            "the row's menu"));
  // The row's menu: Edit Entry, Play Selection, Delete Selection, Set Preset.
  for (int i = 0; i < 3; ++i) screen_->Key(0xff54);
  screen_->Key(XScreen::kReturn);
  const xcb_window_t ask = WaitForWindow("Delete Items");
  ASSERT_NE(ask, 0u) << "no question 'Delete Items'; there: " << screen_->Describe();
  // Its "Delete Item" button, placed in the dialog's own units (353 x 205).
  const XRect frame = screen_->Frame(ask);
  QImage last;
  EXPECT_TRUE(WaitForScreen("question", [&](const QImage& s) {
    const QImage now = s.copy(frame.x, frame.y, frame.w, frame.h);
    const bool settled = now == last;
    last = now;
    return settled;
  }, "the question drawn"));
  screen_->Click(frame.x + frame.w * 51 / 353, frame.y + frame.h * 177 / 205);
  EXPECT_TRUE(WaitForWindowGone("Delete Items"));
  EXPECT_TRUE(WaitForScreen("deleted", [&](const QImage& s) { return Lines(s).size() == 2; }, "two tracks left"));
  for (const char* name : kNames) EXPECT_TRUE(fs::exists(dir_ / "music" / (std::string(name) + ".wav"))) << name;
}

// "Edit Entry" from a row's menu opens the editor on the title a moment later; the typed title
// replaces the row's text.
TEST_F(ListsFinder, EditEntryFromTheRowMenuRenamesTheTrack) {
  StartWithTracks();
  if (HasFatalFailure()) return;
  const std::vector<TextLine> lines = Lines(screen_->Grab());
  ASSERT_EQ(lines.size(), 3u);
  // "world", the shortest title.
  const auto shortest = std::min_element(lines.begin(), lines.end(),
                                         [](const TextLine& a, const TextLine& b) { return a.right < b.right; });
  int widest = 0;
  for (const TextLine& l : lines) widest = std::max(widest, l.right);
  const auto [x, y] = At(*shortest);
  screen_->Click(x, y);
  const QImage before = screen_->Grab();
  screen_->Click(x, y, 3);
  const QRect below(x + 4, y + 4, 80, 50);
  ASSERT_TRUE(WaitForScreen("menu", [&](const QImage& s) { return s.copy(below) != before.copy(below); }, "the row's menu"));
  const QImage withMenu = screen_->Grab();
  screen_->Key(0xff54);
  screen_->Key(XScreen::kReturn);
  // The menu closes and the cell's editor opens over the row: a light field in the title column
  // while the rest of the row keeps the chosen row's dark colour. Only the editor looks so; a
  // row that is merely chosen late is dark throughout, and keys typed then would reach the
  // main window.
  const XRect list = OnScreen(ids::List);
  const int middle = list.y + kHeadingBar + shortest->Middle();
  auto editorOpen = [&](const QImage& s) {
    auto share = [&](int from, int to, bool light) {
      int n = 0;
      for (int x = from; x < to; ++x) n += (Luminance(s.pixel(x, middle)) > 0.7) == light;
      return n * 10 >= (to - from) * 9;
    };
    return share(list.x + 22 + shortest->right + 12, list.x + 22 + 150, true) && share(list.x + 220, list.x + 300, false);
  };
  ASSERT_TRUE(WaitForScreen("editor", [&](const QImage& s) {
    return s.copy(below) != withMenu.copy(below) && editorOpen(s);
  }, "the title's editor"));
  screen_->Chord({XScreen::kControl}, 'a');
  Type("wonderful world wide");
  screen_->Key(XScreen::kReturn);
  EXPECT_TRUE(WaitForScreen("renamed", [&](const QImage& s) {
    const std::vector<TextLine> now = Lines(s);
    return now.size() == 3 && std::any_of(now.begin(), now.end(), [&](const TextLine& l) { return l.right > widest + 20; });
  }, "the new title in the list"));
}

}  // namespace program
