// New music files: the list kept in MP3Files.lst, the watch that fills it, the periodic notice
// to the main program and the hand-out one file at a time.
#include "HalvioMonitor/NewFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "Diag.h"
#include "FilePath.h"
#include "HalvioMonitor/MiniApp.h"
#include "HalvioMonitor/MiniAppWin.h"
#include "VLKError.h"
#include "platform/core/Window.h"
#include "platform/os/FileLock.h"
#include "platform/ui/Resources.h"

namespace {

constexpr UINT kShellNotify = 0x464;
// Counts the terminating zero, so the longest path that can be handed out has 511 characters.
constexpr std::size_t kPathField = 512;

// The difference decides what happens to a listed name: NotAFile is dropped for good, while
// Unreadable may be temporary and is no reason by itself to drop the entry.
enum class Entry { Readable, Unreadable, NotAFile };

// What a listed name is now. Only a regular file is ever opened, and without blocking: a FIFO,
// device or socket under a music name would otherwise stall the window thread for good.
Entry Check(const char* path) {
  // stat follows links, so a link to a regular file passes. A missing file counts as Unreadable,
  // not as NotAFile.
  struct stat st {};
  if (!path || stat(path, &st) != 0) return Entry::Unreadable;
  if (!S_ISREG(st.st_mode)) return Entry::NotAFile;
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Entry::Unreadable;
  // Swapped for something else since the look?
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  return regular ? Entry::Readable : Entry::NotAFile;
}

void TraceDropped(const char* path) {
  CommentPrintf("MP3Files.lst: '%s' is not a regular file and is dropped\n", path);
  LogError(&GlobalErrorLog(), "HalvioMonitor", __LINE__, "MP3Files.lst: not a regular file, dropped: %s", path);
}

// Needs at least three characters; with fewer, the subtraction wraps round and substr throws.
// MusicPathFor checks the length first.
std::string Upper3(const std::string& s) {
  std::string tail = s.substr(s.size() - 3);
  for (char& c : tail) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return tail;
}

}  // namespace

// ---- the watcher -------------------------------------------------------------------------

std::vector<std::string> TrackFileCreate::WatchFolders() {
  std::vector<std::string> folders;
  if (const char* dirs = std::getenv("HALVIO_WATCH_DIRS"); dirs && *dirs) {
    std::string all = dirs;
    std::size_t start = 0;
    // Empty parts are skipped. For "a::b" the parts start at 0, 2 and 3; the middle one ends where
    // it starts, so only "a" and "b" are kept, and start 5 ends the loop.
    while (start <= all.size()) {
      const std::size_t end = std::min(all.find(':', start), all.size());
      if (end > start) folders.push_back(all.substr(start, end - start));
      start = end + 1;
    }
    // Once the variable is set and not empty it replaces the default folders, even if it yields
    // none.
    return folders;
  }
  if (const char* home = std::getenv("HOME"); home && *home)
    for (const char* sub : {"Music", "Downloads", "Desktop"}) folders.push_back(std::string(home) + "/" + sub);
  return folders;
}

std::string TrackFileCreate::MusicPathFor(const std::string& created) {
  std::string path = created;
  if (path.size() < 3) return {};
  struct stat st {};
  // The target is what gets listed and what the ending is tested on: a link song.mp3 that points
  // to notes.txt is refused. A dangling link fails in realpath and gives an empty result.
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char target[PATH_MAX];
    if (!realpath(path.c_str(), target)) return {};
    path = target;
  }
  // Checked again because the resolved target can be shorter than the link's own name, for
  // instance "/".
  if (path.size() < 3) return {};
  const std::string tail = Upper3(path);
  return tail == "MP3" || tail == "WAV" ? path : std::string();
}

void TrackFileCreate::Create(HWND owner, UINT message) {
  if (m_owner) {
    CommentPrintf("WARNING: Only one instance of class TrackFileCreate allowed at once\n");
    return;
  }
  m_owner = owner;
  m_message = message;
  // The watch thread only queues names and nudges this window, which hands them to the owner
  // on the owner's thread.
  m_notifyWindow = CreateMessageWindow(
      [this](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == kShellNotify) Deliver();
        return 0;
      },
      {}, owner);
  if (!m_notifyWindow) {
    LogError(&GlobalErrorLog(), "TrackFileCreate", __LINE__, "Create: no notification window");
    // Resetting the owner lets a later Create try again instead of stopping at the one-instance
    // check.
    m_owner = nullptr;
    return;
  }
  const HWND notify = m_notifyWindow;
  if (!m_watch.Start(WatchFolders(), [this, notify](const std::string& path) {
        {
          std::lock_guard lock(m_lock);
          m_pending.push_back(path);
        }
        ::PostMessage(notify, kShellNotify, 0, 0);
      }))
    CommentPrintf("TrackFileCreate: no folder to watch\n");
}

// Empties the whole queue at each nudge, so nudges still waiting for names already taken find
// nothing and do no harm. The lock covers only the removal of one name, so the watch thread can go
// on queueing while the owner handles a message.
void TrackFileCreate::Deliver() {
  for (;;) {
    std::string created;
    {
      std::lock_guard lock(m_lock);
      if (m_pending.empty()) return;
      created = std::move(m_pending.front());
      m_pending.pop_front();
    }
    const std::string path = MusicPathFor(created);
    // SendMessage returns only after the owner has handled the path, which keeps the pointer valid
    // for that long; the receiver must copy what it wants to keep. The owner is tested on each
    // round because a handler may have called Destroy.
    if (!path.empty() && m_owner) ::SendMessage(m_owner, m_message, reinterpret_cast<WPARAM>(path.c_str()), 0);
  }
}

