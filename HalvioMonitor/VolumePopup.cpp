/*
 * Paints the monitor's tiled dialogs, places their controls from a layout text and runs the small
 * volume window. The base class makes its brushes when the window is created and hands them out
 * while painting; LoadLayout finds the text and ApplyLayout moves the controls. The popup binds
 * its buttons, applies the layout, reads volume and mute from the radio and starts its timer last.
 * After that the radio's events reach it through the app's m_popup pointer, its buttons call the
 * radio, and each tick checks the focus. Closing clears that pointer before the dialog ends, so no
 * later event is sent to it.
 */
#include "HalvioMonitor/VolumePopup.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <tuple>

#include "Argv.h"
#include "CommAPI/VLKTormaRadio.h"
#include "Diag.h"
#include "FilePath.h"
#include "HalvioMonitor/MiniApp.h"

namespace {
constexpr UINT IDD_VOLUME_POPUP = 140;
constexpr UINT IDC_VOL_UP = 1403;
constexpr UINT IDC_VOL_DOWN = 1400;
constexpr UINT IDC_VOL_NUMBER = 1358;
constexpr UINT IDC_VOL_MUTE = 1001;
constexpr UINT kPopupTimer = 0x9876;
// About three seconds of the popup's 55 ms ticks.
constexpr int kTicksToWaitForFocus = 55;
constexpr UINT kLayoutPopupVol = 10001;

// Reads a number after leading blanks and stops at the first character that does not belong to it:
// " 12,5" gives 12, and the caller deals with the comma. No digits or a value too large for int
// give false.
bool ParseInt(std::string_view s, int& v) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end != s.data();
}
}  // namespace

// ---- dialog base -------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CBlueDialog, CDialog)
ON_MESSAGE(WM_CREATE, &CBlueDialog::OnCreateMsg)
ON_WM_CTLCOLOR()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CBlueDialog::CBlueDialog(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {}
CBlueDialog::~CBlueDialog() = default;

LRESULT CBlueDialog::OnCreateMsg(WPARAM, LPARAM) {
  // The default handling has to succeed first; -1 makes the creation of the window fail.
  if (Default() == -1) return -1;
  m_tile1.LoadBitmap(156);
  m_tile2.LoadBitmap(157);
  m_tile3.LoadBitmap(158);
  m_brush1.CreatePatternBrush(&m_tile1);
  m_brush2.CreatePatternBrush(&m_tile2);
  m_brush3.CreatePatternBrush(&m_tile3);
  return 0;
}

HBRUSH CBlueDialog::OnCtlColor(CDC* dc, CWnd* control, UINT kind) {
  HBRUSH brush = CDialog::OnCtlColor(dc, control, kind);
  if (kind == CTLCOLOR_MSGBOX || kind == CTLCOLOR_EDIT) {
    // The colour's lowest byte is red, so 0xF0FBFF is red 255, green 251, blue 240.
    dc->SetBkColor(0xF0FBFF);
    dc->SetTextColor(0);
    return &m_brush2;
  }
  if (kind == CTLCOLOR_SCROLLBAR || kind == CTLCOLOR_STATIC) {
    dc->SetBkColor(0xF0CAA6);
    dc->SetTextColor(0);
    return &m_brush1;
  }
  return brush;
}

BOOL CBlueDialog::OnEraseBkgnd(CDC* dc) {
  CRect clip;
  dc->GetClipBox(&clip);
  dc->FillRect(clip, &m_brush1);
  return TRUE;
}

void CBlueDialog::SetSize(int cx, int cy) {
  m_cx = cx;
  m_cy = cy;
  SetWindowPos(nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW);
}

BOOL CBlueDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  // A negative height asks for the character height in pixels, here 11 and 16.
  m_hFontNormal.CreateFont(-11, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 2, 0, "Arial");
  m_hFontBold.CreateFont(-16, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 2, 0, "Arial");
  SendMessageToDescendants(WM_SETFONT, reinterpret_cast<WPARAM>(&m_hFontNormal), FALSE);
  return TRUE;
}

