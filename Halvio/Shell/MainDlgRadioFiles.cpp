// Music files that reach the running main window: new files the tray monitor saw being made,
// and files handed over by a second instance (or dropped on the window).
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "AudioParseLib/MediaInfo.h"
#include "DeleteLib.h"
#include "Diag.h"
#include "Halvio/Controls/MusicFinderGrid.h"
#include "Halvio/Dialogs/DialogsHost.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Shell/PlaylistEditor.h"
#include "Halvio/Shell/RadioRules.h"
#include "StrUtil.h"
#include "platform/os/Process.h"
#include "HalvioIds.h"

using namespace shell;
using radiorules::NewFileVerdict;

namespace {

// Lines of the hand-over file and of playlists are at most this long.
constexpr std::size_t kMaxLine = 1024;

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The path as the file system names it (links and "." / ".." resolved); the path as given
// when it does not exist.
std::string LongPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer)) return buffer;
  return path;
}

// Imported tracks go to the disk at once; a save that fails is told now, as the exit's save
// tells it: the user may make room and try again, or go on with the changes kept in memory for
// the next save.
void SaveImportedLibrary(CControlTestApp& app, CWnd* parent, const char* where) {
  for (int e; (e = app.SaveLibrary()) != 0;) {
    CommentPrintf("%s: can't save the library e=%d\n", where, e);
    if (!parent->GetSafeHwnd() || !app.AskToRetryLibrarySave(parent)) return;
  }
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads a text file of ours into lines (CR LF or LF), each at most kMaxLine bytes (longer
// lines are dropped); false when it cannot be read.
bool ReadLines(int fd, std::vector<std::string>* lines) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) return false;
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > (16u << 20)) return false;
  }
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.size() <= kMaxLine) lines->push_back(line);
    at = end + 1;
  }
  return true;
}

}  // namespace

// --- new files from the tray monitor -------------------------------------------------------

BOOL CControlTestDlg::IsPendingNewFile(const std::string& path) { return m_newFileKeys.count(LowerAscii(path)) != 0; }

void CControlTestDlg::ClearNewFiles() {
  m_newFiles.clear();
  m_newFileKeys.clear();
}

BOOL CControlTestDlg::CollectNewMiniAppFileItem() {
  auto& app = theApp();
  BOOL accepted = FALSE;
  const radiorules::NewFileEnv env = radiorules::CurrentNewFileEnv(DialogsHost().GetLastExportFolder());
  for (int i = 0; i < 10; ++i) {
    IPCRecord rec(VM_GetNewFilesType);
    if (app.SendRadioMessage(&rec, nullptr) != S_OK) break;
    const std::string reported = rec.GetText("path");
    if (reported.empty()) break;
    const std::string full = MakeAbsolute(reported, "/");
    const std::string longPath = LongPath(full);
    CommentPrintf("CControlTestDlg::CollectNewMiniAppFileItem: Testing new file '%s' '%s'\n", reported.c_str(),
                  longPath.c_str());
    const NewFileVerdict verdict = radiorules::FilterNewFile(longPath, BaseName(full), env);
    const char* reason = nullptr;
    switch (verdict) {
      case NewFileVerdict::NoExtension: reason = "\tRejecting file with no extension '%s'\n"; break;
      case NewFileVerdict::BadExtension: reason = "\tRejecting file with invalid extension '%s'\n"; break;
      case NewFileVerdict::InTmp: reason = "\tRejecting file in $TMP$ '%s'\n"; break;
      case NewFileVerdict::InTemp: reason = "\tRejecting file in $TEMP$ '%s'\n"; break;
      case NewFileVerdict::InSystemTemp: reason = "\tRejecting file in $windir$\\Temp* '%s'\n"; break;
      case NewFileVerdict::InTmpDir: reason = "\tRejecting file in $TMPDIR$ '%s'\n"; break;
      case NewFileVerdict::Export: reason = "\tRejecting export file '%s'\n"; break;
      case NewFileVerdict::Rejected: reason = "\tRejecting file '%s'\n"; break;
      case NewFileVerdict::Accept:
        if (!IsRegularFile(longPath)) reason = "\tRejecting file '%s'\n";
        else if (app.m_musicTables.FindTrackByFile(longPath) || IsPendingNewFile(longPath))
          reason = "\tRejecting duplicate file '%s'\n";
        break;
    }
    if (reason) {
      CommentPrintf(reason, longPath.c_str());
      continue;
    }
    CommentPrintf("\tAccepting file '%s'\n", longPath.c_str());
    m_newFiles.add(longPath.c_str());
    m_newFileKeys.insert(LowerAscii(longPath));
    accepted = TRUE;
  }
  return accepted;
}

