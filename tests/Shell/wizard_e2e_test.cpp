// The first-run wizard on the real parts: the application object, the tray monitor as its own
// process, the radio emulator as another one (on a pseudo-terminal as COM3, or as the USB
// adapter), the virtual sound card, no CD drive, registering offline from the install CD's
// tables.
#include <chrono>
#include <thread>
#include <QEventLoop>
#include <QTimer>
#include <functional>

#include "Halvio/Dialogs/MessageBox.h"
#include "Halvio/Setup/WizardDrives.h"
#include "Halvio/Setup/WizardPages.h"
#include "Halvio/Shell/AppSetup.h"
#include "Halvio/Shell/ShellServices.h"
#include "platform/core/Sync.h"
#include "tests/HalvioMonitor/ProcessRig.h"
#include "tests/Setup/WizardRun.h"
#include "tests/Shell/ShellFixture.h"

namespace fs = std::filesystem;

namespace {

using rig::Bin;
using rig::Proc;

enum class Link { Serial, Usb };
void PrintTo(Link link, std::ostream* os) { *os << (link == Link::Usb ? "USB" : "serial"); }

class WizardOnTheRadio : public shell_test::ShellTest, public ::testing::WithParamInterface<Link> {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    setenv("HALVIO_SOUND_DEVICE", "virtual", 1);
    setenv("HALVIO_SERVICE_BACKEND", "pidfile", 1);
    setenv("HALVIO_WATCH_DIRS", (dir_ / "state").c_str(), 1);
    fs::create_directories(dir_ / "hid");
    setenv("HALVIO_HID_DIR", (dir_ / "hid").c_str(), 1);
    prog_ = (dir_ / "prog").string();
    const bool usb = GetParam() == Link::Usb;
    radio_ = std::make_unique<Proc>(Bin("radio-emulator"),
                                    usb ? std::vector<std::string>{"--usb", (dir_ / "hid").string()} : std::vector<std::string>{});
    const std::string device = radio_->WaitFor("/");
    ASSERT_FALSE(device.empty());
    if (!usb) {
      app_->WriteProfileString("ComPorts", "COM3", device.c_str());
      app_->WriteProfileString("Communications", "ComPort", "3");
    }
    // The monitor tells the main program when it has found the radio; a listener stands in.
    listener_ = std::make_unique<Proc>(Bin("linkctl"), std::vector<std::string>{"listen", "VelkHalvio"});
    ASSERT_FALSE(listener_->WaitFor("listening").empty());
    monitor_ = std::make_unique<Proc>(Bin("HalvioMonitor"), std::vector<std::string>{});
    const std::string found = "VM_ConnectionChangeType size=20 connected=1 port=" + std::string(usb ? "0" : "3");
    ASSERT_FALSE(listener_->WaitFor(found, 30000).empty()) << "the monitor did not find the radio";
    app_->m_ipcSender.Open("VelkMiniApp", "VelkMiniApp.file", 1024);
    app_->ReadRadioConfiguration();  // as the start-up does: the firmware decides the calibration's way
  }
  void TearDown() override {
    IPCRecord shutDown(VM_ShutDownType);
    app_->SendRadioMessage(&shutDown, nullptr);
    if (monitor_) monitor_->Wait(10000);
    app_->m_ipcSender.Close();
    monitor_.reset();
    listener_.reset();
    radio_.reset();
    unsetenv("HALVIO_SOUND_DEVICE");
    unsetenv("HALVIO_HID_DIR");
    ShellTest::TearDown();
  }
  std::string RadioState() {
    std::size_t from = radio_->Lines().size();
    radio_->Say("state");
    return radio_->WaitFor("power", 5000, &from);
  }

  // Whether "HalvioSetup" is free: another holder gets it (the application's own holds count).
  static bool SetupMutexFree() { return platform::NamedMutex("HalvioSetup").TryLock(); }

  std::string prog_;
  std::unique_ptr<Proc> radio_, listener_, monitor_;
};

}  // namespace

