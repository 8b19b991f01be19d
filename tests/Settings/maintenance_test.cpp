// The station scan, the search for the radio, the streaming engine's detection, the tag
// rewrite, the new-files intake and the uninstall.
#include <QTest>
#include <fstream>

#include "Halvio/Settings/MaintenanceDialogs.h"
#include "Halvio/Dialogs/DeleteDialogs.h"
#include "Halvio/Stations/StationData.h"
#include "InstallRecord.h"
#include "SettingsFixture.h"
#include "platform/shell/Autostart.h"
#include "tests/Dialogs/Fixture.h"
#include "tests/MP3ParseLib/MediaFixtures.h"
#include "tests/support/ModalRun.h"

namespace fs = std::filesystem;
using namespace settings_test;

namespace {

// The frequency is in kHz for both bands, so 1010 is an AM station and 98500 is 98.5 FM. text6
// carries the ZIP code, which the scan window's test overwrites to tell its stations apart.
CStationRecord Station(int kHz) {
  CStationRecord s;
  s.frequency = kHz;
  s.callSign = "K" + std::to_string(kHz);
  s.text6 = "12345";
  return s;
}

// The requests of a whole scan, radio on FM once asked, with ticks to spare.
std::vector<std::string> Scan(RecordingHost& host, std::vector<int> kHz, bool presets) {
  // The table test calls this once for each case on the same host, so requests left from the case
  // before would show up in this one.
  host.posted.clear();
  // Any source but 1 means the radio is not on FM yet. The loop below plays the radio's part and
  // reports 1 after a tick whose last request was the switch.
  host.source = 2;
  std::vector<CStationRecord> stations;
  for (int f : kHz) stations.push_back(Station(f));
  RadioScanController scan(stations, presets);
  // The bound turns a scan that never finishes into a failed check below instead of a test that
  // hangs.
  for (int tick = 0; tick < 500 && scan.Tick(); ++tick)
    if (!host.posted.empty() && host.posted.back().find("VM_SetSourceType") != std::string::npos) host.source = 1;
  EXPECT_TRUE(scan.Complete());
  EXPECT_EQ(scan.Text(), "Scanning complete");
  std::vector<std::string> out;
  for (const std::string& p : host.posted) {
    if (p.find("VM_SetTunerFreqType") != std::string::npos) {
      // "frequency=" is ten characters long, so the number starts at eq + 10 and runs to the next
      // space, comma or bracket: "frequency=1010," becomes "tune 1010".
      const auto eq = p.find("frequency=");
      out.push_back("tune " + p.substr(eq + 10, p.find_first_of(" ,)", eq + 10) - eq - 10));
    } else if (p.find("VM_SetSourceType") != std::string::npos) {
      out.push_back("FM");
    } else {
      // Whatever is neither a tune nor a source request is kept as the host recorded it, which is
      // how "program AM presets" reaches the expected lists.
      out.push_back(p);
    }
  }
  // Repeated source requests while the radio switches count once.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  // Only neighbouring repeats were dropped, so a request that came back later, after a different
  // one, would still show up and fail the comparison.
  return out;
}

class Maintenance : public SettingsTest {};

// The stations are given out of band order on purpose: 1010, 98500, 1500 must come out as 1010,
// 1500, then the switch, then 98500. With AM stations alone there is no switch, yet both bands'
// presets are programmed, and an empty list completes without any request.
TEST_F(Maintenance, ScanTunesAmBeforeFmAndProgramsAmPresetsAfterTheLastAmStation) {
  struct Case {
    std::vector<int> kHz;
    bool presets;
    std::vector<std::string> requests;
  } cases[] = {
      {{1010, 98500, 1500}, false, {"tune 1010", "tune 1500", "FM", "tune 98500"}},
      {{1010, 98500, 1500}, true, {"tune 1010", "tune 1500", "program AM presets", "FM", "tune 98500", "program FM presets"}},
      {{1010, 1500}, true, {"tune 1010", "tune 1500", "program AM presets", "program FM presets"}},
      {{98500, 101100}, false, {"FM", "tune 98500", "tune 101100"}},
      {{}, false, {}},
  };
  // The failure message runs the station count and the presets flag together: "31" is the case
  // with three stations and presets.
  for (const Case& c : cases) EXPECT_EQ(Scan(host, c.kHz, c.presets), c.requests) << c.kHz.size() << c.presets;
}

// The host's source stays at 2 for the whole test, as if the radio never made the switch. The scan
// must then keep asking, tune nothing and not count itself complete.
TEST_F(Maintenance, ScanWaitsForTheRadioToReportFm) {
  RadioScanController scan({Station(98500)}, false);
  host.source = 2;
  int asks = 0;
  for (int tick = 0; tick < 40; ++tick) {
    // Cleared before each tick, so that a request is counted once, for the tick that posted it.
    host.posted.clear();
    scan.Tick();
    for (const auto& p : host.posted) asks += p.find("VM_SetSourceType") != std::string::npos;
    for (const auto& p : host.posted) EXPECT_EQ(p.find("VM_SetTunerFreqType"), std::string::npos);
  }
  // The bound leaves room for some of the 40 ticks to pass without a request.
  EXPECT_GE(asks, 30);  // every tick until the radio reports FM
  EXPECT_FALSE(scan.Complete());
}

TEST_F(Maintenance, RadioScanWindowRunsOverTheCurrentZipStations) {
  CRecordTable<CStationRecord> presets("PresetZIPTable");
  // Two stations belong to the current ZIP code and one to another, and the FM station stands
  // before the AM one, so both the filter and the order are put to the test.
  for (auto [zip, kHz] : {std::pair{"12345", 98500}, {"54321", 1200}, {"12345", 1010}}) {
    auto* s = new CStationRecord(Station(kHz));
    s->text6 = zip;
    presets.AddRecord(s, 0);
  }
  // The host only points at this local table. It is declared before the scan window and so
  // outlives it.
  host.presetTable = &presets;
  app_->WriteProfileString("Locations", "CurrentZIP", "12345");
  // The source is FM from the start because nothing in this test answers a request to switch, as
  // the helper Scan does.
  host.source = 1;
  CRadioScan scan(FALSE, nullptr);
  const int end = RunModal<CRadioScan>(scan, [&](CRadioScan& s) {
    dialogs_test::Screenshot(s, "radio_scan");
    // Timer messages are sent by hand, so the scan advances without waiting for real time. The
    // loop stops at completion or after 200 ticks.
    for (int i = 0; i < 200 && !s.m_scan->Complete(); ++i) s.SendMessage(WM_TIMER, 17185);
    EXPECT_EQ(s.GetDlgItem(1364)->GetWindowText(), "Scanning complete");
    EXPECT_EQ(s.m_button.GetWindowText(), "Close");
    s.SendMessage(WM_COMMAND, IDOK);
  });
  EXPECT_EQ(end, IDOK);
  std::vector<std::string> tuned;
  for (const auto& p : host.posted)
    if (p.find("VM_SetTunerFreqType") != std::string::npos) tuned.push_back(p);
  // The count of two shows that 1200, the other ZIP code's station, was left out. It has to be an
  // ASSERT because the next lines index the vector.
  ASSERT_EQ(tuned.size(), 2u);
  EXPECT_NE(tuned[0].find("1010"), std::string::npos);
  EXPECT_NE(tuned[1].find("98500"), std::string::npos);
}

TEST_F(Maintenance, LookingForTheRadioNeverAnnouncesAFailedSend) {
  // No monitor answers: every send fails, and the dialog keeps looking.
  CLookForHalvio look(nullptr);
  const int end = RunModal<CLookForHalvio>(look, [&](CLookForHalvio& l) {
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(l.Poll());
    EXPECT_EQ(l.GetDlgItem(3288)->GetWindowText(), "Looking for Halvio\u2122...");
    EXPECT_EQ(l.m_button.GetWindowText(), "Cancel");
    dialogs_test::Screenshot(l, "look_for_halvio_looking");
    // IDOK ends the dialog with IDOK although no radio was found, so the end code does not tell
    // the outcome; m_connected does.
    l.SendMessage(WM_COMMAND, IDOK);
  });
  EXPECT_EQ(end, IDOK);
  EXPECT_EQ(app_->m_connected, 0);
  ASSERT_FALSE(host.posted.empty());
  EXPECT_NE(host.posted.front().find("VM_LookForHalvioType"), std::string::npos);
}

TEST_F(Maintenance, UninstallRemovesTheAutostartEntryAndEndsWithClose) {
  // The qualified call runs the base class's own version, whatever the recording host overrides,
  // so that a real autostart entry exists for the dialog to remove.
  host.SettingsHost::SetStartWithSystem(true);
  ASSERT_TRUE(fs::exists(platform::AutostartPath("Halvio")));
  // An installation, if one that recorded nothing of its own.
  ASSERT_TRUE(InstallRecord().Save(prog.string()));
  CUninstallDlg dlg(nullptr);
  const int end = RunModal<CUninstallDlg>(dlg, [&](CUninstallDlg& u) {
    dialogs_test::Screenshot(u, "uninstall_before");
    u.SendMessage(WM_COMMAND, IDOK);
    // The steps are called directly instead of waiting for the dialog to take them. After OK,
    // seven of them bring the state to 8, where every mark is set and Close is the only button
    // left.
    for (int i = 0; i < 7; ++i) u.Step();
    EXPECT_EQ(u.m_state, 8);
    for (auto& mark : u.m_marks) EXPECT_EQ(mark.GetWindowText(), "\u2714");
    EXPECT_TRUE(u.m_close.IsWindowVisible());
    EXPECT_FALSE(u.m_ok.IsWindowVisible());
    EXPECT_FALSE(u.m_cancel.IsWindowVisible());
    dialogs_test::Screenshot(u, "uninstall_after");
    u.SendMessage(WM_COMMAND, 3);
  });
  EXPECT_EQ(end, IDOK);
  EXPECT_FALSE(fs::exists(platform::AutostartPath("Halvio")));
  ASSERT_FALSE(host.posted.empty());
  // The shutdown request has to be the first thing posted to the monitor.
  EXPECT_NE(host.posted.front().find("VM_ShutDownType"), std::string::npos);
}

// Where no installation left its record, the folder and entries may be anyone's: the dialog
// says that it removed nothing, the monitor keeps running and Close ends it as a cancel.
TEST_F(Maintenance, UninstallWithoutAnInstallationRecordRemovesNothing) {
  // The entry is real but no installation record is saved, so it must still be there at the end.
  host.SettingsHost::SetStartWithSystem(true);
  const std::string profile = ReadFile(prog / "Halvio.INI");
  CUninstallDlg dlg(nullptr);
  const int end = RunModal<CUninstallDlg>(dlg, [&](CUninstallDlg& u) {
    u.SendMessage(WM_COMMAND, IDOK);
    // The same seven steps as in a real removal, here to show that they change nothing after the
    // refusal.
    for (int i = 0; i < 7; ++i) u.Step();
    EXPECT_EQ(u.GetDlgItem(3314)->GetWindowText(),
              "Nothing was removed: no installation of Halvio\u2122 was found in\n" + app_->m_programFolder);
    EXPECT_EQ(u.GetDlgItem(3307)->GetWindowText(), "");
    for (auto& mark : u.m_marks) {
      EXPECT_FALSE(mark.IsWindowVisible());
      EXPECT_EQ(mark.GetWindowText(), "");
    }
    EXPECT_TRUE(u.m_close.IsWindowVisible());
    EXPECT_FALSE(u.m_ok.IsWindowVisible());
    EXPECT_FALSE(u.m_cancel.IsWindowVisible());
    dialogs_test::Screenshot(u, "uninstall_nothing_to_remove");
    // Enter goes to Close, the one button left.
    QWidget* focus = u.GetWidget()->window()->focusWidget();
    // The key goes to the widget that holds the focus, as a real key press would, and to the
    // dialog itself only if none does.
    QTest::keyClick(focus ? focus : u.GetWidget(), Qt::Key_Return);
    // If Enter did not work, the failure is recorded and the dialog closed by command, since
    // otherwise its modal loop would go on.
    if (!u.GetEndCode()) {
      ADD_FAILURE() << "Enter did not close the dialog";
      u.SendMessage(WM_COMMAND, 3);
    }
  });
  // The same Close command gives IDOK after a removal and IDCANCEL here, so a caller can tell the
  // two apart.
  EXPECT_EQ(end, IDCANCEL);
  EXPECT_TRUE(fs::exists(platform::AutostartPath("Halvio")));
  EXPECT_EQ(ReadFile(prog / "Halvio.INI"), profile);
  EXPECT_TRUE(host.posted.empty());
}

TEST_F(Maintenance, UninstallCancelledBeforeStartingChangesNothing) {
  host.SettingsHost::SetStartWithSystem(true);
  CUninstallDlg dlg(nullptr);
  // Cancel comes before OK has started anything, so not even the monitor's shutdown may have been
  // posted.
  EXPECT_EQ(RunModal<CUninstallDlg>(dlg, [](CUninstallDlg& u) { u.SendMessage(WM_COMMAND, IDCANCEL); }), IDCANCEL);
  EXPECT_TRUE(fs::exists(platform::AutostartPath("Halvio")));
  EXPECT_TRUE(host.posted.empty());
}

}  // namespace

