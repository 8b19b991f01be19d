// The program's message box: every style against every way of answering it, through real
// mouse clicks and keys; and the new-application question.
#include <optional>

#include "Fixture.h"
#include "Halvio/Dialogs/MessageBox.h"
#include "tests/support/CommaLocale.h"

using namespace dialogs_test;

namespace {

// Crosses the message box's styles with the ways a user can answer it and compares each returned
// code with a table. The order of these values is also the column order of that table, so a new
// value needs its column in the same place. Further tests run the box through ShowMessageBox,
// where a WindowAnswer prepared beforehand presses Esc, and check the new-application question
// under two locales.
enum class Answer { Control3, Control1, Control2, Enter, Esc, CloseBox };

const char* Name(Answer a) {
  switch (a) {
    case Answer::Control3: return "control 3";
    case Answer::Control1: return "control 1";
    case Answer::Control2: return "control 2";
    case Answer::Enter: return "Enter";
    case Answer::Esc: return "Esc";
    case Answer::CloseBox: return "close box";
  }
  return "";
}

class MessageBoxTest : public DialogFixture {};

}  // namespace

TEST_F(MessageBoxTest, EveryStyleAnswersEveryWayLikeTheSystemBox) {
  struct Row {
    int style;
    const char* yesText;  // control 1's label, or null when it is hidden
    const char* noText;
    int results[6];  // by Answer; 0: the control is hidden
  };
  // Styles 1 and 4 show two buttons: Enter gives the first one's code, Esc and the close box the
  // second one's. The other rows show a single OK, and there even Esc and the close box return
  // IDOK.
  const Row rows[] = {
      {0, nullptr, nullptr, {IDOK, 0, 0, IDOK, IDOK, IDOK}},
      {1, "OK", "Cancel", {0, IDOK, IDCANCEL, IDOK, IDCANCEL, IDCANCEL}},
      {4, "Yes", "No", {0, IDYES, IDNO, IDYES, IDNO, IDNO}},
      {4 | 0x30, nullptr, nullptr, {IDOK, 0, 0, IDOK, IDOK, IDOK}},  // an icon flag makes it OK-only
      {3, nullptr, nullptr, {IDOK, 0, 0, IDOK, IDOK, IDOK}},
  };
  for (const Row& row : rows) {
    for (Answer a : {Answer::Control3, Answer::Control1, Answer::Control2, Answer::Enter, Answer::Esc, Answer::CloseBox}) {
      const int want = row.results[static_cast<int>(a)];
      SCOPED_TRACE(std::string("style ") + std::to_string(row.style) + ", " + Name(a));
      CMessageBoxDlg dlg("Halvio\u2122", "Save the changes?", row.style);
      const int got = RunModal<CMessageBoxDlg>(dlg, [&](CMessageBoxDlg& d) {
        // The box puts a space before both caption and text. The tests that find the window by its
        // title have to include it.
        EXPECT_EQ(d.GetWindowText(), " Halvio\u2122");
        EXPECT_EQ(d.m_caption, " Halvio\u2122");
        EXPECT_EQ(d.GetDlgItemText(3380), " Save the changes?");
        CRect cr;
        d.GetClientRect(&cr);
        EXPECT_EQ(cr.Size(), CSize(416, 126 + d.LargeFontCorrection()));
        EXPECT_EQ(d.m_okButton.IsWindowVisible(), row.yesText == nullptr);
        EXPECT_EQ(d.m_yesButton.IsWindowVisible(), row.yesText != nullptr);
        EXPECT_EQ(d.m_noButton.IsWindowVisible(), row.yesText != nullptr);
        if (row.yesText) {
          EXPECT_EQ(d.m_yesButton.GetWindowText(), row.yesText);
          EXPECT_EQ(d.m_noButton.GetWindowText(), row.noText);
        }
        if (a == Answer::Control3 && row.style != 3) Screenshot(d, "message_box_style" + std::to_string(row.style));
        QWidget* top = d.GetWidget();
        switch (a) {
          case Answer::Control3:
          case Answer::Control1:
          case Answer::Control2: {
            CVlkButton& b = a == Answer::Control3 ? d.m_okButton : a == Answer::Control1 ? d.m_yesButton : d.m_noButton;
            if (!want) {
              EXPECT_FALSE(b.IsWindowVisible());
              // This answer has no visible button in this style, so the box is ended with a code
              // that none of the rows contains. The comparison after RunModal expects the same -5
              // wherever the table holds 0.
              d.EndDialog(-5);  // nothing to press
              return;
            }
            QTest::mouseClick(b.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
            break;
          }
          case Answer::Enter: QTest::keyClick(KeyTarget(d), Qt::Key_Return); break;
          case Answer::Esc: QTest::keyClick(KeyTarget(d), Qt::Key_Escape); break;
          case Answer::CloseBox: top->close(); break;
        }
      });
      EXPECT_EQ(got, want ? want : -5);
    }
  }
}

TEST_F(MessageBoxTest, ShowMessageBoxRunsTheBoxWithoutAParent) {
  // Set up before the call, because ShowMessageBox does not return until the box has been
  // answered.
  testsupport::WindowAnswer escape(" Halvio\u2122", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
  EXPECT_EQ(ShowMessageBox("Halvio\u2122", "No.", 4, nullptr), IDNO);
}

// A box closed by the press of Esc never sees the release: the next box's first Esc must
// still answer it, not count as the held key repeating.
TEST_F(MessageBoxTest, EscAnswersEachBoxInTurn) {
  for (int box = 1; box <= 3; ++box) {
    SCOPED_TRACE("box " + std::to_string(box));
    // Made anew on each pass, so every box gets an Esc of its own.
    testsupport::WindowAnswer escape(" Halvio\u2122", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }, 5000);
    EXPECT_EQ(ShowMessageBox("Halvio\u2122", "No.", 4, nullptr), IDNO);
  }
}

// The size is shown with a point under a comma-decimal locale too.
TEST_F(MessageBoxTest, NewApplicationShowsTheSizeWithOneDecimal) {
  // Empty for the first two passes, which run in the locale the test started with. Once filled it
  // lasts until the end of the test.
  std::optional<testsupport::CommaLocale> german;
  for (int button : {IDOK, IDCANCEL, -1}) {
    if (button < 0) {
      german.emplace(root);
      ASSERT_TRUE(german->Active()) << "the de_DE.UTF-8 locale could not be made";
      // The -1 only marks the pass under the German locale. It becomes a real button id here,
      // since the code below both clicks by it and compares the result with it.
      button = IDCANCEL;
    }
    // 12.34 is to appear as "12.3MB"; formatting that follows the locale would give "12,3MB" on
    // the last pass.
    CNewAppDialog dlg(12.34);
    const int r = RunModal<CNewAppDialog>(dlg, [&](CNewAppDialog& d) {
      EXPECT_EQ(d.GetWindowText(), "New Application Available");
      EXPECT_EQ(d.GetDlgItemText(3341),
                "A newer version of the application exists. The upgrade is 12.3MB in length. Click Continue to begin the "
                "update. Click Cancel to perform the upgrade at a later time.");
      if (button == IDOK) Screenshot(d, "new_application");
      QTest::mouseClick((button == IDOK ? d.m_continue : d.m_cancel).GetWidget(), Qt::LeftButton, Qt::NoModifier,
                        QPoint(10, 10));
    });
    EXPECT_EQ(r, button);
  }
}
