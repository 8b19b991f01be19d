// The volume calibration procedure behind the calibration dialog and the wizard's page: a
// controller stepped by the window's 220 ms timer. The automatic method finds the highest
// master level that stays below the radio's input threshold (successive approximation), may
// repeat it with 10 dB less gain, then records track 6 of the install CD through the sound
// card and, when the recording is the calibration tone, finds the CD output level the same
// way. The manual method alternates the radio's buzzer and a computer tone.
#pragma once

#include <optional>
#include <string>

#include "Halvio/Setup/CalibrationFilters.h"
#include "Halvio/Setup/SetupHost.h"

// The band filters' coefficients from the host's profile; null: the built-in ones.
FilterProfileReader HostFilterProfile(ISetupHost* host);

// The sounds and the CD side of the calibration.
class ICalibrationAudio {
 public:
  virtual ~ICalibrationAudio() = default;
  virtual void PlayTestTone() = 0;        // the 440 Hz tone, looped
  virtual void PlayComparisonTone() = 0;  // the left-only 500 Hz tone, looped
  virtual void StopTone() = 0;
  virtual int DriveCount() = 0;
  // Where the disc in drive `index` shows its files ("" without a data disc) and the name a
  // user knows the drive by.
  virtual std::string DriveFolder(int index) = 0;
  virtual std::string DriveName(int index) = 0;
  // Track 6 through the drive's analogue output.
  virtual bool StartTrack6(int drive) = 0;
  virtual void StopTrack6() = 0;
  // Two seconds of 44100 Hz 16-bit stereo from the sound card's CD input into `wavPath`.
  virtual bool StartRecording(const std::string& wavPath) = 0;
  // True while the recording runs; called once a tick.
  virtual bool PumpRecording() = 0;
  virtual void StopRecording() = 0;
};

enum CalibrationState {
  VC_StartAutoCal = 0,
  VC_MasterSuccessive1LoopA,
  VC_MasterSuccessive1LoopB,
  VC_MasterTestVolume,
  VC_CDFindDisc,
  VC_MasterSuccessive2LoopA,
  VC_MasterSuccessive2LoopB,
  VC_CDStartPlay,
  VC_CDWaitPlay,
  VC_CDSuccessive1LoopA,
  VC_CDSuccessive1LoopB,
  VC_AutoCalFinal,
  VC_Done,
  VC_CDStartRecording,
  VC_CDDoRocording,
  VC_CDMeasureRecording,
};

// What a tick asks of the window.
enum class CalibrationStep {
  Continue,    // nothing to do
  Done,        // end with IDOK
  Failed,      // the radio did not answer: show FailureText(), end as cancelled
  AskForDisc,  // wizard: ask for the install CD in DiscDriveName(); answer with DiscAnswer()
};

// The outcome of the recording's analysis.
struct RecordingAnalysis {
  double et[2] = {0, 0}, ebp[2] = {0, 0}, ebs[2] = {0, 0};
  double leftAmplitude = 0, rightAmplitude = 0, balance = 0;
  double leftBand = 0, rightBand = 0, leftAmp = 0, rightAmp = 0;
  bool usable = false;
};

class CVolumeCalibration {
 public:
  // `wizard`: the wizard page's variant (no radio volume each manual tick, the disc only in
  // the current drive with a question). `radioVolume`: restored by the dialog on close.
  CVolumeCalibration(ISetupHost& host, ICalibrationAudio& audio, bool wizard);
  ~CVolumeCalibration();

  // The radio, mixer and state set-up of the window's opening. `automatic` follows the
  // firmware flag; `preferredDrive` is the selected CD drive.
  void Open(bool automatic, int preferredDrive);
  // One timer tick.
  CalibrationStep Tick();
  // The user's answer to AskForDisc: OK looks again on the next tick, Cancel skips the CD stage.
  void DiscAnswer(bool ok);
  // Manual method: the slider moved / Next or OK pressed (stores the record).
  void SetMasterLevel(int level);
  void StoreRecord();
  // The wizard's Next in the manual method: the levels the monitor reports, stored.
  void StoreLevels(int master, int wave);
  // The quieter check box: toggles the gain state; false when the radio refused.
  bool ToggleQuieter();
  // Cancel: puts back the levels and the gain state of the opening.
  void Cancel();
  // The window closes: the CD output level (unless calibrated), the sounds, the graphs.
  void Close();

  static RecordingAnalysis AnalyzeChannels(const std::string& leftPath, const std::string& rightPath,
                                           ISetupHost* profile);
  // Splits the stereo recording and analyses both channels; the files live in `folder`.
  RecordingAnalysis AnalyzeRecording(const std::string& folder);

  int State() const { return m_state; }
  int TickCount() const { return m_tickCount; }
  int ProgressMax() const { return m_radioPortAtOpen != 0 ? 128 : 90; }
  int Gain() const { return m_gain; }
  int MasterLevel() const { return m_masterLevel; }
  int CDLevel() const { return m_cdLevel; }
  int TonePhase() const { return m_tonePhase; }
  const std::string& FailureText() const { return m_failure; }
  std::string DiscDriveName() { return m_audio.DriveName(m_currentDrive); }
  bool Automatic() const { return m_automatic; }

  // "HLVCAL.LOG" in the state folder, one line per call (CR LF).
  static std::string LogPath();
  static void WriteCalibrationLog(const std::string& message);

 private:
  void SetMaster(int level);
  void SetCD(int level);
  bool ClearBit();
  // One probe of the successive approximation on `level`; returns true when the run is over.
  enum class Probe { Running, Over, Failed };
  Probe ProbeA(int nextState);
  Probe ProbeB(int& level, void (CVolumeCalibration::*set)(int), char logPrefix, int nextState);
  CalibrationStep Fail(const std::string& text);
  bool DriveHasMarker(int index);
  bool FindDisc();
  void StartRecordingStage();
  void StopTrack6();
  void Final();
  // The steps of Tick. An automatic step with no answer has moved to a state that goes on
  // within the same tick.
  CalibrationStep ManualTick();
  std::optional<CalibrationStep> AutomaticStep();
  CalibrationStep NoAnswer();
  CalibrationStep StartAutomatic();
  Probe ProbeLoopB();
  CalibrationStep AfterProbe(Probe p);
  std::optional<CalibrationStep> TestVolume();
  std::optional<CalibrationStep> FindDiscStep();
  CalibrationStep RecordingStep();
  CalibrationStep MeasureRecording();
  CalibrationStep StartPlay();

  ISetupHost& m_host;
  ICalibrationAudio& m_audio;
  bool m_wizard;
  bool m_automatic = false;
  int m_state = VC_StartAutoCal;
  int m_tonePhase = 0;
  int m_gain = 0;
  int m_masterLevel = 28, m_waveLevel = 30, m_cdLevel = 30;
  int m_timerCount = 3;
  int m_step = 0, m_level = 0;
  int m_tickCount = 0;
  int m_preferredDrive = 0, m_currentDrive = 0;
  int m_cdCalibrated = 0;
  int m_radioPortAtOpen = 0;
  bool m_playing = false, m_recording = false;
  // What the opening found, put back on Cancel or close; each only when it was read.
  int m_savedCDOut[2] = {0, 0};
  bool m_haveSavedCDOut = false;
  int m_savedMaster[2] = {0, 0}, m_savedWave[2] = {0, 0};
  bool m_haveSavedMaster = false, m_haveSavedWave = false;
  int m_gainAtOpen = 0;
  std::string m_device;
  std::string m_workFolder;  // private folder of this run's recording
  std::string m_failure;
};
