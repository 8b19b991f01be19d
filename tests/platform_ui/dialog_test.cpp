// Dialogs from templates, their keys and data exchange; controls telling their parent;
// menus, message boxes and the tray.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QWindow>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <thread>
#include <unistd.h>

#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Help.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Tray.h"
#include "tests/support/ModalRun.h"
#include "tests/support/BoundedThread.h"

namespace {

// These numbers are repeated as plain digits in the template text below, so a change here needs
// the same change there.
constexpr UINT kForm = 7000;
constexpr int kName = 100, kCount = 101, kLoud = 102, kBandAM = 103, kBandFM = 104, kList = 105, kCombo = 106,
              kTree = 107, kOwner = 108;

// The dialog most tests here use. It ties four members to controls through data exchange and logs
// the commands, tree notices and owner-draw states it receives, so a test can act on a control and
// then compare the logs.
class FormDlg : public CDialog {
  DECLARE_MESSAGE_MAP()
 public:
  explicit FormDlg(CWnd* parent = nullptr) : CDialog(kForm, parent) {}
  std::string name = "Radio";
  // The band is a position within its radio group, not a control id: 0 is AM and 1 is FM, so FM
  // starts checked.
  int count = 3, loud = 1, band = 1;
  // Plays the user's part in a modal run. Left empty, nothing is scheduled.
  std::function<void(FormDlg*)> onInit;
  CSize sizeAtStart{0, 0};  // the size the dialog gives itself while it starts
  std::vector<std::pair<int, int>> commands;
  std::vector<int> notifies;
  std::vector<UINT> drawn;  // owner-draw states

  // One function serves both directions: the members fill the controls at the start, and the
  // controls fill the members on OK. The radio line names the first button of its group, and the
  // value counts from there.
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, kName, name);
    DDX_Text(dx, kCount, count);
    DDX_Check(dx, kLoud, loud);
    DDX_Radio(dx, kBandAM, band);
  }
  BOOL OnInitDialog() override {
    // The base call comes first because it loads the members into the controls, which the callback
    // then expects to find filled.
    CDialog::OnInitDialog();
    // A width of zero keeps the template's size. The two zero coordinates are ignored because of
    // SWP_NOMOVE.
    if (sizeAtStart.cx) SetWindowPos(nullptr, 0, 0, sizeAtStart.cx, sizeAtStart.cy, SWP_NOMOVE | SWP_NOZORDER);
    // The zero timer puts the callback off until the event loop runs again, after this method has
    // returned. Called directly, it would click OK while the dialog was still starting. The lambda
    // holds this, so the dialog must live until it has run.
    if (onInit) QTimer::singleShot(0, [this] { onInit(this); });
    return TRUE;
  }
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    // The low word is the control's id and the high word its notice code. Logging comes before the
    // base call, so OK and Cancel are recorded even though handling them closes the dialog.
    commands.emplace_back(LOWORD(wParam), HIWORD(wParam));
    return CDialog::OnCommand(wParam, lParam);
  }
  void OnTreeSel(NMHDR* nm, LRESULT* result) {
    notifies.push_back(nm->code);
    *result = 0;
  }
  void OnDrawItem(int, LPDRAWITEMSTRUCT dis) override {
    drawn.push_back(dis->itemState);
    // Two plain colours let a test read the button's state from a single pixel: red when selected,
    // blue otherwise.
    dis->hDC->FillSolidRect(dis->rcItem, (dis->itemState & ODS_SELECTED) ? RGB(255, 0, 0) : RGB(0, 0, 255));
  }
  // The brush is handed out by address, so it is a member and outlives the call. Kinds other than
  // edits get no brush from here.
  HBRUSH OnCtlColor(CDC* dc, CWnd*, UINT kind) override {
    if (kind == CTLCOLOR_EDIT) {
      dc->SetTextColor(RGB(0, 0, 0));
      return &edit;
    }
    return nullptr;
  }
  CBrush edit{RGB(255, 251, 240)};
};

// The tree's notice is routed by code and control id. The two window-message entries name no
// function because they go to the fixed handlers OnDrawItem and OnCtlColor.
BEGIN_MESSAGE_MAP(FormDlg, CDialog)
  ON_NOTIFY(TVN_SELCHANGED, kTree, &FormDlg::OnTreeSel)
  ON_WM_DRAWITEM()
  ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

const char* kTemplates = R"(# a form
dialog 7000 300 220 "Form" WS_CAPTION
  control 100 Edit "" 10 10 120 20 WS_TABSTOP WS_BORDER
  control 101 Edit "" 10 35 60 20 WS_TABSTOP WS_BORDER
  control 102 Button "Loud" 10 60 100 20 BS_AUTOCHECKBOX WS_TABSTOP
  control 103 Button "AM" 10 85 60 20 BS_AUTORADIOBUTTON WS_GROUP WS_TABSTOP
  control 104 Button "FM" 80 85 60 20 BS_AUTORADIOBUTTON
  control 105 ListBox "" 150 10 140 60 LBS_NOTIFY WS_TABSTOP
  control 106 ComboBox "" 150 75 140 24 CBS_DROPDOWNLIST WS_TABSTOP
  control 107 SysTreeView32 "" 150 105 140 60 WS_TABSTOP
  control 108 Button "" 10 140 60 24 BS_OWNERDRAW
  control 1 Button "OK" 150 185 60 24 BS_DEFPUSHBUTTON WS_TABSTOP
  control 2 Button "Cancel" 220 185 60 24 WS_TABSTOP
  control 109 Button "Mono" 10 195 60 20 BS_AUTORADIOBUTTON WS_GROUP
  control 110 Button "Stereo" 80 195 60 20 BS_AUTORADIOBUTTON
end
)";

