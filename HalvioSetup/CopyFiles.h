// The copy page: builds the copy list from the run settings, copies with a progress display,
// runs the integration step, and ends committed (IDOK), rolled back after an abort
// (IDCANCEL) or rolled back after a failure (Back).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "HalvioSetup/DirCopy.h"
#include "HalvioSetup/Journal.h"
#include "HalvioSetup/SetupPage.h"
#include "HalvioSetup/SetupApp.h"
#include "Halvio/Controls/LocalControls.h"
#include "InstallRecord.h"
#include "Thread.h"
#include "platform/os/Registry.h"
#include "platform/ui/Animate.h"

constexpr UINT WM_SETUP_TEXT = 0x0804;  // a worker's text for a control: wParam id, lParam heap string

class CCopyFiles : public CSetupPage {
  DECLARE_MESSAGE_MAP()
 public:
  // The run's journal may hold changes made before this page; it ends committed or rolled back here.
  CCopyFiles(CWnd* parent, InstallOptions* options, CInstallJournal& journal);
  ~CCopyFiles() override;
  const char* ClassName() const override { return "CCopyFiles"; }

  BOOL OnInitDialog() override;
  void OnCancel() override;
  LRESULT OnCopyProgress(WPARAM, LPARAM);
  LRESULT OnCopyAborted(WPARAM, LPARAM);
  LRESULT OnInstallFailed(WPARAM, LPARAM);
  LRESULT OnInstallDone(WPARAM, LPARAM);
  LRESULT OnSetupText(WPARAM, LPARAM);
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;

  // From the worker threads: a control's text, delivered by posting.
  void PostText(UINT id, const std::string& text);

  InstallOptions* m_options;
  UINT_PTR m_waitTimer = 0;
  int m_confirm = 0;
  UINT m_deferred = 0;  // the end message that came while the exit question was open
  int m_done = 0;
  CDirCopy m_copy;
  std::string m_errorText;
  Thread m_utilsThread;
  CInstallJournal& m_journal;
  CLocalProgress m_progress;
  CAnimateCtrl m_animation;
  // Music files already in the music folder: listed as new music, never copied.
  std::vector<std::string> m_musicThere;
  // What this run made, for the install record.
  std::vector<InstallItem> m_made;
  std::mutex m_madeLock;

  void Made(const InstallItem& item);

 private:
  static void UtilsThrd(void* self);
  void Integrate();
  // The steps of Integrate, in their order.
  void IntegrationPoint(const char* name);
  void ShowStep(const char* item);
  void MakeLinks(const std::string& dir, const std::string& exe);
  // False (the error text set) when a setting could not be stored.
  bool StoreSettings(bool full);
  void WriteStartKeys(const std::string& exe, const std::string& monitor);
  bool ComponentsFolderEmpty();
  void ShowComponentSteps(InstallMode mode);
  void InstallService(const std::string& dir);
  bool Commit();
  void RollBack(const char* why);
  void WriteNewMusicList();
  bool WriteRegistry(HKEY root, const char* rootName, const char* key, const char* value, const std::string& text);
  // False, with the error text, when the profile could not take the value.
  bool WriteProfile(const char* section, const char* key, const std::string& value);
  bool WriteEntryFile(const std::string& path, const std::string& text, unsigned mode);
  void StopWaitTimer();
  void Hide(UINT id);
  void Enable(UINT id, bool on);
  bool m_journalOpen = false;
};
