// CD lookups in the main window against the local CDDB server: the new album is named from
// the result, an edited album asks first, an unknown disc asks what to do, a server that is
// down changes nothing. Album fields typed on the CD page rename the album and its tracks.
#include <QTimer>
#include <cstdio>
#include <memory>

#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>

#include "Halvio/Dialogs/LookupDialogs.h"
#include "Halvio/Dialogs/MessageBox.h"
#include "Halvio/Shell/CddbControlDialogs.h"
#include "Halvio/Shell/PlaylistEditor.h"
#include "Halvio/StationWindows/RegistrationWindows.h"
#include "PlayerTestSupport.h"
#include "platform/net/Cddb.h"
#include "tests/platform_net/CddbServer.h"
#include "tests/support/BoundedThread.h"

using playtest::PlayerWindowTest;

namespace {

// The CDDB disc id of a disc image, as the server files its entry.
std::string DiscIdOf(const std::string& cue) {
  std::string error;
  const auto image = platform::CdImage::Open(cue, &error);
  EXPECT_TRUE(image) << error;
  platform::net::CddbToc toc;
  if (!image) return {};
  for (const auto& t : image->Tracks()) toc.offsets.push_back(t.start + 150);
  toc.leadout = image->LeadOut() + 150;
  return platform::net::CddbDiscId(toc);
}

class Lookup : public PlayerWindowTest {
 protected:
  // The window on the CD page, nothing started or looked up by itself, with this disc inserted.
  CControlTestDlg& OpenWithDisc(const std::string& name, std::initializer_list<std::pair<long, std::uint32_t>> tracks) {
    CControlTestDlg& dlg = Open();
    app_->WriteProfileInt("General", "AutoPlayCD", 0);
    app_->WriteProfileInt("Internet", "UseCDDB", 0);
    dlg.SetCDPage(TRUE);
    Insert(MakeToneDisc(name, tracks));
    return dlg;
  }
  void UseServer(const std::string& prefix = "~cddb") {
    app_->WriteProfileString("Internet", "CDDBServerURL", server_.Url(prefix).c_str());
    app_->WriteProfileString("Internet", "CDDBSubmitURL", server_.SubmitUrl().c_str());
    app_->WriteProfileString("Internet", "CDDBTimeout", "5");
  }
  // Answers the next modal dialog of type D with the button `id` once it shows.
  template <class D>
  void AnswerNext(int id) {
    WhenNext<D>([id](D& d) { d.EndDialog(id); });
  }
  // Once the next modal dialog of type D shows, `act` runs on it (and ends it).
  template <class D>
  void WhenNext(std::function<void(D&)> act) {
    auto tries = std::make_shared<int>(0);
    auto tick = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> self = tick;
    *tick = [act, tries, self] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<D*>(CWnd::FromWidget(w)); d && w->isVisible() && !d->GetEndCode()) {
          act(*d);
          return;
        }
      if (auto next = self.lock(); next && ++*tries < 500) QTimer::singleShot(10, [next] { (*next)(); });
    };
    pending_ = tick;
    QTimer::singleShot(10, [tick] { (*tick)(); });
  }
  // Once the lookup control's dialog `name` shows: its picture is taken, then `act` answers it.
  void WhenShown(const char* name, std::function<void(QDialog&)> act) {
    auto tries = std::make_shared<int>(0);
    auto tick = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> self = tick;
    *tick = [name, act, tries, self] {
      if (auto* d = dynamic_cast<QDialog*>(QApplication::activeModalWidget()); d && d->objectName() == name) {
        QApplication::processEvents();
        d->grab().save(QString::fromStdString(playtest::ScreenshotDir() + "/" + name + ".png"));
        act(*d);
        return;
      }
      if (auto next = self.lock(); next && ++*tries < 500) QTimer::singleShot(10, [next] { (*next)(); });
    };
    pending_ = tick;
    QTimer::singleShot(10, [tick] { (*tick)(); });
  }
  std::shared_ptr<std::function<void()>> pending_;
  // The library's album of the disc.
  CAlbumRecord* Album() {
    auto& lib = app_->m_musicTables;
    return lib.m_albumTable.GetCount() ? lib.m_albumTable.Get(lib.m_albumTable.GetCount() - 1) : nullptr;
  }
  CTrackRecord* TrackOfRow(int row) {
    return app_->m_musicTables.m_trackTable.Find(dlg_->m_cdTrackTable.Get(row)->trackId);
  }
  cddbtest::CddbServer server_;
};

}  // namespace

