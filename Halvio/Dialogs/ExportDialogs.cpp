/*
 * Exports playlists: CExportPlaylist asks for folder and format, then runs CBuildImage as a modal
 * window that does the copying. CBuildImage makes its plan in OnInitDialog, and its timer then
 * starts one copy thread at a time. The thread leaves its result in two atomics and posts a
 * message; the window thread collects that result before it starts the next file. Cancelling stops
 * the thread and sets a flag, and the next timer tick cleans up and closes the window.
 */
#include "Halvio/Dialogs/ExportDialogs.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "Diag.h"
#include "Halvio/Controls/LinkText.h"
#include "Halvio/Dialogs/DialogKit.h"
#include "Halvio/Dialogs/DialogsHost.h"
#include "Halvio/Dialogs/MessageBox.h"
#include "Halvio/Library/LibraryHost.h"
#include "Halvio/Library/MusicTables.h"
#include "HalvioIds.h"
#include "platform/ui/Help.h"

using namespace dialogs;

namespace {

constexpr int kAnimation = 3360;
constexpr int kCurrentFile = 1122;
constexpr int kProgressBar = 1204;
constexpr int kCount = 1115;
constexpr UINT_PTR kTimerId = 0x1234;

constexpr int kFolderEdit = 1099;
constexpr int kBrowse = 1422;
constexpr int kSummary = 3336;
constexpr int kKeepFormats = 1213;
constexpr int kWavFormat = 3362;

// Both constructors call this, since the template must be known by its id before the window is
// made. Repeated calls change nothing, as EnsureTemplate keeps what is registered.
void RegisterTemplates() {
  // The single button has the id IDOK although it reads "Cancel": OnOK hands over to OnCancel
  // until the run is done.
  EnsureTemplate(IDD_BUILD_IMAGE, TemplateBuilder("Export Progress", 306, 217)
                                      .Static(kAnimation, "", CRect(14, 10, 78, 58))
                                      .Static(kCurrentFile, "", CRect(14, 66, 292, 100), WS_VISIBLE | SS_NOPREFIX)
                                      .Static(kProgressBar, "", CRect(14, 108, 292, 126))
                                      .Static(kCount, "", CRect(14, 134, 292, 152))
                                      .Button(IDOK, "Cancel", CRect(115, 178, 190, 201))
                                      .Get());
  // WS_GROUP on the first radio button opens the group and on the Export button ends it. DDX_Radio
  // counts within that group, so 0 is the existing formats and 1 is WAV.
  EnsureTemplate(IDD_EXPORT_PLAYLIST,
                 TemplateBuilder("Export Playlist", 339, 223)
                     .Static(kSummary, "", CRect(14, 10, 325, 60), WS_VISIBLE | SS_NOPREFIX)
                     .Static(3363, "Save In:", CRect(14, 70, 80, 88))
                     .Add(kFolderEdit, "Edit", WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, "",
                          CRect(14, 90, 240, 112))
                     .Button(kBrowse, "Browse...", CRect(250, 89, 325, 112))
                     .Add(kKeepFormats, "Button", WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON,
                          "Existing file formats", CRect(24, 122, 300, 140))
                     .Add(kWavFormat, "Button", WS_VISIBLE | BS_AUTORADIOBUTTON, "WAV file format", CRect(24, 144, 300, 162))
                     .Button(IDOK, "Export...", CRect(14, 186, 89, 209), WS_VISIBLE | WS_TABSTOP | WS_GROUP)
                     .Button(IDCANCEL, "Cancel", CRect(132, 186, 207, 209))
                     .Button(kHelpId, "Help", CRect(250, 186, 325, 209))
                     .Get());
}

}  // namespace

// ---- the copier ---------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CBuildImage, CBlueDialog)
  ON_WM_TIMER()
  ON_WM_DESTROY()
  ON_MESSAGE(WM_COPY_PROGRESS, &CBuildImage::OnCopyProgress)
END_MESSAGE_MAP()

CBuildImage::CBuildImage(int format, const std::string& folder, const dualargv* playlists, CWnd* parent)
    : CBlueDialog(IDD_BUILD_IMAGE, FALSE, parent), m_format(format), m_folder(folder), m_playlists(playlists) {
  RegisterTemplates();
}

