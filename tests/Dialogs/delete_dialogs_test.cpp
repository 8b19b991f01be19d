// The delete questions and the deletion progress window.
#include "Fixture.h"
#include "Halvio/Dialogs/DeleteDialogs.h"

using namespace dialogs_test;

namespace {

class DeleteDialogsTest : public DialogFixture {
 protected:
  static void Click(CWnd& w) { QTest::mouseClick(w.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5)); }
};

}  // namespace

TEST_F(DeleteDialogsTest, OneItemOffersDeleteSeveralOfferDeleteItemAndDeleteAll) {
  struct Case {
    BOOL multiple;
    int press;  // control clicked
    int want;
    const char* okText;
  };
  // The end code is the id of the button pressed, so press and want agree. With several items the
  // OK button reads Delete Item and a further button for all of them appears.
  for (const Case& c : {Case{FALSE, IDOK, IDOK, "Delete"}, Case{TRUE, IDOK, IDOK, "Delete Item"},
                        Case{TRUE, kDeleteAll, kDeleteAll, "Delete Item"}, Case{TRUE, IDCANCEL, IDCANCEL, "Delete Item"}}) {
    // Names the case in the message of any check that fails inside the loop.
    SCOPED_TRACE(std::to_string(c.multiple) + " " + std::to_string(c.press));
    CDeleteItems dlg("Album: Blue Train", c.multiple, TRUE);
    const int r = RunModal<CDeleteItems>(dlg, [&](CDeleteItems& d) {
      EXPECT_EQ(d.GetWindowText(), "Delete Items");
      EXPECT_EQ(d.GetDlgItemText(1314), "Album: Blue Train");
      EXPECT_EQ(d.m_ok.GetWindowText(), c.okText);
      EXPECT_EQ(d.m_deleteAll.IsWindowVisible(), c.multiple);
      EXPECT_TRUE(d.GetDlgItem(1082)->IsWindowVisible());
      // The IDOK cases cover both layouts once each, so every picture is taken a single time.
      if (c.press == IDOK) Screenshot(d, c.multiple ? "delete_items_several" : "delete_items_one");
      Click(*d.GetDlgItem(c.press));
    });
    EXPECT_EQ(r, c.want);
  }
}

TEST_F(DeleteDialogsTest, DeleteOptionIsRememberedAlsoWithTheOptionsHidden) {
  // Chosen: finder and disk.
  {
    // The profile is what links the three blocks: each dialog is a new object and can know the
    // earlier choice just from there.
    CDeleteItems dlg("Track: So What", FALSE, TRUE);
    RunModal<CDeleteItems>(dlg, [&](CDeleteItems& d) {
      EXPECT_EQ(d.IsDlgButtonChecked(1082), 1u);  // the default
      Click(*d.GetDlgItem(1083));
      Click(d.m_ok);
    });
    // Button 1083 stands for option 1; 1082 is the one checked when nothing has been stored yet.
    EXPECT_EQ(dlg.m_deleteOption, 1);
    EXPECT_EQ(Profile("General", "DeleteOption"), "1");
  }
  // Hidden options: the stored choice stands and is written back unchanged.
  {
    CDeleteItems dlg("Track: So What", TRUE, FALSE);
    const int r = RunModal<CDeleteItems>(dlg, [&](CDeleteItems& d) {
      EXPECT_FALSE(d.GetDlgItem(1082)->IsWindowVisible());
      EXPECT_FALSE(d.GetDlgItem(1083)->IsWindowVisible());
      Click(d.m_deleteAll);
    });
    EXPECT_EQ(r, kDeleteAll);
    EXPECT_EQ(dlg.m_deleteOption, 1);
    EXPECT_EQ(Profile("General", "DeleteOption"), "1");
  }
  // Preselected next time; Cancel writes nothing.
  {
    CDeleteItems dlg("Track: So What", FALSE, TRUE);
    RunModal<CDeleteItems>(dlg, [&](CDeleteItems& d) {
      EXPECT_EQ(d.IsDlgButtonChecked(1083), 1u);
      // The choice is changed before Escape on purpose: with 1083 left checked, a write on Cancel
      // would store the same 1 and go unnoticed.
      Click(*d.GetDlgItem(1082));
      // The click may have moved the focus to a button inside the dialog, so the key goes to
      // whichever widget holds it.
      QTest::keyClick(KeyTarget(d), Qt::Key_Escape);
    });
    EXPECT_EQ(Profile("General", "DeleteOption"), "1");
  }
}

