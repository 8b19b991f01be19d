// The main window in this process: every page expanded and collapsed keeps its shown controls
// inside the window and apart; screenshots of each.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <set>

#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Controls/ControlMessages.h"
#include "Halvio/Shell/PlaylistEditor.h"
#include "platform/ui/Help.h"
#include "ShellFixture.h"
#include "Halvio/StationWindows/AddWebWindows.h"
#include "platform/os/Profile.h"
#include "platform/ui/Resources.h"

namespace fs = std::filesystem;

namespace {

std::string ScreenshotDir() {
  const std::string dir = QCoreApplication::applicationDirPath().toStdString() + "/screenshots";
  fs::create_directories(dir);
  return dir;
}

class MainWindow : public shell_test::MainWindowTest {
 protected:
  // Shown controls that reach into the window must lie inside it and must not overlap.
  void CheckLayout(const std::string& what) {
    CRect client;
    dlg_->GetClientRect(&client);
    std::vector<std::pair<int, CRect>> shown;
    for (CWnd* w = dlg_->GetWindow(GW_CHILD); w; w = w->GetWindow(GW_HWNDNEXT)) {
      if (!w->IsWindowVisible()) continue;
      CRect r;
      w->GetWindowRect(&r);
      dlg_->ScreenToClient(&r);
      if (r.top >= client.bottom) continue;  // below a collapsed window
      EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= client.right && r.bottom <= client.bottom)
          << what << ": control " << w->GetDlgCtrlID() << " at " << r.left << "," << r.top << "," << r.right << ","
          << r.bottom << " outside " << client.right << "x" << client.bottom;
      shown.emplace_back(w->GetDlgCtrlID(), r);
    }
    EXPECT_GT(shown.size(), 8u) << what;
    for (std::size_t i = 0; i < shown.size(); ++i)
      for (std::size_t j = i + 1; j < shown.size(); ++j) {
        const CRect& a = shown[i].second;
        const CRect& b = shown[j].second;
        const bool overlap = a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
        EXPECT_FALSE(overlap) << what << ": controls " << shown[i].first << " and " << shown[j].first << " overlap";
      }
  }
  void Shot(const std::string& name) {
    QApplication::processEvents();
    dlg_->GetWidget()->grab().save(QString::fromStdString(ScreenshotDir() + "/" + name + ".png"));
  }
};

TEST_F(MainWindow, FreshObjectHasItsStartValues) {
  CControlTestDlg dlg(nullptr);
  EXPECT_EQ(theApp().m_page, -1);
  EXPECT_EQ(dlg.m_finderView, 4);
  EXPECT_EQ(dlg.m_volume, 47);
  EXPECT_EQ(dlg.m_playingWebStation, -1);
  EXPECT_EQ(dlg.m_chosenWebStation, -1);
  EXPECT_TRUE(dlg.m_startup);
}

TEST_F(MainWindow, EveryPageExpandedAndCollapsedKeepsItsControlsApart) {
  CControlTestDlg& dlg = Open();
  // Without the radio the window opens on the music-file page.
  EXPECT_EQ(theApp().m_page, shell::kPageFiles);
  struct Page {
    const char* name;
    std::function<void()> set;
    int page;
  };
  const Page pages[] = {
      {"cd", [&] { dlg.SetCDPage(TRUE); }, shell::kPageCD},
      {"am", [&] { dlg.SetAMPage(); }, shell::kPageAM},
      {"fm", [&] { dlg.SetFMPage(); }, shell::kPageFM},
      {"web", [&] { dlg.SetWebPage(); }, shell::kPageWeb},
      {"aux", [&] { dlg.SetAuxPage(); }, shell::kPageAux},
      {"files", [&] { dlg.SetPlayfilePage(TRUE); }, shell::kPageFiles},
  };
  for (const auto& p : pages) {
    p.set();
    ASSERT_EQ(theApp().m_page, p.page) << p.name;
    EXPECT_EQ(GetPrivateProfileInt("General", "LastUsedSource", -1, app_->ProfileFile().c_str()),
              static_cast<UINT>(shell::SourceOfPage(p.page)));
    CheckLayout(std::string(p.name) + " expanded");
    Shot(std::string("main_") + p.name + "_expanded");
    dlg.OnToggleExpanded();
    CRect r;
    dlg.GetClientRect(&r);
    EXPECT_EQ(r.Height(), shell::CollapsedHeightOfPage(p.page)) << p.name;
    CheckLayout(std::string(p.name) + " collapsed");
    Shot(std::string("main_") + p.name + "_collapsed");
    dlg.OnToggleExpanded();
  }
  // Switching to the page already shown changes nothing.
  dlg.SetPlayfilePage(FALSE);
  EXPECT_EQ(theApp().m_page, shell::kPageFiles);
}

