// The main window following the radio: event records from the link, the station display, the
// preset labels and lights, and the requests it sends back, read by a receiver in the
// monitor's place.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <thread>

#include "Halvio/Library/Records.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Shell/RadioStations.h"
#include "IPCLink.h"
#include "platform/core/Sync.h"
#include "platform/os/Profile.h"
#include "platform/ui/Resources.h"
#include "tests/Dialogs/LibraryFiles.h"
#include "tests/Shell/ShellFixture.h"
#include "Halvio/Controls/MusicFinderGrid.h"
#include "Halvio/Controls/StationGrids.h"
#include "Halvio/StationWindows/StationWindows.h"
#include "tests/Shell/MonitorEnd.h"
#include "tests/support/MusicFolder.h"
#include "tests/support/StandInDialogs.h"

namespace fs = std::filesystem;
using namespace shell;

namespace {

using shell_test::MonitorEnd;

class RadioWindow : public shell_test::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    app_->WriteProfileString("Locations", "CurrentZIP", "12345");
    // Stations of the user's ZIP code in the master table.
    CRadioStationTables& tables = RadioStationTables();
    tables.Open(app_->m_programFolder);
    auto add = [&](int kHz, const char* call, const char* name, const char* type) {
      auto* s = new CStationRecord();
      s->frequency = kHz;
      s->text6 = "12345";
      s->callSign = call;
      s->text2 = name;
      s->category = type;
      s->text11 = "http://jazz.example/";
      tables.m_master.AddRecord(s, 0);
    };
    add(98500, "KJAZ", "Jazz Club", "Jazz");
    add(95700, "fmx", "Mix", "");
    add(99900, "KBAD", "Bad", "Link");
    tables.m_master.Get(2)->text11 = "file:///etc/passwd";
    ASSERT_EQ(monitor_.Open("VelkMiniApp", "VelkMiniApp.file", 1024), S_OK);
    ASSERT_EQ(app_->m_ipcSender.Open("VelkMiniApp", "VelkMiniApp.file", 1024), S_OK);
  }
  void TearDown() override {
    if (dlg_ && dlg_->GetSafeHwnd()) dlg_->DestroyWindow();
    dlg_.reset();
    app_->m_ipcSender.Close();
    monitor_.Close();
    app_.reset();
    RadioStationTables().Open("");
    ShellTest::TearDown();
    std::error_code ec;
    if (!music_.empty()) fs::remove_all(music_, ec);
  }
  CControlTestDlg& Open() {
    dlg_ = std::make_unique<CControlTestDlg>(nullptr);
    EXPECT_TRUE(dlg_->Create(108));
    dlg_->ShowWindow(SW_SHOW);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg_->GetWidget()));
    dlg_->m_startup = FALSE;
    return *dlg_;
  }
  LONG Send(std::uint32_t type, int v1, int v2 = 0) {
    IPCRecord r(type);
    r.SetWord(12, static_cast<std::uint32_t>(v1));
    if (r.size() >= 20) r.SetWord(16, static_cast<std::uint32_t>(v2));
    return app_->notify(&r);
  }
  // Waits (serving the link) until the monitor's end has seen `what`.
  bool WaitSeen(const std::string& what, int ms = 5000) {
    platform::Event never;
    for (int waited = 0; waited < ms; waited += 10) {
      monitor_.ProcessQueue();
      if (monitor_.Saw(what)) return true;
      never.Wait(10, platform::Pump::All);
    }
    return false;
  }
  std::string Text(int id) {
    if (CSkinStatic* l = dlg_->Label(static_cast<UINT>(id))) return l->GetText();
    return dlg_->GetDlgItem(id) ? dlg_->GetDlgItem(id)->GetWindowText() : "<none>";
  }
  std::string Caption() { return dlg_->GetWindowText(); }
  fs::path MusicFolder() {
    std::string why;
    music_ = testsupport::MakeMusicFolder("radio-music", &why);
    EXPECT_FALSE(music_.empty()) << why;
    return music_;
  }
  void Shot(const std::string& name) {
    const std::string shots = QCoreApplication::applicationDirPath().toStdString() + "/screenshots";
    fs::create_directories(shots);
    QApplication::processEvents();
    dlg_->GetWidget()->grab().save(QString::fromStdString(shots + "/" + name + ".png"));
  }
  BOOL Lit(int n) { return CControlTestDlg::IsLit(dlg_->PresetButton(n)); }

  fs::path music_;
  MonitorEnd monitor_;
  std::unique_ptr<CControlTestDlg> dlg_;
};

int CountOnDisk(const std::string& folder, int kHz, const std::string& zip) {
  CRecordTable<CStationRecord> master("MasterZIPTable");
  if (master.Open(folder.c_str()) != 0) return -1;
  int n = 0;
  for (int i = 0; i < master.GetCount(); ++i)
    if (master.Get(i)->frequency == kHz && master.Get(i)->text6 == zip) ++n;
  return n;
}

