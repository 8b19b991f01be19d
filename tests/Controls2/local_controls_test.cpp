// The check-list box (own check images, colours, items in and out as key/value lists) and the
// owner-painted progress bar.
#include <gtest/gtest.h>

#include <QListWidget>

#include "Halvio/Controls/LocalControls.h"
#include "Host.h"

#pragma push_macro("slots")
#undef slots
#include "Argv.h"
#pragma pop_macro("slots")

using namespace controls2;

namespace {

constexpr UINT kDialog = 9202;
constexpr int kList = 1050, kBar = 1051;

// Opens a host with a plain list box and a plain static, then attaches the control classes to
// them. Tests reach the controls through `list` and `bar` and read their notifications from `dlg`.
class LocalControls : public ::testing::Test {
 protected:
  void SetUp() override {
    DialogTemplate t;
    t.caption = "Local controls";
    t.width = 240;
    t.height = 160;
    t.controls.push_back({kList, "ListBox", WS_CHILD | WS_VISIBLE | WS_BORDER | LBS_NOTIFY, "", CRect(10, 10, 230, 110)});
    t.controls.push_back({kBar, "Static", WS_CHILD | WS_VISIBLE, "", CRect(10, 120, 210, 136)});  // 200 wide
    // The window must exist first, because subclassing looks the controls up in it by id.
    dlg = OpenHost(kDialog, t);
    list = std::make_unique<CLocalCheckListBox>();
    ASSERT_TRUE(list->SubclassDlgItem(kList, dlg.get()));
    ASSERT_TRUE(bar.SubclassDlgItem(kBar, dlg.get()));
  }
  void TearDown() override {
    // The control objects outlive the window, so they are detached before it is destroyed.
    list->UnsubclassWindow();
    bar.UnsubclassWindow();
    dlg->DestroyWindow();
  }
  // The check state travels as a number in the pointer-sized value slot: 0 unchecked, 1 checked, 2
  // indeterminate. Going through intptr_t makes the integer as wide as the pointer.
  static dualargv Items(std::initializer_list<std::pair<const char*, int>> items) {
    dualargv l;
    for (auto& [text, state] : items) l.add(text, reinterpret_cast<void*>(static_cast<std::intptr_t>(state)));
    return l;
  }
  QImage Shot(CWnd& w) { return w.GetWidget()->grab().toImage(); }
  std::unique_ptr<HostDlg> dlg;
  std::unique_ptr<CLocalCheckListBox> list;
  CLocalProgress bar;
};

}  // namespace

TEST_F(LocalControls, ItemsGoInAndComeBackWithTheirChecks) {
  list->SetItems(Items({}));
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_FALSE(list->IsAnyChecked());

  list->SetItems(Items({{"/music/rock", 1}, {"", 0}, {"*.mp3", 2}}));
  EXPECT_EQ(list->GetCurSel(), 0);  // no selection before: the first line
  EXPECT_TRUE(list->IsAnyChecked());
  // The old entry must be gone afterwards: GetItems replaces the contents, giving 3 entries and
  // not 4.
  dualargv out = Items({{"stale", 1}});
  EXPECT_EQ(list->GetItems(out), 3);
  ASSERT_EQ(out.argc(), 3);
  EXPECT_STREQ(out.argv(0), "/music/rock");
  EXPECT_STREQ(out.argv(1), "");
  EXPECT_STREQ(out.argv(2), "*.mp3");
  EXPECT_EQ(reinterpret_cast<std::intptr_t>(out.value(0)), 1);
  EXPECT_EQ(reinterpret_cast<std::intptr_t>(out.value(1)), 0);
  EXPECT_EQ(reinterpret_cast<std::intptr_t>(out.value(2)), 2);

  // The selected line stays selected across a refill; an indeterminate line is not "checked".
  list->SetCurSel(2);
  list->SetItems(Items({{"a", 0}, {"b", 2}, {"c", 0}}));
  EXPECT_EQ(list->GetCurSel(), 2);
  EXPECT_FALSE(list->IsAnyChecked());
}

TEST_F(LocalControls, ClickOnTheCheckBoxOrSpaceTogglesAnEnabledLine) {
  list->SetItems(Items({{"one", 0}, {"two", 1}, {"three", 0}}));
  list->Enable(2, FALSE);
  QListWidget* l = qobject_cast<QListWidget*>(list->GetWidget());
  ASSERT_NE(l, nullptr);
  // Coordinates are the viewport's, taken from the row's own rectangle. The check image starts one
  // pixel in, so x = 5 hits it, while x = 100 is on the text.
  auto click = [&](int row, int x) {
    const QRect r = l->visualItemRect(l->item(row));
    Mouse(l->viewport(), QEvent::MouseButtonPress, QPoint(x, r.center().y()), Qt::LeftButton);
    Mouse(l->viewport(), QEvent::MouseButtonRelease, QPoint(x, r.center().y()), Qt::NoButton);
    Pump();
  };
  click(0, 5);
  EXPECT_EQ(list->GetCheck(0), 1);
  // The host recorded the notification as control id and code; the last entry belongs to this
  // click.
  EXPECT_EQ(dlg->commands.back(), std::make_pair(kList, static_cast<int>(CLBN_CHKCHANGE)));
  click(0, 100);  // on the text: selects only
  EXPECT_EQ(list->GetCheck(0), 1);
  click(2, 5);  // disabled line
  EXPECT_EQ(list->GetCheck(2), 0);
  list->SetCurSel(1);
  // The line started checked, so the space key clears it.
  list->SendMessage(WM_KEYDOWN, VK_SPACE, 0);
  EXPECT_EQ(list->GetCheck(1), 0);
}

