// Tooltips of the skinned windows (hover ticks, texts from the control or the string table,
// the profile switches, time-out and blocking) and their context-help mode.
#include <gtest/gtest.h>

#include <QTimer>
#include <algorithm>
#include <fstream>

#include "Halvio/Controls/BlueDialog.h"
#include "Halvio/Controls/BmpDialog.h"
#include "Halvio/Controls/SkinProfile.h"
#include "Halvio/Controls/TipWnd.h"
#include "Host.h"
#include "platform/ui/Help.h"

using namespace controls2;
namespace fs = std::filesystem;

namespace {

constexpr UINT kDialog = 9205;
constexpr int kButton = 1150, kEdit = 1300, kSilent = 1301, kInfo = 1302, kLabel = 1255, kVolume = 1025, kNoHelp = 1303;

// A control that refuses tips and help, or one whose tip is an information tip.
class AnswerWnd : public CButton {
 public:
  // -1 refuses a tip outright, 0 means the control has no text of its own, and another value is a
  // pointer to the tip text carried in an LRESULT.
  LRESULT tipAnswer = -1;
  BOOL infoTip = FALSE;
  LRESULT helpAnswer = -1;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == WM_GET_TOOLTIP_TEXT) {
      // lParam is an output flag here. Setting it makes the tip obey the InfoTooltips switch
      // instead of ControlTooltips.
      if (infoTip) *reinterpret_cast<BOOL*>(lParam) = TRUE;
      return tipAnswer;
    }
    if (msg == WM_GET_HELP_ID) return helpAnswer;
    return CButton::WindowProc(msg, wParam, lParam);
  }
};

// Dialog under test, with one control for each kind of tip and help answer. It logs its commands,
// so a test can see whether help mode asked the window for help of its own.
class TipDlg : public CBmpDialog {
 public:
  TipDlg() : CBmpDialog(kDialog) {}
  CVlkButton m_button;
  CSkinEdit m_edit;
  AnswerWnd m_silent, m_info, m_noHelp;
  std::string infoText = "Signal strength";
  std::vector<int> commands;
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, kButton, m_button);
    DDX_Control(dx, kEdit, m_edit);
    DDX_Control(dx, kSilent, m_silent);
    DDX_Control(dx, kInfo, m_info);
    DDX_Control(dx, kNoHelp, m_noHelp);
  }
  BOOL OnInitDialog() override {
    CBmpDialog::OnInitDialog();
    SetBackground(316, &ControlsApp()->m_dialogBrush, nullptr);
    m_button.m_tooltip = "Preset one";
    m_info.infoTip = TRUE;
    // The answer is a raw pointer into infoText, so the string must outlive the tip request.
    // Assigning a longer text may move the buffer, and then the pointer has to be taken again.
    m_info.tipAnswer = reinterpret_cast<LRESULT>(infoText.c_str());
    m_noHelp.tipAnswer = 0;
    m_noHelp.helpAnswer = -1;
    m_silent.helpAnswer = 0;
    return TRUE;
  }
  BOOL ownHelp = FALSE;  // the window answers ID_DEFAULT_HELP with help of its own
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    // Logged before the ownHelp check, so a command the window swallows is counted as well as one
    // passed to the base class.
    commands.push_back(LOWORD(wParam));
    if (ownHelp && LOWORD(wParam) == ID_DEFAULT_HELP) return TRUE;
    return CBmpDialog::OnCommand(wParam, lParam);
  }
};

