// The music search: its choices in the profile, the search dialog, the progress dialog over a
// real tree of WAV files imported into a real library, and the wizard's music page.
#include <QTest>

#include <filesystem>
#include <fstream>

#include "Halvio/Library/MusicTables.h"
#include "Halvio/Setup/WizardPages.h"
#include "platform/os/Profile.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Wnd.h"
#include "tests/Dialogs/Fixture.h"
#include "tests/MP3ParseLib/MediaFixtures.h"
#include "tests/Setup/SetupBench.h"

namespace fs = std::filesystem;
using dialogs_test::DialogFixture;
using dialogs_test::Screenshot;

namespace {

// Runs the music search end to end inside one temporary folder, `root`, which serves as home
// folder, configuration folder and program folder at once. A test plants choices in Halvio.INI and
// WAV files on disk, drives a dialog modally with real clicks and keys, then compares the profile,
// the track table and the number of saves. The dialogs reach the library through `target`, whose
// callback only counts, so a test can tell that a save was asked for and how often. Environment
// variables are process-wide, so TearDown has to undo what SetUp changed.
class MusicSearch : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    setenv("HALVIO_PROGRAM_DIR", root.c_str(), 1);
    // getenv gives null for an unset variable, and a std::string must not be built from null,
    // hence the empty string in its place.
    oldHome = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/.config").c_str(), 1);
    fs::create_directories(root + "/Tables");
    // HALVIO_SOURCE_DIR has to be set for the test run, because its value goes straight into a
    // std::string. The two schema files must lie in Tables before LoadSchemas is called below.
    for (const char* f : {"TabVer.VSV", "TabSchema.VSK"})
      fs::copy_file(std::string(getenv("HALVIO_SOURCE_DIR")) + "/Halvio/Library/Tables/" + f, root + "/Tables/" + f);
    // Folder, schemas, then tables: the tests that open a second library on the same folder repeat
    // these three calls in the same order.
    library.SetProgramFolder(root);
    library.LoadSchemas();
    library.Load();
    // The target points at this fixture's library and its callback captures `this`, so no dialog
    // given the target may outlive the fixture.
    target = {&library, [this] { ++saves; }};
  }
  void TearDown() override {
    // The handler a test installs captures that test's locals by reference. Removing it here also
    // covers a test that an assertion ends early.
    SetFileDialogHandler(nullptr);
    setenv("HOME", oldHome.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HALVIO_PROGRAM_DIR");
    DialogFixture::TearDown();
  }
  void Write(const char* section, const char* key, const std::string& value) {
    WritePrivateProfileString(section, key, value.c_str(), Ini().c_str());
  }
  // A mono 8 kHz WAV file of `seconds`.
  std::string Wav(const std::string& relative, int seconds) {
    const std::string path = root + "/" + relative;
    fs::create_directories(fs::path(path).parent_path());
    // One channel at 8000 samples a second: 25 seconds make 200000 samples, and 0 seconds asks for
    // a file without any, which is enough for a name that must be passed over.
    fixtures::WriteWav(path, 8000, 1, 8000u * static_cast<unsigned>(seconds));
    return path;
  }
  // Calls `act` once `ready` holds (polled on the dialog's own loop).
  static void When(QObject& guard, std::function<bool()> ready, std::function<void()> act) {
    // A single shot that arms itself again until `ready` holds, with no limit on the tries.
    // `guard` is the context object: Qt drops a pending shot when it is destroyed, so no poll runs
    // after the test's locals are gone. `ready` may do the work itself, as the callers do that
    // click Done inside it and pass an empty `act`.
    QTimer::singleShot(5, &guard, [&guard, ready, act] {
      if (ready()) act();
      else When(guard, ready, act);
    });
  }
  int Tracks() { return library.m_trackTable.GetCount(); }

  CVelkMusicTables library;
  MusicSearchTarget target;
  int saves = 0;
  std::string oldHome;
};

}  // namespace

