// The windows of the station lists: the table downloads with their progress, the wait for the
// install CD, the not-found notice, the AM/FM station editor and the deletion question; and
// the update command's windows for the main window (CStationUpdateUi).
#pragma once

#include <functional>
#include <string>

#include "Halvio/Controls/BlueDialog.h"
#include "Halvio/Controls/LocalControls.h"
#include "Halvio/Controls/VlkButton.h"
#include "Halvio/Stations/StationData.h"
#include "Halvio/Stations/StationUpdate.h"
#include "Halvio/Stations/WebStationTransfer.h"

class CStationGrid;
class CComboBox;

constexpr UINT IDD_ADD_RADIO_STATION = 101;
constexpr UINT IDD_CONFIRM_DELETE_STATION = 107;
constexpr UINT IDD_RADIO_STATION_UPDATE = 115;
constexpr UINT IDD_WEB_STATION_UPDATE = 150;
constexpr UINT IDD_LOAD_ZIP_FROM_INSTALL = 509;
constexpr UINT IDD_CANT_FIND_ZIPCODE = 528;

// The station lists the windows work on (the application's); a default one on the program
// folder until the main program sets its own.
void SetStationWindowLists(CStationLists* lists);
CStationLists& StationWindowLists();

// "Update Radio Stations" and "Update Web Stations": one table download with its progress.
class CStationDownloadWindow : public CBlueDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CStationDownloadWindow(UINT templateId, CStationDownload::Kind kind, const std::string& zip,
                         const std::string& localPath, BOOL autoClose, CWnd* parent);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;

  BOOL Completed() const { return m_state.Completed(); }
  BOOL UpToDate() const { return m_state.UpToDate(); }
  const CStationDownload& State() const { return m_state; }

  CVlkButton m_button;
  CLocalProgress m_progress;

 protected:
  LRESULT OnWebNotify(WPARAM code, LPARAM lParam);
  void OnDestroy() override;
  void Show();

  CWebStationTransfer m_transfer;
  CStationDownload m_state;
  std::string m_zip;
  std::string m_localPath;
  int m_beeps = 0;
};

class CRadioStationUpdate : public CStationDownloadWindow {
 public:
  // DoModal: 3 when the server has no table for the ZIP code, else IDCANCEL; Completed() and
  // UpToDate() tell the rest.
  CRadioStationUpdate(const std::string& zip, const std::string& localPath, CWnd* parent = nullptr);
};

class CWebStationUpdate : public CStationDownloadWindow {
 public:
  // With autoClose the window ends itself (IDOK) when the table came, was up to date or the
  // server could not be reached.
  CWebStationUpdate(const std::string& localPath, BOOL autoClose, CWnd* parent = nullptr);
};

// "Loading ZIP table for your ZIP code": waits for the table on the install CD.
class CLoadZipFromInstall : public CBlueDialog {
  DECLARE_MESSAGE_MAP()
 public:
  // `discRoot` names the mount folder of the selected drive's disc, asked at every poll.
  CLoadZipFromInstall(const std::string& zip, const std::string& folder, strargv* lines, CWnd* parent = nullptr,
                      std::function<std::string()> discRoot = {});
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;

  BOOL Loaded() const { return m_watch.Loaded(); }
  const CInstallZipWatch& Watch() const { return m_watch; }

  CVlkButton m_continue;
  CVlkButton m_browse;
  CVlkButton m_cancel;

 protected:
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;
  void OnBrowse();

  std::string m_folder;
  CInstallZipWatch m_watch;
  UINT_PTR m_timer = 0;
  bool m_heldSetup = false;
};

// "Can't find ZIP code": the notice, after which the ZIP code falls back to the previous one.
class CCantFindZipcode : public CBlueDialog {
 public:
  explicit CCantFindZipcode(const std::string& zip, CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;

  CVlkButton m_ok;
  std::string m_zip;
};

// The update command's windows and devices, shown by the real dialogs.
class CStationUpdateUi : public IStationUpdateUi {
 public:
  explicit CStationUpdateUi(CWnd* parent = nullptr) : m_parent(parent) {}
  int RunRadioStationUpdate(const std::string& zip, const std::string& localPath, bool* completed,
                            bool* upToDate) override;
  int RunLoadZipFromInstall(const std::string& zip, const std::string& folder, strargv* lines,
                            bool* loaded) override;
  void RunCantFindZipcode(const std::string& zip) override;
  bool HasCdDrive() override { return hasCdDrive ? hasCdDrive() : false; }
  std::string SelectedCdDriveRoot() override { return cdDriveRoot ? cdDriveRoot() : std::string(); }
  void Beep() override;

  // What the main window adds: its CD drives, its grid refresh and the presets' re-read.
  std::function<bool()> hasCdDrive;
  std::function<std::string()> cdDriveRoot;
  std::function<void()> refreshStationGrid;
  std::function<void()> readRadioPresets;
  void RefreshStationGrid() override {
    if (refreshStationGrid) refreshStationGrid();
  }
  void ReadRadioPresets() override {
    if (readRadioPresets) readRadioPresets();
  }

 private:
  CWnd* m_parent;
};

// The AM/FM station editor. The caller copies the record's fields in before DoModal (FM
// frequencies in MHz) and out after IDOK.
class CAddRadioStation : public CBlueDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CAddRadioStation(BOOL editMode, BOOL fm, CStationGrid* grid, CWnd* parent = nullptr);
  // The same with the duplicate test given as a lookup by kHz.
  CAddRadioStation(BOOL editMode, BOOL fm, std::function<bool(int kHz)> hasStation, CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;

  BOOL m_editMode;
  BOOL m_fm;
  double m_frequency = 0;
  std::string m_location, m_other, m_stationId, m_name, m_homePage, m_category;

  CVlkButton m_okButton;
  CVlkButton m_cancelButton;
  CVlkButton m_helpButton;

 protected:
  void OnHelpButton();
  std::function<bool(int)> m_hasStation;
  std::string m_frequencyText;
};

// "Confirm Deletion" of a station: IDOK for Delete.
class CConfirmDeleteStation : public CBlueDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CConfirmDeleteStation(const std::string& text, BOOL web, CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;

  CVlkButton m_delete;
  CVlkButton m_cancel;
  CVlkButton m_help;
  std::string m_text;
  BOOL m_web;

 protected:
  void OnHelpButton();
};
