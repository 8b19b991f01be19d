// The station-table and application update windows against a loopback FTP server, driven as
// a user would: their texts and buttons, and what they leave in the tables and the profile.
#include <QTest>
#include <utime.h>

#include <fstream>

#include "Halvio/StationWindows/UpdateWindow.h"
#include "Halvio/Stations/StationUpdate.h"
#include "StationWindowsFixture.h"
#include "platform/os/Profile.h"
#include "platform/ui/CommonDialogs.h"
#include "tests/Web/Servers.h"
#include "tests/Web/SigningKeyPair.h"
#include "tests/support/ModalRun.h"

using namespace dialogs_test;
using namespace stationwindows_test;
namespace fs = std::filesystem;

namespace {

// Runs the station-table, web-table and application update windows against a local FTP server
// whose folder each test fills. The calls under test block in modal windows, so a repeating timer
// looks for the window on screen, reads its texts and presses its buttons. Once the call returns,
// the tests check the flags, the imported preset table and the profile. The first fixture supplies
// the server and the ZIP codes; the second builds on it with a program file of known age and a
// signed offer to download.
const char* kTable = "0,Alpha,Springfield,,2,12345,101500,KALP,0,Rock,\r\n"
                     "0,Beta,Shelbyville,,2,12345,1010,KBET,0,News,\r\n";

// Makes missing parent folders and replaces an earlier file. Binary mode keeps the \r\n line ends
// of the tables as written.
void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The button's handler has run by the time this returns, so a test can check the effect on the
// next line.
void Click(CWnd& button) { QTest::mouseClick(button.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10)); }

class UpdateWindowsTest : public StationWindowsTest {
 protected:
  void SetUp() override {
    StationWindowsTest::SetUp();
    server_root = root + "/server";
    fs::create_directories(server_root + "/ReadOnly/Zips");
    // The folder is made first, because the server is started on it. Paths in the tests below
    // server_root are the paths a client asks for.
    server = StartFtpServer(server_root);
    ASSERT_GT(server->Port(), 0);
    Set("Locations", "CurrentZIP", "12345");
    // The ZIP code that the profile is expected to return to when the current one has no table.
    Set("Locations", "PreviousZIP", "54321");
    Set("General", "ZIPTables", "0");
  }
  void TearDown() override {
    // The server works on a folder below root, so it ends before the base class does its own
    // teardown.
    server.reset();
    StationWindowsTest::TearDown();
  }
  void Set(const char* section, const char* key, const std::string& value) {
    WritePrivateProfileString(section, key, value.c_str(), Ini().c_str());
  }
  // Calls `step` every 20 ms while the guard lives.
  void Every(QObject& guard, const std::function<void()>& step) {
    // The next call is armed only after step returns, so steps of one chain never overlap, and a
    // step that opens a modal window cannot also answer it. With guard as the context object, Qt
    // drops a pending call when guard is destroyed.
    QTimer::singleShot(20, &guard, [this, &guard, step] {
      step();
      Every(guard, step);
    });
  }

  std::string server_root;
  std::unique_ptr<LocalServer> server;
};

