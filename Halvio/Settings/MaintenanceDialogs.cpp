/*
 * Runs six modal maintenance dialogs, most of them small state machines moved on by a window timer
 * or, for the engine detection, by posted notices. Each constructor registers the shared
 * templates, and OnInitDialog then binds the controls, skins them and starts the work. Radio,
 * profile, library and removal services are reached through Settings(), so the classes here hold
 * mainly progress state and widgets. The station scan keeps its steps in RadioScanController,
 * apart from its window. Timer handlers do a small piece of work per tick so that the window stays
 * responsive, and OnDestroy stops a timer that is still running.
 */
#include "Halvio/Settings/MaintenanceDialogs.h"

#include <strings.h>
#include <cerrno>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "Diag.h"
#include "FilePath.h"
#include "Halvio/Dialogs/DeleteDialogs.h"
#include "Halvio/Dialogs/DialogKit.h"
#include "Halvio/Library/LibraryHost.h"
#include "Halvio/Library/MusicTables.h"
#include "Halvio/Player/StreamPlayer.h"
#include "Halvio/Settings/SettingsHost.h"
#include "Halvio/Settings/SettingsTemplates.h"
#include "Halvio/Stations/StationData.h"
#include "HalvioIds.h"
#include "IPCRecord.h"
#include "AudioParseLib/MediaInfo.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Help.h"

using namespace dialogs;

namespace {

// The first two timers share a value without clashing, because a timer id is scoped to its window
// and each dialog sets its timer on itself.
constexpr UINT_PTR kLookTimer = 17185, kScanTimer = 17185, kUpdateTimer = 4660, kUninstallTimer = 39030;
constexpr int kLookText = 3288, kScanText = 1364, kScanProgress = 1363, kDetectText = 1318, kDetectProgress = 1087;
constexpr int kUpdateMessage = 1122, kUpdateProgress = 1204, kUpdateDone = 1115, kUpdateSkipped = 1219;
constexpr int kNewFilesGrid = 1167, kHelpButton = 9;
constexpr int kUninstallText = 3307, kUninstallStatus = 3314;
// The mark and label arrays are parallel: index i is the same removal step in both, and in the
// labels of the template.
constexpr int kMarkIds[3] = {3308, 3310, 3312};
constexpr int kLabelIds[3] = {3309, 3311, 3313};
constexpr const char* kCheckMark = "\u2714";

// Every dialog constructor here calls this, so EnsureTemplate is handed the same ids again and
// again. The templates must be registered before a dialog is run, which is why the call sits in
// the constructor and not in OnInitDialog.
void RegisterTemplates() {
  // The tiny IDCANCEL button lacks WS_VISIBLE, so the user sees only the IDOK button, captioned
  // Cancel. OnCancel ends with IDOK too, so a caller learns the outcome from m_found, not from the
  // dialog's result.
  EnsureTemplate(IDD_LOOK_FOR_HALVIO, TemplateBuilder("Looking for Halvio\u2122", 285, 179)
                                          .Static(kLookText, "Looking for Halvio\u2122...", CRect(20, 30, 265, 70),
                                                  WS_VISIBLE | SS_CENTER)
                                          .Button(IDOK, "Cancel", CRect(105, 110, 180, 133), WS_VISIBLE | WS_TABSTOP)
                                          .Add(IDCANCEL, "Button", 0, "", CRect(0, 0, 1, 1))
                                          .Get());
  EnsureTemplate(IDD_RADIO_SCAN,
                 TemplateBuilder("Scan for Radio Stations", 429, 166)
                     .Static(1146, "Please wait while Halvio\u2122 scans all your radio stations...", CRect(14, 12, 415, 32))
                     .Static(kScanText, "Scanning", CRect(14, 40, 415, 58), WS_VISIBLE | SS_NOPREFIX)
                     .Static(kScanProgress, "", CRect(14, 66, 415, 84))
                     .Button(IDOK, "Cancel", CRect(177, 110, 252, 133), WS_VISIBLE | WS_TABSTOP)
                     .Get());
  EnsureTemplate(IDD_DETECT_SETTINGS,
                 TemplateBuilder("Automatic Web Radio Configuration", 294, 171)
                     .Static(kDetectText, "Please wait while your configuration is detected . . .", CRect(14, 14, 280, 60))
                     .Static(kDetectProgress, "", CRect(14, 70, 280, 88))
                     .Button(IDOK, "Cancel", CRect(110, 120, 185, 143), WS_VISIBLE | WS_TABSTOP)
                     .Get());
  EnsureTemplate(IDD_FILE_UPDATE, TemplateBuilder("Updating MP3 files", 429, 192)
                                      .Static(kUpdateMessage, "", CRect(14, 10, 415, 50), WS_VISIBLE | SS_NOPREFIX)
                                      .Static(kUpdateProgress, "", CRect(14, 58, 415, 76))
                                      .Static(kUpdateDone, "", CRect(14, 84, 415, 102))
                                      .Static(kUpdateSkipped, "", CRect(14, 106, 415, 124))
                                      .Button(IDOK, "Update Later", CRect(177, 140, 252, 163), WS_VISIBLE | WS_TABSTOP)
                                      .Get());
  EnsureTemplate(IDD_NEW_FILES,
                 TemplateBuilder("New Files", 483, 397)
                     .Static(1288,
                             "New MP3 files were found on your hard disk. Select the files you want to import into your "
                             "music library, and then click OK. Ctrl-Click selects or deselects files.",
                             CRect(12, 10, 471, 50))
                     .Add(kNewFilesGrid, "Button", WS_VISIBLE | BS_OWNERDRAW, "", CRect(12, 58, 471, 340))
                     .Button(IDOK, "OK", CRect(140, 356, 215, 379), WS_VISIBLE | WS_TABSTOP)
                     .Button(IDCANCEL, "Cancel", CRect(225, 356, 300, 379), WS_VISIBLE | WS_TABSTOP)
                     .Button(kHelpButton, "Help", CRect(310, 356, 385, 379), WS_VISIBLE | WS_TABSTOP)
                     .Get());
  // The marks, the labels and the Close button are created without WS_VISIBLE. OnOK shows the
  // marks and labels when removal starts, and ShowOnlyClose swaps the two visible buttons for
  // Close at the end.
  TemplateBuilder uninstall("Uninstall Velk\u00ae Halvio\u2122", 302, 269);
  uninstall.Static(kUninstallText, " Halvio\u2122 is about to be deleted from your\n hard drive. Click Uninstall to continue.",
                   CRect(14, 12, 288, 50));
  const char* labels[3] = {"Deleting Registry entries . . .", "Deleting shortcuts . . .", "Deleting program files . . ."};
  for (int i = 0; i < 3; ++i) {
    // The rows start at 64, 90 and 116 and are 20 high, so the last one ends at 136, above the
    // status text at 146.
    const int y = 64 + 26 * i;
    uninstall.Static(static_cast<UINT>(kMarkIds[i]), "", CRect(20, y, 40, y + 20), 0)
        .Static(static_cast<UINT>(kLabelIds[i]), labels[i], CRect(46, y, 288, y + 20), 0);
  }
  uninstall.Static(kUninstallStatus, "", CRect(14, 146, 288, 222))
      .Button(IDOK, "Uninstall", CRect(60, 226, 135, 249), WS_VISIBLE | WS_TABSTOP)
      .Button(IDCANCEL, "Cancel", CRect(160, 226, 235, 249), WS_VISIBLE | WS_TABSTOP)
      .Button(3, "Close", CRect(113, 226, 188, 249), WS_TABSTOP);
  EnsureTemplate(IDD_UNINSTALL, uninstall.Get());
}

}  // namespace

