// setupctl: runs the installer's real start-up, sequencer and pages offscreen, answering the
// pages from its options, and removes installations by their record.
//
//   setupctl install MEDIUM [--source DIR] [--dir PARENT] [--choice refresh|reinstall|music|uninstall]
//            [--music-dir DIR] [--no-music] [--all-zips] [--restart now|later] [--cancel] [--decline]
//            [--force-refresh] [--kill-after-files N] [--kill-mid-file N] [--kill-at POINT] [--screenshots DIR]
//            [--clean-limit MS]
//   setupctl remove INSTALLDIR [--kill-after-steps N]
//
// The programs the installer starts get the caller's QT_QPA_PLATFORM when it has one (the rig
// itself runs offscreen), so that a test can show them where it can answer them.
// Prints the pages passed and every message and error text; exit 0 when the run finished,
// 1 when it ended otherwise, 2 for bad arguments. A removal prints what it removed, every
// record entry it refused ("kept ENTRY: why", then exit 1) and the folders it left because
// they hold anything else ("folder kept: DIR").
#include <QApplication>
#include <QWidget>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "HalvioSetup/Pages.h"
#include "HalvioSetup/SetupApp.h"
#include "IPCRecord.h"
#include "InstallRecord.h"
#include "platform/ui/Resources.h"

namespace fs = std::filesystem;

namespace {

// The text goes to stderr, apart from the transcript on stdout, and the return value is the exit
// code for bad arguments, so main can end with return Usage(...).
int Usage(const char* why) {
  std::fprintf(stderr, "setupctl: %s\n", why);
  std::fprintf(stderr,
               "usage: setupctl install MEDIUM [--source DIR] [--dir PARENT] [--choice refresh|reinstall|music|uninstall]\n"
               "                [--music-dir DIR] [--no-music] [--all-zips] [--restart now|later] [--cancel] [--decline]\n"
               "                [--force-refresh] [--kill-after-files N] [--kill-mid-file N] [--kill-at POINT]\n"
               "                [--screenshots DIR] [--clean-limit MS]\n"
               "       setupctl remove INSTALLDIR [--kill-after-steps N]\n");
  return 2;
}

// Flushing after each line matters because the kill options raise SIGKILL, which runs no exit
// handlers: lines still buffered for a pipe or file would be lost.
void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Accepts a text that strtol reads to its end as zero or more. Empty text, "12x" and "-1" return
// false and leave *out as it was.
bool ParseCount(const char* text, long* out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < 0) return false;
  *out = v;
  return true;
}

// An empty string or -1 means the option was not given. ParseCount refuses negatives, so -1 cannot
// come from the command line, while 0 is a real value: --kill-after-files 0 kills at the first
// file.
struct Options {
  std::string medium, source, dir, choice = "refresh", musicDir, restart = "later", killAt, screenshots;
  bool noMusic = false, allZips = false, cancel = false, decline = false, forceRefresh = false;
  long killAfterFiles = -1, killMidFile = -1, cleanLimit = -1;
};

class Driver : public ISetupDriver {
 public:
  explicit Driver(const Options& o) : m_o(o) {}

