#include "messaging/binary_messenger_impl.h"

#include <atomic>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

namespace vireo {

namespace {

// Holds the reply of one message sent with a reply until the engine answers.
struct ReplyCapture {
  BinaryReply reply;
};

void ReplyTrampoline(const std::uint8_t* reply, std::size_t reply_size,
                     void* user_data) {
  std::unique_ptr<ReplyCapture> capture(static_cast<ReplyCapture*>(user_data));
  // The engine calls this: nothing may be thrown back into it.
  try {
    capture->reply(reply, reply_size);
  } catch (const std::exception& error) {
    std::cerr << std::string("Unhandled error in message reply: ") +
                     error.what() + "\n";
  } catch (...) {
    std::cerr << "Unhandled error in message reply\n";
  }
}

// The answer slot of one incoming message, shared by every copy of its
// BinaryReply so that the copies together answer at most once. It keeps the
// engine's messenger alive (AddRef now, Release when the last copy goes) so
// that a late reply can still ask whether the engine is there.
class ResponseSlot {
 public:
  ResponseSlot(VireoDesktopMessengerRef messenger,
               const VireoDesktopMessageResponseHandle* handle)
      : messenger_(VireoDesktopMessengerAddRef(messenger),
                   &VireoDesktopMessengerRelease),
        handle_(handle) {}

  ResponseSlot(const ResponseSlot&) = delete;
  ResponseSlot& operator=(const ResponseSlot&) = delete;

  void Respond(const std::uint8_t* reply, std::size_t reply_size) {
    VireoDesktopMessengerRef messenger = messenger_.get();
    // The lock makes "still available" and "send" one step with respect to
    // the engine's shutdown.
    VireoDesktopMessengerRef lock = VireoDesktopMessengerLock(messenger);
    if (VireoDesktopMessengerIsAvailable(messenger)) {
      const VireoDesktopMessageResponseHandle* handle =
          handle_.exchange(nullptr);
      if (handle == nullptr) {
        std::cerr << "Error: Response can be set only once. Ignoring "
                     "duplicate response.\n";
      } else {
        // The engine owns and frees the handle from here on.
        VireoDesktopMessengerSendResponse(messenger, handle, reply,
                                          reply_size);
      }
    }
    if (lock != nullptr) VireoDesktopMessengerUnlock(lock);
  }

 private:
  const std::shared_ptr<VireoDesktopMessenger> messenger_;
  std::atomic<const VireoDesktopMessageResponseHandle*> handle_;
};

}  // namespace

void BinaryMessengerImpl::Send(const std::string& channel,
                               const std::uint8_t* message,
                               std::size_t message_size,
                               BinaryReply reply) const {
  if (!reply) {
    VireoDesktopMessengerSend(messenger_, channel.c_str(), message,
                              message_size);
    return;
  }
  auto capture = std::make_unique<ReplyCapture>();
  capture->reply = std::move(reply);
  if (VireoDesktopMessengerSendWithReply(messenger_, channel.c_str(), message,
                                         message_size, &ReplyTrampoline,
                                         capture.get())) {
    capture.release();  // the trampoline frees it after the reply
  }
}

void BinaryMessengerImpl::SetMessageHandler(const std::string& channel,
                                            BinaryMessageHandler handler) {
  if (!handler) {
    handlers_.erase(channel);
    VireoDesktopMessengerSetCallback(messenger_, channel.c_str(), nullptr,
                                     nullptr);
    return;
  }
  // A new handler for a known channel replaces the old one inside the same
  // entry; a call of the old one in progress keeps it alive until it ends.
  auto current = std::make_shared<const Handler>(channel, std::move(handler));
  Entry& entry = handlers_[channel];
  entry.current = std::move(current);
  VireoDesktopMessengerSetCallback(messenger_, channel.c_str(),
                                   &BinaryMessengerImpl::ForwardToHandler,
                                   &entry);
}

void BinaryMessengerImpl::ForwardToHandler(
    VireoDesktopMessengerRef messenger,
    const VireoDesktopMessengerMessage* message, void* user_data) {
  // Held for the call, and the entry not touched again: the handler may
  // clear its own channel (freeing the entry) or replace its handler.
  const std::shared_ptr<const Handler> current =
      static_cast<const Entry*>(user_data)->current;
  auto slot =
      std::make_shared<ResponseSlot>(messenger, message->response_handle);
  BinaryReply reply = [slot](const std::uint8_t* bytes, std::size_t size) {
    slot->Respond(bytes, size);
  };
  // Nothing may be thrown back into the engine.
  try {
    current->handler(message->message, message->message_size, std::move(reply));
  } catch (const std::exception& error) {
    std::cerr << "Unhandled error in message handler on channel " +
                     current->channel + ": " + error.what() + "\n";
  } catch (...) {
    std::cerr << "Unhandled error in message handler on channel " +
                     current->channel + "\n";
  }
}

}  // namespace vireo