// ---- looking for the radio ----------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CLookForHalvio, CBlueDialog)
  ON_WM_TIMER()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CLookForHalvio::CLookForHalvio(CWnd* parent) : CBlueDialog(IDD_LOOK_FOR_HALVIO, TRUE, parent) { RegisterTemplates(); }

void CLookForHalvio::DoDataExchange(CDataExchange* dx) {
  CBlueDialog::DoDataExchange(dx);
  DDX_Control(dx, IDOK, m_button);
}

BOOL CLookForHalvio::OnInitDialog() {
  CBlueDialog::OnInitDialog();
  SetSize(285, 179);
  LoadLayout(IDR_LOOK_FOR_HALVIO_LAYOUT, "ForHalvio.Dat");
  StandardSkin(m_button);
  m_timer = SetTimer(kLookTimer, 250);
  // The search request is posted once; after that, each timer tick only asks whether a connection
  // exists.
  Settings().PostRadioMessage(IPCRecord(VM_LookForHalvioType));
  return TRUE;
}

// Sends one synchronous query and, on the first non-zero answer, announces the find and stops the
// timer. Later calls return true without asking the radio again.
bool CLookForHalvio::Poll() {
  if (m_found) return true;
  SettingsHost& s = Settings();
  IPCRecord rec(VM_GetConnectedType);
  int word = 0;
  // A failed send says nothing about the radio: keep polling.
  if (s.SendRadioMessage(&rec, &word) < 0 || word == 0) return false;
  // Set before the host is told, so that a Poll entered again from one of the calls below returns
  // at once and does not announce the radio twice.
  m_found = true;
  m_button.SetWindowText("Close");
  SetDlgItemText(kLookText, "Found Halvio\u2122!");
  // The connection value is taken from bits 16 to 23 of the answer: 0x00020001 passes 2. The test
  // above looks at the whole word, not just at this byte.
  s.SetConnected((static_cast<unsigned>(word) >> 16) & 0xFF);
  s.OnConnectionChange();
  MessageBeep(MB_OK);
  if (m_timer) KillTimer(m_timer);
  // Zero marks the timer as gone, so OnDestroy does not kill it a second time.
  m_timer = 0;
  CommentPrintf("CLookForHalvio::OnTimer: lRet = 0x%08x\n", static_cast<unsigned>(word));
  return true;
}

void CLookForHalvio::OnTimer(UINT_PTR id) {
  if (id == kLookTimer) Poll();
}

