// The registration form and upload, the CD lookup registration notice and the support request
// against a loopback FTP server, driven as a user would.
#include <QTest>

#include <fstream>
#include <sstream>

#include "Halvio/StationWindows/RegistrationWindows.h"
#include "StationWindowsFixture.h"
#include "platform/os/Profile.h"
#include "tests/support/Files.h"
#include "tests/Web/Servers.h"
#include "tests/support/ModalRun.h"

using namespace dialogs_test;
using namespace stationwindows_test;
namespace fs = std::filesystem;
using testsupport::ReadFileBytes;

namespace {

void Click(CWnd& button) { QTest::mouseClick(button.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10)); }

class RegistrationTest : public StationWindowsTest {
 protected:
  // The two upload folders are created before the server starts on their parent; Uploaded() later
  // lists them straight from disk, without going through the server.
  void SetUp() override {
    StationWindowsTest::SetUp();
    setenv("HALVIO_PROGRAM_DIR", root.c_str(), 1);
    setenv("HALVIO_RUNTIME_DIR", (root + "/run").c_str(), 1);
    server_root = root + "/server";
    fs::create_directories(server_root + "/WriteOnly/RegFiles");
    fs::create_directories(server_root + "/WriteOnly/TechSup");
    server = StartFtpServer(server_root);
    ASSERT_GT(server->Port(), 0);
  }
  void TearDown() override {
    // The server goes first, because the folder it serves lies inside the `root` that the base
    // fixture manages.
    server.reset();
    unsetenv("HALVIO_PROGRAM_DIR");
    unsetenv("HALVIO_RUNTIME_DIR");
    StationWindowsTest::TearDown();
  }
  void Set(const char* section, const char* key, const std::string& value) {
    WritePrivateProfileString(section, key, value.c_str(), Ini().c_str());
  }
  std::vector<fs::path> Uploaded(const char* folder) {
    // The default-constructed iterator marks the end of the listing. The order of entries is
    // unspecified, so the tests check that there is exactly one file before using the first.
    return {fs::directory_iterator(server_root + "/WriteOnly/" + folder), fs::directory_iterator()};
  }
  std::string server_root;
  std::unique_ptr<LocalServer> server;
};

TEST_F(RegistrationTest, FormShowsAndSavesTheRecordAndAZipChangeForgetsTheOldTable) {
  const char* keys[][2] = {{"UUID", "0f8fad5b-d9cb-469f-a165-70867728950e"},
                           {"FirstName", "Ada"}, {"LastName", "Byron"}, {"Address1", "1 Main St"},
                           {"Address2", "Apt 2"}, {"City", "Springfield"}, {"State", "IL"}, {"Zip", "12345"},
                           {"Phone", "555-0100"}, {"Gender", "Male"}, {"Age", "36"}, {"EMail", "ada@example.com"},
                           {"NotifyUpgrade", "0"}, {"NotifyEvents", "1"}, {"CDDBServices", "1"},
                           {"AllowCDDBStats", "1"}};
  for (auto& k : keys) Set("UserInfo", k[0], k[1]);
  // CurrentZIP starts equal to the ZIP in UserInfo, and LastRadioUpdateT starts non-zero, so that
  // the effects of changing the ZIP can be seen after Submit.
  Set("Locations", "CurrentZIP", "12345");
  Set("General", "LastRadioUpdateT", "1700000000");
  CSetupUserReg4 dlg;
  int result = RunModal<CSetupUserReg4>(dlg, [&](CSetupUserReg4& d) {
    EXPECT_EQ("Ada", d.GetDlgItemText(1131));
    EXPECT_EQ("Byron", d.GetDlgItemText(1145));
    EXPECT_EQ("ada@example.com", d.GetDlgItemText(1110));
    EXPECT_EQ("12345", d.GetDlgItemText(1420));
    EXPECT_EQ("Male", d.GetDlgItem(1133)->GetWindowText());
    EXPECT_EQ(0, static_cast<CButton*>(d.GetDlgItem(1172))->GetCheck());
    EXPECT_EQ(1, static_cast<CButton*>(d.GetDlgItem(3357))->GetCheck());
    Screenshot(d, "CSetupUserReg4");
    // The old text is cleared first, then the new one is typed as key presses, so the edit passes
    // through the widget's own input handling as a user's would.
    d.SetDlgItemText(1420, "");
    QTest::keyClicks(d.GetDlgItem(1420)->GetWidget(), "67890");
    d.SetDlgItemText(1057, "");
    QTest::keyClicks(d.GetDlgItem(1057)->GetWidget(), "Shelbyville");
    Click(d.m_submit);
  });
  EXPECT_EQ(IDOK, result);
  EXPECT_EQ("67890", Profile("UserInfo", "Zip"));
  EXPECT_EQ("Shelbyville", Profile("UserInfo", "City"));
  // Gender, CDDBServices and UUID are not edited in the form, so these checks show that saving
  // carries untouched values through.
  EXPECT_EQ("Male", Profile("UserInfo", "Gender"));
  EXPECT_EQ("1", Profile("UserInfo", "CDDBServices"));
  EXPECT_EQ("0f8fad5b-d9cb-469f-a165-70867728950e", Profile("UserInfo", "UUID"));
  // The change from 12345 to 67890 moves the old ZIP to PreviousZIP, stores the new one as
  // CurrentZIP and sets the last update time from 1700000000 back to 0.
  EXPECT_EQ("67890", Profile("Locations", "CurrentZIP"));
  EXPECT_EQ("12345", Profile("Locations", "PreviousZIP"));
  EXPECT_EQ("0", Profile("General", "LastRadioUpdateT"));

  // Cancel writes nothing.
  CSetupUserReg4 cancelled;
  RunModal<CSetupUserReg4>(cancelled, [&](CSetupUserReg4& d) {
    d.SetDlgItemText(1057, "Elsewhere");
    Click(d.m_cancel);
  });
  EXPECT_EQ("Shelbyville", Profile("UserInfo", "City"));
}

