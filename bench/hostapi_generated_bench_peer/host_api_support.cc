// The hand-written code that the generated Nimbus Core interface replaced,
// kept unchanged but for its namespace (handwritten_nimbus) as the peer of
// bench/hostapi_generated_bench.cc.
#include "bench/hostapi_generated_bench_peer/host_api_support.h"

namespace handwritten_nimbus {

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

}  // namespace handwritten_nimbus