TEST_F(RadioWindow, FmStationReportShowsTheStationAndLightsItsPresets) {
  CControlTestDlg& dlg = Open();
  app_->m_connected = 1;
  dlg.SetFMPage();
  ASSERT_EQ(app_->m_page, kPageFM);
  // The radio's presets label the buttons, with the call signs of the known stations.
  EXPECT_EQ(dlg.PresetButton(2)->GetWindowText(), " 98.5 KJAZ");
  EXPECT_EQ(dlg.PresetButton(2)->m_tooltip, "2: 98.5 KJAZ - Jazz Club - Jazz");
  EXPECT_EQ(dlg.PresetButton(3)->GetWindowText(), " 95.7 ");
  EXPECT_EQ(dlg.PresetButton(6)->GetWindowText(), " 0.0");
  // The popup menu's preset items: number, frequency and band, and the call sign of a known station.
  EXPECT_EQ(dlg.GetPresetText(2), "&2: 98.5 FM  KJAZ");
  EXPECT_EQ(dlg.GetPresetText(1), "&1: 88.1 FM");
  EXPECT_EQ(app_->GetProfileInt("FmPresets", "Preset1", 0), 88100);

  EXPECT_EQ(Send(VM_StationChangeType, 98500), 0);
  EXPECT_EQ(Text(1294), "98.5 FM");
  EXPECT_EQ(Text(1316), "KJAZ");
  EXPECT_EQ(Text(1352), "Jazz Club - Jazz");
  EXPECT_EQ(Caption(), "Halvio - 98.5 FM  KJAZ - Jazz Club - Jazz");
  // Two presets hold the frequency: both lit, the first is the page's preset.
  EXPECT_TRUE(Lit(2));
  EXPECT_TRUE(Lit(5));
  EXPECT_FALSE(Lit(1));
  EXPECT_EQ(dlg.m_fmPreset, 2);
  EXPECT_EQ(app_->GetProfileInt("Settings", "FMPreset", 0), 2);
  EXPECT_TRUE(dlg.GetDlgItem(1140)->IsWindowEnabled());
  Shot("radio_fm_station");
  // A station's home page opens only as a web page.
  Send(VM_StationChangeType, 99900);
  EXPECT_EQ(Text(1352), "Bad - Link");
  EXPECT_FALSE(dlg.GetDlgItem(1140)->IsWindowEnabled());

  // A call sign beginning with "fm" is not shown; region 2 has two decimals.
  app_->m_countryCode = 2;
  Send(VM_StationChangeType, 95700);
  EXPECT_EQ(Text(1316), "");
  EXPECT_EQ(Caption(), "Halvio - 95.70 FM   - Mix - ");
  EXPECT_TRUE(Lit(3));
  EXPECT_FALSE(Lit(2));

  // An unknown station: only the frequency.
  app_->m_countryCode = 1;
  Send(VM_StationChangeType, 101100);
  EXPECT_EQ(Caption(), "Halvio - 101.1 FM");
  EXPECT_EQ(dlg.m_fmPreset, 0);

  // The CD page ignores station reports.
  dlg.SetCDPage(TRUE);
  Send(VM_StationChangeType, 98500);
  EXPECT_EQ(Caption().find("98.5"), std::string::npos);
}

TEST_F(RadioWindow, ButtonsMirrorTheRadiosPressesAndPresetClicksSendKeys) {
  CControlTestDlg& dlg = Open();
  app_->m_connected = 1;
  dlg.SetFMPage();
  // The radio's preset 3 key: the button shows the press until the release.
  EXPECT_EQ(Send(VM_KeyType, 7), 0);
  EXPECT_EQ(dlg.PresetButton(3)->m_remotePressed, 1);
  EXPECT_EQ(dlg.PresetButton(2)->m_remotePressed, 0);
  Shot("radio_mirrored_press");
  EXPECT_EQ(Send(VM_KeyType, 39), 0);
  EXPECT_EQ(dlg.PresetButton(3)->m_remotePressed, 0);
  // A click on preset 1 sends the radio's key press and release.
  QWidget* button = dlg.PresetButton(1)->GetWidget();
  QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(WaitSeen("VM_SimulateKeyType size=16 key=37"));
  EXPECT_TRUE(monitor_.Saw("VM_SimulateKeyType size=16 key=5"));
  // The volume commands without a control press and release the radio's volume keys.
  dlg.SendMessage(WM_COMMAND, 1404);
  EXPECT_TRUE(WaitSeen("VM_SimulateKeyType size=16 key=47"));
  EXPECT_TRUE(monitor_.Saw("VM_SimulateKeyType size=16 key=15"));
  dlg.SendMessage(WM_COMMAND, 1401);
  EXPECT_TRUE(WaitSeen("VM_SimulateKeyType size=16 key=48"));
  EXPECT_TRUE(monitor_.Saw("VM_SimulateKeyType size=16 key=16"));
}

// The settings sheet and its prompts as the test scripts them.
class SheetDouble : public testsupport::StandInDialogs {
 public:
  int ShowMessageBox(const char*, const char* text, UINT, CWnd*) override {
    questions.emplace_back(text ? text : "");
    return answer;
  }
  int RunSetupSheet(const char* title, int, int firstPage, CWnd*) override {
    sheets.push_back(std::string(title) + " " + std::to_string(firstPage));
    if (onSheet) onSheet();
    return IDOK;
  }
  int RunStationsUpdated(CWnd*) override { return IDOK; }
  int RunRadioScan(CWnd*) override {
    ++scans;
    return IDOK;
  }
  std::vector<std::string> questions, sheets;
  std::function<void()> onSheet;
  int answer = IDNO;
  int scans = 0;
};

TEST_F(RadioWindow, SetupAppliesTheSheetsChangesAndScansUpdatedStations) {
  CControlTestDlg& dlg = Open();
  auto dialogs = std::make_unique<SheetDouble>();
  SheetDouble& sheet = *dialogs;
  app_->SetDialogs(std::move(dialogs));
  // Recording: No keeps the recording and opens no sheet.
  app_->m_recording = 1;
  dlg.OnSetup();
  EXPECT_TRUE(sheet.sheets.empty());
  ASSERT_EQ(sheet.questions.size(), 1u);
  EXPECT_EQ(app_->m_inModalDialog, 0);
  app_->m_recording = 0;
  // Without the radio and with AM last used, the music-file page follows; a new drive is
  // taken up again.
  dlg.SetAMPage();
  app_->m_connected = 0;
  app_->WriteProfileInt("General", "LastUsedSource", 2);
  dlg.m_cdState = 1;
  sheet.onSheet = [&] {
    EXPECT_EQ(app_->m_inModalDialog, 1);
    app_->m_selectedDrive = "/dev/sr7";
  };
  dlg.OnSetup();
  EXPECT_EQ(sheet.sheets.back(), "Halvio\u2122 Setup 1");
  EXPECT_EQ(app_->m_page, kPageFiles);
  EXPECT_TRUE(dlg.m_forceDriveSelection);
  EXPECT_EQ(dlg.m_cdState, 0);
  EXPECT_EQ(app_->m_inModalDialog, 0);
  // Updated station tables with the radio: AM and muted for the scan, then back, preset 1
  // pressed there and mute off.
  app_->m_connected = 1;
  sheet.onSheet = [&] { app_->m_stationsUpdated = 1; };
  monitor_.seen.clear();
  dlg.OnSetup();
  EXPECT_EQ(sheet.scans, 1);
  EXPECT_TRUE(WaitSeen("VM_SetMuteType size=16 mute=0"));
  // Queued records keep their order; the key pair of the switch back is sent at once.
  auto inOrder = [&](const std::vector<std::string>& wanted) {
    std::vector<std::string> got;
    for (const auto& r : monitor_.seen)
      for (const auto& w : wanted)
        if (r.find(w) != std::string::npos) got.push_back(w);
    return got == wanted;
  };
  EXPECT_TRUE(inOrder({"VM_SetSourceType size=16 source=2", "VM_SetMuteType size=16 mute=1", "key=5", "key=37",
                       "VM_SetMuteType size=16 mute=0"}));
  EXPECT_TRUE(inOrder({"key=4", "key=36"}));
}

