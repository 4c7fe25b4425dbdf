#include "messaging/standard_method_codec.h"

#include <exception>
#include <map>
#include <mutex>
#include <utility>
#include <variant>

#include "messaging/byte_streams.h"
#include "messaging/standard_codec_internal.h"

namespace vireo {

namespace {

constexpr std::uint8_t kSuccessEnvelope = 0;
constexpr std::uint8_t kErrorEnvelope = 1;
constexpr std::size_t kInitialEnvelopeCapacity = 256;
// The envelope byte and the type bytes and sizes of up to two texts.
constexpr std::size_t kHeadersCapacity = 16;

// Reads the values of one message in a row, as a strict reader: any fault
// the serializer reports along the way spoils the whole message, and the
// message must end with the last value.
class StrictReader {
 public:
  StrictReader(const StandardCodecSerializer& serializer,
               const std::uint8_t* bytes, std::size_t size)
      : serializer_(serializer), reader_(bytes, size), message_(&reader_) {}

  std::uint8_t ReadByte() { return reader_.ReadByte(); }

  // The next value; false once the message is spoiled.
  bool Read(EncodableValue* value) {
    codec_internal::ReadMessage(serializer_, &reader_, value);
    return !faults_.faulted();
  }

  bool AtEnd() const {
    return !faults_.faulted() && reader_.offset() == reader_.size();
  }

 private:
  const StandardCodecSerializer& serializer_;
  ByteBufferStreamReader reader_;
  // One budget for the whole message, not one per value.
  codec_internal::MessageReadScope message_;
  codec_internal::ReadFaultCollector faults_;
};

// A message for `texts` bytes of names, codes and messages, written here
// byte by byte, and the values after them. Most messages are small: one
// allocation covers them, as for the message codec (whose plain serializer
// makes that much room ahead when it starts a value).
std::unique_ptr<std::vector<std::uint8_t>> NewMessage(std::size_t texts) {
  auto message = std::make_unique<std::vector<std::uint8_t>>();
  message->reserve(kInitialEnvelopeCapacity + kHeadersCapacity + texts);
  return message;
}

void WriteString(const std::string& text, ByteBufferStreamWriter* writer) {
  writer->WriteByte(codec_internal::kStringCode);
  codec_internal::WriteSize(text.size(), writer);
  writer->WriteBytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                     text.size());
}

void WriteValueOrNull(const StandardCodecSerializer& serializer,
                      const EncodableValue* value,
                      ByteBufferStreamWriter* writer) {
  if (value == nullptr) {
    writer->WriteByte(codec_internal::kNullCode);
  } else {
    serializer.WriteValue(*value, writer);
  }
}

}  // namespace

const StandardMethodCodec& StandardMethodCodec::GetInstance(
    const StandardCodecSerializer* serializer) {
  if (serializer == nullptr ||
      serializer == &StandardCodecSerializer::GetInstance()) {
    static const StandardMethodCodec* const plain =
        &FindOrCreate(&StandardCodecSerializer::GetInstance());
    return *plain;
  }
  return FindOrCreate(serializer);
}

const StandardMethodCodec& StandardMethodCodec::FindOrCreate(
    const StandardCodecSerializer* serializer) {
  // Never destroyed: pending replies keep plain pointers to codecs.
  static std::mutex* const table_mutex = new std::mutex();
  static auto* const table =
      new std::map<const StandardCodecSerializer*,
                   std::unique_ptr<StandardMethodCodec>>();
  std::lock_guard<std::mutex> guard(*table_mutex);
  auto found = table->find(serializer);
  if (found == table->end()) {
    found = table
                ->emplace(serializer, std::unique_ptr<StandardMethodCodec>(
                                          new StandardMethodCodec(serializer)))
                .first;
  }
  return *found->second;
}

