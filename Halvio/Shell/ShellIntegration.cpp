// The file class, the file-type associations and the audio-CD verb, with the values that
// give the previous owners back; mirrored to the desktop's application entries.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "DeleteLib.h"
#include "Diag.h"
#include "FilePath.h"
#include "AudioParseLib/MediaInfo.h"
#include "Halvio/Controls/LinkText.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "RegUtil.h"
#include "StrUtil.h"
#include "platform/shell/Desktop.h"

namespace {

constexpr const char* kClass = "Halvio file";
// The largest playlist file a hand-over reads: far beyond any list of music files.
constexpr std::size_t kMaxHandedListBytes = 16u << 20;

// The whole of a regular file of at most maxBytes, opened without waiting: a FIFO, a device
// or a file that grows past the bound while it is read is refused, never waited on or read
// without end.
bool ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string* out) {
  out->clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) <= maxBytes;
  char buffer[64 * 1024];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    out->append(buffer, static_cast<std::size_t>(n));
    ok = out->size() <= maxBytes;
  }
  ::close(fd);
  if (!ok) out->clear();
  return ok;
}
constexpr const char* kCdMime = "x-content/audio-cdda";
constexpr const char* kCdEntry = "halvio-audiocd.desktop";

std::string Read(const char* key, const char* value) {
  std::string out;
  RegReadString(HKEY_CLASSES_ROOT, key, value, out);
  return out;
}
bool Has(const char* key, const char* value) { return RegGetValueType(HKEY_CLASSES_ROOT, key, value) != 0; }
void Write(const char* key, const char* value, const std::string& text) {
  // Every write rewrites the whole store, at every start: a value that is there already is
  // left alone.
  if (Has(key, value) && Read(key, value) == text) return;
  RegCreateKeyPath(HKEY_CLASSES_ROOT, key);
  RegWriteString(HKEY_CLASSES_ROOT, key, value, text.c_str());
}
void Delete(const char* key, const char* value) { RegDeleteValue(HKEY_CLASSES_ROOT, key, value); }

// Moves a key's current value into `saveAs` and writes ours, unless the current value is
// already ours: our own value is never saved as the one to give back.
void Claim(const char* key, const char* saveAs, const std::string& ours) {
  const std::string current = Read(key, nullptr);
  if (current != ours) Write(key, saveAs, current);
  Write(key, nullptr, ours);
}
// The same for this run only: what the key held before the run is given back at its end, ours
// included (the user's choice of the program as the player outlives the run); a value a
// killed run left saved stays the one to give back.
void ClaimForRun(const char* key, const char* saveAs, const std::string& ours) {
  const std::string current = Read(key, nullptr);
  if (current != ours || !Has(key, saveAs)) Write(key, saveAs, current);
  Write(key, nullptr, ours);
}
// Gives back what `saved` holds; without a saved value only our own claim is removed.
void GiveBack(const char* key, const char* saved, const std::string& ours) {
  if (Has(key, saved)) {
    Write(key, nullptr, Read(key, saved));
    Delete(key, saved);
  } else if (Read(key, nullptr) == ours) {
    Delete(key, nullptr);
  }
}

}  // namespace

std::string CControlTestApp::ProgramPath() const {
  return PathString::join(m_moduleFolder.c_str(), "Halvio");
}

std::string CControlTestApp::PlayCommand() const { return "\"" + ProgramPath() + "\" /Play %1"; }

std::string CControlTestApp::OpenCommand() const { return "\"" + ProgramPath() + "\" \"%1\""; }

void CControlTestApp::CreateDesktopShortcut() {
  const std::string desktop = platform::UserDesktopDir();
  std::error_code ec;
  if (!std::filesystem::is_directory(desktop, ec)) {
    CommentPrintf("Startup: no desktop folder '%s' for the shortcut\n", desktop.c_str());
    return;
  }
  CShortcutInfo link;
  link.m_target = ProgramPath();
  link.m_workingDir = m_programFolder;
  link.m_description = "Launch Halvio";
  link.m_iconLocation = ProgramPath();
  link.m_iconIndex = 0;
  if (FAILED(CShellShortcut().CreateShortcut(PathString::join(desktop.c_str(), "Halvio.desktop"), link)))
    CommentPrintf("Startup: could not create the desktop shortcut in '%s'\n", desktop.c_str());
}

