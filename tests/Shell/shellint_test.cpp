// The file types and the audio-CD verb in the registry store and their desktop mirror; the
// playable-file test; the device calibration entries; the web client's settings from start-up.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

#include "Halvio/Controls/LinkText.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "ShellFixture.h"
#include "DeleteLib.h"
#include "Halvio/Web/WebContainer.h"
#include "RegUtil.h"
#include "platform/os/Profile.h"
#include "platform/shell/Desktop.h"
#include "tests/support/StandInDialogs.h"

namespace fs = std::filesystem;

namespace {

class ShellIntegration : public shell_test::ShellTest {
 protected:
  static std::string Read(const char* key, const char* value) {
    if (!RegGetValueType(HKEY_CLASSES_ROOT, key, value)) return "<none>";
    std::string out;
    RegReadString(HKEY_CLASSES_ROOT, key, value, out);
    return out;
  }
  static void Write(const char* key, const char* value, const char* text) {
    RegCreateKeyPath(HKEY_CLASSES_ROOT, key);
    RegWriteString(HKEY_CLASSES_ROOT, key, value, text);
  }
};

TEST_F(ShellIntegration, MusicFileTypesAreClaimedAndGivenBack) {
  Write(".mp3", nullptr, "OtherPlayer.mp3");
  app_->RegisterMusicFileClass();
  EXPECT_EQ(Read("Halvio file\\shell\\open\\command", nullptr), "\"" + app_->ProgramPath() + "\" \"%1\"");
  app_->SetDefaultMusicPlayer();
  app_->SetDefaultMusicPlayer();  // the second claim keeps the first owner
  EXPECT_EQ(Read(".mp3", nullptr), "Halvio file");
  EXPECT_EQ(Read(".mp3", "PrevVelkPlayer"), "OtherPlayer.mp3");
  EXPECT_EQ(Read(".wav", "Content Type"), "audio/x-wav");
  EXPECT_EQ(Read(".m3u", "Content Type"), "audio/x-mpegurl");
  // The desktop follows: our entry is the default for MP3 files.
  FileAssociation fa;
  fa.create("Halvio file");
  EXPECT_EQ(platform::GetDefaultApplication("audio/mpeg"), fa.desktopId());
  EXPECT_TRUE(fs::exists(platform::DesktopEntryPath(fa.desktopId())));
  app_->RestoreMusicFileTypes();
  EXPECT_EQ(Read(".mp3", nullptr), "OtherPlayer.mp3");
  EXPECT_EQ(Read(".mp3", "PrevVelkPlayer"), "<none>");
  EXPECT_EQ(Read(".wav", nullptr), "");  // nobody owned it before
}

TEST_F(ShellIntegration, UninstallLeavesTypesThatAnotherPlayerOwnsNow) {
  // The association prompt was declined: nothing of ours was ever saved.
  Write(".mp3", nullptr, "OtherPlayer.mp3");
  Write(".wav", nullptr, "OtherPlayer.wav");
  app_->RestoreMusicFileTypes();
  EXPECT_EQ(Read(".mp3", nullptr), "OtherPlayer.mp3");
  EXPECT_EQ(Read(".wav", nullptr), "OtherPlayer.wav");
  // Claimed once, then taken by another player since: it stays the other player's.
  app_->SetDefaultMusicPlayer();
  Write(".mp3", nullptr, "ThirdPlayer.mp3");
  app_->RestoreMusicFileTypes();
  EXPECT_EQ(Read(".mp3", nullptr), "ThirdPlayer.mp3");
  EXPECT_EQ(Read(".mp3", "PrevVelkPlayer"), "<none>");
  EXPECT_EQ(Read(".wav", nullptr), "OtherPlayer.wav");
}

TEST_F(ShellIntegration, AudioCdVerbNeverSavesItsOwnCommand) {
  Write("AudioCD\\Shell", nullptr, "open");
  Write("AudioCD\\Shell\\Play\\Command", nullptr, "othercd %1");
  app_->SetAudioCDPlayVerb();
  EXPECT_EQ(Read("AudioCD\\Shell\\Play\\Command", nullptr), app_->PlayCommand());
  EXPECT_EQ(Read("AudioCD\\Shell\\Play\\Command", "TempVelkPlayer"), "othercd %1");
  // A run that ended without restoring (a crash) leaves our command in place; the next run
  // must not save it as the user's.
  app_->SetAudioCDPlayVerb();
  EXPECT_EQ(Read("AudioCD\\Shell\\Play\\Command", "TempVelkPlayer"), "othercd %1");
  app_->RestoreAudioAutoPlay();
  EXPECT_EQ(Read("AudioCD\\Shell\\Play\\Command", nullptr), "othercd %1");
  EXPECT_EQ(Read("AudioCD\\Shell", nullptr), "open");
  EXPECT_EQ(Read("AudioCD\\Shell\\Play\\Command", "TempVelkPlayer"), "<none>");
  // A restore with nothing saved removes only our own claim.
  app_->SetAudioCDPlayVerb();
  RegDeleteValue(HKEY_CLASSES_ROOT, "AudioCD\\Shell\\Play\\Command", "TempVelkPlayer");
  app_->RestoreAudioAutoPlay();
  EXPECT_EQ(Read("AudioCD\\Shell\\Play\\Command", nullptr), "<none>");
}

TEST_F(ShellIntegration, DefaultCdPlayerSurvivesTheEndOfRunRestore) {
  Write("AudioCD\\Shell\\Play\\Command", nullptr, "othercd %1");
  app_->SetDefaultCDPlayer();  // the user's choice, then a run of the program
  app_->SetAudioCDPlayVerb();
  app_->RestoreAudioAutoPlay();
  EXPECT_EQ(Read("AudioCD\\Shell\\Play\\Command", nullptr), app_->PlayCommand());
  EXPECT_EQ(Read(".cda", nullptr), "Halvio file");
  const std::string entry = platform::GetDefaultApplication("x-content/audio-cdda");
  EXPECT_EQ(entry, "halvio-audiocd.desktop");
  EXPECT_TRUE(fs::exists(platform::DesktopEntryPath(entry)));
  app_->RestoreDefaultCDPlayer();
  EXPECT_EQ(Read("AudioCD\\Shell\\Play\\Command", nullptr), "othercd %1");
  EXPECT_EQ(Read("AudioCD\\Shell\\VelkHalvio", nullptr), "<none>");
  EXPECT_NE(platform::GetDefaultApplication("x-content/audio-cdda"), entry);
  EXPECT_FALSE(fs::exists(platform::DesktopEntryPath(entry)));
}

// The question whether the program should be the CD player, over runs of the program: asked
// once and answered, it comes back only when another player has taken the audio CD since.
TEST_F(ShellIntegration, TheCdPlayerQuestionReturnsOnlyWhenAnotherPlayerTookTheDisc) {
  struct Asking : testsupport::StandInDialogs {
    int asked = 0;
    int answer = IDYES;
    int ShowMessageBox(const char*, const char* text, UINT, CWnd*) override {
      if (std::string(text).find("registered CD player") == std::string::npos) return IDNO;
      ++asked;
      return answer;
    }
  };
  auto owned = std::make_unique<Asking>();
  Asking& dialogs = *owned;
  app_->SetDialogs(std::move(owned));
  app_->WriteProfileInt("General", "IsDefaultMP3Player", 0);
  Write("AudioCD\\Shell", nullptr, "open");
  Write("AudioCD\\Shell\\Play\\Command", nullptr, "othercd %1");
  // One run as start-up and exit make it: the question, this run's verb, the give-back.
  auto run = [&] {
    app_->OfferAssociations();
    app_->SetAudioCDPlayVerb();
    app_->RestoreAudioAutoPlay();
  };
  const struct {
    const char* what;
    std::function<void()> before;
    int answer;
    int askedAfter;
    const char* verb;  // the audio CD's verb after the run
    const char* command;
  } runs[] = {
      {"first run, Yes", [] {}, IDYES, 1, "play", nullptr},
      {"second run", [] {}, IDYES, 1, "play", nullptr},
      {"third run", [] {}, IDYES, 1, "play", nullptr},
      {"another player took the disc", [&] { Write("AudioCD\\Shell\\Play\\Command", nullptr, "thirdcd %1"); }, IDNO, 2,
       "play", "thirdcd %1"},
      {"after No", [&] { Write("AudioCD\\Shell", nullptr, "open"); }, IDYES, 2, "open", "thirdcd %1"},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.what);
    r.before();
    dialogs.answer = r.answer;
    run();
    EXPECT_EQ(dialogs.asked, r.askedAfter);
    EXPECT_EQ(Read("AudioCD\\Shell", nullptr), r.verb);
    EXPECT_EQ(Read("AudioCD\\Shell\\Play\\Command", nullptr), r.command ? std::string(r.command) : app_->PlayCommand());
  }
  EXPECT_EQ(app_->GetProfileInt("General", "IsDefaultCDPlayer", 1), 0);
}

