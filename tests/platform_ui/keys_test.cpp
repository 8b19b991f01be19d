// Keys as messages: held keys, locks, the keypad, context-menu keys; and what a dialog does
// with the keys its controls do not keep (WM_GETDLGCODE), mnemonics and radio groups.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>

#include "platform/ui/Dialog.h"
#include "platform/ui/Resources.h"

namespace {

struct Msg {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

// A window that keeps the keyboard and records what reaches it.
class KeyWnd : public CWnd {
 public:
  std::vector<Msg> seen;
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override {
    switch (msg) {
      case WM_KEYDOWN: case WM_KEYUP: case WM_CHAR: case WM_SYSKEYDOWN: case WM_SYSKEYUP: case WM_SYSCHAR:
      case WM_CONTEXTMENU: case WM_RBUTTONDOWN: case WM_RBUTTONUP:
        seen.push_back({msg, wp, lp});
        break;
      default:
        break;
    }
    return CWnd::WindowProc(msg, wp, lp);
  }
};

enum Act { Press, Repeat, Release };
struct Ev {
  Act act;
  Qt::Key key;
  Qt::KeyboardModifiers mods = {};
  const char* text = "";
};
// One expected message: number, wParam, whether the key was down before (bit 30) and
// whether this is its release (bit 31).
struct Want {
  UINT msg;
  WPARAM wParam;
  bool wasDown = false, up = false;
};

void Send(QWidget* w, const Ev& e) {
  if (e.act == Repeat) {
    // A held key: the toolkit reports a release and a press, both marked as repeats.
    QKeyEvent r(QEvent::KeyRelease, e.key, e.mods, e.text, true);
    QApplication::sendEvent(w, &r);
    QKeyEvent p(QEvent::KeyPress, e.key, e.mods, e.text, true);
    QApplication::sendEvent(w, &p);
    return;
  }
  QKeyEvent k(e.act == Press ? QEvent::KeyPress : QEvent::KeyRelease, e.key, e.mods, e.text);
  QApplication::sendEvent(w, &k);
}

}  // namespace

TEST(Keys, QtEventSequencesBecomeTheMessageSequences) {
  KeyWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, "HalvioKeys", "keys", WS_POPUP | WS_VISIBLE, CRect(50, 50, 250, 150), nullptr, 0));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(wnd.GetWidget()));
  QWidget* w = wnd.GetWidget();
  const LPARAM kbd = MAKELPARAM(-1, -1);
  struct Case {
    const char* what;
    bool numLock;
    std::vector<Ev> events;
    std::vector<Want> want;
  } cases[] = {
      {"tap", false, {{Press, Qt::Key_Space, {}, " "}, {Release, Qt::Key_Space, {}, " "}},
       {{WM_KEYDOWN, VK_SPACE}, {WM_CHAR, ' '}, {WM_KEYUP, VK_SPACE, true, true}}},
      {"held: repeated downs, one up", false,
       {{Press, Qt::Key_Space, {}, " "}, {Repeat, Qt::Key_Space, {}, " "}, {Repeat, Qt::Key_Space, {}, " "},
        {Release, Qt::Key_Space, {}, " "}},
       {{WM_KEYDOWN, VK_SPACE}, {WM_CHAR, ' '}, {WM_KEYDOWN, VK_SPACE, true}, {WM_CHAR, ' ', true},
        {WM_KEYDOWN, VK_SPACE, true}, {WM_CHAR, ' ', true}, {WM_KEYUP, VK_SPACE, true, true}}},
      {"held without the toolkit's repeat mark", false,
       {{Press, Qt::Key_Down}, {Press, Qt::Key_Down}, {Release, Qt::Key_Down}},
       {{WM_KEYDOWN, VK_DOWN}, {WM_KEYDOWN, VK_DOWN, true}, {WM_KEYUP, VK_DOWN, true, true}}},
      {"shift held over a letter", false,
       {{Press, Qt::Key_Shift, Qt::ShiftModifier}, {Repeat, Qt::Key_Shift, Qt::ShiftModifier},
        {Press, Qt::Key_B, Qt::ShiftModifier, "B"}, {Release, Qt::Key_B, Qt::ShiftModifier, "B"},
        {Release, Qt::Key_Shift}},
       {{WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, VK_SHIFT, true}, {WM_KEYDOWN, 'B'}, {WM_CHAR, 'B'},
        {WM_KEYUP, 'B', true, true}, {WM_KEYUP, VK_SHIFT, true, true}}},
      {"alt held over a letter", false,
       {{Press, Qt::Key_Alt, Qt::AltModifier}, {Press, Qt::Key_S, Qt::AltModifier, "s"},
        {Release, Qt::Key_S, Qt::AltModifier, "s"}, {Release, Qt::Key_Alt}},
       {{WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYDOWN, 'S'}, {WM_SYSCHAR, 's'}, {WM_SYSKEYUP, 'S', true, true},
        {WM_SYSKEYUP, VK_MENU, true, true}}},
      {"keypad with Num Lock", true,
       {{Press, Qt::Key_7, Qt::KeypadModifier, "7"}, {Release, Qt::Key_7, Qt::KeypadModifier, "7"},
        {Press, Qt::Key_Plus, Qt::KeypadModifier, "+"}, {Release, Qt::Key_Plus, Qt::KeypadModifier, "+"}},
       {{WM_KEYDOWN, VK_NUMPAD0 + 7}, {WM_CHAR, '7'}, {WM_KEYUP, VK_NUMPAD0 + 7, true, true},
        {WM_KEYDOWN, VK_ADD}, {WM_CHAR, '+'}, {WM_KEYUP, VK_ADD, true, true}}},
      {"keypad without Num Lock", false,
       {{Press, Qt::Key_Home, Qt::KeypadModifier}, {Release, Qt::Key_Home, Qt::KeypadModifier}},
       {{WM_KEYDOWN, VK_HOME}, {WM_KEYUP, VK_HOME, true, true}}},
      {"menu key", false, {{Press, Qt::Key_Menu}, {Release, Qt::Key_Menu}},
       {{WM_KEYDOWN, VK_APPS}, {WM_KEYUP, VK_APPS, true, true}, {WM_CONTEXTMENU, 0}}},
      {"shift+F10", false,
       {{Press, Qt::Key_Shift, Qt::ShiftModifier}, {Press, Qt::Key_F10, Qt::ShiftModifier},
        {Release, Qt::Key_F10, Qt::ShiftModifier}, {Release, Qt::Key_Shift}},
       {{WM_KEYDOWN, VK_SHIFT}, {WM_SYSKEYDOWN, VK_F10}, {WM_CONTEXTMENU, 0}, {WM_SYSKEYUP, VK_F10, true, true},
        {WM_KEYUP, VK_SHIFT, true, true}}},
  };
  for (const Case& c : cases) {
    SetKeyboardToggles(false, c.numLock);
    wnd.seen.clear();
    for (const Ev& e : c.events) Send(w, e);
    std::string dump;
    for (const Msg& m : wnd.seen) dump += std::to_string(m.msg) + "/" + std::to_string(m.wParam) + " ";
    ASSERT_EQ(wnd.seen.size(), c.want.size()) << c.what << ": " << dump;
    for (size_t i = 0; i < c.want.size(); ++i) {
      const Msg& m = wnd.seen[i];
      const Want& want = c.want[i];
      EXPECT_EQ(m.msg, want.msg) << c.what << " #" << i;
      if (want.msg == WM_CONTEXTMENU) {
        EXPECT_EQ(m.wParam, reinterpret_cast<WPARAM>(wnd.m_hWnd)) << c.what;
        EXPECT_EQ(m.lParam, kbd) << c.what;  // from the keyboard: no point
        continue;
      }
      EXPECT_EQ(m.wParam, want.wParam) << c.what << " #" << i;
      EXPECT_EQ(m.lParam & 0xFFFF, 1) << c.what << " #" << i;  // repeat count
      EXPECT_EQ((m.lParam & KF_REPEAT_BIT) != 0, want.wasDown) << c.what << " #" << i;
      EXPECT_EQ((m.lParam & KF_UP_BIT) != 0, want.up) << c.what << " #" << i;
    }
  }

  // Held keys and the locks as the program reads them.
  SetKeyboardToggles(false, false);
  Send(w, {Press, Qt::Key_Space, {}, " "});
  EXPECT_LT(GetKeyState(VK_SPACE), 0);
  Send(w, {Release, Qt::Key_Space, {}, " "});
  EXPECT_EQ(GetKeyState(VK_SPACE), 0);
  Send(w, {Press, Qt::Key_CapsLock});
  Send(w, {Release, Qt::Key_CapsLock});
  EXPECT_EQ(GetKeyState(VK_CAPITAL), 1);  // on, not held
  Send(w, {Press, Qt::Key_CapsLock});
  Send(w, {Release, Qt::Key_CapsLock});
  EXPECT_EQ(GetKeyState(VK_CAPITAL), 0);
  Send(w, {Press, Qt::Key_3, Qt::KeypadModifier, "3"});  // a keypad digit means Num Lock is on
  Send(w, {Release, Qt::Key_3, Qt::KeypadModifier, "3"});
  EXPECT_EQ(GetKeyState(VK_NUMLOCK) & 1, 1);

  // A right click asks for the context menu at its screen point after the release.
  wnd.seen.clear();
  QTest::mouseClick(w, Qt::RightButton, {}, QPoint(30, 40));
  ASSERT_EQ(wnd.seen.size(), 3u);
  EXPECT_EQ(wnd.seen[1].msg, static_cast<UINT>(WM_RBUTTONUP));
  EXPECT_EQ(wnd.seen[2].msg, static_cast<UINT>(WM_CONTEXTMENU));
  const QPoint at = w->mapToGlobal(QPoint(30, 40));
  EXPECT_EQ(wnd.seen[2].lParam, MAKELPARAM(at.x(), at.y()));
  wnd.DestroyWindow();
}

