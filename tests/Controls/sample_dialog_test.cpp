// A sample skinned dialog: background bitmap, controls placed by a layout text, bitmap
// buttons that report presses and send the radio's keys, dragging, Alt keys and drops.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <array>
#include <filesystem>
#include <fstream>

#include "Halvio/Controls/BmpDialog.h"
#include "Halvio/Controls/ControlsApp.h"
#include "platform/ui/Resources.h"

namespace fs = std::filesystem;

namespace {

constexpr UINT kSampleDialog = 9100;
constexpr UINT kBackground = 9000;
// These ids are also written out as numbers in the layout text of SetUp, so the two must change
// together. The exception is kNudged, which that text leaves out on purpose.
constexpr int kPreset = 1150, kSeek = 1381, kDrag = 1299, kTitle = 1255, kEdit = 1300, kCombo = 1301, kNudged = 1071;

// The application as the controls see it: radio requests are captured here.
class TestApp : public CControlsApp {
 public:
  std::vector<int> keys;
  // The assertions leave this function at once when they fail, so a record of the wrong size or
  // type adds no key. Only the key code is kept, not the pointer to the record.
  void PostRadioMessage(const void* record) override {
    const auto* r = static_cast<const SimulateKeyRecord*>(record);
    ASSERT_EQ(r->size, 16u);
    ASSERT_EQ(r->type, 0x10012u);
    keys.push_back(static_cast<int>(r->keyCode));
  }
};

// The dialog under test. It skins and places its controls while it opens, and afterwards writes
// down what reaches it: commands, button notifications, keys, drops and the virtual calls of its
// base class. The tests drive the controls and compare these lists, often clearing them first to
// look at one step alone.
class SampleDlg : public CBmpDialog {
  DECLARE_MESSAGE_MAP()
 public:
  explicit SampleDlg(std::string layout = "Sample.Dat") : CBmpDialog(kSampleDialog, nullptr), m_layout(std::move(layout)) {}
  std::string m_layout;
  // Read while the dialog is being created, so a change after Create has no effect.
  bool m_withBackground = true;
  std::vector<std::string> calls;  // the virtual operations seen
  // This override and the next only record the call and do not go on to the base class.
  void OnMinimize(BOOL minimized) override { calls.push_back(minimized ? "OnMinimize(TRUE)" : "OnMinimize(FALSE)"); }
  void UpdateWindowRegion() override { calls.push_back("UpdateWindowRegion"); }
  CVlkButton m_preset, m_seek, m_ok, m_drag;
  CSkinStatic m_title;
  CSkinEdit m_edit;
  CSkinComboBox m_combo;
  CFont m_font;
  std::vector<std::pair<int, int>> commands;  // id, code
  std::vector<std::pair<int, LPARAM>> notes;  // WM_BUTTON_NOTIFY
  // Key messages that got as far as the dialog's own window procedure. A key that was swallowed or
  // became an accelerator before that is missing here.
  std::vector<UINT> keysSeen;
  std::vector<std::string> dropped;
  int enters = 0;

  // Ties the members to the controls of the template. The skinning in OnInitDialog works on these
  // members, so they must be attached by then.
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, kPreset, m_preset);
    DDX_Control(dx, kSeek, m_seek);
    DDX_Control(dx, IDOK, m_ok);
    DDX_Control(dx, kDrag, m_drag);
    DDX_Control(dx, kTitle, m_title);
    DDX_Control(dx, kEdit, m_edit);
    DDX_Control(dx, kCombo, m_combo);
  }
  // The order matters: the base class first, then the background, then the skins, then the layout.
  // Skinning gives the buttons the size of their bitmaps, and in debug mode LoadLayout writes the
  // sizes it finds, so it has to come after the skins.
  BOOL OnInitDialog() override {
    CBmpDialog::OnInitDialog();
    if (m_withBackground) {
      SetBackground(kBackground, &ControlsApp()->m_dialogBrush, nullptr);
      // Takes the window size from the bitmap, so the background must be set first.
      SizeToBackground(0, 0, FALSE);
    }
    // Pressing sends key 5 to the radio and releasing sends 37. The same two numbers, coming from
    // the radio, press and release the button on screen.
    SkinPresetButton(m_preset, '1', 5, 37, 5, 37);
    SkinSmallButton(m_seek, FALSE);
    // Counted in timer ticks: the first repeat comes after 2, the next ones 3 apart, and from 6 on
    // they are long presses. Such small numbers let a test reach all three stages in 12 ticks.
    m_seek.m_delay = 2;
    m_seek.m_repeat_delay = 3;
    m_seek.m_longPress = 6;
    SkinPushButton(m_ok, FALSE);
    m_ok.SetWindowText("OK");
    SkinAMButton(m_drag, FALSE);
    m_preset.SetWindowText("WKRP");
    LoadLayout(0, m_layout.c_str());
    // The name of the table that SetUp writes to Accelerators.txt.
    LoadAccelerators("Sample");
    // The font is a member, so it lives as long as the dialog whose label is given a pointer to
    // it.
    m_font.CreateFont(-14, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    SetControlFontFilled(&m_title, &m_font);
    m_title.SetText("Halvio");
    m_combo.AddString("FM 101.1");
    m_combo.AddString("AM 1010");
    // The brushes belong to the application object, which the fixture keeps until the dialogs are
    // gone.
    m_combo.m_brush = &ControlsApp()->m_editBrush;
    m_combo.m_selBrush = &ControlsApp()->m_panelBrush;
    m_combo.m_selTextColor = RGB(255, 255, 255);
    m_combo.m_subclassEdit = TRUE;
    return TRUE;
  }
  // The low word is the control and the high word the kind of event. The pair is recorded before
  // anything else, so OK and Cancel are noted too although they are held back from the base class.
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    commands.emplace_back(LOWORD(wParam), HIWORD(wParam));
    if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) return TRUE;  // stays open
    return CBmpDialog::OnCommand(wParam, lParam);
  }
  LRESULT OnButtonNotify(WPARAM id, LPARAM state) {
    notes.emplace_back(static_cast<int>(id), state);
    return 0;
  }
  LRESULT OnComboEnter(WPARAM, LPARAM) {
    ++enters;
    return 0;
  }
  // Records the message and passes it on unchanged, so watching the keys does not alter how they
  // are handled.
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN || msg == WM_SYSCHAR) keysSeen.push_back(msg);
    return CBmpDialog::WindowProc(msg, wParam, lParam);
  }
  // Files are accepted as a copy and other data is refused.
  DROPEFFECT OnDragEnter(COleDataObject* data, DWORD, CPoint) override {
    return data->IsDataAvailable(CF_HDROP) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  }
  BOOL OnDrop(COleDataObject* data, DROPEFFECT, CPoint) override {
    dropped = data->GetFileNames();
    return TRUE;
  }
};

