// The Internet-radio player against a radio server on loopback: clips, endless stations, a
// cut connection, bad addresses, a protected stream, preferences and auto-configuration.
// Sound goes to the virtual sound card.
#include "tests/support/TestFolder.h"
#include "Halvio/Player/StreamPlayer.h"
#include "RegUtil.h"
#include "tests/Stream/RadioServer.h"
#include "platform/core/Window.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Tests CStreamPlayer in two ways: by calling its event methods and helper classes directly, and
// by playing streams from a loopback server process. The player's notices arrive at a
// NoticeWindow, whose WaitFor runs the Qt event loop, so a test must wait before it checks
// anything that happens in the background. main fills g_dir and the environment before the tests
// run, because the shared server makes its tone in that folder on first use. The recent-clips
// tests share one registry branch, so what one leaves there is visible to the next.
fs::path g_dir;

// Kind 1 with detail 0 is an error; details 1, 2 and 3 are the begin, progress and end of
// auto-configuration. Kind 0 comes with the player's playback events.
struct Notice {
  WPARAM kind;
  LPARAM detail;
};

// A window that records the player's notices, as the main window receives them.
class NoticeWindow {
 public:
  NoticeWindow() {
    // The handler captures this, so the object must stay where it was built for as long as the
    // window exists.
    hwnd = CreateMessageWindow([this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg == WM_STREAM_NOTIFY) {
        // Stored before the callback runs, so onNotice already finds the new entry in the list.
        notices.push_back({w, l});
        if (onNotice) onNotice(w, l);
      }
      return 0;
    });
  }
  // The window goes before the members do, so the handler cannot reach a destroyed vector.
  ~NoticeWindow() { DestroyWindow(hwnd); }

  // Serves messages until the condition holds; false after the timeout.
  bool WaitFor(const std::function<bool()>& done, int timeoutMs = 15000) {
    QTimer tick;
    // processEvents below sleeps until some event arrives. The 20 ms tick wakes it, so the
    // condition and the deadline are checked even when the player sends nothing.
    tick.start(20);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the clock, so one that already holds returns true without
    // serving a message, and one met during the last round still counts.
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
  }
  bool HasError() const {
    // Looks through all notices since the last clear, so a test that goes on after an expected
    // error must empty the list first.
    for (const Notice& n : notices)
      if (n.kind == 1 && n.detail == 0) return true;
    return false;
  }

  HWND hwnd = nullptr;
  std::vector<Notice> notices;
  std::function<void(WPARAM, LPARAM)> onNotice;
};

// The radio server process, serving a short MP3 made for the test run.
// The one server of the test program.
class RadioServer : public streamtest::RadioServer {
 public:
  static RadioServer& Get() {
    // Built on the first call, which comes after main has set g_dir; a global object would be
    // built too early, with an empty path. If the start fails, port stays 0 and each later
    // StreamTest stops at the check in SetUp.
    static RadioServer server;
    return server;
  }

 private:
  RadioServer() : streamtest::RadioServer(g_dir) {}
};

// A port on loopback that nobody listens on.
int ClosedPort() {
  // Binding with port 0 lets the system pick a free port, and getsockname reads which one. The
  // socket never listens and is closed again, so a connection to that port is refused.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// window is declared before player, so it is destroyed after it and the handle given to Open stays
// valid for the player's whole life.
class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(window.hwnd, nullptr);
    server = &RadioServer::Get();
    ASSERT_GT(server->port, 0) << "the radio server did not start";
    ASSERT_EQ(player.Open(window.hwnd, WM_STREAM_NOTIFY), S_OK);
  }
  // Plays the address until the player's state is `state` or an error arrives.
  bool PlayUntil(const std::string& url, int state) {
    if (player.OpenURL(url.c_str()) != S_OK || player.Begin() != S_OK) return false;
    // An error ends the wait early, and the second state check tells that case from success. An
    // old error notice would end the wait at once, so clear the list before reusing the player
    // after a failure.
    return window.WaitFor([&] { return player.m_state == state || window.HasError(); }) && player.m_state == state;
  }
  NoticeWindow window;
  CStreamPlayer player;
  RadioServer* server = nullptr;
};

}  // namespace

