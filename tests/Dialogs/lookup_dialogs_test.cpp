// The two questions after a CD lookup.
#include <fstream>

#include "Fixture.h"
#include "Halvio/Dialogs/LookupDialogs.h"
#include "platform/ui/Help.h"

using namespace dialogs_test;

namespace {

// Opens each question as a modal dialog, answers it from inside RunModal's callback and compares
// the code it returns. Click sends a real mouse press and release just inside the control, so the
// button's own handling is part of what is tested.
class LookupDialogsTest : public DialogFixture {
 protected:
  static void Click(CWnd& w) { QTest::mouseClick(w.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5)); }
};

}  // namespace

TEST_F(LookupDialogsTest, UnknownDiscAnswersByButtonAndShowsTheNameLiterally) {
  // Negative, so neither can be mistaken for a control id in press.
  enum { kEsc = -1, kClose = -2 };
  struct Case {
    int press;
    int want;
  };
  for (const Case& c : {Case{IDOK, 1}, Case{3335, 3335}, Case{4, 4}, Case{kEsc, 2}, Case{kClose, 2}}) {
    SCOPED_TRACE(c.press);
    // The percent signs and quotes must come out unchanged, which fails if the name is ever used
    // as a format string.
    CDddbUnknownCd dlg("100% \"Live\" %s %n");
    const int r = RunModal<CDddbUnknownCd>(dlg, [&](CDddbUnknownCd& d) {
      EXPECT_EQ(d.GetWindowText(), "No CDDB Info Found");
      EXPECT_EQ(d.GetDlgItemText(3336), "CDDB could not recognize the CD '100% \"Live\" %s %n'.");
      if (c.press == IDOK) Screenshot(d, "lookup_unknown_cd");
      if (c.press == kEsc) QTest::keyClick(KeyTarget(d), Qt::Key_Escape);
      else if (c.press == kClose) d.GetWidget()->close();
      else Click(*d.GetDlgItem(c.press));
    });
    EXPECT_EQ(r, c.want);
  }
}

TEST_F(LookupDialogsTest, OverwriteQuestionHelpStaysOpenOnlyYesIsOne) {
  std::vector<std::string> opened;
  // Collects the addresses instead of opening them, so no browser starts during the test.
  SetDesktopOpener([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  std::filesystem::create_directories(root + "/Help/HLVR_Help");
  std::ofstream(root + "/Help/HLVR_Help/HX_OverwriteCDDB.html") << "<html></html>";
  qputenv("HALVIO_PROGRAM_DIR", QByteArray::fromStdString(root));
  struct Case {
    int press;  // -1 Esc
    int want;
  };
  for (const Case& c : {Case{IDOK, 1}, Case{IDCANCEL, 2}, Case{-1, 2}}) {
    COverwriteCDDB dlg("Kind of Blue\nto\nKind Of Blue (Legacy)");
    const int r = RunModal<COverwriteCDDB>(dlg, [&](COverwriteCDDB& d) {
      EXPECT_EQ(d.GetWindowText(), "Overwrite With New CDDB Info");
      EXPECT_EQ(d.GetDlgItemText(1293), "Kind of Blue\nto\nKind Of Blue (Legacy)");
      Click(d.m_help);
      // Lets queued events run first, so that a close posted by the help button would be noticed
      // by the checks below.
      Pump();
      EXPECT_TRUE(d.IsWindowVisible());
      EXPECT_EQ(d.GetEndCode(), 0);
      if (c.press == IDOK) Screenshot(d, "lookup_overwrite");
      if (c.press < 0) QTest::keyClick(KeyTarget(d), Qt::Key_Escape);
      else Click(*d.GetDlgItem(c.press));
    });
    EXPECT_EQ(r, c.want);
  }
  // The variable and the opener outlive this test, so both are reset before the ASSERT that could
  // leave it early. Three dialogs with one help click each make three addresses.
  qunsetenv("HALVIO_PROGRAM_DIR");
  SetDesktopOpener({});
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_NE(opened[0].find("HX_OverwriteCDDB.html"), std::string::npos) << opened[0];
}
