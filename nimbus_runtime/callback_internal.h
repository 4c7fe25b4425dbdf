// Test access to the callback module's process-wide state.
#pragma once

#include <cstdint>

namespace nimbus {
namespace callback {
namespace internal {

// The module's reference count.
int32_t ModuleReferenceCount();

// The number of callbacks queued in the dispatcher (0 when there is none).
int QueuedCallbackCount();

}  // namespace internal
}  // namespace callback
}  // namespace nimbus
