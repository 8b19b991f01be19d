// Services (install, start, control, delete; and the service side: dispatcher, control
// handler, status) in the shape of the Windows service functions.
//
// Registrations are kept per user in ConfigDir()/Services. A running service holds an
// exclusive lock on its pid file in RuntimeDir()/services and answers controls on a Unix
// socket beside it (peer uid checked); a pid file nobody holds locked is stale and counts as
// a stopped service. SIGTERM and SIGINT reach a service as the stop control.
//
// Backends: "pidfile" starts the service program as a daemon of its own; "systemd" also
// writes a systemd user unit (enabled for automatic start) and starts through systemctl.
// HALVIO_SERVICE_BACKEND picks one; otherwise systemd is used when it runs for the user.
#pragma once

#include "platform/core/Types.h"

#include <string>
#include <sys/types.h>

struct SC_HANDLE__;
using SC_HANDLE = SC_HANDLE__*;
struct SERVICE_STATUS_HANDLE__;
using SERVICE_STATUS_HANDLE = SERVICE_STATUS_HANDLE__*;

struct SERVICE_STATUS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
};

using LPSERVICE_MAIN_FUNCTION = void (*)(DWORD argc, char** argv);
using LPHANDLER_FUNCTION = void (*)(DWORD control);

struct SERVICE_TABLE_ENTRY {
  const char* lpServiceName;
  LPSERVICE_MAIN_FUNCTION lpServiceProc;
};

constexpr DWORD SC_MANAGER_ALL_ACCESS = 0xF003F;
constexpr DWORD SERVICE_ALL_ACCESS = 0xF01FF;

constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x10;
constexpr DWORD SERVICE_WIN32 = 0x30;
constexpr DWORD SERVICE_INTERACTIVE_PROCESS = 0x100;

constexpr DWORD SERVICE_AUTO_START = 2;
constexpr DWORD SERVICE_DEMAND_START = 3;
constexpr DWORD SERVICE_ERROR_NORMAL = 1;

constexpr DWORD SERVICE_STOPPED = 1;
constexpr DWORD SERVICE_START_PENDING = 2;
constexpr DWORD SERVICE_STOP_PENDING = 3;
constexpr DWORD SERVICE_RUNNING = 4;

constexpr DWORD SERVICE_CONTROL_STOP = 1;
constexpr DWORD SERVICE_CONTROL_INTERROGATE = 4;
constexpr DWORD SERVICE_ACCEPT_STOP = 1;

constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_INVALID_SERVICE_CONTROL = 1052;
constexpr DWORD ERROR_SERVICE_REQUEST_TIMEOUT = 1053;
constexpr DWORD ERROR_SERVICE_ALREADY_RUNNING = 1056;
constexpr DWORD ERROR_SERVICE_DOES_NOT_EXIST = 1060;
constexpr DWORD ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1061;
constexpr DWORD ERROR_SERVICE_NOT_ACTIVE = 1062;
constexpr DWORD ERROR_FAILED_SERVICE_CONTROLLER_CONNECT = 1063;
constexpr DWORD ERROR_SERVICE_MARKED_FOR_DELETE = 1072;
constexpr DWORD ERROR_SERVICE_EXISTS = 1073;

// Calls that fail return null / FALSE and leave the reason in platform::ServiceLastError().
SC_HANDLE OpenSCManager(const char* machine, const char* database, DWORD access);
// `binaryPath` is the absolute path of the program, started with no arguments (never a
// command line). Names: 1-64 letters, digits, '_', '-' or '.', not starting with '.';
// compared without regard to case.
SC_HANDLE CreateService(SC_HANDLE manager, const char* name, const char* displayName, DWORD access,
                        DWORD serviceType, DWORD startType, DWORD errorControl, const char* binaryPath,
                        const char* loadOrderGroup, DWORD* tagId, const char* dependencies,
                        const char* account, const char* password);
SC_HANDLE OpenService(SC_HANDLE manager, const char* name, DWORD access);
// Returns once the service process has reached its dispatcher (or failed to).
BOOL StartService(SC_HANDLE service, DWORD argc, const char** argv);
BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status);
BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status);
// Removes the registration at once; a running service keeps running until it stops.
BOOL DeleteService(SC_HANDLE service);
BOOL CloseServiceHandle(SC_HANDLE handle);

// The service side. The dispatcher runs the service main on the calling thread (signals
// SIGTERM and SIGINT are blocked for it and for the threads it starts) and serves controls
// on a thread of its own, where the control handler runs. It returns when the service main
// returns. A process not started as the service fails with ERROR_FAILED_SERVICE_CONTROLLER_CONNECT.
BOOL StartServiceCtrlDispatcher(const SERVICE_TABLE_ENTRY* table);
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandler(const char* name, LPHANDLER_FUNCTION handler);
BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, SERVICE_STATUS* status);

namespace platform {

// The reason of the calling thread's last failed service call, and its text.
DWORD ServiceLastError();
std::string ServiceErrorText(DWORD code);

// "pidfile" or "systemd": the backend in use.
std::string ServiceBackend();

// Pid of the running service, or -1 when it does not run (a stale pid file counts as none).
pid_t ServicePid(const std::string& name);

// The systemd user unit written for a service.
std::string SystemdUnitText(const std::string& name, const std::string& displayName, const std::string& binaryPath);

}  // namespace platform