// Gives each test its own resource folder with the form's template and one menu, both written as
// text, so that creating a dialog or loading a menu by number goes through the real parsing.
class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir.path().toStdString();
    // Both streams are temporaries that close at the end of their statements, so the files are
    // complete before the folder is set.
    std::ofstream(root + "/Dialogs.txt") << kTemplates;
    std::ofstream(root + "/Menus.txt") << "menu 200\n popup \"&Play\"\n  item 300 \"&Start\"\n  item 301 \"St&op\"\n"
                                          "  separator\n  popup \"More\"\n   item 302 \"Deep\"\n  end\n end\nend\n";
    SetResourceFolder(root);
  }
  // The hooks outlast a test's body while their lambdas hold references to its locals, so they
  // must be gone before another test shows a box or a menu. The desktop opener and the file dialog
  // handler are not cleared here; the tests that set them do that.
  void TearDown() override {
    SetMessageBoxHook(nullptr);
    SetPopupMenuHandler(nullptr);
  }
  // Sends the press and the release straight to the widget and returns when both are handled,
  // without needing the window system. The text is what the key would type, such as "\r" for
  // Enter. No modifier is set, so Shift+Tab needs its own events.
  static void Key(QWidget* w, Qt::Key key, const char* text = "") {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
  }
  QTemporaryDir dir;
  std::string root;
};

}  // namespace

TEST_F(Dialogs, ModalDialogExchangesDataAndEndsWithItsCode) {
  FormDlg dlg;
  // Runs inside the modal loop: first it checks what the members put into the controls, then it
  // edits them as a user would and ends with OK.
  dlg.onInit = [](FormDlg* d) {
    EXPECT_EQ(d->GetDlgItemText(kName), "Radio");  // members went into the controls
    EXPECT_EQ(d->GetDlgItemInt(kCount), 3u);
    EXPECT_EQ(d->IsDlgButtonChecked(kBandFM), static_cast<UINT>(BST_CHECKED));
    auto* name = qobject_cast<QLineEdit*>(d->GetDlgItem(kName)->GetWidget());
    name->setText("Torma");
    d->SetDlgItemText(kCount, "12");
    // The box starts checked because loud is 1, so one click leaves it at 0. The click on AM
    // likewise takes band from 1 to 0.
    QTest::mouseClick(d->GetDlgItem(kLoud)->GetWidget(), Qt::LeftButton);
    QTest::mouseClick(d->GetDlgItem(kBandAM)->GetWidget(), Qt::LeftButton);
    QTest::mouseClick(d->GetDlgItem(IDOK)->GetWidget(), Qt::LeftButton);
  };
  // Returns only after the callback's click on OK has ended the loop, so the members below hold
  // what was copied back from the controls.
  EXPECT_EQ(testsupport::DoModalBounded(dlg), IDOK);
  EXPECT_EQ(dlg.name, "Torma");
  EXPECT_EQ(dlg.count, 12);
  EXPECT_EQ(dlg.loud, 0);
  EXPECT_EQ(dlg.band, 0);
  EXPECT_EQ(dlg.m_hWnd, nullptr);  // gone after the loop
}

TEST_F(Dialogs, BadNumberKeepsTheDialogAndEscapeCancels) {
  std::vector<std::string> boxes;
  // Answers each message box at once and keeps its text. A real box would wait for a user in the
  // middle of the test.
  SetMessageBoxHook([&](const std::string& text, const std::string&, UINT) {
    boxes.push_back(text);
    return IDOK;
  });
  FormDlg dlg;
  dlg.onInit = [this](FormDlg* d) {
    d->SetDlgItemText(kCount, "twelve");
    // Sends the command a click on OK would cause. The send returns after handling, so the next
    // line already sees the outcome of the failed exchange.
    d->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_TRUE(d->IsWindowVisible());  // validation failed: still open
    // The key goes to the edit, not to the dialog, so this also shows that Escape pressed in a
    // control reaches the dialog.
    Key(d->GetDlgItem(kName)->GetWidget(), Qt::Key_Escape, "\x1b");
  };
  EXPECT_EQ(testsupport::DoModalBounded(dlg), IDCANCEL);
  EXPECT_EQ(boxes, std::vector<std::string>{"Please enter an integer."});
  // Neither the failed OK nor the cancel has written the member, so it keeps its starting value.
  EXPECT_EQ(dlg.count, 3);
}

TEST_F(Dialogs, EnterPressesTheDefaultButtonAndTabMoves) {
  FormDlg dlg;
  ASSERT_TRUE(dlg.Create(kForm));
  dlg.ShowWindow(SW_SHOW);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.GetWidget()));
  // A widget can hold the focus only in the active window, and offscreen no window manager makes
  // it active.
  QApplication::setActiveWindow(dlg.GetWidget());
  CWnd* name = dlg.GetDlgItem(kName);
  name->SetFocus();
  QTRY_COMPARE(CWnd::GetFocus(), name);
  Key(name->GetWidget(), Qt::Key_Tab, "\t");
  EXPECT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(kCount));
  // Creating the dialog and moving the focus may already have logged notices, and the check below
  // looks at the first entry.
  dlg.commands.clear();
  // Enter is pressed in an edit, yet the command must name OK, because the template marks that
  // button BS_DEFPUSHBUTTON.
  Key(dlg.GetDlgItem(kCount)->GetWidget(), Qt::Key_Return, "\r");
  ASSERT_FALSE(dlg.commands.empty());
  EXPECT_EQ(dlg.commands.front(), std::make_pair(IDOK, static_cast<int>(BN_CLICKED)));
  EXPECT_FALSE(dlg.IsWindowVisible());  // a modeless dialog hides on OK
  EXPECT_EQ(dlg.GetEndCode(), IDOK);
}