// Sends the two messages of the controls to their handlers and leaves the others to CBmpDialog.
BEGIN_MESSAGE_MAP(SampleDlg, CBmpDialog)
  ON_MESSAGE(WM_BUTTON_NOTIFY, &SampleDlg::OnButtonNotify)
  ON_MESSAGE(WM_COMBO_ENTER, &SampleDlg::OnComboEnter)
END_MESSAGE_MAP()

DialogTemplate SampleTemplate() {
  // All controls but one start as 10 x 10 pixels in the top left corner, so a control found
  // elsewhere was moved by the layout text. The styles matter too, as each class is later attached
  // to the matching member.
  DialogTemplate t;
  t.caption = "Sample";
  t.style = WS_POPUP;
  t.width = 320;
  t.height = 200;
  auto add = [&](UINT id, const char* cls, DWORD style, const char* text, CRect r) {
    t.controls.push_back({id, cls, WS_CHILD | WS_VISIBLE | style, text, r});
  };
  // Tab order follows the order of these lines. One test depends on the seek button being next
  // after the preset button.
  add(kPreset, "Button", BS_OWNERDRAW | WS_TABSTOP, "", CRect(0, 0, 10, 10));
  add(kSeek, "Button", BS_OWNERDRAW | WS_TABSTOP, "", CRect(0, 0, 10, 10));
  add(IDOK, "Button", BS_OWNERDRAW | WS_TABSTOP, "OK", CRect(0, 0, 10, 10));
  // No tab stop here, so the drag control is passed over when the focus moves on.
  add(kDrag, "Button", BS_OWNERDRAW, "", CRect(0, 0, 10, 10));
  add(kTitle, "Static", SS_CENTER | SS_CENTERIMAGE, "", CRect(0, 0, 10, 10));
  add(kEdit, "Edit", WS_TABSTOP | WS_BORDER, "", CRect(0, 0, 10, 10));
  add(kCombo, "ComboBox", CBS_DROPDOWN | WS_TABSTOP, "", CRect(0, 0, 10, 10));
  // Has a place of its own from the start, because the layout text does not name it and it must be
  // seen to stay put.
  add(kNudged, "Static", 0, "", CRect(250, 170, 260, 180));
  return t;
}

// The background: drawn here through the drawing layer, written as a skin bitmap.
void WriteBackground(const std::string& path) {
  CBitmap bmp;
  bmp.CreateBitmap(320, 200);
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  dc.SelectObject(&bmp);
  // A colour value holds blue, green and red from the high byte down, so this is red 166, green
  // 202, blue 240, the colour the screenshot test expects.
  dc.FillSolidRect(CRect(0, 0, 320, 200), 0xF0CAA6);
  dc.Draw3dRect(CRect(0, 0, 320, 200), RGB(255, 255, 255), RGB(64, 96, 128));
  // The dark band behind the title. The screenshot test reads one of its pixels at (250, 20),
  // between the title and the drag control.
  dc.FillSolidRect(CRect(8, 8, 312, 44), RGB(20, 40, 70));
  dc.FillSolidRect(CRect(8, 52, 312, 150), RGB(196, 220, 244));
  CPen pen(PS_SOLID, 1, RGB(90, 120, 160));
  dc.SelectObject(&pen);
  // Draws 37 short marks along the lower edge of the panel, at x = 16, 24 and so on up to 304.
  for (int x = 16; x < 312; x += 8) {
    dc.MoveTo(x, 150);
    dc.LineTo(x, 146);
  }
  dc.End();
  // A failed assertion leaves only this function. It is recorded as a failure, but the setup that
  // called it runs on.
  ASSERT_TRUE(bmp.image().save(QString::fromStdString(path), "BMP"));
}

// Binary mode keeps CR LF as written, which the byte-for-byte comparison of layout files needs.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string ReadText(const std::string& path) { return ReadWholeFile(path).value_or("<missing>"); }

// What a button draws for the given state flags.
QImage RenderButton(CVlkButton& b, UINT flags) {
  // Calls DrawItem directly with a made-up drawing request, so a state such as pressed can be seen
  // without pressing the button. The button's own fields for checked, sticky and mirrored still
  // count, so the caller sets those beforehand. The picture has the size of the client area.
  CRect r;
  b.GetClientRect(&r);
  CBitmap target;
  target.CreateBitmap(r.Width(), r.Height());
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  dc.SelectObject(&target);
  DRAWITEMSTRUCT dis;
  dis.CtlType = ODT_BUTTON;
  dis.itemState = flags;
  dis.hDC = &dc;
  dis.rcItem = r;
  b.DrawItem(&dis);
  // Drawing is ended before the bitmap is handed out as an image.
  dc.End();
  return target.image();
}

