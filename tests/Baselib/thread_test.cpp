/*
 * Drives Thread through its states: idle, running, asked to stop, terminated and started again.
 * Stopping is cooperative: stop raises a flag that the running function polls, and returns once
 * the function has ended. Workers and tests share atomics, since both sides touch them at the same
 * time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Thread.h"

namespace {

using namespace std::chrono;

TEST(Thread, StopOnIdleReturnsAtOnce) {
  Thread t;
  EXPECT_FALSE(t.isRunning());
  t.stop();
  t.terminate();  // idle: nothing happens
  EXPECT_FALSE(t.isRunning());
}

TEST(Thread, FunctionThatReturnsLeavesTheObjectIdle) {
  Thread t;
  std::atomic<int> runs{0};
  // Fifty rounds on one object: start must work straight after waitForEnd, with no running state
  // or stop request carried over.
  for (int i = 0; i < 50; ++i) {
    t.start([&] { runs++; }, "quick");
    t.waitForEnd();
    EXPECT_FALSE(t.isRunning());
    EXPECT_FALSE(t.stopRequested());
  }
  EXPECT_EQ(runs, 50);
}

struct Worker {
  Thread thread;
  std::atomic<int> loops{0};
  // The argument is the Worker itself, so the function can poll the flag of the very thread that
  // runs it.
  static void Run(void* arg) {
    auto* self = static_cast<Worker*>(arg);
    while (!self->thread.stopRequested()) {
      self->loops++;
      std::this_thread::sleep_for(10ms);
    }
  }
};

TEST(Thread, StopFlagEndsAPollingWorker) {
  Worker w;
  EXPECT_EQ(w.thread.start(&Worker::Run, &w, "Worker::Run"), 0);
  EXPECT_TRUE(w.thread.isRunning());
  EXPECT_EQ(w.thread.name(), "Worker::Run");
  while (w.loops < 2) std::this_thread::sleep_for(1ms);
  auto t0 = steady_clock::now();
  w.thread.stop();
  EXPECT_LT(steady_clock::now() - t0, 1s);  // safety net only
  EXPECT_FALSE(w.thread.isRunning());
  EXPECT_FALSE(w.thread.stopRequested());  // cleared when the function returned
  // Started again after it became idle.
  w.loops = 0;
  w.thread.start(&Worker::Run, &w, "again");
  while (w.loops < 1) std::this_thread::sleep_for(1ms);
}  // the destructor stops it

unsigned CountCall(void* arg) {
  return ++*static_cast<std::atomic<unsigned>*>(arg);
}

TEST(Thread, FunctionResultIsIgnored) {
  std::atomic<unsigned> calls{0};
  Thread t;
  t.start(&CountCall, &calls, "CountCall");
  t.waitForEnd();
  EXPECT_EQ(calls, 1u);
}

TEST(Thread, DestructorWaitsForTheFunction) {
  std::atomic<bool> finished{false};
  {
    // The inner scope ends while the function still sleeps, so finished is true afterwards only if
    // the destructor waits.
    Thread t;
    t.start(
        [&] {
          std::this_thread::sleep_for(50ms);
          finished = true;
        },
        "sleeper");
  }
  EXPECT_TRUE(finished);
}

TEST(Thread, TerminateLeavesTheObjectIdleAndReusable) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer cannot follow the unwinding of a cancelled thread";
#endif
  Thread t;
  std::atomic<bool> entered{false};
  t.start(
      [&] {
        entered = true;
        // The sleep is a cancellation point, which gives terminate a place to end a loop without
        // an exit.
        for (;;) std::this_thread::sleep_for(5ms);  // never polls the flag
      },
      "stuck");
  // Terminating before the function has been entered would not test a running one, so wait for it,
  // with a limit.
  for (int waited = 0; !entered && waited < 20000; ++waited) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(entered) << "the thread did not start within 20 s";
  t.terminate();
  EXPECT_FALSE(t.isRunning());
  std::atomic<bool> ran{false};
  t.start([&] { ran = true; }, "next");
  t.waitForEnd();
  EXPECT_TRUE(ran);
}

TEST(Thread, PriorityCanBeLowered) {
  Thread t;
  t.start(
      [&] {
        while (!t.stopRequested()) std::this_thread::sleep_for(1ms);
      },
      "low");
  EXPECT_EQ(t.setPriority(THREAD_PRIORITY_BELOW_NORMAL), S_OK);
  t.stop();
  EXPECT_EQ(t.setPriority(THREAD_PRIORITY_LOWEST), E_FAIL);  // no thread runs
}

}  // namespace
