// The wizard's pages as windows: the frame's buttons and the exit question through real
// clicks and keys, the connection page following the radio, the registration checks and the
// radio scan over the station table; a screenshot of each page.
#include <QTest>

#include "Halvio/Setup/WizardPages.h"
#include "Halvio/Stations/StationData.h"
#include "Halvio/Web/UserInfo/UserInfo.h"
#include "platform/os/Profile.h"
#include "platform/ui/Wnd.h"
#include "tests/Dialogs/Fixture.h"
#include "tests/Setup/SetupBench.h"
#include "tests/Setup/WizardRun.h"

using namespace dialogs_test;

namespace {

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
         wizard_run::AnswerQuestion(true);
         QTest::mouseClick(p.m_cancel.GetWidget(), Qt::LeftButton);
       }, IDCANCEL},
      {"Esc, then No, then Next", [](CWizardPage& p) {
         wizard_run::AnswerQuestion(false);
         QTest::keyClick(KeyTarget(p), Qt::Key_Escape);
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
    EXPECT_EQ(page.m_connectNow, offline ? 0 : 1);
  }
}

TEST_F(WizardPages, SerialPageFollowsTheRadio) {
  bench.connected = 1;
  CSerialConnection page(bench);
  EXPECT_EQ(RunModal<CSerialConnection>(page, [this](CSerialConnection& p) {
              EXPECT_EQ(p.GetDlgItemText(kStatusId), "Connection Established");
              EXPECT_TRUE(p.m_next.IsWindowEnabled());
              EXPECT_EQ(bench.configurationReads, 1);
              bench.connected = 0;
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
      if (c.next) QTest::mouseClick(p.m_next.GetWidget(), Qt::LeftButton);
      else p.EndDialog(12);
    });
  }
  CUserInfo info;
  info.Load();
  EXPECT_EQ(info.m_email, "a@b.c");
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

TEST_F(WizardPages, RadioScanMeasuresAmBeforeFm) {
  StationBench stationHost(root);
  CStationLists lists(&stationHost);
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
              EXPECT_FALSE(p.m_back.IsWindowEnabled());
            }),
            IDOK);
  EXPECT_EQ(bench.radioMute, 1);
  // AM first (table order within the band), then the band switch, then FM.
  std::vector<std::string> radio;
  for (const IPCRecord& r : bench.postedRecords) {
    if (r.type() == VM_SetSourceType) radio.push_back("source " + std::to_string(r.Get("source")));
    if (r.type() == VM_SetTunerFreqType) radio.push_back(std::to_string(r.Get("frequency")));
  }
  EXPECT_EQ(radio, (std::vector<std::string>{"source 2", "880", "1200", "source 1", "101100", "99500"}));
  EXPECT_EQ(std::count(bench.sent.begin(), bench.sent.end(), VM_GetSignalStrengthType), 4);
  for (int k = 0; k < lists.m_presetZipTable.GetCount(); ++k) {
    CStationRecord* s = lists.m_presetZipTable.Get(k);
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
