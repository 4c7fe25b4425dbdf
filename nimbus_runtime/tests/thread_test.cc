/*
 * Tests that Thread runs its routine, hands back errors as std::system_error codes, and ends the
 * process when destroyed while holding a thread. ErrorOf turns a call into the std::errc it threw,
 * so the error cases can sit in one table. Semaphores fix the order of steps in the self-join test
 * and keep the death test's thread blocked.
 */
#include "nimbus_runtime/thread.h"

#include <atomic>
#include <functional>
#include <system_error>

#include "gtest/gtest.h"
#include "nimbus_runtime/semaphore.h"

namespace nimbus {
namespace {

void Increment(void* counter) { ++*static_cast<std::atomic<int>*>(counter); }

TEST(ThreadTest, RunsTheRoutineWithItsArgument) {
  std::atomic<int> counter{0};
  Thread thread(Increment, &counter);
  EXPECT_TRUE(thread.Joinable());
  thread.Join();
  EXPECT_FALSE(thread.Joinable());
  EXPECT_EQ(counter.load(), 1);
}

void Nothing(void*) {}

// Catches only std::system_error; a call that throws nothing gives the default errc (value zero),
// which fails against any expected code.
std::errc ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::system_error& error) {
    // The code's value is read as a std::errc, which matches here because Thread builds its errors
    // with std::make_error_code from std::errc.
    return static_cast<std::errc>(error.code().value());
  }
  return std::errc();
}

TEST(ThreadTest, JoinAndDetachWithoutThreadFail) {
  std::atomic<int> counter{0};
  Thread joined(Increment, &counter);
  joined.Join();
  Thread detached(Nothing, nullptr);  // Outlives the test: touches nothing.
  detached.Detach();
  Thread empty;
  struct Case {
    const char* what;
    std::function<void()> call;
    std::errc expected;
  } cases[] = {
      {"join after join", [&] { joined.Join(); }, std::errc::invalid_argument},
      {"detach after join", [&] { joined.Detach(); },
       std::errc::invalid_argument},
      {"join after detach", [&] { detached.Join(); },
       std::errc::invalid_argument},
      {"join of no thread", [&] { empty.Join(); }, std::errc::invalid_argument},
      {"detach of no thread", [&] { empty.Detach(); },
       std::errc::invalid_argument},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf(c.call), c.expected) << c.what;
  }
}

struct SelfJoin {
  Thread* thread = nullptr;
  Semaphore started{0};
  std::errc result{};
};

void JoinSelf(void* argument) {
  auto* state = static_cast<SelfJoin*>(argument);
  state->started.Wait();  // Until the owner has stored the Thread pointer.
  state->result = ErrorOf([state] { state->thread->Join(); });
}

TEST(ThreadTest, JoinFromTheThreadItselfFails) {
  SelfJoin state;
  Thread thread(JoinSelf, &state);
  // Stored before the Post, so JoinSelf never reads a null Thread pointer.
  state.thread = &thread;
  state.started.Post();
  // The routine's own Join must fail before this Join can return.
  thread.Join();
  // The routine's Join sees its own id in the object and throws instead of waiting on itself for
  // ever.
  EXPECT_EQ(state.result, std::errc::resource_deadlock_would_occur);
}

void Block(void* semaphore) { static_cast<Semaphore*>(semaphore)->Wait(); }

TEST(ThreadDeathTest, DestroyingAnUnjoinedThreadEndsTheProcess) {
  // The threadsafe style runs the death statement in a freshly started copy of the test binary, so
  // the thread it creates starts cleanly.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The empty pattern matches any output: only the death of the process is checked, because Block
  // leaves the thread waiting on a semaphore that is never posted.
  EXPECT_DEATH(
      {
        Semaphore never(0);
        Thread thread(Block, &never);
      },
      "");
}

}  // namespace
}  // namespace nimbus
