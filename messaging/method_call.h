// MethodCall: one call of a named method with its arguments, as a method
// channel hands it to its handler and as MethodChannel::InvokeMethod sends
// it to the script side.
//
// A call is immutable once made; share it between threads read-only.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "messaging/encodable_value.h"

namespace vireo {

template <typename T = EncodableValue>
class MethodCall {
 public:
  // `arguments` may be null: the call has no arguments, and they travel as
  // a null value.
  MethodCall(std::string method_name, std::unique_ptr<T> arguments)
      : method_name_(std::move(method_name)),
        arguments_(std::move(arguments)) {}

  MethodCall(const MethodCall&) = delete;
  MethodCall& operator=(const MethodCall&) = delete;

  const std::string& method_name() const { return method_name_; }

  // The arguments. Null only for a call made here without arguments; a
  // call decoded from a message always has them (a null value when the
  // caller gave none).
  const T* arguments() const { return arguments_.get(); }

 private:
  const std::string method_name_;
  const std::unique_ptr<T> arguments_;
};

}  // namespace vireo
