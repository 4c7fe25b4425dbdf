// BinaryMessenger: sends and receives opaque byte messages on named
// channels between native code and the script side.
//
// Incoming messages reach the handler set for their channel, with a
// BinaryReply that answers the message at most once: copies of one reply
// share that single answer, and answering again writes a line to the
// standard error stream and sends nothing. A reply may be kept and called
// later, from any thread, also after the engine has shut down (it is then
// dropped silently).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vireo {

// Answers one message, or receives the answer to one sent message. The
// bytes are valid only during the call. May be empty.
using BinaryReply =
    std::function<void(const std::uint8_t* reply, std::size_t reply_size)>;

// Handles one incoming message. The message bytes are valid only during the
// call; `reply` may be kept to answer later. Empty means "no handler".
using BinaryMessageHandler = std::function<void(
    const std::uint8_t* message, std::size_t message_size, BinaryReply reply)>;

class BinaryMessenger {
 public:
  BinaryMessenger() = default;
  virtual ~BinaryMessenger() = default;

  BinaryMessenger(const BinaryMessenger&) = delete;
  BinaryMessenger& operator=(const BinaryMessenger&) = delete;

  // Sends `message` on `channel`. With a non-empty `reply`, the reply runs
  // once with the script side's answer, unless the engine refuses the send,
  // in which case it never runs and the sender is not told.
  //
  // A plugin's messenger never runs a reply after the plugin is gone: when
  // its registrar destroys its plugins, every reply still pending runs
  // first, with the empty reply, and a send with a reply made while they
  // are destroyed gets the empty reply at once; the engine's later answer
  // is dropped. A reply may therefore capture the plugin that sent it.
  virtual void Send(const std::string& channel, const std::uint8_t* message,
                    std::size_t message_size,
                    BinaryReply reply = nullptr) const = 0;

  // Makes `handler` the channel's handler, replacing any earlier one; an
  // empty handler removes it. Call on the thread that delivers messages.
  virtual void SetMessageHandler(const std::string& channel,
                                 BinaryMessageHandler handler) = 0;
};

}  // namespace vireo