TEST_F(Dialogs, TabReachesTheCheckedButtonOfARadioGroupAndLeavesTheGroupWhole) {
  FormDlg dlg;  // the second band button (FM) is checked
  ASSERT_TRUE(dlg.Create(kForm));
  dlg.ShowWindow(SW_SHOW);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.GetWidget()));
  QApplication::setActiveWindow(dlg.GetWidget());
  CWnd* loud = dlg.GetDlgItem(kLoud);
  loud->SetFocus();
  QTRY_COMPARE(CWnd::GetFocus(), loud);
  // Shift+Tab arrives in Qt as a key of its own, Backtab with the Shift modifier, which the
  // fixture's key helper cannot send.
  auto backTab = [](CWnd* from) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier);
    QApplication::sendEvent(from->GetWidget(), &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Backtab, Qt::ShiftModifier);
    QApplication::sendEvent(from->GetWidget(), &release);
  };
  Key(loud->GetWidget(), Qt::Key_Tab, "\t");
  EXPECT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(kBandFM));  // not the group's first button
  Key(dlg.GetDlgItem(kBandFM)->GetWidget(), Qt::Key_Tab, "\t");
  // One Tab from FM leaves the group for the next control in the template. Going back enters at FM
  // again, and from there skips AM.
  EXPECT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(kList));
  backTab(dlg.GetDlgItem(kList));
  EXPECT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(kBandFM));
  backTab(dlg.GetDlgItem(kBandFM));
  EXPECT_EQ(CWnd::GetFocus(), loud);  // past the group's first button
  dlg.DestroyWindow();
}

TEST_F(Dialogs, AnAutoRadioButtonClickedTurnsOffOnlyItsOwnGroup) {
  FormDlg dlg;  // FM of the band group is checked
  ASSERT_TRUE(dlg.Create(kForm));
  constexpr int kMono = 109, kStereo = 110;
  // The cases share one dialog and build on each other. From FM alone, Mono gives FM and Mono;
  // Stereo then replaces only Mono; AM then replaces only FM. Reordering them would need new
  // expected lists.
  struct Case {
    int clicked;
    std::vector<int> checked;  // of AM, FM, Mono, Stereo
  };
  for (const Case& c : {Case{kMono, {kBandFM, kMono}}, Case{kStereo, {kBandFM, kStereo}}, Case{kBandAM, {kBandAM, kStereo}}}) {
    dlg.GetDlgItem(c.clicked)->SendMessage(BM_CLICK);
    std::vector<int> checked;
    // The ids are asked in the same order as the expected lists are written, because vectors
    // compare position by position.
    for (int id : {kBandAM, kBandFM, kMono, kStereo})
      if (dlg.IsDlgButtonChecked(id) == BST_CHECKED) checked.push_back(id);
    EXPECT_EQ(checked, c.checked) << c.clicked;
  }
  dlg.DestroyWindow();
}

// A click sent to a button is a press and a release through the button's own handling, then
// the parent's notice; a disabled button takes none of it.
TEST_F(Dialogs, AClickMessageIsAPressAndAReleaseOfTheButton) {
  // Notes the two mouse messages before the base class handles them, so the log shows what the
  // click was turned into, whatever the button then does with it.
  class Logged : public CButton {
   public:
    std::vector<UINT> mouse;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
      if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP) mouse.push_back(msg);
      return CButton::WindowProc(msg, wParam, lParam);
    }
  };
  FormDlg dlg;
  ASSERT_TRUE(dlg.Create(kForm));
  Logged button;
  // Attaches this object to the control the template already made, so that messages to the control
  // pass through the logging procedure above.
  ASSERT_TRUE(button.SubclassDlgItem(kOwner, &dlg));
  dlg.commands.clear();
  button.SendMessage(BM_CLICK);
  EXPECT_EQ(button.mouse, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
  EXPECT_EQ(dlg.commands, (std::vector<std::pair<int, int>>{{kOwner, BN_CLICKED}}));
  // A press sets the pushed look and takes the mouse capture, so a click that left out part of the
  // release would show here.
  EXPECT_FALSE(button.GetState() & BST_PUSHED);
  EXPECT_EQ(CWnd::GetCapture(), nullptr);
  // Both logs are emptied so that the silence of the disabled button can be told from the entries
  // of the first click.
  button.mouse.clear();
  dlg.commands.clear();
  button.EnableWindow(FALSE);
  button.SendMessage(BM_CLICK);
  EXPECT_TRUE(button.mouse.empty());
  EXPECT_TRUE(dlg.commands.empty());
  dlg.DestroyWindow();
}