namespace {

// Runs the tag rewrite dialog over tracks marked as pending, with files in a music folder of the
// test's own. File permissions decide whether a question comes up: 0644 is written silently, 0444
// asks first.
class TagUpdate : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    music = dir_ / "music";
    fs::create_directories(music);
    app_->LoadLibrary();
  }
  // Runs the update, answering each warning with the next answer; returns the end code.
  int RunUpdate(std::vector<int> answers, bool escape = false) {
    warnings = 0;
    // The timers below are bound to this object. When the function returns it is destroyed, and a
    // timer still pending is dropped instead of calling a lambda whose locals are gone.
    QObject guard;
    std::function<void()> answer = [&] {
      // A question that already has its end code may still be found on screen. Without this check
      // it would use up the answer meant for the next one.
      if (auto* ask = FindShown<CAskForDelete>(); ask && !ask->GetEndCode()) {
        if (++warnings == 1) dialogs_test::Screenshot(*ask, "file_update_warning");
        // Once the answers run out, each further question is declined, so an unexpected one cannot
        // block the run. It still shows in the warnings count.
        const int a = answers.empty() ? IDCANCEL : answers.front();
        if (!answers.empty()) answers.erase(answers.begin());
        ask->EndDialog(a);
      }
      // Rearms itself, because the questions appear while the dialog's own modal loop is running
      // and their number is not known beforehand.
      QTimer::singleShot(10, &guard, answer);
    };
    QTimer::singleShot(10, &guard, answer);
    CFileUpdate dlg(nullptr);
    return RunModal<CFileUpdate>(dlg, [&](CFileUpdate& u) {
      dialogs_test::Screenshot(u, "file_update_running");
      // Cancels as soon as the dialog is up, while the rewrite may already be on its first file.
      if (escape) u.SendMessage(WM_COMMAND, IDCANCEL);
      skippedText = u.GetDlgItem(1219)->GetWindowText();
      QObject watch;
      std::function<void()> keep = [&] {
        skippedText = u.m_hWnd ? u.GetDlgItem(1219)->GetWindowText() : skippedText;
        QTimer::singleShot(5, &watch, keep);
      };
      keep();
    });
  }
  fs::path music;
  int warnings = 0;
  std::string skippedText;
};