namespace {

constexpr UINT kKeysDlg = 7100;
constexpr int kNameLabel = 200, kName = 201, kGrid = 202, kAM = 203, kFM = 204, kLW = 205, kLoud = 206, kApply = 207;

const char* kTemplates = R"(
dialog 7100 320 220 "Keys" WS_CAPTION
  control 200 Static "&Name:" 10 12 50 16
  control 201 Edit "" 60 10 120 20 WS_TABSTOP WS_BORDER
  control 202 HalvioGrid "" 10 40 170 100 WS_TABSTOP
  control 203 Button "A&M" 200 10 60 20 BS_AUTORADIOBUTTON WS_GROUP WS_TABSTOP
  control 204 Button "&FM" 200 35 60 20 BS_AUTORADIOBUTTON
  control 205 Button "&LW" 200 60 60 20 BS_AUTORADIOBUTTON
  control 206 Button "L&oud" 200 90 80 20 BS_AUTOCHECKBOX WS_GROUP WS_TABSTOP
  control 207 Button "&Apply" 200 120 80 24 WS_TABSTOP
  control 1 Button "OK" 150 185 60 24 BS_DEFPUSHBUTTON WS_TABSTOP
  control 2 Button "Cancel" 220 185 60 24 WS_TABSTOP
end
)";

