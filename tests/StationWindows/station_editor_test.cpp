// The AM/FM station editor through the real dialog in every tuner region, and the deletion
// question.
#include <QTest>

#include <memory>

#include "Halvio/Dialogs/DialogKit.h"
#include "Halvio/Stations/StationEdit.h"
#include "StationWindowsFixture.h"
#include "tests/support/CommaLocale.h"

using namespace dialogs_test;
using namespace stationwindows_test;

namespace {

// Drives the add/edit station dialog and the deletion question as a user would, with typed keys
// and mouse clicks inside a real modal run. Enter sets the tuner region, fills in the boxes,
// presses OK and turns the outcome into one number, while message box texts collect in boxes and
// the frequencies looked up as duplicates collect in asked. The table test feeds Enter one row per
// rule, and the other tests open the dialogs directly to look at what they show and what they
// leave in their members. The comma-locale runs repeat the number handling where the system's
// decimal sign is not a point.
class StationEditorTest : public StationWindowsTest {
 protected:
  // Types the frequency and the name, presses OK; the dialog's end code, or 0 when it stayed
  // open (closed by the test afterwards).
  int Enter(int region, bool fm, bool edit, const char* frequency, const char* name, CAddRadioStation* keep = nullptr) {
    owner.region = region;
    boxes.clear();
    // The lookup stands for a table whose sole entry is 101.5 MHz, so every other legal frequency
    // passes the duplicate check.
    CAddRadioStation local(edit, fm, [this](int khz) {
      asked.push_back(khz);
      return khz == 101500;
    });
    CAddRadioStation& dlg = keep ? *keep : local;
    bool stayed = false;
    QObject guard;
    // Set up before the run, because a refusal shows its message box while the click on OK is
    // still being handled.
    AnswerMessageBoxes(guard);
    int result = RunModal<CAddRadioStation>(dlg, [&](CAddRadioStation& d) {
      QWidget* f = d.GetDlgItem(1132)->GetWidget();
      // In edit mode the frequency box is disabled and keeps the value the dialog was given.
      if (d.GetDlgItem(1132)->IsWindowEnabled()) {
        // Key clicks add to what the box already holds, so it is emptied first.
        d.SetDlgItemText(1132, "");
        QTest::keyClicks(f, frequency);
      }
      d.SetDlgItemText(1362, "");
      QTest::keyClicks(d.GetDlgItem(1362)->GetWidget(), name);
      QTest::mouseClick(d.m_okButton.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
      // No end code after the click means that OK was refused. The dialog must then be ended here,
      // or the modal run would not return.
      if (!d.GetEndCode()) {
        stayed = true;
        d.EndDialog(IDCANCEL);
      }
    });
    // A refused dialog was ended with IDCANCEL by the test itself, so 0 keeps that apart from a
    // real end code.
    return stayed ? 0 : result;
  }
  // Enter clears boxes but not this list, so a test that checks it empties it first.
  std::vector<int> asked;
};

TEST_F(StationEditorTest, EveryRegionsCasesGiveTheirTextOrOk) {
  // Rows probe both limits and the step between them. In region 2 AM, 1611 is 9 x 179 and passes,
  // while 1620 is 9 x 180 but lies above the range; in region 3 FM, 76.05 is in range but off the
  // 0.1 step. The words nan and inf are there because common number parsers accept them.
  struct Case {
    int region;
    bool fm;
    const char* value;
    const char* refusal;  // nullptr: IDOK; "": stays open without a text
  } cases[] = {
      {1, true, "87.7", nullptr},
      {1, true, "107.9", nullptr},
      {1, true, "87.8", "The FM frequency may only be between 87.7 and 107.9 and must be an odd fraction."},
      {1, true, "87.75", "The FM frequency may only be between 87.7 and 107.9 and must be an odd fraction."},
      {1, true, "108.1", "The FM frequency may only be between 87.7 and 107.9 and must be an odd fraction."},
      {2, true, "87.55", nullptr},
      {2, true, "87.45", "The FM frequency may only be between 87.50 and 108.00."},
      {2, false, "1611", nullptr},
      {2, false, "522", nullptr},
      {2, false, "1620", "The AM frequency may only be between 522 and 1611 and must be a multiple of 9"},
      {3, true, "76.1", nullptr},
      {3, true, "76.05",
       "The FM frequency is not an allowed fraction, and may only be between 76.0 and 90.0 in 0.1 steps."},
      {3, false, "531", nullptr},
      {3, false, "1629", nullptr},
      {3, false, "530", "The AM frequency may only be between 531 and 1629 and must be a multiple of 9"},
      {1, false, "999.5", "AM frequencies may not have fractional parts."},
      {2, false, "999.5", "AM frequencies may not have fractional parts."},
      {3, false, "999.5", "AM frequencies may not have fractional parts."},
      {0, false, "7", nullptr},
      {0, true, "87.72", ""},
      {1, true, "101.5", "The frequency 101.5 is the same as an existing table entry. Enter a different frequency."},
      {0, true, "nan", "Please enter a number."},
      {0, false, "inf", "Please enter a number."},
      {0, true, "-inf", "Please enter a number."},
      {0, true, "101,1", "Please enter a number."},
      {1, true, " 101.1 ", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.region) + (c.fm ? " FM " : " AM ") + c.value);
    int result = Enter(c.region, c.fm, false, c.value, "Jazz FM");
    // An empty refusal text is still a refusal, so the pointer decides the expected code and the
    // next line decides whether a message is due.
    EXPECT_EQ(c.refusal ? 0 : IDOK, result);
    if (c.refusal && *c.refusal) EXPECT_EQ(std::vector<std::string>{c.refusal}, boxes);
    else EXPECT_TRUE(boxes.empty());
  }
  // Neither a name nor a call sign.
  EXPECT_EQ(0, Enter(1, true, false, "101.1", ""));
  EXPECT_EQ(std::vector<std::string>{"You must provide either a station name or a call sign."}, boxes);
  // 101.1 is looked up as 101100 kHz.
  asked.clear();
  // The double 101.1 has to become exactly 101100, since a value cut to 101099 would miss an
  // existing entry.
  EXPECT_EQ(IDOK, Enter(1, true, false, "101.1", "Jazz FM"));
  EXPECT_EQ(std::vector<int>{101100}, asked);
}

// Frequencies are shown and read with a point under a comma-decimal locale too.
TEST_F(StationEditorTest, APointFrequencyUnderACommaLocale) {
  testsupport::CommaLocale german(root);
  // Without the locale the test would run with a decimal point anyway and pass without proving
  // anything.
  ASSERT_TRUE(german.Active()) << "the de_DE.UTF-8 locale could not be made";
  asked.clear();
  EXPECT_EQ(IDOK, Enter(1, true, false, "101.1", "Jazz FM"));
  EXPECT_EQ(std::vector<int>{101100}, asked);
  EXPECT_TRUE(boxes.empty());
  // The refusal quotes the frequency, so this also covers the number written into the message.
  EXPECT_EQ(0, Enter(1, true, false, "101.5", "Jazz FM"));
  EXPECT_EQ(std::vector<std::string>{"The frequency 101.5 is the same as an existing table entry. Enter a different frequency."},
            boxes);
  CAddRadioStation edit(TRUE, TRUE, [](int) { return false; });
  edit.m_frequency = 87.55;
  RunModal<CAddRadioStation>(edit, [&](CAddRadioStation& d) {
    EXPECT_EQ("87.55", d.GetDlgItemText(1132));
    d.EndDialog(IDCANCEL);
  });
}

// A floating value is shown as the data exchange writes a double: at most 15 significant digits,
// no trailing zeros, a point in any locale; the fixed form gives the named decimals.
TEST(DialogFloatText, FifteenSignificantDigitsOrFixedDecimals) {
  // 0.1 + 0.2 is 0.30000000000000004 at 17 digits and rounds to 0.3 at 15. 123456789012345 has
  // just 15 digits and stays plain, while 1e20 needs more and takes an exponent.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {94100 * 0.001, "94.1"},  {101500 * 0.001, "101.5"}, {87550 * 0.001, "87.55"}, {1010, "1010"},
      {0, "0"},                  {0.1 + 0.2, "0.3"},        {-2.5, "-2.5"},          {1.0 / 3, "0.333333333333333"},
      {123456789012345.0, "123456789012345"},               {1e20, "1e+20"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, dialogs::FloatText(c.value)) << c.text;
  EXPECT_EQ("94.1", dialogs::FloatText(94100 * 0.001, 1));
  // The fixed form keeps the trailing zero that the general form drops.
  EXPECT_EQ("101.50", dialogs::FloatText(101.5, 2));
  EXPECT_EQ("12", dialogs::FloatText(12.4, 0));
}

// The caller hands an FM station's kHz times 0.001: 94100 kHz is 94.10000000000001 as a double,
// and the box (which takes no keys in edit mode) shows 94.1, under a comma locale too.
TEST_F(StationEditorTest, AnFmStationsMegahertzShowAsTheyAreWritten) {
  for (bool comma : {false, true}) {
    SCOPED_TRACE(comma ? "de_DE" : "C");
    // Held by pointer so that the locale exists in the second pass only and ends with it.
    std::unique_ptr<testsupport::CommaLocale> german;
    if (comma) {
      german = std::make_unique<testsupport::CommaLocale>(root);
      ASSERT_TRUE(german->Active()) << "the de_DE.UTF-8 locale could not be made";
    }
    for (const auto& [kHz, text] : {std::pair{94100, "94.1"}, {107900, "107.9"}, {88300, "88.3"}, {87550, "87.55"}}) {
      CAddRadioStation edit(TRUE, TRUE, [](int) { return false; });
      // The product matters: 94100 / 1000.0 would give the double nearest to 94.1 and leave no
      // stray digits to round away.
      edit.m_frequency = kHz * 0.001;
      edit.m_name = "Jazz FM";
      RunModal<CAddRadioStation>(edit, [&](CAddRadioStation& d) {
        EXPECT_EQ(text, d.GetDlgItemText(1132)) << kHz;
        if (kHz == 94100 && !comma) Screenshot(d, "CAddRadioStation-edit-94.1");
        d.EndDialog(IDCANCEL);
      });
    }
  }
}

TEST_F(StationEditorTest, EditModeKeepsTheFrequencyAndIsNoDuplicate) {
  // This lookup calls every frequency a duplicate, so OK could not succeed if edit mode asked it.
  CAddRadioStation dlg(TRUE, TRUE, [this](int khz) {
    asked.push_back(khz);
    return true;
  });
  dlg.m_frequency = 101.5;
  dlg.m_category = "News";
  int result = RunModal<CAddRadioStation>(dlg, [&](CAddRadioStation& d) {
    EXPECT_EQ(" Edit Radio Station", " " + d.GetWindowText());
    EXPECT_FALSE(d.GetDlgItem(1132)->IsWindowEnabled());
    EXPECT_EQ("101.5", d.GetDlgItemText(1132));
    EXPECT_EQ("News", d.GetDlgItem(1029)->GetWindowText());
    CRect cr;
    d.GetClientRect(&cr);
    EXPECT_EQ(CSize(294, 261 + d.LargeFontCorrection()), cr.Size());
    Screenshot(d, "CAddRadioStation-edit");
    QTest::keyClicks(d.GetDlgItem(1360)->GetWidget(), "KJZZ");
    QTest::mouseClick(d.m_okButton.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  });
  EXPECT_EQ(IDOK, result);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ("KJZZ", dlg.m_stationId);
  // The category was not touched in the dialog and has to come back unchanged.
  EXPECT_EQ("News", dlg.m_category);
  EXPECT_DOUBLE_EQ(101.5, dlg.m_frequency);

  // Both flags FALSE make this an AM station being added; its preset 1010 shows without decimals.
  CAddRadioStation add(FALSE, FALSE, [](int) { return false; });
  add.m_frequency = 1010;
  EXPECT_EQ(IDCANCEL, RunModal<CAddRadioStation>(add, [&](CAddRadioStation& d) {
              EXPECT_EQ("Add Radio Station", d.GetWindowText());
              EXPECT_EQ("1010", d.GetDlgItemText(1132));
              Screenshot(d, "CAddRadioStation");
              QTest::mouseClick(d.m_cancelButton.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
            }));
}

TEST_F(StationEditorTest, DeletionQuestionShowsTheStation) {
  CStationRecord s;
  // Records hold kHz, and the question shows 87550 as 87.55 FM.
  s.frequency = 87550;
  s.text2 = "Jazz";
  for (int answer : {IDOK, IDCANCEL}) {
    CConfirmDeleteStation dlg(StationDeleteText(s), FALSE);
    int result = RunModal<CConfirmDeleteStation>(dlg, [&](CConfirmDeleteStation& d) {
      EXPECT_EQ("87.55 FM - Jazz", d.GetDlgItemText(1346));
      EXPECT_EQ("Delete Station?", d.GetDlgItemText(1287));
      EXPECT_FALSE(d.m_help.IsWindowVisible());
      if (answer == IDOK) Screenshot(d, "CConfirmDeleteStation");
      // Delete has to end the dialog with IDOK and Cancel with IDCANCEL, so the answer picks the
      // button and is also the expected result.
      CVlkButton& b = answer == IDOK ? d.m_delete : d.m_cancel;
      QTest::mouseClick(b.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    });
    EXPECT_EQ(answer, result);
  }
}

}  // namespace
