/*
 * Turns each public call into a task on the controller's scheduler, so every read and write of the
 * heartbeat store runs on the one worker thread. A fetch first passes a per-kind throttle, then
 * schedules its flush task and waits on a semaphore with a time-out. Recording, flushing all and
 * flushing today each read the whole store, change it in memory and write it back. The worker-only
 * cached dates let repeated calls skip the file. A full flush becomes JSON, then gzip, then
 * URL-safe Base64.
 */
#include "heartbeat/heartbeat_controller.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <system_error>
#include <vector>

#include "heartbeat/exit_drain.h"
#include "nimbus_app/app.h"
#include "nimbus_app/app_mutex.h"
#include "nimbus_app/base64.h"
#include "nimbus_app/zlib_wrapper.h"
#include "nimbus_runtime/mutex.h"
#include "nimbus_runtime/semaphore.h"
#include "variant/variant.h"
#include "variant/variant_json.h"

namespace nimbus {
namespace heartbeat {

namespace {

std::time_t SystemSeconds() { return std::time(nullptr); }

// The user agent as it is now. The text App::GetUserAgent returns may be
// replaced by the next registration, so it is copied under the app mutex.
std::string CurrentUserAgent() {
  LockGuard lock(AppMutex());
  return App::GetUserAgent();
}

}  // namespace

HeartbeatController::HeartbeatController(const std::string& key,
                                         const LoggerBase& logger,
                                         const DateProvider& date_provider,
                                         SecondsClock clock,
                                         const FileSystem& files)
    : storage_(key, logger, files),
      date_provider_(date_provider),
      logger_(logger),
      clock_(clock != nullptr ? clock : &SystemSeconds) {
  // Registered only in the body, once every field is initialised, since the exit drain may
  // schedule work on this controller from here on.
  internal::AddToExitDrain(this);
}

HeartbeatController::~HeartbeatController() {
  // Off the exit drain's list first, so that it schedules nothing more
  // here; then no task may run, since tasks use this object's fields.
  internal::RemoveFromExitDrain(this);
  scheduler_.ShutdownWorker();
}

bool HeartbeatController::ScheduleTask(std::function<void()> task,
                                       const char* failure) {
  try {
    scheduler_.Schedule(std::move(task));
  } catch (const std::system_error& error) {
    logger_.LogError("%s: %s", failure, error.what());
    return false;
  }
  // Set only after a successful Schedule, so MarkPendingTasks never starts a worker for a
  // controller that has had no task.
  has_scheduled_.store(true);
  return true;
}

void HeartbeatController::RecordHeartbeat() {
  ScheduleTask([this] { LogTodaysHeartbeat(); },
               "Unable to schedule the heartbeat");
}

std::string HeartbeatController::TakeAllHeartbeats() {
  if (!PassesThrottle(&last_all_fetch_time_)) return std::string();
  return RunFetch(&HeartbeatController::FlushAll);
}

std::string HeartbeatController::TakeTodaysHeartbeat() {
  if (!PassesThrottle(&last_today_fetch_time_)) return std::string();
  return RunFetch(&HeartbeatController::FlushToday);
}

bool HeartbeatController::PassesThrottle(
    std::atomic<std::time_t>* last_fetch_time) {
  // The time is stored before the fetch runs, so a fetch that then times out or finds nothing
  // still uses up the window. Example: a pass at 1000 stores 1000; a call at 1029 gives 29 < 30
  // and fails without storing; a call at 1030 passes and stores 1030. The initial 0 lets the first
  // call pass.
  std::time_t now = clock_();
  if (std::difftime(now, last_fetch_time->load()) <
      kMinSecondsBetweenFetches) {
    return false;
  }
  last_fetch_time->store(now);
  return true;
}

std::string HeartbeatController::RunFetch(
    void (HeartbeatController::*flush)(std::string*)) {
  // The task owns a share of both: after a time-out it still has somewhere
  // to write and something to post.
  auto result = std::make_shared<std::string>();
  auto done = std::make_shared<Semaphore>(0);
  if (!ScheduleTask(
          [this, flush, result, done] {
            (this->*flush)(result.get());
            done->Post();
          },
          "Unable to schedule the heartbeat fetch")) {
    return std::string();
  }
  if (!done->TimedWait(kFetchWaitMilliseconds)) return std::string();
  // Read only after the task posted, once it has finished writing the result.
  return *result;
}

bool HeartbeatController::WaitForPendingTasks(uint64_t timeout_ms) {
  std::shared_ptr<Semaphore> marker;
  if (!MarkPendingTasks(&marker)) return false;
  // A null marker means nothing was ever scheduled, so there is nothing to wait for.
  return marker == nullptr || marker->TimedWait(timeout_ms);
}

bool HeartbeatController::MarkPendingTasks(
    std::shared_ptr<Semaphore>* marker) {
  marker->reset();
  if (!has_scheduled_.load()) return true;
  // Tasks run in the order they were scheduled: once this one has run, so
  // have all before it.
  auto done = std::make_shared<Semaphore>(0);
  if (!ScheduleTask([done] { done->Post(); },
                    "Unable to schedule the heartbeat marker")) {
    return false;
  }
  *marker = std::move(done);
  return true;
}

void HeartbeatController::LogTodaysHeartbeat() {
  std::string agent = CurrentUserAgent();
  std::string today = date_provider_.Today();
  // Dates compare as text in time order.
  if (!last_logged_date_.empty() && last_logged_date_ >= today) return;

  StoredHeartbeats stored;
  // On a failed read nothing is written and the cache is unchanged, so the next RecordHeartbeat
  // tries again.
  if (!storage_.Read(&stored)) return;
  if (!stored.last_date.empty() && stored.last_date >= today) {
    // Logged already today, by another process or an earlier run, for
    // whatever user agent.
    last_logged_date_ = stored.last_date;
    return;
  }
  stored.last_date = today;
  // operator[] creates an empty list for an agent seen for the first time.
  std::vector<std::string>& dates = stored.dates_by_agent[agent];
  dates.push_back(today);
  // Each call appends one date, so dropping the front keeps at most 30. The 31st date grows the
  // list to 31 and removes the oldest.
  if (dates.size() > kMaxDatesPerAgent) dates.erase(dates.begin());
  // The cache changes only after a successful write; after a failure the next call reads the file
  // again.
  if (storage_.Write(stored)) last_logged_date_ = today;
}

void HeartbeatController::FlushAll(std::string* result) {
  std::string today = date_provider_.Today();
  if (today == last_flushed_all_date_) return;

  StoredHeartbeats stored;
  if (!storage_.Read(&stored) || stored.dates_by_agent.empty()) return;
  StoredHeartbeats emptied;
  // last_date is kept so that LogTodaysHeartbeat, seeing today there, does not log again on the
  // same day after the store was emptied.
  emptied.last_date = stored.last_date;
  if (!storage_.Write(emptied)) return;
  // Set once the file is emptied, even when encoding later yields empty text; the heartbeats are
  // gone either way.
  last_flushed_all_date_ = today;
  *result = GzipAndEncode(BuildHeartbeatPayload(stored));
}

void HeartbeatController::FlushToday(std::string* result) {
  std::string today = date_provider_.Today();
  // After a full flush today, nothing from today remains to take.
  if (today == last_flushed_all_date_ || today == last_flushed_today_date_) {
    return;
  }

  StoredHeartbeats stored;
  if (!storage_.Read(&stored) || stored.dates_by_agent.empty()) return;
  // Agents are visited in map order, and the loop stops at the first one holding today's date.
  for (auto& [agent, dates] : stored.dates_by_agent) {
    auto found = std::find(dates.begin(), dates.end(), today);
    if (found == dates.end()) continue;
    dates.erase(found);
    // For an empty agent the date is removed only in memory and nothing is written, so the file
    // keeps it.
    if (!agent.empty() && storage_.Write(stored)) {
      last_flushed_today_date_ = today;
      *result = agent;
    }
    break;
  }
}

std::string HeartbeatController::BuildHeartbeatPayload(
    const StoredHeartbeats& stored) {
  std::vector<Variant> heartbeats;
  heartbeats.reserve(stored.dates_by_agent.size());
  for (const auto& [agent, dates] : stored.dates_by_agent) {
    std::vector<Variant> date_values(dates.begin(), dates.end());
    std::map<Variant, Variant> entry;
    entry.emplace(Variant("agent"), Variant(agent));
    entry.emplace(Variant("dates"), Variant(std::move(date_values)));
    heartbeats.emplace_back(std::move(entry));
  }
  std::map<Variant, Variant> payload;
  payload.emplace(Variant("heartbeats"), Variant(std::move(heartbeats)));
  payload.emplace(Variant("version"), Variant(kPayloadVersion));
  return WriteJson(Variant(std::move(payload)));
}

std::string HeartbeatController::GzipAndEncode(const std::string& text) {
  // 32-bit arithmetic, as the buffer size has always been computed.
  uint32_t size = static_cast<uint32_t>(text.size());
  // Room for output slightly larger than the input. Example: 1000 bytes gives 1000 + 1 + 40 =
  // 1041.
  uint32_t capacity = size + size / 1000 + 40;
  std::vector<Bytef> compressed(capacity);
  // Passed in as the buffer's capacity; Compress replaces it with the number of bytes produced.
  uLongf compressed_size = capacity;

  ZLib zlib;
  zlib.SetGzipHeaderMode();
  int status = zlib.Compress(compressed.data(), &compressed_size,
                             reinterpret_cast<const Bytef*>(text.data()),
                             size);
  if (status != Z_OK) return std::string();

  std::string encoded;
  if (!Base64EncodeUrlSafe(
          std::string(reinterpret_cast<const char*>(compressed.data()),
                      compressed_size),
          &encoded) ||
      encoded.size() > kMaxEncodedPayloadLength) {
    return std::string();
  }
  return encoded;
}

}  // namespace heartbeat
}  // namespace nimbus
