// The main window's frame in this process: the caption shows whether the window is active (as
// activation really moves between windows), a tip does not outlive the switch, the controls
// take the skin's colours, and the application's brushes are the skin's patterns.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <filesystem>
#include <set>

#include "Halvio/Controls/TipWnd.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "ShellFixture.h"
#include "platform/ui/Resources.h"

namespace fs = std::filesystem;

namespace {

std::string ScreenshotDir() {
  const std::string dir = QCoreApplication::applicationDirPath().toStdString() + "/screenshots";
  fs::create_directories(dir);
  return dir;
}

// The colours of an image, as 0xRRGGBB.
std::set<QRgb> Colours(const QImage& image) {
  std::set<QRgb> out;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) out.insert(image.pixel(x, y) & 0xFFFFFF);
  return out;
}

class MainFrame : public shell_test::MainWindowTest {
 protected:
  // Whether the caption bar, as the window paints it, shows the skin bitmap `id`: the bar's
  // pixels right of its title, where nothing is drawn over the bitmap, match it.
  bool CaptionShows(UINT id) {
    QImage want;
    if (!LoadBitmapResource(id, want)) return false;
    const QImage bar = dlg_->GetDlgItem(1299)->GetWidget()->grab().toImage();
    if (bar.size() != want.size()) return false;
    for (int y = 0; y < bar.height(); ++y)
      for (int x = bar.width() / 2; x < bar.width(); ++x)
        if ((bar.pixel(x, y) & 0xFFFFFF) != (want.pixel(x, y) & 0xFFFFFF)) return false;
    return true;
  }
  ::testing::AssertionResult WaitFor(const std::function<bool()>& done, const std::string& what) {
    for (int i = 0; i < 200; ++i) {
      QApplication::processEvents();
      if (done()) return ::testing::AssertionSuccess();
      QTest::qWait(10);
    }
    return ::testing::AssertionFailure() << what << " did not happen within 2 s";
  }
  void Shot(const std::string& name) {
    QApplication::processEvents();
    dlg_->GetWidget()->grab().save(QString::fromStdString(ScreenshotDir() + "/" + name + ".png"));
  }
};

TEST_F(MainFrame, TheCaptionShowsWhetherTheWindowIsActiveAndATipGoesWithTheSwitch) {
  CControlTestDlg& dlg = Open();
  QApplication::setActiveWindow(dlg.GetWidget());
  ASSERT_TRUE(WaitFor([&] { return CaptionShows(336); }, "the active caption (336)"));
  Shot("main_frame_active");

  // A tip is up when another window of the program takes the activation.
  dlg.m_cursor = POINT{20, 30};
  for (CWnd* w = dlg.GetWindow(GW_CHILD); w && !dlg.m_tip; w = w->GetWindow(GW_HWNDNEXT))
    if (w->IsWindowVisible()) dlg.ShowToolTip(w->GetDlgCtrlID(), w);
  ASSERT_NE(dlg.m_tip, nullptr);
  QWidget other;
  other.resize(200, 100);
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  QApplication::setActiveWindow(&other);
  EXPECT_TRUE(WaitFor([&] { return CaptionShows(337); }, "the inactive caption (337)"));
  EXPECT_TRUE(WaitFor([&] { return dlg.m_tip == nullptr; }, "closing the tip"));
  Shot("main_frame_inactive");

  // Back to the window: the active caption again.
  QApplication::setActiveWindow(dlg.GetWidget());
  EXPECT_TRUE(WaitFor([&] { return CaptionShows(336); }, "the active caption (336) after coming back"));
}

