// The wizard's view of the CD drives through the CD player object and the audio engine:
// selecting a drive, its readiness and whether the install CD is in it, asked each time.
#pragma once

#include "Halvio/Setup/SetupHost.h"
#include "Halvio/Setup/WizardDriver.h"

class CCDPlayer;

class CEngineWizardDrives : public IWizardDrives {
 public:
  CEngineWizardDrives(ISetupHost& host, CCDPlayer& player);
  bool Init() override;
  int DriveCount() override;
  void SelectCDDrive(int index) override;
  bool IsDriveReady() override;
  bool DriveHasMarker(int index) override;

  // The pause after a drive change, in which the drive reports its disc (500 ms).
  int m_settleMs = 500;

 private:
  ISetupHost& m_host;
  CCDPlayer& m_player;
};
