// Decodes arbitrary bytes as a standard-codec message, then encodes the
// result and decodes that again. Decoding must never crash, overflow the
// stack or allocate more than the input could hold; the encoded form of any
// decoded value must decode without a report and encode to the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "messaging/standard_message_codec.h"

namespace {

// Short or malformed input writes a line per failed read; keep them out of
// the fuzzer's log but count them for the re-decode check.
std::ostringstream* diagnostics = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  diagnostics = new std::ostringstream();
  std::cerr.rdbuf(diagnostics->rdbuf());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const auto& codec = vireo::StandardMessageCodec::GetInstance();
  static const std::uint8_t kNothing = 0;
  auto value = codec.DecodeMessage(size == 0 ? &kNothing : data, size);
  if (value == nullptr) std::abort();
  const auto encoded = codec.EncodeMessage(*value);
  diagnostics->str("");
  // What the codec writes, it reads back silently and to the same bytes.
  auto again = codec.DecodeMessage(encoded->data(), encoded->size());
  if (!diagnostics->str().empty()) {
    std::fprintf(stderr, "re-decoding reported: %s\n", diagnostics->str().c_str());
    std::abort();
  }
  if (*codec.EncodeMessage(*again) != *encoded) std::abort();
  return 0;
}
