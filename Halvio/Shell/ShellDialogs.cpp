/*
 * Runs each dialog modally on the caller's behalf and turns its outcome into a plain return value
 * and out parameters. Where a dialog needs the application, a host or audio object is built on the
 * stack around theApp() and lives just as long as the call. The wizard and the music search share
 * one import target, so both end the playlist editor's Undo in the same way.
 */
#include "Halvio/Shell/ShellDialogs.h"

#include "Diag.h"
#include "Halvio/Controls/SmallDialogs.h"
#include "Halvio/Dialogs/DeleteDialogs.h"
#include "Halvio/Dialogs/DialogsHost.h"
#include "Halvio/Dialogs/MessageBox.h"
#include "Halvio/Setup/CalibrationAudio.h"
#include "Halvio/Setup/CalibrationWindows.h"
#include "Halvio/Setup/MusicSearch.h"
#include "Halvio/Setup/WizardDrives.h"
#include "Halvio/Setup/WizardPages.h"
#include "Halvio/Shell/AppSetup.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/PlaylistEditor.h"
#include "Halvio/StationWindows/StationWindows.h"
#include "Halvio/StationWindows/UpdateWindow.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Wnd.h"

int ShellDialogs::ShowMessageBox(const char* caption, const char* text, UINT style, CWnd* parent) {
  // Logged before the box opens, so the text is in the log while the user has yet to answer. Null
  // strings are replaced by empty ones for both the log and the box.
  CommentPrintf("ShowMessageBox: %s: %s\n", caption ? caption : "", text ? text : "");
  return ::ShowMessageBox(caption ? caption : "", text ? text : "", static_cast<int>(style), parent);
}

namespace {

// The library the searches import into; a save outside the playlist editor ends its Undo.
MusicSearchTarget ApplicationMusicSearch() {
  // The callback looks up the playlist editor when it runs, not now, because the editor may be
  // created or gone by then.
  CControlTestApp& app = theApp();
  return {&app.m_musicTables, [&app] {
            if (app.m_playlistEditor) app.m_playlistEditor->EnableUndo(FALSE);
          }};
}

}  // namespace

int ShellDialogs::RunSetupWizard() {
  CControlTestApp& app = theApp();
  ShellSetupHost host(app);
  CEngineWizardDrives drives(host, app.m_cdPlayer);
  CWizardPageSet pages(host, drives, app.m_stations);
  pages.m_music = ApplicationMusicSearch();
  // Only S_OK counts as finished; another success code such as S_FALSE also gives -1.
  return ::RunSetupWizard(host, pages, drives) == S_OK ? 0 : -1;
}

int ShellDialogs::RunSearchMusicFiles(CWnd* parent) {
  CSearchMusicFiles dialog(DialogsHost(), ApplicationMusicSearch(), parent);
  return static_cast<int>(dialog.DoModal());
}

CWnd* ShellDialogs::SettingsWindow(int) { return nullptr; }
int ShellDialogs::RunWebStationUpdate(const char* targetPath, CWnd* parent, BOOL autoClose, BOOL* upToDate) {
  CWebStationUpdate window(targetPath ? targetPath : "", autoClose, parent);
  window.DoModal();
  if (upToDate) *upToDate = window.UpToDate();
  // The answer comes from the window's own state after it closed, not from DoModal's result, so a
  // window that ended by itself is reported correctly too.
  return window.Completed() ? IDOK : IDCANCEL;
}
int ShellDialogs::RunWebUpdateDialog(CWnd* parent, std::string* installer, std::string* sha256) {
  CWebUpdateDlg dialog(parent);
  // Both strings are overwritten whatever the result, and neither pointer may be null.
  const int result = static_cast<int>(dialog.DoModal());
  *installer = dialog.m_runPath;
  *sha256 = dialog.m_runChecksum;
  return result;
}
int ShellDialogs::RunVolumeChangePrompt(CWnd* parent) {
  CVolumeChange prompt(parent);
  return static_cast<int>(prompt.DoModal());
}
int ShellDialogs::RunCalibrateVolume(int radioVolume, CWnd* parent) {
  ShellSetupHost host(theApp());
  CEngineCalibrationAudio audio;
  CCalibrateVolume dialog(host, audio, radioVolume, theApp().m_page, parent);
  return dialog.DoModal();
}
BOOL ShellDialogs::ConfirmDeleteItem(BOOL* allChosen, int* option, int count, const char* kind, const std::string& name,
                                     CWnd* parent) {
  // Once Delete All was chosen, the remaining items pass here and *option keeps the value chosen
  // then.
  if (*allChosen) return TRUE;
  CDeleteItems dialog(std::string(kind) + ": " + name, count > 1, TRUE, parent);
  dialog.m_deleteOption = *option;
  const int result = static_cast<int>(dialog.DoModal());
  // Delete All is also a yes for the current item. With three items and Delete All at the second,
  // that call returns TRUE and the third shows no dialog. On any other answer both in/out values
  // stay untouched.
  if (result != IDOK && result != kDeleteAll) return FALSE;
  if (result == kDeleteAll) *allChosen = TRUE;
  *option = dialog.m_deleteOption;
  return TRUE;
}
int ShellDialogs::RunStationsUpdated(CWnd* parent) {
  CStationsUpdated dialog(parent);
  return static_cast<int>(dialog.DoModal());
}
bool ShellDialogs::AnalyzeCalibrationFile(const char* path, double* total, double* bandPass, double* bandStop) {
  ShellSetupHost host(theApp());
  CCalibrationFilters filters(HostFilterProfile(&host));
  // Has to run before the three RMS levels are read, as they are taken from the filters this call
  // feeds.
  filters.AnalyzeFile(path ? path : "");
  *total = filters.m_total.GetRms();
  *bandPass = filters.m_bandPassEnergy.GetRms();
  *bandStop = filters.m_bandStopEnergy.GetRms();
  return true;
}
