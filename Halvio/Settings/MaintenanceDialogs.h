// The small dialogs around the settings: the search for the radio, the station scan, the
// streaming engine's detection of its transports, the tag rewrite of edited tracks, the intake
// of new music files and the removal of the installation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Argv.h"
#include "Halvio/Controls/BlueDialog.h"
#include "Halvio/Controls/LocalControls.h"
#include "Halvio/Controls/StationGrids.h"
#include "Halvio/Controls/VlkButton.h"
#include "Halvio/Library/Records.h"
#include "Halvio/Persistio/PersistTable.h"

class CStreamPlayer;

constexpr UINT IDD_LOOK_FOR_HALVIO = 503;
constexpr UINT IDD_RADIO_SCAN = 114;
constexpr UINT IDD_DETECT_SETTINGS = 110;
constexpr UINT IDD_FILE_UPDATE = 111;
constexpr UINT IDD_NEW_FILES = 112;
constexpr UINT IDD_UNINSTALL = 506;

class CLookForHalvio : public CBlueDialog {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CLookForHalvio(CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnCancel() override { EndDialog(IDOK); }
  // One poll of the monitor; true once the radio was found.
  bool Poll();

  CVlkButton m_button;
  UINT_PTR m_timer = 0;
  bool m_found = false;

 protected:
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;
};

// The scan's steps, one per tick, over the stations of the current ZIP code: AM stations first,
// then FM, each tuned and held while the radio reports its signal.
class RadioScanController {
 public:
  // The stations in scan order: AM before FM, each band in table order.
  explicit RadioScanController(std::vector<CStationRecord> stations, bool programPresets);
  // One tick; false once the scan is complete (the last tick did the ending).
  bool Tick();
  bool Complete() const { return m_complete; }
  int Index() const { return m_index; }
  int Count() const { return static_cast<int>(m_stations.size()); }
  const std::string& Text() const { return m_text; }

 private:
  void Tune(const CStationRecord& station, bool fm);
  std::vector<CStationRecord> m_stations;
  bool m_programPresets;
  bool m_amProgrammed = false;
  bool m_complete = false;
  int m_step = 0;
  int m_dwell = 0;
  int m_index = 0;
  int m_fmPhase = 0;
  bool m_busy = false;
  std::string m_text = "Scanning";
};

class CRadioScan : public CBlueDialog {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CRadioScan(BOOL programPresets, CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnCancel() override { EndDialog(IDOK); }

  BOOL m_programPresets;
  std::unique_ptr<RadioScanController> m_scan;
  CLocalProgress m_progress;
  CVlkButton m_button;
  UINT_PTR m_timer = 0;

 protected:
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;
  void OnHelpButton();
};

class CDetectSettings : public CBlueDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CDetectSettings(CStreamPlayer* player, CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnCancel() override { EndDialog(IDOK); }

  CVlkButton m_button;
  CLocalProgress m_progress;
  CStreamPlayer* m_player;
  bool m_done = false;

 protected:
  LRESULT OnStreamNotify(WPARAM wParam, LPARAM lParam);
  void OnDestroy() override;
};

class CFileUpdate : public CBlueDialog {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CFileUpdate(CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  // One file per tick, as the timer runs it.
  void Tick();

  int m_stopRequested = 0;
  int m_finished = 0;
  int m_index = 0;
  int m_total = 0;
  int m_done = 0;
  int m_skipped = 0;
  UINT_PTR m_timer = 0;
  std::uint32_t m_questionFlags = 0;
  CVlkButton m_button;
  CLocalProgress m_progress;

 protected:
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;
  // Whether the protected file may be written (the user's answer, or Yes to All before).
  bool MayWrite(const std::string& path);
  void Finish();
};

class CNewFilesDialog : public CBlueDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CNewFilesDialog(argcargv& files, CWnd* parent = nullptr);
  ~CNewFilesDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;

  CVlkButton m_ok, m_help, m_cancel;
  CNotifyGrid m_grid;
  argcargv& m_files;
  CRecordTable<CNewFileRecord> m_table{"NewTrackTable"};
  int m_imported = 0;

 protected:
  void OnHelpButton();
};

class CUninstallDlg : public CBlueDialog {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CUninstallDlg(CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  // One step per tick.
  void Step();

  CVlkButton m_close;
  CStatic m_marks[3];
  CVlkButton m_ok, m_cancel;
  int m_state = 0;
  UINT_PTR m_timer = 0;
  std::vector<std::string> m_kept;  // folders and entries the removal left
  // No installation record was found: nothing was removed, and Close ends with IDCANCEL.
  bool m_nothingToRemove = false;

 protected:
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;
  void OnClose3();
  void ShowOnlyClose();
};
