#include "messaging/standard_message_codec.h"

#include <map>
#include <mutex>
#include <new>

#include "messaging/byte_streams.h"

namespace vireo {

namespace {
constexpr std::size_t kInitialMessageCapacity = 256;
}  // namespace

const StandardMessageCodec& StandardMessageCodec::GetInstance(
    const StandardCodecSerializer* serializer) {
  if (serializer == nullptr ||
      serializer == &StandardCodecSerializer::GetInstance()) {
    // The plain codec is asked for on hot paths; it needs no table look-up.
    static const StandardMessageCodec* const plain = &FindOrCreate(
        &StandardCodecSerializer::GetInstance());
    return *plain;
  }
  return FindOrCreate(serializer);
}

const StandardMessageCodec& StandardMessageCodec::FindOrCreate(
    const StandardCodecSerializer* serializer) {
  // Channels are set up from several threads in tests and plugins, so the
  // table is searched and extended under a lock. Codecs are never destroyed:
  // pending replies keep plain pointers to them.
  static std::mutex* const table_mutex = new std::mutex();
  static auto* const table =
      new std::map<const StandardCodecSerializer*,
                   std::unique_ptr<StandardMessageCodec>>();
  std::lock_guard<std::mutex> guard(*table_mutex);
  auto found = table->find(serializer);
  if (found == table->end()) {
    found = table
                ->emplace(serializer, std::unique_ptr<StandardMessageCodec>(
                                          new StandardMessageCodec(serializer)))
                .first;
  }
  return *found->second;
}

std::unique_ptr<EncodableValue> StandardMessageCodec::DecodeMessage(
    const std::uint8_t* message, std::size_t size) const {
  try {
    if (message == nullptr) return std::make_unique<EncodableValue>();
    ByteBufferStreamReader reader(message, size);
    return std::make_unique<EncodableValue>(serializer_->ReadValue(&reader));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::unique_ptr<std::vector<std::uint8_t>> StandardMessageCodec::EncodeMessage(
    const EncodableValue& message) const {
  auto encoded = std::make_unique<std::vector<std::uint8_t>>();
  // Most messages are small: one allocation instead of a series of growths.
  encoded->reserve(kInitialMessageCapacity);
  ByteBufferStreamWriter writer(encoded.get());
  serializer_->WriteValue(message, &writer);
  return encoded;
}

}  // namespace vireo
