// The buttons each page shares: the search box filters the page's own list, the transport
// buttons follow what can be played, and the multipurpose button and the status line follow
// the recording marks.
#include "Halvio/Controls/MusicFinderGrid.h"
#include "PlayerTestSupport.h"

using playtest::PlayerWindowTest;
namespace fs = std::filesystem;

namespace {

class PageControls : public PlayerWindowTest {
 protected:
  // Tracks (without files) of the given titles, on one album.
  void MakeTracks(std::initializer_list<const char*> titles) {
    auto& lib = app_->m_musicTables;
    const RecordId type = lib.FindOrAddCategory("Jazz");
    const RecordId artist = lib.FindOrAddArtist("The Band", type);
    const RecordId album = lib.FindOrAddAlbum("Blue", artist, type, "", "", 0);
    for (const char* title : titles) {
      CTrackRecord* t = lib.m_trackTable.New();
      t->title = title;
      t->album = album;
      t->artist = artist;
      t->category = type;
      t->seconds = 60;
      t->path = std::string("/nonexistent/") + title + ".mp3";
      ids_.push_back(static_cast<int>(lib.m_trackTable.AddRecord(t, 0)));
    }
    lib.UpdateAllTableEntries();
  }
  void Type(const std::string& text) {
    dlg_->SetDlgItemText(1124, text.c_str());
    dlg_->OnEditchangeSearchCombo();
  }
  bool Enabled(UINT id) {
    CWnd* w = dlg_->GetDlgItem(id);
    return w && w->IsWindowEnabled();
  }
  std::string ButtonText(UINT id) {
    CVlkButton* b = dlg_->Button(id);
    return b ? b->GetWindowText() : std::string();
  }
  std::vector<int> ids_;
};

}  // namespace

TEST_F(PageControls, SearchBoxFiltersThePagesOwnList) {
  MakeTracks({"Song One", "Song Two", "Other Tune"});
  CControlTestDlg& dlg = Open();
  dlg.SetPlayfilePage(TRUE);
  dlg.ShowFinderView(4, FALSE);
  CMusicFinderGrid& g = dlg.m_finderGrid;
  ASSERT_EQ(g.RowCount(), 3);

  // Typing filters the finder at once; stopped, the selection list is what it shows.
  Type("other");
  EXPECT_EQ(g.RowCount(), 1);
  EXPECT_EQ(dlg.m_finderFileString, "other");
  EXPECT_EQ(app_->GetPlayQueueCount(-1), 1);
  EXPECT_TRUE(Enabled(1058));
  Type("song");
  EXPECT_EQ(g.RowCount(), 2);
  dlg.OnShowAll();
  EXPECT_EQ(g.RowCount(), 3);
  EXPECT_EQ(dlg.m_finderFileString, "");
  EXPECT_EQ(app_->GetPlayQueueCount(-1), 3);

  // Each radio page keeps its own text.
  dlg.SetAMPage();
  Type("news");
  EXPECT_EQ(dlg.m_finderAMString, "news");
  EXPECT_TRUE(Enabled(1058));
  dlg.SetFMPage();
  EXPECT_EQ(dlg.m_finderFMString, "");
  EXPECT_FALSE(Enabled(1058));
  EXPECT_EQ(dlg.m_finderAMString, "news");

  // The web list: a text that leaves no station disables the station steps.
  auto& web = app_->m_musicTables.m_webTable;
  for (const char* name : {"Alpha", "Beta"}) {
    CWebStationRecord* w = web.New();
    w->name = name;
    w->url = std::string("http://127.0.0.1:1/") + name;
    web.AddRecord(w, 0);
  }
  dlg.SetWebPage();
  ASSERT_EQ(dlg.m_webGrid.RowCount(), 2);
  Type("alp");
  EXPECT_EQ(dlg.m_webGrid.RowCount(), 1);
  EXPECT_TRUE(Enabled(1382));
  Type("zzz");
  EXPECT_EQ(dlg.m_webGrid.RowCount(), 0);
  EXPECT_FALSE(Enabled(1379));
  EXPECT_FALSE(Enabled(1382));
  EXPECT_EQ(ButtonText(1031), "Add Station") << "the web page's multipurpose button always adds";
}

