// ReferenceCountedFutureImpl: the backings, their reference counts,
// completion, completion callbacks and the latest-future mirror.
#include <cstdint>
#include <limits>
#include <list>
#include <utility>

#include "nimbus_app/log.h"
#include "nimbus_runtime/future.h"

namespace nimbus {

namespace {

// Frees the heap std::function that AttachFunction stores as a record's user data, whether the
// record ran, was detached, was replaced or went with its backing.
void DeleteFunctionUserData(void* user_data) {
  delete static_cast<std::function<void(const Future&)>*>(user_data);
}

// The record callback of AttachFunction: calls the stored function with the completed future.
void CallFunctionUserData(const Future& future, void* user_data) {
  (*static_cast<std::function<void(const Future&)>*>(user_data))(future);
}

// A mirror shares the original's result storage, which the original frees.
void KeepSharedData(void*) {}

}  // namespace

struct FutureBacking {
  FutureBacking(void* result_data,
                ReferenceCountedFutureImpl::DataDeleteFn delete_fn)
      : data(result_data), data_delete_fn(delete_fn) {}

  FutureStatus status = kFutureStatusPending;
  int error = 0;
  std::string error_msg;
  // Counts handles with an api, Futures, callback records and running completions; the backing is
  // deleted when a drop brings the count to 0.
  int32_t reference_count = 0;
  void* data;
  ReferenceCountedFutureImpl::DataDeleteFn data_delete_fn;
  void* context_data = nullptr;
  ReferenceCountedFutureImpl::DataDeleteFn context_data_delete_fn = nullptr;
  // Each registered record holds one reference on this backing.
  std::unique_ptr<CompletionCallbackHandle> single_callback;
  std::list<CompletionCallbackHandle> callbacks;
  // Set only on an original that LatestFutureMirror has mirrored; DeleteBacking resets it last,
  // which deletes the mirrors.
  std::unique_ptr<FutureProxyManager> proxy;
};

// The mirrors of one original future. Each client handle holds a reference
// on its mirror's backing, so a mirror lives as long as its original; when
// the original is deleted its mirrors are deleted with it (their result
// storage is the original's) and surviving mirror Futures become invalid.
// All calls happen with the API mutex held.
class FutureProxyManager {
 public:
  explicit FutureProxyManager(ReferenceCountedFutureImpl* api) : api_(api) {}

  // The id is read before the reset makes it 0. The reset drops the client's reference and
  // registration, which may already delete the mirror (ForceDeleteBacking then finds nothing);
  // otherwise the mirror is removed anyway, and Futures still pointing at it read as invalid.
  ~FutureProxyManager() {
    LockGuard lock(mutex_);
    for (FutureHandle& client : clients_) {
      const FutureHandleId id = client.id();
      if (id == kInvalidFutureHandleId) continue;
      client = FutureHandle();
      api_->ForceDeleteBacking(id);
    }
  }

  FutureProxyManager(const FutureProxyManager&) = delete;
  FutureProxyManager& operator=(const FutureProxyManager&) = delete;

  // Stores a copy, which takes its own reference on the mirror's backing and registers its list
  // address with the handle registry.
  void RegisterClient(const FutureHandle& client) {
    LockGuard lock(mutex_);
    clients_.push_back(client);
  }

  // Resets the entry in place instead of erasing it; ClientIds and the destructor skip entries
  // whose id is 0.
  void UnregisterClient(FutureHandleId id) {
    LockGuard lock(mutex_);
    for (FutureHandle& client : clients_) {
      if (client.id() == id) {
        client = FutureHandle();
        return;
      }
    }
  }

  // A snapshot, so callers can complete mirrors, whose callbacks may change the list, without
  // iterating the list itself.
  std::vector<FutureHandleId> ClientIds() {
    LockGuard lock(mutex_);
    std::vector<FutureHandleId> ids;
    for (const FutureHandle& client : clients_) {
      if (client.id() != kInvalidFutureHandleId) ids.push_back(client.id());
    }
    return ids;
  }

