// Helpers shared by the plugin's tests: readable values in failure output,
// hand-written byte messages, the plugin codec both ways, and options
// built from their four required strings.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "messaging/encodable_value.h"
#include "nimbus_core_plugin/host_api_codec_serializer.h"
#include "nimbus_core_plugin/messages.h"
#include "nimbus_core_plugin/transcript_format.h"

namespace vireo {

inline void PrintTo(const EncodableValue& value, std::ostream* out) {
  *out << nimbus_core_windows::FormatTranscriptValue(value);
}

}  // namespace vireo

namespace plugin_test {

using Bytes = std::vector<std::uint8_t>;

// Bytes written as a mix of numbers and text, e.g. Join({0x07, 0x01}, "k").
inline Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts)
    out.insert(out.end(), part.begin(), part.end());
  return out;
}
inline Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

inline Bytes Encode(const vireo::EncodableValue& value) {
  return *nimbus_core_windows::PluginCodec().EncodeMessage(value);
}
inline vireo::EncodableValue Decode(const Bytes& bytes) {
  return *nimbus_core_windows::PluginCodec().DecodeMessage(bytes.data(),
                                                           bytes.size());
}

inline vireo::EncodableValue Custom(
    const nimbus_core_windows::CoreNimbusOptions& options) {
  return vireo::EncodableValue(vireo::CustomEncodableValue(options));
}

// The options "k", "a", "s", "p" with every nullable field absent.
inline nimbus_core_windows::CoreNimbusOptions Kasp() {
  return nimbus_core_windows::CoreNimbusOptions("k", "a", "s", "p");
}

}  // namespace plugin_test