TEST_F(RadioWindow, AfterADeletionTheNextTrackWhoseFileExistsPlays) {
  CControlTestDlg& dlg = Open();
  std::vector<std::string> files;
  std::vector<int> ids;
  for (const char* name : {"a", "b", "c"}) {
    files.push_back(dialogs_test::TestLibrary::MakeWav((dir_ / "m" / (std::string(name) + ".wav")).string(), 21));
    ids.push_back(dlg.ImportFileForPlaying(files.back().c_str(), 0, 0, nullptr) & 0x7FFFFFFF);
  }
  ASSERT_EQ(app_->GetPlayQueueCount(1), 3);
  app_->SetPlayQueueIndex(0, 1);
  fs::remove(files[0]);
  fs::remove(files[1]);
  dlg.PlayNextAvailable(ids[0]);
  EXPECT_EQ(app_->GetPlayQueueIndex(1), 2);
  EXPECT_EQ(app_->m_playState, 3);
  EXPECT_EQ(dlg.m_playPath, files[2]);
  // Nothing left with a file: playback stays stopped.
  fs::remove(files[2]);
  app_->SetPlayQueueIndex(0, 1);
  dlg.PlayNextAvailable(ids[0]);
  EXPECT_EQ(app_->m_playState, 0);
  // Without a playing track nothing happens.
  app_->m_playState = 2;
  dlg.PlayNextAvailable(0);
  EXPECT_EQ(app_->m_playState, 2);
}

TEST_F(RadioWindow, VolumeAndMuteShowForAWhileInTheCaption) {
  CControlTestDlg& dlg = Open();
  dlg.SetAuxPage();
  EXPECT_EQ(Caption(), "Halvio - AUX");
  Shot("radio_aux_page");
  Send(VM_VolumeChangeType, 7);
  EXPECT_EQ(Text(1358), "07");
  EXPECT_EQ(Caption(), "Volume 7");
  EXPECT_EQ(dlg.m_captionTicks, 36);
  Shot("radio_volume_caption");
  dlg.m_captionTicks = 1;
  dlg.OnTimer(0x1234);
  EXPECT_EQ(Caption(), "Halvio - AUX");
  // Muted stays while Mute is latched.
  Send(VM_MuteChangeType, 1);
  EXPECT_EQ(Caption(), "Muted");
  EXPECT_TRUE(CControlTestDlg::IsLit(dlg.Button(1164)));
  dlg.m_captionTicks = 1;
  dlg.OnTimer(0x1234);
  EXPECT_EQ(Caption(), "Muted");
  Send(VM_MuteChangeType, 0);
  EXPECT_EQ(Caption(), "Unmuted");
  EXPECT_FALSE(CControlTestDlg::IsLit(dlg.Button(1164)));
}

TEST_F(RadioWindow, SourceReportsAndKeysSwitchPagesWhenAllowed) {
  CControlTestDlg& dlg = Open();
  // Keys: refused during start-up, dropped during the hold-off after a new link.
  dlg.m_startup = TRUE;
  EXPECT_EQ(Send(VM_KeyType, 4), 1);
  dlg.m_startup = FALSE;
  app_->m_connected = 0;
  Send(VM_ConnectionChangeType, 1, 2);
  EXPECT_EQ(dlg.m_keyHoldoffTicks, 18);
  EXPECT_EQ(Send(VM_KeyType, 4), 0);
  EXPECT_NE(app_->m_page, kPageAux);
  dlg.m_keyHoldoffTicks = 5;
  Send(VM_ConnectionChangeType, 1, 2);  // already connected: no new hold-off
  EXPECT_EQ(dlg.m_keyHoldoffTicks, 5);
  dlg.m_keyHoldoffTicks = 0;
  EXPECT_EQ(Send(VM_KeyType, 4), 0);
  EXPECT_EQ(app_->m_page, kPageAux);
  EXPECT_EQ(Text(1294), "AUX source");

  // Source reports: the page follows; a CD report already on the CD page does nothing.
  EXPECT_EQ(Send(VM_SourceChangeType, kSourceWeb), 0);
  EXPECT_EQ(app_->m_page, kPageWeb);
  const UINT beeps = MessageBeepCount();
  Send(VM_SourceChangeType, kSourceCD);
  EXPECT_EQ(app_->m_page, kPageCD);
  EXPECT_EQ(MessageBeepCount(), beeps + 1);  // no disc
  Send(VM_SourceChangeType, kSourceCD);
  EXPECT_EQ(MessageBeepCount(), beeps + 1);
  // An analog CD being recorded keeps the page, with a beep; the source is still noted.
  app_->m_recording = 1;
  dlg.m_analogCD = TRUE;
  Send(VM_SourceChangeType, kSourceFile);
  EXPECT_EQ(app_->m_page, kPageCD);
  EXPECT_EQ(app_->m_radioSource, kSourceFile);
  EXPECT_EQ(MessageBeepCount(), beeps + 2);
  app_->m_recording = 0;
  // While a modal dialog is open the report is not taken; source 9 is only traced.
  app_->m_inModalDialog = 1;
  EXPECT_EQ(Send(VM_SourceChangeType, kSourceAux), 1);
  app_->m_inModalDialog = 0;
  EXPECT_EQ(Send(VM_SourceChangeType, 9), 0);
  EXPECT_EQ(app_->m_page, kPageCD);
  // Stop with nothing to stop beeps.
  Send(VM_KeyType, 23);
  EXPECT_EQ(MessageBeepCount(), beeps + 3);
}

