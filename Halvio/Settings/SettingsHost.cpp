/*
 * Answers what the settings windows ask by forwarding to the application object and, for the
 * commands of its main window, to that window. Callers come through Settings(), which gives the
 * installed host or else the default one. Methods that need the main window look it up on each
 * call and do nothing, or take a fallback, while it is null. The uninstall steps work instead on
 * the service, the registry and the files the installation recorded.
 */
#include "Halvio/Settings/SettingsHost.h"

#include <filesystem>

#include "Diag.h"
#include "FilePath.h"
#include "InstallRecord.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Shell/ShellServices.h"
#include "Halvio/Dialogs/RipTestDialogs.h"
#include "Halvio/StationWindows/RegistrationWindows.h"
#include "VidirIzo/AudioComposer.h"
#include "platform/media/WaveDevice.h"
#include "platform/os/Profile.h"
#include "platform/os/Registry.h"
#include "platform/os/Service.h"
#include "platform/shell/Autostart.h"
#include "platform/shell/Desktop.h"

namespace {

SettingsHost g_default;
// Not owned. Null selects g_default, so Settings() has an object to return before a host is
// installed and after one is taken out.
SettingsHost* g_host = nullptr;

CControlTestDlg* MainWindow() { return theApp().m_mainDlg; }

// The autostart entry the sheet writes for "start with the session".
constexpr const char* kAutostartName = "Halvio";

// The key is opened, not created, and the result of the deletion is ignored, so a missing key or
// value is simply passed over.
void DeleteValue(HKEY root, const char* key, const char* value) {
  HKEY k = nullptr;
  if (RegOpenKeyEx(root, key, 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) return;
  RegDeleteValue(k, value);
  RegCloseKey(k);
}

// Stops and deletes the radio service; an absent one is passed over.
void RemoveRadioService() {
  SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  // Without a manager handle there is nothing to close; RemoveRegistryEntries goes on with its
  // other steps.
  if (!manager) return;
  if (SC_HANDLE service = OpenService(manager, "CVKRService", SERVICE_ALL_ACCESS)) {
    SERVICE_STATUS status{};
    // The result of the stop is not checked, so a service that is not running is still deleted.
    ControlService(service, SERVICE_CONTROL_STOP, &status);
    DeleteService(service);
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
}

}  // namespace

SettingsHost& Settings() { return g_host ? *g_host : g_default; }
void SetSettingsHost(SettingsHost* host) { g_host = host; }

int SettingsHost::GetProfileInt(const char* section, const char* key, int def) {
  return theApp().GetProfileInt(section, key, def);
}
std::string SettingsHost::GetProfileString(const char* section, const char* key, const char* def) {
  return theApp().GetProfileString(section, key, def);
}
void SettingsHost::WriteProfileInt(const char* section, const char* key, int value) {
  theApp().WriteProfileInt(section, key, value);
}
void SettingsHost::WriteProfileString(const char* section, const char* key, const char* value) {
  theApp().WriteProfileString(section, key, value);
}
void SettingsHost::DeleteProfileSection(const char* section) {
  // A null key makes WritePrivateProfileString drop the whole section. CRadioSheet::OnKillActive
  // uses this to clear the old ZIP history before it writes the list anew.
  WritePrivateProfileString(section, nullptr, nullptr, theApp().ProfileFile().c_str());
}
std::string SettingsHost::ProgramFolder() { return theApp().m_programFolder; }
std::string SettingsHost::ProgramPath() { return theApp().ProgramPath(); }

void SettingsHost::PostRadioMessage(const IPCRecord& record) { theApp().PostRadioMessage(record); }
HRESULT SettingsHost::SendRadioMessage(IPCRecord* record, int* reply) { return theApp().SendRadioMessage(record, reply); }
int SettingsHost::IsConnected() { return theApp().m_connected; }
void SettingsHost::SetConnected(int port) {
  // Port 0 stands for USB, so the port cannot double as "not connected"; the separate flag carries
  // that.
  theApp().m_connected = 1;
  theApp().m_connectionType = port;
}
int SettingsHost::RadioSource() { return theApp().m_radioSource; }
void SettingsHost::SyncRadioClock() { theApp().SyncRadioClock(); }
void SettingsHost::ProgramRadioPresets(BOOL fm) { theApp().m_stations.ProgramRadioPresets(fm); }

void SettingsHost::SetStartWithSystem(bool on) {
  // Both branches use the same entry name, and so does RemoveRegistryEntries; a different name in
  // one of them would leave the entry behind.
  if (on)
    platform::SetAutostart(kAutostartName, {ProgramPath()});
  else
    platform::RemoveAutostart(kAutostartName);
}
void SettingsHost::SetDefaultCDPlayer() { theApp().SetDefaultCDPlayer(); }
void SettingsHost::SetDefaultMusicPlayer() { theApp().SetDefaultMusicPlayer(); }
void SettingsHost::RegisterMusicFileClass() { theApp().RegisterMusicFileClass(); }
// The desktop reads mimeapps.list and the entries again by itself.
void SettingsHost::NotifyAssociationsChanged() {}

// The position in this list is the drive index that SelectCDDrive and the CD page work with, so
// the order of m_cdDriveLetters must be kept.
std::vector<std::string> SettingsHost::CDDriveNames() {
  std::vector<std::string> names;
  for (int i = 0; i < theApp().m_cdDriveLetters.argc(); ++i) names.push_back(theApp().m_cdDriveLetters.argv(i));
  return names;
}
int SettingsHost::GetSelectedCDDrive() { return theApp().GetSelectedCDDrive(); }
void SettingsHost::SelectCDDrive(int index) {
  const std::vector<std::string> names = CDDriveNames();
  WriteProfileInt("Recording", "SelectedCDROMDrive", index);
  // An index outside the list, such as 0 when there are no drives, leaves the selected drive name
  // and the CD player as they were.
  if (index >= 0 && index < static_cast<int>(names.size())) {
    theApp().m_selectedDrive = names[static_cast<std::size_t>(index)];
    // The stored name is the drive's vendor and product, as the CD player names it.
    theApp().m_cdPlayerHost.SetSelectedCDDrive(index);
  }
}
int SettingsHost::GetRecordingSetting(const char* name, int drive, int def) {
  return theApp().GetRecordingSetting(name, drive, def);
}
void SettingsHost::SetRecordingSetting(const char* name, int value, int drive) {
  theApp().SetRecordingSetting(name, value, drive);
}
bool SettingsHost::IsRecording() { return theApp().m_recording != 0; }

// Numbers the names by position from 0. CGeneralSheet compares these numbers with the stored
// SelectedDeviceID.
std::vector<std::pair<std::string, int>> SettingsHost::EnumWaveOutDevices() {
  std::vector<std::pair<std::string, int>> devices;
  int n = 0;
  for (const std::string& name : WaveOutDeviceNames()) devices.emplace_back(name, n++);
  return devices;
}
// The default output the program reads back at its device check.
void SettingsHost::SetDefaultSoundDevice(const std::string& name) { WriteProfileString("SoundCard", "DeviceName", name.c_str()); }
void SettingsHost::SetSoundDeviceChanged() { theApp().m_forceSoundDeviceCheck = 1; }

void SettingsHost::UpdateRadioStations() {
  // No new lines: the stations the master table knows for the new ZIP code join the presets.
  const strargv none;
  theApp().m_stations.UpdateRadioStations(none);
  theApp().m_stationsUpdated = 1;
}
void SettingsHost::RefreshStationList() {
  if (CControlTestDlg* dlg = MainWindow()) dlg->LoadZipStations();
}
void SettingsHost::ReadRadioPresets() {
  if (CControlTestDlg* dlg = MainWindow()) dlg->ReadRadioPresets(0);
}
void SettingsHost::UpdateStationList() {
  if (CControlTestDlg* dlg = MainWindow()) dlg->OnUpdateStationList();
}
bool SettingsHost::ZipNotFound() { return theApp().m_zipNotFound != FALSE; }
void SettingsHost::ClearZipNotFound() { theApp().m_zipNotFound = FALSE; }
bool SettingsHost::StationTableDownloaded() { return theApp().m_stationTableDownloaded != FALSE; }
void SettingsHost::StopPlayback() {
  if (CControlTestDlg* dlg = MainWindow()) dlg->OnStop();
}
void SettingsHost::StopRecording() {
  // OnCdRecord is called only while m_recording is set, so with no recording under way nothing
  // happens instead of the record command being run.
  if (CControlTestDlg* dlg = MainWindow(); dlg && theApp().m_recording) dlg->OnCdRecord();
}
void SettingsHost::CDRemoved() {
  if (CControlTestDlg* dlg = MainWindow()) dlg->OnRemoveCD();
}
void SettingsHost::OnConnectionChange() {
  if (CControlTestDlg* dlg = MainWindow()) dlg->OnConnectionChange();
}
void SettingsHost::UpdateMusicFiles(CWnd* parent) {
  // With a main window its own command does the update; without one the dialog is run directly, so
  // the request is served either way.
  if (CControlTestDlg* dlg = MainWindow())
    dlg->OnUpdateMusicFiles(parent);
  else
    theApp().Dialogs().RunFileUpdate(parent);
}
bool SettingsHost::ExitRequested() {
  CControlTestDlg* dlg = MainWindow();
  return dlg && dlg->m_exitDeferred;
}
void SettingsHost::StopWebStream() {
  if (CControlTestDlg* dlg = MainWindow()) dlg->StopWebStream();
}
void SettingsHost::ImportWebStationText(const std::string& path) {
  if (CControlTestDlg* dlg = MainWindow()) dlg->ImportWebStationText(path.c_str());
}
// This and PresetZipTable hand out the addresses of members of the application object; callers
// must not delete them.
CVelkMusicTables* SettingsHost::MusicTables() { return &theApp().m_musicTables; }
CRecordTable<CStationRecord>* SettingsHost::PresetZipTable() { return &theApp().m_stations.m_presetZipTable; }
// CRadioSheet::OnKillActive takes 0 as opened and any other code as a failure.
int SettingsHost::OpenMasterZipTable(CRecordTable<CStationRecord>& master) {
  return theApp().m_stations.OpenMasterTable(master);
}
bool SettingsHost::TagUpdatePending() { return theApp().m_musicTables.m_tagUpdatePending != 0; }
CWnd* SettingsHost::PlaylistEditorWindow() {
  CControlTestDlg* dlg = MainWindow();
  return dlg ? dlg->PlaylistEditorWindow() : nullptr;
}

int SettingsHost::RunCalibrateVolume(int volume, CWnd* parent) { return theApp().Dialogs().RunCalibrateVolume(volume, parent); }
int SettingsHost::RunSearchMusicFiles(CWnd* parent) { return theApp().Dialogs().RunSearchMusicFiles(parent); }
int SettingsHost::RunDriveTest(CWnd* parent) {
  auto& app = theApp();
  CRiptestDialog test(parent);
  const int result = static_cast<int>(test.DoModal());
  const int drive = app.GetSelectedCDDrive();
  // The verdict needs both a test ended with OK and analog play set for the drive. The drive and
  // its setting are read after the test has closed, so they are the values in force by then.
  if (result == IDOK && app.GetRecordingSetting("PlayUsingAnalog", drive, 0)) {
    CRiptestError verdict(app.GetSelectedCDDriveName(), test.m_resultText, parent);
    verdict.DoModal();
  }
  // The test took the engine's notices; they go back to the main window.
  if (CAudioInterface* audio = app.m_cdPlayer.Audio(); audio && MainWindow())
    audio->SetNotifyWindow(MainWindow()->GetSafeHwnd(), WM_AUDIO_NOTIFY);
  return result;
}
int SettingsHost::RunRegistration(CWnd* parent) {
  CSetupUserReg4 form(parent);
  const int result = static_cast<int>(form.DoModal());
  // The upload follows only an accepted form, and its own result is dropped: the caller gets IDOK
  // for the form however the upload dialog ended.
  if (result == IDOK) {
    CAutoUpdate upload(parent);
    upload.DoModal();
  }
  return result;
}
int SettingsHost::RunTechSupport(CWnd* parent) {
  CTechSupport dialog(parent);
  return static_cast<int>(dialog.DoModal());
}
int SettingsHost::RunWebStationUpdate(const std::string& target, CWnd* parent) {
  return theApp().Dialogs().RunWebStationUpdate(target.c_str(), parent);
}
int SettingsHost::RunWebUpdate(CWnd* parent, std::string* installer, std::string* sha256) {
  return theApp().Dialogs().RunWebUpdateDialog(parent, installer, sha256);
}
bool SettingsHost::StartUpdate(const std::string& installer, const std::string& sha256, CWnd* parent) {
  return theApp().LaunchUpgrade(installer, sha256, parent);
}

void SettingsHost::PumpMessages() { theApp().PumpMessages(); }

// The leading :: reaches the free function; inside the class the method of the same name hides it.
bool SettingsHost::HasInstallationRecord() { return ::HasInstallationRecord(ProgramFolder()); }

// No step's result is looked at, so one that finds nothing to remove does not hold up those after
// it.
void SettingsHost::RemoveRegistryEntries() {
  auto& app = theApp();
  RemoveRadioService();
  // SHDeleteKey takes the subkeys along with the key, so nothing below it has to be listed here.
  SHDeleteKey(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VelkHalvio");
  // The start-up values as the installer writes them, and the sheet's own autostart entry.
  DeleteValue(HKEY_CURRENT_USER, kRunOnceKey, kSetupRunOnceName);
  DeleteValue(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", kMonitorRunName);
  DeleteValue(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices", kMonitorRunName);
  platform::RemoveAutostart(kAutostartName);
  SHDeleteKey(HKEY_LOCAL_MACHINE, "Software\\Velk\\Halvio");
  app.RestoreMusicFileTypes();
  app.RestoreDefaultCDPlayer();
  SHDeleteKey(HKEY_CLASSES_ROOT, "Halvio file");
}
// The menu and desktop entries the installation recorded; without a record (a build tree)
// nothing is removed.
void SettingsHost::RemoveShortcuts() {
  // Filled by the removal and used only for the log.
  std::vector<std::string> removed;
  RemoveInstallerDesktopEntries(ProgramFolder(), &removed);
  for (const auto& path : removed) CommentPrintf("Removing '%s'\n", path.c_str());
}
// Exactly what the installation recorded, with the program's own subfolders; the user's music
// is never recorded and stays.
std::vector<std::string> SettingsHost::RemoveProgramFiles() {
  RemovalReport report;
  if (!RemoveInstallation(ProgramFolder(), &report)) {
    CommentPrintf("No installation record in '%s'\n", ProgramFolder().c_str());
    // Without a record nothing in the folder is known to belong to the installation, so the whole
    // program folder is reported as staying.
    return {ProgramFolder()};
  }
  for (const auto& line : report.refused) CommentPrintf("Kept %s\n", line.c_str());
  // Kept folders come first and refused entries after them, in one list: two kept folders and one
  // refused entry give three lines.
  std::vector<std::string> kept = report.keptFolders;
  for (const auto& line : report.refused) kept.push_back(line);
  return kept;
}
