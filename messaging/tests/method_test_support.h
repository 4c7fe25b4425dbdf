// Helpers shared by the method and event channel tests: an answer written
// as one line of text, whatever it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "messaging/encodable_value.h"
#include "messaging/method_codec.h"
#include "messaging/method_result_functions.h"

namespace messaging_test {

// "success <value>", "error <code> / <message> / <details>", "not
// implemented", or "(undecodable)" (the result untouched); a value that
// came as none is written "(none)".
inline std::string AnswerText(const vireo::MethodCodec<>& codec,
                              const std::vector<std::uint8_t>& bytes) {
  const auto text_of = [](const vireo::EncodableValue* value) {
    return value == nullptr ? std::string("(none)")
                            : vireo::ToDebugString(*value);
  };
  std::string text = "(unanswered)";
  vireo::MethodResultFunctions<> result(
      [&](const vireo::EncodableValue* value) {
        text = "success " + text_of(value);
      },
      [&](const std::string& code, const std::string& message,
          const vireo::EncodableValue* details) {
        text = "error " + code + " / " + message + " / " + text_of(details);
      },
      [&] { text = "not implemented"; });
  if (!codec.DecodeAndProcessResponseEnvelope(bytes.data(), bytes.size(),
                                              &result)) {
    return text == "(unanswered)" ? "(undecodable)"
                                  : "(undecodable, yet answered " + text + ")";
  }
  return text;
}

}  // namespace messaging_test