void CControlTestDlg::CollectNewMiniAppFiles(int* busy, int stableTicks) {
  auto& app = theApp();
  CommentPrintf("CControlTestDlg::OnTimer: handling files reported by MiniApp.\n");
  *busy = 1;
  if (CollectNewMiniAppFileItem()) {
    *busy = 0;
    return;
  }
  CommentPrintf("CControlTestDlg::OnTimer: last MiniApp file collected.\n");
  m_newFilesPending = FALSE;
  if (m_newFiles.argc() == 0 || !app.GetProfileInt("General", "AutoAddFiles", 1) ||
      !app.GetProfileInt("General", "AutoAddFilesAsk", 0) || stableTicks <= 360) {
    *busy = 0;
    return;
  }
  SendMessage(WM_CANCELMODE, 0, 0);
  for (int id : {IDC_FINDER_LIST, IDC_TRACK_LIST, IDC_STATION_LIST, IDC_DATA_CD_TREE, IDC_WEB_LIST, IDC_PLAYLIST_TREE})
    if (CWnd* w = GetDlgItem(id)) w->SendMessage(WM_CANCELMODE, 0, 0);
  app.PumpMessages();
  EnableEditor(FALSE);
  const int result = app.Dialogs().RunNewFilesDialog(m_newFiles, this);
  ClearNewFiles();
  EnableEditor(TRUE);
  if (result != IDCANCEL && GetSafeHwnd()) {
    // The imported files are on the disk at once and in the list, as files taken in unasked are.
    SaveImportedLibrary(app, this, "CControlTestDlg::CollectNewMiniAppFiles");
    if (auto* finder = FinderList(); finder && finder->GetSafeHwnd()) {
      finder->Refresh(0);
      finder->SetCurSel(0);
    }
    ShowCurrentCDAlbum();
  }
  *busy = 0;
}

void CControlTestDlg::AddNewMiniAppFiles(int* busy) {
  auto& app = theApp();
  *busy = 1;
  if (!app.GetProfileInt("General", "AutoAddFiles", 1)) {
    CommentPrintf("CControlTestDlg::OnTimer: user does not want files - discard.\n");
    ClearNewFiles();
    *busy = 0;
    return;
  }
  if (app.GetProfileInt("General", "AutoAddFilesAsk", 0)) {
    *busy = 0;
    return;
  }
  CommentPrintf("CControlTestDlg::OnTimer: user wants files - do 10 of them.\n");
  const int minSeconds = app.GetProfileInt("General", "MinWAVSize", 20);
  const std::vector<std::string> trash = radiorules::TrashFolders();
  for (int i = 0; i < 10 && m_newFiles.argc() > 0; ++i) {
    const std::string path = m_newFiles.argv(0);
    bool skip = radiorules::IsCalibrationFile(BaseName(path));
    for (const auto& t : trash) skip = skip || radiorules::IsBelowFolder(path, t);
    MediaInfo info;
    if (!skip && IsRegularFile(path) && info.parse(path.c_str()) && info.duration >= minSeconds) {
      std::string name;
      app.m_musicTables.AddTrackFromMediaInfo(&info, 0, &name, nullptr);
    }
    m_newFileKeys.erase(LowerAscii(path));
    m_newFiles.remove(0);
  }
  if (m_newFiles.argc() == 0) {
    CommentPrintf("CControlTestDlg::OnTimer: all files handled, update tables.\n");
    app.m_musicTables.UpdateAllTableEntries();
    app.m_musicTables.UpdatePlaylistTotals();
    // The batch is on the disk at once (a save that a crash cannot half-do), not only at exit.
    SaveImportedLibrary(app, this, "CControlTestDlg::AddNewMiniAppFiles");
    if (auto* finder = FinderList(); finder && finder->GetSafeHwnd()) {
      finder->Refresh(0);
      finder->SetCurSel(0);
    }
    ShowCurrentCDAlbum();
  }
  *busy = 0;
}