void CLookForHalvio::OnDestroy() {
  if (m_timer) KillTimer(m_timer);
  m_timer = 0;
  CBlueDialog::OnDestroy();
}

// ---- station scan -------------------------------------------------------------------------------

RadioScanController::RadioScanController(std::vector<CStationRecord> stations, bool programPresets)
    : m_stations(std::move(stations)), m_programPresets(programPresets) {
  // AM stations tuned after the switch to FM would be measured on FM: AM first, then FM.
  std::stable_partition(m_stations.begin(), m_stations.end(),
                        [](const CStationRecord& s) { return s.frequency <= kFirstFmFrequency; });
}

// Posts the frequency and starts the holding period by setting m_step to 1. The fm flag affects
// only the text; Tick must already have switched the source. An FM frequency of 101100 is shown as
// "101.1 FM", while an AM frequency of 880 is shown unchanged as "880 AM".
void RadioScanController::Tune(const CStationRecord& station, bool fm) {
  Settings().PostRadioMessage(IPCRecord::Build(VM_SetTunerFreqType, {{"frequency", station.frequency}}));
  const std::string& id = station.callSign;
  m_text = fm ? Format("Scanning %s %d.%d FM", id.c_str(), station.frequency / 1000, station.frequency / 100 % 10)
              : Format("Scanning %s %d AM", id.c_str(), station.frequency);
  m_dwell = 0;
  m_step = 1;
}

// With m_step 0 a tick chooses what to do for the station at m_index; with m_step 1 it holds the
// tuned station. The FM switch has its own counter, m_fmPhase, which stays at its end value, so
// later FM stations are tuned directly as long as the radio still reports FM.
bool RadioScanController::Tick() {
  // PumpMessages can deliver the timer that calls Tick. Such a nested call must change nothing, so
  // it reports "still running" and leaves; after completion the same line keeps returning false.
  if (m_busy || m_complete) return !m_complete;
  SettingsHost& s = Settings();
  auto pump = [&] {
    m_busy = true;
    s.PumpMessages();
    m_busy = false;
  };
  // Runs at the first FM station, while the radio has not yet been switched away from AM, and
  // again at the end for a list without FM stations. The flag lets only the first of these calls
  // program the AM presets.
  auto programAm = [&] {
    if (m_programPresets && !m_amProgrammed) s.ProgramRadioPresets(FALSE);
    m_amProgrammed = true;
  };
  // An empty list arrives here on its first tick, so with m_programPresets set both bands are
  // still programmed.
  if (m_index >= Count()) {
    if (m_programPresets) {
      programAm();
      s.ProgramRadioPresets(TRUE);
    }
    m_text = "Scanning complete";
    m_complete = true;
    return false;
  }
  // A station takes ten ticks: one to tune, eight that raise m_dwell from 0 to 8, and one that
  // moves on to the next index. At the dialog's 50 ms timer that is about half a second.
  if (m_step == 1) {
    if (m_dwell < 8) {
      ++m_dwell;
    } else {
      ++m_index;
      m_step = 0;
    }
    return true;
  }
  const CStationRecord& station = m_stations[static_cast<std::size_t>(m_index)];
  if (station.frequency <= kFirstFmFrequency) {
    Tune(station, false);
    return true;
  }
  // Read afresh on each tick, so a radio that leaves FM during the scan is switched back before
  // another FM station is tuned.
  const bool onFm = s.RadioSource() == 1;
  if (m_fmPhase == 0) {
    programAm();
    m_fmPhase = 1;
    pump();
  } else if (m_fmPhase == 1 || !onFm) {
    // Setting the phase back to 2 restarts the settling time whenever the radio does not report
    // FM. Once it does, six ticks raise the phase from 2 to 8 and the next one tunes, so the wait
    // counts only unbroken FM ticks.
    s.PostRadioMessage(IPCRecord::Build(VM_SetSourceType, {{"source", 1}}));
    pump();
    m_fmPhase = 2;
  } else if (m_fmPhase < 8) {
    ++m_fmPhase;
    pump();
  } else {
    Tune(station, true);
  }
  return true;
}

BEGIN_MESSAGE_MAP(CRadioScan, CBlueDialog)
  ON_WM_TIMER()
  ON_WM_DESTROY()
  ON_COMMAND(kHelpId, &CRadioScan::OnHelpButton)
END_MESSAGE_MAP()

CRadioScan::CRadioScan(BOOL programPresets, CWnd* parent)
    : CBlueDialog(IDD_RADIO_SCAN, TRUE, parent), m_programPresets(programPresets) {
  RegisterTemplates();
}

void CRadioScan::DoDataExchange(CDataExchange* dx) {
  CBlueDialog::DoDataExchange(dx);
  DDX_Control(dx, kScanProgress, m_progress);
  DDX_Control(dx, IDOK, m_button);
}

