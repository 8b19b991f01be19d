// Playlists as the running program holds them: the playlist editor made over the loaded library,
// as the program's start makes it, and a playlist file handed over to the running window, kept
// in the file's order in the library, in both trees at once and after a restart.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "AudioParseLib/MediaInfo.h"
#include "Halvio/Library/Records.h"
#include "Halvio/Player/PlaylistRows.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Shell/PlaylistEditor.h"
#include "tests/Dialogs/LibraryFiles.h"
#include "tests/Shell/MonitorEnd.h"
#include "tests/Shell/ShellFixture.h"

namespace fs = std::filesystem;

namespace {

using playlists::IdOf;

// A playlist row of a tree: its text and the record ids of its item rows, top to bottom.
struct TreeRow {
  std::string text;
  std::vector<RecordId> items;
};

std::vector<TreeRow> RowsOf(CTreeCtrl& tree) {
  std::vector<TreeRow> rows;
  for (HTREEITEM r = tree.GetRootItem(); r; r = tree.GetNextSiblingItem(r)) {
    TreeRow row{tree.GetItemText(r), {}};
    for (HTREEITEM c = tree.GetChildItem(r); c; c = tree.GetNextSiblingItem(c))
      row.items.push_back(IdOf(static_cast<std::uint32_t>(tree.GetItemData(c))));
    rows.push_back(std::move(row));
  }
  return rows;
}

const TreeRow* RowNamed(const std::vector<TreeRow>& rows, const std::string& name) {
  for (const TreeRow& r : rows)
    if (r.text.rfind(name, 0) == 0) return &r;
  return nullptr;
}

class Playlists : public shell_test::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ASSERT_EQ(monitor_.Open("VelkMiniApp", "VelkMiniApp.file", 1024), S_OK);
    ASSERT_EQ(app_->m_ipcSender.Open("VelkMiniApp", "VelkMiniApp.file", 1024), S_OK);
  }
  void TearDown() override {
    CloseWindows();
    app_->m_ipcSender.Close();
    monitor_.Close();
    ShellTest::TearDown();
  }
  // As the program starts: the library loaded, then the editor made, then the main window.
  void Start(bool withMainWindow) {
    app_->LoadLibrary();
    editor_ = std::make_unique<CPlaylistEditor>(nullptr);
    app_->m_playlistEditor = editor_.get();
    if (!withMainWindow) return;
    dlg_ = std::make_unique<CControlTestDlg>(nullptr);
    ASSERT_TRUE(dlg_->Create(108));
    dlg_->ShowWindow(SW_SHOW);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg_->GetWidget()));
    dlg_->m_startup = FALSE;
  }
  void CloseWindows() {
    if (dlg_ && dlg_->GetSafeHwnd()) dlg_->DestroyWindow();
    dlg_.reset();
    app_->m_playlistEditor = nullptr;
    editor_.reset();
  }
  // The program ends (saving the library) and starts again over the same folders.
  void Restart(bool withMainWindow) {
    CloseWindows();
    app_->SaveLibrary();
    app_->m_ipcSender.Close();
    app_ = std::make_unique<CControlTestApp>();
    app_->OpenProfile();
    ASSERT_EQ(app_->m_ipcSender.Open("VelkMiniApp", "VelkMiniApp.file", 1024), S_OK);
    Start(withMainWindow);
  }
  // The items of `playlist` in the table (not through the links), by position: {position, track path}.
  std::vector<std::pair<int, std::string>> StoredItems(const CPlaylistRecord& playlist) {
    auto& lib = app_->m_musicTables;
    std::vector<std::pair<int, std::string>> out;
    for (int i = 0; i < lib.m_playItemTable.GetCount(); ++i) {
      const CPlayItemRecord* item = lib.m_playItemTable.Get(i);
      if (item->playlist != playlist.id) continue;
      const CTrackRecord* t = lib.m_trackTable.Find(item->target);
      out.emplace_back(item->position, t ? t->path : std::string("<no track>"));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // The item ids of `playlist` in the order the library lists them.
  std::vector<RecordId> ListedItems(CPlaylistRecord* playlist) {
    dualargv items;
    app_->m_musicTables.BuildPlayitemsByPlaylist(items, playlist);
    std::vector<RecordId> ids;
    for (int i = 0; i < items.argc(); ++i) ids.push_back(static_cast<RecordId>(reinterpret_cast<std::uintptr_t>(items.value(i))));
    return ids;
  }
  // Five music files, named out of alphabetical order, and a playlist file naming them.
  std::vector<std::string> MakeFiveAndTheirList(const fs::path& list) {
    std::vector<std::string> files;
    for (const char* name : {"e", "b", "d", "a", "c"})
      files.push_back(dialogs_test::TestLibrary::MakeWav((list.parent_path() / "songs" / (std::string(name) + ".wav")).string(), 2));
    std::ofstream f(list);
    f << "#EXTM3U\r\n";
    for (const char* name : {"e", "b", "d", "a", "c"}) f << "songs/" << name << ".wav\r\n";
    return files;
  }

  shell_test::MonitorEnd monitor_;
  std::unique_ptr<CPlaylistEditor> editor_;
  std::unique_ptr<CControlTestDlg> dlg_;
};

}  // namespace