// The pictures go next to the test program and not into the temporary folder, so they are still
// there after the run. Calling this again with the folder in place does no harm.
std::string ScreenshotDir() {
  const std::string dir = QCoreApplication::applicationDirPath().toStdString() + "/screenshots";
  fs::create_directories(dir);
  return dir;
}

// Gives each test its own program folder with resources, data and application object, and clears
// the global settings that point into it afterwards. Tests open dialogs as local variables, which
// are destroyed before TearDown takes the application away.
class SampleDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir.path().toStdString();
    const std::string built = QCoreApplication::applicationDirPath().toStdString() + "/../bin/Resources";
    // Works on a copy, because the background and the accelerators are added below and the built
    // resources must stay as they are.
    fs::copy(built, root + "/Resources", fs::copy_options::recursive);
    WriteBackground(root + "/Resources/Bitmaps/" + std::to_string(kBackground) + ".bmp");
    WriteText(root + "/Resources/Accelerators.txt", "accelerators Sample\n \"Ctrl+P\" 40001\n \"Alt+P\" 40002\nend\n");
    fs::create_directories(root + "/Data");
    // Each line is an id and then left, top, right and bottom. The button rectangles have the size
    // of their bitmaps, for example 56 - 12 = 44 by 88 - 60 = 28 for 1150.
    WriteText(root + "/Data/Sample.Dat",
              "1150=12,60,56,88\r\n1381=70,64,110,84\r\n0001=230,160,305,183\r\n1299=262,12,306,40\r\n"
              "1255=16,14,200,38\r\n1300=12,100,150,122\r\n1301=160,100,300,124\r\n\r\n\r\n");
    // The folders, the application and the template must all be in place before a dialog is
    // opened, as its creation uses them.
    SetResourceFolder(root + "/Resources");
    app.m_programFolder = root;
    SetControlsApp(&app);
    RegisterDialogTemplate(kSampleDialog, SampleTemplate());
    // An hour between ticks is far longer than a test lasts. The value is shared by all buttons,
    // so it is put back in TearDown.
    CVlkButton::s_timerIntervalMs = 3600 * 1000;  // ticks come from the test, not the clock
  }
  void TearDown() override {
    // The application is a member of the fixture and is destroyed after this, so the global
    // pointer must not outlast it.
    SetControlsApp(nullptr);
    CVlkButton::s_timerIntervalMs = 50;
  }
  // Creates and shows a dialog that is ready for input. The background flag is set between
  // construction and Create because OnInitDialog runs inside Create.
  std::unique_ptr<SampleDlg> Open(const std::string& layout = "Sample.Dat", bool background = true) {
    auto dlg = std::make_unique<SampleDlg>(layout);
    dlg->m_withBackground = background;
    EXPECT_TRUE(dlg->Create(kSampleDialog));
    dlg->ShowWindow(SW_SHOW);
    // Screen positions and grabbed pictures are of use only once the window is really on the
    // screen.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg->GetWidget()));
    // Focus and key handling need an active window, which a test run does not get from a user's
    // click.
    QApplication::setActiveWindow(dlg->GetWidget());
    return dlg;
  }
  // Client rectangle of a control in the dialog.
  static CRect Place(CBmpDialog& dlg, int id) {
    // The rectangle comes in screen coordinates and is turned into the dialog's own, so the result
    // does not depend on where the window stands.
    CRect r;
    dlg.GetDlgItem(id)->GetWindowRect(&r);
    dlg.ScreenToClient(&r);
    return r;
  }
  // Takes a screen position and works out the local one at the moment of sending. This matters
  // while dragging, since the window under the mouse moves between two events. A move names no
  // button of its own; the held ones are given in buttons.
  static void Mouse(QWidget* w, QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
    const QPointF local = w->mapFromGlobal(QPointF(global));
    QMouseEvent e(type, local, QPointF(global), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
  // Sends the press and the release straight to the widget, and both are handled before this
  // returns.
  static void Key(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods, const char* text) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &release);
  }
  // Does the timer's work by hand: each message is one tick of the repeat timer.
  static void Tick(CVlkButton& b, int n) {
    for (int i = 0; i < n; ++i) b.SendMessage(WM_TIMER, VLK_REPEAT_TIMER);
  }
  QTemporaryDir dir;
  std::string root;
  TestApp app;
};

}  // namespace

TEST_F(SampleDialog, BackgroundSizesTheWindowAndTheLayoutPlacesTheControls) {
  auto dlg = Open();
  CRect wr;
  dlg->GetWindowRect(&wr);
  EXPECT_EQ(wr.Size(), CSize(320, 200));
  EXPECT_EQ(Place(*dlg, kPreset), CRect(12, 60, 56, 88));
  EXPECT_EQ(Place(*dlg, IDOK), CRect(230, 160, 305, 183));
  // A combo's rectangle holds its dropped list: it shows only a field as high as its font asks.
  const CRect combo = Place(*dlg, kCombo);
  EXPECT_EQ(combo.left, 160);
  EXPECT_EQ(combo.top, 100);
  EXPECT_EQ(combo.Width(), 140);
  EXPECT_LE(combo.bottom, 124);
  EXPECT_EQ(Place(*dlg, kNudged), CRect(250, 170, 260, 180));  // not in the text: template place
  const QImage shot = dlg->GetWidget()->grab().toImage();
  // This point lies below the light panel, which ends at 150, and to the left of the OK button at
  // 230, so nothing covers the background.
  EXPECT_EQ(shot.pixelColor(100, 170), QColor(166, 202, 240));  // the background, light blue
  EXPECT_EQ(shot.pixelColor(250, 20), QColor(20, 40, 70));
  ASSERT_TRUE(shot.save(QString::fromStdString(ScreenshotDir() + "/sample_dialog.png")));
}