// The copy thread works on members of this object, so it is told to stop before they are
// destroyed.
CBuildImage::~CBuildImage() { m_thread.stop(); }

void CBuildImage::DoDataExchange(CDataExchange* dx) {
  CBlueDialog::DoDataExchange(dx);
  DDX_Control(dx, IDOK, m_button);
  DDX_Control(dx, kProgressBar, m_progress);
  DDX_Control(dx, kAnimation, m_animation);
}

BOOL CBuildImage::OnInitDialog() {
  IDialogsHost& host = DialogsHost();
  m_folder = ResolveExportFolder(m_folder, host.MusicFolder());
  // Recorded before anything is written: the intake of new music must pass over the copies.
  host.SetLastExportFolder(m_folder);
  CVelkMusicTables* tables = MusicTables();
  // Without tables or playlists the plan stays empty, and the first timer tick ends the dialog
  // with IDOK, having copied nothing.
  if (tables && m_playlists) {
    m_plan = BuildExportPlan(*tables, *m_playlists, m_folder, m_format,
                             ExportBitrate(host.GetProfileString("Recording", "RipRecordQuality", "192 kbps")),
                             ExportVariableRate(host.GetProfileString("Recording", "RipRecordFormat", "Fixed MP3")));
  } else {
    m_plan.folder = m_folder;
  }
  CBlueDialog::OnInitDialog();
  // Leaves before the timer is set, so no copy can start. The caller sees kBuildImageClash as the
  // result of DoModal.
  if (ExportPlanClashes(m_plan)) {
    m_clash = TRUE;
    EndDialog(kBuildImageClash);
    return TRUE;
  }
  SetSize(306, 217);
  StandardSkin(m_button);
  LoadLayout(IDR_BUILD_IMAGE_LAYOUT, "BuildImage.Dat");
  ShowCount();
  // The range is a short, hence the cap: 40000 entries would otherwise become -25536.
  m_progress.SetRange(0, static_cast<short>(std::min<std::size_t>(m_plan.entries.size(), 32767)));
  m_timer = SetTimer(kTimerId, 50);
  if (m_animation.Open(536)) m_animation.Play();
  for (const std::string& t : m_plan.refused) CommentPrintf("Refused target outside the folder: '%s'\n", t.c_str());
  return TRUE;
}

void CBuildImage::ShowCount() {
  std::string text = Format("Done %d of %d files", m_handled, static_cast<int>(m_plan.entries.size()));
  // Failed files are part of the first number too: "Done 5 of 9 files (2 failed)" means three went
  // through or were skipped.
  if (m_failed) text += Format(" (%d failed)", m_failed);
  SetDlgItemText(kCount, text.c_str());
}

bool CBuildImage::CollectFinishedFile() {
  // The message can arrive while the thread is still winding down. The result then waits for the
  // next timer tick.
  if (m_thread.isRunning()) return false;
  // Both the posted message and the timer come here; m_pending makes sure that one copy is counted
  // once.
  if (!m_pending) return true;
  m_thread.waitForEnd();
  m_pending = false;
  const auto outcome = static_cast<CopyOutcome>(m_outcome.load());
  if (outcome == CopyOutcome::kStopped) return true;
  // Only a copy that reported creating its target is entered in m_run, because CleanUp runs on
  // that record after a cancel.
  if (outcome == CopyOutcome::kCopied && m_created) m_run.FileCreated(m_plan.entries[m_current].target);
  if (outcome == CopyOutcome::kFailed) {
    ++m_failed;
    CommentPrintf("Copy of '%s' failed\n", m_plan.entries[m_current].source.c_str());
  }
  ++m_handled;
  ShowCount();
  m_progress.SetPos(m_handled);
  return true;
}

LRESULT CBuildImage::OnCopyProgress(WPARAM, LPARAM) {
  // After a cancel there is nothing left to collect: OnCancel has taken the last result itself.
  if (!m_isCancelled) CollectFinishedFile();
  return 0;
}