TEST_F(LocalControls, LinesAreDrawnWithTheCheckImagesAndSkinColours) {
  list->SetItems(Items({{"checked and selected", 1}, {"plain", 0}, {"disabled and selected", 2}}));
  list->Enable(2, FALSE);
  const int h = list->ItemHeight();
  // Calls DrawItem directly with a hand-filled structure. The selected state comes from the
  // argument, not from the list's real selection, while text, check and enabled state come from
  // the item.
  auto draw = [&](int index, UINT state) {
    CBitmap bmp;
    bmp.CreateBitmap(200, h);
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(&bmp);
    DRAWITEMSTRUCT dis;
    dis.itemID = static_cast<UINT>(index);
    dis.itemState = state;
    dis.hDC = &dc;
    dis.rcItem = CRect(0, 0, 200, h);
    list->DrawItem(&dis);
    dc.End();
    return bmp.image();
  };
  const QImage sel = draw(0, ODS_SELECTED);
  const QImage plain = draw(1, 0);
  const QImage disabled = draw(2, ODS_SELECTED);
  const QColor selBack(0, 102, 153), back(255, 251, 240);
  // The image starts at pixel 1, so column 0 and row 0 show only the background.
  EXPECT_EQ(sel.pixelColor(0, 0), selBack);       // left of the image
  EXPECT_EQ(sel.pixelColor(190, 1), selBack);     // text part
  EXPECT_EQ(plain.pixelColor(190, 1), back);
  EXPECT_EQ(disabled.pixelColor(190, 1), back);   // disabled: normal background even when selected
  EXPECT_EQ(disabled.pixelColor(0, 0), back);
  // The check image for the state sits one pixel in: unchecked, checked and dash differ.
  EXPECT_NE(sel.copy(1, 1, 13, 13), plain.copy(1, 1, 13, 13));
  EXPECT_NE(disabled.copy(1, 1, 13, 13), plain.copy(1, 1, 13, 13));
  // Disabled text is grey.
  bool grey = false;
  // Starts at column 15, past the check image, so a grey pixel found here must come from the text.
  for (int x = 15; x < 200 && !grey; ++x)
    for (int y = 0; y < h; ++y)
      if (disabled.pixelColor(x, y) == QColor(128, 128, 128)) grey = true;
  EXPECT_TRUE(grey);
  ASSERT_TRUE(Shot(*list).save(QString::fromStdString(ScreenshotDir() + "/checklist.png")));
}

TEST_F(LocalControls, ProgressClampsAndFillsItsShare) {
  bar.SetRange(0, 100);
  // SetPos returns the new position after clamping, not the previous one.
  EXPECT_EQ(bar.SetPos(150), 100);
  EXPECT_EQ(bar.SetPos(-5), 0);
  EXPECT_EQ(bar.SetPos(25), 25);
  QImage shot = Shot(bar);
  const QColor panel(0, 102, 153), dialog(166, 202, 240);
  // A quarter of 200 pixels is 50, so columns 0 to 49 are filled and 50 is the first empty one.
  // Row 8 is halfway down the 16-pixel bar.
  EXPECT_EQ(shot.pixelColor(49, 8), panel);
  EXPECT_EQ(shot.pixelColor(50, 8), dialog);
  ASSERT_TRUE(shot.save(QString::fromStdString(ScreenshotDir() + "/progress.png")));

  bar.SetRange(5, 5);  // no division by zero: an empty bar
  // With both limits at 5, any position clamps to 5.
  EXPECT_EQ(bar.SetPos(9), 5);
  shot = Shot(bar);
  EXPECT_EQ(shot.pixelColor(0, 8), dialog);
  EXPECT_EQ(shot.pixelColor(199, 8), dialog);

  // The share is measured from the lower limit: (10 + 10) / 20 is the full width, so even the last
  // column, 199, is filled. Dividing the bare position by the span would fill only half.
  bar.SetRange(-10, 10);
  bar.SetPos(10);
  shot = Shot(bar);
  EXPECT_EQ(shot.pixelColor(199, 8), panel);
}
