// The update command against a loopback FTP server through the real web client.
#include <gtest/gtest.h>


#include <memory>

#include "Halvio/Library/LookupColumns.h"
#include "Halvio/Stations/WebStationTransfer.h"
#include "platform/core/Sync.h"
#include "platform/core/Window.h"
#include "platform/ui/Messages.h"
#include "tests/Stations/StationsFixture.h"
#include "tests/Web/Servers.h"

namespace {

namespace fs = std::filesystem;

// The "Update Radio Stations" dialog without its pixels: a window that hands the notices to
// the dialog's state until the transfer thread is done.
class ServerUi : public IStationUpdateUi {
 public:
  explicit ServerUi(IStationHost& host) : m_host(host) {}
  int RunRadioStationUpdate(const std::string& zip, const std::string& localPath, bool* completed,
                            bool* upToDate) override {
    CWebStationTransfer transfer;
    CStationDownload dialog(CStationDownload::Kind::Radio, m_host, &transfer);
    platform::Event done{true};
    HWND window = CreateMessageWindow([&](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg != WM_WEB_NOTIFY) return 0;
      dialog.OnWebNotify(static_cast<HRESULT>(w), l);
      if (static_cast<HRESULT>(w) == 0x011E0006) done.Set();
      return 0;
    });
    transfer.SetNotifyWindow(window);
    dialog.Start(zip, localPath);
    bool ended = done.Wait(60000, platform::Pump::All);
    dialog.Close();
    DestroyWindow(window);
    EXPECT_TRUE(ended);
    status = dialog.StatusText();
    *completed = dialog.Completed();
    *upToDate = dialog.UpToDate();
    return dialog.Ending() == CStationDownload::End::Result3 ? 3 : IDCANCEL;
  }
  int RunLoadZipFromInstall(const std::string&, const std::string&, strargv*, bool*) override {
    ++installAsks;
    return IDCANCEL;
  }
  void RunCantFindZipcode(const std::string&) override { ++notFound; }
  bool HasCdDrive() override { return true; }
  std::string SelectedCdDriveRoot() override { return "/nonexistent-disc"; }

  std::string status;
  int installAsks = 0;
  int notFound = 0;

 private:
  IStationHost& m_host;
};

class WebUpdateTest : public StationsTest {
 protected:
  void SetUp() override {
    StationsTest::SetUp();
    root = folder / "server";
    fs::create_directories(root / "ReadOnly" / "Zips");
    fs::create_directories(root / "WriteOnly");
    SetWebLogin("", "");
    SetWebProxySetting("");
    SetWebTestMode(false);
    host.profile["Locations/CurrentZIP"] = "12345";
    host.profile["Locations/PreviousZIP"] = "54321";
    host.profile["General/ZIPTables"] = "0";
  }
  // The FTP server answers with `table` as the current ZIP code's station table.
  void Serve(const std::string& table) {
    WriteFileText(root / "ReadOnly" / "Zips" / "12345.tbl", table);
    server = std::make_unique<LocalServer>(std::vector<std::string>{TestSourceDir() + "/ftp_server.py", root.string()});
    ASSERT_GT(server->Port(), 0);
    SetWebServer("127.0.0.1:" + std::to_string(server->Port()));
  }
  fs::path root;
  std::unique_ptr<LocalServer> server;
};

TEST_F(WebUpdateTest, ServerTableIsImportedOnceAndNotFetchedAgainWhileUnchanged) {
  Serve("0,Alpha,Springfield,,2,12345,101500,KALP,0,Rock,\r\n"
        "0,Beta,Shelbyville,,2,12345,1010,KBET,0,News,\r\n");
  if (HasFatalFailure()) return;

  CStationLists lists(&host);
  lists.OpenTables();
  ServerUi ui(host);
  StationUpdateFlags flags;
  UpdateStationList(lists, ui, flags);
  EXPECT_EQ("Station updating completed successfully.", ui.status);
  EXPECT_TRUE(flags.stationTableDownloaded);
  EXPECT_TRUE(flags.stationsImported);
  EXPECT_EQ(2, lists.m_presetZipTable.GetCount());
  EXPECT_EQ("1", host.profile["General/EverSeenInternet"]);
  EXPECT_NE("", host.profile["General/LastRadioUpdateT"]);
  EXPECT_FALSE(fs::exists(folder / "Download" / "12345.tbl"));

  // The same table again: up to date, nothing imported, no CD asked for.
  flags = {};
  UpdateStationList(lists, ui, flags);
  EXPECT_EQ("Radio station table already up to date.", ui.status);
  EXPECT_TRUE(flags.stationTableUpToDate);
  EXPECT_FALSE(flags.stationsImported);
  EXPECT_EQ(0, ui.installAsks);

  // A ZIP code the server has no table for falls back to the previous one.
  host.profile["Locations/CurrentZIP"] = "99999";
  flags = {};
  UpdateStationList(lists, ui, flags);
  EXPECT_TRUE(flags.zipNotFound);
  EXPECT_EQ(1, ui.notFound);
  EXPECT_EQ("54321", host.profile["Locations/CurrentZIP"]);
}

// A table from the server that is text but no station table: a failure said as such, nothing
// imported, the ZIP code as the user chose it, and no time kept that would make the next
// update skip a good table.
TEST_F(WebUpdateTest, AServerTableOfGarbageRowsChangesNothing) {
  Serve("0,Alpha,Springfield,,2,12345,101500,KALP,0,Rock,\r\n"
        "Lorem ipsum dolor sit amet\r\n\xC3\xA9\xFF\xFE\x80 garbage \x99\r\n");
  if (HasFatalFailure()) return;

  CStationLists lists(&host);
  lists.OpenTables();
  ServerUi ui(host);
  StationUpdateFlags flags;
  UpdateStationList(lists, ui, flags);
  EXPECT_EQ("The station table from the Velk server is not usable. Nothing was changed.", ui.status);
  EXPECT_FALSE(flags.stationTableDownloaded);
  EXPECT_FALSE(flags.stationsImported);
  EXPECT_FALSE(flags.zipNotFound);
  EXPECT_EQ(0, ui.notFound);
  EXPECT_EQ(0, lists.m_presetZipTable.GetCount());
  EXPECT_EQ("12345", host.profile["Locations/CurrentZIP"]);
  EXPECT_EQ("", host.profile["General/LastRadioUpdateT"]);
  EXPECT_TRUE(fs::is_empty(folder / "Download")) << "a download left something behind";

  // The server's table mended: the next update takes it.
  WriteFileText(root / "ReadOnly" / "Zips" / "12345.tbl", "0,Alpha,Springfield,,2,12345,101500,KALP,0,Rock,\r\n");
  flags = {};
  UpdateStationList(lists, ui, flags);
  EXPECT_EQ("Station updating completed successfully.", ui.status);
  EXPECT_TRUE(flags.stationsImported);
  EXPECT_EQ(1, lists.m_presetZipTable.GetCount());
}

TEST_F(WebUpdateTest, WithoutServerTheInstallCdIsAskedFor) {
  SetWebServer("127.0.0.1:1");
  CStationLists lists(&host);
  lists.OpenTables();
  ServerUi ui(host);
  StationUpdateFlags flags;
  UpdateStationList(lists, ui, flags);
  EXPECT_FALSE(flags.stationTableDownloaded);
  EXPECT_EQ(1, ui.installAsks);
  EXPECT_EQ(0, ui.notFound);
}

}  // namespace
