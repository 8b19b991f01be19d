// What a person sees of the main window's frame: a dark caption bar while the window has the
// keyboard, a greyed one while another program has it, and the search box on the skin's text
// background. Read from the screen's pixels.
#include "tests/program/ProgramRig.h"

#include <set>

namespace program {

namespace {
constexpr int kCaption = 1299;
}

class FrameLook : public ProgramFixture {
 protected:
  static QImage Bitmap(int id) {
    QImage image(QString::fromStdString((fs::path(Bin("Resources")) / "Bitmaps" / (std::to_string(id) + ".bmp")).string()));
    return image.convertToFormat(QImage::Format_RGB32);
  }
  // Whether the caption bar shows the skin bitmap `id`: in the right half of the bar, where no
  // title is drawn, every pixel the window's shape lets through (the screen's black shows
  // elsewhere) is the bitmap's, and they are a good part of it.
  bool CaptionShows(const QImage& screen, int id) {
    const QImage want = Bitmap(id);
    const QImage bar = Crop(screen, kCaption).convertToFormat(QImage::Format_RGB32);
    if (want.isNull() || bar.width() < want.width() || bar.height() < want.height()) return false;
    int shown = 0;
    for (int y = 0; y < want.height(); ++y)
      for (int x = want.width() / 2; x < want.width(); ++x) {
        const QRgb p = bar.pixel(x, y) & 0xFFFFFF;
        if (p == 0) continue;
        if (p != (want.pixel(x, y) & 0xFFFFFF)) return false;
        ++shown;
      }
    return shown >= 600;
  }
};

TEST_F(FrameLook, TheCaptionShowsWhichWindowHasTheKeyboard) {
  Start();
  if (HasFatalFailure()) return;
  screen_->Focus(MainWindowId());
  EXPECT_TRUE(WaitForScreen("active", [&](const QImage& s) { return CaptionShows(s, 336); }, "the active caption"));
  // The search box is on the text background's pattern, whose colours all show in its empty
  // part.
  const QImage tile = Bitmap(488);
  std::set<QRgb> pattern;
  for (int y = 0; y < tile.height(); ++y)
    for (int x = 0; x < tile.width(); ++x) pattern.insert(tile.pixel(x, y) & 0xFFFFFF);
  EXPECT_TRUE(WaitForScreen(
      "search-box",
      [&](const QImage& s) {
        const QImage box = Crop(s, ids::Search).convertToFormat(QImage::Format_RGB32);
        std::set<QRgb> seen;
        for (int y = 4; y < box.height() - 4; ++y)
          for (int x = box.width() / 2; x < box.width() - 24; ++x) seen.insert(box.pixel(x, y) & 0xFFFFFF);
        for (QRgb c : pattern)
          if (!seen.count(c)) return false;
        return true;
      },
      "the search box's text background"));
  // Another program takes the keyboard: the caption greys.
  screen_->Focus(XCB_NONE);
  EXPECT_TRUE(WaitForScreen("inactive", [&](const QImage& s) { return CaptionShows(s, 337); }, "the inactive caption"));
  // And back.
  screen_->Focus(MainWindowId());
  EXPECT_TRUE(WaitForScreen("active-again", [&](const QImage& s) { return CaptionShows(s, 336); },
                            "the active caption after the main window took the keyboard back"));
}

}  // namespace program
