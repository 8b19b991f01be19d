/*
 * Runs the installer page that copies the files and then ties the program into the system, with
 * every outcome ending in a commit or a rollback. The page fills m_copy from the chosen options;
 * the copy reports through WM_COPY_PROGRESS, and its success starts Integrate on a second thread.
 * That thread changes the window only by posting messages, which the window's thread handles.
 * Files are set aside in the journal before they are replaced, so the journal must be open before
 * the copy starts and both workers must stop before it is rolled back. m_confirm is 1 while the
 * cancel question is open and -1 when the end arrived meanwhile.
 */
#include "HalvioSetup/CopyFiles.h"

#include <QApplication>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "Diag.h"
#include "Halvio/Controls/LinkText.h"
#include "HalvioSetup/Pages.h"
#include "HalvioSetupIds.h"
#include "RegUtil.h"
#include "StrUtil.h"
#include "platform/core/Folders.h"
#include "platform/os/FileLock.h"
#include "platform/os/Process.h"
#include "platform/os/Profile.h"
#include "platform/os/Registry.h"
#include "platform/os/Service.h"
#include "platform/shell/Autostart.h"
#include "platform/shell/Desktop.h"
#include "platform/ui/Resources.h"

namespace fs = std::filesystem;

namespace {

constexpr UINT kWaitTimer = 0x4321;
constexpr const char* kHomePage = "http://www.velk.example/";
constexpr const char* kServiceName = "CVKRService";

// Compares the cleaned-up texts only, so symbolic links are not followed. The slash added to the
// folder keeps /opt/app2 from counting as below /opt/app. The folder itself counts as below
// itself, and callers that mind must test for that.
bool Below(const std::string& path, const std::string& folder) {
  if (folder.empty()) return false;
  const std::string f = fs::path(folder).lexically_normal().string();
  const std::string p = fs::path(path).lexically_normal().string();
  return p == f || p.rfind(f.back() == '/' ? f : f + "/", 0) == 0;
}

// A service manager that cannot be opened counts as "not registered". The handle is only compared
// with null after it was closed, not used.
bool ServiceRegistered(const char* name) {
  SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) return false;
  SC_HANDLE service = OpenService(manager, name, SERVICE_ALL_ACCESS);
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return service != nullptr;
}

// is_empty gives false when it fails, so a folder that exists but cannot be read counts as having
// entries. A missing folder counts as having none.
bool FolderHasEntries(const std::string& folder) {
  std::error_code ec;
  return fs::is_directory(folder, ec) && !fs::is_empty(folder, ec);
}

// The user's text for a file that could not be written.
std::string WriteErrorText(const std::string& path) {
  // The path is put in by plain replacement, not through a format call, so percent signs in it do
  // no harm. A text without "%s" comes back unchanged.
  std::string text = LoadStringResource(23);
  const auto at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, path);
  return text;
}

}  // namespace

BEGIN_MESSAGE_MAP(CCopyFiles, CSetupPage)
ON_MESSAGE(WM_COPY_PROGRESS, &CCopyFiles::OnCopyProgress)
ON_MESSAGE(WM_COPY_ABORTED, &CCopyFiles::OnCopyAborted)
ON_MESSAGE(WM_INSTALL_FAILED, &CCopyFiles::OnInstallFailed)
ON_MESSAGE(WM_INSTALL_DONE, &CCopyFiles::OnInstallDone)
ON_MESSAGE(WM_SETUP_TEXT, &CCopyFiles::OnSetupText)
ON_WM_TIMER()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CCopyFiles::CCopyFiles(CWnd* parent, InstallOptions* options, CInstallJournal& journal)
    : CSetupPage(IDD_COPY_FILES, parent), m_options(options), m_journal(journal) {}

// The copy and the thread both work with this object's members, so both have to end before those
// are destroyed.
CCopyFiles::~CCopyFiles() {
  m_copy.Reset();
  m_utilsThread.stop();
}

// Called from the integration thread, while Commit reads the list on the window's thread; hence
// the lock.
void CCopyFiles::Made(const InstallItem& item) {
  std::lock_guard<std::mutex> guard(m_madeLock);
  m_made.push_back(item);
}

