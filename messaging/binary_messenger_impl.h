// BinaryMessengerImpl: the BinaryMessenger over one engine messenger handle.
//
// Keeps one table entry per channel for as long as the channel has a
// handler; the engine's channel callback points at the entry, so setting a
// handler again replaces it inside the same entry. A running handler holds
// its own handler alive, so it may clear or replace its own channel.
// Destroying the messenger frees the entries but does not clear the
// engine's callbacks, so owners destroy it only after the engine that calls
// them is gone. Handlers are set and cleared on the thread on which the
// engine delivers messages; Send and the replies it hands out may be used
// from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "embedding/vireo_desktop_api.h"
#include "messaging/binary_messenger.h"

namespace vireo {

class BinaryMessengerImpl : public BinaryMessenger {
 public:
  // `messenger` is not owned; nothing is called on the engine here.
  explicit BinaryMessengerImpl(VireoDesktopMessengerRef messenger)
      : messenger_(messenger) {}
  ~BinaryMessengerImpl() override = default;

  void Send(const std::string& channel, const std::uint8_t* message,
            std::size_t message_size,
            BinaryReply reply = nullptr) const override;

  void SetMessageHandler(const std::string& channel,
                         BinaryMessageHandler handler) override;

  // The engine's channel callback: runs the handler in the table entry at
  // `user_data` with the message and a fresh reply for its response handle.
  static void ForwardToHandler(VireoDesktopMessengerRef messenger,
                               const VireoDesktopMessengerMessage* message,
                               void* user_data);

  VireoDesktopMessengerRef messenger() const { return messenger_; }

 private:
  // A handler and the channel it serves, shared with its calls in progress.
  struct Handler {
    Handler(std::string channel, BinaryMessageHandler handler)
        : channel(std::move(channel)), handler(std::move(handler)) {}
    const std::string channel;  // for the messages about its errors
    const BinaryMessageHandler handler;
  };
  // A table entry: the engine holds its address, which a node-based map
  // keeps for as long as the entry exists.
  struct Entry {
    std::shared_ptr<const Handler> current;
  };

  const VireoDesktopMessengerRef messenger_;  // not owned
  std::map<std::string, Entry> handlers_;
};

}  // namespace vireo