// Fixture that gives each test a private copy of the resources, a shown TipDlg, and a desktop
// opener that records URLs instead of launching anything.
class Tips : public ::testing::Test {
 protected:
  void SetUp() override {
    root = tmp.path().toStdString();
    fs::copy(BuiltResources(), root + "/Resources", fs::copy_options::recursive);
    // The strings go into the copy, which leaves the built resources unchanged. 1300 gives the
    // edit a tip from the table. 1301 exists only to show that a control answering -1 overrides
    // it. 1303 gets no string.
    std::ofstream(root + "/Resources/Strings.txt", std::ios::app)
        << "1300 \"Type the station's name\"\n1301 \"Never shown\"\n";
    SetResourceFolder(root + "/Resources");
    app.m_programFolder = root;
    // Must come before the dialog is created, because OnInitDialog takes its background brush from
    // ControlsApp().
    SetControlsApp(&app);
    DialogTemplate t;
    t.caption = "Tips";
    t.style = WS_POPUP;
    t.width = 300;
    t.height = 200;
    auto add = [&](UINT id, const char* cls, DWORD style, CRect r) {
      t.controls.push_back({id, cls, WS_CHILD | WS_VISIBLE | style, "", r});
    };
    add(kButton, "Button", BS_OWNERDRAW, CRect(10, 10, 90, 40));
    add(kEdit, "Edit", WS_BORDER, CRect(10, 50, 150, 72));
    add(kSilent, "Button", 0, CRect(10, 80, 90, 100));
    add(kInfo, "Button", 0, CRect(100, 80, 190, 100));
    add(kLabel, "Static", 0, CRect(10, 110, 150, 130));
    add(kVolume, "Static", 0, CRect(10, 140, 150, 160));
    add(kNoHelp, "Button", 0, CRect(160, 140, 250, 160));
    RegisterDialogTemplate(kDialog, t);
    dlg = std::make_unique<TipDlg>();
    ASSERT_TRUE(dlg->Create(kDialog));
    dlg->ShowWindow(SW_SHOW);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg->GetWidget()));
    QApplication::setActiveWindow(dlg->GetWidget());
    SetDesktopOpener([this](const std::string& url) {
      opened.push_back(url);
      return true;
    });
  }
  void TearDown() override {
    // The dialog goes first, while the app object it draws its brush from is still registered. The
    // opener is cleared as well, because its lambda holds this fixture's address.
    dlg.reset();
    SetControlsApp(nullptr);
    SetDesktopOpener({});
  }
  // Moves the mouse onto a control of the dialog (client point of the control).
  void Hover(int id, QPoint at = QPoint(5, 5)) {
    QWidget* w = dlg->GetDlgItem(id)->GetWidget();
    Mouse(w, QEvent::MouseMove, at, Qt::NoButton);
  }
  void Ticks(int n) {
    // Ticks are sent synchronously, so the tests count them exactly and do not wait for real time
    // to pass.
    for (int i = 0; i < n; ++i) dlg->SendMessage(WM_TIMER, 0x1234);
  }
  std::string TipText() const { return dlg->m_tip ? dlg->m_tip->GetWindowText() : "<none>"; }
  QTemporaryDir tmp;
  std::string root;
  CControlsApp app;
  std::unique_ptr<TipDlg> dlg;
  std::vector<std::string> opened;
};

}  // namespace

TEST_F(Tips, TenSteadyTicksOpenTheTipAndMovingAwayClosesIt) {
  Hover(kButton);
  Ticks(10);  // the first tick records the new control, then nine steady ones
  EXPECT_EQ(dlg->m_tip, nullptr);
  Ticks(1);
  ASSERT_NE(dlg->m_tip, nullptr);
  // The window text is the control's text with a blank put in front. The string table and
  // information tips get the same blank.
  EXPECT_EQ(TipText(), " Preset one");
  EXPECT_EQ(dlg->m_tip->m_textColor, 0u);
  EXPECT_TRUE(dlg->m_tip->IsWindowVisible());
  ASSERT_TRUE(dlg->m_tip->GetWidget()->grab().toImage().save(QString::fromStdString(ScreenshotDir() + "/tip.png")));
  // Within 2 px of where it opened the tip stays; further it goes.
  Hover(kButton, QPoint(7, 7));
  // The tip opened at (5, 5), so (7, 7) is 2 px off on each axis and about 2.8 px diagonally. The
  // limit therefore applies per axis. At (8, 5) the x distance is 3 and the tip closes.
  EXPECT_NE(dlg->m_tip, nullptr);
  Hover(kButton, QPoint(8, 5));
  EXPECT_EQ(dlg->m_tip, nullptr);
  // A press ends any tip.
  Ticks(11);
  ASSERT_NE(dlg->m_tip, nullptr);
  Mouse(dlg->m_button.GetWidget(), QEvent::MouseButtonPress, QPoint(8, 5), Qt::LeftButton);
  EXPECT_EQ(dlg->m_tip, nullptr);
  Mouse(dlg->m_button.GetWidget(), QEvent::MouseButtonRelease, QPoint(8, 5), Qt::NoButton);
}

