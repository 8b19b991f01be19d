// "Update Halvio™": runs the application's update worker and shows its progress; and the
// hand-over of a downloaded program to Postexec, which starts it once this program has ended.
#pragma once

#include <functional>
#include <string>

#include "Halvio/Controls/BlueDialog.h"
#include "Halvio/Controls/LocalControls.h"
#include "Halvio/Controls/VlkButton.h"
#include "Halvio/Web/WebUpdate.h"

constexpr UINT IDD_WEB_UPDATE = 151;

// The application's update worker (one for the whole process); a default until the main
// program sets its own.
void SetApplicationWebUpdate(CWebUpdate* update);
CWebUpdate& ApplicationWebUpdate();

class CWebUpdateDlg : public CBlueDialog {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CWebUpdateDlg(CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override { OnOK(); }

  int State() const { return m_state; }

  CVlkButton m_button;
  CLocalProgress m_progress;
  // After the window is gone: the downloaded program to run (empty: none) and its checksum.
  std::string m_runPath;
  std::string m_runChecksum;

 protected:
  LRESULT OnUpdateNotify(WPARAM code, LPARAM lParam);
  LRESULT OnWebNotify(WPARAM code, LPARAM lParam);
  void OnDestroy() override;
  void Status(const std::string& text, const char* button);

  int m_state = 0;
};

// Checks the downloaded program once more (a regular file, no link, owned by the user,
// inside the program's Download folder, its SHA-256 still the table's), makes it executable,
// copies Postexec from the program folder into the state folder (compared byte for byte) and
// starts the copy with the program's path as its one argument and HALVIO_POSTEXEC_PARENT set
// to our pid. Only when all that worked is closeLink called and TRUE returned: the caller
// then ends the program. Any failure shows a message box, starts nothing and answers FALSE.
BOOL StartDownloadedUpdate(const std::string& path, const std::string& sha256, CWnd* parent,
                           const std::function<void()>& closeLink);