// The text resource wins, and the file is read only when that gives nothing. If both fail,
// ApplyLayout gets an empty text and the controls stay where the template put them.
void CBlueDialog::LoadLayout(UINT id, const char* name) {
  std::string text = id ? App()->GetLayoutText(id) : std::string();
  if (text.empty() && name) {
    strargv lines;
    const std::string file = PathString::join(PathString::join(App()->m_moduleDir.c_str(), "Data").c_str(), name);
    if (lines.load(file.c_str())) text = lines.joinLines();
  }
  ApplyLayout(text);
}

void CBlueDialog::ApplyLayout(const std::string& text) {
  CRect window, client;
  GetWindowRect(&window);
  GetClientRect(&client);
  ClientToScreen(&client);
  // The layout counts from the window's corner, MoveWindow from the client area's. With the window
  // at 100 and its client area at 103, dx is -3, and a left edge of 10 in the text becomes 7.
  const int dx = window.left - client.left, dy = window.top - client.top;
  strargv lines;
  lines.splitLines(text.c_str());
  for (int i = 0; i < lines.argc(); ++i) {
    const std::string line = std::string(lines[i] ? lines[i] : "").substr(0, 256);
    if (line.empty()) break;
    const auto eq = line.find('=');
    int id = 0, v[4] = {};
    if (eq == std::string::npos || !ParseInt(std::string_view(line).substr(0, eq), id)) continue;
    std::string_view rest = std::string_view(line).substr(eq + 1);
    bool ok = true;
    // The first three numbers must each be followed by a comma. The fourth needs none, and text
    // after it is ignored.
    for (int k = 0; k < 4 && ok; ++k) {
      ok = ParseInt(rest, v[k]);
      const auto comma = rest.find(',');
      if (k < 3) {
        ok = ok && comma != std::string_view::npos;
        if (ok) rest.remove_prefix(comma + 1);
      }
    }
    if (!ok) continue;  // not of the layout's form
    if (CWnd* control = GetDlgItem(id)) {
      control->MoveWindow(CRect(v[0] + dx, v[1] + dy, v[2] + dx, v[3] + dy), TRUE);
      control->Invalidate();
    }
  }
}

// ---- the volume popup --------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CVolume2, CBlueDialog)
ON_COMMAND(IDC_VOL_UP, &CVolume2::OnVolumeUp)
ON_COMMAND(IDC_VOL_DOWN, &CVolume2::OnVolumeDown)
ON_COMMAND(IDC_VOL_MUTE, &CVolume2::OnMuteClick)
ON_WM_TIMER()
ON_MESSAGE(WM_DESTROY, &CVolume2::OnDestroyMsg)
END_MESSAGE_MAP()

CVolume2::CVolume2(CWnd* parent) : CBlueDialog(IDD_VOLUME_POPUP, parent) {}
CVolume2::~CVolume2() = default;

