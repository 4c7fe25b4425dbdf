// AppInternal: the parts of an App that only the app core touches.
//
// Owned by its App. The heartbeat controller is shared (it may outlive the
// app while someone else holds it) and uses the embedded date provider, so
// the controller is released before the provider goes away.
#pragma once

#include <memory>

#include "heartbeat/date_provider.h"
#include "heartbeat/heartbeat_controller.h"

namespace nimbus {

struct AppInternal {
  // Empty until creation starts the app's heartbeat.
  std::shared_ptr<heartbeat::HeartbeatController> heartbeat_controller;
  // Today's date for the heartbeat controller.
  heartbeat::DateProviderImpl date_provider;
  // True once the app is in the registry; an app that never got there has
  // nothing to unregister when it is deleted.
  bool registered = false;
};

}  // namespace nimbus
