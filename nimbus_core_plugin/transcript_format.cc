/*
 * Renders a channel value as one line of text by walking lists and maps itself, so that custom
 * values nested anywhere in them still print as ClassName{field: value, ...}. FieldWriter writes
 * the class name and opening brace when constructed, separates fields with ", " and appends the
 * closing brace when destroyed, so each Append function's output is bracketed by the writer's
 * scope. AppendValue, AppendOptions and AppendResponse call one another through FieldWriter and
 * always write into one shared output string.
 */
#include "nimbus_core_plugin/transcript_format.h"

#include <string_view>

#include "nimbus_app/app_registry.h"
#include "nimbus_core_plugin/messages.h"

namespace nimbus_core_windows {

namespace {

using vireo::EncodableValue;

// Declared ahead because FieldWriter::Value calls it, while its own definition needs AppendOptions
// and AppendResponse, which use FieldWriter.
void AppendValue(std::string& out, const EncodableValue& value);

// Writes ", name: value" (no comma before the first field).
class FieldWriter {
 public:
  FieldWriter(std::string& out, std::string_view class_name) : out_(out) {
    out_ += class_name;
    out_ += '{';
  }
  // The closing brace lands when the writer leaves scope, after the caller's last field; copying
  // is deleted because a copy would append a second brace.
  ~FieldWriter() { out_ += '}'; }
  FieldWriter(const FieldWriter&) = delete;
  FieldWriter& operator=(const FieldWriter&) = delete;

  void Text(std::string_view name, const std::string& text) {
    Name(name);
    out_ += vireo::ToDebugString(EncodableValue(text));
  }
  // A null field writes neither name nor separator and leaves first_ unchanged, so with only the
  // four required strings set the output ends at project_id.
  void NullableText(std::string_view name, const std::string* text) {
    if (text != nullptr) Text(name, *text);
  }
  void Value(std::string_view name, const EncodableValue& value) {
    Name(name);
    AppendValue(out_, value);
  }
  // Starts a field whose value the caller appends.
  void Name(std::string_view name) {
    if (!first_) out_ += ", ";
    first_ = false;
    out_ += name;
    out_ += ": ";
  }

 private:
  std::string& out_;
  bool first_ = true;
};

void AppendOptions(std::string& out, const CoreNimbusOptions& options) {
  FieldWriter fields(out, "CoreNimbusOptions");
  // The transcript is a log: the key shows only its ends.
  fields.Text("api_key", nimbus::MaskApiKey(options.api_key()));
  fields.Text("app_id", options.app_id());
  fields.Text("messaging_sender_id", options.messaging_sender_id());
  fields.Text("project_id", options.project_id());
  fields.NullableText("unmapped_4", options.unmapped_4());
  fields.NullableText("database_url", options.database_url());
  fields.NullableText("storage_bucket", options.storage_bucket());
  fields.NullableText("unmapped_7", options.unmapped_7());
  fields.NullableText("tracking_id", options.tracking_id());
  fields.NullableText("unmapped_9", options.unmapped_9());
  fields.NullableText("unmapped_10", options.unmapped_10());
  fields.NullableText("unmapped_11", options.unmapped_11());
  fields.NullableText("unmapped_12", options.unmapped_12());
  fields.NullableText("unmapped_13", options.unmapped_13());
}

void AppendResponse(std::string& out, const CoreInitializeResponse& response) {
  FieldWriter fields(out, "CoreInitializeResponse");
  fields.Text("name", response.name());
  // Name writes "options: " and AppendOptions then appends to the same string with its own writer,
  // whose brace closes before this one's.
  fields.Name("options");
  AppendOptions(out, response.options());
  // The flag prints only when present, while extra_map always prints, as "{}" when empty, through
  // the map branch.
  if (const bool* flag = response.optional_flag()) {
    fields.Value("optional_flag", EncodableValue(*flag));
  }
  fields.Value("extra_map", EncodableValue(response.extra_map()));
}

void AppendValue(std::string& out, const EncodableValue& value) {
  // Lists and maps are walked here so that custom values nested in them get
  // their field names too; every other kind prints as ToDebugString does.
  if (const auto* list = value.GetIf<vireo::EncodableList>()) {
    out += '[';
    for (std::size_t i = 0; i < list->size(); ++i) {
      if (i != 0) out += ", ";
      AppendValue(out, (*list)[i]);
    }
    out += ']';
  } else if (const auto* map = value.GetIf<vireo::EncodableMap>()) {
    out += '{';
    bool first = true;
    for (const auto& [key, entry] : *map) {
      if (!first) out += ", ";
      first = false;
      // Keys go through AppendValue too, so a custom value used as a key also prints its field
      // names.
      AppendValue(out, key);
      out += ": ";
      AppendValue(out, entry);
    }
    out += '}';
  } else if (const auto* custom = value.GetIf<vireo::CustomEncodableValue>();
             custom != nullptr && custom->Holds<CoreNimbusOptions>()) {
    // The custom pointer declared in this condition stays in scope for the next else-if, so a
    // custom value holding neither class reaches the ToDebugString fallback.
    AppendOptions(out, custom->Get<CoreNimbusOptions>());
  } else if (custom != nullptr && custom->Holds<CoreInitializeResponse>()) {
    AppendResponse(out, custom->Get<CoreInitializeResponse>());
  } else {
    out += vireo::ToDebugString(value);
  }
}

}  // namespace

std::string FormatTranscriptValue(const EncodableValue& value) {
  std::string out;
  AppendValue(out, value);
  return out;
}

}  // namespace nimbus_core_windows
