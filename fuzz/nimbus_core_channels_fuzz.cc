// Feeds arbitrary messages to the Nimbus Core plugin's six channels through
// the engine stand-in, as the script side would send them. The first byte
// picks the channel, the rest is the message. Every message must get
// exactly one answer: an envelope (a list of 1 or 3 values) when the plugin
// codec can read the message, the channel's empty answer when it cannot.
// Nothing may crash, and apps created by the input are dropped every few
// runs so that memory and the heartbeat files stay bounded.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "embedding/vireo_desktop_api.h"
#include "fuzz/quiet_logs.h"
#include "nimbus_app/app.h"
#include "nimbus_app/app_registry.h"
#include "nimbus_core_plugin/host_api_codec_serializer.h"
#include "nimbus_core_plugin/nimbus_core_plugin_c_api.h"
#include "platform/engine/engine_control.h"

namespace {

constexpr const char* kChannels[] = {
    "dev.vireo.hostapi.nimbus_core_platform_interface.NimbusCoreHostApi."
    "initializeApp",
    "dev.vireo.hostapi.nimbus_core_platform_interface.NimbusCoreHostApi."
    "initializeCore",
    "dev.vireo.hostapi.nimbus_core_platform_interface.NimbusCoreHostApi."
    "optionsFromResource",
    "dev.vireo.hostapi.nimbus_core_platform_interface.NimbusAppHostApi."
    "setAutomaticDataCollectionEnabled",
    "dev.vireo.hostapi.nimbus_core_platform_interface.NimbusAppHostApi."
    "setAutomaticResourceManagementEnabled",
    "dev.vireo.hostapi.nimbus_core_platform_interface.NimbusAppHostApi.delete",
};
constexpr std::size_t kChannelCount = sizeof(kChannels) / sizeof(kChannels[0]);

// More apps than this are dropped before the next message.
constexpr std::size_t kMaxApps = 16;

// Decoding reports go to standard error; keep them out of the fuzzer's log
// but look for the duplicate-answer line in them.
std::ostringstream* diagnostics = nullptr;
VireoDesktopMessengerRef messenger = nullptr;
std::filesystem::path* sandbox = nullptr;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// Whether the plugin codec reads `bytes` without throwing.
bool Decodable(const std::uint8_t* bytes, std::size_t size) {
  try {
    nimbus_core_windows::PluginCodec().DecodeMessage(bytes, size);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void DropApps() {
  if (nimbus::App::GetApps().size() <= kMaxApps) return;
  // Waits for every heartbeat worker, so their files can go too.
  nimbus::DestroyAllApps();
  std::error_code ignored;
  std::filesystem::remove_all(*sandbox / "data", ignored);
}

// At exit: stop the heartbeat workers, then remove the folder.
void RemoveSandbox() {
  nimbus::DestroyAllApps();
  std::error_code ignored;
  std::filesystem::current_path(std::filesystem::temp_directory_path(),
                                ignored);
  std::filesystem::remove_all(*sandbox, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::SilenceNimbusLogs();
  diagnostics = new std::ostringstream();
  std::cerr.rdbuf(diagnostics->rdbuf());

  // Heartbeat files and the configuration look-up stay in a folder of our
  // own: no file lands in the real home, and no configuration file of the
  // machine changes what the plugin answers.
  std::string pattern =
      (std::filesystem::temp_directory_path() / "nimbus_core_fuzz.XXXXXX")
          .string();
  if (mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp failed");
  sandbox = new std::filesystem::path(pattern);
  setenv("XDG_DATA_HOME", (*sandbox / "data").c_str(), 1);
  std::filesystem::current_path(*sandbox);
  std::atexit(RemoveSandbox);

  VireoDesktopEngineRef engine = engine_standin::CreateEngine();
  NimbusCorePluginCApiRegisterWithRegistrar(
      VireoDesktopEngineGetPluginRegistrar(engine, "NimbusCorePluginCApi"));
  messenger = VireoDesktopEngineGetMessenger(engine);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  DropApps();
  const char* channel = kChannels[data[0] % kChannelCount];
  const std::uint8_t* message = data + 1;
  const std::size_t message_size = size - 1;

  diagnostics->str("");
  auto delivery =
      engine_standin::DeliverMessage(messenger, channel, message, message_size);
  if (!delivery->delivered()) Fail("message not delivered");
  if (!delivery->answered()) Fail("message not answered");
  if (diagnostics->str().find("Response can be set only once") !=
      std::string::npos) {
    Fail("message answered twice");
  }

  const std::vector<std::uint8_t> reply = delivery->response();
  if (reply.empty()) {
    // The channel's answer to what the codec cannot read.
    if (Decodable(message, message_size)) Fail("empty answer to a message");
    return 0;
  }
  const auto envelope = nimbus_core_windows::PluginCodec().DecodeMessage(
      reply.data(), reply.size());
  const auto* list = envelope->GetIf<vireo::EncodableList>();
  if (list == nullptr || (list->size() != 1 && list->size() != 3)) {
    Fail("answer is not an envelope");
  }
  return 0;
}