TEST_F(Lookup, NewAlbumIsNamedByTheLookupAndItsTracksRenamed) {
  UseServer();
  app_->WriteProfileInt("Internet", "UseCDDB", 1);
  CControlTestDlg& dlg = Open();
  app_->WriteProfileInt("General", "AutoPlayCD", 0);
  dlg.SetCDPage(TRUE);
  const std::string cue = MakeToneDisc("named", {{4, 100}, {5, 200}, {6, 300}});
  const std::string id = DiscIdOf(cue);
  server_.AddEntry("rock", id,
                   "# xmcd\n#\nDISCID=" + id +
                       "\nDTITLE=The Band / Blue \xE9\r\nDYEAR=2001\nDGENRE=Rock\nTTITLE0=Opening\nTTITLE1=Middle\n"
                       "TTITLE2=Closing\nEXTD=\nEXTT0=\nEXTT1=\nEXTT2=\nPLAYORDER=\n");
  Insert(cue);
  ASSERT_TRUE(WaitFor([&] { return Album() && Album()->seenByLookup; }, 20000));
  CAlbumRecord* album = Album();
  // The lookup gives a byte that is no UTF-8 as "?", and drops the carriage return.
  EXPECT_EQ(album->name, "Blue ?");
  EXPECT_EQ(app_->m_musicTables.GetArtistName(album->artist), "The Band");
  EXPECT_EQ(album->userEdited, 0);
  EXPECT_EQ(TrackOfRow(0)->title, "Opening");
  EXPECT_EQ(TrackOfRow(2)->title, "Closing");
  EXPECT_EQ(app_->m_musicTables.m_albumTable.GetCount(), 1);
  Shot("cd_named_by_lookup");
}

TEST_F(Lookup, UnknownDiscAnswersSetTheAlbumsFlags) {
  UseServer();
  CControlTestDlg& dlg = OpenWithDisc("unknown", {{3, 100}, {3, 200}});
  CAlbumRecord* album = Album();
  ASSERT_NE(album, nullptr);
  CDiscInfo info;
  info.m_lookupString = app_->m_cdPlayer.GetCDDBTocString();
  info.m_status = CDDB_STATUS_NOMATCH;
  struct Case {
    int answer, seen, edited;
  } cases[] = {{kUnknownCdTryLater, 1, 1}, {kUnknownCdIgnore, 1, 0}};
  for (const Case& c : cases) {
    album->seenByLookup = 0;
    album->userEdited = 0;
    app_->m_musicTables.m_albumTable.SetDirty(false);
    AnswerNext<CDddbUnknownCd>(c.answer);
    dlg.CDDBCallback(&info);
    EXPECT_EQ(album->seenByLookup, c.seen);
    EXPECT_EQ(album->userEdited, c.edited);
    EXPECT_TRUE(app_->m_musicTables.m_albumTable.IsDirty()) << "the answer is saved with the library";
    EXPECT_FALSE(dlg.m_cddbPending);
  }
  // A result for an album that was looked up and is not in the drive is dropped; for the disc
  // in the drive it is applied again.
  auto& lib = app_->m_musicTables;
  auto* gone = lib.m_albumTable.New();
  gone->name = "Gone";
  gone->toc = "150 300 600";
  gone->seenByLookup = 1;
  lib.m_albumTable.AddRecord(gone, 0);
  info.m_status = CDDB_STATUS_FOUND;
  info.m_albumTitle = "Later Title";
  info.m_lookupString = gone->toc;
  dlg.CDDBCallback(&info);
  EXPECT_EQ(gone->name, "Gone");
  album->seenByLookup = 1;
  album->userEdited = 0;
  info.m_lookupString = app_->m_cdPlayer.GetCDDBTocString();
  dlg.CDDBCallback(&info);
  EXPECT_EQ(album->name, "Later Title");
}

