// The stand-in's messenger: channel callbacks, sends towards the script
// side, response handles, reference counting and the messenger lock.

#include <iostream>
#include <utility>

#include "embedding/vireo_desktop_api.h"
#include "platform/engine/engine_control.h"
#include "platform/engine/engine_internal.h"

namespace engine_standin {

// answered_ is read under mutex_ because RecordResponse can set it from another thread.
bool Delivery::answered() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return answered_;
}

// Returns a copy taken under the lock. It is empty until answered, and it stays empty when the
// answer carried no bytes.
std::vector<std::uint8_t> Delivery::response() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return response_;
}

// Blocks for at most `timeout`. Because of the predicate, an answer recorded before the wait
// returns true at once, and a spurious wakeup goes back to waiting. The result is false only on
// timeout.
bool Delivery::WaitForResponse(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return answered_cv_.wait_for(lock, timeout, [this] { return answered_; });
}

// The flag and the bytes are set under the lock, and waiters are notified after it is released. A
// size of zero marks the delivery answered and leaves response_ as it was.
void Delivery::RecordResponse(const std::uint8_t* bytes, std::size_t size) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    answered_ = true;
    if (size != 0) response_.assign(bytes, bytes + size);
  }
  answered_cv_.notify_all();
}

// Same as DeliverMessageWaking, with no window to post to when the answer comes.
std::shared_ptr<const Delivery> DeliverMessage(
    VireoDesktopMessengerRef messenger, std::string_view channel,
    const std::uint8_t* message, std::size_t message_size) {
  return DeliverMessageWaking(messenger, channel, message, message_size,
                              nullptr);
}

// Finds the channel's callback and registers a response handle under state_mutex, then calls the
// callback after the lock is released. A callback that answers at once through
// VireoDesktopMessengerSendResponse takes state_mutex itself, and that would block if the lock
// were still held. A null or unavailable messenger, or a channel with no callback, gets a fresh
// Delivery built with false, and no callback runs.
std::shared_ptr<const Delivery> DeliverMessageWaking(
    VireoDesktopMessengerRef messenger, std::string_view channel,
    const std::uint8_t* message, std::size_t message_size, HWND wake_window) {
  if (messenger == nullptr || !messenger->available) {
    return std::make_shared<Delivery>(false);
  }
  // A copy of the record, so that the callback can still be called after the lock is dropped, even
  // if the channel's callback is replaced in the meantime.
  ChannelCallbackRecord target;
  const VireoDesktopMessageResponseHandle* handle = nullptr;
  auto delivery = std::make_shared<Delivery>(true);
  {
    std::lock_guard<std::mutex> guard(messenger->state_mutex);
    auto found = messenger->callbacks.find(channel);
    if (found == messenger->callbacks.end()) {
      return std::make_shared<Delivery>(false);
    }
    target = found->second;
    // open_responses owns the handle until it is answered or the messenger shuts down. The
    // callback gets only its address, which SendResponse uses as the lookup key.
    auto owned = std::make_unique<VireoDesktopMessageResponseHandle>();
    owned->delivery = delivery;
    owned->wake_window = wake_window;
    handle = owned.get();
    messenger->open_responses.emplace(handle, std::move(owned));
  }
  // A NUL-terminated copy that stays alive for the whole callback. The string_view passed in need
  // not end in a NUL.
  const std::string channel_name(channel);
  VireoDesktopMessengerMessage record{};
  record.struct_size = sizeof(record);
  record.channel = channel_name.c_str();
  record.message = message;
  record.message_size = message_size;
  record.response_handle = handle;
  target.callback(messenger, &record, target.user_data);
  return delivery;
}

// Hands over every send recorded since the last call and leaves the list empty, so each send is
// taken exactly once.
std::vector<SentMessage> TakeSentMessages(VireoDesktopMessengerRef messenger) {
  std::lock_guard<std::mutex> guard(messenger->state_mutex);
  return std::exchange(messenger->unread_sends, {});
}

// The reply is removed from pending_replies under the lock and then called outside it. An unknown
// or already answered id returns false, so each reply callback runs at most once, whether from
// here or from ShutDownMessenger.
bool AnswerSentMessage(VireoDesktopMessengerRef messenger, std::uint64_t id,
                       const std::uint8_t* reply, std::size_t reply_size) {
  VireoDesktopMessenger::PendingReply pending;
  {
    std::lock_guard<std::mutex> guard(messenger->state_mutex);
    auto found = messenger->pending_replies.find(id);
    if (found == messenger->pending_replies.end()) return false;
    pending = found->second;
    messenger->pending_replies.erase(found);
  }
  pending.reply(reply, reply_size, pending.user_data);
  return true;
}

