// The tray's exit arriving while the wizard waits: during the online registration's worker and
// while the music search's progress runs. The wizard is the installation, which only the user
// ends: the exit is refused, its sender has an answer, and the wait goes on to its own end.
#include <chrono>
#include <thread>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <memory>

#include "Halvio/Setup/RegistrationPage.h"
#include "Halvio/Setup/WizardPages.h"
#include "Halvio/Shell/AppSetup.h"
#include "Halvio/Web/UserInfo/UserInfo.h"
#include "Halvio/Web/WebContainer.h"
#include "tests/HalvioMonitor/ProcessRig.h"
#include "tests/Setup/WizardRun.h"
#include "tests/Shell/ShellFixture.h"

namespace {

// A server that takes connections and never says a word: a transfer to it waits.
class SilentServer {
 public:
  SilentServer() {
    m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(m_socket, 4) == 0 &&
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      m_port = ntohs(address.sin_port);
  }
  ~SilentServer() { Close(); }
  // The waiting connections are refused: a transfer to it fails.
  void Close() {
    if (m_socket >= 0) ::close(m_socket);
    m_socket = -1;
  }
  int Port() const { return m_port; }

 private:
  int m_socket = -1;
  int m_port = 0;
};

class WizardExit : public shell_test::ShellTest {
 public:
  // The exit the monitor sends when it goes, from another process, synchronously; `then`
  // runs once the sender has its answer, on the window's thread.
  void SendExit(QObject& guard, std::function<void()> then) {
    m_sender = std::make_unique<rig::Proc>(rig::Bin("linkctl"),
                                           std::vector<std::string>{"send", "VelkHalvio", "VM_MonitorExitType", "--sync"});
    WhenAnswered(guard, std::move(then));
  }

 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ASSERT_EQ(app_->CIPCReceiver::Open("VelkHalvio", "VelkHalvio.file", 1024), S_OK);
  }
  void TearDown() override {
    app_->CIPCReceiver::Close();
    ShellTest::TearDown();
  }

 private:
  void WhenAnswered(QObject& guard, std::function<void()> then) {
    QTimer::singleShot(10, &guard, [this, &guard, then] {
      for (const std::string& line : m_sender->Lines())
        if (line.rfind("result ", 0) == 0) {
          then();
          return;
        }
      WhenAnswered(guard, then);
    });
  }
  std::unique_ptr<rig::Proc> m_sender;
};

// The exit questions on the screen.
int OpenQuestions() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* q = dynamic_cast<CCancelDialog*>(CWnd::FromWidget(w)); q && q->IsWindowVisible() && !q->GetEndCode()) ++n;
  return n;
}

// Runs the event loop until `done` holds; after 30 s the test fails, naming `what` did not
// happen.
void Until(const std::function<bool()>& done, const char* what) {
  QEventLoop wait;
  QTimer timer;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (done()) wait.quit();
    else if (std::chrono::steady_clock::now() > end) {
      ADD_FAILURE() << what << ": not within 30 s";
      wait.quit();
    }
  });
  timer.start(10);
  wait.exec();
}

}  // namespace

