// Recording the marked CD tracks into the music folder: WAV and MP3 files of each track's own
// tone and length, the temporary files gone, a cancel that keeps the earlier file.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>

#include <QTimer>

#include "Halvio/Shell/PlaylistEditor.h"
#include "PlayerTestSupport.h"

using playtest::PlayerWindowTest;
using playtest::WavHz;
namespace fs = std::filesystem;

namespace {

std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  return out;
}

class Recording : public PlayerWindowTest {
 protected:
  CControlTestDlg& StartWithDisc() {
    CControlTestDlg& dlg = Open();
    app_->WriteProfileInt("General", "AutoPlayCD", 0);
    app_->WriteProfileString("Locations", "Music", (dir_ / "music").c_str());
    dlg.SetCDPage(TRUE);
    Insert(MakeToneDisc("rec", {{2, 100}, {3, 200}}));
    return dlg;
  }
  std::vector<fs::path> Files(const std::string& ext) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir_ / "music", ec))
      if (e.path().extension() == ext) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }
  bool LeftoverTemp() {
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir_ / "music", ec))
      if (e.path().filename().string().rfind("$track", 0) == 0) return true;
    return false;
  }
};

}  // namespace

TEST_F(Recording, MarkedTracksBecomeWavFilesOfTheirOwnTones) {
  CControlTestDlg& dlg = StartWithDisc();
  app_->WriteProfileString("Recording", "RipRecordFormat", "WAV");
  dlg.OnCdRecord();
  EXPECT_EQ(app_->m_recording, 1);
  Shot("cd_recording");
  ASSERT_TRUE(WaitFor([&] { return app_->m_recording == 0; }, 20000));
  const auto files = Files(".wav");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_FALSE(LeftoverTemp());
  auto& lib = app_->m_musicTables;
  for (int i = 0; i < 2; ++i) {
    CCDTrackRecord* row = dlg.m_cdTrackTable.Get(i);
    CTrackRecord* t = lib.m_trackTable.Find(row->trackId);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(row->status, 0x4000);
    EXPECT_EQ(row->check, 0);
    ASSERT_TRUE(fs::exists(t->path.view())) << t->path;
    EXPECT_EQ(fs::path(t->path).parent_path().parent_path().filename(), "Unknown Artist");
    EXPECT_EQ((t->format >> 24) & 0x3F, 3u);
    EXPECT_EQ(Capture("soxi -r '" + t->path + "'"), "44100\n");
    EXPECT_EQ(Capture("soxi -c '" + t->path + "'"), "2\n");
    EXPECT_EQ(Capture("soxi -b '" + t->path + "'"), "16\n");
    EXPECT_NEAR(std::stod(Capture("soxi -D '" + t->path + "'")), i == 0 ? 2.0 : 3.0, 0.05);
    EXPECT_NEAR(WavHz(t->path), i == 0 ? 540 : 640, 10);
  }
}

TEST_F(Recording, FixedAndVariableMp3Decode) {
  CControlTestDlg& dlg = StartWithDisc();
  auto& lib = app_->m_musicTables;
  for (const char* format : {"Fixed MP3", "Variable MP3"}) {
    SCOPED_TRACE(format);
    app_->WriteProfileString("Recording", "RipRecordFormat", format);
    for (int i = 0; i < 2; ++i) dlg.m_cdTrackTable.Get(i)->check = 1;
    dlg.OnCdRecord();
    ASSERT_TRUE(WaitFor([&] { return app_->m_recording == 0; }, 30000));
    EXPECT_FALSE(LeftoverTemp());
    for (int i = 0; i < 2; ++i) {
      CTrackRecord* t = lib.m_trackTable.Find(dlg.m_cdTrackTable.Get(i)->trackId);
      ASSERT_TRUE(t && fs::exists(t->path.view()));
      EXPECT_EQ(fs::path(t->path).extension(), ".mp3");
      const std::string decoded = (dir_ / "decoded.wav").string();
      Capture("mpg123 -q -w '" + decoded + "' '" + t->path + "' 2>&1");
      EXPECT_NEAR(WavHz(decoded), i == 0 ? 540 : 640, 15);
      EXPECT_EQ(std::string(format) == "Variable MP3", (t->format & 0x80000000u) != 0);
    }
  }
  EXPECT_EQ(Files(".mp3").size(), 2u) << "a second recording replaces the file in place";
}

TEST_F(Recording, CancelKeepsTheTracksEarlierFile) {
  CControlTestDlg& dlg = StartWithDisc();
  auto& lib = app_->m_musicTables;
  app_->WriteProfileString("Recording", "RipRecordFormat", "WAV");
  // Track 1 already has a file elsewhere; its recording is cancelled at once.
  CTrackRecord* t = lib.m_trackTable.Find(dlg.m_cdTrackTable.Get(0)->trackId);
  const std::string earlier = (dir_ / "earlier.wav").string();
  std::ofstream(earlier) << "RIFF";
  t->path = earlier;
  dlg.m_cdTrackTable.Get(1)->check = 0;
  dlg.OnCdRecord();
  ASSERT_EQ(app_->m_recording, 1);
  dlg.OnCdRecord();
  EXPECT_EQ(app_->m_recording, 0);
  EXPECT_EQ(t->path, earlier);
  EXPECT_TRUE(fs::exists(earlier));
  EXPECT_EQ(dlg.m_cdTrackTable.Get(0)->status, 0x8000);
  WaitFor([] { return false; }, 300);
  EXPECT_FALSE(LeftoverTemp());
}

