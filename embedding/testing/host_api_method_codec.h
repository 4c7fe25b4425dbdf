// HostApiMethodCodec: the method codec a TestMessenger speaks on the
// channels of a typed interface (a schema generated with vireo_add_hostapi).
// Those channels carry no method calls: a call is its argument list alone,
// and its answer an envelope, [value] for a success and [code, message,
// details] for an error, all in the interface's own message codec, which
// knows the schema's classes. As a method codec, then:
//   - a call is sent as its arguments (a list); its method name is not sent;
//   - an answer decodes to a success with the envelope's value, or to an
//     error; anything else (a value that is no envelope, bytes the codec
//     cannot read) is no envelope;
//   - a call the plugin makes (a script API's) decodes to a call with an
//     empty method name and the argument list as its arguments;
//   - a success or an error given to AnswerMethodCall is sent as an
//     envelope, and "not implemented" as the empty message, which a script
//     API reads as no answer ("channel-error").
//
//   // The generated codec function: the one named by `codec` in the
//   // schema, HostApiCodec() by default.
//   vireo::HostApiMethodCodec host_api(&hello::HostApiCodec());
//   messenger.SetChannelCodec("dev.vireo.hostapi.hello.", &host_api);
//
// Stateless after construction; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "messaging/encodable_value.h"
#include "messaging/message_codec.h"
#include "messaging/method_codec.h"

namespace vireo {

class HostApiMethodCodec : public MethodCodec<EncodableValue> {
 public:
  // `codec` is not owned and must outlive this one.
  explicit HostApiMethodCodec(const MessageCodec<EncodableValue>* codec)
      : codec_(codec) {}

 protected:
  std::unique_ptr<MethodCall<EncodableValue>> DecodeMethodCallInternal(
      const std::uint8_t* message, std::size_t size) const override;
  std::unique_ptr<std::vector<std::uint8_t>> EncodeMethodCallInternal(
      const MethodCall<EncodableValue>& call) const override;
  std::unique_ptr<std::vector<std::uint8_t>> EncodeSuccessEnvelopeInternal(
      const EncodableValue* result) const override;
  std::unique_ptr<std::vector<std::uint8_t>> EncodeErrorEnvelopeInternal(
      const std::string& code, const std::string& message,
      const EncodableValue* details) const override;
  bool DecodeAndProcessResponseEnvelopeInternal(
      const std::uint8_t* response, std::size_t size,
      MethodResult<EncodableValue>* result) const override;

 private:
  // The value of the message, or null when the codec cannot read it (a
  // generated codec throws on a class of the wrong shape).
  std::unique_ptr<EncodableValue> Decode(const std::uint8_t* message,
                                         std::size_t size) const;

  const MessageCodec<EncodableValue>* const codec_;
};

}  // namespace vireo
