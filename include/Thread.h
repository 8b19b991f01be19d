// A named worker thread: runs one function with one argument; the function polls the stop
// flag to end cooperatively, and stopping waits until it has.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/core/Types.h"

// Scheduling priorities for Thread::setPriority (the classic thread priority values).
constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;

class Thread {
 public:
  using Function = void (*)(void* argument);

  Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // Sets the stop flag and waits until the function has returned.
  virtual ~Thread();

  // Runs function(argument) on a new thread named `name` (traces only). Starting while a
  // thread runs is a programming error. Returns 0. When no thread can be made for lack of
  // resources the user is told "Out of system resources!" and the program ends (exit code 3).
  int start(Function function, void* argument, const char* name);
  int start(std::function<void()> function, const char* name);
  // A thread function with a result: the result is ignored.
  template <class R>
  int start(R (*function)(void*), void* argument, const char* name) {
    return start([function, argument] { (void)function(argument); }, name);
  }

  bool isRunning() const;
  void requestStop();
  // The flag that the thread function polls; cleared at each start and when the function returns.
  bool stopRequested() const;
  void waitForEnd();  // without limit
  void stop();        // requestStop, then waitForEnd
  // Cancels a running thread at its next cancellation point (a wait, sleep or read) and lets
  // it go: the object is idle at once. Traces "Thread <name> TERMINATED".
  void terminate();
  // One of the THREAD_PRIORITY_ values; raising needs the right to do so. 0 or E_FAIL.
  HRESULT setPriority(int priority);
  std::string name() const;

  struct State;

 private:
  std::shared_ptr<State> m_state;
};
