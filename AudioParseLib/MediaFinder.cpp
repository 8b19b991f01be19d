/*
 * Walks folder trees on a worker thread and collects the music files it can parse. Start hands
 * over the folders, ThreadMain takes them one at a time, SearchFolder recurses and AddFile parses
 * each candidate and stores its record. The owner hears of progress through posted messages and
 * then fetches records by index; m_lock guards the records, their names and the current folder.
 * The folder list, extensions and visited set have no lock, because they are replaced only after
 * the previous worker has been waited for.
 */
#include "AudioParseLib/MediaFinder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "StrUtil.h"
#include "platform/core/Window.h"

namespace {

// A stop request does not signal m_cleared, so this is about the longest a held worker takes to
// notice one.
constexpr auto kHoldPoll = std::chrono::milliseconds(50);

std::string Join(const std::string& dir, const char* name) {
  if (!dir.empty() && dir.back() == '/')
    return dir + name;
  return dir + "/" + name;
}

bool LessNoCase(const std::string& a, const std::string& b) { return StrCmpNoCase(a.c_str(), b.c_str()) < 0; }

// Falls back to the path as given when it cannot be resolved, for example a trash folder that does
// not exist. realpath allocates its result with malloc, hence the free.
std::string Canonical(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr)
    return path;
  std::string out(real);
  std::free(real);
  return out;
}

// Inode numbers are unique only within one device, so the key needs both.
std::string DirKey(const struct stat& st) {
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

}  // namespace

FinderHold& FinderHold::operator=(int value) {
  {
    // Changing the value under the mutex keeps a worker that has just tested it, but not yet begun
    // to wait, from missing the wake-up.
    std::lock_guard<std::mutex> guard(m_mutex);
    m_value = value;
  }
  if (value == 0)
    m_cleared.notify_all();
  return *this;
}

FinderHold::operator int() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_value;
}

// The callback runs with m_mutex held and so must not read or set this same hold. When nothing is
// held the result is still !stopped(), so the call doubles as a stop check.
bool FinderHold::WaitWhileSet(const std::function<bool()>& stopped) {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (m_value != 0) {
    if (stopped())
      return false;
    m_cleared.wait_for(lock, kHoldPoll);
  }
  return !stopped();
}

MediaFinder::~MediaFinder() { m_thread.stop(); }

int MediaFinder::Init(HWND window, UINT message) {
  // Post reads the window and message without a lock, so the worker has to be gone before they
  // change.
  m_thread.stop();
  m_window = window;
  m_message = message;
  return 1;
}

int MediaFinder::Start(const strargv& folders, const strargv& extensions) {
  m_thread.waitForEnd();
  m_folders = folders;
  m_extensions = extensions;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // An empty XDG_DATA_HOME counts as unset, and the default below HOME is used instead.
  if (dataHome != nullptr && *dataHome != '\0')
    m_homeTrash = Canonical(std::string(dataHome) + "/Trash");
  else if (home != nullptr)
    m_homeTrash = Canonical(std::string(home) + "/.local/share/Trash");
  m_visited.clear();
  // Set before the thread starts: a very short search could otherwise clear the flag first and
  // leave it stuck at true.
  m_searching = true;
  m_thread.start([this] { ThreadMain(); }, "MediaFinder::threadMain");
  return 1;
}

int MediaFinder::Stop() {
  // IsRunning can stay true for a while after this, until the worker reaches its next stop check
  // and ThreadMain ends.
  m_thread.requestStop();
  return 1;
}

bool MediaFinder::IsRunning() const { return m_searching; }

void MediaFinder::Close() {
  m_thread.stop();
  m_window = nullptr;
  m_message = 0;
}

HRESULT MediaFinder::GetFoundFileName(int index, std::string& out) {
  std::lock_guard<std::mutex> guard(m_lock);
  // The range check and the copy share one lock, since the worker may append and move the vector's
  // storage at any moment.
  if (index < 0 || index >= static_cast<int>(m_found.size()))
    return E_FAIL;
  out = m_found[static_cast<std::size_t>(index)].fileName;
  return S_OK;
}

HRESULT MediaFinder::GetFoundLength(int index, double& seconds) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (index < 0 || index >= static_cast<int>(m_found.size()))
    return E_FAIL;
  seconds = m_found[static_cast<std::size_t>(index)].duration;
  return S_OK;
}

int MediaFinder::GetFoundCount() {
  std::lock_guard<std::mutex> guard(m_lock);
  return static_cast<int>(m_found.size());
}

HRESULT MediaFinder::GetFound(int index, MediaInfo& out) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (index < 0 || index >= static_cast<int>(m_found.size()))
    return E_FAIL;
  out = m_found[static_cast<std::size_t>(index)];
  return S_OK;
}

bool MediaFinder::IsSystemFolder(const std::string& path) {
  const std::string real = Canonical(path);
  for (const char* root : {"/proc", "/sys", "/dev", "/run"}) {
    const std::size_t n = std::strlen(root);
    // The match must end at a path component: "/dev/shm" lies below "/dev", while "/developer"
    // does not.
    if (real.compare(0, n, root) == 0 && (real.size() == n || real[n] == '/'))
      return true;
  }
  return false;
}

void MediaFinder::ClearFound() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_found.clear();
}

std::string MediaFinder::CurrentFolder() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_currentFolder;
}

