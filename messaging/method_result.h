// MethodResult: the answer to one method call, which is exactly one of
//   - a success, with a result value (or none),
//   - an error, with a code, a message and details (any value, or none),
//   - "not implemented": the receiver has no such method.
//
// A result answers once. The first of Success, Error and NotImplemented is
// passed on; every later one is refused, sending nothing, with the line
// "Error: A method call can be answered only once. Ignoring the second
// answer." on the standard error stream. A result may be answered from any
// thread; when two answers race, one wins and the other is refused.
//
// Subclasses say where the answer goes by overriding the *Internal
// operations; each result calls at most one of them, at most once.
#pragma once

#include <atomic>
#include <iostream>
#include <string>

#include "messaging/encodable_value.h"

namespace vireo {

template <typename T = EncodableValue>
class MethodResult {
 public:
  MethodResult() = default;
  virtual ~MethodResult() = default;

  MethodResult(const MethodResult&) = delete;
  MethodResult& operator=(const MethodResult&) = delete;

  // A success with `result`.
  void Success(const T& result) {
    if (Claim()) SuccessInternal(&result);
  }
  // A success without a result (a null value on the wire).
  void Success() {
    if (Claim()) SuccessInternal(nullptr);
  }
  // An error. An empty `message` travels as null, as does a missing
  // `details`.
  void Error(const std::string& code, const std::string& message,
             const T& details) {
    if (Claim()) ErrorInternal(code, message, &details);
  }
  void Error(const std::string& code, const std::string& message = "") {
    if (Claim()) ErrorInternal(code, message, nullptr);
  }
  // The method is not known to the receiver.
  void NotImplemented() {
    if (Claim()) NotImplementedInternal();
  }

 protected:
  // `result` is null for a success without a result.
  virtual void SuccessInternal(const T* result) = 0;
  // `details` is null when the error has none.
  virtual void ErrorInternal(const std::string& code,
                             const std::string& message, const T* details) = 0;
  virtual void NotImplementedInternal() = 0;

  // Whether one of the answers has been given (for a subclass that answers
  // by itself when it is dropped unanswered).
  bool answered() const { return answered_.load(std::memory_order_acquire); }

 private:
  // Takes the one answer; false (with the line) when it is gone.
  bool Claim() {
    if (!answered_.exchange(true, std::memory_order_acq_rel)) return true;
    std::cerr << "Error: A method call can be answered only once. Ignoring "
                 "the second answer.\n";
    return false;
  }

  std::atomic<bool> answered_{false};
};

}  // namespace vireo
