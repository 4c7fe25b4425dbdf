// The app mutex: one process-wide recursive Mutex guarding the app registry,
// the default app and the library registry.
//
// It is created during static initialization and never destroyed, so it can
// be used from any thread at any time, including from other static
// initializers and during process exit. Being recursive, code that holds it
// may call other operations that take it again on the same thread.
#pragma once

#include "nimbus_runtime/mutex.h"

namespace nimbus {

// The process-wide app mutex.
Mutex& AppMutex();

}  // namespace nimbus
