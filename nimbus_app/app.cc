// App creation and deletion. Lookup lives in app_registry.cc beside the
// registry it reads.
#include "nimbus_app/app.h"

#include <memory>
#include <string>
#include <utility>

#include "heartbeat/heartbeat_controller.h"
#include "nimbus_app/app_internal.h"
#include "nimbus_app/app_mutex.h"
#include "nimbus_app/app_registry.h"
#include "nimbus_app/library_registry.h"
#include "nimbus_app/log.h"
#include "nimbus_runtime/mutex.h"
#include "nimbus_runtime/semaphore.h"

namespace nimbus {

namespace {

constexpr char kSdkLabel[] = "Nimbus C++ 12.7.0";

}  // namespace

App::App(std::string name, const AppOptions& options)
    : name_(std::move(name)),
      options_(options),
      internal_(std::make_unique<AppInternal>()) {}

App::~App() {
  // The heartbeat worker logs through the app's Logger, which RemoveApp
  // destroys with the registry entry: stop the worker first.
  internal_->heartbeat_controller.reset();
  if (internal_->registered) RemoveApp(this);
  internal_.reset();
}

App* App::Create() {
  AppOptions options;
  if (AppOptions::LoadDefault(&options) == nullptr) return nullptr;
  return Create(options, kDefaultAppName);
}

App* App::Create(const AppOptions& options) {
  return Create(options, kDefaultAppName);
}

App* App::Create(const AppOptions& options, const char* name) {
  if (name == nullptr) name = kDefaultAppName;
  // Held from the existence check to the end, so two threads creating the
  // same name get one app between them, and no DestroyAllApps can delete
  // the app while it is being set up.
  LockGuard lock(AppMutex());

  if (App* existing = FindAppByName(name)) {
    LogError("App %s already created, options will not be applied.", name);
    return existing;
  }
  LogDebug("Creating Nimbus App %s for %s", name, kSdkLabel);
  LogDebug("Validating semaphore creation.");
  { Semaphore probe(0); }

  AppOptions completed(options);
  if (!completed.PopulateRequiredWithDefaults()) return nullptr;

  RegisterBuiltInLibraries(nullptr);

  App* app = new App(name, completed);
  std::string heartbeat_key =
      std::string(completed.package_name()) + "." + name;
  if (AddApp(app, &app->init_results_) == nullptr) {
    delete app;  // Not registered: nothing to unregister.
    return nullptr;
  }
  app->internal_->registered = true;

  Logger* logger = FindAppLoggerByName(name);
  app->internal_->heartbeat_controller =
      std::make_shared<heartbeat::HeartbeatController>(
          heartbeat_key, *logger, app->internal_->date_provider);
  app->internal_->heartbeat_controller->RecordHeartbeat();
  return app;
}

}  // namespace nimbus
