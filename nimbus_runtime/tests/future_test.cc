/*
 * Tests ReferenceCountedFutureImpl: allocating futures with result storage and a delete function,
 * completing them with an error code, message and result, completion callbacks, mirrors, and the
 * API's own lifetime. FutureHandle and Future hold counted references to a backing entry in the
 * API. The backing and its Result are freed when the last counted reference goes, and DeleteResult
 * counts that in Result::deletions. Handles built with a null second argument are uncounted and
 * let a test query state without keeping the backing alive. LogCapture records assertion and
 * warning messages: under it a failed assertion is logged and the test goes on, while the death
 * test shows it ends the process under the default logger.
 */
#include "nimbus_runtime/future.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "nimbus_app/tests/log_capture.h"

namespace nimbus {
namespace {

using nimbus::testing::LogCapture;

// Result storage that counts its deletions.
struct Result {
  // Static, so the fixture and the fixtureless tests reset it to 0 before counting.
  static int deletions;
  int value = 0;
};
int Result::deletions = 0;

// Delete function given to AllocateFuture: counts the deletion, then frees the Result.
void DeleteResult(void* data) {
  ++Result::deletions;
  delete static_cast<Result*>(data);
}

class FutureTest : public ::testing::Test {
 protected:
  FutureTest() { Result::deletions = 0; }

  // Operation 0 is the slot LatestFuture(0) reads back. Tests that pass -1 keep the future out of
  // that slot, so only their own references keep it alive.
  FutureHandle Allocate(int operation = 0) {
    return api_.AllocateFuture(operation, new Result(), DeleteResult);
  }

