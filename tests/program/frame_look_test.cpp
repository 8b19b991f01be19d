// What a person sees of the main window's frame: a dark caption bar while the window has the
// keyboard and a greyed one while another program has it. Read from the screen's pixels.
#include "tests/program/ProgramRig.h"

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
  // Another program takes the keyboard: the caption greys.
  screen_->Focus(XCB_NONE);
  EXPECT_TRUE(WaitForScreen("inactive", [&](const QImage& s) { return CaptionShows(s, 337); }, "the inactive caption"));
  // And back.
  screen_->Focus(MainWindowId());
  EXPECT_TRUE(WaitForScreen("active-again", [&](const QImage& s) { return CaptionShows(s, 336); },
                            "the active caption after the main window took the keyboard back"));
}

}  // namespace program
