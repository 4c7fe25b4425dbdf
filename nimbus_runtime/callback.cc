#include "nimbus_runtime/callback.h"

#include <cstdint>
#include <list>
#include <thread>
#include <utility>

#include "nimbus_app/log.h"
#include "nimbus_runtime/callback_internal.h"
#include "nimbus_runtime/mutex.h"
#include "nimbus_runtime/semaphore.h"

namespace nimbus {
namespace callback {

Callback::~Callback() = default;

CallbackStdFunction::CallbackStdFunction(std::function<void()> function)
    : function_(std::move(function)) {}

CallbackStdFunction::~CallbackStdFunction() = default;

void CallbackStdFunction::Run() { function_(); }

BlockingCallback::BlockingCallback(Callback* callback, Semaphore* semaphore)
    : callback_(callback), semaphore_(semaphore) {}

BlockingCallback::~BlockingCallback() {
  // The wrapped callback goes first: once the semaphore is posted the
  // blocked caller returns, and whatever the callback refers to on its
  // stack may be gone.
  callback_.reset();
  semaphore_->Post();
}

void BlockingCallback::Run() {
  if (callback_) callback_->Run();
}

// One queued callback. The entry lock is shared by all entries of a
// dispatcher; it is held through a shared pointer so that an entry still
// being executed stays valid even if its dispatcher is shut down meanwhile.
class CallbackEntry {
 public:
  CallbackEntry(Callback* callback, std::shared_ptr<Mutex> mutex)
      : callback_(callback), mutex_(std::move(mutex)) {}
  // Dropping the last reference disables the entry.
  ~CallbackEntry() { DisableCallback(); }

  CallbackEntry(const CallbackEntry&) = delete;
  CallbackEntry& operator=(const CallbackEntry&) = delete;

  // Runs the callback, if the entry still has one, with no lock held, then
  // destroys it.
  void Execute() {
    Callback* callback = nullptr;
    {
      LockGuard lock(*mutex_);
      if (callback_) {
        executing_ = true;
        callback = callback_.get();
      }
    }
    if (callback == nullptr) return;
    callback->Run();
    {
      LockGuard lock(*mutex_);
      executing_ = false;
    }
    DisableCallback();
  }

  // Destroys the callback unless it is running. True if it destroyed one.
  bool DisableCallback() {
    std::unique_ptr<Callback> doomed;
    {
      LockGuard lock(*mutex_);
      if (executing_ || !callback_) return false;
      doomed = std::move(callback_);
    }
    doomed.reset();
    return true;
  }

 private:
  std::unique_ptr<Callback> callback_;  // Guarded by *mutex_.
  const std::shared_ptr<Mutex> mutex_;
  bool executing_ = false;  // Guarded by *mutex_.
};

namespace {

class CallbackDispatcher {
 public:
  CallbackDispatcher() : entry_lock_(std::make_shared<Mutex>(Mutex::kRecursive)) {}
  ~CallbackDispatcher() { Shutdown(); }

  CallbackDispatcher(const CallbackDispatcher&) = delete;
  CallbackDispatcher& operator=(const CallbackDispatcher&) = delete;

  CallbackReference Add(Callback* callback) {
    LockGuard lock(queue_lock_);
    auto entry = std::make_shared<CallbackEntry>(callback, entry_lock_);
    queue_.push_back(entry);
    return entry;
  }

  // Drops every queued entry from the front; returns how many.
  int Flush() {
    LockGuard lock(queue_lock_);
    int removed = 0;
    while (!queue_.empty()) {
      queue_.pop_front();
      ++removed;
    }
    return removed;
  }

  // Runs entries until the queue is empty, including those queued
  // meanwhile; returns how many were taken off the queue.
  int Dispatch() {
    int dispatched = 0;
    queue_lock_.Lock();
    while (!queue_.empty()) {
      std::shared_ptr<CallbackEntry> entry = std::move(queue_.front());
      queue_.pop_front();
      queue_lock_.Unlock();
      entry->Execute();
      queue_lock_.Lock();
      entry.reset();
      ++dispatched;
    }
    queue_lock_.Unlock();
    return dispatched;
  }

  void Disable(const CallbackReference& reference) {
    LockGuard lock(queue_lock_);
    if (std::shared_ptr<CallbackEntry> entry = reference.lock()) {
      entry->DisableCallback();
    }
  }

  // Discards what is still queued, newest first.
  void Shutdown() {
    LockGuard lock(queue_lock_);
    if (!queue_.empty()) {
      LogWarning("Callback dispatcher shut down with %d pending callbacks",
                 static_cast<int>(queue_.size()));
    }
    while (!queue_.empty()) queue_.pop_back();
  }

  int size() {
    LockGuard lock(queue_lock_);
    return static_cast<int>(queue_.size());
  }

