// Thread: one OS thread running a routine with one pointer argument.
//
// The thread starts at construction. Its owner must either Join or Detach it
// before destroying the object; destroying an object that still holds a
// thread ends the process. Errors are reported as std::system_error with
// the standard codes named below.
//
// A Thread object itself is not synchronised: one owner calls Join, Detach
// and the destructor.
#pragma once

#include <thread>

namespace nimbus {

class Thread {
 public:
  typedef void (*Routine)(void* argument);

  // Holds no thread.
  Thread();

  // Starts `routine(argument)` on a new thread at once. Throws
  // std::system_error (resource_unavailable_try_again) when the OS cannot
  // start a thread. The argument is not owned.
  Thread(Routine routine, void* argument);

  // Ends the process if the object still holds a thread.
  ~Thread();

  Thread(Thread&&) = default;
  Thread& operator=(Thread&&) = delete;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // True while the object holds a thread (started, neither joined nor
  // detached).
  bool Joinable() const;

  // Waits for the routine to return; afterwards the object holds no thread.
  // Throws std::system_error: invalid_argument when it holds no thread,
  // resource_deadlock_would_occur when called on the thread itself.
  void Join();

  // Lets the thread run on unowned; afterwards the object holds no thread.
  // Throws std::system_error (invalid_argument) when it holds no thread.
  void Detach();

 private:
  std::thread thread_;
};

}  // namespace nimbus