TEST_F(Tips, TimedOutTipBlocksUntilTheCursorMovesOn) {
  Hover(kButton);
  Ticks(11);
  ASSERT_NE(dlg->m_tip, nullptr);
  // These ticks go to the tip's own timer, not to the dialog's. The last one destroys the popup
  // but leaves the CTipWnd object, which the dialog still owns.
  for (int i = 0; i < TIP_LIFE_TICKS; ++i) dlg->m_tip->SendMessage(WM_TIMER, TIP_TIMER);
  EXPECT_EQ(dlg->m_tip->m_timerId, 0u);
  EXPECT_EQ(dlg->m_tip->m_hWnd, nullptr);  // popup gone, object kept
  // The dialog's next tick finds the tip without a window, drops the object and sets m_tipBlocked.
  // Without the block, a resting cursor would bring the same tip back after a few more ticks.
  Ticks(1);
  EXPECT_EQ(dlg->m_tip, nullptr);
  EXPECT_TRUE(dlg->m_tipBlocked);
  Ticks(30);
  EXPECT_EQ(dlg->m_tip, nullptr);
  // Both axes are 4 px from (5, 5). The straight distance is about 5.7 px, so this point also
  // shows that the 5 px limit is taken per axis.
  Hover(kButton, QPoint(9, 9));  // 4 px: still blocked
  Ticks(30);
  EXPECT_EQ(dlg->m_tip, nullptr);
  Hover(kButton, QPoint(12, 12));  // more than 5 px from where it blocked
  Ticks(12);
  EXPECT_NE(dlg->m_tip, nullptr);
}

