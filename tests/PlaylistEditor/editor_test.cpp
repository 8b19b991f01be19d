// The playlist editor window in this process, over a library of MP3 files made by lame: a
// playlist's life through its buttons and the label edit, files dropped from outside as Qt
// drop events, its own frame and its place across a restart; screenshots of its looks.
#include "tests/support/TestFolder.h"
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <algorithm>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QTimer>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <tuple>

#include "Halvio/Controls/TipWnd.h"
#include "Halvio/Dialogs/DeleteDialogs.h"
#include "Halvio/Player/PlaylistTreeRules.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "tests/support/StandInDialogs.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Shell/PlaylistEditor.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Resources.h"
#include "platform/ui/TextFit.h"
#include "platform/ui/TreeRefill.h"
#include "tests/MP3ParseLib/MediaFixtures.h"

namespace fs = std::filesystem;
using namespace playlists;

namespace {

std::string ScreenshotDir() {
  const std::string dir = QCoreApplication::applicationDirPath().toStdString() + "/screenshots";
  fs::create_directories(dir);
  return dir;
}

class Editor : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fixtures::HaveProgram("lame")) GTEST_SKIP() << "lame is not installed";
    const std::string made = testsupport::MakeTestFolder("hveditor");
    ASSERT_FALSE(made.empty());
    dir_ = made;
    for (const char* sub : {"run", "config", "state", "prog", "music"}) fs::create_directories(dir_ / sub);
    setenv("HALVIO_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
    setenv("HALVIO_CONFIG_DIR", (dir_ / "config").c_str(), 1);
    setenv("HALVIO_STATE_DIR", (dir_ / "state").c_str(), 1);
    setenv("HALVIO_PROGRAM_DIR", (dir_ / "prog").c_str(), 1);
    setenv("HOME", dir_.c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ / ".local/share").c_str(), 1);
    std::error_code ec;
    fs::copy(QCoreApplication::applicationDirPath().toStdString() + "/../bin/Tables", dir_ / "prog" / "Tables",
             fs::copy_options::recursive, ec);
    SetResourceFolder(QCoreApplication::applicationDirPath().toStdString() + "/../bin/Resources");
    app_ = std::make_unique<CControlTestApp>();
    app_->SetDialogs(std::make_unique<testsupport::StandInDialogs>());
    app_->OpenProfile();
    auto& lib = app_->m_musicTables;
    lib.SetProgramFolder((dir_ / "prog").string());
    lib.LoadSchemas();
    lib.Load();
  }
  void TearDown() override {
    if (editor_) {
      editor_->DestroyWindow();
      editor_.reset();
    }
    app_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Mp3(const std::string& name, const std::string& title, const std::string& album, int number) {
    const std::string path = (dir_ / "music" / name).string();
    fs::create_directories(fs::path(path).parent_path());
    EXPECT_TRUE(fixtures::MakeMp3(path, 22050, 1, 11025,
                                  {"--tt", title, "--ta", "Ann", "--tl", album, "--tg", "Rock", "--tn", std::to_string(number)}));
    return path;
  }
  void ImportAlbums() {
    auto& lib = app_->m_musicTables;
    for (auto [file, title, album, n] : {std::tuple{"a1.mp3", "Alpha", "First", 1}, {"a2.mp3", "Beta", "First", 2},
                                         {"b1.mp3", "Gamma", "Second", 1}, {"c1.mp3", "Delta", "Third", 1}})
      ASSERT_NE(ImportTrack(lib, Mp3(file, title, album, n)), 0u);
    lib.UpdateAllTableEntries();
    lib.UpdatePlaylistTotals();
    ASSERT_EQ(lib.Save(), 0);
  }
  CPlaylistEditor& Open() {
    editor_ = std::make_unique<CPlaylistEditor>(nullptr);
    editor_->ShowWindow(SW_SHOW);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(editor_->GetWidget()));
    return *editor_;
  }
  void Click(UINT id) { editor_->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
  // The tree's in-place editor.
  QLineEdit* LabelEditor() {
    QLineEdit* edit = nullptr;
    for (int i = 0; i < 50 && !edit; ++i) {
      QApplication::processEvents();
      edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
      if (!edit) QTest::qWait(10);
    }
    return edit;
  }
  // A fresh library read from a copy of the stored files.
  std::unique_ptr<CVelkMusicTables> Reloaded() {
    fs::path copy = dir_ / ("reload" + std::to_string(++reloads_));
    fs::create_directories(copy / "Tables");
    for (const auto& e : fs::directory_iterator(dir_ / "prog" / "Tables"))
      if (e.is_regular_file()) fs::copy_file(e.path(), copy / "Tables" / e.path().filename());
    auto l = std::make_unique<CVelkMusicTables>();
    l->SetProgramFolder(copy.string());
    l->LoadSchemas();
    l->Load();
    return l;
  }
  std::vector<std::string> PlaylistNames(CVelkMusicTables& lib) {
    std::vector<std::string> names;
    for (int i = 0; i < lib.m_playlistTable.GetCount(); ++i) names.push_back(lib.m_playlistTable.Get(i)->name);
    return names;
  }
  void Screenshot(const std::string& name) {
    QApplication::processEvents();
    editor_->GetWidget()->grab().save(QString::fromStdString(ScreenshotDir() + "/" + name + ".png"));
  }
  bool Drop(CWnd* target, QPoint at, const std::vector<std::string>& files, bool* entered = nullptr) {
    QMimeData data;
    QList<QUrl> urls;
    for (const auto& f : files) urls.push_back(f.rfind("http", 0) == 0 ? QUrl(QString::fromStdString(f)) : QUrl::fromLocalFile(QString::fromStdString(f)));
    data.setUrls(urls);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target->GetWidget(), &enter);
    if (entered) *entered = enter.isAccepted();
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target->GetWidget(), &drop);
    return drop.isAccepted();
  }
  // A row pressed and dropped on the upper part of another through the tree's drag messages;
  // the drop's answer.
  LRESULT DragInTree(CPlaylistTreeCtrl& tree, HTREEITEM row, HTREEITEM onto) {
    CRect from, to;
    if (!tree.GetItemRect(row, &from, TRUE) || !tree.GetItemRect(onto, &to, TRUE)) return -1;
    tree.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from.left + 2, (from.top + from.bottom) / 2));
    tree.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(from.left + 2, (from.top + from.bottom) / 2));
    if (tree.m_dragItem != row) return -1;
    CPoint at(to.left + 2, to.top + 2);
    tree.ClientToScreen(&at);
    return tree.SendMessage(WM_DRAGDROP, static_cast<WPARAM>(MAKELPARAM(at.x, at.y)), reinterpret_cast<LPARAM>(&tree));
  }
  QPoint CenterOf(UINT id) {
    CRect r;
    editor_->GetDlgItem(static_cast<int>(id))->GetWindowRect(&r);
    editor_->ScreenToClient(&r);
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }

  fs::path dir_;
  std::unique_ptr<CControlTestApp> app_;
  std::unique_ptr<CPlaylistEditor> editor_;
  int reloads_ = 0;
};

