// Module initialization helpers for Nimbus product modules.
//
// ModuleInitializer runs a module's chain of initialization steps for one
// app and reports completion through a Future: the future completes (error
// 0) once every step has succeeded and stays pending when a step stops the
// chain. While that future's result is alive, further Initialize calls run
// nothing and return it again.
//
// Beside it: a process-wide store of future APIs keyed by module (guarded by
// a recursive mutex of its own, so any thread may use it) and a generator of
// unique API identifiers.
//
// A ModuleInitializer is used by one thread at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "nimbus_app/app_initializer.h"
#include "nimbus_runtime/future.h"

namespace nimbus {

class App;

class ModuleInitializer {
 public:
  // One initialization step; a result other than kInitResultSuccess stops
  // the chain.
  typedef InitResult (*InitializerFn)(App* app, void* context);

  ModuleInitializer();
  virtual ~ModuleInitializer();

  ModuleInitializer(const ModuleInitializer&) = delete;
  ModuleInitializer& operator=(const ModuleInitializer&) = delete;

  // Runs the single step `init_fn`. A null app or step is a failed
  // assertion; nothing runs then and the last result is returned.
  Future Initialize(App* app, void* context, InitializerFn init_fn);

  // Runs the `count` steps of `init_fns` in order with `app` and `context`
  // (the list is copied) and returns the initialization's future. A step
  // reporting kInitResultFailedMissingDependency is a failed assertion.
  Future Initialize(App* app, void* context, const InitializerFn* init_fns,
                    size_t count);

  // The future of the latest initialization (invalid before the first).
  Future InitializeLastResult();

 private:
  struct Data;
  std::unique_ptr<Data> data_;
};

// The future API stored for `module_key`, created with `operation_count`
// operations when there is none. The store owns it until
// CleanupModuleFutureApi.
ReferenceCountedFutureImpl* GetModuleFutureApi(void* module_key,
                                               size_t operation_count);

// Destroys the future API stored for `module_key`; unknown keys are ignored.
void CleanupModuleFutureApi(void* module_key);

// A process-unique identifier: `api_id`, "0x", the 16 lower-case hex digits
// of `handle`, "_" and a counter that grows with every call (0 first).
std::string CreateApiIdentifier(const char* api_id, void* handle);

}  // namespace nimbus