TEST_F(Lookup, EditedAlbumIsAskedBeforeAnythingChanges) {
  UseServer();
  CControlTestDlg& dlg = OpenWithDisc("edited", {{3, 100}, {3, 200}});
  CAlbumRecord* album = Album();
  // An older album of the lookup's title and artist that the lookup never saw.
  auto& lib = app_->m_musicTables;
  auto* older = lib.m_albumTable.New();
  older->name = "Found Title";
  older->artist = album->artist;
  lib.m_albumTable.AddRecord(older, 0);
  const int albums = lib.m_albumTable.GetCount();
  album->userEdited = 1;
  album->name = "My Name";
  CDiscInfo info;
  info.m_lookupString = app_->m_cdPlayer.GetCDDBTocString();
  info.m_status = CDDB_STATUS_FOUND;
  info.m_albumTitle = "Found Title";
  info.m_tracks.resize(1);  // shorter than the disc: the second track stays as it is
  info.m_tracks[0].m_title = "First";
  // An open editor can undo its edits until the lookup renames tracks under them.
  CPlaylistEditor editor(nullptr);
  editor.SaveEdit();  // a real edit: the editor's own timer checks what backs its Undo
  ASSERT_TRUE(editor.m_undoAvailable);
  app_->m_playlistEditor = &editor;
  AnswerNext<COverwriteCDDB>(2);
  dlg.CDDBCallback(&info);
  EXPECT_EQ(album->name, "My Name") << "No leaves the album alone";
  EXPECT_EQ(lib.m_albumTable.GetCount(), albums) << "and merges nothing";
  EXPECT_TRUE(editor.m_undoAvailable);
  AnswerNext<COverwriteCDDB>(1);
  dlg.CDDBCallback(&info);
  EXPECT_FALSE(editor.m_undoAvailable);
  app_->m_playlistEditor = nullptr;
  EXPECT_EQ(lib.m_albumTable.GetCount(), albums - 1) << "Yes merges into the older album";
  CAlbumRecord* kept = lib.m_albumTable.Find(older->id);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->name, "Found Title");
  EXPECT_FALSE(kept->uniqueId.empty()) << "the kept album is found again by the disc";
  EXPECT_EQ(TrackOfRow(0)->title, "First");
  EXPECT_EQ(TrackOfRow(0)->album, kept->id);
  EXPECT_EQ(TrackOfRow(1)->title, "Track 2");
}