  // Answers a page by the name it is announced with. A page without a branch below is printed but
  // gets no click, so a new page needs a branch here.
  void OnPage(CSetupPage& page, const char* name) override {
    const std::string cls = name;
    Say("page: " + cls);
    // Taken before any answer, so the picture shows the page as it was offered. A second visit to
    // the same page overwrites the first picture.
    if (!m_o.screenshots.empty()) {
      fs::create_directories(m_o.screenshots);
      page.GetWidget()->grab().toImage().save(QString::fromStdString(m_o.screenshots + "/HalvioSetup-" + cls + ".png"));
    }
    // Clicking a disabled button would leave the page open, so the dialog is ended as cancelled
    // and the reason printed. A page without such a control goes straight to Click.
    auto next = [&](UINT id = IDOK) {
      CWnd* button = page.GetDlgItem(static_cast<int>(id));
      if (button && !button->IsWindowEnabled()) {
        Say("error: Next is not available on " + cls);
        page.EndDialog(IDCANCEL);
        return;
      }
      page.Click(id);
    };
    // The off list may contain the chosen button too: the whole list is cleared first, then the
    // choice is set and clicked.
    auto choose = [&](UINT on, std::initializer_list<UINT> off) {
      for (UINT id : off) page.CheckDlgButton(id, BST_UNCHECKED);
      page.CheckDlgButton(on, BST_CHECKED);
      page.Click(on);
    };
    // After a failure the sequencer offers an earlier page again: the rig ends the run there.
    if (m_failed && cls != "CCancelDialog") {
      page.Click(IDCANCEL);
      return;
    }
    if (cls == "CLicenseAgreementDialog") {
      if (m_o.cancel) {
        page.Click(IDCANCEL);
        return;
      }
      // With --decline the first visit picks 1036. CCannotProceedDialog then sets m_declined and
      // goes back, so the second visit picks 1035 and the run continues instead of looping.
      choose(m_o.decline && !m_declined ? 1036 : 1035, {1035, 1036});
      next();
    } else if (cls == "CCannotProceedDialog") {
      m_declined = true;
      page.Click(IDC_BACK);
    } else if (cls == "CCancelDialog") {
      page.Click(1041);
    } else if (cls == "ReInstall") {
      // Control numbers belong to their page: 1046 is the music choice here and "restart now" on
      // RebootDialog. 1043 is the refresh default.
      const UINT id = m_o.choice == "reinstall" ? 1044 : m_o.choice == "music" ? 1046 : m_o.choice == "uninstall" ? 1045 : 1043;
      choose(id, {1043, 1044, 1045, 1046});
      next();
    } else if (cls == "CSelectDirectoryDialog") {
      if (!m_o.dir.empty()) page.SetDlgItemText(1080, m_o.dir);
      next();
    } else if (cls == "CSelectMusic") {
      choose(m_o.noMusic ? 1054 : 1053, {1053, 1054});
      if (!m_o.musicDir.empty()) page.SetDlgItemText(1052, m_o.musicDir);
      next();
    } else if (cls == "CSelectZiptables") {
      choose(m_o.allZips ? 1084 : 1085, {1084, 1085});
      next();
    } else if (cls == "RebootDialog") {
      choose(m_o.restart == "now" ? 1046 : 1047, {1046, 1047});
      next();
    } else if (cls == "CInstallErrorDialog") {
      Say("error: " + page.GetDlgItemText(1077));
      next();
      // Read at the top of the next OnPage call, which then cancels whatever page is offered.
      m_failed = true;
    } else if (cls == "CWelcomeDialog" || cls == "CTooSmall" || cls == "CWrongOS") {
      next();
    }
  }

  int OnMessage(const std::string& text, const std::string&, UINT type) override {
    Say("message: " + text);
    return type == MB_YESNO ? IDYES : IDOK;
  }

  // The index counts from 0, so m_started is the number of files announced so far. With
  // --kill-after-files 3 the signal comes at index 3, after indexes 0 to 2 were announced.
  void OnCopyFile(std::size_t index, const std::string&) override {
    m_started = static_cast<long>(index) + 1;
    if (m_o.killAfterFiles >= 0 && static_cast<long>(index) == m_o.killAfterFiles) ::raise(SIGKILL);
  }
  // Fires at the first block reported while file N, counted from 0, is the current one: N = 0
  // needs m_started == 1.
  void OnCopyBlock(const std::string&, std::uint64_t) override {
    if (m_o.killMidFile >= 0 && m_started == m_o.killMidFile + 1) ::raise(SIGKILL);
  }
  // The name is compared exactly and main does not check it, so an unknown point never fires.
  void OnIntegration(const char* point) override {
    if (m_o.killAt == point) ::raise(SIGKILL);
  }
  // A limit of 0 counts as given. The cast keeps the value because main refuses anything above
  // 3600000.
  int CleanLimitMs(int standard) override { return m_o.cleanLimit >= 0 ? static_cast<int>(m_o.cleanLimit) : standard; }

 private:
  // A reference, so main's Options must outlive the driver.
  const Options& m_o;
  bool m_declined = false;
  bool m_failed = false;
  long m_started = 0;
};