// Follows one press from start to end. The key goes out at once, the long press is reported a
// single time after 36 ticks, and the release sends the second key and then clicks. A shorter
// press must leave nothing behind that counts on.
TEST_F(SampleDialog, PresetButtonSendsItsKeysAndOneNotificationAfterTheHoldDelay) {
  auto dlg = Open();
  QWidget* w = dlg->m_preset.GetWidget();
  const QPoint at = w->mapToGlobal(QPoint(20, 10));
  Mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton);
  EXPECT_EQ(app.keys, std::vector<int>{5});
  EXPECT_EQ(dlg->notes, (std::vector<std::pair<int, LPARAM>>{{kPreset, BUTTON_PRESSED}}));
  Tick(dlg->m_preset, 35);
  EXPECT_TRUE(dlg->commands.empty());
  Tick(dlg->m_preset, 1);  // 36 ticks: 1.8 s held
  EXPECT_EQ(dlg->commands, (std::vector<std::pair<int, int>>{{kPreset, VLK_REPEAT}}));
  // Holding on for another 200 ticks adds nothing, because a press is reported once.
  Tick(dlg->m_preset, 200);
  EXPECT_EQ(dlg->commands.size(), 1u);
  Mouse(w, QEvent::MouseButtonRelease, at, Qt::NoButton);
  EXPECT_EQ(app.keys, (std::vector<int>{5, 37}));
  EXPECT_EQ(dlg->notes.back(), std::make_pair(kPreset, BUTTON_RELEASED));
  // The release clicks the button as any push button.
  EXPECT_EQ(dlg->commands.back(), std::make_pair(kPreset, static_cast<int>(BN_CLICKED)));

  // Released before 1.8 s: no notification from the timer.
  dlg->commands.clear();
  Mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton);
  Tick(dlg->m_preset, 20);
  Mouse(w, QEvent::MouseButtonRelease, at, Qt::NoButton);
  // With the 20 ticks before the release this makes 70, more than the 36 needed, so a count that
  // ran on would be noticed.
  Tick(dlg->m_preset, 50);
  EXPECT_EQ(dlg->commands, (std::vector<std::pair<int, int>>{{kPreset, static_cast<int>(BN_CLICKED)}}));
}

TEST_F(SampleDialog, HeldKeyOnAButtonPressesOnceAndLongPressesOnce) {
  auto dlg = Open();
  CVlkButton& b = dlg->m_preset;
  b.SetFocus();
  QWidget* w = b.GetWidget();
  // The last argument marks events made by the keyboard's own repeat, which is how a held key is
  // told from one pressed again and again.
  auto key = [&](QEvent::Type type, Qt::Key k, const char* text, bool autoRepeat) {
    QKeyEvent e(type, k, Qt::NoModifier, text, autoRepeat);
    QApplication::sendEvent(w, &e);
  };
  // Space held for 2 s: the keyboard repeats it every tick.
  key(QEvent::KeyPress, Qt::Key_Space, " ", false);
  // The 40 ticks pass the limit of 36. Each round also sends a repeated release and press, and
  // neither may end the press or start the count anew.
  for (int i = 0; i < 40; ++i) {
    key(QEvent::KeyRelease, Qt::Key_Space, " ", true);
    key(QEvent::KeyPress, Qt::Key_Space, " ", true);
    Tick(b, 1);
  }
  EXPECT_EQ(app.keys, std::vector<int>{5});
  EXPECT_EQ(dlg->commands, (std::vector<std::pair<int, int>>{{kPreset, VLK_REPEAT}}));  // the long press, once
  key(QEvent::KeyRelease, Qt::Key_Space, " ", false);
  EXPECT_EQ(app.keys, (std::vector<int>{5, 37}));
  EXPECT_EQ(std::count(dlg->notes.begin(), dlg->notes.end(), std::make_pair(kPreset, LPARAM(BUTTON_RELEASED))), 1);

  // A held Enter is the dialog's: it presses the focused button once.
  app.keys.clear();
  dlg->commands.clear();
  // Enter takes another way than Space: the button sees no press and sends no radio key, and the
  // dialog gets a single click in spite of the five repeats.
  key(QEvent::KeyPress, Qt::Key_Return, "\r", false);
  for (int i = 0; i < 5; ++i) key(QEvent::KeyPress, Qt::Key_Return, "\r", true);
  key(QEvent::KeyRelease, Qt::Key_Return, "\r", false);
  EXPECT_EQ(dlg->commands, (std::vector<std::pair<int, int>>{{kPreset, static_cast<int>(BN_CLICKED)}}));
  EXPECT_TRUE(app.keys.empty());
}

TEST_F(SampleDialog, HeldButtonRepeatsAndTurnsIntoALongPress) {
  auto dlg = Open();
  QWidget* w = dlg->m_seek.GetWidget();
  const QPoint at = w->mapToGlobal(QPoint(5, 5));
  Mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton);
  std::vector<int> codes;
  for (int t = 1; t <= 12; ++t) {
    // Cleared before each tick, so the code read below belongs to this tick alone and -1 means
    // that nothing was sent.
    dlg->commands.clear();
    Tick(dlg->m_seek, 1);
    codes.push_back(dlg->commands.empty() ? -1 : dlg->commands.front().second);
  }
  // First after 2 ticks, then every 3; from 6 ticks held on, long presses.
  EXPECT_EQ(codes, (std::vector<int>{-1, 0, -1, -1, 0, -1, -1, 5, -1, -1, 5, -1}));
  Mouse(w, QEvent::MouseButtonRelease, at, Qt::NoButton);
  EXPECT_TRUE(app.keys.empty());  // no radio codes on this button
}

