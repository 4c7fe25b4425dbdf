// The source half of the emitter: list forms, the serializer, the host API
// handlers and the script API calls.
#include <string>
#include <vector>

#include "sdk/generator/cpp_types.h"
#include "sdk/generator/emit_common.h"
#include "sdk/generator/emitter.h"
#include "sdk/generator/schema_check.h"

namespace hostapi_gen {

namespace {

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

// An EncodableValue expression for field `field` of the object `self`
// ("" for this object, "other." for another).
std::string EncodeField(const Field& field) {
  const std::string member = field.name + "_";
  if (field.type.kind == TypeKind::kClass) {
    const std::string encoded = EncodeExpression(field.type, "*" + member);
    if (!field.type.nullable) return encoded;
    return member + " ? " + encoded + " : vireo::EncodableValue()";
  }
  if (!field.type.nullable) return EncodeExpression(field.type, member);
  return member + " ? " + EncodeExpression(field.type, "*" + member) +
         " : vireo::EncodableValue()";
}

std::string CopyOf(const Field& field, const std::string& source) {
  const std::string member = source + field.name + "_";
  if (field.type.kind != TypeKind::kClass) return member;
  return member + " ? std::make_unique<" + field.type.name + ">(*" + member +
         ") : nullptr";
}

void DefineClass(const DataClass& data_class, CodeWriter& out) {
  const std::string& name = data_class.name;
  std::vector<const Field*> required;
  for (const Field& field : data_class.fields) {
    if (!field.type.nullable) required.push_back(&field);
  }
  // Constructor.
  std::string signature = name + "::" + name + "(";
  for (std::size_t i = 0; i < required.size(); ++i) {
    if (i > 0) signature += ", ";
    signature += CppInType(required[i]->type) + " " + required[i]->name;
  }
  signature += ")";
  if (required.empty()) {
    out.Line(signature + " = default;");
  } else {
    out.Line(signature);
    for (std::size_t i = 0; i < required.size(); ++i) {
      const Field& field = *required[i];
      const std::string init =
          field.type.kind == TypeKind::kClass
              ? "std::make_unique<" + field.type.name + ">(" + field.name + ")"
              : field.name;
      out.Line(std::string(i == 0 ? "    : " : "      ") + field.name + "_(" +
               init + ")" + (i + 1 == required.size() ? " {}" : ","));
    }
  }
  out.Line();
  if (HoldsClass(data_class)) {
    out.Line(name + "::" + name + "(const " + name + "& other)");
    for (std::size_t i = 0; i < data_class.fields.size(); ++i) {
      const Field& field = data_class.fields[i];
      out.Line(std::string(i == 0 ? "    : " : "      ") + field.name + "_(" +
               CopyOf(field, "other.") + ")" +
               (i + 1 == data_class.fields.size() ? " {}" : ","));
    }
    out.Line();
    out.Line(name + "& " + name + "::operator=(const " + name + "& other) {");
    out.Line("  if (this != &other) {");
    for (const Field& field : data_class.fields) {
      out.Line("    " + field.name + "_ = " + CopyOf(field, "other.") + ";");
    }
    out.Line("  }");
    out.Line("  return *this;");
    out.Line("}");
    out.Line();
    for (const Field& field : data_class.fields) {
      if (field.type.kind != TypeKind::kClass) continue;
      out.Line("void " + name + "::set_" + field.name + "(" +
               CppInType(field.type) + " value) {");
      out.Line("  " + field.name + "_ = std::make_unique<" + field.type.name +
               ">(value);");
      out.Line("}");
      out.Line();
      if (!field.type.nullable) continue;
      out.Line("void " + name + "::set_" + field.name + "(const " +
               field.type.name + "* value) {");
      out.Line("  " + field.name + "_ = value != nullptr ? std::make_unique<" +
               field.type.name + ">(*value) : nullptr;");
      out.Line("}");
      out.Line();
    }
  }
  // List form.
  out.Line("vireo::EncodableList " + name + "::ToEncodableList() const {");
  out.Indent();
  out.Line("vireo::EncodableList list;");
  out.Line("list.reserve(kListSize);");
  for (const Field& field : data_class.fields) {
    if (field.type.nullable) {
      out.Line("list.push_back(" + EncodeField(field) + ");");
    } else {
      // Built in place: no temporary value to move.
      const std::string member =
          (field.type.kind == TypeKind::kClass ? "*" : "") + field.name + "_";
      out.Line("list.emplace_back(" + EncodeArgument(field.type, member) +
               ");");
    }
  }
  out.Line("return list;");
  out.Outdent();
  out.Line("}");
  out.Line();
  out.Line(name + " " + name +
           "::FromEncodableList(const vireo::EncodableList& list) {");
  out.Indent();
  const std::size_t required_size = RequiredListSize(data_class);
  if (required_size == 0) {
    out.Line("(void)list;");
  } else {
    out.Line("// A list too short for the class is as malformed as an "
             "element of the wrong");
    out.Line("// kind, so it raises the same error rather than reading past "
             "its end.");
    out.Line("if (list.size() < " +
             (required_size == data_class.fields.size()
                  ? std::string("kListSize")
                  : std::to_string(required_size)) +
             ") throw vireo::BadValueAccess();");
  }
  // Non-null positions from the last to the first: which error a
  // malformed list raises is part of the contract with the other side.
  for (auto it = data_class.fields.rbegin(); it != data_class.fields.rend();
       ++it) {
    if (it->type.nullable) continue;
    const std::size_t index =
        static_cast<std::size_t>(&*it - data_class.fields.data());
    out.Line("const auto& " + it->name + "_value = " +
             DecodeExpression(it->type, "list[" + std::to_string(index) + "]") +
             ";");
  }
  std::string construct = name + " decoded(";
  for (std::size_t i = 0; i < required.size(); ++i) {
    if (i > 0) construct += ", ";
    construct += required[i]->name + "_value";
  }
  out.Line(required.empty() ? name + " decoded;" : construct + ");");
  for (std::size_t i = 0; i < data_class.fields.size(); ++i) {
    const Field& field = data_class.fields[i];
    if (!field.type.nullable) continue;
    const std::string element = "list[" + std::to_string(i) + "]";
    std::string condition = "!" + element + ".IsNull()";
    if (field.appended) {
      condition = "list.size() > " + std::to_string(i) + " && " + condition;
    }
    const std::string decoded = DecodeExpression(field.type, element);
    if (field.type.kind == TypeKind::kClass) {
      out.Line("if (" + condition + ") {");
      out.Line("  decoded." + field.name + "_ = std::make_unique<" +
               field.type.name + ">(" + decoded + ");");
      out.Line("}");
    } else {
      out.Line("if (" + condition + ") decoded." + field.name + "_ = " +
               decoded + ";");
    }
  }
  out.Line("return decoded;");
  out.Outdent();
  out.Line("}");
  out.Line();
}

void DefineSerializer(const Schema& schema, CodeWriter& out) {
  const std::string& serializer = schema.serializer;
  out.Line("const " + serializer + "& " + serializer + "::GetInstance() {");
  out.Line("  static const " + serializer + " instance;");
  out.Line("  return instance;");
  out.Line("}");
  out.Line();
  out.Line("void " + serializer +
           "::WriteValue(const vireo::EncodableValue& value,");
  out.Line("    vireo::ByteStreamWriter* stream) const {");
  out.Indent();
  if (!schema.classes.empty()) {
    out.Line("if (const auto* custom = "
             "value.GetIf<vireo::CustomEncodableValue>()) {");
    out.Indent();
    out.Line("// The list forms go back through the virtual WriteValue, so "
             "classes nested");
    out.Line("// in a class are written by this serializer too.");
    for (const DataClass& data_class : schema.classes) {
      out.Line("if (custom->Holds<" + data_class.name + ">()) {");
      out.Line("  stream->WriteByte(" + TypeCodeConstant(data_class) + ");");
      out.Line("  WriteValue(vireo::EncodableValue(custom->Get<" +
               data_class.name + ">().ToEncodableList()),");
      out.Line("             stream);");
      out.Line("  return;");
      out.Line("}");
    }
    out.Outdent();
    out.Line("}");
  }
  out.Line("vireo::StandardCodecSerializer::WriteValue(value, stream);");
  out.Outdent();
  out.Line("}");
  out.Line();
  out.Line("vireo::EncodableValue " + serializer + "::ReadValueOfType(");
  out.Line("    std::uint8_t type, vireo::ByteStreamReader* stream) const {");
  out.Indent();
  if (schema.classes.empty()) {
    out.Line("return vireo::StandardCodecSerializer::ReadValueOfType(type, "
             "stream);");
  } else {
    out.Line("switch (type) {");
    for (const DataClass& data_class : schema.classes) {
      out.Line("  case " + TypeCodeConstant(data_class) + ":");
      out.Line("    return vireo::EncodableValue(vireo::CustomEncodableValue(");
      out.Line("        " + data_class.name +
               "::FromEncodableList(ReadMessageList(stream))));");
    }
    out.Line("  default:");
    out.Line("    return vireo::StandardCodecSerializer::ReadValueOfType(type, "
             "stream);");
    out.Line("}");
  }
  out.Outdent();
  out.Line("}");
  out.Line();
  out.Line("vireo::EncodableList " + serializer +
           "::ReadMessageList(vireo::ByteStreamReader* stream) const {");
  out.Indent();
  out.Line("// The payload must be a list. Any other payload is refused at "
           "its type byte,");
  out.Line("// before it is read: reading it could only end in the same "
           "error, and a chain");
  out.Line("// of type codes would otherwise nest one call per byte, with no "
           "list in");
  out.Line("// between for the codec's depth limit to count.");
  out.Line("constexpr std::uint8_t kListType = 12;");
  out.Line("const std::uint8_t payload_type = stream->ReadByte();");
  out.Line("if (payload_type != kListType) throw vireo::BadValueAccess();");
  out.Line("vireo::EncodableValue payload = ReadValueOfType(payload_type, "
           "stream);");
  out.Line("return std::move(payload.Get<vireo::EncodableList>());");
  out.Outdent();
  out.Line("}");
  out.Line();
  out.Line("const vireo::StandardMessageCodec& " + schema.codec_function +
           "() {");
  out.Line("  return vireo::StandardMessageCodec::GetInstance(");
  out.Line("      &" + serializer + "::GetInstance());");
  out.Line("}");
  out.Line();
}

std::string HandlerName(const Api& api, const Method& method) {
  return api.name + CppMethodName(method.name) + "Handler";
}

// The success envelope for the value `value` (an rvalue of the result
// type).
std::string SuccessEnvelope(const TypeRef& type, const std::string& value) {
  if (!type.nullable) {
    return "vireo::host_api::SuccessEnvelope(" +
           EncodeExpression(type, value) + ")";
  }
  return "vireo::host_api::SuccessEnvelope(value ? " +
         EncodeExpression(type, "std::move(*value)") +
         " : vireo::EncodableValue())";
}

void DefineResultCallable(const Method& method, CodeWriter& out) {
  if (!method.result) {
    out.Line("[reply](std::optional<VireoError> error) {");
    out.Line("  reply(error ? vireo::host_api::ErrorEnvelope(*error)");
    out.Line("              : vireo::host_api::VoidSuccessEnvelope());");
    out.Line("});");
    return;
  }
  const TypeRef& type = *method.result;
  out.Line("[reply](ErrorOr<" + CppResultType(type) + "> output) {");
  out.Indent();
  out.Line("if (output.has_error()) {");
  out.Line("  reply(vireo::host_api::ErrorEnvelope(output.error()));");
  out.Line("  return;");
  out.Line("}");
  if (type.nullable) {
    out.Line("auto value = std::move(output).TakeValue();");
    out.Line("reply(" + SuccessEnvelope(type, "") + ");");
  } else {
    out.Line("reply(" +
             SuccessEnvelope(type, "std::move(output).TakeValue()") + ");");
  }
  out.Outdent();
  out.Line("});");
}

void DefineHostHandler(const Api& api, const Method& method, CodeWriter& out) {
  out.Line("vireo::TypedMessageHandler<> " + HandlerName(api, method) + "(" +
           api.name + "* api) {");
  out.Indent();
  const bool reads = !method.parameters.empty();
  out.Line(std::string("return [api](const vireo::EncodableValue&") +
           (reads ? " message" : "") + ",");
  out.Line("             const vireo::TypedMessageReply<>& channel_reply) {");
  out.Indent();
  out.Line("vireo::host_api::AnswerGuarded(channel_reply, [&](const "
           "vireo::host_api::SingleReply& reply) {");
  out.Indent();
  if (reads) out.Line("const auto& args = message.Get<vireo::EncodableList>();");
  std::string call = "api->" + CppMethodName(method.name) + "(";
  for (std::size_t i = 0; i < method.parameters.size(); ++i) {
    const Parameter& parameter = method.parameters[i];
    const std::string arg = parameter.name + "_arg";
    out.Line("const vireo::EncodableValue& " + arg +
             " = vireo::host_api::ArgumentAt(args, " + std::to_string(i) +
             ");");
    if (parameter.type.nullable) {
      const std::string holder = parameter.name + "_value";
      out.Line("std::optional<" + CppValueType(parameter.type) + "> " +
               holder + ";");
      out.Line("if (!" + arg + ".IsNull()) " + holder + " = " +
               DecodeExpression(parameter.type, arg) + ";");
      call += holder + " ? &*" + holder + " : nullptr, ";
    } else if (parameter.type.kind == TypeKind::kAny) {
      // Null is a value like any other here.
      out.Line("const auto& " + parameter.name + " = " + arg + ";");
      call += parameter.name + ", ";
    } else {
      out.Line("if (" + arg + ".IsNull()) {");
      out.Line("  reply(vireo::host_api::ErrorEnvelope(" +
               Quote(parameter.name + "_arg unexpectedly null.") + "));");
      out.Line("  return;");
      out.Line("}");
      out.Line("const auto& " + parameter.name + " = " +
               DecodeExpression(parameter.type, arg) + ";");
      call += parameter.name + ", ";
    }
  }
  out.Line(call.back() == ' ' ? call.substr(0, call.size() - 1) : call);
  out.Indent();
  DefineResultCallable(method, out);
  out.Outdent();
  out.Outdent();
  out.Line("});");
  out.Outdent();
  out.Line("};");
  out.Outdent();
  out.Line("}");
  out.Line();
}

void DefineHostApi(const Schema& schema, const Api& api, CodeWriter& out) {
  out.Line("void " + api.name + "::SetUp(vireo::BinaryMessenger* messenger, " +
           api.name + "* api) {");
  out.Line("  SetUp(messenger, api, \"\");");
  out.Line("}");
  out.Line();
  out.Line("void " + api.name + "::SetUp(vireo::BinaryMessenger* messenger, " +
           api.name + "* api,");
  out.Line("    std::string_view message_channel_suffix) {");
  out.Indent();
  for (const Method& method : api.methods) {
    out.Line("vireo::host_api::BindChannel(");
    out.Line("    messenger,");
    out.Line("    vireo::host_api::ChannelName(" + Quote(schema.package) + ", " +
             Quote(api.name) + ", " + Quote(method.name) + ",");
    out.Line("                                 message_channel_suffix),");
    out.Line("    " + schema.codec_function + "(),");
    out.Line("    api != nullptr ? " + HandlerName(api, method) +
             "(api) : nullptr);");
  }
  out.Outdent();
  out.Line("}");
  out.Line();
  out.Line("vireo::EncodableValue " + api.name +
           "::WrapError(std::string_view error_message) {");
  out.Line("  return vireo::host_api::ErrorEnvelope(error_message);");
  out.Line("}");
  out.Line();
  out.Line("vireo::EncodableValue " + api.name +
           "::WrapError(const VireoError& error) {");
  out.Line("  return vireo::host_api::ErrorEnvelope(error);");
  out.Line("}");
  out.Line();
}

void DefineScriptCall(const Schema& schema, const Api& api, const Method& method,
                    CodeWriter& out) {
  std::string signature = "void " + api.name + "::" +
                          CppMethodName(method.name) + "(";
  for (const Parameter& parameter : method.parameters) {
    signature += CppParameterType(parameter.type) + " " + parameter.name + ", ";
  }
  const std::string callable =
      method.result ? "std::function<void(ErrorOr<" +
                          CppResultType(*method.result) + "> reply)>"
                    : "std::function<void(std::optional<VireoError> reply)>";
  out.Line(signature + callable + " on_reply) const {");
  out.Indent();
  out.Line("std::string channel = vireo::host_api::ChannelName(");
  out.Line("    " + Quote(schema.package) + ", " + Quote(api.name) + ", " +
           Quote(method.name) + ", suffix_);");
  out.Line("vireo::EncodableList arguments;");
  for (const Parameter& parameter : method.parameters) {
    if (parameter.type.nullable) {
      out.Line("arguments.push_back(" + parameter.name + " != nullptr ? " +
               EncodeExpression(parameter.type, "*" + parameter.name) +
               " : vireo::EncodableValue());");
    } else {
      out.Line("arguments.push_back(" +
               EncodeExpression(parameter.type, parameter.name) + ");");
    }
  }
  out.Line("const auto message = " + schema.codec_function +
           "().EncodeMessage(vireo::EncodableValue(std::move(arguments)));");
  out.Line("messenger_->Send(");
  out.Line("    channel, message->data(), message->size(),");
  out.Line("    [channel, on_reply = std::move(on_reply)](const std::uint8_t* "
           "bytes,");
  out.Line("                                              std::size_t size) {");
  out.Indent();
  out.Indent();
  out.Line("ErrorOr<vireo::EncodableValue> answer = "
           "vireo::host_api::DecodeAnswer(");
  out.Line("    " + schema.codec_function + "(), channel, bytes, size);");
  out.Line("if (answer.has_error()) {");
  out.Line("  on_reply(answer.error());");
  out.Line("  return;");
  out.Line("}");
  if (!method.result) {
    out.Line("on_reply(std::nullopt);");
  } else {
    const TypeRef& type = *method.result;
    const std::string result = CppResultType(type);
    out.Line("// Read before on_reply runs, so that an exception of its own "
             "is not taken");
    out.Line("// for a bad answer.");
    out.Line("std::optional<ErrorOr<" + result + ">> typed;");
    out.Line("try {");
    out.Indent();
    out.Line("const vireo::EncodableValue& value = answer.value();");
    if (type.nullable) {
      out.Line("typed.emplace(value.IsNull() ? " + result + "() : " + result +
               "(" + DecodeExpression(type, "value") + "));");
    } else {
      out.Line("typed.emplace(" + result + "(" +
               DecodeExpression(type, "value") + "));");
    }
    out.Outdent();
    out.Line("} catch (const std::exception& error) {");
    out.Line("  typed.emplace(VireoError(vireo::host_api::kInvalidAnswerError, "
             "error.what()));");
    out.Line("}");
    out.Line("on_reply(std::move(*typed));");
  }
  out.Outdent();
  out.Line("});");
  out.Outdent();
  out.Outdent();
  out.Line("}");
  out.Line();
}

void DefineScriptApi(const Schema& schema, const Api& api, CodeWriter& out) {
  out.Line(api.name + "::" + api.name + "(vireo::BinaryMessenger* messenger,");
  out.Line("    std::string_view message_channel_suffix)");
  out.Line("    : messenger_(messenger), suffix_(message_channel_suffix) {}");
  out.Line();
  for (const Method& method : api.methods) {
    DefineScriptCall(schema, api, method, out);
  }
}

}  // namespace

std::string EmitSource(const Schema& schema, const EmitOptions& options) {
  CodeWriter out;
  out.Line("// Generated by vireo-hostapi-gen from " + options.schema_name +
           ". Do not edit: change the schema.");
  out.Line("#include \"" + options.header_include + "\"");
  out.Line();
  out.Line("#include <exception>");
  out.Line("#include <utility>");
  out.Line();
  out.Line("#include \"" + options.include_prefix +
           "messaging/basic_message_channel.h\"");
  out.Line();
  for (const std::string& part : NamespaceParts(schema.cpp_namespace)) {
    out.Line("namespace " + part + " {");
  }
  out.Line();
  for (const DataClass& data_class : schema.classes) {
    DefineClass(data_class, out);
  }
  DefineSerializer(schema, out);
  bool any_host = false;
  for (const Api& api : schema.apis) {
    any_host = any_host || api.direction == ApiDirection::kHost;
  }
  if (any_host) {
    out.Line("namespace {");
    out.Line();
    for (const Api& api : schema.apis) {
      if (api.direction != ApiDirection::kHost) continue;
      for (const Method& method : api.methods) DefineHostHandler(api, method, out);
    }
    out.Line("}  // namespace");
    out.Line();
  }
  for (const Api& api : schema.apis) {
    if (api.direction == ApiDirection::kHost) {
      DefineHostApi(schema, api, out);
    } else {
      DefineScriptApi(schema, api, out);
    }
  }
  const std::vector<std::string> parts = NamespaceParts(schema.cpp_namespace);
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    out.Line("}  // namespace " + *part);
  }
  return out.text();
}

}  // namespace hostapi_gen
