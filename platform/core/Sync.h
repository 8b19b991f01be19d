// Waiting: events that a waiting thread can wait on while it keeps its windows served, and
// named mutexes shared by the processes of one user.
#pragma once

#include <memory>
#include <string>

#include "platform/core/Types.h"

namespace platform {

// What a thread does with its own messages while it waits.
enum class Pump {
  None,  // nothing: a plain blocking wait
  Sent,  // serves messages sent to its windows (from other threads or processes) only
  All,   // runs its whole message loop (posted messages, timers, Qt events) too
};

// A waitable flag like a Windows event: auto-reset (one waiter takes each Set) or manual-reset
// (stays set until Reset). Safe from any thread.
class Event {
 public:
  explicit Event(bool manualReset = false, bool initiallySet = false);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;

  // True when the event was (or became) set within `timeoutMs` (INFINITE: no limit); an
  // auto-reset event is consumed by the successful wait.
  bool Wait(DWORD timeoutMs = INFINITE, Pump pump = Pump::None);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Waits like Event::Wait; named after the Windows call the Halvio code uses.
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
DWORD WaitEvent(Event& event, DWORD timeoutMs, Pump pump);

// A mutex named across the user's processes (a lock file in the runtime folder). Held until
// Unlock, destruction or the death of the holding process. Two NamedMutex objects exclude
// each other even within one process; one object is not recursive.
class NamedMutex {
 public:
  explicit NamedMutex(std::string name);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Takes the mutex when nobody holds it; false when another holder has it (or the lock file
  // cannot be made: see Error()).
  bool TryLock();
  // Waits up to `timeoutMs` for the mutex; `pump` says what the waiting thread serves meanwhile.
  bool Lock(DWORD timeoutMs = INFINITE, Pump pump = Pump::Sent);
  void Unlock();
  bool IsLocked() const { return locked_; }
  const std::string& Name() const { return name_; }
  // Non-empty when the lock file could not be opened.
  const std::string& Error() const { return error_; }

 private:
  int OpenLockFile();
  std::string name_;
  std::string error_;
  int fd_ = -1;  // the lock file, open from the first turn on
  bool locked_ = false;
};

}  // namespace platform
