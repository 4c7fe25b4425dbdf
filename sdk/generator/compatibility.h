// The compatibility check between two versions of one schema: every change
// that the other side of the wire, still speaking the old version, would
// break on.
//
// Breaking: a class, enum, API or method removed; a class's type code
// changed; a field removed, moved to another position, retyped, or its
// nullability changed; a non-null field appended, or a nullable one
// appended without "appended" (readers of the new schema would refuse the
// old, shorter list); an enum value removed or renumbered; a parameter
// added, removed, moved or retyped, or made non-null; a result added,
// removed, retyped or made nullable; the package renamed (every channel
// is renamed with it).
// Compatible: a nullable field appended as "appended", a new class, enum,
// enum value, API or method, a parameter made nullable, a result made
// non-null, comments and C++ names of the namespace, serializer and codec.
#pragma once

#include <string>
#include <vector>

#include "sdk/generator/schema.h"

namespace hostapi_gen {

// One line per breaking change, "<file>:<line>:<column>: <what>", at the
// position in the new schema (or in the old one for what was removed), in
// the order of the old schema's declarations. Empty when `updated` is
// compatible with `old`. REQUIRES: both passed CheckSchema.
std::vector<std::string> WireBreakingChanges(const Schema& old,
                                             const Schema& updated);

}  // namespace hostapi_gen