 private:
  std::list<std::shared_ptr<CallbackEntry>> queue_;  // Guarded by queue_lock_.
  Mutex queue_lock_{Mutex::kRecursive};
  const std::shared_ptr<Mutex> entry_lock_;
};

// Process-wide module state, guarded by ModuleMutex(). The dispatcher is
// shared so that a dispatching or cancelling thread keeps its memory valid
// even when unbalanced releases shut the module down under it.
struct ModuleState {
  std::shared_ptr<CallbackDispatcher> dispatcher;
  int32_t reference_count = 0;
  bool polling_thread_known = false;
  std::thread::id polling_thread;
};

// Created during static initialisation and never destroyed.
Mutex& ModuleMutex() {
  static Mutex* mutex = new Mutex(Mutex::kRecursive);
  return *mutex;
}
const bool g_module_mutex_created = (ModuleMutex(), true);

ModuleState& State() {
  static ModuleState* state = new ModuleState();
  return *state;
}

// REQUIRES: ModuleMutex() held.
void RetainLocked() {
  ModuleState& state = State();
  if (state.reference_count == 0) {
    state.dispatcher = std::make_shared<CallbackDispatcher>();
  }
  ++state.reference_count;
}

// Gives back `count` references. When the count reaches 0 the dispatcher is
// taken out of the module state and returned, for the caller to shut down
// once it has released the module mutex.
// REQUIRES: ModuleMutex() held.
std::shared_ptr<CallbackDispatcher> ReleaseLocked(int count) {
  ModuleState& state = State();
  if (state.reference_count == 0) {
    LogWarning("Callback module already shut down");
    return nullptr;
  }
  state.reference_count -= count;
  if (state.reference_count < 0) {
    LogDebug("WARNING: Callback module ref count = %d", state.reference_count);
    state.reference_count = 0;
  }
  if (state.reference_count != 0) return nullptr;
  return std::move(state.dispatcher);
}

void ShutdownDispatcher(std::shared_ptr<CallbackDispatcher> dispatcher) {
  if (dispatcher) dispatcher->Shutdown();
}

bool OnPollingThread() {
  LockGuard lock(ModuleMutex());
  const ModuleState& state = State();
  return state.polling_thread_known &&
         state.polling_thread == std::this_thread::get_id();
}

}  // namespace

namespace internal {

int32_t ModuleReferenceCount() {
  LockGuard lock(ModuleMutex());
  return State().reference_count;
}

int QueuedCallbackCount() {
  LockGuard lock(ModuleMutex());
  return State().dispatcher ? State().dispatcher->size() : 0;
}

}  // namespace internal

void RetainModule() {
  LockGuard lock(ModuleMutex());
  RetainLocked();
}

void ReleaseModule(bool flush_all) {
  std::shared_ptr<CallbackDispatcher> doomed;
  {
    LockGuard lock(ModuleMutex());
    int count = 1;
    if (flush_all && State().dispatcher) {
      count = State().dispatcher->Flush() + 1;
    }
    doomed = ReleaseLocked(count);
  }
  ShutdownDispatcher(std::move(doomed));
}

bool IsModuleActive() {
  LockGuard lock(ModuleMutex());
  return State().reference_count > 0;
}

CallbackReference QueueCallback(Callback* callback) {
  LockGuard lock(ModuleMutex());
  RetainLocked();
  return State().dispatcher->Add(callback);
}

CallbackReference QueueOrRunCallback(Callback* callback) {
  if (!OnPollingThread()) return QueueCallback(callback);
  std::unique_ptr<Callback> owned(callback);
  if (owned) owned->Run();
  return CallbackReference();
}

void RunCallbackBlocking(Callback* callback) {
  if (OnPollingThread()) {
    std::unique_ptr<Callback> owned(callback);
    if (owned) owned->Run();
    return;
  }
  Semaphore done(0);
  QueueCallback(new BlockingCallback(callback, &done));
  done.Wait();
}

void CancelQueuedCallback(const CallbackReference& reference) {
  std::shared_ptr<CallbackDispatcher> dispatcher;
  {
    LockGuard lock(ModuleMutex());
    if (State().reference_count <= 0) return;
    RetainLocked();
    dispatcher = State().dispatcher;
  }
  dispatcher->Disable(reference);
  std::shared_ptr<CallbackDispatcher> doomed;
  {
    LockGuard lock(ModuleMutex());
    doomed = ReleaseLocked(1);
  }
  ShutdownDispatcher(std::move(doomed));
}

void DispatchPendingCallbacks() {
  std::shared_ptr<CallbackDispatcher> dispatcher;
  {
    LockGuard lock(ModuleMutex());
    ModuleState& state = State();
    if (state.reference_count < 1) return;
    RetainLocked();
    state.polling_thread_known = true;
    state.polling_thread = std::this_thread::get_id();
    dispatcher = state.dispatcher;
  }
  const int dispatched = dispatcher->Dispatch();
  std::shared_ptr<CallbackDispatcher> doomed;
  {
    LockGuard lock(ModuleMutex());
    doomed = ReleaseLocked(dispatched + 1);
  }
  ShutdownDispatcher(std::move(doomed));
}

}  // namespace callback
}  // namespace nimbus
