/*
 * Compares an old and an updated schema declaration by declaration and collects one formatted
 * message for each change that a peer still on the old schema would break on. WireBreakingChanges
 * builds a one-shot Comparison whose Run checks the package name, then walks the old schema's
 * classes, enums and APIs in order, looking each up by name in the new schema. Matched
 * declarations are compared member by member; removals are reported at their old position,
 * everything else at the new one. Types are compared by their schema spelling, with the outer
 * nullability split off and judged by which side sends the value.
 */
#include "sdk/generator/compatibility.h"

#include "sdk/generator/cpp_types.h"

namespace hostapi_gen {

namespace {

// Holds references to both schemas, so they must outlive the Comparison; breaks_ only grows, so
// calling Run a second time would append the same messages again.
class Comparison {
 public:
  Comparison(const Schema& old, const Schema& updated)
      : old_(old), new_(updated) {}

  std::vector<std::string> Run() {
    if (old_.package != new_.package) {
      Break(new_, new_.package_position,
            "package renamed from '" + old_.package + "' to '" +
                new_.package + "': every channel is renamed");
    }
    // Only old declarations are walked, so a class, enum or API that exists only in the new schema
    // produces no message.
    for (const DataClass& before : old_.classes) CompareClass(before);
    for (const Enum& before : old_.enums) CompareEnum(before);
    for (const Api& before : old_.apis) CompareApi(before);
    return breaks_;
  }

 private:
  // The schema argument picks the file named in the message: old_ for removals, whose position
  // exists only in the old file, new_ otherwise.
  void Break(const Schema& schema, SourcePosition at, const std::string& what) {
    breaks_.push_back(FormatError(schema.file, SchemaError{at, what}));
  }

  // Linear search by name that returns the first match, or nullptr when nothing has that name.
  template <typename T>
  static const T* Find(const std::vector<T>& items, const std::string& name) {
    for (const T& item : items) {
      if (item.name == name) return &item;
    }
    return nullptr;
  }

  // Types compare by their spelling: classes and enums by name, which the
  // checks of those declarations cover.
  static std::string Type(const TypeRef& type) { return SchemaTypeName(type); }
  // Taken by value so clearing the flag leaves the caller's TypeRef untouched; only the outer flag
  // is cleared, so "string?" against "string" compares equal, while "list<string?>" against
  // "list<string>" still counts as a retype.
  static std::string TypeIgnoringNull(TypeRef type) {
    type.nullable = false;
    return SchemaTypeName(type);
  }

  void CompareClass(const DataClass& before) {
    const DataClass* after = Find(new_.classes, before.name);
    if (after == nullptr) {
      Break(old_, before.position, "class '" + before.name + "' removed");
      return;
    }
    if (after->type_code != before.type_code) {
      Break(new_, after->position,
            "class '" + before.name + "': type code changed from " +
                std::to_string(before.type_code) + " to " +
                std::to_string(after->type_code));
    }
    const std::string where = "class '" + before.name + "': ";
    // Fields are matched by index, not by name, so index i of the old class must still hold the
    // same field at index i of the new one.
    for (std::size_t i = 0; i < before.fields.size(); ++i) {
      const Field& field = before.fields[i];
      if (i >= after->fields.size()) {
        Break(old_, field.position,
              where + "field '" + field.name + "' removed");
        continue;
      }
      const Field& now = after->fields[i];
      // A different name at the same index gives one message for that position and skips the type
      // check; Find only decides whether the message says "moved" or "removed".
      if (now.name != field.name) {
        const Field* moved = Find(after->fields, field.name);
        Break(new_, now.position,
              where + "position " + std::to_string(i) + " was '" + field.name +
                  "', now '" + now.name + "'" +
                  (moved != nullptr ? " (field moved)" : " (field removed)"));
        continue;
      }
      // At most one of retyped, made non-null or made nullable is reported per field, and for
      // fields both nullability directions break, unlike parameters and results.
      if (TypeIgnoringNull(now.type) != TypeIgnoringNull(field.type)) {
        Break(new_, now.position,
              where + "field '" + field.name + "' retyped from " +
                  Type(field.type) + " to " + Type(now.type));
      } else if (field.type.nullable && !now.type.nullable) {
        Break(new_, now.position,
              where + "nullable field '" + field.name + "' made non-null");
      } else if (!field.type.nullable && now.type.nullable) {
        Break(new_, now.position,
              where + "field '" + field.name +
                  "' made nullable: the other side may receive null");
      }
    }
    // Example: old class with 2 fields, new with 3; index 2 breaks if non-null, breaks if nullable
    // but not marked appended, and passes only when nullable and marked appended.
    for (std::size_t i = before.fields.size(); i < after->fields.size(); ++i) {
      const Field& added = after->fields[i];
      if (!added.type.nullable) {
        Break(new_, added.position,
              where + "non-null field '" + added.name +
                  "' appended: the other side does not send it");
      } else if (!added.appended) {
        Break(new_, added.position,
              where + "field '" + added.name +
                  "' appended without 'appended': older, shorter lists "
                  "would be refused");
      }
    }
  }

