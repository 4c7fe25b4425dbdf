// Checks a parsed schema before anything is emitted from it, and completes
// it: resolves class and enum names in types, and gives every class without
// an explicit type code the next free one from 129, in declaration order.
//
// Refused, with the position of the offending name: an unknown type; a name
// used twice (types, fields, enum values, methods, parameters, or two
// methods that would get the same C++ name); a C++ keyword or a name the
// generated code reserves; a class that contains itself other than through
// a nullable field or a list or map; a type code given twice or running past
// 255; an enum value given twice; an API without methods; two channels of
// the same name; "any?" (any holds null already); "appended" on a field
// that is not nullable or before one that is not appended.
#pragma once

#include "sdk/generator/schema.h"

namespace hostapi_gen {

// On success returns true (the schema completed); on failure returns false
// and fills *error with the first problem in source order of checking.
bool CheckSchema(Schema* schema, SchemaError* error);

// The C++ name of a method: its channel word with the first letter upper
// case ("initializeApp" -> "InitializeApp").
std::string CppMethodName(const std::string& method);

}  // namespace hostapi_gen
