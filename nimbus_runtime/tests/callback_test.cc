/*
 * Exercises the callback module's reference-counted lifetime, its queue and its dispatch from a
 * polling thread. Probe and CallbackStdFunction objects are queued with QueueCallback,
 * QueueOrRunCallback or RunCallbackBlocking. Each queued entry holds one module reference, given
 * back when DispatchPendingCallbacks runs or skips it, or when a flushing ReleaseModule(true)
 * discards it. The thread that last called DispatchPendingCallbacks counts as the polling thread,
 * and that decides whether a callback runs at once or waits in the queue. The fixture requires
 * each test to leave the module inactive, and LogCapture records the warnings and debug messages
 * the tests look for.
 */
#include "nimbus_runtime/callback.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "nimbus_runtime/callback_internal.h"
#include "nimbus_runtime/semaphore.h"
#include "nimbus_app/tests/log_capture.h"
#include "platform/testing/bounded_wait.h"

namespace nimbus {
namespace callback {
namespace {

using internal::ModuleReferenceCount;
using nimbus::testing::LogCapture;
using platform_testing::WaitUntil;

// Predicate for WaitUntil: true while at least one entry is queued, so a test can wait until
// another thread's call has reached the queue.
bool SomethingQueued() { return internal::QueuedCallbackCount() != 0; }

// Records its runs and its destruction.
class Probe : public Callback {
 public:
  // The log must outlive the probe, since the destructor writes to it; a run followed by
  // destruction shows up as "name", "~name".
  Probe(std::vector<std::string>* log, std::string name)
      : log_(log), name_(std::move(name)) {}
  ~Probe() override { log_->push_back("~" + name_); }
  void Run() override { log_->push_back(name_); }

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

// Every test leaves the module shut down for the next one.
class CallbackTest : public ::testing::Test {
 protected:
  // Module state lives behind free functions and is shared by every test, so a reference left
  // behind here would leave the module active for the next one.
  void TearDown() override {
    EXPECT_FALSE(IsModuleActive()) << "test left the module active";
  }
  // Captures log output from fixture construction onward, so messages from the test body can be
  // checked.
  LogCapture log_;
};

// Two retains then two releases leave counts 1, 2, 1, 0, and the module must be active exactly
// while the count is above 0.
TEST_F(CallbackTest, ReferenceCountFollowsRetainAndRelease) {
  // Each step and the count it leaves behind.
  struct Step {
    const char* what;
    std::function<void()> call;
    int32_t count;
  } steps[] = {
      {"retain", [] { RetainModule(); }, 1},
      {"retain", [] { RetainModule(); }, 2},
      {"release", [] { ReleaseModule(false); }, 1},
      {"release", [] { ReleaseModule(false); }, 0},
  };
  for (const Step& step : steps) {
    step.call();
    EXPECT_EQ(ModuleReferenceCount(), step.count) << step.what;
    EXPECT_EQ(IsModuleActive(), step.count > 0) << step.what;
  }
  EXPECT_FALSE(log_.Contains(kLogLevelWarning,
                             "Callback module already shut down"));
  // A release at count 0 only logs the warning; the count stays at 0 instead of going to -1.
  ReleaseModule(false);
  EXPECT_TRUE(log_.Contains(kLogLevelWarning,
                            "Callback module already shut down"));
  EXPECT_EQ(ModuleReferenceCount(), 0);
}

// The count of 3 is the app's reference plus one per queued entry, and the flush returns all three
// without warnings or debug messages.
TEST_F(CallbackTest, FlushDiscardsQueuedCallbacksWithoutPendingWarning) {
  std::vector<std::string> log;
  RetainModule();  // The app's reference.
  QueueCallback(new Probe(&log, "a"));
  QueueCallback(new Probe(&log, "b"));
  EXPECT_EQ(ModuleReferenceCount(), 3);
  // Destroys both probes without running them, in queue order.
  ReleaseModule(true);
  EXPECT_EQ(log, (std::vector<std::string>{"~a", "~b"}));
  EXPECT_EQ(ModuleReferenceCount(), 0);
  EXPECT_EQ(log_.CountAtLevel(kLogLevelWarning), 0);
  EXPECT_EQ(log_.CountAtLevel(kLogLevelDebug), 0);
}

TEST_F(CallbackTest, QueuedCallbacksKeepTheModuleUntilDispatched) {
  std::vector<std::string> log;
  RetainModule();
  QueueCallback(new Probe(&log, "a"));
  QueueCallback(new Probe(&log, "b"));
  // Drops the app's reference; the count is still 2, held by the two entries.
  ReleaseModule(false);
  EXPECT_TRUE(IsModuleActive());
  // Runs each entry in queue order and destroys it right after its run; the last returned
  // reference brings the count to 0 and shuts the module down.
  DispatchPendingCallbacks();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "~a", "b", "~b"}));
  EXPECT_FALSE(IsModuleActive());
  DispatchPendingCallbacks();  // Shut down: nothing happens, nothing logged.
  EXPECT_EQ(log_.CountAtLevel(kLogLevelWarning), 0);
}

// An entry queued by a running callback is dispatched in the same call, and afterwards only the
// app's reference is left.
TEST_F(CallbackTest, CallbackQueuedWhileDispatchingRunsInTheSameCall) {
  std::vector<std::string> log;
  RetainModule();
  QueueCallback(new CallbackStdFunction([&log] {
    log.push_back("outer");
    QueueCallback(new Probe(&log, "inner"));
  }));
  DispatchPendingCallbacks();
  EXPECT_EQ(log, (std::vector<std::string>{"outer", "inner", "~inner"}));
  EXPECT_EQ(ModuleReferenceCount(), 1);
  ReleaseModule(false);
}

TEST_F(CallbackTest, QueueOrRunRunsAtOnceOnlyOnThePollingThread) {
  std::vector<std::string> log;
  RetainModule();
  // Make a thread that has ended the polling thread: from here it is queued.
  std::thread([] { DispatchPendingCallbacks(); }).join();
  // The helper thread dispatched last, so this thread is not the polling thread: the probe is
  // queued and the returned reference is live.
  CallbackReference queued = QueueOrRunCallback(new Probe(&log, "queued"));
  EXPECT_FALSE(queued.expired());
  EXPECT_TRUE(log.empty());
  DispatchPendingCallbacks();  // This thread is now the polling thread.
  // This thread is now the polling thread, so the probe runs and is destroyed inside the call;
  // nothing is queued, hence the expired reference.
  CallbackReference none = QueueOrRunCallback(new Probe(&log, "now"));
  EXPECT_TRUE(none.expired());
  EXPECT_EQ(log,
            (std::vector<std::string>{"queued", "~queued", "now", "~now"}));
  // From another thread it is queued again.
  std::thread([&log] { QueueOrRunCallback(new Probe(&log, "other")); })
      .join();
  // The other thread's probe was only queued, so the log still holds its 4 entries.
  EXPECT_EQ(log.size(), 4u);
  DispatchPendingCallbacks();
  EXPECT_EQ(log.back(), "~other");
  ReleaseModule(false);
}

TEST_F(CallbackTest, CancelledCallbackNeverRunsButIsStillCounted) {
  std::vector<std::string> log;
  RetainModule();
  CallbackReference cancelled = QueueCallback(new Probe(&log, "cancelled"));
  QueueCallback(new Probe(&log, "kept"));
  // The probe is destroyed at once, but its entry stays in the queue and keeps its module
  // reference: 2 entries, count 3.
  CancelQueuedCallback(cancelled);
  EXPECT_EQ(log, std::vector<std::string>{"~cancelled"});
  EXPECT_EQ(internal::QueuedCallbackCount(), 2);
  EXPECT_EQ(ModuleReferenceCount(), 3);
  // The cancelled entry is skipped without running, and both entries return their references.
  DispatchPendingCallbacks();
  // Both entries gave back their reference.
  EXPECT_EQ(ModuleReferenceCount(), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"~cancelled", "kept", "~kept"}));
  CancelQueuedCallback(cancelled);  // Already gone: accepted, no effect.
  EXPECT_EQ(ModuleReferenceCount(), 1);
  ReleaseModule(false);
  CancelQueuedCallback(cancelled);  // Module shut down: nothing happens.
  EXPECT_EQ(log_.CountAtLevel(kLogLevelWarning), 0);
}

