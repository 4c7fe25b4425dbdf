#include "nimbus_runtime/scheduler.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/testing/bounded_wait.h"

namespace nimbus {
namespace scheduler {
namespace {

using std::chrono::milliseconds;

// Takes `count` posts of `semaphore`, given as `what` happens on the
// worker, each within the wait bound.
::testing::AssertionResult Awaits(Semaphore& semaphore, const char* what,
                                  size_t count = 1) {
  for (size_t i = 0; i < count; ++i) {
    if (!semaphore.TimedWait(platform_testing::kWaitLimitMilliseconds)) {
      return ::testing::AssertionFailure()
             << "waited in vain for " << what << " (" << i << " of " << count
             << " seen)";
    }
  }
  return ::testing::AssertionSuccess();
}

// Collects run order from the worker; read once the worker is idle.
class RunLog {
 public:
  void Add(int value) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.push_back(value);
  }
  std::vector<int> values() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<int> values_;
};

// Records whether it ran and whether it was destroyed.
class Probe : public callback::Callback {
 public:
  Probe(std::atomic<bool>* ran, std::atomic<bool>* destroyed)
      : ran_(ran), destroyed_(destroyed) {}
  ~Probe() override { *destroyed_ = true; }
  void Run() override { *ran_ = true; }

 private:
  std::atomic<bool>* ran_;
  std::atomic<bool>* destroyed_;
};

TEST(SchedulerTest, RunsInDueTimeThenSchedulingOrder) {
  struct Case {
    const char* what;
    std::vector<ScheduleTime> delays;  // Scheduled in this order.
    std::vector<int> expected;         // Indexes into delays, in run order.
  } cases[] = {
      {"equal delays run in scheduling order", {50, 50, 50, 50}, {0, 1, 2, 3}},
      {"shorter delay scheduled later runs first", {500, 100}, {1, 0}},
      {"delay 0 runs after work already due", {0, 300, 0, 0}, {0, 2, 3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scheduler scheduler;
    RunLog log;
    Semaphore gate(0);
    Semaphore done(0);
    // Hold the worker so that every request below is queued before any of
    // them is looked at.
    scheduler.Schedule([&gate] { gate.Wait(); });
    for (size_t i = 0; i < c.delays.size(); ++i) {
      scheduler.Schedule(
          [&log, &done, i] {
            log.Add(static_cast<int>(i));
            done.Post();
          },
          c.delays[i]);
    }
    gate.Post();
    ASSERT_TRUE(Awaits(done, "every request to run", c.delays.size()));
    EXPECT_EQ(log.values(), c.expected);
  }
}

TEST(SchedulerTest, DelayIsAtLeastTheRequestedTime) {
  Scheduler scheduler;
  Semaphore done(0);
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point ran_at;
  scheduler.Schedule(
      [&] {
        ran_at = std::chrono::steady_clock::now();
        done.Post();
      },
      150);
  ASSERT_TRUE(Awaits(done, "the delayed request to run"));
  EXPECT_GE(ran_at - start, milliseconds(149));
}

TEST(SchedulerTest, CallbacksRunOnOneWorkerThread) {
  Scheduler scheduler;
  Semaphore done(0);
  std::vector<std::thread::id> ids(3);
  for (int i = 0; i < 3; ++i) {
    scheduler.Schedule([&ids, &done, i] {
      ids[i] = std::this_thread::get_id();
      done.Post();
    });
  }
  ASSERT_TRUE(Awaits(done, "the three requests to run", 3));
  EXPECT_NE(ids[0], std::this_thread::get_id());
  EXPECT_EQ(ids[0], ids[1]);
  EXPECT_EQ(ids[1], ids[2]);
}

TEST(SchedulerTest, FarFutureTimesDoNotWrapRound) {
  constexpr ScheduleTime kForever = ~ScheduleTime{0};
  Semaphore gate(0);
  Semaphore marker_ran(0);
  std::atomic<int> repeats{0};
  std::atomic<bool> far_ran{false};
  std::atomic<bool> far_destroyed{false};
  // Declared after what its requests point to: the far request is still
  // queued when the scheduler goes, and destroying it writes far_destroyed.
  Scheduler scheduler;
  scheduler.Schedule([&gate] { gate.Wait(); });
  // Due "never": had the due time wrapped, it would come before the marker.
  RequestRef far =
      scheduler.Schedule(new Probe(&far_ran, &far_destroyed), kForever);
  // Runs once; a wrapped interval would make it run again at once.
  scheduler.Schedule([&repeats] { ++repeats; }, 0, kForever);
  scheduler.Schedule([&marker_ran] { marker_ran.Post(); }, 20);
  gate.Post();
  ASSERT_TRUE(Awaits(marker_ran, "the marker request to run"));
  EXPECT_FALSE(far_ran.load());
  EXPECT_FALSE(far.HasRun());
  EXPECT_EQ(repeats.load(), 1);
}

TEST(SchedulerTest, CancelBeforeDueTimeStopsTheRequest) {
  Scheduler scheduler;
  std::atomic<bool> ran{false};
  std::atomic<bool> destroyed{false};
  RequestRef request = scheduler.Schedule(new Probe(&ran, &destroyed), 200);
  EXPECT_TRUE(request.Cancel());
  EXPECT_FALSE(request.Cancel());
  EXPECT_TRUE(request.WasCancelled());
  // A later request runs after the cancelled one came due.
  Semaphore done(0);
  scheduler.Schedule([&done] { done.Post(); }, 400);
  ASSERT_TRUE(Awaits(done, "the later request to run"));
  EXPECT_FALSE(ran.load());
  EXPECT_TRUE(destroyed.load()) << "a due cancelled request is dropped";
  EXPECT_FALSE(request.HasRun());
}

TEST(SchedulerTest, CancelAfterOneShotRunFails) {
  Scheduler scheduler;
  Semaphore done(0);
  RequestRef request = scheduler.Schedule([&done] { done.Post(); });
  ASSERT_TRUE(Awaits(done, "the request to run"));
  // The flag is set right after the callback returns, under the status lock
  // that Cancel also takes.
  ASSERT_TRUE(platform_testing::WaitUntil([&] { return request.HasRun(); }))
      << "the request never counted as run";
  EXPECT_FALSE(request.Cancel());
  EXPECT_FALSE(request.WasCancelled());
}

TEST(SchedulerTest, CancelStopsARepeatingRequest) {
  Scheduler scheduler;
  std::atomic<int> runs{0};
  Semaphore ran_three_times(0);
  RequestRef request = scheduler.Schedule(
      [&] {
        if (++runs == 3) ran_three_times.Post();
      },
      0, 10);
  ASSERT_TRUE(Awaits(ran_three_times, "the third run"));
  EXPECT_TRUE(request.HasRun());
  // Cancel waits for a running callback, so no run starts after it.
  EXPECT_TRUE(request.Cancel());
  const int runs_at_cancel = runs.load();
  EXPECT_FALSE(request.Cancel());
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(runs.load(), runs_at_cancel);
}

TEST(SchedulerTest, EmptyHandleAnswersFalse) {
  RequestRef empty;
  EXPECT_FALSE(empty.IsValid());
  EXPECT_FALSE(empty.Cancel());
  EXPECT_FALSE(empty.WasCancelled());
  EXPECT_FALSE(empty.HasRun());
}

// Bounds a call that might hang: unless Stop comes first, after kLimit it
// runs `rescue`, which must let the hung call return, so a hang fails the
// test instead of stalling the run.
class Watchdog {
 public:
  static constexpr std::chrono::seconds kLimit{20};

  explicit Watchdog(std::function<void()> rescue)
      : rescue_(std::move(rescue)), thread_([this] { Watch(); }) {}
  ~Watchdog() { Stop(); }

  // Ends the watch; true when the watchdog had to rescue.
  bool Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
    }
    stop_requested_.notify_all();
    if (thread_.joinable()) thread_.join();
    return fired_;
  }

 private:
  void Watch() {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (stop_requested_.wait_for(lock, kLimit, [this] { return stopped_; })) {
        return;
      }
    }
    fired_ = true;
    rescue_();
  }