TEST_F(UpdateWindowsTest, RadioTableFromTheServerThenUpToDateThenNotFound) {
  Write(server_root + "/ReadOnly/Zips/12345.tbl", kTable);
  CStationUpdateUi ui;
  std::vector<std::string> seen;  // status texts at the end of each window
  QObject guard;
  bool shot = false;
  Every(guard, [&] {
    // A window that has its end code may still be found for a moment; skipping it avoids recording
    // and pressing twice.
    if (auto* w = FindShown<CRadioStationUpdate>(); w && !w->GetEndCode()) {
      std::string button = w->m_button.GetWindowText();
      // These two button texts mark a finished update; with any other text the window is still
      // working and is left alone.
      if (button == "Continue" || button == "Close") {
        seen.push_back(w->GetDlgItemText(1355) + " | " + button);
        if (!shot) {
          Screenshot(*w, "CRadioStationUpdate");
          shot = true;
        }
        Click(w->m_button);
      }
    }
    if (auto* w = FindShown<CCantFindZipcode>(); w && !w->GetEndCode()) {
      seen.push_back(w->GetDlgItemText(3361));
      Screenshot(*w, "CCantFindZipcode");
      Click(w->m_ok);
    }
  });
  StationUpdateFlags flags;
  UpdateStationList(*lists, ui, flags);
  EXPECT_TRUE(flags.stationTableDownloaded);
  EXPECT_TRUE(flags.stationsImported);
  // One entry for each of the two rows in kTable.
  EXPECT_EQ(2, lists->m_presetZipTable.GetCount());
  EXPECT_EQ("1", Profile("General", "EverSeenInternet"));
  EXPECT_EQ("12345", Profile("General", "LastRadioUpdateZIP"));

  // Cleared so that a flag left from the run before cannot decide the next checks.
  flags = {};
  UpdateStationList(*lists, ui, flags);
  EXPECT_TRUE(flags.stationTableUpToDate);
  EXPECT_FALSE(flags.stationsImported);

  // The server has no table for this code, unlike 12345.
  Set("Locations", "CurrentZIP", "99999");
  flags = {};
  UpdateStationList(*lists, ui, flags);
  EXPECT_TRUE(flags.zipNotFound);
  EXPECT_EQ("54321", Profile("Locations", "CurrentZIP"));
  // One text per run, in order. The third run adds only the ZIP message, so the progress window
  // must not stop there at Continue or Close.
  EXPECT_EQ((std::vector<std::string>{
                "Station updating completed successfully. | Continue",
                "Radio station table already up to date. | Close",
                " Halvio\u2122 can't find your ZIP code 99999. Please\n try a nearby ZIP code.",
            }),
            seen);
}

TEST_F(UpdateWindowsTest, WithoutTheServerTheInstallCdTablesAreUsed) {
  // Nothing is expected to listen on port 1, so the connection fails at once and the local server
  // is bypassed.
  SetWebServer("127.0.0.1:1");
  // A CD table is named by the first two digits of the ZIP code, so 12XXX serves 12345.
  Write(root + "/cd/LocalZips/12XXX.tbl", kTable);
  Set("General", "InstallCD", root + "/cd");
  CStationUpdateUi ui;
  std::string status;
  QObject guard;
  Every(guard, [&] {
    auto* w = FindShown<CRadioStationUpdate>();
    if (w && !w->GetEndCode() && w->m_button.GetWindowText() == "Close") {
      status = w->GetDlgItemText(1355);
      Click(w->m_button);
    }
  });
  StationUpdateFlags flags;
  UpdateStationList(*lists, ui, flags);
  EXPECT_EQ("Could not connect to the Velk server.", status);
  // The two flags part here: rows were imported, but not from a download.
  EXPECT_FALSE(flags.stationTableDownloaded);
  EXPECT_TRUE(flags.stationsImported);
  EXPECT_EQ(2, lists->m_presetZipTable.GetCount());
}

// The selected drive's disc is looked at again while the window waits: a disc inserted then
// is read without Browse, its names in whatever case the disc gives them.
TEST_F(UpdateWindowsTest, InstallCdInsertedWhileTheWindowWaitsIsRead) {
  // With the internet source switched off, the update goes to the install CD without trying the
  // server.
  Set("Locations", "StationUpdateInternet", "0");
  Write(root + "/disc/localzips/12xxx.tbl", kTable);
  std::string mounted;  // where the drive's disc is mounted, empty while there is none
  CStationUpdateUi ui;
  ui.hasCdDrive = [] { return true; };
  // Captured by reference, so a later change of mounted is seen the next time the window asks.
  ui.cdDriveRoot = [&] { return mounted; };
  QObject guard;
  bool waited = false;
  Every(guard, [&] {
    auto* w = FindShown<CLoadZipFromInstall>();
    if (!w || w->GetEndCode() || waited) return;
    // No button is pressed in this step; only the window's own repeated look at the drive can end
    // it.
    waited = true;
    mounted = root + "/disc";
  });
  StationUpdateFlags flags;
  UpdateStationList(*lists, ui, flags);
  EXPECT_TRUE(waited) << "the window did not wait for the disc";
  EXPECT_TRUE(flags.stationsImported);
  EXPECT_EQ(2, lists->m_presetZipTable.GetCount());

  // Inserted before: read at once, no window.
  lists->m_presetZipTable.RemoveAll();
  // The timer is still running and would set this again if the window appeared.
  waited = false;
  StationUpdateFlags again;
  UpdateStationList(*lists, ui, again);
  EXPECT_FALSE(waited);
  EXPECT_TRUE(again.stationsImported);
}

