// What every setup window and dialog asks of the application for its settings: the profile
// Halvio.INI, the "HalvioSetup" mutex that keeps two setup windows from running at once, the
// CD drive the user selected with its per-drive settings, and the Music folder.
#pragma once

#include <string>

class IProfileHost {
 public:
  virtual ~IProfileHost() = default;

  // The profile file Halvio.INI of the program.
  virtual int GetProfileInt(const std::string& section, const std::string& key, int def) = 0;
  virtual std::string GetProfileString(const std::string& section, const std::string& key, const std::string& def) = 0;
  virtual void WriteProfileInt(const std::string& section, const std::string& key, int value) = 0;
  virtual void WriteProfileString(const std::string& section, const std::string& key, const std::string& value) = 0;
  virtual void DeleteProfileSection(const std::string& section) = 0;

  // Takes a hold of the "HalvioSetup" mutex; false when another program holds it. Holds nest:
  // the mutex goes with the last release.
  virtual bool AcquireSetupMutex() = 0;
  virtual void ReleaseSetupMutex() = 0;

  // The CD drive index the user selected (Recording/SelectedCDROMDrive).
  virtual int GetSelectedCDDrive() = 0;

  // Per-drive settings Recording/PlayUsingAnalog%d and Recording/UseSpliceAlgorithm%d; drive
  // -1 is the selected drive.
  int GetPlayUsingAnalog(int drive) { return GetProfileInt("Recording", DriveKey("PlayUsingAnalog", drive), 0); }
  void SetPlayUsingAnalog(int drive, int flag) { WriteProfileInt("Recording", DriveKey("PlayUsingAnalog", drive), flag); }
  int GetUseSpliceAlgorithm(int drive) { return GetProfileInt("Recording", DriveKey("UseSpliceAlgorithm", drive), 0); }
  void SetUseSpliceAlgorithm(int drive, int flag) {
    WriteProfileInt("Recording", DriveKey("UseSpliceAlgorithm", drive), flag);
  }

  // The Music folder: Locations/Music, default "Music" in the program folder, as a full path.
  std::string MusicFolder();

 private:
  std::string DriveKey(const char* name, int drive) {
    return name + std::to_string(drive < 0 ? GetSelectedCDDrive() : drive);
  }
};
