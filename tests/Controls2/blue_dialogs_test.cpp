// The small-dialog base (fixed size with the large-font correction, layout, colours, caption
// bar), the page base, and the two small dialogs built on it.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <fstream>

#include "Halvio/Controls/SkinProfile.h"
#include "Halvio/Controls/SmallDialogs.h"
#include "Host.h"
#include "platform/os/Profile.h"
#include "platform/ui/Help.h"
#include "tests/support/Files.h"
#include "tests/support/ModalRun.h"

using namespace controls2;
namespace fs = std::filesystem;

namespace {

constexpr UINT kBlue = 9203, kPage = 9204;
constexpr int kEdit = 1300, kLabel = 1301;

class BlueDlg : public CBlueDialog {
 public:
  BlueDlg() : CBlueDialog(kBlue, TRUE) {}
  // Create runs this, so a created BlueDlg already has its size and layout. The size is asked for
  // without the large-font correction, which the base adds.
  BOOL OnInitDialog() override {
    CBlueDialog::OnInitDialog();
    SetSize(320, 200);
    LoadLayout(0, "Blue.Dat");
    return TRUE;
  }
};

class Page : public CBmpPage {
 public:
  Page() : CBmpPage(kPage) {}
  bool valid = true;
  int exchanges = 0, saves = 0;
  // The counters go up before Fail, so a refused save is still counted. Loads are exchanges minus
  // saves.
  void DoDataExchange(CDataExchange* dx) override {
    ++exchanges;
    if (dx->m_bSaveAndValidate) {
      ++saves;
      if (!valid) dx->Fail();
    }
  }
};

// Gives each test its own program folder with a layout file, an application object and two
// templates. gtest builds a new fixture for each test, so no INI or layout file is carried over.
class SmallDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    root = tmp.path().toStdString();
    fs::create_directories(root + "/Data");
    // Each line is id=left,top,right,bottom in client coordinates, and an empty line ends the
    // list. Binary mode keeps the CRLF pairs exactly as written.
    std::ofstream(root + "/Data/Blue.Dat", std::ios::binary) << "1300=12,20,150,42\r\n1301=12,60,150,80\r\n\r\n";
    app.m_programFolder = root;
    SetControlsApp(&app);
    SetResourceFolder(BuiltResources());
    DialogTemplate t;
    t.caption = "Blue";
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    t.width = 300;
    t.height = 150;
    // Both controls start as 10 by 10 squares at the origin. A control found anywhere else was
    // moved by the layout file, and one still there was not.
    t.controls.push_back({kEdit, "Edit", WS_CHILD | WS_VISIBLE | WS_BORDER, "", CRect(0, 0, 10, 10)});
    t.controls.push_back({kLabel, "Static", WS_CHILD | WS_VISIBLE, "label", CRect(0, 0, 10, 10)});
    RegisterDialogTemplate(kBlue, t);
    // Replaces the whole style: the page has the same size and controls but no caption or system
    // menu.
    t.style = WS_CHILD;
    RegisterDialogTemplate(kPage, t);
    // Stands in for the desktop: it notes the address and reports success, so no browser starts.
    // It captures the fixture, so TearDown has to take it out again.
    SetDesktopOpener([this](const std::string& url) {
      opened.push_back(url);
      return true;
    });
  }
  // Runs even after a failed ASSERT, so a test that stopped at 120 dpi does not pass that on to
  // the next one. The global application pointer is cleared before `app` is destroyed.
  void TearDown() override {
    qputenv("HALVIO_SCREEN_DPI", "96");
    SetControlsApp(nullptr);
    SetDesktopOpener({});
  }
  std::string Ini() const { return root + "/Halvio.INI"; }
  // Runs a modal dialog, acting on it once it is up.
  template <class Dlg, class Act>
  int RunModal(Dlg& dlg, Act act) {
    // Returns the dialog's end code. A dialog that ends without being shown never reaches `act`.
    return testsupport::RunModal<Dlg>(dlg, act, 20000);
  }
  // Goes from screen to client coordinates, so the result compares directly with a line of the
  // layout file. The control must exist, as the pointer is not checked.
  static CRect Place(CWnd& dlg, int id) {
    CRect r;
    dlg.GetDlgItem(id)->GetWindowRect(&r);
    dlg.ScreenToClient(&r);
    return r;
  }
  QTemporaryDir tmp;
  std::string root;
  CControlsApp app;
  std::vector<std::string> opened;
};

}  // namespace

