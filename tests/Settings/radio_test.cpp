// The settings windows against the real tray monitor and the radio emulator, on a
// pseudo-terminal as COM3 or as the USB adapter: the search for the radio, the General page's
// buttons as the link comes and goes, and the station scan with the presets it programs.
#include <QTest>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "Halvio/Settings/MaintenanceDialogs.h"
#include "Halvio/Settings/SettingsDialogs.h"
#include "Halvio/Settings/SetupSheet.h"
#include "Halvio/Setup/CalibrationAudio.h"
#include "Halvio/Setup/CalibrationWindows.h"
#include "Halvio/Shell/AppSetup.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Shell/ShellServices.h"
#include "Halvio/Stations/StationData.h"
#include "SettingsFixture.h"
#include "tests/Dialogs/Fixture.h"
#include "tests/HalvioMonitor/ProcessRig.h"

namespace fs = std::filesystem;
using namespace settings_test;
using rig::Bin;
using rig::Proc;

namespace {

enum class Link { Serial, Usb };
void PrintTo(Link link, std::ostream* os) { *os << (link == Link::Usb ? "USB" : "serial"); }

class WithRadio : public ProgramTest {
 protected:
  // The emulator's link: a serial pseudo-terminal unless a test takes the USB adapter.
  virtual Link OnLink() const { return Link::Serial; }
  // The port the monitor reports the radio on: 0 for USB, else the serial port's number.
  int Port() const { return OnLink() == Link::Usb ? 0 : 3; }
  // The radio's firmware: from 709 on it calibrates by itself.
  virtual int Firmware() const { return 709; }

  void SetUp() override {
    ProgramTest::SetUp();
    if (HasFatalFailure()) return;
    // A main program for the monitor to start that does nothing.
    std::ofstream(prog / "Halvio") << "#!/bin/sh\nexit 0\n";
    fs::permissions(prog / "Halvio", fs::perms::owner_all);
    std::vector<std::string> args{"--record", (dir_ / "frames.txt").string(), "--firmware", std::to_string(Firmware())};
    if (OnLink() == Link::Usb) args.insert(args.end(), {"--usb", (dir_ / "hid").string()});
    radio = std::make_unique<Proc>(Bin("radio-emulator"), args);
    const std::string device = radio->WaitFor("/");
    ASSERT_FALSE(device.empty());
    if (OnLink() == Link::Serial) {
      app_->WriteProfileString("ComPorts", "COM3", device.c_str());
      app_->WriteProfileString("Communications", "ComPort", "3");
    }
    app_->WriteProfileString("Locations", "CurrentZIP", "12345");
    ASSERT_EQ(app_->CIPCReceiver::Open("VelkHalvio", "VelkHalvio.file", 1024), S_OK);
    ASSERT_EQ(app_->m_ipcSender.Open("VelkMiniApp", "VelkMiniApp.file", 1024), S_OK);
    app_->LoadLibrary();
    app_->SetDialogs(std::make_unique<SettingsDialogs>());
    // The window ends the program when no monitor answers: the monitor comes first.
    monitor = std::make_unique<Proc>(Bin("HalvioMonitor"), std::vector<std::string>{});
    ASSERT_TRUE(Until([&] { return app_->IsMonitorConnected() != 0; })) << "the monitor does not answer";
    dlg = std::make_unique<CControlTestDlg>(nullptr);
    ASSERT_TRUE(dlg->Create(108));
    dlg->ShowWindow(SW_SHOW);
    ASSERT_TRUE(Until([&] { return app_->m_connected != 0; })) << "the monitor reported no radio";
    EXPECT_EQ(app_->m_connectionType, Port());
  }
  void TearDown() override {
    if (dlg && dlg->GetSafeHwnd()) dlg->DestroyWindow();
    dlg.reset();
    // Nothing answers the monitor's goodbye any more, so it ends at once.
    app_->CIPCReceiver::Close();
    if (monitor) {
      IPCRecord bye(VM_ShutDownType);
      app_->SendRadioMessage(&bye, nullptr);
      monitor->Wait(10000);
    }
    app_->m_ipcSender.Close();
    monitor.reset();
    radio.reset();
    ProgramTest::TearDown();
  }
  // What the PC sent the radio, one frame a line ("73 55 …").
  std::vector<std::string> SentFrames() {
    std::ifstream f(dir_ / "frames.txt");
    std::vector<std::string> out;
    for (std::string line; std::getline(f, line);)
      if (line.rfind("PC -> ", 0) == 0) out.push_back(line.substr(6));
    return out;
  }
  // The numbers after `field` in the emulator's state line.
  std::string RadioState(const std::string& field) {
    std::size_t from = radio->Lines().size();
    radio->Say("state");
    std::istringstream words(radio->WaitFor("power", 5000, &from));
    for (std::string w; words >> w;)
      if (w == field && words >> w) return w;
    return {};
  }

