// The settings sheet: its pages, what OK writes (and in which order), what Cancel and a page
// that refuses to be left write, the tab strip and the page keys.
#include <QTest>
#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Halvio/Settings/MaintenanceDialogs.h"
#include "Halvio/Setup/MusicSearch.h"
#include "Halvio/Settings/SetupSheet.h"
#include "platform/media/StreamEngine.h"
#include "platform/os/Registry.h"
#include "SettingsFixture.h"
#include "platform/shell/Autostart.h"
#include "platform/shell/Desktop.h"
#include "tests/Dialogs/Fixture.h"

namespace fs = std::filesystem;
using namespace settings_test;

namespace {

void SetText(CWnd* page, int id, const char* text) { page->GetDlgItem(id)->SetWindowText(text); }

// A server on a free loopback port. One that does not answer takes no connections and has
// its one waiting place taken, so that a new caller's connect hangs.
struct Loopback {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int waiting = -1;
  int port = 0;
  explicit Loopback(bool answers) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, answers ? 4 : 0) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
    if (!answers) {
      waiting = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      connect(waiting, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
  }
  ~Loopback() {
    for (int f : {fd, waiting})
      if (f >= 0) ::close(f);
  }
};

class Sheet : public SettingsTest {};

TEST_F(Sheet, TheMusicPageSearchesWithTheProgramsOwnSearch) {
  CSetupSheet sheet("Halvio\u2122 Setup", 20, nullptr, kFilePage);
  RunModal<CSetupSheet>(sheet, [&](CSetupSheet& s) {
    QObject guard;
    bool shown = false;
    shell_test::WhenShown<CSearchMusicFiles>(guard, [&](CSearchMusicFiles& search) {
      shown = true;
      EXPECT_EQ(search.GetParent(), s.m_files.get());
      search.SendMessage(WM_COMMAND, IDCANCEL);
    });
    Click(s.m_files.get(), 1227);
    EXPECT_TRUE(shown);
    s.SendMessage(WM_COMMAND, IDCANCEL);
  });
}

TEST_F(Sheet, OpensOnEachPageAndShowsIt) {
  for (int index = 0; index < kPageCount; ++index) {
    CSetupSheet sheet("Halvio\u2122 Setup", 20, nullptr, index);
    const int end = RunModal<CSetupSheet>(sheet, [&](CSetupSheet& s) {
      EXPECT_EQ(s.m_pageIndex, index);
      ASSERT_NE(s.m_current, nullptr);
      EXPECT_EQ(s.m_current, s.Page(index));
      EXPECT_TRUE(s.m_current->IsWindowVisible());
      for (int other = 0; other < kPageCount; ++other)
        if (other != index) {
          EXPECT_FALSE(s.Page(other)->IsWindowVisible()) << other;
        }
      dialogs_test::Screenshot(s, "settings_sheet_page" + std::to_string(index));
      s.SendMessage(WM_COMMAND, IDCANCEL);
    });
    EXPECT_EQ(end, IDCANCEL);
  }
}

TEST_F(Sheet, TabsAreHitByTheirColumns) {
  struct Case {
    int x, y, page;
  } cases[] = {{22, 30, -1},  {22, 31, kGeneralPage}, {74, 40, kGeneralPage}, {75, 40, kRadioPage},
               {150, 49, kRadioPage}, {151, 40, kWebPage}, {214, 40, kCDPage}, {322, 40, kFilePage},
               {387, 40, kInternetPage}, {439, 40, kInternetPage}, {440, 40, -1}, {21, 40, -1}, {74, 50, -1}};
  for (const Case& c : cases) EXPECT_EQ(CSetupSheet::TabAt(c.x, c.y), c.page) << c.x << "," << c.y;

  WriteMasterTable({{"12345", 98500}});
  app_->WriteProfileString("Locations", "CurrentZIP", "12345");
  CSetupSheet sheet("Halvio\u2122 Setup", 20, nullptr, kGeneralPage);
  RunModal<CSetupSheet>(sheet, [&](CSetupSheet& s) {
    // A click on a tab and Alt with each page's letter.
    QTest::mouseClick(s.GetWidget(), Qt::LeftButton, {}, QPoint(350, 40));
    EXPECT_EQ(s.m_pageIndex, kFilePage);
    // Each page's key command, sent to the page that shows, switches the sheet.
    for (int page = 0; page < kPageCount; ++page) {
      s.m_current->SendMessage(WM_COMMAND, kPageCommands[page]);
      EXPECT_EQ(s.m_pageIndex, page);
      EXPECT_TRUE(s.Page(page)->IsWindowVisible());
    }
    // Alt with each page's letter, typed on the page that shows.
    const char letters[kPageCount] = {'G', 'A', 'W', 'C', 'M', 'I'};
    for (int page = kPageCount - 1; page >= 0; --page) {
      QTest::keyClick(s.m_current->GetWidget(), static_cast<Qt::Key>(Qt::Key_A + (letters[page] - 'A')), Qt::AltModifier);
      EXPECT_EQ(s.m_pageIndex, page) << letters[page];
    }
    s.SendMessage(WM_COMMAND, IDCANCEL);
  });
}

TEST_F(Sheet, OkWritesTheSettingsInItsOrderWithTheirEffects) {
  WriteMasterTable({{"12345", 98500}, {"54321", 1010}});
  app_->WriteProfileString("Locations", "CurrentZIP", "12345");
  app_->WriteProfileInt("General", "IsDefaultMP3Player", 0);
  CSetupSheet sheet("Halvio\u2122 Setup", 20, nullptr, kRadioPage);
  const int end = RunModal<CSetupSheet>(sheet, [&](CSetupSheet& s) {
    s.m_radio->m_zipList.SetWindowText("54321");
    s.SelectPage(kCDPage);
    EXPECT_EQ(s.m_pageIndex, kCDPage);
    s.m_cd->m_qualityList.SetCurSel(1);
    Notify(s.m_cd.get(), 1222, CBN_SELCHANGE);
    s.SelectPage(kGeneralPage);
    s.m_general->CheckDlgButton(1253, 1);
    s.SelectPage(kFilePage);
    Click(s.m_files.get(), 1161);  // register as the default music player
    s.SelectPage(kInternetPage);
    s.m_internet->CheckDlgButton(1210, 0);
    s.m_internet->CheckDlgButton(1212, 1);
    Click(s.m_internet.get(), 1212);
    SetText(s.m_internet.get(), 1208, "proxy.example");
    SetText(s.m_internet.get(), 1209, "8080");
    s.SelectPage(kWebPage);
    s.m_web->CheckDlgButton(1021, 0);
    s.m_web->m_intervalList.SetCurSel(1);
    s.SendMessage(WM_COMMAND, IDOK);
  });
  EXPECT_EQ(end, IDOK);
  EXPECT_EQ(host.steps, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
  std::vector<std::string> expected = {"update radio stations", "read presets", "sync clock", "autostart on", "music player"};
  EXPECT_EQ(host.calls, expected);

  const std::vector<std::string> keys = ProfileByPython();
  auto has = [&](const std::string& line) { return std::find(keys.begin(), keys.end(), line) != keys.end(); };
  for (const std::string& line : std::vector<std::string>{"Locations/CurrentZIP=54321", "General/LastRadioUpdateT=", "Recording/RipRecordQuality=128 kbps",
                           "General/StartOnWindowsStart=1", "General/IsDefaultMP3Player=1", "Internet/ProxyOption=2",
                           "Internet/ProxyIPAddress=proxy.example", "Internet/ProxyPort=8080", "Web/AutoPlayWebStream=0",
                           "General/WebUpdateInterval=1", "ZIPHistory/ZIPHistory0=12345", "ZIPHistory/ZIPHistory1=54321",
                           "General/IsDefaultCDPlayer=1", "Recording/RipRecordFormat=Fixed MP3", "Settings/SetupPosX=" +
                                                                                                   Profile("Settings", "SetupPosX")})
    EXPECT_TRUE(has(line)) << line;

  // The autostart entry runs this program, quoted as desktop entries want, and validates.
  const std::string entry = platform::AutostartPath("Halvio");
  ASSERT_TRUE(fs::exists(entry));
  EXPECT_NE(ReadFile(entry).find("Exec=\"" + app_->ProgramPath() + "\""), std::string::npos) << ReadFile(entry);
  EXPECT_EQ(CommandOutput("desktop-file-validate '" + entry + "' 2>&1"), "");
  // The music types now open with the program.
  const std::string ours = CommandOutput("xdg-mime query default audio/mpeg");
  EXPECT_FALSE(ours.empty());
  EXPECT_EQ(CommandOutput("xdg-mime query default audio/x-mpegurl"), ours);
}

TEST_F(Sheet, UnchangedPlayerFlagsLeaveTheMimeListAlone) {
  const std::string list = platform::MimeAppsListPath();
  fs::create_directories(fs::path(list).parent_path());
  std::ofstream(list) << "[Default Applications]\naudio/mpeg=other.desktop\n";
  struct stat before {};
  ASSERT_EQ(::stat(list.c_str(), &before), 0);
  const std::string bytes = ReadFile(list);
  app_->WriteProfileString("Locations", "CurrentZIP", "12345");
  WriteMasterTable({{"12345", 98500}});
  CSetupSheet sheet("Halvio\u2122 Setup", 20, nullptr, kFilePage);
  EXPECT_EQ(RunModal<CSetupSheet>(sheet, [](CSetupSheet& s) { s.SendMessage(WM_COMMAND, IDOK); }), IDOK);
  struct stat after {};
  ASSERT_EQ(::stat(list.c_str(), &after), 0);
  EXPECT_EQ(ReadFile(list), bytes);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_TRUE(std::find(host.calls.begin(), host.calls.end(), "music player") == host.calls.end());
  EXPECT_TRUE(std::find(host.calls.begin(), host.calls.end(), "cd player") == host.calls.end());
}

TEST_F(Sheet, CancelWritesOnlyThePositionAndTheVolumeChoice) {
  app_->WriteProfileString("Locations", "CurrentZIP", "12345");
  for (bool leftGeneral : {false, true}) {
    fs::remove(prog / "Halvio.INI");
    app_->WriteProfileString("Locations", "CurrentZIP", "12345");
    CSetupSheet sheet("Halvio\u2122 Setup", 20, nullptr, kGeneralPage);
    RunModal<CSetupSheet>(sheet, [&](CSetupSheet& s) {
      s.m_general->CheckDlgButton(1424, 0);
      s.m_general->CheckDlgButton(1425, 1);
      s.m_general->CheckDlgButton(1253, 1);
      if (leftGeneral) s.SelectPage(kInternetPage);
      s.SendMessage(WM_COMMAND, IDCANCEL);
    });
    std::vector<std::string> keys = ProfileByPython();
    std::sort(keys.begin(), keys.end());
    const std::vector<std::string> expected = {
        leftGeneral ? "General/LeaveVolumeAlone=1" : "General/LeaveVolumeAlone=0", "Locations/CurrentZIP=12345",
        "Settings/SetupPosX=" + Profile("Settings", "SetupPosX"), "Settings/SetupPosY=" + Profile("Settings", "SetupPosY")};
    EXPECT_EQ(keys, expected) << leftGeneral;
    EXPECT_FALSE(fs::exists(platform::AutostartPath("Halvio")));
  }
}

TEST_F(Sheet, APageThatRefusesToBeLeftKeepsEverythingUnwritten) {
  WriteMasterTable({{"12345", 98500}});
  app_->WriteProfileString("Locations", "CurrentZIP", "12345");
  struct Case {
    const char* zip;
    const char* message;
  } cases[] = {{"1234", "Enter 5 digit ZIP codes only"}, {"1234a", "ZIP codes may only contain digits"}};
  for (const Case& c : cases) {
    boxes.clear();
    host.steps.clear();
    const std::string before = ReadFile(prog / "Halvio.INI");
    QObject guard;
    AnswerMessageBoxes(guard);
    CSetupSheet sheet("Halvio\u2122 Setup", 20, nullptr, kRadioPage);
    RunModal<CSetupSheet>(sheet, [&](CSetupSheet& s) {
      s.m_radio->m_zipList.SetWindowText(c.zip);
      s.SelectPage(kGeneralPage);
      EXPECT_EQ(s.m_pageIndex, kRadioPage);
      s.SendMessage(WM_COMMAND, IDOK);
      EXPECT_EQ(s.GetEndCode(), 0);
      s.SendMessage(WM_COMMAND, IDCANCEL);
    });
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_NE(boxes[0].find(c.message), std::string::npos) << boxes[0];
    EXPECT_EQ(host.steps, (std::vector<int>{1}));
    EXPECT_EQ(Profile("Locations", "CurrentZIP"), "12345");
    EXPECT_EQ(Profile("Internet", "ProxyOption"), "<none>");
    (void)before;
  }
}

TEST_F(Sheet, AZipCodeTheTableLacksRevertsAndSaysSo) {
  WriteMasterTable({{"12345", 98500}});
  app_->WriteProfileString("Locations", "CurrentZIP", "12345");
  struct Case {
    bool tablePresent;
    const char* says;
  } cases[] = {{true, "No radio stations are known for the ZIP code 99999"},
               {false, "could not be opened to check the ZIP code 99999"}};
  for (const Case& c : cases) {
    // Without the table schema the table cannot be opened.
    if (!c.tablePresent) fs::remove(prog / "Tables" / "TabSchema.VSK");
    boxes.clear();
    QObject guard;
    AnswerMessageBoxes(guard);
    CSetupSheet sheet("Halvio\u2122 Setup", 20, nullptr, kRadioPage);
    RunModal<CSetupSheet>(sheet, [&](CSetupSheet& s) {
      s.m_radio->m_zipList.SetWindowText("99999");
      s.SelectPage(kGeneralPage);
      EXPECT_EQ(s.m_pageIndex, kGeneralPage);
      EXPECT_EQ(s.m_radio->m_zip, "12345");
      EXPECT_EQ(s.m_radio->m_zipList.GetWindowText(), "12345");
      s.SendMessage(WM_COMMAND, IDCANCEL);
    });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(c.says), std::string::npos) << boxes[0];
  }
}

TEST_F(Sheet, BadStoredValuesAreShownAndStoredSound) {
  WriteMasterTable({{"12345", 98500}});
  app_->WriteProfileString("Locations", "CurrentZIP", "12345");
  app_->WriteProfileInt("Internet", "ProxyOption", 5);
  app_->WriteProfileString("Internet", "ProxyPort", "70000");
  for (int i : {0, 1, 2}) app_->WriteProfileString("Language", ("Language" + std::to_string(i)).c_str(), i == 2 ? "Deutsch" : "US English");
  for (int i : {0, 1}) app_->WriteProfileString("Country", ("Country" + std::to_string(i)).c_str(), "Canada");
  CSetupSheet sheet("Halvio\u2122 Setup", 20, nullptr, kInternetPage);
  RunModal<CSetupSheet>(sheet, [&](CSetupSheet& s) {
    // Option 5 is "no proxy": host and port hidden; an impossible port shows as 80.
    EXPECT_TRUE(s.m_internet->IsDlgButtonChecked(1210));
    EXPECT_FALSE(s.m_internet->GetDlgItem(1208)->IsWindowVisible());
    EXPECT_EQ(s.m_internet->m_proxyPort, 80u);
    s.SelectPage(kGeneralPage);
    // Repeated entries are offered once.
    EXPECT_EQ(s.m_general->m_languageList.GetCount(), 2);
    s.SelectPage(kRadioPage);
    EXPECT_EQ(s.m_radio->m_countryList.GetCount(), 2);
    s.SelectPage(kGeneralPage);
    // A manual port outside 1-65535 keeps the page.
    s.SelectPage(kInternetPage);
    for (const char* port : {"0", "abc", "70000"}) {
      QObject guard;
      AnswerMessageBoxes(guard);
      s.m_internet->CheckDlgButton(1210, 0);
      s.m_internet->CheckDlgButton(1212, 1);
      Click(s.m_internet.get(), 1212);
      SetText(s.m_internet.get(), 1209, port);
      s.SelectPage(kGeneralPage);
      EXPECT_EQ(s.m_pageIndex, kInternetPage) << port;
    }
    SetText(s.m_internet.get(), 1209, "3128");
    s.SendMessage(WM_COMMAND, IDOK);
  });
  EXPECT_EQ(Profile("Internet", "ProxyOption"), "2");
  EXPECT_EQ(Profile("Internet", "ProxyPort"), "3128");
}

TEST_F(Sheet, AnUpgradeThatCannotBeHandedOverKeepsTheProgramAndTheSheet) {
  WriteMasterTable({{"12345", 98500}});
  app_->WriteProfileString("Locations", "CurrentZIP", "12345");
  // A downloaded installer outside the Download folder, with a checksum that is not its own.
  host.updateInstaller = (dir_ / "setup.sh").string();
  std::ofstream(host.updateInstaller) << "#!/bin/sh\ntouch '" << (dir_ / "ran").string() << "'\n";
  host.updateSha = std::string(64, '0');
  QObject guard;
  AnswerMessageBoxes(guard);
  CSetupSheet sheet("Halvio\u2122 Setup", 20, nullptr, kInternetPage);
  const int end = RunModal<CSetupSheet>(sheet, [&](CSetupSheet& s) {
    Click(s.m_internet.get(), 1056);
    EXPECT_EQ(s.GetEndCode(), 0);
    EXPECT_EQ(app_->m_exitPending, 0);
    s.SendMessage(WM_COMMAND, IDCANCEL);
  });
  EXPECT_EQ(end, IDCANCEL);
  EXPECT_FALSE(boxes.empty());
  EXPECT_FALSE(fs::exists(dir_ / "ran"));
}

TEST_F(Sheet, WebPreferencesGoToTheEngineStoreAndDetectionTurnsAdvancedOn) {
  WriteMasterTable({{"12345", 98500}});
  app_->WriteProfileString("Locations", "CurrentZIP", "12345");
  const char* key = "Software\\Halvio\\StreamEngine\\Preferences";
  auto pref = [&](const char* name) {
    std::string v = "<none>";
    platform::RegGetString(HKEY_CURRENT_USER, key, name, v);
    return v;
  };
  platform::RegSetString(HKEY_CURRENT_USER, key, "AttemptPNAvUDP", "5");
  platform::RegSetString(HKEY_CURRENT_USER, key, "AttemptRTSPvUDP", "");
  platform::RegSetString(HKEY_CURRENT_USER, key, "Bandwidth", "999");
  platform::RegSetString(HKEY_CURRENT_USER, key, "AutoTransport", "1");
  const Loopback answering(true), silent(false);
  app_->WriteProfileString("Web", "PNMTestClip1", ("pnm://127.0.0.1:" + std::to_string(answering.port) + "/welcome.ra").c_str());
  app_->WriteProfileString("Web", "RTSPTestClip1", ("rtsp://127.0.0.1:" + std::to_string(silent.port) + "/welcome.rm").c_str());
  struct Case {
    int option;
    const char* support;
  } cases[] = {{2, "1"}, {7, "0"}, {0, "0"}};
  for (const Case& c : cases) {
    app_->WriteProfileInt("Internet", "ProxyOption", c.option);
    CSetupSheet sheet("Halvio\u2122 Setup", 20, nullptr, kWebPage);
    RunModal<CSetupSheet>(sheet, [&](CSetupSheet& s) {
      CWebSheet& web = *s.m_web;
      if (!web.EngineAvailable()) {
        EXPECT_FALSE(web.m_advancedCheck.IsWindowEnabled());
      } else if (c.option == 2) {
        EXPECT_EQ(web.m_pna.transports[3], 1); // 5 reads as on
        EXPECT_EQ(web.m_rtsp.transports[3], 0);  // empty reads as off
        EXPECT_FALSE(web.GetDlgItem(1016)->IsWindowVisible());
        // Detection over two loopback test servers, one answering and one not; the page then
        // shows its advanced options.
        web.CheckDlgButton(1246, 1);
        Click(&web, 1246);
        QObject guard;
        bool running = false;
        std::function<void()> press = [&] {
          auto* d = FindShown<CDetectSettings>();
          if (d && !running) {
            running = true;
            EXPECT_FALSE(d->m_done);
            dialogs_test::Screenshot(*d, "detect_settings_running");
          }
          if (d && d->m_done) {
            EXPECT_EQ(d->m_button.GetWindowText(), "Continue");
            dialogs_test::Screenshot(*d, "detect_settings_done");
            d->SendMessage(WM_COMMAND, IDOK);
            return;
          }
          QTimer::singleShot(10, &guard, press);
        };
        press();
        Click(&web, 1016);
        EXPECT_EQ(web.m_advanced, 1);
        EXPECT_TRUE(web.IsDlgButtonChecked(1246));
        EXPECT_TRUE(web.GetDlgItem(1016)->IsWindowVisible());
        EXPECT_EQ(pref("AutoTransport"), "0");
      }
      s.SendMessage(WM_COMMAND, IDOK);
    });
    if (pref("HTTPProxySupport") != "<none>") {
      EXPECT_EQ(pref("HTTPProxySupport"), c.support) << c.option;
    }
  }
}

// The engine's connection speed as stored stays through OKs, whichever page the sheet shows
// (one the list does not know included); a speed chosen in the list is stored.
TEST_F(Sheet, TheBandwidthStaysAsStoredAndAChosenOneIsStored) {
  WriteMasterTable({{"12345", 98500}});
  app_->WriteProfileString("Locations", "CurrentZIP", "12345");
  const char* key = "Software\\Halvio\\StreamEngine\\Preferences";
  auto bandwidth = [&] {
    std::string v = "<none>";
    platform::RegGetString(HKEY_CURRENT_USER, key, "Bandwidth", v);
    return v;
  };
  const std::vector<std::string> values = {"14400",  "19200",  "28800",  "33600",   "34400",    "57600", "115200",
                                           "262200", "393216", "524300", "1544000", "10485800", "999"};
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(values[i]);
    platform::RegSetString(HKEY_CURRENT_USER, key, "Bandwidth", values[i].c_str());
    for (int page : {kGeneralPage, kWebPage}) {
      CSetupSheet sheet("Halvio\u2122 Setup", 20, nullptr, page);
      EXPECT_EQ(IDOK, RunModal<CSetupSheet>(sheet, [&](CSetupSheet& s) {
                  ASSERT_TRUE(s.m_web->EngineAvailable()) << "the streaming engine did not load";
                  EXPECT_EQ(s.m_web->m_bandwidthList.GetCurSel(), i < 12 ? static_cast<int>(i) : -1);
                  QTest::mouseClick(s.m_ok.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
                }));
      EXPECT_EQ(bandwidth(), values[i]);
    }
  }
  // Chosen by the user: the advanced options shown, "T1/LAN" picked from the list by keys.
  CSetupSheet sheet("Halvio\u2122 Setup", 20, nullptr, kWebPage);
  EXPECT_EQ(IDOK, RunModal<CSetupSheet>(sheet, [&](CSetupSheet& s) {
              CWebSheet& web = *s.m_web;
              if (!web.IsDlgButtonChecked(1246))
                QTest::mouseClick(web.m_advancedCheck.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
              ASSERT_TRUE(web.m_bandwidthList.IsWindowVisible());
              QWidget* list = web.m_bandwidthList.GetWidget();
              list->setFocus();
              QTest::keyClick(list, Qt::Key_Home);
              for (int k = 0; k < 10; ++k) QTest::keyClick(list, Qt::Key_Down);
              EXPECT_EQ(web.m_bandwidthList.GetCurSel(), 10);
              QTest::mouseClick(s.m_ok.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
            }));
  EXPECT_EQ(bandwidth(), "1544000");
  // The engine takes it as the connection speed of the next stream it opens.
  std::unique_ptr<StreamEngine> engine;
  ASSERT_EQ(StreamEngine::Create(engine), S_OK);
  const Loopback server(true);
  ASSERT_EQ(engine->OpenURL(("http://127.0.0.1:" + std::to_string(server.port) + "/live.mp3").c_str()), S_OK);
  EXPECT_EQ(engine->ConnectionSpeedKbps(), 1544u);
}

// "Use my browser's proxy settings" shows the desktop's proxy from the environment, greyed;
// without one, an empty host and port 80.
TEST_F(Sheet, TheBrowsersProxyComesFromTheEnvironment) {
  WriteMasterTable({{"12345", 98500}});
  app_->WriteProfileString("Locations", "CurrentZIP", "12345");
  app_->WriteProfileInt("Internet", "ProxyOption", 1);
  struct Case {
    const char* http_proxy;
    const char* host;
    const char* port;
  } cases[] = {
      {"http://127.0.0.1:3128", "127.0.0.1", "3128"},
      {"http://user:secret@proxy.example:8080/", "proxy.example", "8080"},
      {"proxy.example:3129", "proxy.example", "3129"},
      {"http://proxy.example/", "proxy.example", "80"},
      {nullptr, "", "80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.http_proxy ? c.http_proxy : "none");
    unsetenv("HTTP_PROXY");
    if (c.http_proxy) setenv("http_proxy", c.http_proxy, 1);
    else unsetenv("http_proxy");
    CSetupSheet sheet("Halvio\u2122 Setup", 20, nullptr, kInternetPage);
    RunModal<CSetupSheet>(sheet, [&](CSetupSheet& s) {
      CInternetSheet& page = *s.m_internet;
      EXPECT_TRUE(page.IsDlgButtonChecked(1211));
      EXPECT_EQ(page.GetDlgItemText(1208), c.host);
      EXPECT_EQ(page.GetDlgItemText(1209), c.port);
      EXPECT_TRUE(page.GetDlgItem(1208)->IsWindowVisible());
      EXPECT_FALSE(page.GetDlgItem(1208)->IsWindowEnabled());
      EXPECT_FALSE(page.GetDlgItem(1209)->IsWindowEnabled());
      if (c.http_proxy && std::string(c.port) == "3128") dialogs_test::Screenshot(page, "internet_page_browser_proxy");
      QTest::mouseClick(s.m_cancel.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    });
  }
  unsetenv("http_proxy");
}

// What the user typed or picked stays when another page is shown and then this one again,
// and OK stores it.
TEST_F(Sheet, TypedValuesSurviveAPageSwitch) {
  WriteMasterTable({{"12345", 98500}, {"54321", 1010}});
  app_->WriteProfileString("Locations", "CurrentZIP", "12345");
  app_->WriteProfileString("Locations", "Country", "USA");
  app_->WriteProfileString("Country", "Country0", "Canada");
  app_->WriteProfileString("Locations", "Language", "US English");
  app_->WriteProfileString("Language", "Language0", "Deutsch");
  CSetupSheet sheet("Halvio\u2122 Setup", 20, nullptr, kRadioPage);
  EXPECT_EQ(IDOK, RunModal<CSetupSheet>(sheet, [&](CSetupSheet& s) {
              CRadioSheet& radio = *s.m_radio;
              CGeneralSheet& general = *s.m_general;
              auto keys = [&](QWidget* w, Qt::Key key) {
                w->setFocus();
                QTest::keyClick(w, key);
              };
              QWidget* zip = radio.m_zipList.GetWidget();
              zip->setFocus();
              radio.m_zipList.SetWindowText("");
              QTest::keyClicks(zip, "54321");
              keys(radio.m_countryList.GetWidget(), Qt::Key_Up);
              EXPECT_EQ(radio.m_countryList.GetWindowText(), "Canada");
              QTest::keyClick(s.m_current->GetWidget(), Qt::Key_G, Qt::AltModifier);
              ASSERT_EQ(s.m_pageIndex, kGeneralPage);
              keys(general.m_languageList.GetWidget(), Qt::Key_Up);
              EXPECT_EQ(general.m_languageList.GetWindowText(), "Deutsch");
              QTest::keyClick(s.m_current->GetWidget(), Qt::Key_A, Qt::AltModifier);
              ASSERT_EQ(s.m_pageIndex, kRadioPage);
              EXPECT_EQ(radio.m_zipList.GetWindowText(), "54321");
              EXPECT_EQ(radio.m_countryList.GetWindowText(), "Canada");
              QTest::keyClick(s.m_current->GetWidget(), Qt::Key_G, Qt::AltModifier);
              ASSERT_EQ(s.m_pageIndex, kGeneralPage);
              EXPECT_EQ(general.m_languageList.GetWindowText(), "Deutsch");
              QTest::mouseClick(s.m_ok.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
            }));
  EXPECT_EQ(Profile("Locations", "CurrentZIP"), "54321");
  EXPECT_EQ(Profile("Locations", "Country"), "Canada");
  EXPECT_EQ(Profile("Locations", "Language"), "Deutsch");
}

// A device named "usb audio" is a USB device too: analogue play is not offered for it.
TEST_F(Sheet, AUsbDeviceIsKnownWhateverItsCase) {
  WriteMasterTable({{"12345", 98500}});
  app_->WriteProfileString("Locations", "CurrentZIP", "12345");
  // With no drive every reading setting is off whatever the device: give the page one.
  app_->m_cdDriveLetters.add("/dev/halvio-cd0");
  for (const char* name : {"usb audio", "Card One"}) {
    SCOPED_TRACE(name);
    host.devices = {{name, 0}};
    CSetupSheet sheet("Halvio\u2122 Setup", 20, nullptr, kCDPage);
    RunModal<CSetupSheet>(sheet, [&](CSetupSheet& s) {
      EXPECT_EQ(s.m_cd->GetDlgItem(3319)->IsWindowEnabled() != 0, std::string(name) == "Card One");
      QTest::mouseClick(s.m_cancel.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    });
  }
}

// A proxy chosen without its address: OK says so and the sheet stays open, nothing written.
TEST_F(Sheet, AProxyWithoutAnAddressKeepsTheSheetOpen) {
  WriteMasterTable({{"12345", 98500}});
  app_->WriteProfileString("Locations", "CurrentZIP", "12345");
  CSetupSheet sheet("Halvio\u2122 Setup", 20, nullptr, kWebPage);
  QObject guard;
  AnswerMessageBoxes(guard);
  EXPECT_EQ(IDCANCEL, RunModal<CSetupSheet>(sheet, [&](CSetupSheet& s) {
              CWebSheet& web = *s.m_web;
              ASSERT_TRUE(web.EngineAvailable()) << "the streaming engine did not load";
              if (!web.IsDlgButtonChecked(1246))
                QTest::mouseClick(web.m_advancedCheck.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
              web.SetDlgItemText(1181, "");
              if (!web.IsDlgButtonChecked(1394))
                QTest::mouseClick(web.GetDlgItem(1394)->GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
              ASSERT_TRUE(web.IsDlgButtonChecked(1394));
              QTest::mouseClick(s.m_ok.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
              EXPECT_TRUE(Until([&] { return !boxes.empty(); }, 5000)) << "no message about the proxy address";
              EXPECT_EQ(s.GetEndCode(), 0);
              EXPECT_TRUE(s.IsWindowVisible());
              QTest::mouseClick(s.m_cancel.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
            }));
  EXPECT_EQ(boxes, std::vector<std::string>{" You must supply proxy IP addresses when choosing any proxy option."});
  EXPECT_EQ(Profile("General", "WebUpdateInterval"), "<none>");
}

// The sheet's title bar in its skin dims while another window is active.
TEST_F(Sheet, TheSkinShowsWhetherTheSheetIsActive) {
  WriteMasterTable({{"12345", 98500}});
  app_->WriteProfileString("Locations", "CurrentZIP", "12345");
  CSetupSheet sheet("Halvio\u2122 Setup", 20, nullptr, kGeneralPage);
  RunModal<CSetupSheet>(sheet, [&](CSetupSheet& s) {
    // A point of the title bar between its text and the "?" button.
    auto titleBar = [&] {
      QCoreApplication::processEvents();
      return s.GetWidget()->grab().toImage().pixelColor(470, 14);
    };
    s.SendMessage(WM_NCACTIVATE, TRUE, 0);
    const QColor active = titleBar();
    s.SendMessage(WM_NCACTIVATE, FALSE, 0);
    const QColor inactive = titleBar();
    EXPECT_NE(active, inactive);
    EXPECT_EQ(inactive, QColor("#8CA4C0"));
    dialogs_test::Screenshot(s, "setup_sheet_inactive");
    s.SendMessage(WM_NCACTIVATE, TRUE, 0);
    EXPECT_EQ(titleBar(), active);
    EXPECT_EQ(active, QColor("#2C5C94"));
    QTest::mouseClick(s.m_cancel.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  });
}

// A background less high than the sheet: the band below it is closed by a raised border,
// light on the left, dark on the right and at the bottom; a full-height one gets none.
TEST_F(Sheet, AShortBackgroundGetsARaisedBorderBelowIt) {
  WriteMasterTable({{"12345", 98500}});
  app_->WriteProfileString("Locations", "CurrentZIP", "12345");
  CSetupSheet sheet("Halvio\u2122 Setup", 20, nullptr, kGeneralPage);
  RunModal<CSetupSheet>(sheet, [&](CSetupSheet& s) {
    auto shot = [&] {
      s.Invalidate(FALSE);
      QCoreApplication::processEvents();
      return s.GetWidget()->grab().toImage();
    };
    const QImage full = shot();
    EXPECT_NE(full.pixelColor(0, 380), QColor(221, 221, 221));
    EXPECT_NE(full.pixelColor(560, 380), QColor(Qt::black));
    // The page frame's bitmap, 300 pixels high, as the background.
    s.SetBackground(446, &app_->m_dialogBrush, nullptr);
    const QImage image = shot();
    dialogs_test::Screenshot(s, "setup_sheet_short_background");
    struct Pixel {
      int x, y;
      QColor colour;
    } pixels[] = {{0, 320, QColor(221, 221, 221)}, {1, 320, QColor(Qt::white)},   {560, 320, QColor(Qt::black)},
                  {559, 320, QColor(128, 128, 128)}, {558, 320, QColor(192, 192, 192)}, {280, 386, QColor(Qt::black)},
                  {280, 385, QColor(128, 128, 128)}, {280, 384, QColor(192, 192, 192)}, {0, 386, QColor(Qt::black)},
                  {0, 301, QColor(221, 221, 221)}};
    for (const Pixel& p : pixels) EXPECT_EQ(image.pixelColor(p.x, p.y), p.colour) << p.x << "," << p.y;
    s.SetBackground(417, &app_->m_dialogBrush, nullptr);
    QTest::mouseClick(s.m_cancel.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  });
}

TEST_F(Sheet, TheCdPageKeepsEachDrivesReadingSettingsApart) {
  for (const char* drive : {"/dev/halvio-cd0", "/dev/halvio-cd1"}) app_->m_cdDriveLetters.add(drive);
  app_->SetRecordingSetting("PlayUsingAnalog", 1, 1);
  app_->WriteProfileString("Locations", "CurrentZIP", "12345");
  WriteMasterTable({{"12345", 98500}});
  CSetupSheet sheet("Halvio\u2122 Setup", 20, nullptr, kCDPage);
  RunModal<CSetupSheet>(sheet, [&](CSetupSheet& s) {
    CCDSheet& cd = *s.m_cd;
    EXPECT_EQ(cd.m_driveList.GetCount(), 2);
    EXPECT_TRUE(cd.m_driveList.IsWindowEnabled());
    EXPECT_FALSE(cd.IsDlgButtonChecked(3319));
    // The first drive's error correction goes off; switching stores it and shows the second's.
    cd.CheckDlgButton(1251, 0);
    cd.m_driveList.SetCurSel(1);
    Notify(&cd, 1040, CBN_SELCHANGE);
    EXPECT_TRUE(cd.IsDlgButtonChecked(3319));
    EXPECT_TRUE(cd.IsDlgButtonChecked(1251));
    EXPECT_EQ(app_->GetRecordingSetting("UseSpliceAlgorithm", 0, 1), 0);
    cd.CheckDlgButton(3353, 1);
    Click(&cd, 3353);
    s.SendMessage(WM_COMMAND, IDOK);
  });
  EXPECT_EQ(Profile("Recording", "SelectedCDROMDrive"), "1");
  // The engine knows none of these drives, so it has no name to store for them.
  EXPECT_EQ(Profile("Recording", "SelectedCDROMDriveName"), "<none>");
  EXPECT_EQ(app_->GetRecordingSetting("ReadExtendedTOC", 1, 0), 1);
  EXPECT_EQ(app_->GetRecordingSetting("ReadExtendedTOC", 0, 0), 0);
  EXPECT_EQ(app_->GetRecordingSetting("PlayUsingAnalog", 1, 0), 1);
  EXPECT_EQ(app_->GetRecordingSetting("UseSpliceAlgorithm", 0, 1), 0);
}

TEST_F(Sheet, StoredQualityIsTheBitRate) {
  const std::pair<const char*, const char*> cases[] = {{"High quality (192 kbps, 1.5MB/min)", "192 kbps"},
                                                       {"Medium quality (128 kbps, 1MB/min)", "128 kbps"},
                                                       {"256 kbps", "256 kbps"}};
  for (auto [text, stored] : cases) EXPECT_EQ(StoredQuality(text), stored);
}

}  // namespace