// The radio's own keys arrive as messages with the key number in the last argument. They press and
// release the button on screen with the same hold time of 36 ticks, but send no key back, since
// that would echo the radio's key to it.
TEST_F(SampleDialog, RadioKeysMirrorIntoThePresetButton) {
  auto dlg = Open();
  CVlkButton& b = dlg->m_preset;
  b.SendMessage(WM_RADIO_KEY_NOTIFY, 0, 37);  // a release while not pressed changes nothing
  EXPECT_EQ(b.m_remotePressed, 0);
  EXPECT_TRUE(dlg->notes.empty());
  b.SendMessage(WM_RADIO_KEY_NOTIFY, 0, 99);  // other keys are ignored
  b.SendMessage(WM_RADIO_KEY_NOTIFY, 0, 5);
  EXPECT_EQ(b.m_remotePressed, 1);
  EXPECT_EQ(dlg->notes, (std::vector<std::pair<int, LPARAM>>{{kPreset, BUTTON_PRESSED}}));
  Tick(b, 36);
  EXPECT_EQ(dlg->commands, (std::vector<std::pair<int, int>>{{kPreset, VLK_REPEAT}}));
  // Unlike a press with the mouse, this release adds a second VLK_REPEAT command.
  b.SendMessage(WM_RADIO_KEY_NOTIFY, 0, 37);
  // The end of a mirrored press is reported too.
  EXPECT_EQ(dlg->commands, (std::vector<std::pair<int, int>>{{kPreset, VLK_REPEAT}, {kPreset, VLK_REPEAT}}));
  EXPECT_EQ(dlg->notes.back(), std::make_pair(kPreset, BUTTON_RELEASED));
  EXPECT_TRUE(app.keys.empty());  // mirrored presses send nothing to the radio

  // Disabling releases a mirrored press.
  b.SendMessage(WM_RADIO_KEY_NOTIFY, 0, 5);
  // The button is disabled during a mirrored press, and the press must not stay on until a release
  // comes from the radio.
  b.EnableButton(FALSE);
  EXPECT_EQ(b.m_remotePressed, 0);
  EXPECT_FALSE(b.IsWindowEnabled());
}

TEST_F(SampleDialog, DraggedByItsBackgroundAndByTheDragControl) {
  auto dlg = Open();
  QWidget* w = dlg->GetWidget();
  CRect before;
  dlg->GetWindowRect(&before);
  QPoint g = w->mapToGlobal(QPoint(150, 140));  // plain background
  Mouse(w, QEvent::MouseButtonPress, g, Qt::LeftButton);
  Mouse(w, QEvent::MouseMove, g + QPoint(20, 10), Qt::LeftButton);
  // Both moves are measured from the press, so the window ends 25 right and 30 down and not at the
  // sum of the two steps.
  Mouse(w, QEvent::MouseMove, g + QPoint(25, 30), Qt::LeftButton);
  Mouse(w, QEvent::MouseButtonRelease, g + QPoint(25, 30), Qt::NoButton);
  CRect after;
  dlg->GetWindowRect(&after);
  EXPECT_EQ(after.TopLeft() - before.TopLeft(), CPoint(25, 30));

  // The drag control: its press is swallowed, moving with the button held drags the window.
  QWidget* handle = dlg->m_drag.GetWidget();
  // Opening and the first drag are not of interest here, so the list starts empty before the press
  // on the handle.
  dlg->notes.clear();
  g = handle->mapToGlobal(QPoint(10, 10));
  Mouse(handle, QEvent::MouseButtonPress, g, Qt::LeftButton);
  EXPECT_TRUE(dlg->notes.empty());
  // This move covers no distance. It hands the mouse over to the dragging, and the next one moves
  // the window.
  Mouse(handle, QEvent::MouseMove, g, Qt::LeftButton);  // takes the mouse
  Mouse(handle, QEvent::MouseMove, g + QPoint(-40, 15), Qt::LeftButton);
  Mouse(handle, QEvent::MouseButtonRelease, g + QPoint(-40, 15), Qt::NoButton);
  // The release on this drag control reaches the control.
  EXPECT_EQ(dlg->notes, (std::vector<std::pair<int, LPARAM>>{{kDrag, BUTTON_RELEASED}}));
  CRect last;
  dlg->GetWindowRect(&last);
  EXPECT_EQ(last.TopLeft() - after.TopLeft(), CPoint(-40, 15));
  Mouse(handle, QEvent::MouseMove, g + QPoint(-40, 15), Qt::NoButton);
  // No window may keep the mouse after the drag, or later clicks elsewhere would go to it.
  EXPECT_EQ(::GetCapture(), nullptr);

  // A press on the client area's left column takes no mouse, so it drags nothing.
  g = w->mapToGlobal(QPoint(0, 120));
  Mouse(w, QEvent::MouseButtonPress, g, Qt::LeftButton);
  Mouse(w, QEvent::MouseMove, g + QPoint(30, 30), Qt::LeftButton);
  Mouse(w, QEvent::MouseButtonRelease, g + QPoint(30, 30), Qt::NoButton);
  CRect still;
  dlg->GetWindowRect(&still);
  EXPECT_EQ(still, last);
}