// The shared controls tell each page's tooltip and help topic, asked as the tooltip and
// context help machinery asks them.
TEST_F(MainWindow, SharedControlsTellEachPagesTooltipAndHelpTopic) {
  CControlTestDlg& dlg = Open();
  auto help = [&](UINT id) { return static_cast<int>(dlg.GetDlgItem(static_cast<int>(id))->SendMessage(WM_GET_HELP_ID, 0, 0)); };
  auto tip = [&](UINT id) {
    const auto* text = reinterpret_cast<const char*>(dlg.GetDlgItem(static_cast<int>(id))->SendMessage(WM_GET_TOOLTIP_TEXT, 0, 0));
    return std::string(text ? text : "<none>");
  };
  const struct {
    const char* name;
    std::function<void()> set;
    int help1033, help1236, helpPresets, help1124, helpSlider, help1084;
    const char *tip1033, *tip1238, *tip1242, *tip1378, *tip1382;
  } pages[] = {
      {"cd", [&] { dlg.SetCDPage(TRUE); }, 1033, 1236, -1, -1, 3377, -1, "Play selected track(s)", "Next track",
       "Assign station to preset", "Skip backward", "Tune up"},
      {"am", [&] { dlg.SetAMPage(); }, 1216, -1, 1189, 1124, -1, 1084, "Tune to selected station", "Seek next station",
       "Assign station to preset", "Tune down", "Tune up"},
      {"fm", [&] { dlg.SetFMPage(); }, 1216, -1, 1189, 1124, -1, 1084, "Tune to selected station", "Seek next station",
       "Assign station to preset", "Tune down", "Tune up"},
      {"files", [&] { dlg.SetPlayfilePage(TRUE); }, 1116, 1119, 1118, 1126, 3345, -1, "Play selected item", "Next track",
       "Assign item to preset", "Skip backward", "Tune up"},
      {"web", [&] { dlg.SetWebPage(); }, 1407, 1410, 1409, 1129, 3378, 1086, "Tune to selected station",
       "Seek next station", "Assign station to preset", "Previous station", "Next station"},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(p.name);
    p.set();
    EXPECT_EQ(help(1033), p.help1033);
    EXPECT_EQ(help(1236), p.help1236);
    for (UINT id = 1189; id <= 1199; id += 2) EXPECT_EQ(help(id), p.helpPresets) << id;
    EXPECT_EQ(help(1124), p.help1124);
    EXPECT_EQ(help(3345), p.helpSlider);
    EXPECT_EQ(help(1084), p.help1084);
    EXPECT_EQ(tip(1033), p.tip1033);
    EXPECT_EQ(tip(1238), p.tip1238);
    EXPECT_EQ(tip(1242), p.tip1242);
    EXPECT_EQ(tip(1378), p.tip1378);
    EXPECT_EQ(tip(1382), p.tip1382);
    EXPECT_EQ(tip(1136), "Information window");
    EXPECT_EQ(tip(1408), "Play station");
  }
}