// Copies the stations whose ZIP matches the current one, ignoring case, and gives the copies to
// the controller. The scan therefore does not depend on the table afterwards. With no table or no
// match the scan is empty and completes on its first tick.
BOOL CRadioScan::OnInitDialog() {
  CBlueDialog::OnInitDialog();
  SetSize(429, 166);
  StandardSkin(m_button);
  LoadLayout(IDR_RADIO_SCAN_LAYOUT, "RadioScan.Dat");
  SettingsHost& s = Settings();
  const std::string zip = s.GetProfileString("Locations", "CurrentZIP", "");
  std::vector<CStationRecord> stations;
  if (CRecordTable<CStationRecord>* table = s.PresetZipTable())
    for (int i = 0; i < table->GetCount(); ++i)
      if (strcasecmp(table->Get(i)->Zip().c_str(), zip.c_str()) == 0) stations.push_back(*table->Get(i));
  m_scan = std::make_unique<RadioScanController>(std::move(stations), m_programPresets != 0);
  // The range takes a short, so a larger count is capped at 32767 instead of wrapping to a
  // negative value.
  m_progress.SetRange(0, static_cast<short>(std::min(m_scan->Count(), 32767)));
  m_timer = SetTimer(kScanTimer, 50);
  // Tick switches only to source 1, for FM, and tunes AM stations without any switch. The starting
  // source for the AM part must therefore be selected here, before the first tick.
  s.PostRadioMessage(IPCRecord::Build(VM_SetSourceType, {{"source", 2}}));
  return TRUE;
}

// Does nothing once the scan is complete, so a timer message left in the queue cannot repeat the
// ending.
void CRadioScan::OnTimer(UINT_PTR id) {
  if (id != kScanTimer || !m_scan || m_scan->Complete()) return;
  const bool running = m_scan->Tick();
  // Bar and text are refreshed before the check for the end, so the last tick shows a full bar
  // (index equals count) and the closing text.
  m_progress.SetPos(m_scan->Index());
  SetDlgItemText(kScanText, m_scan->Text().c_str());
  if (running) return;
  m_button.SetWindowText("Close");
  MessageBeep(MB_OK);
  KillTimer(m_timer);
  m_timer = 0;
}

void CRadioScan::OnDestroy() {
  if (m_timer) KillTimer(m_timer);
  m_timer = 0;
  CBlueDialog::OnDestroy();
}

void CRadioScan::OnHelpButton() { HtmlHelp(nullptr, "HLVR_Help.chm::/HX_AMFM_Scan.htm>main", HH_DISPLAY_TOPIC, 0); }

// ---- streaming engine detection -----------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDetectSettings, CBlueDialog)
  ON_MESSAGE(WM_STREAM_NOTIFY, &CDetectSettings::OnStreamNotify)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CDetectSettings::CDetectSettings(CStreamPlayer* player, CWnd* parent)
    : CBlueDialog(IDD_DETECT_SETTINGS, TRUE, parent), m_player(player) {
  RegisterTemplates();
}

void CDetectSettings::DoDataExchange(CDataExchange* dx) {
  CBlueDialog::DoDataExchange(dx);
  DDX_Control(dx, IDOK, m_button);
  DDX_Control(dx, kDetectProgress, m_progress);
}

BOOL CDetectSettings::OnInitDialog() {
  CBlueDialog::OnInitDialog();
  SetSize(294, 171);
  StandardSkin(m_button);
  LoadLayout(IDR_DETECT_SETTINGS_LAYOUT, "DetSettings.Dat");
  // The test clips are settings of the installation; with none the detection ends at once.
  SettingsHost& s = Settings();
  // Joins two profile entries with a semicolon, leaving the separator out when one is empty: "a"
  // and "b" give "a;b", "a" and "" give "a", and two empty entries give an empty list.
  auto list = [&](const char* first, const char* second) {
    std::string a = s.GetProfileString("Web", first, ""), b = s.GetProfileString("Web", second, "");
    return a.empty() ? b : b.empty() ? a : a + ";" + b;
  };
  const std::string pnm = list("PNMTestClip1", "PNMTestClip2");
  const std::string rtsp = list("RTSPTestClip1", "RTSPTestClip2");
  // A null player is allowed: the dialog then opens, starts nothing and waits for the user to
  // close it.
  if (m_player) {
    m_player->StartAutoConfig(pnm.c_str(), rtsp.c_str());
    m_player->AutoConfigOp6();
  }
  return TRUE;
}

// The notice carries only its kind, so the percentage is read from the player's atomic member. An
// error also comes with wParam 1 and merely refreshes the bar; only lParam 3 completes the
// detection, and m_done keeps a repeated notice from announcing it again.
LRESULT CDetectSettings::OnStreamNotify(WPARAM wParam, LPARAM lParam) {
  if (wParam != 1 || !m_player) return 0;
  m_progress.SetPos(static_cast<int>(m_player->m_autoConfigPercent.load()));
  if (lParam == 3 && !m_done) {
    m_done = true;
    m_button.SetWindowText("Continue");
    SetDlgItemText(kDetectText, "Configuration detection complete. Press Continue to exit this dialog.");
    MessageBeep(MB_OK);
  }
  return 0;
}

