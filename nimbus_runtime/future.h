// Futures: results of asynchronous operations, referred to by numeric
// handles into result slots ("backings") kept by the API object that
// started the operation.
//
// ReferenceCountedFutureImpl owns the backings of its operations and counts
// the references that FutureHandles, Future values, its latest futures,
// registered completion callbacks and running completions hold on each; a
// backing is deleted as soon as its count returns to 0. Destroying the API
// invalidates every Future and handle still pointing at it.
//
// Thread-safety: every API operation takes the API's recursive mutex; a
// completion callback runs with that mutex released (unless the completing
// caller itself already held it), so it may call back into the API. A
// Future's own mutex is taken before the API's mutex. A FutureHandle is a
// plain value: one thread uses a given handle object at a time. The API
// must not be destroyed while other threads still use its futures.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nimbus_runtime/cleanup_registry.h"
#include "nimbus_runtime/mutex.h"

namespace nimbus {

enum FutureStatus {
  kFutureStatusComplete = 0,
  kFutureStatusPending = 1,
  kFutureStatusInvalid = 2,  // No backing (invalid handle, or released).
};

typedef uint64_t FutureHandleId;
inline constexpr FutureHandleId kInvalidFutureHandleId = 0;

class Future;

namespace detail {
class FutureApiInterface;
}  // namespace detail

// (id, api): a counted reference to one backing. A handle with an api holds
// one reference and is registered with the api's handle registry, so that
// destroying the api clears the handle's api (its reference then simply
// stays counted). The invalid handle is (0, none).
class FutureHandle {
 public:
  FutureHandle() = default;
  FutureHandle(FutureHandleId id, detail::FutureApiInterface* api);
  FutureHandle(const FutureHandle& other);
  FutureHandle(FutureHandle&& other) noexcept;
  FutureHandle& operator=(const FutureHandle& other);
  FutureHandle& operator=(FutureHandle&& other) noexcept;
  ~FutureHandle();

  // Drops the reference (if it holds an api) and clears the api; the id
  // stays.
  void Detach();

  FutureHandleId id() const { return id_; }
  detail::FutureApiInterface* api() const { return api_; }

  bool operator==(const FutureHandle& other) const { return id_ == other.id_; }
  bool operator!=(const FutureHandle& other) const { return id_ != other.id_; }

 private:
  friend class ReferenceCountedFutureImpl;

  static void ClearApi(void* handle);  // Cleanup for the api's registry.
  void Attach();                       // Adds the reference and registers.

  FutureHandleId id_ = kInvalidFutureHandleId;
  detail::FutureApiInterface* api_ = nullptr;
};

// Called with the completed future and the caller's user data.
typedef void (*FutureCallbackFn)(const Future& future, void* user_data);
// Frees a callback's user data (may be null: the data is not owned).
typedef void (*FutureUserDataDeleteFn)(void* user_data);

// Identifies one registered completion callback; all null means "none".
struct CompletionCallbackHandle {
  FutureCallbackFn callback = nullptr;
  void* user_data = nullptr;
  FutureUserDataDeleteFn user_data_delete_fn = nullptr;

  bool IsNull() const {
    return callback == nullptr && user_data == nullptr &&
           user_data_delete_fn == nullptr;
  }
  bool operator==(const CompletionCallbackHandle& other) const {
    return callback == other.callback && user_data == other.user_data &&
           user_data_delete_fn == other.user_data_delete_fn;
  }
};

namespace detail {

// What a Future and a FutureHandle need from the API holding their backing.
// Operations on an id without backing give the "missing" answers listed.
class FutureApiInterface {
 public:
  virtual ~FutureApiInterface();

