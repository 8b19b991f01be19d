// The export dialog and the copier run on real music files; outside tools check the results.
#include <sys/mount.h>

#include <fstream>

#include "Fixture.h"
#include "Halvio/Dialogs/ExportDialogs.h"
#include "Halvio/Dialogs/MessageBox.h"
#include "Halvio/Dialogs/DialogKit.h"
#include "Halvio/Library/LibraryHost.h"
#include "LibraryFiles.h"
#include "tests/support/Files.h"
#include "tests/support/ModalRun.h"

using namespace dialogs_test;
using dialogs::Format;
namespace fs = std::filesystem;

namespace {

class ExportDialogsTest : public DialogFixture {
 protected:
  // The Music folder is not created here; MakeWav and MakeMp3 create the folders of the files they
  // write.
  void SetUp() override {
    DialogFixture::SetUp();
    music = root + "/Music";
    library = std::make_unique<TestLibrary>(root);
  }
  CVelkMusicTables& Lib() { return *library->lib; }
  // The id itself travels in the pointer slot of the list. It points to no object and must not be
  // dereferenced.
  dualargv List(CPlaylistRecord* p) {
    dualargv list;
    list.add(p->name.c_str(), reinterpret_cast<void*>(static_cast<std::uintptr_t>(p->id)));
    return list;
  }
  // Every file below the folder, relative, sorted.
  static std::vector<std::string> Files(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    // A folder that does not exist gives an empty list, because the error code stops the loop
    // before it starts. Folders themselves are left out, so a test that cares about an empty one
    // left behind has to check for it separately. The path must come without a slash at its end,
    // since one character more than its length is cut off.
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
      if (it->is_regular_file()) out.push_back(it->path().string().substr(folder.size() + 1));
    std::sort(out.begin(), out.end());
    return out;
  }
  // Answers the next message box with Enter, keeping its text.
  void AnswerMessageBox(QObject& guard, std::string* text, const std::function<void()>& before = {}) {
    // A message box runs an event loop of its own and holds up the caller, so the answer has to
    // come from a timer set before the box opens. While no box is visible the function sets itself
    // again after 10 ms. Qt drops the pending call once guard is destroyed, which ends the search
    // if no box ever came.
    QTimer::singleShot(10, &guard, [this, &guard, text, before] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        // Other top-level windows, such as the dialog behind the box, fail the cast and are passed
        // over.
        auto* box = dynamic_cast<CMessageBoxDlg*>(CWnd::FromWidget(w));
        if (box && box->IsWindowVisible()) {
          *text = box->m_text;
          // Runs while the box is still up, so the caller can check the window behind it in that
          // state.
          if (before) before();
          // The command is sent straight to the box, so the answer does not depend on keyboard
          // focus.
          box->SendMessage(WM_COMMAND, IDOK);
          return;
        }
      }
      AnswerMessageBox(guard, text, before);
    });
  }

  std::string music;
  std::unique_ptr<TestLibrary> library;
};

}  // namespace