TEST_F(RadioWindow, RecordsFromOutsideCannotReachBeyondThePresets) {
  const int am[6] = {540, 680, 880, 1010, 1240, 1600};
  std::copy(am, am + 6, monitor_.presets);
  CControlTestDlg& dlg = Open();
  app_->m_connected = 1;
  dlg.SetAMPage();
  for (int bad : {0, 7, -1, 1000000}) {
    EXPECT_EQ(Send(VM_PresetChangeType, bad, 1010), 0);
    EXPECT_EQ(dlg.m_amPreset, app_->GetProfileInt("Settings", "AMPreset", 0));
  }
  EXPECT_EQ(Send(VM_PresetChangeType, 4, 1010), 0);
  EXPECT_EQ(dlg.m_amPresets[3], 1010);
  EXPECT_EQ(app_->GetProfileInt("AmPresets", "Preset4", 0), 1010);
  EXPECT_EQ(app_->GetProfileInt("Settings", "AMPreset", 0), 4);
  EXPECT_EQ(dlg.PresetButton(4)->GetWindowText(), " 1010");
  // A preset number from the profile outside 0-6 is never used.
  app_->WriteProfileInt("Settings", "WebPreset", 42);
  dlg.SetWebPage();
  EXPECT_EQ(dlg.m_webPreset, 0);
  dlg.SelectPreset(9, 1, 0);
  EXPECT_EQ(dlg.m_webPreset, 0);
}

TEST_F(RadioWindow, MonitorExitDuringAModalDialogWaitsForIt) {
  CControlTestDlg& dlg = Open();
  app_->m_inModalDialog = 1;
  EXPECT_EQ(Send(VM_MonitorExitType, 0), 0);
  EXPECT_EQ(app_->m_exitPending, 1);
  // The timer does not end the program while the dialog is open.
  dlg.OnTimer(0x1234);
  EXPECT_TRUE(dlg.IsWindowEnabled());
  app_->m_inModalDialog = 0;
}