TEST(StreamPlayerEvents, FiguresAndNotices) {
  NoticeWindow window;
  CStreamPlayer player;
  EXPECT_EQ(player.OpenURL("http://127.0.0.1/x"), E_FAIL);  // never opened
  EXPECT_EQ(player.Begin(), E_FAIL);
  // Set by hand instead of through Open, so no engine runs and only the calls below produce
  // notices.
  player.m_notifyWnd = window.hwnd;
  player.m_notifyMsg = WM_STREAM_NOTIFY;

  player.OnBandwidth(128000, 96000);
  // 0x10032 holds 0x32, which is 50, in its low 16 bits; the 1 above them must not reach the
  // percentage.
  player.OnBuffering(0, 0x10032);
  EXPECT_EQ(player.m_bufferingPercent, 50u);
  EXPECT_EQ(player.m_state, STREAM_STATE_BUFFERING);
  EXPECT_EQ(player.m_currentBandwidth, 128000u);

  player.OnPostSeek(1000, 5000);
  EXPECT_EQ(player.m_state, STREAM_STATE_SEEKING);
  EXPECT_EQ(player.m_position, 5000u);
  player.OnChannels(2);
  player.OnStatisticsChanged();
  EXPECT_EQ(player.m_state, STREAM_STATE_SEEKING);  // left only by a position or a begin
  player.OnPosLength(5100, 0);
  EXPECT_EQ(player.m_state, STREAM_STATE_PLAYING);

  player.OnAutoConfigBegin();
  player.OnAutoConfigProgress(40, 2, 5);
  EXPECT_EQ(player.m_autoConfigPercent, 40u);
  // An error in the middle of auto-configuration does not swallow the done notice that follows.
  player.OnError(3, 0x80044002u, 7, "The server cannot be reached", "refused", "");
  // The end sets the percentage to 100, although the last progress said 40.
  player.OnAutoConfigDone(0, 1, 5, 0);
  EXPECT_EQ(player.m_autoConfigPercent, 100u);
  EXPECT_EQ(player.ErrorText(), "The server cannot be reached");
  EXPECT_EQ(player.m_errorCode, 0x80044002u);
  EXPECT_EQ(player.m_errorUserCode, 7u);

  // The ten events above give exactly seven notices. The test compares for equality, so a surplus
  // notice arriving in the same round makes the wait time out.
  ASSERT_TRUE(window.WaitFor([&] { return window.notices.size() == 7; }));
  const std::vector<std::pair<WPARAM, LPARAM>> expected{{0, 0}, {0, 0}, {0, 0}, {1, 1}, {1, 2}, {1, 0}, {1, 3}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(window.notices[i].kind, expected[i].first) << i;
    EXPECT_EQ(window.notices[i].detail, expected[i].second) << i;
  }
  // Takes the window away again, so nothing the player does while it is destroyed is sent there.
  player.m_notifyWnd = nullptr;
}

TEST(StreamBindingSinks, UnknownCodeAndRefusedLogin) {
  // Keeps the texts the sink passes on, then forwards to the base class so the player still
  // handles the error itself.
  struct Recorder : CStreamPlayer {
    void OnError(int s, std::uint32_t c, std::uint32_t u, const char* t, const char* ut, const char* m) override {
      text = t;
      userText = ut;
      CStreamPlayer::OnError(s, c, u, t, ut, m);
    }
    std::string text, userText;
  } events;
  CStreamErrorSink sink(nullptr, &events);
  // The sink picks the main text from the code. An unknown code gives "Unknown", and the caller's
  // own "odd" survives as the user text.
  sink.ErrorOccurred(3, static_cast<HRESULT>(0x80049999u), 0, "odd", nullptr);
  EXPECT_EQ(events.text, "Unknown");
  EXPECT_EQ(events.userText, "odd");
  sink.ErrorOccurred(3, STREAM_E_NOT_FOUND, 0, "", "");
  EXPECT_EQ(events.text, "The server does not have this stream");

  CStreamAuthManager auth;
  // Filled beforehand, so the check for empty strings proves that Authenticate clears them when it
  // refuses.
  std::string user = "x", password = "y";
  EXPECT_EQ(auth.Authenticate("members", user, password), static_cast<HRESULT>(0x800400CEu));
  EXPECT_TRUE(user.empty() && password.empty());

  CStreamEngine* engine = CreateStreamEngine();
  EXPECT_EQ(engine->OpenURL("http://127.0.0.1/"), E_FAIL);  // unbound
  // Close must be harmless when repeated, both before Init and after it. Begin after a close fails
  // just as on an engine that was never bound.
  engine->Close();
  engine->Close();
  EXPECT_EQ(engine->Init(&events), S_OK);
  engine->Close();
  engine->Close();
  EXPECT_EQ(engine->Begin(), E_FAIL);
  delete engine;
}