TEST_F(TagUpdate, ProtectedFilesAreWrittenOnlyWhenTheUserSaysSo) {
  const fs::path a = MakeMp3(music, "a", 1, "Old A"), b = MakeMp3(music, "b", 1, "Old B"), c = MakeMp3(music, "c", 1, "Old C");
  PendingTrack(a, "New A", 0644);
  PendingTrack(b, "New B", 0444);
  PendingTrack(c, "New C", 0444);
  // Yes to All on the first protected file: the second is written without a question.
  EXPECT_EQ(RunUpdate({kDeleteAll}), IDOK);
  EXPECT_EQ(warnings, 1);
  for (auto [file, title] : {std::pair{a, "New A"}, {b, "New B"}, {c, "New C"}}) EXPECT_EQ(TagTitle(file), title);
  // Writing a protected file must not leave it writable: its mode is 0444 again afterwards.
  EXPECT_EQ(fs::status(b).permissions() & fs::perms::all, static_cast<fs::perms>(0444));
  EXPECT_EQ(fs::status(c).permissions() & fs::perms::all, static_cast<fs::perms>(0444));
  EXPECT_EQ(app_->m_musicTables.m_tagUpdatePending, 0);
}

// The update writes the record's fields and nothing else: an outside writer's version 4 tag
// keeps its version, picture, album artist, comment, private and user frames.
TEST_F(TagUpdate, Version4TagsKeepEveryOtherFrame) {
  if (!fixtures::HaveTagLibrary()) GTEST_SKIP() << "python3-mutagen is not installed";
  const fs::path a = MakeMp3(music, "a", 1, "");
  ASSERT_TRUE(fixtures::MakeOutsideTag(TAG_FRAMES, a.string(), 4, 3));
  // The copy is taken after the outside tag is made and before the update, as the reference for
  // the comparison.
  const fs::path before = dir_ / "before.mp3";
  fs::copy_file(a, before);
  CTrackRecord* t = PendingTrack(a, "New títle", 0644);
  EXPECT_EQ(RunUpdate({}), IDOK);
  EXPECT_EQ(t->tagUpdatePending, 0);
  std::string values;
  // The list names the frames that the update may change. Every other frame must be the same in
  // the copy and in the rewritten file.
  EXPECT_TRUE(fixtures::SameFramesBut(TAG_FRAMES, before.string(), a.string(),
                                      "TIT2,TALB,TOAL,TPE1,TOPE,TCOM,TCON,TRCK,TXXX:Sintor User Album,"
                                      "TXXX:Sintor CDDB Genre,TXXX:Sintor ID2,TXXX:Sintor Internet ID,TXXX:Sintor ISRC",
                                      values))
      << values;
  // Equality alone would also hold if both files lacked these frames, so their values are looked
  // for one by one. The title shows that the update did write.
  for (const char* want : {"\"TIT2\": \"New títle\"", "\"TPE2\": \"Album ärtist\"", "\"COMM:note:eng\": \"Cömment\"",
                           "\"TXXX:Other app\": \"kept ü\"", "\"APIC:Cover ü\": 264", "\"PRIV:example.org\": 4"})
    EXPECT_NE(values.find(want), std::string::npos) << want << " in " << values;
}