// Alt with a letter that is no accelerator must vanish before the dialog's window procedure sees
// it, whether the edit field or the dialog has the key. Alt+P and Ctrl+P are in the accelerator
// table and still give their commands, in the order they are typed.
TEST_F(SampleDialog, AltKeysAreSwallowedWhileAcceleratorsStillWork) {
  auto dlg = Open();
  QWidget* edit = dlg->m_edit.GetWidget();
  Key(edit, Qt::Key_X, Qt::AltModifier, "x");
  Key(dlg->GetWidget(), Qt::Key_X, Qt::AltModifier, "x");
  EXPECT_TRUE(dlg->keysSeen.empty());
  EXPECT_TRUE(dlg->commands.empty());
  Key(edit, Qt::Key_P, Qt::AltModifier, "p");
  // A keyboard sends Ctrl+P with control character 16 as its text, so the event carries the same.
  Key(edit, Qt::Key_P, Qt::ControlModifier, "\x10");
  // Code 1 in the high word marks a command that came from an accelerator.
  EXPECT_EQ(dlg->commands, (std::vector<std::pair<int, int>>{{40002, 1}, {40001, 1}}));
  // Plain typing still reaches the edit field.
  Key(edit, Qt::Key_H, {}, "h");
  EXPECT_EQ(dlg->m_edit.GetWindowText(), "h");
}

TEST_F(SampleDialog, EnterInTheComboBoxEditIsReportedOnceItWasPainted) {
  auto dlg = Open();
  auto* combo = dlg->m_combo.GetWidget();
  // The inner edit field is picked up while the combo paints, so one paint must have happened
  // before m_edit is used.
  combo->repaint();
  ASSERT_NE(dlg->m_combo.m_edit, nullptr);
  QWidget* edit = dlg->m_combo.m_edit->GetWidget();
  Key(edit, Qt::Key_Return, {}, "\r");
  // Waits with the event loop running, as the report may come after the key event has returned.
  QTRY_COMPARE(dlg->enters, 1);
}

