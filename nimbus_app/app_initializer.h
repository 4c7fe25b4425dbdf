// App initializers: how product modules hook into the app lifecycle without
// the app core knowing them.
//
// A module registers an AppInitializer record under its module name. The
// app registry notifies every enabled record, in ascending name order, when
// an app is created (collecting each record's InitResult by module name)
// and before an app goes away. Records can be enabled or disabled by name
// or all at once.
//
// Thread-safety: notifications, enable operations and lookups hold the
// process-wide recursive initializer mutex while they call into module
// functions, so those functions may re-enter this module on the same
// thread. Register takes no lock and must not run concurrently with the
// other operations (modules register during start-up).
#pragma once

#include <map>
#include <string>

namespace nimbus {

class App;

enum InitResult : int {
  kInitResultSuccess = 0,
  kInitResultFailedMissingDependency = 1,
};

class AppInitializer {
 public:
  // Runs when an app is created; the result is stored under the module name.
  typedef InitResult (*AppCreatedCallback)(App* app);
  // Runs before an app is destroyed.
  typedef void (*AppDestroyedCallback)(App* app);

  // `module_name` is not copied: it must outlive the record. Either
  // function may be null (a missing created function counts as success).
  AppInitializer(const char* module_name, AppCreatedCallback created,
                 AppDestroyedCallback destroyed, bool enabled = true)
      : module_name_(module_name),
        created_(created),
        destroyed_(destroyed),
        enabled_(enabled) {}

  AppInitializer(const AppInitializer&) = delete;
  AppInitializer& operator=(const AppInitializer&) = delete;

  // Adds `initializer` under its module name. The registry keeps only the
  // address: the record must stay alive for the rest of the process. A name
  // that is already registered logs a warning and keeps the first record.
  static void Register(AppInitializer* initializer);

  // Clears `results` (when not null), then runs the created function of
  // every enabled record and stores each result under its module name.
  static void NotifyAllAppCreated(App* app,
                                  std::map<std::string, InitResult>* results);
  // Runs the destroyed function of every enabled record that has one.
  static void NotifyAllAppDestroyed(App* app);

  // Enables or disables the record `name` (logged at the debug level, as is
  // an unknown name).
  static void SetEnabledByName(const char* name, bool enable);
  // Enables or disables every registered record.
  static void SetEnabledAll(bool enable);
  // Whether the record `name` is enabled; false when it is not registered.
  static bool GetEnabledByName(const char* name);

  const char* module_name() const { return module_name_; }
  bool enabled() const { return enabled_; }

 private:
  const char* const module_name_;
  const AppCreatedCallback created_;
  const AppDestroyedCallback destroyed_;
  bool enabled_;
};

}  // namespace nimbus
