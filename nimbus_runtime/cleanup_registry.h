// CleanupRegistry: objects to be told when something they depend on goes.
//
// Each registered object has one cleanup function, called with the object's
// address when the registry runs its cleanup (RunAll, at the latest in the
// destructor). Cleanup runs once per registry; objects added afterwards are
// only forgotten when the registry is destroyed.
//
// A process-wide owner table maps an owner address (in practice an app) to
// the registry that cleans up after it. The table is created by the first
// registry and deleted by a registry's destructor when it finds it empty.
//
// Thread-safety: every operation may be called from any thread. Cleanup
// functions run with the registry's (recursive) mutex held, so they may call
// Add and Remove on the same registry. Lock order: a registry's mutex may be
// held while the owner table's mutex is taken, never the other way round.
#pragma once

#include <map>
#include <vector>

#include "nimbus_runtime/mutex.h"

namespace nimbus {

class CleanupRegistry {
 public:
  // Detaches `object` from whatever is going away.
  typedef void (*CleanupFn)(void* object);

  CleanupRegistry();
  // Runs the cleanup (unless it already ran), then unmaps all owners.
  ~CleanupRegistry();

  CleanupRegistry(const CleanupRegistry&) = delete;
  CleanupRegistry& operator=(const CleanupRegistry&) = delete;

  // Registers `object`, or replaces its function if it is registered. The
  // registry does not own the object.
  void Add(void* object, CleanupFn cleanup);

  // Forgets `object`; nothing happens when it is not registered.
  void Remove(void* object);

  // Calls every registered object's function once, lowest address first,
  // forgetting each object after its call. A second RunAll does nothing.
  void RunAll();

  // Maps `owner` to `registry`, unmapping it first from the registry it was
  // mapped to (possibly another one).
  static void AddOwner(CleanupRegistry* registry, void* owner);

  // Unmaps `owner`; nothing happens when it is not mapped.
  static void RemoveOwner(void* owner);

  // Unmaps every owner of `registry`.
  static void RemoveAllOwners(CleanupRegistry* registry);

  // The registry `owner` is mapped to, or null.
  static CleanupRegistry* FindForOwner(void* owner);

 private:
  Mutex mutex_{Mutex::kRecursive};
  std::map<void*, CleanupFn> entries_;  // Guarded by mutex_.
  bool cleaned_up_ = false;             // Guarded by mutex_.
  // Owners mapped to this registry; guarded by the owner table's mutex.
  std::vector<void*> owners_;
};

}  // namespace nimbus