void CBuildImage::OnTimer(UINT_PTR id) {
  if (id != kTimerId) return;
  if (m_clash) {
    EndDialog(kBuildImageClash);
    return;
  }
  // The cleanup waits for this tick; by then OnCancel has seen the thread end and entered its last
  // file.
  if (m_isCancelled) {
    KillTimer(m_timer);
    m_run.CleanUp();
    EndDialog(IDCANCEL);
    return;
  }
  // The message box runs its own message loop, so ticks arrive while the question is open. Without
  // this test they would start copying before the answer.
  if (m_asking) return;
  if (!m_existingSettled) {
    // Set before the call, so that the question is asked once, whatever the answer.
    m_existingSettled = true;
    if (!SettleExistingTargets()) {
      if (m_timer) KillTimer(m_timer);
      m_timer = 0;
      EndDialog(IDCANCEL);
      return;
    }
  }
  // The previous file is still being copied; a later tick tries again.
  if (!CollectFinishedFile()) return;
  std::error_code ec;
  // Passes over entries that need no copy and returns once it has started one. With three entries,
  // the second marked skip, one tick starts the first, a later one counts the second and starts
  // the third, and the next finds no more and calls Finish.
  while (m_next < m_plan.entries.size()) {
    const std::size_t index = m_next++;
    const ExportEntry& e = m_plan.entries[index];
    if (e.skip) {
      ++m_handled;
      ShowCount();
      m_progress.SetPos(m_handled);
      continue;
    }
    // Missing or unreadable sources are passed over without counting.
    if (!std::filesystem::is_regular_file(e.source, ec) || ::access(e.source.c_str(), R_OK) != 0) continue;
    // A folder that cannot be made costs only this file; the run goes on with the next entry.
    if (!m_run.MakeFolders(e.target)) {
      ++m_failed;
      ++m_handled;
      ShowCount();
      m_progress.SetPos(m_handled);
      continue;
    }
    CommentPrintf("Copying '%s' to '%s'\n", e.source.c_str(), e.target.c_str());
    SetDlgItemText(kCurrentFile, e.target.c_str());
    // Both are set before the start: the thread reads m_current at once, and it must not change
    // until the result has been collected.
    m_current = index;
    m_pending = true;
    // Copied here so that the thread posts to a fixed handle and does not read m_hWnd while the
    // window thread may change it.
    const HWND window = m_hWnd;
    m_thread.start(
        [this, window] {
          // CopyExportEntry fills a plain bool, while m_created is atomic. Both results are stored
          // before the message goes out.
          bool created = false;
          const CopyOutcome outcome =
              CopyExportEntry(m_plan.entries[m_current], m_plan, [this] { return m_thread.stopRequested(); }, &created);
          m_created = created;
          m_outcome = static_cast<int>(outcome);
          ::PostMessage(window, WM_COPY_PROGRESS, 0, 0);
        },
        "CBuildImage::CopyThrd");
    return;
  }
  Finish();
}

bool CBuildImage::SettleExistingTargets() {
  // These are indexes into m_plan.entries, so the entries must not be reordered before the answer
  // is applied.
  const std::vector<std::size_t> inTheWay = ExportTargetsInTheWay(m_plan);
  if (inTheWay.empty()) return true;
  const std::string text =
      inTheWay.size() == 1
          ? Format("'%s' is already there. Replace it, keep both (the copy gets a number), or skip it?",
                   std::filesystem::path(m_plan.entries[inTheWay[0]].target).filename().c_str())
          : Format("%d files of these names are already there. Replace them, keep both (the copies get a number), "
                   "or skip them?",
                   static_cast<int>(inTheWay.size()));
  m_asking = true;
  const int answer = ShowMessageBox(kAppCaption, text, kMessageBoxReplaceKeepSkip, this);
  m_asking = false;
  CommentPrintf("Export: %d existing files, answer %d\n", static_cast<int>(inTheWay.size()), answer);
  // Any other result of the box counts as a cancel, and the plan is left unchanged.
  if (answer != kAnswerReplace && answer != kAnswerKeepBoth && answer != kAnswerSkip) return false;
  // One answer holds for all the files in the way. Skipped entries stay in the plan, and OnTimer
  // counts them as handled.
  for (std::size_t i : inTheWay) {
    if (answer == kAnswerReplace) m_plan.entries[i].replace = true;
    else if (answer == kAnswerSkip) m_plan.entries[i].skip = true;
    else MoveExportTargetAside(m_plan, i);
  }
  return true;
}

