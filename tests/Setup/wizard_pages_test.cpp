// The wizard's pages as windows: the frame's buttons and the exit question through real
// clicks and keys, the connection page following the radio, the registration checks, the
// Internet registration against loopback servers and the radio scan over the station table;
// a screenshot of each page.
#include <QEventLoop>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "Halvio/Dialogs/MessageBox.h"
#include "Halvio/Setup/CalibrationWindows.h"
#include "Halvio/Setup/RegistrationPage.h"
#include "Halvio/Setup/WizardPages.h"
#include "Halvio/StationWindows/RegistrationWindows.h"
#include "Halvio/Stations/StationData.h"
#include "Halvio/Web/UserInfo/UserInfo.h"
#include "platform/os/Profile.h"
#include "platform/ui/Wnd.h"
#include "tests/Dialogs/Fixture.h"
#include "tests/Setup/SetupBench.h"
#include "tests/Setup/WizardRun.h"
#include "tests/Web/Servers.h"
#include "tests/platform_net/CddbServer.h"

using namespace dialogs_test;
namespace fs = std::filesystem;

namespace {

// Runs the wizard's pages and the calibration dialog as real modal windows and works them as a
// user would. RunModal shows a page, hands it to the test's lambda for clicks and checks, and
// returns the code the page ended with: IDOK for Next, 12 for Back, IDCANCEL for leaving.
// SetupBench plays the radio and the profile: a test sets its fields before a page opens or while
// it shows, and afterwards reads the messages and levels it recorded. Registration and downloads
// go to servers on the loopback address, and station tables are built in the test's own folder.
class WizardPages : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    setenv("HALVIO_PROGRAM_DIR", root.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("HALVIO_PROGRAM_DIR");
    DialogFixture::TearDown();
  }
  SetupBench bench;
};

}  // namespace

