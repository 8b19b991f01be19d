/*
 * Runs a function on a detached pthread that its owner can wait for, ask to stop, or cancel. The
 * Thread object and the running thread share one State through shared pointers, so neither can
 * free it under the other. As a detached thread cannot be joined, its end is signalled by clearing
 * running and notifying the condition variable. Stopping is cooperative: requestStop only sets a
 * flag that the function has to poll through stopRequested.
 */
#include "Thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "Diag.h"

// The mutex guards running, tid and handle, and changed is notified when running falls or tid
// becomes known. The stop flag is atomic so it can be polled without the lock.
struct Thread::State {
  std::mutex mutex;
  std::condition_variable changed;
  bool running = false;
  pid_t tid = 0;
  pthread_t handle{};
  std::atomic<int> stopFlag{0};
  std::string name;
  std::function<void()> function;
};

namespace {

// Holds the thread's share of the state; freed however the thread ends (also when cancelled).
struct StartBlock {
  std::shared_ptr<Thread::State> state;
};

void* Entry(void* param) {
  std::unique_ptr<StartBlock> block(static_cast<StartBlock*>(param));
  Thread::State& st = *block->state;
  {
    std::lock_guard<std::mutex> lock(st.mutex);
    st.tid = static_cast<pid_t>(syscall(SYS_gettid));
  }
  // Wakes setPriority, which may be waiting for the tid.
  st.changed.notify_all();
  // Linux accepts thread names of at most 15 bytes plus the terminator and rejects longer ones.
  std::string shortName = st.name.substr(0, 15);
  pthread_setname_np(pthread_self(), shortName.c_str());

  st.function();

  std::string name;
  {
    std::lock_guard<std::mutex> lock(st.mutex);
    st.running = false;
    st.stopFlag = 0;
    st.function = nullptr;
    // Copied under the lock, because once running is false a new start may replace the name.
    name = st.name;
  }
  st.changed.notify_all();
  CommentPrintf("Thread <%s> Done\n", name.c_str());
  return nullptr;
}

}  // namespace

Thread::Thread() : m_state(std::make_shared<State>()) {}

// Blocks until the function returns, so a function that ignores the stop flag holds up
// destruction, and the thread must not destroy its own Thread.
Thread::~Thread() {
  requestStop();
  waitForEnd();
}

int Thread::start(Function function, void* argument, const char* name) {
  return start([function, argument] { function(argument); }, name);
}

int Thread::start(std::function<void()> function, const char* name) {
  State& st = *m_state;
  std::string nm = name ? name : "";
  {
    std::lock_guard<std::mutex> lock(st.mutex);
    assert(!st.running);
    if (st.running) return 0;
    st.name = nm;
    st.function = std::move(function);
    st.stopFlag = 0;
    st.tid = 0;
    // Running is recorded before the thread exists, so a fast thread can never be seen
    // running after it has ended.
    st.running = true;
  }
  // The block carries its own share of the state; Entry takes ownership of it once the thread
  // exists.
  auto* block = new StartBlock{m_state};
  pthread_t handle;
  int err = pthread_create(&handle, nullptr, Entry, block);
  if (err == 0) {
    pthread_detach(handle);
    std::lock_guard<std::mutex> lock(st.mutex);
    st.handle = handle;
  }
  CommentPrintf("CreateThread <%s>\n", nm.c_str());
  if (err == 0) return 0;

  // Entry never ran, so the block is still owned here, and running must be undone or waitForEnd
  // would wait for a thread that does not exist.
  delete block;
  {
    std::lock_guard<std::mutex> lock(st.mutex);
    st.running = false;
    st.function = nullptr;
  }
  st.changed.notify_all();
  if (err == EINVAL) {
    CommentPrintf("CreateThread <%s> FAILED! Invalid Argument\n", nm.c_str());
    return 0;
  }
  if (err == EAGAIN) CommentPrintf("CreateThread <%s> FAILED! Too many Threads\n", nm.c_str());
  else CommentPrintf("CreateThread <%s> FAILED! Unknown error %d\n", nm.c_str(), err);
  ShowAppMessageBox("Out of system resources!", 0x30 /* warning icon */);
  std::_Exit(3);
}

bool Thread::isRunning() const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->running;
}

void Thread::requestStop() { m_state->stopFlag = 1; }

bool Thread::stopRequested() const { return m_state->stopFlag != 0; }

void Thread::waitForEnd() {
  State& st = *m_state;
  std::unique_lock<std::mutex> lock(st.mutex);
  st.changed.wait(lock, [&] { return !st.running; });
}

void Thread::stop() {
  requestStop();
  waitForEnd();
}

void Thread::terminate() {
  std::shared_ptr<State> old = m_state;
  std::string name;
  {
    std::lock_guard<std::mutex> lock(old->mutex);
    if (!old->running) return;
    if (old->tid != 0 || old->handle != pthread_t{}) pthread_cancel(old->handle);
    // A cancelled thread does not reach the end of Entry, so running is cleared here to release
    // the waiters.
    old->running = false;
    name = old->name;
  }
  old->changed.notify_all();
  // A cancelled thread may run on until its next cancellation point; its state is kept for
  // the rest of the process (terminating is rare), so nothing it touches is ever freed
  // under it.
  {
    static std::mutex graveyardMutex;
    static std::vector<std::shared_ptr<State>> graveyard;
    std::lock_guard<std::mutex> lock(graveyardMutex);
    graveyard.push_back(old);
  }
  // A fresh state lets this object start again while the old thread is still winding down on its
  // own.
  m_state = std::make_shared<State>();
  m_state->name = name;
  CommentPrintf("Thread <%s> TERMINATED\n", name.c_str());
}

HRESULT Thread::setPriority(int priority) {
  State& st = *m_state;
  std::unique_lock<std::mutex> lock(st.mutex);
  st.changed.wait(lock, [&] { return !st.running || st.tid != 0; });
  if (!st.running) return E_FAIL;
  // Higher priority means a lower nice value: 1 gives -5, -3 gives 15, and 10 gives -50, clamped
  // to -20.
  int niceValue = std::clamp(-priority * 5, -20, 19);
  // On Linux a thread id here affects that thread alone. The lock is still held, so the thread
  // cannot mark itself ended during the call.
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(st.tid), niceValue) != 0) return E_FAIL;
  return S_OK;
}

std::string Thread::name() const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->name;
}