TEST_F(Lookup, AnOlderTrackOfTheAlbumWithTheNewTitleTakesTheDiscTracksPlace) {
  CControlTestDlg& dlg = Open();
  app_->WriteProfileInt("General", "AutoPlayCD", 0);
  app_->WriteProfileInt("Internet", "UseCDDB", 0);
  dlg.SetCDPage(TRUE);
  auto& lib = app_->m_musicTables;
  auto addTrack = [&](const std::string& title, RecordId album, int number) {
    CTrackRecord* t = lib.m_trackTable.New();
    t->title = title;
    t->album = album;
    t->number = number;
    return lib.m_trackTable.AddRecord(t, 0);
  };
  struct Case {
    const char* what;
    int number;         // of the album's older track titled as the disc's first track will be
    bool firstElsewhere;  // a track of no album with that title comes first in the library
    bool merged;
  } cases[] = {
      {"number 0", 0, false, true},
      {"the same number", 1, false, true},
      {"another number", 3, false, false},
      {"the first of that title is of no album", 0, true, false},
  };
  std::uint32_t seed = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (dlg.m_cdState != 0) {
      drive_->RemoveDisc();
      ASSERT_TRUE(WaitFor([&] { return dlg.m_cdState == 0; }));
    }
    Insert(MakeToneDisc("merge" + std::to_string(seed), {{3, seed}, {3, seed + 50}}));
    ASSERT_EQ(dlg.m_cdTrackTable.GetCount(), 2);
    const RecordId album = Album()->id;
    const RecordId discTrack = dlg.m_cdTrackTable.Get(0)->trackId;
    // Each case a title of its own: the kept tracks of the cases before bear theirs.
    const std::string title = "Opening " + std::to_string(seed);
    if (c.firstElsewhere) addTrack(title, 0, 0);
    const RecordId older = addTrack("opening " + std::to_string(seed), album, c.number);
    auto* item = lib.m_playItemTable.New();
    item->type = PLAYITEM_TRACK;
    item->target = discTrack;
    const RecordId itemId = lib.m_playItemTable.AddRecord(item, 0);
    CDiscInfo info;
    info.m_lookupString = app_->m_cdPlayer.GetCDDBTocString();
    info.m_status = CDDB_STATUS_FOUND;
    info.m_albumTitle = std::string("Found ") + c.what;
    info.m_tracks.resize(2);
    info.m_tracks[0].m_title = title;
    info.m_tracks[1].m_title = "Closing";
    dlg.CDDBCallback(&info);
    seed += 100;
    const RecordId kept = c.merged ? older : discTrack;
    EXPECT_EQ(lib.m_trackTable.Find(discTrack) != nullptr, !c.merged);
    EXPECT_EQ(dlg.m_cdTrackTable.Get(0)->trackId, kept);
    ASSERT_NE(lib.m_trackTable.Find(kept), nullptr);
    EXPECT_EQ(lib.m_trackTable.Find(kept)->title, title);
    EXPECT_EQ(lib.m_trackTable.Find(kept)->number, 1);
    ASSERT_NE(lib.m_playItemTable.Find(itemId), nullptr);
    EXPECT_EQ(lib.m_playItemTable.Find(itemId)->target, kept) << "the play item follows the kept track";
  }
}

// The question keeps the timer running: the CD rows it shows again every 91st tick are made
// anew while the answer is awaited, and Yes renames the tracks of the rows shown then.
TEST_F(Lookup, AnAlbumDeletedWhileALookupQuestionIsOpenIsLeftAlone) {
  CControlTestDlg& dlg = OpenWithDisc("deleted", {{3, 100}, {3, 200}});
  auto& lib = app_->m_musicTables;
  const std::string toc = app_->m_cdPlayer.GetCDDBTocString();
  const std::string firstTitle = TrackOfRow(0)->title;
  // The disc's album made again as the only one of its toc: each case deletes it.
  auto freshAlbum = [&](int edited) {
    for (int i = lib.m_albumTable.GetCount() - 1; i >= 0; --i)
      if (lib.m_albumTable.Get(i)->toc == toc) lib.m_albumTable.RemoveRecord(lib.m_albumTable.Get(i)->id);
    auto* a = lib.m_albumTable.New();
    a->name = "Mine";
    a->toc = toc;
    a->userEdited = edited;
    lib.m_albumTable.AddRecord(a, 0);
    return a->id;
  };
  auto found = [&](const char* title) {
    CDiscInfo info;
    info.m_lookupString = toc;
    info.m_status = CDDB_STATUS_FOUND;
    info.m_albumTitle = title;
    info.m_tracks.resize(2);
    info.m_tracks[0].m_title = "Renamed";
    return info;
  };

  // An unknown disc's question, the album deleted before the answer: no flags are written.
  RecordId id = freshAlbum(0);
  lib.m_albumTable.SetDirty(false);
  WhenNext<CDddbUnknownCd>([&](CDddbUnknownCd& ask) {
    lib.m_albumTable.RemoveRecord(id);
    lib.m_albumTable.SetDirty(false);
    ask.EndDialog(kUnknownCdTryLater);
  });
  CDiscInfo unknown;
  unknown.m_lookupString = toc;
  unknown.m_status = CDDB_STATUS_NOMATCH;
  dlg.CDDBCallback(&unknown);
  EXPECT_EQ(lib.m_albumTable.Find(id), nullptr);
  EXPECT_FALSE(lib.m_albumTable.IsDirty()) << "nothing was written for the deleted album";

  // The overwrite question, the album deleted before Yes: no track is renamed.
  id = freshAlbum(1);
  WhenNext<COverwriteCDDB>([&](COverwriteCDDB& ask) {
    lib.m_albumTable.RemoveRecord(id);
    ask.EndDialog(1);
  });
  CDiscInfo info = found("Other");
  dlg.CDDBCallback(&info);
  EXPECT_EQ(TrackOfRow(0)->title, firstTitle);
  EXPECT_EQ(lib.FindAlbumByName("Other", 0), nullptr);

  // The same, with the older album of the found title deleted: the disc's album is not merged
  // into it, nor renamed.
  id = freshAlbum(1);
  auto* older = lib.m_albumTable.New();
  older->name = "Older";
  lib.m_albumTable.AddRecord(older, 0);
  const RecordId olderId = older->id;
  WhenNext<COverwriteCDDB>([&](COverwriteCDDB& ask) {
    lib.m_albumTable.RemoveRecord(olderId);
    ask.EndDialog(1);
  });
  info = found("Older");
  dlg.CDDBCallback(&info);
  ASSERT_NE(lib.m_albumTable.Find(id), nullptr);
  EXPECT_EQ(lib.m_albumTable.Find(id)->name, "Mine");
  EXPECT_EQ(TrackOfRow(0)->title, firstTitle);
}