// With the music file types left to another player (the default-player setting off), the
// music class has no desktop entry: while the program runs, the desktop's default for audio
// CDs names an entry that exists and plays the disc, and the user's own comes back after.
TEST_F(ShellIntegration, AudioCdDefaultNamesAnEntryThatExists) {
  fs::create_directories(platform::ApplicationsDir());
  std::ofstream(platform::ApplicationsDir() + "/othercd.desktop")
      << "[Desktop Entry]\nType=Application\nName=Other CD\nExec=true %u\nMimeType=x-content/audio-cdda;\n";
  ASSERT_TRUE(platform::SetDefaultApplication("x-content/audio-cdda", "othercd.desktop"));
  app_->SetAudioCDPlayVerb();
  app_->RegisterMusicFileClass();
  const std::string entry = platform::GetDefaultApplication("x-content/audio-cdda");
  ASSERT_FALSE(entry.empty());
  ASSERT_TRUE(fs::exists(platform::DesktopEntryPath(entry))) << entry;
  std::ifstream in(platform::DesktopEntryPath(entry));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("x-content/audio-cdda"), std::string::npos) << text;
  EXPECT_NE(text.find("/Play"), std::string::npos) << text;
  app_->RestoreAudioAutoPlay();
  EXPECT_EQ(platform::GetDefaultApplication("x-content/audio-cdda"), "othercd.desktop");
  EXPECT_FALSE(fs::exists(platform::DesktopEntryPath(entry)));
}

