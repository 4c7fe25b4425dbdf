// Writes the C++ of one checked schema: a header that documents and
// declares every class, enum and API, and a source that implements them.
// The same schema and options give the same bytes: nothing depends on the
// time, the machine or the path the schema was read from.
//
// The header declares, in the schema's namespace:
//   - each enum, as an enum class over int32 (it travels as an integer);
//   - each data class: a constructor from its non-null fields in wire
//     order, an accessor pair per field (nullable fields: a pointer getter,
//     a setter from a value and one from a pointer, null making the field
//     absent), and its list form both ways (ToEncodableList,
//     FromEncodableList);
//   - the codec serializer, giving each class its type code, with
//     GetInstance, and the codec function that returns the standard message
//     codec over it;
//   - each host API as an abstract class with one operation per method,
//     SetUp with and without a channel suffix, and WrapError;
//   - each script API as a class over a messenger with one call per method.
#pragma once

#include <string>

#include "sdk/generator/schema.h"

namespace hostapi_gen {

struct EmitOptions {
  // How the first line names the schema (its file name, not its path, so
  // that the output does not depend on where the tree lies).
  std::string schema_name;
  // How the source includes the header, e.g. "plugin/api.h".
  std::string header_include;
  // Put before the runtime's own includes: "" inside the tree,
  // "vireo/" for the installed SDK.
  std::string include_prefix;
};

struct GeneratedFiles {
  std::string header;
  std::string source;
};

// REQUIRES: `schema` passed CheckSchema.
GeneratedFiles EmitCpp(const Schema& schema, const EmitOptions& options);

// Internal halves of EmitCpp.
std::string EmitHeader(const Schema& schema, const EmitOptions& options);
std::string EmitSource(const Schema& schema, const EmitOptions& options);

}  // namespace hostapi_gen
