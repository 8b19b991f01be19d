// What a person sees of the main window: the current page's button, the current preset and
// Mute lit (on a click and on the radio's own key alike), and every label of the pages whole.
// Read from the screen's pixels at each control's rectangle.
#include "tests/program/ProgramRig.h"

namespace program {

namespace {

// The lamp a lit key of the skin shows along its bottom edge: amber on the key's face.
bool IsLamp(QRgb p) { return qRed(p) > 200 && qGreen(p) > 120 && qGreen(p) < 215 && qBlue(p) < 90; }

}  // namespace

class ShellLook : public ProgramFixture {
 protected:
  // Lamp pixels in the bottom rows of a control's rectangle.
  int LampPixels(const QImage& screen, int controlId) {
    const QImage part = Crop(screen, controlId);
    int n = 0;
    for (int y = std::max(0, part.height() - 8); y < part.height(); ++y)
      for (int x = 0; x < part.width(); ++x) n += IsLamp(part.pixel(x, y)) ? 1 : 0;
    return n;
  }
  bool Lit(const QImage& screen, int controlId) {
    return LampPixels(screen, controlId) >= Layout(kMainLayout).Rect(controlId).w - 10;
  }
  // Waits until exactly the controls of `lit` among `watched` show lit.
  ::testing::AssertionResult WaitForLit(const std::string& shot, const std::vector<int>& watched, const std::set<int>& lit) {
    std::string wrong;
    auto check = [&](const QImage& screen) {
      wrong.clear();
      for (int id : watched)
        if (Lit(screen, id) != (lit.count(id) != 0))
          wrong += " " + std::to_string(id) + (lit.count(id) ? " unlit" : " lit") + " (" +
                   std::to_string(LampPixels(screen, id)) + " lamp pixels)";
      return wrong.empty();
    };
    auto r = WaitForScreen(shot, check, "the lit keys of '" + shot + "'");
    if (!r) r << ":" << wrong;
    return r;
  }
  // The dark text rows of a label: its lines' right ends, and whether its text stops short of
  // the right edge (a cut text ends in an ellipsis at the edge).
  ::testing::AssertionResult LabelWhole(const QImage& screen, int controlId) {
    const std::vector<int> ends = TextLineEnds(screen, controlId);
    const int width = Layout(kMainLayout).Rect(controlId).w;
    if (ends.empty()) return ::testing::AssertionFailure() << "label " << controlId << " shows no text";
    for (int end : ends)
      if (end >= width - 4)
        return ::testing::AssertionFailure() << "the text of label " << controlId << " reaches its right edge (" << end
                                             << " of " << width << " px): it is cut";
    return ::testing::AssertionSuccess();
  }
};

// The page buttons, the presets and Mute as the user and the radio change them.
TEST_F(ShellLook, TheCurrentPagePresetAndMuteAreLit) {
  Start();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitForTitle([](const std::string& t) { return t.size() > 3 && t.substr(t.size() - 3) == " FM"; },
                           "the FM page's"));
  const std::vector<int> pages{ids::AM, ids::FM, ids::Files, ids::Web};
  std::vector<int> watched = pages;
  for (int n = 1; n <= 6; ++n) watched.push_back(ids::Preset(n));
  watched.push_back(ids::Mute);
  const struct {
    const char* name;
    std::function<void()> act;
    std::set<int> lit;
  } steps[] = {
      {"fm-start", [] {}, {ids::FM, ids::Preset(5)}},  // the radio starts on 101.1, its preset 5
      {"preset3-clicked", [&] { Click(ids::Preset(3)); }, {ids::FM, ids::Preset(3)}},
      {"preset4-on-the-radio", [&] { radio_->Say("key 8"); }, {ids::FM, ids::Preset(4)}},
      {"mute-clicked", [&] { Click(ids::Mute); }, {ids::FM, ids::Preset(4), ids::Mute}},
      {"unmute-clicked", [&] { Click(ids::Mute); }, {ids::FM, ids::Preset(4)}},
      {"mute-on-the-radio", [&] { radio_->Say("frame 73 CA 10"); }, {ids::FM, ids::Preset(4), ids::Mute}},
      {"unmute-on-the-radio", [&] { radio_->Say("frame 73 CA 00"); }, {ids::FM, ids::Preset(4)}},
      {"am", [&] { Click(ids::AM); }, {ids::AM}},
      {"files", [&] { Click(ids::Files); }, {ids::Files}},
      {"web", [&] { Click(ids::Web); }, {ids::Web}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    s.act();
    EXPECT_TRUE(WaitForLit(s.name, s.name == std::string("am") ? pages : watched, s.lit));
  }
}

// Every label of the music-file and CD pages shows its text whole; the CD page's fields show
// the disc's album from its start.
TEST_F(ShellLook, EveryLabelOfThePagesShowsWhole) {
  UseDisc({30, 30});
  if (HasFatalFailure()) return;
  Write("General", "AutoPlayCD", "0");
  Start();
  if (HasFatalFailure()) return;
  const struct {
    const char* name;
    int button;
    std::vector<int> labels;
  } pages[] = {
      {"files", ids::Files, {1340, 1356, 1249}},
      {"cd", ids::CD, {1302, 1297, 1306, 1292}},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(p.name);
    Click(p.button);
    EXPECT_TRUE(WaitForScreen(
        p.name,
        [&](const QImage& screen) {
          for (int id : p.labels)
            if (!LabelWhole(screen, id)) return false;
          return true;
        },
        std::string("the labels of the ") + p.name + " page"));
    const QImage screen = Shot(p.name + std::string("-labels"));
    for (int id : p.labels) EXPECT_TRUE(LabelWhole(screen, id));
  }
}

}  // namespace program