// A control that takes its keys the way the grid does: it answers WM_GETDLGCODE with the
// message and acts on the keys there.
class GridLike : public CWnd {
 public:
  std::vector<std::pair<UINT, WPARAM>> keys;
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == WM_GETDLGCODE) {
      const MSG* m = reinterpret_cast<const MSG*>(lp);
      if (!m) return DLGC_WANTARROWS | DLGC_WANTCHARS;
      if (m->message == WM_KEYDOWN || m->message == WM_CHAR) {
        const bool mine = m->message == WM_CHAR ? m->wParam != '\t'
                                                 : m->wParam != VK_TAB;
        if (mine) {
          keys.emplace_back(m->message, m->wParam);
          return DLGC_WANTMESSAGE;
        }
      }
      return 0;
    }
    return CWnd::WindowProc(msg, wp, lp);
  }
};

class KeysDlg : public CDialog {
 public:
  KeysDlg() : CDialog(kKeysDlg) {}
  std::vector<std::pair<int, int>> commands;
  GridLike grid;
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    CWnd* place = GetDlgItem(kGrid);
    grid.SubclassWindow(place->m_hWnd);
    grid.GetWidget()->setFocusPolicy(Qt::StrongFocus);
    return TRUE;
  }
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    if (HIWORD(wParam) == BN_CLICKED) commands.emplace_back(LOWORD(wParam), HIWORD(wParam));  // clicks only
    if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) return TRUE;
    return CDialog::OnCommand(wParam, lParam);
  }
};

class DialogKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir.path().toStdString() + "/Dialogs.txt") << kTemplates;
    SetResourceFolder(dir.path().toStdString());
    SetKeyboardToggles(false, false);
    ASSERT_TRUE(dlg.Create(kKeysDlg));
    dlg.ShowWindow(SW_SHOW);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.GetWidget()));
    QApplication::setActiveWindow(dlg.GetWidget());
  }
  void TearDown() override { dlg.DestroyWindow(); }
  // A key as the keyboard gives it to the focused control.
  static void Tap(Qt::Key key, Qt::KeyboardModifiers mods = {}, const char* text = "") {
    QWidget* w = QApplication::focusWidget();
    ASSERT_NE(w, nullptr);
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &release);
  }
  void Focus(int id) {
    dlg.GetDlgItem(id)->SetFocus();
    ASSERT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(id));
  }
  QTemporaryDir dir;
  KeysDlg dlg;
};

}  // namespace

TEST_F(DialogKeys, AControlThatAsksForKeysGetsThemAndTabStillMoves) {
  Focus(kGrid);
  const struct {
    Qt::Key key;
    const char* text;
  } keys[] = {{Qt::Key_Down, ""}, {Qt::Key_PageDown, ""}, {Qt::Key_Home, ""}, {Qt::Key_End, ""},
              {Qt::Key_Delete, ""}, {Qt::Key_F2, ""}, {Qt::Key_Return, "\r"}, {Qt::Key_Escape, "\x1b"},
              {Qt::Key_K, "k"}};
  for (const auto& k : keys) Tap(k.key, {}, k.text);
  const std::vector<std::pair<UINT, WPARAM>> want = {
      {WM_KEYDOWN, VK_DOWN}, {WM_KEYDOWN, VK_NEXT}, {WM_KEYDOWN, VK_HOME}, {WM_KEYDOWN, VK_END},
      {WM_KEYDOWN, VK_DELETE}, {WM_KEYDOWN, VK_F1 + 1}, {WM_KEYDOWN, VK_RETURN}, {WM_CHAR, '\r'},
      {WM_KEYDOWN, VK_ESCAPE}, {WM_CHAR, 0x1B}, {WM_KEYDOWN, 'K'}, {WM_CHAR, 'k'}};
  EXPECT_EQ(dlg.grid.keys, want);
  EXPECT_TRUE(dlg.commands.empty());  // neither OK nor Cancel
  EXPECT_TRUE(dlg.IsWindowVisible());
  Tap(Qt::Key_Tab, {}, "\t");
  EXPECT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(kAM));
  Tap(Qt::Key_Backtab, Qt::ShiftModifier, "\t");
  EXPECT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(kGrid));
}

TEST_F(DialogKeys, PlainControlsLeaveTabEnterAndEscapeToTheDialog) {
  Focus(kName);
  Tap(Qt::Key_X, {}, "x");
  EXPECT_EQ(dlg.GetDlgItemText(kName), "x");  // an edit keeps its characters
  Tap(Qt::Key_Tab, {}, "\t");
  EXPECT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(kGrid));
  Focus(kLoud);
  // A held Enter presses the default button once.
  QWidget* w = QApplication::focusWidget();
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, {}, "\r");
  QApplication::sendEvent(w, &press);
  for (int i = 0; i < 3; ++i) {
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Return, {}, "\r", true);
    QApplication::sendEvent(w, &again);
  }
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, {}, "\r");
  QApplication::sendEvent(w, &release);
  EXPECT_EQ(dlg.commands, (std::vector<std::pair<int, int>>{{IDOK, BN_CLICKED}}));
  // Enter on a focused push button presses that one; Escape cancels.
  dlg.commands.clear();
  Focus(kApply);
  Tap(Qt::Key_Return, {}, "\r");
  Tap(Qt::Key_Escape, {}, "\x1b");
  EXPECT_EQ(dlg.commands, (std::vector<std::pair<int, int>>{{kApply, BN_CLICKED}, {IDCANCEL, BN_CLICKED}}));
}