  std::unique_ptr<Proc> radio, monitor;
  std::unique_ptr<CControlTestDlg> dlg;
};

class OnEitherLink : public WithRadio, public ::testing::WithParamInterface<Link> {
 protected:
  Link OnLink() const override { return GetParam(); }
};

TEST_P(OnEitherLink, TheSearchFindsTheRadioAndTheGeneralPageFollowsTheLink) {
  CSetupSheet sheet("Halvio\u2122 Setup", 20, nullptr, kGeneralPage);
  RunModal<CSetupSheet>(sheet, [&](CSetupSheet& s) {
    CGeneralSheet& page = *s.m_general;
    auto linked = [&] { return page.m_calibrate.IsWindowEnabled() && !page.m_search.IsWindowEnabled(); };
    auto unlinked = [&] { return !page.m_calibrate.IsWindowEnabled() && page.m_search.IsWindowEnabled(); };
    EXPECT_TRUE(Until(linked));
    // The radio falls silent: the monitor reports the link gone and the page offers the search.
    radio->Say("silence on");
    EXPECT_TRUE(Until([&] { return app_->m_connected == 0; }));
    EXPECT_TRUE(Until(unlinked));

    // The search keeps looking while the radio is silent and finds it once it answers again.
    QObject guard;
    bool found = false;
    shell_test::WhenShown<CLookForHalvio>(guard, [&](CLookForHalvio& look) {
      EXPECT_EQ(look.GetDlgItem(3288)->GetWindowText(), "Looking for Halvio\u2122...");
      radio->Say("silence off");
      found = Until([&] { return look.m_found; });
      EXPECT_EQ(look.GetDlgItem(3288)->GetWindowText(), "Found Halvio\u2122!");
      EXPECT_EQ(look.m_button.GetWindowText(), "Close");
      if (OnLink() == Link::Serial) dialogs_test::Screenshot(look, "look_for_halvio_found");
      look.SendMessage(WM_COMMAND, IDOK);
    });
    Click(&page, 3326);
    EXPECT_TRUE(found);
    EXPECT_EQ(app_->m_connected, 1);
    EXPECT_EQ(app_->m_connectionType, Port());
    EXPECT_TRUE(Until(linked));
    s.SendMessage(WM_COMMAND, IDCANCEL);
  });
}

INSTANTIATE_TEST_SUITE_P(Links, OnEitherLink, ::testing::Values(Link::Serial, Link::Usb),
                         [](const auto& info) { return info.param == Link::Usb ? std::string("Usb") : std::string("Serial"); });

TEST_F(WithRadio, TheScanTunesEveryAmStationBeforeFmAndProgramsThePresets) {
  // Table order puts an AM station behind the first FM one; the weak one is no preset.
  auto& stations = app_->m_stations;
  for (const char* category : {"News", "Rock"}) stations.AddRadioCategory(category);
  struct Row {
    const char* zip;
    int kHz, strength;
    const char* category;
  } rows[] = {{"12345", 1010, 2, "News"}, {"12345", 98500, 2, "News"}, {"54321", 1200, 2, "News"}, {"12345", 1500, 2, "Rock"},
              {"12345", 101100, 2, "Rock"}, {"12345", 99100, 1, "Rock"}};
  for (const Row& r : rows) {
    auto* s = new CStationRecord();
    s->text6 = r.zip;
    s->frequency = r.kHz;
    s->signalStrength = r.strength;
    s->category = r.category;
    s->callSign = "K" + std::to_string(r.kHz);
    stations.m_presetZipTable.AddRecord(s, 0);
  }
  radio->Say("strong 1010 98500");
  const std::size_t before = SentFrames().size();
  CRadioScan scan(TRUE, nullptr);
  RunModal<CRadioScan>(scan, [&](CRadioScan& s) {
    EXPECT_TRUE(Until([&] { return s.m_scan->Complete(); }, 25000));
    EXPECT_EQ(s.GetDlgItem(1364)->GetWindowText(), "Scanning complete");
    s.SendMessage(WM_COMMAND, IDOK);
  });

  // The radio's record: the AM tunes, then the switch to FM, then the FM tunes.
  std::vector<std::string> order;
  const std::vector<std::string> frames = SentFrames();
  for (std::size_t i = before; i < frames.size(); ++i) {
    const std::string& f = frames[i];
    if (f.rfind("73 55 ", 0) == 0) {
      const int band = std::stoi(f.substr(6, 2), nullptr, 16) & 0x80 ? 1 : 0;
      if (order.empty() || order.back() != (band ? "tune FM" : "tune AM")) order.push_back(band ? "tune FM" : "tune AM");
    } else if (f.rfind("73 41 ", 0) == 0 && (std::stoi(f.substr(6, 2), nullptr, 16) & 3) == 1 &&
               (order.empty() || order.back() != "FM")) {
      order.push_back("FM");
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"tune AM", "FM", "tune FM"})) << ::testing::PrintToString(frames);
  // The radio keeps the stations of each band that came in strong, one of each category, in
  // its first presets; the weak one and the other ZIP code's are none.
  std::string am, fm;
  EXPECT_TRUE(Until([&] {
    am = RadioState("ampresets");
    fm = RadioState("fmpresets");
    return am.rfind("1010,1500,", 0) == 0 && fm.rfind("98500,101100,", 0) == 0;
  })) << am << " " << fm;
  EXPECT_EQ(fm.find("99100"), std::string::npos) << fm;
  EXPECT_EQ(am.find("1200"), std::string::npos) << am;
}