  LogCapture log_;
  ReferenceCountedFutureImpl api_{1};
};

// Records callback calls and user-data deletions in one sequence.
struct CallbackLog {
  std::vector<std::string> events;
};
struct Tag {
  CallbackLog* log;
  std::string name;
};
// Logs "name:status", so the order of calls and the status each one saw can be compared.
void RecordCallback(const Future& future, void* user_data) {
  auto* tag = static_cast<Tag*>(user_data);
  tag->log->events.push_back(tag->name + ":" +
                             std::to_string(future.status()));
}
// Logs the user-data deletion; nothing is freed, since the Tags live on the stack.
void RecordDelete(void* user_data) {
  auto* tag = static_cast<Tag*>(user_data);
  tag->log->events.push_back("delete " + tag->name);
}

// IDs start at 1 and rise by one per allocation; LatestFuture(0) returns the newest future for
// operation 0.
TEST_F(FutureTest, IdsStartAtOne) {
  FutureHandle first = Allocate();
  FutureHandle second = Allocate();
  EXPECT_EQ(first.id(), 1u);
  EXPECT_EQ(second.id(), 2u);
  EXPECT_EQ(api_.GetFutureStatus(first), kFutureStatusPending);
  EXPECT_EQ(api_.LatestFuture(0).id(), 2u);
}

// A default handle and an ID with no backing both answer Invalid, -1, "Invalid Future" and a null
// result.
TEST_F(FutureTest, MissingBackingAnswers) {
  FutureHandle invalid;
  FutureHandle unknown(99, nullptr);
  for (const FutureHandle* handle : {&invalid, &unknown}) {
    SCOPED_TRACE(handle->id());
    EXPECT_EQ(api_.GetFutureStatus(*handle), kFutureStatusInvalid);
    EXPECT_EQ(api_.FutureErrorCode(*handle), -1);
    EXPECT_EQ(api_.FutureErrorText(*handle), "Invalid Future");
    EXPECT_EQ(api_.FutureResultData(*handle), nullptr);
  }
  Future future;
  EXPECT_EQ(future.status(), kFutureStatusInvalid);
  EXPECT_EQ(future.error(), -1);
  EXPECT_EQ(future.error_message(), "Invalid Future");
  EXPECT_EQ(future.result_void(), nullptr);
}

// Walks one backing through copies, moves, self-assignments and releases; it must survive until
// future_copy, the last counted reference, is released.
TEST_F(FutureTest, BackingLivesExactlyAsLongAsItsReferences) {
  FutureHandle handle = api_.AllocateFuture(-1, new Result(), DeleteResult);
  const FutureHandle probe(handle.id(), nullptr);  // Uncounted.
  // Each step and whether the backing must still exist after it.
  FutureHandle copy;
  FutureHandle moved;
  Future future;
  Future future_copy;
  struct Step {
    const char* what;
    std::function<void()> action;
    bool alive;
  } steps[] = {
      // The handle holds the only reference.
      {"assign handle to itself",
       [&] {
         const FutureHandle& same = handle;
         // Self-assignment must keep the reference, not release it and take it back.
         handle = same;
       },
       true},
      {"copy handle", [&] { copy = handle; }, true},
      {"move handle", [&] { moved = std::move(copy); }, true},
      {"future", [&] { future = Future(&api_, moved); }, true},
      {"copy future", [&] { future_copy = future; }, true},
      {"reset handles", [&] { handle.Detach(); moved.Detach(); }, true},
      {"release future", [&] { future.Release(); }, true},
      // The copy holds the last reference.
      {"assign future to itself",
       [&] {
         const Future& same = future_copy;
         future_copy = same;
       },
       true},
      {"release copy", [&] { future_copy.Release(); }, false},
  };
  for (const Step& step : steps) {
    step.action();
    // The uncounted probe shows whether the backing still exists without keeping it alive.
    EXPECT_EQ(api_.GetFutureStatus(probe) != kFutureStatusInvalid, step.alive)
        << step.what;
  }
  EXPECT_EQ(Result::deletions, 1);
  EXPECT_EQ(future_copy.status(), kFutureStatusInvalid);
  // None of these steps may log an assertion.
  EXPECT_FALSE(log_.CountAtLevel(kLogLevelAssert));
}

TEST_F(FutureTest, CompletionStoresErrorMessageAndResult) {
  FutureHandle handle = Allocate();
  Future future = api_.LatestFuture(0);
  // A pending future exposes no result.
  EXPECT_EQ(future.result<Result>(), nullptr) << "pending futures show none";
  // The lambda fills the Result, and the future reads back as complete with code 7, the message
  // and value 42.
  api_.CompleteFuture<Result>(handle, 7, "went wrong",
                              [](Result* result) { result->value = 42; });
  EXPECT_EQ(future.status(), kFutureStatusComplete);
  EXPECT_EQ(future.error(), 7);
  EXPECT_EQ(future.error_message(), "went wrong");
  ASSERT_NE(future.result<Result>(), nullptr);
  EXPECT_EQ(future.result<Result>()->value, 42);

  FutureHandle quiet = Allocate();
  api_.CompleteFuture(quiet, 0);
  // Completing without a message leaves the text empty.
  EXPECT_EQ(api_.FutureErrorText(quiet), "");
}

TEST_F(FutureTest, SecondCompletionIsAFailedAssertionAndKeepsTheFirst) {
  FutureHandle handle = Allocate();
  api_.CompleteFuture(handle, 1, "first");
  // Logs the failed check and leaves the first code and message in place.
  api_.CompleteFuture(handle, 2, "second");
  EXPECT_TRUE(log_.Contains(kLogLevelAssert,
                            "GetFutureStatus(handle) == kFutureStatusPending"));
  EXPECT_EQ(api_.FutureErrorCode(handle), 1);
  EXPECT_EQ(api_.FutureErrorText(handle), "first");
}

// Expected order: replacing single-a deletes its data at once; the detach deletes gone's data.
// Completion then runs single-b and deletes its data, then list-a and list-b in attach order;
// list-b has no delete function, so no delete entry follows it.
TEST_F(FutureTest, CallbacksRunSingleFirstThenListInOrder) {
  CallbackLog log;
  Tag single_a{&log, "single-a"}, single_b{&log, "single-b"};
  Tag list_a{&log, "list-a"}, list_b{&log, "list-b"}, detached{&log, "gone"};
  FutureHandle handle = Allocate();
  api_.AttachCallback(handle, RecordCallback, &list_a, RecordDelete, false);
  api_.AttachCallback(handle, RecordCallback, &single_a, RecordDelete, true);
  CompletionCallbackHandle gone = api_.AttachCallback(
      handle, RecordCallback, &detached, RecordDelete, false);
  EXPECT_FALSE(gone.IsNull());
  api_.AttachCallback(handle, RecordCallback, &list_b, nullptr, false);
  // Replaces single-a, whose user data is deleted at once.
  api_.AttachCallback(handle, RecordCallback, &single_b, RecordDelete, true);
  api_.DetachCallback(handle, gone);
  api_.CompleteFuture(handle, 0);
  EXPECT_EQ(log.events, (std::vector<std::string>{
                            "delete single-a", "delete gone", "single-b:0",
                            "delete single-b", "list-a:0", "delete list-a",
                            "list-b:0"}));
}

// On a complete future the callback runs inside AttachCallback, and the null handle shows nothing
// stayed attached.
TEST_F(FutureTest, CallbackOnCompleteFutureRunsAtOnce) {
  CallbackLog log;
  Tag tag{&log, "late"};
  FutureHandle handle = Allocate();
  api_.CompleteFuture(handle, 0);
  CompletionCallbackHandle attached =
      api_.AttachCallback(handle, RecordCallback, &tag, nullptr, false);
  EXPECT_TRUE(attached.IsNull());
  EXPECT_EQ(log.events, std::vector<std::string>{"late:0"});

  int calls = 0;
  // AttachFunction and OnCompletion also run at once, so calls reaches 2.
  EXPECT_TRUE(api_.AttachFunction(handle, [&calls](const Future&) { ++calls; },
                                  true)
                  .IsNull());
  api_.LatestFuture(0).OnCompletion([&calls](const Future&) { ++calls; });
  EXPECT_EQ(calls, 2);
}

// With no backing nothing is attached, and the user data is not deleted, so the caller still owns
// it.
TEST_F(FutureTest, CallbackWithoutBackingIsNotAttached) {
  CallbackLog log;
  Tag tag{&log, "orphan"};
  FutureHandle unknown(42, nullptr);
  EXPECT_TRUE(api_.AttachCallback(unknown, RecordCallback, &tag, RecordDelete,
                                  false)
                  .IsNull());
  EXPECT_TRUE(api_.AttachFunction(unknown, [](const Future&) {}, false)
                  .IsNull());
  EXPECT_TRUE(log.events.empty()) << "the caller keeps its user data";
}

// The attached function holds a counted reference. After Detach the Result survives; completion
// through an uncounted handle runs the function and then drops that last reference.
TEST_F(FutureTest, RegisteredCallbackKeepsTheBackingAlive) {
  int calls = 0;
  FutureHandle handle = api_.AllocateFuture(-1, new Result(), DeleteResult);
  const FutureHandleId id = handle.id();
  api_.AttachFunction(handle, [&calls](const Future&) { ++calls; }, false);
  handle.Detach();
  EXPECT_EQ(Result::deletions, 0);
  api_.CompleteFuture(FutureHandle(id, nullptr), 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Result::deletions, 1) << "the callback held the last reference";
}

// InCallback is true inside the callback and false after. The other thread's query finishes during
// the callback and already sees Complete. CanBeDestroyed is false while the callback is attached
// and true once it has run, though handle still holds its reference.
TEST_F(FutureTest, CallbackRunsWithTheApiUnlocked) {
  FutureHandle handle = Allocate();
  std::atomic<bool> in_callback{false};
  FutureStatus seen_from_other_thread = kFutureStatusInvalid;
  api_.AttachFunction(
      handle,
      [&](const Future& future) {
        in_callback = api_.InCallback();
        // Another thread can use the API while the callback runs.
        std::thread([&] {
          seen_from_other_thread = api_.GetFutureStatus(handle);
        }).join();
        // And the callback may add callbacks; those run at once.
        future.OnCompletion([](const Future&) {});
      },
      true);
  EXPECT_FALSE(api_.CanBeDestroyed());
  api_.CompleteFuture(handle, 0);
  EXPECT_TRUE(in_callback.load());
  EXPECT_FALSE(api_.InCallback());
  EXPECT_EQ(seen_from_other_thread, kFutureStatusComplete);
  EXPECT_TRUE(api_.CanBeDestroyed());
}

// The latest-future slot's own reference is not an outside one: after Detach only it remains, and
// the copy from LatestFuture counts again.
TEST_F(FutureTest, OutsideReferencesAreThoseBeyondTheLatestFutures) {
  EXPECT_FALSE(api_.HasOutsideReferences());
  FutureHandle handle = Allocate(0);
  EXPECT_TRUE(api_.HasOutsideReferences());
  handle.Detach();
  EXPECT_FALSE(api_.HasOutsideReferences());
  Future copy = api_.LatestFuture(0);
  EXPECT_TRUE(api_.HasOutsideReferences());
}

// The context is freed by its delete function when the handle, the last reference, goes out of
// scope.
TEST_F(FutureTest, ContextIsFreedWithTheBacking) {
  int context_deletions = 0;
  {
    FutureHandle handle = api_.AllocateFuture(-1, nullptr, nullptr);
    api_.AttachContext(handle, &context_deletions, [](void* counter) {
      ++*static_cast<int*>(counter);
    });
  }
  EXPECT_EQ(context_deletions, 1);
  {
    // Attaching a context without a delete function logs both checks below.
    int unowned = 0;
    FutureHandle handle = api_.AllocateFuture(-1, nullptr, nullptr);
    api_.AttachContext(handle, &unowned, nullptr);
  }
  EXPECT_TRUE(log_.Contains(
      kLogLevelAssert,
      "(delete_context_data_fn != nullptr) || (context_data == nullptr)"));
  EXPECT_TRUE(log_.Contains(kLogLevelAssert, "context_data_delete_fn != nullptr"));
}

// The mirror has its own ID and stays pending until its original completes. It then shows the same
// code and message, and the same result storage, hence value 5.
TEST_F(FutureTest, MirrorCompletesWithItsOriginal) {
  FutureHandle original = Allocate(0);
  Future mirror = api_.LatestFutureMirror(0);
  EXPECT_NE(mirror.id(), original.id());
  EXPECT_EQ(mirror.status(), kFutureStatusPending);
  std::string seen;
  mirror.OnCompletion([&seen](const Future& done) {
    seen = done.error_message();
  });
  api_.CompleteFuture<Result>(original, 3, "mirrored",
                              [](Result* result) { result->value = 5; });
  EXPECT_EQ(mirror.status(), kFutureStatusComplete);
  EXPECT_EQ(mirror.error(), 3);
  EXPECT_EQ(seen, "mirrored");
  ASSERT_NE(mirror.result<Result>(), nullptr);
  EXPECT_EQ(mirror.result<Result>()->value, 5) << "shares the result storage";

  // Once complete, the mirror of the latest future is the latest future.
  EXPECT_EQ(api_.LatestFutureMirror(0).id(), original.id());

  // The mirror goes with its original, whose storage it shares.
  original.Detach();
  // The latest-slot reference was the original's last, so its Result is deleted once and the
  // mirror turns invalid with it.
  Allocate(0);  // Replaces the latest future: the original's last reference.
  EXPECT_EQ(Result::deletions, 1);
  EXPECT_EQ(mirror.status(), kFutureStatusInvalid);
  Future copy_of_dead_mirror = mirror;  // Must not assert or crash.
  EXPECT_EQ(log_.CountAtLevel(kLogLevelAssert), 0);
}

// Deleting the API with references still out makes them report Invalid or a null API, and both
// Results are deleted.
TEST(FutureApiLifetimeTest, DestroyingTheApiInvalidatesFuturesAndHandles) {
  LogCapture log;
  Result::deletions = 0;
  auto* api = new ReferenceCountedFutureImpl(1);
  FutureHandle kept_future_handle =
      api->AllocateFuture(0, new Result(), DeleteResult);
  Future future = api->LatestFuture(0);
  kept_future_handle.Detach();
  FutureHandle bare = api->AllocateFuture(-1, new Result(), DeleteResult);
  const FutureHandleId bare_id = bare.id();
  delete api;

  EXPECT_EQ(future.status(), kFutureStatusInvalid);
  EXPECT_EQ(bare.api(), nullptr);
  EXPECT_EQ(Result::deletions, 2);
  const std::vector<LogCapture::Entry> entries = log.entries();
  ASSERT_EQ(log.CountAtLevel(kLogLevelWarning), 1) << "only the bare handle";
  // The message carries the handle ID and then the API's address in hex, so only the prefix and
  // the fixed tail are compared.
  const std::string expected_start =
      "Future with handle " + std::to_string(bare_id) +
      " still exists though its backing API 0x";
  for (const LogCapture::Entry& entry : entries) {
    if (entry.level != kLogLevelWarning) continue;
    // rfind with position 0 returns 0 only when the message starts with expected_start.
    EXPECT_EQ(entry.message.rfind(expected_start, 0), 0u) << entry.message;
    EXPECT_NE(entry.message.find(" is being deleted. Please call "
                                 "Future::Release() before deleting the "
                                 "backing API."),
              std::string::npos);
  }
}

// RequestSelfDeletion keeps the API alive until the next completion, which deletes it and leaves
// the handle's API null.
TEST(FutureApiLifetimeTest, SelfDeletionHappensAfterTheNextCompletion) {
  LogCapture log;
  auto* api = new ReferenceCountedFutureImpl(1);
  FutureHandle handle = api->AllocateFuture(-1, nullptr, nullptr);
  api->RequestSelfDeletion();
  EXPECT_TRUE(api->SelfDeletionRequested());
  EXPECT_EQ(handle.api(), api);
  api->CompleteFuture(handle, 0);  // Deletes the API (ASan would see a leak).
  EXPECT_EQ(handle.api(), nullptr);
}

TEST(FutureApiLifetimeTest, SelfDeletionWaitsForTheMirrorsOfTheCompletion) {
  // Completing an original completes its mirrors first; only the outermost
  // completion may destroy the API, after every mirror and callback is done.
  LogCapture log;
  auto* api = new ReferenceCountedFutureImpl(1);
  FutureHandle original = api->AllocateFuture(0, nullptr, nullptr);
  int mirror_calls = 0;
  {
    // The mirror Future goes out of scope before completion, yet its registered callback still
    // runs once, as mirror_calls shows.
    Future mirror = api->LatestFutureMirror(0);
    mirror.OnCompletion([&mirror_calls](const Future&) { ++mirror_calls; });
  }
  int original_calls = 0;
  api->AttachFunction(
      original, [&original_calls](const Future&) { ++original_calls; }, true);
  api->RequestSelfDeletion();
  api->CompleteFuture(original, 0);  // Deletes the API once, at the end.
  EXPECT_EQ(original.api(), nullptr);
  EXPECT_EQ(mirror_calls, 1);
  EXPECT_EQ(original_calls, 1);
}

// 200 futures are completed on one thread while another attaches callbacks and copies Futures.
// Each callback must run exactly once, whether at attach or at completion, and must already see
// value 1.
TEST(FutureApiConcurrencyTest, CompletingAndCopyingOnManyThreads) {
  LogCapture log;
  ReferenceCountedFutureImpl api(1);
  constexpr int kFutures = 200;
  std::vector<FutureHandle> handles;
  for (int i = 0; i < kFutures; ++i) {
    handles.push_back(api.AllocateFuture(-1, new Result(), DeleteResult));
  }
  std::atomic<int> callbacks{0};
  std::thread completer([&] {
    for (const FutureHandle& handle : handles) {
      // The lambda sets value 1 before the future completes, so a callback that sees 1 read the
      // filled result.
      api.CompleteFuture<Result>(handle, 0, nullptr,
                                 [](Result* result) { result->value = 1; });
    }
  });
  std::thread watcher([&] {
    for (int i = 0; i < kFutures; ++i) {
      Future future(&api, FutureHandle(handles[i].id(), nullptr));
      future.OnCompletion([&callbacks](const Future& done) {
        if (done.result<Result>()->value == 1) ++callbacks;
      });
      Future copy = future;
      copy.status();
    }
  });
  completer.join();
  watcher.join();
  EXPECT_EQ(callbacks.load(), kFutures);
  EXPECT_EQ(log.CountAtLevel(kLogLevelAssert), 0);
}

TEST(FutureDeathTest, FailedAssertionEndsTheProcessUnderTheDefaultLogger) {
  // The threadsafe style runs the death statement in a freshly started copy of the test binary,
  // which is safer when other tests have created threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        // The log goes to standard output; let the death test read it.
        std::fflush(stdout);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        ReferenceCountedFutureImpl api(1);
        FutureHandle handle = api.AllocateFuture(-1, nullptr, nullptr);
        api.CompleteFuture(handle, 0);
        api.CompleteFuture(handle, 0);
      },
      "ASSERT: GetFutureStatus\\(handle\\) == kFutureStatusPending");
}

}  // namespace
}  // namespace nimbus