TEST_F(PageControls, FileTransportFollowsThePlayingQueue) {
  MakeTracks({"A", "B", "C"});
  CControlTestDlg& dlg = Open();
  dlg.SetPlayfilePage(TRUE);
  struct Case {
    const char* name;
    int entries, index, state, mode;
    double position;
    bool previous, others;
  } cases[] = {
      {"empty queue", 0, 0, 0, 0, 0, false, false},
      {"first entry, stopped", 3, 0, 0, 0, 0, false, true},
      {"first entry past 2 s", 3, 0, 0, 0, 2.5, true, true},
      {"second entry", 3, 1, 0, 0, 0, true, true},
      {"first entry, playing", 3, 0, 1, 0, 0, true, true},
      {"first entry, repeating", 3, 0, 0, 3, 0, true, true},
  };
  for (const Case& c : cases) {
    std::vector<QueueEntry> entries;
    for (int i = 0; i < c.entries; ++i) entries.push_back({ids_[static_cast<std::size_t>(i)], 0, 0});
    app_->SetBothQueues(entries);
    app_->SetPlayQueueIndex(c.index, 1);
    app_->m_playState = c.state;
    app_->m_filePlayMode = c.mode;
    dlg.m_playPosition = c.position;
    dlg.EnableFileTransport();
    EXPECT_EQ(Enabled(1236), c.previous) << c.name;
    for (UINT id : {1238u, 1378u, 1381u, 1175u}) EXPECT_EQ(Enabled(id), c.others) << c.name << " " << id;
  }
  app_->m_playState = 0;
}

TEST_F(PageControls, CDButtonsFollowTheDiscTheMarksAndTheRecording) {
  CControlTestDlg& dlg = Open();
  dlg.SetCDPage(TRUE);
  app_->WriteProfileInt("General", "AutoPlayCD", 0);
  Insert(MakeToneDisc("three", {{4, 100}, {4, 200}, {4, 300}}));
  ASSERT_EQ(dlg.m_cdState, 1);
  // Stopped on a disc of three: every step can be taken.
  for (UINT id : {1236u, 1238u, 1378u, 1381u}) EXPECT_TRUE(Enabled(id)) << id;
  // Tracks without files come marked: the button takes the marks away, Record may start.
  EXPECT_EQ(ButtonText(1031), "Uncheck All");
  EXPECT_EQ(dlg.Button(1031)->m_tooltip, "Uncheck all boxes");
  EXPECT_TRUE(Enabled(1035));
  dlg.OnCdCheckAll();
  EXPECT_EQ(ButtonText(1031), "Check All");
  EXPECT_FALSE(Enabled(1035)) << "nothing marked, nothing to record";
  dlg.OnCdCheckAll();
  EXPECT_EQ(ButtonText(1031), "Uncheck All");
  EXPECT_TRUE(Enabled(1035));

  // A recording through the analog output leaves the drive no time to seek.
  dlg.m_analogCD = TRUE;
  app_->m_recording = 1;
  dlg.EnableCDTransport();
  EXPECT_FALSE(Enabled(1378));
  EXPECT_FALSE(Enabled(1381));
  EXPECT_TRUE(Enabled(1238));
  dlg.m_analogCD = FALSE;
  app_->m_recording = 0;
  dlg.EnableCDTransport();
  EXPECT_TRUE(Enabled(1381));

  // A track with a recording status shows the status column's heading.
  for (int i = 0; i < dlg.m_cdTrackTable.GetCount(); ++i) dlg.m_cdTrackTable.Get(i)->status = 0;
  dlg.ShowRecordingStatus();
  EXPECT_EQ(Text(1337), "");
  dlg.m_cdTrackTable.Get(0)->status = 0x4000;
  dlg.ShowRecordingStatus();
  EXPECT_EQ(Text(1337), "Recording Status");

  // The AM and FM pages' button adds the tuned station.
  dlg.SetAMPage();
  EXPECT_EQ(ButtonText(1031), "Add Station");
  EXPECT_EQ(dlg.Button(1031)->m_helpId, 1001);
}

TEST_F(PageControls, OneTrackDiscHasNoPreviousWhileStopped) {
  CControlTestDlg& dlg = Open();
  dlg.SetCDPage(TRUE);
  app_->WriteProfileInt("General", "AutoPlayCD", 0);
  Insert(MakeToneDisc("one", {{4, 100}}));
  ASSERT_EQ(dlg.m_cdState, 1);
  EXPECT_FALSE(Enabled(1236));
  EXPECT_TRUE(Enabled(1238));
  dlg.OnPlayPause();
  EXPECT_TRUE(Enabled(1236)) << "playing: Previous starts the track again";
  dlg.OnStop();
}