  virtual void AddReference(const FutureHandle& handle) = 0;
  virtual void DropReference(const FutureHandle& handle) = 0;
  // kFutureStatusInvalid without backing.
  virtual FutureStatus GetFutureStatus(const FutureHandle& handle) const = 0;
  // -1 without backing.
  virtual int FutureErrorCode(const FutureHandle& handle) const = 0;
  // "Invalid Future" without backing.
  virtual std::string FutureErrorText(const FutureHandle& handle) const = 0;
  // The result storage of a complete future, else null.
  virtual const void* FutureResultData(const FutureHandle& handle) const = 0;
  // Registers a completion callback; `single` replaces the previous single
  // one. Runs it at once when the future is already complete, returning the
  // null triple then (and also when there is no backing).
  virtual CompletionCallbackHandle AttachCallback(
      const FutureHandle& handle, FutureCallbackFn callback, void* user_data,
      FutureUserDataDeleteFn user_data_delete_fn, bool single) = 0;
  virtual void DetachCallback(const FutureHandle& handle,
                              const CompletionCallbackHandle& callback) = 0;
  virtual CompletionCallbackHandle AttachFunction(
      const FutureHandle& handle, std::function<void(const Future&)> function,
      bool single) = 0;
  virtual void TrackFuture(Future* future) = 0;
  virtual void UntrackFuture(Future* future) = 0;
  // Registration of handles for invalidation at the API's destruction.
  virtual void TrackHandle(FutureHandle* handle) = 0;
  virtual void UntrackHandle(FutureHandle* handle) = 0;
};

}  // namespace detail

// A value referring to one backing; copies share it. An invalid Future
// (default, released, or whose API is gone) has status kFutureStatusInvalid.
class Future {
 public:
  Future() = default;
  // Takes one reference of its own on `handle`'s backing in `api`.
  Future(detail::FutureApiInterface* api, const FutureHandle& handle);
  Future(const Future& other);
  Future& operator=(const Future& other);
  ~Future();

  // Drops the reference; afterwards the Future is invalid.
  void Release();

  FutureStatus status() const;
  int error() const;                  // -1 when invalid.
  std::string error_message() const;  // "Invalid Future" when invalid.
  // The result of a complete future, else null. Valid while the future is.
  const void* result_void() const;
  template <typename T>
  const T* result() const {
    return static_cast<const T*>(result_void());
  }

  // Sets the one "single" completion callback, replacing the previous one.
  // Runs at once when already complete.
  void OnCompletion(FutureCallbackFn callback, void* user_data) const;
  void OnCompletion(std::function<void(const Future&)> callback) const;

  // The handle's id (its api is left empty; the reference is the Future's).
  FutureHandleId id() const;

 private:
  friend class ReferenceCountedFutureImpl;

  static void ReleaseForCleanup(void* future);

  mutable Mutex mutex_{Mutex::kNonRecursive};
  detail::FutureApiInterface* api_ = nullptr;  // Guarded by mutex_.
  FutureHandle handle_;                        // Guarded by mutex_.
};

struct FutureBacking;
class FutureProxyManager;

class ReferenceCountedFutureImpl : public detail::FutureApiInterface {
 public:
  typedef void (*DataDeleteFn)(void* data);

  // `operation_count` latest-future slots, all invalid.
  explicit ReferenceCountedFutureImpl(size_t operation_count);
  // Releases the latest futures, invalidates every tracked Future and
  // handle, and deletes the remaining backings, logging a warning for each.
  ~ReferenceCountedFutureImpl() override;

  ReferenceCountedFutureImpl(const ReferenceCountedFutureImpl&) = delete;
  ReferenceCountedFutureImpl& operator=(const ReferenceCountedFutureImpl&) =
      delete;

  // FutureApiInterface.
  void AddReference(const FutureHandle& handle) override;
  void DropReference(const FutureHandle& handle) override;
  FutureStatus GetFutureStatus(const FutureHandle& handle) const override;
  int FutureErrorCode(const FutureHandle& handle) const override;
  std::string FutureErrorText(const FutureHandle& handle) const override;
  const void* FutureResultData(const FutureHandle& handle) const override;
  CompletionCallbackHandle AttachCallback(
      const FutureHandle& handle, FutureCallbackFn callback, void* user_data,
      FutureUserDataDeleteFn user_data_delete_fn, bool single) override;
  void DetachCallback(const FutureHandle& handle,
                      const CompletionCallbackHandle& callback) override;
  CompletionCallbackHandle AttachFunction(
      const FutureHandle& handle, std::function<void(const Future&)> function,
      bool single) override;
  void TrackFuture(Future* future) override;
  void UntrackFuture(Future* future) override;
  void TrackHandle(FutureHandle* handle) override;
  void UntrackHandle(FutureHandle* handle) override;