TEST(StreamBindingSinks, RecentClipsStopAtTheFirstMissingKey) {
  const char* fmt = "Software\\CLASSES\\Software\\RealNetworks\\RealPlayer\\6.0\\Preferences\\MostRecentClips%d";
  char key[256];
  // Key 3 is left out on purpose: reading stops there, so key 4 is never reached and two entries
  // come back.
  for (int i : {1, 2, 4}) {
    std::snprintf(key, sizeof key, fmt, i);
    ASSERT_EQ(RegCreateKeyPath(HKEY_LOCAL_MACHINE, key), S_OK);
    if (i == 1) RegWriteString(HKEY_LOCAL_MACHINE, key, nullptr, "Jazz|http://127.0.0.1/jazz");
  }
  strargv list;
  // An entry from before the load must be gone afterwards, since loading replaces the list.
  list.add("stale");
  LoadRecentClips(list);
  ASSERT_EQ(list.argc(), 2);
  EXPECT_STREQ(list[0], "Jazz|http://127.0.0.1/jazz");
  EXPECT_STREQ(list[1], "");  // a key without a value gives an empty entry
}

// A stream that played goes last, once (its older entry goes), with its name ending before the
// list's separator; the list keeps the last eight, also where it was longer.
TEST(StreamBindingSinks, APlayedStreamJoinsTheRecentClipsLast) {
  const char* preferences = "Software\\CLASSES\\Software\\RealNetworks\\RealPlayer\\6.0\\Preferences";
  // The test before this one leaves keys behind, which would mix with the ten entries made here.
  RegDeleteTree(HKEY_LOCAL_MACHINE, preferences);
  strargv list;
  // A list longer than the one kept, as another player may leave it.
  for (int i = 1; i <= 10; ++i) {
    const std::string key = std::string(preferences) + "\\MostRecentClips" + std::to_string(i);
    ASSERT_EQ(RegCreateKeyPath(HKEY_LOCAL_MACHINE, key.c_str()), S_OK);
    RegWriteString(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, ("Old|http://127.0.0.1/old" + std::to_string(i)).c_str());
  }
  // Entries are matched by address, not by name. The old10 entry goes, old1 to old9 plus the new
  // one make ten, and the last eight run from old3 to "Old Again".
  AddRecentClip("Old Again", "http://127.0.0.1/old10");
  LoadRecentClips(list);
  ASSERT_EQ(list.argc(), 8);
  EXPECT_STREQ(list[0], "Old|http://127.0.0.1/old3");
  EXPECT_STREQ(list[7], "Old Again|http://127.0.0.1/old10");
  RegDeleteTree(HKEY_LOCAL_MACHINE, preferences);
  AddRecentClip("Jazz", "http://127.0.0.1/jazz");
  // The bar separates name from address in the stored text, so one inside a name is stored as a
  // space.
  AddRecentClip("Rock|Pop", "http://127.0.0.1/rock");
  AddRecentClip("Jazz Again", "http://127.0.0.1/jazz");
  // Without an address nothing is added, so the count below stays at two.
  AddRecentClip("No address", "");
  LoadRecentClips(list);
  ASSERT_EQ(list.argc(), 2);
  EXPECT_STREQ(list[0], "Rock Pop|http://127.0.0.1/rock");
  EXPECT_STREQ(list[1], "Jazz Again|http://127.0.0.1/jazz");
  // S0 to S9 push out both earlier clips and then S0 and S1, which leaves S2 to S9.
  for (int i = 0; i < 10; ++i) AddRecentClip("S" + std::to_string(i), "http://127.0.0.1/" + std::to_string(i));
  LoadRecentClips(list);
  ASSERT_EQ(list.argc(), 8);
  EXPECT_STREQ(list[0], "S2|http://127.0.0.1/2");
  EXPECT_STREQ(list[7], "S9|http://127.0.0.1/9");
  RegDeleteTree(HKEY_LOCAL_MACHINE, preferences);
}

