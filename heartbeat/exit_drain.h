// Exit drain: heartbeat file work that was scheduled before the process
// ends normally is finished before it ends.
//
// Apps live until the process ends, and with them their heartbeat
// controllers and the worker threads that write the heartbeat files. When
// the entry point returns or `exit` is called, the process would otherwise
// end those workers with a logging task still queued, and a heartbeat logged
// in the session's last moments would be lost. So every live controller is
// listed here, and the first controller registers a handler with the C
// library's `atexit`, which waits until each listed controller has run the
// tasks scheduled before the exit began.
//
// The wait is bounded: kExitDrainMilliseconds for all controllers together,
// after which the process ends anyway (a file store that hangs cannot keep a
// closed program alive). A write cut off then leaves the old file or the new
// one, never a torn one: the store writes a temporary file and renames it.
//
// The handler runs from `exit` in the program that links this library, on
// the thread that called `exit`, before the process's other threads are
// ended, and so not under a loader lock on Windows: this library must be
// linked into the executable, not into a DLL, whose `atexit` handlers run at
// its detach, after the workers are gone.
//
// Thread-safety: every function may be called from any thread, except from
// a task on a listed controller's worker (it would wait for itself).
#pragma once

#include <cstdint>

namespace nimbus {
namespace heartbeat {

class HeartbeatController;

// How long the process's end waits, in all, for pending heartbeat work.
inline constexpr uint64_t kExitDrainMilliseconds = 2000;

// Waits until every live controller has run the tasks scheduled before this
// call, for at most `timeout_ms` in all. True when they all have. This is
// what runs at exit; tests call it directly.
bool DrainPendingHeartbeats(uint64_t timeout_ms);

namespace internal {
// Called by HeartbeatController's constructor and destructor. Adding the
// first controller registers the exit handler.
void AddToExitDrain(HeartbeatController* controller);
void RemoveFromExitDrain(HeartbeatController* controller);
}  // namespace internal

}  // namespace heartbeat
}  // namespace nimbus