// A radio whose firmware predates the threshold detector: the calibration is the manual one.
class WithOldRadio : public WithRadio {
 protected:
  int Firmware() const override { return 708; }
};

// The program's own setup host on the real monitor and radio: the gain state verified as the
// radio reports it, and the manual calibration storing the levels the monitor answers, or
// nothing while the radio is silent.
TEST_F(WithOldRadio, CalibrationOnTheRealMonitorStoresOnlyWhatTheRadioGave) {
  ShellSetupHost setup(*app_);
  // The radio's own report decides the method.
  ASSERT_EQ(app_->m_newFirmware, 0);
  struct GainCase {
    const char* name;
    int state;
    HRESULT result;
    const char* gain;  // the emulator's gain afterwards
  } gains[] = {{"much quieter", 0, S_OK, "0"}, {"normal", 1, S_OK, "1"}};
  for (const GainCase& c : gains) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(setup.SetGainStateVerified(c.state), c.result);
    EXPECT_EQ(RadioState("gain"), c.gain);
  }
  {
    SCOPED_TRACE("no monitor");
    app_->m_ipcSender.Close();
    EXPECT_EQ(setup.SetGainStateVerified(0), E_FAIL);
    ASSERT_EQ(app_->m_ipcSender.Open("VelkMiniApp", "VelkMiniApp.file", 1024), S_OK);
    EXPECT_EQ(RadioState("gain"), "1");
  }

  const std::string device = shell::GetDefaultSoundDevice();
  const int before[4] = {0, 24, 26, 27};
  CEngineCalibrationAudio audio;
  auto next = [&](bool silent) {
    app_->SetAudioDeviceSettings(device, before);
    CSetupCalibrateVolume page(setup, audio);
    QObject guard;
    AnswerMessageBoxes(guard);
    boxes.clear();
    const int end = RunModal<CSetupCalibrateVolume>(page, [&](CSetupCalibrateVolume& p) {
      int previous[2];
      const int master[2] = {17, 17}, wave[2] = {23, 23};
      EXPECT_EQ(setup.SetMasterOutputVolume(previous, master), S_OK);
      EXPECT_EQ(setup.SetWaveOutVolume(previous, wave), S_OK);
      if (silent) {
        radio->Say("silence on");
        EXPECT_TRUE(Until([&] { return app_->m_connected == 0; })) << "the monitor did not notice the silent radio";
        // "much quieter" over a radio that does not answer stays off.
        QTest::mouseClick(p.GetDlgItem(1148)->GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        EXPECT_FALSE(p.IsDlgButtonChecked(1148));
      }
      QTest::mouseClick(p.m_next.GetWidget(), Qt::LeftButton);
      if (!p.GetEndCode()) {
        EXPECT_TRUE(p.IsWindowVisible());
        dialogs_test::Screenshot(p, "calibration_silent_radio");
        p.EndDialog(IDCANCEL);
      }
    });
    int record[4];
    app_->GetAudioDeviceSettings(device, record);
    return std::make_pair(end, std::vector<int>(record, record + 4));
  };
  {
    SCOPED_TRACE("answered");
    const auto [end, record] = next(false);
    EXPECT_EQ(end, IDOK);
    EXPECT_EQ(record, (std::vector<int>{0, 17, 23, 27}));
    EXPECT_TRUE(boxes.empty());
  }
  {
    SCOPED_TRACE("silent radio");
    const auto [end, record] = next(true);
    EXPECT_EQ(end, IDCANCEL);
    EXPECT_EQ(record, (std::vector<int>(before, before + 4)));
    ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
    EXPECT_NE(boxes[0].find("The radio does not answer"), std::string::npos) << boxes[0];
  }
}