TEST_F(Dialogs, ControlsTellTheirParentWithTheirId) {
  FormDlg dlg;
  ASSERT_TRUE(dlg.Create(kForm));
  dlg.ShowWindow(SW_SHOW);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.GetWidget()));
  // A template names only a window class, so these casts also check that the dialog wrapped each
  // control in the matching C++ class. A wrong class gives null and stops the test at the
  // assertion.
  auto* list = dynamic_cast<CListBox*>(dlg.GetDlgItem(kList));
  auto* combo = dynamic_cast<CComboBox*>(dlg.GetDlgItem(kCombo));
  auto* tree = dynamic_cast<CTreeCtrl*>(dlg.GetDlgItem(kTree));
  ASSERT_TRUE(list && combo && tree);
  list->AddString("one");
  list->AddString("two");
  combo->AddString("AM");
  combo->AddString("FM");
  HTREEITEM root = tree->InsertItem("Music");
  HTREEITEM child = tree->InsertItem("Albums", root);
  tree->SetItemData(child, 77);
  dlg.commands.clear();
  list->SetCurSel(1);  // the program's own changes are not reported
  EXPECT_TRUE(dlg.commands.empty());
  auto* lw = qobject_cast<QListWidget*>(list->GetWidget());
  // The click goes to the viewport, the child widget in which a Qt list takes its mouse events.
  // Row 1 is selected, so clicking row 0 is a real change.
  QTest::mouseClick(lw->viewport(), Qt::LeftButton, {}, lw->visualItemRect(lw->item(0)).center());
  EXPECT_EQ(list->GetCurSel(), 0);
  // Searches the whole log, since the click may bring other notices besides the change of
  // selection.
  EXPECT_NE(std::find(dlg.commands.begin(), dlg.commands.end(), std::make_pair(kList, static_cast<int>(LBN_SELCHANGE))),
            dlg.commands.end());
  // Emits the signal Qt gives when a user picks an entry, which changing the index from code would
  // not.
  qobject_cast<QComboBox*>(combo->GetWidget())->activated(1);
  EXPECT_EQ(dlg.commands.back(), std::make_pair(kCombo, static_cast<int>(CBN_SELCHANGE)));
  // Changes the selection on the Qt widget, past the wrapper, so it counts as the user's act.
  qobject_cast<QTreeWidget*>(tree->GetWidget())->setCurrentItem(child);
  // The log was not cleared in this test, so a single entry also shows that inserting the items
  // and setting their data reported nothing.
  EXPECT_EQ(dlg.notifies, std::vector<int>{TVN_SELCHANGED});
  EXPECT_EQ(tree->GetItemData(tree->GetSelectedItem()), 77u);
  EXPECT_EQ(tree->GetParentItem(child), root);
  // Unlike a list's selection, text set by the program is reported: the edit sends EN_CHANGE here
  // too.
  dlg.SetDlgItemText(kName, "x");
  EXPECT_EQ(dlg.commands.back(), std::make_pair(kName, static_cast<int>(EN_CHANGE)));

  // Owner drawing: the parent draws the button in its state.
  CWnd* owner = dlg.GetDlgItem(kOwner);
  // Grabbing renders the widget at once, which makes the button ask its parent to draw it.
  QImage normal = owner->GetWidget()->grab().toImage();
  EXPECT_EQ(normal.pixelColor(5, 5), QColor(0, 0, 255));
  // Sets only the pushed look, without a click, so the next grab must ask for drawing with
  // ODS_SELECTED and come out red.
  owner->SendMessage(BM_SETSTATE, TRUE);
  QImage pushed = owner->GetWidget()->grab().toImage();
  EXPECT_EQ(pushed.pixelColor(5, 5), QColor(255, 0, 0));
  EXPECT_TRUE(dlg.drawn.back() & ODS_SELECTED);
  // The parent's colours reach an edit.
  QImage edit = dlg.GetDlgItem(kName)->GetWidget()->grab().toImage();
  // The point is halfway across and near the bottom, clear of the border and of the short text at
  // the left, so it shows the plain background.
  EXPECT_EQ(edit.pixelColor(edit.width() / 2, edit.height() - 4), QColor(255, 251, 240));
  QImage shot = dlg.GetWidget()->grab().toImage();
  shot.save(QCoreApplication::applicationDirPath() + "/screenshots/form_dialog.png");
}

