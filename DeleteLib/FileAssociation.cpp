/*
 * Registers a ProgID under HKEY_CLASSES_ROOT as the handler of file extensions and mirrors that
 * registration in a desktop entry and in the desktop's MIME defaults. create sets m_progId, from
 * which the later calls build their keys, so it has to come first. Claiming an extension stores
 * the former owner beside the claim, and restoring reads it back. Changes to an owner, the
 * description, the icon or a shell command are followed by syncDesktopEntry, which rebuilds the
 * desktop entry from the registry rather than from anything kept in memory.
 */
#include <cctype>
#include <cstdio>

#include "DeleteLib.h"
#include "RegUtil.h"
#include "platform/shell/Desktop.h"

namespace {

constexpr const char* kPriorPlayer = "Prior Player";
// The user's desktop default for the extension's MIME type before we claimed it.
constexpr const char* kPriorDesktop = "Prior Desktop Default";

// The formats hold one or two %s. With one, b goes unused, since printf ignores surplus arguments;
// a null b becomes "" because %s must not be given null.
std::string Key(const char* format, const std::string& a, const char* b = "") {
  char buf[1024];
  std::snprintf(buf, sizeof buf, format, a.c_str(), b ? b : "");
  return buf;
}

// True only when both enumerations succeed and find nothing, so a failed read keeps
// restoreExtension from deleting the key.
bool KeyIsEmpty(HKEY root, const char* key) {
  strargv names;
  if (FAILED(RegEnumValueNames(root, key, names)) || names.argc()) return false;
  return SUCCEEDED(RegEnumSubkeys(root, key, names)) && names.argc() == 0;
}

}  // namespace

// A null ProgID becomes the empty string, for which syncDesktopEntry does nothing.
HRESULT FileAssociation::create(const char* progId) {
  m_progId = progId ? progId : "";
  RegCreateKeyPath(HKEY_CLASSES_ROOT, m_progId.c_str());
  return S_OK;
}

void FileAssociation::reset() { m_progId.clear(); }

// ProgID "Halvio.MP3" gives "halvio-halvio_mp3.desktop". Claiming, restoring and syncing find the
// same entry only because the id depends on nothing but m_progId.
std::string FileAssociation::desktopId() const {
  std::string id = "halvio-";
  for (char c : m_progId) {
    // isalnum and tolower are undefined for negative values, which a plain char above 127 can be.
    auto u = static_cast<unsigned char>(c);
    id += std::isalnum(u) || c == '-' || c == '_' ? static_cast<char>(std::tolower(u)) : '_';
  }
  return id + ".desktop";
}

HRESULT FileAssociation::claimExtension(const char* extension) {
  if (!extension || !*extension) return E_FAIL;
  std::string owner;
  RegReadString(HKEY_CLASSES_ROOT, extension, nullptr, owner);
  // Claiming twice must not lose the first owner: the second time owner equals m_progId, so the
  // saved value stays as it was.
  if (!owner.empty() && owner != m_progId) RegWriteString(HKEY_CLASSES_ROOT, extension, kPriorPlayer, owner.c_str());
  HRESULT hr = RegWriteString(HKEY_CLASSES_ROOT, extension, nullptr, m_progId.c_str());
  if (FAILED(hr)) return hr;

  std::string mime = platform::MimeTypeForExtension(extension);
  if (!mime.empty()) {
    std::string current = platform::GetDefaultApplication(mime);
    // Our own id is not recorded as the prior default, or a restore would hand the type back to
    // us.
    if (current != desktopId()) {
      if (!current.empty()) RegWriteString(HKEY_CLASSES_ROOT, extension, kPriorDesktop, current.c_str());
      platform::SetDefaultApplication(mime, desktopId());
    }
  }
  syncDesktopEntry();
  return hr;
}

HRESULT FileAssociation::restoreExtension(const char* extension) {
  if (!extension || !*extension) return E_FAIL;
  std::string mime = platform::MimeTypeForExtension(extension);
  // The MIME default is put back only while it is still ours; another choice made since then
  // stays.
  if (!mime.empty() && platform::GetDefaultApplication(mime) == desktopId()) {
    std::string prior;
    RegReadString(HKEY_CLASSES_ROOT, extension, kPriorDesktop, prior);
    platform::SetDefaultApplication(mime, prior);
  }
  // This has to go before the KeyIsEmpty test below, which would count the value and keep the key.
  RegDeleteValue(HKEY_CLASSES_ROOT, extension, kPriorDesktop);

  std::string prior;
  HRESULT hr = RegReadString(HKEY_CLASSES_ROOT, extension, kPriorPlayer, prior);
  if (SUCCEEDED(hr)) {
    hr = RegWriteString(HKEY_CLASSES_ROOT, extension, nullptr, prior.c_str());
    // The saved owner is dropped only once it is written back, so a failed write leaves it for
    // another try.
    if (SUCCEEDED(hr)) hr = RegDeleteValue(HKEY_CLASSES_ROOT, extension, kPriorPlayer);
  } else {
    // Nobody owned the extension before us: drop our claim, and the key when it held only that.
    std::string owner;
    // Stays the result when the extension has no readable owner or belongs to another ProgID,
    // whose claim is left alone.
    hr = E_FAIL;
    if (SUCCEEDED(RegReadString(HKEY_CLASSES_ROOT, extension, nullptr, owner)) && owner == m_progId) {
      hr = RegDeleteValue(HKEY_CLASSES_ROOT, extension, nullptr);
      if (SUCCEEDED(hr) && KeyIsEmpty(HKEY_CLASSES_ROOT, extension)) RegDeleteTree(HKEY_CLASSES_ROOT, extension);
    }
  }
  syncDesktopEntry();
  return hr;
}

