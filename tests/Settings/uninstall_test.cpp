// The uninstall dialog after a real installation by the installer's rig into the test's home:
// it takes back everything the installation and the program made and leaves the user's music.
#include <QTest>
#include <fstream>

#include "Halvio/Settings/MaintenanceDialogs.h"
#include "InstallRecord.h"
#include "RegUtil.h"
#include "SettingsFixture.h"
#include "platform/os/Process.h"
#include "platform/os/Service.h"
#include "platform/shell/Autostart.h"
#include "platform/shell/Desktop.h"
#include "tests/HalvioMonitor/ProcessRig.h"
#include "tests/support/StandInDialogs.h"

namespace fs = std::filesystem;
using namespace settings_test;
using rig::Bin;
using rig::Proc;

namespace {

SC_HANDLE OpenRadioService(SC_HANDLE* manager) {
  *manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  return *manager ? OpenService(*manager, "CVKRService", SERVICE_ALL_ACCESS) : nullptr;
}

class Uninstall : public ProgramTest {};

TEST_F(Uninstall, AfterARealInstallationNothingOfOursIsLeftButTheMusic) {
  const std::string medium = (fs::path(Bin("")) / ".." / "medium").lexically_normal().string();
  const fs::path installDir = dir_ / ".local/share/Halvio";
  ASSERT_TRUE(fs::exists(medium + "/ExeFiles.sha256")) << "the medium was not built";
  // The user's own music and the file types as another player has them.
  const fs::path mine = dir_ / "Music" / "mine.mp3";
  fs::create_directories(mine.parent_path());
  std::ofstream(mine) << "the user's";
  const std::string types[] = {"audio/mpeg", "audio/x-wav", "audio/x-mpegurl", "x-content/audio-cdda"};
  {
    fs::create_directories(platform::ApplicationsDir());
    std::ofstream(platform::ApplicationsDir() + "/other.desktop")
        << "[Desktop Entry]\nType=Application\nName=Other Player\nExec=true %f\nMimeType=audio/mpeg;audio/x-wav;"
           "audio/x-mpegurl;x-content/audio-cdda;\n";
    const std::string list = platform::MimeAppsListPath();
    fs::create_directories(fs::path(list).parent_path());
    std::ofstream out(list);
    out << "[Default Applications]\n";
    for (const std::string& t : types) out << t << "=other.desktop\n";
  }

  ASSERT_EQ(CommandOutput("xdg-mime query default audio/mpeg"), "other.desktop");

  // The radio service runs only while it reaches a radio: the emulator is its USB adapter.
  Proc radio(Bin("radio-emulator"), {"--usb", (dir_ / "hid").string()});
  ASSERT_FALSE(radio.WaitFor("/").empty());

  // The installer, as the user runs it: its folders come from the home, not from ours.
  unsetenv("HALVIO_PROGRAM_DIR");
  Proc setup(Bin("setupctl"), {"install", medium, "--restart", "later"});
  ASSERT_EQ(setup.Wait(120000), 0) << ::testing::PrintToString(setup.Lines());
  ASSERT_TRUE(fs::exists(installDir / "Halvio"));
  ASSERT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, "Software\\Velk\\Halvio"));

  // The installed program's first run takes the file types and its settings start it with the
  // session; the radio service runs.
  setenv("HALVIO_PROGRAM_DIR", installDir.c_str(), 1);
  app_.reset();
  app_ = std::make_unique<CControlTestApp>();
  app_->SetDialogs(std::make_unique<testsupport::StandInDialogs>());
  app_->OpenProfile();
  app_->SetDefaultMusicPlayer();
  app_->SetDefaultCDPlayer();
  Settings().SetStartWithSystem(true);
  ASSERT_NE(CommandOutput("xdg-mime query default audio/mpeg"), "other.desktop");
  // The installation started the radio service.
  for (int i = 0; i < 200 && platform::ServicePid("CVKRService") <= 0; ++i) QTest::qWait(25);
  ASSERT_GT(platform::ServicePid("CVKRService"), 0);
  std::vector<fs::path> music;
  for (const auto& e : fs::recursive_directory_iterator(dir_ / "Music"))
    if (e.is_regular_file()) music.push_back(e.path());
  ASSERT_GT(music.size(), 1u);

  CUninstallDlg dlg(nullptr);
  EXPECT_EQ(RunModal<CUninstallDlg>(dlg,
                                    [](CUninstallDlg& u) {
                                      u.SendMessage(WM_COMMAND, IDOK);
                                      for (int i = 0; i < 7; ++i) u.Step();
                                      // Enter closes it once only Close is left: the keyboard
                                      // is not left on a hidden button.
                                      QWidget* focus = u.GetWidget()->window()->focusWidget();
                                      QTest::keyClick(focus ? focus : u.GetWidget(), Qt::Key_Return);
                                      if (!u.GetEndCode()) {
                                        ADD_FAILURE() << "Enter did not close the dialog";
                                        u.SendMessage(WM_COMMAND, 3);
                                      }
                                    }),
            IDOK);

  // The service was told to stop; it ends on its own.
  for (int i = 0; i < 400 && platform::ServicePid("CVKRService") > 0; ++i) QTest::qWait(25);
  EXPECT_LE(platform::ServicePid("CVKRService"), 0);
  SC_HANDLE manager = nullptr;
  SC_HANDLE service = OpenRadioService(&manager);
  EXPECT_EQ(service, nullptr);
  if (manager) CloseServiceHandle(manager);
  EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, "Software\\Velk\\Halvio"));
  EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VelkHalvio"));
  for (const char* entry : {"Halvio", "Velk Halvio Monitor", kSetupRunOnceName})
    EXPECT_FALSE(fs::exists(platform::AutostartPath(entry))) << entry;
  EXPECT_FALSE(fs::exists(platform::ApplicationsDir() + "/velk-halvio"));
  // Only what the remover takes after the program has ended may still be there: the profile
  // and the program itself.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(installDir, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = fs::relative(it->path(), installDir).string();
    EXPECT_TRUE(name == "Halvio.INI" || name == "Halvio") << name;
  }
  for (const fs::path& m : music) EXPECT_TRUE(fs::exists(m)) << m;
  for (const std::string& t : types) EXPECT_EQ(CommandOutput("xdg-mime query default " + t), "other.desktop") << t;
}

}  // namespace
