// The settings sheet: a skinned window with a painted tab strip over six pages. It reads every
// value the pages show when it opens and writes them, with their side effects, on OK.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Argv.h"
#include "Halvio/Controls/BlueDialog.h"
#include "Halvio/Controls/SkinControls.h"
#include "Halvio/Controls/VlkButton.h"
#include "Halvio/Player/StreamPlayer.h"
#include "HalvioIds.h"

constexpr UINT IDD_SETUP_SHEET = 139;
constexpr UINT IDD_GENERAL_PAGE = 127;
constexpr UINT IDD_RADIO_PAGE = 119;
constexpr UINT IDD_WEB_PAGE = 144;
constexpr UINT IDD_CD_PAGE = 133;
constexpr UINT IDD_FILE_PAGE = 130;
constexpr UINT IDD_INTERNET_PAGE = 128;

// Page indexes: accelerators, tab clicks and the stored current index.
enum SettingsPageIndex { kGeneralPage, kRadioPage, kWebPage, kCDPage, kFilePage, kInternetPage, kPageCount };

class CSetupSheet;
class CDetectSettings;
struct ProtocolProxyControls;

// The part every page shares: its accelerators, its help topic, its place in the sheet.
class CSettingsPage : public CBmpPage {
  DECLARE_MESSAGE_MAP()
 public:
  CSettingsPage(UINT templateId, const char* helpTopic, UINT layoutId, const char* layoutName);
  BOOL OnInitDialog() override;
  void OnCancel() override {}  // Escape on a page does nothing
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  const char* HelpTopic() const { return m_helpTopic; }

 protected:
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) override;
  void OnHelpKey();
  // The bitmaps of the pages' wide buttons.
  static void WideSkin(CVlkButton& button);
  // Whether the program is the default `what` (profile key General/`key`): the line says so,
  // and the check box that makes it one shows only while it is not.
  void ShowDefaultPlayer(const char* key, int checkId, int textId, const char* subject, const char* what);
  // A click on that check box turns the page's flag over.
  void ToggleDefaultPlayer(int checkId, int& flag);
  const char* m_helpTopic;
  UINT m_layoutId;
  const char* m_layoutName;
};

class CGeneralSheet : public CSettingsPage {
  DECLARE_MESSAGE_MAP()
 public:
  CGeneralSheet();
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  void FillAudioDevices();

  std::string m_language;
  strargv m_languages;
  int m_volume = 0;
  int m_deviceChanged = 0;
  std::vector<std::pair<std::string, int>> m_devices;
  CSkinComboBox m_deviceList;
  CVlkButton m_search;
  CVlkButton m_calibrate;
  CSkinComboBox m_languageList;
  int m_syncClock = 0, m_powerWithApp = 0, m_startWithSystem = 0, m_controlTooltips = 0, m_autoRestoreVolume = 0,
      m_infoTooltips = 0;
  int m_volumeChoice = -1;

 protected:
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;
  void OnCalibrateVolume();
  void OnSearchForHalvio();
  void OnDeviceChosen();
  void EnableRadioButtons();
};

class CRadioSheet : public CSettingsPage {
  DECLARE_MESSAGE_MAP()
 public:
  CRadioSheet();
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  BOOL OnKillActive() override;

  std::string m_country;
  strargv m_countries;
  std::string m_zip;
  strargv m_zipHistory;
  CVlkButton m_update;
  CSkinComboBox m_zipList;
  CSkinComboBox m_countryList;
  int m_tunerKeepsPlaying = 0;
  int m_fromInternet = 1;
  int m_source = -1;

 protected:
  void OnZipChanged();
  void OnUpdateStationList();
  void ShowLastUpdated();
};

class CWebSheet : public CSettingsPage {
  DECLARE_MESSAGE_MAP()
 public:
  CWebSheet();
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  BOOL OnSetActive() override;
  void LoadStreamPreferences();
  void ApplyStreamPreferences(BOOL forceAutoTransport);
  void ShowAdvancedControls(BOOL show);
  bool EngineAvailable() const { return m_player.m_engine != nullptr; }

  CDetectSettings* m_detecting = nullptr;
  CSkinComboBox m_intervalList;
  CButton m_advancedCheck;
  CVlkButton m_detect;
  CSkinComboBox m_bandwidthList;
  CVlkButton m_update;
  int m_autoPlay = 1;
  // A streaming protocol's proxy and the transports it may try.
  struct ProtocolProxy {
    int use = 0;
    std::string host, port;
    std::array<int, 4> transports{};  // HTTP only, Multicast, TCP, UDP
  };
  ProtocolProxy m_pna, m_rtsp;
  ProtocolProxy& Proxy(const ProtocolProxyControls& controls);
  std::string m_udpPorts;
  int m_useUdpPorts = 0, m_advanced = 0;
  CStreamPlayer m_player;
  strargv m_bandwidthValues;
  int m_interval = 2;
  int m_bandwidthIndex = -1;

