// The questions and the progress window around deleting: which way to delete a library item,
// whether to delete (or rewrite) a protected file, and the progress of a long deletion.
#pragma once

#include <cstdint>
#include <string>

#include "Halvio/Controls/BlueDialog.h"
#include "Halvio/Controls/LocalControls.h"
#include "Halvio/Controls/VlkButton.h"
#include "Halvio/Library/LibraryHost.h"

constexpr UINT IDD_DELETE_ITEMS = 109;
constexpr UINT IDD_ASK_FOR_DELETE = 516;
constexpr UINT IDD_DELETE_PROGRESS = 529;
// End code of CDeleteItems: this item and every remaining one, without asking again.
constexpr int kDeleteAll = 3;

class CDeleteItems : public CBlueDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CDeleteItems(const std::string& itemText, BOOL multiple, BOOL showOptions, CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;

  CVlkButton m_help;
  CVlkButton m_cancel;
  CVlkButton m_ok;
  CVlkButton m_deleteAll;
  int m_deleteOption = 0;  // 0 library only, 1 also the files
  std::string m_itemText;
  BOOL m_multiple;
  BOOL m_showOptions;

 protected:
  void OnDeleteAll();
  void OnHelpButton();
  void Finish(int result);
};

class CAskForDelete : public CBlueDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CAskForDelete(const std::string& fileName, const std::string& caption, const std::string& condition,
                const std::string& verb, BOOL allowAll, std::uint32_t* flags, CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;

  CVlkButton m_yesToAll;
  CVlkButton m_yes;
  CVlkButton m_no;
  std::string m_fileName;
  std::string m_condition;
  std::string m_verb;
  std::string m_title;
  std::uint32_t* m_flags;
  BOOL m_allowAll;

 protected:
  void OnYesToAll();
};

// Modeless: the window exists once the constructor returns. The caller advances it, polls
// m_cancelled between items and destroys it when done.
class CDeleteProgress : public CBlueDialog, public ILibraryProgress {
 public:
  explicit CDeleteProgress(int total, CWnd* parent = nullptr);
  ~CDeleteProgress() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnCancel() override;
  void OnOK() override {}

  void SetText(const std::string& text) override;
  int SetPos(int position) override;

  CVlkButton m_cancel;
  CLocalProgress m_progress;
  int m_total;
  int m_cancelled = 0;
};