TEST_F(SmallDialogs, FixedSizeAndLayoutGetFiveMorePixelsOnlyOnLargeFontScreens) {
  for (const char* dpi : {"96", "120"}) {
    // Set before the dialog is created, because the correction is applied while it initialises.
    qputenv("HALVIO_SCREEN_DPI", dpi);
    const int extra = std::string(dpi) == "120" ? 5 : 0;
    BlueDlg dlg;
    ASSERT_TRUE(dlg.Create(kBlue));
    // The size is the client area's; the frame the dialog paints lies around it.
    CRect cr, wr;
    dlg.GetClientRect(&cr);
    dlg.GetWindowRect(&wr);
    EXPECT_EQ(cr.Size(), CSize(320, 200 + extra)) << dpi;
    // The frame adds 3 pixels left, right and below and 22 above. At 96 dpi the window is 326 by
    // 225, at 120 dpi 326 by 230.
    EXPECT_EQ(wr.Size(), CSize(3 + 320 + 3, 22 + 200 + extra + 3)) << dpi;
    EXPECT_EQ(dlg.m_cy, 200 + extra);
    // Only the vertical coordinates move, so the control keeps its height: at 120 dpi 12,20,150,42
    // becomes 12,25,150,47.
    EXPECT_EQ(Place(dlg, kEdit), CRect(12, 20 + extra, 150, 42 + extra)) << dpi;
    EXPECT_EQ(Place(dlg, kLabel), CRect(12, 60 + extra, 150, 80 + extra)) << dpi;
    dlg.m_largeFontFix = FALSE;  // without the flag, never
    dlg.SetSize(320, 200);
    dlg.GetClientRect(&cr);
    EXPECT_EQ(cr.Size(), CSize(320, 200));
    dlg.DestroyWindow();
  }
}

TEST_F(SmallDialogs, DebugModeWritesTheLayoutAsItIsReadAndMovesNothing) {
  qputenv("HALVIO_SCREEN_DPI", "96");
  // Must be set before Create, since LoadLayout runs during initialisation and that is where the
  // mode matters.
  app.m_debugMode = TRUE;
  BlueDlg dlg;
  ASSERT_TRUE(dlg.Create(kBlue));
  EXPECT_EQ(Place(dlg, kEdit), CRect(0, 0, 10, 10));  // the template place: nothing was read
  // SetUp wrote 12,20,150,42 for this control, so finding the template's place here shows that the
  // file was overwritten, not merely left unread.
  const std::string text = testsupport::ReadFileBytes(root + "/Data/Blue.Dat");
  EXPECT_EQ(text.substr(0, 15), "1300=0,0,10,10\r");  // client coordinates, which the reader takes
  // The last entry's own line end, followed by the empty line that closes the list.
  EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
  EXPECT_NE(text.find("1301="), std::string::npos);
  dlg.DestroyWindow();
  app.m_debugMode = FALSE;
}

TEST_F(SmallDialogs, EditsAndListsGetTheTextBackgroundEverythingElseTheSkin) {
  BlueDlg dlg;
  ASSERT_TRUE(dlg.Create(kBlue));
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  struct Case {
    UINT msg;
    CBrush* brush;
    COLORREF back;
  };
  // A COLORREF holds blue, green, red from the high byte down: 0xF0FBFF is red 255, green 251,
  // blue 240, and 0xF0CAA6 is red 166, green 202, blue 240.
  for (const Case& c : {Case{WM_CTLCOLOREDIT, &app.m_editBrush, 0xF0FBFF}, Case{WM_CTLCOLORLISTBOX, &app.m_editBrush, 0xF0FBFF},
                        Case{WM_CTLCOLORMSGBOX, &app.m_editBrush, 0xF0FBFF}, Case{WM_CTLCOLORSTATIC, &app.m_dialogBrush, 0xF0CAA6},
                        Case{WM_CTLCOLORBTN, &app.m_dialogBrush, 0xF0CAA6}, Case{WM_CTLCOLORDLG, &app.m_dialogBrush, 0xF0CAA6}}) {
    // Start from colours no case expects, so a match below proves that the handler set them.
    dc.SetBkColor(0x123456);
    dc.SetTextColor(0x654321);
    // wParam carries a pointer to the CDC object itself, and the answer is the address of the
    // brush, which is why both are cast.
    const auto r = dlg.SendMessage(c.msg, reinterpret_cast<WPARAM>(&dc), reinterpret_cast<LPARAM>(dlg.m_hWnd));
    EXPECT_EQ(reinterpret_cast<CBrush*>(r), c.brush) << std::hex << c.msg;
    EXPECT_EQ(dc.GetBkColor(), c.back);
    EXPECT_EQ(dc.GetTextColor(), 0u);
  }
  // Every control got the application's dialog font.
  EXPECT_EQ(dlg.GetDlgItem(kEdit)->GetFont(), &app.m_smallFont);
  dlg.DestroyWindow();
}

