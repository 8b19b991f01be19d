#include "HalvioMonitor/VolumePopup.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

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
constexpr UINT kLayoutPopupVol = 10001;

bool ParseInt(std::string_view s, int& v) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end != s.data();
}
}  // namespace

// ---- dialog base -------------------------------------------------------------------------

CBlueDialog::CBlueDialog(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {}
CBlueDialog::~CBlueDialog() = default;

void CBlueDialog::SetSize(int cx, int cy) {
  m_cx = cx;
  m_cy = cy;
  SetWindowPos(nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW);
}

BOOL CBlueDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  m_hFontNormal.CreateFont(-11, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 2, 0, "Arial");
  m_hFontBold.CreateFont(-16, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 2, 0, "Arial");
  SendMessageToDescendants(WM_SETFONT, reinterpret_cast<WPARAM>(&m_hFontNormal), FALSE);
  return TRUE;
}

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
  m_btnUp.SubclassDlgItem(IDC_VOL_UP, this);
  m_btnDown.SubclassDlgItem(IDC_VOL_DOWN, this);
  m_btnNumber.SubclassDlgItem(IDC_VOL_NUMBER, this);
  m_btnMute.SubclassDlgItem(IDC_VOL_MUTE, this);
  m_btnNumber.SetFont(&app->m_boldFont, FALSE);
  LoadLayout(kLayoutPopupVol, "PopupVol.Dat");

  POINT cursor{};
  GetCursorPos(&cursor);
  CRect w;
  GetWindowRect(&w);
  const int x = std::min<int>(cursor.x, GetSystemMetrics(SM_CXSCREEN) - w.Width());
  const int y = std::min<int>(cursor.y, GetSystemMetrics(SM_CYSCREEN) - w.Height());
  SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  m_closing = 0;

  int volume = -1;
  if (app->m_radio && app->m_radio->GetVolume(&volume)) OnVolumeChange(volume);
  int mute = 0;
  if (app->m_radio) {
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
  if ((mute ? 1 : 0) != m_btnMute.GetCheck()) m_btnMute.SetCheck(mute ? BST_CHECKED : BST_UNCHECKED);
  m_btnMute.Invalidate();
}

void CVolume2::ShowHeld(bool up, bool held) {
  CButton& b = up ? m_btnUp : m_btnDown;
  if ((b.GetCheck() == BST_CHECKED) != held) {
    b.SetCheck(held ? BST_CHECKED : BST_UNCHECKED);
    b.Invalidate();
  }
}

void CVolume2::OnVolumeUp() {
  CMiniApp* app = App();
  if (!app->m_radio) return;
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

void CVolume2::OnTimer(UINT_PTR id) {
  if (id != kPopupTimer) return;
  if (m_closing == 0) {
    CWnd* fg = CWnd::GetForegroundWindow();
    if (!fg || (fg != this && !IsChild(fg))) StartClosing();
  }
  if (m_closing == 1) EndDialog(IDCANCEL);
}

LRESULT CVolume2::OnDestroyMsg(WPARAM, LPARAM) {
  Default();
  App()->m_popupRequest = 0;
  App()->m_popup = nullptr;
  return 0;
}