TEST_F(ShellIntegration, PlayableFiles) {
  const fs::path prog = dir_ / "prog";
  // A list counts by what its lines name, parsed: a line that only ends like a music file does not.
  fs::create_directories(prog / "sub");
  const std::string tone = "sox -q -n -r 44100 -c 2 '" + (dir_ / "t.wav").string() + "' synth 0.5 sine 440 && lame --quiet '" +
                           (dir_ / "t.wav").string() + "' '" + (prog / "sub" / "last.MP3").string() + "'";
  ASSERT_EQ(std::system(tone.c_str()), 0) << tone;
  std::ofstream(prog / "sub" / "fake.mp3") << "not music at all\n";
  std::ofstream(prog / "list.m3u") << "#EXTM3U\r\nreadme.txt\r\n\r\nsub/last.MP3\r\n";
  std::ofstream(prog / "none.m3u") << "#EXTM3U\r\nreadme.txt\r\nsub/fake.mp3\r\nsub/gone.mp3\r\n";
  EXPECT_EQ(app_->IsPlayableMediaFile(""), 0);
  EXPECT_EQ(app_->IsPlayableMediaFile("x.WMA"), 1);
  EXPECT_EQ(app_->IsPlayableMediaFile("x.ogg"), 0);
  EXPECT_EQ(app_->IsPlayableMediaFile("noext"), 0);
  EXPECT_EQ(app_->IsPlayableMediaFile("list.m3u"), 1);
  EXPECT_EQ(app_->IsPlayableMediaFile((prog / "none.m3u").string()), 0);
  EXPECT_EQ(app_->IsPlayableMediaFile("missing.m3u"), 0);
}

