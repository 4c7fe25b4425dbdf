// The app registry: the process-wide map from app name to registered app,
// with each app's entry (its CleanupRegistry and Logger), and the default
// app (the one named kDefaultAppName).
//
// The registry exists only while at least one app is registered: the first
// AddApp creates it, the RemoveApp of the last app deletes it together with
// the library registry (so the user agent is rebuilt by the next creation)
// and drops the last reference on the callback module.
//
// The registry never owns apps: App::Create hands them to their creator,
// and deleting an app calls RemoveApp.
//
// Thread-safety: every operation runs under the process-wide recursive app
// mutex (app_mutex.h), except that GetDefaultApp first reads the default app
// pointer without it. App initializers and cleanup functions run while the
// mutex is held and may re-enter the registry on the same thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "nimbus_app/app.h"
#include "nimbus_app/logger.h"

namespace nimbus {

// Registers `app` under its name: makes its entry (a CleanupRegistry owned
// by the app, a Logger below the SystemLogger), sets the default app when
// the name is kDefaultAppName, takes a reference on the callback module and
// notifies the app initializers, which fill `init_results` (may be null).
// Returns `app`; when the name is already registered reports the failed
// assertion "!existing_app" and returns null without registering.
App* AddApp(App* app, std::map<std::string, InitResult>* init_results);

// Unregisters `app` (which is being deleted): runs its cleanups, notifies
// the app initializers, drops its entry and, for the default app, the
// default app pointer; releases the app's callback module reference
// (flushing queued callbacks when it was the last app). An app that is not
// registered only releases a callback module reference. Without a registry
// nothing happens.
void RemoveApp(App* app);

// The app registered under `name`, or null (also when `name` is null).
App* FindAppByName(const char* name);

// The Logger of the app registered under `name`, or null. It lives as long
// as the app stays registered.
Logger* FindAppLoggerByName(const char* name);

// Every registered app: the others in ascending (byte-wise) name order,
// then the default app. Empty when none is registered.
std::vector<App*> GetAllApps();

// The default app if there is one, else the registered app with the
// smallest name, else null.
App* GetDefaultApp();

// Deletes every registered app, in GetAllApps order (the default app last).
// The apps are collected under the app mutex and deleted after it is
// released: deleting an app waits for its heartbeat worker, which may itself
// be waiting for the app mutex.
void DestroyAllApps();

// True exactly when `name` is kDefaultAppName (case-sensitive).
bool IsDefaultAppName(const char* name);

// Only the first and last few characters of an API key, for logs: keys of
// 16 characters or more show their first 4 and last 4 characters around
// "...", shorter non-empty keys show "***", an empty key stays empty.
std::string MaskApiKey(const std::string& api_key);

}  // namespace nimbus