TEST_F(Editor, NewPlaylistRenameAddUndoThroughTheWindow) {
  ImportAlbums();
  CPlaylistEditor& ed = Open();
  ed.ShowFinderView(3, TRUE);
  ASSERT_EQ(ed.Finder().m_viewKind, FINDER_ALBUMS);
  ASSERT_EQ(ed.Finder().RowCount(), 3);

  // New Playlist, then Enter saves the typed name and the editor stays open.
  Click(1166);
  QLineEdit* edit = LabelEditor();
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->text().toStdString(), "New Playlist");
  edit->selectAll();
  QTest::keyClicks(edit, "Road");
  QTest::keyClick(edit, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_TRUE(ed.IsWindowVisible());
  EXPECT_EQ(PlaylistNames(*Reloaded()), std::vector<std::string>{"Road"});
  EXPECT_TRUE(ed.m_btnUndo.IsWindowEnabled());

  // Esc keeps the name.
  HTREEITEM road = ed.Tree().GetRootItem();
  ed.Tree().SelectItem(road);
  ed.Tree().EditLabel(road);
  edit = LabelEditor();
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->text().toStdString(), "Road");
  QTest::keyClicks(edit, "zzz");
  QTest::keyClick(edit, Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_TRUE(ed.IsWindowVisible());
  EXPECT_EQ(app_->m_musicTables.m_playlistTable.Get(0)->name, "Road");

  // Three albums added to the playlist keep the finder's order.
  ed.Finder().SelectAll(TRUE);
  ed.Tree().SelectItem(road);
  Click(1002);
  {
    auto fresh = Reloaded();
    auto rows = BuildPlaylistRows(*fresh);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].children.size(), 3u);
    std::vector<int> positions;
    for (const Row& r : rows[0].children) positions.push_back(fresh->m_playItemTable.Find(IdOf(r.data))->position);
    EXPECT_EQ(positions, (std::vector<int>{1, 2, 3}));
  }
  Screenshot("playlist_editor_active");
  // Inactive, the editor shows its other top strip.
  const QImage active = editor_->GetWidget()->grab().toImage();
  ed.SendMessage(WM_NCACTIVATE, FALSE, 0);
  Screenshot("playlist_editor_inactive");
  const QImage inactive = editor_->GetWidget()->grab().toImage();
  EXPECT_NE(active.copy(0, 0, active.width(), 30), inactive.copy(0, 0, inactive.width(), 30));
  ed.SendMessage(WM_NCACTIVATE, TRUE, 0);

  // Rename, then Undo: the name is back and the albums stay.
  ed.Tree().EditLabel(ed.Tree().GetRootItem());
  edit = LabelEditor();
  ASSERT_TRUE(edit);
  edit->selectAll();
  QTest::keyClicks(edit, "Trip");
  QTest::keyClick(edit, Qt::Key_Return);
  QApplication::processEvents();
  ASSERT_EQ(PlaylistNames(*Reloaded()), std::vector<std::string>{"Trip"});
  Click(1386);
  EXPECT_FALSE(ed.m_btnUndo.IsWindowEnabled());
  auto fresh = Reloaded();
  EXPECT_EQ(PlaylistNames(*fresh), std::vector<std::string>{"Road"});
  EXPECT_EQ(BuildPlaylistRows(*fresh)[0].children.size(), 3u);

  // Delete Item on the playlist row removes it and its items.
  ed.Tree().SelectItem(ed.Tree().GetRootItem());
  Click(1224);
  EXPECT_TRUE(PlaylistNames(*Reloaded()).empty());
  EXPECT_EQ(ed.Tree().GetCount(), 0u);
  EXPECT_FALSE(ed.m_btnDeletePlaylistItem.IsWindowEnabled());
}

TEST_F(Editor, FilesDroppedFromOutside) {
  const std::string a = Mp3("d/a.mp3", "A", "Dl", 1);
  const std::string b = Mp3("d/b.mp3", "B", "Dl", 2);
  const std::string text = (dir_ / "notes.txt").string();
  std::ofstream(text) << "words";
  fs::create_directories(dir_ / "music" / "lists");
  std::ofstream((dir_ / "music" / "lists" / "Mix.m3u").string()) << "..\\d\\a.mp3\r\n../d/b.mp3\r\nmissing.mp3\r\n";
  CPlaylistEditor& ed = Open();
  const QPoint treeSpace = CenterOf(1179);

  // A text file is refused everywhere, with a beep on the drop.
  bool entered = true;
  EXPECT_FALSE(Drop(&ed, treeSpace, {text}, &entered));
  EXPECT_FALSE(entered);
  {
    // A drop that reaches the editor without media beeps.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(text))});
    COleDataObject object(&data);
    const UINT beeps = MessageBeepCount();
    EXPECT_FALSE(ed.OnDrop(&object, DROPEFFECT_COPY, CPoint(treeSpace.x(), treeSpace.y())));
    EXPECT_EQ(MessageBeepCount(), beeps + 1);
  }
  EXPECT_FALSE(Drop(&ed, CenterOf(1249), {"http://example.invalid/x.mp3"}, &entered));
  EXPECT_FALSE(entered);

  // An M3U on the empty tree area makes the playlist of its title; two MP3s one "New Playlist".
  EXPECT_TRUE(Drop(&ed, treeSpace, {(dir_ / "music" / "lists" / "Mix.m3u").string()}));
  EXPECT_TRUE(Drop(&ed, treeSpace, {a, b}));
  auto fresh = Reloaded();
  EXPECT_EQ(PlaylistNames(*fresh), (std::vector<std::string>{"Mix", "New Playlist"}));
  auto rows = BuildPlaylistRows(*fresh);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].children.size(), 2u);
  EXPECT_EQ(rows[1].children.size(), 2u);

  // Files dropped on the legend bar go to the shell-file queue, not to the playlists.
  EXPECT_TRUE(Drop(&ed, CenterOf(1249), {b, text, a}));
  ASSERT_EQ(app_->m_shellFiles.argc(), 2);
  EXPECT_EQ(std::string(app_->m_shellFiles.argv(0)), b);
  EXPECT_EQ(std::string(app_->m_shellFiles.argv(1)), a);
  EXPECT_EQ(app_->m_musicTables.m_playlistTable.GetCount(), 2);
}

TEST_F(Editor, FrameSplitsAndComesBackAfterARestart) {
  app_->WriteProfileInt("Settings", "PlaylistPosX", 3000);
  app_->WriteProfileInt("Settings", "PlaylistPosY", 3000);
  CPlaylistEditor& ed = Open();
  // Playing now hides the search and says so once.
  ed.ShowFinderView(6, TRUE);
  EXPECT_EQ(ed.m_btnTitle.GetWindowText(), " Showing Playing Tracks");
  EXPECT_FALSE(ed.m_searchCombo.IsWindowVisible());
  ed.ShowFinderView(4, TRUE);
  EXPECT_TRUE(ed.m_searchCombo.IsWindowVisible());
  CRect w;
  ed.GetWindowRect(&w);
  EXPECT_EQ(w.left, 20);
  EXPECT_EQ(w.top, 20);
  // The split: the tree ends 221 pixels below the client top when H + o = 480.
  const int o = ed.GetClientOffset(nullptr, FALSE);
  ed.SetWindowPos(nullptr, 0, 0, 640, 480 - o, SWP_NOMOVE | SWP_NOZORDER);
  QApplication::processEvents();
  CRect tree;
  ed.Tree().GetWindowRect(&tree);
  ed.ScreenToClient(&tree);
  EXPECT_EQ(tree.bottom, 221);
  EXPECT_EQ(tree.right, 640 - 93);
  Screenshot("playlist_editor_minimum");
  // Enter does not close it; Escape hides it.
  ed.SendMessage(WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(ed.IsWindowVisible());
  ed.SendMessage(WM_COMMAND, IDCANCEL, 0);
  EXPECT_FALSE(ed.IsWindowVisible());
  // The hit test of the frame.
  ed.GetWindowRect(&w);
  EXPECT_EQ(ed.OnNcHitTest(w.left + 3, w.top + 20), static_cast<UINT>(kHitLeft));
  EXPECT_EQ(ed.OnNcHitTest(w.right - 15, w.bottom - 15), static_cast<UINT>(kHitBottomRight));
  // Each edge and corner shows its size cursor.
  for (auto [hit, shape] : {std::pair{kHitLeft, Qt::SizeHorCursor}, {kHitRight, Qt::SizeHorCursor},
                            {kHitTop, Qt::SizeVerCursor}, {kHitBottom, Qt::SizeVerCursor},
                            {kHitTopLeft, Qt::SizeFDiagCursor}, {kHitBottomRight, Qt::SizeFDiagCursor},
                            {kHitTopRight, Qt::SizeBDiagCursor}, {kHitBottomLeft, Qt::SizeBDiagCursor}}) {
    SCOPED_TRACE(static_cast<int>(hit));
    EXPECT_EQ(ed.SendMessage(WM_SETCURSOR, 0, MAKELPARAM(hit, WM_MOUSEMOVE)), TRUE);
    HCURSOR shown = ::SetCursor(LoadCursor(nullptr, IDC_ARROW));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->shape(), shape);
  }
  // Minimised, then closed: the rectangle from before comes back.
  ed.ShowWindow(SW_SHOW);
  ed.SetWindowPos(nullptr, 40, 50, 700, 560, SWP_NOZORDER);
  Click(1150);
  editor_->DestroyWindow();
  editor_.reset();
  EXPECT_EQ(app_->GetProfileInt("Settings", "PlaylistPosX", 0), 40);
  EXPECT_EQ(app_->GetProfileInt("Settings", "PlaylistWidth", 0), 700);
  EXPECT_EQ(app_->GetProfileInt("Settings", "PlaylistHeight", 0), 560);
  EXPECT_EQ(app_->GetProfileInt("Settings", "EditorIsMinimized", 0), 1);
  CPlaylistEditor& again = Open();
  again.GetWindowRect(&w);
  EXPECT_EQ(w.left, 40);
  EXPECT_EQ(w.Width(), 700);
  EXPECT_EQ(w.Height(), 560);
  Screenshot("playlist_editor_large");
}

