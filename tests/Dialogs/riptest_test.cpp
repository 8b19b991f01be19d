// The CD drive test dialog: the event mapping against texts and drive settings, and whole runs
// of the engine's extraction test on virtual drives holding the test disc.
#include <QTimer>

#include "Fixture.h"
#include "Halvio/Dialogs/RipTestDialogs.h"
#include "VidirIzo/DriveTest.h"
#include "platform/os/Profile.h"
#include "platform/core/Sync.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Wnd.h"
#include "tests/VidirIzo_engine/DriveTestSupport.h"
#include "tests/support/CommaLocale.h"

using namespace dialogs_test;

namespace {

// Records the result text it opens with and after every event the dialog takes: the engine's
// drive reports may come before the test first looks.
class RecordingRiptest : public CRiptestDialog {
 public:
  // A text equal to the one before it is not stored again. The first entry is the text right after
  // the dialog was initialised, the last one the text it ended with.
  std::vector<std::string> statuses;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    // The base class handles the message first, so the text read below is the one this event
    // produced.
    const LRESULT r = CRiptestDialog::WindowProc(msg, wParam, lParam);
    // Handling the message can end the dialog, so the window is checked again before a control is
    // read.
    if ((msg == WM_RIPTEST_NOTIFY || msg == WM_INITDIALOG) && m_hWnd) {
      std::string s = GetDlgItemText(1229);
      if (statuses.empty() || statuses.back() != s) statuses.push_back(s);
    }
    return r;
  }
};

// Joins the engine's test fixture and its virtual test disc with the application and host objects
// that the dialogs need. It does not build on DialogFixture, so SetUp registers those objects
// itself. Run drives a dialog from a timer, because DoModal blocks the test until the dialog ends.
class RipTestDialog : public enginetest::EngineTest, protected enginetest::TestDiscDrive {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The test's own directory, which is also where Profile looks for Halvio.INI.
    app.m_programFolder = dir.path();
    SetControlsApp(&app);
    SetDialogsHost(&host);
    SetResourceFolder(BuiltResources());
    RunOnDriveClock();
  }
  // The host and the application are members of this object and die with it, so their registered
  // pointers are cleared before the engine is taken down.
  void TearDown() override {
    SetDialogsHost(nullptr);
    SetControlsApp(nullptr);
    EngineTest::TearDown();
  }
  // A missing key reads as empty text, so a case that expects "" checks that the setting was not
  // written.
  std::string Profile(const char* section, const char* key) const {
    return platform::ProfileValue(std::string(dir.path()) + "/Halvio.INI", section, key).value_or("");
  }
  // Runs the dialog, calling `act` once it shows, then `until` on every tick till it holds.
  int Run(RecordingRiptest& dlg, const std::function<void(RecordingRiptest&)>& act,
          const std::function<bool(RecordingRiptest&)>& until, const std::function<void(RecordingRiptest&)>& then) {
    // Context object for both timer callbacks, which capture local variables by reference. When
    // Run returns, its destruction drops the 60-second callback still pending, which would
    // otherwise fire into a dead stack frame.
    QObject guard;
    bool acted = false, done = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &guard, [&] {
      // Ticks do nothing until the window shows and again once it has an end code. For a dialog
      // that closes by itself, `then` is therefore not called.
      if (!dlg.m_hWnd || !dlg.IsWindowVisible() || dlg.GetEndCode() || done) return;
      if (!acted) {
        // Set before the call, as is `done` below: a callback that lets events run would otherwise
        // be entered again by the next tick. `until` is first asked on the tick after `act`.
        acted = true;
        act(dlg);
      } else if (until(dlg)) {
        done = true;
        then(dlg);
      }
    });
    timer.start(10);
    QTimer::singleShot(60000, &guard, [&] {  // a hang, not a slow machine
      if (dlg.m_hWnd && !dlg.GetEndCode()) {
        ADD_FAILURE() << "the drive test did not end";
        // -1 matches none of the results the tests expect, so a hang fails there as well.
        dlg.EndDialog(-1);
      }
    });
    return dlg.DoModal();
  }

  // The disc in its drive, with the marker file found without regard to case, or none.
  std::string MakeTestDisc(bool marker) { return TestDiscDrive::MakeTestDisc(dir.path(), marker ? "velkcd.dat" : nullptr); }

  CControlsApp app;
  IDialogsHost host;
};

