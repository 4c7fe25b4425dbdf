// The interface schemas of an app's plugins, as the script side reads them:
// the same `*.hostapi` files the plugins' typed interfaces are generated
// from (the schema language is the generator's, sdk/generator), read with
// the generator's own parser and checker. With them a scenario writes a
// plugin's data classes and enum values by name and its API calls by API
// and method name (scenario.h), the codec knows each channel's class codes
// (script_codec.h), and the transcript and recordings print classes by
// class and field name (script_value.h).
//
// The schemas come with the app: every `*.hostapi` file directly in the
// engine's assets folder, beside the default scenario. A schema that does
// not read, or two schemas that declare the same class name, type code,
// enum or API for the same package (and so on the same channels), stop the
// start with one line naming the files. Schemas of different packages may
// use the same names and codes: a channel's package picks its schema, and a
// name in a value that is not tied to a channel must be unique.
//
// A SchemaSet is immutable once loaded and shared (any thread may read it);
// the classes a Value points to keep their set alive.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/generator/schema.h"

namespace engine_standin::script {

struct Value;
class SchemaSet;

// A schema file and the package its channels belong to.
struct LoadedSchema {
  const SchemaSet* set = nullptr;
  std::string file;  // the file's name, for messages
  hostapi_gen::Schema schema;
};

// One data class as scenarios write it and the codec reads it.
struct SchemaClass {
  const LoadedSchema* schema = nullptr;  // its set is schema->set
  const hostapi_gen::DataClass* declaration = nullptr;
  std::string name;  // as scenarios and transcripts write it
  std::uint8_t code = 0;
  // The fields an older peer may leave out are the appended ones at the
  // end: a list of at least min_fields elements reads.
  std::size_t min_fields = 0;
};

// What the codec reads on one channel: the class of each type code, or
// null for a code the channel does not use. (Plain pointers: the set owns
// its tables, and a shared handle there would keep the set alive forever.)
using ClassTable = std::array<const SchemaClass*, 256>;

// A host or script API method and its channel.
struct SchemaMethod {
  const LoadedSchema* schema = nullptr;
  const hostapi_gen::Api* api = nullptr;
  const hostapi_gen::Method* method = nullptr;
  std::string channel;  // dev.vireo.hostapi.<package>.<Api>.<method>
};

// At most this many schemas are read; one more stops the start.
inline constexpr std::size_t kMaxSchemaFiles = 64;

class SchemaSet : public std::enable_shared_from_this<SchemaSet> {
 public:
  struct SchemaText {
    std::string file;
    std::string text;
  };
  struct LoadResult {
    std::shared_ptr<const SchemaSet> schemas;  // when loaded
    // Otherwise one line naming the file(s): "schema <file>:<line>:<column>:
    // <what>", "schemas <file> and <file> both declare ...".
    std::string error;
  };

  // Reads the schemas, in the order given.
  static LoadResult FromTexts(std::vector<SchemaText> texts);
  // Every *.hostapi directly in `folder`, by file name, each named by its
  // path in messages; no folder, or none in it, is an empty set.
  static LoadResult FromFolder(const std::filesystem::path& folder);
  // No schemas.
  static std::shared_ptr<const SchemaSet> Empty();

  bool empty() const { return schemas_.empty(); }
  const std::vector<std::unique_ptr<LoadedSchema>>& schemas() const {
    return schemas_;
  }

  // The schema whose package the channel belongs to, or null.
  const LoadedSchema* SchemaOfChannel(std::string_view channel) const;
  // The classes a value on `channel` may hold: its package's when it has a
  // schema, else those whose code only one package uses.
  const ClassTable& ClassesFor(std::string_view channel) const;

  // A class by the name a scenario writes (its scenario name or its own),
  // looked for in `context` first (may be null), then in every schema. On
  // failure returns null and sets *error (unknown: the known names;
  // declared by several schemas: their files).
  const SchemaClass* FindClass(std::string_view name,
                               const LoadedSchema* context,
                               std::string* error) const;
  // A class by type code, as FindClass.
  const SchemaClass* FindClassByCode(int code, const LoadedSchema* context,
                                     std::string* error) const;
  // The class of `declaration` in `schema`.
  const SchemaClass* ClassOf(const LoadedSchema& schema,
                             std::string_view class_name) const;
  // The shared handle a Value keeps.
  std::shared_ptr<const SchemaClass> Share(const SchemaClass* c) const;
  // The enum `name` of `schema`'s package, or null.
  const hostapi_gen::Enum* EnumOf(const LoadedSchema& schema,
                                  std::string_view name) const;
  // An enum by name, as FindClass; sets *schema to its schema.
  const hostapi_gen::Enum* FindEnum(std::string_view name,
                                    const LoadedSchema* context,
                                    const LoadedSchema** schema,
                                    std::string* error) const;
  // A method by API and method name; `direction` must match, else *error
  // says what the API is.
  std::optional<SchemaMethod> FindMethod(std::string_view api,
                                         std::string_view method,
                                         hostapi_gen::ApiDirection direction,
                                         std::string* error) const;
  // The method whose channel this is, or none.
  std::optional<SchemaMethod> MethodOfChannel(std::string_view channel) const;

 private:
  SchemaSet() = default;
  std::string Build();  // indexes; returns the conflict, if any
  // The class `matches` picks, as FindClass; `what` names the wanted one
  // in messages, `shown` each known one, under `known_label`.
  const SchemaClass* FindClassWhere(
      const std::function<bool(const SchemaClass&)>& matches,
      const std::function<std::string(const SchemaClass&)>& shown,
      const std::string& what, const std::string& known_label,
      const LoadedSchema* context, std::string* error) const;

  std::vector<std::unique_ptr<LoadedSchema>> schemas_;
  std::vector<std::unique_ptr<SchemaClass>> classes_;
  std::vector<ClassTable> package_tables_;  // one per schema, in order
  ClassTable shared_table_{};
};

// What is wrong with `value` as a value of `type` in `schema`, or "" when
// it is one: kinds as the generated code reads them (int is an int32 or an
// int64, an enum an int32, a class a value of that class's code), lists
// and maps element by element.
std::string TypeMismatch(const SchemaSet& schemas, const LoadedSchema& schema,
                         const hostapi_gen::TypeRef& type, const Value& value);
// `value` as a scenario's value of `type`: an integer where the type is
// int is an int64, which is how the generated code writes an int (a
// scenario's 5 reads as an int32 elsewhere), also in lists and maps.
Value AsTyped(const hostapi_gen::TypeRef& type, Value value);
// Whether `value`, of `type`, is written in a typed position so that it
// reads back the same: of the type, and every int an int64 (which that
// position prints without its L).
bool ReadsBackAs(const SchemaSet& schemas, const LoadedSchema& schema,
                 const hostapi_gen::TypeRef& type, const Value& value);
// A type as the schema writes it ("string", "list<int>", "Greeting?").
std::string TypeText(const hostapi_gen::TypeRef& type);
// "a, b, c": names in a message.
std::string NameList(const std::vector<std::string>& names);
// "null", "an int32", "a string", "a map", "a Greeting", ...
std::string KindText(const Value& value);
// The value in the scenario syntax as ToText (script_value.h) writes it,
// with what `type` adds: an enum's value by its name ("Level.kHigh").
std::string ToText(const Value& value, const hostapi_gen::TypeRef& type,
                   const LoadedSchema& schema);

}  // namespace engine_standin::script
