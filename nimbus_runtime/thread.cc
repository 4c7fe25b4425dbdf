/*
 * Wraps std::thread and checks each Join and Detach first, so misuse is thrown as
 * std::system_error with a std::errc code.
 */
#include "nimbus_runtime/thread.h"

#include <cerrno>
#include <system_error>

namespace nimbus {

Thread::Thread() = default;

Thread::Thread(Routine routine, void* argument)
    : thread_(routine, argument) {}

// std::thread ends the process when destroyed joinable, which is the rule.
Thread::~Thread() = default;

bool Thread::Joinable() const { return thread_.joinable(); }

void Thread::Join() {
  // No thread is held after a default build, a Join, a Detach or a move.
  if (!thread_.joinable()) {
    throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                            "Thread::Join");
  }
  // Tested after joinable, so an empty object reports invalid_argument even when called from any
  // thread.
  if (thread_.get_id() == std::this_thread::get_id()) {
    throw std::system_error(
        std::make_error_code(std::errc::resource_deadlock_would_occur),
        "Thread::Join");
  }
  thread_.join();
}

void Thread::Detach() {
  if (!thread_.joinable()) {
    throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                            "Thread::Detach");
  }
  thread_.detach();
}

}  // namespace nimbus