std::unique_ptr<MethodCall<EncodableValue>>
StandardMethodCodec::DecodeMethodCallInternal(const std::uint8_t* message,
                                              std::size_t size) const {
  if (message == nullptr) return nullptr;
  try {
    StrictReader reader(*serializer_, message, size);
    EncodableValue name;
    if (!reader.Read(&name)) return nullptr;
    std::string* name_text = std::get_if<std::string>(&name.variant());
    if (name_text == nullptr) return nullptr;
    auto arguments = std::make_unique<EncodableValue>();
    if (!reader.Read(arguments.get()) || !reader.AtEnd()) return nullptr;
    return std::make_unique<MethodCall<EncodableValue>>(std::move(*name_text),
                                                        std::move(arguments));
  } catch (const std::exception&) {
    // An extension's reader that fails by raising, or no memory.
    return nullptr;
  }
}

std::unique_ptr<std::vector<std::uint8_t>>
StandardMethodCodec::EncodeMethodCallInternal(
    const MethodCall<EncodableValue>& call) const {
  auto message = NewMessage(call.method_name().size());
  ByteBufferStreamWriter writer(message.get());
  WriteString(call.method_name(), &writer);
  WriteValueOrNull(*serializer_, call.arguments(), &writer);
  return message;
}

std::unique_ptr<std::vector<std::uint8_t>>
StandardMethodCodec::EncodeSuccessEnvelopeInternal(
    const EncodableValue* result) const {
  auto message = NewMessage(0);
  ByteBufferStreamWriter writer(message.get());
  writer.WriteByte(kSuccessEnvelope);
  WriteValueOrNull(*serializer_, result, &writer);
  return message;
}

std::unique_ptr<std::vector<std::uint8_t>>
StandardMethodCodec::EncodeErrorEnvelopeInternal(
    const std::string& code, const std::string& message,
    const EncodableValue* details) const {
  auto envelope = NewMessage(code.size() + message.size());
  ByteBufferStreamWriter writer(envelope.get());
  writer.WriteByte(kErrorEnvelope);
  WriteString(code, &writer);
  if (message.empty()) {
    writer.WriteByte(codec_internal::kNullCode);
  } else {
    WriteString(message, &writer);
  }
  WriteValueOrNull(*serializer_, details, &writer);
  return envelope;
}

bool StandardMethodCodec::DecodeAndProcessResponseEnvelopeInternal(
    const std::uint8_t* response, std::size_t size,
    MethodResult<EncodableValue>* result) const {
  Envelope envelope;
  if (!ReadEnvelope(response, size, &envelope)) return false;
  // Outside the reading: what the result does is not the message's fault.
  if (envelope.success) {
    result->Success(envelope.value);
  } else {
    result->Error(envelope.code, envelope.message, envelope.value);
  }
  return true;
}

bool StandardMethodCodec::ReadEnvelope(const std::uint8_t* response,
                                       std::size_t size,
                                       Envelope* envelope) const {
  try {
    StrictReader reader(*serializer_, response, size);
    const std::uint8_t kind = reader.ReadByte();
    if (kind == kSuccessEnvelope) {
      envelope->success = true;
      return reader.Read(&envelope->value) && reader.AtEnd();
    }
    if (kind != kErrorEnvelope) return false;
    EncodableValue code;
    EncodableValue message;
    if (!reader.Read(&code) || !reader.Read(&message) ||
        !reader.Read(&envelope->value) || !reader.AtEnd()) {
      return false;
    }
    std::string* code_text = std::get_if<std::string>(&code.variant());
    std::string* message_text = std::get_if<std::string>(&message.variant());
    if (code_text == nullptr ||
        (message_text == nullptr && !message.IsNull())) {
      return false;
    }
    envelope->code = std::move(*code_text);
    if (message_text != nullptr) envelope->message = std::move(*message_text);
    return true;
  } catch (const std::exception&) {
    // An extension's reader that fails by raising, or no memory.
    return false;
  }
}

}  // namespace vireo
