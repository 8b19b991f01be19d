// No text of the settings sheet or the main window is cut: each control's text measured with
// the font it is drawn with, against the control's rectangle.
#include <QFontMetrics>
#include <QImage>
#include <QTest>
#include <cmath>

#include "Halvio/Settings/SettingsDialogs.h"
#include "Halvio/Settings/SetupSheet.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "SettingsFixture.h"
#include "platform/ui/TextFit.h"
#include "tests/Dialogs/Fixture.h"

using namespace settings_test;

namespace {

class TextFit : public SettingsTest {
 protected:
  void TearDown() override {
    dlg_.reset();
    SettingsTest::TearDown();
  }
  // The main window over the library loaded, shown as the program opens it.
  void ShowMainWindow() {
    app_->LoadLibrary();
    app_->SetDialogs(std::make_unique<SettingsDialogs>());
    dlg_ = std::make_unique<CControlTestDlg>(nullptr);
    ASSERT_TRUE(dlg_->Create(108));
    dlg_->ShowWindow(SW_SHOW);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg_->GetWidget()));
  }

  std::unique_ptr<CControlTestDlg> dlg_;
};

// WCAG's contrast ratio of two colours.
double Contrast(const QColor& a, const QColor& b) {
  auto lum = [](const QColor& c) {
    auto ch = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
  };
  const double x = lum(a), y = lum(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

}  // namespace

TEST_F(TextFit, NoTextOfAnySettingsPageIsCut) {
  // The update times as a table download stores them: the local time's long form.
  app_->WriteProfileString("General", "LastWebUpdate", "Wednesday, September 30, 2026 23:59:59");
  app_->WriteProfileString("General", "LastRadioUpdate", "Wednesday, September 30, 2026 23:59:59");
  for (int index = 0; index < kPageCount; ++index) {
    SCOPED_TRACE(index);
    CSetupSheet sheet("Halvio\u2122 Setup", 20, nullptr, index);
    RunModal<CSetupSheet>(sheet, [&](CSetupSheet& s) {
      const std::vector<CutText> cut = FindCutTexts(&s);
      EXPECT_TRUE(cut.empty()) << "page " << index << " cuts:\n" << DescribeCutTexts(cut);
      s.SendMessage(WM_COMMAND, IDCANCEL);
    });
  }
}

// The tab strip's names, painted over the strip bitmaps: each fits its tab in the font it is
// painted with, and each tab's left edge shows where the sheet's table puts it.
TEST_F(TextFit, TheSettingsTabsHoldTheirNamesWhereTheyAreClicked) {
  CSetupSheet sheet("Halvio\u2122 Setup", 20, nullptr, kCDPage);
  RunModal<CSetupSheet>(sheet, [&](CSetupSheet& s) {
    const QFontMetrics m(CSetupSheet::TabFont()->font());
    const QImage image = s.GetWidget()->grab().toImage();
    for (const CSetupSheet::Tab& t : CSetupSheet::Tabs()) {
      SCOPED_TRACE(t.name);
      EXPECT_LE(m.horizontalAdvance(QString::fromUtf8(t.name)) + 8, t.rect.Width());
      EXPECT_LE(m.height(), t.rect.Height() - 3);
      EXPECT_EQ(CSetupSheet::TabAt(t.rect.CenterPoint().x, 40), t.page);
      EXPECT_EQ(image.pixelColor(t.rect.left, 40), QColor("#6C8CB4")) << "no tab edge at x " << t.rect.left;
    }
    s.SendMessage(WM_COMMAND, IDCANCEL);
  });
}

// The finder's legend naming long names of the user's: its text fits the bar in the type and on
// the lines it is drawn with.
TEST_F(TextFit, TheFindersLegendHoldsLongNamesWhole) {
  ShowMainWindow();
  if (HasFatalFailure()) return;
  dlg_->SendMessage(WM_COMMAND, 1156u, 0);  // the music-file page
  QTest::qWait(50);
  const std::pair<const char*, const char*> legends[] = {{"Down the Long and Winding River Road", "Title"},
                                                         {"Folk & Roots", "Artist"},
                                                         {"The Rise and Fall of Ziggy Stardust", "Tracks"},
                                                         {"", "Album"}};
  for (auto [name, key] : legends) {
    SCOPED_TRACE(std::string(name) + " " + key);
    dlg_->SetShowingText(name, key);
    std::vector<CutText> cut = FindCutTexts(dlg_.get());
    std::erase_if(cut, [](const CutText& c) { return c.id != 1249; });
    EXPECT_TRUE(cut.empty()) << DescribeCutTexts(cut);
  }
}

TEST_F(TextFit, NoTextOfTheMainWindowsPagesIsCut) {
  ShowMainWindow();
  if (HasFatalFailure()) return;
  // The page buttons: AM, FM, CD, music files, web radio.
  for (UINT page : {1152u, 1155u, 1153u, 1156u, 1158u}) {
    SCOPED_TRACE(page);
    dlg_->SendMessage(WM_COMMAND, page, 0);
    QTest::qWait(50);
    const std::vector<CutText> cut = FindCutTexts(dlg_.get());
    EXPECT_TRUE(cut.empty()) << "page " << page << " cuts:\n" << DescribeCutTexts(cut);
  }
  // The display's lines with the longest of the program's own texts each shows, as the label
  // draws them (one line, a space in front), readable on the dark panel.
  const struct {
    UINT id;
    std::vector<std::string> texts;
  } lines[] = {
      {1294, {"Accessing disc. Please wait.", "CD error: can't play track", "Data disc in drive"}},
      {1352, {"Please Wait, Loading Station", "Please Wait, Loading Backup", "Error: Can't find station"}},
      {1311, {"--:-- ", "1:00:00"}},
      {1349, {"/ 1:00:00"}},
      {1321, {"Shuffle Repeat", "Repeat Track", "Stereo"}},
      {1348, {"Stopped", "Playing", "59:59/59:59", "1:00:00 Live"}},
      {1336, {"Stereo VAR 320 kbps", "Playing 999.9kbps", "Buffering 100%", "Contacting"}},
      {1337, {"Recording Status", "CD Recording 99/99: 100%"}},
      {1350, {"1234/1234"}},
  };
  const QColor panel = dlg_->GetWidget()->grab().toImage().pixelColor(75, 60);  // between the logo and the lines
  for (const auto& line : lines) {
    CSkinStatic* label = dlg_->Label(line.id);
    ASSERT_NE(label, nullptr) << line.id;
    const QFontMetrics m(label->GetFont()->font());
    CRect r;
    label->GetClientRect(&r);
    for (const std::string& text : line.texts) {
      EXPECT_LE(m.horizontalAdvance(QString::fromStdString(" " + text)), r.Width()) << line.id << " '" << text << "'";
      EXPECT_LE(m.height(), r.Height()) << line.id << " '" << text << "'";
    }
    EXPECT_GE(Contrast(ToQColor(label->m_textColor), panel), 4.5) << line.id;
  }
  // Drawn: a line and the volume display show light text on the panel.
  dlg_->SetLabelText(1337, "Recording Status");
  QTest::qWait(50);
  const QImage window = dlg_->GetWidget()->grab().toImage();
  for (UINT id : {1337u, 1358u}) {
    const QImage drawn = window.copy(dlg_->GetDlgItem(static_cast<int>(id))->GetWidget()->geometry());
    double best = 1;
    for (int y = 0; y < drawn.height(); ++y)
      for (int x = 0; x < drawn.width(); ++x) best = std::max(best, Contrast(drawn.pixelColor(x, y), panel));
    EXPECT_GE(best, 4.5) << id << ": the display's text is not readable on its panel";
  }
  dlg_->DestroyWindow();
}
