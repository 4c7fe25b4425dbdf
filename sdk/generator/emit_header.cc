// The header half of the emitter: declarations, with the schema's comments
// and the wire contract of every class and method written above them.
#include <string>
#include <vector>

#include "sdk/generator/cpp_types.h"
#include "sdk/generator/emit_common.h"
#include "sdk/generator/emitter.h"
#include "sdk/generator/schema_check.h"

namespace hostapi_gen {

namespace {

std::string Hex(int code) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[(code >> 4) & 15] + kDigits[code & 15];
}

std::string ResultCallable(const Method& method) {
  if (!method.result) {
    return "std::function<void(std::optional<VireoError> reply)>";
  }
  return "std::function<void(ErrorOr<" + CppResultType(*method.result) +
         "> reply)>";
}

// "const std::string& app_name, bool enabled, " for an operation's
// parameters, before its callable.
std::string ParameterList(const Method& method) {
  std::string list;
  for (const Parameter& parameter : method.parameters) {
    list += CppParameterType(parameter.type) + " " + parameter.name + ", ";
  }
  return list;
}

std::string ArgumentsSummary(const Method& method) {
  if (method.parameters.empty()) return "(message not read)";
  std::string summary = "[";
  for (const Parameter& parameter : method.parameters) {
    if (summary.size() > 1) summary += ", ";
    summary += parameter.name + ": " + SchemaTypeName(parameter.type);
  }
  return summary + "]";
}

std::string ResultSummary(const Method& method) {
  return method.result ? "[" + SchemaTypeName(*method.result) + "]"
                       : "[null]";
}

void DeclareEnum(const Enum& parsed, CodeWriter& out) {
  out.Comment(parsed.doc);
  out.Line("// Travels as an int32.");
  out.Line("enum class " + parsed.name + " : std::int32_t {");
  out.Indent();
  for (const EnumValue& value : parsed.values) {
    out.Comment(value.doc);
    out.Line(value.name + " = " + std::to_string(value.value) + ",");
  }
  out.Outdent();
  out.Line("};");
  out.Line();
}

void DeclareFieldAccessors(const Field& field, CodeWriter& out) {
  const TypeRef& type = field.type;
  const std::string& name = field.name;
  const std::string value = CppValueType(type);
  out.Comment(field.doc);
  if (!type.nullable) {
    if (IsScalar(type)) {
      out.Line(value + " " + name + "() const { return " + name + "_; }");
    } else if (type.kind == TypeKind::kClass) {
      out.Line("const " + value + "& " + name + "() const { return *" + name +
               "_; }");
    } else {
      out.Line("const " + value + "& " + name + "() const { return " + name +
               "_; }");
    }
    if (type.kind == TypeKind::kClass) {
      out.Line("void set_" + name + "(" + CppInType(type) + " value);");
    } else {
      out.Line("void set_" + name + "(" + CppInType(type) + " value) { " +
               name + "_ = value; }");
    }
    return;
  }
  if (type.kind == TypeKind::kClass) {
    out.Line("const " + value + "* " + name + "() const { return " + name +
             "_.get(); }");
    out.Line("void set_" + name + "(" + CppInType(type) + " value);");
    out.Line("void set_" + name + "(const " + CppInPointee(type) +
             "* value);");
    return;
  }
  out.Line("const " + value + "* " + name + "() const { return " + name +
           "_ ? &*" + name + "_ : nullptr; }");
  out.Line("void set_" + name + "(" + CppInType(type) + " value) { " + name +
           "_ = value; }");
  out.Line("void set_" + name + "(const " + CppInPointee(type) +
           "* value) {");
  out.Indent();
  out.Line("if (value == nullptr) {");
  out.Line("  " + name + "_.reset();");
  out.Line("} else {");
  if (type.kind == TypeKind::kString) {
    out.Line("  " + name + "_ = std::string(*value);");
  } else {
    out.Line("  " + name + "_ = *value;");
  }
  out.Line("}");
  out.Outdent();
  out.Line("}");
}

void DeclareClass(const Schema& schema, const DataClass& data_class,
               CodeWriter& out) {
  out.Comment(data_class.doc);
  if (!data_class.doc.empty()) out.Line("//");
  out.Line("// Type code " + std::to_string(data_class.type_code) + " (" +
           Hex(data_class.type_code) + ") in " + schema.serializer +
           "; its list form has " + std::to_string(data_class.fields.size()) +
           " positions:");
  for (std::size_t i = 0; i < data_class.fields.size(); ++i) {
    const Field& field = data_class.fields[i];
    out.Line("//   " + std::to_string(i) + " " + field.name + ": " +
             SchemaTypeName(field.type) + (field.appended ? " (appended)" : ""));
  }
  out.Line("class " + data_class.name + " {");
  out.Line(" public:");
  out.Indent();
  out.Line("// How many positions the list form has.");
  out.Line("static constexpr std::size_t kListSize = " +
           std::to_string(data_class.fields.size()) + ";");
  out.Line();
  std::vector<const Field*> required;
  for (const Field& field : data_class.fields) {
    if (!field.type.nullable) required.push_back(&field);
  }
  out.Line(required.size() == data_class.fields.size()
               ? "// Every field, in list order."
               : "// The non-null fields, in list order; every nullable "
                 "field absent.");
  std::string signature = (required.size() == 1 ? "explicit " : "") +
                          data_class.name + "(";
  for (std::size_t i = 0; i < required.size(); ++i) {
    if (i > 0) signature += ", ";
    signature += CppInType(required[i]->type) + " " + required[i]->name;
  }
  out.Line(signature + ");");
  if (HoldsClass(data_class)) {
    out.Line();
    out.Line("// The classes it holds are its own: a copy copies them too. "
             "A moved-from");
    out.Line("// value may only be assigned to or destroyed.");
    out.Line(data_class.name + "(const " + data_class.name + "& other);");
    out.Line(data_class.name + "& operator=(const " + data_class.name +
             "& other);");
    out.Line(data_class.name + "(" + data_class.name + "&&) = default;");
    out.Line(data_class.name + "& operator=(" + data_class.name +
             "&&) = default;");
  }
  bool nullable_seen = false;
  for (const Field& field : data_class.fields) {
    out.Line();
    if (field.type.nullable && !nullable_seen) {
      out.Line("// Nullable fields: the getter yields the value or null "
               "(absent). The");
      out.Line("// setter taking a value makes the field present; the one "
               "taking a pointer");
      out.Line("// makes it absent when the pointer is null.");
      nullable_seen = true;
    }
    DeclareFieldAccessors(field, out);
  }
  out.Line();
  out.Line("// The list form: every position in order, null for an absent "
           "field.");
  out.Line("vireo::EncodableList ToEncodableList() const;");
  out.Line();
  const std::size_t required_size = RequiredListSize(data_class);
  out.Line("// Reads the list form. Throws vireo::BadValueAccess (\"bad "
           "variant access\")");
  out.Line("// for an element of the wrong kind or a list shorter than " +
           std::to_string(required_size) +
           ", vireo::BadCustomCast (\"Bad any_cast\")");
  out.Line("// for a custom value holding another class. Non-null positions "
           "are tested");
  out.Line("// from the last to the first, then the nullable ones in order; "
           "positions");
  out.Line("// past the last are ignored.");
  out.Line("static " + data_class.name +
           " FromEncodableList(const vireo::EncodableList& list);");
  out.Outdent();
  out.Line();
  out.Line(" private:");
  out.Indent();
  for (const Field& field : data_class.fields) {
    const std::string value = CppValueType(field.type);
    if (field.type.kind == TypeKind::kClass) {
      out.Line("std::unique_ptr<" + value + "> " + field.name + "_;" +
               (field.type.nullable ? "" : "  // never null"));
    } else if (field.type.nullable) {
      out.Line("std::optional<" + value + "> " + field.name + "_;");
    } else if (IsScalar(field.type)) {
      out.Line(value + " " + field.name + "_ = {};");
    } else {
      out.Line(value + " " + field.name + "_;");
    }
  }
  out.Outdent();
  out.Line("};");
  out.Line();
}

void DeclareSerializer(const Schema& schema, CodeWriter& out) {
  out.Line("// The standard codec's value serializer extended by the classes "
           "above, which");
  out.Line("// travel as custom values: their type code, then their list "
           "form as a list.");
  out.Line("// Everything else, custom values of other classes included, is "
           "written and");
  out.Line("// read as the plain serializer does it. A payload that is not a "
           "list of the");
  out.Line("// class's shape makes reading throw (see FromEncodableList). No "
           "state: the one");
  out.Line("// instance may be used from any thread.");
  out.Line("class " + schema.serializer +
           " : public vireo::StandardCodecSerializer {");
  out.Line(" public:");
  out.Indent();
  for (const DataClass& data_class : schema.classes) {
    out.Line("static constexpr std::uint8_t " + TypeCodeConstant(data_class) +
             " = " + std::to_string(data_class.type_code) + ";");
  }
  out.Line();
  out.Line(schema.serializer + "() = default;");
  out.Line();
  out.Line("// The process-wide instance, made on first use (safe under "
           "concurrent first");
  out.Line("// use) and destroyed at process exit.");
  out.Line("static const " + schema.serializer + "& GetInstance();");
  out.Line();
  out.Line("void WriteValue(const vireo::EncodableValue& value,");
  out.Line("                vireo::ByteStreamWriter* stream) const override;");
  out.Line();
  out.Line("vireo::EncodableValue ReadValueOfType(");
  out.Line("    std::uint8_t type, vireo::ByteStreamReader* stream) const "
           "override;");
  out.Outdent();
  out.Line();
  out.Line(" private:");
  out.Line("  // Reads the list that follows a class's type code.");
  out.Line("  vireo::EncodableList ReadMessageList(vireo::ByteStreamReader* "
           "stream) const;");
  out.Line("};");
  out.Line();
  out.Line("// The codec of every channel of this interface: the standard "
           "message codec");
  out.Line("// over " + schema.serializer + ". Process-wide, never destroyed.");
  out.Line("const vireo::StandardMessageCodec& " + schema.codec_function +
           "();");
  out.Line();
}

void DeclareHostApi(const Schema& schema, const Api& api, CodeWriter& out) {
  out.Comment(api.doc);
  if (!api.doc.empty()) out.Line("//");
  out.Line("// Called by the script side on these channels of a binary "
           "messenger:");
  out.Line("//   dev.vireo.hostapi." + schema.package + "." + api.name + ".");
  for (const Method& method : api.methods) {
    out.Line("//     " + method.name + " " + ArgumentsSummary(method) +
             " -> " + ResultSummary(method));
  }
  out.Line("//");
  out.Line("// SetUp binds an implementation to them. Each handler checks the "
           "arguments");
  out.Line("// position by position (present, not null, right kind, before "
           "the next is");
  out.Line("// read), calls the operation, and answers with an envelope: "
           "[value] or [null]");
  out.Line("// on success, [code, message, details] on error. A null "
           "argument that must not");
  out.Line("// be null is answered with \"<name>_arg unexpectedly null.\" "
           "without calling the");
  out.Line("// operation; every standard exception raised by argument checking "
           "or by the");
  out.Line("// operation is answered with its text. Every message gets "
           "exactly one answer");
  out.Line("// once the operation calls its result.");
  out.Line("//");
  out.Line("// Handlers run on the thread that delivers messages; a result may "
           "be called");
  out.Line("// later, from any thread, exactly once.");
  out.Line("class " + api.name + " {");
  out.Line(" public:");
  out.Indent();
  out.Line(api.name + "() = default;");
  out.Line("virtual ~" + api.name + "() = default;");
  out.Line(api.name + "(const " + api.name + "&) = delete;");
  out.Line(api.name + "& operator=(const " + api.name + "&) = delete;");
  out.Line();
  out.Line("// Each operation owns its `result` and must call it exactly "
           "once, now or");
  out.Line("// later.");
  for (const Method& method : api.methods) {
    out.Comment(method.doc);
    out.Line("virtual void " + CppMethodName(method.name) + "(" +
             ParameterList(method) + ResultCallable(method) + " result) = 0;");
  }
  out.Line();
  out.Line("// Binds `api` to the channels of `messenger`, or, with a null "
           "`api`, removes");
  out.Line("// their handlers. `api` is not owned: it must outlive its "
           "registration, or be");
  out.Line("// replaced by another SetUp before it goes. A non-empty");
  out.Line("// `message_channel_suffix` is appended to every channel name "
           "after a dot.");
  out.Line("static void SetUp(vireo::BinaryMessenger* messenger, " +
           api.name + "* api);");
  out.Line("static void SetUp(vireo::BinaryMessenger* messenger, " +
           api.name + "* api,");
  out.Line("                  std::string_view message_channel_suffix);");
  out.Line();
  out.Line("// The error envelopes: [error_message, \"Error\", null] and");
  out.Line("// [code, message, details].");
  out.Line("static vireo::EncodableValue WrapError(std::string_view "
           "error_message);");
  out.Line("static vireo::EncodableValue WrapError(const VireoError& error);");
  out.Outdent();
  out.Line("};");
  out.Line();
}

void DeclareScriptApi(const Schema& schema, const Api& api, CodeWriter& out) {
  out.Comment(api.doc);
  if (!api.doc.empty()) out.Line("//");
  out.Line("// Calls the script side on these channels of a binary messenger:");
  out.Line("//   dev.vireo.hostapi." + schema.package + "." + api.name + ".");
  for (const Method& method : api.methods) {
    out.Line("//     " + method.name + " " + ArgumentsSummary(method) +
             " -> " + ResultSummary(method));
  }
  out.Line("//");
  out.Line("// Each call sends its arguments as a list and hands the answer "
           "to `on_reply`");
  out.Line("// once: the value, or the error the script side answered. No "
           "answer (no");
  out.Line("// handler on the channel) is the error \"channel-error\"; an "
           "answer that cannot");
  out.Line("// be read is \"invalid-answer\" with the reason. `on_reply` runs "
           "where the");
  out.Line("// messenger delivers replies.");
  out.Line("class " + api.name + " {");
  out.Line(" public:");
  out.Indent();
  out.Line("// `messenger` is not owned and must outlive this object. A "
           "non-empty");
  out.Line("// `message_channel_suffix` is appended to every channel name "
           "after a dot.");
  out.Line("explicit " + api.name + "(vireo::BinaryMessenger* messenger,");
  out.Line("    std::string_view message_channel_suffix = {});");
  out.Line();
  for (const Method& method : api.methods) {
    out.Comment(method.doc);
    out.Line("void " + CppMethodName(method.name) + "(" +
             ParameterList(method) + ResultCallable(method) +
             " on_reply) const;");
  }
  out.Outdent();
  out.Line();
  out.Line(" private:");
  out.Line("  vireo::BinaryMessenger* const messenger_;");
  out.Line("  const std::string suffix_;");
  out.Line("};");
  out.Line();
}

}  // namespace