// At the default size, at the minimum and larger, the skinned controls stand clear of each
// other (the right column beside the lists, the view buttons between the search row and the
// finder's buttons) and every label fits its control on one line.
TEST_F(Editor, NoControlLiesOverAnotherAndEveryLabelFits) {
  CPlaylistEditor& ed = Open();
  const int o = ed.GetClientOffset(nullptr, FALSE);
  for (auto [w, h] : {std::pair{580, 480}, {kEditorMinWidth, 480 - o}, {760, 640}, {1000, 700}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    ed.SetWindowPos(nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER);
    QApplication::processEvents();
    std::vector<std::pair<int, CRect>> shown;
    const std::set<int> controls{1063, 1150, 1071, 1322, 1179, 1166, 1386, 1224, 1002, 1249, 1340, 1124,
                                 1058, 1127, 1356, 1028, 1010, 1066, 1008, 1377, 1176, 1085, 1366, 1033};
    for (CWnd* c = ed.GetWindow(GW_CHILD); c; c = c->GetWindow(GW_HWNDNEXT)) {
      if (!c->IsWindowVisible() || !controls.count(c->GetDlgCtrlID())) continue;
      CRect r;
      c->GetWindowRect(&r);
      ed.ScreenToClient(&r);
      shown.emplace_back(c->GetDlgCtrlID(), r);
    }
    EXPECT_EQ(shown.size(), 24u);
    for (std::size_t i = 0; i < shown.size(); ++i)
      for (std::size_t j = i + 1; j < shown.size(); ++j) {
        CRect both;
        EXPECT_FALSE(both.IntersectRect(shown[i].second, shown[j].second))
            << shown[i].first << " lies over " << shown[j].first;
      }
    // Each skinned button's caption on one line within the button's text box.
    for (UINT id : {1166u, 1386u, 1224u, 1002u, 1058u, 1028u, 1010u, 1066u, 1008u, 1377u, 1176u, 1085u, 1366u, 1033u}) {
      CWnd* b = ed.GetDlgItem(static_cast<int>(id));
      ASSERT_NE(b, nullptr);
      CRect r;
      b->GetClientRect(&r);
      CClientDC dc(b);
      dc.SelectObject(b->GetFont());
      CRect need(0, 0, r.Width() - 4, 0);
      dc.DrawText(b->GetWindowText(), &need, DT_CENTER | DT_WORDBREAK | DT_CALCRECT);
      CRect line(0, 0, 0, 0);
      dc.DrawText(b->GetWindowText(), &line, DT_SINGLELINE | DT_CALCRECT);
      EXPECT_EQ(need.Height(), line.Height()) << id << " '" << b->GetWindowText() << "' wraps in " << r.Width() << " pixels";
    }
  }
  ed.SetWindowPos(nullptr, 0, 0, 580, 480, SWP_NOMOVE | SWP_NOZORDER);
  Screenshot("playlist_editor_default");
}

// The legend naming long names of the user's, at the default and the smallest size: its text
// fits the bar in the type and on the lines it is drawn with.
TEST_F(Editor, TheLegendHoldsLongNamesWholeAtTheDefaultAndSmallestSizes) {
  CPlaylistEditor& ed = Open();
  const int o = ed.GetClientOffset(nullptr, FALSE);
  const std::pair<const char*, const char*> legends[] = {{"Down the Long and Winding River Road ", "Title"},
                                                         {"Folk & Roots ", "Artist"},
                                                         {"The Rise and Fall of Ziggy Stardust ", "Tracks"},
                                                         {"", "Album"}};
  for (auto [w, h] : {std::pair{580, 480}, {kEditorMinWidth, 480 - o}}) {
    ed.SetWindowPos(nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER);
    QApplication::processEvents();
    for (auto [name, key] : legends) {
      SCOPED_TRACE(std::to_string(w) + " " + name + key);
      ed.SetLegend(name, key);
      std::vector<CutText> cut = FindCutTexts(&ed);
      std::erase_if(cut, [](const CutText& c) { return c.id != 1249; });
      EXPECT_TRUE(cut.empty()) << DescribeCutTexts(cut);
    }
  }
  Screenshot("playlist_editor_long_legend");
}

TEST_F(Editor, MovesInsideTheTreeAndToAnotherPlaylist) {
  ImportAlbums();
  auto& lib = app_->m_musicTables;
  CPlaylistRecord* road = lib.CreatePlaylist("Road", 1);
  CPlaylistRecord* trip = lib.CreatePlaylist("Trip", 1);
  const RecordId roadId = road->id, tripId = trip->id;
  const RecordId first = lib.FindAlbumByName("First", lib.FindArtistByName("Ann")->id)->id;
  const RecordId second = lib.FindAlbumByName("Second", lib.FindArtistByName("Ann")->id)->id;
  const RecordId i1 = AddPlayItem(lib, roadId, first, PLAYITEM_ALBUM);
  const RecordId i2 = AddPlayItem(lib, roadId, second, PLAYITEM_ALBUM);
  const RecordId i3 = AddPlayItem(lib, roadId, lib.FindTrackByTitle("Delta")->id, PLAYITEM_TRACK);
  const RecordId i4 = AddPlayItem(lib, tripId, lib.FindTrackByTitle("Gamma")->id, PLAYITEM_TRACK);
  Renumber(lib, roadId, {i1, i2, i3});
  Renumber(lib, tripId, {i4});
  lib.m_playlistTable.Find(roadId)->unnamed6 = 1;
  lib.m_playlistTable.Find(tripId)->unnamed6 = 1;
  lib.UpdatePlaylistTotals();
  ASSERT_EQ(lib.Save(), 0);
  CPlaylistEditor& ed = Open();
  CPlaylistTreeCtrl& tree = ed.Tree();
  HTREEITEM roadRow = tree.GetRootItem();
  HTREEITEM tripRow = tree.GetNextSiblingItem(roadRow);
  HTREEITEM firstRow = tree.GetChildItem(roadRow);
  HTREEITEM secondRow = tree.GetNextSiblingItem(firstRow);
  ASSERT_TRUE(firstRow && secondRow && tripRow);
  // The rules: the row just below, and a track line, take nothing; a track line stays put.
  EXPECT_EQ(tree.CanDropOnSelf(firstRow, secondRow), kNoDrop);
  EXPECT_EQ(tree.CanDropOnSelf(firstRow, tree.GetChildItem(secondRow)), kNoDrop);
  EXPECT_EQ(tree.CanDropOnSelf(firstRow, tripRow), kIntoPlaylist);
  EXPECT_FALSE(tree.CanDrag(tree.GetChildItem(firstRow)));
  EXPECT_TRUE(tree.CanDrag(firstRow));
  // Dropped on the upper half of the row just below: nothing moves, nothing is saved.
  EXPECT_EQ(DragInTree(tree, firstRow, secondRow), 1);
  EXPECT_FALSE(ed.m_btnUndo.IsWindowEnabled());
  EXPECT_EQ(tree.GetChildItem(roadRow), firstRow);

  // A move inside the playlist: First goes before the track Delta (two rows below it).
  EXPECT_EQ(DragInTree(tree, firstRow, tree.GetNextSiblingItem(secondRow)), 1);
  EXPECT_TRUE(ed.m_btnUndo.IsWindowEnabled());
  {
    auto fresh = Reloaded();
    EXPECT_EQ(fresh->m_playItemTable.Find(i2)->position, 1);
    EXPECT_EQ(fresh->m_playItemTable.Find(i1)->position, 2);
    EXPECT_EQ(fresh->m_playItemTable.Find(i3)->position, 3);
  }
  // The album to the other playlist, with a file gone: its lines are rebuilt and say so.
  fs::remove(dir_ / "music" / "a2.mp3");
  HTREEITEM album = nullptr;
  for (HTREEITEM c = tree.GetChildItem(tree.GetRootItem()); c; c = tree.GetNextSiblingItem(c))
    if (IdOf(static_cast<std::uint32_t>(tree.GetItemData(c))) == i1) album = c;
  ASSERT_TRUE(album);
  EXPECT_EQ(DragInTree(tree, album, tree.GetNextSiblingItem(tree.GetRootItem())), 1);
  HTREEITEM moved = tree.GetSelectedItem();
  ASSERT_TRUE(moved);
  std::vector<std::string> lines;
  for (HTREEITEM c = tree.GetChildItem(moved); c; c = tree.GetNextSiblingItem(c)) lines.push_back(tree.GetItemText(c));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("Alpha    (First, track 1: 0:0", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("[NOT FOUND] Beta    (First, track 2: 0:0", 0), 0u) << lines[1];
  {
    auto fresh = Reloaded();
    EXPECT_EQ(fresh->m_playItemTable.Find(i1)->playlist, tripId);
    EXPECT_EQ(fresh->m_playItemTable.Find(i4)->position, 1);
    EXPECT_EQ(fresh->m_playItemTable.Find(i1)->position, 2);
  }
  // Undo gives back the order before the last move and ends disabled.
  Click(1386);
  EXPECT_FALSE(ed.m_btnUndo.IsWindowEnabled());
  auto fresh = Reloaded();
  EXPECT_EQ(fresh->m_playItemTable.Find(i1)->playlist, roadId);
  EXPECT_EQ(fresh->m_playItemTable.Find(i1)->position, 2);
  Screenshot("playlist_editor_moved");
}

TEST_F(Editor, FinderRowsDraggedOntoTheTreeAndItsTooltips) {
  ImportAlbums();
  auto& lib = app_->m_musicTables;
  CPlaylistRecord* road = lib.CreatePlaylist("<b>Road</b>", 1);
  const RecordId roadId = road->id;
  const RecordId delta = AddPlayItem(lib, roadId, lib.FindTrackByTitle("Delta")->id, PLAYITEM_TRACK);
  Renumber(lib, roadId, {delta});
  road->unnamed6 = 1;
  lib.UpdatePlaylistTotals();
  ASSERT_EQ(lib.Save(), 0);
  CPlaylistEditor& ed = Open();
  ed.ShowFinderView(3, TRUE);
  CPlaylistTreeCtrl& tree = ed.Tree();
  HTREEITEM roadRow = tree.GetRootItem();
  HTREEITEM deltaRow = tree.GetChildItem(roadRow);
  ASSERT_TRUE(deltaRow);
  CRect r;
  ASSERT_TRUE(tree.GetItemRect(deltaRow, &r, TRUE));
  CPoint onDelta(r.left + 2, r.top + 2);
  tree.ClientToScreen(&onDelta);
  const auto at = static_cast<WPARAM>(MAKELPARAM(onDelta.x, onDelta.y));

  // Over a play item the finder's rows would go before it: a line marks the place.
  tree.SendMessage(WM_DRAGENTER, 0, 0);
  EXPECT_EQ(tree.SendMessage(WM_DRAGOVER, at, reinterpret_cast<LPARAM>(&ed.Finder())), 1);
  EXPECT_EQ(tree.m_markKind, 1);
  Screenshot("playlist_editor_drop_mark");
  tree.SendMessage(WM_DRAGLEAVE, 0, 0);
  EXPECT_EQ(tree.m_markKind, -1);
  // Another window is no drag partner.
  EXPECT_EQ(tree.SendMessage(WM_DRAGDROP, at, reinterpret_cast<LPARAM>(&ed.m_btnUndo)), 0);

  // Two chosen albums dropped on Delta go before it, in the finder's order.
  ed.Finder().SelectAll(FALSE);
  ed.Finder().SelectRange(0, -1);
  ed.Finder().SelectRange(2, -1);
  EXPECT_EQ(tree.SendMessage(WM_DRAGDROP, at, reinterpret_cast<LPARAM>(&ed.Finder())), 1);
  auto fresh = Reloaded();
  auto rows = BuildPlaylistRows(*fresh);
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].children.size(), 3u);
  EXPECT_EQ(KindOf(rows[0].children[0].data), kAlbumItem);
  EXPECT_EQ(KindOf(rows[0].children[1].data), kAlbumItem);
  EXPECT_EQ(IdOf(rows[0].children[2].data), delta);
  EXPECT_TRUE(ed.m_btnUndo.IsWindowEnabled());

  // The tooltip of the row under the mouse, its name as plain text.
  roadRow = tree.GetRootItem();
  ASSERT_TRUE(tree.GetItemRect(roadRow, &r, TRUE));
  tree.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(r.left + 2, r.top + 2));
  char buffer[GRID_TIP_BUFFER] = {};
  int flag = 0;
  tree.SendMessage(WM_GET_TOOLTIP_TEXT, reinterpret_cast<WPARAM>(buffer), reinterpret_cast<LPARAM>(&flag));
  EXPECT_EQ(std::string(buffer).rfind("Playlist: <b>Road</b>\n4 tracks, ", 0), 0u) << buffer;
  // Shown, the tip keeps the markup as text; the screenshot puts it over the editor.
  ASSERT_TRUE(ed.ShowToolTip(tree.GetDlgCtrlID(), &tree));
  ASSERT_TRUE(ed.m_tip && ed.m_tip->IsWindowVisible());
  EXPECT_NE(ed.m_tip->GetWindowText().find("Playlist: <b>Road</b>\n4 tracks"), std::string::npos);
  QApplication::processEvents();
  QImage shot = editor_->GetWidget()->grab().toImage();
  CRect tipRect, edRect;
  ed.m_tip->GetWindowRect(&tipRect);
  ed.GetWindowRect(&edRect);
  {
    QPainter p(&shot);
    p.drawPixmap(tipRect.left - edRect.left, tipRect.top - edRect.top, ed.m_tip->GetWidget()->grab());
  }
  shot.save(QString::fromStdString(ScreenshotDir() + "/playlist_editor_tooltip.png"));
}