void CBuildImage::Finish() {
  // The timer has to go first: the message box below lets messages through, and another tick would
  // find no entries left and call Finish again.
  KillTimer(m_timer);
  m_timer = 0;
  m_animation.Stop();
  m_button.SetWindowText("Done");
  // Set before the box opens, so that OnCancel has no effect from here on.
  m_isDone = TRUE;
  const int total = static_cast<int>(m_plan.entries.size());
  if (m_failed || !m_plan.refused.empty()) {
    std::string text = Format("%d of %d files could not be exported.", m_failed, total);
    if (!m_plan.refused.empty())
      text += Format(" %d files were not exported because their names lead outside '%s'.",
                     static_cast<int>(m_plan.refused.size()), m_folder.c_str());
    ShowMessageBox(kAppCaption, text, kMessageBoxOk, this);
  }
  EndDialog(IDOK);
}

void CBuildImage::OnOK() {
  if (m_isDone) EndDialog(IDOK);
  else OnCancel();
}

void CBuildImage::OnCancel() {
  // The run is complete and its files stay; a late cancel must not lead to the cleanup.
  if (m_isDone) return;
  if (m_thread.isRunning()) {
    // The wait below blocks the window thread, so the button shows it and takes no second click.
    m_button.SetWindowText("Wait...");
    m_button.EnableButton(FALSE);
    m_thread.stop();
  }
  if (m_pending) {
    // A file the thread finished before it saw the stop flag belongs to this run too.
    m_thread.waitForEnd();
    m_pending = false;
    if (static_cast<CopyOutcome>(m_outcome.load()) == CopyOutcome::kCopied && m_created)
      m_run.FileCreated(m_plan.entries[m_current].target);
  }
  // Set last, when the thread has ended. The window stays open until OnTimer sees the flag, cleans
  // up and ends the dialog.
  m_isCancelled = TRUE;
  m_isDone = FALSE;
}

void CBuildImage::OnDestroy() {
  // Finish has already set m_timer to 0; this covers a window destroyed before that.
  if (m_timer) KillTimer(m_timer);
  m_timer = 0;
  Default();
}

// ---- export of one playlist ---------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CExportPlaylist, CBlueDialog)
  ON_BN_CLICKED(kBrowse, &CExportPlaylist::OnBrowse)
  ON_BN_CLICKED(kKeepFormats, &CExportPlaylist::OnFormat)
  ON_BN_CLICKED(kWavFormat, &CExportPlaylist::OnFormat)
  ON_BN_CLICKED(kHelpId, &CExportPlaylist::OnHelpButton)
END_MESSAGE_MAP()

CExportPlaylist::CExportPlaylist(const CPlaylistRecord& playlist, CWnd* parent)
    : CBlueDialog(IDD_EXPORT_PLAYLIST, FALSE, parent),
      m_playlistId(playlist.id),
      m_name(playlist.name),
      m_seconds(playlist.seconds),
      m_tracks(playlist.trackCount),
      m_sizeKb(playlist.size) {
  RegisterTemplates();
}

void CExportPlaylist::DoDataExchange(CDataExchange* dx) {
  CBlueDialog::DoDataExchange(dx);
  DDX_Control(dx, IDOK, m_export);
  DDX_Control(dx, IDCANCEL, m_cancel);
  DDX_Control(dx, kBrowse, m_browse);
  DDX_Control(dx, kHelpId, m_help);
  DDX_Radio(dx, kKeepFormats, m_formatRadio);
}