TEST_F(UpdateWindowsTest, InstallCdWindowFindsATableDroppedLaterAndACancelledBrowseChangesNothing) {
  Set("Locations", "StationUpdateInternet", "0");
  CStationUpdateUi ui;
  ui.hasCdDrive = [] { return true; };
  ui.cdDriveRoot = [this] { return root + "/disc"; };
  // The disc's tables are not there yet: the window waits for them.
  fs::create_directories(root + "/disc");
  FileDialogRequest browsed;
  // Stands in for the file dialog, keeping the request for the checks below and answering as a
  // user who cancels.
  SetFileDialogHandler([&](FileDialogRequest& r) {
    browsed = r;
    return false;  // cancelled
  });
  QObject guard;
  bool dropped = false;
  Every(guard, [&] {
    auto* w = FindShown<CLoadZipFromInstall>();
    // The step acts once; afterwards the window has to finish by itself.
    if (!w || dropped) return;
    dropped = true;
    EXPECT_EQ(" Halvio\u2122 needs your install CD to continue loading the tables\n for your ZIP code. Insert the "
              "Halvio\u2122 Install CD in your CD\n drive, and click Continue.",
              w->GetDlgItemText(3317));
    Click(w->m_browse);
    EXPECT_EQ("Find Install CD", browsed.title);
    // Browse starts in the drive's table folder even though that folder does not exist yet.
    EXPECT_EQ(root + "/disc/LocalZips", browsed.startPath);
    // With no table on the disc, Continue does not close the window but puts it into its searching
    // state with the button disabled.
    Click(w->m_continue);
    EXPECT_EQ("Looking for Install CD . . .", w->GetDlgItemText(3318));
    EXPECT_FALSE(w->m_continue.IsWindowEnabled());
    Screenshot(*w, "CLoadZipFromInstall");
    // The table arrives a second after the search began, so the window must look again rather than
    // once.
    QTimer::singleShot(1000, &guard, [this] {
      fs::create_directories(root + "/disc/LocalZips");
      Write(root + "/disc/LocalZips/12XXX.tbl", kTable);
    });
  });
  StationUpdateFlags flags;
  UpdateStationList(*lists, ui, flags);
  // The handler refers to a local variable and is removed before the test returns.
  SetFileDialogHandler(nullptr);
  EXPECT_TRUE(dropped);
  EXPECT_EQ("", Profile("General", "InstallCD"));  // the cancelled browse stored nothing
  EXPECT_TRUE(flags.stationsImported);
  EXPECT_EQ(2, lists->m_presetZipTable.GetCount());
}

