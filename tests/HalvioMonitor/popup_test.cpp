// The monitor's windows in this process: the tray icon class, the dialog base's layout
// text, the bitmap button and the volume popup.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "CommAPI/VLKTormaRadio.h"
#include "HalvioMonitor/MiniApp.h"
#include "HalvioMonitor/MonitorButton.h"
#include "HalvioMonitor/VolumePopup.h"
#include "SysTrayLib/SysTrayIcon.h"
#include "VLKError.h"
#include "platform/core/Window.h"
#include "platform/ui/Resources.h"
#include "tests/HalvioMonitor/ProcessRig.h"
#include "tests/support/Files.h"

namespace fs = std::filesystem;

namespace {

// The test framework builds a new fixture for each test, so folder, app and radio start fresh
// every time and no state passes from one test to the next.
class MonitorWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = rig::PrivateFolders();
    ASSERT_FALSE(dir_.empty());
    // Set before a test loads an icon or creates the popup, since both are looked up by resource
    // number.
    SetResourceFolder(rig::Bin("MonitorResources"));
    // The log goes to the test's own folder, so messages from other runs cannot upset the count in
    // the tray test.
    SetErrorLogDirectory(dir_.c_str());
    app_.m_moduleDir = dir_.string();
    app_.m_radio = &radio_;  // never connected: volume and mute come from the PC's mixer
  }
  void TearDown() override {
    // radio_ is declared after app_ and so destroyed first; clearing the pointer keeps app_ from
    // holding a dead radio during its own destruction.
    app_.m_radio = nullptr;
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path dir_;
  CMiniApp app_;
  VLKTormaRadio radio_;
};

// A plain parent that counts the clicks its buttons report.
class ClickCounter : public CWnd {
 public:
  ClickCounter() { CreateEx(0, "", "", WS_POPUP, CRect(0, 0, 200, 200), nullptr, 0); }
  BOOL OnCommand(WPARAM wParam, LPARAM) override {
    // A button click arrives with notification code 0 in the high word and the control's id in the
    // low word; 77 is the id the tests give their button.
    if (HIWORD(wParam) == 0 && LOWORD(wParam) == 77) ++clicks;
    return TRUE;
  }
  int clicks = 0;
};

TEST_F(MonitorWindows, TrayIconNeedsASlotAndCutsLongTips) {
  HWND owner = CreateMessageWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  HICON icon = LoadIconResource(129);
  ASSERT_NE(icon, nullptr);
  {
    SysTrayIcon tray;
    tray.set(icon, "no slot yet");
    EXPECT_EQ(tray.shownIcon(), nullptr);
    tray.setSlot(owner, 0xC001, 256);
    // Seven characters too many: of the 70 given, the first 63 are kept.
    const std::string tip70(70, 'x');
    tray.set(icon, tip70.c_str());
    // Shown only where a notification area took it; else it waits for one, as asked for.
    EXPECT_EQ(tray.shownIcon(), IsTrayAvailable() ? icon : nullptr);
    EXPECT_EQ(tray.waitingForTray(), !IsTrayAvailable());
    EXPECT_EQ(tray.tooltip(), std::string(63, 'x'));
    tray.set(LoadIconResource(130), "Velk Halvio - Not Connected");
    EXPECT_EQ(tray.tooltip(), "Velk Halvio - Not Connected");
    tray.clearSlot();
    EXPECT_EQ(tray.shownIcon(), nullptr);
    tray.set(icon, "after clear");
    EXPECT_EQ(tray.shownIcon(), nullptr);
  }
  std::string dump = (dir_ / "Error.txt").string();
  ASSERT_EQ(DumpErrorsToFile(dump.c_str()), S_OK);
  const std::string text = testsupport::ReadFileBytes(dump);
  std::size_t n = 0;
  // Stepping one past each hit lets the next search go on from there. The two hits expected are
  // the calls before setSlot and after clearSlot; the two made with a slot log nothing.
  for (std::size_t at = 0; (at = text.find("SysTrayIcon::set called without slot", at)) != std::string::npos; ++at) ++n;
  EXPECT_EQ(n, 2u);
  EXPECT_NE(text.find("SysTrayLib"), std::string::npos);
  DestroyWindow(owner);
}

TEST_F(MonitorWindows, LayoutTextPlacesKnownControlsUpToTheFirstEmptyLine) {
  CVolume2 popup(nullptr);
  ASSERT_TRUE(popup.Create(140, nullptr));
  // The resource's own layout placed the four buttons.
  CRect r;
  popup.GetDlgItem(1358)->GetWindowRect(&r);
  popup.ScreenToClient(&r);
  EXPECT_EQ(r, CRect(8, 30, 48, 52));
  // One line per case: 1403 moves, 9999 names no control and is passed over, and 1400 has no
  // numbers and keeps its place. The empty line ends the text, so 1001 also stays where the
  // resource put it.
  popup.ApplyLayout("1403=1,2,41,24\r\n9999=5,5,6,6\r\n1400=oops\r\n\r\n1001=0,0,10,10\r\n");
  popup.GetDlgItem(1403)->GetWindowRect(&r);
  popup.ScreenToClient(&r);
  EXPECT_EQ(r, CRect(1, 2, 41, 24));
  popup.GetDlgItem(1400)->GetWindowRect(&r);
  popup.ScreenToClient(&r);
  EXPECT_EQ(r, CRect(8, 52, 48, 74));
  popup.GetDlgItem(1001)->GetWindowRect(&r);
  popup.ScreenToClient(&r);
  EXPECT_EQ(r, CRect(8, 73, 48, 96));
  popup.DestroyWindow();
}