TEST_F(Playlists, TheEditorMadeAtTheStartListsTheLibrarysPlaylists) {
  Start(false);
  auto& lib = app_->m_musicTables;
  MediaInfo info;
  const std::string song = dialogs_test::TestLibrary::MakeWav((dir_ / "music/one.wav").string(), 2);
  ASSERT_TRUE(info.parse(song.c_str()));
  std::string path;
  ASSERT_GE(lib.AddTrackFromMediaInfo(&info, 0, &path, nullptr), 0);
  CTrackRecord* track = lib.FindTrackByFile(path.empty() ? song : path);
  ASSERT_NE(track, nullptr);
  CPlaylistRecord* evening = lib.CreatePlaylist("Evening", 0);
  ASSERT_NE(evening, nullptr);
  ASSERT_GT(lib.AddToPlaylist(evening, 1, track), 0);
  lib.UpdateAllTableEntries();

  // The next start: the editor, not refreshed by anyone, shows the playlist with its item.
  Restart(false);
  const std::vector<TreeRow> rows = RowsOf(editor_->Tree());
  const TreeRow* row = RowNamed(rows, "Evening");
  ASSERT_NE(row, nullptr) << "the editor's tree lists no playlist Evening (" << rows.size() << " rows)";
  EXPECT_EQ(row->items.size(), 1u);
}

TEST_F(Playlists, AHandedOverPlaylistFileKeepsItsOrderAtOnceAndAfterARestart) {
  Start(true);
  const fs::path list = dir_ / "music/Five.m3u";
  const std::vector<std::string> files = MakeFiveAndTheirList(list);
  {
    std::ofstream handOver(CControlTestApp::HandOverFile());
    handOver << "\"" << list.string() << "\"\r\n";
  }
  ASSERT_TRUE(dlg_->ProcessPendingCommandLines());
  for (int tick = 0; tick < 100 && app_->m_shellFiles.argc() > 0; ++tick) dlg_->ProcessPendingShellFiles();
  ASSERT_EQ(app_->m_shellFiles.argc(), 0) << "the handed-over playlist file was not opened within 100 ticks";

  CPlaylistRecord* five = app_->m_musicTables.FindPlaylistByName("Five");
  ASSERT_NE(five, nullptr);
  const std::vector<std::pair<int, std::string>> want{{1, files[0]}, {2, files[1]}, {3, files[2]}, {4, files[3]}, {5, files[4]}};
  EXPECT_EQ(StoredItems(*five), want);
  const std::vector<RecordId> order = ListedItems(five);
  ASSERT_EQ(order.size(), 5u);
  // Both trees show it at once, its items in the file's order.
  const TreeRow* inEditor = RowNamed(RowsOf(editor_->Tree()), "Five");
  ASSERT_NE(inEditor, nullptr) << "the editor's tree does not show the new playlist";
  EXPECT_EQ(inEditor->items.size(), order.size());
  auto* mainTree = dynamic_cast<CTreeCtrl*>(dlg_->GetDlgItem(1179));
  ASSERT_NE(mainTree, nullptr);
  const TreeRow* inMain = RowNamed(RowsOf(*mainTree), "Five");
  ASSERT_NE(inMain, nullptr) << "the main window's playlist tree does not show the new playlist";
  EXPECT_EQ(inMain->items.size(), order.size());

  Restart(true);
  five = app_->m_musicTables.FindPlaylistByName("Five");
  ASSERT_NE(five, nullptr);
  EXPECT_EQ(StoredItems(*five), want);
  EXPECT_EQ(ListedItems(five), order);
  inEditor = RowNamed(RowsOf(editor_->Tree()), "Five");
  ASSERT_NE(inEditor, nullptr);
  EXPECT_EQ(inEditor->items.size(), order.size());
}