HRESULT FileAssociation::getPriorPlayer(const char* extension, std::string& out) {
  return RegReadString(HKEY_CLASSES_ROOT, extension, kPriorPlayer, out);
}

HRESULT FileAssociation::getDescription(std::string& out) {
  return RegReadString(HKEY_CLASSES_ROOT, m_progId.c_str(), nullptr, out);
}

HRESULT FileAssociation::setDescription(const char* text) {
  HRESULT hr = RegWriteString(HKEY_CLASSES_ROOT, m_progId.c_str(), nullptr, text);
  syncDesktopEntry();
  return hr;
}

HRESULT FileAssociation::getDefaultIcon(std::string& file, int* index) {
  // Both outputs are set before anything can fail; syncDesktopEntry ignores the result and relies
  // on an empty icon name then.
  file.clear();
  if (index) *index = 0;
  std::string value;
  RegReadString(HKEY_CLASSES_ROOT, Key("%s\\DefaultIcon", m_progId).c_str(), nullptr, value);
  strargv fields;
  fields.split(value.c_str(), '"', ',', FALSE);
  // A value such as "/opt/h/app.png",2 splits into the file and index 2; one without an index is
  // refused.
  if (fields.argc() < 2) return E_FAIL;
  file = fields.argv(0);
  if (index) *index = std::atoi(fields.argv(1));
  return S_OK;
}

HRESULT FileAssociation::setDefaultIcon(const char* file, int index) {
  if (!file || !*file) return E_FAIL;
  strargv fields;
  fields.add(file);
  fields.add(std::to_string(index));
  HRESULT hr = RegWriteString(HKEY_CLASSES_ROOT, Key("%s\\DefaultIcon", m_progId).c_str(), nullptr,
                              fields.join(0, '"', ',').c_str());
  syncDesktopEntry();
  return hr;
}

HRESULT FileAssociation::getShellCommand(const char* verb, std::string& out) {
  return RegReadString(HKEY_CLASSES_ROOT, Key("%s\\shell\\%s\\command", m_progId, verb).c_str(), nullptr, out);
}

HRESULT FileAssociation::setShellCommand(const char* verb, const char* command) {
  HRESULT hr = RegWriteString(HKEY_CLASSES_ROOT, Key("%s\\shell\\%s\\command", m_progId, verb).c_str(), nullptr,
                              command);
  syncDesktopEntry();
  return hr;
}

HRESULT FileAssociation::getVerbText(const char* verb, std::string& out) {
  return RegReadString(HKEY_CLASSES_ROOT, Key("%s\\shell\\%s", m_progId, verb).c_str(), nullptr, out);
}

// No sync is needed here, as the desktop entry carries types, command, name and icon but no verb
// text.
HRESULT FileAssociation::setVerbText(const char* verb, const char* text) {
  return RegWriteString(HKEY_CLASSES_ROOT, Key("%s\\shell\\%s", m_progId, verb).c_str(), nullptr, text);
}

// The desktop entry of the ProgID opens the types of the extensions it owns with its "open"
// command; without either it is removed.
void FileAssociation::syncDesktopEntry() {
  // An empty ProgID would also match extensions whose default value is empty.
  if (m_progId.empty()) return;
  platform::DesktopEntry entry;
  strargv keys;
  // The owned extensions are found by scanning the top-level keys that start with a dot, so ones
  // claimed through another object with the same ProgID are included.
  RegEnumSubkeys(HKEY_CLASSES_ROOT, "", keys);
  for (int i = 0; i < keys.argc(); ++i) {
    if (keys.argv(i)[0] != '.') continue;
    std::string owner;
    if (FAILED(RegReadString(HKEY_CLASSES_ROOT, keys.argv(i), nullptr, owner)) || owner != m_progId) continue;
    std::string mime = platform::MimeTypeForExtension(keys.argv(i));
    if (!mime.empty()) entry.mimeTypes.push_back(mime);
  }
  std::string command;
  getShellCommand("open", command);
  entry.command = platform::SplitCommandLine(command);
  if (entry.mimeTypes.empty() || entry.command.empty()) {
    platform::RemoveDesktopEntry(desktopId());
    return;
  }
  if (FAILED(getDescription(entry.name)) || entry.name.empty()) entry.name = m_progId;
  int index = 0;
  getDefaultIcon(entry.icon, &index);
  platform::WriteDesktopEntry(desktopId(), entry);
}