std::string CExportPlaylist::SummaryText() const {
  // The size is in KB: 5120 shows as "5.0M".
  std::string text = Format("Playlist: %s, %d tracks, %s, %sM", m_name.c_str(), m_tracks,
                            LibraryHost().FormatPlayTime(m_seconds).c_str(), FloatText(m_sizeKb / 1024.0, 1).c_str());
  if (m_wavFormat) {
    // 4440 seconds are 74 minutes. Only one warning appears, so a list that is both too long and
    // over 99 tracks shows the time.
    if (m_seconds > 4440) text += "\nTime too large for an audio CD.";
    else if (m_tracks > 99) text += "\nToo many tracks for an audio CD.";
  } else if (m_sizeKb > 665600) {
    text += "\nSize too large for recording a CD.";
  }
  return text;
}

std::string CExportPlaylist::DefaultFolder() const {
  // The raw name is not joined directly: with the / operator of std::filesystem, a name that
  // begins with a slash would replace the Music folder altogether.
  return (std::filesystem::path(DialogsHost().MusicFolder()) / SafePathComponent(m_name)).string();
}

void CExportPlaylist::UpdateSummary() { SetDlgItemText(kSummary, SummaryText().c_str()); }

BOOL CExportPlaylist::OnInitDialog() {
  CBlueDialog::OnInitDialog();
  SetSize(339, 223);
  for (CVlkButton* b : {&m_export, &m_cancel, &m_browse, &m_help}) StandardSkin(*b);
  LoadLayout(IDR_EXPORT_PLAYLIST_LAYOUT, "CExportPlaylist.Dat");
  UpdateSummary();
  SetDlgItemText(kFolderEdit, DefaultFolder().c_str());
  return TRUE;
}

void CExportPlaylist::OnFormat() {
  // The export and the summary go by m_wavFormat; m_formatRadio only serves the data exchange.
  m_wavFormat = IsDlgButtonChecked(kWavFormat) == 1;
  UpdateSummary();
}

void CExportPlaylist::OnBrowse() {
  EnableWindow(FALSE);
  CDirectoryPicker picker(this, "Export Playlist", DialogsHost().MusicFolder());
  const std::string chosen = picker.Browse();
  // An empty result leaves the folder in the edit field as it was.
  if (!chosen.empty()) SetDlgItemText(kFolderEdit, chosen.c_str());
  // Every way out of this method must pass here, or the dialog stays disabled.
  EnableWindow(TRUE);
  SetForegroundWindow();
}

void CExportPlaylist::OnHelpButton() {
  HtmlHelp(nullptr, "HLVR_Help.chm::/HX_Exporting_Playlists.htm>main", HH_DISPLAY_TOPIC, 0);
}

void CExportPlaylist::OnOK() {
  const std::string folder = GetDlgItemText(kFolderEdit);
  if (folder.empty()) {
    ShowMessageBox(kAppCaption, "The export folder name may not be empty", kMessageBoxOk, this);
    return;
  }
  IDialogsHost& host = DialogsHost();
  host.SetLastExportFolder(ResolveExportFolder(folder, host.MusicFolder()));
  // After a successful export, OK closes the dialog and does not copy again.
  if (m_isDone) {
    EndDialog(IDOK);
    return;
  }
  dualargv playlists;
  // The pointer slot carries the record id itself, not an address. The copier keeps only a pointer
  // to this list, so the list must outlive DoModal.
  playlists.add(m_name.c_str(), reinterpret_cast<void*>(static_cast<std::uintptr_t>(m_playlistId)));
  CBuildImage copier(m_wavFormat ? kExportWav : kExportKeep, folder, &playlists, this);
  const int result = copier.DoModal();
  if (result == kBuildImageClash) {
    ShowMessageBox(kAppCaption,
                   Format("The destination path '%s' may not be the same as the source path of any exported file. "
                          "Please choose a new folder.",
                          folder.c_str()),
                   kMessageBoxOk, this);
    // Offers the default folder again, so that the next try does not repeat the clash with the
    // folder just refused.
    SetDlgItemText(kFolderEdit, DefaultFolder().c_str());
  } else if (result == IDOK) {
    // IDOK also comes back when some files failed, since Finish has reported them by then. A
    // cancelled run changes nothing here, and the user can export again.
    m_isDone = TRUE;
    m_cancel.SetWindowText("Done");
    m_export.EnableButton(FALSE);
  }
}
