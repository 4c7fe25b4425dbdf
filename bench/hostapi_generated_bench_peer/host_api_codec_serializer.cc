// The hand-written code that the generated Nimbus Core interface replaced,
// kept unchanged but for its namespace (handwritten_nimbus) as the peer of
// bench/hostapi_generated_bench.cc.
#include "bench/hostapi_generated_bench_peer/host_api_codec_serializer.h"

#include <utility>

#include "bench/hostapi_generated_bench_peer/messages.h"

namespace handwritten_nimbus {

namespace {

using vireo::EncodableList;
using vireo::EncodableValue;

// The standard codec's type code for a list of values.
constexpr std::uint8_t kListType = 12;

}  // namespace

const HostApiCodecSerializer& HostApiCodecSerializer::GetInstance() {
  static const HostApiCodecSerializer instance;
  return instance;
}

void HostApiCodecSerializer::WriteValue(const EncodableValue& value,
                                        vireo::ByteStreamWriter* stream) const {
  if (const auto* custom = value.GetIf<vireo::CustomEncodableValue>()) {
    // The list forms go back through the virtual WriteValue, so the options
    // nested in a response are written by this serializer too.
    if (custom->Holds<CoreNimbusOptions>()) {
      stream->WriteByte(kCoreNimbusOptionsType);
      WriteValue(
          EncodableValue(custom->Get<CoreNimbusOptions>().ToEncodableList()),
          stream);
      return;
    }
    if (custom->Holds<CoreInitializeResponse>()) {
      stream->WriteByte(kCoreInitializeResponseType);
      WriteValue(EncodableValue(
                     custom->Get<CoreInitializeResponse>().ToEncodableList()),
                 stream);
      return;
    }
  }
  vireo::StandardCodecSerializer::WriteValue(value, stream);
}

EncodableValue HostApiCodecSerializer::ReadValueOfType(
    std::uint8_t type, vireo::ByteStreamReader* stream) const {
  switch (type) {
    case kCoreNimbusOptionsType:
      return EncodableValue(vireo::CustomEncodableValue(
          CoreNimbusOptions::FromEncodableList(ReadMessageList(stream))));
    case kCoreInitializeResponseType:
      return EncodableValue(vireo::CustomEncodableValue(
          CoreInitializeResponse::FromEncodableList(ReadMessageList(stream))));
    default:
      return vireo::StandardCodecSerializer::ReadValueOfType(type, stream);
  }
}

EncodableList HostApiCodecSerializer::ReadMessageList(
    vireo::ByteStreamReader* stream) const {
  // The payload must be a list. Any other payload is refused at its type
  // byte, before it is read: reading it could only end in the same error,
  // and a chain of 129 bytes would otherwise nest one call per byte, with
  // no list in between for the codec's depth limit to count.
  const std::uint8_t payload_type = stream->ReadByte();
  if (payload_type != kListType) throw vireo::BadValueAccess();
  EncodableValue payload = ReadValueOfType(payload_type, stream);
  return std::move(payload.Get<EncodableList>());
}

const vireo::StandardMessageCodec& PluginCodec() {
  return vireo::StandardMessageCodec::GetInstance(
      &HostApiCodecSerializer::GetInstance());
}

}  // namespace handwritten_nimbus