TEST_F(DeleteDialogsTest, ProtectedFileQuestionAndYesToAll) {
  struct Case {
    BOOL allowAll;
    int press;  // 0: Esc
    int want;
    std::uint32_t flagsAfter;
  };
  // Yes to all ends with IDOK like a plain yes; the difference lies in the flags, where bit 2 is
  // added: 1 becomes 3. Every other answer leaves them at 1.
  for (const Case& c : {Case{TRUE, kDeleteAll, IDOK, 3u}, Case{TRUE, IDOK, IDOK, 1u}, Case{FALSE, IDOK, IDOK, 1u},
                        Case{TRUE, 0, IDCANCEL, 1u}, Case{TRUE, IDCANCEL, IDCANCEL, 1u}}) {
    SCOPED_TRACE(std::to_string(c.allowAll) + " " + std::to_string(c.press));
    // The dialog reports through this pointer, so the variable has to outlive it.
    std::uint32_t flags = 1;
    CAskForDelete dlg("/music/a.mp3", "File Delete Warning", "read-only", "delete", c.allowAll, &flags);
    const int r = RunModal<CAskForDelete>(dlg, [&](CAskForDelete& d) {
      EXPECT_EQ(d.GetWindowText(), "File Delete Warning");
      EXPECT_EQ(d.GetDlgItemText(3333), "/music/a.mp3");
      // The words read-only and delete given to the constructor are set into this sentence.
      EXPECT_EQ(d.GetDlgItemText(3334), "is read-only. Are you sure you want to delete it?");
      // Where yes to all is not allowed the button is greyed, not hidden.
      EXPECT_EQ(d.m_yesToAll.IsWindowEnabled(), c.allowAll);
      if (c.press == kDeleteAll) Screenshot(d, "ask_for_delete");
      if (c.press) Click(*d.GetDlgItem(c.press));
      else QTest::keyClick(KeyTarget(d), Qt::Key_Escape);
    });
    EXPECT_EQ(r, c.want);
    EXPECT_EQ(flags, c.flagsAfter);
  }
}

TEST_F(DeleteDialogsTest, ProgressWindowExistsAtOnceAndCancelKeepsItOpen) {
  // The constructor already creates and shows the window, so no modal run is needed and the test
  // drives it directly.
  CDeleteProgress progress(40);
  ASSERT_NE(progress.m_hWnd, nullptr);
  EXPECT_EQ(progress.GetWindowText(), "Deleting from Music Finder");
  EXPECT_TRUE(progress.IsWindowVisible());
  progress.SetText("Deleting 'Blue Train'");
  EXPECT_EQ(progress.GetDlgItemText(1318), "Deleting 'Blue Train'");
  // SetPos returns the position it took, which is how the clamping of 99 to 40 can be seen.
  EXPECT_EQ(progress.SetPos(10), 10);
  EXPECT_EQ(progress.SetPos(99), 40);  // clamped to the item count
  Screenshot(progress, "delete_progress");
  Click(progress.m_cancel);
  Pump();
  // Cancel just sets a flag. The window stays up until DestroyWindow is called, so code that
  // deletes in a loop can still use it after a click.
  EXPECT_EQ(progress.m_cancelled, 1);
  EXPECT_TRUE(progress.IsWindowVisible());
  // Cleared so that the next check proves Escape sets it too.
  progress.m_cancelled = 0;
  QTest::keyClick(KeyTarget(progress), Qt::Key_Escape);
  Pump();
  EXPECT_EQ(progress.m_cancelled, 1);
  progress.GetWidget()->close();  // the close box too
  Pump();
  EXPECT_TRUE(progress.IsWindowVisible());
  progress.DestroyWindow();
  EXPECT_EQ(progress.m_hWnd, nullptr);

  // More items than the bar has steps: it moves in proportion and is full at the end.
  CDeleteProgress many(40000);
  // The bar has 32767 steps: 20000 of 40000 items give 16383.5, cut to 16383, and 39999 give
  // 32766, so the bar is not full before the last item. SetPos still returns items, not steps.
  for (auto [items, bar] : {std::pair{0, 0}, {20000, 16383}, {39999, 32766}, {40000, 32767}, {50000, 32767}}) {
    EXPECT_EQ(many.SetPos(items), std::min(items, 40000));
    EXPECT_EQ(many.m_progress.m_pos, bar) << items;
  }
  many.DestroyWindow();
}
