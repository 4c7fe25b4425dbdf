// Finding, reading and parsing the scenario an engine plays (the rules are
// in engine_control.h). Window thread (engine creation); no shared state.
#pragma once

#include <cstddef>
#include <string>

#include "platform/engine/engine_control.h"
#include "platform/engine/scenario.h"

namespace engine_standin {

// Scenario files larger than this are rejected unread.
inline constexpr std::size_t kMaxScenarioBytes = 1 << 20;

struct ScenarioChoice {
  bool failed = false;  // the one stderr line is already written
  bool has_scenario = false;
  script::Scenario scenario;
  std::string path;         // the file read
  std::string assets_path;  // the resolved assets folder ("" when none)
};

ScenarioChoice ChooseScenario(const RecordedProject& project);

// UTF-16 code units (one per wchar_t, as the engine interface passes
// paths) to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8FromWide(const std::wstring& wide);

}  // namespace engine_standin
