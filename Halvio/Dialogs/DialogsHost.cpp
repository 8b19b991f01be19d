/*
 * Default host for the dialogs: it serves settings from the INI file in the program folder, counts
 * holds on the setup mutex and remembers the last export folder in memory. DialogsHost returns the
 * installed host or a static fallback, which keeps its own state; installing a host carries
 * nothing over from it. PathIsInFolder stands apart and compares paths as text, without following
 * links.
 */
#include "Halvio/Dialogs/DialogsHost.h"

#include <filesystem>
#include <system_error>

#include "Halvio/Controls/ControlsApp.h"
#include "platform/core/Sync.h"
#include "platform/os/Profile.h"

namespace fs = std::filesystem;

namespace {

IDialogsHost* g_host = nullptr;

std::string ProfilePath() { return ControlsApp()->m_programFolder + "/Halvio.INI"; }

}  // namespace

IDialogsHost::IDialogsHost() = default;
IDialogsHost::~IDialogsHost() = default;

bool IDialogsHost::AcquireSetupMutex() {
  // Holds nest: only the first takes the mutex and only the last release unlocks it, so every
  // successful acquire needs one release. A failed TryLock leaves the count at 0 and needs none.
  if (m_setupHolds > 0) {
    ++m_setupHolds;
    return true;
  }
  if (!m_setupMutex) m_setupMutex = std::make_unique<platform::NamedMutex>("HalvioSetup");
  if (!m_setupMutex->TryLock()) return false;
  m_setupHolds = 1;
  return true;
}

void IDialogsHost::ReleaseSetupMutex() {
  // A release without a hold is ignored, which keeps the count from going negative.
  if (m_setupHolds == 0) return;
  if (--m_setupHolds == 0) m_setupMutex->Unlock();
}

int IDialogsHost::GetSelectedCDDrive() { return GetProfileInt("Recording", "SelectedCDROMDrive", 0); }

void IDialogsHost::SetLastExportFolder(const std::string& folder) { m_lastExportFolder = folder; }
std::string IDialogsHost::GetLastExportFolder() { return m_lastExportFolder; }

std::int64_t IDialogsHost::FreeSpace(const std::string& folder) {
  std::error_code ec;
  // The folder may not exist yet: ask its nearest existing parent.
  fs::path p = fs::absolute(folder, ec);
  while (!p.empty() && !fs::exists(p, ec) && p.has_parent_path() && p.parent_path() != p) p = p.parent_path();
  const fs::space_info info = fs::space(p, ec);
  // space clears ec when it succeeds, so an error left over from the walk up the parents does not
  // turn a good answer into -1.
  if (ec) return -1;
  return static_cast<std::int64_t>(info.available);
}

int IDialogsHost::GetProfileInt(const std::string& section, const std::string& key, int def) {
  return static_cast<int>(GetPrivateProfileInt(section.c_str(), key.c_str(), def, ProfilePath().c_str()));
}

std::string IDialogsHost::GetProfileString(const std::string& section, const std::string& key, const std::string& def) {
  char buffer[1024];
  // The buffer limits a value to 1023 characters.
  GetPrivateProfileString(section.c_str(), key.c_str(), def.c_str(), buffer, sizeof(buffer), ProfilePath().c_str());
  return buffer;
}

void IDialogsHost::WriteProfileInt(const std::string& section, const std::string& key, int value) {
  WriteProfileString(section, key, std::to_string(value));
}

void IDialogsHost::WriteProfileString(const std::string& section, const std::string& key, const std::string& value) {
  WritePrivateProfileString(section.c_str(), key.c_str(), value.c_str(), ProfilePath().c_str());
}

void IDialogsHost::DeleteProfileSection(const std::string& section) {
  // A null key removes the whole section, not a single entry.
  WritePrivateProfileString(section.c_str(), nullptr, nullptr, ProfilePath().c_str());
}

IDialogsHost& DialogsHost() {
  static IDialogsHost fallback;
  return g_host ? *g_host : fallback;
}

void SetDialogsHost(IDialogsHost* host) { g_host = host; }

bool PathIsInFolder(const std::string& path, const std::string& folder) {
  if (path.empty() || folder.empty()) return false;
  std::error_code ec;
  const fs::path p = fs::absolute(path, ec).lexically_normal();
  const fs::path f = fs::absolute(folder, ec).lexically_normal();
  auto pi = p.begin();
  for (auto fi = f.begin(); fi != f.end(); ++fi) {
    // "/m/Export/" ends in an empty component that "/m/Export/a.mp3" lacks; without this stop the
    // last comparison would be "" against "a.mp3" and fail.
    if (fi->empty() && std::next(fi) == f.end()) break;  // a trailing separator
    if (pi == p.end() || *pi != *fi) return false;
    ++pi;
  }
  return true;
}