// Started with the radio connected, the window asks the radio for the source of its first page
// every time, also where the radio already plays it: AM, FM (the setup switch starts on FM) and
// AUX by a set-source request, CD, web radio and music files by the radio's source key.
TEST_F(RadioWindow, StartOnTheTunerOrAnyPageAsksTheRadioForThatSource) {
  const struct {
    int radio;
    int setup;
    int page;
    const char* request;
  } cases[] = {
      {kSourceAM, 0, kPageAM, "VM_SetSourceType size=16 source=2"},
      {kSourceFM, 0, kPageFM, "VM_SetSourceType size=16 source=1"},
      {kSourceCD, 1, kPageFM, "VM_SetSourceType size=16 source=1"},
      {kSourceAux, 0, kPageAux, "VM_SetSourceType size=16 source=0"},
      {kSourceCD, 0, kPageCD, "VM_SimulateKeyType size=16 key=19"},
      {kSourceWeb, 0, kPageWeb, "VM_SimulateKeyType size=16 key=20"},
      {kSourceFile, 0, kPageFiles, "VM_SimulateKeyType size=16 key=21"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    monitor_.seen.clear();
    monitor_.connected = 1;
    monitor_.source = c.radio;
    app_->m_setupMode = c.setup;
    Open();
    // The request is taken before the window shows, ahead of anything the user does.
    EXPECT_TRUE(monitor_.Saw(c.request));
    EXPECT_EQ(app_->m_page, c.page);
    dlg_->DestroyWindow();
    dlg_.reset();
  }
}

// The radio's report that answers (or predates) the start's own request arrives after the
// user chose another source: the chosen page stays. The report of that choice ends the wait,
// and the radio's reports switch the page again. A new link before that report asks the radio
// for the choice again, and the radio's report of its old source on that link leaves the page.
TEST_F(RadioWindow, AReportOfTheStartsRequestLeavesThePageChosenSince) {
  const struct {
    int start;
    int startPage;
    bool newLink;  // the link goes down and up instead of the choice's report arriving
  } cases[] = {{kSourceFM, kPageFM, false}, {kSourceAM, kPageAM, false}, {kSourceFM, kPageFM, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start * 10 + c.newLink);
    monitor_.connected = 1;
    monitor_.source = c.start;
    CControlTestDlg& dlg = Open();
    ASSERT_EQ(app_->m_page, c.startPage);
    // The radio reports its source at once (the link came up just before): still its page.
    EXPECT_EQ(Send(VM_SourceChangeType, c.start), 0);
    EXPECT_EQ(app_->m_page, c.startPage);
    dlg.SendMessage(WM_COMMAND, 1156, 0);  // Music Files
    ASSERT_EQ(app_->m_page, kPageFiles);
    EXPECT_TRUE(WaitSeen("VM_SimulateKeyType size=16 key=21"));
    // The late answer to the start's request: noted, and the page stays.
    EXPECT_EQ(Send(VM_SourceChangeType, c.start), 0);
    EXPECT_EQ(app_->m_page, kPageFiles);
    EXPECT_EQ(app_->m_radioSource, c.start);
    if (c.newLink) {
      Send(VM_ConnectionChangeType, 0, 2);
      monitor_.seen.clear();
      Send(VM_ConnectionChangeType, 1, 2);
      EXPECT_TRUE(monitor_.Saw("VM_SimulateKeyType size=16 key=21"));
      EXPECT_EQ(Send(VM_SourceChangeType, c.start), 0);
      EXPECT_EQ(app_->m_page, kPageFiles);
    }
    EXPECT_EQ(Send(VM_SourceChangeType, kSourceFile), 0);
    EXPECT_EQ(app_->m_page, kPageFiles);
    // From here the radio is followed as before.
    EXPECT_EQ(Send(VM_SourceChangeType, c.start), 0);
    EXPECT_EQ(app_->m_page, c.startPage);
    dlg_->DestroyWindow();
    dlg_.reset();
  }
}

// A page chosen while the link to the radio is down (by the button, the popup menu's item or
// the accelerator), or asked for while the link was failing with no report since, is the
// user's: once the link is back the radio is asked for its source, and the radio's report of
// the source it had leaves the page; the report of the choice ends the wait. With nothing
// chosen meanwhile, or the choice reported before the link went, the new link asks nothing and
// the radio's source is followed.
TEST_F(RadioWindow, APageChosenWhileTheLinkIsDownIsToldToTheRadioOnceItIsBack) {
  constexpr int kButton = 1156, kMenu = 32788, kAltM = 1157;  // Music Files
  const struct {
    const char* name;
    bool before;    // Music Files clicked with the link up
    bool reported;  // and the radio reported it before the link went
    bool during;    // Music Files chosen with the link down
    int command;    // how it is chosen then
    bool retold;
  } cases[] = {
      {"chosen while down", false, false, true, kButton, true},
      {"chosen from the menu while down", false, false, true, kMenu, true},
      {"chosen by Alt+M while down", false, false, true, kAltM, true},
      {"asked while failing", true, false, false, 0, true},
      {"chosen before, reported", true, true, false, 0, false},
      {"reported, then chosen again while down", true, true, true, kButton, true},
      {"nothing chosen", false, false, false, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    monitor_.connected = 1;
    monitor_.source = kSourceFM;
    CControlTestDlg& dlg = Open();
    ASSERT_EQ(app_->m_page, kPageFM);
    EXPECT_EQ(Send(VM_SourceChangeType, kSourceFM), 0);
    if (c.before) {
      dlg.SendMessage(WM_COMMAND, kButton, 0);
      ASSERT_EQ(app_->m_page, kPageFiles);
      EXPECT_TRUE(WaitSeen("VM_SimulateKeyType size=16 key=21"));
      if (c.reported) {
        EXPECT_EQ(Send(VM_SourceChangeType, kSourceFile), 0);
      }
    }
    Send(VM_ConnectionChangeType, 0, 2);
    ASSERT_EQ(app_->m_connected, 0);
    // The monitor's word for the source of a radio it lost: none.
    EXPECT_EQ(Send(VM_SourceChangeType, -1), 0);
    monitor_.seen.clear();
    if (c.during) {
      dlg.SendMessage(WM_COMMAND, static_cast<WPARAM>(c.command), 0);
      ASSERT_EQ(app_->m_page, kPageFiles);
    }
    EXPECT_FALSE(monitor_.Saw("VM_SimulateKeyType")) << "a key went out while the link was down";
    Send(VM_ConnectionChangeType, 1, 2);
    // Records reach the monitor in the order they were sent: once a later one is there, the
    // new link's requests are too.
    app_->PostRadioMessage(IPCRecord(VM_ClearThresholdType));
    EXPECT_TRUE(WaitSeen("VM_ClearThresholdType"));
    EXPECT_EQ(monitor_.Saw("VM_SimulateKeyType size=16 key=21"), c.retold);
    EXPECT_EQ(monitor_.Saw("VM_SetSourceType"), false);
    // The radio's report of the source it had on the new link (set on the radio meanwhile).
    EXPECT_EQ(Send(VM_SourceChangeType, kSourceAM), 0);
    EXPECT_EQ(app_->m_radioSource, kSourceAM);
    if (c.retold) {
      EXPECT_EQ(app_->m_page, kPageFiles) << "the radio's older source took the user's page back";
      EXPECT_EQ(Send(VM_SourceChangeType, kSourceFile), 0);
      EXPECT_EQ(app_->m_page, kPageFiles);
      EXPECT_EQ(Send(VM_SourceChangeType, kSourceAM), 0);
    }
    // From here the radio is followed.
    EXPECT_EQ(app_->m_page, kPageAM);
    dlg_->DestroyWindow();
    dlg_.reset();
  }
}

TEST_F(RadioWindow, SourcesGoToTheRadioWhenConnectedElseSwitchHere) {
  CControlTestDlg& dlg = Open();
  app_->m_connected = 1;
  dlg.SelectSource(kSourceFM, 0);
  EXPECT_TRUE(WaitSeen("VM_SetSourceType size=16 source=1"));
  dlg.SelectSource(kSourceAux, 0);
  EXPECT_TRUE(WaitSeen("key=36"));
  for (int key : {4, 36}) EXPECT_TRUE(monitor_.Saw("VM_SimulateKeyType size=16 key=" + std::to_string(key)));
  dlg.SelectSource(kSourceFile, 0);
  EXPECT_TRUE(WaitSeen("key=53"));
  EXPECT_TRUE(monitor_.Saw("key=21"));
  EXPECT_NE(app_->m_page, kPageAux);  // the radio's report switches, not the request
  app_->m_connected = 0;
  dlg.SelectSource(kSourceAM, 0);
  EXPECT_EQ(app_->m_page, kPageAM);
  dlg.SelectSource(kSourceAux, 0);
  EXPECT_EQ(app_->m_page, kPageAux);
  // The volume buttons: steps when connected, the keys otherwise.
  dlg.OnVolumeDown();
  EXPECT_TRUE(WaitSeen("key=16"));
  app_->m_connected = 1;
  dlg.OnVolumeUp();
  EXPECT_TRUE(WaitSeen("VM_IncVolumeType size=16 up=1"));
}

TEST_F(RadioWindow, PresetLightsFollowThePage) {
  CControlTestDlg& dlg = Open();
  dlg.SetCDPage(TRUE);
  monitor_.seen.clear();
  dlg.ReadRadioPresets(0);
  EXPECT_TRUE(WaitSeen("VM_SetPresetLightType size=16 lights=0"));
  dlg.SetPlayfilePage(TRUE);
  dlg.m_filePresets[1] = {4, 77, 0, 0};
  dlg.m_filePresets[4] = {4, 77, 0, 0};
  monitor_.seen.clear();
  dlg.ClearAndLightPresets(4, 77);
  EXPECT_TRUE(WaitSeen("lights=18"));
  EXPECT_TRUE(Lit(2));
  EXPECT_TRUE(Lit(5));
}


TEST_F(RadioWindow, NewFilesAreFilteredThenAddedTenATick) {
  CControlTestDlg& dlg = Open();
  // Files under the system's temporary folders are refused: these live outside them.
  const fs::path music = MusicFolder();
  ASSERT_FALSE(music.empty());
  std::vector<std::string> songs;
  for (int i = 0; i < 12; ++i) songs.push_back(dialogs_test::TestLibrary::MakeWav((music / ("s" + std::to_string(i) + ".wav")).string(), 21));
  const std::string shortOne = dialogs_test::TestLibrary::MakeWav((music / "short.wav").string(), 1);
  const std::string trash = dialogs_test::TestLibrary::MakeWav((music / ".local/share/Trash/files/t.wav").string(), 21);
  const std::string ramp = dialogs_test::TestLibrary::MakeWav((music / "z_ramp30sec.WAV").string(), 21);
  setenv("XDG_DATA_HOME", (music / ".local/share").c_str(), 1);
  const std::string fifo = (music / "pipe.mp3").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  monitor_.newFiles = songs;
  for (const std::string& extra : {songs[0], shortOne, trash, ramp, fifo, (music / "gone.mp3").string(), (music / "a.wma").string(),
                                   (music / "noext").string(), std::string(600, 'x')})
    monitor_.newFiles.push_back(extra);

  const int before = app_->m_musicTables.m_trackTable.GetCount();
  EXPECT_EQ(Send(VM_NewFilesType, 0), 0);
  EXPECT_TRUE(dlg.m_newFilesPending);
  // Ten fetches a tick while files keep coming, then the tick that finds no more adds ten.
  dlg.NewMiniAppFilesStep();
  EXPECT_EQ(dlg.m_newFiles.argc(), 10);
  dlg.NewMiniAppFilesStep();
  EXPECT_EQ(dlg.m_newFiles.argc(), 13);  // twelve songs and the short one; the rest refused
  EXPECT_TRUE(dlg.m_newFilesPending);
  dlg.NewMiniAppFilesStep();
  EXPECT_FALSE(dlg.m_newFilesPending);
  EXPECT_EQ(dlg.m_newFiles.argc(), 3);
  EXPECT_EQ(app_->m_musicTables.m_trackTable.GetCount() - before, 10);
  dlg.NewMiniAppFilesStep();
  EXPECT_EQ(dlg.m_newFiles.argc(), 0);
  EXPECT_EQ(app_->m_musicTables.m_trackTable.GetCount() - before, 12);
  EXPECT_NE(app_->m_musicTables.FindTrackByFile(songs[11]), nullptr);
  EXPECT_EQ(app_->m_musicTables.FindTrackByFile(shortOne), nullptr);
  // A file reported again is now a duplicate of the library.
  monitor_.newFiles = {songs[3]};
  Send(VM_NewFilesType, 0);
  dlg.NewMiniAppFilesStep();
  EXPECT_EQ(dlg.m_newFiles.argc(), 0);
  // Not wanted: the list is dropped.
  app_->WriteProfileInt("General", "AutoAddFiles", 0);
  monitor_.newFiles = {dialogs_test::TestLibrary::MakeWav((music / "late.wav").string(), 21)};
  Send(VM_NewFilesType, 0);
  dlg.NewMiniAppFilesStep();
  dlg.NewMiniAppFilesStep();
  EXPECT_EQ(dlg.m_newFiles.argc(), 0);
  EXPECT_EQ(app_->m_musicTables.FindTrackByFile((music / "late.wav").string()), nullptr);
}

TEST_F(RadioWindow, HandOverFileIsTakenWholeAndOnlyWhenItIsOurs) {
  CControlTestDlg& dlg = Open();
  const std::string list = CControlTestApp::HandOverFile();
  const std::string a = dialogs_test::TestLibrary::MakeWav((dir_ / "m/a.wav").string(), 21);
  // A link in its place is refused and taken away.
  const std::string elsewhere = (dir_ / "elsewhere.txt").string();
  { std::ofstream(elsewhere) << "\"" << a << "\"\r\n"; }
  ASSERT_EQ(symlink(elsewhere.c_str(), list.c_str()), 0);
  EXPECT_TRUE(dlg.ProcessPendingCommandLines());
  EXPECT_EQ(app_->m_shellFiles.argc(), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(list)));
  EXPECT_TRUE(fs::exists(elsewhere));
  // Our own file: its lines, a long one dropped, each file once; a .cda only as the CD player.
  {
    std::ofstream f(list);
    f << "\"" << a << "\"\r\n/Play \"" << a << "\"\r\n\"/x/" << std::string(1100, 'y') << ".mp3\"\r\n\"/dev/sr9/Track03.cda\"\r\n";
  }
  app_->WriteProfileInt("General", "IsDefaultCDPlayer", 0);
  EXPECT_TRUE(dlg.ProcessPendingCommandLines());
  ASSERT_EQ(app_->m_shellFiles.argc(), 1);
  EXPECT_EQ(std::string(app_->m_shellFiles.argv(0)), a);
  EXPECT_EQ(dlg.m_handOverDelay, 18);
  EXPECT_FALSE(dlg.ProcessPendingCommandLines());  // gone
  // Opened once the delay has run out: the queue holds the file, newly added to the library.
  dlg.m_startup = FALSE;
  for (int i = 0; i < 18; ++i) dlg.ProcessPendingShellFiles();
  EXPECT_EQ(app_->m_shellFiles.argc(), 1);
  dlg.ProcessPendingShellFiles();
  EXPECT_EQ(app_->m_shellFiles.argc(), 0);
  ASSERT_EQ(app_->GetPlayQueueCount(1), 1);
  EXPECT_EQ(app_->m_page, kPageFiles);
}

TEST_F(RadioWindow, PlaylistFilesAndTheirPresets) {
  CControlTestDlg& dlg = Open();
  const std::string a = dialogs_test::TestLibrary::MakeWav((dir_ / "m/a.wav").string(), 21);
  const std::string b = dialogs_test::TestLibrary::MakeWav((dir_ / "m/sub/b.wav").string(), 21);
  const std::string fifo = (dir_ / "m/fifo.wav").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  { std::ofstream(dir_ / "m/Nothing.m3u") << "missing.mp3\r\nfifo.wav\r\n"; }
  EXPECT_EQ(dlg.ProcessShellFile((dir_ / "m/Nothing.m3u").c_str(), 0, 0), 0);
  EXPECT_EQ(app_->m_musicTables.FindPlaylistByName("Nothing"), nullptr);
  {
    std::ofstream f(dir_ / "m/Party.m3u");
    f << "#EXTM3U\r\na.wav\r\nsub/b.wav\r\nfifo.wav\r\n";
    for (int i = 0; i < 10000; ++i) f << "nothing" << i << ".mp3\r\n";
  }
  EXPECT_EQ(dlg.ProcessShellFile((dir_ / "m/Party.m3u").c_str(), 0, 3), 1);
  CPlaylistRecord* party = app_->m_musicTables.FindPlaylistByName("Party");
  ASSERT_NE(party, nullptr);
  dualargv tracks;
  app_->m_musicTables.BuildTracksByPlaylist(tracks, party);
  EXPECT_EQ(tracks.argc(), 2);
  EXPECT_EQ(dlg.m_filePresets[2].type, 1);
  EXPECT_EQ(dlg.m_filePresets[2].value, static_cast<int>(party->id));
  EXPECT_EQ(app_->GetProfileInt("FilePresetType", "Preset3", 0), 1);
  EXPECT_EQ(app_->GetProfileInt("FilePresetValue", "Preset3", 0), static_cast<int>(party->id));
  // A second run finds the playlist and adds no items to it.
  EXPECT_EQ(dlg.ProcessShellFile((dir_ / "m/Party.m3u").c_str(), 0, 0), 1);
  dualargv again;
  app_->m_musicTables.BuildTracksByPlaylist(again, party);
  EXPECT_EQ(again.argc(), 2);

  // A music-file preset of that playlist plays it: its light goes to the radio.
  dlg.SetPlayfilePage(TRUE);
  monitor_.seen.clear();
  dlg.SelectPreset(3, 1, 0);
  EXPECT_EQ(dlg.m_filePreset, 3);
  EXPECT_EQ(app_->GetPlayQueueCount(1), 2);
  EXPECT_EQ(app_->m_playState, 3);
  EXPECT_TRUE(WaitSeen("lights=4"));
  EXPECT_EQ(dlg.PresetButton(3)->GetWindowText(), " Party");
  Shot("radio_files_presets");
  // Preset 0: the light mask 0 and the play mode from the profile.
  app_->WriteProfileInt("General", "PlayMode", 3);
  monitor_.seen.clear();
  dlg.SelectPreset(0, 1, 0);
  EXPECT_EQ(app_->m_filePlayMode, 3);
  EXPECT_TRUE(WaitSeen("lights=0"));
  // A file the library cannot take with no previous player: -1, nothing started.
  { std::ofstream(dir_ / "m/bad.mp3") << "not music"; }
  EXPECT_EQ(dlg.ProcessShellFile((dir_ / "m/bad.mp3").c_str(), 0, 0), -1);
}

TEST_F(RadioWindow, SetPresetOnSeveralRowsFillsOnlyThePresetsOwnPlaylist) {
  CControlTestDlg& dlg = Open();
  dlg.SetPlayfilePage(TRUE);
  auto& lib = app_->m_musicTables;
  const fs::path music = MusicFolder();
  ASSERT_FALSE(music.empty());
  std::vector<int> ids;
  for (const char* name : {"a", "b", "c", "d"}) {
    const std::string file = dialogs_test::TestLibrary::MakeWav((music / (std::string(name) + ".wav")).string(), 21);
    ids.push_back(dlg.ImportFileForPlaying(file.c_str(), 0, 0, nullptr) & 0x7FFFFFFF);
  }
  // Preset 2 holds the user's own playlist.
  CPlaylistRecord* mine = lib.CreatePlaylist("Mine", 1);
  lib.AddToPlaylist(mine, 1, lib.m_trackTable.Find(static_cast<RecordId>(ids[3])));
  dlg.m_filePresets[1] = {1, static_cast<int>(mine->id), 0, 0};
  CMusicFinderGrid* finder = dlg.FinderList();
  ASSERT_EQ(finder->m_viewKind, 1);
  auto select = [&](std::vector<int> wanted) {
    finder->Refresh(0);
    for (int r = 0; r < finder->RowCount(); ++r)
      finder->Row(r)->selected = std::find(wanted.begin(), wanted.end(), static_cast<int>(finder->RowRecord(r)->id)) != wanted.end();
  };
  auto tracksOf = [&](CPlaylistRecord* list) {
    dualargv tracks;
    lib.BuildTracksByPlaylist(tracks, list);
    std::vector<int> out;
    for (int i = 0; i < tracks.argc(); ++i) out.push_back(static_cast<int>(reinterpret_cast<std::uintptr_t>(tracks.value(i))));
    std::sort(out.begin(), out.end());
    return out;
  };
  // Set Preset on three rows: the preset's own playlist of exactly those; the user's stays whole.
  select({ids[0], ids[1], ids[2]});
  dlg.OnSetPreset2(2, 0);
  CPlaylistRecord* preset = lib.FindPlaylistByName("Preset 2 Playlist");
  ASSERT_NE(preset, nullptr);
  EXPECT_EQ(tracksOf(preset), (std::vector<int>{ids[0], ids[1], ids[2]}));
  EXPECT_EQ(tracksOf(mine), (std::vector<int>{ids[3]}));
  EXPECT_EQ(dlg.m_filePresets[1].type, 1);
  EXPECT_EQ(dlg.m_filePresets[1].value, static_cast<int>(preset->id));
}

TEST_F(RadioWindow, DeletedStationLeavesItsZipCodesTablesAndStaysGoneAfterAPageSwitch) {
  CRadioStationTables& tables = RadioStationTables();
  auto* other = new CStationRecord();  // the same frequency in another ZIP code stays
  other->frequency = 98500;
  other->text6 = "99999";
  other->callSign = "KOTH";
  tables.m_master.AddRecord(other, 0);
  tables.m_master.SetDirty();
  ASSERT_EQ(tables.m_master.Save(0, app_->m_programFolder.c_str()), 0);
  CControlTestDlg& dlg = Open();
  dlg.SetFMPage();
  CStationGrid* grid = dlg.StationList();
  ASSERT_NE(grid->FindStation(98500), nullptr);

  for (const int answer : {IDCANCEL, IDOK}) {
    QObject guard;
    std::string shown;
    shell_test::WhenShown<CConfirmDeleteStation>(guard, [&](CConfirmDeleteStation& w) {
      shown = w.m_text;
      w.SendMessage(WM_COMMAND, static_cast<WPARAM>(answer));
    });
    grid->SelectFrequency(98500);
    dlg.OnDeleteStation();
    EXPECT_EQ(shown, "98.5 FM - Jazz Club");
    EXPECT_EQ(grid->FindStation(98500) != nullptr, answer == IDCANCEL);
    EXPECT_EQ(CountOnDisk(app_->m_programFolder, 98500, "12345"), answer == IDCANCEL ? 1 : 0);
  }
  EXPECT_EQ(CountOnDisk(app_->m_programFolder, 98500, "99999"), 1);
  // A page switch saves the list's edits and loads it again: the station does not come back.
  dlg.SetAMPage();
  dlg.SetFMPage();
  EXPECT_EQ(dlg.StationList()->FindStation(98500), nullptr);
  EXPECT_NE(dlg.StationList()->FindStation(95700), nullptr);
  EXPECT_EQ(CountOnDisk(app_->m_programFolder, 98500, "12345"), 0);
}

TEST_F(RadioWindow, EditedStationKeepsTheEditorsTextsAndItsNewCategory) {
  CControlTestDlg& dlg = Open();
  dlg.SetFMPage();
  CStationGrid* grid = dlg.StationList();
  grid->SelectFrequency(95700);
  QObject guard;
  std::string before;
  shell_test::WhenShown<CAddRadioStation>(guard, [&](CAddRadioStation& w) {
    before = w.GetDlgItemText(1362);
    w.GetDlgItem(1362)->SetWindowText("Mix Radio");
    w.GetDlgItem(1029)->SetWindowText("Pop");
    w.SendMessage(WM_COMMAND, IDOK);
  });
  dlg.OnEditStation();
  EXPECT_EQ(before, "Mix");
  CStationRecord* s = dlg.StationList()->FindStation(95700);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->text2, "Mix Radio");
  EXPECT_EQ(s->category, "Pop");
  EXPECT_GT(app_->m_stations.RadioCategories().findNoCase("Pop"), 0);
  EXPECT_EQ(Caption(), "Halvio - 95.7 FM   - Mix Radio - Pop");
}

}  // namespace

