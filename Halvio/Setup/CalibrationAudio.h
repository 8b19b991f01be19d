// The calibration's sounds and CD side on the audio engine: the tones on the default output,
// track 6 of the install CD through the drive's analogue output, and two seconds recorded
// from the sound card into a WAV file.
#pragma once

#include <vector>

#include "Halvio/Setup/SetupSounds.h"
#include "Halvio/Setup/VolumeCalibration.h"
#include "VidirIzo/AspiBus.h"

class IAudioGraph;

class CEngineCalibrationAudio : public ICalibrationAudio {
 public:
  CEngineCalibrationAudio();
  ~CEngineCalibrationAudio() override;
  void PlayTestTone() override;
  void PlayComparisonTone() override;
  void StopTone() override;
  int DriveCount() override { return static_cast<int>(m_drives.size()); }
  std::string DriveFolder(int index) override;
  std::string DriveName(int index) override;
  bool StartTrack6(int drive) override;
  void StopTrack6() override;
  bool StartRecording(const std::string& wavPath) override;
  bool PumpRecording() override;
  void StopRecording() override;

  // The first sound input whose name lacks "USB" (case ignored), -1 when there is none.
  static int ChooseRecordDevice(const std::vector<std::string>& names);

 private:
  std::vector<CDROMInfo> m_drives;
  CLoopedSound m_tone;
  IAudioGraph* m_play = nullptr;
  IAudioGraph* m_record = nullptr;
};
