/*
 * Builds on the shell fixture's private folder and gives the settings tests helpers to drive
 * windows and read back what was stored. SetUp installs the fixture's recording host and TearDown
 * removes it; ProgramTest runs that setup first, then puts the default host back and adds a
 * service backend and an adapter folder. Helpers that wait or answer message boxes rely on the Qt
 * event loop running.
 */
#include "SettingsFixture.h"

#include <signal.h>

#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "AudioParseLib/MediaInfo.h"
#include "Halvio/Library/LookupColumns.h"
#include "Halvio/Library/Records.h"
#include "Halvio/Persistio/PersistTable.h"
#include "platform/os/Profile.h"
#include "platform/os/Service.h"
#include "tests/support/Files.h"

namespace fs = std::filesystem;

namespace settings_test {

void SettingsTest::SetUp() {
  ShellTest::SetUp();
  if (HasFatalFailure()) return;
  prog = dir_ / "prog";
  // The desktop's lookups (xdg-mime) see only the test's own folders.
  setenv("XDG_DATA_DIRS", (dir_ / ".local/share").c_str(), 1);
  unsetenv("http_proxy");
  SetSettingsHost(&host);
}

void SettingsTest::TearDown() {
  // The host is a member of this fixture, so the global pointer must be gone before the fixture is
  // destroyed.
  SetSettingsHost(nullptr);
  ShellTest::TearDown();
}

void ProgramTest::SetUp() {
  SettingsTest::SetUp();
  if (HasFatalFailure()) return;
  SetSettingsHost(nullptr);
  setenv("HALVIO_SERVICE_BACKEND", "pidfile", 1);
  fs::create_directories(dir_ / "hid");
  setenv("HALVIO_HID_DIR", (dir_ / "hid").c_str(), 1);
}

void ProgramTest::TearDown() {
  const pid_t pid = platform::ServicePid("CVKRService");
  // kill with 0 or a negative number would signal whole groups of processes, hence the check.
  if (pid > 0) kill(pid, SIGKILL);
  if (SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)) {
    if (SC_HANDLE service = OpenService(manager, "CVKRService", SERVICE_ALL_ACCESS)) {
      DeleteService(service);
      CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
  }
  unsetenv("HALVIO_HID_DIR");
  SettingsTest::TearDown();
}

std::string SettingsTest::Profile(const char* section, const char* key) const {
  return platform::ProfileValue((prog / "Halvio.INI").string(), section, key).value_or("<none>");
}

// strict=False accepts duplicate keys, the last one winning; optionxform keeps the keys' case,
// which configparser would otherwise lower. A profile that does not exist yields no lines rather
// than an error.
std::vector<std::string> SettingsTest::ProfileByPython() const {
  const std::string script = (dir_ / "read.py").string();
  std::ofstream(script) << "import configparser, sys\n"
                           "p = configparser.RawConfigParser(strict=False)\n"
                           "p.optionxform = str\n"
                           "p.read(sys.argv[1], encoding='cp1252')\n"
                           "for s in p.sections():\n"
                           "    for k, v in p.items(s):\n"
                           "        print(f'{s}/{k}={v}')\n";
  const std::string command = "/usr/bin/python3 '" + script + "' '" + (prog / "Halvio.INI").string() + "'";
  std::vector<std::string> lines;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return lines;
  char buffer[1024];
  while (fgets(buffer, sizeof buffer, pipe)) {
    std::string line = buffer;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    lines.push_back(line);
  }
  pclose(pipe);
  return lines;
}

// A pair {"90210", 640} becomes a station with call sign K640. The assertion at the end leaves
// only this helper, so a caller has to check HasFatalFailure itself.
void SettingsTest::WriteMasterTable(const std::vector<std::pair<std::string, int>>& stations, const std::string& category,
                                    int signalStrength) {
  RegisterLookupColumnTypes();
  CRecordTable<CStationRecord> master("MasterZIPTable");
  master.Open(prog.c_str());
  for (const auto& [zip, kHz] : stations) {
    auto* s = new CStationRecord();
    s->frequency = kHz;
    s->text6 = zip;
    s->callSign = "K" + std::to_string(kHz);
    s->category = category;
    s->signalStrength = signalStrength;
    master.AddRecord(s, 0);
  }
  ASSERT_EQ(master.Save(1, prog.c_str()), 0);
}

// Paths and title go into the shell command in single quotes and must hold none themselves. The
// path is returned even when a tool fails.
fs::path MakeMp3(const fs::path& folder, const std::string& name, int seconds, const std::string& title) {
  const fs::path wav = folder / (name + ".wav");
  const fs::path mp3 = folder / (name + ".mp3");
  const std::string synth = "sox -q -n -r 44100 -c 2 -b 16 '" + wav.string() + "' synth " + std::to_string(seconds) + " sine 440";
  EXPECT_EQ(std::system(synth.c_str()), 0);
  std::string lame = "lame --quiet -b 32 ";
  if (!title.empty()) lame += "--tt '" + title + "' --ta 'Ann' ";
  lame += "'" + wav.string() + "' '" + mp3.string() + "'";
  EXPECT_EQ(std::system(lame.c_str()), 0);
  fs::remove(wav);
  return mp3;
}

// The id goes in the low word and the code in the high: 1040 with CBN_SELCHANGE (1) gives 66576.
// SendMessage returns after the handler has run, so a watcher for a modal window must be set up
// before the call.
void Notify(CWnd* page, int id, UINT code) {
  page->SendMessage(WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(page->GetDlgItem(id)->GetSafeHwnd()));
}
void Click(CWnd* page, int id) { Notify(page, id, BN_CLICKED); }

// The condition is tested before each 20 ms wait and once more at the end; with ms 50 there are at
// most three waits, 60 ms.
bool Until(const std::function<bool()>& done, int ms) {
  for (int waited = 0; waited < ms && !done(); waited += 20) QTest::qWait(20);
  return done();
}

std::string ReadFile(const fs::path& p) { return testsupport::ReadFileBytes(p); }

std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[512];
  while (pipe && fgets(buffer, sizeof buffer, pipe)) out += buffer;
  if (pipe) pclose(pipe);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Gives an empty string for a file with no title, and also when the script fails, as CommandOutput
// ignores the exit status.
std::string TagTitle(const fs::path& mp3) {
  return CommandOutput("/usr/bin/python3 -c \"import mutagen.easyid3,sys; "
                       "print(mutagen.easyid3.EasyID3(sys.argv[1]).get('title', [''])[0])\" '" +
                       mp3.string() + "'");
}

CTrackRecord* SettingsTest::PendingTrack(const fs::path& file, const std::string& newTitle, int mode) {
  MediaInfo info;
  EXPECT_TRUE(info.parse(file.c_str()));
  std::string path;
  auto& tables = app_->m_musicTables;
  EXPECT_GE(tables.AddTrackFromMediaInfo(&info, 0, &path, nullptr), 0);
  CTrackRecord* t = nullptr;
  for (int i = 0; i < tables.m_trackTable.GetCount(); ++i)
    if (tables.m_trackTable.Get(i)->path == file.string()) t = tables.m_trackTable.Get(i);
  EXPECT_NE(t, nullptr);
  if (!t) return nullptr;
  t->title = newTitle;
  t->tagUpdatePending = 1;
  tables.m_tagUpdatePending = 1;
  // Done last, as the parsing above has to read the file whatever mode is asked for.
  fs::permissions(file, static_cast<fs::perms>(mode));
  return t;
}

// Each timer shot looks for one box and sets the next, until the guard's destruction cancels it. A
// box with an end code has been answered already and is skipped, so its text is kept once.
void SettingsTest::AnswerMessageBoxes(QObject& guard, int answer) {
  QTimer::singleShot(10, &guard, [this, &guard, answer] {
    if (auto* box = FindShown<CMessageBoxDlg>(); box && !box->GetEndCode()) {
      boxes.push_back(box->m_text);
      box->EndDialog(answer);
    }
    AnswerMessageBoxes(guard, answer);
  });
}

}  // namespace settings_test
