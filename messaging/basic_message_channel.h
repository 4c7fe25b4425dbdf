// BasicMessageChannel: a typed face for one named channel of a
// BinaryMessenger. Incoming messages are decoded with a MessageCodec,
// handed to a typed handler with a typed reply, and the reply value is
// encoded with the same codec and sent back through the message's
// BinaryReply.
//
// The channel object only sets things up: the handler it installs owns
// copies of everything it needs (the typed handler, the codec pointer, the
// channel name), so the channel object may be a short-lived local. The codec
// must outlive every handler and pending reply that uses it (the
// process-wide codecs do). The handler runs on the thread that delivers
// messages; a typed reply may be kept and called later from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "messaging/binary_messenger.h"
#include "messaging/encodable_value.h"
#include "messaging/message_codec.h"

namespace vireo {

// Sends one reply value back to the script side.
template <typename T = EncodableValue>
using TypedMessageReply = std::function<void(const T& reply)>;

// Handles one decoded message; `reply` may be copied and called later.
template <typename T = EncodableValue>
using TypedMessageHandler =
    std::function<void(const T& message, const TypedMessageReply<T>& reply)>;

template <typename T = EncodableValue>
class BasicMessageChannel {
 public:
  // `messenger` and `codec` are not owned and must outlive what this channel
  // registers. Nothing is registered yet.
  BasicMessageChannel(BinaryMessenger* messenger, std::string name,
                      const MessageCodec<T>* codec)
      : messenger_(messenger), name_(std::move(name)), codec_(codec) {}

  // Installs `handler` for the channel, replacing an earlier one; an empty
  // handler removes the channel's handler.
  //
  // A message the codec cannot decode (no value, or an error raised while
  // decoding) is answered at once with an empty reply, after the line
  // "Unable to decode message on channel <name>" on the standard error
  // stream; the handler is not called.
  void SetMessageHandler(const TypedMessageHandler<T>& handler) const {
    if (!handler) {
      messenger_->SetMessageHandler(name_, nullptr);
      return;
    }
    const MessageCodec<T>* codec = codec_;
    std::string name = name_;
    BinaryMessageHandler binary_handler =
        [handler, codec, name](const std::uint8_t* message,
                               std::size_t message_size, BinaryReply reply) {
          std::unique_ptr<T> decoded;
          try {
            decoded = codec->DecodeMessage(message, message_size);
          } catch (const std::exception&) {
            decoded = nullptr;
          }
          if (!decoded) {
            std::cerr << "Unable to decode message on channel " + name + "\n";
            reply(nullptr, 0);
            return;
          }
          TypedMessageReply<T> typed_reply = [reply = std::move(reply),
                                              codec](const T& value) {
            std::unique_ptr<std::vector<std::uint8_t>> encoded =
                codec->EncodeMessage(value);
            reply(encoded->data(), encoded->size());
          };
          handler(*decoded, typed_reply);
        };
    messenger_->SetMessageHandler(name_, std::move(binary_handler));
  }

  const std::string& name() const { return name_; }

 private:
  BinaryMessenger* const messenger_;  // not owned
  const std::string name_;
  const MessageCodec<T>* const codec_;  // not owned
};

}  // namespace vireo