TEST_F(ShellIntegration, DeviceEntriesAreCsvFields) {
  int v[4] = {};
  app_->GetAudioDeviceSettings("Card \"Pro\", rev 2", v);
  EXPECT_EQ(v[1], 28);
  EXPECT_EQ(v[2], 30);
  const int set[4] = {1, 20, 21, 22};
  app_->SetAudioDeviceSettings("Card \"Pro\", rev 2", set);
  app_->GetAudioDeviceSettings("Other", v);  // a second entry
  app_->GetAudioDeviceSettings("card \"pro\", REV 2", v);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[3], 22);
  EXPECT_EQ(app_->FindAudioDeviceEntry("Other"), 2);
  EXPECT_EQ(CControlTestApp::TruncateText(std::string(64, 'a')), std::string(64, 'a'));
  EXPECT_EQ(CControlTestApp::TruncateText(std::string(65, 'a')), std::string(64, 'a') + "...");
  WritePrivateProfileString("Recording", "UseSpliceAlgorithm0", "5", app_->ProfileFile().c_str());
  EXPECT_EQ(app_->GetUseSpliceAlgorithm(0), 1);
  WritePrivateProfileString("Recording", "UseSpliceAlgorithm0", "-3", app_->ProfileFile().c_str());
  EXPECT_EQ(app_->GetUseSpliceAlgorithm(0), 0);
}

TEST_F(ShellIntegration, StartUpHandsTheProfilesWebSettingsToTheWebClient) {
  const std::string profile = app_->ProfileFile();
  WritePrivateProfileString("Internet", "WebServerIP", "ftp.torma.test", profile.c_str());
  WritePrivateProfileString("UserInfo", "EMail", "owner@torma.test", profile.c_str());
  WritePrivateProfileString("Internet", "Test", "1", profile.c_str());
  ASSERT_NE(WebServer(), "ftp.torma.test");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // No tray monitor can start beside the test program: start-up ends at its link step.
  app_->m_argv.add("Halvio");
  EXPECT_FALSE(app_->InitInstance());
  EXPECT_EQ(WebServer(), "ftp.torma.test");
  EXPECT_EQ(WebPassword(), "owner@torma.test");
  EXPECT_EQ(MakeReadOnlyPath("x"), "TestReadOnly/x");
  EXPECT_EQ(CWebRequest().hostName, "ftp.torma.test");
  const std::string report = app_->BuildSystemInfo();
  EXPECT_NE(report.find("Server path = 'TestReadOnly/'"), std::string::npos);
  EXPECT_NE(report.find("Server IP = 'ftp.torma.test'"), std::string::npos);
  // The settings are the process's: the next test starts from none.
  SetWebServer("");
  SetWebLogin("", "");
  SetWebTestMode(false);
  ASSERT_EQ(chdir(cwd), 0);
}

}  // namespace

