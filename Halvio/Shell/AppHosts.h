// What the areas below the main program ask of it (the grids, the music library, the station
// lists, the CD player and the program's own dialogs), answered from the application object and
// its main window. The application owns one of each and installs them for its whole life.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "Halvio/Controls/GridOwner.h"
#include "Halvio/Dialogs/DialogsHost.h"
#include "Halvio/Library/LibraryHost.h"
#include "Halvio/Shell/AppProfileHost.h"
#include "Halvio/Stations/StationData.h"
#include "VidirIzo/CDPlayer.h"

class CControlTestApp;

class ShellGridOwner : public CGridOwner {
 public:
  explicit ShellGridOwner(CControlTestApp& app) : m_app(app) {}
  std::string GetPresetText(int preset) override;
  int GetPagePreset() override;
  void OnSetPreset2(int preset, int flags) override;
  int GetFinderView(BOOL inEditor) override;
  int GetPage() override;
  int GetPlayState() override;
  CWnd* GetStationInfoLink() override;
  int GetCountryCode() override;
  void FillRadioCategoryCombo(CComboBox* combo) override;
  BOOL PlaylistEditorExists() override;
  BOOL CanAddToPlaylist() override;
  void RefreshPlaylistsAndFinder() override;
  void InvalidateFinderGrids() override;

 private:
  CControlTestApp& m_app;
};

class ShellLibraryHost : public ILibraryHost {
 public:
  explicit ShellLibraryHost(CControlTestApp& app) : m_app(app) {}
  void PumpMessages() override;
  void AddRadioCategory(const std::string& name) override;
  void SaveRadioCategories() override;
  int TunerRegion() const override;
  bool CdRecording() const override;
  void Beep() override;
  int GetProfileInt(const std::string& section, const std::string& key, int def) override;
  std::string GetProfileString(const std::string& section, const std::string& key, const std::string& def) override;
  void OnTrackDeleted(CTrackRecord* track) override;
  std::string TruncateText(const std::string& text) override;

 private:
  CControlTestApp& m_app;
};

class ShellStationHost : public IStationHost {
 public:
  explicit ShellStationHost(CControlTestApp& app) : m_app(app) {}
  std::string ProgramFolder() override;
  std::string GetProfileString(const std::string& section, const std::string& key, const std::string& def) override;
  int GetProfileInt(const std::string& section, const std::string& key, int def) override;
  void WriteProfileString(const std::string& section, const std::string& key, const std::string& value) override;
  bool GetWebPresets(std::array<WebPreset, 6>& presets) override;
  void QueueToMonitor(const IPCRecord& record) override;

 private:
  CControlTestApp& m_app;
};

class ShellCDPlayerHost : public ICDPlayerHost {
 public:
  explicit ShellCDPlayerHost(CControlTestApp& app) : m_app(app) {}
  int GetUseSpliceAlgorithm(int driveIndex) override;
  void SetSelectedCDDrive(int driveIndex) override;

 private:
  CControlTestApp& m_app;
};

// The dialogs share the application's setup mutex (one hold count for the process) and its
// profile.
extern template class AppProfileHost<IDialogsHost>;
class ShellDialogsHost : public AppProfileHost<IDialogsHost> {
 public:
  using AppProfileHost::AppProfileHost;
};