// The Sort submenu of the menu that F10 opens, or none.
const CMenu* SortMenuOf(const CMenu& menu) {
  for (const CMenu::Item& item : menu.items())
    if (item.popup && item.text == "Sort") return item.popup.get();
  return nullptr;
}

TEST_F(Editor, MenuSortItemsStatesAndColours) {
  ImportAlbums();
  CPlaylistEditor& ed = Open();
  ed.ShowFinderView(3, TRUE);
  std::vector<std::string> sortTexts;
  std::vector<UINT> sortStates;
  bool hadSort = false;
  UINT addState = 0, amState = 0, undoState = 0;
  UINT choice = 0;
  SetPopupMenuHandler([&](const CMenu& menu) -> UINT {
    const CMenu* sort = SortMenuOf(menu);
    hadSort = sort != nullptr;
    sortTexts.clear();
    sortStates.clear();
    if (sort) {
      for (const CMenu::Item& item : sort->items()) {
        sortTexts.push_back(item.text);
        sortStates.push_back(sort->GetMenuState(item.id, MF_BYCOMMAND));
      }
      GrabMenu(*sort).save(QString::fromStdString(ScreenshotDir() + "/playlist_editor_sort_menu.png"));
    }
    if (const CMenu* action = menu.GetSubMenu(1)) {
      addState = action->GetMenuState(32802, MF_BYCOMMAND);
      undoState = action->GetMenuState(32808, MF_BYCOMMAND);
    }
    if (const CMenu* source = menu.GetSubMenu(0)) amState = source->GetMenuState(32773, MF_BYCOMMAND);
    return choice;
  });
  // One Sort item per finder column from the second on; with nothing chosen, adding is off;
  // without the radio, AM is off.
  app_->m_connected = 0;
  ed.SendMessage(WM_COMMAND, 32797, 0);
  ASSERT_TRUE(hadSort);
  const int columns = ed.Finder().header.columns.count();
  ASSERT_EQ(static_cast<int>(sortTexts.size()), columns - 1);
  EXPECT_EQ(sortTexts[0], ed.Finder().header.columns.at(1)->heading);
  EXPECT_TRUE(addState & MF_GRAYED);
  EXPECT_TRUE(undoState & MF_GRAYED);
  EXPECT_TRUE(amState & MF_GRAYED);
  // Choosing a Sort item sorts the finder by it; the next menu marks it while ascending.
  choice = 32902;
  ed.SendMessage(WM_COMMAND, 32797, 0);
  EXPECT_EQ(ed.Finder().sortColumn, 2);
  choice = 0;
  ed.SendMessage(WM_COMMAND, 32797, 0);
  ASSERT_GE(sortStates.size(), 2u);
  EXPECT_EQ(static_cast<bool>(sortStates[1] & MF_CHECKED), !ed.Finder().descending);
  EXPECT_FALSE(sortStates[0] & MF_CHECKED);
  // Playing now has no Sort.
  ed.ShowFinderView(6, TRUE);
  ed.SendMessage(WM_COMMAND, 32797, 0);
  EXPECT_FALSE(hadSort);
  SetPopupMenuHandler(nullptr);

  // Colours: edits and message boxes on the light background, labels and scroll bars on the
  // skin's blue, the rest as the dialog has them.
  struct Case {
    UINT msg;
    COLORREF background;
    bool own;
  };
  const Case cases[] = {{WM_CTLCOLOREDIT, RGB(255, 251, 240), true},
                        {WM_CTLCOLORMSGBOX, RGB(255, 251, 240), true},
                        {WM_CTLCOLORSTATIC, RGB(166, 202, 240), true},
                        {WM_CTLCOLORSCROLLBAR, RGB(166, 202, 240), true},
                        {WM_CTLCOLORBTN, 0, false}};
  for (const Case& c : cases) {
    CClientDC dc(&ed);
    const LRESULT brush = ed.SendMessage(c.msg, reinterpret_cast<WPARAM>(&dc), reinterpret_cast<LPARAM>(ed.m_staticSearch.m_hWnd));
    const bool own = brush == reinterpret_cast<LRESULT>(&app_->m_editBrush) || brush == reinterpret_cast<LRESULT>(&app_->m_dialogBrush);
    EXPECT_EQ(own, c.own) << c.msg;
    if (c.own) {
      EXPECT_EQ(dc.GetBkColor(), c.background) << c.msg;
      EXPECT_EQ(dc.GetTextColor(), RGB(0, 0, 0)) << c.msg;
    }
  }
}