void CControlTestApp::MirrorAudioCdDefault() {
  // The desktop opens audio CDs through an entry of their own: the music-file class has an
  // entry only while it owns file types, and a default naming a missing entry opens nothing.
  FileAssociation fa;
  fa.create(kClass);
  const std::string musicEntry = fa.desktopId();
  const bool claimed = StrCmpNoCase(Read("AudioCD\\Shell\\Play\\Command", nullptr).c_str(), PlayCommand().c_str()) == 0;
  const std::string current = platform::GetDefaultApplication(kCdMime);
  const bool ownedNow = current == kCdEntry || current == musicEntry;
  if (claimed) {
    platform::DesktopEntry entry;
    entry.name = "Halvio";
    entry.command = platform::SplitCommandLine(PlayCommand());
    entry.icon = ProgramPath();
    entry.mimeTypes = {kCdMime};
    if (!platform::WriteDesktopEntry(kCdEntry, entry)) {
      CommentPrintf("Could not write the audio CD entry.\n");
      return;
    }
    if (!ownedNow) Write("AudioCD\\Shell", "PriorDesktop", current);
    if (current != kCdEntry) platform::SetDefaultApplication(kCdMime, kCdEntry);
    return;
  }
  if (ownedNow) {
    platform::SetDefaultApplication(kCdMime, Read("AudioCD\\Shell", "PriorDesktop"));
    Delete("AudioCD\\Shell", "PriorDesktop");
  }
  platform::RemoveDesktopEntry(kCdEntry);
}

void CControlTestApp::RegisterMusicFileClass() {
  FileAssociation fa;
  if (FAILED(fa.create(kClass))) {
    CommentPrintf("Could not create 'Halvio file' key.\n");
    return;
  }
  if (FAILED(fa.setDefaultIcon(ProgramPath().c_str(), 1))) CommentPrintf("Could not set 'Halvio file\\DefaultIcon' value.\n");
  if (FAILED(fa.setDescription("Halvio Music File"))) CommentPrintf("Could not set 'Halvio file' value.\n");
  Write("Halvio file\\shell", nullptr, "Play");
  Write("Halvio file\\shell\\open", nullptr, "");
  if (FAILED(fa.setShellCommand("open", OpenCommand().c_str()))) CommentPrintf("Could not set 'Halvio file\\open\\command' value.\n");
  if (FAILED(fa.setVerbText("Play", "&Play in Halvio"))) CommentPrintf("Could not set 'Halvio file\\Play' value.\n");
  if (FAILED(fa.setShellCommand("Play", OpenCommand().c_str()))) CommentPrintf("Could not set 'Halvio file\\Play\\command' value.\n");
}

void CControlTestApp::SetDefaultMusicPlayer() {
  FileAssociation fa;
  fa.create(kClass);
  const std::pair<const char*, const char*> types[] = {{".wav", "audio/x-wav"}, {".mp3", "audio/mpeg"}, {".m3u", "audio/x-mpegurl"}};
  for (auto [ext, mime] : types) {
    const std::string current = Read(ext, nullptr);
    if (current != kClass) Write(ext, "PrevVelkPlayer", current);
    Write(ext, "Content Type", mime);
    fa.claimExtension(ext);
  }
  fa.setDefaultIcon(ProgramPath().c_str(), 1);
  fa.setShellCommand("open", OpenCommand().c_str());
  fa.setShellCommand("Play", OpenCommand().c_str());
}

