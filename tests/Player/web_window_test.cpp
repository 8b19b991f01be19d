// Web stations in the main window against the loopback radio server: a chosen station starts a
// few timer ticks later and shows its status, caption and preset lights; a station whose
// address is gone plays its backup, and without one says it can't be found.
#include "PlayerTestSupport.h"
#include "tests/Stream/RadioServer.h"

#include <arpa/inet.h>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/os/Registry.h"

using playtest::PlayerWindowTest;

namespace {

class WebStations : public PlayerWindowTest {
 protected:
  void SetUp() override {
    PlayerWindowTest::SetUp();
    server_ = std::make_unique<streamtest::RadioServer>(dir_);
    ASSERT_GT(server_->port, 0) << "the radio server did not start";
  }
  void TearDown() override {
    app_->m_streamPlayer.Close();
    PlayerWindowTest::TearDown();
    server_.reset();
  }
  int AddStation(const std::string& name, const std::string& url, const std::string& backup) {
    auto& table = app_->m_musicTables.m_webTable;
    auto* s = table.New();
    s->name = name;
    s->text5 = "Jazz";
    s->text6 = "Loopback City";
    s->url = url;
    s->text9 = backup;
    table.AddRecord(s, 0);
    return static_cast<int>(s->id);
  }
  bool WaitForText(UINT id, const std::string& prefix) {
    return WaitFor([&] { return Text(id).rfind(prefix, 0) == 0; }, 20000);
  }
  std::unique_ptr<streamtest::RadioServer> server_;
};

}  // namespace

TEST_F(WebStations, ChosenStationStartsAfterTheTicksAndShowsItsStatus) {
  const int id = AddStation("Loopback Radio", server_->Url("/live.mp3"), "");
  CControlTestDlg& dlg = Open();
  dlg.SetWebPage();
  dlg.m_webPresets[1] = {kWebPresetStation, static_cast<std::uint32_t>(id)};
  dlg.m_webPresets[4] = {kWebPresetStation, static_cast<std::uint32_t>(id)};
  monitor_.seen.clear();
  dlg.SelectWebStation(id);
  EXPECT_EQ(dlg.m_chosenWebStation, id);
  EXPECT_EQ(dlg.m_playingWebStation, -1) << "nothing starts before the timer's ticks";
  EXPECT_EQ(Text(1336), "Stopped");
  EXPECT_EQ(Caption(), "Halvio - Loopback Radio - Jazz");
  EXPECT_TRUE(WaitFor([&] {
    monitor_.ProcessQueue();
    return monitor_.Saw("lights=18");
  })) << "both presets of the station light up";
  ASSERT_TRUE(WaitForText(1336, "Playing ")) << Text(1336) << " / " << Text(1352);
  EXPECT_EQ(dlg.m_playingWebStation, id);
  ASSERT_TRUE(WaitFor([&] { return Text(1348).find(" Live") != std::string::npos; }));
  EXPECT_EQ(Text(1352), "Loopback City");
  // The channels are known once the engine has decoded the stream's first frames.
  EXPECT_TRUE(WaitFor([&] { return Text(1321) == "Stereo"; })) << Text(1321);
  EXPECT_EQ(dlg.m_logoState, 513) << "a station without a logo shows the web radio picture";
  Shot("web_playing");
  // Choosing the station that already streams changes nothing but the lights.
  dlg.SelectWebStation(id);
  EXPECT_EQ(dlg.m_playingWebStation, id);
  EXPECT_EQ(dlg.m_webStationSet, 0);
  // No station: the stream stops and the caption stays.
  dlg.SelectWebStation(-1);
  EXPECT_EQ(Text(1336), "Stopped");
  EXPECT_EQ(Caption(), "Halvio - Loopback Radio - Jazz");
}

TEST_F(WebStations, GoneAddressPlaysTheBackupOrSaysSo) {
  struct Case {
    bool backup;
    const char* status;  // line 1336 or 1352 at the end
  } cases[] = {{true, "Playing "}, {false, "Error: Can't find station"}};
  CControlTestDlg& dlg = Open();
  dlg.SetWebPage();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.backup ? "with a backup" : "without one");
    const int id = AddStation(c.backup ? "Backed" : "Lone", server_->Url("/gone.mp3"),
                              c.backup ? server_->Url("/live.mp3") : "");
    dlg.SelectWebStation(id);
    ASSERT_TRUE(WaitForText(c.backup ? 1336 : 1352, c.status)) << Text(1336) << " / " << Text(1352);
    EXPECT_EQ(dlg.m_webRetryCount, 1);
  }
}

// A station whose server refuses the connection, or takes it and never answers, says that it
// can't be found instead of only "Stopped".
TEST_F(WebStations, AStationThatDoesNotAnswerSaysSo) {
  // A port nothing listens on, and a listener that never takes its calls.
  auto listener = [](bool keep) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), len);
    if (keep) listen(fd, 4);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);
    if (!keep) close(fd);
    return std::pair{keep ? fd : -1, port};
  };
  const auto [refusedFd, refusedPort] = listener(false);
  const auto [silentFd, silentPort] = listener(true);
  // The silent server is given up after the connection timeout of the preferences.
  platform::RegSetString(HKEY_CURRENT_USER, "Software\\Halvio\\StreamEngine\\Preferences", "ConnectionTimeout", "2");
  CControlTestDlg& dlg = Open();
  dlg.SetWebPage();
  for (const auto& [what, port] : {std::pair{"refused", refusedPort}, {"silent", silentPort}}) {
    SCOPED_TRACE(what);
    const int id = AddStation(what, "http://127.0.0.1:" + std::to_string(port) + "/live.mp3", "");
    dlg.SelectWebStation(id);
    EXPECT_TRUE(WaitForText(1352, "Error: Can't find station")) << Text(1336) << " / " << Text(1352);
    EXPECT_EQ(Text(1348), "Stopped");
  }
  if (silentFd >= 0) close(silentFd);
  (void)refusedFd;
}

// The "more station info" link goes to the station's home page whichever way the station was
// chosen; its other text and its backup stream are no address for it.
TEST_F(WebStations, TheInfoLinkTakesTheHomePageOfAPresetOrSelectedStation) {
  const int id = AddStation("Linked", server_->Url("/live.mp3"), "http://127.0.0.1:9/backup.mp3");
  CWebStationRecord* station = app_->m_musicTables.m_webTable.Find(static_cast<RecordId>(id));
  ASSERT_NE(station, nullptr);
  station->Other() = "http://127.0.0.1:9/other";
  station->HomePage() = "http://127.0.0.1:9/home";
  CControlTestDlg& dlg = Open();
  dlg.SetWebPage();
  dlg.m_webPresets[2] = {kWebPresetStation, static_cast<std::uint32_t>(id)};
  for (const auto& [how, choose] : {std::pair<const char*, std::function<void()>>{"preset", [&] { dlg.SelectWebPreset(3, 0); }},
                                    {"list", [&] { dlg.m_webGrid.SelectStation(station); dlg.OnSelchangeWebList(); }}}) {
    SCOPED_TRACE(how);
    dlg.m_infoLink.m_link = "";
    dlg.m_infoLink.EnableWindow(FALSE);
    choose();
    EXPECT_EQ(dlg.m_infoLink.m_link.str(), "http://127.0.0.1:9/home");
    EXPECT_TRUE(dlg.m_infoLink.IsWindowEnabled());
  }
}
