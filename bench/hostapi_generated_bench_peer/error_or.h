// The hand-written code that the generated Nimbus Core interface replaced,
// kept unchanged but for its namespace (handwritten_nimbus) as the peer of
// bench/hostapi_generated_bench.cc.
// Results of the plugin's host API operations: VireoError, the error the
// script side receives as (code, message, details), and ErrorOr<T>, which
// holds either a result value or such an error.
//
// Plain values with no synchronisation of their own.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "messaging/encodable_value.h"

namespace handwritten_nimbus {

class VireoError {
 public:
  explicit VireoError(std::string_view code, std::string_view message = {},
                      vireo::EncodableValue details = {})
      : code_(code), message_(message), details_(std::move(details)) {}

  const std::string& code() const { return code_; }
  const std::string& message() const { return message_; }
  const vireo::EncodableValue& details() const { return details_; }

 private:
  std::string code_;
  std::string message_;
  vireo::EncodableValue details_;
};

template <typename T>
class ErrorOr {
 public:
  ErrorOr(const T& value) : held_(std::in_place_index<0>, value) {}
  ErrorOr(T&& value) : held_(std::in_place_index<0>, std::move(value)) {}
  ErrorOr(const VireoError& error) : held_(std::in_place_index<1>, error) {}
  ErrorOr(VireoError&& error)
      : held_(std::in_place_index<1>, std::move(error)) {}

  bool has_error() const { return held_.index() == 1; }

  // REQUIRES: !has_error().
  const T& value() const { return *std::get_if<0>(&held_); }
  // REQUIRES: has_error().
  const VireoError& error() const { return *std::get_if<1>(&held_); }

  // Moves the value out; the ErrorOr keeps a moved-from value.
  // REQUIRES: !has_error().
  T TakeValue() && { return std::move(*std::get_if<0>(&held_)); }

 private:
  std::variant<T, VireoError> held_;
};

}  // namespace handwritten_nimbus