TEST_F(RadioWindow, DoubleClickedStationIsTunedOnlyWithTheRadio) {
  CControlTestDlg& dlg = Open();
  app_->m_connected = 1;
  dlg.SetFMPage();
  CStationGrid& grid = dlg.m_stationGrid;
  int row = -1;
  for (int r = 0; r < grid.RowCount(); ++r)
    if (auto* s = dynamic_cast<CStationRecord*>(grid.RowRecord(r)); s && s->frequency == 98500) row = r;
  ASSERT_GE(row, 0);
  grid.SetCurSel(row);
  monitor_.seen.clear();
  for (int connected : {0, 1}) {
    app_->m_connected = connected;
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(1361, GRID_NOTIFY_DBLCLK), reinterpret_cast<LPARAM>(grid.GetSafeHwnd()));
  }
  ASSERT_TRUE(WaitSeen("VM_SetTunerFreqType"));
  // Only the click made with the radio there tuned it.
  EXPECT_EQ(std::count_if(monitor_.seen.begin(), monitor_.seen.end(),
                          [](const std::string& s) { return s.find("VM_SetTunerFreqType") != std::string::npos; }),
            1);
  EXPECT_TRUE(monitor_.Saw("frequency=98500"));
}

// Second instances handing files over while the window takes the hand-over file at every
// tick: each file arrives, whatever the moment its writer made the file.
TEST_F(RadioWindow, HandOversRacingTheWindowsTakingAreNeverLost) {
  CControlTestDlg& dlg = Open();
  constexpr int kFiles = 1000;
  std::atomic<int> handedOver{0};
  std::atomic<bool> done{false};
  const std::string folder = (dir_ / "m").string();
  std::thread second([&] {
    for (int i = 0; i < kFiles; ++i) {
      app_->m_argv.clear();
      app_->m_argv.add("Halvio");
      app_->m_argv.add((folder + "/h" + std::to_string(i) + ".wav").c_str());
      handedOver += app_->HandOverCommandLine();
    }
    done = true;
  });
  while (!done) {
    dlg.ProcessPendingCommandLines();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  second.join();
  dlg.ProcessPendingCommandLines();
  EXPECT_EQ(handedOver.load(), kFiles);
  EXPECT_EQ(app_->m_shellFiles.argc(), kFiles) << "files handed over were lost";
}