std::string EmitHeader(const Schema& schema, const EmitOptions& options) {
  CodeWriter out;
  const std::string& prefix = options.include_prefix;
  out.Line("// Generated by vireo-hostapi-gen from " + options.schema_name +
           ". Do not edit: change the schema.");
  out.Line("//");
  out.Comment(schema.doc);
  if (!schema.doc.empty()) out.Line("//");
  out.Line("// Channels: dev.vireo.hostapi." + schema.package +
           ".<Api>.<method>, then \".\" and a");
  out.Line("// suffix when one is given. Plain values: copy them freely, share "
           "them between");
  out.Line("// threads read-only.");
  out.Line("#pragma once");
  out.Line();
  for (const char* header :
       {"cstddef", "cstdint", "functional", "memory", "optional", "string",
        "string_view", "vector"}) {
    out.Line(std::string("#include <") + header + ">");
  }
  out.Line();
  for (const char* header :
       {"messaging/binary_messenger.h", "messaging/byte_streams.h",
        "messaging/encodable_value.h", "messaging/host_api_support.h",
        "messaging/standard_codec_serializer.h",
        "messaging/standard_message_codec.h"}) {
    out.Line("#include \"" + prefix + header + "\"");
  }
  out.Line();
  for (const std::string& part : NamespaceParts(schema.cpp_namespace)) {
    out.Line("namespace " + part + " {");
  }
  out.Line();
  out.Line("// The results of the operations: an error the other side "
           "receives as");
  out.Line("// (code, message, details), or a value.");
  out.Line("using VireoError = vireo::VireoError;");
  out.Line("template <typename T>");
  out.Line("using ErrorOr = vireo::ErrorOr<T>;");
  out.Line();
  for (const Enum& parsed : schema.enums) DeclareEnum(parsed, out);
  for (const DataClass& data_class : schema.classes) {
    out.Line("class " + data_class.name + ";");
  }
  if (!schema.classes.empty()) out.Line();
  for (const DataClass* data_class : ClassesInDefinitionOrder(schema)) {
    DeclareClass(schema, *data_class, out);
  }
  DeclareSerializer(schema, out);
  for (const Api& api : schema.apis) {
    if (api.direction == ApiDirection::kHost) {
      DeclareHostApi(schema, api, out);
    } else {
      DeclareScriptApi(schema, api, out);
    }
  }
  const std::vector<std::string> parts = NamespaceParts(schema.cpp_namespace);
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    out.Line("}  // namespace " + *part);
  }
  return out.text();
}

GeneratedFiles EmitCpp(const Schema& schema, const EmitOptions& options) {
  return {EmitHeader(schema, options), EmitSource(schema, options)};
}

}  // namespace hostapi_gen