  void CompareEnum(const Enum& before) {
    const Enum* after = Find(new_.enums, before.name);
    if (after == nullptr) {
      Break(old_, before.position, "enum '" + before.name + "' removed");
      return;
    }
    // Enum values are matched by name, so reordering passes; only a removed value or a changed
    // number breaks, and values new to the enum are ignored.
    for (const EnumValue& value : before.values) {
      const EnumValue* now = Find(after->values, value.name);
      if (now == nullptr) {
        Break(old_, value.position, "enum '" + before.name + "': value '" +
                                        value.name + "' removed");
      } else if (now->value != value.value) {
        Break(new_, now->position,
              "enum '" + before.name + "': value '" + value.name +
                  "' changed from " + std::to_string(value.value) + " to " +
                  std::to_string(now->value));
      }
    }
  }

  void CompareApi(const Api& before) {
    const Api* after = Find(new_.apis, before.name);
    // An API whose direction flipped is reported as removed, and its methods are then not
    // compared.
    if (after == nullptr || after->direction != before.direction) {
      Break(old_, before.position, "API '" + before.name + "' removed" +
                                       (after != nullptr
                                            ? " (now called the other way)"
                                            : ""));
      return;
    }
    for (const Method& method : before.methods) {
      const Method* now = Find(after->methods, method.name);
      const std::string where = before.name + "." + method.name + ": ";
      if (now == nullptr) {
        Break(old_, method.position,
              "method " + before.name + "." + method.name + " removed");
        continue;
      }
      // Host APIs take their arguments from the other side and answer it;
      // script APIs send it arguments and take its answers, so there
      // nullability changes break the other way round.
      const bool host = before.direction == ApiDirection::kHost;
      // Parameters are checked before the result, so each method's messages come in that order.
      CompareParameters(method, *now, where, host);
      CompareResult(method, *now, where, host);
    }
  }

  void CompareParameters(const Method& before, const Method& after,
                         const std::string& where, bool host) {
    const auto& old_params = before.parameters;
    const auto& new_params = after.parameters;
    // Parameters are positional and their names are never compared, so renaming one at the same
    // index with the same type passes.
    for (std::size_t i = 0; i < old_params.size(); ++i) {
      const Parameter& parameter = old_params[i];
      if (i >= new_params.size()) {
        Break(old_, parameter.position,
              where + "parameter '" + parameter.name + "' removed");
        continue;
      }
      const Parameter& now = new_params[i];
      if (TypeIgnoringNull(now.type) != TypeIgnoringNull(parameter.type)) {
        Break(new_, now.position,
              where + "parameter " + std::to_string(i) + " retyped from " +
                  Type(parameter.type) + " to " + Type(now.type));
      } else if (host && parameter.type.nullable && !now.type.nullable) {
        Break(new_, now.position,
              where + "parameter '" + now.name + "' made non-null");
      } else if (!host && !parameter.type.nullable && now.type.nullable) {
        Break(new_, now.position,
              where + "parameter '" + now.name +
                  "' made nullable: the other side may receive null");
      }
    }
    // Every extra parameter breaks, nullable or not, because an old peer sends fewer arguments.
    for (std::size_t i = old_params.size(); i < new_params.size(); ++i) {
      Break(new_, new_params[i].position,
            where + "parameter '" + new_params[i].name +
                "' added: the other side does not send it");
    }
  }

  void CompareResult(const Method& before, const Method& after,
                     const std::string& where, bool host) {
    // Adding or removing a result is reported at the method's position, since the side without a
    // result has no type position.
    if (before.result.has_value() != after.result.has_value()) {
      Break(new_, after.position,
            where + (after.result ? "result added" : "result removed"));
      return;
    }
    if (!before.result) return;
    const TypeRef& old_type = *before.result;
    const TypeRef& new_type = *after.result;
    // Mirrors the parameter rule: host results go to the peer, so int becoming int? breaks while
    // int? becoming int passes; for script results the reverse holds.
    if (TypeIgnoringNull(old_type) != TypeIgnoringNull(new_type)) {
      Break(new_, new_type.position,
            where + "result retyped from " + Type(old_type) + " to " +
                Type(new_type));
    } else if (host && !old_type.nullable && new_type.nullable) {
      Break(new_, new_type.position,
            where + "result made nullable: the other side may receive null");
    } else if (!host && old_type.nullable && !new_type.nullable) {
      Break(new_, new_type.position,
            where + "result made non-null: the other side may answer null");
    }
  }

  const Schema& old_;
  const Schema& new_;
  std::vector<std::string> breaks_;
};

}  // namespace

// The Comparison is a temporary; its collected messages are returned by value.
std::vector<std::string> WireBreakingChanges(const Schema& old,
                                             const Schema& updated) {
  return Comparison(old, updated).Run();
}

}  // namespace hostapi_gen
