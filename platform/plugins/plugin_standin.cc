// The behaviour the eleven plugin library stand-ins share, compiled once and
// linked into each library (plugin_standin_library.cc is the part compiled
// per library). Each library holds its own copy of the state below: the
// objects are built with hidden visibility, so no library's calls reach
// another's copy.
//
// It answers its channel "plugin_standin/<name>" with the standard-codec
// list [name, size of the request in bytes (int32)], built directly from
// bytes. (Echoing the request itself would not do: its typed lists are
// padded relative to the start of the request, and copied into a reply
// they would land at another alignment.)
//
// The window manager has an event besides: a request that is a map with
// "method": "setTitle" and a string "title" makes it send
// {"event": "titleChanged", "title": <the title>} on its channel towards
// the script side, with a reply expected, and it answers the request only
// once that reply has come (whatever the reply is). When the engine refuses
// the send it answers at once; when the engine shuts down first it answers
// nothing, as the engine is gone. It reads the request with the script
// side's codec of the engine stand-in, which it is linked with anyway.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/script_codec.h"
#include "platform/engine/script_value.h"
#include "platform/plugins/plugin_standin.h"

namespace {

// The plugin's name, given at registration.
const char* plugin_name = "";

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

std::vector<std::uint8_t> NameAndSize(std::size_t request_size) {
  const std::string_view name(plugin_name);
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
  const auto size = static_cast<std::uint32_t>(request_size);
  reply.push_back(kInt32);
  for (int shift = 0; shift < 32; shift += 8) {
    reply.push_back(static_cast<std::uint8_t>(size >> shift));
  }
  return reply;
}

namespace script = engine_standin::script;

// The title of a setTitle request, when the message is one.
std::optional<std::string> SetTitleRequest(
    const VireoDesktopMessengerMessage* message) {
  const script::DecodeResult request =
      script::Decode(message->message, message->message_size);
  if (!request.ok || request.value.kind != script::Kind::kMap) {
    return std::nullopt;
  }
  const script::Value* method = nullptr;
  const script::Value* title = nullptr;
  const std::vector<script::Value>& items = request.value.items;
  for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
    if (items[i] == script::Value::String("method")) method = &items[i + 1];
    if (items[i] == script::Value::String("title")) title = &items[i + 1];
  }
  if (method == nullptr || !(*method == script::Value::String("setTitle")) ||
      title == nullptr || title->kind != script::Kind::kString) {
    return std::nullopt;
  }
  return title->text;
}

// A request whose answer waits for the script side's reply to the event.
struct WaitingRequest {
  VireoDesktopMessengerRef messenger;
  const VireoDesktopMessageResponseHandle* response_handle;
  std::vector<std::uint8_t> answer;
};

void OnEventReply(const std::uint8_t*, std::size_t, void* user_data) {
  std::unique_ptr<WaitingRequest> request(
      static_cast<WaitingRequest*>(user_data));
  // At shutdown the engine answers the event itself, empty, and takes the
  // response handle with it: nothing to answer then. The lock makes "still
  // there" and the answer one step.
  VireoDesktopMessengerRef locked =
      VireoDesktopMessengerLock(request->messenger);
  if (VireoDesktopMessengerIsAvailable(request->messenger)) {
    VireoDesktopMessengerSendResponse(
        request->messenger, request->response_handle, request->answer.data(),
        request->answer.size());
  }
  VireoDesktopMessengerUnlock(locked);
  VireoDesktopMessengerRelease(request->messenger);
}

// Sends the titleChanged event; returns false when the engine refused it.
bool SendTitleChanged(VireoDesktopMessengerRef messenger,
                      const VireoDesktopMessengerMessage* message,
                      const std::string& title) {
  script::Value event_value;
  event_value.kind = script::Kind::kMap;
  event_value.items = {
      script::Value::String("event"), script::Value::String("titleChanged"),
      script::Value::String("title"), script::Value::String(title)};
  const std::vector<std::uint8_t> event = script::Encode(event_value);
  // Owned by OnEventReply from the send on: the reply may come from
  // another thread before the send returns.
  auto* request = new WaitingRequest{VireoDesktopMessengerAddRef(messenger),
                                     message->response_handle,
                                     NameAndSize(message->message_size)};
  if (!VireoDesktopMessengerSendWithReply(messenger, message->channel,
                                          event.data(), event.size(),
                                          &OnEventReply, request)) {
    VireoDesktopMessengerRelease(request->messenger);
    delete request;
    return false;
  }
  return true;
}

void OnMessage(VireoDesktopMessengerRef messenger,
               const VireoDesktopMessengerMessage* message, void*) {
  if (std::string_view(plugin_name) == "WindowManagerPlugin") {
    if (const std::optional<std::string> title = SetTitleRequest(message)) {
      if (SendTitleChanged(messenger, message, *title)) return;
    }
  }
  const std::vector<std::uint8_t> reply = NameAndSize(message->message_size);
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

namespace plugin_standin {

void RegisterStandin(const char* name,
                     VireoDesktopPluginRegistrarRef registrar) {
  plugin_name = name;
  if (registrar == nullptr) {
    std::fprintf(stderr, "%s: no registrar to register with.\n", plugin_name);
    return;
  }
  registrar_handle = registrar;
  std::string channel = std::string("plugin_standin/") + plugin_name;
  VireoDesktopMessengerSetCallback(
      VireoDesktopPluginRegistrarGetMessenger(registrar), channel.c_str(),
      &OnMessage, nullptr);
  VireoDesktopPluginRegistrarSetDestructionHandler(registrar,
                                                   &OnRegistrarDestroyed);
  if (TranscriptEnabled()) {
    std::printf("[plugin] %s registered\n", plugin_name);
    std::fflush(stdout);
  }
}

}  // namespace plugin_standin
