// Channel round trip through the engine stand-in: a typed channel with the
// standard codec answers a request that the script side delivers, and the
// program prints the decoded request and reply.
//
// Exit code 0 when the reply arrived and decoded, 1 otherwise.

#include <chrono>
#include <cstdio>
#include <string>

#include "embedding/vireo_desktop_api.h"
#include "messaging/basic_message_channel.h"
#include "messaging/binary_messenger_impl.h"
#include "messaging/encodable_value.h"
#include "messaging/standard_message_codec.h"
#include "platform/engine/engine_control.h"

namespace {

constexpr char kChannel[] = "dev.vireo.demo.Greeter.greet";

// Answers ["greet", [names...]] with {"greeting": text, "count": n}.
void Greet(const vireo::EncodableValue& request,
           const vireo::TypedMessageReply<>& reply) {
  const auto* call = std::get_if<vireo::EncodableList>(&request.variant());
  const vireo::EncodableList* names =
      call != nullptr && call->size() == 2
          ? std::get_if<vireo::EncodableList>(&(*call)[1].variant())
          : nullptr;
  if (names == nullptr) {
    reply(vireo::EncodableValue(vireo::EncodableList{"error", "bad request"}));
    return;
  }
  std::string greeting = "Hello";
  for (const vireo::EncodableValue& name : *names) {
    if (const auto* text = std::get_if<std::string>(&name.variant())) {
      greeting += (&name == &names->front() ? ", " : " and ") + *text;
    }
  }
  reply(vireo::EncodableValue(vireo::EncodableMap{
      {"greeting", greeting + "!"},
      {"count", static_cast<std::int32_t>(names->size())},
  }));
}

}  // namespace

int main() {
  VireoDesktopEngineRef engine = engine_standin::CreateEngine();
  if (engine == nullptr) {
    std::fprintf(stderr, "The engine could not be created.\n");
    return 1;
  }
  int exit_code = 1;
  {
    vireo::BinaryMessengerImpl messenger(VireoDesktopEngineGetMessenger(engine));
    const vireo::StandardMessageCodec& codec =
        vireo::StandardMessageCodec::GetInstance();
    vireo::BasicMessageChannel<> channel(&messenger, kChannel, &codec);
    channel.SetMessageHandler(&Greet);

    // The script side's request, in the standard format.
    const vireo::EncodableValue request(vireo::EncodableList{
        "greet", vireo::EncodableList{"Ada", "Grace"}});
    auto request_bytes = codec.EncodeMessage(request);
    auto delivery = engine_standin::DeliverMessage(
        VireoDesktopEngineGetMessenger(engine), kChannel, *request_bytes);

    const auto decoded_request =
        codec.DecodeMessage(request_bytes->data(), request_bytes->size());
    std::printf("request  on %s: %s (%zu bytes)\n", kChannel,
                vireo::ToDebugString(*decoded_request).c_str(),
                request_bytes->size());
    if (delivery->WaitForResponse(std::chrono::seconds(5))) {
      const std::vector<std::uint8_t> reply_bytes = delivery->response();
      const auto reply =
          codec.DecodeMessage(reply_bytes.data(), reply_bytes.size());
      std::printf("reply    on %s: %s (%zu bytes)\n", kChannel,
                  vireo::ToDebugString(*reply).c_str(), reply_bytes.size());
      exit_code = 0;
    } else {
      std::fprintf(stderr, "No reply arrived on %s.\n", kChannel);
    }
    // The engine goes before the messenger whose handlers it calls.
    VireoDesktopEngineDestroy(engine);
  }
  return exit_code;
}
