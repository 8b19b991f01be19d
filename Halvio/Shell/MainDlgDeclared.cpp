// The main window operations of the player, station, preset and playlist areas that are not
// built yet: each one only leaves its name in the trace, so callers already work.
#include "Diag.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"

void CControlTestDlg::ApplyPendingCDTrack() {
  DeclaredCall("ApplyPendingCDTrack");
}

void CControlTestDlg::OnMusicBrowser() {
  DeclaredCall("OnMusicBrowser");
}

void CControlTestDlg::OnExtendedInformation() {
  DeclaredCall("OnExtendedInformation");
}

void CControlTestDlg::OnSwitchToEditor() {
  DeclaredCall("OnSwitchToEditor");
}

void CControlTestDlg::CreateCDDBControl() { DeclaredCall("CreateCDDBControl"); }
