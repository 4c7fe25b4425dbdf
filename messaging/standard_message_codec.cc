#include "messaging/standard_message_codec.h"

#include <map>
#include <mutex>
#include <new>

#include "messaging/byte_streams.h"
#include "messaging/standard_codec_internal.h"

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
    auto value = std::make_unique<EncodableValue>();
    codec_internal::ReadMessage(*serializer_, &reader, value.get());
    return value;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::unique_ptr<std::vector<std::uint8_t>> StandardMessageCodec::EncodeMessage(
    const EncodableValue& message) const {
  auto encoded = std::make_unique<std::vector<std::uint8_t>>();
  // The plain serializer makes room ahead itself. An extension writes byte
  // by byte; most messages are small, so one allocation instead of a series
  // of growths.
  if (!codec_internal::IsPlain(*serializer_)) {
    encoded->reserve(kInitialMessageCapacity);
  }
  ByteBufferStreamWriter writer(encoded.get());
  serializer_->WriteValue(message, &writer);
  return encoded;
}

}  // namespace vireo
