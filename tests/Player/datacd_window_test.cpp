// Data CDs of music files: the files are searched on the disc, autoplay starts the first one,
// the disc's cache is written once (CSV, CR LF) and read back at another mount point; the
// data-CD tree groups the files by folder and its rows choose what plays.
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "PlayerTestSupport.h"

using playtest::PlayerWindowTest;
namespace fs = std::filesystem;

namespace {

class DataCD : public PlayerWindowTest {
 protected:
  // The image of a data disc (one data track); its files are what is seen at the mount point.
  std::string DataImage() {
    std::vector<platform::CdImageTrackSpec> specs{{platform::CdFill::Data, 400, 1, 7}};
    const std::string cue = (dir_ / "discs" / "data.cue").string();
    std::string error;
    EXPECT_TRUE(platform::WriteCdImage(cue, specs, &error)) << error;
    return cue;
  }
  // A data disc whose files are seen below `root`: two MP3 files.
  std::string MakeDataDisc(const fs::path& root) {
    for (int i = 1; i <= 2; ++i) MakeMp3(root / "Album One" / ("0" + std::to_string(i) + " Song.mp3"), 400 * i, 1);
    return DataImage();
  }
  void MountAt(const fs::path& root) {
    platform::VirtualDriveDescription d = drive_->Description();
    d.rootFolder = root.string();
    drive_->SetDescription(d);
  }
  // The window on the CD page, without autoplay, once the data disc whose files lie below
  // `root` is searched and its `files` found.
  CControlTestDlg& OpenSearchedDisc(const fs::path& root, std::size_t files) {
    app_->WriteProfileInt("General", "AutoPlayCD", 0);
    CControlTestDlg& dlg = Open();
    dlg.SetCDPage(TRUE);
    MountAt(root);
    Insert(DataImage());
    // A fatal failure here ends the calling test at its HasFatalFailure check.
    [&] {
      ASSERT_TRUE(WaitFor([&] { return dlg.m_dataCDMode && !dlg.m_mediaFinder.IsRunning() && dlg.m_dataCDFiles.size() == files; }, 15000))
          << "the disc's " << files << " files were not found within 15 s";
    }();
    return dlg;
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
  // Play from stop: the status says so while the file plays.
  dlg.OnStop();
  ASSERT_EQ(app_->m_playState, 0);
  dlg.OnPlayPause();
  EXPECT_NE(app_->m_playState, 0);
  EXPECT_TRUE(WaitFor([&] { return Text(1348) == "Playing"; }, 3000)) << Text(1348);
  dlg.OnStop();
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

namespace {

// The tree's rows in order, each indented by two blanks a level.
std::vector<std::string> TreeRows(CTreeCtrl& tree) {
  std::vector<std::string> rows;
  std::function<void(HTREEITEM, int)> walk = [&](HTREEITEM item, int depth) {
    for (; item; item = tree.GetNextSiblingItem(item)) {
      rows.push_back(std::string(2 * static_cast<std::size_t>(depth), ' ') + tree.GetItemText(item));
      walk(tree.GetChildItem(item), depth + 1);
    }
  };
  walk(tree.GetRootItem(), 0);
  return rows;
}

HTREEITEM RowStartingWith(CTreeCtrl& tree, const std::string& text) {
  std::function<HTREEITEM(HTREEITEM)> find = [&](HTREEITEM item) -> HTREEITEM {
    for (; item; item = tree.GetNextSiblingItem(item)) {
      if (tree.GetItemText(item).rfind(text, 0) == 0) return item;
      if (HTREEITEM hit = find(tree.GetChildItem(item))) return hit;
    }
    return nullptr;
  };
  return find(tree.GetRootItem());
}

}  // namespace

TEST_F(DataCD, TreeGroupsTheFoldersAndItsRowsChooseWhatPlays) {
  // Found in this order: A/x (track 2), A/y (track 1, titled "Track 01"), B/z (no track number).
  const fs::path root = dir_ / "mnt";
  MakeMp3(root / "A" / "x.mp3", 500, 3, "--tt Second --tn 2");
  MakeMp3(root / "A" / "y.mp3", 600, 3, "--tt 'Track 01' --tn 1");
  MakeMp3(root / "B" / "z.mp3", 700, 3, "--tt Zed");
  CControlTestDlg& dlg = OpenSearchedDisc(root, 3);
  if (HasFatalFailure()) return;
  EXPECT_EQ(app_->m_playState, 0) << "no autoplay";
  CTreeCtrl& tree = dlg.m_dataCDTree;
  EXPECT_TRUE(tree.IsWindowVisible());

  // A folder row a run of files, its files by track number; a "Track ..." title shows the file's name.
  const std::vector<std::string> rows = TreeRows(tree);
  const char* want[] = {"A    (2 tracks, 0:0", "  y    (Track 1 - 0:0", "  Second    (Track 2 - 0:0", "B    (1 tracks, 0:0",
                        "  Zed    (0:0"};
  ASSERT_EQ(rows.size(), std::size(want));
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].rfind(want[i], 0), 0u) << rows[i];
  // The play order is the tree's.
  std::vector<std::string> order;
  for (int i : dlg.m_dataCDPlayOrder) order.push_back(fs::path(dlg.m_dataCDFound[static_cast<std::size_t>(i)].fileName).filename());
  EXPECT_EQ(order, (std::vector<std::string>{"y.mp3", "x.mp3", "z.mp3"}));

