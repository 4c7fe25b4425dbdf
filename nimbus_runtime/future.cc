// FutureHandle and Future: the counted references to a backing.
#include "nimbus_runtime/future.h"

#include <utility>

namespace nimbus {

namespace detail {
FutureApiInterface::~FutureApiInterface() = default;
}  // namespace detail

// With an api the handle takes one reference and registers its own address; with a null api, as
// Future builds them, it is a bare id that counts nothing.
FutureHandle::FutureHandle(FutureHandleId id, detail::FutureApiInterface* api)
    : id_(id), api_(api) {
  Attach();
}

FutureHandle::FutureHandle(const FutureHandle& other)
    : id_(other.id_), api_(other.api_) {
  Attach();
}

FutureHandle::FutureHandle(FutureHandle&& other) noexcept
    : id_(other.id_), api_(other.api_) {
  // The reference moves with the pair; only the registered address changes.
  if (api_ != nullptr) {
    api_->TrackHandle(this);
    api_->UntrackHandle(&other);
  }
  other.id_ = kInvalidFutureHandleId;
  other.api_ = nullptr;
}

// The self-check matters: Detach may drop the last reference and clears api_, so copying from
// itself afterwards would leave an id that holds nothing.
FutureHandle& FutureHandle::operator=(const FutureHandle& other) {
  if (this == &other) return *this;
  Detach();
  id_ = other.id_;
  api_ = other.api_;
  Attach();
  return *this;
}

FutureHandle& FutureHandle::operator=(FutureHandle&& other) noexcept {
  if (this == &other) return *this;
  Detach();
  id_ = other.id_;
  api_ = other.api_;
  if (api_ != nullptr) {
    api_->TrackHandle(this);
    api_->UntrackHandle(&other);
  }
  other.id_ = kInvalidFutureHandleId;
  other.api_ = nullptr;
  return *this;
}

FutureHandle::~FutureHandle() { Detach(); }

void FutureHandle::Attach() {
  if (api_ == nullptr) return;
  api_->AddReference(*this);
  api_->TrackHandle(this);
}

void FutureHandle::Detach() {
  if (api_ == nullptr) return;
  // Clear first: dropping the reference may delete a backing whose clean-up
  // comes back to this very handle.
  detail::FutureApiInterface* api = api_;
  api_ = nullptr;
  api->UntrackHandle(this);
  api->DropReference(*this);
}

// Run by the handle registry when the API is destroyed: only api_ is cleared, so the id stays and
// a later Detach or destructor does nothing.
void FutureHandle::ClearApi(void* handle) {
  static_cast<FutureHandle*>(handle)->api_ = nullptr;
}

// Counts: copying into handle_ attaches (+1 when `handle` has an api), AddReference adds the
// Future's own (+1), and Detach undoes the copy's. The backing gains exactly one reference, and
// handle_ keeps only the id, outside the handle registry.
Future::Future(detail::FutureApiInterface* api, const FutureHandle& handle) {
  if (api == nullptr || handle.id() == kInvalidFutureHandleId) return;
  LockGuard lock(mutex_);
  api_ = api;
  handle_ = handle;
  api_->AddReference(handle_);
  // The copy's own reference and registration go; the Future's stay.
  handle_.Detach();
  api_->TrackFuture(this);
}

Future::Future(const Future& other) { *this = other; }

Future& Future::operator=(const Future& other) {
  if (this == &other) return *this;
  // Drops the current reference first. The source is read under its own mutex, which is released
  // before this one is taken, so two Future mutexes are never held together.
  Release();
  detail::FutureApiInterface* api;
  FutureHandleId id;
  {
    LockGuard lock(other.mutex_);
    api = other.api_;
    id = other.handle_.id();
  }
  if (api == nullptr) return *this;
  LockGuard lock(mutex_);
  api_ = api;
  // The bare handle counts nothing; AddReference adds the reference this Future owns, and
  // TrackFuture lets the API release it on destruction.
  handle_ = FutureHandle(id, nullptr);
  api_->AddReference(handle_);
  api_->TrackFuture(this);
  return *this;
}

Future::~Future() { Release(); }

// Untracks before dropping so the future registry no longer calls back into this Future; the drop
// may delete the backing.
void Future::Release() {
  LockGuard lock(mutex_);
  if (api_ == nullptr) return;
  api_->UntrackFuture(this);
  api_->DropReference(handle_);
  api_ = nullptr;
  handle_ = FutureHandle();
}

void Future::ReleaseForCleanup(void* future) {
  static_cast<Future*>(future)->Release();
}

FutureStatus Future::status() const {
  LockGuard lock(mutex_);
  return api_ ? api_->GetFutureStatus(handle_) : kFutureStatusInvalid;
}

int Future::error() const {
  LockGuard lock(mutex_);
  return api_ ? api_->FutureErrorCode(handle_) : -1;
}

std::string Future::error_message() const {
  LockGuard lock(mutex_);
  return api_ ? api_->FutureErrorText(handle_) : std::string("Invalid Future");
}

const void* Future::result_void() const {
  LockGuard lock(mutex_);
  return api_ ? api_->FutureResultData(handle_) : nullptr;
}

FutureHandleId Future::id() const {
  LockGuard lock(mutex_);
  return handle_.id();
}

// The copied handle has no api, so the copy counts nothing and the Future's own reference keeps
// the backing; `true` makes this the single callback, replacing an earlier one.
void Future::OnCompletion(FutureCallbackFn callback, void* user_data) const {
  detail::FutureApiInterface* api;
  FutureHandle handle;
  {
    // The callback may run at once; it must not find our mutex held.
    LockGuard lock(mutex_);
    api = api_;
    handle = handle_;
  }
  if (api) api->AttachCallback(handle, callback, user_data, nullptr, true);
}

void Future::OnCompletion(std::function<void(const Future&)> callback) const {
  detail::FutureApiInterface* api;
  FutureHandle handle;
  {
    LockGuard lock(mutex_);
    api = api_;
    handle = handle_;
  }
  if (api) api->AttachFunction(handle, std::move(callback), true);
}

}  // namespace nimbus
