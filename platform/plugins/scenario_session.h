// One headless session of the engine stand-in with plugins of the
// caller's, the way the application runs one with its twelve: the engine
// made with the script's entrypoint arguments (where --scenario=<path>
// names the scenario it plays), the plugins registered, its view in a
// top-level window of its own, and the message loop run until the window
// closes. Runs on the Win32 stand-in and on Windows alike.
//
// VIREO_TRANSCRIPT and VIREO_RECORD act as for the application. Call on
// the thread that runs windows, one session at a time.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "embedding/vireo_desktop_api.h"
#include "platform/engine/engine_control.h"

namespace plugin_session {

struct SessionOutcome {
  // False when the engine or its view could not be made (a line on stderr
  // says why); nothing played then.
  bool started = false;
  // Whether the window had to be closed because the scenario did not
  // close it within the limit.
  bool timed_out = false;
  engine_standin::ScriptResults results;
};

// `register_plugins` gets the engine before its view is made, as the
// application's registration does. A scenario that has not closed the
// window after `limit` has it closed, as a user would.
SessionOutcome RunScenarioSession(
    const std::vector<std::string>& arguments,
    const std::function<void(VireoDesktopEngineRef)>& register_plugins,
    std::chrono::milliseconds limit);

}  // namespace plugin_session