// Cancels its own entry while it runs, through `cancel`, and records
// whether that destroyed it before Run returned.
class CancelsWhileRunning : public Callback {
 public:
  // Shared by the test and the callback; cancel is filled in before queueing so Run can cancel its
  // own entry.
  struct State {
    std::function<void()> cancel;
    std::atomic<bool> destroyed{false};
    bool destroyed_while_running = false;
  };
  explicit CancelsWhileRunning(State* state) : state_(state) {}
  ~CancelsWhileRunning() override { state_->destroyed = true; }
  void Run() override {
    // Nothing of this object is touched after the cancel.
    State* state = state_;
    state->cancel();
    // Read right after the cancel; the test expects false, meaning the cancel put off destruction
    // until Run returned.
    state->destroyed_while_running = state->destroyed;
  }

 private:
  State* const state_;
};

TEST_F(CallbackTest, CancellingARunningCallbackLeavesItToFinish) {
  struct Case {
    const char* what;
    bool from_another_thread;
  } cases[] = {{"from inside itself", false}, {"from another thread", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RetainModule();
    CancelsWhileRunning::State state;
    CallbackReference reference;
    // Captures reference by reference: it is assigned only at the QueueCallback call below, and
    // Run reads it during dispatch, after that assignment.
    state.cancel = [&] {
      if (c.from_another_thread) {
        // No lock is held while the callback runs: the cancel returns.
        std::thread([&reference] { CancelQueuedCallback(reference); }).join();
      } else {
        CancelQueuedCallback(reference);
      }
    };
    reference = QueueCallback(new CancelsWhileRunning(&state));
    DispatchPendingCallbacks();
    // The cancel, whether from this thread or another, must not destroy the callback while it
    // runs, yet it must be destroyed after Run returns.
    EXPECT_FALSE(state.destroyed_while_running);
    EXPECT_TRUE(state.destroyed) << "destroyed once it returned";
    EXPECT_EQ(ModuleReferenceCount(), 1);
    ReleaseModule(false);
  }
}

TEST_F(CallbackTest, OverReleaseIsLoggedAndStopsAtZero) {
  std::vector<std::string> log;
  // No RetainModule first: queueing alone takes the count from 0 to 1.
  QueueCallback(new Probe(&log, "a"));  // Count 1, held by the callback.
  QueueCallback(new Probe(&log, "b"));  // Count 2.
  RetainModule();
  ReleaseModule(false);
  // Flushing gives back 2 + 1 references while only 2 are held.
  ReleaseModule(true);
  // The flush takes the count to 3 - 3 - 1 = -1; that is logged at debug level and the count is
  // reported as 0 afterward.
  EXPECT_TRUE(
      log_.Contains(kLogLevelDebug, "WARNING: Callback module ref count = -1"));
  EXPECT_EQ(ModuleReferenceCount(), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"~a", "~b"}));
}

