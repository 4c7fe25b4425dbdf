// StreamHandlerFunctions: a StreamHandler made of two plain functions, for
// handlers that need no class of their own. An empty function answers its
// call with a success and does nothing else (an empty on_listen drops the
// sink).
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "messaging/encodable_value.h"
#include "messaging/event_sink.h"
#include "messaging/event_stream_handler.h"

namespace vireo {

template <typename T = EncodableValue>
using StreamHandlerListen =
    std::function<std::unique_ptr<StreamHandlerError<T>>(
        const T* arguments, std::unique_ptr<EventSink<T>>&& events)>;
template <typename T = EncodableValue>
using StreamHandlerCancel =
    std::function<std::unique_ptr<StreamHandlerError<T>>(const T* arguments)>;

template <typename T = EncodableValue>
class StreamHandlerFunctions : public StreamHandler<T> {
 public:
  StreamHandlerFunctions(StreamHandlerListen<T> on_listen,
                         StreamHandlerCancel<T> on_cancel)
      : on_listen_(std::move(on_listen)), on_cancel_(std::move(on_cancel)) {}

 protected:
  std::unique_ptr<StreamHandlerError<T>> OnListenInternal(
      const T* arguments, std::unique_ptr<EventSink<T>>&& events) override {
    if (!on_listen_) return nullptr;
    return on_listen_(arguments, std::move(events));
  }
  std::unique_ptr<StreamHandlerError<T>> OnCancelInternal(
      const T* arguments) override {
    if (!on_cancel_) return nullptr;
    return on_cancel_(arguments);
  }

 private:
  const StreamHandlerListen<T> on_listen_;
  const StreamHandlerCancel<T> on_cancel_;
};

}  // namespace vireo
