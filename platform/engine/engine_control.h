// Control surface of the in-process engine stand-in, for tests and the demo.
//
// The stand-in implements the engine's C interface (vireo_desktop_api.h)
// without a script runtime; what the script side would do, a test does here:
// it delivers messages on channels (the host's channel callback runs on the
// calling thread with a fresh response handle), reads what the host sent
// with VireoDesktopMessengerSend / SendWithReply and answers it, runs the
// next frame, and shuts the engine down (VireoDesktopEngineDestroy).
//
// Every function here is safe to call from any thread. Functions taking a
// messenger need the messenger's memory to be alive: it is while the engine
// runs, or afterwards while the caller holds a VireoDesktopMessengerAddRef.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "embedding/vireo_desktop_api.h"

namespace engine_standin {

// The script side's view of one message it delivered to the host.
class Delivery {
 public:
  explicit Delivery(bool delivered) : delivered_(delivered) {}
  Delivery(const Delivery&) = delete;
  Delivery& operator=(const Delivery&) = delete;

  // Whether a channel callback received the message. A message on a channel
  // without callback, or on a messenger whose engine is gone, is dropped.
  bool delivered() const { return delivered_; }
  // Whether the host answered through the message's response handle.
  bool answered() const;
  // The answer's bytes (empty until answered).
  std::vector<std::uint8_t> response() const;
  // Waits until the host answers. Returns false on timeout.
  bool WaitForResponse(std::chrono::milliseconds timeout) const;

  // Called by the stand-in when the response handle is consumed.
  void RecordResponse(const std::uint8_t* bytes, std::size_t size);

 private:
  const bool delivered_;
  mutable std::mutex mutex_;
  mutable std::condition_variable answered_cv_;
  bool answered_ = false;
  std::vector<std::uint8_t> response_;
};

// Delivers `message` on `channel` as the script side would: the channel's
// callback runs on the calling thread with a message record and a fresh
// response handle. The result tracks the host's answer, which may come
// during the call or later from any thread.
std::shared_ptr<const Delivery> DeliverMessage(
    VireoDesktopMessengerRef messenger, std::string_view channel,
    const std::uint8_t* message, std::size_t message_size);
inline std::shared_ptr<const Delivery> DeliverMessage(
    VireoDesktopMessengerRef messenger, std::string_view channel,
    const std::vector<std::uint8_t>& message) {
  return DeliverMessage(messenger, channel, message.data(), message.size());
}

// A message the host sent towards the script side.
struct SentMessage {
  std::uint64_t id = 0;
  std::string channel;
  std::vector<std::uint8_t> bytes;
  bool expects_reply = false;
};

// Returns the messages sent since the last call, oldest first.
std::vector<SentMessage> TakeSentMessages(VireoDesktopMessengerRef messenger);

// Answers the sent message `id` (which expected a reply): the host's reply
// callback runs on the calling thread. Returns false when there is no such
// unanswered message.
bool AnswerSentMessage(VireoDesktopMessengerRef messenger, std::uint64_t id,
                       const std::uint8_t* reply, std::size_t reply_size);

// While set, VireoDesktopMessengerSend and SendWithReply return false and
// deliver nothing.
void SetSendsRefused(VireoDesktopMessengerRef messenger, bool refused);

// The engine's record of one channel's callback.
struct ChannelCallbackRecord {
  VireoDesktopMessageCallback callback = nullptr;
  void* user_data = nullptr;
};

// The channel's current callback, or nothing when it has none.
std::optional<ChannelCallbackRecord> GetChannelCallback(
    VireoDesktopMessengerRef messenger, std::string_view channel);
// How many times VireoDesktopMessengerSetCallback was called for `channel`.
int SetCallbackCount(VireoDesktopMessengerRef messenger,
                     std::string_view channel);
// The messenger's reference count (1 held by a running engine, plus one per
// unreleased VireoDesktopMessengerAddRef).
int MessengerReferences(VireoDesktopMessengerRef messenger);
// How many VireoDesktopMessengerSendResponse calls named a handle that was
// not open (already used, or never handed out). Each also writes a line.
int ResponseHandleMisuses(VireoDesktopMessengerRef messenger);

// What the engine copied from its properties record at creation.
struct RecordedProject {
  std::wstring assets_path;
  std::wstring icu_data_path;
  std::wstring aot_library_path;
  std::string entrypoint;
  std::vector<std::string> arguments;
  bool argument_array_was_null = false;
  std::int32_t setting_0 = 0;
  std::int32_t setting_1 = 0;
};
const RecordedProject& GetRecordedProject(VireoDesktopEngineRef engine);

// Creates an engine for an empty project.
VireoDesktopEngineRef CreateEngine();

// Runs (and clears) the engine's next-frame callback, as after drawing a
// frame. Returns whether one was set.
bool SignalFrame(VireoDesktopEngineRef engine);

// Failure switches for the next creations (process-wide, reset by the
// creation they fail).
void FailNextEngineCreate();
void FailNextViewControllerCreate();

}  // namespace engine_standin