// F1 in the playlist editor shows the editor's topic; the main window, which hears the same
// key press, then opens nothing, and its next Help opens its page's topic.
TEST_F(MainWindow, HelpAfterTheEditorsOwnHelpOpensNothingMore) {
  const fs::path help = dir_ / "prog" / "Help" / "HLVR_Help";
  fs::create_directories(help);
  for (const char* page : {"index.html", "Creating_playlists.html", "Playing_music_files.html"}) std::ofstream(help / page) << "<p>topic</p>";
  std::vector<std::string> opened;
  SetDesktopOpener([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  CControlTestDlg& dlg = Open();
  auto editor = std::make_unique<CPlaylistEditor>(nullptr);
  app_->m_playlistEditor = editor.get();
  editor->SendMessage(WM_COMMAND, 57670, 0);
  dlg.OnHelp();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_NE(opened[0].find("Creating_playlists"), std::string::npos) << opened[0];
  dlg.OnHelp();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_NE(opened[1].find("Playing_music_files"), std::string::npos) << opened[1];
  SetDesktopOpener(nullptr);
  app_->m_playlistEditor = nullptr;
  if (editor->GetSafeHwnd()) editor->DestroyWindow();
}

TEST_F(MainWindow, ShortcutsPressTheirButtonsAndTheTunerNeedsTheRadio) {
  EXPECT_EQ(CControlTestDlg::ButtonOfKey('P', FALSE, TRUE), 1175u);
  EXPECT_EQ(CControlTestDlg::ButtonOfKey(0x25, TRUE, FALSE), 1378u);
  EXPECT_EQ(CControlTestDlg::ButtonOfKey('P', FALSE, FALSE), 0u);
  CControlTestDlg& dlg = Open();
  // AM/FM without a link: nothing happens.
  dlg.OnModeAm();
  EXPECT_EQ(theApp().m_page, shell::kPageFiles);
  // The web page's button works without a link.
  dlg.SendMessage(WM_COMMAND, MAKEWPARAM(1158, BN_CLICKED), 0);
  EXPECT_EQ(theApp().m_page, shell::kPageWeb);
  // Alt+P clicks play/pause without the radio: the player's handler resumes a paused list.
  dlg.SetPlayfilePage(TRUE);
  theApp().m_playState = 2;
  MSG down, up;
  down.hwnd = up.hwnd = dlg.GetSafeHwnd();
  down.message = WM_SYSKEYDOWN;
  up.message = WM_SYSKEYUP;
  down.wParam = up.wParam = 'P';
  EXPECT_TRUE(dlg.PreTranslateHook(&down));
  EXPECT_TRUE(dlg.PreTranslateHook(&up));
  EXPECT_EQ(theApp().m_playState, 1);
  theApp().m_playState = 0;
}

}  // namespace

#include "Halvio/Shell/AboutDialog.h"
#include "Halvio/Shell/SplashDialog.h"

namespace {

TEST_F(MainWindow, SplashAboutAndTheEnlargedWindow) {
  {
    CSplashDialog splash(nullptr);
    ASSERT_NE(splash.GetSafeHwnd(), nullptr);
    CRect r;
    splash.GetClientRect(&r);
    EXPECT_EQ(r.Width(), 322);
    QApplication::processEvents();
    splash.GetWidget()->grab().save(QString::fromStdString(ScreenshotDir() + "/splash.png"));
    splash.DestroyWindow();
  }
  {
    CAboutDlg about;
    ASSERT_TRUE(about.Create(100));
    about.ShowWindow(SW_SHOW);
    QApplication::processEvents();
    // The notices and the system report are both there.
    EXPECT_NE(about.GetDlgItemText(3322).find("GNU Lesser General Public Licence"), std::string::npos);
    EXPECT_NE(about.GetDlgItemText(3323).find("Halvio\u2122 Build Oct  4 2001"), std::string::npos);
    about.GetWidget()->grab().save(QString::fromStdString(ScreenshotDir() + "/about.png"));
    about.DestroyWindow();
  }
  CControlTestDlg& dlg = Open();
  dlg.SetWindowPos(nullptr, 0, 0, 574, 540, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CheckLayout("enlarged");
  Shot("main_files_enlarged");
}

}  // namespace

#include <QTimer>

#include "Halvio/Dialogs/MessageBox.h"
#include "platform/ui/Menu.h"

namespace {

// Runs `act` once the program's message box shows; the caller waits in the box meanwhile.
void WhenMessageBoxShows(QObject* guard, std::function<void(CMessageBoxDlg&)> act) {
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [guard, act, poll] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = w->isVisible() ? dynamic_cast<CMessageBoxDlg*>(CWnd::FromWidget(w)) : nullptr;
      if (box) {
        act(*box);
        return;
      }
    }
    QTimer::singleShot(5, guard, *poll);
  };
  QTimer::singleShot(0, guard, *poll);
}

// The state of a command anywhere in a popup and its submenus; -1 when it is not there.
int ItemState(const CMenu& menu, UINT id) {
  for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
    if (const CMenu* sub = menu.GetSubMenu(i)) {
      if (int s = ItemState(*sub, id); s >= 0) return s;
    } else if (menu.GetMenuItemID(i) == id) {
      return static_cast<int>(menu.GetMenuState(static_cast<UINT>(i), MF_BYPOSITION));
    }
  }
  return -1;
}