void CControlTestDlg::NewMiniAppFilesStep() {
  const int n = m_newFiles.argc();
  if (n != m_newFilesLastCount) {
    m_newFilesStable = 0;
    m_newFilesLastCount = n;
  } else if (m_newFilesStable < INT_MAX) {
    ++m_newFilesStable;
  }
  if (m_editHoldoffTicks > 0) {
    m_newFilesStable = 0;
    return;
  }
  if (m_newFilesBusy) return;
  if (n != 0 || m_newFilesPending) {
    CollectNewMiniAppFiles(&m_newFilesBusy, m_newFilesStable);
    if (m_newFilesPending) return;
  }
  if (m_newFiles.argc() > 0) AddNewMiniAppFiles(&m_newFilesBusy);
}

// --- files handed over ---------------------------------------------------------------------

BOOL CControlTestDlg::ProcessPendingCommandLines() {
  auto& app = theApp();
  const std::string handOver = CControlTestApp::HandOverFile();
  // Lines a second instance appends while we read must not be lost: the file is taken away
  // under a private name first, and only that copy is read and deleted. The name is new each
  // time, so that something that cannot be removed never stands in the next one's way.
  static unsigned takenCount = 0;
  const std::string taken = handOver + ".taken." + std::to_string(::getpid()) + "." + std::to_string(++takenCount);
  // A folder under the file's name is no hand-over of ours: an empty one goes (it holds
  // nothing, and would stop every hand-over), one with something in it is left as it is.
  struct stat there {};
  if (::lstat(handOver.c_str(), &there) == 0 && S_ISDIR(there.st_mode)) {
    if (::rmdir(handOver.c_str()) == 0) {
      CommentPrintf("CControlTestDlg::ProcessPendingCommandLines: hand-over file refused (an empty folder)\n");
      return TRUE;
    }
    static ino_t reported = 0;
    if (reported != there.st_ino) {
      reported = there.st_ino;
      CommentPrintf("CControlTestDlg::ProcessPendingCommandLines: '%s' is a folder, left alone\n", handOver.c_str());
    }
    return FALSE;
  }
  // A second instance writes its lines under the file's lock: the file is taken only when no
  // one is writing it (a created file not yet written would be read empty, its lines lost).
  const int lockFd = ::open(handOver.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // Nothing there now: a file a second instance makes after this look is taken at the next
  // tick, never renamed away here unlocked while its lines are still being written.
  if (lockFd < 0 && errno == ENOENT) return FALSE;
  if (lockFd >= 0 && ::flock(lockFd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    ::close(lockFd);
    return FALSE;
  }
  const bool renamed = ::rename(handOver.c_str(), taken.c_str()) == 0;
  if (lockFd >= 0) ::close(lockFd);
  if (!renamed) return FALSE;
  // Opened without waiting (a FIFO would wait for a writer for ever), and read only when it
  // is a regular file of ours.
  const int fd = ::open(taken.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  std::vector<std::string> lines;
  const bool ours = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid();
  const bool read = ours && ReadLines(fd, &lines);
  if (fd >= 0) ::close(fd);
  if (::unlink(taken.c_str()) != 0 && ::rmdir(taken.c_str()) != 0)
    CommentPrintf("CControlTestDlg::ProcessPendingCommandLines: '%s' cannot be removed\n", taken.c_str());
  if (!read) {
    CommentPrintf("CControlTestDlg::ProcessPendingCommandLines: hand-over file refused\n");
    return TRUE;
  }
  CommentPrintf("CControlTestDlg::ProcessPendingCommandLines: %d lines handed over\n", static_cast<int>(lines.size()));
  for (const std::string& line : lines) {
    CommentPrintf("Command line argument = '%s'\n", line.c_str());
    std::vector<std::string> fields = SplitHandOverLine(line);
    if (fields.empty()) continue;
    std::string field = fields[0];
    if (StrCmpNoCase(field.c_str(), "/Play") == 0) {
      field = fields.size() > 1 ? fields[1] : std::string();
      std::vector<std::string> drives;
      for (int i = 0; i < app.m_cdDriveLetters.argc(); ++i) drives.emplace_back(app.m_cdDriveLetters.argv(i));
      const std::string drive = DriveOfCdPath(field, drives);
      if (!drive.empty() && drive != app.m_selectedDrive) {
        CommentPrintf("/Play request on different drive\n");
        if (!app.m_recording && app.m_playState == 0) {
          CommentPrintf("Drive selection changed by /Play\n");
          SelectDrive(drive);
        } else {
          CommentPrintf("Unable to switch drives, the CD is in use.\n");
        }
      }
    }
    if (field.empty()) continue;
    const std::string ext = radiorules::LowerExtension(MakeAbsolute(field, app.m_programFolder));
    const bool cd = ext == "cda";
    if ((cd && app.GetProfileInt("General", "IsDefaultCDPlayer", 1)) || (!cd && app.IsPlayableMediaFile(field))) {
      if (!app.m_shellFiles.findNoCase(field.c_str())) app.m_shellFiles.add(field.c_str());
      m_handOverDelay = 18;
    }
  }
  return TRUE;
}

void CControlTestDlg::SelectDrive(const std::string& drive) {
  auto& app = theApp();
  for (int i = 0; i < app.m_cdDriveLetters.argc(); ++i)
    if (drive == app.m_cdDriveLetters.argv(i)) {
      app.m_selectedDrive = drive;
      CDPlayerSelectDrive(i);
      m_cdState = 0;
      return;
    }
}

void CControlTestDlg::ProcessPendingShellFiles() {
  auto& app = theApp();
  if (m_handOverDelay > 0) {
    --m_handOverDelay;
    return;
  }
  if (m_shellFilesBusy || m_startup || app.m_shellFiles.argc() == 0) return;
  m_shellFilesBusy = TRUE;
  ProcessShellFile(nullptr, 1, 0);
  bool stopped = false, added = false, opened = false;
  // A playlist file adds a playlist and its items without adding a track: the trees must show
  // them now, as they show new tracks.
  CVelkMusicTables& lib = app.m_musicTables;
  const int playlistsBefore = lib.m_playlistTable.GetCount(), itemsBefore = lib.m_playItemTable.GetCount();
  std::vector<std::string> unplayable;
  std::vector<std::string> pending;
  for (int i = 0; i < app.m_shellFiles.argc(); ++i) pending.emplace_back(app.m_shellFiles.argv(i));
  for (const std::string& p : pending) {
    const std::string path = MakeAbsolute(p, app.m_programFolder);
    if (radiorules::LowerExtension(path) == "cda") {
      OpenHandedCDTrack(path);
      m_shellFilesBusy = FALSE;
      return;
    }
    if (!stopped) {
      StopPlay(0, 0);
      stopped = true;
    }
    const int r = ProcessShellFile(path.c_str(), 1, 0);
    CommentPrintf("ProcessShellFile '%s' returns 0x%08x\n", path.c_str(), static_cast<unsigned>(r));
    if (r == -1) unplayable.push_back(path);
    else if (r == 1 || static_cast<unsigned>(r) == 0x80000001u) {
      opened = true;
      added = added || static_cast<unsigned>(r) == 0x80000001u;
    }
  }
  if (lib.m_playlistTable.GetCount() != playlistsBefore || lib.m_playItemTable.GetCount() != itemsBefore) added = true;
  if (added) {
    lib.UpdateAllTableEntries();
    lib.UpdatePlaylistTotals();
    // On the disk at once, as a batch of new files is: a crash later must not cost them.
    SaveImportedLibrary(app, this, "CControlTestDlg::ProcessPendingShellFiles");
    if (CPlaylistEditor* editor = app.m_playlistEditor) editor->RefreshPlaylistsAndFinder();
    RefreshPlaylists(0, 1);
  }
  ShowCurrentCDAlbum();
  app.m_shellFiles.clear();
  app.SetPlayQueueIndex(0, 1);
  int cdTrack = 0;
  CTrackRecord* track = app.GetPlayQueueItem(&cdTrack, 1);
  if (track) SelectTrackRow(static_cast<int>(track->id));
  app.CopyPlayingToSelection();
  if (auto* finder = FinderList(); finder && finder->GetSafeHwnd()) finder->Refresh(0);
  if (!unplayable.empty()) {
    if (app.m_page == kPageFiles) StopPlay(0, 0);
    std::string text;
    if (unplayable.size() == 1) {
      text = "Unable to play file '" + unplayable[0] + "'. Unrecognized file type.";
    } else {
      text = "Unable to play files:\r\n";
      for (std::size_t i = 0; i < unplayable.size(); ++i) text += (i ? "\r\n" : "") + unplayable[i];
      text += "\nUnrecognized file types.";
    }
    app.Dialogs().ShowMessageBox("Can't play file", text.c_str(), 0, this);
  } else if (opened && track) {
    if (app.m_page != kPageFiles) {
      CommentPrintf("Simulating File Mode due to file\n");
      app.SimulateKey(21);
      app.SimulateKey(53);
      OnModePlayfileDef(1);
      SetPlayfilePage(1);
    }
    if (!track->path.empty() && track->RefreshFileState()) {
      PlayTrackRecord(static_cast<int>(track->id), 0, 0.0, 0, 0, 0, 1);
      app.m_playState = 1;
      if (CVlkButton* b = Button(IDC_PLAY_PAUSE)) b->SetBitmaps(365, 363, 366, 364, 0, 0);
      EnableControl(IDC_STOP, TRUE);
      SelectPreset(0, 1, 0);
      UpdatePlayStatus();
    } else if (!track->path.empty()) {
      StopPlay(0, 0);
    }
  }
  m_shellFilesBusy = FALSE;
}

void CControlTestDlg::OpenHandedCDTrack(const std::string& path) {
  auto& app = theApp();
  m_startTrack = CdaStartTrack(path);
  std::vector<std::string> drives;
  for (int i = 0; i < app.m_cdDriveLetters.argc(); ++i) drives.emplace_back(app.m_cdDriveLetters.argv(i));
  const std::string drive = DriveOfCdPath(path, drives);
  if (!drive.empty() && drive != app.m_selectedDrive && !app.m_recording) {
    CommentPrintf("Drive selection changed by /Play CDA\n");
    SelectDrive(drive);
  }
  if (app.m_page != kPageCD) {
    CommentPrintf("Simulating CD Mode due to cda file\n");
    app.SimulateKey(19);
    app.SimulateKey(51);
    OnModeCd();
    SetCDPage(1, 0);
  }
  app.m_shellFiles.clear();
}

int CControlTestDlg::ProcessShellFile(const char* rawPath, BOOL deferTableUpdate, int presetNo) {
  auto& app = theApp();
  CVelkMusicTables& lib = app.m_musicTables;
  if (!rawPath || !*rawPath) {
    app.ClearPlaying();
    return 0;
  }
  if (radiorules::CheckedPreset(presetNo, true) < 0) presetNo = 0;
  const std::string path = MakeAbsolute(rawPath, app.m_programFolder);
  const std::string ext = radiorules::LowerExtension(path);
  if (ext.empty()) return 0;
  int result = 0;
  int presetType = 0, presetValue = 0;
  if (ext == "m3u") {
    if (!IsRegularFile(path)) return 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<std::string> lines;
    const bool read = fd >= 0 && ReadLines(fd, &lines);
    if (fd >= 0) ::close(fd);
    if (!read) return 0;
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    std::vector<std::string> files;
    bool any = false;
    for (const std::string& line : lines) {
      if (line[0] == '#') continue;
      const std::string file = MakeAbsolute(line, folder);
      files.push_back(file);
      MediaInfo probe;
      if (!any && IsRegularFile(file) && probe.parseType(file.c_str())) any = true;
    }
    if (!any) return 0;
    const std::string title = radiorules::FileTitle(path);
    CPlaylistRecord* playlist = lib.FindPlaylistByName(title);
    CPlaylistRecord* created = nullptr;
    if (!playlist) {
      created = playlist = lib.m_playlistTable.New();
      playlist->name = title;
      lib.m_playlistTable.AddRecord(playlist, 0);
    }
    bool taken = false;
    for (const std::string& file : files)
      if (ImportFileForPlaying(file.c_str(), 0, presetNo != 0, created)) taken = true;
    if (taken && !deferTableUpdate) {
      lib.UpdateAllTableEntries();
      lib.UpdatePlaylistTotals();
    }
    presetType = 1;
    presetValue = static_cast<int>(playlist->id);
    result = 1;
  } else if (ext == "wav" || ext == "mp3" || ext == "wma") {
    const int r = ImportFileForPlaying(path.c_str(), 0, presetNo != 0, nullptr);
    if (r == 0) {
      RunPreviousPlayer(path, ext);
      return -1;
    }
    const bool isNew = (static_cast<unsigned>(r) & 0x80000000u) != 0;
    presetType = 7;
    presetValue = r & 0x7FFFFFFF;
    if (!deferTableUpdate && isNew) {
      lib.UpdateAllTableEntries();
      lib.UpdatePlaylistTotals();
    }
    result = isNew ? static_cast<int>(0x80000001u) : 1;
  } else {
    return 0;
  }
  // The common end: the queue is saved and shown.
  app.PlayingTableChanged();
  SelectPlayingRow(0);
  if (m_finderView == 6) RefreshPlayingNow();
  if (presetNo >= 1) {
    FilePreset& p = m_filePresets[presetNo - 1];
    p = {presetType, presetValue, m_finderView, app.m_filePlayMode};
    char key[32];
    std::snprintf(key, sizeof key, "Preset%d", presetNo);
    CommentPrintf("Setting file preset '%s'=%d\n", key, presetValue);
    // One section per field, one key per preset: where the window reads them at start.
    app.WriteProfileInt("FilePresetType", key, presetType);
    app.WriteProfileInt("FilePresetValue", key, presetValue);
    app.WriteProfileInt("FileShuffleMode", key, p.playMode);
    app.WriteProfileInt("FilePresetMode", key, p.view);
    ReadRadioPresets(0);
  }
  return result;
}

void CControlTestDlg::RunPreviousPlayer(const std::string& path, const std::string& ext) {
  FileAssociation ours;
  std::string prior;
  if (FAILED(ours.create("Halvio file")) || FAILED(ours.getPriorPlayer(("." + ext).c_str(), prior)) || prior.empty()) {
    CommentPrintf("No previous player for '.%s'\n", ext.c_str());
    return;
  }
  FileAssociation previous;
  std::string command;
  if (FAILED(previous.create(prior.c_str())) || FAILED(previous.getShellCommand("open", command)) || command.empty()) {
    CommentPrintf("No previous player for '.%s'\n", ext.c_str());
    return;
  }
  CommentPrintf("Running previous %s\n", command.c_str());
  // The path is one argument of a command that no shell reads.
  const std::vector<std::string> argv = radiorules::PlayerCommand(command, path);
  std::string error;
  if (argv.empty() || platform::StartProcess(argv, {}, &error) < 0)
    CommentPrintf("Running previous player failed: %s\n", error.c_str());
}

int CControlTestDlg::ImportFileForPlaying(const char* path, BOOL checkMinLength, BOOL noQueue, void* playlistRecord) {
  auto& app = theApp();
  CVelkMusicTables& lib = app.m_musicTables;
  if (!path || !IsRegularFile(path)) return 0;
  MediaInfo info;
  if (!info.parse(path)) return 0;
  if (checkMinLength && info.duration < app.GetProfileInt("General", "MinWAVSize", 20)) return 0;
  std::string name;
  const int added = lib.AddTrackFromMediaInfo(&info, 0, &name, nullptr);
  if (added < 0) return 0;
  CTrackRecord* track = lib.FindTrackByFile(name.empty() ? std::string(path) : name);
  auto* playlist = static_cast<CPlaylistRecord*>(playlistRecord);
  if (playlist && track) {
    CPlayItemRecord* item = lib.m_playItemTable.New();
    item->playlist = playlist->id;
    item->target = track->id;
    item->type = PLAYITEM_TRACK;
    item->position = lib.GetNextPlayItemPosition(playlist);
    lib.m_playItemTable.AddRecord(item, 0);
  }
  if (!noQueue && track) app.AppendToPlaying(track);
  if (!track) return 0;
  return static_cast<int>(track->id | (added == 1 ? 0x80000000u : 0u));
}
