// StandardMessageCodec: the MessageCodec of EncodableValue in the standard
// binary format, with a value serializer that extensions may replace. A
// message is exactly one value; bytes after it are ignored.
//
// There is one codec per serializer, made on first request and never
// destroyed; GetInstance is safe to call from any thread, and a codec may be
// used from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "messaging/encodable_value.h"
#include "messaging/message_codec.h"
#include "messaging/standard_codec_serializer.h"

namespace vireo {

class StandardMessageCodec : public MessageCodec<EncodableValue> {
 public:
  // The codec for `serializer` (not owned; it must outlive every use of the
  // codec). Null means the plain StandardCodecSerializer::GetInstance().
  static const StandardMessageCodec& GetInstance(
      const StandardCodecSerializer* serializer = nullptr);

  // A null `message` decodes as null, silently. Otherwise the first value of
  // the message; short or malformed data reads as described for
  // StandardCodecSerializer. Returns null only when the value cannot be
  // allocated.
  std::unique_ptr<EncodableValue> DecodeMessage(
      const std::uint8_t* message, std::size_t size) const override;

  std::unique_ptr<std::vector<std::uint8_t>> EncodeMessage(
      const EncodableValue& message) const override;

  const StandardCodecSerializer& serializer() const { return *serializer_; }

 private:
  explicit StandardMessageCodec(const StandardCodecSerializer* serializer)
      : serializer_(serializer) {}
  // The table look-up behind GetInstance.
  static const StandardMessageCodec& FindOrCreate(
      const StandardCodecSerializer* serializer);

  const StandardCodecSerializer* const serializer_;  // not owned
};

}  // namespace vireo