std::string ItemText(const CMenu& menu, UINT id) {
  for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
    if (const CMenu* sub = menu.GetSubMenu(i)) {
      if (std::string t = ItemText(*sub, id); !t.empty()) return t;
    } else if (menu.GetMenuItemID(i) == id) {
      std::string text;
      menu.GetMenuString(static_cast<UINT>(i), text, MF_BYPOSITION);
      return text;
    }
  }
  return {};
}

TEST_F(MainWindow, TheListsAreTheGridsOverTheirTables) {
  CControlTestDlg& dlg = Open();
  auto& library = app_->m_musicTables;
  EXPECT_EQ(dlg.m_cdTrackGrid.table, &dlg.m_cdTrackTable);
  EXPECT_EQ(dlg.m_stationGrid.table, &app_->m_stations.m_radioZipTable);
  EXPECT_EQ(dlg.m_finderGrid.table, &library.m_trackTable);
  EXPECT_EQ(dlg.m_webGrid.table, &library.m_webTable);
  // Each grid has its headings and its first column's painter; the CD list starts with no row.
  for (CGridControl* g : std::initializer_list<CGridControl*>{&dlg.m_cdTrackGrid, &dlg.m_stationGrid, &dlg.m_finderGrid}) {
    ASSERT_FALSE(g->header.columns.headings.empty());
    EXPECT_NE(g->header.columns.at(0)->cellPainter, nullptr);
  }
  EXPECT_EQ(dlg.m_finderGrid.header.columns.at(1)->key, "Title");
  EXPECT_EQ(dlg.m_cdTrackGrid.currentRow, -1);
  // The music-file page shows the finder; the radio pages the station list; the web page its list.
  EXPECT_TRUE(dlg.m_finderGrid.IsWindowVisible());
  dlg.SetWebPage();
  EXPECT_TRUE(dlg.m_webGrid.IsWindowVisible());
  EXPECT_FALSE(dlg.m_finderGrid.IsWindowVisible());
  // The grids tell the window their notifications: a double click in the web list plays its
  // selection (here none: the page's preset is let go).
  dlg.m_webPreset = 2;
  dlg.SendMessage(WM_COMMAND, MAKEWPARAM(1406, GRID_NOTIFY_DBLCLK), reinterpret_cast<LPARAM>(dlg.m_webGrid.GetSafeHwnd()));
  EXPECT_EQ(dlg.m_webPreset, 0);
}