TEST_F(TagUpdate, DeclinedFilesAreCountedAndNotAskedAgain) {
  const fs::path b = MakeMp3(music, "b", 1, "Old B");
  CTrackRecord* t = PendingTrack(b, "New B", 0444);
  // IDCANCEL answers for this one file only; the update itself still runs to its end and returns
  // IDOK.
  EXPECT_EQ(RunUpdate({IDCANCEL}), IDOK);
  EXPECT_EQ(warnings, 1);
  EXPECT_EQ(TagTitle(b), "Old B");
  // Declining clears the mark although the old tag stays, so a later update has no reason to ask
  // about this track.
  EXPECT_EQ(t->tagUpdatePending, 0);
}

// A track whose file has gone has no tag left to write: it waits no longer, and with it the
// library, while the file beside it gets its tag.
TEST_F(TagUpdate, AVanishedFileLosesItsMark) {
  const fs::path a = MakeMp3(music, "a", 1, "Old A"), gone = MakeMp3(music, "gone", 1, "Old G");
  CTrackRecord* ta = PendingTrack(a, "New A", 0644);
  CTrackRecord* tg = PendingTrack(gone, "New G", 0644);
  // Removed only after the track was made, so the library still holds a pending track with a path
  // that leads nowhere.
  fs::remove(gone);
  EXPECT_EQ(RunUpdate({}), IDOK);
  EXPECT_EQ(warnings, 0);
  EXPECT_EQ(TagTitle(a), "New A");
  EXPECT_EQ(ta->tagUpdatePending, 0);
  EXPECT_EQ(tg->tagUpdatePending, 0);
  EXPECT_EQ(app_->m_musicTables.m_tagUpdatePending, 0);
  // The update must not bring the file back by writing a tag to its path.
  EXPECT_FALSE(fs::exists(gone));
}

