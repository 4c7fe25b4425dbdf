/*
 * Adapts a message codec to a host-API wire format. A call is a bare argument list with no method
 * name, and an answer is a list: one element for success, three (code, message, details) for an
 * error. Decode turns exceptions from the inner codec into null, and each decoding path reads null
 * as failure. The encoders wrap values with the host_api envelope helpers.
 */
#include "embedding/testing/host_api_method_codec.h"

#include <exception>
#include <utility>

#include "messaging/host_api_support.h"

namespace vireo {

std::unique_ptr<EncodableValue> HostApiMethodCodec::Decode(
    const std::uint8_t* message, std::size_t size) const {
  // A throwing decode becomes null, so callers treat the message as undecodable instead of letting
  // the exception propagate.
  try {
    return codec_->DecodeMessage(message, size);
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::unique_ptr<MethodCall<EncodableValue>>
HostApiMethodCodec::DecodeMethodCallInternal(const std::uint8_t* message,
                                             std::size_t size) const {
  std::unique_ptr<EncodableValue> arguments = Decode(message, size);
  // Only a list is accepted as the arguments, and the method name is left empty.
  if (arguments == nullptr || !arguments->Holds<EncodableList>()) {
    return nullptr;
  }
  return std::make_unique<MethodCall<EncodableValue>>("", std::move(arguments));
}

std::unique_ptr<std::vector<std::uint8_t>>
HostApiMethodCodec::EncodeMethodCallInternal(
    const MethodCall<EncodableValue>& call) const {
  // Only the arguments are encoded; the call's method name is not sent.
  return codec_->EncodeMessage(call.arguments() != nullptr ? *call.arguments()
                                                           : EncodableValue());
}

std::unique_ptr<std::vector<std::uint8_t>>
HostApiMethodCodec::EncodeSuccessEnvelopeInternal(
    const EncodableValue* result) const {
  return codec_->EncodeMessage(
      host_api::SuccessEnvelope(result != nullptr ? *result : EncodableValue()));
}

std::unique_ptr<std::vector<std::uint8_t>>
HostApiMethodCodec::EncodeErrorEnvelopeInternal(
    const std::string& code, const std::string& message,
    const EncodableValue* details) const {
  return codec_->EncodeMessage(host_api::ErrorEnvelope(VireoError(
      code, message, details != nullptr ? *details : EncodableValue())));
}

bool HostApiMethodCodec::DecodeAndProcessResponseEnvelopeInternal(
    const std::uint8_t* response, std::size_t size,
    MethodResult<EncodableValue>* result) const {
  const std::unique_ptr<EncodableValue> decoded = Decode(response, size);
  const auto* envelope =
      decoded != nullptr ? decoded->GetIf<EncodableList>() : nullptr;
  if (envelope == nullptr) return false;
  // For example, [5] is a success with 5, and ["bad", null, 7] is an error with code "bad", an
  // empty message and details 7. An empty list or a two-element list returns false.
  if (envelope->size() == 1) {
    result->Success((*envelope)[0]);
    return true;
  }
  // The generated handlers write a null message as null; it reads as "".
  if (envelope->size() == 3 && (*envelope)[0].Holds<std::string>() &&
      ((*envelope)[1].Holds<std::string>() || (*envelope)[1].IsNull())) {
    const auto* message = (*envelope)[1].GetIf<std::string>();
    result->Error((*envelope)[0].Get<std::string>(),
                  message != nullptr ? *message : "", (*envelope)[2]);
    return true;
  }
  return false;
}

}  // namespace vireo