TEST_F(MonitorWindows, PopupSitsInsideTheScreenAndShowsTwoDigits) {
  // The pointer is put in the corner before the popup is created, where a window opened at it
  // would run off the screen. On a 1024x768 screen the pointer is at 1021,765 and the 56x102 popup
  // must start at 968,666 to end flush with both edges.
  SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 3, GetSystemMetrics(SM_CYSCREEN) - 3);
  CVolume2 popup(nullptr);
  ASSERT_TRUE(popup.Create(140, nullptr));
  CRect w;
  popup.GetWindowRect(&w);
  EXPECT_EQ(w.Width(), 56);
  EXPECT_EQ(w.Height(), 102);
  EXPECT_EQ(w.right, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(w.bottom, GetSystemMetrics(SM_CYSCREEN));
  popup.OnVolumeChange(7);
  EXPECT_EQ(popup.m_btnNumber.GetWindowText(), "07");
  popup.OnMuteChange(1);
  // Mute swaps the whole set of bitmaps, so the focused state is checked along with the normal one
  // in both positions.
  EXPECT_EQ(popup.m_btnMute.ChooseBitmap(0), 144);
  EXPECT_EQ(popup.m_btnMute.ChooseBitmap(ODS_FOCUS), 145);
  popup.OnMuteChange(0);
  EXPECT_EQ(popup.m_btnMute.ChooseBitmap(0), 141);
  EXPECT_EQ(popup.m_btnMute.ChooseBitmap(ODS_FOCUS), 155);
  popup.ShowHeld(true, true);
  EXPECT_EQ(popup.m_btnUp.ChooseBitmap(0), 148);  // no checked bitmap: the pressed one
  popup.ShowHeld(true, false);
  EXPECT_EQ(popup.m_btnUp.ChooseBitmap(0), 147);
  EXPECT_EQ(popup.m_btnUp.ChooseBitmap(ODS_DISABLED), 153);
  popup.DestroyWindow();
}

TEST_F(MonitorWindows, HeldButtonRepeatsAfterItsDelayThenAtItsInterval) {
  ClickCounter parent;
  monitor::CVlkButton b;
  // The button is declared after its parent, so it is destroyed first.
  ASSERT_TRUE(b.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(0, 0, 40, 22), &parent, 77));
  b.SetBitmapIds(147, 0, 0, 0, 0, 0);
  EXPECT_EQ(b.ChooseBitmap(ODS_SELECTED | ODS_DISABLED), 147);  // only a normal bitmap
  b.m_repeatDelay = 10;
  b.m_repeatInterval = 2;
  b.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  EXPECT_EQ(b.m_pressed, 1);
  EXPECT_NE(b.m_repeatTimer, 0u);
  // Ticks are sent by hand, so no real time has to pass. With a delay of 10, nine ticks give no
  // click and the tenth gives the first; with an interval of 2, four more ticks add two, making
  // three.
  for (int i = 0; i < 9; ++i) b.SendMessage(WM_TIMER, monitor::kButtonRepeatTimer);
  EXPECT_EQ(parent.clicks, 0);
  b.SendMessage(WM_TIMER, monitor::kButtonRepeatTimer);
  EXPECT_EQ(parent.clicks, 1);
  for (int i = 0; i < 4; ++i) b.SendMessage(WM_TIMER, monitor::kButtonRepeatTimer);
  EXPECT_EQ(parent.clicks, 3);
  b.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(parent.clicks, 4);  // the release clicks once more
  EXPECT_EQ(b.m_repeatTimer, 0u);
  // A tick that arrives after the release must not click again.
  b.SendMessage(WM_TIMER, monitor::kButtonRepeatTimer);
  EXPECT_EQ(parent.clicks, 4);
  // A double click is a second press: two clicks in all.
  const int before = parent.clicks;
  b.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  b.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  // Windows sends this message in place of the second button-down, so a button that ignored it
  // would lose the second click.
  b.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 5));
  EXPECT_EQ(b.m_pressed, 1);
  b.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(parent.clicks, before + 2);
  // Held while destroyed: the timer goes with it.
  b.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  b.DestroyWindow();
  // The C++ object outlives its window, so its fields can still be read here.
  EXPECT_EQ(b.m_repeatTimer, 0u);
}

TEST_F(MonitorWindows, ButtonAnswersItsTooltipAndHelpQueries) {
  ClickCounter parent;
  monitor::CVlkButton b;
  ASSERT_TRUE(b.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(0, 0, 40, 22), &parent, 77));
  // With no tooltip text set the query answers 0; once there is text, the result is a pointer to
  // it carried in the message's return value.
  EXPECT_EQ(b.SendMessage(0x7FFF), 0);
  b.m_tooltip = "Volume up";
  EXPECT_STREQ(reinterpret_cast<const char*>(b.SendMessage(0x7FFF)), "Volume up");
  b.m_helpId = 42;
  EXPECT_EQ(b.SendMessage(0x7FFE), 42);
  EXPECT_EQ(b.SendMessage(WM_NCHITTEST), HTCLIENT);
  // TRUE tells the system that the background is dealt with, so it is not erased before the button
  // draws itself.
  EXPECT_EQ(b.SendMessage(WM_ERASEBKGND), TRUE);
}

}  // namespace