TEST_F(StreamTest, ClipPlaysSeeksPausesAndEnds) {
  std::vector<int> states;
  window.onNotice = [&](WPARAM, LPARAM) {
    // Several notices can arrive in the same state, so only changes are recorded.
    if (states.empty() || states.back() != player.m_state) states.push_back(player.m_state);
  };
  ASSERT_TRUE(PlayUntil(server->Url("/clip.mp3"), STREAM_STATE_PLAYING)) << player.ErrorUserText();
  EXPECT_EQ(states.front(), STREAM_STATE_CONTACTING);
  EXPECT_EQ(player.ContactingHost(), "127.0.0.1");
  // The length may become known only after playing has begun, so it gets a wait of its own.
  ASSERT_TRUE(window.WaitFor([&] { return player.m_length > 0; }));
  // The tone lasts 1.5 seconds, or 1500 ms; the tolerance allows for the padding MP3 encoding
  // adds.
  EXPECT_NEAR(player.m_length, 1500, 150);
  EXPECT_EQ(player.m_channels, 2u);
  EXPECT_EQ(player.IsLive(), FALSE);
  EXPECT_EQ(player.IsDone(), FALSE);

  EXPECT_EQ(player.Pause(), S_OK);
  EXPECT_EQ(player.m_state, STREAM_STATE_PAUSED);
  // Seeking works while paused. State and position change within the call, with no wait, and Begin
  // then plays the last 500 ms or so.
  EXPECT_EQ(player.Seek(1000), S_OK);
  EXPECT_EQ(player.m_state, STREAM_STATE_SEEKING);
  EXPECT_EQ(player.m_position, 1000u);
  EXPECT_EQ(player.Begin(), S_OK);
  // The rest of the clip plays out and the player reports the stop.
  ASSERT_TRUE(window.WaitFor([&] { return player.m_state == STREAM_STATE_STOPPED; }));
  EXPECT_EQ(player.IsDone(), TRUE);
  EXPECT_FALSE(window.HasError());
}

TEST_F(StreamTest, EndlessStationIsLiveAndStops) {
  ASSERT_TRUE(PlayUntil(server->Url("/live.mp3"), STREAM_STATE_PLAYING)) << player.ErrorUserText();
  // A position that reaches 300 ms shows that sound really advances, not just that the state
  // changed.
  ASSERT_TRUE(window.WaitFor([&] { return player.m_position >= 300; }));
  EXPECT_EQ(player.IsLive(), TRUE);
  // An endless stream has length 0, and seeking in it fails.
  EXPECT_EQ(player.m_length, 0u);
  // The stream's bit rate is known once the decoder has seen enough of it.
  ASSERT_TRUE(window.WaitFor([&] { return player.m_currentBandwidth > 0 && player.m_averageBandwidth > 0; }, 4000)) << player.m_currentBandwidth << " " << player.m_averageBandwidth;
  // The tone is encoded at 128 kbit/s, so the measured rate must lie within 8000 of that.
  EXPECT_NEAR(player.m_currentBandwidth, 128000, 8000);
  EXPECT_EQ(player.Seek(100), E_FAIL);
  EXPECT_EQ(player.Stop(), S_OK);
  EXPECT_EQ(player.m_state, STREAM_STATE_STOPPED);
  EXPECT_EQ(player.IsDone(), TRUE);
  // A new station on the same player after the stop.
  ASSERT_TRUE(PlayUntil(server->Url("/live.mp3"), STREAM_STATE_PLAYING));
  player.Close();
  EXPECT_EQ(player.m_open, 0);
  EXPECT_EQ(player.m_state, STREAM_STATE_NONE);
  EXPECT_FALSE(window.HasError());
}