// While this is set, RecordSend returns false and records nothing.
void SetSendsRefused(VireoDesktopMessengerRef messenger, bool refused) {
  std::lock_guard<std::mutex> guard(messenger->state_mutex);
  messenger->sends_refused = refused;
}

std::optional<ChannelCallbackRecord> GetChannelCallback(
    VireoDesktopMessengerRef messenger, std::string_view channel) {
  std::lock_guard<std::mutex> guard(messenger->state_mutex);
  auto found = messenger->callbacks.find(channel);
  if (found == messenger->callbacks.end()) return std::nullopt;
  return found->second;
}

// Counts every VireoDesktopMessengerSetCallback call for the channel, including the ones that
// clear it. A channel that was never set gives 0.
int SetCallbackCount(VireoDesktopMessengerRef messenger,
                     std::string_view channel) {
  std::lock_guard<std::mutex> guard(messenger->state_mutex);
  auto found = messenger->set_callback_counts.find(channel);
  return found == messenger->set_callback_counts.end() ? 0 : found->second;
}

int MessengerReferences(VireoDesktopMessengerRef messenger) {
  return messenger->references.load();
}

// Counts the SendResponse calls whose handle was not open: one never issued, one already answered,
// or one dropped at shutdown.
int ResponseHandleMisuses(VireoDesktopMessengerRef messenger) {
  std::lock_guard<std::mutex> guard(messenger->state_mutex);
  return messenger->response_misuses;
}

void ShutDownMessenger(VireoDesktopMessenger* messenger) {
  {
    // Under the messenger lock: a reply that found the engine available
    // finishes its response before the engine counts as gone.
    std::lock_guard<std::mutex> guard(messenger->lock);
    messenger->available = false;
  }
  // The pending replies are moved out under state_mutex and called only after it is released, so
  // that a reply callback that re-enters the messenger does not block on the non-recursive mutex.
  std::map<std::uint64_t, VireoDesktopMessenger::PendingReply> pending;
  {
    std::lock_guard<std::mutex> guard(messenger->state_mutex);
    messenger->callbacks.clear();
    // With the open handles dropped, a later SendResponse for any of them counts as a misuse.
    messenger->open_responses.clear();
    pending.swap(messenger->pending_replies);
  }
  // A send with reply that the engine accepted is answered exactly once:
  // at shutdown, with an empty reply.
  for (auto& [id, reply] : pending) reply.reply(nullptr, 0, reply.user_data);
  // Releases one reference. The messenger is deleted here only if that was the last one.
  VireoDesktopMessengerRelease(messenger);
}

}  // namespace engine_standin

namespace {

// Serves both send entry points; a null `reply` means no reply is expected. Ids are taken from
// next_send_id under the lock, so TakeSentMessages returns sends in the order they were recorded,
// with increasing ids.
bool RecordSend(VireoDesktopMessengerRef messenger, const char* channel,
                const std::uint8_t* message, std::size_t message_size,
                VireoDesktopBinaryReply reply, void* user_data) {
  if (messenger == nullptr || channel == nullptr || !messenger->available) {
    return false;
  }
  HWND script_window;
  {
    std::lock_guard<std::mutex> guard(messenger->state_mutex);
    // A refused send leaves no record and registers no reply, so the reply callback is never
    // called.
    if (messenger->sends_refused) return false;
    engine_standin::SentMessage sent;
    sent.id = messenger->next_send_id++;
    sent.channel = channel;
    if (message_size != 0) sent.bytes.assign(message, message + message_size);
    sent.expects_reply = reply != nullptr;
    if (reply != nullptr) {
      messenger->pending_replies.emplace(
          sent.id, VireoDesktopMessenger::PendingReply{reply, user_data});
    }
    messenger->unread_sends.push_back(std::move(sent));
    // The window is copied while the lock is held, so the post after unlocking uses the value that
    // was current when the send was recorded.
    script_window = messenger->script_window;
  }
  // Sends may come from any thread; the script side takes them on the
  // window thread.
  if (script_window != nullptr) {
    PostMessageW(script_window, engine_standin::kScriptReplyMessage, 0, 0);
  }
  return true;
}

}  // namespace

