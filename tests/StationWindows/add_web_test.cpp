// The web-station wizard and editor with recent streams from the registry store.
#include <QTest>

#include "Halvio/StationWindows/AddWebWindows.h"
#include "Halvio/Library/LookupColumns.h"
#include "StationWindowsFixture.h"
#include "RegUtil.h"

using namespace dialogs_test;
using namespace stationwindows_test;

namespace {

// Clicks near the widget's top left corner, not at the centre that QTest takes when no position is
// given.
void Click(CWnd& button) { QTest::mouseClick(button.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10)); }

class AddWebTest : public StationWindowsTest {
 protected:
  // The environment variable is set ahead of the first registry call and removed again in
  // TearDown, since the environment outlives a single test.
  void SetUp() override {
    StationWindowsTest::SetUp();
    setenv("HALVIO_CONFIG_DIR", (root + "/config").c_str(), 1);
    // Each entry is meant as "name|address". "Talk|" has an empty address and is still listed,
    // while "no bar here" has no separator and is dropped, so four entries give a list of three.
    const char* clips[] = {"Jazz FM|http://jazz.example/live", "Talk|", "no bar here", "Rock|http://rock.example/"};
    int n = 1;
    for (const char* c : clips) {
      // The keys are numbered from 1, so "Rock" lands in MostRecentClips4. The highest number
      // counts as the newest stream.
      std::string key = "Software\\CLASSES\\Software\\RealNetworks\\RealPlayer\\6.0\\Preferences\\MostRecentClips" +
                        std::to_string(n++);
      ASSERT_EQ(S_OK, RegCreateKeyPath(HKEY_LOCAL_MACHINE, key.c_str()));
      RegWriteString(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, c);
    }
    RegisterLookupColumnTypes();
    web.Open(root.c_str());
    auto* known = new CWebStationRecord;
    known->name = "Known";
    known->url = "http://known.example/Stream";
    web.AddRecord(known, 0);
    lists->SetWebTable(&web);
  }
  void TearDown() override {
    // The lists hold the address of a member of this fixture. It has to be taken back before the
    // base TearDown, which resets `lists` and would leave this call a null pointer.
    lists->SetWebTable(nullptr);
    unsetenv("HALVIO_CONFIG_DIR");
    StationWindowsTest::TearDown();
  }
  CRecordTable<CWebStationRecord> web{"WebTable"};
};

TEST_F(AddWebTest, WizardStepsThroughItsPagesAndRefusesAnEmptyName) {
  CAddWeb wizard;
  QObject guard;
  AnswerMessageBoxes(guard);
  int result = RunModal<CAddWeb>(wizard, [&](CAddWeb& w) {
    EXPECT_EQ(0, w.PageIndex());
    EXPECT_FALSE(w.m_back.IsWindowVisible());
    EXPECT_EQ("&Next >", w.m_next.GetWindowText());
    Screenshot(w, "CAddWeb-1");
    Click(w.m_next);
    EXPECT_EQ(1, w.PageIndex());
    EXPECT_TRUE(w.m_back.IsWindowVisible());
    Screenshot(w, "CAddWeb-2");
    Click(w.m_next);
    EXPECT_EQ(2, w.PageIndex());
    EXPECT_EQ("&Finish", w.m_next.GetWindowText());
    // Page indexes count from 0, so this is the third page. The pointer is used again after Back
    // and Next, so the page object has to survive a change of page.
    CAddWebPage* page = w.Page(2);
    // Most recent last in the store: the list runs from the last entry; no '|' is skipped.
    auto* urls = static_cast<CComboBox*>(page->GetDlgItem(1012));
    ASSERT_EQ(3, urls->GetCount());
    // Index 0 is clip 4, index 1 is clip 2 with its empty address, and index 2 is clip 1.
    EXPECT_EQ("http://rock.example/", urls->GetLBText(0));
    EXPECT_EQ("", urls->GetLBText(1));
    EXPECT_EQ("http://jazz.example/live", urls->GetLBText(2));
    EXPECT_EQ("Rock", page->GetDlgItemText(1362));
    Screenshot(w, "CAddWeb-3");
    // Back never refuses; Finish with an empty name stays on page 3.
    Click(w.m_back);
    EXPECT_EQ(1, w.PageIndex());
    Click(w.m_next);
    page->SetDlgItemText(1362, "");
    Click(w.m_next);
    EXPECT_EQ(2, w.PageIndex());
    // `boxes` has collected since the wizard opened, so comparing the whole vector also shows that
    // none of the earlier clicks, Back included, raised a message.
    EXPECT_EQ(std::vector<std::string>{"You must provide a station name and an audio URL."}, boxes);
    // A known address, case apart, is refused when adding.
    boxes.clear();
    QTest::keyClicks(page->GetDlgItem(1362)->GetWidget(), "Mine");
    urls->SetWindowText("HTTP://KNOWN.example/stream");
    Click(w.m_next);
    EXPECT_EQ(std::vector<std::string>{"The URL HTTP://KNOWN.example/stream is the same as an existing table entry. "
                                       "Enter a different URL."},
              boxes);
    urls->SetWindowText("http://new.example/");
    Click(w.m_next);
  });
  EXPECT_EQ(IDOK, result);
  EXPECT_EQ("Mine", wizard.m_fields.name);
  EXPECT_EQ("http://new.example/", wizard.m_fields.url);
}

// Runs the same fields through both modes. The address matches the "Known" record but for its
// case: adding refuses it with one message, editing takes it without any.
TEST_F(AddWebTest, EditorAcceptsAnotherStationsAddressInEditModeOnly) {
  for (BOOL edit : {FALSE, TRUE}) {
    SCOPED_TRACE(edit ? "edit" : "add");
    // The vector belongs to the fixture and would otherwise carry the first pass's message into
    // the second pass's count.
    boxes.clear();
    CAddWebStation dlg(edit);
    dlg.m_fields.name = "Mine";
    dlg.m_fields.url = "http://Known.example/stream";
    dlg.m_fields.category = "Jazz";
    // Declared inside the loop so that the repeating timer that answers message boxes ends with
    // its own pass.
    QObject guard;
    AnswerMessageBoxes(guard);
    int result = RunModal<CAddWebStation>(dlg, [&](CAddWebStation& d) {
      EXPECT_EQ(edit ? "Edit Web Station" : "Add Web Station", d.GetWindowText());
      // The name box takes the newest stream's name only when adding.
      EXPECT_EQ(edit ? "Mine" : "Rock", d.GetDlgItemText(1362));
      EXPECT_EQ("Jazz", d.GetDlgItem(1029)->GetWindowText());
      Screenshot(d, edit ? "CAddWebStation-edit" : "CAddWebStation");
      Click(d.m_ok);
      // A refused OK leaves the editor open, so the test ends it with IDCANCEL. In edit mode OK
      // has already set the end code and this is skipped, which is how `result` tells the two
      // modes apart.
      if (!d.GetEndCode()) d.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(edit ? IDOK : IDCANCEL, result);
    EXPECT_EQ(edit ? 0u : 1u, boxes.size());
  }
}

}  // namespace
