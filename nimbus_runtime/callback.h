// Callback dispatcher: work queued from any thread and run on the thread
// that polls for it.
//
// The module is a process-wide, reference-counted singleton. The first
// RetainModule creates the dispatcher; when the count returns to 0 the
// dispatcher is destroyed and callbacks still queued are destroyed unrun
// (with a warning). Every queued callback holds one reference until it is
// dispatched or flushed.
//
// Thread-safety: every function may be called from any thread. Callbacks run
// only on the thread calling DispatchPendingCallbacks (or at once on the
// caller, when it is that polling thread and uses QueueOrRunCallback or
// RunCallbackBlocking). No lock of the module is held while a callback runs.
// Lock order: module mutex, then queue lock, then entry lock. A callback
// being run is never destroyed by another thread; the running side destroys
// it right after Run returns.
#pragma once

#include <functional>
#include <memory>

namespace nimbus {

class Semaphore;

namespace callback {

// Work to run once. Ownership of a Callback passes to whatever it is handed
// to (the dispatcher, a BlockingCallback, the scheduler).
class Callback {
 public:
  virtual ~Callback();
  virtual void Run() = 0;
};

// Runs a function object. Running an empty one throws
// std::bad_function_call.
class CallbackStdFunction : public Callback {
 public:
  explicit CallbackStdFunction(std::function<void()> function);
  ~CallbackStdFunction() override;
  void Run() override;

 private:
  std::function<void()> function_;
};

// Runs a wrapped callback for a caller blocked on `semaphore`; its
// destruction (after running, or when discarded unrun) releases the caller.
class BlockingCallback : public Callback {
 public:
  // Takes ownership of `callback` (may be null). `semaphore` must outlive
  // this object; it lives on the blocked caller's stack.
  BlockingCallback(Callback* callback, Semaphore* semaphore);
  // Destroys the wrapped callback, then posts the semaphore once.
  ~BlockingCallback() override;
  void Run() override;

 private:
  std::unique_ptr<Callback> callback_;
  Semaphore* const semaphore_;
};

class CallbackEntry;

// Identifies one queued callback. It never keeps the entry alive: once the
// entry has run or been discarded the reference is expired and every use of
// it is a harmless no-op. A default (empty) reference means "none".
typedef std::weak_ptr<CallbackEntry> CallbackReference;

// Adds one reference, creating the dispatcher when the count was 0.
void RetainModule();

// Drops one reference. With `flush_all`, first discards every queued
// callback unrun (each discarded one gives back its reference too). Logs
// "Callback module already shut down" at the warning level when the count
// is already 0.
void ReleaseModule(bool flush_all);

// True while the reference count is above 0.
bool IsModuleActive();

// Queues `callback` (ownership passes to the module; null queues an entry
// that runs nothing) and takes a reference for it.
CallbackReference QueueCallback(Callback* callback);

// On the polling thread: runs and destroys `callback` at once and returns
// an empty reference. Elsewhere: QueueCallback.
CallbackReference QueueOrRunCallback(Callback* callback);

// Runs `callback` on the polling thread and waits until it has run or has
// been discarded (CancelQueuedCallback, ReleaseModule with flush). On the
// polling thread itself it runs at once. Takes ownership of `callback`.
void RunCallbackBlocking(Callback* callback);

// Destroys a queued callback unrun (unless it is running right now); its
// entry stays queued and is dropped when polled. No effect once the module
// is shut down or the entry has run or been discarded.
void CancelQueuedCallback(const CallbackReference& reference);

// Runs every queued callback on the calling thread, which becomes the
// polling thread, including callbacks queued meanwhile, then gives back one
// reference per dispatched entry. Does nothing while the module is shut
// down.
void DispatchPendingCallbacks();

}  // namespace callback
}  // namespace nimbus
