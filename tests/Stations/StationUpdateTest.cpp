/*
 * Runs the download dialogs, the install-medium dialog and the whole station update command
 * without a network or real windows. FakeTransfer records what a dialog asks for and the test then
 * plays the notify codes; FakeUi answers for the windows through return values and output flags
 * and logs the calls. The command reads the ZIP code and its settings from the host's profile,
 * picks a source for the table, imports it and reports through the flags. The tests therefore look
 * at the logged calls, the flags, the profile and the preset table together.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Halvio/Library/LookupColumns.h"
#include "Halvio/Stations/StationUpdate.h"
#include "platform/ui/Messages.h"
#include "tests/Stations/StationsFixture.h"

namespace {

using namespace stationweb;

// Two lines, but only the first is for 12345. Reading the file gives 2 lines while an import for
// 12345 takes 1 station. Both ZIP codes start with 12, as stations sharing one install table do.
const char* kTable = "0,Alpha,Springfield,,2,12345,101500,KALP,0,Rock,\r\n"
                     "0,Gamma,Elsewhere,,2,12399,95500,KGAM,0,Jazz,\r\n";

// A transfer that records its requests; the test plays the notify codes.
class FakeTransfer : public IStationTransfer {
 public:
  HRESULT DownloadZipTable(const std::string& zip, const std::string& localPath, std::time_t knownTime,
                           const FileCheck& accept) override {
    requests.push_back("zip " + zip + " " + localPath + " " + std::to_string(knownTime));
    // Kept so that a test can run the check itself on a file of its choice, since no real transfer
    // is there to call it.
    checks.push_back(accept);
    // Success here only means that the request was taken; the outcome reaches the dialog later
    // through OnWebNotify.
    return 0;
  }
  HRESULT DownloadWebTable(const std::string& localPath, std::time_t knownTime, const FileCheck& accept) override {
    requests.push_back("web " + localPath + " " + std::to_string(knownTime));
    checks.push_back(accept);
    return 0;
  }
  void Cancel() override { ++cancels; }
  std::vector<std::string> requests;
  std::vector<FileCheck> checks;  // what each download is to pass
  int cancels = 0;
};

// Failures with a text of their own show it, and another failing code such as 0x811E0009 gets the
// general "Unable to contact" text. The positive code 0x011E0006 changes nothing. A missing remote
// file also leaves the text alone but ends the dialog with Result3, which the update command
// treats as an unknown ZIP code.
TEST_F(StationsTest, RadioDownloadDialogFollowsTheTransfer) {
  struct Step {
    HRESULT code;
    const char* status;
    const char* button;
    bool completed, upToDate;
    CStationDownload::End end;
  } steps[] = {
      {kComplete, "Station updating completed successfully.", "Continue", true, false, CStationDownload::End::None},
      {kConnectFailed, "Could not connect to the Velk server.", "Close", false, false, CStationDownload::End::None},
      {kReadTimeout, "The connection to the Velk server timed out.", "Close", false, false, CStationDownload::End::None},
      {kNotNewer, "Radio station table already up to date.", "Close", false, true, CStationDownload::End::None},
      {kBadFile, "The station table from the Velk server is not usable. Nothing was changed.", "Close", false, false,
       CStationDownload::End::None},
      {static_cast<HRESULT>(0x811E0009u), "Unable to contact Halvio\xE2\x84\xA2 server. Check your Internet connection.",
       "Close", false, false, CStationDownload::End::None},
      {kNoRemoteFile, "Contacting Velk\xC2\xAE server...", "Cancel", false, false, CStationDownload::End::Result3},
      {0x011E0006, "Contacting Velk\xC2\xAE server...", "Cancel", false, false, CStationDownload::End::None},
  };
  host.profile["General/LastRadioUpdateT"] = "1700000000";
  // Must match the ZIP code given to Start, otherwise the stored time would not be passed on and
  // the request would ask with 0.
  host.profile["General/LastRadioUpdateZIP"] = "12345";
  for (const Step& s : steps) {
    FakeTransfer transfer;
    {
      // The inner block ends the dialog's life before the cancel count is checked, while the
      // transfer it points to is still alive.
      CStationDownload dialog(CStationDownload::Kind::Radio, host, &transfer);
      dialog.Start("12345", "/tmp/x/12345.tbl");
      ASSERT_EQ(1u, transfer.requests.size());
      EXPECT_EQ("zip 12345 /tmp/x/12345.tbl 1700000000", transfer.requests[0]);
      dialog.OnWebNotify(s.code, 0);
      EXPECT_EQ(s.status, dialog.StatusText()) << std::hex << s.code;
      EXPECT_EQ(s.button, dialog.ButtonText());
      EXPECT_EQ(s.completed, dialog.Completed());
      EXPECT_EQ(s.upToDate, dialog.UpToDate());
      EXPECT_EQ(s.end, dialog.Ending());
    }
    // One cancel is expected for each step, even after the transfer completed or failed, so Cancel
    // has to be harmless on a finished transfer.
    EXPECT_EQ(1, transfer.cancels);  // the window's end stops the transfer
  }

  FakeTransfer transfer;
  CStationDownload dialog(CStationDownload::Kind::Radio, host, &transfer);
  // This dialog is not started; the notify codes alone move its text, its progress and the
  // profile.
  dialog.OnWebNotify(kConnected, 0);
  EXPECT_EQ("Downloading radio stations for your ZIP code...", dialog.StatusText());
  EXPECT_EQ("1", host.profile["General/EverSeenInternet"]);
  dialog.OnWebNotify(kProgress, 140);
  // A reported 140 is held at 100.
  EXPECT_EQ(100, dialog.Progress());
  // The server's file time is stored as soon as its code arrives. The next download asks with it
  // and can then be told that nothing is newer.
  dialog.OnWebNotify(kFileTime, 1765000000);
  EXPECT_EQ("1765000000", host.profile["General/LastRadioUpdateT"]);
}

// A stored time is worth something only for the table it came from. If it were sent for another
// ZIP code, the server could answer "not newer" and the user would be left without that ZIP code's
// stations, so 0 is sent instead.
TEST_F(StationsTest, AnotherZipCodesTableIsNeverAlreadyUpToDate) {
  struct Case {
    const char* name;
    const char* current;   // Locations/CurrentZIP before
    const char* takenFor;  // General/LastRadioUpdateZIP, nullptr: not stored
    const char* newZip;    // through ChangeCurrentZip, nullptr: none
    const char* known;     // the time the download asks with
    const char* previous;  // Locations/PreviousZIP afterwards
  } cases[] = {
      {"same ZIP code", "12345", "12345", nullptr, "1700000000", "54321"},
      {"same ZIP code, other case", "ab123", "ab123", "AB123", "1700000000", "54321"},
      {"time of another ZIP code", "12345", "99999", nullptr, "0", "54321"},
      {"time without its ZIP code", "12345", nullptr, nullptr, "0", "54321"},
      {"the form changes the ZIP code", "12345", "12345", "67890", "0", "12345"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from an empty profile, because a missing LastRadioUpdateZIP is a case of
    // its own and must not be left over from the round before.
    host.profile.clear();
    host.profile["Locations/CurrentZIP"] = c.current;
    host.profile["Locations/PreviousZIP"] = "54321";
    host.profile["General/LastRadioUpdateT"] = "1700000000";
    if (c.takenFor) host.profile["General/LastRadioUpdateZIP"] = c.takenFor;
    // The new ZIP code is compared without regard to case. AB123 over ab123 is no change, so
    // PreviousZIP stays 54321 and the time stays valid; 67890 moves 12345 to PreviousZIP.
    if (c.newZip) ChangeCurrentZip(host, c.newZip);
    // Read back from the profile, so the case does not depend on which spelling is kept after a
    // change of letter case only.
    std::string zip = host.profile["Locations/CurrentZIP"];
    FakeTransfer transfer;
    CStationDownload dialog(CStationDownload::Kind::Radio, host, &transfer);
    dialog.Start(zip, "/tmp/x/t.tbl");
    EXPECT_EQ("zip " + zip + " /tmp/x/t.tbl " + c.known, transfer.requests.at(0));
    EXPECT_EQ(c.previous, host.profile["Locations/PreviousZIP"]);
  }
  // The time of a fetched table is stored with its ZIP code.
  host.profile.clear();
  FakeTransfer transfer;
  CStationDownload dialog(CStationDownload::Kind::Radio, host, &transfer);
  dialog.Start("67890", "/tmp/x/t.tbl");
  dialog.OnWebNotify(kFileTime, 1765000000);
  // Stored together with the time, from the ZIP code given to Start; without it the time would
  // count as unknown at the next download.
  EXPECT_EQ("67890", host.profile["General/LastRadioUpdateZIP"]);
}

TEST_F(StationsTest, WebDownloadDialogClosesItselfWhenAsked) {
  for (HRESULT code : {kComplete, kConnectFailed, kNotNewer}) {
    FakeTransfer transfer;
    // The last argument makes the dialog end by itself with Ok. This covers success, a failed
    // connection and a table that is already current, so Ok alone does not say that a table
    // arrived.
    CStationDownload dialog(CStationDownload::Kind::Web, host, &transfer, true);
    dialog.Start("", "/tmp/dl/Webtable.tbl");
    // No time is stored for the web table yet, so the request asks with 0. The empty ZIP code
    // plays no part in it.
    EXPECT_EQ("web /tmp/dl/Webtable.tbl 0", transfer.requests.at(0));
    dialog.OnWebNotify(code, 0);
    EXPECT_EQ(CStationDownload::End::Ok, dialog.Ending());
  }
  FakeTransfer transfer;
  CStationDownload dialog(CStationDownload::Kind::Web, host, &transfer, true);
  dialog.OnWebNotify(kReadTimeout, 0);  // any other failure waits for the user
  EXPECT_EQ(CStationDownload::End::None, dialog.Ending());
  EXPECT_EQ("Close", dialog.ButtonText());
  // A later code is still taken after the timeout and replaces the text shown.
  dialog.OnWebNotify(kNotNewer, 0);
  EXPECT_EQ("Web station table already up to date.", dialog.StatusText());
  dialog.OnWebNotify(kFileTime, 42);
  // The web table's time has its own key, apart from the radio table's, so fetching one does not
  // make the other look current.
  EXPECT_EQ("42", host.profile["General/LastWebUpdateT"]);
}

// What the download dialogs let take the place of a table: every line that is not blank a
// row of the table, and one row at least.
TEST_F(StationsTest, ADownloadedTableIsTakenOnlyWhenEveryLineIsAStation) {
  // The rows below vary this line. Leaving out the columns after the frequency is allowed, but a
  // row with 13 fields, more than the table's 11 columns, is refused. So are a word in a number
  // column, an empty ZIP code, and 5000, which lies in neither band.
  const std::string good = "0,Alpha,Springfield,,2,12345,101500,KALP,0,Rock,\r\n";
  // The address is the eighth field here. A row laid out like another table puts it elsewhere and
  // is refused, as is a bare word such as "jazz" in its place.
  const std::string web = "0,0,Jazz,0,Jazz,Here,,http://jazz.example/,,,,,\r\n";
  struct Case {
    const char* name;
    bool radio;
    std::string text;
    bool usable;
  } cases[] = {
      {"a ZIP code's table", true, kTable, true},
      {"blank lines and an AM station", true, "\r\n" + good + "  \r\n0,Beta,Town,,2,12345,1010,KBET,0,News,\r\n", true},
      {"a row without its last columns", true, "0,Alpha,Springfield,,2,12345,101500\r\n", true},
      {"words", true, "Welcome to the Velk server\r\nNo such table, sorry\r\n", false},
      {"a few stations among binary", true,
       good + "\xC3\x28\xA0\xA1\xFE\xFF\x80\x81\x99\xE9\xE0\r\n" + good + "\xF0\x9F\x92\xA9,\xFF\xFE\r\n", false},
      {"a word for a number", true, "0,Alpha,Springfield,,strong,12345,101500,KALP,0,Rock,\r\n", false},
      {"more fields than columns", true, "0,Alpha,Springfield,,2,12345,101500,KALP,0,Rock,,x,y\r\n", false},
      {"no band's frequency", true, "0,Alpha,Springfield,,2,12345,5000,KALP,0,Rock,\r\n", false},
      {"no ZIP code", true, "0,Alpha,Springfield,,2,,101500,KALP,0,Rock,\r\n", false},
      {"only blank lines", true, "\r\n \r\n", false},
      {"a web page", true, "<html><body>404 Not Found</body></html>\r\n", false},
      {"the web-station table", false, web + web, true},
      {"a web station without address", false, "0,0,Jazz,0,Jazz,Here,,,,,,,\r\n", false},
      {"a web station in fields of another table", false, "0,Jazz,0,Jazz,Here,,http://jazz.example/,,\r\n", false},
      {"a web station with a bare word for address", false, "0,0,Jazz,0,Jazz,Here,,jazz,,,,,\r\n", false},
      {"a web page for the web table", false, "<html><body>404 Not Found</body></html>\r\n", false},
  };
  const std::filesystem::path file = folder / "downloaded.tbl";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written before the dialog starts, but read only when the check is called below; the fake
    // transfer leaves the file alone.
    WriteFileText(file, c.text);
    FakeTransfer transfer;
    CStationDownload dialog(c.radio ? CStationDownload::Kind::Radio : CStationDownload::Kind::Web, host, &transfer);
    dialog.Start("12345", file.string());
    ASSERT_EQ(1u, transfer.checks.size());
    // Calling an empty std::function throws, so the test stops here if the dialog passed no check.
    ASSERT_TRUE(transfer.checks[0]);
    EXPECT_EQ(c.usable, transfer.checks[0](file.string()));
  }
  // A file that cannot be read counts as unusable and is not an error of its own.
  EXPECT_FALSE(StationTableFileCheck(true, host.folder)((folder / "none.tbl").string()));
}

TEST_F(StationsTest, TableNamesStayInsideTheirFolder) {
  // The name is made of the first two characters and XXX, so all ZIP codes of one area share a
  // table.
  EXPECT_EQ("12XXX.tbl", InstallTableName("12345"));
  EXPECT_EQ("1XXX.tbl", InstallTableName("1"));
  // The slash becomes an underscore, so the name cannot lead into another folder. Only "./" is
  // used of "./etc", which gives "._".
  EXPECT_EQ("._XXX.tbl", InstallTableName("./etc"));
  EXPECT_EQ("/dl/12345.tbl", DownloadTablePath("/dl", "12345"));
  // The same replacement on the whole ZIP code turns "../../etc" into one file name. The slash
  // already ending the folder is not doubled.
  EXPECT_EQ("/dl/.._.._etc.tbl", DownloadTablePath("/dl/", "../../etc"));
  EXPECT_EQ(" Halvio\xE2\x84\xA2 can't find your ZIP code 9. Please\n try a nearby ZIP code.", CantFindZipText("9"));
}

TEST_F(StationsTest, InstallCdDialogWaitsForTheTableAndBrowsesToADiscRoot) {
  // The disc is not there yet: its folder is waited for.
  strargv lines;
  CInstallZipWatch dialog("12345", (folder / "cd" / "LocalZips").string(), &lines, host);
  EXPECT_FALSE(dialog.Poll());
  // Continue pressed before the table is there does not end the dialog. It disables the button and
  // shows the searching text, and the polls take over from there.
  EXPECT_FALSE(dialog.Continue());
  EXPECT_FALSE(dialog.ContinueEnabled());
  EXPECT_EQ("Looking for Install CD . . .", dialog.StatusText());
  EXPECT_FALSE(dialog.Poll());
  EXPECT_FALSE(dialog.ContinueEnabled());
  std::filesystem::create_directories(folder / "cd" / "LocalZips");
  WriteFileText(folder / "cd" / "LocalZips" / "12XXX.tbl", kTable);
  // This poll finds the file, reads it into the caller's lines and lets Continue succeed.
  EXPECT_TRUE(dialog.Poll());
  EXPECT_TRUE(dialog.Continue());
  // Both lines are delivered, also the one for 12399: the dialog does not filter by ZIP code, the
  // import does.
  EXPECT_EQ(2, lines.argc());

  // Without a disc there is nothing to watch until the user browses.
  CInstallZipWatch noDisc("12345", "", &lines, host);
  // No folder means no path at all, not a relative one that could match a file in the working
  // directory.
  EXPECT_EQ("", noDisc.TablePath());
  EXPECT_FALSE(noDisc.Poll());

  // A folder that is not a disc's root is the LocalZips folder itself.
  CInstallZipWatch other("12345", "/nonexistent/LocalZips", &lines, host);
  other.Browse((folder / "cd" / "LocalZips").string());
  EXPECT_EQ((folder / "cd" / "LocalZips" / "12XXX.tbl").string(), other.TablePath());
  // The parent is stored, not the folder browsed to, so that LocalZips can be appended to it again
  // later.
  EXPECT_EQ((folder / "cd").string(), host.profile["General/InstallCD"]);
  // The file system's root is a disc root: its LocalZips folder is watched.
  EXPECT_TRUE(other.Browse("/"));
  // The root already ends in a slash, so LocalZips is joined to it without a second one.
  EXPECT_EQ("/LocalZips/12XXX.tbl", other.TablePath());
  EXPECT_EQ("/", host.profile["General/InstallCD"]);
  // A cancelled browse changes neither the watched table nor General/InstallCD.
  EXPECT_FALSE(other.Browse(""));
  EXPECT_EQ("/LocalZips/12XXX.tbl", other.TablePath());
  EXPECT_EQ("/", host.profile["General/InstallCD"]);
}

TEST_F(StationsTest, InstallCdDialogEndsWhenTheTablesLackTheZipArea) {
  // The medium is there (browsed to, or on the selected drive) but has no table of this area:
  // the dialog says why, and Continue goes on without stations.
  const std::filesystem::path zips = folder / "cd" / "LocalZips";
  std::filesystem::create_directories(zips);
  // A table of another area shows that this is a tables folder. Without it the dialog would give
  // the text for a folder without tables instead of naming the ZIP code.
  WriteFileText(zips / "10XXX.tbl", kTable);
  for (bool onDrive : {false, true}) {
    SCOPED_TRACE(onDrive ? "on the selected drive" : "browsed");
    strargv lines;
    const std::string cd = (folder / "cd").string();
    // The two rounds differ in where the folder comes from: a path given at the start, or an empty
    // path with the callback returning the drive's root, under which LocalZips is looked up.
    CInstallZipWatch dialog("55555", onDrive ? std::string() : zips.string(), &lines, host,
                            [&] { return onDrive ? cd : std::string(); });
    // Nothing has been looked at yet, so Continue has to wait. The poll that follows finds that
    // 55XXX.tbl is missing and enables the button again.
    EXPECT_FALSE(dialog.Continue());  // pressed before the first look
    EXPECT_FALSE(dialog.ContinueEnabled());
    EXPECT_FALSE(dialog.Poll());
    EXPECT_TRUE(dialog.NoTable());
    EXPECT_TRUE(dialog.ContinueEnabled());
    EXPECT_EQ(NoAreaTableText("55555"), dialog.StatusText());
    EXPECT_NE(std::string::npos, dialog.StatusText().find("no station table for ZIP code 55555"));
    EXPECT_TRUE(dialog.Continue());
    // Continue returns true both with and without a table, so a caller has to ask Loaded before it
    // imports anything.
    EXPECT_FALSE(dialog.Loaded());
    EXPECT_EQ(0, lines.argc());
  }
}

TEST_F(StationsTest, InstallCdDialogEndsWhenTheFolderHoldsNoTablesAtAll) {
  // A folder with no station table at all, given or browsed to, and a disc root browsed to
  // that has no LocalZips folder: waiting cannot help, the dialog says so and Continue goes on
  // without stations.
  std::filesystem::create_directories(folder / "empty");
  std::filesystem::create_directories(folder / "other disc");
  // A file that is not a station table does not make the folder count as one with tables.
  WriteFileText(folder / "empty" / "notes.txt", "no tables here");
  struct Case {
    const char* what;
    // The last part of the chosen folder's path, as the message quotes it. For a disc root this is
    // the disc's own folder, not the LocalZips folder that was looked for in it.
    std::string given, browsed, named;
  } cases[] = {
      {"given", (folder / "empty").string(), "", "empty"},
      {"browsed", "/nonexistent/LocalZips", (folder / "empty").string(), "empty"},
      {"browsed disc root", "/nonexistent/LocalZips", (folder / "other disc").string() + "/", "other disc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    strargv lines;
    CInstallZipWatch dialog("55555", c.given, &lines, host);
    // An empty path would count as a cancelled browse, so the case that gives its folder at the
    // start does not browse.
    if (!c.browsed.empty()) {
      EXPECT_TRUE(dialog.Browse(c.browsed));
    }
    EXPECT_FALSE(dialog.Poll());
    EXPECT_TRUE(dialog.NoTable());
    EXPECT_TRUE(dialog.ContinueEnabled());
    EXPECT_EQ("No station tables were found in \"" + c.named + "\".\nClick Continue to go on without stations.",
              dialog.StatusText());
    EXPECT_TRUE(dialog.Continue());
    EXPECT_FALSE(dialog.Loaded());
    EXPECT_EQ(0, lines.argc());
  }
  // The table that appears in such a folder meanwhile is still read.
  strargv lines;
  CInstallZipWatch late("55555", (folder / "empty").string(), &lines, host);
  // This poll already finds no table, yet that state is not final: the next one looks again and
  // picks up the new file.
  EXPECT_FALSE(late.Poll());
  WriteFileText(folder / "empty" / "55XXX.tbl", kTable);
  EXPECT_TRUE(late.Poll());
  EXPECT_TRUE(late.Loaded());
  EXPECT_EQ(2, lines.argc());
}

// The windows of the command, played by the test.
class FakeUi : public IStationUpdateUi {
 public:
  // Without a handler this plays a failed download: the result is 2, the value of IDCANCEL, and
  // neither flag is set. The handlers set the flags through the pointers, as the real window
  // would.
  int RunRadioStationUpdate(const std::string& zip, const std::string& localPath, bool* completed,
                            bool* upToDate) override {
    calls.push_back("radio " + zip);
    if (onDownload) return onDownload(localPath, completed, upToDate);
    return 2;
  }
  int RunLoadZipFromInstall(const std::string& zip, const std::string& folder, strargv* lines,
                            bool* loaded) override {
    // The folder is logged as well, so an empty one, meaning a drive without a disc, can be told
    // from a disc's path.
    calls.push_back("install " + zip + " " + folder);
    if (onInstall) return onInstall(lines, loaded);
    return IDCANCEL;
  }
  void RunCantFindZipcode(const std::string& zip) override { calls.push_back("notfound " + zip); }
  // A root implies a drive, while hasDrive alone stands for a drive with no disc in it. These two
  // queries are not logged, so the expected call lists leave them out.
  bool HasCdDrive() override { return hasDrive || !cdRoot.empty(); }
  std::string SelectedCdDriveRoot() override { return cdRoot; }
  void RefreshStationGrid() override { calls.push_back("grid"); }
  void ReadRadioPresets() override { calls.push_back("presets"); }
  void Beep() override { calls.push_back("beep"); }

  std::vector<std::string> calls;
  std::string cdRoot;
  bool hasDrive = false;
  std::function<int(const std::string&, bool*, bool*)> onDownload;
  std::function<int(strargv*, bool*)> onInstall;
};

class UpdateCommandTest : public StationsTest {
 protected:
  // The base set-up runs first and the profile is filled next. The lists are opened before any
  // Run, as the command works on tables that are already loaded.
  void SetUp() override {
    StationsTest::SetUp();
    host.profile["Locations/CurrentZIP"] = "12345";
    host.profile["Locations/PreviousZIP"] = "54321";
    lists = std::make_unique<CStationLists>(&host);
    lists->OpenTables();
  }
  // The same flags object serves every run of a test, so a test that needs to see what one run
  // sets has to clear it in between.
  void Run() { UpdateStationList(*lists, ui, flags); }
  std::unique_ptr<CStationLists> lists;
  FakeUi ui;
  StationUpdateFlags flags;
};

TEST_F(UpdateCommandTest, DownloadedTableIsImportedAndRemoved) {
  std::string downloaded;
  ui.onDownload = [&](const std::string& path, bool* completed, bool*) {
    downloaded = path;
    WriteFileText(path, kTable);
    *completed = true;
    // The result is IDCANCEL although the table arrived: the import goes by the completed flag,
    // not by how the window was closed.
    return IDCANCEL;
  };
  Run();
  EXPECT_EQ((folder / "Download" / "12345.tbl").string(), downloaded);
  // The file is only a carrier for the import and is removed once its lines are taken.
  EXPECT_FALSE(std::filesystem::exists(downloaded));
  EXPECT_TRUE(flags.stationTableDownloaded);
  EXPECT_TRUE(flags.stationsImported);
  EXPECT_EQ(1, lists->m_presetZipTable.GetCount());
  // The grid is refreshed before the presets are read, and both come after the import.
  EXPECT_EQ((std::vector<std::string>{"radio 12345", "grid", "presets"}), ui.calls);
}

TEST_F(UpdateCommandTest, UpToDateServerTableImportsNothingAndSearchesNoCd) {
  // A disc is available on purpose, so the short call list below proves that it was not searched.
  ui.cdRoot = (folder / "cd").string();
  ui.onDownload = [](const std::string&, bool*, bool* upToDate) {
    *upToDate = true;
    return IDCANCEL;
  };
  Run();
  EXPECT_TRUE(flags.stationTableUpToDate);
  EXPECT_EQ((std::vector<std::string>{"radio 12345"}), ui.calls);
}

TEST_F(UpdateCommandTest, NoTableOnTheServerRevertsTheZipCode) {
  // The value of Result3, with which the download dialog ends when the server has no file for the
  // ZIP code.
  ui.onDownload = [](const std::string&, bool*, bool*) { return 3; };
  Run();
  EXPECT_TRUE(flags.zipNotFound);
  EXPECT_EQ("54321", host.profile["Locations/CurrentZIP"]);
  // The notice names the ZIP code that was refused, 12345, although the profile already holds the
  // earlier one again.
  EXPECT_EQ((std::vector<std::string>{"radio 12345", "notfound 12345"}), ui.calls);
}

// A download that failed (no connection, or a table that is not one) imports nothing and
// never changes the ZIP code the user chose.
TEST_F(UpdateCommandTest, AFailedDownloadLeavesTheZipCodeAsChosen) {
  // There is no disc and no LocalZips folder in this test, so after the failed download the
  // command has no other table to read and ends without a notice.
  ui.onDownload = [](const std::string& path, bool* completed, bool*) {
    *completed = false;
    return std::filesystem::exists(path) ? -1 : IDCANCEL;
  };
  Run();
  EXPECT_EQ((std::vector<std::string>{"radio 12345"}), ui.calls);
  EXPECT_EQ("12345", host.profile["Locations/CurrentZIP"]);
  EXPECT_FALSE(flags.zipNotFound);
  EXPECT_FALSE(flags.stationsImported);
  EXPECT_EQ(0, lists->m_presetZipTable.GetCount());
}

TEST_F(UpdateCommandTest, WithoutConnectionTheInstallTablesAreSearchedInOrder) {
  std::filesystem::create_directories(folder / "LocalZips");
  std::filesystem::create_directories(folder / "cd" / "LocalZips");
  // A different station from the one in the program folder's table, so the call sign shows which
  // file was read.
  WriteFileText(folder / "cd" / "LocalZips" / "12XXX.tbl", "0,Cd,,,2,12345,1010,KCD,0,,\r\n");
  WriteFileText(folder / "LocalZips" / "12XXX.tbl", kTable);
  ui.cdRoot = (folder / "cd").string();
  Run();  // the copy in the program folder wins over the CD
  EXPECT_EQ((std::vector<std::string>{"radio 12345", "beep", "grid", "presets"}), ui.calls);
  ASSERT_EQ(1, lists->m_presetZipTable.GetCount());
  EXPECT_EQ("KALP", lists->m_presetZipTable.Get(0)->callSign);

  // Without the installer's copy the CD's table is read.
  host.profile["General/ZIPTables"] = "0";
  // The two settings switch off one source each: ZIPTables the copy in the program folder,
  // StationUpdateInternet the download. That leaves the disc, and "radio" is missing from the
  // calls below.
  host.profile["Locations/StationUpdateInternet"] = "0";
  ui.calls.clear();
  Run();
  EXPECT_EQ((std::vector<std::string>{"beep", "grid", "presets"}), ui.calls);
  // The disc's 1010 is added to the station of the first run; an import does not replace what the
  // preset table holds.
  EXPECT_EQ(2, lists->m_presetZipTable.GetCount());
}

TEST_F(UpdateCommandTest, AFailedConnectionIsNotFollowedByTheNotFoundNotice) {
  // The server could not be asked: neither a CD without the table nor a CD table without the
  // ZIP code says the ZIP code does not exist, and the ZIP code stays.
  host.profile["General/ZIPTables"] = "0";
  ui.cdRoot = (folder / "cd").string();
  ui.onDownload = [](const std::string&, bool*, bool*) { return IDCANCEL; };
  // The dialog ends with OK but without a table. The same answer leads to the not-found notice
  // when no download was tried, but here the failed connection holds it back.
  ui.onInstall = [](strargv*, bool*) { return IDOK; };
  Run();
  EXPECT_FALSE(flags.zipNotFound);
  EXPECT_EQ("12345", host.profile["Locations/CurrentZIP"]);
  EXPECT_EQ((std::vector<std::string>{"radio 12345", "install 12345 " + (folder / "cd" / "LocalZips").string()}),
            ui.calls);

  std::filesystem::create_directories(folder / "cd" / "LocalZips");
  // The table exists this time, so the dialog is not needed, but its only station belongs to
  // 12399.
  WriteFileText(folder / "cd" / "LocalZips" / "12XXX.tbl", "0,Gamma,Elsewhere,,2,12399,95500,KGAM,0,Jazz,\r\n");
  ui.calls.clear();
  Run();
  EXPECT_FALSE(flags.zipNotFound);
  EXPECT_EQ("12345", host.profile["Locations/CurrentZIP"]);
  // The table was read, hence the beep and the presets, but no station was taken, so the grid is
  // not refreshed.
  EXPECT_EQ((std::vector<std::string>{"radio 12345", "beep", "presets"}), ui.calls);
}

TEST_F(UpdateCommandTest, MissingCdAsksForItAndCancelShowsNothing) {
  host.profile["Locations/StationUpdateInternet"] = "0";
  host.profile["General/ZIPTables"] = "0";
  Run();  // no CD drive at all: nothing more
  EXPECT_TRUE(ui.calls.empty());

  ui.hasDrive = true;  // a drive without a mounted disc
  Run();
  // The empty folder tells the dialog that there is no disc yet. Its default answer is cancel,
  // after which the command stops.
  EXPECT_EQ((std::vector<std::string>{"install 12345 "}), ui.calls);

  ui.calls.clear();
  ui.cdRoot = (folder / "cd").string();
  Run();
  // The LocalZips path is passed even though the folder does not exist; waiting for it is the
  // dialog's task.
  EXPECT_EQ((std::vector<std::string>{"install 12345 " + (folder / "cd" / "LocalZips").string()}), ui.calls);
  EXPECT_FALSE(flags.zipNotFound);

  // The dialog ends with OK but found no table: the not-found notice.
  ui.calls.clear();
  // The loaded flag is left untouched. OK without it means that the tables were there but had none
  // for this ZIP code.
  ui.onInstall = [](strargv*, bool*) { return IDOK; };
  Run();
  EXPECT_TRUE(flags.zipNotFound);
  EXPECT_EQ("notfound 12345", ui.calls.back());

  // A table read by the dialog without a station of the ZIP code: the not-found notice too.
  host.profile["Locations/CurrentZIP"] = "12345";
  // The run before set zipNotFound, so it is cleared here to show that the next run sets it by
  // itself.
  flags = {};
  ui.calls.clear();
  // The lines go straight into the command's own list, as the real dialog delivers them, and the
  // loaded flag tells the command to import them.
  ui.onInstall = [](strargv* lines, bool* loaded) {
    lines->add("0,Gamma,Elsewhere,,2,12399,95500,KGAM,0,Jazz,");
    *loaded = true;
    return IDOK;
  };
  Run();
  EXPECT_TRUE(flags.zipNotFound);
  EXPECT_FALSE(flags.stationsImported);
  // The table was imported first, so the presets are read before the notice appears. With no
  // station taken there is no "grid", and a table read by the dialog brings no "beep".
  EXPECT_EQ((std::vector<std::string>{"install 12345 " + (folder / "cd" / "LocalZips").string(), "presets",
                                      "notfound 12345"}),
            ui.calls);
}

}  // namespace