TEST_F(TagUpdate, AFailedWriteKeepsTheLibraryWaiting) {
  const fs::path a = MakeMp3(music, "a", 1, "Old A");
  CTrackRecord* t = PendingTrack(a, "New A", 0644);
  // A track whose file is no MP3 cannot take a tag.
  const fs::path wav = music / "a.wav";
  ASSERT_EQ(std::system(("sox -q -n -r 44100 -c 2 -b 16 '" + wav.string() + "' synth 1 sine 440").c_str()), 0);
  // The track was marked while it pointed at a real MP3; only its path changes, so the update
  // meets a pending track that it cannot write.
  t->path = wav.string();
  // A failed write does not change the end code. Only the marks on the track and on the library
  // tell that work is left.
  EXPECT_EQ(RunUpdate({}), IDOK);
  EXPECT_EQ(t->tagUpdatePending, 1);
  EXPECT_EQ(app_->m_musicTables.m_tagUpdatePending, 1);
}

TEST_F(TagUpdate, EscapeStopsAfterAtMostOneMoreFile) {
  const fs::path a = MakeMp3(music, "a", 1, "Old A"), b = MakeMp3(music, "b", 1, "Old B");
  CTrackRecord* ta = PendingTrack(a, "New A", 0644);
  CTrackRecord* tb = PendingTrack(b, "New B", 0644);
  EXPECT_EQ(RunUpdate({}, true), IDCANCEL);
  // The cancel may arrive before or after the first file is written, so one or two tracks may
  // still be waiting, but not none.
  EXPECT_GE(ta->tagUpdatePending + tb->tagUpdatePending, 1);
  // This is a flag and not a count: it reads 1 whether one track or both still wait.
  EXPECT_EQ(app_->m_musicTables.m_tagUpdatePending, 1);
}

