// No text of the settings sheet or the main window is cut: each control's text measured with
// the font it is drawn with, against the control's rectangle.
#include <QTest>

#include "Halvio/Settings/SettingsDialogs.h"
#include "Halvio/Settings/SetupSheet.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "SettingsFixture.h"
#include "platform/ui/TextFit.h"
#include "tests/Dialogs/Fixture.h"

using namespace settings_test;

namespace {

class TextFit : public SettingsTest {};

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

TEST_F(TextFit, NoTextOfTheMainWindowsPagesIsCut) {
  app_->LoadLibrary();
  app_->SetDialogs(std::make_unique<SettingsDialogs>());
  CControlTestDlg dlg(nullptr);
  ASSERT_TRUE(dlg.Create(108));
  dlg.ShowWindow(SW_SHOW);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.GetWidget()));
  // The page buttons: AM, FM, CD, music files, web radio.
  for (UINT page : {1152u, 1155u, 1153u, 1156u, 1158u}) {
    SCOPED_TRACE(page);
    dlg.SendMessage(WM_COMMAND, page, 0);
    QTest::qWait(50);
    const std::vector<CutText> cut = FindCutTexts(&dlg);
    EXPECT_TRUE(cut.empty()) << "page " << page << " cuts:\n" << DescribeCutTexts(cut);
  }
  dlg.DestroyWindow();
}