TEST_F(Editor, MainWindowPlaylistTreeAndDrops) {
  ImportAlbums();
  auto& lib = app_->m_musicTables;
  CPlaylistRecord* road = lib.CreatePlaylist("Road", 1);
  const RecordId roadId = road->id;
  const RecordId item = AddPlayItem(lib, roadId, lib.FindTrackByTitle("Delta")->id, PLAYITEM_TRACK);
  Renumber(lib, roadId, {item});
  lib.UpdatePlaylistTotals();
  CControlTestDlg dlg(nullptr);
  ASSERT_TRUE(dlg.Create(108));
  app_->m_mainDlg = &dlg;
  dlg.ShowWindow(SW_SHOW);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.GetWidget()));

  // The playlist tree of the main window, with a play item selected by its key.
  dlg.RefreshPlaylists(static_cast<int>(MakeData(kTrackItem, item)), 0);
  auto* tree = dynamic_cast<CTreeCtrl*>(dlg.GetDlgItem(1179));
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->GetCount(), 2u);
  EXPECT_EQ(tree->GetItemText(tree->GetRootItem()).rfind("Road (1 tracks, ", 0), 0u);
  ASSERT_TRUE(tree->GetSelectedItem());
  EXPECT_EQ(tree->GetItemData(tree->GetSelectedItem()), MakeData(kTrackItem, item));
  std::vector<QueueEntry> entries;
  EXPECT_EQ(dlg.CollectPlaylistTreeItems(0, &entries, FALSE), 1);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(static_cast<RecordId>(entries[0].trackId), lib.FindTrackByTitle("Delta")->id);
  // A right click opens the tree's menu: a playlist's offers its export, a play item's does not.
  std::vector<std::string> shown;
  SetPopupMenuHandler([&](const CMenu& menu) -> UINT {
    shown.clear();
    for (const auto& i : menu.items()) shown.push_back(i.text);
    return 0;
  });
  QWidget* view = static_cast<QAbstractScrollArea*>(tree->GetWidget())->viewport();
  const HTREEITEM playItem = tree->GetSelectedItem();
  for (const auto& [row, want] :
       {std::pair{tree->GetRootItem(),
                  std::vector<std::string>{"Play Selection", "Set Preset", "Delete Playlist", "Export Playlist..."}},
        {playItem, {"Play Selection", "Set Preset", "Delete Item"}}}) {
    CRect r;
    ASSERT_TRUE(tree->GetItemRect(row, &r, TRUE));
    QTest::mousePress(view, Qt::RightButton, Qt::NoModifier, QPoint(r.left + 4, r.top + 2));
    QTest::mouseRelease(view, Qt::RightButton, Qt::NoModifier, QPoint(r.left + 4, r.top + 2));
    EXPECT_EQ(shown, want);
  }
  SetPopupMenuHandler(nullptr);
  // The Playlists view of the music-file page.
  dlg.SetPlayfilePage(TRUE);
  dlg.ShowFinderView(5, FALSE);
  ASSERT_EQ(dlg.m_finderView, 5);
  EXPECT_TRUE(tree->IsWindowVisible());
  QApplication::processEvents();
  dlg.GetWidget()->grab().save(QString::fromStdString(ScreenshotDir() + "/main_playlists_view.png"));

  // Three MP3s on the display panel are queued in order; a text file is refused everywhere.
  const std::string a = Mp3("m/a.mp3", "MA", "Ml", 1), b = Mp3("m/b.mp3", "MB", "Ml", 2), c = Mp3("m/c.mp3", "MC", "Ml", 3);
  const std::string text = (dir_ / "readme.txt").string();
  std::ofstream(text) << "text";
  auto center = [&](int id) {
    CRect r;
    dlg.GetDlgItem(id)->GetWindowRect(&r);
    dlg.ScreenToClient(&r);
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  };
  bool entered = false;
  EXPECT_TRUE(Drop(&dlg, center(1136), {a, b, c}, &entered));
  EXPECT_TRUE(entered);
  ASSERT_EQ(app_->m_shellFiles.argc(), 3);
  EXPECT_EQ(std::string(app_->m_shellFiles.argv(0)), a);
  EXPECT_EQ(std::string(app_->m_shellFiles.argv(2)), c);
  EXPECT_FALSE(Drop(&dlg, center(1136), {text}, &entered));
  EXPECT_FALSE(entered);

  // Preset 4 while the CD page shows: a beep, and the file is assigned all the same.
  app_->m_page = 0;
  {
    CWnd* preset = dlg.GetDlgItem(1195);
    ASSERT_TRUE(preset);
    if (!preset->IsWindowVisible()) preset->ShowWindow(SW_SHOW);
  }
  const UINT beeps = MessageBeepCount();
  // Dragging over it there shows no-drop; a drop that still arrives beeps and assigns.
  EXPECT_EQ(dlg.GetDropEffect(nullptr, CPoint(center(1195).x(), center(1195).y())), DROPEFFECT_NONE);
  QMimeData presetData;
  presetData.setUrls({QUrl::fromLocalFile(QString::fromStdString(text)), QUrl::fromLocalFile(QString::fromStdString(b))});
  COleDataObject presetObject(&presetData);
  EXPECT_TRUE(dlg.OnDrop(&presetObject, DROPEFFECT_COPY, CPoint(center(1195).x(), center(1195).y())));
  EXPECT_EQ(MessageBeepCount(), beeps + 1);
  EXPECT_EQ(dlg.m_filePresets[3].type, 7);
  EXPECT_EQ(static_cast<RecordId>(dlg.m_filePresets[3].value), lib.FindTrackByFile(b)->id);
  EXPECT_EQ(app_->GetProfileInt("FilePresetValue", "Preset4", 0), dlg.m_filePresets[3].value);
  dlg.DestroyWindow();
  app_->m_mainDlg = nullptr;
}

