// EventSink: where a stream handler sends the events of one stream to the
// script side (event_channel.h): success events with a value, error events
// (code, message, details), and the end of the stream. Once the stream is
// over (the script side cancelled it or listened again, the sink ended it,
// or the channel's handler was removed) the sink drops what it is given.
#pragma once

#include <string>

#include "messaging/encodable_value.h"

namespace vireo {

template <typename T = EncodableValue>
class EventSink {
 public:
  EventSink() = default;
  virtual ~EventSink() = default;

  EventSink(const EventSink&) = delete;
  EventSink& operator=(const EventSink&) = delete;

  // An event with `event`.
  void Success(const T& event) { SuccessInternal(&event); }
  // An event without a value (a null value on the wire).
  void Success() { SuccessInternal(nullptr); }
  // An error event. An empty `message` travels as null.
  void Error(const std::string& code, const std::string& message = "",
             const T& details = T()) {
    ErrorInternal(code, message, &details);
  }
  // Ends the stream: nothing this sink is given afterwards is sent.
  void EndOfStream() { EndOfStreamInternal(); }

 protected:
  // `event` is null for an event without a value.
  virtual void SuccessInternal(const T* event) = 0;
  virtual void ErrorInternal(const std::string& code,
                             const std::string& message, const T* details) = 0;
  virtual void EndOfStreamInternal() = 0;
};

}  // namespace vireo
