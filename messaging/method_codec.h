// MethodCodec: turns method calls and their answers into messages and back.
// Method channels and event channels use one for everything they send and
// receive. Codecs are stateless after construction and are shared between
// threads.
//
// An answer travels as an envelope: a success (with its result), or an
// error (code, message, details). The empty message is the third answer,
// "not implemented": it is what a channel without a handler answers, so
// every codec reads it that way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "messaging/encodable_value.h"
#include "messaging/method_call.h"
#include "messaging/method_result.h"

namespace vireo {

template <typename T = EncodableValue>
class MethodCodec {
 public:
  MethodCodec() = default;
  virtual ~MethodCodec() = default;

  MethodCodec(const MethodCodec&) = delete;
  MethodCodec& operator=(const MethodCodec&) = delete;

  // Decodes `size` bytes at `message` as a call. Returns the call, owned by
  // the caller, or null when the message is not a call.
  std::unique_ptr<MethodCall<T>> DecodeMethodCall(const std::uint8_t* message,
                                                  std::size_t size) const {
    return DecodeMethodCallInternal(message, size);
  }

  // Encodes `call` into a new byte array owned by the caller.
  std::unique_ptr<std::vector<std::uint8_t>> EncodeMethodCall(
      const MethodCall<T>& call) const {
    return EncodeMethodCallInternal(call);
  }

  // A success envelope around `result` (none: null).
  std::unique_ptr<std::vector<std::uint8_t>> EncodeSuccessEnvelope(
      const T* result = nullptr) const {
    return EncodeSuccessEnvelopeInternal(result);
  }

  // An error envelope. An empty `message` and a missing `details` travel as
  // null.
  std::unique_ptr<std::vector<std::uint8_t>> EncodeErrorEnvelope(
      const std::string& code, const std::string& message = "",
      const T* details = nullptr) const {
    return EncodeErrorEnvelopeInternal(code, message, details);
  }

  // Decodes the answer to a call and gives it to `result`: empty (also a
  // null `response`) as NotImplemented, else the envelope's Success or
  // Error. A decoded answer always carries its values: a result or details
  // sent as null (or as none) arrive as a null value. Returns false,
  // without touching `result`, when the bytes are no envelope.
  // REQUIRES: `result` is not null.
  bool DecodeAndProcessResponseEnvelope(const std::uint8_t* response,
                                        std::size_t size,
                                        MethodResult<T>* result) const {
    if (response == nullptr || size == 0) {
      result->NotImplemented();
      return true;
    }
    return DecodeAndProcessResponseEnvelopeInternal(response, size, result);
  }

 protected:
  virtual std::unique_ptr<MethodCall<T>> DecodeMethodCallInternal(
      const std::uint8_t* message, std::size_t size) const = 0;
  virtual std::unique_ptr<std::vector<std::uint8_t>> EncodeMethodCallInternal(
      const MethodCall<T>& call) const = 0;
  virtual std::unique_ptr<std::vector<std::uint8_t>>
  EncodeSuccessEnvelopeInternal(const T* result) const = 0;
  virtual std::unique_ptr<std::vector<std::uint8_t>>
  EncodeErrorEnvelopeInternal(const std::string& code,
                              const std::string& message,
                              const T* details) const = 0;
  // `size` is not 0 here.
  virtual bool DecodeAndProcessResponseEnvelopeInternal(
      const std::uint8_t* response, std::size_t size,
      MethodResult<T>* result) const = 0;
};

}  // namespace vireo
