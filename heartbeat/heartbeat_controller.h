// HeartbeatController: records at most one usage heartbeat per UTC day for
// an app, and hands stored heartbeats out again as a compressed payload.
//
// Every file operation runs as a task on the controller's own Scheduler, so
// one app's heartbeat file is only ever touched by one worker thread, in the
// order the work was asked for. RecordHeartbeat returns at once; the two
// Take calls wait at most 300 ms for their task and return an empty text
// when it does not finish in time (the task still runs, its result is
// dropped). Each Take call goes ahead at most once per 30 seconds.
//
// Thread-safety: every public method may be called from any thread. The
// cached dates are touched only by tasks on the worker; the fetch throttles
// are atomics. Destruction shuts the worker down first (waiting for a
// running task, dropping queued ones).
//
// A live controller is listed in the exit drain (heartbeat/exit_drain.h):
// when the process ends normally, the tasks it had scheduled are finished
// first, within a bound.
#pragma once

#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "heartbeat/date_provider.h"
#include "heartbeat/file_system.h"
#include "heartbeat/heartbeat_file_store.h"
#include "nimbus_app/logger.h"
#include "nimbus_runtime/scheduler.h"
#include "nimbus_runtime/semaphore.h"

namespace nimbus {
namespace heartbeat {

// Each user agent keeps at most this many of its most recent dates.
inline constexpr size_t kMaxDatesPerAgent = 30;
// Minimum time between two fetches of the same kind, in seconds.
inline constexpr double kMinSecondsBetweenFetches = 30.0;
// How long a fetch waits for its task, in milliseconds.
inline constexpr uint64_t kFetchWaitMilliseconds = 300;
// Longer encoded payloads are not handed out.
inline constexpr size_t kMaxEncodedPayloadLength = 1024;
// The payload's "version" member.
inline constexpr char kPayloadVersion[] = "2";

class HeartbeatController {
 public:
  // Calendar time in seconds; the fetch throttles read it.
  typedef std::time_t (*SecondsClock)();

  // `key` names the heartbeat file (package name, ".", app name). Nothing
  // is scheduled yet. `clock` is the system clock when null; tests pass
  // their own, and a file system whose reads fail.
  // REQUIRES: `logger`, `date_provider` and `files` outlive the
  // controller.
  HeartbeatController(const std::string& key, const LoggerBase& logger,
                      const DateProvider& date_provider,
                      SecondsClock clock = nullptr,
                      const FileSystem& files = DefaultFileSystem());
  ~HeartbeatController();

  HeartbeatController(const HeartbeatController&) = delete;
  HeartbeatController& operator=(const HeartbeatController&) = delete;

  // Schedules logging today's heartbeat for the current user agent and
  // returns at once. At most one date is stored per UTC day for the app,
  // whichever user agent or process logged it.
  void RecordHeartbeat();

  // The encoded payload of every stored heartbeat, removing them from the
  // file; empty when throttled, timed out, already flushed today, nothing
  // is stored, or the payload would be longer than 1024 characters (the
  // heartbeats are then dropped).
  std::string TakeAllHeartbeats();

  // The user agent of today's stored heartbeat (plain text), removing that
  // date from the file; empty in the same cases as TakeAllHeartbeats, or
  // when today has no heartbeat.
  std::string TakeTodaysHeartbeat();

  // The stored heartbeats as compact JSON:
  // {"heartbeats":[{"agent":...,"dates":[...]},...],"version":"2"}.
  static std::string BuildHeartbeatPayload(const StoredHeartbeats& stored);

  // gzip, then URL-safe Base64 without padding; empty when compression or
  // encoding fails or the result is longer than 1024 characters.
  static std::string GzipAndEncode(const std::string& text);

  // Waits up to `timeout_ms` until every task scheduled before this call
  // has run; true when they have. For tests and benchmarks, which need to
  // observe the file after RecordHeartbeat.
  bool WaitForPendingTasks(uint64_t timeout_ms);

  // Schedules a marker behind every task scheduled so far and sets *marker
  // to a semaphore that is posted once they have all run; sets it to null
  // when the controller has never scheduled a task (nothing is pending, and
  // no worker is started just for the marker). False, with *marker null,
  // when the marker cannot be scheduled.
  bool MarkPendingTasks(std::shared_ptr<Semaphore>* marker);

 private:
  // Schedules `task` on the worker; logs `failure` with the reason and
  // returns false when it cannot be scheduled.
  bool ScheduleTask(std::function<void()> task, const char* failure);

  // True (and remembers now) when the last fetch of this kind went ahead at
  // least 30 seconds ago.
  bool PassesThrottle(std::atomic<std::time_t>* last_fetch_time);
  // Schedules `flush` and waits for it; its result or empty text.
  std::string RunFetch(void (HeartbeatController::*flush)(std::string*));

  // Tasks; run on the worker only.
  void LogTodaysHeartbeat();
  void FlushAll(std::string* result);
  void FlushToday(std::string* result);

  HeartbeatFileStore storage_;
  scheduler::Scheduler scheduler_;
  const DateProvider& date_provider_;
  const LoggerBase& logger_;
  const SecondsClock clock_;

  // Caller threads.
  std::atomic<bool> has_scheduled_{false};
  std::atomic<std::time_t> last_all_fetch_time_{0};
  std::atomic<std::time_t> last_today_fetch_time_{0};

  // Worker only.
  std::string last_logged_date_;
  std::string last_flushed_all_date_;
  std::string last_flushed_today_date_;
};

}  // namespace heartbeat
}  // namespace nimbus
