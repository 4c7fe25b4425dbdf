// The initializer registry and the lifecycle notifications.
#include "nimbus_app/app_initializer.h"

#include <map>
#include <string>

#include "nimbus_app/log.h"
#include "nimbus_runtime/mutex.h"

namespace nimbus {
namespace {

// Records by module name; made by the first registration, never deleted.
std::map<std::string, AppInitializer*>* g_initializers = nullptr;

// Guards everything but registration. Made before main runs and never
// destroyed, like every process-wide mutex of the app core.
Mutex& InitializerMutex() {
  // The mutex is allocated on the heap and never deleted, so it is never destroyed at exit and
  // stays usable from late destructors.
  static Mutex* const mutex = new Mutex(Mutex::kRecursive);
  return *mutex;
}
// Initializing this namespace-scope pointer calls InitializerMutex during static initialization,
// so the mutex exists before main.
Mutex* const g_initializer_mutex_at_start = &InitializerMutex();

}  // namespace

// Takes no lock. A null initializer or a null module name is ignored. When a name is registered
// twice, the first registration is kept and the second only logs a warning.
void AppInitializer::Register(AppInitializer* initializer) {
  if (initializer == nullptr || initializer->module_name_ == nullptr) return;
  if (g_initializers == nullptr) {
    g_initializers = new std::map<std::string, AppInitializer*>();
  }
  const char* name = initializer->module_name_;
  if (g_initializers->count(name) != 0) {
    LogWarning(
        "%s is already registered for callbacks on app initialization,  "
        "ignoring.",
        name);
    return;
  }
  LogDebug("Registered app initializer %s (enabled: %d)", name,
           initializer->enabled_ ? 1 : 0);
  (*g_initializers)[name] = initializer;
}

// Results are cleared before the lock is taken. Only enabled initializers get an entry, and one
// without a created callback counts as kInitResultSuccess. Calls go in ascending module-name order
// because the registry is a std::map.
void AppInitializer::NotifyAllAppCreated(
    App* app, std::map<std::string, InitResult>* results) {
  if (results != nullptr) results->clear();
  LockGuard lock(InitializerMutex());
  if (g_initializers == nullptr) return;
  for (const auto& [name, initializer] : *g_initializers) {
    if (!initializer->enabled_) continue;
    const InitResult result = initializer->created_ != nullptr
                                  ? initializer->created_(app)
                                  : kInitResultSuccess;
    if (results != nullptr) (*results)[name] = result;
  }
}

// Only enabled initializers that have a destroyed callback are called, in module-name order.
void AppInitializer::NotifyAllAppDestroyed(App* app) {
  LockGuard lock(InitializerMutex());
  if (g_initializers == nullptr) return;
  for (const auto& [name, initializer] : *g_initializers) {
    if (initializer->enabled_ && initializer->destroyed_ != nullptr) {
      initializer->destroyed_(app);
    }
  }
}

void AppInitializer::SetEnabledByName(const char* name, bool enable) {
  LockGuard lock(InitializerMutex());
  if (g_initializers == nullptr) return;
  // A null name is looked up as the empty string.
  const char* shown = name != nullptr ? name : "";
  auto it = g_initializers->find(shown);
  if (it == g_initializers->end()) {
    LogDebug("App initializer %s not found, failed to enable.", shown);
    return;
  }
  LogDebug("%s app initializer %s", enable ? "Enabling" : "Disabling", shown);
  it->second->enabled_ = enable;
}

void AppInitializer::SetEnabledAll(bool enable) {
  LockGuard lock(InitializerMutex());
  if (g_initializers == nullptr) return;
  LogDebug("%s all app initializers", enable ? "Enabling" : "Disabling");
  // Every registered initializer gets the same flag, including ones that already had it.
  for (const auto& [name, initializer] : *g_initializers) {
    LogDebug("%s %s", enable ? "Enable" : "Disable", name.c_str());
    initializer->enabled_ = enable;
  }
}

// Returns false for a null name, when no initializer has been registered yet, or for an unknown
// name.
bool AppInitializer::GetEnabledByName(const char* name) {
  if (name == nullptr) return false;
  LockGuard lock(InitializerMutex());
  if (g_initializers == nullptr) return false;
  auto it = g_initializers->find(name);
  return it != g_initializers->end() && it->second->enabled_;
}

}  // namespace nimbus