  const std::function<void()> rescue_;
  std::mutex mutex_;
  std::condition_variable stop_requested_;
  bool stopped_ = false;
  std::atomic<bool> fired_{false};
  std::thread thread_;  // Last: starts once the rest is built.
};

TEST(SchedulerTest, ShutdownEndsARepeatingRequestThatOverrunsItsInterval) {
  constexpr ScheduleTime kIntervalMs = 2;
  Scheduler scheduler;
  std::atomic<int> runs{0};
  Semaphore ran_three_times(0);
  // Each run takes longer than the interval, so the request is due again
  // the moment it has run.
  RequestRef request = scheduler.Schedule(
      [&] {
        std::this_thread::sleep_for(milliseconds(kIntervalMs + 1));
        if (++runs == 3) ran_three_times.Post();
      },
      0, kIntervalMs);
  ASSERT_TRUE(Awaits(ran_three_times, "the third run"));

  Watchdog watchdog([&request] { request.Cancel(); });
  scheduler.ShutdownWorker();
  EXPECT_FALSE(watchdog.Stop()) << "shutdown returned only once cancelled";
}

TEST(SchedulerTest, ShutdownSkipsWorkScheduledOnceItBegan) {
  // A callback that schedules itself again at once keeps the worker busy;
  // what it schedules after shutdown began must not run.
  Scheduler scheduler;
  std::atomic<bool> stop{false};
  std::atomic<int> runs{0};
  Semaphore ran_three_times(0);
  std::function<void()> again = [&] {
    if (++runs == 3) ran_three_times.Post();
    if (!stop) scheduler.Schedule(again);
  };
  scheduler.Schedule(again);
  ASSERT_TRUE(Awaits(ran_three_times, "the third run"));

  Watchdog watchdog([&stop] { stop = true; });
  scheduler.ShutdownWorker();
  EXPECT_FALSE(watchdog.Stop()) << "shutdown returned only once the callback "
                                   "stopped scheduling itself";
}

TEST(SchedulerTest, ShutdownRunsDueWorkAndDropsTheRest) {
  std::atomic<bool> late_ran{false};
  std::atomic<bool> late_destroyed{false};
  std::atomic<int> due_runs{0};
  {
    Scheduler scheduler;
    Semaphore gate(0);
    Semaphore blocked(0);
    scheduler.Schedule([&] {
      blocked.Post();
      gate.Wait();
    });
    // The worker is busy; when it next reads the clock, the requests below
    // have all reached their due time.
    ASSERT_TRUE(Awaits(blocked, "the worker to take the gated request"));
    for (int i = 0; i < 3; ++i) scheduler.Schedule([&due_runs] { ++due_runs; });
    scheduler.Schedule(new Probe(&late_ran, &late_destroyed), 60000);
    gate.Post();
    scheduler.ShutdownWorker();
    EXPECT_EQ(due_runs.load(), 3);
    EXPECT_FALSE(late_destroyed.load()) << "queued work stays until destroyed";
    scheduler.ShutdownWorker();  // Second call: nothing happens.
  }
  EXPECT_FALSE(late_ran.load());
  EXPECT_TRUE(late_destroyed.load());
}

TEST(SchedulerTest, ScheduleAfterShutdownQueuesButNeverRuns) {
  Scheduler scheduler;
  std::atomic<bool> ran{false};
  Semaphore first_ran(0);
  scheduler.Schedule([&first_ran] { first_ran.Post(); });
  // Only work that is due when the worker looks runs at shutdown; wait for
  // it rather than race the clock.
  ASSERT_TRUE(Awaits(first_ran, "the first request to run"));
  scheduler.ShutdownWorker();
  RequestRef request = scheduler.Schedule([&ran] { ran = true; });
  EXPECT_TRUE(request.IsValid());
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_FALSE(ran.load());
  EXPECT_TRUE(request.Cancel());
  EXPECT_FALSE(request.HasRun());
}

TEST(SchedulerTest, ShutdownBeforeFirstScheduleStartsNoWorker) {
  Scheduler scheduler;
  scheduler.ShutdownWorker();
  std::atomic<bool> ran{false};
  scheduler.Schedule([&ran] { ran = true; });
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_FALSE(ran.load());
}

TEST(SchedulerTest, CallbackMayScheduleMoreWork) {
  Scheduler scheduler;
  Semaphore done(0);
  RunLog log;
  scheduler.Schedule([&] {
    log.Add(1);
    scheduler.Schedule([&] {
      log.Add(2);
      done.Post();
    });
  });
  ASSERT_TRUE(Awaits(done, "the request scheduled by a callback to run"));
  EXPECT_EQ(log.values(), (std::vector<int>{1, 2}));
}

TEST(SchedulerTest, ScheduleFromManyThreads) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 200;
  Scheduler scheduler;
  std::atomic<int> runs{0};
  Semaphore done(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) {
        RequestRef request = scheduler.Schedule([&] {
          ++runs;
          done.Post();
        }, i % 3);
        request.HasRun();  // Races the worker's update; must be safe.
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_TRUE(Awaits(done, "every request to run", kThreads * kPerThread));
  EXPECT_EQ(runs.load(), kThreads * kPerThread);
}

}  // namespace
}  // namespace scheduler
}  // namespace nimbus