void CControlTestApp::RestoreMusicFileTypes() {
  FileAssociation fa;
  fa.create(kClass);
  for (const char* ext : {".wav", ".mp3", ".m3u"}) {
    // Only our own claim is given back: a type another player holds now stays its.
    if (Read(ext, nullptr) == kClass) {
      const std::string prev = Read(ext, "PrevVelkPlayer");
      fa.restoreExtension(ext);
      Write(ext, nullptr, prev);
    }
    Delete(ext, "PrevVelkPlayer");
  }
}

void CControlTestApp::SetAudioCDPlayVerb() {
  const std::string play = PlayCommand();
  Write("AudioCD\\Shell\\VelkHalvio", nullptr, "Play with &Halvio");
  ClaimForRun("AudioCD\\Shell", "TempVelkCommand", "play");
  ClaimForRun("AudioCD\\Shell\\Play\\Command", "TempVelkPlayer", play);
  Write("AudioCD\\Shell\\VelkHalvio\\Command", nullptr, play);
  MirrorAudioCdDefault();
}

void CControlTestApp::RestoreAudioAutoPlay() {
  GiveBack("AudioCD\\Shell\\Play\\Command", "TempVelkPlayer", PlayCommand());
  GiveBack("AudioCD\\Shell", "TempVelkCommand", "play");
  MirrorAudioCdDefault();
}

void CControlTestApp::SetDefaultCDPlayer() {
  const std::string play = PlayCommand();
  Write("AudioCD\\Shell\\VelkHalvio", nullptr, "Play with &Halvio");
  Claim("AudioCD\\Shell", "PriorVelkCommand", "play");
  const std::string cda = Read(".cda", nullptr);
  if (cda != kClass) Write(".cda", "PrevVelkPlayer", cda);
  Write(".cda", "Content Type", "audio/mpeg");
  Write(".cda", nullptr, kClass);
  Claim("AudioCD\\Shell\\Play\\Command", "PriorVelkPlayer", play);
  Write("AudioCD\\Shell\\VelkHalvio\\Command", nullptr, play);
  // The end of this run gives back the program itself.
  Write("AudioCD\\Shell\\Play\\Command", "TempVelkPlayer", play);
  MirrorAudioCdDefault();
}

void CControlTestApp::RestoreDefaultCDPlayer() {
  GiveBack("AudioCD\\Shell\\Play\\Command", "PriorVelkPlayer", PlayCommand());
  GiveBack("AudioCD\\Shell", "PriorVelkCommand", "play");
  GiveBack(".cda", "PrevVelkPlayer", kClass);
  RegDeleteTree(HKEY_CLASSES_ROOT, "AudioCD\\Shell\\VelkHalvio");
  MirrorAudioCdDefault();
}

int CControlTestApp::IsPlayableMediaFile(const std::string& path) {
  if (path.empty()) return 0;
  const std::string full = shell::MakeAbsolute(path, m_programFolder);
  const auto slash = full.find_last_of('/');
  const auto dot = full.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return 0;
  const std::string ext = full.substr(dot + 1);
  if (StrCmpNoCase(ext.c_str(), "wav") == 0 || StrCmpNoCase(ext.c_str(), "mp3") == 0 ||
      StrCmpNoCase(ext.c_str(), "wma") == 0)
    return 1;
  if (StrCmpNoCase(ext.c_str(), "m3u") != 0) return 0;
  // Only a regular file of a playlist's size is read: a pipe or a device named like a list
  // would hold the window for as long as it gives (or withholds) bytes.
  std::string text;
  if (!ReadRegularFile(full, kMaxHandedListBytes, &text)) return 0;
  strargv lines;
  lines.splitWholeLines(text);
  const std::string folder = full.substr(0, slash == std::string::npos ? 0 : slash);
  // A list is playable when one of its entries is a music file the parser recognises, not
  // merely a line that ends like one.
  for (int i = 0; i < lines.argc(); ++i) {
    const char* line = lines.argv(i);
    if (!line || !*line) continue;
    const std::string entry = shell::MakeAbsolute(line, folder);
    MediaInfo info;
    if (info.parseType(entry.c_str())) return 1;
  }
  return 0;
}