BOOL CVolume2::OnInitDialog() {
  CMiniApp* app = App();
  SetSize(56, 102);
  CBlueDialog::OnInitDialog();
  m_btnNumber.SubclassDlgItem(IDC_VOL_NUMBER, this);
  m_btnNumber.SetBitmapIds(146, 0, 0, 0, 0, 0);
  m_btnNumber.SizeToBitmap();
  // Must come after the base class's OnInitDialog, which gives all controls the normal font and
  // would replace this one.
  m_btnNumber.SetFont(&app->m_boldFont, FALSE);
  m_btnNumber.m_textOffsetY = 4;
  for (auto [button, id, first] : {std::tuple{&m_btnUp, IDC_VOL_UP, 147}, std::tuple{&m_btnDown, IDC_VOL_DOWN, 150}}) {
    button->SubclassDlgItem(id, this);
    // Up takes bitmaps 147 to 149 and 153, down takes 150 to 152 and 154.
    button->SetBitmapIds(first, first + 1, first + 2, first == 147 ? 153 : 154, 0, 0);
    button->SizeToBitmap();
    button->m_repeatDelay = 10;
    button->m_repeatInterval = 2;
    button->m_checkStyle = 1;
    button->m_usePalette = 1;
  }
  m_btnMute.SubclassDlgItem(IDC_VOL_MUTE, this);
  m_btnMute.SetBitmapIds(141, 142, 155, 143, 144, 145);
  m_btnMute.SizeToBitmap();
  // The same codes that the radio's own mute button sends on press and release. OnMuteClick is
  // empty, so the command itself does nothing.
  m_btnMute.m_keyDown = 24;
  m_btnMute.m_keyUp = 56;
  m_btnMute.m_checkStyle = 1;
  LoadLayout(kLayoutPopupVol, "PopupVol.Dat");

  POINT cursor{};
  GetCursorPos(&cursor);
  CRect w;
  GetWindowRect(&w);
  // Inside the area a full-screen window gets: above a panel that reserves its place.
  const int x = std::min<int>(cursor.x, GetSystemMetrics(SM_CXFULLSCREEN) - w.Width());
  const int y = std::min<int>(cursor.y, GetSystemMetrics(SM_CYFULLSCREEN) - w.Height());
  SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  m_closing = 0;
  m_hadFocus = false;
  m_ticksWithoutFocus = 0;

  int volume = -1;
  if (app->m_radio && app->m_radio->GetVolume(&volume)) OnVolumeChange(volume);
  int mute = 0;
  if (app->m_radio) {
    // Without a connection the mute shown is that of the computer's master output. If the read
    // fails, mute stays 0.
    if (app->m_connected) app->m_radio->GetMute(&mute);
    else app->m_radio->GetMasterOutputMute(&mute);
  }
  OnMuteChange(mute);
  SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetForegroundWindow();
  m_timerId = SetTimer(kPopupTimer, 55);
  return TRUE;
}

void CVolume2::OnVolumeChange(int volume) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", volume);
  m_btnNumber.SetWindowText(text);
}

void CVolume2::OnMuteChange(int mute) {
  if (mute != m_btnMute.m_checked) m_btnMute.m_checked = mute;
  m_btnMute.Invalidate();
}

void CVolume2::ShowHeld(bool up, bool held) {
  monitor::CVlkButton& b = up ? m_btnUp : m_btnDown;
  if (b.m_checked != (held ? 1 : 0)) {
    b.m_checked = held ? 1 : 0;
    b.Invalidate();
  }
}

void CVolume2::OnVolumeUp() {
  CMiniApp* app = App();
  if (!app->m_radio) return;
  // Without a connection the press code of the radio's own key is simulated instead: 15 here, 16
  // for down.
  if (app->m_connected) app->m_radio->IncVolume();
  else app->m_radio->SimulateKey(15);
}

void CVolume2::OnVolumeDown() {
  CMiniApp* app = App();
  if (!app->m_radio) return;
  if (app->m_connected) app->m_radio->DecVolume();
  else app->m_radio->SimulateKey(16);
}

void CVolume2::StartClosing() {
  m_closing = 1;
  CommentPrintf("Losing focus, ending dialog\n");
  App()->m_popupRequest = 0;
  App()->m_popup = nullptr;
}

// StartClosing sets m_closing, so the last line ends the dialog in the same tick. A focus on one
// of the popup's own controls counts as its own. If the focus never came, the 56th tick closes it.
void CVolume2::OnTimer(UINT_PTR id) {
  if (id != kPopupTimer) return;
  if (m_closing == 0) {
    CWnd* fg = CWnd::GetForegroundWindow();
    if (fg && (fg == this || IsChild(fg))) m_hadFocus = true;
    else if (m_hadFocus || ++m_ticksWithoutFocus > kTicksToWaitForFocus) StartClosing();
  }
  if (m_closing == 1) EndDialog(IDCANCEL);
}

// Repeats the two resets of StartClosing for a popup that is destroyed without passing through it.
LRESULT CVolume2::OnDestroyMsg(WPARAM, LPARAM) {
  Default();
  App()->m_popupRequest = 0;
  App()->m_popup = nullptr;
  return 0;
}
