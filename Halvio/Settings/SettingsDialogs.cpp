/*
 * Builds each settings or maintenance dialog on the stack, runs it modally and hands back
 * DoModal's code; the setup sheet also stays reachable through m_openSheet while it runs, so
 * SettingsWindow can give out its pages.
 */
#include "Halvio/Settings/SettingsDialogs.h"

#include "Halvio/Settings/MaintenanceDialogs.h"
#include "Halvio/Settings/SetupSheet.h"

int SettingsDialogs::RunUninstallDialog(CWnd* parent) {
  CUninstallDlg dialog(parent);
  return static_cast<int>(dialog.DoModal());
}

int SettingsDialogs::RunSetupSheet(const char* title, int volume, int firstPage, CWnd* parent) {
  CSetupSheet sheet(title ? title : "", volume, parent, firstPage);
  // The former pointer is kept and put back, so a sheet run from within another leaves the outer
  // one reachable, and no pointer to this stack object outlives the call.
  CSetupSheet* const outer = m_openSheet;
  m_openSheet = &sheet;
  const int result = static_cast<int>(sheet.DoModal());
  m_openSheet = outer;
  return result;
}

CWnd* SettingsDialogs::SettingsWindow(int selector) {
  if (!m_openSheet) return nullptr;
  switch (selector) {
    case 2: return m_openSheet;
    case 3: return m_openSheet->m_general.get();
    case 4: return m_openSheet->m_cd.get();
    case 5: return m_openSheet->m_files.get();
    case 6: return m_openSheet->m_internet.get();
    case 7: return m_openSheet->m_web.get();
    case 8: return m_openSheet->m_radio.get();
    default: return nullptr;
  }
}

int SettingsDialogs::RunFileUpdate(CWnd* parent) {
  CFileUpdate dialog(parent);
  return static_cast<int>(dialog.DoModal());
}

int SettingsDialogs::RunNewFilesDialog(argcargv& files, CWnd* parent) {
  CNewFilesDialog dialog(files, parent);
  return static_cast<int>(dialog.DoModal());
}

int SettingsDialogs::RunRadioScan(CWnd* parent) {
  CRadioScan dialog(FALSE, parent);
  return static_cast<int>(dialog.DoModal());
}
