/*
 * Checks the trying, timed and unlimited ways of taking a COwnedLock, and the owner name and line
 * it records for its traces. The single-thread tests rely on the lock refusing even the thread
 * that already holds it. The others set a waiting thread against a holder and end the wait either
 * by Unlock or by a stop request to the waiter.
 */
#include "VidirIzo/OwnedLock.h"
#include "TraceCapture.h"
#include "tests/support/BoundedThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono;

TEST(OwnedLock, TryLockTakesFreeLockAndFailsWithoutWaiting) {
  COwnedLock lock;
  EXPECT_EQ(lock.TryLock("a.cpp", 1), S_OK);
  // This thread holds it: a try that waited for the holder would never come back.
  EXPECT_EQ(lock.TryLock("b.cpp", 2), E_FAIL);
  lock.Unlock();
  EXPECT_EQ(lock.TryLock("b.cpp", 2), S_OK);
  lock.Unlock();
  EXPECT_FALSE(lock.IsHeld());
}

TEST(OwnedLock, ZeroTimeoutOnHeldLockFailsAndNamesOwner) {
  TraceCapture traces;
  COwnedLock lock;
  ASSERT_EQ(lock.Lock("owner.cpp", 42, -1), S_OK);
  // This thread holds it: a zero time-out that waited for the holder would never come back.
  EXPECT_EQ(lock.Lock("caller.cpp", 7, 0), E_FAIL);
  EXPECT_TRUE(traces.Contains("Lock failed, owned by owner.cpp:42\n"));
  EXPECT_TRUE(traces.Contains("\tattempted lock from caller.cpp:7\n"));
  // A failed attempt leaves the owner as it was.
  char file[COwnedLock::kOwnerNameSize];
  int line = 0;
  lock.GetOwner(file, line);
  EXPECT_STREQ(file, "owner.cpp");
  EXPECT_EQ(line, 42);
  lock.Unlock();
}

TEST(OwnedLock, UnlimitedWaitGetsTheLockOnceFreed) {
  COwnedLock lock;
  ASSERT_EQ(lock.Lock("holder", 1, -1), S_OK);
  std::atomic<bool> got{false};
  testsupport::BoundedThread waiter([&] {
    EXPECT_EQ(lock.Lock("waiter", 2, -1), S_OK);
    got = true;
    lock.Unlock();
  });
  // Time for the waiter to reach the lock. A late waiter cannot make the next check fail; only a
  // lock granted while still held can.
  std::this_thread::sleep_for(milliseconds(30));
  EXPECT_FALSE(got.load());
  // Must come before the join, as the waiter waits without limit.
  lock.Unlock();
  waiter.Join("the second locker, once the holder unlocked");
  EXPECT_TRUE(got.load());
}

TEST(OwnedLock, LongOwnerNameIsCut) {
  COwnedLock lock;
  std::string longName(400, 'x');
  ASSERT_EQ(lock.Lock(longName.c_str(), 3, 0), S_OK);
  char file[COwnedLock::kOwnerNameSize];
  int line = 0;
  lock.GetOwner(file, line);
  // One byte of the buffer goes to the terminating zero, so the 400 characters come back as
  // kOwnerNameSize - 1.
  EXPECT_EQ(std::string(file).size(), static_cast<size_t>(COwnedLock::kOwnerNameSize - 1));
  lock.Unlock();
}

TEST(OwnedLock, GuardsACounterAcrossThreads) {
  COwnedLock lock;
  // A plain int: only the lock keeps increments from being lost, so 4 threads of 50 rounds must
  // give exactly 200.
  int counter = 0;
  std::vector<testsupport::BoundedThread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(lock.Lock(__FILE__, __LINE__, -1), S_OK);
        ++counter;
        lock.Unlock();
      }
    });
  for (auto& t : threads) t.Join("a thread taking the lock 50 times");
  EXPECT_EQ(counter, 200);
}

#include "Thread.h"

TEST(OwnedLock, StopRequestOfTheWaitingThreadEndsAnUnlimitedWait) {
  COwnedLock lock;
  ASSERT_EQ(lock.Lock("holder", 1, -1), S_OK);
  Thread worker;
  std::atomic<HRESULT> result{S_OK};
  // -1 means still waiting. It is stored after result, so once it is 0 or more the result is final
  // as well.
  std::atomic<long long> waitedMs{-1};
  std::atomic<bool> waiting{false};
  worker.start(
      [&] {
        waiting = true;
        const auto t0 = steady_clock::now();
        // Passing the worker's own Thread lets the wait notice its stop request; -1 sets no time
        // limit.
        result = lock.Lock("worker", 2, -1, &worker);
        waitedMs = duration_cast<milliseconds>(steady_clock::now() - t0).count();
      },
      "OwnedLockTest");
  for (int waited = 0; !waiting && waited < 20000; ++waited) std::this_thread::sleep_for(milliseconds(1));
  ASSERT_TRUE(waiting) << "the worker did not start within 20 s";
  std::this_thread::sleep_for(milliseconds(30));
  // The holder never lets go: only the stop request can end the wait.
  worker.requestStop();
  for (int waited = 0; waitedMs < 0 && waited < 20000; ++waited) std::this_thread::sleep_for(milliseconds(1));
  ASSERT_GE(waitedMs.load(), 0) << "the stop request did not end the worker's wait for the lock within 20 s";
  EXPECT_EQ(result.load(), E_FAIL);
  worker.waitForEnd();
  lock.Unlock();
}