// Calls ShowToolTip directly, so the hover count plays no part and each row depends only on the
// control's answer, the string table and the two switches.
TEST_F(Tips, TextComesFromTheControlOrTheStringTableUnlessSwitchedOff) {
  struct Case {
    const char* name;
    int id;
    int controlTips, infoTips;
    std::string want;  // "" = no tip
  };
  const Case cases[] = {
      {"button's own text", kButton, 1, 1, " Preset one"},
      {"string resource of the id", kEdit, 1, 1, " Type the station's name"},
      {"-1 refuses even with a string", kSilent, 1, 1, ""},
      {"info tip", kInfo, 1, 1, " Signal strength"},
      {"control tips off", kButton, 0, 1, ""},
      {"control tips off, info still on", kInfo, 0, 1, " Signal strength"},
      {"info tips off", kInfo, 1, 0, ""},
      {"info tips off, controls still on", kButton, 1, 0, " Preset one"},
      {"no text anywhere", kNoHelp, 1, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both switches are written for each row and the same dialog is used throughout, so
    // ShowToolTip has to pick up changed settings without being recreated.
    WriteSkinProfileInt("Locations", "ControlTooltips", c.controlTips);
    WriteSkinProfileInt("Locations", "InfoTooltips", c.infoTips);
    // Closes the previous row's tip, so that TipText() cannot report old text for a row that
    // expects none.
    dlg->CancelToolTip();
    const BOOL shown = dlg->ShowToolTip(c.id, dlg->GetDlgItem(c.id));
    EXPECT_EQ(shown, c.want.empty() ? FALSE : TRUE);
    EXPECT_EQ(TipText(), c.want.empty() ? "<none>" : c.want);
  }
  // The last row left both switches on and the button has a text, so the id of 0 is the only
  // reason for this refusal.
  EXPECT_FALSE(dlg->ShowToolTip(0, dlg->GetDlgItem(kButton)));
}

TEST_F(Tips, NotFoundTipsAreGreenAndTipsStayOnTheDesktop) {
  dlg->infoText = "Madonna (NOT FOUND)";
  // The new text is longer than the old one, so its buffer may have moved and the stored pointer
  // is renewed.
  dlg->m_info.tipAnswer = reinterpret_cast<LRESULT>(dlg->infoText.c_str());
  ASSERT_TRUE(dlg->ShowToolTip(kInfo, &dlg->m_info));
  // A COLORREF with red 0x40, green 0x80 and blue 0x40. Ordinary tips have text colour 0, which is
  // black.
  EXPECT_EQ(dlg->m_tip->m_textColor, 0x408040u);

  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  CTipWnd tip;
  // The anchor is an empty rectangle 10 px from the right and bottom edges, too close for the text
  // to fit. The tip has to shift left and up until it ends 3 px short of each edge.
  ASSERT_TRUE(tip.Create(&app.m_tipFont, &app.m_tipBrush, " A tip near the corner of the screen", nullptr,
                         CRect(w - 10, h - 10, w - 10, h - 10), POINT{1, 1}));
  CRect r;
  tip.GetWindowRect(&r);
  EXPECT_EQ(r.right, w - 3);
  EXPECT_EQ(r.bottom, h - 3);
  // The anchor leaves only 10 px to the right, so a width above 40 proves that the tip was moved
  // and not squeezed.
  EXPECT_GT(r.Width(), 40);
}

TEST_F(Tips, CancelSuppressesTipsForEighteenTicks) {
  Hover(kButton);
  Ticks(11);
  ASSERT_NE(dlg->m_tip, nullptr);
  dlg->SendMessage(WM_CANCEL_TOOLTIP);
  EXPECT_EQ(dlg->m_tip, nullptr);
  EXPECT_EQ(dlg->m_tipSuppress, 18);
  // Each dialog tick lowers m_tipSuppress by one, so 18 ticks bring it to exactly 0. Only after
  // that can a new hover open a tip.
  Ticks(18);
  EXPECT_EQ(dlg->m_tipSuppress, 0);
  Hover(kButton, QPoint(20, 20));
  Ticks(12);
  EXPECT_NE(dlg->m_tip, nullptr);
}

TEST_F(Tips, HelpContextsOfControlsLabelsAndTheDialog) {
  const POINT pt{0, 0};
  EXPECT_EQ(MapClientArea(dlg.get(), pt), 0);
  EXPECT_EQ(MapClientArea(&dlg->m_button, pt), kButton + HELP_CONTEXT_BASE);
  EXPECT_EQ(MapClientArea(dlg->GetDlgItem(kLabel), pt), 0);  // a plain label, and the dialog above it
  // Also a Static, like the label above, yet it has a context. The window class alone does not
  // decide; the control id matters.
  EXPECT_EQ(MapClientArea(dlg->GetDlgItem(kVolume), pt), kVolume + HELP_CONTEXT_BASE);
  // The control still answers 0 to WM_GET_HELP_ID. With the id 1001 it yields no context, although
  // it is an ordinary button.
  dlg->m_silent.SetDlgCtrlID(1001);
  EXPECT_EQ(MapClientArea(&dlg->m_silent, pt), 0);
}

TEST_F(Tips, HelpModeOpensTheTopicOfTheControlClicked) {
  fs::create_directories(root + "/Help/Halvio");
  // Each map line pairs a context number, the control id plus HELP_CONTEXT_BASE, with a quoted
  // topic. The topic becomes the name of an .html file in the same folder.
  std::ofstream(root + "/Help/Halvio/Map.txt") << (kButton + HELP_CONTEXT_BASE) << " \"PresetKeys\"\n"
                                              << (kEdit + HELP_CONTEXT_BASE) << " \"StationName\"\n";
  std::ofstream(root + "/Help/Halvio/PresetKeys.html") << "<html></html>";
  std::ofstream(root + "/Help/Halvio/StationName.html") << "<html></html>";
  qputenv("HALVIO_PROGRAM_DIR", QByteArray::fromStdString(root));
  // SC_CONTEXTHELP does not return until help mode ends, so the click is queued beforehand and
  // delivered from inside that nested loop. If the mode ended early, destroying guard would cancel
  // the timer before its captured references go stale.
  auto helpClick = [&](int id, QEvent::Type type, Qt::MouseButton button) {
    QObject guard;
    QTimer::singleShot(0, &guard, [&] {
      EXPECT_TRUE(dlg->m_helpMode);
      QWidget* w = dlg->GetDlgItem(id)->GetWidget();
      QMouseEvent e(type, QPointF(5, 5), QPointF(w->mapToGlobal(QPoint(5, 5))), button, button, Qt::NoModifier);
      QApplication::sendEvent(w, &e);
    });
    dlg->SendMessage(WM_SYSCOMMAND, SC_CONTEXTHELP);
    EXPECT_FALSE(dlg->m_helpMode);
  };
  helpClick(kButton, QEvent::MouseButtonPress, Qt::LeftButton);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_NE(opened[0].find("/Help/Halvio/PresetKeys.html"), std::string::npos) << opened[0];
  helpClick(kEdit, QEvent::MouseButtonPress, Qt::LeftButton);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_NE(opened[1].find("StationName.html"), std::string::npos);
  helpClick(kNoHelp, QEvent::MouseButtonPress, Qt::LeftButton);  // answers -1: no help
  helpClick(kButton, QEvent::MouseButtonPress, Qt::RightButton);  // right button: no help
  helpClick(kLabel, QEvent::MouseButtonPress, Qt::LeftButton);    // a label: nothing to show
  // The three clicks before this add nothing, so the count stays at the two topics opened earlier.
  EXPECT_EQ(opened.size(), 2u);
  // Escape ends the mode too.
  {
    QObject guard;
    QTimer::singleShot(0, &guard, [&] {
      QKeyEvent e(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      // The key goes to a child button and not to the dialog, so help mode has to catch input
      // meant for any of its controls.
      QApplication::sendEvent(dlg->m_button.GetWidget(), &e);
    });
    dlg->SendMessage(WM_SYSCOMMAND, SC_CONTEXTHELP);
    EXPECT_FALSE(dlg->m_helpMode);
  }
  qunsetenv("HALVIO_PROGRAM_DIR");
}

// The help's map may name a topic of another help file; a control it does not name gets the
// window's own help when the window has one, else the help's contents.
TEST_F(Tips, HelpModeFollowsTheMapOrTheWindowsOwnHelp) {
  fs::create_directories(root + "/Help/Halvio");
  fs::create_directories(root + "/Help/HLVR_Help");
  // A topic may carry a help file name before "::/". "HLVR_Help.chm::/Playing_music_files.htm"
  // resolves to Help/HLVR_Help/Playing_music_files.html: the .chm name becomes the folder and .htm
  // becomes .html. Text after # is ignored.
  std::ofstream(root + "/Help/Halvio/Map.txt") << "# the page's topic\n"
                                              << (kButton + HELP_CONTEXT_BASE)
                                              << " \"HLVR_Help.chm::/Playing_music_files.htm\"   # preset button\n";
  std::ofstream(root + "/Help/Halvio/index.html") << "<html></html>";
  std::ofstream(root + "/Help/HLVR_Help/Playing_music_files.html") << "<html></html>";
  qputenv("HALVIO_PROGRAM_DIR", QByteArray::fromStdString(root));
  auto helpClick = [&](int id) {
    QObject guard;
    QTimer::singleShot(0, &guard, [&] {
      QWidget* w = dlg->GetDlgItem(id)->GetWidget();
      QMouseEvent e(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(w->mapToGlobal(QPoint(5, 5))), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(w, &e);
    });
    dlg->SendMessage(WM_SYSCOMMAND, SC_CONTEXTHELP);
  };
  helpClick(kButton);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_NE(opened[0].find("/Help/HLVR_Help/Playing_music_files.html"), std::string::npos) << opened[0];
  auto asked = [&] { return std::count(dlg->commands.begin(), dlg->commands.end(), static_cast<int>(ID_DEFAULT_HELP)); };
  // A topic found in the map is opened without sending ID_DEFAULT_HELP to the window.
  EXPECT_EQ(asked(), 0);
  dlg->ownHelp = TRUE;
  // The edit is not in the map, so the window is asked first. Its TRUE ends the matter and no URL
  // is opened.
  helpClick(kEdit);
  EXPECT_EQ(asked(), 1);
  EXPECT_EQ(opened.size(), 1u);
  dlg->ownHelp = FALSE;
  // Now the window passes the command on to the base class, and the help's index page opens
  // instead.
  helpClick(kEdit);
  EXPECT_EQ(asked(), 2);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_NE(opened[1].find("/Help/Halvio/index.html"), std::string::npos) << opened[1];
  qunsetenv("HALVIO_PROGRAM_DIR");
}
