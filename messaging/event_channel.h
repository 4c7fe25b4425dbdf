// EventChannel: a stream of events from native code to the script side, on
// one named channel of a BinaryMessenger, over a method codec.
//
// The script side starts the stream with the method call "listen" and
// stops it with "cancel"; the stream handler's OnListen and OnCancel
// answer them (success, or the handler's error; a handler that throws is
// answered with the error kStreamHandlerExceptionErrorCode and the
// exception's text, and leaves no stream running). A "listen" while a stream
// runs first ends that stream (OnCancel, with null arguments; an error of
// it is only reported on the standard error stream) and then starts the
// new one. A "cancel" with no stream running is answered with the error
// kNoActiveStreamErrorCode, other methods with "not implemented", and a
// message that is no call as a method channel answers it.
//
// Events travel on the same channel towards the script side, without a
// reply: a success envelope per event, an error envelope per error event,
// and the empty message for the end of the stream. A sink sends only while
// its stream runs: after a cancel, a newer listen, its own end of stream
// or the removal of the handler it drops everything, so nothing reaches
// the script side that it no longer listens for.
//
// Like the other channels, the object only sets things up; what it
// installs owns the handler. Removing the handler (SetStreamHandler with
// null) ends a running stream without OnCancel, and destroys the handler.
// A sink may be used from any thread while the messenger exists; listen
// and cancel run on the thread that delivers messages. No lock is held
// while an event is sent, so a messenger may deliver synchronously (a
// cancel in answer to an event ends the stream at once).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "messaging/binary_messenger.h"
#include "messaging/encodable_value.h"
#include "messaging/event_sink.h"
#include "messaging/event_stream_handler.h"
#include "messaging/method_call.h"
#include "messaging/method_codec.h"

namespace vireo {

// The error code of a "cancel" while no stream runs.
inline constexpr char kNoActiveStreamErrorCode[] = "no_active_stream";
// The error code of a listen or cancel whose handler threw; the message is
// the exception's text.
inline constexpr char kStreamHandlerExceptionErrorCode[] =
    "stream_handler_exception";

namespace event_channel_internal {

// Which stream of a channel runs, shared by the channel's handler and the
// sinks. Streams are numbered; 0 is none.
//
// No lock is held while an event is sent: the messenger may deliver
// synchronously, and what it delivers (a cancel in answer to an event) must
// be able to end the stream. Instead each send in progress is counted, and
// Stop waits for those of other threads, so an event is either sent before
// its stream's end is answered or not at all.
class StreamState {
 public:
  // Starts a new stream, ending any other; returns its number.
  std::uint64_t Start() {
    std::lock_guard<std::mutex> guard(mutex_);
    current_ = ++last_;
    return current_;
  }
  // Ends the running stream, if any, once the sends of other threads in
  // progress are done; returns whether one ran.
  bool Stop() {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool running = current_ != 0;
    current_ = 0;
    const std::thread::id self = std::this_thread::get_id();
    sends_done_.wait(lock, [&] {
      const auto own = sending_.find(self);
      return sending_total_ ==
             (own == sending_.end() ? 0 : static_cast<std::size_t>(own->second));
    });
    return running;
  }
  bool running() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return current_ != 0;
  }
  // Runs `send` if `stream` still runs and `admit` (called under the lock)
  // agrees; `send` runs outside the lock.
  template <typename Admit, typename Send>
  void IfRunning(std::uint64_t stream, Admit&& admit, Send&& send) {
    const std::thread::id self = std::this_thread::get_id();
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (stream != current_ || !admit()) return;
      ++sending_[self];
      ++sending_total_;
    }
    struct Finish {
      StreamState* state;
      std::thread::id self;
      ~Finish() {
        {
          std::lock_guard<std::mutex> guard(state->mutex_);
          if (--state->sending_[self] == 0) state->sending_.erase(self);
          --state->sending_total_;
        }
        state->sends_done_.notify_all();
      }
    } finish{this, self};
    send();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable sends_done_;
  std::uint64_t current_ = 0;  // guarded by mutex_
  std::uint64_t last_ = 0;     // guarded by mutex_
  // Sends in progress, per thread and in all; guarded by mutex_.
  std::map<std::thread::id, int> sending_;
  std::size_t sending_total_ = 0;
};

template <typename T>
class StreamSink final : public EventSink<T> {
 public:
  StreamSink(BinaryMessenger* messenger, std::string channel,
             const MethodCodec<T>* codec, std::shared_ptr<StreamState> state,
             std::uint64_t stream)
      : messenger_(messenger),
        channel_(std::move(channel)),
        codec_(codec),
        state_(std::move(state)),
        stream_(stream) {}

 protected:
  void SuccessInternal(const T* event) override {
    Send([&] { return codec_->EncodeSuccessEnvelope(event); });
  }
  void ErrorInternal(const std::string& code, const std::string& message,
                     const T* details) override {
    Send([&] { return codec_->EncodeErrorEnvelope(code, message, details); });
  }
  void EndOfStreamInternal() override {
    state_->IfRunning(
        stream_,
        [&] {
          if (ended_) return false;
          ended_ = true;
          return true;
        },
        [&] { messenger_->Send(channel_, nullptr, 0); });
  }

 private:
  template <typename Encode>
  void Send(Encode&& encode) {
    state_->IfRunning(
        stream_, [&] { return !ended_; },
        [&] {
          const std::unique_ptr<std::vector<std::uint8_t>> message = encode();
          messenger_->Send(channel_, message->data(), message->size());
        });
  }

