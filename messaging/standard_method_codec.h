// StandardMethodCodec: the MethodCodec of EncodableValue over the standard
// binary format, with the same value serializer (and so the same custom
// types) as the StandardMessageCodec it is made for.
//
// The messages, each value in the standard format, alignment counted from
// the message's first byte:
//
//   call              the method name (a string), then the arguments (any
//                     value; null when there are none)
//   success envelope  byte 0, then the result (any value)
//   error envelope    byte 1, then the code (a string), the message (a
//                     string, or null) and the details (any value)
//   not implemented   the empty message (MethodCodec)
//
// Decoding is strict, because a message may come from anywhere: a message
// that ends inside a value, holds an unknown type code or nesting deeper
// than the serializer reads, a name or code that is not a string, a
// message that is neither string nor null, an envelope byte other than 0
// or 1, or bytes after the last value make the whole message invalid. It
// then yields nothing (a null call, or false), silently: the serializer's
// lines for such faults are held back, so that whoever asked reports the
// bad message once. An extension's reader that raises a standard exception
// counts as such a fault too. Reading is bounded as the serializer bounds it,
// so no message can exhaust memory or stack.
//
// There is one codec per serializer, made on first request and never
// destroyed; GetInstance is safe to call from any thread, and a codec may
// be used from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "messaging/encodable_value.h"
#include "messaging/method_call.h"
#include "messaging/method_codec.h"
#include "messaging/method_result.h"
#include "messaging/standard_codec_serializer.h"

namespace vireo {

class StandardMethodCodec : public MethodCodec<EncodableValue> {
 public:
  // The codec for `serializer` (not owned; it must outlive every use of the
  // codec). Null means the plain StandardCodecSerializer::GetInstance().
  static const StandardMethodCodec& GetInstance(
      const StandardCodecSerializer* serializer = nullptr);

  const StandardCodecSerializer& serializer() const { return *serializer_; }

 protected:
  std::unique_ptr<MethodCall<EncodableValue>> DecodeMethodCallInternal(
      const std::uint8_t* message, std::size_t size) const override;
  std::unique_ptr<std::vector<std::uint8_t>> EncodeMethodCallInternal(
      const MethodCall<EncodableValue>& call) const override;
  std::unique_ptr<std::vector<std::uint8_t>> EncodeSuccessEnvelopeInternal(
      const EncodableValue* result) const override;
  std::unique_ptr<std::vector<std::uint8_t>> EncodeErrorEnvelopeInternal(
      const std::string& code, const std::string& message,
      const EncodableValue* details) const override;
  bool DecodeAndProcessResponseEnvelopeInternal(
      const std::uint8_t* response, std::size_t size,
      MethodResult<EncodableValue>* result) const override;

 private:
  // A decoded envelope: the result or the error's details in `value`.
  struct Envelope {
    bool success = false;
    std::string code;
    std::string message;
    EncodableValue value;
  };

  explicit StandardMethodCodec(const StandardCodecSerializer* serializer)
      : serializer_(serializer) {}
  static const StandardMethodCodec& FindOrCreate(
      const StandardCodecSerializer* serializer);
  // Fills `*envelope` (fresh) from the bytes; false when they are no
  // envelope.
  bool ReadEnvelope(const std::uint8_t* response, std::size_t size,
                    Envelope* envelope) const;

  const StandardCodecSerializer* const serializer_;  // not owned
};

}  // namespace vireo