TEST_F(WizardPages, FrameButtonsAndTheExitQuestion) {
  // The question on its own first: Escape must count as No, since the pages rely on it to keep the
  // wizard open.
  CCancelDialog question;
  EXPECT_EQ(RunModal<CCancelDialog>(question, [](CCancelDialog& d) {
              Screenshot(d, "wizard_exit_question");
              QTest::keyClick(KeyTarget(d), Qt::Key_Escape);
            }),
            IDCANCEL);
  struct Case {
    const char* name;
    std::function<void(CWizardPage&)> act;
    int result;
  };
  const std::vector<Case> cases = {
      {"Next", [](CWizardPage& p) { QTest::mouseClick(p.m_next.GetWidget(), Qt::LeftButton); }, IDOK},
      {"Back", [](CWizardPage& p) { QTest::mouseClick(p.m_back.GetWidget(), Qt::LeftButton); }, 12},
      {"Cancel, then Yes", [](CWizardPage& p) {
         // The answer is arranged before the click because Cancel opens the question modally, and
         // nothing after the click runs until it is closed.
         wizard_run::AnswerQuestion(true);
         QTest::mouseClick(p.m_cancel.GetWidget(), Qt::LeftButton);
       }, IDCANCEL},
      {"Esc, then No, then Next", [](CWizardPage& p) {
         wizard_run::AnswerQuestion(false);
         QTest::keyClick(KeyTarget(p), Qt::Key_Escape);
         // An end code of 0 means that the page is still open; the Next that follows proves it is
         // still usable too.
         EXPECT_EQ(p.GetEndCode(), 0);
         QTest::mouseClick(p.m_next.GetWidget(), Qt::LeftButton);
       }, IDOK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CSetupConnectInternet page(bench);
    EXPECT_EQ(RunModal<CWizardPage>(page, c.act), c.result);
  }
  // The finished page has no Cancel: Escape leaves without a question.
  CSetupFinished finished(bench);
  EXPECT_EQ(RunModal<CWizardPage>(finished, [](CWizardPage& p) {
              Screenshot(p, "wizard_12_finished");
              QTest::keyClick(KeyTarget(p), Qt::Key_Escape);
            }),
            IDCANCEL);
}

TEST_F(WizardPages, InternetChoiceReadsTheButtons) {
  for (bool offline : {false, true}) {
    CSetupConnectInternet page(bench);
    RunModal<CWizardPage>(page, [offline](CWizardPage& p) {
      if (offline) {
        Screenshot(p, "wizard_03_internet");
        QTest::mouseClick(p.GetDlgItem(1067)->GetWidget(), Qt::LeftButton);
      }
      QTest::mouseClick(p.m_back.GetWidget(), Qt::LeftButton);
    });
    // Nothing is clicked in the online round, so 1 is the choice the page opens with. Both rounds
    // leave by Back, which shows that the choice is taken over on that way out as well.
    EXPECT_EQ(page.m_connectNow, offline ? 0 : 1);
  }
}

TEST_F(WizardPages, SerialPageFollowsTheRadio) {
  bench.connected = 1;
  CSerialConnection page(bench);
  EXPECT_EQ(RunModal<CSerialConnection>(page, [this](CSerialConnection& p) {
              EXPECT_EQ(p.GetDlgItemText(kStatusId), "Connection Established");
              EXPECT_TRUE(p.m_next.IsWindowEnabled());
              // The configuration is read once for each connection made: one read at the opening,
              // and a second only after the link was lost and found again.
              EXPECT_EQ(bench.configurationReads, 1);
              bench.connected = 0;
              // Polled by hand instead of waiting for the page's timer, so each change of the
              // radio is seen at a known point.
              p.PollConnection();
              EXPECT_EQ(p.GetDlgItemText(kStatusId), "Looking for Torma\u00AE radio");
              EXPECT_FALSE(p.m_next.IsWindowEnabled());
              p.PollConnection();  // still lost: one search request only
              EXPECT_EQ(std::count(bench.posted.begin(), bench.posted.end(), VM_LookForHalvioType), 1);
              Screenshot(p, "wizard_00_serial");
              bench.connected = 1;
              p.PollConnection();
              EXPECT_EQ(bench.configurationReads, 2);
              QTest::mouseClick(p.m_next.GetWidget(), Qt::LeftButton);
            }),
            IDOK);
  // A monitor that does not answer counts as not connected.
  bench.failSends = true;
  // The radio is still marked as connected from the steps above, so only the failing request can
  // make Next unavailable here.
  CSerialConnection lost(bench);
  RunModal<CSerialConnection>(lost, [](CSerialConnection& p) {
    EXPECT_FALSE(p.m_next.IsWindowEnabled());
    p.EndDialog(IDCANCEL);
  });
}

TEST_F(WizardPages, RegistrationChecks) {
  struct Case {
    const char* first;
    const char* last;
    const char* email;
    bool next;
  };
  // Only the first row is complete. The others put the dot right after the at sign, leave out the
  // last name, have no dot after the at sign, or end with the dot.
  const Case cases[] = {{"A", "B", "a@b.c", true}, {"A", "B", "a@.bc", false}, {"A", "", "a@b.c", false},
                        {"A", "B", "a.b@c", false}, {"A", "B", "a@b.", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.email);
    CSetupUserReg1 page(bench);
    page.m_connectNow = 0;
    RunModal<CSetupUserReg1>(page, [&c](CSetupUserReg1& p) {
      EXPECT_TRUE(p.GetDlgItem(3228)->IsWindowVisible());
      p.SetDlgItemText(1131, c.first);
      p.SetDlgItemText(1145, c.last);
      p.SetDlgItemText(1110, c.email);
      EXPECT_EQ(p.m_next.IsWindowEnabled() != 0, c.next);
      // Next cannot be clicked on a page that refuses its input, so those pages are ended with the
      // code of Back.
      if (c.next) QTest::mouseClick(p.m_next.GetWidget(), Qt::LeftButton);
      else p.EndDialog(12);
    });
  }
  CUserInfo info;
  info.Load();
  // The valid address came first, and the four pages after it held others, so finding it here
  // shows that a refused entry never replaced it.
  EXPECT_EQ(info.m_email, "a@b.c");
  // Too short, too long, then right: the stored ZIP code can only come from the last page, the one
  // left by Next.
  for (const char* zip : {"1234", "123456", "12345"}) {
    SCOPED_TRACE(zip);
    CSetupUserReg2 page(bench);
    RunModal<CSetupUserReg2>(page, [zip](CSetupUserReg2& p) {
      p.SetDlgItemText(1420, zip);
      const bool five = std::string(zip).size() == 5;
      EXPECT_EQ(p.m_next.IsWindowEnabled() != 0, five);
      if (five) {
        Screenshot(p, "wizard_05_registration");
        QTest::mouseClick(p.m_next.GetWidget(), Qt::LeftButton);
      } else {
        p.EndDialog(12);
      }
    });
  }
  EXPECT_EQ(bench.profile["Locations/CurrentZIP"], "12345");
}

// The last registration page online: the registration goes to the FTP server, both station
// tables come from it, and the program registers with the CD lookup service; a failed upload
// leaves the offline way to Next.
TEST_F(WizardPages, OnlineRegistrationUploadsDownloadsAndRegistersTheLookup) {
  const fs::path site = root + "/site";
  fs::create_directories(site / "ReadOnly/Zips");
  fs::create_directories(site / "WriteOnly/RegFiles");
  std::ofstream(site / "ReadOnly/Zips/02139.tbl") << "0,Alpha AM,Town,,0,02139,1010,WAMA,0,Rock,\r\n"
                                                     "0,Beta FM,Town,,0,02139,101500,WFMB,0,Rock,\r\n";
  // The file for 02998 exists and downloads well, but its one station belongs to 02999. That sets
  // up the case where everything answers and there is still no station for the ZIP code.
  std::ofstream(site / "ReadOnly/Zips/02998.tbl") << "0,Far FM,Away,,0,02999,99500,WFAR,0,Rock,\r\n";
  std::ofstream(site / "ReadOnly/Webtable.tbl") << "0,0,Jazz Online,0,Jazz,,,http://dir/y?id=123,,vTuner,,,\r\n";
  // The last case depends on this CD: when the upload fails, its tables are what leads the page to
  // Next.
  wizard_run::MakeInstallCdAndMusic(root, Ini());
  bench.profile["General/InstallCD"] = root + "/cd";
  bench.profile["Locations/Download"] = root + "/download";
  auto ftp = StartFtpServer(site);
  const std::string ftpServer = "127.0.0.1:" + std::to_string(ftp->Port());
  cddbtest::CddbServer lookup;
  StationBench stationHost(root);
  CStationLists stations(&stationHost);
  stations.OpenTables();
  CRecordTable<CWebStationRecord> web("WebTable");
  // Nothing below makes sense without the web table, so the test stops here if it does not open.
  ASSERT_EQ(web.Open(root.c_str()), 0);
  stations.SetWebTable(&web);

  struct Case {
    const char* name;
    const char* zip;
    bool uploads;          // false: nothing listens where the registration goes
    const char* lookupAt;  // the lookup service's path ("down" answers every command busy)
    int result;
    const char* registered;
  };
  const Case cases[] = {
      {"everything answers", "02139", true, "~cddb", IDOK, "1"},
      {"the lookup service is busy", "02139", true, "down", IDOK, "0"},
      {"no station for the ZIP code, and No", "02998", true, "~cddb", 12, "1"},
      {"the upload fails, then the CD's tables", "02139", false, "~cddb", IDOK, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CUserInfo info;
    info.Load();
    info.m_firstName = "Ada";
    info.m_lastName = "Lovelace";
    info.m_email = "ada@example.org";
    info.m_zip = c.zip;
    info.Save();
    // Written to both the bench's profile and Halvio.INI, because these are separate stores in
    // this test.
    bench.profile["Locations/CurrentZIP"] = c.zip;
    WritePrivateProfileString("Locations", "CurrentZIP", c.zip, Ini().c_str());
    WritePrivateProfileString("Internet", "CDDBServerURL", lookup.Url(c.lookupAt).c_str(), Ini().c_str());
    // A null value deletes the key. Together with the erase below, it makes each case start
    // unregistered, so a 1 left by the case before cannot pass for a new one.
    WritePrivateProfileString("Internet", "CDDBRegistered", nullptr, Ini().c_str());
    bench.profile.erase("Internet/CDDBRegistered");
    SetWebServer(c.uploads ? ftpServer : "127.0.0.1:1");
    // Arranged only for the case that expects the question. Answering No ends the page with the
    // code of Back.
    if (c.result == 12) wizard_run::WhenShown<CMessageBoxDlg>([](CMessageBoxDlg& box) {
      EXPECT_NE(box.m_text.find("not in our ZipCode database"), std::string::npos);
      QTest::mouseClick(box.m_noButton.GetWidget(), Qt::LeftButton);
    });
    CSetupUserReg3 page(bench, stations);
    page.m_connectNow = 1;
    const int result = RunModal<CSetupUserReg3>(page, [&c](CSetupUserReg3& p) {
      QTest::mouseClick(p.m_next.GetWidget(), Qt::LeftButton);
      // When the upload works, the page ends by itself after the one click, so there is nothing
      // left to do here.
      if (c.uploads) return;
      // The failure shows on the page, and Next takes the offline way.
      QTimer timer;
      // The work goes on in the event loop, so the lambda runs a loop of its own and looks every
      // 10 ms until Next is available again or the page has ended.
      QEventLoop wait;
      QObject::connect(&timer, &QTimer::timeout, [&] {
        if (p.m_next.IsWindowEnabled() || p.GetEndCode()) wait.quit();
      });
      timer.start(10);
      wait.exec();
      if (p.GetEndCode()) return;
      Screenshot(p, "wizard_06_registration_failed");
      EXPECT_EQ(p.GetDlgItemText(1203), "Error: User Registration");
      // State 2 is where a failed upload leaves the page. Next from there goes on with the CD's
      // tables and reaches state 6, the same as a good download.
      EXPECT_EQ(p.m_regState, 2);
      QTest::mouseClick(p.m_next.GetWidget(), Qt::LeftButton);
    });
    EXPECT_EQ(result, c.result);
    // Holds 1 after a failed upload and 0 after a successful one.
    EXPECT_EQ(bench.profile["RunOnce/UploadUser"], c.uploads ? "0" : "1");
    EXPECT_EQ(bench.profile["Internet/CDDBRegistered"], c.registered);
    // State 6 means that stations were found, from the server or the CD. State 7 means that there
    // were none for the ZIP code, whatever the user answers to the question.
    EXPECT_EQ(page.m_regState, c.uploads ? (c.result == IDOK ? 6 : 7) : 6);
  }
  // The registration reached the server.
  EXPECT_FALSE(fs::is_empty(site / "WriteOnly/RegFiles"));
  // The lookup service met the nickname made from the record.
  EXPECT_EQ(Profile("General", "CDDBUserName"), "Ada_Lovelace_02139");
  EXPECT_GE(lookup.CountRequests("hello=Ada_Lovelace_02139"), 1);
  // The downloaded tables reached the station lists, and their files are gone.
  EXPECT_EQ(stations.m_presetZipTable.GetCount(), 2);
  // Asserted because the next line reads record 0.
  ASSERT_EQ(web.GetCount(), 1);
  EXPECT_EQ(web.Get(0)->name, "Jazz Online");
  EXPECT_TRUE(fs::is_empty(root + "/download"));
}

// The settings' calibration dialog: automatic with newer radio firmware (its progress, no
// slider), else manual (the slider); Cancel puts the master level of the opening back.
TEST_F(WizardPages, CalibrateVolumeDialogShowsItsMethod) {
  struct Case {
    const char* name;
    int firmware;
    bool automatic;
  };
  // The dialog picks its method from the radio's firmware: 1 gives the automatic way, 0 the manual
  // one.
  for (const Case& c : {Case{"automatic", 1, true}, Case{"manual", 0, false}}) {
    SCOPED_TRACE(c.name);
    bench.firmware = c.firmware;
    // Both channels start at 20, the level that Cancel has to bring back after the calibration has
    // been at work.
    bench.master[0] = bench.master[1] = 20;
    BenchAudio audio;
    CCalibrateVolume dialog(bench, audio, 30, 0);
    EXPECT_EQ(RunModal<CCalibrateVolume>(dialog, [&c](CCalibrateVolume& d) {
                EXPECT_EQ(d.m_progress.IsWindowVisible() != 0, c.automatic);
                EXPECT_EQ(d.GetDlgItem(1402)->IsWindowVisible() != 0, !c.automatic);
                // Each way says what the user is to do.
                EXPECT_NE(d.GetDlgItemText(1284).find(c.automatic ? "Please wait" : "Move the slider"), std::string::npos)
                    << d.GetDlgItemText(1284);
                // The manual way pictures what sounds now: the computer's screen, then the radio.
                struct Face {
                  int phase;
                  const char* name;
                  QPoint at;
                  QColor colour;
                } faces[] = {{1, "computer", {6, 7}, QColor("#DCEBFA")}, {0, "radio", {4, 24}, QColor("#6C4C2C")}};
                // The automatic way gets an empty list, so the loop is passed over and only the
                // manual way is checked for pictures.
                for (const Face& f : c.automatic ? std::vector<Face>{} : std::vector<Face>(faces, faces + 2)) {
                  // The tone and its picture are two separate values, and the picture may lag
                  // behind. Only when both have reached the phase is the screen worth reading.
                  auto shown = [&] { return d.m_cal.TonePhase() == f.phase && d.m_shownFace == f.phase; };
                  // At most 500 waits of 10 ms, about five seconds, for the tone to reach the
                  // wanted phase.
                  for (int i = 0; i < 500 && !shown(); ++i) QTest::qWait(10);
                  ASSERT_TRUE(shown()) << "the " << f.name << " picture did not show";
                  // The picture is told by the colour of one pixel, so a redrawn or resized
                  // picture needs new points and colours in the table above.
                  const QImage image = d.m_face.GetWidget()->grab().toImage();
                  EXPECT_EQ(image.pixelColor(f.at), f.colour) << f.name;
                  Screenshot(d, std::string("calibrate_volume_manual_") + f.name);
                }
                if (c.automatic) Screenshot(d, std::string("calibrate_volume_") + c.name);
                QTest::mouseClick(d.m_cancel.GetWidget(), Qt::LeftButton);
              }),
              IDCANCEL);
    EXPECT_EQ(bench.master[0], 20);
  }
}

// The wizard's manual calibration: Next stores the levels the mixer holds; over a link that
// does not answer it stores nothing, says so and keeps the page. Enter while the automatic run
// goes on presses no hidden button.
TEST_F(WizardPages, ManualCalibrationStoresOnlyLevelsTheRadioGave) {
  struct Case {
    const char* name;
    bool failSends;
    int connected;
    // The four numbers expected in the stored record afterwards. Positions 1 and 2 take the master
    // and wave levels, 17 and 23; the first and last stay as they were. The test also reads a 17
    // in position 1 as the sign that storing was meant to succeed.
    std::vector<int> record;
  } cases[] = {
      {"answered", false, 1, {0, 17, 23, 27}},
      {"no monitor", true, 1, {0, 24, 26, 27}},
      {"radio not connected", false, 0, {0, 24, 26, 27}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bench.firmware = 0;
    // The link answers while the page opens and is cut only once it shows, so the failure falls on
    // Next and not on the opening.
    bench.failSends = false;
    bench.connected = c.connected;
    // Reset for each case, because the first one overwrites it.
    bench.records[bench.device] = {0, 24, 26, 27};
    BenchAudio audio;
    CSetupCalibrateVolume page(bench, audio);
    std::vector<std::string> texts;
    const int end = RunModal<CSetupCalibrateVolume>(page, [&](CSetupCalibrateVolume& p) {
      EXPECT_TRUE(p.GetDlgItem(1402)->IsWindowVisible());
      // Chosen to differ from the stored 24 and 26, so a record written by mistake could not go
      // unnoticed.
      bench.master[0] = bench.master[1] = 17;
      bench.wave[0] = bench.wave[1] = 23;
      bench.failSends = c.failSends;
      if (c.record[1] != 17) wizard_run::WhenShown<CMessageBoxDlg>([&](CMessageBoxDlg& box) {
        texts.push_back(box.m_text);
        QTest::mouseClick(box.m_okButton.GetWidget(), Qt::LeftButton);
      });
      QTest::mouseClick(p.m_next.GetWidget(), Qt::LeftButton);
      // A page that refused is still open. The test checks that it shows and then closes it
      // itself, since RunModal would not return otherwise.
      if (!p.GetEndCode()) {
        EXPECT_TRUE(p.IsWindowVisible());
        p.EndDialog(IDCANCEL);
      }
    });
    EXPECT_EQ(end, c.record[1] == 17 ? IDOK : IDCANCEL);
    EXPECT_EQ(bench.records[bench.device], c.record);
    if (c.record[1] == 17) {
      EXPECT_TRUE(texts.empty());
    } else {
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_NE(texts[0].find("The radio does not answer"), std::string::npos) << texts[0];
    }
  }
  {
    SCOPED_TRACE("Enter at the opening of the automatic run");
    // The cases above leave the bench with old firmware and a lost link, so all of it is set
    // again.
    bench.firmware = 1;
    bench.failSends = false;
    bench.connected = 1;
    bench.records[bench.device] = {0, 24, 26, 27};
    BenchAudio audio;
    CCalibrateVolume dialog(bench, audio, 30, 0);
    EXPECT_EQ(RunModal<CCalibrateVolume>(dialog, [&](CCalibrateVolume& d) {
                EXPECT_FALSE(d.m_ok.IsWindowVisible());
                // Return and the keypad's Enter are different keys in Qt, and either could reach a
                // default button.
                QTest::keyClick(KeyTarget(d), Qt::Key_Return);
                QTest::keyClick(KeyTarget(d), Qt::Key_Enter);
                EXPECT_EQ(d.GetEndCode(), 0) << "a hidden OK was pressed";
                EXPECT_EQ(bench.records[bench.device], (std::vector<int>{0, 24, 26, 27}));
                QTest::mouseClick(d.m_cancel.GetWidget(), Qt::LeftButton);
              }),
              IDCANCEL);
    EXPECT_EQ(bench.records[bench.device], (std::vector<int>{0, 24, 26, 27}));
  }
}

// The privacy links of the pages that take the user's details open their pages through the
// desktop's opener: an xdg-open first on PATH that writes down what it was given.
TEST_F(WizardPages, PrivacyLinksOpenTheirPages) {
  const std::string bin = root + "/bin", opened = root + "/opened";
  fs::create_directories(bin);
  // The stream is a temporary, so the script is written and closed at the end of this statement,
  // before it is made executable and run. It appends, so two openings would leave two lines.
  std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened << "'\n";
  fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
  const std::string path = getenv("PATH") ? getenv("PATH") : "";
  // Put in front of the old PATH, so this xdg-open is found before the desktop's own while the
  // shell's other tools stay within reach.
  setenv("PATH", (bin + ":" + path).c_str(), 1);
  StationBench stationHost(root);
  CStationLists stations(&stationHost);
  auto click = [&](CWnd& page, UINT id, const std::string& want) {
    // The script only appends, so the file is removed first; what is read afterwards belongs to
    // this click alone.
    fs::remove(opened);
    CWnd* link = page.GetDlgItem(id);
    ASSERT_NE(link, nullptr) << id;
    EXPECT_TRUE(link->IsWindowVisible()) << id;
    QTest::mouseClick(link->GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    std::string got;
    // The opener is a separate process and writes in its own time, so the file is read again every
    // 10 ms for up to about five seconds.
    for (int i = 0; i < 500 && got.empty(); ++i) {
      QTest::qWait(10);
      got = ReadFile(opened);
    }
    EXPECT_EQ(got, want + "\n") << "link " << id << " opened nothing";
  };
  struct Case {
    const char* name;
    // A function that makes the page, so that each one is built only when its turn comes and is
    // gone before the next.
    std::function<std::unique_ptr<CWizardPage>()> make;
    bool lookup;
  } cases[] = {
      {"internet", [&] { return std::make_unique<CSetupConnectInternet>(bench); }, false},
      {"registration 1", [&] { return std::make_unique<CSetupUserReg1>(bench); }, false},
      {"registration 2", [&] { return std::make_unique<CSetupUserReg2>(bench); }, false},
      {"registration 3", [&] { return std::make_unique<CSetupUserReg3>(bench, stations); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CWizardPage> page = c.make();
    RunModal<CWizardPage>(*page, [&](CWizardPage& p) {
      click(p, 1201, kMakerPrivacyPage);
      if (c.lookup) click(p, 3325, kLookupPrivacyPage);
      Screenshot(p, std::string("wizard_privacy_") + c.name);
      p.EndDialog(IDCANCEL);
    });
  }
  // Put back for the tests that follow in the same process; the script's folder belongs to this
  // test alone.
  setenv("PATH", path.c_str(), 1);
}

TEST_F(WizardPages, RadioScanMeasuresAmBeforeFm) {
  StationBench stationHost(root);
  CStationLists lists(&stationHost);
  // Bands are mixed on purpose: the values in the hundred thousands are FM, the small ones AM.
  // KOTH carries another ZIP code and must be left alone.
  struct S {
    int freq;
    const char* call;
    const char* zip;
  } table[] = {{101100, "KFMA", "12345"}, {880, "KAMA", "12345"}, {99500, "KFMB", "12345"},
               {1200, "KAMB", "12345"}, {1010, "KOTH", "99999"}};
  for (const auto& s : table) {
    auto* r = new CStationRecord();
    r->frequency = s.freq;
    r->callSign = s.call;
    r->text6 = s.zip;
    r->category = "Rock";
    lists.m_presetZipTable.AddRecord(r, 0);
  }
  lists.AddRadioCategory("Rock");
  bench.profile["Locations/CurrentZIP"] = "12345";
  WritePrivateProfileString("Locations", "CurrentZIP", "12345", Ini().c_str());
  bench.signal = 5;
  CSetupRadioScan page(bench, lists);
  EXPECT_EQ(RunModal<CSetupRadioScan>(page, [&](CSetupRadioScan& p) {
              Screenshot(p, "wizard_10_radio_scan");
              QTest::mouseClick(p.m_next.GetWidget(), Qt::LeftButton);
              // The scan is under way after Next, and Back stays unavailable meanwhile. No further
              // click follows, so the page has to end with IDOK by itself.
              EXPECT_FALSE(p.m_back.IsWindowEnabled());
            }),
            IDOK);
  EXPECT_EQ(bench.radioMute, 1);
  // AM first (table order within the band), then the band switch, then FM.
  std::vector<std::string> radio;
  // Only source and frequency messages are kept, in the order they were posted; anything else the
  // scan sends would blur the sequence.
  for (const IPCRecord& r : bench.postedRecords) {
    if (r.type() == VM_SetSourceType) radio.push_back("source " + std::to_string(r.Get("source")));
    if (r.type() == VM_SetTunerFreqType) radio.push_back(std::to_string(r.Get("frequency")));
  }
  // Within a band the order is that of the table and not of the frequency: 101100 comes before
  // 99500 because KFMA was added first.
  EXPECT_EQ(radio, (std::vector<std::string>{"source 2", "880", "1200", "source 1", "101100", "99500"}));
  // One reading for each of the four stations of the ZIP code, and none for KOTH.
  EXPECT_EQ(std::count(bench.sent.begin(), bench.sent.end(), VM_GetSignalStrengthType), 4);
  for (int k = 0; k < lists.m_presetZipTable.GetCount(); ++k) {
    CStationRecord* s = lists.m_presetZipTable.Get(k);
    // The reading of 5 is stored as 6, one more than the radio gave, while KOTH, which was not
    // measured, keeps 0.
    EXPECT_EQ(s->signalStrength, s->text6 == "12345" ? 6 : 0) << s->callSign;
  }
  // The AM presets before the band switch, the FM presets at the end.
  int am = 0, fm = 0;
  for (const IPCRecord& r : stationHost.queued) {
    if (r.type() == VM_SetAMPresetType) ++am;
    if (r.type() == VM_SetFMPresetType) ++fm;
  }
  EXPECT_EQ(am, 2);
  EXPECT_EQ(fm, 2);
}