int Remove(const std::string& dir, long killAfterSteps) {
  // The monitor is asked to quit first, as the uninstaller does.
  CIPCSender sender;
  // When no monitor answers, the block is skipped and the removal goes ahead.
  if (sender.Open("VelkMiniApp", "VelkMiniApp.file", 1024) == 0 && sender.Ping()) {
    IPCRecord shutDown(VM_ShutDownType);
    LRESULT result = 0;
    sender.SendSync(&shutDown, &result);
    sender.Close();
  }
  RemovalReport report;
  long steps = 0;
  // Relies on RemoveInstallation adding to report.removed before each call, since back() needs an
  // entry. The line is printed before the kill; with N = 2 the signal follows the third removal.
  auto afterStep = [&] {
    Say("removed " + report.removed.back());
    if (killAfterSteps >= 0 && ++steps > killAfterSteps) ::raise(SIGKILL);
  };
  if (!RemoveInstallation(dir, &report, afterStep)) {
    Say("error: no installation record in " + dir);
    return 1;
  }
  for (const auto& line : report.refused) Say("kept " + line);
  for (const auto& folder : report.keptFolders) Say("folder kept: " + folder);
  // Refused entries alone make the result 1; folders left behind are reported but still count as
  // success.
  return report.refused.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // With the signal ignored, a write past the process's file size limit fails with EFBIG instead
  // of ending the process, so the writing code sees the error.
  std::signal(SIGXFSZ, SIG_IGN);
  if (argc < 3) return Usage("missing arguments");
  const std::string command = argv[1];
  if (command == "remove") {
    long killAfterSteps = -1;
    if (argc == 5 && std::string(argv[3]) == "--kill-after-steps") {
      if (!ParseCount(argv[4], &killAfterSteps)) return Usage("bad value for --kill-after-steps");
    } else if (argc != 3) {
      return Usage("remove takes one folder");
    }
    QCoreApplication app(argc, argv);
    // Normalising works on the text alone: it resolves "..", follows no links and does not need
    // the folder to exist.
    const int code = Remove(fs::absolute(argv[2]).lexically_normal().string(), killAfterSteps);
    Say("end of run");
    return code;
  }
  if (command != "install") return Usage(("unknown command " + command).c_str());
  Options o;
  o.medium = fs::absolute(argv[2]).lexically_normal().string();
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    // Advances i past the value, so the loop does not read it as an option. A missing value
    // returns false and is reported as a bad one.
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    auto count = [&](long* out) { return i + 1 < argc && ParseCount(argv[++i], out); };
    bool ok = true;
    if (a == "--source") ok = value(&o.source);
    else if (a == "--dir") ok = value(&o.dir);
    else if (a == "--choice") ok = value(&o.choice) && (o.choice == "refresh" || o.choice == "reinstall" || o.choice == "music" || o.choice == "uninstall");
    else if (a == "--music-dir") ok = value(&o.musicDir);
    else if (a == "--no-music") o.noMusic = true;
    else if (a == "--all-zips") o.allZips = true;
    else if (a == "--restart") ok = value(&o.restart) && (o.restart == "now" || o.restart == "later");
    else if (a == "--cancel") o.cancel = true;
    else if (a == "--decline") o.decline = true;
    else if (a == "--force-refresh") o.forceRefresh = true;
    else if (a == "--kill-after-files") ok = count(&o.killAfterFiles);
    else if (a == "--kill-mid-file") ok = count(&o.killMidFile);
    else if (a == "--kill-at") ok = value(&o.killAt);
    else if (a == "--screenshots") ok = value(&o.screenshots);
    else if (a == "--clean-limit") ok = count(&o.cleanLimit) && o.cleanLimit <= 3600000;
    else return Usage(("unknown option " + a).c_str());
    if (!ok) return Usage(("bad value for " + a).c_str());
  }
  if (!fs::is_directory(o.medium)) return Usage("the medium is not a folder");

  // qgetenv returns an empty array both for an unset and for an empty variable, so whether it was
  // set is asked separately.
  const QByteArray callersPlatform = qgetenv("QT_QPA_PLATFORM");
  const bool callerHadPlatform = qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
  // Must be set before QApplication is constructed, which is when Qt picks its platform plugin.
  // The caller's value goes back right afterwards; without one, started programs inherit
  // offscreen.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qtApp(argc, argv);
  if (callerHadPlatform) qputenv("QT_QPA_PLATFORM", callersPlatform);
  // Between two pages there may be no window open, and Qt would otherwise take that as the end of
  // the application.
  QApplication::setQuitOnLastWindowClosed(false);
  SetResourceFolder(o.medium + "/SetupResources");
  Driver driver(o);
  SetSetupDriver(&driver);
  std::vector<std::string> args{o.medium + "/HalvioSetup"};
  // The folder stands ahead of -ForceRefresh in the arguments, so the medium fills that place when
  // --source is missing.
  if (!o.source.empty() || o.forceRefresh) args.push_back(o.source.empty() ? o.medium : o.source);
  if (o.forceRefresh) args.push_back("-ForceRefresh");
  CSetupApp app;
  // Stays 1 when InitInstance refuses to start; ExitInstance runs in both cases.
  int code = 1;
  if (app.InitInstance(args, o.medium)) {
    code = app.Run() == IDOK ? 0 : 1;
  }
  app.ExitInstance();
  Say(code == 0 ? "finished" : "ended");
  Say("end of run");
  // Unregistered before the local driver is destroyed, so no pointer to it is left behind.
  SetSetupDriver(nullptr);
  return code;
}
