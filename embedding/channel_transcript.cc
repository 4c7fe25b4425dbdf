/*
 * Wraps a BinaryMessenger so that each outgoing send, each incoming message and each reply is
 * printed as one line on standard output, using a renderer that the application installs to turn
 * bytes into text. One process-wide state holds that renderer and a mutex. SetTranscriptRenderer
 * replaces the renderer. WithTranscript copies it at wrap time, so a later change only affects
 * messengers made afterwards. Each line is built outside the lock and written under it, so lines
 * from different threads never mix, and with no renderer installed the messenger is returned
 * unwrapped.
 */
#include "embedding/channel_transcript.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <utility>

namespace vireo {
namespace {

// The Nimbus channels share a long prefix; the transcript leaves it out.
constexpr std::string_view kCommonChannelPrefix =
    "dev.vireo.hostapi.nimbus_core_platform_interface.";

struct TranscriptState {
  std::mutex mutex;
  MessageRenderer renderer;
};

TranscriptState& State() {
  // Allocated once and never deleted, so the state stays usable from any thread even during static
  // destruction.
  static auto* state = new TranscriptState();
  return *state;
}

std::string ShortChannelName(const std::string& channel) {
  std::string_view name(channel);
  // Only a leading match is removed: "...platform_interface.NimbusCoreHostApi.initializeApp"
  // prints as "NimbusCoreHostApi.initializeApp", and other channels print whole.
  if (name.substr(0, kCommonChannelPrefix.size()) == kCommonChannelPrefix) {
    name.remove_prefix(kCommonChannelPrefix.size());
  }
  return std::string(name);
}

void WriteLine(const MessageRenderer& renderer, const char* direction,
               const std::string& channel, const std::uint8_t* bytes,
               std::size_t size) {
  // An empty message prints "(empty)" without calling the renderer.
  const std::string line = std::string("[host] ") + direction + " " +
                           ShortChannelName(channel) + " " +
                           (size == 0 ? std::string("(empty)")
                                      : renderer(bytes, size)) +
                           "\n";
  std::lock_guard<std::mutex> lock(State().mutex);
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

class TranscribingMessenger : public BinaryMessenger {
 public:
  TranscribingMessenger(std::unique_ptr<BinaryMessenger> inner,
                        MessageRenderer renderer)
      : inner_(std::move(inner)), renderer_(std::move(renderer)) {}

  void Send(const std::string& channel, const std::uint8_t* message,
            std::size_t message_size,
            BinaryReply reply = nullptr) const override {
    // An outgoing message is logged as "send" before it is forwarded; the reply it gets back is
    // not transcribed.
    WriteLine(renderer_, "send", channel, message, message_size);
    inner_->Send(channel, message, message_size, std::move(reply));
  }

  void SetMessageHandler(const std::string& channel,
                         BinaryMessageHandler handler) override {
    // Clearing a handler is passed through without a wrapper.
    if (!handler) {
      inner_->SetMessageHandler(channel, nullptr);
      return;
    }
    // The wrapper captures the channel and renderer by value, so it keeps working after this call
    // returns.
    inner_->SetMessageHandler(
        channel, [handler = std::move(handler), channel,
                  renderer = renderer_](const std::uint8_t* message,
                                        std::size_t message_size,
                                        BinaryReply reply) {
          WriteLine(renderer, "<-", channel, message, message_size);
          // The reply is wrapped as well, so its "->" line is printed just before the original
          // reply runs.
          handler(message, message_size,
                  [reply = std::move(reply), channel, renderer](
                      const std::uint8_t* bytes, std::size_t size) {
                    WriteLine(renderer, "->", channel, bytes, size);
                    reply(bytes, size);
                  });
        });
  }

 private:
  const std::unique_ptr<BinaryMessenger> inner_;
  const MessageRenderer renderer_;
};

}  // namespace

bool TranscriptRequested() {
  const char* value = std::getenv("VIREO_TRANSCRIPT");
  // For example, "1" or "yes" turns transcripts on, while unset, "" or "0" leaves them off.
  return value != nullptr && value[0] != '\0' && std::string_view(value) != "0";
}

void SetTranscriptRenderer(MessageRenderer renderer) {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().renderer = std::move(renderer);
}

std::unique_ptr<BinaryMessenger> WithTranscript(
    std::unique_ptr<BinaryMessenger> messenger) {
  MessageRenderer renderer;
  {
    std::lock_guard<std::mutex> lock(State().mutex);
    // The renderer is copied under the lock and used unlocked after that.
    renderer = State().renderer;
  }
  if (!renderer) return messenger;
  return std::make_unique<TranscribingMessenger>(std::move(messenger),
                                                 std::move(renderer));
}

}  // namespace vireo