// A drop follows an accepted enter event, as in a real drag. The file addresses arrive in the
// dialog as plain paths and in the same order.
TEST_F(SampleDialog, FilesDroppedFromOutsideReachOnDrop) {
  auto dlg = Open();
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/music/one.mp3"), QUrl::fromLocalFile("/music/two.wav")});
  QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(dlg->GetWidget(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(dlg->GetWidget(), &drop);
  EXPECT_EQ(dlg->dropped, (std::vector<std::string>{"/music/one.mp3", "/music/two.wav"}));
  // Text alone is refused.
  QMimeData text;
  text.setText("hello");
  QDragEnterEvent refused(QPoint(100, 100), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(dlg->GetWidget(), &refused);
  // The dialog answers DROPEFFECT_NONE for text, and that must reach the sender as a refusal.
  EXPECT_FALSE(refused.isAccepted());
}

// Draws two buttons in six states each and compares every picture with every other of the same
// button, 15 pairs in all. The pictures are also saved one by one and as a sheet.
TEST_F(SampleDialog, ButtonStatesLookDistinct) {
  auto dlg = Open();
  struct State {
    const char* name;
    UINT flags;
    bool checked;
  } states[] = {{"normal", 0, false},
                {"pressed", ODS_SELECTED, false},
                {"focus", ODS_FOCUS, false},
                {"disabled", ODS_DISABLED, false},
                {"checked", 0, true},
                {"checked_focus", ODS_FOCUS, true}};
  dlg->m_ok.m_sticky = TRUE;  // only sticky buttons show the checked pictures
  // One column for each state and one row for each button. A cell of 90 x 34 pixels holds the
  // larger widths and heights, 75 and 28, with a margin of 4.
  QImage montage(6 * 90, 2 * 34, QImage::Format_RGB32);
  montage.fill(Qt::white);
  QPainter painter(&montage);
  int row = 0;
  for (CVlkButton* b : {&dlg->m_preset, &dlg->m_ok}) {
    std::vector<QImage> shots;
    for (const State& s : states) {
      b->m_checked = s.checked;
      const QImage image = RenderButton(*b, s.flags);
      shots.push_back(image);
      painter.drawImage(static_cast<int>(shots.size() - 1) * 90 + 4, row * 34 + 4, image);
      const std::string name = ScreenshotDir() + "/button_" + std::to_string(b->GetDlgCtrlID()) + "_" + s.name + ".png";
      ASSERT_TRUE(image.save(QString::fromStdString(name)));
    }
    b->m_checked = FALSE;
    ++row;
    // Starting at i + 1 compares each pair once and no picture with itself.
    for (size_t i = 0; i < shots.size(); ++i)
      for (size_t j = i + 1; j < shots.size(); ++j)
        EXPECT_NE(shots[i], shots[j]) << states[i].name << " and " << states[j].name << " of " << b->GetDlgCtrlID();
  }
  // The painter must be finished before the picture it draws on is scaled and saved.
  painter.end();
  // All states side by side, three times the size, for a person to look at.
  ASSERT_TRUE(montage.scaled(montage.size() * 3).save(QString::fromStdString(ScreenshotDir() + "/button_states.png")));
}

// In debug mode LoadLayout turns round: it writes the current places to the file instead of
// applying the file to the controls. The lines follow the order of the template.
TEST_F(SampleDialog, DebugModeWritesTheLayoutByteForByte) {
  // Set before the dialog opens, because the layout is loaded while it is being created.
  app.m_debugMode = TRUE;
  auto dlg = Open();
  // Controls at their template places (buttons sized to their bitmaps); 1071 is nudged a pixel
  // left since no playlist editor exists.
  const std::string written =
      "1150=0,0,44,28\r\n1381=0,0,40,20\r\n0001=0,0,75,23\r\n1299=0,0,44,28\r\n1255=0,0,10,10\r\n"
      "1300=0,0,10,10\r\n1301=0,0,10,10\r\n1071=249,170,259,180\r\n\r\n\r\n";
  // The file written by SetUp is replaced as a whole, so none of its old rectangles remain.
  EXPECT_EQ(ReadText(root + "/Data/Sample.Dat"), written);
  EXPECT_EQ(Place(*dlg, kNudged), CRect(249, 170, 259, 180));  // moved where a read would put it
  // Written again, the nudge applies again.
  dlg->LoadLayout(0, "Sample.Dat");
  std::string twice = written;
  // Twenty characters are exchanged for twenty. The control stood at 249 after the first writing,
  // so the second one moves it to 248.
  twice.replace(twice.find("1071=249,170,259,180"), 20, "1071=248,170,258,180");
  EXPECT_EQ(ReadText(root + "/Data/Sample.Dat"), twice);
}

TEST_F(SampleDialog, LayoutLinesForUnknownControlsAreSkippedAndAnEmptyLineEndsTheText) {
  // The unknown id 4242 is passed over and the line after it still counts, while the empty line
  // ends the reading before 1381.
  WriteText(root + "/Data/Odd.Dat", "4242=1,1,2,2\r\n1150=20,30,64,58\r\n\r\n1381=5,5,45,25\r\n");
  // The empty line comes first, so nothing is applied and the button keeps its corner and its
  // bitmap size of 44 x 28.
  WriteText(root + "/Data/Empty.Dat", "\r\n1150=20,30,64,58\r\n");
  auto odd = Open("Odd.Dat");
  EXPECT_EQ(Place(*odd, kPreset), CRect(20, 30, 64, 58));
  EXPECT_EQ(Place(*odd, kSeek), CRect(0, 0, 40, 20));  // after the empty line: not applied
  auto empty = Open("Empty.Dat");
  EXPECT_EQ(Place(*empty, kPreset), CRect(0, 0, 44, 28));
  auto missing = Open("Missing.Dat");  // no resource, no file: template places
  EXPECT_EQ(Place(*missing, kPreset), CRect(0, 0, 44, 28));
  EXPECT_EQ(Place(*missing, IDOK), CRect(0, 0, 75, 23));
}

// Text set by message or by SetText must be drawn, read back and kept while hidden. The drawing is
// judged by where the first dark pixel stands.
TEST_F(SampleDialog, SkinnedLabelKeepsItsOwnText) {
  auto dlg = Open();
  // Declared after the dialog, so both labels are destroyed before their parent.
  CSkinStatic plain, sunken;
  ASSERT_TRUE(plain.Create("", WS_CHILD | WS_VISIBLE | SS_LEFT, CRect(10, 160, 110, 180), dlg.get(), 2001));
  ASSERT_TRUE(sunken.Create("", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_SUNKEN, CRect(10, 180, 110, 200), dlg.get(), 2002));
  plain.m_fillBrush = &app.m_editBrush;
  sunken.m_fillBrush = &app.m_editBrush;
  plain.SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>("Radio"));
  sunken.SetText("Radio");
  char buf[16];
  // The size and the result both count the closing zero: with room for 5, four letters fit and 5
  // is returned. The full word gives 6.
  EXPECT_EQ(plain.SendMessage(WM_GETTEXT, 5, reinterpret_cast<LPARAM>(buf)), 5);
  EXPECT_STREQ(buf, "Radi");
  EXPECT_EQ(plain.SendMessage(WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf)), 6);
  EXPECT_STREQ(buf, "Radio");
  EXPECT_EQ(plain.SendMessage(WM_GET_HELP_ID), -1);
  // Searches column by column from the left and gives the first column with a dark pixel, or -1
  // when there is none. It relies on the filled background being lighter than a grey of 100.
  auto firstInk = [](CWnd& w) {
    const QImage img = w.GetWidget()->grab().toImage();
    for (int x = 0; x < img.width(); ++x)
      for (int y = 0; y < img.height(); ++y)
        if (qGray(img.pixel(x, y)) < 100) return x;
    return -1;
  };
  const int plainX = firstInk(plain), sunkenX = firstInk(sunken);
  ASSERT_GE(plainX, 0);
  EXPECT_GT(sunkenX, plainX);  // one more space in front
  plain.m_hidden = TRUE;
  plain.SetText("Tuned");
  // Nothing dark is drawn while the label is hidden, though a new text has just been set.
  EXPECT_EQ(firstInk(plain), -1);
  plain.m_hidden = FALSE;
  EXPECT_GE(firstInk(plain), 0);  // the text set while hidden shows
  const QImage shot = dlg->GetWidget()->grab().toImage();
  ASSERT_TRUE(shot.save(QString::fromStdString(ScreenshotDir() + "/sample_dialog_labels.png")));
}

// The counterpart of the dragging and Alt key tests: the same mouse moves leave the window where
// it is, and Alt+X reaches the window procedure.
TEST_F(SampleDialog, WithoutBackgroundNoDragAndSystemKeysStay) {
  auto dlg = Open("Sample.Dat", false);
  QWidget* w = dlg->GetWidget();
  CRect before;
  dlg->GetWindowRect(&before);
  const QPoint g = w->mapToGlobal(QPoint(150, 140));
  Mouse(w, QEvent::MouseButtonPress, g, Qt::LeftButton);
  Mouse(w, QEvent::MouseMove, g + QPoint(30, 30), Qt::LeftButton);
  Mouse(w, QEvent::MouseButtonRelease, g + QPoint(30, 30), Qt::NoButton);
  CRect after;
  dlg->GetWindowRect(&after);
  EXPECT_EQ(after, before);
  Key(dlg->GetWidget(), Qt::Key_X, Qt::AltModifier, "x");
  EXPECT_EQ(std::count(dlg->keysSeen.begin(), dlg->keysSeen.end(), WM_SYSKEYDOWN), 1);
}

TEST_F(SampleDialog, MinimisingSkipsTheWindowRegion) {
  auto dlg = Open();
  // Opening the dialog can record calls as well, so the list is emptied to leave those of the next
  // message.
  dlg->calls.clear();
  dlg->SendMessage(WM_SIZE, SIZE_MINIMIZED, 0);
  EXPECT_EQ(dlg->calls, std::vector<std::string>{"OnMinimize(TRUE)"});
  dlg->calls.clear();
  // The new width and height are packed into the last argument, the width in the low word, and the
  // dialog remembers them.
  dlg->SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(320, 200));
  EXPECT_EQ(dlg->calls, (std::vector<std::string>{"OnMinimize(FALSE)", "UpdateWindowRegion"}));
  EXPECT_EQ(dlg->m_lastSize[0], 320);
}

