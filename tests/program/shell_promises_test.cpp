// What the main window promises a user without being asked, seen from outside the running
// program: the web-station table fetched again on the web page once its month is over.
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <thread>

#include "tests/program/MusicFiles.h"

namespace program {

class ShellPromises : public MainWindowFixture {};

// A month after the last fetch, the web page fetches the table from the server the profile
// names: the program's table file holds the server's station, the time of the fetch is kept,
// and the station is in the list the page shows.
TEST_F(ShellPromises, TheWebPageFetchesTheStationTableOnceItsMonthIsOver) {
  const fs::path root = dir_ / "ftp";
  fs::create_directories(root / "ReadOnly");
  fs::create_directories(root / "WriteOnly");
  std::ofstream(root / "ReadOnly" / "Webtable.tbl", std::ios::binary) << "0,0,Omega Rig Jazz,0,Jazz,Here,,http://127.0.0.1:9/omega,,,,,\r\n";
  Proc server("/usr/bin/python3", {std::string(std::getenv("HALVIO_SOURCE_DIR")) + "/tests/Web/ftp_server.py", root.string()},
              true);
  const std::string port = server.ReadLine(60000);
  ASSERT_FALSE(port.empty()) << "the loopback FTP server did not start";
  Write("Internet", "WebServerIP", ("127.0.0.1:" + port).c_str());
  Write("Web", "AutoPlayWebStream", "0");
  const long long monthAgo = static_cast<long long>(std::time(nullptr)) - 31 * 86400;
  Write("General", "LastWebUpdateT", std::to_string(monthAgo).c_str());
  Start();
  if (HasFatalFailure()) return;
  const fs::path table = dir_ / "prog" / "Tables" / "Webtable.tbl";
  const auto holds = [&] {
    std::ifstream f(table, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    return text.find("Omega Rig Jazz") != std::string::npos;
  };
  ASSERT_FALSE(holds());
  const long long clicked = static_cast<long long>(std::time(nullptr));
  Click(ids::Web);
  bool fetched = false;
  for (const auto end = Deadline(30000); !fetched && std::chrono::steady_clock::now() < end;) {
    fetched = holds() && std::atoll(Read("General", "LastWebUpdateT").c_str()) >= clicked;
    if (!fetched) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(fetched) << "no fetch within 30 s of the click; LastWebUpdateT=" << Read("General", "LastWebUpdateT");
  EXPECT_NE(Read("General", "LastWebUpdate"), "<none>");
  EXPECT_TRUE(WaitForWindowGone("Update Web Stations")) << "the update window stayed";
  // The list's first row, below its heading, shows the station's name.
  const XRect list = OnScreen(1406);
  EXPECT_TRUE(WaitForScreen(
      "web-table-fetched",
      [&](const QImage& s) {
        for (int y = list.y + 20; y < list.y + 34; ++y)
          for (int x = list.x + 6; x < list.x + list.w / 3; ++x)
            if (qGray(s.pixel(x, y)) < 90) return true;
        return false;
      },
      "the fetched station in the web list"));
  server.Stop();
}

}  // namespace program