TEST_F(SmallDialogs, CaptionBarFollowsActivationTextAndEnabledState) {
  BlueDlg dlg;
  // The template has its own caption, "Blue". A text set before creation has to win over it, and
  // drawing must not replace it either.
  dlg.m_caption = "Set before the window";
  ASSERT_TRUE(dlg.Create(kBlue));
  // Paints the bar into a bitmap of exactly its size, so the pixels below count from the bar's own
  // corner and not the window's. End finishes the painting before the image is read.
  auto draw = [&](BOOL active) {
    const CRect r = dlg.GetCaptionRect();
    CBitmap bmp;
    bmp.CreateBitmap(r.Width(), r.Height());
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(&bmp);
    dlg.DrawCaption(&dc, active);
    dc.End();
    return bmp.image();
  };
  EXPECT_EQ(dlg.GetCaptionRect(), CRect(3, 3, 3 + 320, 21));
  QImage on = draw(TRUE), off = draw(FALSE);
  // Column 200 lies well to the right of the text, so this samples the bare background.
  EXPECT_EQ(on.pixelColor(200, 1), QColor(0, 84, 166));
  EXPECT_EQ(off.pixelColor(200, 1), QColor(128, 128, 128));
  EXPECT_EQ(dlg.m_caption, "Set before the window");
  // Looks for one pure white pixel instead of comparing glyphs, so the check does not depend on
  // the font's exact shapes.
  bool white = false;
  for (int x = 2; x < 120 && !white; ++x)
    for (int y = 0; y < on.height(); ++y) white = white || on.pixelColor(x, y) == QColor(255, 255, 255);
  EXPECT_TRUE(white);  // the caption text
  ASSERT_TRUE(on.save(QString::fromStdString(ScreenshotDir() + "/blue_caption.png")));

  dlg.SendMessage(WM_NCACTIVATE, TRUE);
  EXPECT_TRUE(dlg.m_active);
  EXPECT_FALSE(dlg.m_captionBitmaps[1].IsNull());
  dlg.EnableWindow(FALSE);  // a disabled dialog is drawn inactive
  EXPECT_FALSE(dlg.m_active);
  // An activation message alone cannot make a disabled dialog look active.
  dlg.SendMessage(WM_NCACTIVATE, TRUE);
  EXPECT_FALSE(dlg.m_active);

  dlg.SetWindowText("Renamed");
  EXPECT_EQ(dlg.m_caption, "Renamed");
  // The drawing is done for its side effect: finding the caption empty, it fills the member from
  // the window text. The image is not used.
  dlg.m_caption.clear();  // empty: the window text
  draw(TRUE);
  EXPECT_EQ(dlg.m_caption, "Renamed");
  dlg.DestroyWindow();
}

TEST_F(SmallDialogs, TheCaptionBarShowsOnTheWindowAndFollowsActivation) {
  BlueDlg dlg;
  ASSERT_TRUE(dlg.Create(kBlue));
  dlg.ShowWindow(SW_SHOW);
  // The top-level window is grabbed, not just the client area, because the caption lies in the
  // frame.
  QWidget* window = dlg.GetWidget()->window();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  dlg.SendMessage(WM_NCACTIVATE, TRUE);
  const CRect caption = dlg.GetCaptionRect();
  auto shot = [&] { return window->grab().toImage(); };
  QImage on = shot();
  // 3 + 320 + 3 wide and 22 + 200 + 3 high.
  EXPECT_EQ(on.size(), QSize(326, 225));
  // The caption rectangle is in window coordinates, so it indexes the grabbed image without
  // conversion.
  EXPECT_EQ(on.pixelColor(200, caption.top + 1), QColor(0, 84, 166));
  bool white = false;
  for (int x = caption.left + 2; x < 120 && !white; ++x)
    for (int y = caption.top; y < caption.bottom; ++y) white = white || on.pixelColor(x, y) == QColor(255, 255, 255);
  EXPECT_TRUE(white) << "the caption text";
  ASSERT_TRUE(on.save(QString::fromStdString(ScreenshotDir() + "/blue_dialog_window.png")));
  dlg.SendMessage(WM_NCACTIVATE, FALSE);
  EXPECT_EQ(shot().pixelColor(200, caption.top + 1), QColor(128, 128, 128));
  // A click on the caption's close box closes the dialog, as its Cancel would.
  const QPoint close(caption.right - 8, caption.top + 8);
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, close);
  // Lets anything the click posted run before visibility is checked.
  QApplication::processEvents();
  EXPECT_FALSE(dlg.IsWindowVisible());
  dlg.DestroyWindow();
}

