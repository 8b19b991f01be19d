// The main program's CD player on top of the audio facade: the disc's table of contents, the
// order in which its audio tracks play, the current track, position and scan rate, drive
// selection and the disc's lookup string. Positions and lengths are CD frames (1/75 s).
#pragma once

#include "Argv.h"
#include "VidirIzo/AudioInterface.h"

#include <string>
#include <vector>

// What the player needs of the application that owns it.
class ICDPlayerHost {
 public:
  virtual ~ICDPlayerHost() = default;
  // 0 or 1: whether rips of the drive (-1: the drive stored as selected) use error correction.
  virtual int GetUseSpliceAlgorithm(int driveIndex) = 0;
  // Remembers the drive as the selected one.
  virtual void SetSelectedCDDrive(int driveIndex) = 0;
  // Called by Init: the player that receives the engine's events from now on.
  virtual void SetAudioEventReceiver(class CCDPlayer*) {}
};

class CCDPlayer {
 public:
  static constexpr int kMaxPlayOrder = 99;

  explicit CCDPlayer(ICDPlayerHost* host = nullptr) : m_host(host) {}
  virtual ~CCDPlayer();
  CCDPlayer(const CCDPlayer&) = delete;
  CCDPlayer& operator=(const CCDPlayer&) = delete;

  void SetHost(ICDPlayerHost* host) { m_host = host; }

  // 1 when the engine is there and sends its events to (window, message); 0 otherwise.
  int Init(HWND window, UINT message);
  // Lets the engine go (the owner's window is closing); Init binds it again.
  void Close();
  int SetAnalogPlayback(int flag);
  HRESULT ReadTrackTable();
  HRESULT ClearTrackTable();
  int GetTrackCount();
  int IsAudioTrack(int index);
  int BuildPlayOrder();
  int GetPlayOrderEntry(int position);
  int GetTrackSeconds(int position);
  int GetTotalSeconds();
  std::string GetCDDBTocString();
  int PlayTrack(int position, int queue, double start, int scanRate);
  int PlayFileOfType(const char* file, int queue, int mediaType, double start, int scanRate);
  int PlaySeek(double seconds);
  int PlayStop();
  int PlayPause();
  int PlayResume();
  int Resume();
  int Scan(int rateFrames);
  int StartScan(int rateFrames);
  int LoadEjectCD();
  void GetCDDriveNames(strargv& names);
  int SelectCDDrive(int index);
  void EmptyHook() {}

  // State, for the owner's display and for tests.
  int CurrentPosition() const { return m_position; }
  double SavedStart() const { return m_savedStart; }
  int ScanRate() const { return m_scanRate; }
  int PlayOrderCount() const { return m_playOrderCount; }
  CAudioInterface* Audio() const { return m_audio; }

 private:
  int EndScan();

  ICDPlayerHost* m_host;
  CAudioInterface* m_audio = nullptr;
  unsigned char m_playOrder[kMaxPlayOrder] = {};
  int m_playOrderCount = 0;
  int m_scanRate = 0;
  int m_position = 0;
  double m_savedStart = 0.0;
  int m_analog = 0;
  std::vector<CDTrackInfo> m_tracks;
};

// Fills roots with each drive's root (its device node; an empty item for a drive that cannot
// be found), in the engine's drive order.
void CollectCDDriveLetters(strargv& roots);