// How the tree looked while its rows went in: painting held back, the wait cursor.
struct FillWatch {
  std::vector<std::pair<bool, bool>> inserts;  // painting on, wait cursor shown
  QMetaObject::Connection link;
  explicit FillWatch(CWnd& tree) {
    QWidget* w = tree.GetWidget();
    link = QObject::connect(static_cast<QAbstractItemView*>(w)->model(), &QAbstractItemModel::rowsInserted, [this, w] {
      const QCursor* c = QApplication::overrideCursor();
      inserts.emplace_back(w->updatesEnabled(), c && c->shape() == Qt::WaitCursor);
    });
  }
  ~FillWatch() { QObject::disconnect(link); }
  bool All(std::pair<bool, bool> want) const {
    return !inserts.empty() && std::all_of(inserts.begin(), inserts.end(), [&](auto i) { return i == want; });
  }
};

TEST_F(Editor, TreeFillsHoldPaintingForManyPlaylistsUnderTheWaitCursor) {
  ImportAlbums();
  auto& lib = app_->m_musicTables;
  auto add = [&](const char* name) {
    CPlaylistRecord* p = lib.CreatePlaylist(name, 1);
    Renumber(lib, p->id, {AddPlayItem(lib, p->id, lib.FindTrackByTitle("Delta")->id, PLAYITEM_TRACK)});
    lib.UpdatePlaylistTotals();
  };
  add("One");
  CPlaylistEditor& ed = Open();
  add("Two");
  CControlTestDlg dlg(nullptr);
  ASSERT_TRUE(dlg.Create(108));
  app_->m_mainDlg = &dlg;
  auto* mainTree = dynamic_cast<CTreeCtrl*>(dlg.GetDlgItem(1179));
  ASSERT_TRUE(mainTree);
  {
    // Two playlists paint as they come.
    FillWatch watch(ed.Tree());
    ed.RefreshPlaylistsAndFinder();
    EXPECT_TRUE(watch.All({true, true}));
  }
  lib.CreatePlaylist("Three", 1);
  lib.UpdatePlaylistTotals();
  for (CTreeCtrl* tree : {static_cast<CTreeCtrl*>(&ed.Tree()), mainTree}) {
    FillWatch watch(*tree);
    if (tree == mainTree) dlg.RefreshPlaylists(0, 0);
    else ed.RefreshPlaylistsAndFinder();
    EXPECT_TRUE(watch.All({false, true}));
    EXPECT_EQ(tree->GetCount(), 5u);
    EXPECT_TRUE(tree->GetWidget()->updatesEnabled());
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  dlg.DestroyWindow();
  app_->m_mainDlg = nullptr;
}

// Every row of a tree: its depth, text, data and whether it is open.
std::vector<std::string> TreeRows(CTreeCtrl& tree, HTREEITEM parent = nullptr, int depth = 0) {
  std::vector<std::string> out;
  for (HTREEITEM r = tree.GetChildItem(parent); r; r = tree.GetNextSiblingItem(r)) {
    out.push_back(std::string(static_cast<std::size_t>(depth), ' ') + tree.GetItemText(r) + " #" +
                  std::to_string(tree.GetItemData(r)) + (tree.GetItemState(r, TVIS_EXPANDED) ? " +" : ""));
    for (std::string& below : TreeRows(tree, r, depth + 1)) out.push_back(std::move(below));
  }
  return out;
}

TEST_F(Editor, ARefillKeepsTheRowsThatStayAndEndsAsAFillFromNothing) {
  ImportAlbums();
  auto& lib = app_->m_musicTables;
  const RecordId first = lib.FindAlbumByName("First", lib.FindArtistByName("Ann")->id)->id;
  std::vector<RecordId> lists, albums;
  for (const char* name : {"A", "B", "C", "D"}) {
    CPlaylistRecord* p = lib.CreatePlaylist(name, 1);
    p->unnamed6 = 1;
    lists.push_back(p->id);
    albums.push_back(AddPlayItem(lib, p->id, first, PLAYITEM_ALBUM));
    Renumber(lib, p->id, {albums.back(), AddPlayItem(lib, p->id, lib.FindTrackByTitle("Delta")->id, PLAYITEM_TRACK)});
  }
  lib.UpdatePlaylistTotals();
  CPlaylistEditor& ed = Open();
  CTreeCtrl& tree = ed.Tree();
  const HTREEITEM rowA = tree.GetRootItem();
  ASSERT_TRUE(rowA);
  // The user opens A's album and selects it.
  HTREEITEM albumOfA = tree.GetChildItem(rowA);
  tree.Expand(albumOfA, TVE_EXPAND);
  tree.SelectItem(albumOfA);
  // B goes, C is renamed and closed, D gets another album item.
  DeletePlaylist(lib, lists[1]);
  RenamePlaylist(lib, lists[2], "C renamed");
  lib.m_playlistTable.Find(lists[2])->unnamed6 = 0;
  const RecordId second = lib.FindAlbumByName("Second", lib.FindArtistByName("Ann")->id)->id;
  const RecordId added = AddPlayItem(lib, lists[3], second, PLAYITEM_ALBUM);
  lib.UpdatePlaylistTotals();
  ed.BuildPlaylistTree(0);
  // The kept rows are the same rows; nothing is selected, as after a fill from nothing.
  EXPECT_EQ(tree.GetRootItem(), rowA);
  EXPECT_EQ(tree.GetChildItem(rowA), albumOfA);
  EXPECT_EQ(tree.GetSelectedItem(), nullptr);
  // The main window's tree filled from nothing shows the very same rows.
  CControlTestDlg dlg(nullptr);
  ASSERT_TRUE(dlg.Create(108));
  app_->m_mainDlg = &dlg;
  auto* mainTree = dynamic_cast<CTreeCtrl*>(dlg.GetDlgItem(1179));
  ASSERT_TRUE(mainTree);
  mainTree->DeleteAllItems();
  dlg.RefreshPlaylists(0, 0);
  const std::vector<std::string> rows = TreeRows(tree);
  EXPECT_EQ(rows, TreeRows(*mainTree));
  ASSERT_EQ(rows.size(), 17u);  // 3 playlists, 7 items, 7 track lines
  EXPECT_EQ(rows[0].rfind("A (3 tracks", 0), 0u) << rows[0];
  EXPECT_NE(rows[0].find(" +"), std::string::npos);
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const std::string& r) { return r.rfind("C renamed (", 0) == 0; }), 1);
  // A key selects its row, in either tree.
  ed.BuildPlaylistTree(MakeData(kAlbumItem, added));
  ASSERT_TRUE(tree.GetSelectedItem());
  EXPECT_EQ(tree.GetItemData(tree.GetSelectedItem()), MakeData(kAlbumItem, added));
  dlg.DestroyWindow();
  app_->m_mainDlg = nullptr;
}