 private:
  ReferenceCountedFutureImpl* const api_;
  Mutex mutex_{Mutex::kRecursive};
  // A list keeps the registered handle addresses stable.
  std::list<FutureHandle> clients_;
};

namespace {

// Context of a mirror: lets its deletion take it off its original's list.
struct ProxyClientContext {
  ReferenceCountedFutureImpl* api;
  FutureHandleId original;
  FutureHandleId client;
};

}  // namespace

// Each slot starts as a default, invalid Future.
ReferenceCountedFutureImpl::ReferenceCountedFutureImpl(size_t operation_count)
    : latest_futures_(operation_count) {}

ReferenceCountedFutureImpl::~ReferenceCountedFutureImpl() {
  // Everything below runs under the API mutex, taken before the registries'
  // mutexes as on every other path (allocation registers handles and
  // futures with the API mutex held).
  LockGuard lock(mutex_);
  for (Future& latest : latest_futures_) latest.Release();
  // Futures release themselves (dropping their references); bare handles
  // only lose their api, so their references stay counted.
  future_registry_.RunAll();
  handle_registry_.RunAll();

  // begin() is fetched anew on each pass because deleting an original also deletes its mirrors,
  // erasing other entries of the map.
  while (!backings_.empty()) {
    auto first = backings_.begin();
    LogWarning(
        "Future with handle %d still exists though its backing API 0x%X is "
        "being deleted. Please call Future::Release() before deleting the "
        "backing API.",
        static_cast<int>(first->first),
        static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
    // Ownership leaves the map before DeleteBacking runs, so deleters that look ids up never find
    // a half-deleted entry.
    std::unique_ptr<FutureBacking> backing = std::move(first->second);
    backings_.erase(first);
    DeleteBacking(backing.release());
  }
}

// Null when the id has no backing; callers hold mutex_.
FutureBacking* ReferenceCountedFutureImpl::FindBacking(FutureHandleId id) const {
  auto found = backings_.find(id);
  return found == backings_.end() ? nullptr : found->second.get();
}

void* ReferenceCountedFutureImpl::ResultStorage(FutureBacking* backing) {
  return backing->data;
}

void ReferenceCountedFutureImpl::AddReference(const FutureHandle& handle) {
  LockGuard lock(mutex_);
  // A handle with an api normally guarantees a backing; one whose mirror
  // was deleted with its original may not, and then nothing is counted.
  if (FutureBacking* backing = FindBacking(handle.id())) {
    ++backing->reference_count;
  }
}

void ReferenceCountedFutureImpl::DropReference(const FutureHandle& handle) {
  DropReferenceById(handle.id());
}

// Example: a backing counted 2, by a handle and a latest future, goes to 1 when the handle is
// destroyed and is deleted when the latest future is replaced.
void ReferenceCountedFutureImpl::DropReferenceById(FutureHandleId id) {
  LockGuard lock(mutex_);
  auto found = backings_.find(id);
  if (found == backings_.end()) return;
  FutureBacking* backing = found->second.get();
  // A drop at count 0 is reported and ignored; the backing stays.
  if (backing->reference_count <= 0) {
    LogAssert("backing->reference_count > 0");
    return;
  }
  if (--backing->reference_count > 0) return;
  // The same order as in the destructor: out of the map first, then deleted.
  std::unique_ptr<FutureBacking> owned = std::move(found->second);
  backings_.erase(found);
  DeleteBacking(owned.release());
}

// Unlike DropReferenceById this ignores the count; remaining holders keep an id whose lookups
// answer as missing.
void ReferenceCountedFutureImpl::ForceDeleteBacking(FutureHandleId id) {
  auto found = backings_.find(id);
  if (found == backings_.end()) return;
  std::unique_ptr<FutureBacking> owned = std::move(found->second);
  backings_.erase(found);
  DeleteBacking(owned.release());
}

// Records still attached never run; only their user data is freed. Their references, like all
// others, vanish with the backing.
void ReferenceCountedFutureImpl::DeleteBacking(FutureBacking* backing) {
  std::unique_ptr<FutureBacking> owned(backing);
  if (owned->single_callback) {
    std::unique_ptr<CompletionCallbackHandle> record =
        std::move(owned->single_callback);
    if (record->user_data_delete_fn) {
      record->user_data_delete_fn(record->user_data);
    }
  }
  while (!owned->callbacks.empty()) {
    CompletionCallbackHandle record = owned->callbacks.front();
    owned->callbacks.pop_front();
    if (record.user_data_delete_fn) record.user_data_delete_fn(record.user_data);
  }
  // A mirror's data has KeepSharedData as its deleter, so only the original frees the shared
  // storage.
  if (owned->data != nullptr) {
    if (owned->data_delete_fn == nullptr) {
      LogAssert("data_delete_fn != nullptr");
    } else {
      owned->data_delete_fn(owned->data);
    }
    owned->data = nullptr;
  }
  if (owned->context_data != nullptr) {
    if (owned->context_data_delete_fn == nullptr) {
      LogAssert("context_data_delete_fn != nullptr");
    } else {
      owned->context_data_delete_fn(owned->context_data);
    }
    owned->context_data = nullptr;
  }
  // Last, because ~FutureProxyManager force-deletes the mirrors, whose context deleters look this
  // original up and find it already out of the map.
  owned->proxy.reset();
}

FutureStatus ReferenceCountedFutureImpl::GetFutureStatus(
    const FutureHandle& handle) const {
  LockGuard lock(mutex_);
  const FutureBacking* backing = FindBacking(handle.id());
  return backing ? backing->status : kFutureStatusInvalid;
}

int ReferenceCountedFutureImpl::FutureErrorCode(
    const FutureHandle& handle) const {
  LockGuard lock(mutex_);
  const FutureBacking* backing = FindBacking(handle.id());
  return backing ? backing->error : -1;
}

std::string ReferenceCountedFutureImpl::FutureErrorText(
    const FutureHandle& handle) const {
  LockGuard lock(mutex_);
  const FutureBacking* backing = FindBacking(handle.id());
  return backing ? backing->error_msg : std::string("Invalid Future");
}

const void* ReferenceCountedFutureImpl::FutureResultData(
    const FutureHandle& handle) const {
  LockGuard lock(mutex_);
  const FutureBacking* backing = FindBacking(handle.id());
  if (backing == nullptr || backing->status != kFutureStatusComplete) {
    return nullptr;
  }
  return backing->data;
}

// A plain function record; user_data stays the caller's unless a deleter is passed.
CompletionCallbackHandle ReferenceCountedFutureImpl::AttachCallback(
    const FutureHandle& handle, FutureCallbackFn callback, void* user_data,
    FutureUserDataDeleteFn user_data_delete_fn, bool single) {
  bool no_backing = false;
  return AttachRecord(handle, {callback, user_data, user_data_delete_fn},
                      single, &no_backing);
}

CompletionCallbackHandle ReferenceCountedFutureImpl::AttachFunction(
    const FutureHandle& handle, std::function<void(const Future&)> function,
    bool single) {
  auto* user_data = new std::function<void(const Future&)>(std::move(function));
  bool no_backing = false;
  CompletionCallbackHandle attached = AttachRecord(
      handle, {CallFunctionUserData, user_data, DeleteFunctionUserData},
      single, &no_backing);
  // The function object is ours, not the caller's: free it if it was never
  // attached.
  if (no_backing) DeleteFunctionUserData(user_data);
  return attached;
}

// Returns the record while the future is pending; when it is already complete, the callbacks run
// here and the null triple is returned.
CompletionCallbackHandle ReferenceCountedFutureImpl::AttachRecord(
    const FutureHandle& handle, const CompletionCallbackHandle& record,
    bool single, bool* no_backing) {
  const FutureHandleId id = handle.id();
  mutex_.Lock();
  FutureBacking* backing = FindBacking(id);
  if (backing == nullptr) {
    mutex_.Unlock();
    *no_backing = true;
    return CompletionCallbackHandle();
  }
  // Count the new record before the one it replaces lets go of its
  // reference, so the backing cannot vanish in between.
  ++backing->reference_count;
  // The replaced single record never runs: its user data is freed and its reference dropped, and
  // that drop cannot reach 0 because of the count just added.
  if (single) {
    if (backing->single_callback) {
      std::unique_ptr<CompletionCallbackHandle> replaced =
          std::move(backing->single_callback);
      if (replaced->user_data_delete_fn) {
        replaced->user_data_delete_fn(replaced->user_data);
      }
      DropReferenceById(id);
      backing = FindBacking(id);
    }
    backing->single_callback =
        std::make_unique<CompletionCallbackHandle>(record);
  } else {
    backing->callbacks.push_back(record);
  }
  // Pending: the record waits for CompleteBacking, holding its reference.
  if (backing->status == kFutureStatusPending) {
    mutex_.Unlock();
    return record;
  }
  // Already complete: the waiting records run now, and this also releases the lock taken above.
  RunCallbacksAndUnlock(id);
  return CompletionCallbackHandle();
}

// Removes a matching single record and the first matching list record; each removal frees the user
// data and drops that record's reference, which may delete the backing.
void ReferenceCountedFutureImpl::DetachCallback(
    const FutureHandle& handle, const CompletionCallbackHandle& callback) {
  const FutureHandleId id = handle.id();
  LockGuard lock(mutex_);
  FutureBacking* backing = FindBacking(id);
  if (backing == nullptr) return;
  if (backing->single_callback && *backing->single_callback == callback) {
    std::unique_ptr<CompletionCallbackHandle> removed =
        std::move(backing->single_callback);
    if (removed->user_data_delete_fn) {
      removed->user_data_delete_fn(removed->user_data);
    }
    DropReferenceById(id);
    backing = FindBacking(id);
    // The dropped reference may have been the last one.
    if (backing == nullptr) return;
  }
  for (auto it = backing->callbacks.begin(); it != backing->callbacks.end();
       ++it) {
    if (*it == callback) {
      CompletionCallbackHandle removed = *it;
      backing->callbacks.erase(it);
      if (removed.user_data_delete_fn) {
        removed.user_data_delete_fn(removed.user_data);
      }
      DropReferenceById(id);
      return;
    }
  }
}

// Registered so that destroying the API releases the Future; Add replaces an earlier entry for the
// same address.
void ReferenceCountedFutureImpl::TrackFuture(Future* future) {
  future_registry_.Add(future, &Future::ReleaseForCleanup);
}

void ReferenceCountedFutureImpl::UntrackFuture(Future* future) {
  future_registry_.Remove(future);
}

// ClearApi only forgets the API; the handle's reference stays counted until the backings are
// deleted.
void ReferenceCountedFutureImpl::TrackHandle(FutureHandle* handle) {
  handle_registry_.Add(handle, &FutureHandle::ClearApi);
}

void ReferenceCountedFutureImpl::UntrackHandle(FutureHandle* handle) {
  handle_registry_.Remove(handle);
}

// The backing is built before locking. Trace with a latest-future slot: the returned handle holds
// 1 and the slot's Future holds 1, so the count is 2; without a slot it is 1.
FutureHandle ReferenceCountedFutureImpl::AllocateFuture(
    int operation_index, void* data, DataDeleteFn data_delete_fn) {
  auto backing = std::make_unique<FutureBacking>(data, data_delete_fn);
  LockGuard lock(mutex_);
  const FutureHandleId id = next_id_;
  // Example: after the maximum id the next one is 1, so 0, the invalid id, is never given out.
  next_id_ = id == std::numeric_limits<FutureHandleId>::max() ? 1 : id + 1;
  backings_[id] = std::move(backing);
  FutureHandle handle(id, this);
  if (operation_index >= 0 &&
      static_cast<size_t>(operation_index) < latest_futures_.size()) {
    // Assigning releases the slot's previous Future, which may delete that earlier backing.
    latest_futures_[operation_index] = Future(this, handle);
  }
  return handle;
}

void ReferenceCountedFutureImpl::CompleteFuture(const FutureHandle& handle,
                                                int error,
                                                const char* error_message) {
  CompleteFutureInternal(handle, error, error_message, nullptr);
}

// The deletion flag is read only after a completion that took place, and a self-deleting API ends
// here; nothing may touch it after this call.
void ReferenceCountedFutureImpl::CompleteFutureInternal(
    const FutureHandle& handle, int error, const char* error_message,
    const std::function<void(void*)>* writer) {
  if (!CompleteBacking(handle.id(), error, error_message, writer)) return;

  bool delete_requested;
  {
    LockGuard lock(mutex_);
    delete_requested = delete_requested_;
  }
  if (delete_requested) delete this;
}

// Takes the lock itself and releases it in RunCallbacksAndUnlock. Error, message and result are
// written before the status becomes complete, so no reader sees a complete future with an
// unwritten result.
bool ReferenceCountedFutureImpl::CompleteBacking(
    FutureHandleId id, int error, const char* error_message,
    const std::function<void(void*)>* writer) {
  mutex_.Lock();
  FutureBacking* backing = FindBacking(id);
  if (backing == nullptr) {
    mutex_.Unlock();
    return false;
  }
  if (backing->status != kFutureStatusPending) {
    // A result is given once; a second completion must not overwrite what
    // readers may be looking at.
    LogAssert("GetFutureStatus(handle) == kFutureStatusPending");
    mutex_.Unlock();
    return false;
  }
  backing->error = error;
  // A null message becomes the empty text.
  backing->error_msg = error_message ? error_message : "";
  if (writer != nullptr) (*writer)(ResultStorage(backing));
  backing->status = kFutureStatusComplete;

  if (backing->proxy) {
    // Mirrors completed from here lock mutex_ a second time, so their callbacks run with the lock
    // still held once.
    for (FutureHandleId client : backing->proxy->ClientIds()) {
      // The bare handle makes this lookup count nothing; a mirror that is already complete is
      // skipped.
      if (GetFutureStatus(FutureHandle(client, nullptr)) ==
          kFutureStatusPending) {
        CompleteBacking(client, error, error_message, nullptr);
      }
    }
  }
  RunCallbacksAndUnlock(id);
  return true;
}

// The single record runs first, then the list records in order. Each record is taken off before
// its callback, so a callback that attaches or detaches finds the lists already updated.
void ReferenceCountedFutureImpl::RunCallbacksAndUnlock(FutureHandleId id) {
  FutureBacking* backing = FindBacking(id);
  if (backing == nullptr ||
      (!backing->single_callback && backing->callbacks.empty())) {
    mutex_.Unlock();
    return;
  }
  // This local Future holds a reference for the whole loop, so dropping each record's reference
  // cannot delete the backing between callbacks.
  Future future(this, FutureHandle(id, nullptr));
  for (;;) {
    // Looked up afresh each time: a callback may have dropped the last
    // outside reference of an original that takes this mirror with it.
    backing = FindBacking(id);
    if (backing == nullptr) break;
    CompletionCallbackHandle record;
    if (backing->single_callback) {
      record = *backing->single_callback;
      backing->single_callback.reset();
    } else if (!backing->callbacks.empty()) {
      record = backing->callbacks.front();
      backing->callbacks.pop_front();
    } else {
      break;
    }
    // The lock is released around the callback so that it can call into the API; user data is
    // freed only after the callback returns.
    running_callback_ = true;
    mutex_.Unlock();
    if (record.callback) record.callback(future, record.user_data);
    mutex_.Lock();
    running_callback_ = false;
    if (record.user_data_delete_fn) record.user_data_delete_fn(record.user_data);
    // Drops the reference the record took when it was attached.
    DropReferenceById(id);
  }
  // Dropping this local reference may delete the backing.
  future.Release();
  mutex_.Unlock();
}

// Nothing happens without a backing; attaching the same pointer again keeps it and does not free
// it.
void ReferenceCountedFutureImpl::AttachContext(
    const FutureHandle& handle, void* context_data,
    DataDeleteFn context_data_delete_fn) {
  LockGuard lock(mutex_);
  FutureBacking* backing = FindBacking(handle.id());
  if (backing == nullptr) return;
  if (context_data != nullptr && context_data_delete_fn == nullptr) {
    LogAssert("(delete_context_data_fn != nullptr) || (context_data == nullptr)");
  }
  // Free a context that is being replaced rather than lose it.
  if (backing->context_data != nullptr &&
      backing->context_data != context_data &&
      backing->context_data_delete_fn != nullptr) {
    backing->context_data_delete_fn(backing->context_data);
  }
  backing->context_data = context_data;
  backing->context_data_delete_fn = context_data_delete_fn;
}

Future ReferenceCountedFutureImpl::LatestFuture(int operation_index) {
  LockGuard lock(mutex_);
  if (operation_index < 0 ||
      static_cast<size_t>(operation_index) >= latest_futures_.size()) {
    return Future();
  }
  return latest_futures_[operation_index];
}

// Counts for a new mirror: AllocateFuture gives 1, the proxy manager's copy 2, the returned Future
// 3 while the local handle exists, then 2. Once the caller releases its Future, the proxy's copy
// keeps the mirror alive as long as its original.
Future ReferenceCountedFutureImpl::LatestFutureMirror(int operation_index) {
  LockGuard lock(mutex_);
  if (operation_index < 0 ||
      static_cast<size_t>(operation_index) >= latest_futures_.size()) {
    return Future();
  }
  const Future& latest = latest_futures_[operation_index];
  const FutureHandleId original = latest.id();
  // Not pending (complete or invalid): a plain copy of the latest future is returned.
  if (latest.status() != kFutureStatusPending) return latest;

  FutureBacking* backing = FindBacking(original);
  if (!backing->proxy) {
    backing->proxy = std::make_unique<FutureProxyManager>(this);
  }
  // The mirror shares the original's result storage with a deleter that does nothing; -1 leaves
  // the latest-future slots alone.
  FutureHandle client = AllocateFuture(-1, backing->data, KeepSharedData);
  AttachContext(
      client, new ProxyClientContext{this, original, client.id()},
      [](void* context) {
        auto* proxy = static_cast<ProxyClientContext*>(context);
        // Runs with the API mutex held, while the mirror's backing is
        // deleted; its original may already be gone.
        FutureBacking* original_backing =
            proxy->api->FindBacking(proxy->original);
        if (original_backing != nullptr && original_backing->proxy) {
          original_backing->proxy->UnregisterClient(proxy->client);
        }
        delete proxy;
      });
  backing->proxy->RegisterClient(client);
  return Future(this, client);
}

// Example: one operation allocated with a slot counts 2; while the caller holds the handle, 2 > 1
// gives true, and once it is gone 1 > 1 gives false.
bool ReferenceCountedFutureImpl::HasOutsideReferences() const {
  LockGuard lock(mutex_);
  int64_t references = 0;
  for (const auto& entry : backings_) references += entry.second->reference_count;
  int64_t latest_valid = 0;
  for (const Future& latest : latest_futures_) {
    if (latest.status() != kFutureStatusInvalid) ++latest_valid;
  }
  return references > latest_valid;
}

bool ReferenceCountedFutureImpl::InCallback() const {
  LockGuard lock(mutex_);
  return running_callback_;
}

// Complete backings still referenced from outside do not block destruction; only pending ones and
// a running callback do.
bool ReferenceCountedFutureImpl::CanBeDestroyed() const {
  LockGuard lock(mutex_);
  if (running_callback_) return false;
  for (const auto& entry : backings_) {
    if (entry.second->status == kFutureStatusPending) return false;
  }
  return true;
}

void ReferenceCountedFutureImpl::RequestSelfDeletion() {
  LockGuard lock(mutex_);
  delete_requested_ = true;
}

bool ReferenceCountedFutureImpl::SelfDeletionRequested() const {
  LockGuard lock(mutex_);
  return delete_requested_;
}

}  // namespace nimbus