TEST_F(ExportDialogsTest, CopiesConvertsAndOutsideToolsAgree) {
  CTrackRecord* mp3 = library->AddTrack("One", TestLibrary::MakeMp3(music + "/A/Album/01 One.mp3", 2.0), "Album",
                                        music + "/A/Album", "A");
  CTrackRecord* wav = library->AddTrack("Two", TestLibrary::MakeWav(music + "/A/Album/02 Two.wav", 2.0), "Album",
                                        music + "/A/Album", "A");
  library->Link();
  CPlaylistRecord* p = library->Playlist("Mix");
  // Kind 4 goes with an album record and brings in both of its tracks, which is why two files are
  // handled below. Kind 1, used in other tests, goes with a single track.
  Lib().AddToPlaylist(p, 4, Lib().m_albumTable.Find(mp3->album));
  const dualargv list = List(p);
  struct Case {
    int format;
    const char* quality;
    const char* mode;
    std::vector<std::string> files;
  };
  // Keeping the format and exporting to MP3 both retain the album's folder, while the WAV export
  // puts its files side by side in the export folder. The last two cases differ in the recording
  // settings alone.
  const Case cases[] = {
      {kExportKeep, "192 kbps", "Fixed MP3", {"Album/01 One.mp3", "Album/02 Two.wav"}},
      {kExportWav, "192 kbps", "Fixed MP3", {"01 One.wav", "02 Two.wav"}},
      {kExportMp3, "192 kbps", "Fixed MP3", {"Album/01 One.mp3", "Album/02 Two.mp3"}},
      {kExportMp3, "160 kbps", "Variable MP3", {"Album/01 One.mp3", "Album/02 Two.mp3"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // The copier is given no quality as an argument; it takes it from these settings, so they are
    // written before it is made.
    host.WriteProfileString("Recording", "RipRecordQuality", c.quality);
    host.WriteProfileString("Recording", "RipRecordFormat", c.mode);
    // A new folder per case keeps the files of the case before from raising the question about
    // files already there.
    const std::string folder = "Export" + std::to_string(n++);
    CBuildImage copier(c.format, folder, &list);
    bool shot = false;
    QObject guard;
    QTimer shots;
    // DoModalBounded does not return until the copier ends, so the look at the running window
    // comes from a timer inside its event loop. Whether a picture was taken is not checked,
    // because a quick copy may be over between two ticks.
    QObject::connect(&shots, &QTimer::timeout, &guard, [&] {
      if (!shot && copier.m_hWnd && copier.IsWindowVisible() && copier.m_thread.isRunning()) {
        shot = true;
        EXPECT_EQ(copier.GetWindowText(), "Export Progress");
        if (c.format == kExportMp3) Screenshot(copier, "export_copier_running");
      }
    });
    shots.start(5);
    EXPECT_EQ(testsupport::DoModalBounded(copier), IDOK);
    EXPECT_EQ(copier.m_handled, 2);
    EXPECT_EQ(copier.m_failed, 0);
    const std::string out = music + "/" + folder;
    // The resolved folder, not the text typed.
    EXPECT_EQ(host.GetLastExportFolder(), out);
    // Music files and their folders, nothing else.
    EXPECT_EQ(Files(out), c.files);
    for (const std::string& f : c.files) {
      const std::string path = out + "/" + f;
      if (f.ends_with(".wav")) {
        // The format of an audio CD is expected of both files, the one converted from MP3 as well
        // as the one that was WAV already.
        EXPECT_EQ(Output("soxi -r '" + path + "'"), "44100\n") << f;
        EXPECT_EQ(Output("soxi -b '" + path + "'"), "16\n") << f;
        EXPECT_EQ(Output("soxi -c '" + path + "'"), "2\n") << f;
      } else {
        // mpg123 writes its report to standard error, so that is joined to the output read here.
        const std::string info = Output("mpg123 -t -v '" + path + "' 2>&1");
        EXPECT_NE(info.find("L III"), std::string::npos) << info;
        // A second run decodes the file to its end and judges by the exit status, which the text
        // of the report does not show.
        EXPECT_TRUE(Shell("mpg123 -q -w /dev/null '" + path + "'")) << f;
      }
    }
    if (c.format == kExportKeep) {
      EXPECT_TRUE(Shell("cmp '" + mp3->path + "' '" + out + "/Album/01 One.mp3'"));
      EXPECT_TRUE(Shell("cmp '" + wav->path + "' '" + out + "/Album/02 Two.wav'"));
    }
    if (c.format == kExportMp3) {
      // The bit rate of the setting; the MP3 source is copied as it is.
      EXPECT_TRUE(Shell("cmp '" + mp3->path + "' '" + out + "/Album/01 One.mp3'"));
      const std::string info = Output("mpg123 -t -v '" + out + "/Album/02 Two.mp3' 2>&1");
      // The source made by lame has 128 kbps, so cbr192 can come just from the setting. For the
      // variable mode the kind alone is checked, not the 160.
      const char* want = std::string(c.mode) == "Fixed MP3" ? "cbr192" : "L III vbr";
      EXPECT_NE(info.find(want), std::string::npos) << info;
    }
  }
}

TEST_F(ExportDialogsTest, CancelDuringAConversionLeavesNoFileOfTheCopiers) {
  CTrackRecord* first = library->AddTrack("Short", TestLibrary::MakeWav(music + "/B/01 Short.wav", 0.5), "B", music + "/B", "B");
  // Two minutes of sound keep the conversion busy long enough for the click to fall into it, while
  // the half second before it is soon done.
  library->AddTrack("Long", TestLibrary::MakeWav(music + "/B/02 Long.wav", 120.0), "B", music + "/B", "B");
  library->Link();
  CPlaylistRecord* p = library->Playlist("Long");
  Lib().AddToPlaylist(p, 4, Lib().m_albumTable.Find(first->album));
  const std::string out = music + "/Out";
  fs::create_directories(out);
  // A file of the user's in the export folder, which the clearing up after Cancel must leave
  // alone.
  std::ofstream(out + "/notes.txt") << "mine";
  const dualargv list = List(p);
  CBuildImage copier(kExportMp3, out, &list);
  QObject guard;
  QTimer poll;
  bool cancelled = false;
  QObject::connect(&poll, &QTimer::timeout, &guard, [&] {
    // Waits for the moment when the first file is finished and the thread is still at work on the
    // second, so both a complete and a partial file are there to be removed.
    if (cancelled || !copier.m_hWnd || copier.m_handled < 1 || !copier.m_thread.isRunning()) return;
    cancelled = true;
    EXPECT_TRUE(fs::exists(out + "/B/01 Short.mp3"));
    QTest::mouseClick(copier.m_button.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // The window does not close at once: the button shows that the copier is waiting for its
    // thread and takes no second click.
    EXPECT_EQ(copier.m_button.GetWindowText(), "Wait...");
    EXPECT_FALSE(copier.m_button.IsWindowEnabled());
  });
  poll.start(5);
  EXPECT_EQ(testsupport::DoModalBounded(copier), IDCANCEL);
  // Without this check a poll that did not meet its moment would leave the click untested.
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(Files(out), std::vector<std::string>{"notes.txt"});
  // Files passes over folders, so the folder the copier made for the album needs a check of its
  // own.
  EXPECT_FALSE(fs::exists(out + "/B"));
}

TEST_F(ExportDialogsTest, FailuresAreCountedAndToldAndMissingFilesPassedOver) {
  CTrackRecord* good = library->AddTrack("Good", TestLibrary::MakeMp3(music + "/C/01 Good.mp3", 0.5), "C", music + "/C", "C");
  const std::string garbage = music + "/C/02 Garbage.mp3";
  std::ofstream(garbage) << std::string(5000, 'x');  // no conversion can be set up
  library->AddTrack("Garbage", garbage, "C", music + "/C", "C");
  // The record has no file behind it. Such a track is counted in the total but is neither handled
  // nor failed.
  library->AddTrack("Gone", music + "/C/03 Gone.mp3", "C", music + "/C", "C");
  library->AddTrack("Blocked", TestLibrary::MakeMp3(music + "/C/04 Blocked.mp3", 0.5), "C", music + "/C", "C");
  library->Link();
  CPlaylistRecord* p = library->Playlist("Bad");
  Lib().AddToPlaylist(p, 4, Lib().m_albumTable.Find(good->album));
  const std::string out = music + "/Out";
  fs::create_directories(out + "/04 Blocked.wav");  // a folder where the file would go
  const dualargv list = List(p);
  CBuildImage copier(kExportWav, out, &list);
  QObject guard;
  std::string told;
  // The box comes after the last file, when the copier already shows its result. Of 4 tracks, 3
  // were handled: one succeeded, while Garbage and Blocked failed; Gone is the one missing from
  // the 3.
  AnswerMessageBox(guard, &told, [&] {
    EXPECT_EQ(copier.m_button.GetWindowText(), "Done");
    EXPECT_EQ(copier.GetDlgItemText(1115), "Done 3 of 4 files (2 failed)");
    Screenshot(copier, "export_copier_done");
  });
  // Failed files do not change the end code; the message and m_failed are what tell of them.
  EXPECT_EQ(testsupport::DoModalBounded(copier), IDOK);
  EXPECT_EQ(told, " 2 of 4 files could not be exported.");
  EXPECT_EQ(copier.m_failed, 2);
  EXPECT_EQ(Files(out), (std::vector<std::string>{"01 Good.wav"}));
}

TEST_F(ExportDialogsTest, FullFileSystemFailsTheFileAndLeavesNothingPartial) {
  CTrackRecord* t = library->AddTrack("Big", TestLibrary::MakeWav(music + "/E/01 Big.wav", 3.0), "E", music + "/E", "E");
  library->Link();
  CPlaylistRecord* p = library->Playlist("Big");
  Lib().AddToPlaylist(p, 1, t);
  const std::string out = root + "/small";
  fs::create_directories(out);
  // Mounting needs rights that an ordinary user lacks, so the test is skipped there. Three seconds
  // of WAV take about 517 KB, four times what fits into 128k, so the copy is sure to run out of
  // room.
  if (::mount("tmpfs", out.c_str(), "tmpfs", 0, "size=128k") != 0) GTEST_SKIP() << "no small file system to fill here";
  const dualargv list = List(p);
  CBuildImage copier(kExportKeep, out, &list);
  QObject guard;
  std::string told;
  AnswerMessageBox(guard, &told);
  EXPECT_EQ(testsupport::DoModalBounded(copier), IDOK);
  EXPECT_EQ(told, " 1 of 1 files could not be exported.");
  std::vector<std::string> left;
  // Read before the unmount, after which the empty folder underneath would show and hide anything
  // left. This iterator also lists folders, which Files would pass over.
  for (auto& f : fs::directory_iterator(out)) left.push_back(f.path().filename().string());
  ::umount(out.c_str());
  // left[0] is evaluated just when the check fails, and then the list has an entry.
  EXPECT_TRUE(left.empty()) << left[0];
}

TEST_F(ExportDialogsTest, ExportDialogSummaryWarnings) {
  struct Case {
    int tracks, seconds, sizeKb;
    BOOL wav;
    const char* tail;
  };
  // The limits themselves are still allowed: 99 tracks, 4440 s, 665600 KB. Tracks and time matter
  // for WAV alone, the size for the other formats alone, as 665601 KB with WAV shows. When both
  // tracks and time are too large, as with 100 and 4441, the time warning is the one given.
  const Case cases[] = {
      {100, 600, 1000, TRUE, "\nToo many tracks for an audio CD."}, {99, 600, 1000, TRUE, ""},
      {10, 4440, 1000, TRUE, ""}, {100, 4441, 1000, TRUE, "\nTime too large for an audio CD."},
      {10, 600, 665600, FALSE, ""}, {10, 600, 665601, FALSE, "\nSize too large for recording a CD."},
      {10, 600, 665601, TRUE, ""},
  };
  for (const Case& c : cases) {
    CPlaylistRecord rec;
    // The percent sign and the quotes check that the name is taken as text and not as a format.
    rec.name = "100% \"Mix\"";
    rec.trackCount = c.tracks;
    rec.seconds = c.seconds;
    rec.size = c.sizeKb;
    CExportPlaylist dlg(rec);
    // The dialog is not opened: SummaryText works from the record and this field without a window.
    dlg.m_wavFormat = c.wav;
    EXPECT_EQ(dlg.SummaryText(), Format("Playlist: 100%% \"Mix\", %d tracks, %s, %.1fM", c.tracks,
                                        LibraryHost().FormatPlayTime(c.seconds).c_str(), c.sizeKb / 1024.0) +
                                     c.tail)
        << c.tracks << " " << c.seconds << " " << c.sizeKb;
  }
}

TEST_F(ExportDialogsTest, ExportDialogRefusesEmptyAndClashingFoldersThenExports) {
  CTrackRecord* t = library->AddTrack("One", TestLibrary::MakeMp3(music + "/F/Album/01 One.mp3", 0.5), "Album",
                                      music + "/F/Album", "F");
  library->Link();
  CPlaylistRecord* p = library->Playlist("Road Trip");
  Lib().AddToPlaylist(p, 1, t);
  p->size = 700000;  // over a CD: the summary warns
  CExportPlaylist dlg(*p);
  std::vector<std::string> told;
  const int r = RunModal<CExportPlaylist>(dlg, [&](CExportPlaylist& d) {
    EXPECT_EQ(d.GetWindowText(), "Export Playlist");
    EXPECT_EQ(d.GetDlgItemText(1099), music + "/Road Trip");
    EXPECT_NE(d.GetDlgItemText(3336).find("\nSize too large for recording a CD."), std::string::npos);
    Screenshot(d, "export_dialog_warning");
    // The WAV choice switches the summary.
    QTest::mouseClick(d.GetDlgItem(3362)->GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    EXPECT_TRUE(d.m_wavFormat);
    // As WAV the playlist is judged by tracks and time, so the warning about 700000 KB goes away.
    EXPECT_EQ(d.GetDlgItemText(3336).find("Size too large"), std::string::npos);
    QTest::mouseClick(d.GetDlgItem(1213)->GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    EXPECT_FALSE(d.m_wavFormat);

    QObject guard;
    std::string text;
    d.SetDlgItemText(1099, "");
    // Set before the command is sent, because SendMessage does not return until the box has been
    // answered.
    AnswerMessageBox(guard, &text);
    d.SendMessage(WM_COMMAND, IDOK);
    told.push_back(text);
    // After a refusal the dialog stays open for another try.
    EXPECT_TRUE(d.IsWindowVisible());

    // A track item goes into the folder itself: exporting into the track's own folder clashes.
    d.SetDlgItemText(1099, (music + "/F/Album/.").c_str());
    AnswerMessageBox(guard, &text);
    d.SendMessage(WM_COMMAND, IDOK);
    told.push_back(text);
    // The refused path is replaced by the folder proposed at the start.
    EXPECT_EQ(d.GetDlgItemText(1099), music + "/Road Trip");
    EXPECT_FALSE(d.m_isDone);

    // A relative path is taken from the Music folder and its dots are resolved: the export lands
    // in Music/Road, and no folder Trips is needed for it.
    d.SetDlgItemText(1099, "Trips/../Road");
    d.SendMessage(WM_COMMAND, IDOK);
    EXPECT_TRUE(d.m_isDone);
    // A finished export leaves the dialog open with this one button to close it, so the end code
    // is IDCANCEL even after success.
    EXPECT_EQ(d.m_cancel.GetWindowText(), "Done");
    EXPECT_FALSE(d.m_export.IsWindowEnabled());
    d.SendMessage(WM_COMMAND, IDCANCEL);
  });
  EXPECT_EQ(r, IDCANCEL);
  // Stops the test here if a message is missing, since both entries are read next.
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0], " The export folder name may not be empty");
  EXPECT_EQ(told[1], " The destination path '" + music +
                         "/F/Album/.' may not be the same as the source path of any exported file. Please choose a new "
                         "folder.");
  EXPECT_EQ(host.GetLastExportFolder(), music + "/Road");
  EXPECT_TRUE(fs::exists(music + "/Road/01 One.mp3"));
  EXPECT_TRUE(Shell("cmp '" + t->path + "' '" + music + "/Road/01 One.mp3'"));
}

namespace {

// Files there under the targets' names: one question before the first copy; each answer does
// what it says, Cancel writes nothing, and the files that were there stay byte for byte unless
// the answer was Replace. An identical copy is never a question and is left as it is.
TEST_F(ExportDialogsTest, FilesAlreadyThereAreAskedAboutOnceBeforeTheFirstCopy) {
  CTrackRecord* same = library->AddTrack("Same", TestLibrary::MakeMp3(music + "/D/01 Same.mp3", 0.5), "D", music + "/D", "D");
  library->AddTrack("Other", TestLibrary::MakeMp3(music + "/D/02 Other.mp3", 0.5), "D", music + "/D", "D");
  library->Link();
  CPlaylistRecord* p = library->Playlist("Again");
  Lib().AddToPlaylist(p, 4, Lib().m_albumTable.Find(same->album));
  const dualargv list = List(p);
  const std::string out = root + "/Again";
  // The plan is built just to learn the source and target paths, so that the test can put files
  // there before the copier runs.
  ExportPlan plan = BuildExportPlan(Lib(), list, out, kExportKeep, 128000, 0);
  ASSERT_EQ(plan.entries.size(), 2u);
  const fs::path identical = plan.entries[0].target, different = plan.entries[1].target;
  // For 02 Other.mp3 these names are .02 Other.mp3.part and 02 Other (2).mp3. The first is put
  // there as the user's own file, the second is where Keep both must place its copy.
  const fs::path part = different.parent_path() / ("." + different.filename().string() + ".part");
  const fs::path beside = different.parent_path() / (different.stem().string() + " (2)" + different.extension().string());
  const std::string otherBytes = testsupport::ReadFileBytes(plan.entries[1].source);
  struct Case {
    const char* name;
    int button;  // 3 Replace, IDOK Keep both, 4 Skip, IDCANCEL Cancel
    int result;
    std::string differentAfter;
    bool besideMade;
  } cases[] = {{"replace", 3, IDOK, otherBytes, false},
               {"keep both", IDOK, IDOK, "a different file", true},
               {"skip", 4, IDOK, "a different file", false},
               {"cancel", IDCANCEL, IDCANCEL, "a different file", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The answers change the folder, so each case starts again from the same three files.
    fs::remove_all(out);
    fs::create_directories(different.parent_path());
    fs::copy_file(plan.entries[0].source, identical);
    std::ofstream(different) << "a different file";
    std::ofstream(part) << "the user's part";
    // Copying the identical file again would leave the same bytes, so the time of the last write
    // is what shows that it was left alone.
    const auto identicalTime = fs::last_write_time(identical);
    CBuildImage copier(kExportKeep, out, &list);
    QObject guard;
    std::string asked;
    int questions = 0;
    // The lambda sets itself again by name, hence a std::function held by reference; it has to
    // live as long as the copier runs. Once it has answered a box it stops, so a second question
    // would find no answer.
    std::function<void()> answer = [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = dynamic_cast<CMessageBoxDlg*>(CWnd::FromWidget(w));
        if (!box || !box->IsWindowVisible()) continue;
        ++questions;
        asked = box->m_text;
        // If copying began before the answer, the second copy could already be here.
        EXPECT_FALSE(fs::exists(beside));  // nothing copied before the answer
        if (questions == 1 && c.button == 3) Screenshot(*box, "export_files_there_question");
        box->SendMessage(WM_COMMAND, static_cast<WPARAM>(c.button));
        return;
      }
      QTimer::singleShot(10, &guard, answer);
    };
    QTimer::singleShot(10, &guard, answer);
    EXPECT_EQ(testsupport::DoModalBounded(copier), c.result);
    EXPECT_EQ(questions, 1);
    // The question names the differing file alone; the identical one is not mentioned.
    EXPECT_EQ(asked, " '" + different.filename().string() + "' is already there. Replace it, keep both (the copy gets a number), or skip it?");
    EXPECT_EQ(testsupport::ReadFileBytes(different), c.differentAfter);
    // The user's file must survive every answer, Replace included, although its name is that of
    // the target with .part added.
    EXPECT_EQ(testsupport::ReadFileBytes(part), "the user's part");
    EXPECT_EQ(fs::last_write_time(identical), identicalTime);
    EXPECT_EQ(fs::exists(beside), c.besideMade);
    if (c.besideMade) {
      EXPECT_EQ(testsupport::ReadFileBytes(beside), otherBytes);
    }
    if (c.result == IDOK) {
      // A file skipped at the user's wish does not count as failed.
      EXPECT_EQ(copier.m_failed, 0);
    }
  }
}

}  // namespace