  // Selecting a folder while stopped: play starts at its first file.
  tree.SelectItem(RowStartingWith(tree, "B "));
  EXPECT_EQ(dlg.m_cdPlayState, 2);
  EXPECT_TRUE(dlg.GetDlgItem(1033)->IsWindowEnabled());
  EXPECT_EQ(app_->m_playState, 0);

  // A double click on a folder plays its first file, whose row becomes the selection.
  tree.SelectItem(RowStartingWith(tree, "A "));
  dlg.OnDblclkDatacdTree();
  EXPECT_EQ(dlg.m_playPath, (root / "A" / "y.mp3").string());
  EXPECT_NE(app_->m_playState, 0);
  EXPECT_EQ(tree.GetItemText(tree.GetSelectedItem()).rfind("y ", 0), 0u);
  Listen(0.5);
  EXPECT_NEAR(playtest::PlayedHz(*card_, 0.3), 600, 20);
  Shot("datacd_tree");

  // Next follows the tree's order, and the tree follows what plays.
  dlg.OnNextClick();
  EXPECT_EQ(dlg.m_playPath, (root / "A" / "x.mp3").string());
  EXPECT_EQ(tree.GetItemText(tree.GetSelectedItem()).rfind("Second ", 0), 0u);
  dlg.OnStop();

  // The disc goes: so do its rows.
  drive_->RemoveDisc();
  ASSERT_TRUE(WaitFor([&] { return dlg.m_cdState == 0; }));
  EXPECT_EQ(tree.GetCount(), 0u);
}

TEST_F(DataCD, OurOwnDiscIsIgnoredWhateverTheCaseOfItsMarker) {
  // Linux shows a plain ISO 9660 disc's names in lower case.
  const fs::path root = dir_ / "own";
  const std::string cue = MakeDataDisc(root);
  std::ofstream(root / "velkcd.dat") << "program disc";
  CControlTestDlg& dlg = Open();
  dlg.SetCDPage(TRUE);
  MountAt(root);
  Insert(cue);
  ASSERT_TRUE(WaitFor([&] { return dlg.m_cdState == -1; }, 15000)) << "the disc was never looked at";
  // A disc of music files would now be searched and start playing; ours stays silent.
  EXPECT_FALSE(WaitFor([&] { return dlg.m_dataCDMode || dlg.m_mediaFinder.IsRunning() || app_->m_playState != 0; }, 2000));
  EXPECT_TRUE(dlg.m_dataCDFound.empty());
  EXPECT_TRUE(CacheFile().empty());
}

// While the disc is stopped, the tree's selected row is the file Play starts: after a stopped
// Next and Previous, and after Stop when another row was clicked while a file played; Play
// then starts that row's file, the shuffled order kept.
TEST_F(DataCD, TheStoppedTreeShowsTheFilePlayStarts) {
  const fs::path root = dir_ / "mnt";
  MakeMp3(root / "A" / "a.mp3", 500, 6, "--tt Alpha --tn 1");
  MakeMp3(root / "A" / "b.mp3", 600, 6, "--tt Bravo --tn 2");
  MakeMp3(root / "A" / "c.mp3", 700, 6, "--tt Charlie --tn 3");
  CControlTestDlg& dlg = OpenSearchedDisc(root, 3);
  if (HasFatalFailure()) return;
  CTreeCtrl& tree = dlg.m_dataCDTree;
  auto selected = [&] {
    HTREEITEM s = tree.GetSelectedItem();
    return s ? tree.GetItemText(s).substr(0, tree.GetItemText(s).find(' ')) : std::string("<none>");
  };
  auto playing = [&] { return fs::path(dlg.m_playPath).filename().string(); };
  for (int mode : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    app_->m_cdPlayMode = mode;
    tree.SelectItem(RowStartingWith(tree, "Alpha"));
    const std::vector<int> order = dlg.m_dataCDPlayOrder;
    auto titleAt = [&](int position) {
      return dlg.m_dataCDFound[static_cast<std::size_t>(order[static_cast<std::size_t>(position)])].title;
    };
    ASSERT_EQ(dlg.m_cdPlayState, 0);
    dlg.OnNextClick();
    EXPECT_EQ(dlg.m_cdPlayState, 1);
    EXPECT_EQ(selected(), titleAt(1));
    dlg.OnNextClick();
    dlg.OnPreviousClick();
    EXPECT_EQ(selected(), titleAt(1));
    EXPECT_EQ(dlg.m_dataCDPlayOrder, order) << "the order stayed";
    dlg.OnPlayPause();
    EXPECT_EQ(fs::path(dlg.m_dataCDFound[static_cast<std::size_t>(order[1])].fileName).filename().string(), playing());
    // Another row clicked while playing chooses nothing; Stop shows the file Play starts again.
    tree.SelectItem(RowStartingWith(tree, titleAt(2)));
    dlg.OnStop();
    EXPECT_EQ(selected(), titleAt(1));
    dlg.OnPlayPause();
    EXPECT_EQ(fs::path(dlg.m_dataCDFound[static_cast<std::size_t>(order[1])].fileName).filename().string(), playing());
    dlg.OnStop();
  }
}
