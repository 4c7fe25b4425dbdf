// The method codec on arbitrary input: the bytes decoded as a call and as
// an answer. Decoding must never crash, read outside the input or write a
// line (a bad message is refused whole, silently); an answer reaches the
// result exactly once when it decodes and not at all when it does not; and
// whatever decodes encodes to bytes that decode and encode to the same
// bytes again.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "messaging/method_result_functions.h"
#include "messaging/standard_method_codec.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const vireo::StandardMethodCodec& Codec() {
  return vireo::StandardMethodCodec::GetInstance();
}

// The answer in `bytes`, encoded again; `answers` counts what the result
// got. Nothing when the bytes are no answer.
std::unique_ptr<Bytes> Reencode(const std::uint8_t* bytes, std::size_t size,
                                int* answers) {
  std::unique_ptr<Bytes> encoded;
  vireo::MethodResultFunctions<> result(
      [&](const vireo::EncodableValue* value) {
        ++*answers;
        encoded = Codec().EncodeSuccessEnvelope(value);
      },
      [&](const std::string& code, const std::string& message,
          const vireo::EncodableValue* details) {
        ++*answers;
        encoded = Codec().EncodeErrorEnvelope(code, message, details);
      },
      [&] {
        ++*answers;
        encoded = std::make_unique<Bytes>();
      });
  if (!Codec().DecodeAndProcessResponseEnvelope(bytes, size, &result)) {
    if (*answers != 0) std::abort();
    return nullptr;
  }
  if (*answers != 1) std::abort();
  return encoded;
}

std::unique_ptr<Bytes> ReencodeCall(const std::uint8_t* bytes,
                                    std::size_t size) {
  const auto call = Codec().DecodeMethodCall(bytes, size);
  if (call == nullptr) return nullptr;
  if (call->arguments() == nullptr) std::abort();
  return Codec().EncodeMethodCall(*call);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static std::ostringstream* const diagnostics = new std::ostringstream();
  diagnostics->str("");
  std::cerr.rdbuf(diagnostics->rdbuf());

  if (const auto call = ReencodeCall(data, size)) {
    const auto again = ReencodeCall(call->data(), call->size());
    if (again == nullptr || *again != *call) std::abort();
  }
  int answers = 0;
  if (const auto answer = Reencode(data, size, &answers)) {
    int again_answers = 0;
    const auto again = Reencode(answer->data(), answer->size(), &again_answers);
    if (again == nullptr || *again != *answer) std::abort();
  }
  if (!diagnostics->str().empty()) {
    std::cerr.rdbuf(nullptr);
    std::fprintf(stderr, "decoding wrote: %s\n", diagnostics->str().c_str());
    std::abort();
  }
  return 0;
}
