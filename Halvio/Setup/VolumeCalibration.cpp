/*
 * Finds playback levels for the radio's input by playing a sound, asking the radio whether its
 * threshold was exceeded and halving the step until the level settles. The caller runs Open, then
 * Tick repeatedly, then Close; in automatic mode m_state carries the work between ticks: the
 * master level, a second master search at gain -10 if the first came out low, then the CD level
 * with track 6 of the disc. Final stores the record, while a failed threshold request ends in
 * Fail, which restores what Open saved. A trial recording of the disc must pass AnalyzeChannels
 * before the CD level is searched.
 */
#include "Halvio/Setup/VolumeCalibration.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "Halvio/Dialogs/RipTestDialogs.h"
#include "Halvio/Persistio/TextFormat.h"
#include "Halvio/Setup/CalibrationFilters.h"
#include "VidirIzo/WavReader.h"
#include "platform/core/Folders.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFileKey = 21;
constexpr int kRelease = 32;

// Sets both channels to one level through the host setter passed in. The earlier pair is copied
// out only on success, and saved tells whether it may be restored later; the zeros left by a
// failed call would otherwise come back as silence.
void SetPair(ISetupHost& host, HRESULT (ISetupHost::*set)(int*, const int*), int level, int* previous = nullptr,
             bool* saved = nullptr) {
  int before[2] = {0, 0};
  const int pair[2] = {level, level};
  const HRESULT hr = (host.*set)(before, pair);
  if (hr >= 0 && previous) {
    previous[0] = before[0];
    previous[1] = before[1];
  }
  if (saved) *saved = hr >= 0;
}

void RestorePair(ISetupHost& host, HRESULT (ISetupHost::*set)(int*, const int*), const int* pair) {
  int before[2] = {0, 0};
  (host.*set)(before, pair);
}

