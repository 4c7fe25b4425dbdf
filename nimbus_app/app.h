// App: a named Nimbus app, the root object other modules attach to.
//
// Apps are created with App::Create and owned by their creator; deleting an
// app unregisters it. A process-wide registry maps names to apps; the app
// named kDefaultAppName is the default app. Creating an app completes its
// required options from the default configuration file, registers the SDK's
// library versions (user agent), notifies the app initializers and starts
// the app's daily heartbeat.
//
// All static operations are safe from any thread: they run under the
// process-wide recursive app mutex (app_mutex.h), except GetInstance(),
// which reads the default app pointer without it.
//
// The operations of this class are implemented in several files:
// app.cc / app_registry.cc (creation, lookup, deletion), app_options.cc
// (SetDefaultConfigPath) and library_registry.cc (RegisterLibrary,
// GetUserAgent).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nimbus_app/app_initializer.h"
#include "nimbus_app/app_options.h"

namespace nimbus {

inline constexpr char kDefaultAppName[] = "__NIMAPP_DEFAULT";

struct AppInternal;

class App {
 public:
  // Deleting an app unregisters it (cleanups, initializer notifications,
  // registry entry, default app, callback module reference) and stops its
  // heartbeat controller once nobody else holds it.
  ~App();

  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Creates the default app from the default configuration file, or returns
  // null when the options cannot be loaded.
  static App* Create();
  // Creates the default app from `options`.
  static App* Create(const AppOptions& options);
  // Creates the app `name` from `options`, completing missing required
  // fields from the default configuration file. Returns the existing app
  // unchanged when `name` is already registered (logging an error), or null
  // when the required options cannot be completed. The caller owns a newly
  // created app.
  static App* Create(const AppOptions& options, const char* name);

  // The default app, or null.
  static App* GetInstance();
  // The app registered under `name`, or null.
  static App* GetInstance(const char* name);
  // Every registered app: the others in ascending name order, the default
  // app last.
  static std::vector<App*> GetApps();

  // The directory in which AppOptions::LoadDefault looks for the default
  // configuration files. A non-empty path that does not end in a separator
  // gets a backslash appended.
  static void SetDefaultConfigPath(const char* path);

  // Registers `library` at `version` for the user agent. `platform_resource`
  // is not used on this platform.
  static void RegisterLibrary(const char* library, const char* version,
                              void* platform_resource);
  // The user-agent text of the registered libraries (empty when none). The
  // returned pointer stays valid until the next registration or until the
  // library registry is deleted with the last app.
  static const char* GetUserAgent();

  const char* name() const { return name_.c_str(); }
  const AppOptions& options() const { return options_; }

  // The results of the app initializers, by module name.
  std::map<std::string, InitResult>& init_results() { return init_results_; }

  // Internal state (heartbeat controller, date provider); for the registry.
  AppInternal* internal() const { return internal_.get(); }

 private:
  App(std::string name, const AppOptions& options);

  const std::string name_;
  AppOptions options_;
  std::map<std::string, InitResult> init_results_;
  std::unique_ptr<AppInternal> internal_;
};

}  // namespace nimbus
