// Module initializer, module future store and API identifiers.
#include "nimbus_app/module_initializer.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "nimbus_app/assert.h"
#include "nimbus_runtime/mutex.h"

namespace nimbus {
namespace {

// The single operation of a ModuleInitializer's future API.
constexpr int kInitializeOperation = 0;

// Future APIs by module key, owned by the store.
std::map<void*, std::unique_ptr<ReferenceCountedFutureImpl>>&
ModuleFutureApis() {
  static auto* apis =
      new std::map<void*, std::unique_ptr<ReferenceCountedFutureImpl>>();
  return *apis;
}

// Made before main runs and never destroyed.
Mutex& ModuleFutureApisMutex() {
  static Mutex* const mutex = new Mutex(Mutex::kRecursive);
  return *mutex;
}
Mutex* const g_module_future_mutex_at_start = &ModuleFutureApisMutex();

// Atomic so that identifiers stay unique when threads ask at the same time.
std::atomic<int> g_api_identifier_count{0};

}  // namespace

struct ModuleInitializer::Data {
  ReferenceCountedFutureImpl future_api{1};
  // The current initialization's future, by id only: the latest-future slot
  // holds the reference, so the backing lives exactly as long as its result
  // is kept.
  FutureHandle handle;
  App* app = nullptr;
  void* context = nullptr;
  size_t next_step = 0;
  std::vector<InitializerFn> steps;
};

ModuleInitializer::ModuleInitializer() : data_(std::make_unique<Data>()) {}

ModuleInitializer::~ModuleInitializer() = default;

Future ModuleInitializer::Initialize(App* app, void* context,
                                     InitializerFn init_fn) {
  NIMBUS_ASSERT_RETURN(InitializeLastResult(), app != nullptr);
  NIMBUS_ASSERT_RETURN(InitializeLastResult(), init_fn != nullptr);
  return Initialize(app, context, &init_fn, 1);
}

Future ModuleInitializer::Initialize(App* app, void* context,
                                     const InitializerFn* init_fns,
                                     size_t count) {
  NIMBUS_ASSERT_RETURN(InitializeLastResult(), app != nullptr);
  NIMBUS_ASSERT_RETURN(InitializeLastResult(), init_fns != nullptr);
  Data& data = *data_;
  ReferenceCountedFutureImpl& api = data.future_api;
  if (api.GetFutureStatus(data.handle) != kFutureStatusInvalid) {
    return InitializeLastResult();
  }

  const FutureHandle allocated =
      api.AllocateFuture(kInitializeOperation, nullptr, nullptr);
  data.handle = FutureHandle(allocated.id(), nullptr);
  data.app = app;
  data.next_step = 0;
  data.steps.assign(init_fns, init_fns + count);
  data.context = context;

  while (data.next_step < data.steps.size()) {
    const InitializerFn step = data.steps[data.next_step];
    const InitResult init_result =
        step != nullptr ? step(data.app, data.context)
                        : kInitResultFailedMissingDependency;
    if (init_result == kInitResultSuccess) {
      ++data.next_step;
      continue;
    }
    NIMBUS_ASSERT(init_result != kInitResultFailedMissingDependency);
    // A stopped chain leaves the future pending.
    return InitializeLastResult();
  }

  {
    LockGuard lock(api.mutex());
    const FutureStatus status = api.GetFutureStatus(data.handle);
    if (status != kFutureStatusInvalid) {
      if (status != kFutureStatusPending) {
        // A step completed the future itself; report the broken invariant.
        LogAssert("%s", "GetFutureStatus(handle) == kFutureStatusPending");
      } else {
        api.CompleteFuture(data.handle, 0, nullptr);
      }
    }
  }
  return InitializeLastResult();
}

Future ModuleInitializer::InitializeLastResult() {
  return data_->future_api.LatestFuture(kInitializeOperation);
}

ReferenceCountedFutureImpl* GetModuleFutureApi(void* module_key,
                                               size_t operation_count) {
  LockGuard lock(ModuleFutureApisMutex());
  auto& apis = ModuleFutureApis();
  auto it = apis.find(module_key);
  if (it == apis.end()) {
    it = apis.emplace(module_key, std::make_unique<ReferenceCountedFutureImpl>(
                                      operation_count))
             .first;
  }
  return it->second.get();
}

void CleanupModuleFutureApi(void* module_key) {
  LockGuard lock(ModuleFutureApisMutex());
  ModuleFutureApis().erase(module_key);
}

std::string CreateApiIdentifier(const char* api_id, void* handle) {
  const int count = g_api_identifier_count.fetch_add(1);
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "0x%016llx_%d",
                static_cast<unsigned long long>(
                    reinterpret_cast<uintptr_t>(handle)),
                count);
  return std::string(api_id != nullptr ? api_id : "") + buffer;
}

}  // namespace nimbus