TEST_F(UpdateWindowsTest, WebTableWindowClosesItselfWhenAsked) {
  Write(server_root + "/ReadOnly/Webtable.tbl", "0,0,Jazz,0,Jazz,Here,,http://jazz.example/,,,,,\r\n");
  std::string local = root + "/Download/Webtable.tbl";
  fs::create_directories(root + "/Download");
  CWebStationUpdate autoClose(local, TRUE);
  // No button is pressed here: the window must end by itself, within the time the helper allows.
  EXPECT_EQ(IDOK, testsupport::DoModalBounded(autoClose));
  EXPECT_TRUE(autoClose.Completed());
  EXPECT_TRUE(fs::exists(local));
  EXPECT_NE("", Profile("General", "LastWebUpdateT"));

  // Same local file as before, so this run finds the table already up to date.
  CWebStationUpdate stays(local, FALSE);
  int result = RunModal<CWebStationUpdate>(stays, [&](CWebStationUpdate& w) {
    // The button reads Cancel while the update is working. The wait gives up after about 10 s, and
    // the check below then fails.
    for (int i = 0; i < 1000 && w.m_button.GetWindowText() == "Cancel"; ++i) QTest::qWait(10);
    EXPECT_EQ("Web station table already up to date.", w.GetDlgItemText(1355));
    Screenshot(w, "CWebStationUpdate");
    Click(w.m_button);
  });
  // Closing an up-to-date window gives IDCANCEL, not the IDOK of a completed download.
  EXPECT_EQ(IDCANCEL, result);
  EXPECT_TRUE(stays.UpToDate());
}

// ---- application update ---------------------------------------------------------------------------

class AppUpdateTest : public UpdateWindowsTest {
 protected:
  void SetUp() override {
    UpdateWindowsTest::SetUp();
    fs::create_directories(server_root + "/ReadOnly/Updates");
    Write(root + "/Halvio", "program");
    // A fixed file time makes the age comparison repeatable: the offer's 1700000000 is 100000000
    // s, over three years, newer.
    struct utimbuf times {1600000000, 1600000000};
    utime((root + "/Halvio").c_str(), &times);
    update.SetProgramPath(root + "/Halvio");
    SetApplicationWebUpdate(&update);
  }
  void TearDown() override {
    // The update object is reset and then unregistered while it still exists, since it is a member
    // of this fixture.
    update.Reset();
    SetApplicationWebUpdate(nullptr);
    UpdateWindowsTest::TearDown();
  }
  // An offer of `size` bytes, signed with a fresh key that the profile then names.
  void Offer(const std::string& data, std::uint32_t size) {
    // Data, signature, key and checksum must all come from the same bytes. The size is passed
    // separately, so a test can announce a large download and serve a small one.
    Write(server_root + "/ReadOnly/Updates/setup.bin", data);
    SigningKeyPair key;
    std::string sig = key.Sign(data);
    std::string hex = key.PublicHex();
    Write(server_root + "/ReadOnly/Updates/setup.bin.sig", sig);
    Set("Internet", kUpdateKeySetting, hex);
    // FileSha256 takes a path, so the bytes go through a temporary file.
    Write(root + "/probe", data);
    std::string sum = FileSha256(root + "/probe");
    fs::remove(root + "/probe");
    Write(server_root + "/ReadOnly/Updates/Toc.lst",
          "Halvio,1700000000," + std::to_string(size) + ",1,ReadOnly/Updates/setup.bin,setup.bin," + sum + "\r\n");
  }
  // Runs the window; `onState` sees each state it shows and may press the button.
  int Run(CWebUpdateDlg& dlg, const std::function<void(CWebUpdateDlg&)>& onState) {
    QObject guard;
    // Answers the upgrade question, which opens while onState is waiting. That works because the
    // wait in WaitFinal keeps the event loop, and so this timer, running.
    Every(guard, [&] {
      if (auto* q = FindShown<CNewAppDialog>(); q && !q->GetEndCode()) {
        question = q->GetDlgItemText(3341);
        Click(answer ? static_cast<CWnd&>(q->m_continue) : static_cast<CWnd&>(q->m_cancel));
      }
    });
    return RunModal<CWebUpdateDlg>(dlg, [&](CWebUpdateDlg& d) { onState(d); });
  }
  // Waits until the window shows one of the final states.
  static void WaitFinal(CWebUpdateDlg& d) {
    // Relies on UPDATE_READY being the lowest of the final states; a new working state has to be
    // numbered below it. After about 30 s it returns without failing, and the caller's state check
    // reports the problem.
    for (int i = 0; i < 3000 && d.State() < static_cast<int>(UPDATE_READY); ++i) QTest::qWait(10);
  }

  CWebUpdate update;
  std::string question;
  bool answer = true;
};

