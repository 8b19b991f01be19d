/*
 * Answers the program's lower layers from live application state: nearly every method forwards to
 * the application object, its main window or the playlist editor, and the hosts keep nothing but a
 * reference to the application. The two windows come and go during a run, so the methods that
 * reach them test the pointer, and often the window handle too, and fall back to a neutral answer
 * such as 0, false or an empty text. The profile, mutex and drive methods are written once as a
 * template and instantiated at the end for the two hosts that share them.
 */
#include "Halvio/Shell/AppHosts.h"

#include "Diag.h"
#include "Halvio/Shell/AppSetup.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Shell/PlaylistEditor.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Controls.h"
#include "platform/os/Profile.h"

// ---- grids ------------------------------------------------------------------------------------

std::string ShellGridOwner::GetPresetText(int preset) { return m_app.m_mainDlg ? m_app.m_mainDlg->GetPresetText(preset) : ""; }
int ShellGridOwner::GetPagePreset() { return m_app.m_mainDlg ? m_app.m_mainDlg->GetPagePreset() : 0; }

void ShellGridOwner::OnSetPreset2(int preset, int flags) {
  if (m_app.m_mainDlg) m_app.m_mainDlg->OnSetPreset2(preset, flags);
}

int ShellGridOwner::GetFinderView(BOOL inEditor) {
  // The editor and the main window each keep a finder view of their own; the caller says which
  // finder it is in, and 0 stands in for a window that does not exist.
  if (inEditor) return m_app.m_playlistEditor ? m_app.m_playlistEditor->m_view : 0;
  return m_app.m_mainDlg ? m_app.m_mainDlg->m_finderView : 0;
}

// The editor's finder adds its selection to the playlist chosen in the editor's tree, as its
// Add button does.
BOOL ShellGridOwner::CanAddToPlaylist() {
  CPlaylistEditor* e = m_app.m_playlistEditor;
  // The window handles are tested before the list and the tree are asked for a selection, because
  // the editor object can exist while its controls do not.
  if (!e || !e->GetSafeHwnd() || e->Finder().GetSelectedCount() == 0) return FALSE;
  if (!e->Tree().GetSafeHwnd() || !e->Tree().GetSelectedItem()) return FALSE;
  // The button's own enabled state has the last word, so a menu or key that asks here agrees with
  // what the editor shows.
  return e->m_btnAddToPlaylist.GetSafeHwnd() && e->m_btnAddToPlaylist.IsWindowEnabled();
}
int ShellGridOwner::GetPage() { return m_app.m_page; }
int ShellGridOwner::GetPlayState() { return m_app.m_playState; }
// The link is a member of the main window, so the pointer is good only as long as that window
// lives.
CWnd* ShellGridOwner::GetStationInfoLink() { return m_app.m_mainDlg ? &m_app.m_mainDlg->m_infoLink : nullptr; }
int ShellGridOwner::GetCountryCode() { return m_app.m_countryCode; }

void ShellGridOwner::FillRadioCategoryCombo(CComboBox* combo) {
  if (!combo) return;
  // The old entries go first, so filling the same combo twice does not double the list.
  combo->ResetContent();
  strargv& names = m_app.m_stations.RadioCategories();
  // With no categories the combo still gets one blank row, so there is an entry to select.
  if (names.argc() == 0) combo->AddString("");
  for (int i = 0; i < names.argc(); ++i) combo->AddString(names.argv(i));
}

BOOL ShellGridOwner::PlaylistEditorExists() { return m_app.m_playlistEditor != nullptr; }

void ShellGridOwner::RefreshPlaylistsAndFinder() {
  // A merge in either finder removed records: the main finder is made again whatever page it
  // is on, as the editor's is below.
  if (m_app.m_mainDlg) {
    m_app.m_mainDlg->RefreshPlaylists(0, 0);
    m_app.m_mainDlg->RefreshFinderRows();
  }
  // The editor is refreshed after the main window and independently of it; an editor object
  // without a window is passed over.
  if (CPlaylistEditor* e = m_app.m_playlistEditor; e && e->GetSafeHwnd()) e->RefreshPlaylistsAndFinder();
}

void ShellGridOwner::InvalidateFinderGrids() {
  // FALSE leaves the background unerased before the repaint, which avoids flicker in the grids.
  if (m_app.m_mainDlg && m_app.m_mainDlg->m_finderGrid.GetSafeHwnd()) m_app.m_mainDlg->m_finderGrid.Invalidate(FALSE);
  if (CPlaylistEditor* e = m_app.m_playlistEditor; e && e->Finder().GetSafeHwnd()) e->Finder().Invalidate(FALSE);
}

// ---- music library ----------------------------------------------------------------------------

void ShellLibraryHost::PumpMessages() { m_app.PumpMessages(); }
void ShellLibraryHost::AddRadioCategory(const std::string& name) { m_app.m_stations.AddRadioCategory(name); }
void ShellLibraryHost::SaveRadioCategories() { m_app.m_stations.SaveRadioCategories(); }
int ShellLibraryHost::TunerRegion() const { return m_app.m_countryCode; }
bool ShellLibraryHost::CdRecording() const { return m_app.m_recording != 0; }
void ShellLibraryHost::Beep() { MessageBeep(0); }

