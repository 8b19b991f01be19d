// A test's worker thread whose end is awaited within a bound. A worker that has not ended in
// time can be neither joined nor left running over the test's objects: the test program then
// ends at once with a message naming the test and what did not finish, instead of hanging
// until the runner's limit.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace testsupport {

class BoundedThread {
 public:
  template <class F>
  explicit BoundedThread(F&& body) : state_(std::make_shared<State>()) {
    thread_ = std::thread([state = state_, body = std::forward<F>(body)]() mutable {
      body();
      std::lock_guard lock(state->m);
      state->done = true;
      state->cv.notify_all();
    });
  }
  BoundedThread(BoundedThread&&) = default;
  BoundedThread& operator=(BoundedThread&&) = default;
  ~BoundedThread() {
    if (thread_.joinable()) Join("a worker thread");
  }

  // Waits at most `ms` for the worker's end; `what` says what it does ("the slow request").
  void Join(const std::string& what, int ms = 60000) {
    if (!thread_.joinable()) return;
    std::unique_lock lock(state_->m);
    if (!state_->cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return state_->done; })) {
      const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
      std::fprintf(stderr, "%s%s%s: %s did not finish within %d ms; the test program ends here\n",
                   test ? test->test_suite_name() : "", test ? "." : "", test ? test->name() : "", what.c_str(), ms);
      std::fflush(stderr);
      std::_Exit(1);
    }
    lock.unlock();
    thread_.join();
  }

 private:
  struct State {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
  };
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace testsupport