// A ZIP code typed on the AM/FM page whose stations only the master table holds: OK puts
// them in the preset table's file, and the scan programs them into the radio. A station is
// chosen by its category, one the program knows, and by the signal the station table gives.
TEST_F(WithRadio, ANewZipCodesStationsBecomePresetsAndTheScanProgramsThem) {
  WriteMasterTable({{"54321", 1010}, {"54321", 98500}, {"99999", 1200}}, "News", 2);
  app_->m_stations.AddRadioCategory("News");
  CSetupSheet sheet("Halvio\u2122 Setup", 20, nullptr, kRadioPage);
  EXPECT_EQ(IDOK, RunModal<CSetupSheet>(sheet, [&](CSetupSheet& s) {
              QWidget* zip = s.m_radio->m_zipList.GetWidget();
              zip->setFocus();
              s.m_radio->m_zipList.SetWindowText("");
              QTest::keyClicks(zip, "54321");
              QTest::mouseClick(s.m_ok.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
            }));
  EXPECT_EQ(Profile("Locations", "CurrentZIP"), "54321");
  {
    CRecordTable<CStationRecord> presets("PresetZIPTable");
    ASSERT_EQ(presets.Open(prog.c_str()), 0);
    std::vector<int> found;
    for (int i = 0; i < presets.GetCount(); ++i)
      if (presets.Get(i)->text6 == "54321") found.push_back(presets.Get(i)->frequency);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<int>{1010, 98500}));
  }
  radio->Say("strong 1010 98500");
  CRadioScan scan(TRUE, nullptr);
  RunModal<CRadioScan>(scan, [&](CRadioScan& s) {
    EXPECT_TRUE(Until([&] { return s.m_scan->Complete(); }, 25000)) << "the scan did not end";
    s.SendMessage(WM_COMMAND, IDOK);
  });
  std::string am, fm;
  EXPECT_TRUE(Until([&] {
    am = RadioState("ampresets");
    fm = RadioState("fmpresets");
    return am.rfind("1010,", 0) == 0 && fm.rfind("98500,", 0) == 0;
  })) << am << " " << fm;
}

}  // namespace
