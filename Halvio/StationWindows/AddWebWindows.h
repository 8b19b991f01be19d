// The web-station editor and the three-page wizard that adds a web station, both offering
// the streams the streaming player played last.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Halvio/Controls/BlueDialog.h"
#include "Halvio/Controls/VlkButton.h"

constexpr UINT IDD_ADD_WEB_STATION = 102;
constexpr UINT IDD_ADD_WEB_PAGE1 = 532;
constexpr UINT IDD_ADD_WEB_PAGE2 = 533;
constexpr UINT IDD_ADD_WEB_PAGE3 = 534;
constexpr UINT IDD_ADD_WEB = 535;

// The station fields both dialogs edit.
struct WebStationFields {
  std::string name, url, category, location, other, homePage;
};

// The recent streams as names and addresses, most recent first; entries without '|' skipped.
struct RecentStreams {
  std::vector<std::string> names, urls;
  void Load();
};

class CAddWebPage : public CBmpPage {
 public:
  CAddWebPage(UINT templateId, UINT layoutId, const char* layoutName)
      : CBmpPage(templateId), m_layoutId(layoutId), m_layoutName(layoutName) {}
  BOOL OnInitDialog() override;
  virtual BOOL ValidatePage(BOOL finishing) {
    (void)finishing;
    return OnKillActive();
  }

 private:
  UINT m_layoutId;
  const char* m_layoutName;
};

class CAddWebPage1 : public CAddWebPage {
 public:
  CAddWebPage1();
};

class CAddWebPage2 : public CAddWebPage {
 public:
  CAddWebPage2();
};

class CAddWebPage3 : public CAddWebPage {
  DECLARE_MESSAGE_MAP()
 public:
  CAddWebPage3();
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnSetActive() override;
  BOOL OnKillActive() override { return ValidatePage(FALSE); }
  BOOL ValidatePage(BOOL finishing) override;

  WebStationFields m_fields;
  RecentStreams m_recent;

 protected:
  void OnUrlChosen();
};

// "Add Web Station" wizard: IDOK with the fields filled.
class CAddWeb : public CBlueDialog {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CAddWeb(CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void ShowPage(int index);
  BOOL SetActivePage(CAddWebPage* page, BOOL show);
  int PageIndex() const { return m_index; }
  CAddWebPage* Page(int index) { return m_pages[static_cast<std::size_t>(index)].get(); }

  WebStationFields m_fields;
  CVlkButton m_help, m_cancel, m_back, m_next;

 protected:
  void OnNext();
  void OnBack();
  void OnHelpButton();
  void OnDestroy() override;

  std::unique_ptr<CAddWebPage> m_pages[3];
  CAddWebPage* m_current = nullptr;
  int m_index = 0;
};

// The web-station editor ("Add Web Station" / "Edit Web Station").
class CAddWebStation : public CBlueDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CAddWebStation(BOOL editMode, CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;

  BOOL m_editMode;
  WebStationFields m_fields;
  RecentStreams m_recent;
  CVlkButton m_ok, m_cancel, m_help;

 protected:
  void OnUrlChosen();
  void OnHelpButton();
};