extern "C" {

bool VireoDesktopMessengerSend(VireoDesktopMessengerRef messenger,
                               const char* channel, const uint8_t* message,
                               size_t message_size) {
  return RecordSend(messenger, channel, message, message_size, nullptr,
                    nullptr);
}

bool VireoDesktopMessengerSendWithReply(VireoDesktopMessengerRef messenger,
                                        const char* channel,
                                        const uint8_t* message,
                                        size_t message_size,
                                        VireoDesktopBinaryReply reply,
                                        void* user_data) {
  return RecordSend(messenger, channel, message, message_size, reply,
                    user_data);
}

void VireoDesktopMessengerSetCallback(VireoDesktopMessengerRef messenger,
                                      const char* channel,
                                      VireoDesktopMessageCallback callback,
                                      void* user_data) {
  if (messenger == nullptr || channel == nullptr) return;
  std::lock_guard<std::mutex> guard(messenger->state_mutex);
  // The count is incremented before the null check, so calls that clear a callback are counted as
  // well.
  ++messenger->set_callback_counts[channel];
  // A null callback removes the channel's record. Removing a record that does not exist does
  // nothing.
  if (callback == nullptr) {
    auto found = messenger->callbacks.find(std::string_view(channel));
    if (found != messenger->callbacks.end()) messenger->callbacks.erase(found);
    return;
  }
  // A later call for the same channel replaces the earlier callback and user data.
  messenger->callbacks.insert_or_assign(
      channel, engine_standin::ChannelCallbackRecord{callback, user_data});
}

void VireoDesktopMessengerSendResponse(
    VireoDesktopMessengerRef messenger,
    const VireoDesktopMessageResponseHandle* handle, const uint8_t* data,
    size_t data_length) {
  if (messenger == nullptr) return;
  // The handle is found and erased under one lock, so two answers to the same handle cannot both
  // go through: the second finds nothing and counts as a misuse.
  std::unique_ptr<VireoDesktopMessageResponseHandle> consumed;
  {
    std::lock_guard<std::mutex> guard(messenger->state_mutex);
    auto found = messenger->open_responses.find(handle);
    if (found == messenger->open_responses.end()) {
      ++messenger->response_misuses;
    } else {
      consumed = std::move(found->second);
      messenger->open_responses.erase(found);
    }
  }
  if (consumed == nullptr) {
    std::cerr << "Engine stand-in: response handle is not open.\n";
    return;
  }
  // The delivery is answered outside state_mutex. Waiters in WaitForResponse wake up through its
  // own condition variable.
  consumed->delivery->RecordResponse(data, data_length);
  if (consumed->wake_window != nullptr) {
    // Answers may come from any thread; the script side resumes on the
    // window thread. A window gone meanwhile just drops the message.
    PostMessageW(consumed->wake_window, engine_standin::kScriptReplyMessage, 0,
                 0);
  }
}

VireoDesktopMessengerRef VireoDesktopMessengerAddRef(
    VireoDesktopMessengerRef messenger) {
  if (messenger != nullptr) messenger->references.fetch_add(1);
  return messenger;
}

void VireoDesktopMessengerRelease(VireoDesktopMessengerRef messenger) {
  // fetch_sub returns the value before the decrement, so 1 means this call dropped the last
  // reference.
  if (messenger != nullptr && messenger->references.fetch_sub(1) == 1) {
    delete messenger;
  }
}

// Blocks on the same lock that ShutDownMessenger takes to clear `available`. While a caller holds
// it, `available` cannot change until the unlock.
VireoDesktopMessengerRef VireoDesktopMessengerLock(
    VireoDesktopMessengerRef messenger) {
  if (messenger == nullptr) return nullptr;
  messenger->lock.lock();
  return messenger;
}

void VireoDesktopMessengerUnlock(VireoDesktopMessengerRef messenger) {
  if (messenger != nullptr) messenger->lock.unlock();
}

// Reads the flag without taking the lock. To keep it true between the check and the use, hold
// VireoDesktopMessengerLock around both.
bool VireoDesktopMessengerIsAvailable(VireoDesktopMessengerRef messenger) {
  return messenger != nullptr && messenger->available;
}

}  // extern "C"
