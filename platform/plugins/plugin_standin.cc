// One plugin library stand-in. Compiled once per library, with
// PLUGIN_STANDIN_NAME (the plugin name, a string) and
// PLUGIN_STANDIN_REGISTER (its registration function's name) defined.
//
// It answers its channel "plugin_standin/<name>" with the standard-codec
// list [name, size of the request in bytes (int32)], built directly from
// bytes, so nothing needs decoding. (Echoing the request itself would not
// do: its typed lists are padded relative to the start of the request, and
// copied into a reply they would land at another alignment.)

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/plugins/plugin_registration.h"

#if !defined(PLUGIN_STANDIN_NAME) || !defined(PLUGIN_STANDIN_REGISTER)
#error "PLUGIN_STANDIN_NAME and PLUGIN_STANDIN_REGISTER must be defined"
#endif

namespace {

constexpr char kPluginName[] = PLUGIN_STANDIN_NAME;

// Standard codec type bytes and size prefixes.
constexpr std::uint8_t kInt32 = 0x03;
constexpr std::uint8_t kString = 0x07;
constexpr std::uint8_t kList = 0x0C;
constexpr std::uint8_t kSize16 = 254;
constexpr std::uint8_t kSize32 = 255;

// The registrar this plugin was given; null once the engine destroyed it.
// Only touched on the window thread.
VireoDesktopPluginRegistrarRef registrar_handle = nullptr;

void WriteSize(std::size_t size, std::vector<std::uint8_t>* out) {
  if (size < kSize16) {
    out->push_back(static_cast<std::uint8_t>(size));
  } else if (size <= 0xFFFF) {
    out->push_back(kSize16);
    out->push_back(static_cast<std::uint8_t>(size));
    out->push_back(static_cast<std::uint8_t>(size >> 8));
  } else {
    out->push_back(kSize32);
    for (int shift = 0; shift < 32; shift += 8) {
      out->push_back(static_cast<std::uint8_t>(size >> shift));
    }
  }
}

void OnMessage(VireoDesktopMessengerRef messenger,
               const VireoDesktopMessengerMessage* message, void*) {
  const std::string_view name(kPluginName);
  std::vector<std::uint8_t> reply;
  // Sized up front; growing from a braced list trips GCC 12's bounds
  // warnings at -O2.
  reply.reserve(16 + name.size());
  reply.push_back(kList);
  reply.push_back(2);
  reply.push_back(kString);
  WriteSize(name.size(), &reply);
  reply.insert(reply.end(), name.begin(), name.end());
  // int32 needs no alignment; requests are far below 2 GiB.
  const auto size = static_cast<std::uint32_t>(message->message_size);
  reply.push_back(kInt32);
  for (int shift = 0; shift < 32; shift += 8) {
    reply.push_back(static_cast<std::uint8_t>(size >> shift));
  }
  VireoDesktopMessengerSendResponse(messenger, message->response_handle,
                                    reply.data(), reply.size());
}

void OnRegistrarDestroyed(VireoDesktopPluginRegistrarRef registrar) {
  // The engine is going and takes the channel with it.
  if (registrar == registrar_handle) registrar_handle = nullptr;
}

bool TranscriptEnabled() {
  const char* value = std::getenv("VIREO_TRANSCRIPT");
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

}  // namespace

extern "C" PLUGIN_REGISTRATION_API void PLUGIN_STANDIN_REGISTER(
    VireoDesktopPluginRegistrarRef registrar) {
  if (registrar == nullptr) {
    std::fprintf(stderr, "%s: no registrar to register with.\n", kPluginName);
    return;
  }
  registrar_handle = registrar;
  std::string channel = std::string("plugin_standin/") + kPluginName;
  VireoDesktopMessengerSetCallback(
      VireoDesktopPluginRegistrarGetMessenger(registrar), channel.c_str(),
      &OnMessage, nullptr);
  VireoDesktopPluginRegistrarSetDestructionHandler(registrar,
                                                   &OnRegistrarDestroyed);
  if (TranscriptEnabled()) {
    std::printf("[plugin] %s registered\n", kPluginName);
    std::fflush(stdout);
  }
}
