// Data CDs of music files: the files are searched on the disc, autoplay starts the first one,
// the disc's cache is written once (CSV, CR LF) and read back at another mount point.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "PlayerTestSupport.h"

using playtest::PlayerWindowTest;
namespace fs = std::filesystem;

namespace {

class DataCD : public PlayerWindowTest {
 protected:
  // A data disc whose files are seen below `root`: two MP3 files made by sox and lame.
  std::string MakeDataDisc(const fs::path& root) {
    fs::create_directories(root / "Album One");
    for (int i = 1; i <= 2; ++i) {
      const fs::path wav = dir_ / ("t" + std::to_string(i) + ".wav");
      const fs::path mp3 = root / "Album One" / ("0" + std::to_string(i) + " Song.mp3");
      const std::string cmd = "sox -n -r 44100 -c 2 '" + wav.string() + "' synth 1 sine " + std::to_string(400 * i) +
                              " && lame --quiet -b 128 '" + wav.string() + "' '" + mp3.string() + "'";
      EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    std::vector<platform::CdImageTrackSpec> specs{{platform::CdFill::Data, 400, 1, 7}};
    const std::string cue = (dir_ / "discs" / "data.cue").string();
    std::string error;
    EXPECT_TRUE(platform::WriteCdImage(cue, specs, &error)) << error;
    return cue;
  }
  void MountAt(const fs::path& root) {
    platform::VirtualDriveDescription d = drive_->Description();
    d.rootFolder = root.string();
    drive_->SetDescription(d);
  }
  fs::path CacheFile() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_ / "prog" / "MP3 CD Cache", ec)) return e.path();
    return {};
  }
};

}  // namespace

TEST_F(DataCD, FilesAreFoundPlayedAndCachedForTheNextMount) {
  const fs::path first = dir_ / "mnt1";
  const std::string cue = MakeDataDisc(first);
  CControlTestDlg& dlg = Open();
  dlg.SetCDPage(TRUE);
  MountAt(first);
  Insert(cue);
  ASSERT_TRUE(WaitFor([&] { return dlg.m_dataCDMode && !CacheFile().empty(); }, 15000));
  EXPECT_EQ(dlg.m_cdState, -1);
  ASSERT_EQ(dlg.m_dataCDFound.size(), 2u);
  EXPECT_EQ(dlg.m_dataCDPlayOrder.size(), 2u);
  // Autoplay started the first file of the order.
  EXPECT_EQ(dlg.m_cdPlayState, 0);
  EXPECT_EQ(dlg.m_playPath.rfind(first.string(), 0), 0u) << dlg.m_playPath;
  EXPECT_NE(app_->m_playState, 0);

  // The cache: one CSV line a file, CR LF, paths below the disc's root.
  std::ifstream in(CacheFile(), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string cache = text.str();
  EXPECT_NE(cache.find("Album One/01 Song.mp3"), std::string::npos) << cache;
  EXPECT_EQ(cache.find(first.string()), std::string::npos) << "no mount point is stored";
  EXPECT_NE(cache.find("\r\n"), std::string::npos);
  const auto written = fs::last_write_time(CacheFile());

  dlg.OnStop();
  drive_->RemoveDisc();
  ASSERT_TRUE(WaitFor([&] { return dlg.m_cdState == 0; }));
  EXPECT_FALSE(dlg.m_dataCDMode);
  EXPECT_TRUE(dlg.m_dataCDFound.empty());

  // The same disc at another mount point: the cache gives its files, nothing is searched.
  const fs::path second = dir_ / "mnt2";
  fs::rename(first, second);
  MountAt(second);
  Insert(cue);
  ASSERT_TRUE(WaitFor([&] { return dlg.m_dataCDMode; }));
  ASSERT_EQ(dlg.m_dataCDFound.size(), 2u);
  for (const MediaInfo& m : dlg.m_dataCDFound) EXPECT_EQ(m.fileName.rfind(second.string(), 0), 0u) << m.fileName;
  EXPECT_FALSE(dlg.m_mediaFinder.IsRunning());
  EXPECT_EQ(fs::last_write_time(CacheFile()), written) << "a cache is written once";
}

TEST_F(DataCD, DamagedCacheLinesAreSkipped) {
  const fs::path root = dir_ / "mnt";
  const std::string cue = MakeDataDisc(root);
  CControlTestDlg& dlg = Open();
  dlg.SetCDPage(TRUE);
  MountAt(root);
  Insert(cue);
  ASSERT_TRUE(WaitFor([&] { return !CacheFile().empty(); }, 15000));
  const fs::path cache = CacheFile();
  dlg.OnStop();
  drive_->RemoveDisc();
  ASSERT_TRUE(WaitFor([&] { return dlg.m_cdState == 0; }));
  {
    std::ofstream out(cache, std::ios::binary | std::ios::app);
    out << "short,line\r\n../../etc/passwd,1,2,3,4,t,a,c,al,g,1\r\n/etc/passwd,1,2,3,4,t,a,c,al,g,1\r\n";
  }
  Insert(cue);
  ASSERT_TRUE(WaitFor([&] { return dlg.m_dataCDMode; }));
  EXPECT_EQ(dlg.m_dataCDFound.size(), 2u);
  dlg.OnStop();
}
