// How the schema's types look in the generated C++: the stored value type,
// the parameter types, and the expressions that turn a value into an
// EncodableValue and back. Shared by the emitter's header and source halves.
#pragma once

#include <string>

#include "sdk/generator/schema.h"

namespace hostapi_gen {

// The schema's spelling of a type, e.g. "map<string, Options?>?".
std::string SchemaTypeName(const TypeRef& type);

// The C++ value type, ignoring nullability: "std::string",
// "vireo::EncodableList", "Options", ...
std::string CppValueType(const TypeRef& type);

// Small values passed and returned by value: bool, int, double, enums.
bool IsScalar(const TypeRef& type);

// The type a constructor or setter takes for a non-null value:
// std::string_view for strings, the value for scalars, else a const
// reference.
std::string CppInType(const TypeRef& type);
// What the pointer setter of a nullable field points to: std::string_view
// for strings, else the value type.
std::string CppInPointee(const TypeRef& type);

// A host or script API parameter: `const V*` when nullable, the value for
// scalars, else a const reference.
std::string CppParameterType(const TypeRef& type);

// The value type an operation's result carries: V, or std::optional<V>
// when nullable.
std::string CppResultType(const TypeRef& type);

// An EncodableValue expression for the non-null C++ value `expr`.
std::string EncodeExpression(const TypeRef& type, const std::string& expr);
// What EncodeExpression passes to EncodableValue's constructor, for
// building the value in place (emplace_back).
std::string EncodeArgument(const TypeRef& type, const std::string& expr);

// An expression of the value type (or a const reference to it) read from
// the EncodableValue `value`, which must not be null; throws
// vireo::BadValueAccess for a value of the wrong kind and
// vireo::BadCustomCast for a custom value of another class.
std::string DecodeExpression(const TypeRef& type, const std::string& value);

}  // namespace hostapi_gen
