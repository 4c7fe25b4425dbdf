#include "app_shell/session_transcript.h"

#include <exception>
#include <memory>
#include <string>

#include "embedding/channel_transcript.h"
#include "messaging/encodable_value.h"
#include "nimbus_core_plugin/host_api_codec_serializer.h"
#include "nimbus_core_plugin/transcript_format.h"

namespace {

std::string RenderPluginMessage(const std::uint8_t* bytes, std::size_t size) {
  try {
    // The plugin codec reads every standard value too, so it serves all
    // channels of the built-in plugin.
    std::unique_ptr<vireo::EncodableValue> value =
        nimbus_core_windows::PluginCodec().DecodeMessage(bytes, size);
    if (value) return nimbus_core_windows::FormatTranscriptValue(*value);
  } catch (const std::exception& error) {
    return std::string("(undecodable: ") + error.what() + ")";
  }
  return "(undecodable)";
}

}  // namespace

void EnableSessionTranscriptIfRequested() {
  if (vireo::TranscriptRequested()) {
    vireo::SetTranscriptRenderer(&RenderPluginMessage);
  }
}