TEST_F(CallbackTest, LastReleaseDiscardsPendingCallbacksWithWarning) {
  std::vector<std::string> log;
  RetainModule();
  QueueCallback(new Probe(&log, "a"));
  QueueCallback(new Probe(&log, "b"));
  CancelQueuedCallback(CallbackReference());  // Empty reference: no effect.
  // Releasing all three references without dispatching leaves the two
  // entries queued when the count reaches 0.
  ReleaseModule(false);
  ReleaseModule(false);
  ReleaseModule(false);
  EXPECT_TRUE(log_.Contains(
      kLogLevelWarning, "Callback dispatcher shut down with 2 pending callbacks"));
  // Dropped from the back of the queue.
  EXPECT_EQ(log, (std::vector<std::string>{"~b", "~a"}));
}

// From another thread RunCallbackBlocking queues its callback and blocks until the polling thread
// dispatches it.
TEST_F(CallbackTest, RunCallbackBlockingWaitsForThePollingThread) {
  RetainModule();
  DispatchPendingCallbacks();  // Main thread becomes the polling thread.
  std::atomic<bool> ran{false};
  std::atomic<bool> returned{false};
  std::thread caller([&] {
    RunCallbackBlocking(new CallbackStdFunction([&] { ran = true; }));
    EXPECT_TRUE(ran.load()) << "returned before the callback ran";
    returned = true;
  });
  // WaitUntil waits with a bound; ASSERT ends the test if the callback never reaches the queue.
  ASSERT_TRUE(WaitUntil(SomethingQueued)) << "the callback was never queued";
  // The callback is queued but not dispatched, so the caller must still be blocked.
  EXPECT_FALSE(returned.load());
  DispatchPendingCallbacks();
  ASSERT_TRUE(WaitUntil([&] { return returned.load(); }))
      << "the blocked caller did not return once its callback ran";
  caller.join();

  // On the polling thread it runs at once.
  bool ran_here = false;
  // On the polling thread the callback runs inside the call, before it returns.
  RunCallbackBlocking(new CallbackStdFunction([&] { ran_here = true; }));
  EXPECT_TRUE(ran_here);
  ReleaseModule(false);
}