TEST_F(MainWindow, MenuItemsFollowTheirUpdateHandlersAndDisabledCommandsDoNotRun) {
  CControlTestDlg& dlg = Open();
  ASSERT_EQ(theApp().m_page, shell::kPageFiles);
  ASSERT_FALSE(theApp().m_connected);
  std::function<void(const CMenu&)> look;
  SetPopupMenuHandler([&](const CMenu& menu) -> UINT {
    if (look) look(menu);
    return 0;
  });
  bool looked = false;
  look = [&](const CMenu& menu) {
    looked = true;
    // Without the radio the radio sources are off; the others are on.
    EXPECT_TRUE(ItemState(menu, 32773) & MF_GRAYED);
    EXPECT_TRUE(ItemState(menu, 32774) & MF_GRAYED);
    EXPECT_FALSE(ItemState(menu, 32788) & MF_GRAYED);
    EXPECT_FALSE(ItemState(menu, 32771) & MF_GRAYED);  // no update handler, but a command
    // Stopped: "Play", Stop off; presets without a text read "n:".
    EXPECT_EQ(ItemText(menu, 32787), "Play");
    EXPECT_TRUE(ItemState(menu, 32790) & MF_GRAYED);
    EXPECT_EQ(dlg.GetPresetText(3), "");
    EXPECT_EQ(ItemText(menu, 1194), "3:");
    // The Sort submenu holds the finder's columns from the second on.
    EXPECT_FALSE(ItemText(menu, 32902).empty());
    EXPECT_EQ(ItemText(menu, 32902), dlg.m_finderGrid.header.columns.at(2)->key);
  };
  dlg.OnMenuPopup();
  EXPECT_TRUE(looked);
  // In the Playing-now view the Sort and Preset submenus go.
  dlg.m_finderView = 6;
  look = [&](const CMenu& menu) {
    EXPECT_EQ(ItemState(menu, 1190), -1);
    EXPECT_EQ(ItemState(menu, 32902), -1);
  };
  dlg.OnMenuPopup();
  dlg.m_finderView = 4;
  look = nullptr;
  SetPopupMenuHandler(nullptr);

  // AUX from a menu or a key does not run while the link is down, and does once it is up.
  dlg.SendMessage(WM_COMMAND, 32774, 0);
  EXPECT_EQ(theApp().m_page, shell::kPageFiles);
  theApp().m_connected = 1;
  dlg.SendMessage(WM_COMMAND, 32774, 0);
  EXPECT_EQ(theApp().m_page, shell::kPageAux);
  theApp().m_connected = 0;
  // Commands the table lists as empty are taken and change nothing.
  for (UINT id : {1069u, 1218u, 1226u, 32817u, 32823u}) EXPECT_TRUE(dlg.OnCommand(id, 0)) << id;
  EXPECT_EQ(theApp().m_page, shell::kPageAux);
}

// An entry that opens a submenu keeps the name the menu gives it and stays open to the user,
// whatever the submenu's first command's handler says of that command: without a CD drive
// "Source" (CD first), on the CD page without a disc "Action" (Play first), on the radio pages
// "Preset" (preset 1 first, with its text and check mark).
TEST_F(MainWindow, SubmenuEntriesKeepTheirOwnNameAndStayEnabled) {
  CControlTestDlg& dlg = Open();
  theApp().m_connected = 1;
  dlg.m_hasCDDrive = FALSE;
  dlg.m_amPreset = dlg.m_fmPreset = 1;
  const std::pair<const char*, std::function<void()>> pages[] = {
      {"cd", [&] { dlg.SetCDPage(TRUE); }},   {"am", [&] { dlg.SetAMPage(); }},
      {"fm", [&] { dlg.SetFMPage(); }},       {"web", [&] { dlg.SetWebPage(); }},
      {"aux", [&] { dlg.SetAuxPage(); }},     {"files", [&] { dlg.SetPlayfilePage(TRUE); }},
  };
  for (const auto& [name, set] : pages) {
    SCOPED_TRACE(name);
    set();
    ASSERT_EQ(dlg.m_cdState, 0);
    CMenu resource;
    ASSERT_TRUE(resource.LoadMenu(dlg.m_contextMenuId));
    std::set<std::string> names;
    for (int i = 0; i < resource.GetSubMenu(0)->GetMenuItemCount(); ++i) {
      std::string text;
      if (resource.GetSubMenu(0)->GetSubMenu(i) && resource.GetSubMenu(0)->GetMenuString(static_cast<UINT>(i), text, MF_BYPOSITION))
        names.insert(text);
    }
    int entries = 0;
    SetPopupMenuHandler([&](const CMenu& menu) -> UINT {
      for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
        if (!menu.GetSubMenu(i)) continue;
        ++entries;
        std::string text;
        menu.GetMenuString(static_cast<UINT>(i), text, MF_BYPOSITION);
        EXPECT_TRUE(names.count(text)) << "entry " << i << " reads '" << text << "'";
        const UINT state = menu.GetMenuState(static_cast<UINT>(i), MF_BYPOSITION);
        EXPECT_FALSE(state & (MF_GRAYED | MF_DISABLED)) << text;
        EXPECT_FALSE(state & MF_CHECKED) << text;
      }
      // The first entry is "Source"; its CD item is off without a drive.
      std::string first;
      menu.GetMenuString(0, first, MF_BYPOSITION);
      EXPECT_EQ(first, "Source");
      EXPECT_TRUE(ItemState(menu, 32778) & MF_GRAYED);
      return 0;
    });
    dlg.OnMenuPopup();
    EXPECT_GE(entries, 2);
  }
  SetPopupMenuHandler(nullptr);
  theApp().m_connected = 0;
}

