// The CD image dialog: the meter, the list texts, the proposed folder, the free-space check.
#include "Fixture.h"
#include "Halvio/Dialogs/CDImageDialog.h"
#include "Halvio/Dialogs/ExportDialogs.h"
#include "LibraryFiles.h"
#include "platform/ui/Wnd.h"
#include "tests/support/ModalRun.h"

using namespace dialogs_test;
namespace fs = std::filesystem;

namespace {

class CDImageTest : public DialogFixture {
 protected:
  // The base SetUp fills in root, on which both paths below are built, so it has to run first.
  void SetUp() override {
    DialogFixture::SetUp();
    music = root + "/Music";
    fs::create_directories(music);
    library = std::make_unique<TestLibrary>(root);
  }
  // The totals are written straight into the record, so a test can claim any size without real
  // tracks.
  CPlaylistRecord* Playlist(const std::string& name, int tracks, int seconds, int sizeKb) {
    CPlaylistRecord* p = library->Playlist(name);
    p->trackCount = tracks;
    p->seconds = seconds;
    p->size = sizeKb;
    return p;
  }
  // A loose record outside the library, for functions that just read its fields.
  static CPlaylistRecord Record(int tracks, int seconds, int sizeKb, const std::string& name = "P") {
    CPlaylistRecord p;
    p.name = name;
    p.trackCount = tracks;
    p.seconds = seconds;
    p.size = sizeKb;
    return p;
  }
  static void Click(CWnd& w) { QTest::mouseClick(w.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4)); }

  std::string music;
  std::unique_ptr<TestLibrary> library;
};

}  // namespace