// The string belongs to the message once it is posted, and OnSetupText frees it. When posting
// fails nobody will receive it, so it is deleted here.
void CCopyFiles::PostText(UINT id, const std::string& text) {
  auto* heap = new std::string(text);
  if (!::PostMessage(m_hWnd, WM_SETUP_TEXT, id, reinterpret_cast<LPARAM>(heap))) delete heap;
}

LRESULT CCopyFiles::OnSetupText(WPARAM id, LPARAM text) {
  std::unique_ptr<std::string> owned(reinterpret_cast<std::string*>(text));
  SetDlgItemText(static_cast<int>(id), *owned);
  return 0;
}

BOOL CCopyFiles::OnInitDialog() {
  CSetupPage::OnInitDialog();
  SetUpPage(506, 391, IDR_COPY_FILES_LAYOUT, "CCopyFiles.Dat", {IDOK, IDCANCEL, IDC_BACK, IDC_HELPBTN});
  SetDlgItemText(IDC_TITLE, "Installing software and related components");
  m_progress.SubclassDlgItem(IDC_COPY_PROGRESS, this);
  m_progress.SetRange(0, 100);
  m_animation.SubclassDlgItem(IDC_COPY_ANIMATION, this);
  Hide(IDOK);
  Hide(IDC_BACK);
  Hide(IDC_HELPBTN);
  if (CWnd* picture = GetDlgItem(IDC_COPY_PICTURE)) picture->ShowWindow(SW_HIDE);

  CSetupApp* app = SetupApp();
  m_copy.Init(m_hWnd, WM_COPY_PROGRESS);
  // The copy gets a pointer to the page's own text, so a reason it stores there is what
  // OnInstallFailed shows.
  m_copy.m_errorText = &m_errorText;
  m_copy.m_journal = &m_journal;
  if (ISetupDriver* driver = SetupDriver()) {
    m_copy.m_beforeFile = [driver](std::size_t i, const CDirCopyEntry& e) { driver->OnCopyFile(i, e.destination); };
    m_copy.m_afterBlock = [driver](const CDirCopyEntry& e, std::uint64_t written) { driver->OnCopyBlock(e.destination, written); };
  }
  const InstallMode mode = m_options->mode;
  if (mode == NewInstall || mode == Refresh || mode == Reinstall) {
    const std::string exeFiles = (fs::path(app->m_installerFolder) / "ExeFiles").string();
    m_copy.LoadManifest((fs::path(app->m_installerFolder) / "ExeFiles.sha256").string(), exeFiles);
    m_copy.AddTree(exeFiles, m_options->installDir, kCopyProgramFiles);
  }
  if (m_options->allZipTables)
    m_copy.AddTree(app->SourceFolder("LocalZips"), (fs::path(m_options->installDir) / "LocalZips").string(), kCopyZipTables);
  if (m_options->installMusic) {
    m_copy.AddTree(app->SourceFolder("Music"), m_options->musicDir, kCopyMusicFiles);
    // Music already in the collection stays as it is: listed as new music, not copied.
    auto& entries = m_copy.m_entries;
    // The index moves on only when nothing was erased, because erasing brings the next entry to
    // the same place. lstat finds a symbolic link even when its target is gone, so such a name is
    // kept too.
    for (std::size_t i = 0; i < entries.size();) {
      struct stat st {};
      if (entries[i].kind == kCopyMusicFiles && ::lstat(entries[i].destination.c_str(), &st) == 0) {
        m_musicThere.push_back(entries[i].destination);
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
  }
  // A new install or reinstall ends the copy at 80 percent; ShowComponentSteps then posts 90 and
  // 99, and Integrate posts 100. The other modes let the copy fill the whole bar.
  m_copy.m_scale = mode == NewInstall || mode == Reinstall ? 80 : 100;
  // The profile is taken off the copy list, so the settings already in the install folder are not
  // overwritten.
  if (mode == Refresh || m_options->keepProfile) m_copy.RemoveMatching("Halvio.ini");

  if (m_animation.Open(245)) m_animation.Play();
  Enable(IDOK, false);
  m_done = 0;
  // Without a journal nothing could be undone, so the copy is not started. The failure is posted
  // rather than handled here, which lets the dialog finish its setup first. RollBack sees
  // m_journalOpen false and leaves the journal alone.
  m_journalOpen = m_journal.Open();
  if (!m_journalOpen) {
    m_errorText = WriteErrorText(m_journal.Path());
    PostMessage(WM_INSTALL_FAILED);
    return TRUE;
  }
  m_copy.Start();
  return TRUE;
}

void CCopyFiles::Hide(UINT id) {
  if (CWnd* c = GetDlgItem(static_cast<int>(id))) {
    c->ShowWindow(SW_HIDE);
    c->EnableWindow(FALSE);
  }
}

void CCopyFiles::Enable(UINT id, bool on) {
  if (CWnd* c = GetDlgItem(static_cast<int>(id))) c->EnableWindow(on ? TRUE : FALSE);
}

// The first parameter tells the kind of report: 0 for the next file, 1 for a percentage, 2 for the
// end with its result code. Integrate posts kind 1 as well, so the bar goes on after the copy.
LRESULT CCopyFiles::OnCopyProgress(WPARAM w, LPARAM l) {
  if (w == 0) {
    std::string destination;
    int kind = 0;
    m_copy.GetCurrent(nullptr, &destination, &kind);
    SetDlgItemText(IDC_COPY_ITEM, kind == kCopyProgramFiles ? "Program files..."
                         : kind == kCopyZipTables  ? "Zip Code files..."
                         : kind == kCopyMusicFiles ? "Music files..."
                                                   : "");
    SetDlgItemText(IDC_COPY_DESTINATION, destination);
  } else if (w == 1) {
    char text[64];
    std::snprintf(text, sizeof text, "%ld%% Complete", static_cast<long>(l));
    SetDlgItemText(IDC_COPY_PERCENT, text);
    m_progress.SetPos(static_cast<int>(l));
  } else if (w == 2) {
    const HRESULT result = static_cast<HRESULT>(l);
    // E_ABORT is a negative code too, so it must be tested before the general failure, or a
    // cancelled copy would show the error dialog.
    if (result == E_ABORT) {
      CommentPrintf("Copy Aborted\n");
      PostMessage(WM_COPY_ABORTED);
    } else if (result < 0) {
      CommentPrintf("Copy Failed\n");
      PostMessage(WM_INSTALL_FAILED);
    } else {
      CommentPrintf("Copy Succeeded\n");
      // Must come before the thread starts: it uses the journal, and so does Integrate.
      WriteNewMusicList();
      BeginSetupWaitCursor();
      // From here on the user can no longer cancel, as OnCancel returns at once while this button
      // is disabled. A question that is already open is dealt with through m_confirm.
      Enable(IDCANCEL, false);
      Enable(IDC_HELPBTN, false);
      m_waitTimer = SetTimer(kWaitTimer, 55);
      m_utilsThread.start(&CCopyFiles::UtilsThrd, this, "CCopyFiles::UtilsThrd");
    }
  }
  return 0;
}

// Merges the new music into the list file. Lines already there stay first and in their order, and
// a file named there is not added twice. A failed save is only logged and does not stop the
// install.
void CCopyFiles::WriteNewMusicList() {
  if (!m_options->installMusic) return;
  const std::string path = (fs::path(m_options->installDir) / "MP3Files.lst").string();
  WriteInstallLog("Filename of MP3Files.lst> %s", path.c_str());
  strargv list;
  list.load(path.c_str());
  // Only music, each file once: what was copied and what was already in the collection.
  std::vector<std::string> music = m_musicThere;
  for (const auto& e : m_copy.m_entries)
    if (e.kind == kCopyMusicFiles) music.push_back(e.destination);
  for (const auto& file : music) {
    if (list.find(file.c_str())) continue;
    WriteInstallLog("Adding to the MP3 files> %s", file.c_str());
    list.add(file.c_str());
  }
  std::string text;
  for (int i = 0; i < list.argc(); ++i) text += std::string(list.argv(i) ? list.argv(i) : "") + "\r\n";
  // Written beside and renamed over it: the old list, kept as a second name of the same file,
  // keeps its bytes for a rollback.
  bool saved = false;
  if (m_journal.MakeFolders(m_options->installDir) && m_journal.SetAside(path))
    saved = platform::ReplaceFileAtomically(path, text, 0644);
  WriteInstallLog("Saved MP3Files.lst to> %s, return code %d", path.c_str(), saved ? 1 : 0);
}

void CCopyFiles::OnCancel() {
  // Escape or closing the window can lead here without the button, so its state is checked as
  // well.
  if (CWnd* cancel = GetDlgItem(IDCANCEL); cancel && !cancel->IsWindowEnabled()) return;
  m_confirm = 1;
  CCancelDialog confirm(this);
  const int answer = confirm.DoModal();
  // In this dialog IDCANCEL is the answer that gives up the install; any other answer goes on with
  // it.
  if (answer == IDCANCEL) {
    // The copy or the integration has already ended, so there is nothing left to abort and the
    // rollback is done here. This also undoes an install that was completed while the question was
    // open.
    if (m_confirm == -1) {
      BeginSetupWaitCursor();
      RollBack("The install has been aborted.");
      EndSetupWaitCursor();
      EndDialog(IDCANCEL);
      return;
    }
    m_confirm = 0;
    // Only asks the copy to stop. Its E_ABORT report comes back through OnCopyProgress, and
    // OnCopyAborted then rolls back.
    m_copy.Abort();
    return;
  }
  const bool deferred = m_confirm == -1;
  // Cleared before the handlers below are called: OnInstallDone puts its work off for any value
  // but 0 and would otherwise do so again.
  m_confirm = 0;
  if (!deferred) return;
  // The end that came meanwhile is handled as its own handler does.
  if (m_deferred == WM_INSTALL_DONE) OnInstallDone(0, 0);
  else if (m_deferred == WM_INSTALL_FAILED) OnInstallFailed(0, 0);
  else if (m_deferred == WM_COPY_ABORTED) OnCopyAborted(0, 0);
}

LRESULT CCopyFiles::OnCopyAborted(WPARAM, LPARAM) {
  // While the question is open the page must not end under it. The event is noted in m_deferred,
  // and OnCancel carries it out after the answer.
  if (m_confirm == 1) {
    m_confirm = -1;
    m_deferred = WM_COPY_ABORTED;
    return 0;
  }
  BeginSetupWaitCursor();
  RollBack("The install has been aborted.");
  EndSetupWaitCursor();
  EndDialog(IDCANCEL);
  return 0;
}

LRESULT CCopyFiles::OnInstallFailed(WPARAM, LPARAM) {
  if (m_confirm == 1) {
    m_confirm = -1;
    m_deferred = WM_INSTALL_FAILED;
    return 0;
  }
  EndSetupWaitCursor();
  StopWaitTimer();
  // The integration thread may write m_errorText, so it is stopped before the text is shown.
  m_utilsThread.stop();
  CInstallErrorDialog error(this, m_errorText);
  error.DoModal();
  BeginSetupWaitCursor();
  // No reason is passed, because the log line with the error text follows here.
  RollBack(nullptr);
  WriteInstallLog("The install had an error - %s.", m_errorText.c_str());
  EndSetupWaitCursor();
  // A different result from the IDCANCEL of an aborted install, so the caller can tell the two
  // apart.
  EndDialog(kResultBack);
  return 0;
}

LRESULT CCopyFiles::OnInstallDone(WPARAM, LPARAM) {
  m_done = 1;
  if (m_confirm != 0) {
    WriteInstallLog("The install completed.");
    m_confirm = -1;
    m_deferred = WM_INSTALL_DONE;
    return 0;
  }
  StopWaitTimer();
  m_utilsThread.stop();
  // Commit reads the journal's items, so the thread that adds to them has to be stopped before.
  if (!Commit()) {
    EndSetupWaitCursor();
    m_errorText = WriteErrorText(InstallRecord::PathIn(m_options->installDir));
    // Called directly, not posted. m_confirm is 0 at this point, so the failure is handled at once
    // and not put off.
    OnInstallFailed(0, 0);
    return 0;
  }
  EndSetupWaitCursor();
  EndDialog(IDOK);
  return 0;
}

void CCopyFiles::OnTimer(UINT_PTR id) {
  // Sets the wait cursor again if something took it away during the integration. The check keeps
  // the ticks from stacking one override on another.
  if (id == kWaitTimer && !QApplication::overrideCursor()) BeginSetupWaitCursor();
  CSetupPage::OnTimer(id);
}

void CCopyFiles::OnDestroy() {
  // The copy posts to this window, so it is ended before the window goes.
  m_copy.Reset();
  StopWaitTimer();
  EndSetupWaitCursor();
  CSetupPage::OnDestroy();
}

void CCopyFiles::StopWaitTimer() {
  if (m_waitTimer) KillTimer(m_waitTimer);
  // Setting it to 0 lets the function be called more than once, as happens when a failure is
  // followed by OnDestroy.
  m_waitTimer = 0;
}

// Both workers are stopped before the journal is undone; otherwise one could still create a file
// after its folder was restored. Clearing m_journalOpen makes a second call leave the journal
// alone.
void CCopyFiles::RollBack(const char* why) {
  m_copy.Reset();
  m_utilsThread.stop();
  if (m_journalOpen) m_journal.Rollback();
  m_journalOpen = false;
  if (why) WriteInstallLog("%s", why);
}

bool CCopyFiles::Commit() {
  // One flush of the whole file system instead of one per file.
  const int fd = ::open(m_options->installDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // If the folder cannot be opened, the flush is left out and the commit goes on.
  if (fd >= 0) {
    ::syncfs(fd);
    ::close(fd);
  }
  InstallRecord record;
  // Loads what an earlier install recorded, so that this run adds to it and a later removal still
  // knows the older files.
  record.Load(m_options->installDir);
  const auto hashes = m_copy.Hashes();
  const std::string registry = platform::RegistryStorePath();
  // Only the music copied into the collection stays out of the record (and folders made for
  // nothing else): the collection is the user's once it is there.
  std::set<std::string> music;
  for (const auto& e : m_copy.m_entries)
    if (e.kind == kCopyMusicFiles) music.insert(fs::path(e.destination).lexically_normal().string());
  const auto items = m_journal.Items();
  // Picks the files and folders-made-by-file entries of kinds F and M that are recorded by path.
  // The registry store and its lock are left out, since the single keys are recorded through Made
  // instead.
  auto ours = [&](const InstallItem& item) {
    return (item.kind == 'F' || item.kind == 'M') && !music.count(fs::path(item.field(0)).lexically_normal().string()) &&
           item.field(0) != registry && item.field(0) != registry + ".lock";
  };
  // Tells whether anything below the folder is copied music, or, with wantMusic false, one of this
  // run's own files. The folder itself does not count.
  auto holds = [&](const std::string& folder, bool wantMusic) {
    for (const auto& item : items)
      if ((item.kind == 'F' || item.kind == 'M') && Below(item.field(0), folder) && item.field(0) != folder &&
          (wantMusic ? music.count(fs::path(item.field(0)).lexically_normal().string()) > 0 : ours(item)))
        return true;
    return false;
  };
  for (const auto& item : items) {
    const std::string& path = item.field(0);
    // A folder with only music in it is left out, one with music and program files is recorded,
    // and so is one that holds neither.
    if (item.kind == 'D' && (!holds(path, true) || holds(path, false))) record.Add({'D', {path}});
    if (ours(item)) {
      // Files the run wrote itself are hashed whole, as they stand now.
      auto h = hashes.find(path);
      // The hash taken during the copy is used where there is one. Files such as the links or the
      // profile were not copied by m_copy and are read now.
      record.Add({'F', {path, h == hashes.end() ? Sha256OfFile(path) : h->second}});
    }
    if (item.kind == 'S') record.Add(item);
  }
  {
    std::lock_guard<std::mutex> guard(m_madeLock);
    for (const auto& item : m_made) record.Add(item);
  }
  const std::string recordPath = InstallRecord::PathIn(m_options->installDir);
  // The old record is set aside like other files, so a rollback brings it back. Saving comes after
  // all items have been added, and a failure leaves the journal open for the rollback.
  if (!m_journal.SetAside(recordPath) || !record.Save(m_options->installDir)) return false;
  m_journalOpen = false;
  return m_journal.Commit();
}

// ---- the integration step ----------------------------------------------------------------

void CCopyFiles::UtilsThrd(void* self) { static_cast<CCopyFiles*>(self)->Integrate(); }

// Sets the store and its lock aside, notes which keys will be new, and writes last. The order
// matters: after the write, the journal could no longer keep the old store.
bool CCopyFiles::WriteRegistry(HKEY root, const char* rootName, const char* key, const char* value,
                               const std::string& text) {
  // The store's folder too is the run's when it makes it: undone with it, and recorded.
  if (!m_journal.MakeFolders(platform::ConfigDirPath(), 0755)) return false;
  const std::string store = platform::RegistryStorePath();
  if (!m_journal.SetAside(store) || !m_journal.SetAside(store + ".lock")) return false;
  // Keys made here are recorded so that a removal takes them; the program's own go whole.
  const std::string full = key;
  // Goes through the key one level at a time. For "Software\\Velk\\Halvio" the paths are
  // "Software", then "Software\\Velk", then the whole key, where find returns npos and the loop
  // ends.
  for (std::size_t end = 0; end != std::string::npos;) {
    end = full.find('\\', end + 1);
    const std::string path = full.substr(0, end);
    // Has to be asked before RegCreateKeyPath below, after which all levels exist and none would
    // be recorded as new.
    if (!RegKeyExists(root, path.c_str())) {
      const bool own = path == "Software\\Velk\\Halvio" || path == "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VelkHalvio";
      Made({'K', {rootName, path, own ? "tree" : ""}});
    }
  }
  RegCreateKeyPath(root, key);
  // An empty name stands for the key's default value, which callers ask for with a null pointer.
  Made({'R', {rootName, key, value ? value : ""}});
  return SUCCEEDED(RegWriteString(root, key, value, text.c_str()));
}

bool CCopyFiles::WriteProfile(const char* section, const char* key, const std::string& value) {
  const std::string profile = (fs::path(m_options->installDir) / "Halvio.INI").string();
  // The profile functions keep a lock file beside the profile: a run that made it takes it back.
  if (m_journal.SetAside(profile) && m_journal.SetAside(profile + ".lock") &&
      WritePrivateProfileString(section, key, value.c_str(), profile.c_str()))
    return true;
  // A profile that cannot be read is never written over; without the setting the installation
  // would not work as chosen, so the run fails and is undone.
  WriteInstallLog("    Could not store [%s] %s in %s.", section, key, profile.c_str());
  // Runs on the integration thread. The false result goes back through StoreSettings to Integrate,
  // which posts the failure; the page then shows this text.
  m_errorText = WriteErrorText(profile);
  return false;
}

// The folder comes first, then the old file is set aside, then the new text takes its place. If
// either of the first two steps fails, nothing is written.
bool CCopyFiles::WriteEntryFile(const std::string& path, const std::string& text, unsigned mode) {
  if (!m_journal.MakeFolders(fs::path(path).parent_path().string()) || !m_journal.SetAside(path)) return false;
  return platform::ReplaceFileAtomically(path, text, mode);
}

// Body of the second thread. It does not roll back itself: on a failure it posts WM_INSTALL_FAILED
// and returns, and the window's thread undoes the run. Modes other than new install, refresh and
// reinstall only store the install folder and, if chosen, the music folder.
void CCopyFiles::Integrate() {
  const InstallOptions& o = *m_options;
  const InstallMode mode = o.mode;
  const bool full = mode == NewInstall || mode == Refresh || mode == Reinstall;
  const std::string dir = o.installDir;
  const std::string exe = (fs::path(dir) / "Halvio").string();
  ShowStep("Installing Links");
  IntegrationPoint("links");
  if (full) MakeLinks(dir, exe);
  IntegrationPoint("registry");
  // The null value name writes the key's default value, which holds the install folder.
  WriteRegistry(HKEY_LOCAL_MACHINE, "HKLM", "Software\\Velk\\Halvio", nullptr, dir);
  if (!StoreSettings(full)) {
    ::PostMessage(m_hWnd, WM_INSTALL_FAILED, 0, 0);
    return;
  }
  if (full) WriteStartKeys(exe, (fs::path(dir) / "HalvioMonitor").string());
  IntegrationPoint("components");
  // Tested before the service step, so an unexpected component folder ends the run before any
  // program is started.
  if (full && !ComponentsFolderEmpty()) {
    m_errorText = kCorruptImageText;
    ::PostMessage(m_hWnd, WM_INSTALL_FAILED, 0, 0);
    return;
  }
  ShowComponentSteps(mode);
  if (full) InstallService(dir);
  IntegrationPoint("done");
  ::PostMessage(m_hWnd, WM_COPY_PROGRESS, 1, 100);
  ::PostMessage(m_hWnd, WM_INSTALL_DONE, 0, 0);
}

// Tells a setup driver, if there is one, which step is reached. The call comes on the integration
// thread, so the driver must not expect the window's thread.
void CCopyFiles::IntegrationPoint(const char* name) {
  if (ISetupDriver* driver = SetupDriver()) driver->OnIntegration(name);
}

void CCopyFiles::ShowStep(const char* item) {
  PostText(1059, item);
  // Emptied so that the second line does not go on showing text from the step before.
  PostText(1082, "");
}

// Links are not essential: a failure here is not passed on, and the install continues. Each link
// is written only after its old file could be set aside.
void CCopyFiles::MakeLinks(const std::string& dir, const std::string& exe) {
  const std::string group = platform::ApplicationsDir() + "/velk-halvio";
  m_journal.MakeFolders(group);
  WriteInstallLog("Creating the Launch Halvio link.");
  CShortcutInfo launch;
  launch.m_target = exe;
  launch.m_workingDir = dir;
  launch.m_description = "Launch Halvio";
  const std::string launchPath = group + "/Halvio.desktop";
  if (m_journal.SetAside(launchPath)) CShellShortcut().CreateShortcut(launchPath, launch);
  WriteInstallLog("Creating the Launch Halvio Help link.");
  WriteEntryFile(group + "/Halvio Help.desktop",
                 platform::FormatLinkEntry("Launch Halvio Help", "file://" + dir + "/Help/HLVR_Help/index.html"), 0644);
  WriteInstallLog("Creating the Velk Home Page link.");
  WriteEntryFile(group + "/Velk Home Page.desktop", platform::FormatLinkEntry("Velk Home Page", kHomePage), 0644);
  WriteInstallLog("Creating the Uninstall Halvio link.");
  CShortcutInfo uninstall;
  uninstall.m_target = exe;
  uninstall.m_arguments = "/uninstall";
  uninstall.m_workingDir = dir;
  uninstall.m_description = "Uninstall Halvio";
  // This link lies in the install folder itself, not in the menu group with the others.
  const std::string uninstallPath = dir + "/Uninstall Halvio.desktop";
  if (m_journal.SetAside(uninstallPath)) CShellShortcut().CreateShortcut(uninstallPath, uninstall);
}

// Stops at the first setting that cannot be stored and returns false, with the reason already in
// m_errorText. An empty music folder, signing key or source path is skipped, so a value already in
// the profile stays.
bool CCopyFiles::StoreSettings(bool full) {
  const InstallOptions& o = *m_options;
  // Always a music folder of its own: without one the programs would put music into the
  // install folder, which a removal must then leave behind.
  if ((o.installMusic || full) && !o.musicDir.empty()) {
    WriteInstallLog("Storing the music directory as %s.", o.musicDir.c_str());
    if (!WriteProfile("Locations", "Music", o.musicDir)) return false;
  }
  // The settings below belong to a full install only; the other modes are finished here.
  if (!full) return true;
  // A Refresh never shows the ZIP page: the tables installed before stay in use.
  if (o.mode != Refresh) {
    const std::string zip = std::to_string(o.allZipTables);
    WriteInstallLog("Storing the ZIPTables as %s.", zip.c_str());
    if (!WriteProfile("General", "ZIPTables", zip)) return false;
  }
  // The key updates are signed with comes with the medium; a Refresh copies no profile.
  const std::string mediumProfile = SetupApp() ? (fs::path(SetupApp()->m_installerFolder) / "ExeFiles" / "Halvio.INI").string()
                                               : std::string();
  const std::string key = platform::ProfileValue(mediumProfile, "Internet", "UpdateSigningKey").value_or("");
  if (!key.empty()) {
    WriteInstallLog("Storing the update signing key.");
    if (!WriteProfile("Internet", "UpdateSigningKey", key)) return false;
  }
  const std::string source = SetupApp() ? SetupApp()->m_sourcePath : std::string();
  if (!source.empty()) {
    WriteInstallLog("Storing the install cd path as %s.", source.c_str());
    if (!WriteProfile("General", "InstallCD", source)) return false;
  }
  return true;
}

void CCopyFiles::WriteStartKeys(const std::string& exe, const std::string& monitor) {
  const char* uninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VelkHalvio";
  WriteRegistry(HKEY_LOCAL_MACHINE, "HKLM", uninstallKey, "DisplayName", "Velk Halvio");
  WriteInstallLog("Storing the Uninstall in the registry.");
  WriteRegistry(HKEY_LOCAL_MACHINE, "HKLM", uninstallKey, "UninstallString", "\"" + exe + "\" /uninstall");

  WriteInstallLog("Adding the RunOnce /Setup key.");
  // The same start command is built twice: as a list for the autostart entry and as one line for
  // the registry, where the program's path is quoted. The path /opt/h/Halvio with the argument /x
  // gives "/opt/h/Halvio" /x.
  std::vector<std::string> command{exe};
  std::string line = "\"" + exe + "\"";
  for (const std::string& a : LoginStartArguments(*m_options)) {
    command.push_back(a);
    line += " " + a;
  }
  WriteRegistry(HKEY_CURRENT_USER, "HKCU", kRunOnceKey, kSetupRunOnceName, line);
  const std::string autostartDir = platform::ConfigHomeDir() + "/autostart";
  if (m_journal.MakeFolders(autostartDir) && m_journal.SetAside(platform::AutostartPath(kSetupRunOnceName)))
    platform::SetAutostart(kSetupRunOnceName, command, true);
  WriteInstallLog("Adding MiniApp to the Run key.");
  // Quoted: a folder with a blank must not start another program.
  WriteRegistry(HKEY_LOCAL_MACHINE, "HKLM", "Software\\Microsoft\\Windows\\CurrentVersion\\Run", kMonitorRunName,
                "\"" + monitor + "\"");
  if (m_journal.SetAside(platform::AutostartPath(kMonitorRunName))) platform::SetAutostart(kMonitorRunName, {monitor});
}

bool CCopyFiles::ComponentsFolderEmpty() {
  // The outside components have no counterpart here, and nothing from the medium runs:
  // a component folder that holds anything is a planted program.
  const std::string utils = SetupApp() ? SetupApp()->SourceFolder("Utils") : std::string();
  // A medium without this folder passes, since FolderHasEntries gives false for a missing one.
  if (!FolderHasEntries(utils)) return true;
  WriteInstallLog("Unexpected files in %s.", utils.c_str());
  return false;
}

// Writes log lines and moves the display on, and installs nothing itself. The percentages continue
// from the 80 at which the copy ended; a refresh skips them, as its copy already went to 100.
void CCopyFiles::ShowComponentSteps(InstallMode mode) {
  const bool full = mode == NewInstall || mode == Refresh || mode == Reinstall;
  if (mode == NewInstall || mode == Reinstall) {
    WriteInstallLog("Installing ASPI");
    ShowStep("Installing ASPI");
    WriteInstallLog("Fixing ASPI32 Parameters ExcludeMiniports");
    ::PostMessage(m_hWnd, WM_COPY_PROGRESS, 1, 90);
    WriteInstallLog("RealPlayer is up to date!");
    ::PostMessage(m_hWnd, WM_COPY_PROGRESS, 1, 99);
  }
  if (full) {
    WriteInstallLog("Registering CDDB");
    ShowStep("Registering components");
  }
  if (mode == NewInstall || mode == Reinstall) {
    WriteInstallLog("Updating common controls");
    ShowStep("Installing Common Controls");
  }
}

void CCopyFiles::InstallService(const std::string& dir) {
  WriteInstallLog("Installing NT service");
  ShowStep("Installing NT service");
  IntegrationPoint("service");
  const std::string vkr = (fs::path(dir) / "VkrComm").string();
  auto hashes = m_copy.Hashes();
  // The hash from this run's copy comes first. If there is none, the record of an earlier install
  // is asked, and if that fails too, sha stays empty.
  std::string sha = hashes.count(vkr) ? hashes[vkr] : std::string();
  if (sha.empty()) {
    InstallRecord record;
    if (record.Load(dir)) sha = record.HashOf(vkr);
  }
  // Only a service that was not there before goes into the journal, so a rollback does not take
  // away one that an earlier install registered.
  if (!ServiceRegistered(kServiceName)) {
    // The registration's folder is made by the registration: recorded first, like the store's.
    m_journal.MakeFolders(platform::ConfigDirPath() + "/Services");
    m_journal.Service(kServiceName);
  }
  // Recorded in either case, so that a later removal knows of the service even when this run found
  // it registered.
  Made({'S', {kServiceName}});
  WriteInstallLog("    Running \"%s\" -Install", vkr.c_str());
  std::string why;
  const pid_t pid = StartTrustedProgram(vkr, sha, {"-Install"}, dir, &why);
  // The thread waits for the registration to end before Integrate posts that the install is done.
  // A program that does not start is logged, and the install still completes.
  if (pid > 0) platform::WaitForProcess(pid, -1);
  else WriteInstallLog("    Not started: %s", why.c_str());
}