// Playlist A with the album "First" and the artist Ann, playlist B with the track "Delta".
void MakeAlbumArtistAndTrackLists(CVelkMusicTables& lib) {
  const RecordId ann = lib.FindArtistByName("Ann")->id;
  const RecordId a = lib.CreatePlaylist("A", 1)->id;
  Renumber(lib, a, {AddPlayItem(lib, a, lib.FindAlbumByName("First", ann)->id, PLAYITEM_ALBUM),
                    AddPlayItem(lib, a, ann, PLAYITEM_ARTIST)});
  const RecordId b = lib.CreatePlaylist("B", 1)->id;
  Renumber(lib, b, {AddPlayItem(lib, b, lib.FindTrackByTitle("Delta")->id, PLAYITEM_TRACK)});
  lib.UpdatePlaylistTotals();
}

TEST_F(Editor, TrackLinesLeftToComeGiveTheRowsAndPlacesOfAFullFill) {
  ImportAlbums();
  auto& lib = app_->m_musicTables;
  MakeAlbumArtistAndTrackLists(lib);
  // What a fill with every track line gives: the rows in pre-order, and the play entries with
  // their places.
  std::vector<std::string> full;
  std::vector<std::tuple<int, int, int>> fullEntries;  // track, row data, place
  std::function<void(const Row&, int)> flatten = [&](const Row& r, int depth) {
    full.push_back(std::string(static_cast<std::size_t>(depth), ' ') + r.text + " #" + std::to_string(r.data));
    const int place = static_cast<int>(full.size());
    if (KindOf(r.data) == kTrackLine) fullEntries.emplace_back(IdOf(r.data), r.data, place);
    if (KindOf(r.data) == kTrackItem) fullEntries.emplace_back(lib.m_playItemTable.Find(IdOf(r.data))->target, r.data, place);
    for (const Row& c : r.children) flatten(c, depth + 1);
  };
  for (const Row& r : BuildPlaylistRows(lib)) flatten(r, 0);
  ASSERT_EQ(fullEntries.size(), 7u);  // 2 lines of the album, 4 of the artist, 1 track item
  using Triples = std::vector<std::tuple<int, int, int>>;
  auto triples = [](const std::vector<QueueEntry>& q) {
    std::vector<std::tuple<int, int, int>> out;
    for (const QueueEntry& e : q) out.emplace_back(e.trackId, e.value, e.cdTrack);
    return out;
  };

  CControlTestDlg dlg(nullptr);
  ASSERT_TRUE(dlg.Create(108));
  app_->m_mainDlg = &dlg;
  auto* tree = dynamic_cast<CTreeCtrl*>(dlg.GetDlgItem(1179));
  ASSERT_TRUE(tree);
  dlg.RefreshPlaylists(0, 0);
  const HTREEITEM albumRow = tree->GetChildItem(tree->GetRootItem());
  const HTREEITEM artistRow = tree->GetNextSiblingItem(albumRow);
  ASSERT_TRUE(albumRow && artistRow);
  EXPECT_TRUE(RowsToCome(*tree, albumRow));
  EXPECT_TRUE(tree->ItemHasChildren(albumRow));
  // The track item of B is named by its place, the lines before it counted, not made.
  tree->SelectItem(tree->GetChildItem(tree->GetNextSiblingItem(tree->GetRootItem())));
  std::vector<QueueEntry> got;
  dlg.CollectPlaylistTreeItems(-1, &got, TRUE);
  EXPECT_EQ(triples(got), Triples{fullEntries.back()});
  EXPECT_TRUE(RowsToCome(*tree, albumRow));
  // A place among lines still to come finds its line: the album's second track.
  got.clear();
  dlg.CollectPlaylistTreeItems(std::get<2>(fullEntries[1]), &got, TRUE);
  EXPECT_EQ(triples(got), Triples{fullEntries[1]});
  EXPECT_FALSE(RowsToCome(*tree, albumRow));
  EXPECT_TRUE(RowsToCome(*tree, artistRow));
  // Walking the whole tree finds every row of the full fill.
  got.clear();
  dlg.CollectPlaylistTreeItems(0, &got, FALSE);
  EXPECT_EQ(triples(got), fullEntries);
  EXPECT_EQ(TreeRows(*tree), full);
  EXPECT_EQ(tree->GetCount(), full.size());
  // Opened lines are left to come again by the next fill, closed.
  ASSERT_TRUE(tree->Expand(artistRow, TVE_EXPAND));
  dlg.RefreshPlaylists(0, 0);
  EXPECT_EQ(tree->GetNextSiblingItem(tree->GetChildItem(tree->GetRootItem())), artistRow);
  EXPECT_TRUE(RowsToCome(*tree, artistRow));
  EXPECT_EQ(tree->GetItemState(artistRow, TVIS_EXPANDED), 0u);
  // The user opening a row makes its lines.
  qobject_cast<QTreeWidget*>(tree->GetWidget())->expandItem(artistRow);
  EXPECT_FALSE(RowsToCome(*tree, artistRow));
  EXPECT_NE(tree->GetItemState(artistRow, TVIS_EXPANDED), 0u);
  EXPECT_EQ(TreeRows(*tree).size(), full.size());
  dlg.DestroyWindow();
  app_->m_mainDlg = nullptr;
}

TEST_F(Editor, ThePlayingEntryOfTheTreeIsSelectedThereAndTheQueueStays) {
  ImportAlbums();
  MakeAlbumArtistAndTrackLists(app_->m_musicTables);
  CControlTestDlg dlg(nullptr);
  ASSERT_TRUE(dlg.Create(108));
  app_->m_mainDlg = &dlg;
  dlg.SetPlayfilePage(TRUE);
  dlg.ShowFinderView(5, FALSE);
  dlg.m_startup = FALSE;
  CTreeCtrl& tree = *dlg.PlaylistTree();
  std::vector<QueueEntry> all;
  dlg.CollectPlaylistTreeItems(0, &all, FALSE);
  ASSERT_EQ(all.size(), 7u);  // 2 lines of the album, 4 of the artist, 1 track item
  dlg.RefreshPlaylists(0, 0);  // the lines the walk made are to come again
  app_->SetBothQueues(all);
  auto selected = [&] { return tree.GetSelectedItem() ? tree.GetItemData(tree.GetSelectedItem()) : 0; };
  // A line still to come is made and selected; the stopped window keeps the whole queue.
  for (int i : {3, 0, 6}) {
    app_->SetPlayQueueIndex(i, 1);
    dlg.SelectPlayingRow(FALSE);
    EXPECT_EQ(selected(), static_cast<std::uintptr_t>(static_cast<std::uint32_t>(all[i].value))) << i;
    EXPECT_EQ(app_->GetPlayQueueCount(1), 7) << i;
    EXPECT_EQ(app_->GetPlayQueueIndex(1), i);
  }
  // Entries from the finder name no row; a place that now holds another row is left alone.
  const std::uintptr_t before = selected();
  for (QueueEntry e : {QueueEntry{all[1].trackId, 0, 0}, QueueEntry{all[1].trackId, all[1].value, all[2].cdTrack}}) {
    app_->SetBothQueues({e});
    app_->SetPlayQueueIndex(0, 1);
    dlg.SelectPlayingRow(TRUE);
    EXPECT_EQ(selected(), before);
  }
  // During start-up only a forced call selects.
  dlg.m_startup = TRUE;
  app_->SetBothQueues(all);
  app_->SetPlayQueueIndex(1, 1);
  dlg.SelectPlayingRow(FALSE);
  EXPECT_EQ(selected(), before);
  dlg.SelectPlayingRow(TRUE);
  EXPECT_EQ(selected(), static_cast<std::uintptr_t>(static_cast<std::uint32_t>(all[1].value)));
  dlg.DestroyWindow();
  app_->m_mainDlg = nullptr;
}

