// A messenger for the generated code's tests: Send delivers to the handler
// set on this same messenger, so one object plays both sides of a channel;
// a channel without a handler answers empty, as the engine does.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "messaging/binary_messenger.h"

namespace hostapi_test {

class LoopbackMessenger : public vireo::BinaryMessenger {
 public:
  void Send(const std::string& channel, const std::uint8_t* message,
            std::size_t size, vireo::BinaryReply reply) const override {
    const auto handler = handlers_.find(channel);
    if (handler == handlers_.end()) {
      if (reply) reply(nullptr, 0);
      return;
    }
    handler->second(message, size,
                    reply ? std::move(reply)
                          : [](const std::uint8_t*, std::size_t) {});
  }
  void SetMessageHandler(const std::string& channel,
                         vireo::BinaryMessageHandler handler) override {
    if (handler) {
      handlers_[channel] = std::move(handler);
    } else {
      handlers_.erase(channel);
    }
  }

  // Sends `message` on `channel` and returns the answer's bytes.
  std::vector<std::uint8_t> Call(const std::string& channel,
                                 const std::vector<std::uint8_t>& message) {
    std::vector<std::uint8_t> answer;
    Send(channel, message.data(), message.size(),
         [&answer](const std::uint8_t* bytes, std::size_t size) {
           if (bytes != nullptr) answer.assign(bytes, bytes + size);
         });
    return answer;
  }

  bool HasHandler(const std::string& channel) const {
    return handlers_.count(channel) != 0;
  }

 private:
  std::map<std::string, vireo::BinaryMessageHandler> handlers_;
};

}  // namespace hostapi_test