// Registering on a plain window succeeds, but the target then refuses even files, which a dialog
// of the right class would take.
TEST_F(SampleDialog, TheDropTargetRefusesOtherWindows) {
  CWnd plain;
  ASSERT_TRUE(plain.CreateEx(0, "Plain", "", WS_POPUP | WS_VISIBLE, CRect(0, 0, 50, 50), nullptr, 0));
  CBmpDialogDropTarget target;
  ASSERT_TRUE(target.Register(&plain));
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/music/one.mp3")});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(plain.GetWidget(), &enter);
  EXPECT_FALSE(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(plain.GetWidget(), &drop);
  EXPECT_FALSE(drop.isAccepted());
}

// Sets the six bitmaps and the button's fields for each case, draws it, and expects one of the
// stored pictures, pixel by pixel. Disabled goes before focus. A missing checked picture falls
// back to the pressed one, and a missing pressed one to the normal one.
TEST_F(SampleDialog, ButtonPicksItsBitmapByState) {
  auto dlg = Open();
  CVlkButton& b = dlg->m_ok;
  // A caption would be drawn over the bitmap and spoil the comparison.
  b.SetWindowText("");
  // Converted because two images of different formats do not compare as equal, even with the same
  // colours.
  auto picture = [&](UINT id) {
    CDib dib;
    EXPECT_TRUE(dib.LoadResource(id));
    return dib.image().convertToFormat(QImage::Format_RGB32);
  };
  struct Case {
    std::array<UINT, 6> bitmaps;
    UINT flags;
    bool sticky, checked;
    int remote;
    UINT expect;
  } cases[] = {
      {{305, 301, 306, 304, 302, 303}, 0, false, false, 0, 305},
      {{305, 301, 306, 304, 302, 303}, ODS_SELECTED, false, false, 0, 301},
      {{305, 301, 306, 304, 302, 303}, ODS_FOCUS, false, false, 0, 306},
      {{305, 301, 306, 304, 302, 303}, ODS_DISABLED | ODS_FOCUS, false, false, 0, 304},
      {{305, 301, 306, 304, 302, 303}, 0, true, true, 0, 302},
      {{305, 301, 306, 304, 302, 303}, ODS_FOCUS, true, true, 0, 303},
      {{305, 301, 306, 304, 302, 303}, 0, false, true, 0, 305},  // not sticky: never checked
      {{305, 301, 306, 304, 302, 303}, 0, false, false, 1, 301},  // mirrored from the radio
      {{305, 0, 306, 304, 302, 303}, ODS_SELECTED | ODS_FOCUS, true, true, 0, 305},  // no pressed picture
      {{305, 301, 306, 304, 0, 0}, 0, true, true, 0, 301},  // no checked picture: the pressed one
  };
  for (const Case& c : cases) {
    // All six are set again for each case, so a missing bitmap in one does not carry over to the
    // next.
    b.SetBitmaps(c.bitmaps[0], c.bitmaps[1], c.bitmaps[2], c.bitmaps[3], c.bitmaps[4], c.bitmaps[5]);
    b.m_sticky = c.sticky;
    b.m_checked = c.checked;
    b.m_remotePressed = c.remote;
    EXPECT_EQ(RenderButton(b, c.flags), picture(c.expect)) << "expected bitmap " << c.expect;
  }
}

TEST_F(SampleDialog, DisablingAFocusedButtonMovesTheFocusOn) {
  auto dlg = Open();
  dlg->m_preset.SetFocus();
  // Waits for the focus to arrive, since the next step makes sense only when the button being
  // disabled has it.
  QTRY_COMPARE(CWnd::GetFocus(), static_cast<CWnd*>(&dlg->m_preset));
  dlg->m_preset.EnableButton(FALSE);
  // The next tab stop in the template takes over, so the keyboard is not left with a disabled
  // button.
  EXPECT_EQ(CWnd::GetFocus(), static_cast<CWnd*>(&dlg->m_seek));
  // Space on a focused button presses and releases it.
  dlg->notes.clear();
  Key(dlg->m_seek.GetWidget(), Qt::Key_Space, {}, " ");
  // This button reports just the release as a notification, and the click itself comes as a
  // command.
  EXPECT_EQ(dlg->notes, (std::vector<std::pair<int, LPARAM>>{{kSeek, BUTTON_RELEASED}}));
  EXPECT_EQ(dlg->commands.back(), std::make_pair(kSeek, static_cast<int>(BN_CLICKED)));
}