// The steps build on each other in one profile. The defaults have to be checked before any
// FileFolder key is written, because they apply only while no folder is stored.
TEST_F(MusicSearch, ChoicesInTheProfile) {
  // No folder stored: the desktop's music folder, else the home folder; never the root.
  EXPECT_EQ(music_search::LoadFolders(host), (SearchChoices{{root, 1}}));
  setenv("HOME", "/", 1);
  EXPECT_EQ(music_search::LoadFolders(host), SearchChoices{});
  setenv("HOME", root.c_str(), 1);
  fs::create_directories(root + "/.config");
  fs::create_directories(root + "/Tunes");
  // `$HOME` is expanded with the HOME put back just above, so the folder expected is the Tunes
  // folder under `root`. The file is found because XDG_CONFIG_HOME names the folder it lies in.
  std::ofstream(root + "/.config/user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n";
  EXPECT_EQ(music_search::LoadFolders(host), (SearchChoices{{root + "/Tunes", 1}}));
  // Stored folders: missing ones drop out, the flag follows the last bar, case twins are two.
  for (const char* f : {"b|x", "A", "a"}) fs::create_directories(root + "/" + f);
  // Cut at its last bar, this value gives the folder `b|x` with flag 0; cut at the first, it would
  // name a folder `b` that does not exist.
  Write("FileFolders", "FileFolder0", root + "/b|x|0");
  Write("FileFolders", "FileFolder1", root + "/gone|1");
  // Number 2 is left out on purpose: the folders stored as 3 and 4 must still be read, so a gap
  // does not end the list.
  Write("FileFolders", "FileFolder3", root + "/a|1");
  // A value without a bar is a whole path, and its flag reads as 0.
  Write("FileFolders", "FileFolder4", root + "/A");
  Write("FileFolders", "Stale", "1");
  // The list comes back in alphabetical order and not in the order of the keys: `b|x`, stored
  // under 0, is last.
  EXPECT_EQ(music_search::LoadFolders(host), (SearchChoices{{root + "/a", 1}, {root + "/A", 0}, {root + "/b|x", 0}}));
  // Types: MP3 searched, WAV not, by default; a long list loses its fourth entry.
  EXPECT_EQ(music_search::LoadTypes(host), (SearchChoices{{"MP3", 1}, {"WAV", 0}}));
  Write("General", "FileTypesX", "WAV,MP3,OGG,FLAC,AAC");
  Write("FileFolders", "FileTypesOGG", "0");
  // FLAC, the fourth of the five, is gone and the rest are sorted. OGG takes the 0 stored for it;
  // WAV, without a stored flag, is 1 here although the default list above has it at 0.
  EXPECT_EQ(music_search::LoadTypes(host), (SearchChoices{{"AAC", 1}, {"MP3", 1}, {"OGG", 0}, {"WAV", 0}}));
  EXPECT_EQ(Profile("General", "FileTypes"), "MP3,WAV");
  // Saving starts the section afresh.
  music_search::Save(host, {{root + "/A", 1}}, {{"MP3", 0}, {"WAV", 1}});
  EXPECT_EQ(Profile("FileFolders", "FileFolder0"), root + "/A|1");
  // This key held the missing folder. Were it left behind, a shorter list would bring an old entry
  // back at the next load, as soon as that folder existed again.
  EXPECT_EQ(Profile("FileFolders", "FileFolder1"), "");
  EXPECT_EQ(Profile("FileFolders", "Stale"), "");
  EXPECT_EQ(Profile("FileFolders", "FileTypesMP3"), "0");
  EXPECT_EQ(Profile("FileFolders", "FileTypesWAV"), "1");
}

TEST_F(MusicSearch, NeverEntersTheSystemsFolders) {
  fs::create_directories(root + "/music");
  // The link has an ordinary name under `root`, so the check can only succeed by following it to
  // where it leads.
  fs::create_directory_symlink("/proc", root + "/music/proc");
  // `/procedures` begins with the letters of `/proc` but does not lie under it, so a plain prefix
  // comparison would fail here. The root itself is not a system folder, though it contains them
  // all.
  struct Case {
    std::string path;
    bool system;
  } cases[] = {{"/proc", true}, {"/proc/self", true}, {"/sys/class", true}, {"/dev", true}, {"/run/user", true},
               {root + "/music/proc", true}, {root + "/music", false}, {"/procedures", false}, {"/", false}};
  for (const Case& c : cases) EXPECT_EQ(MediaFinder::IsSystemFolder(c.path), c.system) << c.path;
}

TEST_F(MusicSearch, ProgressImportsFolderByFolder) {
  // Files shorter than 20 seconds are found but not added. That leaves the ones of 25, 21, 22 and
  // 30 seconds, the four expected below.
  Write("General", "MinWAVSize", "20");
  Wav("one/long.wav", 25);
  Wav("one/short.wav", 5);  // found, not added
  Wav("one/deep/Long.WAV", 21);
  Wav("one/deep/long.wav", 22);  // a case twin: another file
  // A link back to the folder above it: a search that followed it blindly would meet the same
  // files again and go round without end.
  fs::create_directory_symlink(root + "/one", root + "/one/deep/loop");
  Wav("two/other.wav", 30);
  Wav("two/skip.mp3", 0);  // not a searched type
  strargv folders, types;
  folders.add(root + "/one");
  folders.add(root + "/two");
  types.add("WAV");
  CSearchProgress progress(folders, types, target);
  QObject guard;
  const int result = RunModal<CSearchProgress>(progress, [&](CSearchProgress& p) {
    Screenshot(p, "search_progress_running");
    // The checks run inside the dialog's own loop because they concern the moment between the end
    // of the search and the closing of the dialog.
    When(guard, [&p] { return p.m_finished; }, [&p, this] {
      EXPECT_EQ(p.GetDlgItemText(1290), "Files Added: 4");
      EXPECT_EQ(p.m_cancel.GetWindowText(), "Done");
      // Saved as the search ends, while the dialog still shows: a crash now loses nothing.
      EXPECT_EQ(saves, 1);
      CVelkMusicTables onDisk;
      onDisk.SetProgramFolder(root);
      onDisk.LoadSchemas();
      onDisk.Load();
      EXPECT_EQ(onDisk.m_trackTable.GetCount(), 4);
      Screenshot(p, "search_progress_done");
      QTest::mouseClick(p.m_cancel.GetWidget(), Qt::LeftButton);
    });
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(progress.m_added, 4);
  EXPECT_GE(progress.m_searched, 4);
  EXPECT_EQ(Tracks(), 4);
  // Still one: closing the finished dialog with Done does not save a second time.
  EXPECT_EQ(saves, 1);
  // The library was saved: a fresh one reads the tracks back.
  CVelkMusicTables again;
  again.SetProgramFolder(root);
  again.LoadSchemas();
  again.Load();
  EXPECT_EQ(again.m_trackTable.GetCount(), 4);
}

TEST_F(MusicSearch, StoppedSearchSavesWhatItHas) {
  Wav("one/long.wav", 25);
  strargv folders, types;
  folders.add(root + "/one");
  types.add("WAV");
  CSearchProgress progress(folders, types, target);
  progress.m_finder.hold = 1;  // the search cannot end before it is stopped
  EXPECT_EQ(RunModal<CSearchProgress>(progress, [](CSearchProgress& p) {
              QTest::keyClick(dialogs_test::KeyTarget(p), Qt::Key_Escape);
            }),
            IDCANCEL);
  // The result is IDCANCEL, yet the save is asked for once, just as after a search that ran to its
  // end.
  EXPECT_EQ(saves, 1);
}

TEST_F(MusicSearch, DialogChoosesThenSearches) {
  Wav("music/long.wav", 25);
  Write("FileFolders", "FileTypesWAV", "1");
  std::string answer = root + "/MUSIC";  // already listed, in another case
  fs::create_directories(root + "/MUSIC");
  // `answer` is captured by reference, so assigning to it later changes what the next click on Add
  // receives.
  SetFileDialogHandler([&](FileDialogRequest& r) {
    r.result = {answer};
    return true;
  });
  std::vector<std::string> refusals;
  // The hook answers in place of a message box and keeps the text, so a refusal can be counted
  // without a second window to close.
  SetMessageBoxHook([&](const std::string& text, const std::string&, UINT) {
    refusals.push_back(text);
    return IDOK;
  });
  Write("FileFolders", "FileFolder0", root + "/music|1");
  CSearchMusicFiles dialog(host, target);
  QObject guard;
  const int result = RunModal<CSearchMusicFiles>(dialog, [&](CSearchMusicFiles& d) {
    Screenshot(d, "search_music_files");
    EXPECT_TRUE(d.m_search.IsWindowEnabled());
    // Without a type checked there is nothing to search.
    for (int i = 0; i < d.m_typeList.GetCount(); ++i) {
      // The space key toggles the current row, so the row is selected first, and only checked rows
      // get the key; otherwise it would switch others on.
      d.m_typeList.SetCurSel(i);
      if (d.m_typeList.GetCheck(i)) d.m_typeList.SendMessage(WM_KEYDOWN, VK_SPACE, 0);
    }
    EXPECT_FALSE(d.m_search.IsWindowEnabled());
    d.m_typeList.SetCurSel(1);  // WAV
    d.m_typeList.SendMessage(WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_TRUE(d.m_search.IsWindowEnabled());
    QTest::mouseClick(d.m_add.GetWidget(), Qt::LeftButton);
    // Add ignores case when it looks for duplicates, whereas loading from the profile above keeps
    // two folders that differ only in case.
    EXPECT_EQ(d.m_folderList.GetCount(), 1);
    answer = root + "/other";
    fs::create_directories(answer);
    QTest::mouseClick(d.m_add.GetWidget(), Qt::LeftButton);
    EXPECT_EQ(d.m_folderList.GetCount(), 2);
    // A length out of range keeps the dialog open.
    d.SetDlgItemText(1405, "61");
    QTest::mouseClick(d.m_search.GetWidget(), Qt::LeftButton);
    EXPECT_EQ(d.GetEndCode(), 0);
    EXPECT_EQ(refusals.size(), 1u);
    d.SetDlgItemText(1405, "20");
    // Armed before the click on Search, because that click opens the progress dialog modally and
    // the poll is what closes it. The dialog is looked up among the top-level windows since the
    // test holds no pointer to it.
    When(guard, [] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = dynamic_cast<CSearchProgress*>(CWnd::FromWidget(w)); p && p->m_finished) {
          QTest::mouseClick(p->m_cancel.GetWidget(), Qt::LeftButton);
          return true;
        }
      return false;
    }, [] {});
    QTest::mouseClick(d.m_search.GetWidget(), Qt::LeftButton);
  });
  // TearDown does not remove this hook, and it refers to the local `refusals`.
  SetMessageBoxHook(nullptr);
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dialog.m_searchResult, IDOK);
  EXPECT_EQ(Tracks(), 1);
  EXPECT_EQ(Profile("General", "MinWAVSize"), "20");
  EXPECT_EQ(Profile("FileFolders", "FileFolder0"), root + "/music|1");
  EXPECT_EQ(Profile("FileFolders", "FileFolder1"), root + "/other|1");
  EXPECT_EQ(Profile("FileFolders", "FileTypesWAV"), "1");
  EXPECT_EQ(Profile("FileFolders", "FileTypesMP3"), "0");
}

TEST_F(MusicSearch, WizardPageKeepsItsChoicesAndSearches) {
  SetupBench bench;
  bench.profileHost = &host;  // the program's Halvio.INI, as the search dialog's
  Wav("music/long.wav", 25);
  Write("FileFolders", "FileTypesWAV", "1");
  Write("FileFolders", "FileFolder0", root + "/music|1");
  {
    SCOPED_TRACE("Back keeps the changes");
    CSetupMusicFiles page(bench, target);
    EXPECT_EQ(RunModal<CWizardPage>(page, [&](CWizardPage& p) {
                auto& m = static_cast<CSetupMusicFiles&>(p);
                Screenshot(m, "wizard_11_music_files");
                EXPECT_TRUE(m.m_next.IsWindowEnabled());
                m.SetDlgItemText(1405, "abc");  // kept as typed
                m.m_folderList.SetCurSel(0);
                // Unchecking the only folder greys Next but must not hinder Back, which still
                // stores the flag as 0 and the length as the text `abc`.
                m.m_folderList.SendMessage(WM_KEYDOWN, VK_SPACE, 0);  // unchecked: nothing to search
                EXPECT_FALSE(m.m_next.IsWindowEnabled());
                QTest::mouseClick(m.m_back.GetWidget(), Qt::LeftButton);
              }),
              12);
    EXPECT_EQ(Profile("General", "MinWAVSize"), "abc");
    EXPECT_EQ(Profile("FileFolders", "FileFolder0"), root + "/music|0");
  }
  {
    SCOPED_TRACE("a search to its end moves on");
    // The block above left the folder unchecked and the length at `abc`, so both are set again
    // before a search can start.
    Write("FileFolders", "FileFolder0", root + "/music|1");
    Write("General", "MinWAVSize", "20");
    CSetupMusicFiles page(bench, target);
    QObject guard;
    EXPECT_EQ(RunModal<CWizardPage>(page, [&](CWizardPage& p) {
                When(guard, [] {
                  for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* s = dynamic_cast<CSearchProgress*>(CWnd::FromWidget(w)); s && s->m_finished) {
                      QTest::mouseClick(s->m_cancel.GetWidget(), Qt::LeftButton);
                      return true;
                    }
                  return false;
                }, [] {});
                QTest::mouseClick(p.m_next.GetWidget(), Qt::LeftButton);
              }),
              IDOK);
    EXPECT_EQ(Tracks(), 1);
  }
}
