// Links, the folder picker, desktop shortcuts and chained window hooks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <sys/stat.h>

#include "Halvio/Controls/LinkText.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Resources.h"

namespace {

// Records the addresses handed to the launcher instead of opening them, for as long as the object
// lives. An address is noted before the result is returned, so a refused launch is recorded too.
struct Launches {
  std::vector<std::string> urls;
  bool succeed = true;
  Launches() {
    // The function keeps a pointer to this object, so the object must stay where it is until the
    // destructor takes the launcher out.
    CLinkText::SetLauncher([this](const std::string& url) {
      urls.push_back(url);
      return succeed;
    });
  }
  ~Launches() { CLinkText::SetLauncher(nullptr); }
};

// A popup without an owner that holds the link controls. The caller must keep it alive while its
// children are in use.
std::unique_ptr<CWnd> Parent() {
  auto w = std::make_unique<CWnd>();
  EXPECT_TRUE(w->CreateEx(0, "Links", "links", WS_POPUP | WS_VISIBLE, CRect(0, 0, 300, 100), nullptr, 0));
  return w;
}

// The point lies near the top left corner, inside the links of 100 x 20 pixels used below.
void Click(CWnd& w) {
  QTest::mouseClick(w.GetWidget(), Qt::LeftButton, {}, QPoint(3, 3));
}

}  // namespace

TEST(Links, OnlyWebAndMailAddressesAreOpened) {
  Launches launches;
  struct Case {
    const char* address;
    BOOL mail;
    int result;
    const char* launched;  // nullptr: nothing launched
  } cases[] = {
      {"https://www.example.com/help", FALSE, 33, "https://www.example.com/help"},
      {"HTTP://example.com", FALSE, 33, "HTTP://example.com"},
      {"www.example.com", FALSE, 33, "http://www.example.com"},
      {"mailto:support@example.com", FALSE, 33, "mailto:support@example.com"},
      {"support@example.com", TRUE, 33, "mailto:support@example.com"},
      {"", FALSE, 0, nullptr},
      {"file:///etc/passwd", FALSE, 2, nullptr},
      {"/usr/bin/xterm", FALSE, 2, nullptr},
      {"javascript:alert(1)", FALSE, 2, nullptr},
      {"http://example.com/\nrm", FALSE, 2, nullptr},
  };
  for (const auto& c : cases) {
    // Emptied for each case, so a refused address cannot pass on the launch of the case before it.
    launches.urls.clear();
    EXPECT_EQ(CLinkText(c.address).Navigate(c.mail), c.result) << c.address;
    if (c.launched) EXPECT_EQ(launches.urls, std::vector<std::string>{c.launched}) << c.address;
    else EXPECT_TRUE(launches.urls.empty()) << c.address;
  }
  launches.succeed = false;
  EXPECT_LE(CLinkText("http://example.com").Navigate(FALSE), 32);
  EXPECT_LE(CLinkText("support@example.com").Navigate(TRUE), 32);  // a failed mail form says so
}

// No launcher is set here, so Navigate goes through to the opener program and its exit status
// decides the result: 0 must give more than 32, and 3 must not.
TEST(Links, MailFormReportsWhatTheDesktopOpenerDid) {
  // A stand-in xdg-open first on the path, ending with the status the case gives.
  QTemporaryDir bin;
  ASSERT_TRUE(bin.isValid());
  const std::string opener = bin.path().toStdString() + "/xdg-open";
  // Copied into a string, because setenv may invalidate the text getenv points to.
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (bin.path().toStdString() + ":" + oldPath).c_str(), 1);
  for (int status : {0, 3}) {
    {
      // The inner block closes the stream, so the script is completely written before it is run.
      std::ofstream script(opener, std::ios::trunc);
      script << "#!/bin/sh\nexit " << status << "\n";
    }
    // A newly created file has no execute permission, and without it the script could not be
    // started.
    chmod(opener.c_str(), 0700);
    EXPECT_EQ(status == 0, CLinkText("support@example.com").Navigate(TRUE) > 32) << status;
    EXPECT_EQ(status == 0, CLinkText("https://example.com").Navigate(FALSE) > 32) << status;
  }
  // The environment belongs to the whole process, so later tests would otherwise still find the
  // script.
  setenv("PATH", oldPath.c_str(), 1);
}

