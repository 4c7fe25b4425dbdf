/*
 * Builds and checks method calls and their reply envelopes as a row of codec values in one buffer.
 * Encoding starts with Encode and extends the buffer with EncodeAppend, so each value keeps the
 * alignment it would have within the whole message. Decoding goes through the Values reader, which
 * calls DecodeNext repeatedly and keeps only the first error. An envelope begins with one raw
 * status byte outside the value format, so its values are read starting from offset 1.
 */
#include "platform/engine/script_methods.h"

#include <utility>

#include "platform/engine/script_codec.h"

namespace engine_standin::script {

namespace {

constexpr std::uint8_t kSuccessByte = 0;
constexpr std::uint8_t kErrorByte = 1;

// Reads the values of one message in a row; the first error wins.
class Values {
 public:
  // A null pointer is treated as zero bytes, so any read fails cleanly as a short message.
  Values(const std::uint8_t* data, std::size_t size, std::size_t offset,
         const ClassTable* classes)
      : data_(data),
        size_(data == nullptr ? 0 : size),
        offset_(offset),
        classes_(classes) {}

  // The next value, which must be of one of the kinds `what` names when
  // `allowed` is given.
  bool Next(Value* value, const char* what = nullptr,
            bool (*allowed)(const Value&) = nullptr) {
    // After a failure, each later Next returns false without reading. Chained && calls therefore
    // stop at the first error, and End reports that error.
    if (!error_.empty()) return false;
    const std::size_t start = offset_;
    DecodeResult decoded = DecodeNext(data_, size_, &offset_, classes_);
    if (!decoded.ok) {
      error_ = decoded.error;
      return false;
    }
    if (allowed != nullptr && !allowed(decoded.value)) {
      // A kind mismatch reports the offset where the value began, not where it ended.
      error_ = std::string(what) + " at byte " + std::to_string(start);
      return false;
    }
    *value = std::move(decoded.value);
    return true;
  }

  // Whether everything went well and nothing follows the last value.
  bool End() {
    // Only a run with no error so far can fail here for trailing bytes.
    if (error_.empty() && offset_ != size_) {
      error_ = std::to_string(size_ - offset_) + " bytes after the last value";
    }
    return error_.empty();
  }

  const std::string& error() const { return error_; }

 private:
  const std::uint8_t* const data_;
  const std::size_t size_;
  std::size_t offset_;
  const ClassTable* const classes_;
  std::string error_;
};

bool IsString(const Value& value) { return value.kind == Kind::kString; }
bool IsStringOrNull(const Value& value) {
  return value.kind == Kind::kString || value.kind == Kind::kNull;
}

}  // namespace

std::vector<std::uint8_t> EncodeMethodCall(const std::string& method,
                                           const Value& arguments) {
  std::vector<std::uint8_t> message = Encode(Value::String(method));
  EncodeAppend(arguments, &message);
  return message;
}

MethodCallDecodeResult DecodeMethodCall(const std::uint8_t* data,
                                        std::size_t size,
                                        const ClassTable* classes) {
  MethodCallDecodeResult result;
  Values values(data, size, 0, classes);
  Value name;
  if (values.Next(&name, "the method name is not a string", &IsString) &&
      values.Next(&result.arguments) && values.End()) {
    result.ok = true;
    result.method = std::move(name.text);
  } else {
    // The arguments are cleared on failure, and the method name stays empty.
    result.arguments = Value();
    result.error = values.error();
  }
  return result;
}

std::vector<std::uint8_t> EncodeEnvelope(const Envelope& envelope) {
  std::vector<std::uint8_t> message;
  switch (envelope.kind) {
    // An empty envelope encodes as zero bytes, which the decoder reads back as kEmpty.
    case Envelope::Kind::kEmpty:
      break;
    case Envelope::Kind::kSuccess:
      message.push_back(kSuccessByte);
      EncodeAppend(envelope.value, &message);
      break;
    case Envelope::Kind::kError:
      message.push_back(kErrorByte);
      // The code is written as a string, then the message as given, then the details.
      EncodeAppend(Value::String(envelope.code), &message);
      EncodeAppend(envelope.message, &message);
      EncodeAppend(envelope.value, &message);
      break;
  }
  return message;
}

EnvelopeDecodeResult DecodeEnvelope(const std::uint8_t* data,
                                    std::size_t size,
                                    const ClassTable* classes) {
  EnvelopeDecodeResult result;
  // Both a null pointer and zero bytes decode successfully as kEmpty.
  if (data == nullptr || size == 0) {
    result.ok = true;
    result.envelope.kind = Envelope::Kind::kEmpty;
    return result;
  }
  Envelope& envelope = result.envelope;
  Values values(data, size, 1, classes);
  if (data[0] == kSuccessByte) {
    envelope.kind = Envelope::Kind::kSuccess;
    // A failure is kept inside values and comes out at End below.
    values.Next(&envelope.value);
  } else if (data[0] == kErrorByte) {
    envelope.kind = Envelope::Kind::kError;
    Value code;
    if (values.Next(&code, "the error code is not a string", &IsString) &&
        values.Next(&envelope.message,
                    "the error message is neither a string nor null",
                    &IsStringOrNull) &&
        values.Next(&envelope.value)) {
      // The code is moved only when all three values have been read.
      envelope.code = std::move(code.text);
    }
  } else {
    result.envelope = Envelope();
    result.error = "envelope byte " + std::to_string(data[0]) +
                   " is neither 0 (success) nor 1 (error) at byte 0";
    return result;
  }
  // Catches both a decode error from above and bytes after the last value.
  if (values.End()) {
    result.ok = true;
  } else {
    result.envelope = Envelope();
    result.error = values.error();
  }
  return result;
}

}  // namespace engine_standin::script
