// MethodChannel: method calls in both directions on one named channel of a
// BinaryMessenger.
//
// Calls from the script side reach the handler with a MethodResult, which
// answers the call exactly once (method_result.h): with a success, an
// error, or "not implemented". A result may be kept and answered later,
// from any thread, also after the channel object, or even the engine, is
// gone (an answer after the engine is gone is dropped). A result destroyed
// without an answer answers "not implemented", so a call is never left
// without one. A message that is no call is answered "not implemented"
// too, after the line "Unable to decode method call on channel <name>" on
// the standard error stream; the handler does not see it.
//
// Calls to the script side (InvokeMethod) hand its answer to a MethodResult
// of the caller's, on the thread where the reply arrives. An answer that
// cannot be decoded reaches it as the error kUndecodableReplyErrorCode; an
// answer that can never come (the engine refused the message) reaches it
// as "not implemented", before InvokeMethod returns.
//
// No call outlives its plugin: on a plugin's registrar, a call still
// unanswered when the registrar destroys its plugins reaches its result as
// "not implemented" before any plugin is destroyed, and the script side's
// answer after that is dropped (binary_messenger.h), whatever order the
// engine shuts down in. So a result may capture `this` of the plugin that
// made the call.
//
// Like BasicMessageChannel, the channel object only sets things up: the
// handler it installs owns copies of what it needs, so the object may be a
// short-lived local. The codec must outlive every handler and pending
// answer that uses it (the process-wide codecs do). Handlers are set on
// the thread that delivers messages, and run there.
#pragma once

#include <atomic>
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
#include "messaging/method_call.h"
#include "messaging/method_codec.h"
#include "messaging/method_result.h"

namespace vireo {

// The error code with which InvokeMethod's result learns that the script
// side's answer could not be decoded.
inline constexpr char kUndecodableReplyErrorCode[] = "undecodable_reply";

// Handles one call; `result` may be kept to answer later.
template <typename T = EncodableValue>
using MethodCallHandler = std::function<void(
    const MethodCall<T>& call, std::unique_ptr<MethodResult<T>> result)>;

namespace method_channel_internal {

// The result of one incoming call, answering through the call's reply.
template <typename T>
class ReplyResult final : public MethodResult<T> {
 public:
  ReplyResult(BinaryReply reply, const MethodCodec<T>* codec)
      : reply_(std::move(reply)), codec_(codec) {}
  ~ReplyResult() override {
    if (!this->answered()) NotImplementedInternal();
  }

 protected:
  void SuccessInternal(const T* result) override {
    Send(codec_->EncodeSuccessEnvelope(result));
  }
  void ErrorInternal(const std::string& code, const std::string& message,
                     const T* details) override {
    Send(codec_->EncodeErrorEnvelope(code, message, details));
  }
  void NotImplementedInternal() override { reply_(nullptr, 0); }

 private:
  void Send(const std::unique_ptr<std::vector<std::uint8_t>>& message) {
    reply_(message->data(), message->size());
  }

  const BinaryReply reply_;
  const MethodCodec<T>* const codec_;  // not owned
};

// The caller's result of one outgoing call, shared by the copies of the
// call's reply. The last copy going without the reply having run means no
// reply will ever come.
template <typename T>
class PendingResult {
 public:
  PendingResult(std::unique_ptr<MethodResult<T>> result,
                const MethodCodec<T>* codec, std::string channel)
      : result_(std::move(result)),
        codec_(codec),
        channel_(std::move(channel)) {}
  ~PendingResult() {
    if (!done_.load()) result_->NotImplemented();
  }
  PendingResult(const PendingResult&) = delete;
  PendingResult& operator=(const PendingResult&) = delete;

  void Answer(const std::uint8_t* reply, std::size_t reply_size) {
    if (done_.exchange(true)) return;
    if (!codec_->DecodeAndProcessResponseEnvelope(reply, reply_size,
                                                  result_.get())) {
      result_->Error(kUndecodableReplyErrorCode,
                     "The reply on channel " + channel_ +
                         " is neither empty nor an envelope.");
    }
  }

 private:
  const std::unique_ptr<MethodResult<T>> result_;
  const MethodCodec<T>* const codec_;  // not owned
  const std::string channel_;
  std::atomic<bool> done_{false};
};

}  // namespace method_channel_internal

template <typename T = EncodableValue>
class MethodChannel {
 public:
  // `messenger` and `codec` are not owned and must outlive what this
  // channel registers and sends. Nothing is registered yet.
  MethodChannel(BinaryMessenger* messenger, std::string name,
                const MethodCodec<T>* codec)
      : messenger_(messenger), name_(std::move(name)), codec_(codec) {}

  // Installs `handler` for the channel, replacing an earlier one. An empty
  // handler removes the channel's handler: later calls get the empty reply
  // ("not implemented"), as on any channel without a handler.
  void SetMethodCallHandler(MethodCallHandler<T> handler) const {
    if (!handler) {
      messenger_->SetMessageHandler(name_, nullptr);
      return;
    }
    const MethodCodec<T>* codec = codec_;
    messenger_->SetMessageHandler(name_, [handler = std::move(handler), codec,
                                          name = name_](
                                             const std::uint8_t* message,
                                             std::size_t message_size,
                                             BinaryReply reply) {
      std::unique_ptr<MethodCall<T>> call;
      try {
        call = codec->DecodeMethodCall(message, message_size);
      } catch (const std::exception&) {
        call = nullptr;
      }
      if (call == nullptr) {
        std::cerr << "Unable to decode method call on channel " + name + "\n";
        reply(nullptr, 0);
        return;
      }
      handler(*call, std::make_unique<method_channel_internal::ReplyResult<T>>(
                         std::move(reply), codec));
    });
  }

  // Calls `method` on the script side with `arguments` (null: none). With
  // a `result`, the answer goes to it; without, none is asked for.
  void InvokeMethod(const std::string& method, std::unique_ptr<T> arguments,
                    std::unique_ptr<MethodResult<T>> result = nullptr) const {
    const MethodCall<T> call(method, std::move(arguments));
    const std::unique_ptr<std::vector<std::uint8_t>> message =
        codec_->EncodeMethodCall(call);
    if (result == nullptr) {
      messenger_->Send(name_, message->data(), message->size());
      return;
    }
    auto pending = std::make_shared<method_channel_internal::PendingResult<T>>(
        std::move(result), codec_, name_);
    messenger_->Send(
        name_, message->data(), message->size(),
        [pending](const std::uint8_t* reply, std::size_t reply_size) {
          pending->Answer(reply, reply_size);
        });
  }

  const std::string& name() const { return name_; }

 private:
  BinaryMessenger* const messenger_;  // not owned
  const std::string name_;
  const MethodCodec<T>* const codec_;  // not owned
};

}  // namespace vireo
