#include "heartbeat/exit_drain.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "heartbeat/heartbeat_controller.h"
#include "nimbus_app/log.h"
#include "nimbus_runtime/mutex.h"
#include "nimbus_runtime/scheduler.h"
#include "nimbus_runtime/semaphore.h"

namespace nimbus {
namespace heartbeat {

namespace {

// The live controllers. Never destroyed: the exit handler reads it after
// the program's other static objects may be gone.
struct DrainList {
  Mutex mutex{Mutex::kNonRecursive};
  std::vector<HeartbeatController*> controllers;  // Guarded by mutex.
};

DrainList& TheDrainList() {
  static DrainList* const list = new DrainList();
  return *list;
}

void DrainAtExit() { DrainPendingHeartbeats(kExitDrainMilliseconds); }

}  // namespace

bool DrainPendingHeartbeats(uint64_t timeout_ms) {
  const scheduler::ScheduleTime start = scheduler::MonotonicMilliseconds();
  // Markers are scheduled under the list's lock, so that no controller is
  // destroyed meanwhile; the waits happen outside it, on markers that the
  // tasks own a share of.
  std::vector<std::shared_ptr<Semaphore>> markers;
  bool all_marked = true;
  {
    DrainList& list = TheDrainList();
    LockGuard lock(list.mutex);
    for (HeartbeatController* controller : list.controllers) {
      std::shared_ptr<Semaphore> marker;
      if (!controller->MarkPendingTasks(&marker)) all_marked = false;
      if (marker) markers.push_back(std::move(marker));
    }
  }
  size_t finished = 0;
  for (const std::shared_ptr<Semaphore>& marker : markers) {
    const uint64_t spent = scheduler::MonotonicMilliseconds() - start;
    const uint64_t left = spent < timeout_ms ? timeout_ms - spent : 0;
    if (left > 0 ? marker->TimedWait(left) : marker->TryWait()) ++finished;
  }
  if (finished < markers.size()) {
    LogWarning(
        "Heartbeat work of %zu app(s) did not finish within %llu ms and was "
        "abandoned.",
        markers.size() - finished, static_cast<unsigned long long>(timeout_ms));
    return false;
  }
  return all_marked;
}

namespace internal {

void AddToExitDrain(HeartbeatController* controller) {
  static const bool registered = [] {
    if (std::atexit(&DrainAtExit) == 0) return true;
    LogWarning("Unable to finish heartbeat work at exit: atexit failed.");
    return false;
  }();
  (void)registered;
  DrainList& list = TheDrainList();
  LockGuard lock(list.mutex);
  list.controllers.push_back(controller);
}

void RemoveFromExitDrain(HeartbeatController* controller) {
  DrainList& list = TheDrainList();
  LockGuard lock(list.mutex);
  auto found =
      std::find(list.controllers.begin(), list.controllers.end(), controller);
  if (found != list.controllers.end()) list.controllers.erase(found);
}

}  // namespace internal

}  // namespace heartbeat
}  // namespace nimbus
