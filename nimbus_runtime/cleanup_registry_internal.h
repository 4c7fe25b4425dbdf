// Test access to the process-wide owner table of the cleanup registries.
#pragma once

namespace nimbus {
namespace internal {

// True while the owner table exists.
bool CleanupOwnerTableExists();

}  // namespace internal
}  // namespace nimbus
