#include "nimbus_app/app_mutex.h"

namespace nimbus {
namespace {

// Made before main runs (and on first use by any earlier initializer); it is
// deliberately leaked so that no exit-time destructor can pull it away from
// a thread still using it.
Mutex* const g_app_mutex_at_start = &AppMutex();

}  // namespace

Mutex& AppMutex() {
  static Mutex* const mutex = new Mutex(Mutex::kRecursive);
  return *mutex;
}

}  // namespace nimbus