TEST_F(CallbackTest, RunCallbackBlockingIsReleasedByFlush) {
  std::vector<std::string> log;
  RetainModule();
  std::atomic<bool> returned{false};
  std::thread caller([&] {
    RunCallbackBlocking(new Probe(&log, "x"));
    returned = true;
  });
  ASSERT_TRUE(WaitUntil(SomethingQueued)) << "the callback was never queued";
  // The flush destroys the queued probe unrun, which must also release the blocked caller; the log
  // then holds only "~x".
  ReleaseModule(true);
  ASSERT_TRUE(WaitUntil([&] { return returned.load(); }))
      << "discarding the callback did not release the blocked caller";
  caller.join();
  EXPECT_EQ(log, std::vector<std::string>{"~x"});
}

TEST_F(CallbackTest, EmptyStdFunctionThrowsWhenRun) {
  CallbackStdFunction empty{std::function<void()>()};
  // Calling an empty std::function throws std::bad_function_call, and Run lets it through to the
  // caller.
  EXPECT_THROW(empty.Run(), std::bad_function_call);
}

// 4 threads queue 500 callbacks each, 2000 in all, while this thread dispatches.
TEST_F(CallbackTest, QueueingFromManyThreadsWhilePolling) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  RetainModule();
  std::atomic<int> runs{0};
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&runs] {
      for (int i = 0; i < kPerThread; ++i) {
        CallbackReference ref =
            QueueCallback(new CallbackStdFunction([&runs] { ++runs; }));
        // Cancels i = 0, 7, ..., 497: 72 entries per thread. A cancel that comes after its entry
        // already ran has no effect, so up to 72 are actually cancelled.
        if (i % 7 == 0) CancelQueuedCallback(ref);
      }
    });
  }
  // (500 + 6) / 7 = 72 per thread, 288 in all, so the wait ends once at least 2000 - 288 = 1712
  // callbacks have run.
  int cancelled_max = kThreads * ((kPerThread + 6) / 7);
  // Polls by dispatching.
  ASSERT_TRUE(WaitUntil([&] {
    // Dispatching inside the predicate makes this thread the polling thread and drains the queue
    // on each poll.
    DispatchPendingCallbacks();
    return runs.load() >= kThreads * kPerThread - cancelled_max;
  })) << "the callbacks that were not cancelled did not all run";
  for (std::thread& producer : producers) producer.join();
  // Drains entries queued after the last poll, so only the app's reference remains.
  DispatchPendingCallbacks();
  EXPECT_EQ(ModuleReferenceCount(), 1);
  ReleaseModule(false);
}

}  // namespace
}  // namespace callback
}  // namespace nimbus