TEST_F(DialogKeys, ArrowsWalkTheRadioGroupAndMnemonicsFocusOrClick) {
  Focus(kAM);
  Tap(Qt::Key_Down);
  EXPECT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(kFM));
  EXPECT_EQ(dlg.IsDlgButtonChecked(kFM), static_cast<UINT>(BST_CHECKED));
  Tap(Qt::Key_Down);
  Tap(Qt::Key_Down);  // wraps inside the group, never to the check box after it
  EXPECT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(kAM));
  EXPECT_EQ(dlg.IsDlgButtonChecked(kAM), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(dlg.IsDlgButtonChecked(kFM), static_cast<UINT>(BST_UNCHECKED));
  Tap(Qt::Key_Up);
  EXPECT_EQ(dlg.IsDlgButtonChecked(kLW), static_cast<UINT>(BST_CHECKED));

  // Alt+letter: the label's letter focuses the edit after it; a check box is focused and clicked.
  Tap(Qt::Key_N, Qt::AltModifier, "n");
  EXPECT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(kName));
  Tap(Qt::Key_O, Qt::AltModifier, "o");
  EXPECT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(kLoud));
  EXPECT_EQ(dlg.IsDlgButtonChecked(kLoud), static_cast<UINT>(BST_CHECKED));
  // A bare letter works where the focused control takes no characters; a push button is
  // clicked without taking the focus.
  dlg.commands.clear();
  Tap(Qt::Key_A, {}, "a");
  EXPECT_EQ(dlg.commands, (std::vector<std::pair<int, int>>{{kApply, BN_CLICKED}}));
  Tap(Qt::Key_F, {}, "f");
  EXPECT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(kFM));
  EXPECT_EQ(dlg.IsDlgButtonChecked(kFM), static_cast<UINT>(BST_CHECKED));
  // In the edit a letter is typed, not a mnemonic.
  Focus(kName);
  Tap(Qt::Key_A, {}, "a");
  EXPECT_EQ(dlg.GetDlgItemText(kName), "a");
  EXPECT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(kName));
}

// Hiding or disabling the focused control hands the focus on to the next control Tab would
// reach (else the default button, else the dialog), so that Enter still acts.
TEST_F(DialogKeys, HidingOrDisablingTheFocusedControlHandsTheFocusOn) {
  const struct {
    int focused;
    bool hide;  // else disable
    int then;   // 0: the dialog itself
    int enter;  // what Enter presses afterwards
  } cases[] = {
      {kApply, true, IDOK, IDOK},
      {IDOK, false, IDCANCEL, IDCANCEL},
      {IDCANCEL, true, kName, IDOK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.focused);
    Focus(c.focused);
    CWnd* ctl = dlg.GetDlgItem(c.focused);
    if (c.hide) ctl->ShowWindow(SW_HIDE);
    else ctl->EnableWindow(FALSE);
    EXPECT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(c.then));
    dlg.commands.clear();
    Tap(Qt::Key_Return, {}, "\r");
    EXPECT_EQ(dlg.commands, (std::vector<std::pair<int, int>>{{c.enter, BN_CLICKED}}));
    ctl->ShowWindow(SW_SHOW);
    ctl->EnableWindow(TRUE);
  }
  // With no other control left to take it, the dialog keeps the focus; the default button is
  // hidden, so Enter presses nothing.
  for (CWnd* c : dlg.GetChildren())
    if (c != dlg.GetDlgItem(IDOK)) c->ShowWindow(SW_HIDE);
  Focus(IDOK);
  dlg.GetDlgItem(IDOK)->ShowWindow(SW_HIDE);
  EXPECT_EQ(CWnd::GetFocus(), &dlg);
  dlg.commands.clear();
  Tap(Qt::Key_Return, {}, "\r");
  EXPECT_TRUE(dlg.commands.empty());
  EXPECT_EQ(dlg.GetEndCode(), 0);
}