void CDetectSettings::OnDestroy() {
  // Sent however the dialog ends, including after a finished detection, so the player is not left
  // configuring for a window that is gone.
  if (m_player) m_player->AbortAutoConfig();
  CBlueDialog::OnDestroy();
}

// ---- tag update ---------------------------------------------------------------------------------

namespace {

// A process-wide guard: a tick that is still open (inside the warning) lets later ticks pass.
bool g_fileUpdateTick = false;

// Used both for the total and for the walk in Tick, so the two agree on what counts as a file to
// update. The error_code overload makes an unreadable path count as "not waiting" instead of
// throwing.
bool Waiting(const CTrackRecord* t) {
  std::error_code ec;
  return t && t->tagUpdatePending && !t->path.empty() && std::filesystem::is_regular_file(std::filesystem::path(t->path.view()), ec);
}

// A marked track whose file is gone has no tag left to write: it waits no longer, or the
// library's flag could never clear.
void DropIfGone(CTrackRecord* t) {
  // Only ENOENT and ENOTDIR prove that the file is gone. After another failure, such as a denied
  // permission, the mark stays, so the track can be written in a later run.
  if (!t || !t->tagUpdatePending) return;
  struct stat st {};
  if (t->path.empty() || (::stat(t->path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)))
    t->tagUpdatePending = 0;
}

}  // namespace

BEGIN_MESSAGE_MAP(CFileUpdate, CBlueDialog)
  ON_WM_TIMER()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CFileUpdate::CFileUpdate(CWnd* parent) : CBlueDialog(IDD_FILE_UPDATE, TRUE, parent) { RegisterTemplates(); }

void CFileUpdate::DoDataExchange(CDataExchange* dx) {
  CBlueDialog::DoDataExchange(dx);
  DDX_Control(dx, IDOK, m_button);
  DDX_Control(dx, kUpdateProgress, m_progress);
}

BOOL CFileUpdate::OnInitDialog() {
  CBlueDialog::OnInitDialog();
  SetSize(429, 192);
  StandardSkin(m_button);
  LoadLayout(IDR_FILE_UPDATE_LAYOUT, "FileUpdate.Dat");
  m_total = 0;
  if (CVelkMusicTables* tables = Settings().MusicTables())
    for (int i = 0; i < tables->m_trackTable.GetCount(); ++i)
      if (Waiting(tables->m_trackTable.Get(i))) ++m_total;
  // The total is counted once, here. Only successful writes raise the done count, so it can end
  // below the total when files are skipped, fail or disappear.
  SetDlgItemText(kUpdateDone, Format("Done %d of %d files", 0, m_total).c_str());
  SetDlgItemText(kUpdateMessage, Format(" Halvio\u2122 wants to update the information in %d music files. If you don't\n"
                                        " want to update these files now, click Later.",
                                        m_total)
                                     .c_str());
  m_progress.SetRange(0, static_cast<short>(std::min(m_total, 32767)));
  m_skipped = 0;
  // Clears the remembered answers, so a "yes to all" is valid for one run of the dialog only.
  m_questionFlags = 0;
  m_timer = SetTimer(kUpdateTimer, 50);
  return TRUE;
}

// Bit 2 of m_questionFlags records "yes to all" and answers for every later file without a
// question. Otherwise the user is asked in a nested modal dialog, during which timer messages keep
// coming; the guard in Tick holds them off.
bool CFileUpdate::MayWrite(const std::string& path) {
  if (m_questionFlags & 2) return true;
  CWnd* editor = Settings().PlaylistEditorWindow();
  // The editor is disabled only if it was enabled, and only then enabled again, so a state set by
  // someone else is left alone. The handle is tested again because the window may have been
  // destroyed while the question was open.
  const bool disable = editor && editor->GetSafeHwnd() && editor->IsWindowEnabled();
  if (disable) editor->EnableWindow(FALSE);
  CAskForDelete ask(path, "Update Warning", "read-only", "update", TRUE, &m_questionFlags, this);
  const int answer = static_cast<int>(ask.DoModal());
  if (disable && editor->GetSafeHwnd()) editor->EnableWindow(TRUE);
  if (answer == kDeleteAll) m_questionFlags |= 2;
  return answer == IDOK || answer == kDeleteAll;
}