// The user's exit asks first; while the question is open the page takes nothing else, and the
// worker's end waits for the answer.
TEST_F(WizardExit, DuringTheOnlineRegistration) {
  CUserInfo info;
  info.Load();
  info.m_firstName = "Ada";
  info.m_lastName = "Lovelace";
  info.m_email = "ada@example.org";
  info.m_zip = "02139";
  info.Save();
  SetWebLogin("", "");
  SetWebProxySetting("");
  ShellSetupHost host(*app_);
  struct Case {
    const char* name;
    // Acts once the worker waits on the server; `leave` ends the run as the case expects.
    std::function<void(WizardExit&, QObject&, CSetupUserReg3&, SilentServer&)> act;
    int result;
    const char* uploadLater;  // RunOnce/UploadUser afterwards
  };
  // The server gives up; the page offers the offline way, and the user goes back.
  const auto failThenBack = [](CSetupUserReg3& p, SilentServer& server) {
    server.Close();
    Until([&p] { return p.m_next.IsWindowEnabled() != 0; }, "the failed registration (Next enabled)");
    EXPECT_EQ(p.GetDlgItemText(1203), "Error: User Registration");
    QTest::mouseClick(p.m_back.GetWidget(), Qt::LeftButton);
  };
  const Case cases[] = {
      {"the tray's exit is refused",
       [&](WizardExit& t, QObject& guard, CSetupUserReg3& p, SilentServer& server) {
         t.SendExit(guard, [&] {
           EXPECT_EQ(p.GetEndCode(), 0);
           EXPECT_TRUE(p.m_thread.isRunning());
           failThenBack(p, server);
         });
       },
       12, "1"},
      {"the user's exit: the worker ends meanwhile, then No",
       [&](WizardExit&, QObject& guard, CSetupUserReg3& p, SilentServer& server) {
         wizard_run::WhenShown<CCancelDialog>([&](CCancelDialog& q) {
           // The page takes no second exit, and no other button, while the question is open.
           EXPECT_FALSE(p.IsWindowEnabled());
           QTest::mouseClick(p.m_cancel.GetWidget(), Qt::LeftButton);
           EXPECT_EQ(OpenQuestions(), 1);
           server.Close();
           Until([&p] { return p.m_cancelAsked == -1; }, "the worker's end while the question is open");
           EXPECT_EQ(p.GetEndCode(), 0);
           // Carried out after the answer (once the question's wait has returned): the
           // failure, and the offline way.
           QTimer::singleShot(0, &guard, [&p] {
             EXPECT_TRUE(p.m_next.IsWindowEnabled());
             EXPECT_EQ(p.GetDlgItemText(1203), "Error: User Registration");
             QTest::mouseClick(p.m_back.GetWidget(), Qt::LeftButton);
           });
           QTest::mouseClick(q.m_no.GetWidget(), Qt::LeftButton);
         });
         QTest::mouseClick(p.m_cancel.GetWidget(), Qt::LeftButton);
       },
       12, "1"},
      {"the user's exit: Yes while the worker waits",
       [&](WizardExit&, QObject&, CSetupUserReg3& p, SilentServer&) {
         wizard_run::AnswerQuestion(true);
         QTest::mouseClick(p.m_cancel.GetWidget(), Qt::LeftButton);
       },
       IDCANCEL, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SilentServer server;
    ASSERT_NE(server.Port(), 0);
    SetWebServer("127.0.0.1:" + std::to_string(server.Port()));
    app_->WriteProfileString("RunOnce", "UploadUser", "");
    CSetupUserReg3 page(host, app_->m_stations);
    page.m_connectNow = 1;
    QObject guard;
    shell_test::WhenShown<CSetupUserReg3>(guard, [&](CSetupUserReg3& p) {
      QTest::mouseClick(p.m_next.GetWidget(), Qt::LeftButton);
      ASSERT_EQ(p.m_regState, 1);
      c.act(*this, guard, p, server);
    });
    QTimer::singleShot(60000, &guard, [&page] {  // a hang, not a slow machine
      ADD_FAILURE() << "the page did not end";
      page.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(page.DoModal(), c.result);
    EXPECT_FALSE(page.m_thread.isRunning());
    EXPECT_EQ(app_->GetProfileString("RunOnce", "UploadUser", ""), c.uploadLater);
    EXPECT_EQ(app_->m_exitPending, 0);
  }
}

TEST_F(WizardExit, DuringTheMusicSearch) {
  const std::string prog = (dir_ / "prog").string();
  wizard_run::MakeInstallCdAndMusic(prog, prog + "/Halvio.INI");
  app_->m_musicTables.SetProgramFolder(prog);
  app_->m_musicTables.LoadSchemas();
  app_->m_musicTables.Load();
  ShellSetupHost host(*app_);
  CSetupMusicFiles page(host, {&app_->m_musicTables, {}});
  QObject guard;
  bool answered = false;
  shell_test::WhenShown<CSetupMusicFiles>(guard, [&](CSetupMusicFiles& p) {
    // Start Search runs the progress modally inside the click: it is answered from there.
    shell_test::WhenShown<CSearchProgress>(guard, [&](CSearchProgress& s) {
      SendExit(guard, [&] {
        answered = true;
        EXPECT_EQ(s.GetEndCode(), 0);
        EXPECT_EQ(p.GetEndCode(), 0);
        Until([&s] { return s.m_finished; }, "the music search's end");
        QTest::mouseClick(s.m_cancel.GetWidget(), Qt::LeftButton);  // Done
      });
    });
    QTest::mouseClick(p.m_next.GetWidget(), Qt::LeftButton);
  });
  QTimer::singleShot(60000, &guard, [&page] {  // a hang, not a slow machine
    ADD_FAILURE() << "the page did not end";
    page.EndDialog(IDCANCEL);
  });
  EXPECT_EQ(page.DoModal(), IDOK);
  EXPECT_TRUE(answered);
  EXPECT_EQ(app_->m_exitPending, 0);
  EXPECT_EQ(app_->m_musicTables.m_trackTable.GetCount(), 1);
}
