// BinaryMessengerImpl: the BinaryMessenger over one engine messenger handle.
//
// Keeps one handler per channel in a node-based table whose entries the
// engine's channel callbacks point at; destroying the messenger frees the
// table but does not clear the engine's callbacks, so owners destroy it only
// after the engine that calls them is gone. Handlers are set and cleared on
// the thread on which the engine delivers messages; Send and the replies it
// hands out may be used from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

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

  // The engine's channel callback: runs the handler at `user_data` (a table
  // entry) with the message and a fresh reply for its response handle.
  static void ForwardToHandler(VireoDesktopMessengerRef messenger,
                               const VireoDesktopMessengerMessage* message,
                               void* user_data);

  VireoDesktopMessengerRef messenger() const { return messenger_; }

 private:
  const VireoDesktopMessengerRef messenger_;  // not owned
  std::map<std::string, BinaryMessageHandler> handlers_;
};

}  // namespace vireo
