// The serializer's public operations; the machinery behind them is in
// standard_codec_read.cc and standard_codec_write.cc.
#include "messaging/standard_codec_serializer.h"

#include <iostream>
#include <string>
#include <typeinfo>

#include "messaging/standard_codec_internal.h"

namespace vireo {

namespace codec_internal {

// The line end is appended before the one insertion, so each line reaches the stream in a single
// write.
void ReportLine(const std::string& line) { std::cerr << line + "\n"; }

namespace {
// The innermost live collector on this thread; when it is null, read faults are written instead of
// collected.
constinit thread_local ReadFaultCollector* collector = nullptr;
}  // namespace

// Each collector remembers the one it shadows, and its destructor restores that one, so collectors
// must end in reverse order of creation.
ReadFaultCollector::ReadFaultCollector() : outer_(collector) {
  collector = this;
}

ReadFaultCollector::~ReadFaultCollector() { collector = outer_; }

bool ReadFaultCollector::Collect() {
  if (collector == nullptr) return false;
  collector->faulted_ = true;
  return true;
}

// When a collector is there, the line itself is dropped and only that collector's fault flag is
// set.
void ReportReadFault(const std::string& line) {
  if (!ReadFaultCollector::Collect()) ReportLine(line);
}

// typeid on a reference yields the dynamic type, so any subclass counts as not plain, even one
// that overrides nothing.
bool IsPlain(const StandardCodecSerializer& serializer) {
  return typeid(serializer) == typeid(StandardCodecSerializer);
}

}  // namespace codec_internal

// The object is created once and never deleted, so references to it stay valid for the rest of the
// process.
const StandardCodecSerializer& StandardCodecSerializer::GetInstance() {
  static const StandardCodecSerializer* const instance =
      new StandardCodecSerializer();
  return *instance;
}

EncodableValue StandardCodecSerializer::ReadValue(
    ByteStreamReader* stream) const {
  // One message for the type byte and the value, whatever an override of
  // ReadValueOfType reads.
  codec_internal::MessageReadScope message(stream);
  const std::uint8_t type = stream->ReadByte();
  return ReadValueOfType(type, stream);
}

std::uint32_t StandardCodecSerializer::ReadSize(
    ByteStreamReader* stream) const {
  return codec_internal::ReadSize(stream);
}

void StandardCodecSerializer::WriteSize(std::size_t size,
                                        ByteStreamWriter* stream) const {
  codec_internal::WriteSize(size, stream);
}

// The machinery opens its own message scope only when this reader's message is not open already.
EncodableValue StandardCodecSerializer::ReadValueOfType(
    std::uint8_t type, ByteStreamReader* stream) const {
  return codec_internal::ReadValueOfType(*this, type, stream);
}

void StandardCodecSerializer::WriteValue(const EncodableValue& value,
                                         ByteStreamWriter* stream) const {
  codec_internal::WriteValue(*this, value, stream);
}

}  // namespace vireo
