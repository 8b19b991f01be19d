// What to do with an album after a CD lookup: a disc the service did not know, and new data
// for an album whose data the user has edited.
#pragma once

#include <string>

#include "Halvio/Controls/BlueDialog.h"
#include "Halvio/Controls/VlkButton.h"

constexpr UINT IDD_UNKNOWN_CD = 515;
constexpr UINT IDD_OVERWRITE_CDDB = 106;
// End codes of CDddbUnknownCd besides IDOK ("CDDB Entry") and IDCANCEL.
constexpr int kUnknownCdIgnore = 4;
constexpr int kUnknownCdTryLater = 3335;

class CDddbUnknownCd : public CBlueDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CDddbUnknownCd(const std::string& albumName, CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;

  CVlkButton m_ignore;
  CVlkButton m_entry;
  CVlkButton m_tryLater;
  std::string m_albumName;

 protected:
  void OnIgnore();
  void OnTryLater();
};

class COverwriteCDDB : public CBlueDialog {
  DECLARE_MESSAGE_MAP()
 public:
  COverwriteCDDB(const std::string& text, CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;

  CVlkButton m_yes;
  CVlkButton m_help;
  CVlkButton m_no;
  std::string m_text;

 protected:
  void OnHelpButton();
};