// Handles at most one file that needs writing, then returns to the message loop. A stop request is
// looked at only on entry, so a file already begun is completed, with its mode restored, before
// the dialog closes.
void CFileUpdate::Tick() {
  if (g_fileUpdateTick) return;
  if (m_stopRequested) {
    EndDialog(IDCANCEL);
    return;
  }
  CVelkMusicTables* tables = Settings().MusicTables();
  if (!tables) {
    Finish();
    return;
  }
  // Each way out below this line must clear the guard. It is shared by the whole process, so one
  // missed return would stop this dialog and every later one from advancing.
  g_fileUpdateTick = true;
  // Tracks that need no write are passed over within a single tick, and those whose files are gone
  // lose their mark on the way.
  auto& tracks = tables->m_trackTable;
  while (m_index < tracks.GetCount() && !Waiting(tracks.Get(m_index))) DropIfGone(tracks.Get(m_index++));
  if (m_index >= tracks.GetCount()) {
    g_fileUpdateTick = false;
    Finish();
    return;
  }
  CTrackRecord* track = tracks.Get(m_index);
  // A copy, because the path is still needed for the message and for chmod after a question during
  // which the track list may change.
  const std::string path = track->path;
  struct stat st {};
  bool write = true;
  bool restoreMode = false;
  // The file can disappear between the check in the loop and this call; it is then dropped without
  // being counted as skipped.
  if (::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
    DropIfGone(track);
    ++m_index;
    g_fileUpdateTick = false;
    return;
  }
  // The owner's write bit decides whether a file counts as read-only.
  if ((st.st_mode & S_IWUSR) == 0) {
    write = MayWrite(path);
    // A question the program's exit closed was never answered: the track keeps its mark
    // and the exit's own rewrite asks again.
    if (!write && Settings().ExitRequested()) {
      g_fileUpdateTick = false;
      EndDialog(IDCANCEL);
      return;
    }
    // The old mode is put back only if this chmod worked. A file with mode 0444 becomes 0644 for
    // the write and 0444 again afterwards; the mask 07777 there removes the file type bits that
    // stat returns along with the permissions.
    if (write) restoreMode = ::chmod(path.c_str(), st.st_mode | S_IWUSR) == 0;
  }
  // The list may have changed while the question was open: find the track again by its id.
  track = tracks.Find(track->id);
  // A refusal clears the mark, so the user is not asked about this file again on the next run.
  if (!write) {
    ++m_skipped;
    SetDlgItemText(kUpdateSkipped, Format("Found %d read-only files", m_skipped).c_str());
    if (track) track->tagUpdatePending = 0;
  } else if (track && tables->UpdateTrackTag(track)) {
    ++m_done;
    SetDlgItemText(kUpdateMessage, path.c_str());
    SetDlgItemText(kUpdateDone, Format("Done %d of %d files", m_done, m_total).c_str());
    m_progress.SetPos(m_done);
  }
  // The rewrite replaced the file: it gets the mode the old one had.
  if (restoreMode) ::chmod(path.c_str(), st.st_mode & 07777);
  // Moves on after a failed write as well, so a file that cannot be written is tried once per run
  // and cannot hold up the rest.
  ++m_index;
  g_fileUpdateTick = false;
}

// Reached when the walk is over or there is no library. Unlike Waiting, the search below looks at
// the bare mark, so a track whose file is merely unreachable keeps the library's flag set.
void CFileUpdate::Finish() {
  if (CVelkMusicTables* tables = Settings().MusicTables()) {
    // A failed write leaves its track waiting, and the library's flag with it.
    bool waiting = false;
    for (int i = 0; i < tables->m_trackTable.GetCount() && !waiting; ++i)
      waiting = tables->m_trackTable.Get(i)->tagUpdatePending != 0;
    if (!waiting) tables->m_tagUpdatePending = 0;
  }
  if (m_skipped) SetDlgItemText(kUpdateSkipped, Format("Warning: %d read-only files not updated", m_skipped).c_str());
  if (m_timer) KillTimer(m_timer);
  m_timer = 0;
  m_button.SetWindowText("Done");
  m_finished = 1;
  EndDialog(IDOK);
}

void CFileUpdate::OnTimer(UINT_PTR id) {
  if (id == kUpdateTimer) Tick();
}

// Until the update has finished, the IDOK button reads "Update Later", so pressing it means
// cancel.
void CFileUpdate::OnOK() {
  if (m_finished)
    EndDialog(IDOK);
  else
    OnCancel();
}

// Does not close the dialog itself: it disables the button and leaves a request, which the next
// free tick answers with IDCANCEL. Ending here could close the dialog beneath an open read-only
// question.
void CFileUpdate::OnCancel() {
  m_button.SetWindowText("Wait...");
  m_button.EnableWindow(FALSE);
  m_stopRequested = 1;
  m_finished = 0;
  m_skipped = 0;
}

void CFileUpdate::OnDestroy() {
  if (m_timer) KillTimer(m_timer);
  m_timer = 0;
  CBlueDialog::OnDestroy();
}

// ---- new music files ----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CNewFilesDialog, CBlueDialog)
  ON_BN_CLICKED(kHelpButton, &CNewFilesDialog::OnHelpButton)
  ON_COMMAND(kHelpId, &CNewFilesDialog::OnHelpButton)
END_MESSAGE_MAP()

CNewFilesDialog::CNewFilesDialog(argcargv& files, CWnd* parent) : CBlueDialog(IDD_NEW_FILES, TRUE, parent), m_files(files) {
  // m_files is a reference, so the caller's list must stay alive at least until OnInitDialog has
  // read it.
  RegisterTemplates();
}

CNewFilesDialog::~CNewFilesDialog() = default;

void CNewFilesDialog::DoDataExchange(CDataExchange* dx) {
  CBlueDialog::DoDataExchange(dx);
  DDX_Control(dx, IDOK, m_ok);
  DDX_Control(dx, kHelpButton, m_help);
  DDX_Control(dx, IDCANCEL, m_cancel);
  DDX_Control(dx, kNewFilesGrid, m_grid);
}