TEST_F(Dialogs, APageTemplateMakesAChildOfItsParentAndLeavesTheParentWhereItIs) {
  std::ofstream(root + "/Dialogs.txt", std::ios::app) << "dialog 7001 120 60 \"\" WS_CHILD\n"
                                                         "  control 120 Button \"On\" 10 10 60 20 BS_AUTOCHECKBOX WS_TABSTOP\n"
                                                         "end\n";
  // The folder is set again after the append so that template 7001 can be found.
  SetResourceFolder(root);
  FormDlg form;
  ASSERT_TRUE(form.Create(kForm, nullptr));
  form.SetWindowPos(nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  // Taken after the move and before the child exists, so a shift caused by creating or placing the
  // child would show in the comparison.
  const QPoint formAt = form.GetWidget()->window()->pos();
  CDialog page(7001), alone(7001);
  ASSERT_TRUE(page.Create(7001, &form));
  page.SetWindowPos(nullptr, 11, 52, 120, 60, SWP_NOZORDER);
  page.ShowWindow(SW_SHOW);
  form.ShowWindow(SW_SHOW);
  // Inside its parent, where the parent's client area puts it; the parent did not move.
  EXPECT_FALSE(page.GetWidget()->isWindow());
  EXPECT_TRUE(form.GetWidget()->isAncestorOf(page.GetWidget()));
  EXPECT_EQ(page.GetWidget()->pos(), QPoint(11, 52));
  EXPECT_EQ(form.GetWidget()->window()->pos(), formAt);
  EXPECT_EQ(page.GetDlgItem(120)->GetParent(), &page);
  // Without a parent the same template is a window of its own.
  ASSERT_TRUE(alone.Create(7001, nullptr));
  EXPECT_TRUE(alone.GetWidget()->isWindow());
  // The child goes before the form that contains it.
  for (CDialog* d : {&page, &alone, static_cast<CDialog*>(&form)}) d->DestroyWindow();
}

TEST_F(Dialogs, TemplatesParseFromText) {
  auto all = ParseDialogTemplates(kTemplates);
  ASSERT_EQ(all.count(kForm), 1u);
  const DialogTemplate& t = all[kForm];
  EXPECT_EQ(t.caption, "Form");
  // The text gives only WS_CAPTION; the parser adds WS_POPUP to a dialog that is not a child.
  // Controls in turn gain WS_CHILD and WS_VISIBLE.
  EXPECT_EQ(t.style, WS_POPUP | WS_CAPTION);
  // Ids 100 to 108 make nine, and OK, Cancel, Mono and Stereo make thirteen. Index 2 is therefore
  // the third control line, "Loud".
  ASSERT_EQ(t.controls.size(), 13u);
  EXPECT_EQ(t.controls[2].className, "Button");
  EXPECT_EQ(t.controls[2].style, WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX | WS_TABSTOP);
  // The text gives left, top, width and height, the rectangle its edges: 10 60 100 20 becomes
  // right 10 + 100 = 110 and bottom 60 + 20 = 80.
  EXPECT_EQ(t.controls[2].rect, CRect(10, 60, 110, 80));
  EXPECT_EQ(t.controls[2].text, "Loud");
}

TEST_F(Dialogs, PopupMenusReturnTheChosenCommand) {
  CMenu menu;
  ASSERT_TRUE(menu.LoadMenu(200));
  CMenu* play = menu.GetSubMenu(0);
  ASSERT_NE(play, nullptr);
  // The separator counts as an item, so the four are Start, Stop, the separator and More, and the
  // submenu sits at position 3.
  EXPECT_EQ(play->GetMenuItemCount(), 4);
  EXPECT_EQ(play->GetMenuItemID(0), 300u);
  ASSERT_NE(play->GetSubMenu(3), nullptr);
  EXPECT_EQ(play->GetSubMenu(3)->GetMenuItemID(0), 302u);
  play->EnableMenuItem(301, MF_BYCOMMAND | MF_GRAYED);
  play->CheckMenuItem(300, MF_CHECKED);
  EXPECT_EQ(play->GetMenuState(300, MF_BYCOMMAND), MF_CHECKED);

  // Logs menu openings and commands in one list, so the last entry can be checked for the command
  // and the openings counted afterwards.
  struct Owner : CWnd {
    std::vector<UINT> seen;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
      if (msg == WM_INITMENUPOPUP) seen.push_back(msg);
      if (msg == WM_COMMAND) seen.push_back(LOWORD(wParam));
      return CWnd::WindowProc(msg, wParam, lParam);
    }
  } owner;
  ASSERT_TRUE(owner.CreateEx(0, "Owner", "", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
  UINT pick = 302;
  // The handler stands in for the user's choice. It reads pick by reference, so assigning to pick
  // changes what the next menu returns.
  SetPopupMenuHandler([&](const CMenu&) { return pick; });
  // Command 302 sits in the nested menu, so a choice made below the tracked menu must be found as
  // well.
  EXPECT_EQ(play->TrackPopupMenu(TPM_RETURNCMD, 10, 10, &owner), 302u);
  pick = 301;  // grayed: cannot be chosen
  EXPECT_EQ(play->TrackPopupMenu(TPM_RETURNCMD, 10, 10, &owner), 0u);
  pick = 300;  // without TPM_RETURNCMD the command goes to the owner
  EXPECT_TRUE(play->TrackPopupMenu(0, 10, 10, &owner));
  // Waits, because the command may reach the owner through the message queue after the call has
  // returned.
  QTRY_COMPARE(owner.seen.back(), 300u);
  // Each time for the menu and for its submenu.
  EXPECT_EQ(std::count(owner.seen.begin(), owner.seen.end(), WM_INITMENUPOPUP), 6);
}

TEST_F(Dialogs, MessageBoxesAndTheTrayWithoutOne) {
  std::vector<std::pair<std::string, UINT>> seen;
  SetMessageBoxHook([&](const std::string& text, const std::string&, UINT type) {
    seen.emplace_back(text, type);
    return IDNO;
  });
  EXPECT_EQ(AfxMessageBox("Delete the files?", MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(seen.back(), std::make_pair(std::string("Delete the files?"), MB_YESNO | MB_ICONQUESTION));
  // Headless there is no tray: adding an icon fails and says so.
  CWnd owner;
  ASSERT_TRUE(owner.CreateEx(0, "Tray", "", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
  NOTIFYICONDATA nid;
  nid.hWnd = owner.m_hWnd;
  nid.uID = 1;
  nid.uFlags = NIF_MESSAGE | NIF_TIP;
  nid.uCallbackMessage = WM_APP + 1;
  nid.szTip = "Halvio";
  // Compares success with the tray's presence instead of expecting failure, so the test also holds
  // on a desktop that has a tray.
  EXPECT_EQ(Shell_NotifyIcon(NIM_ADD, &nid) != FALSE, IsTrayAvailable());
  if (!IsTrayAvailable()) {
    EXPECT_EQ(TrayIconCount(), 0);
  }
  // Run whether or not the icon was added; in both cases none may remain.
  Shell_NotifyIcon(NIM_DELETE, &nid);
  EXPECT_EQ(TrayIconCount(), 0);
}

// A dialog belongs to the window it is opened from (the window manager keeps it in front of
// that one), also when it was made without a parent, and opens centred on it; one that sizes
// itself while it starts is centred at its new size.
TEST_F(Dialogs, ADialogBelongsToItsOwnerAndOpensCentredOnIt) {
  FormDlg form;
  ASSERT_TRUE(form.Create(kForm, nullptr));
  form.SetWindowPos(nullptr, 200, 150, 600, 500, SWP_NOZORDER);
  form.ShowWindow(SW_SHOW);
  QWidget* owner = form.GetWidget()->window();
  // The window system tells the window it became the active one (offscreen nothing does).
  QEvent activate(QEvent::WindowActivate);
  QApplication::sendEvent(form.GetWidget(), &activate);
  const QPoint ownerCentre = owner->frameGeometry().center();
  for (bool withParent : {true, false}) {
    SCOPED_TRACE(withParent ? "with its parent" : "without a parent");
    FormDlg dlg(withParent ? &form : nullptr);
    // Differs from the template's 300 by 220 so that the order of sizing and centring shows.
    // Centred first and then shrunk from its top left corner, the dialog's centre would be off by
    // 50 each way, 100 in the sum checked below.
    dlg.sizeAtStart = CSize(200, 120);
    // These are filled while the dialog is open and checked afterwards, when its window is gone.
    QWindow* transientParent = nullptr;
    QPoint centre;
    bool ownerEnabled = true;
    EXPECT_EQ(testsupport::RunModal<FormDlg>(
                  dlg,
                  [&](FormDlg& d) {
                    QWidget* window = d.GetWidget()->window();
                    // A widget has a window handle only once its native window exists, so a
                    // missing one is read as no owner.
                    transientParent = window->windowHandle() ? window->windowHandle()->transientParent() : nullptr;
                    centre = window->frameGeometry().center();
                    ownerEnabled = form.IsWindowEnabled() != FALSE;
                    d.EndDialog(IDCANCEL);
                  },
                  10000),
              IDCANCEL);
    EXPECT_EQ(transientParent, owner->windowHandle());
    // Two pixels are allowed because halving odd sizes rounds.
    EXPECT_LE((centre - ownerCentre).manhattanLength(), 2) << centre.x() << "," << centre.y();
    EXPECT_FALSE(ownerEnabled);  // a modal dialog holds its owner
    EXPECT_TRUE(form.IsWindowEnabled());
  }
  form.DestroyWindow();
}

TEST_F(Dialogs, WindowShapesAndZOrder) {
  CWnd top;
  ASSERT_TRUE(top.CreateEx(0, "Shape", "", WS_POPUP | WS_VISIBLE, CRect(10, 10, 110, 110), nullptr, 0));
  CRgn round;
  round.CreateEllipticRgn(0, 0, 100, 100);
  top.SetWindowRgn(&round, TRUE);
  // The ellipse touches the middles of the square's sides, so the corner at (1,1) is cut off while
  // the centre stays.
  EXPECT_FALSE(top.GetWidget()->mask().contains(QPoint(1, 1)));
  EXPECT_TRUE(top.GetWidget()->mask().contains(QPoint(50, 50)));
  CWnd a, b;
  ASSERT_TRUE(a.Create("Static", "a", WS_CHILD | WS_VISIBLE, CRect(0, 0, 50, 50), &top, 1));
  ASSERT_TRUE(b.Create("Static", "b", WS_CHILD | WS_VISIBLE, CRect(0, 0, 50, 50), &top, 2));
  // Children are walked from the bottom of the stack upward: a was made first and comes first.
  // After a is raised, b is the lowest and becomes the first child.
  EXPECT_EQ(top.GetWindow(GW_CHILD), &a);
  EXPECT_EQ(a.GetWindow(GW_HWNDNEXT), &b);
  EXPECT_EQ(top.GetDlgItem(2), &b);
  a.SetWindowPos(&wndTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(top.GetWindow(GW_CHILD), &b);  // a is now above b
  a.ShowWindow(SW_HIDE);
  EXPECT_FALSE(a.IsWindowVisible());
  a.EnableWindow(FALSE);
  EXPECT_FALSE(a.IsWindowEnabled());
}

TEST_F(Dialogs, HelpTopicsArePagesBesideTheProgram) {
  const std::string prog = root + "/prog";
  // Tells the help code where the program's folder is, so the pages written below are the ones it
  // finds.
  qputenv("HALVIO_PROGRAM_DIR", QByteArray::fromStdString(prog));
  std::filesystem::create_directories(prog + "/Help/HLVR_Help");
  std::ofstream(prog + "/Help/HLVR_Help/AddRadStn.html") << "<html></html>";
  // Maps a context number to a topic, which lets the call with 65536 below open the same page as
  // the call by name.
  std::ofstream(prog + "/Help/HLVR_Help/Map.txt") << "65536 \"AddRadStn.htm\"\n";
  std::vector<std::string> opened;
  SetDesktopOpener([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  // The name before "::/" picks the folder, and the .htm topic becomes an .html page in it.
  EXPECT_EQ(HelpTopicPath("HLVR_Help.chm::/AddRadStn.htm"), prog + "/Help/HLVR_Help/AddRadStn.html");
  // Only the last part of the topic's path is kept, so a path with parent folders still names a
  // page in the help folder. When that part is itself "..", no path is given.
  EXPECT_EQ(HelpTopicPath("HLVR_Help.chm::/../../etc/passwd"), prog + "/Help/HLVR_Help/passwd.html");
  EXPECT_EQ(HelpTopicPath("HLVR_Help.chm::/.."), "");
  EXPECT_EQ(HelpTopicPath("no topic"), "");
  EXPECT_TRUE(HtmlHelp(nullptr, "HLVR_Help.chm::/AddRadStn.htm", HH_DISPLAY_TOPIC, 0));
  EXPECT_TRUE(HtmlHelp(nullptr, "HLVR_Help.chm", HH_HELP_CONTEXT, 65536));
  // Without a contents page a missing topic opens nothing; with one, the contents open.
  EXPECT_FALSE(HtmlHelp(nullptr, "HLVR_Help.chm::/Missing.htm", HH_DISPLAY_TOPIC, 0));
  std::ofstream(prog + "/Help/HLVR_Help/index.html") << "<html></html>";
  EXPECT_TRUE(HtmlHelp(nullptr, "HLVR_Help.chm::/Missing.htm", HH_DISPLAY_TOPIC, 0));
  // The map has no entry for 7, so the contents page opens, as for a missing topic.
  EXPECT_TRUE(HtmlHelp(nullptr, "HLVR_Help.chm", HH_HELP_CONTEXT, 7));
  const std::string page = "file://" + prog + "/Help/HLVR_Help/AddRadStn.html";
  const std::string contents = "file://" + prog + "/Help/HLVR_Help/index.html";
  // Five calls succeed or fail, but only four addresses are expected: the missing topic asked for
  // before the contents page existed added none.
  EXPECT_EQ(opened, (std::vector<std::string>{page, page, contents, contents}));
  // The opener holds a reference to the local list, so it must be cleared before the list goes.
  SetDesktopOpener(nullptr);
  qunsetenv("HALVIO_PROGRAM_DIR");
}

TEST_F(Dialogs, WithoutADesktopProgramHelpOpensInTheProgramsOwnWindow) {
  const std::string prog = root + "/prog";
  qputenv("HALVIO_PROGRAM_DIR", QByteArray::fromStdString(prog));
  std::filesystem::create_directories(prog + "/Help/HLVR_Help");
  std::ofstream(prog + "/Help/HLVR_Help/AddRadStn.html") << "<html><body><h1>Adding a radio station</h1></body></html>";
  SetDesktopOpener([](const std::string&) { return false; });  // no browser
  // The text after ">" names a help window and must not become part of the page's file name.
  EXPECT_TRUE(HtmlHelp(nullptr, "HLVR_Help.chm::/AddRadStn.htm>main", HH_DISPLAY_TOPIC, 0));
  QWidget* viewer = HelpViewerWindow();
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(viewer->isVisible());
  auto* browser = qobject_cast<QTextBrowser*>(viewer);
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(browser->source().toLocalFile().toStdString(), prog + "/Help/HLVR_Help/AddRadStn.html");
  // The source alone would match even if the page were blank, so the heading is looked for in the
  // text shown.
  EXPECT_NE(browser->toPlainText().toStdString().find("Adding a radio station"), std::string::npos);
  viewer->close();
  SetDesktopOpener(nullptr);
  qunsetenv("HALVIO_PROGRAM_DIR");
}

namespace {

// Our children that are the desktop's opener, running or ended and not reaped.
int OpenersLeft() {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    // Entries of /proc that are not processes give no line here and are skipped, as is a process
    // that ends during the walk.
    std::ifstream stat(e.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // A line reads like "812 (xdg-open) S 790". The name may itself hold brackets, so it runs from
    // the first opening one to the last closing one.
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 >= line.size()) continue;
    // The parent's id begins four characters after the closing bracket, past a space, the state
    // letter and another space. A child that has ended but is not reaped keeps its entry, so it is
    // counted too.
    if (line.substr(open + 1, close - open - 1) == "xdg-open" && std::atoi(line.c_str() + close + 4) == getpid()) ++n;
  }
  return n;
}

}  // namespace

// The desktop's opener (first on the path) failing at once or seconds later: the request
// returns at once, and the page shows in the program's own window when the opener ends,
// however late. A later request's page stays when an earlier opener fails after it; every
// opener is reaped.
TEST_F(Dialogs, AnOpenerThatFailsLateShowsThePageInTheProgramsOwnWindowWhenItEnds) {
  const std::string prog = root + "/prog", bin = root + "/bin";
  qputenv("HALVIO_PROGRAM_DIR", QByteArray::fromStdString(prog));
  std::filesystem::create_directories(prog + "/Help/HLVR_Help");
  std::filesystem::create_directories(bin);
  for (const char* page : {"AddRadStn", "Slow"})
    std::ofstream(prog + "/Help/HLVR_Help/" + page + ".html") << "<html><body><h1>" << page << "</h1></body></html>";
  // A page named "Slow" keeps the opener 2 s before it fails.
  std::ofstream(bin + "/xdg-open") << "#!/bin/sh\ncase \"$1\" in *Slow*) sleep 2;; esac\nexit 3\n";
  // Without the execute permission the script could not be started as a program.
  std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
  // Kept to be put back at the end, since the changed path would otherwise apply to later tests in
  // this process.
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", QByteArray::fromStdString(bin) + ":" + path);
  // With no opener set, help falls back to starting the desktop's own command, which the changed
  // path leads to the script above.
  SetDesktopOpener(nullptr);
  // Gives the name of the page on show without folder or extension, or an empty string when there
  // is no viewer or it is hidden.
  auto shown = [] {
    auto* browser = qobject_cast<QTextBrowser*>(HelpViewerWindow());
    return browser && browser->isVisible() ? std::filesystem::path(browser->source().toLocalFile().toStdString()).stem().string()
                                           : std::string();
  };
  auto until = [](const std::function<bool()>& done) {
    // Tries for up to 30 seconds and runs the event loop between tries, so that the end of an
    // opener can be noticed and handled. The condition is asked once more at the end, so success
    // at the last moment still counts.
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30); !done() && std::chrono::steady_clock::now() < end;)
      QTest::qWait(20);
    return done();
  };
  // Late: nothing shows while the opener runs; the page once it has failed.
  EXPECT_TRUE(HtmlHelp(nullptr, "HLVR_Help.chm::/Slow.htm", HH_DISPLAY_TOPIC, 0));
  EXPECT_EQ(shown(), "") << "the page showed before the opener ended";
  EXPECT_TRUE(until([&] { return shown() == "Slow"; })) << "the page did not show when the opener failed: '" << shown() << "'";
  EXPECT_TRUE(until([] { return OpenersLeft() == 0; })) << "an opener was left unreaped";
  HelpViewerWindow()->close();
  // A second request while the first one's opener runs: the second page shows and stays.
  EXPECT_TRUE(HtmlHelp(nullptr, "HLVR_Help.chm::/Slow.htm", HH_DISPLAY_TOPIC, 0));
  EXPECT_TRUE(HtmlHelp(nullptr, "HLVR_Help.chm::/AddRadStn.htm", HH_DISPLAY_TOPIC, 0));
  EXPECT_TRUE(until([&] { return shown() == "AddRadStn"; })) << "the second page did not show: '" << shown() << "'";
  // The slow opener fails about 2 seconds after it starts, so waiting for all of them to end
  // ensures its failure is past before the page is checked again.
  EXPECT_TRUE(until([] { return OpenersLeft() == 0; })) << "an opener was left unreaped";
  EXPECT_EQ(shown(), "AddRadStn") << "the first request's opener, failing later, took the window over";
  // Help closed while an opener runs: nothing shows when it fails.
  HelpViewerWindow()->close();
  EXPECT_TRUE(HtmlHelp(nullptr, "HLVR_Help.chm::/Slow.htm", HH_DISPLAY_TOPIC, 0));
  EXPECT_TRUE(HtmlHelp(nullptr, "", HH_CLOSE_ALL, 0));
  // Waits for the start first: before the opener runs the count is 0 as well, and the next wait
  // would pass at once without showing anything.
  EXPECT_TRUE(until([] { return OpenersLeft() > 0; })) << "the opener did not start";
  EXPECT_TRUE(until([] { return OpenersLeft() == 0; })) << "an opener was left unreaped";
  EXPECT_EQ(shown(), "") << "a page showed after the help was closed";
  qputenv("PATH", path);
  qunsetenv("HALVIO_PROGRAM_DIR");
}

// Every help topic the programs open has its page in the build's help folder: every name a
// source gives after "HLVR_Help.chm::/", whatever its letters (such as "AM-FM_radio_setup").
TEST(HelpPages, EveryTopicTheProgramsOpenHasItsPage) {
  // A topic runs up to ".htm" and may hold any character except a quote, a space, ">" or "/", so
  // hyphens and underscores are accepted.
  const std::regex topic(R"(HLVR_Help\.chm::/([^"\s>/]+)\.htm)");
  std::set<std::string> topics;
  // One counts the plain prefix and the other the pattern's matches. If they differ, the pattern
  // has missed a topic and its page would go unchecked.
  std::size_t named = 0, read = 0;
  // The tests' own folder is not in the list, so invented topics such as "Missing" above need no
  // page.
  for (const char* folder : {"Halvio", "HalvioSetup", "HalvioMonitor", "SysTrayLib", "platform"})
    for (const auto& e : std::filesystem::recursive_directory_iterator(std::filesystem::path(HALVIO_SOURCE_DIR) / folder)) {
      const std::string ext = e.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      std::ifstream in(e.path());
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (std::size_t at = 0; (at = text.find("HLVR_Help.chm::/", at)) != std::string::npos; ++at) ++named;
      for (std::sregex_iterator m(text.begin(), text.end(), topic), end; m != end; ++m, ++read) topics.insert((*m)[1]);
    }
  // No topic a source names is passed over by the pattern.
  EXPECT_EQ(read, named);
  EXPECT_TRUE(topics.count("Listening_to_AM-FM_stations"));
  // Guards against a scan that finds next to nothing, which would let the loop below pass without
  // checking much.
  EXPECT_GT(topics.size(), 30u);
  for (const std::string& t : topics) {
    const std::filesystem::path page = std::filesystem::path(HALVIO_HELP_DIR) / "HLVR_Help" / (t + ".html");
    // A missing file reads as empty text, so it fails the heading check just as an empty page
    // does.
    std::ifstream in(page);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("<h1>"), std::string::npos) << "no page with a heading for the help topic " << t << " at " << page;
  }
}

TEST_F(Dialogs, WorkerThreadsReachWindowsByPosting) {
  struct Sink : CWnd {
    std::vector<std::pair<WPARAM, bool>> got;
    // Set when the object is made, on the test's thread, which is also the one that creates the
    // window below.
    std::thread::id ui = std::this_thread::get_id();
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
      if (msg == WM_APP + 7) got.emplace_back(wParam, std::this_thread::get_id() == ui);
      // Returns a result made from the argument, 21 giving 42, so the sender can tell that its
      // message was really handled and answered.
      if (msg == WM_APP + 8) return static_cast<LRESULT>(wParam * 2);
      return CWnd::WindowProc(msg, wParam, lParam);
    }
  } sink;
  ASSERT_TRUE(sink.CreateEx(0, "Sink", "", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
  // The worker gets only the handle, so it does not touch the window object, which belongs to this
  // thread.
  HWND h = sink.m_hWnd;
  LRESULT sent = 0;
  testsupport::BoundedThread worker([h, &sent] {
    for (WPARAM i = 0; i < 100; ++i) ::PostMessage(h, WM_APP + 7, i, 0);
    sent = ::SendMessage(h, WM_APP + 8, 21, 0);  // waits while the window's thread runs it
  });
  // Runs the event loop while it waits, which is what lets the posted messages arrive.
  QTRY_COMPARE(sink.got.size(), size_t{100});
  // The worker writes its result through a reference to a local, so it must have finished before
  // that value is read.
  worker.Join("the thread that sends to the window");
  EXPECT_EQ(sent, 42);
  for (size_t i = 0; i < sink.got.size(); ++i) {
    EXPECT_EQ(sink.got[i].first, i);  // in order, on the window's own thread
    EXPECT_TRUE(sink.got[i].second);
  }
}

TEST_F(Dialogs, FilePickersGiveTheChosenPaths) {
  FileDialogRequest seen;
  std::vector<std::string> answer = {"/music/export/list"};
  // Plays the user: it keeps the request as it came, before filling in the result, and treats an
  // empty answer as a cancel.
  SetFileDialogHandler([&](FileDialogRequest& r) {
    seen = r;
    r.result = answer;
    return !answer.empty();
  });
  CFileDialog save(FALSE, "m3u", "list", OFN_OVERWRITEPROMPT, "Playlists (*.m3u)|*.m3u|All files (*.*)|*.*||");
  save.m_initialDir = "/music/export";
  ASSERT_EQ(save.DoModal(), IDOK);
  EXPECT_FALSE(seen.open);
  // The starting path joins the initial folder and the proposed name, still without an extension.
  EXPECT_EQ(seen.startPath, "/music/export/list");
  EXPECT_EQ(seen.filter, "Playlists (*.m3u)|*.m3u|All files (*.*)|*.*||");
  EXPECT_EQ(save.GetPathName(), "/music/export/list.m3u");  // the default extension is added
  EXPECT_EQ(save.GetFileName(), "list.m3u");
  EXPECT_EQ(save.GetFileExt(), "m3u");
  // The handler reads this list by reference, so the new paths are what the next dialog returns.
  answer = {"/music/a.mp3", "/music/b.wav"};
  CFileDialog open(TRUE, nullptr, nullptr, OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST);
  ASSERT_EQ(open.DoModal(), IDOK);
  EXPECT_TRUE(seen.open && seen.multiple);
  EXPECT_EQ(open.GetPathNames(), answer);
  // With nothing chosen, the file dialog reports a cancel and the folder picker gives an empty
  // string.
  answer.clear();
  EXPECT_EQ(CFileDialog(TRUE).DoModal(), IDCANCEL);
  EXPECT_EQ(BrowseForFolder(nullptr, "Pick", "/music"), "");
  SetFileDialogHandler(nullptr);
}