// Edits and message boxes get the text background, scroll bars and statics the skin's blue;
// other controls keep what the window layer gives them.
TEST_F(MainFrame, EditsGetTheTextBackgroundScrollBarsAndStaticsTheSkin) {
  CControlTestDlg& dlg = Open();
  auto& app = theApp();
  struct Case {
    UINT msg;
    CBrush* brush;  // null: not one of the application's brushes
    COLORREF back;
  };
  const Case cases[] = {{WM_CTLCOLOREDIT, &app.m_editBrush, RGB(255, 251, 240)},
                        {WM_CTLCOLORMSGBOX, &app.m_editBrush, RGB(255, 251, 240)},
                        {WM_CTLCOLORSCROLLBAR, &app.m_dialogBrush, RGB(166, 202, 240)},
                        {WM_CTLCOLORSTATIC, &app.m_dialogBrush, RGB(166, 202, 240)},
                        {WM_CTLCOLORLISTBOX, nullptr, 0},
                        {WM_CTLCOLORBTN, nullptr, 0},
                        {WM_CTLCOLORDLG, nullptr, 0}};
  CWnd* edit = dlg.GetDlgItem(1301);
  ASSERT_NE(edit, nullptr);
  for (const Case& c : cases) {
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SetBkColor(0x123456);
    dc.SetTextColor(0x654321);
    auto* got = reinterpret_cast<CBrush*>(dlg.SendMessage(c.msg, reinterpret_cast<WPARAM>(&dc), reinterpret_cast<LPARAM>(edit->m_hWnd)));
    if (c.brush) {
      EXPECT_EQ(got, c.brush) << std::hex << c.msg;
      EXPECT_EQ(dc.GetBkColor(), c.back) << std::hex << c.msg;
      EXPECT_EQ(dc.GetTextColor(), RGB(0, 0, 0)) << std::hex << c.msg;
    } else {
      for (CBrush* own : {&app.m_editBrush, &app.m_dialogBrush, &app.m_controlBrush, &app.m_panelBrush})
        EXPECT_NE(got, own) << std::hex << c.msg;
      EXPECT_EQ(dc.GetTextColor(), 0x654321u) << std::hex << c.msg;
    }
  }
  // An album field of the window is painted with the text background's pattern.
  dlg.SetCDPage(TRUE);
  QApplication::processEvents();
  // The colours are asked for as the field paints; the next paint shows them.
  edit->GetWidget()->grab();
  const QImage field = edit->GetWidget()->grab().toImage();
  const QBrush& brush = app.m_editBrush.brush();
  const std::set<QRgb> want = brush.style() == Qt::TexturePattern ? Colours(brush.textureImage())
                                                                   : std::set<QRgb>{brush.color().rgb() & 0xFFFFFF};
  const std::set<QRgb> inField = Colours(field.copy(3, 3, field.width() - 6, field.height() - 6));
  for (QRgb c : want) EXPECT_TRUE(inField.count(c)) << "the field lacks the text background's colour " << std::hex << c;
  Shot("main_frame_cd_fields");
}

// The brushes are the skin's fill patterns: a fill repeats the bitmap's tile from the corner,
// and every pixel of it stays near the colour that text is drawn on over it.
TEST_F(MainFrame, TheApplicationsBrushesAreTheSkinsPatterns) {
  auto& app = theApp();
  struct Case {
    CBrush* brush;
    UINT id;
    QRgb colour;
  };
  const Case cases[] = {{&app.m_editBrush, 488, 0xFFFBF0},
                        {&app.m_controlBrush, 490, 0xA6CAF0},
                        {&app.m_dialogBrush, 300, 0xA6CAF0},
                        {&app.m_panelBrush, 315, 0x006699}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    QImage tile;
    ASSERT_TRUE(LoadBitmapResource(c.id, tile));
    ASSERT_EQ(c.brush->brush().style(), Qt::TexturePattern);
    EXPECT_GT(Colours(tile).size(), 1u) << "a plain colour, not a pattern";
    EXPECT_EQ(tile.pixel(0, 0) & 0xFFFFFF, c.colour);
    for (QRgb p : Colours(tile))
      EXPECT_LE(std::abs(qRed(p) - qRed(c.colour)) + std::abs(qGreen(p) - qGreen(c.colour)) + std::abs(qBlue(p) - qBlue(c.colour)), 24)
          << std::hex << p;
    CBitmap area;
    area.CreateBitmap(37, 29);
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(&area);
    dc.FillRect(CRect(0, 0, 37, 29), c.brush);
    dc.End();
    const QImage filled = area.image();
    int wrong = 0;
    for (int y = 0; y < filled.height(); ++y)
      for (int x = 0; x < filled.width(); ++x)
        wrong += (filled.pixel(x, y) & 0xFFFFFF) != (tile.pixel(x % tile.width(), y % tile.height()) & 0xFFFFFF);
    EXPECT_EQ(wrong, 0);
  }
  // The tooltip brush stays plain.
  EXPECT_EQ(app.m_tipBrush.brush().style(), Qt::SolidPattern);
}

// Eleven Arial fonts, the height in pixels the negative of points * 96 / 72 to the nearest.
TEST_F(MainFrame, TheElevenFontsHaveTheirSizesAndWeights) {
  auto& app = theApp();
  struct Case {
    CFont* font;
    int height, weight;
  };
  const Case cases[] = {{&app.m_smallFont, -11, FW_NORMAL},     {&app.m_mediumFont, -15, FW_NORMAL},
                        {&app.m_largeBoldFont, -17, FW_BOLD},   {&app.m_largeBoldFont2, -17, FW_BOLD},
                        {&app.m_titleFont, -17, FW_BOLD},       {&app.m_smallBoldFont, -11, FW_BOLD},
                        {&app.m_mainListFont, -11, FW_NORMAL},  {&app.m_gridFont, -11, FW_NORMAL},
                        {&app.m_tipFont, -11, FW_NORMAL},       {&app.m_listFont, -11, FW_NORMAL},
                        {&app.m_captionFont, -13, FW_BOLD}};
  for (const Case& c : cases) {
    LOGFONT lf;
    ASSERT_TRUE(c.font->GetLogFont(&lf));
    EXPECT_EQ(lf.lfHeight, c.height) << &c - cases;
    EXPECT_EQ(lf.lfWeight, c.weight) << &c - cases;
    EXPECT_EQ(lf.lfFaceName, "Arial") << &c - cases;
    EXPECT_EQ(lf.lfItalic, 0) << &c - cases;
  }
}

}  // namespace