TEST_F(ShellIntegration, AFirstRunLeavesALauncherOnTheDesktopTheUserDirsName) {
  // No desktop folder: none is made for the launcher.
  app_->CreateDesktopShortcut();
  EXPECT_FALSE(fs::exists(dir_ / "Desktop"));
  fs::create_directories(dir_ / ".config");
  std::ofstream(dir_ / ".config" / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
  fs::create_directories(dir_ / "Schreibtisch");
  app_->CreateDesktopShortcut();
  CShortcutInfo link;
  ASSERT_EQ(CShellShortcut().ReadShortcut((dir_ / "Schreibtisch" / "Halvio.desktop").string(), link), S_OK);
  EXPECT_EQ(link.m_target, app_->ProgramPath());
  EXPECT_EQ(link.m_arguments, "");
  EXPECT_EQ(link.m_workingDir, app_->m_programFolder);
  EXPECT_EQ(link.m_description, "Launch Halvio");
}

namespace {

// Every file of the library's folder with what tells a rewrite: inode, size and change time.
std::map<std::string, std::tuple<ino_t, off_t, long long>> TableFiles(const fs::path& folder) {
  std::map<std::string, std::tuple<ino_t, off_t, long long>> files;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
    struct stat st {};
    if (e.is_regular_file() && ::stat(e.path().c_str(), &st) == 0)
      files[e.path().string()] = {st.st_ino, st.st_size, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
  }
  return files;
}

}  // namespace

TEST_F(ShellIntegration, TheStartPutsThePlaylistTablesRightAndAStartThatChangesNothingWritesNothing) {
  app_->LoadLibrary();
  auto& lib = app_->m_musicTables;
  const fs::path song = dir_ / "song.mp3";
  std::ofstream(song) << "ID3";
  CTrackRecord* t = lib.m_trackTable.New();
  t->title = "Song";
  t->path = song.string();
  t->seconds = 30;
  const RecordId track = lib.m_trackTable.AddRecord(t, 0);
  CPlaylistRecord* p = lib.m_playlistTable.New();
  p->name = "Trip";
  const RecordId playlist = lib.m_playlistTable.AddRecord(p, 0);
  for (const RecordId target : {track, RecordId(999999)}) {
    CPlayItemRecord* item = lib.m_playItemTable.New();
    item->playlist = playlist;
    item->target = target;
    item->type = PLAYITEM_TRACK;
    lib.m_playItemTable.AddRecord(item, 0);
  }
  lib.UpdateAllTableEntries();
  // The stored playlist still counts the item whose track has gone.
  p->trackCount = 2;
  lib.m_playlistTable.MarkChanged();
  lib.m_playItemTable.MarkChanged();
  ASSERT_EQ(lib.Save(), 0);

  auto restart = [&] {
    app_.reset();
    app_ = std::make_unique<CControlTestApp>();
    app_->SetDialogs(std::make_unique<testsupport::StandInDialogs>());
    app_->OpenProfile();
    app_->LoadLibrary();
  };
  restart();
  // What the files hold now, read without the start's own corrections.
  CVelkMusicTables stored;
  stored.SetProgramFolder(app_->m_programFolder);
  stored.LoadSchemas();
  ASSERT_EQ(stored.m_playlistTable.Open(app_->m_programFolder.c_str()), 0);
  ASSERT_EQ(stored.m_playItemTable.Open(app_->m_programFolder.c_str()), 0);
  ASSERT_EQ(stored.m_playlistTable.GetCount(), 1);
  EXPECT_EQ(stored.m_playlistTable.Get(0)->trackCount, 1);
  ASSERT_EQ(stored.m_playItemTable.GetCount(), 1) << "the item whose track is gone stayed in the file";
  EXPECT_EQ(stored.m_playItemTable.Get(0)->target, track);
  EXPECT_EQ(app_->m_musicTables.m_trackTable.GetCount(), 1);

  // The running program looks at its files and saves at its end, as the timer and the exit do.
  for (int i = 0; i < app_->m_musicTables.m_trackTable.GetCount(); ++i) app_->m_musicTables.m_trackTable.Get(i)->RefreshFileState();
  app_->m_musicTables.m_trackTable.MarkChanged();
  app_->SaveLibrary();
  // Nothing to put right at the next start: no table file is written, no backup replaced.
  const fs::path tables = fs::path(app_->m_programFolder) / "Tables";
  const auto files = TableFiles(tables);
  ASSERT_FALSE(files.empty());
  restart();
  EXPECT_EQ(TableFiles(tables), files);
  EXPECT_EQ(app_->m_musicTables.m_playlistTable.GetCount(), 1);
  EXPECT_EQ(app_->m_musicTables.m_playItemTable.GetCount(), 1);
}