TEST_F(SmallDialogs, PageMovesDataInAndOutAndMayRefuseToBeLeft) {
  Page page;
  ASSERT_TRUE(page.Create(kPage));
  // Creating the page may already exchange data, so counting starts afresh here.
  page.exchanges = page.saves = 0;
  // Activation loads: one exchange, not a save.
  EXPECT_TRUE(page.OnSetActive());
  EXPECT_EQ(page.exchanges, 1);
  EXPECT_EQ(page.saves, 0);
  // Leaving saves, and the page may be left only if that exchange did not fail.
  EXPECT_TRUE(page.OnKillActive());
  page.valid = false;
  EXPECT_FALSE(page.OnKillActive());
  // Both attempts to leave count, including the refused one.
  EXPECT_EQ(page.saves, 2);
  page.OnOK();  // Enter does not close a page
  // Zero means no end code was set; closing through OK would have left IDOK, which is 1.
  EXPECT_EQ(page.GetEndCode(), 0);
  page.DestroyWindow();
}

TEST_F(SmallDialogs, StationsUpdatedAnswersYesOrNo) {
  for (int button : {IDOK, IDCANCEL}) {
    CStationsUpdated dlg;
    const int r = RunModal(dlg, [&](CStationsUpdated& d) {
      CRect cr;  // the desktop draws its frame outside the size asked for
      d.GetClientRect(&cr);
      EXPECT_EQ(cr.Size(), CSize(389, 105));
      EXPECT_EQ(d.GetWindowText(), "Radio Station Updated");
      EXPECT_EQ(d.GetDlgItemText(1264), "Your radio stations have been updated. Do you want to rescan them?");
      if (button == IDOK) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(d.GetWidget()));
        ASSERT_TRUE(d.GetWidget()->grab().toImage().save(QString::fromStdString(ScreenshotDir() + "/stations_updated.png")));
      }
      // The click ends the modal loop, and the button's id comes back as the result.
      d.GetDlgItem(button)->SendMessage(BM_CLICK);
    });
    EXPECT_EQ(r, button);
  }
}

