// What the program's own dialogs need of the application object: the setup mutex, the CD
// drive chosen and its per-drive settings, the Music folder, the last export folder and the
// free space of a drive. The main program's application object derives from it and installs
// itself; until then (and in tests) a default host serves from the profile file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class NamedMutex;
}
struct CDROMInfo;

class IDialogsHost {
 public:
  IDialogsHost();
  virtual ~IDialogsHost();

  // Takes a hold of the "HalvioSetup" mutex for a setup dialog; false when another program
  // holds it. Holds nest: the mutex goes with the last release.
  virtual bool AcquireSetupMutex();
  virtual void ReleaseSetupMutex();

  // The CD drive index the user selected (Recording/SelectedCDROMDrive).
  virtual int GetSelectedCDDrive();
  // Per-drive settings Recording/PlayUsingAnalog%d and Recording/UseSpliceAlgorithm%d; drive
  // -1 is the selected drive.
  virtual int GetPlayUsingAnalog(int drive);
  virtual void SetPlayUsingAnalog(int drive, int flag);
  virtual int GetUseSpliceAlgorithm(int drive);
  virtual void SetUseSpliceAlgorithm(int drive, int flag);

  // Where the files of the disc in the drive can be seen; empty when nowhere (audio discs).
  virtual std::string CDDriveFolder(const CDROMInfo& drive);

  // The folder exports go to last; the intake of new music files passes over files below it.
  virtual void SetLastExportFolder(const std::string& folder);
  virtual std::string GetLastExportFolder();

  // The Music folder: Locations/Music, default "Music" in the program folder, as a full path.
  virtual std::string MusicFolder();
  // Bytes the user may still write on the file system of the folder; -1 when unknown.
  virtual std::int64_t FreeSpace(const std::string& folder);

  // The profile file Halvio.INI of the program.
  virtual int GetProfileInt(const std::string& section, const std::string& key, int def);
  virtual std::string GetProfileString(const std::string& section, const std::string& key, const std::string& def);
  virtual void WriteProfileInt(const std::string& section, const std::string& key, int value);
  virtual void WriteProfileString(const std::string& section, const std::string& key, const std::string& value);
  virtual void DeleteProfileSection(const std::string& section);

 private:
  std::string DriveKey(const char* name, int drive);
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