TEST_F(MainWindow, EachPagesPopupMenuScreenshot) {
  CControlTestDlg& dlg = Open();
  theApp().m_connected = 1;
  const std::pair<const char*, std::function<void()>> pages[] = {
      {"cd", [&] { dlg.SetCDPage(TRUE); }},   {"am", [&] { dlg.SetAMPage(); }},
      {"fm", [&] { dlg.SetFMPage(); }},       {"web", [&] { dlg.SetWebPage(); }},
      {"aux", [&] { dlg.SetAuxPage(); }},     {"files", [&] { dlg.SetPlayfilePage(TRUE); }},
  };
  for (const auto& [name, set] : pages) {
    set();
    int shots = 0;
    SetPopupMenuHandler([&, name = std::string(name)](const CMenu& menu) -> UINT {
      GrabMenu(menu).save(QString::fromStdString(ScreenshotDir() + "/menu_" + name + ".png"));
      ++shots;
      return 0;
    });
    dlg.OnMenuPopup();
    EXPECT_EQ(shots, 1) << name;
  }
  SetPopupMenuHandler(nullptr);
  theApp().m_connected = 0;
}

TEST_F(MainWindow, TheApplicationsMessageBoxIsTheProgramsOwn) {
  QObject guard;
  std::string seen;
  WhenMessageBoxShows(&guard, [&](CMessageBoxDlg& box) {
    seen = box.m_text;
    QTest::keyClick(box.GetWidget(), Qt::Key_Escape);
  });
  // An OK-only box answers OK however it is closed.
  EXPECT_EQ(app_->Dialogs().ShowMessageBox("Halvio", "Halvio\u2122 Monitor not present", 0, nullptr), IDOK);
  EXPECT_NE(seen.find("Monitor not present"), std::string::npos);
}

}  // namespace

namespace {


TEST_F(MainWindow, AnExitDuringAPumpedWaitWaitsUntilTheWaitEnds) {
  CControlTestDlg& dlg = Open();
  ASSERT_NE(dlg.m_timerId, 0u);
  // A handler pumps the queue (a long library pass) while the exit command arrives.
  dlg.PostMessage(WM_COMMAND, 1063, 0);
  app_->PumpMessages();
  EXPECT_TRUE(dlg.m_exitDeferred);
  EXPECT_NE(dlg.m_timerId, 0u) << "the window ended under the waiting handler";
  EXPECT_TRUE(dlg.IsWindowVisible());
  // Outside the wait, the next tick ends the window.
  dlg.OnTimer(dlg.m_timerId);
  EXPECT_FALSE(dlg.m_exitDeferred);
  EXPECT_EQ(dlg.m_timerId, 0u);
  EXPECT_FALSE(dlg.IsWindowVisible());
}

TEST_F(MainWindow, AnExitDuringAModalQuestionCancelsItAndASecondExitIsRefused) {
  CControlTestDlg& dlg = Open();
  QObject guard;
  // A handler's question is cancelled by the exit; the window stays until the handler is back.
  WhenMessageBoxShows(&guard, [&](CMessageBoxDlg&) { dlg.SendMessage(WM_COMMAND, 1063, 0); });
  EXPECT_EQ(app_->Dialogs().ShowMessageBox("Halvio", "Delete the playlist?", 4, &dlg), IDCANCEL);
  EXPECT_TRUE(dlg.m_exitDeferred);
  EXPECT_NE(dlg.m_timerId, 0u);
  // The exit then asks its own question (a recording runs); another exit meanwhile is refused
  // and the question stays for the user, whose Yes ends the window.
  theApp().m_recording = 1;
  int questions = 0;
  std::function<void(CMessageBoxDlg&)> answer = [&](CMessageBoxDlg& box) {
    ++questions;
    EXPECT_NE(box.m_text.find("recording"), std::string::npos);
    dlg.SendMessage(WM_COMMAND, 1063, 0);
    EXPECT_TRUE(box.IsWindowVisible());
    QTest::keyClick(box.GetWidget(), Qt::Key_Return);
  };
  WhenMessageBoxShows(&guard, answer);
  dlg.OnTimer(dlg.m_timerId);
  EXPECT_EQ(questions, 1);
  EXPECT_EQ(dlg.m_timerId, 0u);
  EXPECT_FALSE(dlg.IsWindowVisible());
  theApp().m_recording = 0;
}

}  // namespace

