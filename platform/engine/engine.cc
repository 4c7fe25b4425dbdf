// The stand-in's engine: creation from the properties record (which also
// picks and parses the scenario its script side plays), registrars, frames,
// font reloads, shutdown, and the process-wide control switches.

#include <shellscalingapi.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <utility>

#include "embedding/vireo_desktop_api.h"
#include "platform/engine/engine_control.h"
#include "platform/engine/engine_internal.h"
#include "platform/engine/recording_file.h"
#include "platform/engine/scenario_loader.h"
#include "platform/engine/scenario_recorder.h"
#include "platform/engine/script_player.h"
#include "platform/engine/script_value.h"

// Both are defaulted here rather than in the header because this source includes script_player.h,
// so the engine's unique_ptr<ScriptPlayer> member is destroyed where that type is complete.
VireoDesktopEngine::VireoDesktopEngine() = default;
VireoDesktopEngine::~VireoDesktopEngine() = default;

namespace {

// Each failure switch is consumed with exchange(false), so setting it fails exactly one later
// creation. They are atomics because the control functions may be called from any thread.
std::atomic<bool> fail_next_engine_create{false};
std::atomic<bool> fail_next_view_controller_create{false};
// Read once by each VireoDesktopEngineCreate; changing it later does not affect engines that
// already exist.
std::atomic<bool> scenarios_enabled{true};
// The process-wide count outlives every engine and is cleared only by ResetControls.
std::atomic<int> total_font_reloads{0};

// Default DPI of a monitor: 100 %.
constexpr UINT kDefaultDpi = 96;

// Null members of the properties record become empty strings, because constructing a std::wstring
// from a null pointer is undefined.
std::wstring CopyWide(const wchar_t* text) {
  return text == nullptr ? std::wstring() : std::wstring(text);
}

// Only an exact "0" counts as off: "1" or "00" turns the transcript on, while unset or "" leaves
// it off.
bool TranscriptWanted() {
  const char* value = std::getenv("VIREO_TRANSCRIPT");
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

// The recording VIREO_RECORD asks for, if any. A recording that cannot be
// made stops the start with one line, as an unreadable scenario does: the
// session was run to be recorded.
bool OpenRecording(const std::string& scenario_path,
                   std::unique_ptr<engine_standin::ScenarioRecorder>& out) {
  // When no recording path is given (nullopt), the start goes on without a recorder and out stays
  // empty.
  const std::optional<std::filesystem::path> path =
      engine_standin::RecordingPathFromEnvironment();
  if (!path) return true;
  // The recorder gets only the scenario's file name: "a/b\\c.txt" gives "c.txt", and a path with
  // no separator is passed whole.
  const std::size_t slash = scenario_path.find_last_of("/\\");
  const std::string name = slash == std::string::npos
                               ? scenario_path
                               : scenario_path.substr(slash + 1);
  std::string error;
  out = engine_standin::ScenarioRecorder::Open(*path, name, &error);
  if (out == nullptr) {
    // The UTF-8 bytes are copied one by one into a std::string, since std::cerr cannot print a
    // u8string.
    const std::u8string shown = path->u8string();
    std::cerr << "Engine stand-in: cannot record to "
              << std::string(shown.begin(), shown.end()) << ": " << error
              << "\n";
    return false;
  }
  return true;
}

// Renders the strings as a script list value in scenario syntax, so the transcript shows each
// argument quoted; an empty vector gives an empty list.
std::string QuotedList(const std::vector<std::string>& items) {
  std::vector<engine_standin::script::Value> values;
  for (const std::string& item : items) {
    values.push_back(engine_standin::script::Value::String(item));
  }
  return engine_standin::script::ToText(
      engine_standin::script::Value::List(std::move(values)));
}

}  // namespace

namespace engine_standin {

void DestroyEngine(VireoDesktopEngine* engine) {
  // Registrars go first, each telling its owner through its handler.
  const std::size_t registrars = engine->registrars.size();
  for (auto& [name, registrar] : engine->registrars) {
    // A registrar whose owner never set a handler is destroyed without telling it.
    if (registrar->destruction_handler != nullptr) {
      registrar->destruction_handler(registrar.get());
    }
    // Whatever delegates its owner left go with the registrar.
    DropWindowProcDelegates(engine, registrar.get());
  }
  engine->registrars.clear();
  // The script side hears of the shutdown while the messenger is still up. ShutDownMessenger then
  // answers pending replies with empty ones and drops the engine's reference, and the pointer is
  // cleared so nothing reaches it afterwards.
  if (engine->script != nullptr) engine->script->OnEngineShutdown();
  ShutDownMessenger(engine->messenger);
  engine->messenger = nullptr;
  if (engine->transcript) {
    TranscriptLine("[engine]", "engine shut down (" +
                                   std::to_string(registrars) +
                                   " registrars destroyed)");
  }
  // The engine was created by make_unique and released in VireoDesktopEngineCreate, so plain
  // delete matches that allocation.
  delete engine;
}

bool DrawFrame(VireoDesktopEngine* engine) {
  // The frame is on screen before anyone hears of it. A view that cannot be
  // seen is not waited for: an engine renders whether or not its window is
  // visible, and the host shows its window only from the callback below.
  if (engine->controller != nullptr &&
      engine->controller->view.window != nullptr) {
    PaintInvalidNow(engine->controller->view.window);
  }
  // Frames are numbered from 1; the pre-increment on the atomic gives this frame's number.
  const int frame = ++engine->frames_drawn;
  if (engine->transcript) {
    TranscriptLine("[engine]", "frame " + std::to_string(frame) + " drawn");
  }
  // An engine without a view controller never reports frames to the script side from here.
  if (engine->script != nullptr && engine->controller != nullptr) {
    engine->script->OnFrameDrawn(engine->messenger,
                                 engine->controller->view.window);
  }
  VireoDesktopVoidCallback callback;
  void* user_data;
  {
    // Both fields are swapped out together under frame_mutex, so a concurrent SetNextFrameCallback
    // lands either before or after this frame. The callback runs after the lock is released, so it
    // may set the next callback without deadlocking on the non-recursive mutex.
    std::lock_guard<std::mutex> guard(engine->frame_mutex);
    callback = std::exchange(engine->next_frame_callback, nullptr);
    user_data = std::exchange(engine->next_frame_user_data, nullptr);
  }
  // The return value tells the caller whether a callback ran.
  if (callback == nullptr) return false;
  callback(user_data);
  return true;
}

const RecordedProject& GetRecordedProject(VireoDesktopEngineRef engine) {
  return engine->project;
}

// The zero-initialized record leaves argv null and both settings 0. An empty assets path with no
// --scenario argument means the engine plays no scenario.
VireoDesktopEngineRef CreateEngine() {
  VireoDesktopEngineProperties properties{};
  properties.assets_path = L"";
  properties.icu_data_path = L"";
  properties.aot_library_path = L"";
  properties.entrypoint = "";
  return VireoDesktopEngineCreate(&properties);
}

// Draws the frame directly, without the message loop.
bool SignalFrame(VireoDesktopEngineRef engine) { return DrawFrame(engine); }

int FramesDrawn(VireoDesktopEngineRef engine) {
  return engine->frames_drawn.load();
}

int FontReloads(VireoDesktopEngineRef engine) {
  return engine->font_reloads.load();
}

int TotalFontReloads() { return total_font_reloads.load(); }

void FailNextEngineCreate() { fail_next_engine_create = true; }
void FailNextViewControllerCreate() { fail_next_view_controller_create = true; }
void SetScenariosEnabled(bool enabled) { scenarios_enabled = enabled; }

// Reading the switch also clears it, so only one controller creation fails.
bool TakeViewControllerFailure() {
  return fail_next_view_controller_create.exchange(false);
}

// Declared ahead of ResetControls, which calls it.
void ResetTopLevelMessages();

// Per-engine frame and font counters are not touched; they go with their engines.
void ResetControls() {
  fail_next_engine_create = false;
  fail_next_view_controller_create = false;
  scenarios_enabled = true;
  total_font_reloads = 0;
  ResetTopLevelMessages();
  ResetLatestScriptResults();
}

}  // namespace engine_standin

extern "C" {

VireoDesktopEngineRef VireoDesktopEngineCreate(
    const VireoDesktopEngineProperties* properties) {
  // The switch is consumed first, so with the switch set and a null record it is still used up.
  if (fail_next_engine_create.exchange(false) || properties == nullptr) {
    return nullptr;
  }
  // Held in a unique_ptr so that every early return below frees the engine.
  auto engine = std::make_unique<VireoDesktopEngine>();
  engine_standin::RecordedProject& project = engine->project;
  project.assets_path = CopyWide(properties->assets_path);
  project.icu_data_path = CopyWide(properties->icu_data_path);
  project.aot_library_path = CopyWide(properties->aot_library_path);
  if (properties->entrypoint != nullptr) {
    project.entrypoint = properties->entrypoint;
  }
  // A null argv is recorded apart from an empty one, and argc is then ignored. A zero or negative
  // argc gives no arguments, and null entries become "".
  project.argument_array_was_null = properties->entrypoint_argv == nullptr;
  if (properties->entrypoint_argv != nullptr) {
    for (int32_t i = 0; i < properties->entrypoint_argc; ++i) {
      const char* argument = properties->entrypoint_argv[i];
      project.arguments.emplace_back(argument == nullptr ? "" : argument);
    }
  }
  project.setting_0 = properties->setting_0;
  project.setting_1 = properties->setting_1;
  // The environment is read once, at creation.
  engine->transcript = TranscriptWanted();

  // "none" is what the transcript shows when no scenario plays.
  std::string scenario_path = "none";
  std::string assets_path;
  if (scenarios_enabled) {
    engine_standin::ScenarioChoice choice =
        engine_standin::ChooseScenario(project);
    // ChooseScenario has already written its error line; the unique_ptr frees the engine.
    if (choice.failed) return nullptr;  // its line is written
    assets_path = choice.assets_path;
    if (choice.has_scenario) {
      scenario_path = choice.path;
      std::unique_ptr<engine_standin::ScenarioRecorder> recorder;
      // A recording that cannot be opened also aborts the start, before any messenger exists.
      if (!OpenRecording(choice.path, recorder)) return nullptr;
      engine->script = std::make_unique<engine_standin::ScriptPlayer>(
          std::move(choice.scenario), choice.path, engine->transcript,
          std::move(recorder));
    }
  }
  // Created after the last failure point, so no early return has to shut it down; its reference
  // count starts at 1 for the engine.
  engine->messenger = new VireoDesktopMessenger();
  if (engine->transcript) {
    engine_standin::TranscriptLine(
        "[engine]",
        "engine created: assets " +
            (assets_path.empty() ? std::string("(none)") : assets_path) +
            ", scenario " + scenario_path + ", arguments " +
            QuotedList(project.arguments));
  }
  // Ownership passes to the caller, who ends the engine with VireoDesktopEngineDestroy.
  return engine.release();
}

bool VireoDesktopEngineDestroy(VireoDesktopEngineRef engine) {
  if (engine == nullptr) return false;
  engine_standin::DestroyEngine(engine);
  return true;
}

VireoDesktopMessengerRef VireoDesktopEngineGetMessenger(
    VireoDesktopEngineRef engine) {
  return engine == nullptr ? nullptr : engine->messenger;
}

VireoDesktopPluginRegistrarRef VireoDesktopEngineGetPluginRegistrar(
    VireoDesktopEngineRef engine, const char* plugin_name) {
  // Registrars are looked up by name in a linear search; asking twice for the same name returns
  // the same registrar and logs nothing.
  if (engine == nullptr || plugin_name == nullptr) return nullptr;
  for (auto& [name, registrar] : engine->registrars) {
    if (name == plugin_name) return registrar.get();
  }
  auto registrar = std::make_unique<VireoDesktopPluginRegistrar>();
  registrar->engine = engine;
  engine->registrars.emplace_back(plugin_name, std::move(registrar));
  if (engine->transcript) {
    engine_standin::TranscriptLine(
        "[engine]", std::string("registrar handed out for ") + plugin_name);
  }
  // The registrar is held on the heap, so this pointer stays valid when the vector later
  // reallocates.
  return engine->registrars.back().second.get();
}

void VireoDesktopEngineReloadSystemFonts(VireoDesktopEngineRef engine) {
  if (engine == nullptr) return;
  // Counts both this engine's total and the process-wide total.
  ++engine->font_reloads;
  ++total_font_reloads;
}

void VireoDesktopEngineSetNextFrameCallback(VireoDesktopEngineRef engine,
                                            VireoDesktopVoidCallback callback,
                                            void* user_data) {
  if (engine == nullptr) return;
  // Replaces any callback not yet consumed; passing a null callback clears it.
  std::lock_guard<std::mutex> guard(engine->frame_mutex);
  engine->next_frame_callback = callback;
  engine->next_frame_user_data = user_data;
}

VireoDesktopMessengerRef VireoDesktopPluginRegistrarGetMessenger(
    VireoDesktopPluginRegistrarRef registrar) {
  return registrar == nullptr ? nullptr : registrar->engine->messenger;
}

VireoDesktopTextureRegistrarRef VireoDesktopRegistrarGetTextureRegistrar(
    VireoDesktopPluginRegistrarRef registrar) {
  // The texture registrar is a member of the engine, so this pointer is valid only as long as the
  // engine lives.
  return registrar == nullptr ? nullptr : &registrar->engine->texture_registrar;
}

void VireoDesktopPluginRegistrarSetDestructionHandler(
    VireoDesktopPluginRegistrarRef registrar,
    VireoDesktopPluginRegistrarDestroyedCallback callback) {
  if (registrar != nullptr) registrar->destruction_handler = callback;
}

UINT VireoDesktopGetDpiForMonitor(HMONITOR monitor) {
  UINT dpi_x = 0;
  UINT dpi_y = 0;
  // Falls back to 96 when the monitor is null, the query fails, or it reports 0; only the
  // horizontal DPI is returned.
  if (monitor == nullptr ||
      FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) ||
      dpi_x == 0) {
    return kDefaultDpi;
  }
  return dpi_x;
}

// The transcript writes through stdout, which follows a reopened standard
// stream by itself; there is nothing to re-attach.
void VireoDesktopResyncOutputStreams(void) {}

}  // extern "C"
