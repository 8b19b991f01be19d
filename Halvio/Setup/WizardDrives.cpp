/*
 * Answers the wizard's questions about the CD drives. Counting the drives and looking for the
 * marker each list them anew through the audio engine, while selecting one goes through the CD
 * player object. Each audio interface obtained here is released before the function returns.
 */
#include "Halvio/Setup/WizardDrives.h"

#include <chrono>
#include <thread>
#include <vector>

#include "Halvio/Dialogs/RipTestDialogs.h"
#include "VidirIzo/AudioInterface.h"
#include "VidirIzo/CDPlayer.h"

namespace {

std::vector<CDROMInfo> Drives() {
  std::vector<CDROMInfo> drives;
  if (CAudioInterface* audio = GetAudioInterface()) {
    // A failed listing counts as no drives, which sends the wizard on to the radio scan.
    if (audio->EnumerateCDROMs(drives) < 0) drives.clear();
    audio->Release();
  }
  return drives;
}

}  // namespace

CEngineWizardDrives::CEngineWizardDrives(ISetupHost& host, CCDPlayer& player) : m_host(host), m_player(player) {}

bool CEngineWizardDrives::Init() { return m_player.Init(nullptr, 0) != 0; }

int CEngineWizardDrives::DriveCount() { return static_cast<int>(Drives().size()); }

void CEngineWizardDrives::SelectCDDrive(int index) {
  m_player.SelectCDDrive(index);
  // The drive reports its disc meanwhile; the window keeps answering.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_settleMs);
  // With 500 ms and sleeps of 20 ms, messages are pumped at most about 25 times.
  while (std::chrono::steady_clock::now() < end) {
    m_host.PumpMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool CEngineWizardDrives::IsDriveReady() {
  CAudioInterface* audio = GetAudioInterface();
  if (!audio) return false;
  const bool ready = audio->IsDriveReady() != 0;
  audio->Release();
  return ready;
}

bool CEngineWizardDrives::DriveHasMarker(int index) {
  const std::vector<CDROMInfo> drives = Drives();
  // The list is fresh, so an index chosen earlier may no longer exist.
  if (index < 0 || index >= static_cast<int>(drives.size())) return false;
  // Each drive is its own device: a disc without data shows no folder, never the current one.
  return InstallCdIn(drives[static_cast<size_t>(index)]);
}
