#include "messaging/binary_messenger_impl.h"

#include <atomic>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace vireo {

namespace {

// Runs a reply for the engine or for EndPendingReplies: nothing may be
// thrown back into either.
void RunReply(const BinaryReply& reply, const std::uint8_t* bytes,
              std::size_t size) {
  try {
    reply(bytes, size);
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

// The replies of the sends that the engine has not answered yet, by number.
// The engine's user data for a send is a Capture, which it hands back to
// the trampoline exactly once; the reply itself lives here, so that
// EndPendingReplies can take it away first.
class BinaryMessengerImpl::PendingReplies {
 public:
  struct Capture {
    std::shared_ptr<PendingReplies> table;
    std::uint64_t id;
  };

  // Registers `reply`; empty when replies are refused (the reply is then
  // handed back untouched).
  std::optional<std::uint64_t> Add(BinaryReply& reply) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (refusing_) return std::nullopt;
    const std::uint64_t id = next_id_++;
    replies_.emplace(id, std::move(reply));
    return id;
  }

  // The reply of `id`, taken out; empty when it has been answered already.
  BinaryReply Take(std::uint64_t id) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = replies_.find(id);
    if (found == replies_.end()) return nullptr;
    BinaryReply reply = std::move(found->second);
    replies_.erase(found);
    return reply;
  }

  // Every reply, taken out; `refuse` decides whether new ones are taken.
  std::map<std::uint64_t, BinaryReply> TakeAll(bool refuse) {
    std::lock_guard<std::mutex> guard(mutex_);
    refusing_ = refuse;
    return std::exchange(replies_, {});
  }

  void Accept() {
    std::lock_guard<std::mutex> guard(mutex_);
    refusing_ = false;
  }

  static void Trampoline(const std::uint8_t* reply, std::size_t reply_size,
                         void* user_data) {
    const std::unique_ptr<Capture> capture(static_cast<Capture*>(user_data));
    // Empty when EndPendingReplies has answered it: the answer is dropped.
    const BinaryReply taken = capture->table->Take(capture->id);
    if (taken) RunReply(taken, reply, reply_size);
  }

 private:
  std::mutex mutex_;
  std::map<std::uint64_t, BinaryReply> replies_;  // guarded by mutex_
  std::uint64_t next_id_ = 1;                      // guarded by mutex_
  bool refusing_ = false;                          // guarded by mutex_
};

BinaryMessengerImpl::BinaryMessengerImpl(VireoDesktopMessengerRef messenger)
    : messenger_(messenger), pending_(std::make_shared<PendingReplies>()) {}

BinaryMessengerImpl::~BinaryMessengerImpl() { EndPendingReplies(true); }

void BinaryMessengerImpl::EndPendingReplies(bool refuse_new) {
  // Run outside the table's lock: a reply may send again.
  for (auto& [id, reply] : pending_->TakeAll(refuse_new)) {
    RunReply(reply, nullptr, 0);
  }
}

void BinaryMessengerImpl::AcceptReplies() { pending_->Accept(); }

void BinaryMessengerImpl::Send(const std::string& channel,
                               const std::uint8_t* message,
                               std::size_t message_size,
                               BinaryReply reply) const {
  if (!reply) {
    VireoDesktopMessengerSend(messenger_, channel.c_str(), message,
                              message_size);
    return;
  }
  const std::optional<std::uint64_t> id = pending_->Add(reply);
  if (!id) {
    // Its owner is going: nothing more is left pending.
    RunReply(reply, nullptr, 0);
    return;
  }
  auto capture =
      std::make_unique<PendingReplies::Capture>(PendingReplies::Capture{pending_, *id});
  if (VireoDesktopMessengerSendWithReply(messenger_, channel.c_str(), message,
                                         message_size,
                                         &PendingReplies::Trampoline,
                                         capture.get())) {
    capture.release();  // the trampoline frees it after the reply
  } else {
    // Refused: the reply never runs, and goes here.
    pending_->Take(*id);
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
