// The main window's popup menu, its radio-key and preset commands, the About box and help.
#include "Diag.h"
#include "Halvio/Shell/AboutDialog.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "platform/ui/Help.h"
#include "platform/ui/Menu.h"

using namespace shell;

void CControlTestDlg::OpenContextMenu(int x, int y) {
  if (!m_contextMenuId) return;
  CMenu menu;
  if (!menu.LoadMenu(m_contextMenuId)) return;
  CMenu* popup = menu.GetSubMenu(0);
  if (!popup) return;
  const UINT command = popup->TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, x, y, this);
  if (command) OnCommand(command, 0);
}

void CControlTestDlg::OnRButtonDown(UINT flags, int x, int y) {
  CPoint p(x, y);
  ClientToScreen(&p);
  CommentPrintf("CControlTestDlg::OnRButtonDown: x=%d, y=%d\n", p.x, p.y);
  if (flags == MK_RBUTTON) OpenContextMenu(p.x, p.y);
}

void CControlTestDlg::OnMenuPopup() {
  CRect r;
  if (CWnd* caption = GetDlgItem(1299)) caption->GetWindowRect(&r);
  CommentPrintf("CControlTestDlg::OnMenuPopup: x=%d, y=%d\n", r.left + 10, r.top + 10);
  OpenContextMenu(r.left + 10, r.top + 10);
}

void CControlTestDlg::OnAbout() {
  auto& app = theApp();
  app.m_inModalDialog = 1;
  CAboutDlg about;
  about.DoModal();
  app.m_inModalDialog = 0;
}

void CControlTestDlg::ShowAboutBox() { OnAbout(); }

std::string CControlTestDlg::HelpTopic() const {
  switch (theApp().m_page) {
    case kPageCD: return m_dataCDMode ? "HLVR_Help.chm::/Playing_MP3_CDs.htm>main" : "HLVR_Help.chm::/Playing_audio_CDs.htm>main";
    case kPageAM:
    case kPageFM: return "HLVR_Help.chm::/Listening_to_AM-FM_stations.htm>main";
    case kPageFiles: return "HLVR_Help.chm::/Playing_music_files.htm>main";
    case kPageWeb: return "HLVR_Help.chm::/Playing_a_Web_Radio_station.htm>main";
    default: return "HLVR_Help.chm::/Using_external_components.htm>main";
  }
}

void CControlTestDlg::OnHelp() { HtmlHelp(GetSafeHwnd(), HelpTopic().c_str(), HH_DISPLAY_TOPIC, 0); }

void CControlTestDlg::OnShowPlaylistEditor() { OnEditPlaylists(); }

void CControlTestDlg::OnMenuMute() {
  CommentPrintf("CControlTestDlg::OnMenuMute: Simulating MUTE Key\n");
  SimulateKeyPair(24);
}

void CControlTestDlg::OnTuneDown() {
  CommentPrintf("CControlTestDlg::OnTuneDown: Simulating Tune Down Key\n");
  SimulateKeyPair(14);
}

void CControlTestDlg::OnTuneUp() {
  CommentPrintf("CControlTestDlg::OnTuneUp: Simulating Tune Up Key\n");
  SimulateKeyPair(13);
}

void CControlTestDlg::OnSeekDown() {
  m_seekPosition = m_seekBase = 0;
  const int page = theApp().m_page;
  if (page == kPageAM || page == kPageFM) theApp().PostRadioMessage(IPCRecord::Build(VM_SeekType, {{"up", 0}}));
  else OnSeekLeftEx(0);
}

void CControlTestDlg::OnSeekUp() {
  m_seekPosition = m_seekBase = 0;
  const int page = theApp().m_page;
  if (page == kPageAM || page == kPageFM) theApp().PostRadioMessage(IPCRecord::Build(VM_SeekType, {{"up", 1}}));
  else OnSeekRightEx(0);
}

void CControlTestDlg::OnMenuPreset(int n) {
  if (n < 1 || n > 6) return;
  CommentPrintf("Simulating PRESET%d key to VKR\n", n);
  auto& app = theApp();
  app.PostRadioMessage(IPCRecord::Build(VM_SimulateKeyType, {{"key", 4 + n}}));
  app.PostRadioMessage(IPCRecord::Build(VM_SimulateKeyType, {{"key", 36 + n}}));
  if (!app.m_connected || app.m_page == kPageWeb || app.m_page == kPageFiles) SelectPreset(n, 1, 0);
}

void CControlTestDlg::OnFocusSearch() {
  const int page = theApp().m_page;
  if (page == kPageCD || (page == kPageFiles && (m_finderView == 5 || m_finderView == 6))) return;
  m_searchBox.SetFocus();
}