TEST_F(RegistrationTest, UploadEndsItselfOnSuccessAndWaitsForCloseOnFailure) {
  Set("UserInfo", "FirstName", "Ada");
  Set("RunOnce", "Retry", "1");
  CAutoUpdate ok;
  // Nothing is clicked in this run: the window has to close by itself once the upload succeeds.
  // The Retry entry set above must then read as empty.
  EXPECT_EQ(IDOK, testsupport::DoModalBounded(ok));
  EXPECT_EQ("", Profile("RunOnce", "Retry"));
  auto files = Uploaded("RegFiles");
  ASSERT_EQ(1u, files.size());
  // The line breaks on both sides pin a complete line with CRLF endings, so a longer key that
  // merely ends in "FirstName" would not match.
  EXPECT_NE(std::string::npos, ReadFileBytes(files[0]).find("\r\nFirstName=Ada\r\n"));
  // The uploads folder itself must still exist, as is_empty throws on a missing path; only the
  // file made for the upload has to be gone.
  EXPECT_TRUE(fs::is_empty(root + "/run/uploads"));

  // Points the next upload at a loopback port where no server is expected, so that connecting
  // fails.
  SetWebServer("127.0.0.1:1");
  CAutoUpdate failing;
  int result = RunModal<CAutoUpdate>(failing, [&](CAutoUpdate& d) {
    // The button stays hidden until the upload has failed. qWait keeps the event loop running so
    // the window can progress; 2000 rounds of 10 ms allow about 20 s.
    for (int i = 0; i < 2000 && !d.m_connect.IsWindowVisible(); ++i) QTest::qWait(10);
    EXPECT_EQ("Could not connect to the Velk server.", d.GetDlgItemText(1307));
    EXPECT_EQ("Close", d.m_connect.GetWindowText());
    Screenshot(d, "CAutoUpdate");
    Click(d.m_connect);
  });
  // Closing after a failure still returns IDOK here, unlike CTechUpload, which returns IDCANCEL
  // after one. The result alone therefore does not tell whether the registration was uploaded.
  EXPECT_EQ(IDOK, result);
}

TEST_F(RegistrationTest, CddbNoticeNamesTheNicknameAndPassword) {
  Set("General", "CDDBUserName", "torma-fan");
  Set("General", "CDDBPassword", "made-up-secret");
  CCddbRegistration dlg;
  EXPECT_EQ(IDOK, RunModal<CCddbRegistration>(dlg, [&](CCddbRegistration& d) {
              EXPECT_EQ("The CDDB nickname \"torma-fan\" has been created for you as part of the registration process.  "
                        "Your password is \"made-up-secret\" and is required to change your CDDB registration "
                        "information. Click Next to update your registration information.",
                        d.GetDlgItemText(3329));
              Screenshot(d, "CCddbRegistration");
              Click(d.m_next);
            }));
}