// The watch stops first, so that no callback queues a name or posts to the window while it is
// being torn down. The destructor calls this too, so it must tolerate a second run.
void TrackFileCreate::Destroy() {
  m_watch.Stop();
  if (m_notifyWindow) ::DestroyWindow(m_notifyWindow);
  m_notifyWindow = nullptr;
  m_owner = nullptr;
  std::lock_guard lock(m_lock);
  m_pending.clear();
}

// ---- the list ----------------------------------------------------------------------------

std::string CMiniAppWin::NewFilesPath() const { return PathString::join(m_installDir.c_str(), "MP3Files.lst"); }

void CMiniAppWin::SaveNewFiles() const {
  if (!WriteFileAtomically(NewFilesPath(), m_newFiles.joinLines()))
    LogError(&GlobalErrorLog(), "HalvioMonitor", __LINE__, "MP3Files.lst: ERROR - not written");
}

void CMiniAppWin::LoadAndPrune() {
  m_newFiles.clear();
  std::string text;
  if (platform::ReadWholeFile(NewFilesPath(), text)) m_newFiles.splitWholeLines(text);
  bool removed = false;
  for (int i = 0; i < m_newFiles.argc();) {
    const char* entry = m_newFiles[i];
    const bool notAFile = entry && *entry && Check(entry) == Entry::NotAFile;
    if (notAFile) TraceDropped(entry);
    // Drops empty, relative and missing names as well as things that are not regular files. A file
    // that exists but cannot be opened stays listed.
    if (!entry || !*entry || !IsAbsolutePath(entry) || !FileExists(entry) || notAFile) {
      m_newFiles.remove(i);
      removed = true;
      i = 0;
    } else {
      ++i;
    }
  }
  if (removed) SaveNewFiles();
}

void CMiniAppWin::StartWatch() { App()->m_trackFileCreate.Create(m_hWnd, WM_MP3_FILE_CREATION); }

void CMiniAppWin::CheckNewFiles() {
  ++m_checkCount;
  // The first ten calls only count; the eleventh is the first that can send a notice.
  if (m_newFiles.argc() == 0 || m_checkCount <= 10) return;
  bool readable = false;
  for (int i = 0; i < m_newFiles.argc() && !readable;) {
    const char* entry = m_newFiles[i];
    const Entry kind = Check(entry);
    if (kind == Entry::NotAFile) {
      TraceDropped(entry);
      m_newFiles.remove(i);
      SaveNewFiles();
      // No increment here, since the next entry has moved into this index.
      continue;
    }
    readable = kind == Entry::Readable;
    ++i;
  }
  // The notice carries no path; the files themselves are handed out through GetNextNewFile. One
  // readable entry is enough to send it.
  if (readable && App()->PingMainProgram()) App()->SendToMainProgram(IPCRecord(VM_NewFilesType));
}

LRESULT CMiniAppWin::OnMP3FileCreation(WPARAM wParam, LPARAM) {
  const char* path = reinterpret_cast<const char*>(wParam);
  if (!path || !*path) return 0;
  CommentPrintf("CMiniAppWin::OnMP3FileCreation: file '%s' created\n", path);
  // An unreadable file is still listed, as it may become readable later; GetNextNewFile passes
  // over it until then.
  if (Check(path) == Entry::NotAFile) {
    TraceDropped(path);
    return 0;
  }
  if (m_newFiles.find(path)) return 0;  // names differing in case are different files here
  m_newFiles.add(path);
  SaveNewFiles();
  m_tickCount = 0;
  return 0;
}

// Hands out the first usable entry and takes it off the list. If there is none, the record is left
// untouched, so the caller must have its path field prepared beforehand.
void CMiniAppWin::GetNextNewFile(IPCRecord* record) {
  for (int i = 0; i < m_newFiles.argc();) {
    const char* entry = m_newFiles[i];
    FindRecord found{};
    if (!entry || !FileExists(entry, &found)) {
      m_newFiles.remove(i);
      i = 0;
      continue;
    }
    const Entry kind = Check(entry);
    if (kind == Entry::NotAFile) {
      TraceDropped(entry);
      m_newFiles.remove(i);
      SaveNewFiles();
      i = 0;
      continue;
    }
    struct stat st {};
    // Unreadable or empty files are skipped but kept, since a file just created may not have its
    // content yet; a later request looks at them again.
    if (kind != Entry::Readable || stat(entry, &st) != 0 || st.st_size == 0) {
      ++i;
      continue;
    }
    const std::string path = entry;
    if (path.size() >= kPathField) {
      // The record cannot carry it whole, and a cut path names another file or none.
      LogError(&GlobalErrorLog(), "HalvioMonitor", __LINE__, "MP3Files.lst: path too long to hand out, dropped: %.200s...",
               entry);
      m_newFiles.remove(i);
      SaveNewFiles();
      i = 0;
      continue;
    }
    // The path goes in at byte 12 with its terminating zero, which the length check above has left
    // room for.
    std::memcpy(record->data() + 12, path.c_str(), path.size() + 1);
    m_newFiles.remove(i);
    // Saved at once, so a restart does not offer the same file again.
    SaveNewFiles();
    return;
  }
}