// Covers the four ways a link gets its target: its own address, the window text when there is no
// address, the window text as a mail address when the address is mailto, and nothing at all.
TEST(Links, ClickedLinkTurnsPurple) {
  Launches launches;
  auto parent = Parent();
  CStaticLink web("http://example.com/torma"), label, mail("mailto"), none;
  ASSERT_TRUE(web.Create("Torma", WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 20), parent.get(), 10));
  ASSERT_TRUE(label.Create("www.example.org", WS_CHILD | WS_VISIBLE, CRect(0, 20, 100, 40), parent.get(), 11));
  ASSERT_TRUE(mail.Create("help@example.com", WS_CHILD | WS_VISIBLE, CRect(0, 40, 100, 60), parent.get(), 12));
  ASSERT_TRUE(none.Create("", WS_CHILD | WS_VISIBLE, CRect(0, 60, 100, 80), parent.get(), 13));
  EXPECT_EQ(web.m_color, RGB(0, 0, 255));
  Click(web);
  EXPECT_EQ(web.m_color, RGB(128, 0, 128));
  Click(label);  // no address: the window text is the address
  Click(mail);
  // The click builds the mail address from the window text and leaves the stored word as it was.
  EXPECT_EQ(mail.m_link.str(), "mailto");
  Click(none);  // neither address nor text: nothing at all
  // Four clicks give three launches, in click order.
  EXPECT_EQ(launches.urls, (std::vector<std::string>{"http://example.com/torma", "http://www.example.org",
                                                     "mailto:help@example.com"}));
  EXPECT_EQ(none.m_color, RGB(0, 0, 255));
  // A link that cannot be opened beeps and stays blue.
  launches.succeed = false;
  CStaticLink broken("http://example.com/down");
  ASSERT_TRUE(broken.Create("Down", WS_CHILD | WS_VISIBLE, CRect(100, 0, 200, 20), parent.get(), 14));
  // The counter runs on through the whole program, so only its increase is compared.
  const UINT beeps = MessageBeepCount();
  Click(broken);
  EXPECT_EQ(MessageBeepCount(), beeps + 1);
  EXPECT_EQ(broken.m_color, RGB(0, 0, 255));
  // A plain static control answers HTTRANSPARENT unless it has the notify style, and its clicks
  // would go to the parent.
  EXPECT_EQ(broken.SendMessage(WM_NCHITTEST), HTCLIENT);  // a link takes the mouse
  // Painted underlined in the link colour over the parent.
  const QImage img = web.GetWidget()->grab().toImage();
  // One pixel of the exact colour is enough, since smoothed letter edges are blended with what
  // lies behind them.
  bool purple = false;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixelColor(x, y) == QColor(128, 0, 128)) purple = true;
  EXPECT_TRUE(purple);
}

// A handler takes the place of the folder dialog, so both the request and the answer are under the
// test's control. An empty title asks for the default one, and a cancelled dialog gives an empty
// path.
TEST(Links, DirectoryPickerTitleStartAndCancel) {
  QTemporaryDir dir;
  SetResourceFolder(dir.path().toStdString());  // no string table: the built-in title
  FileDialogRequest seen;
  std::string answer = "/home/user/Music";
  SetFileDialogHandler([&](FileDialogRequest& r) {
    // Copied before the answer is filled in, so it shows what the picker asked for.
    seen = r;
    if (!answer.empty()) r.result = {answer};
    return !answer.empty();
  });
  EXPECT_EQ(CDirectoryPicker(nullptr, "", "/home/user").Browse(), "/home/user/Music");
  EXPECT_TRUE(seen.folder);
  EXPECT_EQ(seen.title, "Directory Picker");
  EXPECT_EQ(seen.startPath, "/home/user");
  answer.clear();
  EXPECT_EQ(CDirectoryPicker(nullptr, "Music folder", "").Browse(), "");
  EXPECT_EQ(seen.title, "Music folder");
  // The handler refers to local variables and must be gone before they are.
  SetFileDialogHandler(nullptr);
}