TEST_F(Lookup, RowsMadeAnewWhileTheOverwriteQuestionWaitsAreTheOnesRenamed) {
  CControlTestDlg& dlg = OpenWithDisc("asked", {{3, 100}, {4, 200}});
  Album()->userEdited = 1;
  CDiscInfo info;
  info.m_lookupString = app_->m_cdPlayer.GetCDDBTocString();
  info.m_status = CDDB_STATUS_FOUND;
  info.m_albumTitle = "Asked";
  info.m_tracks.resize(2);
  info.m_tracks[0].m_title = "First";
  info.m_tracks[1].m_title = "Second";
  bool madeAnew = false;
  WhenNext<COverwriteCDDB>([&](COverwriteCDDB& ask) {
    for (int i = 0; i < dlg.m_cdTrackTable.GetCount(); ++i) dlg.m_cdTrackTable.Get(i)->seconds = -1;
    dlg.m_cdAlbumRefresh = 0;
    dlg.OnTimer(dlg.m_timerId);
    madeAnew = dlg.m_cdTrackTable.GetCount() == 2 && dlg.m_cdTrackTable.Get(1)->seconds == 4;
    ask.EndDialog(1);
  });
  dlg.CDDBCallback(&info);
  EXPECT_TRUE(madeAnew) << "the rows were shown again during the question";
  ASSERT_EQ(dlg.m_cdTrackTable.GetCount(), 2);
  EXPECT_EQ(TrackOfRow(0)->title, "First");
  EXPECT_EQ(TrackOfRow(1)->title, "Second");
  EXPECT_EQ(dlg.m_cdTrackTable.Get(1)->status, 1);
  EXPECT_EQ(Album()->name, "Asked");
}

TEST_F(Lookup, ServiceDownChangesNothing) {
  CControlTestDlg& dlg = OpenWithDisc("down", {{3, 100}});
  CAlbumRecord* album = Album();
  const std::string name = album->name;
  CDiscInfo info;
  info.m_lookupString = app_->m_cdPlayer.GetCDDBTocString();
  for (LONG status : {CDDB_STATUS_SERVICEDOWN, CDDB_STATUS_ERROR}) {
    info.m_status = status;
    // The service being down is told in a message box.
    if (status == CDDB_STATUS_SERVICEDOWN) AnswerNext<CMessageBoxDlg>(IDOK);
    dlg.CDDBCallback(&info);
    EXPECT_EQ(album->name, name);
    EXPECT_EQ(album->seenByLookup, 0);
  }
  info.m_status = CDDB_STATUS_FOUND;
  info.m_albumTitle = "\r\n\x80";
  dlg.CDDBCallback(&info);
  EXPECT_EQ(album->name, name) << "a title that cleans to nothing changes nothing";
}