  // Creates a pending backing owning `data` (freed with `data_delete_fn`)
  // and returns its handle. Ids start at 1 and skip 0 on wrap-around. When
  // `operation_index` names a latest-future slot, that slot now holds a
  // Future for it.
  FutureHandle AllocateFuture(int operation_index, void* data,
                              DataDeleteFn data_delete_fn);

  // AllocateFuture with a value-initialised T as result storage.
  template <typename T>
  FutureHandle SafeAlloc(int operation_index) {
    return AllocateFuture(operation_index, new T(),
                          [](void* data) { delete static_cast<T*>(data); });
  }

  // Completes a pending future with `error` and `error_message` (null: the
  // empty text), mirrors the result into its proxies, runs its completion
  // callbacks, and destroys this API afterwards if self-deletion was
  // requested. Completing twice is a failed assertion. Unknown ids: no-op.
  void CompleteFuture(const FutureHandle& handle, int error,
                      const char* error_message = nullptr);

  // As above; `write_result(T* data)` fills the result storage under the
  // API mutex before the future is marked complete.
  template <typename T, typename Writer>
  void CompleteFuture(const FutureHandle& handle, int error,
                      const char* error_message, Writer&& write_result) {
    const std::function<void(void*)> writer = [&write_result](void* data) {
      write_result(static_cast<T*>(data));
    };
    CompleteFutureInternal(handle, error, error_message, &writer);
  }

  // Gives the backing extra data of the operation, freed with it.
  void AttachContext(const FutureHandle& handle, void* context_data,
                     DataDeleteFn context_data_delete_fn);

  // A copy of the latest future of an operation (invalid when out of range).
  Future LatestFuture(int operation_index);

  // A future that completes together with the latest future of the
  // operation (if that is pending), else a copy of the latest future.
  Future LatestFutureMirror(int operation_index);

  // True when the backings hold more references than the valid latest
  // futures account for.
  bool HasOutsideReferences() const;

  bool InCallback() const;
  // True when no backing is pending and no callback runs.
  bool CanBeDestroyed() const;

  // Once requested, the API destroys itself at the end of the next
  // completion.
  void RequestSelfDeletion();
  bool SelfDeletionRequested() const;

  // The API mutex, for callers that group several operations.
  Mutex& mutex() const { return mutex_; }

 private:
  friend class FutureProxyManager;

  FutureBacking* FindBacking(FutureHandleId id) const;  // REQUIRES: mutex_.
  static void* ResultStorage(FutureBacking* backing);
  // CompleteBacking, then self-deletion if it was requested.
  void CompleteFutureInternal(const FutureHandle& handle, int error,
                              const char* error_message,
                              const std::function<void(void*)>* writer);
  // Completes the backing, its mirrors and runs its callbacks; never deletes
  // the API, so that a mirror's completion cannot pull it from under the
  // completion of its original. False when there was nothing to complete.
  bool CompleteBacking(FutureHandleId id, int error, const char* error_message,
                       const std::function<void(void*)>* writer);
  // Entered with mutex_ held once by the caller; releases that hold.
  void RunCallbacksAndUnlock(FutureHandleId id);
  // REQUIRES: mutex_ held; the backing is already out of the map.
  void DeleteBacking(FutureBacking* backing);
  // Removes and deletes the backing of `id` now, whatever its count.
  void ForceDeleteBacking(FutureHandleId id);  // REQUIRES: mutex_.
  void DropReferenceById(FutureHandleId id);
  // Registers a completion callback record; sets *no_backing when there is
  // no backing to attach to.
  CompletionCallbackHandle AttachRecord(const FutureHandle& handle,
                                        const CompletionCallbackHandle& record,
                                        bool single, bool* no_backing);

  mutable Mutex mutex_{Mutex::kRecursive};
  std::map<FutureHandleId, std::unique_ptr<FutureBacking>> backings_;
  FutureHandleId next_id_ = 1;
  std::vector<Future> latest_futures_;
  CleanupRegistry future_registry_;
  CleanupRegistry handle_registry_;
  bool running_callback_ = false;
  bool delete_requested_ = false;
};

}  // namespace nimbus
