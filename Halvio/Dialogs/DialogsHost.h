// What the program's own dialogs need of the application object beyond the profile, the setup
// mutex, the CD drive chosen and the Music folder: the last export folder and the free space of
// a drive. The main program's application object derives from it and installs
// itself; until then (and in tests) a default host serves from the profile file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Halvio/Dialogs/ProfileHost.h"

namespace platform {
class NamedMutex;
}

class IDialogsHost : public IProfileHost {
 public:
  IDialogsHost();
  virtual ~IDialogsHost();

  // Until a host is installed: the mutex of this process, the profile file in the program
  // folder.
  bool AcquireSetupMutex() override;
  void ReleaseSetupMutex() override;
  int GetSelectedCDDrive() override;
  int GetProfileInt(const std::string& section, const std::string& key, int def) override;
  std::string GetProfileString(const std::string& section, const std::string& key, const std::string& def) override;
  void WriteProfileInt(const std::string& section, const std::string& key, int value) override;
  void WriteProfileString(const std::string& section, const std::string& key, const std::string& value) override;
  void DeleteProfileSection(const std::string& section) override;

  // The folder exports go to last; the intake of new music files passes over files below it.
  virtual void SetLastExportFolder(const std::string& folder);
  virtual std::string GetLastExportFolder();

  // Bytes the user may still write on the file system of the folder; -1 when unknown.
  virtual std::int64_t FreeSpace(const std::string& folder);

 private:
  std::unique_ptr<platform::NamedMutex> m_setupMutex;
  int m_setupHolds = 0;
  std::string m_lastExportFolder;
};

// The host in use; never null.
IDialogsHost& DialogsHost();
// Installs a host (null: the default one). The caller keeps it alive while installed.
void SetDialogsHost(IDialogsHost* host);

// True when `path` is `folder` or lies below it, compared by whole path components after
// both are made absolute and lexically normal ("/m/Export" does not hold "/m/Export2").
bool PathIsInFolder(const std::string& path, const std::string& folder);