 protected:
  LRESULT OnStreamNotify(WPARAM wParam, LPARAM lParam);
  void OnGroupClick();
  void OnAdvancedClick();
  void OnDetect();
  void OnUpdateStationList();
  void EnableGroups();
};

class CCDSheet : public CSettingsPage {
  DECLARE_MESSAGE_MAP()
 public:
  CCDSheet();
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  void FillQualityList();

  CButton m_defaultCheck;
  CVlkButton m_test;
  CSkinComboBox m_driveList, m_qualityList, m_formatList;
  int m_analogRecording = -1;
  int m_errorCorrection = 1, m_autoPlay = 1, m_defaultPlayer = 1, m_useCddb = 1, m_firstMatch = 1, m_analogPlay = 0,
      m_extendedToc = 0, m_playAutorun = 0;
  std::string m_format, m_quality, m_driveName;
  int m_driveIndex = 0;

 protected:
  void OnFormatChosen();
  void OnQualityChosen();
  void OnDriveChosen();
  void OnErrorCorrection();
  void OnTestCDDrive();
  void OnDefaultPlayer();
  void OnEnhancedCD();
  void ReadDriveValues(int playDrive, int tocDrive);
};

class CFileSheet : public CSettingsPage {
  DECLARE_MESSAGE_MAP()
 public:
  CFileSheet();
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;

  CButton m_defaultCheck;
  CVlkButton m_browse, m_checkNew, m_updateFiles, m_scan;
  std::string m_musicFolder;
  int m_autoCheck = 1, m_askBeforeAdding = 0, m_autoPlay = 1, m_defaultPlayer = 1, m_autoTagUpdate = 1;

 protected:
  void OnBrowse();
  void OnUpdateMusicFiles();
  void OnScanHardDrive();
  void OnAutoCheck();
  void OnAutoTagUpdate();
  void OnDefaultPlayer();
  void ShowUpdateButton(bool enableByPending);
};

class CInternetSheet : public CSettingsPage {
  DECLARE_MESSAGE_MAP()
 public:
  CInternetSheet();
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  BOOL OnSetActive() override;
  void UpdateProxyControls();

  CVlkButton m_techSupport, m_upgrade, m_register;
  UINT m_proxyPort = 0;
  std::string m_proxyHost;
  int m_proxyOption = -1;

 protected:
  void OnProxyOption();
  void OnRegisterProduct();
  void OnCheckForUpgrade();
  void OnTechSupport();
};

class CSetupSheet : public CBmpDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CSetupSheet(const std::string& caption, int volume, CWnd* parent, int page);
  ~CSetupSheet() override;

  void DoDataExchange(CDataExchange* dx) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void PaintOverlay(CDC* dc) override;

  BOOL SetActivePage(CSettingsPage* page, BOOL activate);
  void SelectPage(int index);
  CSettingsPage* Page(int index) const;
  // The page index under a point of the client area, -1 where no tab is.
  static int TabAt(int x, int y);
  // The tabs as they stand from the left: the page each shows, its name and its rectangle in
  // the client area (the strip bitmaps draw the tabs there and the sheet paints the names).
  struct Tab {
    int page;
    const char* name;
    CRect rect;
  };
  static const std::array<Tab, kPageCount>& Tabs();
  // The font the tab names are painted with.
  static CFont* TabFont();

  std::string m_caption;
  int m_pageIndex;
  int m_volume;
  int m_initialMusicPlayer = 1;
  int m_initialCDPlayer = 1;
  HACCEL m_sheetAccel = nullptr;
  CVlkButton m_contextHelp, m_close, m_ok, m_help, m_cancel;
  std::unique_ptr<CGeneralSheet> m_general;
  std::unique_ptr<CCDSheet> m_cd;
  std::unique_ptr<CFileSheet> m_files;
  std::unique_ptr<CInternetSheet> m_internet;
  std::unique_ptr<CRadioSheet> m_radio;
  std::unique_ptr<CWebSheet> m_web;
  CSettingsPage* m_current = nullptr;

 protected:
  void OnDestroy() override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) override;
  void OnHelpButton();
  void OnCloseButton();
  void OnPageCommand(UINT id);
  LRESULT OnNcActivateMessage(WPARAM active, LPARAM);
  void LoadSettings();
  void ApplyOutputDevice();
};

// Accelerator commands of the six pages (Alt+G, A, W, C, M, I).
constexpr UINT kPageCommands[kPageCount] = {ID_PAGE_GENERAL, ID_PAGE_AM_FM, ID_PAGE_WEB,
                                            ID_PAGE_CD, ID_PAGE_MUSIC_FILES, ID_PAGE_INTERNET};
// The recording quality as stored: the bit rate out of "High quality (192 kbps, 1.5MB/min)".
std::string StoredQuality(const std::string& text);