TEST_F(TagUpdate, NewFilesListsOnlyLongEnoughMusicAndImportsTheChosen) {
  const fs::path short15 = MakeMp3(music, "short", 15, "Short");
  const fs::path long25 = MakeMp3(music, "long", 25, "Long One");
  const fs::path untagged = MakeMp3(music, "untagged", 25, "");
  const fs::path junk = music / "junk.mp3";
  std::ofstream(junk) << "no music";
  strargv files;
  for (const fs::path& p : {short15, long25, untagged, junk}) files.add(p.c_str());
  CNewFilesDialog dlg(files, nullptr);
  const int end = RunModal<CNewFilesDialog>(dlg, [&](CNewFilesDialog& d) {
    // Of the four files the 15-second one is too short and the junk file holds no music, which
    // leaves two.
    ASSERT_EQ(d.m_table.GetCount(), 2);
    EXPECT_EQ(d.m_table.Get(0)->texts[0], "Long One");
    EXPECT_EQ(d.m_table.Get(0)->texts[4], "0:25");
    // Without a title in the tag, the list shows the file's name without its extension.
    EXPECT_EQ(d.m_table.Get(1)->texts[0], "untagged");
    // Both rows start out selected, so OK alone would import everything; the loop below has to
    // take one out.
    EXPECT_EQ(d.m_grid.GetSelectedCount(), 2);
    dialogs_test::Screenshot(d, "new_files");
    // Deselect the untagged one: only the other is imported.
    for (int row = 0; row < d.m_grid.RowCount(); ++row)
      if (auto* r = dynamic_cast<CNewFileRecord*>(d.m_grid.RowRecord(row)); r && r->texts[5] == untagged.string())
        d.m_grid.Row(row)->selected = 0;
    d.SendMessage(WM_COMMAND, IDOK);
  });
  EXPECT_EQ(end, IDOK);
  bool longIn = false, untaggedIn = false;
  for (int i = 0; i < app_->m_musicTables.m_trackTable.GetCount(); ++i) {
    longIn |= app_->m_musicTables.m_trackTable.Get(i)->path == long25.string();
    untaggedIn |= app_->m_musicTables.m_trackTable.Get(i)->path == untagged.string();
  }
  EXPECT_TRUE(longIn);
  EXPECT_FALSE(untaggedIn);

  // With nothing that qualifies the dialog ends at once.
  strargv none;
  none.add(short15.c_str());
  CNewFilesDialog empty(none, nullptr);
  // The 15-second file is the only candidate, so the list stays empty and the dialog returns
  // IDCANCEL without anyone pressing a button.
  EXPECT_EQ(testsupport::DoModalBounded(empty), IDCANCEL);
}

}  // namespace
