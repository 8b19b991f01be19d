// What the settings sheet and the maintenance dialogs ask of the application object and its
// main window. The default host answers from the running program (theApp() and its main
// window); tests derive from it to watch what the windows ask.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "IPCRecord.h"
#include "platform/core/Types.h"

class CWnd;
class CVelkMusicTables;
class CStationRecord;
template <class R>
class CRecordTable;

class SettingsHost {
 public:
  virtual ~SettingsHost() = default;

  // The profile file Halvio.INI of the program.
  virtual int GetProfileInt(const char* section, const char* key, int def);
  virtual std::string GetProfileString(const char* section, const char* key, const char* def);
  virtual void WriteProfileInt(const char* section, const char* key, int value);
  virtual void WriteProfileString(const char* section, const char* key, const char* value);
  virtual void DeleteProfileSection(const char* section);
  virtual std::string ProgramFolder();
  virtual std::string ProgramPath();

  // Radio requests through the tray monitor.
  virtual void PostRadioMessage(const IPCRecord& record);
  // Negative when the link fails; the monitor's answer goes to *reply.
  virtual HRESULT SendRadioMessage(IPCRecord* record, int* reply);
  virtual int IsConnected();
  // The radio found: the connection flag and the port (0 USB, else the serial port number).
  virtual void SetConnected(int port);
  virtual int RadioSource();
  virtual void SyncRadioClock();
  virtual void ProgramRadioPresets(BOOL fm);

  // Start with the session: the autostart entry of the program (on) or its removal (off).
  virtual void SetStartWithSystem(bool on);
  virtual void SetDefaultCDPlayer();
  virtual void SetDefaultMusicPlayer();
  virtual void RegisterMusicFileClass();
  virtual void NotifyAssociationsChanged();

  // CD drives: the names of the CD player object, the selected one and the per-drive values.
  virtual std::vector<std::string> CDDriveNames();
  virtual int GetSelectedCDDrive();
  virtual void SelectCDDrive(int index);
  virtual int GetRecordingSetting(const char* name, int drive, int def);
  virtual void SetRecordingSetting(const char* name, int value, int drive);
  virtual bool IsRecording();

  // Audio output devices (name, number) and the choice of the default one.
  virtual std::vector<std::pair<std::string, int>> EnumWaveOutDevices();
  virtual void SetDefaultSoundDevice(const std::string& name);
  virtual void SetSoundDeviceChanged();

  // The station tables and the main window's commands the pages run.
  virtual void UpdateRadioStations();
  virtual void RefreshStationList();
  virtual void ReadRadioPresets();
  virtual void UpdateStationList();
  virtual bool ZipNotFound();
  virtual void ClearZipNotFound();
  virtual bool StationTableDownloaded();
  virtual void StopPlayback();
  virtual void StopRecording();
  virtual void CDRemoved();
  virtual void OnConnectionChange();
  virtual void UpdateMusicFiles(CWnd* parent);
  // The program's exit waits for the open dialogs (it closed the one in front).
  virtual bool ExitRequested();
  virtual void StopWebStream();
  virtual void ImportWebStationText(const std::string& path);
  virtual CVelkMusicTables* MusicTables();
  virtual CRecordTable<CStationRecord>* PresetZipTable();
  // Opens the table of every station imported (a damaged file noted for the user); Open's code.
  virtual int OpenMasterZipTable(CRecordTable<CStationRecord>& master);
  virtual bool TagUpdatePending();
  // The playlist editor window, disabled while our warnings run; null when there is none.
  virtual CWnd* PlaylistEditorWindow();

  // Dialogs of the other areas.
  virtual int RunCalibrateVolume(int volume, CWnd* parent);
  virtual int RunSearchMusicFiles(CWnd* parent);
  virtual int RunDriveTest(CWnd* parent);
  virtual int RunRegistration(CWnd* parent);
  virtual int RunTechSupport(CWnd* parent);
  virtual int RunWebStationUpdate(const std::string& target, CWnd* parent);
  // The update dialog; IDOK with the downloaded installer and its SHA-256 when there is one.
  virtual int RunWebUpdate(CWnd* parent, std::string* installer, std::string* sha256);
  // Hands the installer to the wait-then-run program; true only when it was started, and
  // then the program is set to end (the update-exit flag).
  virtual bool StartUpdate(const std::string& installer, const std::string& sha256, CWnd* parent);

  // Dispatches what is waiting (handlers that wait for the radio run inside it).
  virtual void PumpMessages();

  // Whether the program folder holds the record of an installation to remove.
  virtual bool HasInstallationRecord();
  // The removal of the installation, in the uninstall dialog's three steps: the service,
  // registry values, file types and autostart entry; the menu and desktop entries; the files
  // the installation recorded.
  virtual void RemoveRegistryEntries();
  virtual void RemoveShortcuts();
  // What stays: the folders that hold anything else and the record entries refused.
  virtual std::vector<std::string> RemoveProgramFiles();

  // Each step of the sheet's OK, in order, before it runs (1-13).
  virtual void OnOkStep(int step) { (void)step; }
};

// The host in use; never null.
SettingsHost& Settings();
// Installs a host (null: the default). The caller keeps it alive while installed.
void SetSettingsHost(SettingsHost* host);
