// MethodResultFunctions: a MethodResult that hands its answer to plain
// functions, the usual way to receive the answer of
// MethodChannel::InvokeMethod. Any of the three may be empty; an answer
// whose function is empty is dropped. The functions run on the thread that
// answers (for InvokeMethod, the one on which the script side's reply
// arrives).
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "messaging/encodable_value.h"
#include "messaging/method_result.h"

namespace vireo {

// `result` is null for a success without a result.
template <typename T = EncodableValue>
using ResultHandlerSuccess = std::function<void(const T* result)>;
// `details` is null when the error has none; `message` is empty when it
// came as null.
template <typename T = EncodableValue>
using ResultHandlerError = std::function<void(
    const std::string& code, const std::string& message, const T* details)>;
using ResultHandlerNotImplemented = std::function<void()>;

template <typename T = EncodableValue>
class MethodResultFunctions : public MethodResult<T> {
 public:
  MethodResultFunctions(ResultHandlerSuccess<T> on_success,
                        ResultHandlerError<T> on_error,
                        ResultHandlerNotImplemented on_not_implemented)
      : on_success_(std::move(on_success)),
        on_error_(std::move(on_error)),
        on_not_implemented_(std::move(on_not_implemented)) {}

 protected:
  void SuccessInternal(const T* result) override {
    if (on_success_) on_success_(result);
  }
  void ErrorInternal(const std::string& code, const std::string& message,
                     const T* details) override {
    if (on_error_) on_error_(code, message, details);
  }
  void NotImplementedInternal() override {
    if (on_not_implemented_) on_not_implemented_();
  }

 private:
  const ResultHandlerSuccess<T> on_success_;
  const ResultHandlerError<T> on_error_;
  const ResultHandlerNotImplemented on_not_implemented_;
};

}  // namespace vireo