// Writes a shortcut, checks the text of the file, and reads it back into a fresh object, so the
// quoting has to be undone exactly.
TEST(Links, ShortcutsAreDesktopFilesThatReadBack) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("Halvio.desktop").toStdString();
  CShortcutInfo info;
  info.m_target = "/opt/Halvio dir/Halvio";
  // Holds a space, quotes and a percent sign at once, the characters that need care in an Exec
  // line.
  info.m_arguments = "/Play \"My Song 100%.mp3\"";
  info.m_workingDir = "/opt/Halvio dir";
  info.m_description = "Halvio radio";
  info.m_iconLocation = "/opt/Halvio dir/halvio.png";
  info.m_iconIndex = 2;
  info.m_hotkey = 0x0348;
  CShellShortcut sc;
  EXPECT_EQ(sc.Initialize(), S_OK);
  ASSERT_EQ(sc.CreateShortcut(path, info), S_OK);
  const std::string text = ReadWholeFile(path).value_or("");
  EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
  // Each argument quoted as the desktop-entry rules ask; '%' doubled.
  EXPECT_NE(text.find("Exec=\"/opt/Halvio dir/Halvio\" /Play \"My Song 100%%.mp3\"\n"), std::string::npos) << text;
  CShortcutInfo back;
  ASSERT_EQ(sc.ReadShortcut(path, back), S_OK);
  EXPECT_EQ(back.m_target, info.m_target);
  EXPECT_EQ(back.m_arguments, info.m_arguments);
  EXPECT_EQ(back.m_workingDir, info.m_workingDir);
  EXPECT_EQ(back.m_description, info.m_description);
  EXPECT_EQ(back.m_iconLocation, info.m_iconLocation);
  EXPECT_EQ(back.m_iconIndex, 2);
  EXPECT_EQ(back.m_hotkey, 0x0348);
  // The test sets no show command, so 5 comes from the shortcut classes themselves.
  EXPECT_EQ(back.m_showCommand, 5);
  EXPECT_NE(sc.ReadShortcut(dir.filePath("none.desktop").toStdString(), back), S_OK);
  EXPECT_NE(sc.CreateShortcut(dir.filePath("no/such/dir/x.desktop").toStdString(), info), S_OK);
}

namespace {

// Notes its name when the test message passes and hands each message on. Without the call to the
// base class, the older hooks and the window would not see it.
class TagHook : public CSubclassWnd {
 public:
  TagHook(std::vector<std::string>* log, std::string name) : m_log(log), m_name(std::move(name)) {}
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == WM_USER + 1) m_log->push_back(m_name);
    return CSubclassWnd::WindowProc(msg, wParam, lParam);
  }
  std::vector<std::string>* m_log;
  std::string m_name;
};

// The end of the chain: it answers the test message itself with 42, so that number reaching the
// sender shows that the hooks pass the result back.
class TargetWnd : public CWnd {
 public:
  std::vector<std::string>* log = nullptr;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == WM_USER + 1) {
      log->push_back("window");
      return 42;
    }
    return CWnd::WindowProc(msg, wParam, lParam);
  }
};

}  // namespace

TEST(Links, ChainedHooksSeeMessagesNewestFirst) {
  std::vector<std::string> log;
  TargetWnd wnd;
  wnd.log = &log;
  ASSERT_TRUE(wnd.CreateEx(0, "Hooked", "", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
  const LONG_PTR own = GetWindowLongPtr(wnd.m_hWnd, GWLP_WNDPROC);
  TagHook older(&log, "older"), newer(&log, "newer");
  ASSERT_TRUE(older.HookWindow(&wnd));
  ASSERT_TRUE(newer.HookWindow(&wnd));
  EXPECT_EQ(wnd.SendMessage(WM_USER + 1), 42);
  EXPECT_EQ(log, (std::vector<std::string>{"newer", "older", "window"}));
  log.clear();
  // A null window takes this hook out, and the older one stays in place.
  newer.HookWindow(nullptr);
  wnd.SendMessage(WM_USER + 1);
  EXPECT_EQ(log, (std::vector<std::string>{"older", "window"}));
  newer.HookWindow(&wnd);
  // Two hooks on one window count as 1, because windows are counted and not hooks.
  EXPECT_EQ(CSubclassWnd::HookedWindowCount(), 1u);
  wnd.DestroyWindow();  // both let go; the window's own procedure ends it
  EXPECT_FALSE(older.IsHooked());
  EXPECT_FALSE(newer.IsHooked());
  EXPECT_EQ(CSubclassWnd::HookedWindowCount(), 0u);
  EXPECT_NE(own, 0);
}
