/*
 * Builds the envelopes the host APIs reply with (a one-element list on success, a three-element
 * [code, message, details] list on error) and the channel names they listen on.
 */
#include "nimbus_core_plugin/host_api_support.h"

namespace nimbus_core_windows {

using vireo::EncodableList;
using vireo::EncodableValue;

EncodableValue ErrorEnvelope(std::string_view error_text) {
  // The text stands in the code position; "Error" is the message.
  return EncodableList{EncodableValue(std::string(error_text)),
                       EncodableValue("Error"), EncodableValue()};
}

EncodableValue ErrorEnvelope(const VireoError& error) {
  return EncodableList{EncodableValue(error.code()),
                       EncodableValue(error.message()), error.details()};
}

EncodableValue VoidSuccessEnvelope() { return EncodableList{EncodableValue()}; }

EncodableValue SuccessEnvelope(EncodableValue value) {
  EncodableList envelope;
  envelope.push_back(std::move(value));
  return envelope;
}

// An empty suffix adds nothing, so class "NimbusAppHostApi" with word "delete" gives
// kChannelPrefix + "NimbusAppHostApi.delete", and suffix "x" appends ".x".
std::string ChannelName(std::string_view class_name, std::string_view word,
                        std::string_view suffix) {
  std::string name(kChannelPrefix);
  name += class_name;
  name += '.';
  name += word;
  if (!suffix.empty()) {
    name += '.';
    name += suffix;
  }
  return name;
}

}  // namespace nimbus_core_windows