// A recording asked for before the disc is read waits for it, pumping; what the drive and the
// user do meanwhile is deferred, refused, or ends the wait with the track as it was.
TEST_F(Recording, WhatArrivesWhileTheDiscIsAwaitedIsDeferredOrRefused) {
  CControlTestDlg& dlg = StartWithDisc();
  auto& lib = app_->m_musicTables;
  app_->WriteProfileString("Recording", "RipRecordFormat", "WAV");
  const RecordId first = dlg.m_cdTrackTable.Get(0)->trackId;
  const std::string earlier = (dir_ / "earlier.wav").string();
  std::ofstream(earlier) << "RIFF";
  struct Case {
    const char* what;
    std::function<void()> meanwhile;
    bool starts;
    UINT beeps;
    BOOL exitDeferred;
  } cases[] = {
      // The exit waits for the wait to end; the disc is read and the recording starts.
      {"an exit", [&] { dlg.OnExit(); dlg.OnInsertCD(); }, true, 0, TRUE},
      // A second Record press is refused: one recording, of the first marked row.
      {"a second Record press", [&] { dlg.OnCdRecord(); dlg.OnInsertCD(); }, true, 1, FALSE},
      // The disc taken out: the drive's notice ends the wait, nothing is recorded.
      {"the disc's removal", [&] { drive_->RemoveDisc(); }, false, 0, FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows are shown but the disc not yet read (as after the drive was chosen again).
    for (int i = 0; i < dlg.m_cdTrackTable.GetCount(); ++i) dlg.m_cdTrackTable.Get(i)->check = 1;
    lib.m_trackTable.Find(first)->path = earlier;
    dlg.m_cdState = 0;
    const UINT beeps = MessageBeepCount();
    QTimer::singleShot(150, [&c] { c.meanwhile(); });
    dlg.OnCdRecord();
    EXPECT_FALSE(dlg.m_ripWaiting);
    EXPECT_EQ(MessageBeepCount() - beeps, c.beeps);
    EXPECT_EQ(dlg.m_exitDeferred, c.exitDeferred);
    dlg.m_exitDeferred = FALSE;
    if (c.starts) {
      EXPECT_EQ(app_->m_recording, 1);
      EXPECT_EQ(dlg.m_ripTrack, 0);
      ASSERT_EQ(dlg.m_cdTrackTable.GetCount(), 2);
      EXPECT_EQ(dlg.m_cdTrackTable.Get(0)->status, 0x1000);
      EXPECT_EQ(dlg.m_cdTrackTable.Get(1)->check, 1) << "the second row waits its turn";
      dlg.OnCdRecord();  // cancelled
    } else {
      EXPECT_EQ(app_->m_recording, 0);
      EXPECT_EQ(dlg.m_cdTrackTable.GetCount(), 0);
      EXPECT_EQ(dlg.Button(1035)->GetWindowText(), "&Record CD");
    }
    EXPECT_EQ(lib.m_trackTable.Find(first)->path, earlier) << "the track keeps its file";
    // What the engine still reports of the cancelled recording comes in before the next case.
    WaitFor([] { return false; }, 300);
  }
  EXPECT_FALSE(LeftoverTemp());
}

TEST_F(Recording, AnOpenEditorOnAlbumsShowsARecordedAlbumAndItsTypedNameAtOnce) {
  CControlTestDlg& dlg = StartWithDisc();
  app_->WriteProfileString("Recording", "RipRecordFormat", "WAV");
  auto& lib = app_->m_musicTables;
  CPlaylistEditor editor(nullptr);
  app_->m_playlistEditor = &editor;
  editor.ShowWindow(SW_SHOW);
  editor.ShowFinderView(3, TRUE);
  CMusicFinderGrid& albums = editor.Finder();
  ASSERT_EQ(albums.RowCount(), 0) << "nothing recorded yet";
  auto rowNamed = [&](const std::string& name) {
    for (int r = 0; r < albums.RowCount(); ++r)
      if (static_cast<CAlbumRecord*>(albums.RowRecord(r))->name == name) return r;
    return -1;
  };
  dlg.OnCdRecord();
  ASSERT_TRUE(WaitFor([&] { return app_->m_recording == 0; }, 20000));
  CTrackRecord* first = lib.m_trackTable.Find(dlg.m_cdTrackTable.Get(0)->trackId);
  ASSERT_TRUE(first && first->album);
  const std::string recorded = lib.GetAlbumName(first->album);
  EXPECT_GE(rowNamed(recorded), 0) << "the recorded track's album is listed without a refresh";

  // A name typed on the CD page.
  dlg.SetDlgItemText(1291, "Typed Album");
  dlg.OnKillfocusStaticAlbum();
  EXPECT_GE(rowNamed("Typed Album"), 0);
  EXPECT_EQ(rowNamed(recorded), -1);
  app_->m_playlistEditor = nullptr;
  editor.DestroyWindow();
}