// Each click on Get Track Info while the service is down says so: the first answer must not
// leave a worker behind that takes later requests and never serves them.
TEST_F(Lookup, GetTrackInfoWithTheServiceDownSaysSoAtEveryClick) {
  UseServer("down");
  CControlTestDlg& dlg = OpenWithDisc("down twice", {{3, 100}});
  ASSERT_NE(Album(), nullptr);
  for (int click = 1; click <= 2; ++click) {
    std::string told;
    WhenNext<CMessageBoxDlg>([&](CMessageBoxDlg& box) {
      told = box.m_title;
      box.EndDialog(IDOK);
    });
    dlg.OnCdGetTrackInfo();
    EXPECT_TRUE(WaitFor([&] { return !told.empty(); }, 20000)) << "no message at click " << click;
    EXPECT_NE(told.find("No CDDB Service"), std::string::npos) << told << ", click " << click;
    ASSERT_TRUE(WaitFor([&] { return !dlg.m_cddbPending && dlg.m_cddbThread.IsIdle(); })) << "click " << click;
  }
}

TEST_F(Lookup, TypedAlbumFieldsRenameTheAlbumAndItsTracks) {
  CControlTestDlg& dlg = OpenWithDisc("typed", {{3, 100}, {3, 200}});
  auto& lib = app_->m_musicTables;
  CAlbumRecord* album = Album();
  const std::string key = TrackOfRow(0)->fileKey;
  dlg.SetDlgItemText(1291, "Typed Album");
  dlg.OnKillfocusStaticAlbum();
  EXPECT_EQ(album->name, "Typed Album");
  EXPECT_EQ(album->userEdited, 1);
  EXPECT_NE(TrackOfRow(0)->fileKey, key);
  EXPECT_EQ(TrackOfRow(0)->tagUpdatePending, 1);
  dlg.SetDlgItemText(1296, "Typed Artist");
  dlg.OnKillfocusStaticArtist();
  EXPECT_EQ(lib.GetArtistName(album->artist), "Typed Artist");
  EXPECT_EQ(TrackOfRow(1)->artist, album->artist);
  // Leaving a field unchanged changes nothing.
  album->userEdited = 0;
  dlg.OnKillfocusStaticArtist();
  EXPECT_EQ(album->userEdited, 0);
  dlg.SetDlgItemText(1301, "Jazz");
  dlg.OnKillfocusStaticCategory();
  EXPECT_EQ(lib.GetCategoryName(album->category), "Jazz");
  EXPECT_EQ(TrackOfRow(0)->category, album->category);
  EXPECT_EQ(lib.m_artistTable.Find(album->artist)->category, album->category);
}

