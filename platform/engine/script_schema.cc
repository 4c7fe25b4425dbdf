/*
 * Loads interface schemas from texts or from the `*.hostapi` files of a folder, parses and checks
 * each one with the generator, and then indexes the whole set once in Build. Build rejects
 * cross-schema conflicts inside a package and fills one 256-slot class table per schema, plus a
 * shared table for codes that only one package uses. FromTexts makes the set, fills schemas_ and
 * runs Build, and hands the set out only when Build reports no conflict, so every lookup runs on a
 * finished, const set. The lookups prefer the package of a context schema and otherwise demand a
 * unique match. Their error text lists either the known names or the files that clash. The free
 * functions check and convert script Values against schema types.
 */
#include "platform/engine/script_schema.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <system_error>

#include "platform/engine/script_value.h"
#include "sdk/generator/cpp_types.h"
#include "sdk/generator/schema_check.h"
#include "sdk/generator/schema_parser.h"

namespace engine_standin::script {

namespace {

namespace fs = std::filesystem;
using hostapi_gen::TypeKind;
using hostapi_gen::TypeRef;

// Prefix shared by PackageOfChannel and MethodChannel, so a channel built by one is always parsed
// back by the other.
constexpr std::string_view kChannelStart = "dev.vireo.hostapi.";

// The words of the value syntax: a class or enum of that name could not be
// written in a scenario.
bool IsValueWord(std::string_view name) {
  // Exact, case-sensitive match: "Null" or "I32" is not a value word and is allowed as a name.
  static const std::set<std::string_view> kWords = {
      "null", "true", "false", "nan", "inf",
      "bytes", "i32", "i64", "f64", "f32"};
  return kWords.count(name) != 0;
}

// The package word of a host API channel, or "".
std::string_view PackageOfChannel(std::string_view channel) {
  // A channel without the prefix gives "", which SchemaOfChannel treats as no schema.
  if (channel.substr(0, kChannelStart.size()) != kChannelStart) return {};
  channel.remove_prefix(kChannelStart.size());
  // Example: "dev.vireo.hostapi.maps.Geo.locate" gives "maps"; with no further dot, find returns
  // npos and the whole rest is the package, so "dev.vireo.hostapi.maps" also gives "maps".
  return channel.substr(0, channel.find('.'));
}

// "dev.vireo.hostapi.<package>.<Api>.<method>", as the generated code
// names a method's channel.
std::string MethodChannel(std::string_view package, const hostapi_gen::Api& api,
                          const hostapi_gen::Method& method) {
  // Example: package "maps", API "Geo", method "locate" gives "dev.vireo.hostapi.maps.Geo.locate";
  // MethodOfChannel rebuilds these strings and compares them exactly.
  return std::string(kChannelStart) + std::string(package) + "." + api.name +
         "." + method.name;
}

std::string FilesText(const std::vector<const LoadedSchema*>& schemas) {
  std::vector<std::string> files;
  for (const LoadedSchema* s : schemas) files.push_back(s->file);
  // Two files read "a and b"; one file is just its name and three or more become a comma list,
  // e.g. "a, b, c".
  if (files.size() == 2) return files[0] + " and " + files[1];
  return NameList(files);
}

std::string Utf8Of(const fs::path& path) {
  // u8string gives the path in UTF-8 whatever the platform's native encoding is; its char8_t bytes
  // are copied unchanged into a std::string.
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

std::shared_ptr<const SchemaSet> SchemaSet::Empty() {
  // Going through FromTexts runs Build on nothing, which returns no conflict, so the result is a
  // non-null set with no schemas.
  return FromTexts({}).schemas;
}

SchemaSet::LoadResult SchemaSet::FromTexts(std::vector<SchemaText> texts) {
  LoadResult result;
  // Checked before any parsing; with 65 texts the message names texts[64].file. FromFolder relies
  // on this by appending one unread entry past the limit.
  if (texts.size() > kMaxSchemaFiles) {
    result.error = "more than " + std::to_string(kMaxSchemaFiles) +
                   " schemas (" + texts[kMaxSchemaFiles].file +
                   " is one too many)";
    return result;
  }
  // Built with new because the constructor is private; it must be owned by a shared_ptr from the
  // start, because Share calls shared_from_this.
  std::shared_ptr<SchemaSet> set(new SchemaSet());
  for (SchemaText& text : texts) {
    auto loaded = std::make_unique<LoadedSchema>();
    // Back pointer to the heap-allocated set, whose address never changes.
    loaded->set = set.get();
    loaded->file = text.file;
    hostapi_gen::SchemaError error;
    // Parse, then check; the first file that fails ends the load, and the schemas parsed so far
    // are dropped along with the set.
    if (!hostapi_gen::ParseSchema(text.file, text.text, &loaded->schema,
                                  &error) ||
        !hostapi_gen::CheckSchema(&loaded->schema, &error)) {
      result.error = "schema " + hostapi_gen::FormatError(text.file, error);
      return result;
    }
    // The unique_ptr keeps each LoadedSchema at a fixed address while the vector grows;
    // SchemaClass entries and lookup results point into it.
    set->schemas_.push_back(std::move(loaded));
  }
  // An error and a set are exclusive: on a conflict result.schemas stays null.
  result.error = set->Build();
  if (result.error.empty()) result.schemas = std::move(set);
  return result;
}

SchemaSet::LoadResult SchemaSet::FromFolder(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  // The error_code overloads mean a missing or unreadable folder yields no files, and so an empty
  // set, instead of throwing; an error while iterating just stops the loop and keeps what was
  // found.
  if (fs::is_directory(folder, error)) {
    for (fs::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
      // Only direct entries, and the extension match is case-sensitive, so "a.HOSTAPI" is skipped.
      if (it->path().extension() == ".hostapi") files.push_back(it->path());
    }
  }
  // Sorting by path fixes the load order, which decides which file a conflict names first and
  // which schema SchemaOfChannel returns for a package.
  std::sort(files.begin(), files.end());
  std::vector<SchemaText> texts;
  for (const fs::path& file : files) {
    // At the 65th file, its name is added with an empty text and the file is not read, so
    // FromTexts reports it as the one too many.
    if (texts.size() == kMaxSchemaFiles) {
      texts.push_back({Utf8Of(file), ""});
      break;
    }
    std::ifstream in(file, std::ios::binary);
    SchemaText text{Utf8Of(file), {}};
    if (!in.is_open()) {
      return {nullptr, "cannot read schema " + Utf8Of(file)};
    }
    // One byte past the parser's bound, which then refuses the file.
    text.text.resize(hostapi_gen::kMaxSchemaBytes + 1);
    // A short file ends the read at EOF, which sets eofbit and failbit but not badbit, so only
    // bad() counts as a read error.
    in.read(text.text.data(), static_cast<std::streamsize>(text.text.size()));
    if (in.bad()) return {nullptr, "cannot read schema " + Utf8Of(file)};
    // Shrinks to the bytes actually read; a file over the bound keeps kMaxSchemaBytes + 1 bytes,
    // and the parser refuses it.
    text.text.resize(static_cast<std::size_t>(in.gcount()));
    texts.push_back(std::move(text));
  }
  return FromTexts(std::move(texts));
}

// Indexes every class and checks names across schemas; returns the first conflict as one line, or
// "" once all tables are filled.
std::string SchemaSet::Build() {
  // Per package, the schemas that declare each name and code: two of them
  // would speak on the same channels.
  std::map<std::string, std::map<std::string, const LoadedSchema*>> names;
  // Groups classes by type code across all packages; after the loop it decides which codes go into
  // shared_table_.
  std::map<int, std::vector<const SchemaClass*>> by_code;
  for (const auto& loaded : schemas_) {
    const hostapi_gen::Schema& schema = loaded->schema;
    // Keyed by package, so different packages may reuse names while schemas of one package share a
    // single map.
    auto& declared = names[schema.package];
    const auto declare = [&](const std::string& what,
                             const std::string& name) -> std::string {
      // The key joins the kind and the name, so "class 'Greeting'" and "enum 'Greeting'" never
      // collide. A scenario name is keyed as a class too, so it clashes with another class's
      // declared name.
      const auto [it, added] = declared.emplace(what + " '" + name + "'",
                                                loaded.get());
      if (added) return "";
      return "schemas " + it->second->file + " and " + loaded->file +
             " both declare " + what + " '" + name +
             "' for the channels of package '" + schema.package + "'";
    };
    for (const auto& c : schema.classes) {
      // The scenario name, when present, is the name scenarios and transcripts use.
      const std::string& written =
          c.scenario_name.empty() ? c.name : c.scenario_name;
      // Both names are checked; an empty scenario_name is not a value word, so it passes.
      for (const std::string* name : {&c.name, &c.scenario_name}) {
        if (IsValueWord(*name)) {
          return "schema " + loaded->file + ": class name '" + *name +
                 "' cannot be written in scenarios (a word of the value "
                 "syntax)";
        }
      }
      std::string conflict = declare("class", c.name);
      // Each check runs only if the previous one found no conflict, so at most one message is
      // kept.
      if (conflict.empty() && !c.scenario_name.empty()) {
        conflict = declare("class", c.scenario_name);
      }
      if (conflict.empty()) {
        conflict = declare("type code", std::to_string(c.type_code));
      }
      if (!conflict.empty()) return conflict;
      auto entry = std::make_unique<SchemaClass>();
      entry->schema = loaded.get();
      entry->declaration = &c;
      entry->name = written;
      entry->code = static_cast<std::uint8_t>(c.type_code);
      // Only the trailing run of appended fields may be left out: fields [a, b*, c*] (* appended)
      // give 1, while [a*, b] gives 2.
      entry->min_fields = c.fields.size();
      while (entry->min_fields > 0 &&
             c.fields[entry->min_fields - 1].appended) {
        --entry->min_fields;
      }
      // The raw pointer stays valid after the unique_ptr moves into classes_, because the
      // SchemaClass itself stays where it is on the heap.
      by_code[c.type_code].push_back(entry.get());
      classes_.push_back(std::move(entry));
    }
    for (const auto& e : schema.enums) {
      if (IsValueWord(e.name)) {
        return "schema " + loaded->file + ": enum name '" + e.name +
               "' cannot be written in scenarios (a word of the value "
               "syntax)";
      }
      if (std::string conflict = declare("enum", e.name); !conflict.empty()) {
        return conflict;
      }
    }
    for (const auto& api : schema.apis) {
      if (std::string conflict = declare("API", api.name); !conflict.empty()) {
        return conflict;
      }
    }
  }
  // resize value-initializes each new table, so every code slot starts as null.
  package_tables_.resize(schemas_.size());
  for (const auto& c : classes_) {
    // Position of the class's own schema in schemas_, found by a linear search.
    const auto index = static_cast<std::size_t>(
        std::find_if(schemas_.begin(), schemas_.end(),
                     [&](const auto& s) { return s.get() == c->schema; }) -
        schemas_.begin());
    // Schemas of one package share their channels, so each sees the
    // other's classes.
    for (std::size_t i = 0; i < schemas_.size(); ++i) {
      // Each table of a schema in the class's package gets the class. Build already rejected
      // duplicate codes within a package, so no slot is written twice for one table.
      if (i == index ||
          schemas_[i]->schema.package == c->schema->schema.package) {
        package_tables_[i][c->code] = c.get();
      }
    }
  }
  // A code used in two packages, e.g. @7 in both "a" and "b", leaves shared slot 7 null. A code
  // found in a single package has exactly one class, since codes are unique per package.
  for (const auto& [code, classes] : by_code) {
    std::set<std::string> packages;
    for (const SchemaClass* c : classes) {
      packages.insert(c->schema->schema.package);
    }
    if (packages.size() == 1) shared_table_[code] = classes.front();
  }
  return "";
}

std::shared_ptr<const SchemaClass> SchemaSet::Share(
    const SchemaClass* c) const {
  // A null class gives a null handle, with no ownership.
  if (c == nullptr) return nullptr;
  // The class keeps the whole set alive.
  return std::shared_ptr<const SchemaClass>(shared_from_this(), c);
}

const LoadedSchema* SchemaSet::SchemaOfChannel(
    std::string_view channel) const {
  // Returns the first schema of the package in load order; every schema of a package has the same
  // class table, so any one of them serves ClassesFor.
  const std::string_view package = PackageOfChannel(channel);
  if (package.empty()) return nullptr;
  for (const auto& s : schemas_) {
    if (s->schema.package == package) return s.get();
  }
  return nullptr;
}

const ClassTable& SchemaSet::ClassesFor(std::string_view channel) const {
  const LoadedSchema* schema = SchemaOfChannel(channel);
  // A null schema skips the loop and falls through to shared_table_.
  for (std::size_t i = 0; schema != nullptr && i < schemas_.size(); ++i) {
    if (schemas_[i].get() == schema) return package_tables_[i];
  }
  return shared_table_;
}

namespace {

// The one match of `matches` in `context`'s package, else the only one.
template <typename T>
const T* Choose(const std::vector<std::pair<const LoadedSchema*, const T*>>&
                    matches,
                const LoadedSchema* context, const std::string& what,
                std::string* error) {
  // In the context's package at most one match exists, because Build rejects duplicate names
  // within a package.
  if (context != nullptr) {
    for (const auto& [schema, found] : matches) {
      if (schema->schema.package == context->schema.package) return found;
    }
  }
  // Without a context match, a single match wins whatever its package; two or more become an error
  // naming every declaring file.
  if (matches.size() == 1) return matches.front().second;
  std::vector<const LoadedSchema*> schemas;
  for (const auto& match : matches) schemas.push_back(match.first);
  *error = what + " is declared by " + FilesText(schemas) +
           "; it cannot be told apart here";
  return nullptr;
}

}  // namespace

const SchemaClass* SchemaSet::FindClassWhere(
    const std::function<bool(const SchemaClass&)>& matches,
    const std::function<std::string(const SchemaClass&)>& shown,
    const std::string& what, const std::string& known_label,
    const LoadedSchema* context, std::string* error) const {
  // One pass collects the matches and, for the error message, a label for every class.
  std::vector<std::pair<const LoadedSchema*, const SchemaClass*>> found;
  std::vector<std::string> known;
  for (const auto& c : classes_) {
    if (matches(*c)) found.emplace_back(c->schema, c.get());
    known.push_back(shown(*c));
  }
  if (found.empty()) {
    // Sorted and deduplicated, so @7 declared in two packages is listed once.
    std::sort(known.begin(), known.end());
    known.erase(std::unique(known.begin(), known.end()), known.end());
    *error = "unknown " + what + " (" +
             (known.empty() ? std::string("no schema declares a class")
                            : known_label + ": " + NameList(known)) +
             ")";
    return nullptr;
  }
  return Choose(found, context, what, error);
}

const SchemaClass* SchemaSet::FindClass(std::string_view name,
                                        const LoadedSchema* context,
                                        std::string* error) const {
  return FindClassWhere(
      [&](const SchemaClass& c) {
        // Either name finds the class: one declared "Greeting" with scenario name "Hi" is found by
        // both names.
        return c.name == name || c.declaration->name == name;
      },
      [](const SchemaClass& c) { return c.name; },
      "class '" + std::string(name) + "'", "classes", context, error);
}

const SchemaClass* SchemaSet::FindClassByCode(int code,
                                              const LoadedSchema* context,
                                              std::string* error) const {
  return FindClassWhere(
      [&](const SchemaClass& c) { return c.code == code; },
      [](const SchemaClass& c) { return "@" + std::to_string(c.code); },
      "class '@" + std::to_string(code) + "'", "known", context, error);
}

const SchemaClass* SchemaSet::ClassOf(const LoadedSchema& schema,
                                      std::string_view class_name) const {
  // The class may come from another schema of the same package.
  for (const auto& c : classes_) {
    // Only the declared name counts here, not the scenario name, and any schema of the same
    // package may declare it.
    if (c->declaration->name == class_name &&
        c->schema->schema.package == schema.schema.package) {
      return c.get();
    }
  }
  return nullptr;
}

const hostapi_gen::Enum* SchemaSet::EnumOf(const LoadedSchema& schema,
                                           std::string_view name) const {
  // Searches every schema of the package in load order and returns the first enum of that name.
  for (const auto& s : schemas_) {
    if (s->schema.package != schema.schema.package) continue;
    for (const auto& e : s->schema.enums) {
      if (e.name == name) return &e;
    }
  }
  return nullptr;
}

const hostapi_gen::Enum* SchemaSet::FindEnum(std::string_view name,
                                             const LoadedSchema* context,
                                             const LoadedSchema** schema,
                                             std::string* error) const {
  std::vector<std::pair<const LoadedSchema*, const hostapi_gen::Enum*>>
      matches;
  std::vector<std::string> known;
  for (const auto& s : schemas_) {
    for (const auto& e : s->schema.enums) {
      if (e.name == name) matches.emplace_back(s.get(), &e);
      // Every enum name across all packages, listed if nothing matches.
      known.push_back(e.name);
    }
  }
  if (matches.empty()) {
    std::sort(known.begin(), known.end());
    known.erase(std::unique(known.begin(), known.end()), known.end());
    *error = "unknown enum '" + std::string(name) + "' (" +
             (known.empty() ? std::string("no schema declares an enum")
                            : "enums: " + NameList(known)) +
             ")";
    return nullptr;
  }
  const hostapi_gen::Enum* found =
      Choose(matches, context, "enum '" + std::string(name) + "'", error);
  // Reports the owning schema of the chosen enum; when Choose fails, found is null, no match
  // equals it, and *schema is left unchanged.
  for (const auto& [s, e] : matches) {
    if (e == found) *schema = s;
  }
  return found;
}

std::optional<SchemaMethod> SchemaSet::FindMethod(
    std::string_view api_name, std::string_view method_name,
    hostapi_gen::ApiDirection direction, std::string* error) const {
  std::vector<std::string> apis;
  std::vector<const LoadedSchema*> declaring;
  std::optional<SchemaMethod> found;
  for (const auto& s : schemas_) {
    for (const auto& api : s->schema.apis) {
      // Collects the API names of the wanted direction for the unknown-API message.
      if (api.direction == direction) apis.push_back(api.name);
      if (api.name != api_name) continue;
      declaring.push_back(s.get());
      // A name match in the wrong direction ends the search at once, with a hint about how that
      // API is called.
      if (api.direction != direction) {
        *error = api.name +
                 (api.direction == hostapi_gen::ApiDirection::kHost
                      ? " is a host API: the script side calls it (call " +
                            api.name + "." + std::string(method_name) +
                            "(...))"
                      : " is a script API: the host calls it (expect call " +
                            api.name + "." + std::string(method_name) +
                            "(...))");
        return std::nullopt;
      }
      std::vector<std::string> methods;
      for (const auto& method : api.methods) {
        methods.push_back(method.name);
        if (method.name == method_name) {
          found = SchemaMethod{s.get(), &api, &method,
                               MethodChannel(s->schema.package, api, method)};
        }
      }
      // A missing method returns at once, before a later schema that declares the same API is
      // seen.
      if (!found) {
        *error = "unknown method '" + std::string(method_name) + "' of " +
                 api.name + " (methods: " + NameList(methods) + ")";
        return std::nullopt;
      }
    }
  }
  // There is no context here, so an API name declared in any two schemas fails even when the
  // method was found.
  if (declaring.size() > 1) {
    *error = "API '" + std::string(api_name) + "' is declared by " +
             FilesText(declaring) + "; it cannot be told apart here";
    return std::nullopt;
  }
  // *error is written only on failure; a found method leaves it untouched.
  if (!found) {
    const char* kind = direction == hostapi_gen::ApiDirection::kHost
                           ? "host APIs"
                           : "script APIs";
    *error = "unknown API '" + std::string(api_name) + "' (" +
             (apis.empty() ? std::string("no schema declares ") + kind
                           : std::string(kind) + ": " + NameList(apis)) +
             ")";
  }
  return found;
}

std::optional<SchemaMethod> SchemaSet::MethodOfChannel(
    std::string_view channel) const {
  const LoadedSchema* schema = SchemaOfChannel(channel);
  if (schema == nullptr) return std::nullopt;
  const std::string_view package = schema->schema.package;
  // Rebuilds each method's channel in the channel's package and compares it exactly; the first
  // match in load order is returned.
  for (const auto& s : schemas_) {
    if (s->schema.package != package) continue;
    for (const auto& api : s->schema.apis) {
      for (const auto& method : api.methods) {
        std::string name = MethodChannel(package, api, method);
        if (name == channel) {
          return SchemaMethod{s.get(), &api, &method, std::move(name)};
        }
      }
    }
  }
  return std::nullopt;
}

std::string NameList(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) out += ", ";
    out += names[i];
  }
  return out;
}

// Example: type list<int> with [5 (int32)] gives [5 (int64)]. Map items alternate key and value,
// so i % 2 picks arguments[0] for keys and arguments[1] for values. Other kinds, null included,
// are returned unchanged.
Value AsTyped(const TypeRef& type, Value value) {
  if (type.kind == TypeKind::kInt && value.kind == Kind::kInt32) {
    return Value::Int64(value.integer);
  }
  if ((type.kind == TypeKind::kList && value.kind == Kind::kList) ||
      (type.kind == TypeKind::kMap && value.kind == Kind::kMap)) {
    for (std::size_t i = 0; i < value.items.size(); ++i) {
      const TypeRef& item_type =
          type.kind == TypeKind::kList ? type.arguments[0]
                                       : type.arguments[i % 2];
      value.items[i] = AsTyped(item_type, std::move(value.items[i]));
    }
  }
  return value;
}

namespace {

bool IntsAreInt64(const TypeRef& type, const Value& value) {
  // An int position fails only on an int32; other scalar types always pass, and lists and maps
  // recurse with the same key/value indexing as AsTyped.
  if (type.kind == TypeKind::kInt) return value.kind != Kind::kInt32;
  if (type.kind != TypeKind::kList && type.kind != TypeKind::kMap) return true;
  for (std::size_t i = 0; i < value.items.size(); ++i) {
    const TypeRef& item_type = type.kind == TypeKind::kList
                                   ? type.arguments[0]
                                   : type.arguments[i % 2];
    if (!IntsAreInt64(item_type, value.items[i])) return false;
  }
  return true;
}

}  // namespace

bool ReadsBackAs(const SchemaSet& schemas, const LoadedSchema& schema,
                 const TypeRef& type, const Value& value) {
  // An int32 5 in an int position passes TypeMismatch but fails here, because printed without its
  // L it would read back as an int32.
  return TypeMismatch(schemas, schema, type, value).empty() &&
         IntsAreInt64(type, value);
}

std::string TypeText(const TypeRef& type) {
  return hostapi_gen::SchemaTypeName(type);
}

std::string KindText(const Value& value) {
  switch (value.kind) {
    case Kind::kNull: return "null";
    case Kind::kTrue:
    case Kind::kFalse: return "a bool";
    case Kind::kInt32: return "an int32";
    case Kind::kInt64: return "an int64";
    case Kind::kDouble: return "a double";
    case Kind::kString: return "a string";
    case Kind::kByteList: return "bytes";
    case Kind::kInt32List: return "an i32 list";
    case Kind::kInt64List: return "an i64 list";
    case Kind::kDoubleList: return "an f64 list";
    case Kind::kFloatList: return "an f32 list";
    case Kind::kList: return "a list";
    case Kind::kMap: return "a map";
    case Kind::kTagged:
      // A tagged value with a known class prints its name, "a Greeting"; otherwise its code, "a
      // class @7".
      if (value.schema_class != nullptr) return "a " + value.schema_class->name;
      return "a class @" + std::to_string(value.tag);
  }
  // Reached only for a kind outside the cases above.
  return "a value";
}

std::string TypeMismatch(const SchemaSet& schemas, const LoadedSchema& schema,
                         const TypeRef& type, const Value& value) {
  if (value.kind == Kind::kNull) {
    // Null is checked first: it fits only a nullable type or any.
    if (type.nullable || type.kind == TypeKind::kAny) return "";
    return "expected " + TypeText(type) + ", got null (not nullable)";
  }
  bool fits = false;
  switch (type.kind) {
    case TypeKind::kAny: return "";
    case TypeKind::kBool:
      fits = value.kind == Kind::kTrue || value.kind == Kind::kFalse;
      break;
    case TypeKind::kInt:
      fits = value.kind == Kind::kInt32 || value.kind == Kind::kInt64;
      break;
    // Only the kind is checked here, not whether the int32 is one of the enum's values.
    case TypeKind::kEnum: fits = value.kind == Kind::kInt32; break;
    case TypeKind::kDouble: fits = value.kind == Kind::kDouble; break;
    case TypeKind::kString: fits = value.kind == Kind::kString; break;
    case TypeKind::kBytes: fits = value.kind == Kind::kByteList; break;
    case TypeKind::kInt32List: fits = value.kind == Kind::kInt32List; break;
    case TypeKind::kInt64List: fits = value.kind == Kind::kInt64List; break;
    case TypeKind::kFloat32List: fits = value.kind == Kind::kFloatList; break;
    case TypeKind::kFloat64List:
      fits = value.kind == Kind::kDoubleList;
      break;
    case TypeKind::kList:
      // A value of another kind breaks to the generic message; inside a list, the first bad
      // element is reported by index, e.g. "element 2: expected string, got an int32".
      if (value.kind != Kind::kList) break;
      for (std::size_t i = 0; i < value.items.size(); ++i) {
        const std::string inner =
            TypeMismatch(schemas, schema, type.arguments[0], value.items[i]);
        if (!inner.empty()) {
          return "element " + std::to_string(i) + ": " + inner;
        }
      }
      return "";
    case TypeKind::kMap:
      if (value.kind != Kind::kMap) break;
      // Even indices are keys and odd ones are values; the first mismatch is reported as "a key"
      // or "a value".
      for (std::size_t i = 0; i < value.items.size(); ++i) {
        const std::string inner = TypeMismatch(
            schemas, schema, type.arguments[i % 2], value.items[i]);
        if (!inner.empty()) {
          return std::string(i % 2 == 0 ? "a key" : "a value") + ": " + inner;
        }
      }
      return "";
    case TypeKind::kClass: {
      // The class is resolved by its declared name in the schema's package. A tagged value fits
      // when its tag is that class's code and, if it carries a class, that class is from the same
      // package. If the class cannot be resolved, the code falls to the generic message.
      const SchemaClass* expected = schemas.ClassOf(schema, type.name);
      fits = value.kind == Kind::kTagged && expected != nullptr &&
             value.tag == expected->code &&
             (value.schema_class == nullptr ||
              value.schema_class->schema->schema.package ==
                  expected->schema->schema.package);
      if (!fits && expected != nullptr) {
        return "expected " + expected->name +
               (type.nullable ? " or null" : "") + ", got " +
               KindText(value);
      }
      break;
    }
  }
  if (fits) return "";
  return "expected " + TypeText(type) + ", got " + KindText(value);
}

}  // namespace engine_standin::script
