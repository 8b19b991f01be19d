// What every page of the first-run wizard shares: the page frame (size, wizard button skin,
// heading font, layout text, Back, Skip and Help) and the exit question its Cancel asks.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Halvio/Controls/BlueDialog.h"
#include "Halvio/Controls/LinkText.h"
#include "Halvio/Controls/VlkButton.h"
#include "Halvio/Dialogs/DialogKit.h"
#include "Halvio/Setup/SetupHost.h"

constexpr UINT kBackId = 1022;
// The privacy-policy links of the pages that take the user's details.
constexpr UINT kPrivacyLink = 1201;
constexpr UINT kLookupPrivacyLink = 3325;
constexpr UINT kSkipId = 1250;
constexpr UINT kHeadingId = 1374;
constexpr UINT kStatusId = 1070;

// "The Halvio installation is not yet complete. Are you sure you want to exit?"
// IDCANCEL for Yes (and Esc), IDOK for No.
class CCancelDialog : public CBlueDialog {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CCancelDialog(CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;

  CVlkButton m_yes;
  CVlkButton m_no;

 protected:
  void OnYes() { EndDialog(IDCANCEL); }
  void OnNo() { EndDialog(IDOK); }
};

// A page's fixed description.
struct WizardPageFrame {
  UINT dialogId;
  const char* title;  // after "Halvio " in the caption
  UINT layoutId;
  const char* layoutName;
  const char* helpTopic;  // null: the page has no Help
  bool back = true, skip = false, cancel = true;
  int height = 391;
};

// The template of a page: its heading, the separator and the button row (Help, Cancel, Skip,
// Back, Next); the page adds its own controls.
dialogs::TemplateBuilder WizardTemplate(const WizardPageFrame& frame, const char* heading, const char* nextText = "Next  >");

// The registration pages' "Working offline..." note beside the heading, hidden while the
// user connects.
constexpr UINT kOfflineNoteId = 3228;
dialogs::TemplateBuilder& AddOfflineNote(dialogs::TemplateBuilder& b);

class CWizardPage : public CBlueDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CWizardPage(const WizardPageFrame& frame, ISetupHost& host);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  // Cancel asks the exit question; Yes ends the page with IDCANCEL.
  void OnCancel() override;
  void OnOK() override { OnNext(); }

  // Next; the default ends the page with IDOK.
  virtual void OnNext() { EndDialog(IDOK); }

  CVlkButton m_next;
  CVlkButton m_cancel;
  CVlkButton m_back;
  CVlkButton m_skip;
  CVlkButton m_help;
  WizardPageFrame m_frame;
  ISetupHost& m_host;

 protected:
  // Asks the exit question; true when the user leaves.
  bool AskLeave();
  virtual void OnBack() { EndDialog(12); }
  virtual void OnSkip() { EndDialog(13); }
  void OnHelpButton();
  // Makes the page's static `id` a link that opens `address`; for OnInitDialog.
  void AttachLink(UINT id, const char* address);

 private:
  std::vector<std::unique_ptr<CStaticLink>> m_links;
};
