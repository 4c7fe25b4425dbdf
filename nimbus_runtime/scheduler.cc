#include "nimbus_runtime/scheduler.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace nimbus {
namespace scheduler {

ScheduleTime MonotonicMilliseconds() {
  return static_cast<ScheduleTime>(
      std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

bool RequestRef::Cancel() {
  if (!status_) return false;
  LockGuard lock(status_->mutex);
  if (status_->cancelled || (!status_->repeat && status_->triggered)) {
    return false;
  }
  status_->cancelled = true;
  return true;
}

bool RequestRef::WasCancelled() const {
  if (!status_) return false;
  LockGuard lock(status_->mutex);
  return status_->cancelled;
}

bool RequestRef::HasRun() const {
  if (!status_) return false;
  LockGuard lock(status_->mutex);
  return status_->triggered;
}

struct Scheduler::QueuedRequest {
  uint64_t id;
  std::shared_ptr<callback::Callback> callback;
  ScheduleTime delay_ms;
  ScheduleTime repeat_ms;
  ScheduleTime due;
  std::shared_ptr<RequestStatusBlock> status;
};

namespace {

// Heap order for std::push_heap/pop_heap (a max-heap): true when `a` is to
// run after `b`, so the top is the earliest due, lowest id request.
template <typename Request>
bool RunsAfter(const Request& a, const Request& b) {
  if (a->due != b->due) return a->due > b->due;
  return a->id > b->id;
}

// now + delay, held at the clock's end rather than wrapping round: a request
// due "never" must not come due at once.
ScheduleTime DueAfter(ScheduleTime now, ScheduleTime delay_ms) {
  const ScheduleTime kLatest = ~ScheduleTime{0};
  return delay_ms > kLatest - now ? kLatest : now + delay_ms;
}

}  // namespace

Scheduler::Scheduler() = default;

Scheduler::~Scheduler() {
  ShutdownWorker();
  LockGuard lock(queue_mutex_);
  queue_.clear();
}

RequestRef Scheduler::Schedule(std::function<void()> function,
                               ScheduleTime delay_ms, ScheduleTime repeat_ms) {
  return Schedule(new callback::CallbackStdFunction(std::move(function)),
                  delay_ms, repeat_ms);
}

RequestRef Scheduler::Schedule(callback::Callback* callback,
                               ScheduleTime delay_ms, ScheduleTime repeat_ms) {
  // Own the callback at once so that a failed thread start does not leak it.
  std::shared_ptr<callback::Callback> owned(callback);
  LockGuard lock(queue_mutex_);
  if (!worker_ && !terminating_) {
    worker_ = std::make_unique<Thread>(&Scheduler::WorkerRoutine, this);
  }
  auto request = std::make_unique<QueuedRequest>();
  request->id = ++next_request_id_;
  request->callback = std::move(owned);
  request->delay_ms = delay_ms;
  request->repeat_ms = repeat_ms;
  request->status = std::make_shared<RequestStatusBlock>(repeat_ms != 0);
  RequestRef handle(request->status);
  request->due = DueAfter(MonotonicMilliseconds(), delay_ms);
  Push(std::move(request));
  wake_.Post();
  return handle;
}

void Scheduler::ShutdownWorker() {
  std::unique_ptr<Thread> worker;
  {
    LockGuard lock(queue_mutex_);
    if (terminating_) return;
    terminating_ = true;
    // What is due now, and was scheduled before now, still runs once.
    shutdown_time_ = MonotonicMilliseconds();
    last_id_before_shutdown_ = next_request_id_;
    // The worker only reads worker_ under the lock, and never after it has
    // seen terminating_, so it can be taken out here and joined unlocked.
    worker = std::move(worker_);
  }
  wake_.Post();
  if (worker) worker->Join();
}

void Scheduler::WorkerRoutine(void* scheduler) {
  static_cast<Scheduler*>(scheduler)->WorkerLoop();
}

void Scheduler::WorkerLoop() {
  for (;;) {
    const ScheduleTime now = MonotonicMilliseconds();
    bool has_timeout = false;
    ScheduleTime wait_ms = 0;
    RequestPtr due_request;
    {
      LockGuard lock(queue_mutex_);
      if (terminating_) {
        // Requests due at shutdown come first in queue order (later ones
        // are due later, or as late with a higher id), so the worker is
        // done at the first request that was not.
        if (queue_.empty() || !DueAtShutdown(*queue_.front())) return;
        due_request = Pop();
      } else if (!queue_.empty()) {
        const ScheduleTime due = queue_.front()->due;
        if (due > now) {
          has_timeout = true;
          wait_ms = due - now;
        } else {
          due_request = Pop();
        }
      }
    }
    if (due_request) {
      RequestPtr again = RunRequest(std::move(due_request));
      if (again) {
        again->due = DueAfter(now, again->repeat_ms);
        LockGuard lock(queue_mutex_);
        // Once shutdown has begun a repeating request is not queued again:
        // one whose run takes its whole interval would be due at once, for
        // ever. It is then destroyed with `again`, outside the lock.
        if (!terminating_) Push(std::move(again));
      }
      continue;
    }
    if (has_timeout) {
      wake_.TimedWait(wait_ms);
    } else {
      wake_.Wait();
    }
    // Any number of posts count as one wake-up.
    while (wake_.TryWait()) {
    }
  }
}

bool Scheduler::DueAtShutdown(const QueuedRequest& request) const {
  return request.id <= last_id_before_shutdown_ &&
         request.due <= shutdown_time_;
}

Scheduler::RequestPtr Scheduler::RunRequest(RequestPtr request) {
  bool run_again = false;
  {
    RequestStatusBlock& status = *request->status;
    LockGuard lock(status.mutex);
    if (request->callback && !status.cancelled) {
      request->callback->Run();
      status.triggered = true;
      run_again = request->repeat_ms > 0;
    }
  }
  if (!run_again) return nullptr;  // Drops the request and its callback.
  return request;
}

void Scheduler::Push(RequestPtr request) {
  queue_.push_back(std::move(request));
  std::push_heap(queue_.begin(), queue_.end(), RunsAfter<RequestPtr>);
}

Scheduler::RequestPtr Scheduler::Pop() {
  std::pop_heap(queue_.begin(), queue_.end(), RunsAfter<RequestPtr>);
  RequestPtr top = std::move(queue_.back());
  queue_.pop_back();
  return top;
}

}  // namespace scheduler
}  // namespace nimbus