// A file of this run's private folder, made afresh: never an existing file or a link.
int CreateFresh(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool WriteAll(int fd, const unsigned char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

double Db(double ratio) { return 20.0 * std::log10(ratio); }

// "%f" and "%.1f" with a point whatever the locale says.
std::string F6(double v) { return persistio::Fixed(v, 6); }
std::string F1(double v) { return persistio::Fixed(v, 1); }

}  // namespace

CVolumeCalibration::CVolumeCalibration(ISetupHost& host, ICalibrationAudio& audio, bool wizard)
    : m_host(host), m_audio(audio), m_wizard(wizard) {
  m_device = m_host.GetDefaultSoundDevice();
  int values[4] = {0, 28, 30, 30};
  m_host.GetAudioDeviceSettings(m_device, values);
  m_gain = values[0], m_masterLevel = values[1], m_waveLevel = values[2], m_cdLevel = values[3];
}

CVolumeCalibration::~CVolumeCalibration() {
  if (!m_workFolder.empty()) {
    std::error_code ec;
    fs::remove_all(m_workFolder, ec);
  }
}

void CVolumeCalibration::Open(bool automatic, int preferredDrive) {
  m_automatic = automatic;
  m_gainAtOpen = m_gain;
  m_radioPortAtOpen = m_host.GetRadioPort();
  if (!m_wizard) SetPair(m_host, &ISetupHost::SetCDOutVolume, 30, m_savedCDOut, &m_haveSavedCDOut);
  m_host.SimulateKey(kFileKey);
  m_host.SimulateKey(kFileKey + kRelease);
  m_host.SetRadioVolume(m_wizard ? 50 : 0);
  // Gain -10 maps to state 0 and other gains to state 1, as in the later calls that set this
  // state.
  m_host.SetGainStateVerified(m_gain == -10 ? 0 : 1);
  m_host.SetMasterOutputMute(1);
  m_host.SetWaveOutMute(1);
  if (m_wizard) {
    SetPair(m_host, &ISetupHost::SetMasterOutputVolume, m_masterLevel, m_savedMaster, &m_haveSavedMaster);
    SetPair(m_host, &ISetupHost::SetCDOutVolume, 30, m_savedCDOut, &m_haveSavedCDOut);
    SetPair(m_host, &ISetupHost::SetWaveOutVolume, 30, m_savedWave, &m_haveSavedWave);
  } else {
    SetPair(m_host, &ISetupHost::SetWaveOutVolume, 31, m_savedWave, &m_haveSavedWave);
    SetPair(m_host, &ISetupHost::SetMasterOutputVolume, m_masterLevel, m_savedMaster, &m_haveSavedMaster);
    // No save here: the CD pair was saved above, and a second save would keep the 30 set there in
    // place of the level found at opening.
    SetPair(m_host, &ISetupHost::SetCDOutVolume, 30);
  }
  m_host.SetMasterOutputMute(0);
  m_host.SetWaveOutMute(0);
  if (m_wizard) m_host.SetRadioMute(0);
  m_tonePhase = 0;
  m_state = VC_StartAutoCal;
  m_tickCount = 0;
  m_preferredDrive = m_currentDrive = preferredDrive;
  // Only ManualTick uses this first wait; the automatic probes set their own before reading it.
  m_timerCount = 3;
  m_cdCalibrated = 0;
}

void CVolumeCalibration::SetMaster(int level) { SetPair(m_host, &ISetupHost::SetMasterOutputVolume, level); }
void CVolumeCalibration::SetCD(int level) { SetPair(m_host, &ISetupHost::SetCDOutVolume, level); }

bool CVolumeCalibration::ClearBit() { return m_host.ClearThreshold() >= 0; }

// Keeps the text, then undoes the probing through Cancel. The paths that lead here all come before
// Final, so the run has not yet stored its record.
CalibrationStep CVolumeCalibration::Fail(const std::string& text) {
  m_failure = text;
  Cancel();
  return CalibrationStep::Failed;
}

// First half of a probe: clears the threshold flag and starts a wait of two ticks, so that ProbeB
// reads what the present level caused. A step of 0 means the search has ended; m_state is then
// left alone, because AfterProbe uses it to tell which search it was.
CVolumeCalibration::Probe CVolumeCalibration::ProbeA(int nextState) {
  if (m_step < 1) return Probe::Over;
  if (!ClearBit()) return Probe::Failed;
  m_timerCount = 2;
  m_state = nextState;
  return Probe::Running;
}

// Second half: after the wait, takes the last step back if the threshold was exceeded, halves the
// step and goes up by that much. From level 16 and step 16, the answers no, yes, no, yes, no give
// 24, 20, 22, 21 and 21, the highest level tried that did not exceed. Five times no ends at 31,
// five times yes at 0.
CVolumeCalibration::Probe CVolumeCalibration::ProbeB(int& level, void (CVolumeCalibration::*set)(int), char logPrefix,
                                                     int nextState) {
  if (m_timerCount > 0) {
    --m_timerCount;
    return Probe::Running;
  }
  if (m_step < 1) return Probe::Over;
  int exceeded = 0;
  // A threshold that cannot be read is no answer: reading it as clear would climb to 31.
  if (m_host.QueryThreshold(&exceeded) != 0) return Probe::Failed;
  if (exceeded) level -= m_step;
  m_step /= 2;
  level += m_step;
  (this->*set)(level);
  std::string line = "1: Volume set to ";
  line[0] = logPrefix;
  line += std::to_string(level);
  line += '\n';
  WriteCalibrationLog(line);
  m_state = nextState;
  return Probe::Running;
}

bool CVolumeCalibration::DriveHasMarker(int index) {
  return index >= 0 && index < m_audio.DriveCount() && HasInstallCdMarker(m_audio.DriveFolder(index));
}

// Tries the current drive first, then the others in index order. A hit changes m_currentDrive,
// which StartRecordingStage and StartPlay both use, so recording and playback come from the same
// disc.
bool CVolumeCalibration::FindDisc() {
  if (DriveHasMarker(m_currentDrive)) return true;
  const int count = m_audio.DriveCount();
  if (count <= 1) return false;
  for (int i = 0; i < count; ++i) {
    if (i == m_preferredDrive || i == m_currentDrive) continue;
    if (DriveHasMarker(i)) {
      m_currentDrive = i;
      WriteCalibrationLog("Recording CD '" + m_audio.DriveName(i) + "'\n");
      return true;
    }
  }
  return false;
}

void CVolumeCalibration::StopTrack6() {
  if (!m_playing) return;
  m_audio.StopTrack6();
  m_playing = false;
  WriteCalibrationLog("Stopping play of track 6\n");
}

void CVolumeCalibration::StartRecordingStage() {
  // Set first so that each early return below skips the CD stage and goes on to Final; the
  // recording state replaces it only once the recorder has started.
  m_state = VC_AutoCalFinal;
  IPCRecord volume = IPCRecord::Build(VM_SetCDRecordVolumeType, {{"left", 31}, {"right", 31}});
  m_host.SendRadioMessage(&volume, nullptr);
  IPCRecord input(VM_SelectRecordingInputType);
  input.SetText("input", "CD");
  m_host.SendRadioMessage(&input, nullptr);
  if (!m_audio.StartTrack6(m_currentDrive)) return;
  m_playing = true;
  WriteCalibrationLog("Playing track 6 of Velk CD\n");
  // A private folder per run: nothing planted beside it can redirect the files.
  if (!m_workFolder.empty()) {
    std::error_code ec;
    fs::remove_all(m_workFolder, ec);
    m_workFolder.clear();
  }
  // mkdtemp overwrites the X characters in place, so the pattern must be a writable string. If it
  // fails, m_workFolder stays empty and no file is created.
  std::string pattern = (fs::temp_directory_path() / "halvio-cal-XXXXXX").string();
  if (char* made = ::mkdtemp(pattern.data())) m_workFolder = made;
  // The recording's file is made here, afresh and private; the recorder then fills it.
  const int rec = m_workFolder.empty() ? -1 : CreateFresh(m_workFolder + "/rec.wv");
  if (rec >= 0) ::close(rec);
  if (rec < 0 || !m_audio.StartRecording(m_workFolder + "/rec.wv")) {
    StopTrack6();
    return;
  }
  m_recording = true;
  m_state = VC_CDDoRocording;
  WriteCalibrationLog("Recording CD track 6 to 'rec.wv'\n");
}

void CVolumeCalibration::Final() {
  m_audio.StopTone();
  m_masterLevel = m_level;
  // Without a measured CD level, the mean of the two channels found at opening is used: 25 and 28
  // give 26.
  if (!m_cdCalibrated && m_haveSavedCDOut) m_cdLevel = (m_savedCDOut[0] + m_savedCDOut[1]) / 2;
  m_device = m_host.GetDefaultSoundDevice();
  if (m_cdLevel < 4) {
    m_cdLevel = 28;
    SetCD(28);
  }
  StoreRecord();
  m_state = VC_Done;
}

CalibrationStep CVolumeCalibration::Tick() {
  if (!m_automatic) return ManualTick();
  ++m_tickCount;
  // An empty result comes only after m_state has moved on, so the loop ends: its longest chain
  // runs from the volume test through the disc search to Final.
  for (;;) {  // states that continue at once loop here within the tick
    if (const std::optional<CalibrationStep> step = AutomaticStep()) return *step;
  }
}

// Alternates the comparison tone with the radio's buzzer so that the two can be matched by ear.
// Each switch sets a wait of 3: three ticks count it down and the fourth changes over. m_tonePhase
// is 1 while the tone plays.
CalibrationStep CVolumeCalibration::ManualTick() {
  if (!m_wizard) m_host.SetRadioVolume(50);
  if (m_timerCount > 0) {
    --m_timerCount;
    return CalibrationStep::Continue;
  }
  if (m_tonePhase == 1) {
    m_tonePhase = 0;
    m_audio.StopTone();
    m_host.SetBuzzer(1);
  } else {
    m_tonePhase = 1;
    m_host.SetBuzzer(0);
    m_audio.PlayComparisonTone();
  }
  m_timerCount = 3;
  return CalibrationStep::Continue;
}

std::optional<CalibrationStep> CVolumeCalibration::AutomaticStep() {
  switch (m_state) {
    case VC_StartAutoCal:
      return StartAutomatic();
    case VC_MasterSuccessive1LoopA:
    case VC_MasterSuccessive2LoopA:
    case VC_CDSuccessive1LoopA:
      // Relies on each LoopB value directly following its LoopA in the enumeration; ProbeLoopB
      // goes back with m_state - 1.
      return AfterProbe(ProbeA(m_state + 1));
    case VC_MasterSuccessive1LoopB:
    case VC_MasterSuccessive2LoopB:
    case VC_CDSuccessive1LoopB:
      return AfterProbe(ProbeLoopB());
    case VC_MasterTestVolume:
      return TestVolume();
    case VC_CDFindDisc:
      return FindDiscStep();
    case VC_CDStartRecording:
      if (m_wizard) {
        // The state stays as it is when the disc is missing, so each later tick looks again until
        // the disc is found or DiscAnswer(false) ends the stage.
        if (!DriveHasMarker(m_currentDrive)) return CalibrationStep::AskForDisc;
        WriteCalibrationLog("Recording CD '" + m_audio.DriveName(m_currentDrive) + "'\n");
      }
      StartRecordingStage();
      return CalibrationStep::Continue;
    case VC_CDDoRocording:
      return RecordingStep();
    case VC_CDMeasureRecording:
      return MeasureRecording();
    case VC_CDStartPlay:
      return StartPlay();
    case VC_CDWaitPlay:
      if (m_timerCount >= 1) {
        --m_timerCount;
        return CalibrationStep::Continue;
      }
      m_state = VC_CDSuccessive1LoopA;
      return CalibrationStep::Continue;
    case VC_AutoCalFinal:
      Final();
      return CalibrationStep::Continue;
    case VC_Done:
    default:
      return CalibrationStep::Done;
  }
}

CalibrationStep CVolumeCalibration::NoAnswer() {
  return Fail("The radio did not answer during the volume calibration. Nothing was stored.");
}

// Sets the start levels with the outputs muted, so the tone is not heard at the old ones, and
// begins the search at 16, the middle of 0-31.
CalibrationStep CVolumeCalibration::StartAutomatic() {
  m_host.SetRadioVolume(0);
  WriteCalibrationLog("************************\nStarting Calibration\n");
  m_host.SetMasterOutputMute(1);
  m_host.SetWaveOutMute(1);
  m_host.SimulateKey(kFileKey);
  m_host.SimulateKey(kFileKey + kRelease);
  m_audio.PlayTestTone();
  m_host.SetRadioMute(0);
  m_step = 16, m_level = 16;
  SetMaster(16);
  m_gain = 0;
  m_host.SetGainStateVerified(1);
  SetPair(m_host, &ISetupHost::SetWaveOutVolume, 30);
  m_host.SetMasterOutputMute(0);
  m_host.SetWaveOutMute(0);
  // The value itself is not used; this first clear and query show at once whether the radio
  // answers.
  int unused = 0;
  if (!ClearBit() || m_host.QueryThreshold(&unused) != 0) return NoAnswer();
  m_state = VC_MasterSuccessive1LoopA;
  return CalibrationStep::Continue;
}

CVolumeCalibration::Probe CVolumeCalibration::ProbeLoopB() {
  const bool cd = m_state == VC_CDSuccessive1LoopB;
  const char prefix = m_state == VC_MasterSuccessive1LoopB ? '1' : m_state == VC_MasterSuccessive2LoopB ? '2' : '3';
  return cd ? ProbeB(m_cdLevel, &CVolumeCalibration::SetCD, prefix, m_state - 1)
            : ProbeB(m_level, &CVolumeCalibration::SetMaster, prefix, m_state - 1);
}

CalibrationStep CVolumeCalibration::AfterProbe(Probe p) {
  if (p == Probe::Failed) return NoAnswer();
  if (p == Probe::Running) return CalibrationStep::Continue;
  // A successive approximation is over.
  if (m_state == VC_MasterSuccessive1LoopA || m_state == VC_MasterSuccessive1LoopB) {
    m_state = VC_MasterTestVolume;
    return CalibrationStep::Continue;
  }
  if (m_state == VC_MasterSuccessive2LoopA || m_state == VC_MasterSuccessive2LoopB) {
    m_state = VC_CDFindDisc;
    return CalibrationStep::Continue;
  }
  // Only the CD search is left at this point. Its level is now measured, so Final keeps it and
  // Close does not put the old one back.
  m_cdCalibrated = 1;
  StopTrack6();
  m_state = VC_AutoCalFinal;
  return CalibrationStep::Continue;
}

// A result below 16 means the very first probe at 16 exceeded the threshold, so the search is
// repeated from 16 with the gain at -10. A result of 16 or more keeps gain 0 and goes on within
// the same tick.
std::optional<CalibrationStep> CVolumeCalibration::TestVolume() {
  if (m_level < 16) {
    m_gain = -10;
    m_host.SetGainStateVerified(0);
    m_step = 16, m_level = 16;
    SetMaster(16);
    m_state = VC_MasterSuccessive2LoopA;
    return CalibrationStep::Continue;
  }
  m_state = VC_CDFindDisc;
  return std::nullopt;
}

std::optional<CalibrationStep> CVolumeCalibration::FindDiscStep() {
  m_audio.StopTone();
  const bool usbDevice = m_host.GetDefaultSoundDevice().find("USB") != std::string::npos;
  if ((m_host.GetRadioPort() == 0 && usbDevice) || m_audio.DriveCount() == 0) {
    m_state = VC_AutoCalFinal;
    return std::nullopt;
  }
  // The wizard can ask for the disc, so it moves to the state that does; otherwise a missing disc
  // just ends the CD stage.
  if (m_wizard) {
    m_state = VC_CDStartRecording;
    return std::nullopt;
  }
  if (!FindDisc()) {
    m_state = VC_AutoCalFinal;
    return std::nullopt;
  }
  StartRecordingStage();
  return CalibrationStep::Continue;
}

CalibrationStep CVolumeCalibration::RecordingStep() {
  if (m_audio.PumpRecording()) return CalibrationStep::Continue;
  m_audio.StopRecording();
  m_recording = false;
  StopTrack6();
  m_state = VC_CDMeasureRecording;
  return CalibrationStep::Continue;
}

// The files serve only this verdict, so the folder goes at once, and clearing its name leaves
// nothing for the destructor. An unusable recording skips the CD search.
CalibrationStep CVolumeCalibration::MeasureRecording() {
  const RecordingAnalysis a = AnalyzeRecording(m_workFolder);
  std::error_code ec;
  fs::remove_all(m_workFolder, ec);
  m_workFolder.clear();
  m_state = a.usable ? VC_CDStartPlay : VC_AutoCalFinal;
  return CalibrationStep::Continue;
}

CalibrationStep CVolumeCalibration::StartPlay() {
  if (!m_audio.StartTrack6(m_currentDrive)) {
    m_state = VC_AutoCalFinal;
    return CalibrationStep::Continue;
  }
  m_playing = true;
  WriteCalibrationLog("Playing track 6 of Velk CD\n");
  m_step = 16, m_cdLevel = 16;
  SetCD(16);
  m_timerCount = 3;
  m_state = VC_CDWaitPlay;
  return CalibrationStep::Continue;
}

// A yes changes nothing here, as the next tick checks the drive itself. A no that arrives after
// the stage has moved on is ignored.
void CVolumeCalibration::DiscAnswer(bool ok) {
  if (!ok && m_state == VC_CDStartRecording) m_state = VC_AutoCalFinal;
}

void CVolumeCalibration::SetMasterLevel(int level) {
  m_masterLevel = std::clamp(level, 0, 31);
  SetMaster(m_masterLevel);
}

void CVolumeCalibration::StoreRecord() {
  const int values[4] = {m_gain, m_masterLevel, m_waveLevel, m_cdLevel};
  m_host.SetAudioDeviceSettings(m_host.GetDefaultSoundDevice(), values);
}

void CVolumeCalibration::StoreLevels(int master, int wave) {
  m_masterLevel = master;
  m_waveLevel = wave;
  StoreRecord();
}

bool CVolumeCalibration::ToggleQuieter() {
  const int wanted = m_gain == -10 ? 0 : -10;
  // m_gain follows only on S_OK, so a refused request leaves it matching the state last set.
  if (m_host.SetGainStateVerified(wanted == -10 ? 0 : 1) != S_OK) return false;
  m_gain = wanted;
  return true;
}

void CVolumeCalibration::Cancel() {
  // Cancel undoes the probing: the levels and the gain the window found at its opening.
  if (m_haveSavedMaster) RestorePair(m_host, &ISetupHost::SetMasterOutputVolume, m_savedMaster);
  if (m_haveSavedWave) RestorePair(m_host, &ISetupHost::SetWaveOutVolume, m_savedWave);
  m_host.SetGainStateVerified(m_gainAtOpen == -10 ? 0 : 1);
  m_gain = m_gainAtOpen;
}

// Can be called midway through a run: tone, buzzer, recorder and track are all stopped. The CD
// level is put back only if no CD search finished; a calibrated one stays in the mixer.
void CVolumeCalibration::Close() {
  if (!m_cdCalibrated && m_haveSavedCDOut) RestorePair(m_host, &ISetupHost::SetCDOutVolume, m_savedCDOut);
  m_audio.StopTone();
  m_host.SetBuzzer(0);
  if (m_recording) {
    m_audio.StopRecording();
    m_recording = false;
  }
  StopTrack6();
}

// The reader keeps the bare host pointer, so the host must outlive it. A null host gives a null
// reader.
FilterProfileReader HostFilterProfile(ISetupHost* host) {
  if (!host) return nullptr;
  return [host](const std::string& s, const std::string& k, const std::string& d) { return host->GetProfileString(s, k, d); };
}

RecordingAnalysis CVolumeCalibration::AnalyzeChannels(const std::string& leftPath, const std::string& rightPath,
                                                      ISetupHost* profile) {
  CCalibrationFilters filters(HostFilterProfile(profile));
  RecordingAnalysis a;
  const std::string paths[2] = {leftPath, rightPath};
  const char* names[2] = {"Left", "Right"};
  for (int c = 0; c < 2; ++c) {
    // One filter object serves both channels, so its results are copied out before the next
    // AnalyzeFile call.
    filters.AnalyzeFile(paths[c]);
    a.et[c] = filters.m_total.GetRms();
    a.ebp[c] = filters.m_bandPassEnergy.GetRms();
    a.ebs[c] = filters.m_bandStopEnergy.GetRms();
    WriteCalibrationLog(std::string(names[c]) + ": ET = " + F6(a.et[c]) + ", EBP = " + F6(a.ebp[c]) + ", EBS = " + F6(a.ebs[c]) + "\n");
  }
  a.leftAmplitude = Db(a.et[0] / 32767.0);
  a.rightAmplitude = Db(a.et[1] / 32767.0);
  a.leftBand = Db(a.ebp[0] / a.ebs[0]);
  a.rightBand = Db(a.ebp[1] / a.ebs[1]);
  a.leftAmp = Db(a.ebp[0] / a.et[0]);
  a.rightAmp = Db(a.ebp[1] / a.et[1]);
  a.balance = Db(a.leftBand / a.rightBand);
  WriteCalibrationLog("leftAmplitude = " + F1(a.leftAmplitude) + "dB, rightAmplitude = " + F1(a.rightAmplitude) +
                      "dB, balance = " + F1(a.balance) + "dB\n");
  WriteCalibrationLog("leftBand = " + F1(a.leftBand) + "dB, leftAmp = " + F1(a.leftAmp) + "dB, rightBand = " +
                      F1(a.rightBand) + "dB, rightAmp = " + F1(a.rightAmp) + "dB\n");
  // NaN (silence: 0/0) fails every comparison and so every bound.
  auto within = [](double v, double lo, double hi) { return v >= lo && v <= hi; };
  // The lower amplitude bound, -25 dB, is about 1843 out of 32767; 18 dB means that EBP is at
  // least about 7.9 times EBS.
  a.usable = within(a.leftAmplitude, -25, 0) && within(a.rightAmplitude, -25, 0) && within(a.balance, -2, 2) &&
             a.leftBand >= 18 && a.rightBand >= 18;
  return a;
}

RecordingAnalysis CVolumeCalibration::AnalyzeRecording(const std::string& folder) {
  const std::string left = folder + "/left.wv", right = folder + "/right.wv";
  const int lf = folder.empty() ? -1 : CreateFresh(left);
  // Tried only after the left file succeeded, so a failure leaves at most that one to remove.
  const int rf = lf < 0 ? -1 : CreateFresh(right);
  if (lf >= 0 && rf < 0) {
    ::close(lf);
    ::unlink(left.c_str());
  }
  bool ok = lf >= 0 && rf >= 0;
  if (ok) {
    CWavReader reader;
    if (reader.Open((folder + "/rec.wv").c_str()) >= 0) {
      unsigned char block[4096];
      unsigned char l[2048], r[2048];
      long got;
      while (ok && (got = reader.Read(block, sizeof block)) > 0) {
        size_t n = 0;
        // A stereo frame is four bytes, left sample then right; a full block of 4096 gives 2048 to
        // each side, exactly filling l and r.
        for (long i = 0; i + 3 < got; i += 4, n += 2) {
          l[n] = block[i], l[n + 1] = block[i + 1];
          r[n] = block[i + 2], r[n + 1] = block[i + 3];
        }
        ok = WriteAll(lf, l, n) && WriteAll(rf, r, n);
      }
      reader.Close();
    }
    ::close(lf);
    ::close(rf);
  }
  if (!ok) {
    // The channels could not be written afresh: the stage fails, nothing old is analysed.
    RecordingAnalysis failed;
    return failed;
  }
  return AnalyzeChannels(left, right, &m_host);
}

std::string CVolumeCalibration::LogPath() { return (fs::path(platform::StateDir()) / "HLVCAL.LOG").string(); }

// Adds a newline of its own and writes each newline as CR LF, so a message that already ends in
// one is followed by an empty line. Opening the file in append mode for each message keeps earlier
// runs in the log.
void CVolumeCalibration::WriteCalibrationLog(const std::string& message) {
  std::string text;
  for (char c : message + "\n") {
    if (c == '\n') text += '\r';
    text += c;
  }
  const int fd = ::open(LogPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;  // the line is lost; the calibration goes on
  WriteAll(fd, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  ::close(fd);
}
