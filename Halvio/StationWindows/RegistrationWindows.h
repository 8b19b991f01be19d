// The registration form and its upload, the CD lookup service's registration notice, and the
// technical support request with its upload.
#pragma once

#include <string>

#include "Halvio/Controls/BlueDialog.h"
#include "Halvio/Controls/LinkText.h"
#include "Halvio/Controls/LocalControls.h"
#include "Halvio/Controls/VlkButton.h"
#include "Halvio/Web/Registration.h"
#include "Halvio/Web/TechSupportRequest.h"
#include "Halvio/Web/WebClient.h"

// The privacy-policy pages of the maker and of the CD lookup service, linked from every
// window that uploads the user's details.
constexpr const char* kMakerPrivacyPage = "https://www.velk.example/privacy";
constexpr const char* kLookupPrivacyPage = "https://gnudb.org/";

constexpr UINT IDD_AUTO_UPDATE = 103;
constexpr UINT IDD_TECH_SUPPORT = 504;
constexpr UINT IDD_TECH_UPLOAD = 505;
constexpr UINT IDD_CDDB_REGISTRATION = 514;
constexpr UINT IDD_SETUP_USER_REG4 = 530;

// "Halvio™ Registration": the stored registration record for editing; Submit saves it.
class CSetupUserReg4 : public CBlueDialog {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CSetupUserReg4(CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;

  CVlkButton m_submit;
  CVlkButton m_cancel;
  CVlkButton m_help;
  CStaticLink m_privacy;
  CUserInfo m_info;
  int m_notifyUpgrade = 0;
  int m_notifyEvents = 0;

 protected:
  void OnHelpButton();
};

// "Register Halvio™": uploads the registration record as the window opens.
class CAutoUpdate : public CBlueDialog {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CAutoUpdate(CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;

  CVlkButton m_connect;
  CVlkButton m_close;
  CLocalProgress m_progress;
  BOOL m_started = FALSE;

 protected:
  LRESULT OnWebNotify(WPARAM code, LPARAM lParam);
  void OnDestroy() override;
  void Failed(const char* text);
  CWebClient m_client;
};

// "CDDB Registration": the nickname and password made for the user; Next (IDOK) leads on.
class CCddbRegistration : public CBlueDialog {
 public:
  explicit CCddbRegistration(CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;

  CVlkButton m_next;
  CVlkButton m_cancel;
};

// The technical support form.
class CTechSupport : public CBlueDialog {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CTechSupport(CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;

  CVlkButton m_send;
  CVlkButton m_cancel;
  CStaticLink m_link;
  std::string m_email, m_phone, m_problem, m_from;

 protected:
  void OnFieldChange();
  bool m_ready = false;
};

// "Uploading Support Request": adds the system information and uploads the request; IDOK
// only after a successful upload.
class CTechUpload : public CBlueDialog {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CTechUpload(CWnd* parent = nullptr);
  ~CTechUpload() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;

  CTechSupportRequest m_request;
  CVlkButton m_button;
  CVlkButton m_hidden;
  CLocalProgress m_progress;
  BOOL m_done = FALSE;
  BOOL m_failed = FALSE;

 protected:
  LRESULT OnWebNotify(WPARAM code, LPARAM lParam);
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;
  void Failed();
  CWebClient m_client;
  UINT_PTR m_timer = 0;
};