TEST_F(SmallDialogs, VolumePromptStoresTheChoiceAndWhetherToAskAgain) {
  // One run of the prompt: what is clicked, what it returns and what the INI holds afterwards. An
  // empty string means the key was not written.
  struct Case {
    const char* name;
    int clickRadio;  // 0: leave as loaded
    bool noPrompt;
    int press;       // control id clicked, or 0 for Escape
    int want;
    const char* leaveAlone;  // stored LeaveVolumeAlone after
    const char* autoRestore;
  };
  // The first row picks 1425 and presses 57671, so it returns 1425 and stores LeaveVolumeAlone=1.
  // The second picks 1424 with the no-prompt box ticked: it returns 1228 and stores 0 and 1.
  // Escape stores nothing although both controls were changed, and button 1228 returns its own id
  // without writing LeaveVolumeAlone.
  const Case cases[] = {
      {"leave alone and OK", 1425, false, 57671, 1425, "1", "0"},
      {"set calibrated, no prompt", 1424, true, 57671, 1228, "0", "1"},
      {"escape", 1425, true, 0, IDCANCEL, "", "0"},  // members were not updated
      {"use original calibration", 0, false, 1228, 1228, "", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // LeaveVolumeAlone must be absent at the start, or a value left by the previous case would
    // look like one this case stored.
    fs::remove(Ini());
    // With 1 here the prompt would not appear at all.
    WriteSkinProfileInt("General", "AutoRestoreVolume", 0);
    CVolumeChange dlg;
    const int r = RunModal(dlg, [&](CVolumeChange& d) {
      EXPECT_EQ(d.GetWindowText(), "Volume Settings Changed");
      EXPECT_EQ(d.IsDlgButtonChecked(1424), 1u);  // LeaveVolumeAlone defaults to 0
      EXPECT_FALSE(d.GetDlgItem(IDOK)->IsWindowVisible());
      EXPECT_FALSE(d.GetDlgItem(3352)->IsWindowVisible());
      if (c.clickRadio) {
        // CheckDlgButton sets one button and does not clear its neighbour, so both are set to
        // leave exactly one checked.
        d.CheckDlgButton(1424, c.clickRadio == 1424);
        d.CheckDlgButton(1425, c.clickRadio == 1425);
      }
      d.CheckDlgButton(1042, c.noPrompt);
      if (c.press) d.GetDlgItem(c.press)->SendMessage(BM_CLICK);
      else d.SendMessage(WM_COMMAND, IDCANCEL);
    });
    EXPECT_EQ(r, c.want);
    EXPECT_EQ(platform::ProfileValue(Ini(), "General", "LeaveVolumeAlone").value_or(""), c.leaveAlone);
    EXPECT_EQ(platform::ProfileValue(Ini(), "General", "AutoRestoreVolume").value_or(""), c.autoRestore);
  }
}

TEST_F(SmallDialogs, VolumePromptNotShownWhenRestoringAutomatically) {
  // The results match what the prompt gives for the same choice: 1228 to restore, 1425 to leave
  // the volume alone.
  for (auto [leave, want] : {std::pair{0, 1228}, {1, 1425}}) {
    fs::remove(Ini());
    WriteSkinProfileInt("General", "LeaveVolumeAlone", leave);
    WriteSkinProfileInt("General", "AutoRestoreVolume", 1);
    CVolumeChange dlg;
    bool shown = false;
    // Running the action at all would mean that the dialog came up.
    const int r = RunModal(dlg, [&](CVolumeChange&) { shown = true; });
    EXPECT_EQ(r, want);
    EXPECT_FALSE(shown);
    // The standing choice not to be asked survives.
    EXPECT_EQ(platform::ProfileValue(Ini(), "General", "AutoRestoreVolume").value_or(""), "1");
  }
}

TEST_F(SmallDialogs, VolumePromptHelpOpensItsTopic) {
  // The topic file is made in the temporary folder, and the environment variable below points the
  // help lookup there.
  fs::create_directories(root + "/Help/HLVR_Help");
  std::ofstream(root + "/Help/HLVR_Help/HX_VolSetChng.html") << "<html></html>";
  qputenv("HALVIO_PROGRAM_DIR", QByteArray::fromStdString(root));
  WriteSkinProfileInt("General", "AutoRestoreVolume", 0);
  CVolumeChange dlg;
  RunModal(dlg, [&](CVolumeChange& d) {
    // Help leaves the prompt open, so the Cancel that follows is what ends the modal loop.
    d.GetDlgItem(57670)->SendMessage(BM_CLICK);
    d.SendMessage(WM_COMMAND, IDCANCEL);
  });
  // TearDown does not touch this variable, so it is removed here before it can reach later tests.
  qunsetenv("HALVIO_PROGRAM_DIR");
  ASSERT_EQ(opened.size(), 1u);
  // Only the tail is compared, as the front depends on the temporary folder.
  EXPECT_NE(opened[0].find("/Help/HLVR_Help/HX_VolSetChng.html"), std::string::npos) << opened[0];
}

TEST_F(SmallDialogs, SmallDialogsTakeTheirLayoutTextsWithTheLargeFontCorrection) {
  // Set before either dialog is built, as the expected sizes below hold only at 120 dpi.
  qputenv("HALVIO_SCREEN_DPI", "120");
  WriteSkinProfileInt("General", "AutoRestoreVolume", 0);
  CVolumeChange volume;
  RunModal(volume, [&](CVolumeChange& d) {
    CRect cr;
    d.GetClientRect(&cr);
    EXPECT_EQ(cr.Size(), CSize(455, 188));
    // The correction shifts a control without stretching it: this button is 174 - 151 = 23 high,
    // like the one in the other dialog, 90 - 67.
    EXPECT_EQ(Place(d, 57671), CRect(368, 151, 443, 174));
    EXPECT_EQ(Place(d, 1042), CRect(24, 105, 430, 123));
    d.SendMessage(WM_COMMAND, IDCANCEL);
  });
  CStationsUpdated stations;
  RunModal(stations, [&](CStationsUpdated& d) {
    EXPECT_EQ(Place(d, IDOK), CRect(110, 67, 185, 90));
    d.SendMessage(WM_COMMAND, IDCANCEL);
  });
  qputenv("HALVIO_SCREEN_DPI", "96");
}