void MediaFinder::Post(WPARAM what) {
  if (m_window != nullptr)
    PostMessage(m_window, m_message, what, 0);
}

bool MediaFinder::WaitWhileHeld() {
  return hold.WaitWhileSet([this] { return m_thread.stopRequested(); });
}

void MediaFinder::ThreadMain() {
  m_thread.setPriority(THREAD_PRIORITY_BELOW_NORMAL);
  while (!m_thread.stopRequested() && m_folders.argc() > 0) {
    // Copied before the removal, which frees the list's own string.
    std::string folder = m_folders[0] != nullptr ? m_folders[0] : "";
    m_folders.remove(0);
    SearchFolder(folder, 0);
  }
  m_searching = false;
  Post(kFinderFinished);
}

// The user's trash and the trash folders at the top of a mounted file system.
bool MediaFinder::IsTrash(const std::string& path, const std::string& parent) const {
  if (!m_homeTrash.empty() && Canonical(path) == m_homeTrash)
    return true;
  std::string name = path.substr(path.rfind('/') + 1);
  // Needs at least one digit after the dash: ".Trash-1000" matches, ".Trash-" and ".Trash-old" do
  // not.
  bool trashName = name == ".Trash" ||
                   (name.rfind(".Trash-", 0) == 0 && name.size() > 7 &&
                    std::all_of(name.begin() + 7, name.end(), [](char c) { return c >= '0' && c <= '9'; }));
  if (!trashName)
    return false;
  struct stat here {}, above {};
  std::string up = parent + "/..";
  if (::stat(parent.c_str(), &here) != 0 || ::stat(up.c_str(), &above) != 0)
    return false;
  // The parent is the top of a file system when its ".." lies on another device, or when ".." is
  // the folder itself, as at "/". A folder named ".Trash-1000" deeper in a tree is therefore
  // searched like any other.
  return here.st_dev != above.st_dev || here.st_ino == above.st_ino;
}

void MediaFinder::SearchFolder(const std::string& folder, int depth) {
  struct stat self {};
  if (::stat(folder.c_str(), &self) != 0 || !S_ISDIR(self.st_mode))
    return;
  // A folder reached twice (a link loop, or a link to a folder already searched) is skipped.
  if (!m_visited.insert(DirKey(self)).second)
    return;
  // The system's own file systems hold no music, and reading some of them has side effects.
  if (IsSystemFolder(folder))
    return;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr)
    return;
  std::vector<std::string> subfolders, files;
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
      continue;
    std::string path = Join(folder, e->d_name);
    bool isDir = e->d_type == DT_DIR;
    // Some file systems report no entry type, and a link has to be followed to learn what it
    // points at. A broken link fails the stat and is listed as a file, which parse then rejects.
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st {};
      isDir = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    (isDir ? subfolders : files).push_back(std::move(path));
  }
  ::closedir(dir);
  // readdir promises no order; sorting makes files turn up in name order.
  std::sort(subfolders.begin(), subfolders.end(), LessNoCase);
  std::sort(files.begin(), files.end(), LessNoCase);
  if (m_thread.stopRequested())
    return;

  auto handleFiles = [&] {
    for (const std::string& file : files) {
      if (m_thread.stopRequested())
        return;
      std::size_t slash = file.rfind('/');
      std::size_t dot = file.rfind('.');
      // A dot before the last slash belongs to a folder name: "/music.d/readme" has no extension.
      if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        continue;
      std::string ext = file.substr(dot + 1);
      for (int i = 0; i < m_extensions.argc(); ++i) {
        const char* wanted = m_extensions[i];
        if (StrCmpNoCase(ext.c_str(), wanted != nullptr ? wanted : "") == 0) {
          AddFile(file);
          // One match is enough, so an extension listed twice does not parse the file twice.
          break;
        }
      }
    }
  };
  auto handleFolders = [&] {
    for (const std::string& sub : subfolders) {
      if (m_thread.stopRequested())
        return;
      // Only subfolders are tested, so a trash folder given to Start directly is still searched.
      if (IsTrash(sub, folder))
        continue;
      Post(kFinderEnteringFolder);
      if (!WaitWhileHeld())
        return;
      {
        std::lock_guard<std::mutex> guard(m_lock);
        m_currentFolder = sub;
      }
      SearchFolder(sub, depth + 1);
    }
  };
  // A start folder yields its own files first, deeper folders yield theirs last. With /m/a.mp3,
  // /m/x/b.mp3 and /m/x/y/c.mp3 the order is a, c, b.
  if (depth == 0) {
    handleFiles();
    handleFolders();
  } else {
    handleFolders();
    handleFiles();
  }
}

void MediaFinder::AddFile(const std::string& path) {
  // Paths compare exactly: names that differ only in case are two files here.
  const std::string& key = path;
  {
    // Tested before parsing to save the work. Names outlive ClearFound and a new Start, so a path
    // found once is not added again. No second test is needed at the insert, because only the
    // worker adds names.
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_foundNames.count(key) != 0)
      return;
  }
  MediaInfo info;
  // Parsing reads the file and can be slow, so it runs without m_lock and the owner's getters are
  // not held up.
  if (info.parse(path.c_str()) != 1)
    return;
  if (!WaitWhileHeld())
    return;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_found.push_back(info);
    m_foundNames.insert(key);
  }
  // Posted after the record is stored, so an owner reacting to the message finds it in the count.
  Post(kFinderRecordAdded);
}