TEST_P(WizardOnTheRadio, CancelThenFromConnectionToFinish) {
  const bool usb = GetParam() == Link::Usb;
  wizard_run::MakeInstallCdAndMusic(prog_, prog_ + "/Halvio.INI");
  radio_->Say("strong 1010 101500");  // the stations of 02139 come in strong
  radio_->Say("threshold never");     // the sound card never overdrives the radio's input
  app_->WriteProfileString("General", "InstallUserName", CurrentUserName().c_str());  // as installed
  app_->m_stations.OpenTables();
  app_->m_musicTables.SetProgramFolder(prog_);
  app_->m_musicTables.LoadSchemas();
  app_->m_musicTables.Load();
  ShellSetupHost host(*app_);
  CEngineWizardDrives drives(host, app_->m_cdPlayer);
  drives.m_settleMs = 0;
  CWizardPageSet pages(host, drives, app_->m_stations);
  pages.m_music = {&app_->m_musicTables, {}};

  // Left on its first page: the wizard fails and frees the setup mutex.
  std::vector<UINT> shown;
  EXPECT_EQ(wizard_run::Run(host, pages, drives, shown,
                            [](CWizardPage& p) {
                              wizard_run::AnswerQuestion(true);
                              QTest::mouseClick(p.m_cancel.GetWidget(), Qt::LeftButton);
                            }),
            E_FAIL);
  EXPECT_EQ(shown, std::vector<UINT>{120});
  EXPECT_TRUE(SetupMutexFree());
  EXPECT_NE(app_->GetProfileString("General", "InstallUserName", ""), "");

  shown.clear();
  const std::string prefix = usb ? "wizard_usb_" : "wizard_e2e_";
  EXPECT_EQ(wizard_run::Run(host, pages, drives, shown, [&prefix](CWizardPage& p) { wizard_run::AnswerAsAUser(p, prefix); }),
            S_OK);
  // A radio on a serial port gets the calibration page, one on USB does not; no CD drive, no
  // CD test.
  const std::vector<UINT> serialPages{120, 121, 124, 141, 142, 143, 132, 131, 126},
      usbPages{120, 124, 141, 142, 143, 132, 131, 126};
  EXPECT_EQ(shown, usb ? usbPages : serialPages);
  EXPECT_EQ(app_->GetProfileString("General", "InstallUserName", ""), "");
  int record[4] = {};
  app_->GetAudioDeviceSettings(shell::GetDefaultSoundDevice(), record);
  // The input never tripped: the calibration stored the loudest master level.
  if (!usb) {
    EXPECT_EQ(record[1], 31);
  }
  // The scan programmed the strong station of each band into the radio's first preset. The
  // records reach the radio through the monitor, which may still be passing them on.
  std::string state;
  for (int tries = 0; tries < 100; ++tries) {
    state = RadioState();
    if (state.find("fmpresets 101500,") != std::string::npos && state.find("ampresets 1010,") != std::string::npos)
      break;
    QEventLoop loop;
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    loop.exec();
  }
  EXPECT_NE(state.find("fmpresets 101500,"), std::string::npos) << state;
  EXPECT_NE(state.find("ampresets 1010,"), std::string::npos) << state;
  EXPECT_EQ(app_->m_musicTables.m_trackTable.GetCount(), 1);
  EXPECT_EQ(app_->GetProfileString("FileFolders", "FileFolder0", ""), prog_ + "/music|1");
  EXPECT_TRUE(SetupMutexFree());
}

INSTANTIATE_TEST_SUITE_P(Links, WizardOnTheRadio, ::testing::Values(Link::Serial, Link::Usb),
                         [](const auto& info) { return info.param == Link::Usb ? std::string("Usb") : std::string("Serial"); });

namespace {

class FilterTest : public shell_test::ShellTest {};

}  // namespace

// The developer's filter test: one second of an impulse through the calibration filters, whose
// levels a message box shows (the impulse is in the settling second, so little is left).
TEST_F(FilterTest, TheImpulseFileRunsThroughTheFilters) {
  QObject guard;
  std::string text;
  shell_test::WhenShown<CMessageBoxDlg>(guard, [&text](CMessageBoxDlg& box) {
    text = box.m_text;
    box.EndDialog(IDOK);
  });
  app_->RunFilterTest();
  EXPECT_EQ(fs::file_size(dir_ / "prog" / "junk.dmp"), 176400u);
  EXPECT_NE(text.find("ET = 0.000000, EBP = "), std::string::npos) << text;
}

namespace {

// The application's answers, with a tap on what the serial page asks for.
class TappedHost : public ShellSetupHost {
 public:
  using ShellSetupHost::ShellSetupHost;
  void PostRadioMessage(const IPCRecord& record) override {
    if (record.type() == VM_LookForHalvioType) ++searches;
    ShellSetupHost::PostRadioMessage(record);
  }
  void ReadRadioConfiguration() override {
    ++configurationReads;
    ShellSetupHost::ReadRadioConfiguration();
  }
  int searches = 0, configurationReads = 0;
};

// Runs the event loop until `done` holds or the page has ended; after 30 s the test fails,
// naming `what` did not happen.
void Until(CWizardPage& page, const std::function<bool()>& done, const char* what) {
  QEventLoop wait;
  QTimer timer;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (done() || page.GetEndCode()) wait.quit();
    else if (std::chrono::steady_clock::now() > end) {
      ADD_FAILURE() << what << ": not within 30 s";
      wait.quit();
    }
  });
  timer.start(20);
  wait.exec();
}

}  // namespace

// The connection page while the radio falls silent and comes back: one search request for the
// loss, and a fresh read of the radio's configuration when it is found again.
TEST_P(WizardOnTheRadio, ConnectionPageFollowsTheRadio) {
  TappedHost host(*app_);
  CSerialConnection page(host);
  QObject guard;
  shell_test::WhenShown<CSerialConnection>(guard, [&](CSerialConnection& p) {
    Until(p, [&p] { return p.m_next.IsWindowEnabled() != 0; }, "the radio found (Next enabled)");
    EXPECT_EQ(p.GetDlgItemText(kStatusId), "Connection Established");
    EXPECT_EQ(host.configurationReads, 1);
    radio_->Say("silence on");
    Until(p, [&p] { return !p.m_next.IsWindowEnabled(); }, "the silent radio lost (Next disabled)");
    EXPECT_EQ(p.GetDlgItemText(kStatusId), "Looking for Torma\u00AE radio");
    radio_->Say("silence off");
    Until(p, [&p] { return p.m_next.IsWindowEnabled() != 0; }, "the radio found again (Next enabled)");
    EXPECT_EQ(host.searches, 1);
    EXPECT_EQ(host.configurationReads, 2);
    QTest::mouseClick(p.m_next.GetWidget(), Qt::LeftButton);
  });
  QTimer::singleShot(60000, &guard, [&page] {  // a hang, not a slow machine
    ADD_FAILURE() << "the page did not end";
    page.EndDialog(IDCANCEL);
  });
  EXPECT_EQ(page.DoModal(), IDOK);
}