// Builds the records before the window is set up, so that the grid gets a complete table and an
// empty result can end the dialog before any layout work.
BOOL CNewFilesDialog::OnInitDialog() {
  SettingsHost& s = Settings();
  m_table.Open(s.ProgramFolder().c_str());
  const int minimum = s.GetProfileInt("General", "MinWAVSize", 20);
  int count = 0;
  for (int i = 0; i < m_files.argc(); ++i) {
    const char* path = m_files.argv(i);
    MediaInfo info;
    // The setting is compared with the playing time, whatever the file type: with the default of
    // 20, a duration of 19 is left out and 20 is listed. Files that cannot be parsed are left out
    // too.
    if (!path || !info.parse(path) || info.duration < minimum) continue;
    CNewFileRecord* r = m_table.New();
    r->texts[0] = info.title.empty() ? std::string(PathString(path).title()) : info.title;
    r->texts[1] = info.artist;
    r->texts[2] = info.album;
    r->texts[3] = info.trackNumber ? std::to_string(info.trackNumber) : "";
    r->texts[4] = LibraryHost().FormatPlayTime(info.duration);
    // The full path is what OnOK later uses to find and parse the file again; the other texts are
    // for display.
    r->texts[5] = path;
    m_table.AddRecord(r, 0);
    ++count;
  }
  CBlueDialog::OnInitDialog();
  // Checked after the base class has initialised the dialog, since EndDialog needs a running one.
  // m_imported stays 0.
  if (count == 0) {
    EndDialog(IDCANCEL);
    return TRUE;
  }
  m_grid.Init(18, TRUE, &m_grid, 1252, 0);
  m_grid.SetSortSection("NewFilesSort");
  m_grid.multiSelect = TRUE;
  m_grid.SetTable(&m_table, "NewFilesInfo", 0);
  SetSize(483, 397);
  m_grid.InitScrollBars();
  for (CVlkButton* b : {&m_ok, &m_cancel, &m_help}) StandardSkin(*b);
  LoadLayout(IDR_NEW_FILES_LAYOUT, "NewFiles.Dat");
  m_grid.Refresh(TRUE);
  // All files start out selected, so pressing OK at once imports the whole list.
  m_grid.SelectRange(0, m_grid.RowCount() - 1);
  return TRUE;
}

// Walks the grid's rows, because the selection is kept there and not in the records. Without a
// library the loop does not run, and the dialog still ends with IDOK and m_imported 0.
void CNewFilesDialog::OnOK() {
  CVelkMusicTables* tables = Settings().MusicTables();
  int handed = 0;
  for (int row = 0; tables && row < m_grid.RowCount(); ++row) {
    ObjRow* r = m_grid.Row(row);
    auto* record = dynamic_cast<CNewFileRecord*>(m_grid.RowRecord(row));
    if (!r || !r->selected || !record) continue;
    // The record holds only formatted texts, so the file is parsed again for its full media data.
    // One that has disappeared or become unreadable since the list was built is skipped.
    MediaInfo info;
    if (!info.parse(record->texts[5].c_str())) continue;
    CommentPrintf("User importing '%s'\n", record->texts[5].c_str());
    tables->AddTrackFromMediaInfo(&info, 1, nullptr, nullptr);
    ++handed;
  }
  // The library's entries and totals are refreshed once after the loop instead of after each file,
  // and not at all when nothing was handed over.
  if (handed && tables) {
    tables->UpdateAllTableEntries();
    tables->UpdatePlaylistTotals();
  }
  m_imported = handed;
  EndDialog(IDOK);
}

void CNewFilesDialog::OnHelpButton() { HtmlHelp(nullptr, "HLVR_Help.chm::/HX_NewFiles.htm>main", HH_DISPLAY_TOPIC, 0); }

// ---- uninstall ----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CUninstallDlg, CBlueDialog)
  ON_BN_CLICKED(3, &CUninstallDlg::OnClose3)
  ON_WM_TIMER()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CUninstallDlg::CUninstallDlg(CWnd* parent) : CBlueDialog(IDD_UNINSTALL, TRUE, parent) { RegisterTemplates(); }

void CUninstallDlg::DoDataExchange(CDataExchange* dx) {
  CBlueDialog::DoDataExchange(dx);
  DDX_Control(dx, 3, m_close);
  for (int i = 0; i < 3; ++i) DDX_Control(dx, kMarkIds[i], m_marks[i]);
  DDX_Control(dx, IDOK, m_ok);
  DDX_Control(dx, IDCANCEL, m_cancel);
}

BOOL CUninstallDlg::OnInitDialog() {
  CBlueDialog::OnInitDialog();
  SetSize(302, 269);
  for (CVlkButton* b : {&m_ok, &m_close, &m_cancel}) StandardSkin(*b);
  LoadLayout(IDR_UNINSTALL_LAYOUT, "Uninstall.Dat");
  m_state = 0;
  return TRUE;
}