TEST_F(Lookup, CddbEntryOpensTheDiscDialogAndSubmitsWhatIsTyped) {
  UseServer();
  InstallCddbControlDialogs();
  app_->WriteProfileString("UserInfo", "EMail", "ann@example.org");
  CControlTestDlg& dlg = Open();
  app_->WriteProfileInt("General", "AutoPlayCD", 0);
  app_->WriteProfileInt("Internet", "UseCDDB", 0);
  dlg.SetCDPage(TRUE);
  const std::string cue = MakeToneDisc("entry", {{3, 100}, {3, 200}});
  Insert(cue);
  CDiscInfo info;
  info.m_lookupString = app_->m_cdPlayer.GetCDDBTocString();
  info.m_status = CDDB_STATUS_NOMATCH;
  AnswerNext<CDddbUnknownCd>(IDOK);
  WhenShown("CddbDiscDialog", [](QDialog& d) {
    const auto fields = d.findChildren<QLineEdit*>();
    ASSERT_GE(fields.size(), 2);
    fields[0]->setText("Me");
    fields[1]->setText("Home <b>Recording</b>");
    auto* tracks = d.findChild<QTableWidget*>("tracks");
    ASSERT_NE(tracks, nullptr);
    ASSERT_EQ(tracks->rowCount(), 2);
    tracks->item(0, 0)->setText("First");
    d.accept();
  });
  dlg.CDDBCallback(&info);
  const std::string sent = server_.Read("submitted/misc/" + DiscIdOf(cue));
  EXPECT_NE(sent.find("DTITLE=Me / Home <b>Recording</b>\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("TTITLE0=First\n"), std::string::npos) << sent;
  platform::net::SetCddbDialogs(nullptr);
}

TEST_F(Lookup, TheLookupControlsOtherDialogsAnswerForTheUser) {
  CControlTestDlg& dlg = Open();
  CddbControlDialogs dialogs;
  std::vector<platform::net::CddbDisc> matches(2);
  matches[0].artist = "The Band";
  matches[0].title = "Blue";
  matches[1].artist = "The Band";
  matches[1].title = "Blue (Live)";
  // The second match chosen; a cancel chooses none.
  WhenShown("CddbMatchDialog", [](QDialog& d) {
    d.findChild<QListWidget*>("matches")->setCurrentRow(1);
    d.accept();
  });
  EXPECT_EQ(dialogs.ChooseMatch(dlg.GetSafeHwnd(), matches), 1);
  WhenShown("CddbMatchDialog", [](QDialog& d) { d.reject(); });
  EXPECT_EQ(dialogs.ChooseMatch(dlg.GetSafeHwnd(), matches), -1);
  // Registration: a name is needed.
  platform::net::CddbUserInfo user;
  WhenShown("CddbRegisterDialog", [](QDialog& d) {
    d.findChildren<QLineEdit*>()[0]->setText(" Ann ");
    d.accept();
  });
  EXPECT_TRUE(dialogs.Register(dlg.GetSafeHwnd(), user));
  EXPECT_EQ(user.userName, "Ann");
  WhenShown("CddbRegisterDialog", [](QDialog& d) {
    d.findChildren<QLineEdit*>()[0]->clear();
    d.accept();
  });
  EXPECT_FALSE(dialogs.Register(dlg.GetSafeHwnd(), user));
  WhenShown("CddbBrowserDialog", [](QDialog& d) { d.reject(); });
  dialogs.MusicBrowser(dlg.GetSafeHwnd(), &matches[1]);
  // A worker thread gets no dialog: the first match, no registration.
  int chosen = -2;
  bool registered = true;
  testsupport::BoundedThread([&] {
    chosen = dialogs.ChooseMatch(nullptr, matches);
    registered = dialogs.Register(nullptr, user);
  }).Join("the worker's choice and registration, which must show no dialog");
  EXPECT_EQ(chosen, 0);
  EXPECT_FALSE(registered);
}

TEST_F(Lookup, TheMenusLookupWindowsOpenOnTheInsertedDisc) {
  UseServer();
  InstallCddbControlDialogs();
  CControlTestDlg& dlg = Open();
  app_->WriteProfileInt("General", "AutoPlayCD", 0);
  app_->WriteProfileInt("Internet", "UseCDDB", 0);
  Insert(MakeToneDisc("menu", {{3, 100}, {3, 200}}));
  ASSERT_TRUE(WaitFor([&] { return dlg.m_cdState == 1; }));
  struct Case {
    const char* dialog;
    void (CControlTestDlg::*command)();
  } cases[] = {
      {"CddbDiscDialog", &CControlTestDlg::OnExtendedInformation},
      {"CddbBrowserDialog", &CControlTestDlg::OnMusicBrowser},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog);
    bool shown = false;
    WhenShown(c.dialog, [&](QDialog& d) {
      shown = true;
      d.reject();
    });
    (dlg.*c.command)();
    EXPECT_TRUE(shown);
  }
  // Registration: the lookup service's own form follows only the program's accepted one.
  bool asked = false;
  AnswerNext<CCddbRegistration>(IDCANCEL);
  dlg.CreateCDDBControl();
  WhenNext<CCddbRegistration>([&](CCddbRegistration& r) {
    WhenShown("CddbRegisterDialog", [&](QDialog& d) {
      asked = true;
      d.reject();
    });
    r.EndDialog(IDOK);
  });
  dlg.CreateCDDBControl();
  EXPECT_TRUE(asked);
  platform::net::SetCddbDialogs(nullptr);
}
