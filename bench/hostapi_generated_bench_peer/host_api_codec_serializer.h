// The hand-written code that the generated Nimbus Core interface replaced,
// kept unchanged but for its namespace (handwritten_nimbus) as the peer of
// bench/hostapi_generated_bench.cc.
// HostApiCodecSerializer: the standard codec's value serializer extended by
// the plugin's two message classes, which travel as custom values with
// their own type codes:
//
//   129 (0x81)  CoreNimbusOptions       then its 14-position list
//   130 (0x82)  CoreInitializeResponse  then its 4-position list, whose
//               position 1 is again 129 and the options' list
//
// Everything else, custom values of other classes included, is written and
// read exactly as the plain serializer does it.
//
// A 129 or 130 payload that is not a list of the class's shape makes
// reading throw: vireo::BadValueAccess ("bad variant access") for a
// payload or element of the wrong kind or a short list,
// vireo::BadCustomCast ("Bad any_cast") for a response whose position 1
// holds another class. The typed channels answer such a message as
// undecodable.
//
// The serializer has no state; the one instance may be used from any
// thread.
#pragma once

#include <cstdint>

#include "messaging/byte_streams.h"
#include "messaging/encodable_value.h"
#include "messaging/standard_codec_serializer.h"
#include "messaging/standard_message_codec.h"

namespace handwritten_nimbus {

class HostApiCodecSerializer : public vireo::StandardCodecSerializer {
 public:
  static constexpr std::uint8_t kCoreNimbusOptionsType = 129;
  static constexpr std::uint8_t kCoreInitializeResponseType = 130;

  HostApiCodecSerializer() = default;

  // The process-wide instance, made on first use (safe under concurrent
  // first use) and destroyed at process exit.
  static const HostApiCodecSerializer& GetInstance();

  void WriteValue(const vireo::EncodableValue& value,
                  vireo::ByteStreamWriter* stream) const override;

  vireo::EncodableValue ReadValueOfType(
      std::uint8_t type, vireo::ByteStreamReader* stream) const override;

 private:
  // Reads the list that follows a 129 or 130 type byte.
  vireo::EncodableList ReadMessageList(vireo::ByteStreamReader* stream) const;
};

// The codec of every plugin channel: the standard message codec over
// HostApiCodecSerializer. Process-wide, never destroyed.
const vireo::StandardMessageCodec& PluginCodec();

}  // namespace handwritten_nimbus
