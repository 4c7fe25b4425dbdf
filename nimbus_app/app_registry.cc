/*
 * Keeps the process-wide table of registered apps, keyed by name. Each app has an AppData entry
 * holding its cleanup registry and logger, and an atomic pointer tracks the default app. AddApp
 * creates the map on first use, inserts the entry, takes a callback module reference and notifies
 * the initializers. RemoveApp runs the entry's cleanups, notifies the initializers, erases the
 * entry and releases that reference; removing the last app also deletes the map and the library
 * registry. Only App::GetInstance() and the fast path of GetDefaultApp read without AppMutex.
 */
#include "nimbus_app/app_registry.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

#include "nimbus_app/app_initializer.h"
#include "nimbus_app/app_mutex.h"
#include "nimbus_app/assert.h"
#include "nimbus_app/library_registry.h"
#include "nimbus_app/log.h"
#include "nimbus_runtime/callback.h"
#include "nimbus_runtime/cleanup_registry.h"
#include "nimbus_runtime/mutex.h"

namespace nimbus {

namespace {

// One registered app. Members are destroyed in reverse order: the Logger,
// then the CleanupRegistry.
struct AppData {
  // The cleanup registry is tied to the app as its owner when the entry is built, before the entry
  // goes into the map.
  explicit AppData(App* registered_app)
      : app(registered_app), logger(&SystemLogger::Get(), kLogLevelVerbose) {
    CleanupRegistry::AddOwner(&cleanup, app);
  }

  App* const app;  // Not owned.
  CleanupRegistry cleanup;
  Logger logger;
};

typedef std::map<std::string, std::unique_ptr<AppData>> AppMap;

// Guarded by AppMutex(); exists while at least one app is registered.
AppMap* g_apps = nullptr;
// Written under AppMutex(); read without it by App::GetInstance().
std::atomic<App*> g_default_app{nullptr};

// The low 32 bits of an address, as the log messages show it.
unsigned AddressBits(const void* pointer) {
  // Truncated to fit the %08x log format; for example, the address 0x7f0012345678 logs as
  // 0x12345678.
  return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(pointer));
}

// REQUIRES: AppMutex() held.
AppData* FindEntry(const char* name) {
  // A null name cannot become a std::string key, so it is answered as not found.
  if (g_apps == nullptr || name == nullptr) return nullptr;
  auto found = g_apps->find(name);
  return found == g_apps->end() ? nullptr : found->second.get();
}

}  // namespace

// For example, "ABCDEFGHIJKLMNOP" (16 characters) gives "ABCD...MNOP", while a 15-character key
// gives only "***".
std::string MaskApiKey(const std::string& api_key) {
  constexpr size_t kShown = 4;
  constexpr size_t kShortestShown = 16;
  if (api_key.empty()) return std::string();
  if (api_key.size() < kShortestShown) return "***";
  return api_key.substr(0, kShown) + "..." +
         api_key.substr(api_key.size() - kShown);
}

App* AddApp(App* app, std::map<std::string, InitResult>* init_results) {
  bool existing_app;
  {
    LockGuard lock(AppMutex());
    existing_app = FindEntry(app->name()) != nullptr;
  }
  if (existing_app) {
    // Reported with the mutex released.
    NIMBUS_ASSERT(!existing_app);
    return nullptr;
  }

  LockGuard lock(AppMutex());
  // The default pointer is stored before the entry is inserted, but both happen under the mutex,
  // so locked readers see them together.
  if (IsDefaultAppName(app->name())) g_default_app.store(app);

  auto entry = std::make_unique<AppData>(app);
  if (g_apps == nullptr) g_apps = new AppMap();
  (*g_apps)[app->name()] = std::move(entry);

  const AppOptions& options = app->options();
  LogDebug(
      "Added app name=%s: options, api_key=%s, app_id=%s, database_url=%s, "
      "messaging_sender_id=%s, storage_bucket=%s, project_id=%s (0x%08x)",
      app->name(), MaskApiKey(options.api_key()).c_str(), options.app_id(),
      options.database_url(), options.messaging_sender_id(),
      options.storage_bucket(), options.project_id(), AddressBits(app));

  // Taken once per registered app and given back by RemoveApp; the release for the last app
  // flushes queued callbacks.
  callback::RetainModule();
  AppInitializer::NotifyAllAppCreated(app, init_results);
  return app;
}

void RemoveApp(App* app) {
  LockGuard lock(AppMutex());
  if (g_apps == nullptr) return;
  auto found = g_apps->find(app->name());
  // An entry under the same name that holds another app is not this app's.
  if (found == g_apps->end() || found->second->app != app) {
    callback::ReleaseModule(/*flush_all=*/false);
    return;
  }

  LogDebug("Deleting app %s (0x%08x)", app->name(), AddressBits(app));
  // Cleanups run first, then the destroyed notifications, all while the mutex is held.
  found->second->cleanup.RunAll();
  AppInitializer::NotifyAllAppDestroyed(app);
  // Cleanups and initializers may have re-entered the registry; look again.
  found = g_apps->find(app->name());
  if (found != g_apps->end() && found->second->app == app) {
    g_apps->erase(found);
  }
  // Cleared only while it still points at this app, so a different default app is left in place.
  if (g_default_app.load() == app) g_default_app.store(nullptr);

  // The last app takes the whole map and the library registry with it; the next AddApp starts from
  // a fresh map.
  if (g_apps->empty()) {
    delete g_apps;
    g_apps = nullptr;
    callback::ReleaseModule(/*flush_all=*/true);
    DeleteLibraryRegistry();
  } else {
    callback::ReleaseModule(/*flush_all=*/false);
  }
}

App* FindAppByName(const char* name) {
  LockGuard lock(AppMutex());
  AppData* entry = FindEntry(name);
  return entry == nullptr ? nullptr : entry->app;
}

Logger* FindAppLoggerByName(const char* name) {
  LockGuard lock(AppMutex());
  AppData* entry = FindEntry(name);
  return entry == nullptr ? nullptr : &entry->logger;
}

std::vector<App*> GetAllApps() {
  LockGuard lock(AppMutex());
  std::vector<App*> apps;
  if (g_apps == nullptr) return apps;
  apps.reserve(g_apps->size());
  App* default_app = nullptr;
  // The map is ordered byte-wise by name, so apps "b" and "a" plus the default come out as a, b,
  // default.
  for (const auto& [name, entry] : *g_apps) {
    if (IsDefaultAppName(name.c_str())) {
      default_app = entry->app;
    } else {
      apps.push_back(entry->app);
    }
  }
  if (default_app != nullptr) apps.push_back(default_app);
  return apps;
}

App* GetDefaultApp() {
  // When no default app is set, the locked fallback returns the smallest name; for example, "zeta"
  // and "alpha" give "alpha".
  if (App* default_app = g_default_app.load()) return default_app;
  LockGuard lock(AppMutex());
  if (g_apps == nullptr || g_apps->empty()) return nullptr;
  return g_apps->begin()->second->app;
}

void DestroyAllApps() {
  // Works on a copy, because each delete reaches RemoveApp, which erases that app from the map.
  std::vector<App*> apps = GetAllApps();
  for (App* app : apps) delete app;
}

bool IsDefaultAppName(const char* name) {
  return name != nullptr && std::strcmp(name, kDefaultAppName) == 0;
}

// Read without a lock; unlike GetDefaultApp, it returns null when only non-default apps are
// registered.
App* App::GetInstance() { return g_default_app.load(); }

App* App::GetInstance(const char* name) { return FindAppByName(name); }

std::vector<App*> App::GetApps() { return GetAllApps(); }

}  // namespace nimbus
