/*
 * Validates a parsed Schema in place and completes it, so that the emitter can rely on it. Checker
 * runs fixed passes: namespace parts, then the collection of every type name, then fields, enums,
 * containment cycles, type codes and finally APIs. Later passes read the maps the collection pass
 * fills (type_names_, classes_, enums_). ResolveType rewrites enum references to kEnum, and
 * AssignTypeCodes writes codes into classes. The first problem is thrown as a CheckFailure from
 * any depth, and CheckSchema turns it into a false result.
 */
#include "sdk/generator/schema_check.h"

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace hostapi_gen {

// Only the first character is upper-cased, e.g. "initializeApp" becomes "InitializeApp"; an empty
// name stays empty. The cast to unsigned char keeps std::toupper defined for bytes above 127.
std::string CppMethodName(const std::string& method) {
  std::string name = method;
  if (!name.empty()) {
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  }
  return name;
}

namespace {

// Wraps the error in a private type so that CheckSchema catches only the checker's own failures,
// while other exceptions pass through.
struct CheckFailure {
  SchemaError error;
};

[[noreturn]] void CheckError(SourcePosition position, std::string what) {
  throw CheckFailure{SchemaError{position, std::move(what)}};
}

// Built once on first call; the string_view entries point at literals, so they stay valid for the
// program's life.
bool IsKeyword(std::string_view name) {
  static const std::set<std::string_view> kKeywords = {
      "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor",
      "bool", "break", "case", "catch", "char", "char8_t", "char16_t",
      "char32_t", "class", "compl", "concept", "const", "consteval",
      "constexpr", "constinit", "const_cast", "continue", "co_await",
      "co_return", "co_yield", "decltype", "default", "delete", "do",
      "double", "dynamic_cast", "else", "enum", "explicit", "export",
      "extern", "false", "float", "for", "friend", "goto", "if", "inline",
      "int", "long", "mutable", "namespace", "new", "noexcept", "not",
      "not_eq", "nullptr", "operator", "or", "or_eq", "private", "protected",
      "public", "register", "reinterpret_cast", "requires", "return",
      "short", "signed", "sizeof", "static", "static_assert", "static_cast",
      "struct", "switch", "template", "this", "thread_local", "throw",
      "true", "try", "typedef", "typeid", "typename", "union", "unsigned",
      "using", "virtual", "void", "volatile", "wchar_t", "while", "xor",
      "xor_eq", "final", "override", "import", "module",
      // Macros of the standard headers the generated code includes.
      "NULL", "assert", "errno", "EOF", "INT32_MAX", "INT32_MIN",
      "INT64_MAX", "INT64_MIN", "UINT8_MAX", "SIZE_MAX"};
  return kKeywords.count(name) != 0;
}

// Names the implementation reserves: a leading underscore before a capital
// or another underscore, or a double underscore anywhere.
bool IsImplementationReserved(std::string_view name) {
  // E.g. "a__b" and "_Foo" are reserved, while "_foo" and "_" are not.
  if (name.find("__") != std::string_view::npos) return true;
  return name.size() >= 2 && name[0] == '_' &&
         std::isupper(static_cast<unsigned char>(name[1]));
}

// Produces messages such as "class name 'delete' is a C++ keyword", using `what` as the subject.
void CheckName(const std::string& name, SourcePosition at,
               std::string_view what) {
  if (IsKeyword(name)) {
    CheckError(at, std::string(what) + " '" + name + "' is a C++ keyword");
  }
  if (IsImplementationReserved(name)) {
    CheckError(at, std::string(what) + " '" + name +
                 "' is reserved in C++ (double underscore, or underscore and "
                 "a capital)");
  }
}

// Names every generated namespace uses for itself.
bool IsReservedTypeName(std::string_view name) {
  static const std::set<std::string_view> kReserved = {
      "std", "vireo", "VireoError", "ErrorOr"};
  return kReserved.count(name) != 0;
}

// Names the generated class members use.
bool IsReservedMemberName(std::string_view name) {
  static const std::set<std::string_view> kReserved = {
      "ToEncodableList", "FromEncodableList", "kListSize", "kTypeCode"};
  return kReserved.count(name) != 0;
}

// Holds a reference to the caller's schema and mutates it, so a Checker must not outlive that
// schema.
class Checker {
 public:
  explicit Checker(Schema* schema) : schema_(*schema) {}

  void Check() {
    CheckNamespace();
    CollectTypeNames();
    // Classes are checked before containment because Visit relies on ResolveType having turned
    // enum references into kEnum and rejected unknown names.
    for (DataClass& data_class : schema_.classes) CheckClass(data_class);
    for (Enum& parsed : schema_.enums) CheckEnum(parsed);
    CheckContainment();
    AssignTypeCodes();
    // One channel set spans all APIs, keyed "Api.method".
    std::set<std::string> channels;
    for (Api& api : schema_.apis) CheckApi(api, &channels);
  }

 private:
  // Splits on "::", e.g. "a::b" is checked as "a" then "b". A part "std" or "vireo" at any depth
  // rejects the whole namespace, and the message quotes it in full.
  void CheckNamespace() {
    std::string_view rest = schema_.cpp_namespace;
    while (true) {
      const std::size_t end = rest.find("::");
      const std::string part(rest.substr(0, end));
      CheckName(part, schema_.package_position, "namespace part");
      if (part == "std" || part == "vireo") {
        CheckError(schema_.package_position,
             "namespace '" + schema_.cpp_namespace + "' is reserved");
      }
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 2);
    }
  }

  void AddTypeName(const std::string& name, SourcePosition at,
                   std::string_view what) {
    CheckName(name, at, what);
    if (IsReservedTypeName(name)) {
      CheckError(at, std::string(what) + " '" + name +
                   "' is a name the generated code reserves");
    }
    // On a duplicate, operator[] finds the existing entry rather than inserting one, so the
    // message cites the first declaration's line.
    if (!type_names_.emplace(name, at).second) {
      CheckError(at, "name '" + name + "' used twice (first at line " +
                   std::to_string(type_names_[name].line) + ")");
    }
  }

  void CollectTypeNames() {
    // The serializer and codec function names share the schema namespace with the classes, enums
    // and APIs, so they join the same duplicate check.
    AddTypeName(schema_.serializer, schema_.package_position,
                "serializer name");
    AddTypeName(schema_.codec_function, schema_.package_position,
                "codec function name");
    for (const DataClass& c : schema_.classes) {
      AddTypeName(c.name, c.position, "class name");
      classes_[c.name] = &c;
    }
    // A scenario writes a class by either name, so neither may stand for
    // another type.
    for (const DataClass& c : schema_.classes) {
      if (c.scenario_name.empty()) continue;
      // Compared against the type names collected so far and against the other scenario names.
      if (type_names_.count(c.scenario_name) != 0 ||
          !scenario_names_.insert(c.scenario_name).second) {
        CheckError(c.scenario_name_position,
                   "scenario name '" + c.scenario_name + "' used twice");
      }
    }
    for (const Enum& e : schema_.enums) {
      AddTypeName(e.name, e.position, "enum name");
      enums_.insert(e.name);
    }
    for (const Api& api : schema_.apis) {
      AddTypeName(api.name, api.position, "API name");
    }
  }

  // The parser records every named type as kClass; a name found among enums becomes kEnum, and one
  // found in neither map is an error. Recursion covers nested arguments, e.g. both levels of
  // map<string, list<Point>>.
  void ResolveType(TypeRef& type) {
    if (type.kind == TypeKind::kAny && type.nullable) {
      CheckError(type.position, "'any?': any holds null already; drop the '?'");
    }
    if (type.kind == TypeKind::kClass) {
      if (enums_.count(type.name) != 0) {
        type.kind = TypeKind::kEnum;
      } else if (classes_.count(type.name) == 0) {
        CheckError(type.position, "unknown type '" + type.name + "'");
      }
    }
    for (TypeRef& argument : type.arguments) ResolveType(argument);
  }

  // A field or parameter name may not hide a type of the schema.
  void CheckValueName(const std::string& name, SourcePosition at,
                      std::string_view what) {
    CheckName(name, at, what);
    if (type_names_.count(name) != 0) {
      CheckError(at, std::string(what) + " '" + name +
                   "' is also the name of a type of the schema");
    }
  }

  void CheckClass(DataClass& data_class) {
    std::set<std::string> names;
    bool appended_seen = false;
    for (Field& field : data_class.fields) {
      CheckValueName(field.name, field.position, "field name");
      if (IsReservedMemberName(field.name)) {
        CheckError(field.position, "field name '" + field.name +
                                 "' is a name the generated class reserves");
      }
      if (!names.insert(field.name).second) {
        CheckError(field.position, "field '" + field.name + "' used twice in '" +
                                 data_class.name + "'");
      }
      ResolveType(field.type);
      // Appended fields must be nullable and form a tail. With fields a, b (appended), c, the
      // field c fails because it follows b without being appended.
      if (field.appended && !field.type.nullable) {
        CheckError(field.position, "'appended' field '" + field.name +
                                 "' must be nullable: older lists lack it");
      }
      if (appended_seen && !field.appended) {
        CheckError(field.position, "field '" + field.name +
                                 "' follows an appended field but is not "
                                 "appended itself");
      }
      appended_seen = appended_seen || field.appended;
    }
  }

  // Names and values must each be unique, and at least one value is required.
  void CheckEnum(Enum& parsed) {
    std::set<std::string> names;
    std::set<std::int64_t> values;
    if (parsed.values.empty()) {
      CheckError(parsed.position, "enum '" + parsed.name + "' has no values");
    }
    for (const EnumValue& value : parsed.values) {
      CheckName(value.name, value.position, "enum value");
      if (!names.insert(value.name).second) {
        CheckError(value.position, "enum value '" + value.name + "' used twice in '" +
                                 parsed.name + "'");
      }
      if (!values.insert(value.value).second) {
        CheckError(value.position, "enum value " + std::to_string(value.value) +
                                 " given twice in '" + parsed.name + "'");
      }
    }
  }

  // A class may hold another only through non-null class fields in a
  // chain that never returns to itself: such a value would be infinite.
  void CheckContainment() {
    // A depth-first search: a class still marked 1 is on the current path, so reaching it again
    // means a cycle.
    std::map<std::string, int> state;  // 1 visiting, 2 done
    for (const DataClass& c : schema_.classes) Visit(c, &state);
  }
  void Visit(const DataClass& data_class, std::map<std::string, int>* state) {
    int& mark = (*state)[data_class.name];
    if (mark == 2) return;
    mark = 1;
    for (const Field& field : data_class.fields) {
      // Nullable class fields and classes inside lists or maps are skipped, since those can end
      // the chain with null or an empty container.
      if (field.type.kind != TypeKind::kClass || field.type.nullable) continue;
      // at() cannot throw here because ResolveType has already confirmed that every kClass name is
      // a known class.
      const DataClass& inner = *classes_.at(field.type.name);
      // E.g. with A holding a non-null B and B holding a non-null A, visiting A marks it 1 and
      // descends into B. B's field then finds A at 1, so the error is reported at that field.
      if ((*state)[inner.name] == 1) {
        CheckError(field.position,
             "class '" + data_class.name + "' contains itself through field '" +
                 field.name + "'; make the field nullable or a list");
      }
      Visit(inner, state);
    }
    (*state)[data_class.name] = 2;
  }

  // Explicit codes are reserved first, then classes without one take the lowest free codes in
  // declaration order. With explicit codes 129 and 131, two implicit classes get 130 and 132.
  void AssignTypeCodes() {
    std::map<int, SourcePosition> used;
    for (const DataClass& c : schema_.classes) {
      if (!c.explicit_code) continue;
      if (!used.emplace(c.type_code, c.code_position).second) {
        CheckError(c.code_position, "type code " + std::to_string(c.type_code) +
                                  " given twice");
      }
    }
    int next = 129;
    for (DataClass& c : schema_.classes) {
      if (c.explicit_code) continue;
      while (used.count(next) != 0) ++next;
      // Reached once 129-255 are all in use, whether taken explicitly or by earlier implicit
      // assignments.
      if (next > 255) {
        CheckError(c.position, "no type code left for class '" + c.name +
                             "' (129-255 are taken)");
      }
      c.type_code = next;
      used.emplace(next, c.position);
    }
  }

  void CheckApi(Api& api, std::set<std::string>* channels) {
    if (api.methods.empty()) {
      CheckError(api.position, "API '" + api.name + "' has no methods");
    }
    std::map<std::string, std::string> cpp_names;
    for (Method& method : api.methods) {
      // The channel word itself never appears in C++ ("delete" is fine).
      const std::string cpp_name = CppMethodName(method.name);
      // The keyword check runs on the capitalized name, so the channel word "delete" becomes
      // "Delete" and is accepted.
      CheckName(cpp_name, method.position, "method's C++ name");
      // Each of these names collides with the generated class: SetUp and WrapError are its own
      // members, the API's name would make a constructor, and a schema type name would be hidden.
      if (cpp_name == "SetUp" || cpp_name == "WrapError" ||
          cpp_name == api.name || type_names_.count(cpp_name) != 0) {
        CheckError(method.position, "method '" + method.name + "' would be named " +
                                  cpp_name + ", a name taken in the generated "
                                  "class");
      }
      const std::string channel = api.name + "." + method.name;
      // API names are already unique type names, so a clash here means the same method word
      // appears twice within one API.
      if (!channels->insert(channel).second) {
        CheckError(method.position, "method '" + method.name + "' used twice in '" +
                                  api.name + "' (its channel would clash)");
      }
      // Catches distinct channel words that capitalize alike, such as "foo" and "Foo", both
      // becoming Foo.
      const auto [it, added] = cpp_names.emplace(cpp_name, method.name);
      if (!added) {
        CheckError(method.position, "methods '" + it->second + "' and '" +
                                  method.name + "' would both be named " +
                                  cpp_name + " in C++");
      }
      std::set<std::string> parameters;
      for (Parameter& parameter : method.parameters) {
        CheckValueName(parameter.name, parameter.position, "parameter name");
        // The generated operation takes its result callable as `result`,
        // the handlers their API as `api`.
        if (parameter.name == "result" || parameter.name == "api" ||
            parameter.name == "on_reply") {
          CheckError(parameter.position, "parameter name '" + parameter.name +
                                       "' is a name the generated code reserves");
        }
        if (!parameters.insert(parameter.name).second) {
          CheckError(parameter.position, "parameter '" + parameter.name +
                                       "' used twice in '" + method.name + "'");
        }
        ResolveType(parameter.type);
      }
      // A method without a result has nothing to resolve; otherwise its type is checked like a
      // parameter's.
      if (method.result) ResolveType(*method.result);
    }
  }

  Schema& schema_;
  // Every schema type name, including the serializer and codec function, with its declaration
  // position for duplicate messages.
  std::map<std::string, SourcePosition> type_names_;
  // Points into schema_.classes, which must not be resized while the checker runs.
  std::map<std::string, const DataClass*> classes_;
  std::set<std::string> enums_;
  std::set<std::string> scenario_names_;
};

}  // namespace

// Returns true when the schema passes. Otherwise it stores the first error in *error and returns
// false, and the schema may already be partly rewritten by the passes that ran.
bool CheckSchema(Schema* schema, SchemaError* error) {
  try {
    Checker(schema).Check();
  } catch (const CheckFailure& failure) {
    *error = failure.error;
    return false;
  }
  return true;
}

}  // namespace hostapi_gen