int ShellLibraryHost::GetProfileInt(const std::string& section, const std::string& key, int def) {
  return m_app.GetProfileInt(section.c_str(), key.c_str(), def);
}

std::string ShellLibraryHost::GetProfileString(const std::string& section, const std::string& key, const std::string& def) {
  return m_app.GetProfileString(section.c_str(), key.c_str(), def.c_str());
}

void ShellLibraryHost::OnTrackDeleted(CTrackRecord* track) { m_app.RemoveTrackFromQueues(track); }
std::string ShellLibraryHost::TruncateText(const std::string& text) { return CControlTestApp::TruncateText(text); }

// ---- station lists ----------------------------------------------------------------------------

std::string ShellStationHost::ProgramFolder() { return m_app.m_programFolder; }

std::string ShellStationHost::GetProfileString(const std::string& section, const std::string& key, const std::string& def) {
  return m_app.GetProfileString(section.c_str(), key.c_str(), def.c_str());
}

int ShellStationHost::GetProfileInt(const std::string& section, const std::string& key, int def) {
  return m_app.GetProfileInt(section.c_str(), key.c_str(), def);
}

void ShellStationHost::WriteProfileString(const std::string& section, const std::string& key, const std::string& value) {
  m_app.WriteProfileString(section.c_str(), key.c_str(), value.c_str());
}

bool ShellStationHost::GetWebPresets(std::array<WebPreset, 6>& presets) {
  // Without a main window the caller's array is left as it was, and false says so.
  if (!m_app.m_mainDlg) return false;
  for (int i = 0; i < 6; ++i) presets[static_cast<std::size_t>(i)] = m_app.m_mainDlg->m_webPresets[i];
  return true;
}

void ShellStationHost::QueueToMonitor(const IPCRecord& record) { m_app.PostRadioMessage(record); }

// ---- CD player --------------------------------------------------------------------------------

int ShellCDPlayerHost::GetUseSpliceAlgorithm(int driveIndex) { return m_app.GetUseSpliceAlgorithm(driveIndex); }

void ShellCDPlayerHost::SetSelectedCDDrive(int driveIndex) {
  // The drive's name goes with its index: the pages that name the selected drive read it.
  strargv names;
  m_app.m_cdPlayer.GetCDDriveNames(names);
  // With no drives found the stored choice is kept, so a drive that is missing for the moment does
  // not lose its setting.
  if (names.argc() == 0) return;
  // An index outside the list falls back to the first drive: with two drives, 0 and 1 are kept
  // while -1 and 2 both become 0. This comes before the name is looked up, so index and name
  // describe the same drive.
  if (driveIndex < 0 || driveIndex >= names.argc()) driveIndex = 0;
  m_app.WriteProfileInt("Recording", "SelectedCDROMDrive", driveIndex);
  m_app.WriteProfileString("Recording", "SelectedCDROMDriveName", names[driveIndex]);
}

// ---- profile, setup mutex, selected drive ------------------------------------------------------

template <class Base>
int AppProfileHost<Base>::GetProfileInt(const std::string& section, const std::string& key, int def) {
  return m_app.GetProfileInt(section.c_str(), key.c_str(), def);
}

template <class Base>
std::string AppProfileHost<Base>::GetProfileString(const std::string& section, const std::string& key,
                                                   const std::string& def) {
  return m_app.GetProfileString(section.c_str(), key.c_str(), def.c_str());
}

template <class Base>
void AppProfileHost<Base>::WriteProfileInt(const std::string& section, const std::string& key, int value) {
  m_app.WriteProfileInt(section.c_str(), key.c_str(), value);
}

template <class Base>
void AppProfileHost<Base>::WriteProfileString(const std::string& section, const std::string& key,
                                              const std::string& value) {
  m_app.WriteProfileString(section.c_str(), key.c_str(), value.c_str());
}

template <class Base>
void AppProfileHost<Base>::DeleteProfileSection(const std::string& section) {
  // A null key tells WritePrivateProfileString to remove the whole section with all its keys, not
  // to clear one value.
  WritePrivateProfileString(section.c_str(), nullptr, nullptr, m_app.ProfileFile().c_str());
}

template <class Base>
bool AppProfileHost<Base>::AcquireSetupMutex() {
  // Only S_OK counts as holding the mutex; any other result, even a success code such as S_FALSE,
  // is reported as not acquired.
  return m_app.AcquireSetupMutex() == S_OK;
}

template <class Base>
void AppProfileHost<Base>::ReleaseSetupMutex() {
  m_app.ReleaseSetupMutex();
}

template <class Base>
int AppProfileHost<Base>::GetSelectedCDDrive() {
  return m_app.GetSelectedCDDrive();
}

// The template's bodies are visible in this source file only, so a host built on another base
// needs its own instantiation line here or it will not link.
template class AppProfileHost<IDialogsHost>;
template class AppProfileHost<ISetupHost>;
