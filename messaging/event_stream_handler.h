// StreamHandler: what an event channel (event_channel.h) asks when the
// script side starts listening to its stream and when it stops.
//
// OnListen gets the listen call's arguments and the sink of the new
// stream, which it may keep and use later; OnCancel gets the cancel call's
// arguments (null when the channel ends a stream itself, because the
// script side listened again). Each answers its call: null is a success,
// a StreamHandlerError the error the script side gets. Every OnListen that
// succeeded is followed by exactly one OnCancel, unless the handler is
// removed first. Both run on the thread that delivers messages.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "messaging/encodable_value.h"
#include "messaging/event_sink.h"

namespace vireo {

// The error with which a listen or cancel call is answered.
template <typename T = EncodableValue>
struct StreamHandlerError {
  // An empty `message` travels as null, as does a null `details`.
  StreamHandlerError(std::string code, std::string message,
                     std::unique_ptr<T> details = nullptr)
      : code(std::move(code)),
        message(std::move(message)),
        details(std::move(details)) {}

  std::string code;
  std::string message;
  std::unique_ptr<T> details;
};

template <typename T = EncodableValue>
class StreamHandler {
 public:
  StreamHandler() = default;
  virtual ~StreamHandler() = default;

  StreamHandler(const StreamHandler&) = delete;
  StreamHandler& operator=(const StreamHandler&) = delete;

  // The script side listens, with `arguments` (never null: a null value
  // when it gave none). On an error the stream does not start, and its
  // sink drops everything.
  std::unique_ptr<StreamHandlerError<T>> OnListen(
      const T* arguments, std::unique_ptr<EventSink<T>>&& events) {
    return OnListenInternal(arguments, std::move(events));
  }

  // The stream ends; its sink has gone quiet already. `arguments` are the
  // cancel call's, or null when the script side listened again.
  std::unique_ptr<StreamHandlerError<T>> OnCancel(const T* arguments) {
    return OnCancelInternal(arguments);
  }

 protected:
  virtual std::unique_ptr<StreamHandlerError<T>> OnListenInternal(
      const T* arguments, std::unique_ptr<EventSink<T>>&& events) = 0;
  virtual std::unique_ptr<StreamHandlerError<T>> OnCancelInternal(
      const T* arguments) = 0;
};

}  // namespace vireo