// SendMessage returns only after the dialog has handled the event, so its texts can be checked on
// the next line.
void Send(CWnd& d, int event, LPARAM value) { d.SendMessage(WM_RIPTEST_NOTIFY, static_cast<WPARAM>(event), value); }

}  // namespace

TEST_F(RipTestDialog, EventSequencesGiveTheirTextsAndDriveSettings) {
  struct Step {
    int event;
    LPARAM value;
    const char* status;    // result text after the event, or null when unchanged
    const char* position;  // position text, or null
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int result;  // 0: stays open with Close
    const char* analog;
    const char* splice;
    const char* ripping;
    bool analogBefore = false;  // the drive was set to analogue play before the test
  };
  // Event 105 carries seconds: 3725 is 3600 + 2 * 60 + 5 and shows as " 1:02:05". Event 106
  // carries the speed in thousandths, so 3500 becomes 3.5X and 900 becomes 0.9X, and the text
  // appears with the verdict of event 104. For event 103, verdict 2 stores splice "0" and 1 stores
  // "1", while 0 and unknown values store nothing. Only the first case leaves the drive on digital
  // play, and only there does the dialog stay open.
  const Case cases[] = {
      {"fast and precise",
       {{102, 0, "Ripping without error correction . . .", nullptr},
        {105, 3725, nullptr, " 1:02:05"},
        {105, 7, nullptr, " 0:00:07"},
        {103, 2, "This drive can perform digital audio extraction precisely.", nullptr},
        {102, 2, "Timing ripping speed . . .", nullptr},
        {106, 3500, nullptr, nullptr},
        {104, 2,
         "Digital audio extraction speed 3.5X.\nThe CDROM drive supports digital audio. It appears to be fast enough to "
         "simultaneously record and play.",
         nullptr},
        {101, S_OK, nullptr, nullptr}},
       0, "0", "0", "Digital audio extraction speed 3.5X."},
      {"needs error correction, too slow to record and play",
       {{102, 0, "Ripping without error correction . . .", nullptr},
        {102, 1, "Ripping with error correction . . .", nullptr},
        {103, 1, "This drive needs error correction for digital audio extraction.", nullptr},
        {102, 2, "Timing ripping speed . . .", nullptr},
        {106, 2000, nullptr, nullptr},
        {104, 1,
         "Digital audio extraction speed 2.0X.\nThe CDROM drive supports digital audio. However, it does not appear fast "
         "enough to simultaneously record and play.",
         nullptr},
        {101, S_OK, nullptr, nullptr}},
       IDOK, "1", "1", "Digital audio extraction speed 2.0X."},
      {"no digital audio",
       {{102, 0, nullptr, nullptr},
        {102, 1, nullptr, nullptr},
        {103, 0, "This drive does not support digital audio extraction.", nullptr},
        {101, E_FAIL, nullptr, nullptr}},
       IDOK, "1", "", "This drive does not support digital audio extraction."},
      {"below real time",
       {{103, 2, nullptr, nullptr}, {106, 900, nullptr, nullptr},
        {104, 0,
         "Digital audio extraction speed 0.9X.\nIt appears that the CDROM drive does not support digital audio. You will "
         "most likely not be able to record or play.",
         nullptr},
        {101, E_FAIL, nullptr, nullptr}},
       IDOK, "1", "0", "Digital audio extraction speed 0.9X."},
      {"verdicts the engine does not know",
       {{102, 0, "Ripping without error correction . . .", nullptr},
        {103, 7, "Ripping without error correction . . .", nullptr},
        {103, -1, "Ripping without error correction . . .", nullptr},
        {104, 7, "Ripping without error correction . . .", nullptr},
        {101, S_OK, nullptr, nullptr}},
       IDOK, "1", "", "", true},
  };
  Start();
  auto run = [&](const Case& c) {
    SCOPED_TRACE(c.name);
    // Each case starts without stored settings, or a value left by the one before could satisfy
    // its checks. The analogue mark is set after this so that it belongs to the new case.
    std::filesystem::remove(std::string(dir.path()) + "/Halvio.INI");
    if (c.analogBefore) host.SetPlayUsingAnalog(0, 1);
    RecordingRiptest dlg;
    const int r = Run(
        dlg,
        [&](RecordingRiptest& d) {
          // A failed ASSERT leaves only this callback, not the test, and Run's timer carries on.
          ASSERT_NE(d.m_audio, nullptr);
          d.m_testStarted = 1;  // as after Begin
          for (const Step& s : c.steps) {
            Send(d, s.event, s.value);
            // The last event can end the dialog, after which its texts are no longer checked.
            if (d.GetEndCode()) break;
            if (s.status) {
              EXPECT_EQ(d.GetDlgItemText(1229), s.status) << s.event;
            }
            if (s.position) {
              EXPECT_EQ(d.GetDlgItemText(1180), s.position);
            }
          }
        },
        [&](RecordingRiptest&) { return true; },
        [&](RecordingRiptest& d) {
          // Meant for the case that stays open. The others have an end code by now, and Run then
          // skips this callback.
          EXPECT_EQ(d.m_begin.GetWindowText(), "Close");
          EXPECT_TRUE(d.m_begin.IsWindowEnabled());
          if (std::string(c.name) == "fast and precise") Screenshot(d, "drive_test_done");
          QTest::mouseClick(d.m_begin.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        });
    // Pressing Close answers IDOK too, so a case marked 0 returns the same code as one that ends
    // by itself.
    EXPECT_EQ(r, c.result ? c.result : IDOK);
    EXPECT_EQ(Profile("Recording", "PlayUsingAnalog0"), c.analog);
    EXPECT_EQ(Profile("Recording", "UseSpliceAlgorithm0"), c.splice);
    // Only the speed line is kept, without the sentence shown below it. Where extraction is not
    // supported, the accuracy verdict is stored instead.
    EXPECT_EQ(Profile("General", "RippingResults"), c.ripping);
    if (c.result) {
      // The caller then shows the analogue-only notice with the result.
      const UINT beeps = MessageBeepCount();
      CRiptestError error("HALVIO TEST DRIVE", dlg.m_resultText);
      // The notice answers its button with IDCANCEL, not IDOK.
      EXPECT_EQ(testsupport::RunModal<CRiptestError>(error, [&](CRiptestError& e) {
        EXPECT_EQ(e.GetDlgItemText(1040), "HALVIO TEST DRIVE");
        EXPECT_EQ(e.GetDlgItemText(1229), dlg.m_resultText);
        EXPECT_EQ(MessageBeepCount(), beeps + 1);
        if (std::string(c.name) == "no digital audio") Screenshot(e, "drive_test_result");
        QTest::mouseClick(e.m_ok.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
      }, 20000), IDCANCEL);
    }
  };
  for (const Case& c : cases) run(c);
  // The speed is stored and shown with a point under a comma-decimal locale too.
  testsupport::CommaLocale german(dir.path());
  ASSERT_TRUE(german.Active()) << "the de_DE.UTF-8 locale could not be made";
  // The first case again, expecting "3.5X" on screen and in the settings where the locale would
  // write "3,5X".
  run(cases[0]);
}

TEST_F(RipTestDialog, ExactDriveRunsTheWholeTestAndLeavesTheEngineFree) {
  const std::string cue = MakeTestDisc(true);
  // The speed is a multiple of real time, so 400 is far above what recording and playing at once
  // needs.
  AddDrive(cue, Drive(400.0));
  Start();
  const HWND before = audio->Composer()->NotifyWindow();
  RecordingRiptest dlg;
  // Kept outside the callback because the dialog has no window any more once Run returns.
  HWND dialogWindow = nullptr;
  const int r = Run(
      dlg,
      [&](RecordingRiptest& d) {
        dialogWindow = d.m_hWnd;
        EXPECT_EQ(audio->Composer()->NotifyWindow(), d.m_hWnd);
        EXPECT_EQ(d.GetDlgItemText(1040), "HALVIO TEST DRIVE");
        ASSERT_FALSE(d.statuses.empty());
        EXPECT_EQ(d.statuses.front(), "Drive Ready...");
        EXPECT_TRUE(d.m_begin.IsWindowEnabled());
        Screenshot(d, "drive_test_waiting");
        QTest::mouseClick(d.m_begin.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        // The click is handled at once: the test counts as started and the button is disabled, so
        // a second press cannot start another one.
        EXPECT_EQ(d.m_testStarted, 1);
        EXPECT_FALSE(d.m_begin.IsWindowEnabled());
      },
      [&](RecordingRiptest& d) { return d.m_begin.GetWindowText() == "Close"; },
      [&](RecordingRiptest& d) { d.SendMessage(WM_COMMAND, IDOK); });
  EXPECT_EQ(r, IDOK);
  EXPECT_NE(before, dialogWindow);
  ASSERT_FALSE(dlg.statuses.empty());
  EXPECT_NE(std::find(dlg.statuses.begin(), dlg.statuses.end(), "Ripping without error correction . . ."),
            dlg.statuses.end());
  EXPECT_NE(std::find(dlg.statuses.begin(), dlg.statuses.end(), "This drive can perform digital audio extraction precisely."),
            dlg.statuses.end());
  // The measured speed can vary, so only the words before it and the verdict after it are
  // compared.
  EXPECT_EQ(dlg.statuses.back().rfind("Digital audio extraction speed ", 0), 0u) << dlg.statuses.back();
  EXPECT_NE(dlg.statuses.back().find("It appears to be fast enough to simultaneously record and play."), std::string::npos);
  EXPECT_EQ(Profile("Recording", "PlayUsingAnalog0"), "0");
  EXPECT_EQ(Profile("Recording", "UseSpliceAlgorithm0"), "0");
  // Gone: the engine no longer reports to the dialog, and the setup mutex is free again.
  EXPECT_EQ(audio->Composer()->NotifyWindow(), nullptr);
  platform::NamedMutex setup("HalvioSetup");
  EXPECT_TRUE(setup.TryLock()) << setup.Error();
}

TEST_F(RipTestDialog, WrongDiscIsNamedAndCancelAbortsTheWait) {
  // A disc without the marker file, which the dialog must tell apart from the install CD.
  const std::string cue = MakeTestDisc(false);
  AddDrive(cue, Drive(400.0));
  Start();
  RecordingRiptest dlg;
  const int r = Run(
      dlg,
      [&](RecordingRiptest& d) {
        ASSERT_FALSE(d.statuses.empty());
        EXPECT_EQ(d.statuses.front(), "Insert the Halvio\u2122 Install CD in your drive.");
        // Begin stays disabled while the right disc is missing, so Esc is the way out this test
        // takes.
        EXPECT_FALSE(d.m_begin.IsWindowEnabled());
      },
      [&](RecordingRiptest& d) { return d.GetDlgItemText(1229) == "Drive Ready - Wrong CD."; },
      [&](RecordingRiptest& d) {
        // Recognising the wrong disc must not have started the test.
        EXPECT_EQ(d.m_testStarted, 0);
        QTest::keyClick(KeyTarget(d), Qt::Key_Escape);
      });
  EXPECT_EQ(r, IDCANCEL);
  EXPECT_EQ(audio->Composer()->NotifyWindow(), nullptr);
}

TEST_F(RipTestDialog, DiscInsertedWhileWaitingStartsTheTestByItself) {
  const std::string cue = MakeTestDisc(true);
  // The drive starts out empty; the disc goes in only once the dialog is showing and waiting.
  auto drive = AddDrive("", Drive(400.0));
  Start();
  RecordingRiptest dlg;
  const int r = Run(
      dlg,
      [&](RecordingRiptest& d) {
        ASSERT_FALSE(d.statuses.empty());
        EXPECT_EQ(d.statuses.front(), "Insert the Halvio\u2122 Install CD in your drive.");
        std::string error;
        ASSERT_TRUE(drive->InsertDisc(cue, &error)) << error;
      },
      [&](RecordingRiptest& d) { return d.m_begin.GetWindowText() == "Close"; },
      [&](RecordingRiptest& d) { d.SendMessage(WM_COMMAND, IDOK); });
  EXPECT_EQ(r, IDOK);
  // Nobody pressed Begin here, so the dialog must have started the test when the disc arrived.
  EXPECT_EQ(dlg.m_testStarted, 1);
  ASSERT_FALSE(dlg.statuses.empty());
  // This text may be replaced before a timer tick could see it. It is found because the dialog
  // records its text after every event.
  EXPECT_NE(std::find(dlg.statuses.begin(), dlg.statuses.end(), "Testing read.\nRipping Track . . ."), dlg.statuses.end());
  EXPECT_EQ(Profile("Recording", "UseSpliceAlgorithm0"), "0");
}

// Whole runs on drives that need error correction or are too slow, timed on the drive's clock:
// the verdicts, their texts and the drive's settings; a drive marked for analogue play closes
// the dialog by itself at the end of the test.
namespace {
// One drive and everything its test should leave behind. The speed is a multiple of real time, and
// a jitter of 0 means the first pass already reads exactly, so no pass with error correction is
// expected.
struct DriveCase {
  const char* name;
  double speed;
  int jitter;
  const char* accuracy;  // the accuracy verdict's text
  const char* last;      // the end of the last result text
  const char* analog;
  const char* splice;
  const char* ripping;  // General/RippingResults, or the start of it
  // Goes together with analog "1": a drive set to analogue play does not wait for Close.
  bool closesByItself;
};
// Named by the case alone: the default printer shows the object's bytes, addresses included.
void PrintTo(const DriveCase& c, std::ostream* os) { *os << c.name; }

// Inherits SetUp and Run unchanged, so each parameter gets a fresh engine, settings file and
// dialog.
class DriveVerdicts : public RipTestDialog, public ::testing::WithParamInterface<DriveCase> {};
}  // namespace

TEST_P(DriveVerdicts, TextsAndDriveSettings) {
  const DriveCase& c = GetParam();
  platform::VirtualDriveDescription d = Drive(c.speed);
  d.jitterSamples = c.jitter;
  d.jitterEvery = 3;
  AddDrive(MakeTestDisc(true), d);
  Start();
  RecordingRiptest dlg;
  const int r = Run(
      dlg, [&](RecordingRiptest& dl) { QTest::mouseClick(dl.m_begin.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5)); },
      [&](RecordingRiptest& dl) { return dl.m_begin.GetWindowText() == "Close"; },
      [&](RecordingRiptest& dl) {
        // Reached only if the dialog is still open with its Close button, which for a drive that
        // ends the dialog itself is already the failure.
        EXPECT_FALSE(c.closesByItself) << "a drive for analogue play ends the dialog at once";
        dl.SendMessage(WM_COMMAND, IDOK);
      });
  EXPECT_EQ(r, IDOK);
  ASSERT_FALSE(dlg.statuses.empty());
  const auto shown = [&](const char* text) { return std::find(dlg.statuses.begin(), dlg.statuses.end(), text) != dlg.statuses.end(); };
  // The pass with error correction must appear for a jittery drive and must be absent for an exact
  // one.
  EXPECT_EQ(shown("Ripping with error correction . . ."), c.jitter > 0);
  EXPECT_TRUE(shown(c.accuracy));
  const std::string& last = dlg.statuses.back();
  const std::size_t n = std::strlen(c.last);
  // Compares the end of the text. The length is checked first because the subtraction is unsigned
  // and would wrap around for a text shorter than the expected ending.
  EXPECT_TRUE(last.size() >= n && last.compare(last.size() - n, n, c.last) == 0) << last;
  EXPECT_EQ(Profile("Recording", "PlayUsingAnalog0"), c.analog);
  EXPECT_EQ(Profile("Recording", "UseSpliceAlgorithm0"), c.splice);
  // A match at position 0 means the stored text starts with the expected one. The jittery drive
  // lists no figure because its measured speed is not fixed.
  EXPECT_EQ(Profile("General", "RippingResults").rfind(c.ripping, 0), 0u) << Profile("General", "RippingResults");
}

// Jitter alone switches on the splice setting but keeps digital play. At 2.0 the drive reads audio
// but is too slow to record and play at once, and at 0.8 it is below real time; both end with
// analogue play. The names become part of the test names, so they must be unique and hold only
// letters and digits, hence "Speed08x" for 0.8.
INSTANTIATE_TEST_SUITE_P(
    RipTestDialog, DriveVerdicts,
    ::testing::Values(
        DriveCase{"Jittery", 400.0, 8, "This drive needs error correction for digital audio extraction.",
                  "The CDROM drive supports digital audio. It appears to be fast enough to simultaneously record and play.",
                  "0", "1", "Digital audio extraction speed ", false},
        DriveCase{"Speed2x", 2.0, 0, "This drive can perform digital audio extraction precisely.",
                  "Digital audio extraction speed 2.0X.\nThe CDROM drive supports digital audio. However, it does not appear "
                  "fast enough to simultaneously record and play.",
                  "1", "0", "Digital audio extraction speed 2.0X.", true},
        DriveCase{"Speed08x", 0.8, 0, "This drive can perform digital audio extraction precisely.",
                  "Digital audio extraction speed 0.8X.\nIt appears that the CDROM drive does not support digital audio. You "
                  "will most likely not be able to record or play.",
                  "1", "0", "Digital audio extraction speed 0.8X.", true}),
    [](const ::testing::TestParamInfo<DriveCase>& info) { return std::string(info.param.name); });
