// Starting and watching processes, and version-4 UUIDs.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// Starts argv[0] (a path, or a name looked up on PATH) with exactly these arguments; never
// through a shell. `environment` ("NAME=value" entries) is added to the program's own, an
// entry replacing a variable of the same name. Returns the pid, or -1 with a reason in *error.
pid_t StartProcess(const std::vector<std::string>& argv, const std::string& workingDir = {},
                   std::string* error = nullptr, const std::vector<std::string>& environment = {});

// Waits for a process to end, our child or not. timeoutMs < 0 waits for ever.
// True when it has ended; for a child of ours *exitCode gets its exit status (128+signal when killed).
bool WaitForProcess(pid_t pid, int timeoutMs, int* exitCode = nullptr);

// Whether the process still runs (a zombie child counts as ended).
bool ProcessRunning(pid_t pid);

// A pidfd for the process (it names the process itself, so a reused pid cannot fool a wait),
// or -1 with errno set; the caller closes it.
int OpenPidFd(pid_t pid);

// Parent of a process, or -1.
pid_t ParentProcess(pid_t pid);

// A random version-4 UUID in the usual lower-case 8-4-4-4-12 form.
std::string NewUuid();

}  // namespace platform