TEST_F(AppUpdateTest, OfferDownloadContinueGivesThePathToRun) {
  // 12897485 / 1048576 is 12.3, the figure expected in the question. Only 15 bytes are served, and
  // the download still ends as ready.
  Offer("installer bytes", 12897485);  // 12.3 MB announced
  CWebUpdateDlg dlg;
  int result = Run(dlg, [&](CWebUpdateDlg& d) {
    WaitFinal(d);
    EXPECT_EQ(UPDATE_READY, d.State());
    EXPECT_EQ("File download complete. Press Continue to proceed with the Update.", d.GetDlgItemText(1415));
    EXPECT_EQ("Continue", d.m_button.GetWindowText());
    Screenshot(d, "CWebUpdateDlg");
    Click(d.m_button);
  });
  EXPECT_EQ(IDOK, result);
  EXPECT_NE(std::string::npos, question.find("The upgrade is 12.3MB in length."));
  // The local name is built from the offer's time as well as its file name.
  EXPECT_EQ(root + "/Download/" + UpdateFileName(1700000000, "setup.bin"), dlg.m_runPath);
  EXPECT_EQ("0", Profile("General", "UpgradeAvailable"));
}

// Without a key to check it, the download is kept for the user and not run: the offer is
// then settled, so that no later start asks again.
TEST_F(AppUpdateTest, ASavedUpdateIsNotOfferedAgain) {
  Offer("installer bytes", 15);
  // Offer has just stored a key, so it is emptied afterwards; the signature file is still on the
  // server.
  Set("Internet", kUpdateKeySetting, "");
  // Starts at 1 so that the 0 checked at the end must have been written by this run.
  Set("General", "UpgradeAvailable", "1");
  CWebUpdateDlg dlg;
  int result = Run(dlg, [&](CWebUpdateDlg& d) {
    WaitFinal(d);
    EXPECT_EQ(UPDATE_SAVED, d.State());
    EXPECT_NE(std::string::npos, d.GetDlgItemText(1415).find("It is not started"));
    EXPECT_EQ("Close", d.m_button.GetWindowText());
    Click(d.m_button);
  });
  EXPECT_EQ(IDCANCEL, result);
  EXPECT_EQ("", dlg.m_runPath);
  EXPECT_EQ("0", Profile("General", "UpgradeAvailable"));
}

TEST_F(AppUpdateTest, OutcomesShownToTheUser) {
  struct Case {
    const char* name;
    bool toc, declined;
    const char* status;
  } cases[] = {
      {"declined", true, true, "Update Cancelled"},
      {"no table of contents", false, false, "Velk Halvio\u2122 Server Unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the offer left by the case before; with no such file, remove just returns false.
    fs::remove(server_root + "/ReadOnly/Updates/Toc.lst");
    if (c.toc) Offer("installer bytes", 15);
    // Set for each case, because the value would otherwise carry over.
    answer = !c.declined;
    CWebUpdateDlg dlg;
    int result = Run(dlg, [&](CWebUpdateDlg& d) {
      WaitFinal(d);
      EXPECT_EQ(c.status, d.GetDlgItemText(1415));
      EXPECT_EQ("Close", d.m_button.GetWindowText());
      Click(d.m_button);
    });
    EXPECT_EQ(IDCANCEL, result);
    EXPECT_EQ("", dlg.m_runPath);
  }
  // Up to date: the offered time is not a day newer than the program.
  Write(server_root + "/ReadOnly/Updates/Toc.lst", "Halvio,1600000000,15,1,ReadOnly/Updates/setup.bin,setup.bin\r\n");
  CWebUpdateDlg dlg;
  EXPECT_EQ(IDCANCEL, Run(dlg, [&](CWebUpdateDlg& d) {
              WaitFinal(d);
              EXPECT_EQ("The application is up-to-date.", d.GetDlgItemText(1415));
              // The button reads OK here, yet the window ends with IDCANCEL, as there is nothing
              // to run.
              EXPECT_EQ("OK", d.m_button.GetWindowText());
              Click(d.m_button);
            }));
}

}  // namespace
