// The settings windows over the shell tests' private folders and application object, with a
// host that keeps what the windows asked of it.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Halvio/Dialogs/MessageBox.h"
#include "Halvio/Settings/SettingsHost.h"
#include "platform/ui/Dialog.h"
#include "tests/support/ModalRun.h"
#include "tests/support/ShownWindow.h"
#include "tests/Shell/ShellFixture.h"

namespace settings_test {

// Keeps the calls the tests look at, then does what the program does.
class RecordingHost : public SettingsHost {
 public:
  void OnOkStep(int step) override { steps.push_back(step); }
  void SetStartWithSystem(bool on) override {
    calls.push_back(on ? "autostart on" : "autostart off");
    SettingsHost::SetStartWithSystem(on);
  }
  void SetDefaultMusicPlayer() override {
    calls.push_back("music player");
    SettingsHost::SetDefaultMusicPlayer();
  }
  void SetDefaultCDPlayer() override {
    calls.push_back("cd player");
    SettingsHost::SetDefaultCDPlayer();
  }
  void UpdateRadioStations() override {
    calls.push_back("update radio stations");
    SettingsHost::UpdateRadioStations();
  }
  void ReadRadioPresets() override { calls.push_back("read presets"); }
  void SyncRadioClock() override { calls.push_back("sync clock"); }
  void PostRadioMessage(const IPCRecord& record) override {
    posted.push_back(IPCDescribe(record));
    SettingsHost::PostRadioMessage(record);
  }
  void ProgramRadioPresets(BOOL fm) override { posted.push_back(fm ? "program FM presets" : "program AM presets"); }
  int RadioSource() override { return source; }
  void PumpMessages() override {}
  std::vector<std::pair<std::string, int>> EnumWaveOutDevices() override { return devices; }
  CRecordTable<CStationRecord>* PresetZipTable() override { return presetTable; }
  int RunWebUpdate(CWnd*, std::string* installer, std::string* sha256) override {
    *installer = updateInstaller;
    *sha256 = updateSha;
    return IDOK;
  }

  std::vector<int> steps;
  std::vector<std::string> calls;
  std::vector<std::string> posted;
  std::vector<std::pair<std::string, int>> devices{{"Card One", 0}, {"USB Audio Two", 1}};
  CRecordTable<CStationRecord>* presetTable = nullptr;
  int source = 2;
  std::string updateInstaller, updateSha;
};

// An MP3 of `seconds` made by lame, with a title and artist tag unless `title` is empty.
std::filesystem::path MakeMp3(const std::filesystem::path& folder, const std::string& name, int seconds,
                              const std::string& title);
// The title tag as mutagen reads it.
std::string TagTitle(const std::filesystem::path& mp3);
// A file's bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& p);
// What a shell command prints, without its last line end.
std::string CommandOutput(const std::string& command);

// A control's notification as the control itself sends it, with its handle; a button's click.
void Notify(CWnd* page, int id, UINT code);
void Click(CWnd* page, int id);
// Dispatches until `done` holds, for at most `ms`; whether it holds.
bool Until(const std::function<bool()>& done, int ms = 20000);

using testsupport::FindShown;

class SettingsTest : public shell_test::ShellTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Profile(const char* section, const char* key) const;
  // Every key of the profile as "Section/Key=value" lines, read by Python's configparser.
  std::vector<std::string> ProfileByPython() const;
  // A station table of the program folder with these (ZIP, kHz) stations.
  void WriteMasterTable(const std::vector<std::pair<std::string, int>>& stations, const std::string& category = {},
                        int signalStrength = 0);

  // Runs the dialog modally and calls `act` once it shows; returns the end code.
  template <class Dlg>
  int RunModal(Dlg& dlg, const std::function<void(Dlg&)>& act) {
    return testsupport::RunModal(dlg, act, 25000);
  }
  // Answers every message box with `answer` while the guard lives, keeping their texts.
  void AnswerMessageBoxes(QObject& guard, int answer = IDOK);
  // A library track of the file, retitled and waiting for its tag, the file given `mode`.
  CTrackRecord* PendingTrack(const std::filesystem::path& file, const std::string& newTitle, int mode);

  std::filesystem::path prog;  // the program folder
  RecordingHost host;
  std::vector<std::string> boxes;
};

// The windows answered by the program itself (the default host), its services on the pid-file
// backend, USB adapters looked for only in the folder "hid" of the test's own; a radio service
// a test leaves behind is stopped and deleted at its end.
class ProgramTest : public SettingsTest {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace settings_test
