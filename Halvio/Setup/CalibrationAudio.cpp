/*
 * Supplies the volume calibration with its sounds and recordings by building audio graphs from
 * source and target strings. The drive list is read once in the constructor, and later calls take
 * indexes into it. Disc playback and recording each own one graph pointer: a new start first
 * releases the old graph, and the destructor releases both. The caller drives a recording by
 * calling PumpRecording until it returns false.
 */
#include "Halvio/Setup/CalibrationAudio.h"

#include "Halvio/Dialogs/RipTestDialogs.h"
#include "StrUtil.h"
#include "VidirIzo/AudioGraphPCA.h"
#include "VidirIzo/AudioInterface.h"
#include "VidirIzo/AudioStrings.h"
#include "VidirIzo/CDAudioGraphACD.h"

CEngineCalibrationAudio::CEngineCalibrationAudio() {
  if (CAudioInterface* audio = GetAudioInterface()) {
    // A failed listing counts as no drives, so DriveCount is 0 and each index is refused.
    if (audio->EnumerateCDROMs(m_drives) < 0) m_drives.clear();
    audio->Release();
  }
}

CEngineCalibrationAudio::~CEngineCalibrationAudio() {
  StopRecording();
  StopTrack6();
}

void CEngineCalibrationAudio::PlayTestTone() { m_tone.Play(CalibrationTone()); }
void CEngineCalibrationAudio::PlayComparisonTone() { m_tone.Play(ComparisonTone()); }
void CEngineCalibrationAudio::StopTone() { m_tone.Stop(); }

std::string CEngineCalibrationAudio::DriveFolder(int index) {
  if (index < 0 || index >= DriveCount()) return {};
  return CDDriveFolder(m_drives[static_cast<size_t>(index)]);
}

std::string CEngineCalibrationAudio::DriveName(int index) {
  if (index < 0 || index >= DriveCount()) return {};
  return m_drives[static_cast<size_t>(index)].driveRoot;
}

bool CEngineCalibrationAudio::StartTrack6(int drive) {
  StopTrack6();
  if (drive < 0 || drive >= DriveCount()) return false;
  std::string source;
  // Track 6 is passed as 5 because the track index counts from zero.
  MakeACDTrackSource(source, m_drives[static_cast<size_t>(drive)].deviceId, 5);
  CAudioGraphACD* graph = CAudioGraphACD::Create(source.c_str());
  if (!graph) return false;
  m_play = graph;
  // This graph is pumped once, here; unlike the recording it has no pump method.
  m_play->PumpIn(nullptr, 0, 0);
  return true;
}

void CEngineCalibrationAudio::StopTrack6() {
  if (m_play) m_play->Release();
  m_play = nullptr;
}

int CEngineCalibrationAudio::ChooseRecordDevice(const std::vector<std::string>& names) {
  // For {"USB Mic", "Line In"} the result is 1.
  for (size_t i = 0; i < names.size(); ++i)
    if (!stristr(names[i].c_str(), "USB")) return static_cast<int>(i);
  return -1;
}

bool CEngineCalibrationAudio::StartRecording(const std::string& wavPath) {
  StopRecording();
  std::vector<std::string> inputs;
  EnumerateRecordDevices(inputs);
  std::string source;
  MakeRecordSource(source, ChooseRecordDevice(inputs), 44100, 16, 2, 2.0);
  IAudioProducer* recorder = CreateAudioProducer(source);
  if (!recorder) return false;
  WAVEFORMATEX format{};
  // The file takes its format from the recorder, so the two ends of the graph agree.
  recorder->GetFormat(&format);
  std::string target;
  MakeWAVFileTarget(target, wavPath.c_str());
  IAudioConsumer* file = CreateAudioConsumer(target, format);
  if (!file) {
    recorder->Release();
    return false;
  }
  m_record = CAudioGraphPCA::Create(recorder, file);
  // Both local references are given up whether or not the graph was made.
  recorder->Release();
  file->Release();
  return m_record != nullptr;
}

bool CEngineCalibrationAudio::PumpRecording() {
  // An ended recording also returns false, but its graph stays until StopRecording.
  if (!m_record || !m_record->IsActive()) return false;
  m_record->PumpIn(nullptr, 0, 0);
  m_record->PumpOut(nullptr, 0);
  return true;
}

void CEngineCalibrationAudio::StopRecording() {
  if (m_record) m_record->Release();
  m_record = nullptr;
}