  BinaryMessenger* const messenger_;  // not owned
  const std::string channel_;
  const MethodCodec<T>* const codec_;  // not owned
  const std::shared_ptr<StreamState> state_;
  const std::uint64_t stream_;
  bool ended_ = false;  // guarded by the state's lock
};

// Runs OnListen or OnCancel; an exception becomes the error the call is
// answered with, its text the error's message.
template <typename T, typename Call>
std::unique_ptr<StreamHandlerError<T>> CatchingHandlerErrors(Call&& call) {
  try {
    return call();
  } catch (const std::exception& error) {
    return std::make_unique<StreamHandlerError<T>>(
        kStreamHandlerExceptionErrorCode, error.what());
  } catch (...) {
    return std::make_unique<StreamHandlerError<T>>(
        kStreamHandlerExceptionErrorCode, "unknown exception");
  }
}

// What the installed message handler owns. When the handler is removed or
// replaced, the last copy of it goes, and with it this: the running
// stream's sink goes quiet.
template <typename T>
struct Registration {
  Registration(std::unique_ptr<StreamHandler<T>> handler,
               BinaryMessenger* messenger, std::string channel,
               const MethodCodec<T>* codec)
      : handler(std::move(handler)),
        messenger(messenger),
        channel(std::move(channel)),
        codec(codec) {}
  ~Registration() { state->Stop(); }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

  void Reply(const BinaryReply& reply,
             const std::unique_ptr<StreamHandlerError<T>>& error) const {
    const std::unique_ptr<std::vector<std::uint8_t>> message =
        error == nullptr
            ? codec->EncodeSuccessEnvelope()
            : codec->EncodeErrorEnvelope(error->code, error->message,
                                         error->details.get());
    reply(message->data(), message->size());
  }

  void Listen(const T* arguments, const BinaryReply& reply) {
    if (state->Stop()) {
      const std::unique_ptr<StreamHandlerError<T>> error =
          CatchingHandlerErrors<T>([&] { return handler->OnCancel(nullptr); });
      if (error != nullptr) {
        std::cerr << "Failed to cancel the stream on channel " + channel +
                         " before listening again: " + error->code + " " +
                         error->message + "\n";
      }
    }
    const std::uint64_t stream = state->Start();
    // A listen that fails (an error or an exception) leaves no stream
    // running: its sink goes quiet and a cancel finds nothing to end.
    const std::unique_ptr<StreamHandlerError<T>> error =
        CatchingHandlerErrors<T>([&] {
          return handler->OnListen(
              arguments, std::make_unique<StreamSink<T>>(messenger, channel,
                                                         codec, state, stream));
        });
    if (error != nullptr) state->Stop();
    Reply(reply, error);
  }

  void Cancel(const T* arguments, const BinaryReply& reply) {
    if (!state->Stop()) {
      const auto error = std::make_unique<StreamHandlerError<T>>(
          kNoActiveStreamErrorCode,
          "No stream to cancel on channel " + channel);
      Reply(reply, error);
      return;
    }
    // The stream has ended whatever OnCancel does.
    Reply(reply, CatchingHandlerErrors<T>(
                     [&] { return handler->OnCancel(arguments); }));
  }

  const std::unique_ptr<StreamHandler<T>> handler;
  BinaryMessenger* const messenger;  // not owned
  const std::string channel;
  const MethodCodec<T>* const codec;  // not owned
  const std::shared_ptr<StreamState> state = std::make_shared<StreamState>();
};

}  // namespace event_channel_internal

template <typename T = EncodableValue>
class EventChannel {
 public:
  // `messenger` and `codec` are not owned and must outlive what this
  // channel registers and every sink it hands out. Nothing is registered
  // yet.
  EventChannel(BinaryMessenger* messenger, std::string name,
               const MethodCodec<T>* codec)
      : messenger_(messenger), name_(std::move(name)), codec_(codec) {}

  // Makes `handler` the channel's stream handler, replacing (and ending the
  // stream of) an earlier one; null removes it.
  void SetStreamHandler(std::unique_ptr<StreamHandler<T>> handler) {
    if (handler == nullptr) {
      messenger_->SetMessageHandler(name_, nullptr);
      return;
    }
    auto registration =
        std::make_shared<event_channel_internal::Registration<T>>(
            std::move(handler), messenger_, name_, codec_);
    messenger_->SetMessageHandler(
        name_, [registration](const std::uint8_t* message,
                              std::size_t message_size, BinaryReply reply) {
          std::unique_ptr<MethodCall<T>> call;
          try {
            call = registration->codec->DecodeMethodCall(message, message_size);
          } catch (const std::exception&) {
            call = nullptr;
          }
          if (call == nullptr) {
            std::cerr << "Unable to decode method call on channel " +
                             registration->channel + "\n";
            reply(nullptr, 0);
          } else if (call->method_name() == "listen") {
            registration->Listen(call->arguments(), reply);
          } else if (call->method_name() == "cancel") {
            registration->Cancel(call->arguments(), reply);
          } else {
            reply(nullptr, 0);
          }
        });
  }

  const std::string& name() const { return name_; }

 private:
  BinaryMessenger* const messenger_;  // not owned
  const std::string name_;
  const MethodCodec<T>* const codec_;  // not owned
};

}  // namespace vireo
