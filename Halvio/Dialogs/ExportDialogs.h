// Copying the music files of playlists into a folder: the export of one playlist, and the
// copier that both the export and the CD image run.
#pragma once

#include <atomic>
#include <string>

#include "Argv.h"
#include "Halvio/Controls/BlueDialog.h"
#include "Halvio/Controls/LocalControls.h"
#include "Halvio/Controls/VlkButton.h"
#include "Halvio/Dialogs/ImageCopier.h"
#include "Halvio/Library/Records.h"
#include "Thread.h"
#include "platform/ui/Animate.h"

constexpr UINT IDD_EXPORT_PLAYLIST = 531;
constexpr UINT IDD_BUILD_IMAGE = 526;
// Posted by the copy thread when its file is done.
constexpr UINT WM_COPY_PROGRESS = 0x7D20;

class CBuildImage : public CBlueDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CBuildImage(int format, const std::string& folder, const dualargv* playlists, CWnd* parent = nullptr);
  ~CBuildImage() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  int m_format;
  std::string m_folder;
  const dualargv* m_playlists;
  ExportPlan m_plan;
  int m_handled = 0;
  int m_failed = 0;
  std::size_t m_next = 0;
  BOOL m_clash = FALSE;
  BOOL m_isCancelled = FALSE;
  BOOL m_isDone = FALSE;
  UINT_PTR m_timer = 0;
  Thread m_thread;
  CVlkButton m_button;
  CLocalProgress m_progress;
  CAnimateCtrl m_animation;

 protected:
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;
  LRESULT OnCopyProgress(WPARAM, LPARAM);
  // Takes the outcome of a copy thread that has ended; false while it runs.
  bool CollectFinishedFile();
  void ShowCount();
  void Finish();
  // Asks once what to do with files that are there under the names to be written; false
  // when the user cancels (nothing has been written then).
  bool SettleExistingTargets();
  bool m_existingSettled = false;
  bool m_asking = false;

  ExportRun m_run;
  std::size_t m_current = 0;
  bool m_pending = false;
  std::atomic<int> m_outcome{0};
  std::atomic<bool> m_created{false};
};

class CExportPlaylist : public CBlueDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CExportPlaylist(const CPlaylistRecord& playlist, CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;

  RecordId m_playlistId;
  std::string m_name;
  int m_seconds;
  int m_tracks;
  int m_sizeKb;
  int m_formatRadio = 0;
  BOOL m_wavFormat = FALSE;
  BOOL m_isDone = FALSE;
  CVlkButton m_export;
  CVlkButton m_cancel;
  CVlkButton m_browse;
  CVlkButton m_help;

  std::string SummaryText() const;
  std::string DefaultFolder() const;

 protected:
  void UpdateSummary();
  void OnFormat();
  void OnBrowse();
  void OnHelpButton();
};