TEST_F(CDImageTest, MeterCountsTwoSecondsPerPlaylistAndRefusesAFullCD) {
  struct Case {
    int type;
    std::vector<CPlaylistRecord> image;
    const char* text;
    bool full;
    int position;
    std::int64_t neededKb;
  };
  // The limits are 650 * 1024 = 665600 KB for type 1 and 74 * 60 = 4440 s for type 0. Reaching the
  // limit already counts as full and sets the position back to 0; one KB less gives 999, since the
  // position is rounded down. For type 0 the play time grows by 2 s per playlist: 2218 + 2 = 2220
  // s is half, and two of them make 4440 s. The KB needed are seconds * 172.265625, rounded down:
  // 2220 s give 382429.
  const Case cases[] = {
      {1, {Record(10, 600, 665600)}, "Used 650.0 of 650M available (100.0%) - ERROR", true, 0, 665600},
      {1, {Record(10, 600, 665599)}, "Used 650.0 of 650M available (100.0%)", false, 999, 665599},
      {1, {Record(3, 100, 332800)}, "Used 325.0 of 650M available (50.0%)", false, 500, 332800},
      {0, {Record(40, 4438, 1)}, "Used 1:14:00 of 1:14:00 available (100.0%) - ERROR", true, 0, 764859},
      {0, {Record(20, 2218, 1), Record(20, 2218, 1)}, "Used 1:14:00 of 1:14:00 available (100.0%) - ERROR", true, 0, 764859},
      {0, {Record(20, 2218, 1)}, "Used 37:00 of 1:14:00 available (50.0%)", false, 500, 382429},
      {0, {}, "Used 0:00 of 1:14:00 available (0.0%)", false, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<const CPlaylistRecord*> image;
    for (const CPlaylistRecord& p : c.image) image.push_back(&p);
    // The image is passed as pointers into c.image, which stays unchanged while the meter is
    // computed.
    const CDImageMeter m = ComputeCDImageMeter(c.type, image);
    EXPECT_EQ(m.text, c.text);
    EXPECT_EQ(m.full, c.full) << c.text;
    EXPECT_EQ(m.position, c.position) << c.text;
    EXPECT_EQ(m.neededKb, c.neededKb) << c.text;
  }
  // The list counts 2 s per track, unlike the meter: 600 + 10 * 2 = 620 s, shown as 10:20.
  EXPECT_EQ(CDImageListText(0, Record(10, 600, 2048, "Trip")), "Trip (10 tracks, 10:20)");
  EXPECT_EQ(CDImageListText(1, Record(10, 600, 2048, "Trip")), "Trip (10 tracks, 2.0M)");
  // A name of 61 characters is one too long: 60 are kept and dots follow.
  const std::string long61(61, 'n');
  EXPECT_EQ(CDImageListText(1, Record(1, 1, 1024, long61)), std::string(60, 'n') + "... (1 tracks, 1.0M)");
  // Percent signs and quotes must come through as plain text, not be taken for format directives.
  EXPECT_EQ(CDImageListText(1, Record(1, 1, 1024, "50% \"off\" %s")), "50% \"off\" %s (1 tracks, 1.0M)");
}

TEST_F(CDImageTest, DialogProposesTheNextFolderSortsTheImageAndMetersIt) {
  fs::create_directories(music + "/MUSIC CD 01");
  fs::create_directories(music + "/MUSIC CD 02");
  // Totals set once all exist (a new playlist makes the library count them again).
  CPlaylistRecord* b = library->Playlist("beta");
  CPlaylistRecord* a = library->Playlist("Alpha");
  CPlaylistRecord* g = library->Playlist("gamma");
  // Alpha and beta together make 335600 + 330000 = 665600 KB, exactly the limit, so adding both
  // must give the error, while either one alone fits.
  for (auto [p, size] : {std::pair{b, 330000}, {a, 335600}, {g, 1000}}) {
    p->trackCount = 5;
    p->seconds = 300;
    p->size = size;
  }
  // Plenty of free space, so that at first the CD's own limit alone decides whether Make is
  // enabled.
  host.free = std::int64_t(4) << 30;
  CRecordCDImage dlg;
  const int r = RunModal<CRecordCDImage>(dlg, [&](CRecordCDImage& d) {
    EXPECT_EQ(d.GetWindowText(), "Make CD Image");
    EXPECT_EQ(d.GetDlgItemText(3355), "MUSIC CD 03");
    EXPECT_EQ(d.GetDlgItemText(3349), "Store my CD image in: " + music + "/");
    EXPECT_EQ(d.m_imageType, 1);
    EXPECT_EQ(d.m_availableList.GetCount(), 3);
    EXPECT_FALSE(d.m_make.IsWindowEnabled());  // nothing in the image yet
    EXPECT_FALSE(d.m_add.IsWindowEnabled());
    d.m_availableList.SetSel(0, TRUE);
    d.m_availableList.SetSel(1, TRUE);
    // The selection was set by code, so the notification that a user's click would bring is sent
    // by hand; the Add button is enabled in answer to it.
    d.SendMessage(WM_COMMAND, MAKEWPARAM(3346, LBN_SELCHANGE), reinterpret_cast<LPARAM>(d.m_availableList.m_hWnd));
    EXPECT_TRUE(d.m_add.IsWindowEnabled());
    Click(d.m_add);
    ASSERT_EQ(d.m_imageList.GetCount(), 2);
    // Alpha stands first although beta was created before it.
    EXPECT_EQ(d.m_image.argv(0), std::string("Alpha (5 tracks, 327.7M)"));
    EXPECT_EQ(d.m_image.argv(1), std::string("beta (5 tracks, 322.3M)"));
    EXPECT_EQ(d.GetDlgItemText(3348), "Used 650.0 of 650M available (100.0%) - ERROR");
    EXPECT_EQ(d.m_meter.m_pos, 0);
    EXPECT_FALSE(d.m_make.IsWindowEnabled());
    Screenshot(d, "cd_image_error");
    // Out again: the last one left is under the limit.
    d.m_imageList.SetSel(1, TRUE);
    d.SendMessage(WM_COMMAND, MAKEWPARAM(3347, LBN_SELCHANGE), reinterpret_cast<LPARAM>(d.m_imageList.m_hWnd));
    Click(d.m_del);
    // 335600 / 1024 = 327.7M, and 335600 of 665600 KB is 50.4%, hence position 504.
    EXPECT_EQ(d.GetDlgItemText(3348), "Used 327.7 of 650M available (50.4%)");
    EXPECT_EQ(d.m_meter.m_pos, 504);
    EXPECT_TRUE(d.m_make.IsWindowEnabled());
    Screenshot(d, "cd_image");
    // Music CD: times, 2 s per track in the list, 2 s per playlist in the meter.
    Click(*d.GetDlgItem(3358));
    EXPECT_EQ(d.m_imageType, 0);
    // 300 s and 5 tracks of 2 s more give 5:10 here; the meter adds 2 s once for the playlist and
    // shows 5:02.
    EXPECT_EQ(d.m_image.argv(0), std::string("Alpha (5 tracks, 5:10)"));
    EXPECT_EQ(d.GetDlgItemText(3348), "Used 5:02 of 1:14:00 available (6.8%)");
    // Not enough room: needed + 20 MB.
    host.free = (std::int64_t(302) * 172265625 / 1000000 / 1024 + 20) * 1048576 - 1048576;
    // Changing the host's figure raises no event, so the dialog is told to look again.
    d.UpdateSpace();
    EXPECT_EQ(d.GetDlgItemText(3348).rfind("ERROR: Need 70.8M, but only 69.0M free on drive.", 0), 0u)
        << d.GetDlgItemText(3348);
    EXPECT_FALSE(d.m_make.IsWindowEnabled());
    host.free = std::int64_t(4) << 30;
    d.UpdateSpace();
    EXPECT_TRUE(d.m_make.IsWindowEnabled());
    // The name holds 12 characters at most.
    d.SetDlgItemText(3355, "MUSIC CD 0003");
    EXPECT_EQ(d.GetDlgItemText(3355), "MUSIC CD 000");
    d.SetDlgItemText(3355, "../x");
    Click(d.m_make);
  });
  EXPECT_EQ(r, IDOK);
  EXPECT_EQ(dlg.m_folderName, "../x" == SafePathComponent("../x") ? "../x" : SafePathComponent("../x"));
  // A separator left in the name would let it lead out of the Music folder.
  EXPECT_EQ(dlg.m_folderName.find('/'), std::string::npos);
  EXPECT_EQ(Profile("Recording", "CDImageType"), "0");
}

TEST_F(CDImageTest, CancelKeepsTheImageTypeAndTheImageFolderIsRecordedForTheIntake) {
  Playlist("one", 1, 10, 100);
  {
    CRecordCDImage dlg;
    RunModal<CRecordCDImage>(dlg, [&](CRecordCDImage& d) {
      Click(*d.GetDlgItem(3358));
      d.SendMessage(WM_COMMAND, IDCANCEL);
    });
  }
  // The dialog starts with type 1, so the 0 shows that the type clicked is stored even though the
  // dialog was cancelled.
  EXPECT_EQ(Profile("Recording", "CDImageType"), "0");
  // The copier places the relative image name inside the Music folder and records that.
  dualargv none;
  CBuildImage copier(kExportWav, "MUSIC CD 01", &none);
  // With an empty list there is nothing to copy, yet the run ends with IDOK and still records its
  // folder.
  EXPECT_EQ(testsupport::DoModalBounded(copier), IDOK);
  EXPECT_EQ(host.GetLastExportFolder(), music + "/MUSIC CD 01");
}