// m_state is 0 before the start, 1 to 7 while Step works, and 8 when only closing is left. In
// state 8 this acts as Close; in between it is ignored, so a second press cannot start another
// timer or restart the removal.
void CUninstallDlg::OnOK() {
  if (m_state == 8) {
    OnClose3();
    return;
  }
  if (m_state != 0) return;
  // Only an installation's record says what is ours to remove: without one (a program run
  // from where it was built or copied) every file and entry may be someone else's.
  if (!Settings().HasInstallationRecord()) {
    m_nothingToRemove = true;
    CommentPrintf("Uninstall: no installation record in '%s', nothing removed\n", Settings().ProgramFolder().c_str());
    SetDlgItemText(kUninstallText, "");
    SetDlgItemText(kUninstallStatus,
                   "Nothing was removed: no installation of Halvio\u2122 was found in\n" + Settings().ProgramFolder());
    ShowOnlyClose();
    m_state = 8;
    return;
  }
  m_state = 1;
  for (int i = 0; i < 3; ++i) {
    m_marks[i].ShowWindow(SW_SHOW);
    if (CWnd* label = GetDlgItem(kLabelIds[i])) label->ShowWindow(SW_SHOW);
  }
  // The shutdown request goes out before the timer is set, so it precedes the first removal step
  // by at least one 200 ms interval.
  Settings().PostRadioMessage(IPCRecord(VM_ShutDownType));
  m_ok.ShowWindow(SW_HIDE);
  m_cancel.ShowWindow(SW_HIDE);
  m_timer = SetTimer(kUninstallTimer, 200);
  SetDlgItemText(kUninstallText, "Removing items . . .");
}

// Once removal has begun it cannot be broken off, so cancelling is ignored from state 1 on, and
// the final state is left through the Close button.
void CUninstallDlg::OnCancel() {
  if (m_state == 0) EndDialog(IDCANCEL);
}

// States 1, 3 and 5 announce a step and carry it out, 2, 4 and 6 set its check mark, and 7 reports
// the result. Splitting them over separate ticks lets the window repaint in between; the whole run
// takes seven ticks, about 1.4 seconds plus the work itself.
void CUninstallDlg::Step() {
  SettingsHost& s = Settings();
  switch (m_state) {
    case 1:
      SetDlgItemText(kUninstallStatus, "Deleting Registry entries . . .");
      s.RemoveRegistryEntries();
      m_state = 2;
      break;
    case 2:
      m_marks[0].SetWindowText(kCheckMark);
      m_state = 3;
      break;
    case 3:
      SetDlgItemText(kUninstallStatus, "Deleting shortcuts . . .");
      s.RemoveShortcuts();
      m_state = 4;
      break;
    case 4:
      m_marks[1].SetWindowText(kCheckMark);
      m_state = 5;
      break;
    case 5:
      SetDlgItemText(kUninstallStatus, "Deleting program files . . .");
      m_kept = s.RemoveProgramFiles();
      m_state = 6;
      break;
    case 6:
      m_marks[2].SetWindowText(kCheckMark);
      m_state = 7;
      break;
    case 7:
      SetDlgItemText(kUninstallText, "");
      if (m_kept.empty()) {
        SetDlgItemText(kUninstallStatus, "Halvio\u2122 has been deleted from your PC.");
      } else {
        // What stays is the user's: say where it is.
        std::string text = "Halvio\u2122 has been deleted from your PC. Kept, as they hold other files:";
        // The window names at most three kept entries, while the log gets them all: with five
        // kept, three are listed, followed by "(and 2 more)".
        for (std::size_t i = 0; i < m_kept.size() && i < 3; ++i) text += "\n" + m_kept[i];
        for (const auto& kept : m_kept) CommentPrintf("Uninstall: kept %s\n", kept.c_str());
        if (m_kept.size() > 3) text += "\n(and " + std::to_string(m_kept.size() - 3) + " more)";
        SetDlgItemText(kUninstallStatus, text);
      }
      ShowOnlyClose();
      if (m_timer) KillTimer(m_timer);
      m_timer = 0;
      m_state = 8;
      break;
    default:
      break;
  }
}

void CUninstallDlg::OnTimer(UINT_PTR id) {
  if (id == kUninstallTimer) Step();
}

void CUninstallDlg::ShowOnlyClose() {
  m_ok.ShowWindow(SW_HIDE);
  m_cancel.ShowWindow(SW_HIDE);
  m_close.ShowWindow(SW_SHOW);
  // Close is all that is left: Enter and the keyboard go to it, never to the hidden Uninstall.
  SetDefID(3);
  GotoDlgCtrl(&m_close);
}

// The result tells the caller whether a removal took place: IDCANCEL if there was no installation
// record, IDOK otherwise.
void CUninstallDlg::OnClose3() { EndDialog(m_nothingToRemove ? IDCANCEL : IDOK); }

void CUninstallDlg::OnDestroy() {
  if (m_timer) KillTimer(m_timer);
  m_timer = 0;
  CBlueDialog::OnDestroy();
}
