// The radio and sound card side of the setup tests: the radio's threshold detector behind
// a cable that does not exist here, stood in by one rule (the tone trips the threshold when
// the master level is above K), the mixer's level pairs, the gain state and the profile.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Halvio/Setup/SetupHost.h"
#include "Halvio/Stations/StationData.h"
#include "Halvio/Setup/VolumeCalibration.h"

class SetupBench : public ISetupHost {
 public:
  int thresholdAbove = 31;  // K: the threshold trips when the level set last is above it
  int lastLevel = 0;        // the master or CD level the tone plays at
  bool failClear = false, failQuery = false, failCDOut = false, failSends = false;
  int master[2] = {20, 20}, wave[2] = {25, 25}, cd[2] = {20, 22};
  int gainState = 1, radioVolume = 50, radioMute = 0, buzzer = 0, masterMute = 0, waveMute = 0;
  int port = 3, firmware = 1, connected = 1, mutexHolds = 0, selectedDrive = 0;
  bool mutexTaken = false;
  std::vector<int> keys;
  std::vector<std::uint32_t> posted, sent;
  std::vector<IPCRecord> postedRecords;
  int signal = 0;  // the strength the radio reports
  std::map<std::string, std::string> profile;
  // When set, the sections named in `hostSections` (every section when it names none) are kept
  // by this host instead of `profile`: one on the program's Halvio.INI shares them with what
  // reads that file (the library, the station lists).
  IProfileHost* profileHost = nullptr;
  std::vector<std::string> hostSections;
  std::map<std::string, std::vector<int>> records;
  std::string device = "Virtual Sound Card";

  HRESULT SendRadioMessage(IPCRecord* record, int* reply) override;
  void PostRadioMessage(const IPCRecord& record) override {
    posted.push_back(record.type());
    postedRecords.push_back(record);
  }
  void ProcessRadioMessages() override {}
  HRESULT SetRadioMute(int v) override { return Radio(radioMute, v); }
  HRESULT SetRadioVolume(int v) override { return Radio(radioVolume, v); }
  HRESULT SetBuzzer(int v) override { return Radio(buzzer, v); }
  HRESULT SimulateKey(int key) override {
    keys.push_back(key);
    return failSends ? E_FAIL : S_OK;
  }
  int SetMasterOutputMute(int v) override { return Radio(masterMute, v); }
  int SetWaveOutMute(int v) override { return Radio(waveMute, v); }
  HRESULT SetMasterOutputVolume(int previous[2], const int level[2]) override {
    lastLevel = level[0];
    return Pair(master, previous, level);
  }
  HRESULT SetWaveOutVolume(int previous[2], const int level[2]) override { return Pair(wave, previous, level); }
  HRESULT SetCDOutVolume(int previous[2], const int level[2]) override {
    if (failCDOut) return E_FAIL;
    lastLevel = level[0];
    return Pair(cd, previous, level);
  }
  HRESULT SetGainStateVerified(int state) override { return Radio(gainState, state); }
  HRESULT ClearThreshold() override;
  int QueryThreshold(int* exceeded) override;
  int IsConnected() override { return connected; }
  int GetRadioPort() override { return port; }
  void SetRadioPort(int p) override { port = p; }
  int GetNewFirmware() override { return firmware; }
  void SetNewFirmware(int f) override { firmware = f; }
  void SetCountryCode(int) override {}
  void ReadRadioConfiguration() override { ++configurationReads; }
  int configurationReads = 0;
  std::string GetDefaultSoundDevice() override { return device; }
  void GetAudioDeviceSettings(const std::string& name, int values[4]) override;
  void SetAudioDeviceSettings(const std::string& name, const int values[4]) override {
    records[name] = {values[0], values[1], values[2], values[3]};
  }
  bool AcquireSetupMutex() override;
  void ReleaseSetupMutex() override { --mutexHolds; }
  int GetSelectedCDDrive() override { return selectedDrive; }
  void CollectCDDriveLetters() override { ++driveListFills; }
  int driveListFills = 0;
  void PumpMessages() override {}
  int GetProfileInt(const std::string& s, const std::string& k, int def) override;
  std::string GetProfileString(const std::string& s, const std::string& k, const std::string& def) override;
  void WriteProfileInt(const std::string& s, const std::string& k, int v) override { WriteProfileString(s, k, std::to_string(v)); }
  void WriteProfileString(const std::string& s, const std::string& k, const std::string& v) override;
  void DeleteProfileSection(const std::string& s) override;
  // The program folder the test gives the program, else the working folder.
  std::string ProgramFolder() override {
    const char* folder = std::getenv("HALVIO_PROGRAM_DIR");
    return folder && *folder ? folder : ".";
  }

 private:
  HRESULT Radio(int& field, int v) {
    if (failSends) return E_FAIL;
    field = v;
    return S_OK;
  }
  HRESULT Pair(int* pair, int previous[2], const int level[2]);
  IProfileHost* HostOf(const std::string& section) const;
  int m_bit = 0;
};

// A station host on a program folder that keeps what would go to the monitor.
class StationBench : public IStationHost {
 public:
  explicit StationBench(std::string folder) : m_folder(std::move(folder)) {}
  std::string ProgramFolder() override { return m_folder; }
  void QueueToMonitor(const IPCRecord& r) override { queued.push_back(r); }
  std::vector<IPCRecord> queued;

 private:
  std::string m_folder;
};

// Raw 16-bit mono samples lround(A sin(2 pi f n / 44100)), n = 0 .. count-1, plus a constant.
std::vector<std::int16_t> Sine(double freq, double amplitude, int count, double offset = 0);
void WriteRaw(const std::string& path, const std::vector<std::int16_t>& samples);
// A 44100 Hz 16-bit stereo WAV file of the two channels.
void WriteStereoWav(const std::string& path, const std::vector<std::int16_t>& left, const std::vector<std::int16_t>& right);
std::string ReadFile(const std::string& path);

// A private folder for one test (HALVIO_STATE_DIR points into it), removed afterwards.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::string& path() const { return m_path; }
 private:
  std::string m_path;
};

// The CD side of the calibration on the test bench: drives whose disc folders the test
// chooses, and a recording that writes the signal the test chose into the WAV file.
class BenchAudio : public ICalibrationAudio {
 public:
  std::vector<std::string> driveFolders;
  std::vector<std::int16_t> recordLeft, recordRight;
  bool trackFails = false;
  int tone = 0;  // 0 none, 537, 511
  int pumps = 0, trackStarts = 0;
  std::string lastRecording;
  int recordingFileMode = -1;  // of the file the recording was handed: a plain file's mode, else -1

  void PlayTestTone() override { tone = 537; }
  void PlayComparisonTone() override { tone = 511; }
  void StopTone() override { tone = 0; }
  int DriveCount() override { return static_cast<int>(driveFolders.size()); }
  std::string DriveFolder(int i) override { return driveFolders.at(static_cast<size_t>(i)); }
  std::string DriveName(int i) override { return "vcd" + std::to_string(i); }
  bool StartTrack6(int) override {
    ++trackStarts;
    return !trackFails;
  }
  void StopTrack6() override {}
  bool StartRecording(const std::string& wavPath) override {
    lastRecording = wavPath;
    struct stat st {};
    recordingFileMode = ::lstat(wavPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<int>(st.st_mode & 07777) : -1;
    WriteStereoWav(wavPath, recordLeft, recordRight);
    pumps = 0;
    return true;
  }
  bool PumpRecording() override { return ++pumps < 3; }
  void StopRecording() override {}
};
