// Plays a scenario with the title bar plugin (title_bar_plugin.h) in a
// window of its own, as tavrin_app plays one with its twelve plugins:
//
//   title_bar_session --scenario=<path> [more arguments for the script]
//
// VIREO_TRANSCRIPT=1 prints the session, VIREO_RECORD=<file> records it.
// Exits with 0 when the scenario played to its end and met every
// expectation, with 1 otherwise.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/plugins/scenario_session.h"
#include "platform/plugins/title_bar_plugin.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const plugin_session::SessionOutcome outcome =
      plugin_session::RunScenarioSession(
          arguments,
          [](VireoDesktopEngineRef engine) {
            TitleBarPluginRegisterWithRegistrar(
                VireoDesktopEngineGetPluginRegistrar(engine,
                                                     kTitleBarPluginName));
          },
          std::chrono::minutes(1));
  if (!outcome.started) return 1;
  if (outcome.timed_out) {
    std::fprintf(stderr, "The scenario did not close the window in time.\n");
    return 1;
  }
  const engine_standin::ScriptResults& results = outcome.results;
  return results.steps_run == results.steps_total &&
                 results.failed_expectations.empty()
             ? 0
             : 1;
}