namespace {

TEST_F(MainWindow, WebStationStepsWrapAndOnlyOwnStationsAreEdited) {
  auto& web = app_->m_musicTables.m_webTable;
  for (auto [name, supplier] : {std::pair{"Alpha", ""}, {"Beta", "Radio Directory"}, {"Gamma", ""}}) {
    CWebStationRecord* w = web.New();
    w->name = name;
    w->supplier = supplier;
    w->url = "http://127.0.0.1:1/" + std::string(name);
    w->text9 = w->url + "/backup";
    w->text12 = "http://127.0.0.1:1/home/" + std::string(name);
    web.AddRecord(w, 0);
  }
  CControlTestDlg& dlg = Open();
  dlg.SetWebPage();
  ASSERT_EQ(dlg.m_webGrid.RowCount(), 3);
  dlg.m_webGrid.SortByColumn(0, FALSE, 0, FALSE);
  auto current = [&] { return static_cast<CWebStationRecord*>(dlg.m_webGrid.RowRecord(dlg.m_webGrid.currentRow))->name; };
  dlg.m_webGrid.SetCurSel(2);
  dlg.OnNextStation();
  EXPECT_EQ(current(), "Alpha");
  dlg.OnPreviousStation();
  EXPECT_EQ(current(), "Gamma");
  // The menu's Edit Station opens the editor for a station the user added, not for a supplied
  // one; the editor's texts go back into the station. It shows and saves the home page; the
  // backup stream stays as it was.
  for (auto [row, edits] : {std::pair{1, 0}, {0, 1}}) {
    dlg.m_webGrid.SetCurSel(row);
    const std::string name = current();
    QObject guard;
    int shown = 0;
    shell_test::WhenShown<CAddWebStation>(guard, [&](CAddWebStation& w) {
      ++shown;
      EXPECT_EQ(w.m_fields.name, name);
      EXPECT_EQ(w.GetDlgItemText(1137), "http://127.0.0.1:1/home/" + name);
      w.SetDlgItemText(1137, "http://127.0.0.1:1/new-home");
      w.SetDlgItemText(1147, "Helsinki");
      w.SendMessage(WM_COMMAND, IDOK);
    });
    dlg.SendMessage(WM_COMMAND, 32837, 0);
    EXPECT_EQ(shown, edits) << name;
    for (int i = 0; i < web.GetCount(); ++i) {
      if (const CWebStationRecord* w = web.Get(i); w->name == name) {
        EXPECT_EQ(w->text6, edits ? "Helsinki" : "") << name;
        EXPECT_EQ(w->text12, edits ? "http://127.0.0.1:1/new-home" : "http://127.0.0.1:1/home/" + name) << name;
        EXPECT_EQ(w->text9, w->url + "/backup") << name;
      }
    }
  }
}

}  // namespace

TEST_F(MainWindow, AWebStationTableFromTheSettingsIsMergedIntoTheWebList) {
  CControlTestDlg& dlg = Open();
  dlg.SetWebPage();
  const int before = dlg.m_webGrid.RowCount();
  const std::string table = app_->m_musicTables.ProgramFolder() + "/downloaded-webtable.tbl";
  std::ofstream(table) << "0,0,Imported,0,Jazz,,,http://127.0.0.1:1/imported,,vTuner,,,\r\n";
  dlg.ImportWebStationText(table.c_str());
  EXPECT_EQ(dlg.m_webGrid.RowCount(), before + 1);
  auto& web = app_->m_musicTables.m_webTable;
  int found = 0;
  for (int i = 0; i < web.GetCount(); ++i) found += web.Get(i)->name == "Imported";
  EXPECT_EQ(found, 1);
  // A file that is not there changes nothing.
  dlg.ImportWebStationText((table + ".missing").c_str());
  EXPECT_EQ(dlg.m_webGrid.RowCount(), before + 1);
}
