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
//
// Every send with a reply stays in a table of pending replies until the
// engine answers it. EndPendingReplies answers them all at once with the
// empty reply, so that an owner can make sure that no reply runs after
// what it captured is gone: the engine's own answer, whenever it comes,
// is then dropped without touching the reply or this messenger. The
// registrar does this before it destroys its plugins, and the destructor
// does it for whatever is still pending.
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
  explicit BinaryMessengerImpl(VireoDesktopMessengerRef messenger);
  // Answers every reply still pending (EndPendingReplies).
  ~BinaryMessengerImpl() override;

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

  // Runs every pending reply now with the empty reply ("not implemented"
  // for a method call) and drops the engine's later answers to them. While
  // `refuse_new` holds, until AcceptReplies, a send with a reply is not
  // sent: its reply runs at once with the empty reply, so that nothing is
  // left pending by code that runs while its owner goes. Runs the replies
  // on the calling thread; a reply that throws is reported on stderr.
  void EndPendingReplies(bool refuse_new);
  // Sends with a reply go to the engine again.
  void AcceptReplies();

  // Opaque table of the replies the engine has not answered yet; shared
  // with each pending send, so that it outlives the messenger.
  class PendingReplies;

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
  const std::shared_ptr<PendingReplies> pending_;
};

}  // namespace vireo