TEST_F(Editor, DeletingFromTheMainWindowsPlaylistTreeKeepsTheOtherRowsAndRefillsTheEditor) {
  ImportAlbums();
  auto& lib = app_->m_musicTables;
  std::vector<RecordId> lists, tracks;
  for (const char* name : {"Keep", "Doomed", "Also"}) {
    CPlaylistRecord* p = lib.CreatePlaylist(name, 1);
    p->unnamed6 = 1;
    lists.push_back(p->id);
    tracks.push_back(AddPlayItem(lib, p->id, lib.FindTrackByTitle("Delta")->id, PLAYITEM_TRACK));
    Renumber(lib, p->id, {tracks.back(), AddPlayItem(lib, p->id, lib.FindTrackByTitle("Gamma")->id, PLAYITEM_TRACK)});
  }
  lib.UpdatePlaylistTotals();
  CPlaylistEditor& ed = Open();
  app_->m_playlistEditor = &ed;
  CControlTestDlg dlg(nullptr);
  ASSERT_TRUE(dlg.Create(108));
  app_->m_mainDlg = &dlg;
  dlg.SetPlayfilePage(TRUE);
  dlg.ShowFinderView(5, FALSE);
  CTreeCtrl& tree = *dlg.PlaylistTree();
  const HTREEITEM keep = tree.GetRootItem();
  const HTREEITEM doomed = tree.GetNextSiblingItem(keep);
  const HTREEITEM also = tree.GetNextSiblingItem(doomed);
  ASSERT_TRUE(also);
  // A playlist: its row and entries go; the rows around it stay as they are. The next visible
  // row lies inside it, so the one above it is selected.
  const HTREEITEM above = tree.GetPrevVisibleItem(doomed);
  ASSERT_EQ(tree.GetParentItem(above), keep);
  tree.SelectItem(doomed);
  dlg.OnDeleteItems();
  EXPECT_EQ(tree.GetRootItem(), keep);
  EXPECT_EQ(tree.GetNextSiblingItem(keep), also);
  EXPECT_EQ(tree.GetCount(), 6u);
  EXPECT_EQ(tree.GetSelectedItem(), above);
  EXPECT_EQ(lib.m_playlistTable.Find(lists[1]), nullptr);
  EXPECT_EQ(lib.m_playItemTable.Find(tracks[1]), nullptr);
  {
    auto fresh = Reloaded();
    EXPECT_EQ(PlaylistNames(*fresh), (std::vector<std::string>{"Keep", "Also"}));
    EXPECT_EQ(fresh->m_playItemTable.GetCount(), 4);
  }
  EXPECT_EQ(TreeRows(ed.Tree()), TreeRows(tree));
  // An entry: the playlist's row tells its new totals.
  tree.SelectItem(tree.GetChildItem(keep));
  dlg.OnDeleteItems();
  EXPECT_EQ(tree.GetItemText(keep).rfind("Keep (1 tracks, ", 0), 0u) << tree.GetItemText(keep);
  EXPECT_EQ(Reloaded()->m_playItemTable.Find(tracks[0]), nullptr);
  EXPECT_EQ(TreeRows(ed.Tree()).size(), 5u);
  dlg.DestroyWindow();
  app_->m_mainDlg = nullptr;
  app_->m_playlistEditor = nullptr;
}

TEST_F(Editor, DeletingAlbumsWithFilesStopsAtCancel) {
  ImportAlbums();
  auto& lib = app_->m_musicTables;
  app_->WriteProfileInt("General", "DeleteOption", 1);
  CPlaylistEditor& ed = Open();
  ed.ShowFinderView(3, TRUE);
  ASSERT_EQ(ed.Finder().RowCount(), 3);
  ed.Finder().SelectAll(TRUE);
  std::vector<std::string> firstRowNames;
  for (int row = 0; row < 3; ++row) firstRowNames.push_back(static_cast<CAlbumRecord*>(ed.Finder().RowRecord(row))->name);
  // The answers: delete the first album, cancel at the second.
  std::vector<std::string> asked;
  QObject guard;
  std::function<void()> answer = [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* ask = dynamic_cast<CDeleteItems*>(CWnd::FromWidget(w));
      if (!ask || !ask->IsWindowVisible() || ask->GetEndCode()) continue;
      asked.push_back(ask->GetDlgItemText(1314));
      ask->SendMessage(WM_COMMAND, MAKEWPARAM(asked.size() == 1 ? IDOK : IDCANCEL, BN_CLICKED), 0);
      break;
    }
    if (asked.size() < 2) QTimer::singleShot(10, &guard, answer);
  };
  QTimer::singleShot(0, &guard, answer);
  ed.EnableUndo(TRUE);
  Click(1085);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], "Album: " + firstRowNames[0]);
  EXPECT_EQ(asked[1], "Album: " + firstRowNames[1]);
  EXPECT_FALSE(ed.m_btnUndo.IsWindowEnabled());
  EXPECT_TRUE(ed.IsWindowEnabled());
  // The first album's tracks lost their files, saved; the others are untouched.
  auto fresh = Reloaded();
  int withFile = 0, without = 0;
  for (int i = 0; i < fresh->m_trackTable.GetCount(); ++i) {
    CTrackRecord* t = fresh->m_trackTable.Get(i);
    const bool ofFirst = fresh->GetAlbumName(t->album) == firstRowNames[0];
    if (ofFirst) {
      EXPECT_TRUE(t->path.empty()) << t->title;
      ++without;
    } else {
      EXPECT_FALSE(t->path.empty()) << t->title;
      EXPECT_TRUE(fs::exists(t->path.view())) << t->path;
      ++withFile;
    }
  }
  EXPECT_GT(without, 0);
  EXPECT_GT(withFile, 0);
  (void)lib;
}

}  // namespace

// The editor opens on the view the main window last showed, each list filled once: the
// playlists view (5) keeps the tracks, the others show their own rows.
TEST_F(Editor, OpensOnTheSavedViewWithItsRows) {
  ImportAlbums();
  struct Case {
    int saved;
    int kind;
    int rows;
  };
  for (const Case& c : {Case{4, FINDER_TRACKS, 4}, Case{5, FINDER_TRACKS, 4}, Case{3, FINDER_ALBUMS, 3},
                        Case{6, FINDER_PLAYING, 0}, Case{9, FINDER_TRACKS, 4},
                        Case{-1, FINDER_TRACKS, 4}}) {
    app_->WriteProfileInt("Finder", "MainFinderMode", c.saved);
    CPlaylistEditor& ed = Open();
    EXPECT_EQ(ed.Finder().m_viewKind, c.kind) << "saved view " << c.saved;
    EXPECT_EQ(ed.Finder().RowCount(), c.rows) << "saved view " << c.saved;
    editor_->DestroyWindow();
    editor_.reset();
  }
}