TEST_F(StreamTest, FailuresReachTheOwnerAsErrorNotices) {
  struct Case {
    std::string url;
    HRESULT code;
  };
  const std::vector<Case> cases{
      {server->Url("/drop.mp3"), STREAM_E_CONNECTION_LOST},
      {server->Url("/nothing.mp3"), STREAM_E_NOT_FOUND},
      {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/radio", STREAM_E_CONNECT},
      {server->Url("/secret.mp3"), STREAM_E_NOT_AUTHORIZED},
  };
  for (const Case& c : cases) {
    // HasError would otherwise find the error of the case before and end the wait too soon.
    window.notices.clear();
    // Opening and beginning succeed even for these addresses, because the failure is found later
    // and reaches the owner only as a notice.
    EXPECT_EQ(player.OpenURL(c.url.c_str()), S_OK) << c.url;
    EXPECT_EQ(player.Begin(), S_OK) << c.url;
    ASSERT_TRUE(window.WaitFor([&] { return window.HasError(); })) << c.url;
    EXPECT_EQ(player.m_errorCode, static_cast<std::uint32_t>(c.code)) << c.url << " " << player.ErrorUserText();
    EXPECT_EQ(player.m_errorSeverity, STREAM_SEVERITY_ERROR);
    EXPECT_NE(player.ErrorText(), "Unknown");
    EXPECT_EQ(player.IsDone(), TRUE) << c.url;
  }
  // Only stream addresses are opened: no local files, no other programs' schemes.
  for (const char* url : {"file:///etc/passwd", "not an address", ""}) {
    window.notices.clear();
    // A bad address is refused within the call, yet it still sends the error notice, so an owner
    // that only watches notices learns of it too.
    EXPECT_EQ(player.OpenURL(url), STREAM_E_BAD_ADDRESS) << url;
    EXPECT_EQ(player.Begin(), E_FAIL) << url;
    ASSERT_TRUE(window.WaitFor([&] { return window.HasError(); })) << url;
    EXPECT_EQ(player.m_errorCode, static_cast<std::uint32_t>(STREAM_E_BAD_ADDRESS));
  }
  // The player is still good for a working station.
  window.notices.clear();
  ASSERT_TRUE(PlayUntil(server->Url("/live.mp3"), STREAM_STATE_PLAYING));
}

TEST_F(StreamTest, PreferencesPersistAndAutoConfigurationProbesServers) {
  EXPECT_EQ(player.SetPreference("AttemptRTSPvTCP", "1"), S_OK);
  EXPECT_EQ(player.SetPreference("Bandwidth", "34400"), S_OK);
  char buffer[1024];
  // Opening again replaces the engine, so the values read below cannot come from the old engine's
  // memory.
  ASSERT_EQ(player.Open(window.hwnd, WM_STREAM_NOTIFY), S_OK);  // a fresh engine reads them back
  // Preference names are matched without regard to case: it was set as "Bandwidth".
  ASSERT_EQ(player.GetPreference("bandwidth", buffer, sizeof buffer), S_OK);
  EXPECT_STREQ(buffer, "34400");
  // The size includes the closing zero, so 3 bytes hold "34"; a cut value still counts as success.
  ASSERT_EQ(player.GetPreference("Bandwidth", buffer, 3), S_OK);
  EXPECT_STREQ(buffer, "34");
  EXPECT_EQ(player.GetPreference("NoSuchPreference", buffer, sizeof buffer), E_FAIL);

  const std::string reachable = "rtsp://127.0.0.1:" + std::to_string(server->port) + "/install/welcome.rm";
  const std::string closed = "pnm://127.0.0.1:" + std::to_string(ClosedPort()) + "/welcome.ra";
  // One string carries two addresses separated by a semicolon, the second without its scheme. With
  // the RTSP address that makes three servers to probe, two closed and one reachable.
  const std::string pnm = closed + ";//127.0.0.1:" + std::to_string(ClosedPort()) + "/welcome.ra";
  window.notices.clear();
  ASSERT_EQ(player.StartAutoConfig(pnm.c_str(), reachable.c_str()), S_OK);
  EXPECT_EQ(player.AutoConfigOp6(), S_OK);
  ASSERT_TRUE(window.WaitFor([&] { return !window.notices.empty() && window.notices.back().detail == 3; }));
  std::vector<LPARAM> details;
  for (const Notice& n : window.notices)
    if (n.kind == 1) details.push_back(n.detail);  // the stop of the engine replaced by Open may come first
  // Begin, one progress notice for each of the three addresses, then done. Closed ports do not
  // keep the run from finishing.
  EXPECT_EQ(details, (std::vector<LPARAM>{1, 2, 2, 2, 3}));
  EXPECT_EQ(player.m_autoConfigPercent, 100u);
  // Aborting after the end is accepted and does no harm.
  EXPECT_EQ(player.AbortAutoConfig(), S_OK);
}

int main(int argc, char** argv) {
  g_dir = testsupport::MakeTestFolder("halvio-stream");
  // These are set before the application object and the first player exist. The folders lie inside
  // g_dir, so what is written there goes when it is deleted.
  setenv("HALVIO_CONFIG_DIR", (g_dir / "config").c_str(), 1);
  setenv("HALVIO_RUNTIME_DIR", (g_dir / "run").c_str(), 1);
  setenv("HALVIO_STATE_DIR", (g_dir / "state").c_str(), 1);
  setenv("HALVIO_SOUND_DEVICE", "virtual", 1);
  // WaitFor needs this object, since it runs the application's event loop and a QTimer.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::error_code ec;
  // The form with an error code does not throw, so a folder that cannot be deleted does not hide
  // the test result.
  fs::remove_all(g_dir, ec);
  return result;
}