TEST_F(RegistrationTest, SupportFormEnablesSendAndUploadsTheRequest) {
  Set("UserInfo", "FirstName", "Test");
  Set("UserInfo", "LastName", "User");
  Set("UserInfo", "EMail", "test@example.com");
  CTechSupport form;
  int result = RunModal<CTechSupport>(form, [&](CTechSupport& d) {
    EXPECT_EQ("Test User", d.GetDlgItemText(3321));
    EXPECT_FALSE(d.m_send.IsWindowEnabled());  // no problem text yet
    // The steps build on each other: each row changes one field and the rest keep their values.
    // The problem text completes the form, an address without a dot in its domain or with nothing
    // before the dot disables Send, field 1174 may stay empty, and the name may not. The last row
    // restores the name so that Send can be clicked below.
    struct Step {
      int field;
      const char* text;
      bool enabled;
    } steps[] = {
        {3324, "It hums.", true}, {1111, "test@example", false}, {1111, "test@.com", false},
        {1111, "test@example.com", true}, {1174, "", true}, {3321, "", false}, {3321, "Test User", true},
    };
    for (const Step& s : steps) {
      d.SetDlgItemText(s.field, "");
      // For an empty text the clearing above is the whole step, and Send has to react to that
      // change as well.
      if (*s.text) QTest::keyClicks(d.GetDlgItem(s.field)->GetWidget(), s.text);
      EXPECT_EQ(s.enabled, d.m_send.IsWindowEnabled() != FALSE) << s.text;
    }
    Screenshot(d, "CTechSupport");
    // The upload: success ends both windows.
    QObject guard;
    std::function<void()> press;
    // The function captures itself by reference and arms the timer again until the upload window
    // shows "Close", so it must stay in scope while the upload runs.
    press = [&] {
      auto* up = FindShown<CTechUpload>();
      if (up && !up->GetEndCode() && up->m_button.GetWindowText() == "Close") {
        EXPECT_EQ("Request upload completed succesfully.", up->GetDlgItemText(3305));
        Screenshot(*up, "CTechUpload");
        Click(up->m_button);
        return;
      }
      QTimer::singleShot(20, &guard, press);
    };
    QTimer::singleShot(20, &guard, press);
    // The upload window runs inside this click, which returns only after that window has ended.
    // The timer therefore has to be armed beforehand.
    Click(d.m_send);
  });
  // The test never closes the form itself: a successful upload ends it with IDOK.
  EXPECT_EQ(IDOK, result);
  auto files = Uploaded("TechSup");
  ASSERT_EQ(1u, files.size());
  // The file name starts with the sender's name, with the space turned into an underscore.
  EXPECT_EQ(0u, files[0].filename().string().rfind("Test_User_", 0));
  std::string tsp = ReadFileBytes(files[0]);
  // The request starts with fields at fixed offsets: the name at 0 and the e-mail address at 64.
  // The lengths 9 and 16 are those of the two test values, not the field widths.
  EXPECT_EQ("Test User", tsp.substr(0, 9));
  EXPECT_EQ("test@example.com", tsp.substr(64, 16));
  EXPECT_NE(std::string::npos, tsp.find("It hums.\r\n\r\nSYSTEM INFORMATION\r\n"));
}

TEST_F(RegistrationTest, AnUnwritableRequestFailsAtOnceAndACancelledUploadKeepsTheForm) {
  // No runtime folder can be made: the request file cannot be written.
  std::ofstream(root + "/not-a-folder") << "x";
  // A path below a regular file cannot be created whatever the user's permissions, so this fails
  // even when the tests run as root.
  setenv("HALVIO_RUNTIME_DIR", (root + "/not-a-folder/run").c_str(), 1);
  // The upload window is run on its own with a request filled in directly, without the support
  // form.
  CTechUpload upload;
  upload.m_request.m_from = "Test User";
  upload.m_request.m_problem = "It hums.";
  int result = RunModal<CTechUpload>(upload, [&](CTechUpload& d) {
    // Waits at most about 5 s, in 500 rounds of 10 ms. The failure to write the file shows the
    // same message as a failed connection.
    for (int i = 0; i < 500 && !d.m_failed; ++i) QTest::qWait(10);
    EXPECT_EQ("Could not connect to the Velk server.", d.GetDlgItemText(3305));
    EXPECT_EQ("Close", d.m_button.GetWindowText());
    Click(d.m_button);
  });
  EXPECT_EQ(IDCANCEL, result);
  // The fixture's server is still running at this point, so the empty folder shows that no request
  // reached it.
  EXPECT_TRUE(Uploaded("TechSup").empty());

  // Cancelling the upload returns to the form with the user's text.
  setenv("HALVIO_RUNTIME_DIR", (root + "/run").c_str(), 1);
  SetWebServer("127.0.0.1:1");
  CTechSupport form;
  RunModal<CTechSupport>(form, [&](CTechSupport& d) {
    QTest::keyClicks(d.GetDlgItem(3324)->GetWidget(), "It hums.");
    QObject guard;
    std::function<void()> cancel;
    // Looks for the upload window every 10 ms and clicks its button as soon as it is open,
    // whatever the button's label says at that moment.
    cancel = [&] {
      auto* up = FindShown<CTechUpload>();
      if (up && !up->GetEndCode()) Click(up->m_button);
      else QTimer::singleShot(10, &guard, cancel);
    };
    QTimer::singleShot(10, &guard, cancel);
    Click(d.m_send);
    // Cancelling the upload must leave the form open with its text intact, so the test has to end
    // the form itself afterwards.
    EXPECT_FALSE(d.GetEndCode());
    EXPECT_EQ("It hums.", d.GetDlgItemText(3324));
    d.EndDialog(IDCANCEL);
  });
}

}  // namespace
