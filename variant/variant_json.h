// JSON text for Variants.
//
// WriteJson writes any Variant as JSON: compact (no white space at all, the
// form the heartbeat payload uses) or pretty (two-space indentation). Map
// keys must be Int64, Double, Bool or text; they are written as JSON strings
// of their ToText form. Blobs and other map keys make the whole conversion
// fail with an error-level log message and an empty result: no partial
// output is ever returned. Since empty text is also the failure result,
// callers treat it as failure.
//
// ParseJson reads JSON text into a Variant (objects become Maps with
// MutableString keys, arrays Vectors, numbers Int64 or Double, strings
// MutableString); unparsable text and a null pointer give Null.
//
// All functions are stateless and may be called from any thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "variant/variant.h"

namespace nimbus {

std::string WriteJson(const Variant& value, bool pretty = false);
// Compact JSON of a bare map / vector.
std::string WriteJsonMap(const std::map<Variant, Variant>& map);
std::string WriteJsonVector(const std::vector<Variant>& vector);

Variant ParseJson(const char* text);

}  // namespace nimbus
