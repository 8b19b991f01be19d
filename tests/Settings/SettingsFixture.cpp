#include "SettingsFixture.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "Halvio/Library/LookupColumns.h"
#include "Halvio/Library/Records.h"
#include "Halvio/Persistio/PersistTable.h"
#include "platform/os/Profile.h"
#include "platform/ui/Resources.h"

namespace fs = std::filesystem;

namespace settings_test {

void SettingsTest::SetUp() {
  char tmpl[] = "/tmp/hvsettings-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  dir = tmpl;
  prog = dir / "prog";
  for (const char* sub : {"run", "config", "state", "prog/Tables", "xdgconfig", "xdgdata"}) fs::create_directories(dir / sub);
  setenv("HALVIO_RUNTIME_DIR", (dir / "run").c_str(), 1);
  setenv("HALVIO_CONFIG_DIR", (dir / "config").c_str(), 1);
  setenv("HALVIO_STATE_DIR", (dir / "state").c_str(), 1);
  setenv("HALVIO_PROGRAM_DIR", prog.c_str(), 1);
  setenv("HALVIO_NO_REAL_CD", "1", 1);
  setenv("HOME", dir.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir / "xdgconfig").c_str(), 1);
  setenv("XDG_DATA_HOME", (dir / "xdgdata").c_str(), 1);
  setenv("XDG_DATA_DIRS", (dir / "xdgdata").c_str(), 1);
  unsetenv("http_proxy");
  for (const char* f : {"TabVer.VSV", "TabSchema.VSK"}) fs::copy_file(fs::path(LIBRARY_TABLES_DIR) / f, prog / "Tables" / f);
  SetResourceFolder(QCoreApplication::applicationDirPath().toStdString() + "/../bin/Resources");
  app = std::make_unique<CControlTestApp>();
  app->OpenProfile();
  SetSettingsHost(&host);
}

void SettingsTest::TearDown() {
  SetSettingsHost(nullptr);
  app.reset();
  std::error_code ec;
  fs::remove_all(dir, ec);
}

std::string SettingsTest::Profile(const char* section, const char* key) const {
  return platform::ProfileValue((prog / "Halvio.INI").string(), section, key).value_or("<none>");
}

std::vector<std::string> SettingsTest::ProfileByPython() const {
  const std::string script = (dir / "read.py").string();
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

void SettingsTest::WriteMasterTable(const std::vector<std::pair<std::string, int>>& stations) {
  RegisterLookupColumnTypes();
  CRecordTable<CStationRecord> master("MasterZIPTable");
  master.Open(prog.c_str());
  for (const auto& [zip, kHz] : stations) {
    auto* s = new CStationRecord();
    s->frequency = kHz;
    s->text6 = zip;
    s->callSign = "K" + std::to_string(kHz);
    master.AddRecord(s, 0);
  }
  ASSERT_EQ(master.Save(1, prog.c_str()), 0);
}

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
