// The checked model of one interface schema: what the parser builds, the
// checker vouches for, and the emitter and the compatibility check read.
// An emitter only ever sees a schema that passed CheckSchema
// (schema_check.h).
//
// The schema language itself is described in schema_parser.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hostapi_gen {

// Where something was written: 1-based line and column.
struct SourcePosition {
  int line = 0;
  int column = 0;
};

enum class TypeKind {
  kBool,
  kInt,  // 64-bit
  kDouble,
  kString,
  kBytes,
  kInt32List,
  kInt64List,
  kFloat32List,
  kFloat64List,
  kList,   // list<T>
  kMap,    // map<K, V>
  kAny,    // any value
  kClass,  // a data class
  kEnum,   // an enum, travelling as an integer
};

struct TypeRef {
  TypeKind kind = TypeKind::kAny;
  bool nullable = false;
  // kClass, kEnum: the name; resolved by the checker.
  std::string name;
  // kList: one element type; kMap: key then value.
  std::vector<TypeRef> arguments;
  SourcePosition position;
};

// Comment lines written before a declaration ("///" lines), without the
// slashes, carried into the generated header.
using DocComment = std::vector<std::string>;

struct Field {
  std::string name;
  TypeRef type;
  // May be missing from the end of a shorter list (read as absent): a
  // nullable field added after the class first shipped.
  bool appended = false;
  DocComment doc;
  SourcePosition position;
};

struct DataClass {
  std::string name;
  int type_code = 0;  // 129-255; filled in by the checker when not given
  bool explicit_code = false;
  // How scenarios and transcripts write the class ("as <name>"); empty
  // when they use its name. Never used in generated code.
  std::string scenario_name;
  std::vector<Field> fields;  // in wire order
  DocComment doc;
  SourcePosition position;
  SourcePosition code_position;
  SourcePosition scenario_name_position;
};

struct EnumValue {
  std::string name;
  std::int64_t value = 0;
  DocComment doc;
  SourcePosition position;
};

struct Enum {
  std::string name;
  std::vector<EnumValue> values;
  DocComment doc;
  SourcePosition position;
};

struct Parameter {
  std::string name;
  TypeRef type;
  SourcePosition position;
};

struct Method {
  std::string name;  // the channel word, e.g. "initializeApp"
  std::vector<Parameter> parameters;
  std::optional<TypeRef> result;  // none: success carries no value
  DocComment doc;
  SourcePosition position;
};

enum class ApiDirection {
  kHost,    // the script side calls the host
  kScript,  // the host calls the script side
};

struct Api {
  std::string name;
  ApiDirection direction = ApiDirection::kHost;
  std::vector<Method> methods;
  DocComment doc;
  SourcePosition position;
};

struct Schema {
  std::string file;  // as given on the command line, for messages
  std::string package;    // the channel names' package word
  std::string cpp_namespace;  // e.g. "nimbus_core_windows" or "a::b"
  std::string serializer = "HostApiCodecSerializer";
  std::string codec_function = "HostApiCodec";
  DocComment doc;  // the schema's own comment, before `package`
  std::vector<DataClass> classes;  // declaration order
  std::vector<Enum> enums;
  std::vector<Api> apis;
  SourcePosition package_position;
};

// One schema error, as a compiler reports it.
struct SchemaError {
  SourcePosition position;
  std::string what;
};

// "<file>:<line>:<column>: <what>".
std::string FormatError(const std::string& file, const SchemaError& error);

}  // namespace hostapi_gen
