// Scheduler: callbacks run on one private worker thread, each after a delay
// and optionally again at a fixed interval.
//
// Time is a monotonic millisecond clock. Requests run one at a time, on the
// worker only, earliest due time first and, for equal due times, in the
// order they were scheduled. A repeating request's next due time is the
// start of the worker pass in which it last ran plus its interval, so
// lateness is not made up. The worker starts with the first Schedule.
//
// Shutdown lets every request that is already due when it begins run once
// more, then ends the worker: a repeating request is not queued again, and
// requests scheduled from then on (by a callback as well) never run. What
// was not due stays queued, unrun, until the scheduler is destroyed.
//
// Thread-safety: Schedule, ShutdownWorker, the destructor and the RequestRef
// operations may be called from any thread, except that ShutdownWorker and
// the destructor must not be called from a callback on the worker, and a
// callback must not call Cancel, WasCancelled or HasRun on its own request
// (it runs under that request's non-recursive status lock; Cancel from
// another thread waits until a running callback has returned).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "nimbus_runtime/callback.h"
#include "nimbus_runtime/mutex.h"
#include "nimbus_runtime/semaphore.h"
#include "nimbus_runtime/thread.h"

namespace nimbus {
namespace scheduler {

// Milliseconds: delays, intervals and due times on the monotonic clock.
typedef uint64_t ScheduleTime;

// Milliseconds since an arbitrary fixed point; never goes backwards.
ScheduleTime MonotonicMilliseconds();

// What a request's handle and the worker share.
struct RequestStatusBlock {
  explicit RequestStatusBlock(bool repeat_request) : repeat(repeat_request) {}

  Mutex mutex{Mutex::kNonRecursive};  // Guards the flags and the run.
  bool cancelled = false;
  bool triggered = false;  // The callback has run at least once.
  const bool repeat;
};

// A caller's handle on one scheduled request; may be empty. Dropping it
// changes nothing for the request. Copies share the request.
class RequestRef {
 public:
  RequestRef() = default;
  explicit RequestRef(std::shared_ptr<RequestStatusBlock> status)
      : status_(std::move(status)) {}

  // Stops the request from running again. False for an empty handle, when
  // already cancelled, or for a one-shot request that has already run.
  bool Cancel();

  // False for an empty handle.
  bool WasCancelled() const;
  bool HasRun() const;

  bool IsValid() const { return status_ != nullptr; }

 private:
  std::shared_ptr<RequestStatusBlock> status_;
};

class Scheduler {
 public:
  // Starts no thread.
  Scheduler();
  // ShutdownWorker, then destroys every pending request's callback unrun.
  ~Scheduler();

  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Runs `callback` after `delay_ms`, then every `repeat_ms` if that is not
  // 0. Takes ownership of `callback` (null: the request runs nothing). After
  // shutdown the request is still queued and a working handle returned, but
  // it never runs. Throws std::system_error when the worker thread cannot
  // be started; nothing is queued then and the next call tries again.
  RequestRef Schedule(callback::Callback* callback, ScheduleTime delay_ms = 0,
                      ScheduleTime repeat_ms = 0);
  RequestRef Schedule(std::function<void()> function,
                      ScheduleTime delay_ms = 0, ScheduleTime repeat_ms = 0);

  // Stops the worker after the requests already due and joins it; returns
  // even while a repeating request overruns its interval or a callback keeps
  // scheduling itself. Only the first call does anything.
  void ShutdownWorker();

 private:
  struct QueuedRequest;
  typedef std::unique_ptr<QueuedRequest> RequestPtr;

  static void WorkerRoutine(void* scheduler);
  void WorkerLoop();
  // Runs a popped request; gives it back when it is to run again.
  RequestPtr RunRequest(RequestPtr request);
  void Push(RequestPtr request);  // REQUIRES: queue_mutex_ held.
  RequestPtr Pop();               // REQUIRES: queue_mutex_ held.
  // True when `request` was scheduled before shutdown and was due when it
  // began. REQUIRES: queue_mutex_ held, terminating_ set.
  bool DueAtShutdown(const QueuedRequest& request) const;

  // All guarded by queue_mutex_.
  std::unique_ptr<Thread> worker_;
  uint64_t next_request_id_ = 0;
  bool terminating_ = false;
  // Set with terminating_: the clock and the last id handed out then.
  ScheduleTime shutdown_time_ = 0;
  uint64_t last_id_before_shutdown_ = 0;
  std::vector<RequestPtr> queue_;  // A binary heap, earliest first.

  Mutex queue_mutex_{Mutex::kRecursive};
  Semaphore wake_{0};
};

}  // namespace scheduler
}  // namespace nimbus
