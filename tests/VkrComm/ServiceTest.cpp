// The service layer seen from a controlling program, without a service of its own.
#include "ServiceFixture.h"

#include "platform/os/Service.h"

namespace {

class ServiceLayer : public ServiceWorld {
 protected:
  void SetUp() override {
    // The base setup comes first because the manager must be opened with the environment already
    // pointing at the private folders.
    ServiceWorld::SetUp();
    manager_ = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager_, nullptr);
  }
  void TearDown() override {
    CloseServiceHandle(manager_);
    ServiceWorld::TearDown();
  }
  // Only the name and path vary, so a null result in these tests comes down to one of them. The
  // caller owns the handle.
  SC_HANDLE Create(const char* name, const char* path) {
    return CreateService(manager_, name, "Display", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                         SERVICE_ERROR_NORMAL, path, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  SC_HANDLE manager_ = nullptr;
};

TEST_F(ServiceLayer, NamesAndPathsAreChecked) {
  struct Case {
    const char* name;
    const char* path;
    DWORD error;
  } cases[] = {
      {"", "/bin/true", ERROR_INVALID_NAME},
      {"../escape", "/bin/true", ERROR_INVALID_NAME},
      {".hidden", "/bin/true", ERROR_INVALID_NAME},
      {"has space", "/bin/true", ERROR_INVALID_NAME},
      {"ok", "relative/prog", 87},
      {"ok", "/bin/true\nExecStart=/bin/sh", 87},
  };
  // Each row spoils one field and keeps the other valid, so the error shows which check refused
  // it. The last path holds a line break that would otherwise put a second ExecStart line into a
  // unit text.
  for (const Case& c : cases) {
    EXPECT_EQ(Create(c.name, c.path), nullptr) << c.name;
    EXPECT_EQ(platform::ServiceLastError(), c.error) << c.name;
  }
  // A well-formed name that was never registered gets an error of its own, distinct from that of a
  // malformed one.
  EXPECT_EQ(OpenService(manager_, "Missing", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(platform::ServiceLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST_F(ServiceLayer, RegistrationLivesUntilDeletedAndNamesIgnoreCase) {
  // The two handles opened in this test refer to one registration, which is what lets the later
  // steps delete through one and observe through the other.
  SC_HANDLE created = Create("MySvc", "/bin/true");
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(Create("mysvc", "/bin/true"), nullptr);
  EXPECT_EQ(platform::ServiceLastError(), ERROR_SERVICE_EXISTS);

  SC_HANDLE opened = OpenService(manager_, "MYSVC", SERVICE_ALL_ACCESS);
  ASSERT_NE(opened, nullptr);
  SERVICE_STATUS status{};
  ASSERT_TRUE(QueryServiceStatus(opened, &status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
  // A service that was never started has nothing to stop, so the control call fails rather than
  // counting as a success.
  EXPECT_FALSE(ControlService(opened, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(platform::ServiceLastError(), ERROR_SERVICE_NOT_ACTIVE);

  EXPECT_TRUE(DeleteService(opened));
  // The deletion mark belongs to the registration, not the handle: a second delete fails through
  // this handle and through the other one. The name can no longer be opened either, although both
  // handles are still open and must each be closed once.
  EXPECT_FALSE(DeleteService(opened));
  EXPECT_EQ(platform::ServiceLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_FALSE(DeleteService(created));
  EXPECT_EQ(OpenService(manager_, "MySvc", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_TRUE(CloseServiceHandle(opened));
  EXPECT_TRUE(CloseServiceHandle(created));
  EXPECT_FALSE(CloseServiceHandle(created));
}

// A program that never reaches the dispatcher, or cannot be started at all, fails the start
// at once instead of leaving the caller waiting.
TEST_F(ServiceLayer, StartFailsWhenTheProgramIsNoService) {
  for (const char* path : {"/bin/true", "/nonexistent/program"}) {
    // The second character tells the paths apart: 'b' in /bin/true gives NoService, 'n' in
    // /nonexistent/program gives NoProgram. The names must differ because the first registration
    // is not deleted before the second is made.
    std::string name = path[1] == 'b' ? "NoService" : "NoProgram";
    SC_HANDLE h = Create(name.c_str(), path);
    ASSERT_NE(h, nullptr);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(StartService(h, 0, nullptr)) << path;
    // Both causes report the same error, although one program ran and exited while the other could
    // not be executed. The five-second bound below shows that the failure is noticed and not
    // merely timed out at length.
    EXPECT_EQ(platform::ServiceLastError(), ERROR_SERVICE_REQUEST_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(platform::ServicePid(name), -1);
    CloseServiceHandle(h);
  }
}

TEST_F(ServiceLayer, DispatcherRefusesAProcessNotStartedAsTheService) {
  // This variable is what a unit text sets for the program it starts, so a value inherited from
  // outside must not make the test process look like a service.
  unsetenv("HALVIO_SERVICE_NAME");
  // The null entry ends the table. The service main fails the test if it is ever entered, so a
  // refusal has to come before the call.
  const SERVICE_TABLE_ENTRY table[] = {{"Any", [](DWORD, char**) { FAIL() << "service main ran"; }}, {nullptr, nullptr}};
  EXPECT_FALSE(StartServiceCtrlDispatcher(table));
  EXPECT_EQ(platform::ServiceLastError(), ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  EXPECT_EQ(RegisterServiceCtrlHandler("Any", [](DWORD) {}), nullptr);
}

TEST(ServiceUnit, UnitTextKeepsThePathLiteral) {
  // Systemd treats quotes, dollar signs and percent signs in ExecStart specially, so each is
  // escaped: $HOME becomes $$HOME, %h becomes %%h, and an inner quote gets a backslash. The
  // description needs the percent doubled too, and the name reaches the environment in lower case,
  // Svc as svc.
  std::string text = platform::SystemdUnitText("Svc", "VKR 100%", "/opt/my \"dir\"/$HOME/%h/prog");
  EXPECT_NE(text.find("ExecStart=\"/opt/my \\\"dir\\\"/$$HOME/%%h/prog\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Description=VKR 100%%\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Environment=HALVIO_SERVICE_NAME=svc\n"), std::string::npos) << text;
}

}  // namespace
