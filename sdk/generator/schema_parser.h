// Reads the text of one interface schema into a Schema (schema.h). Parsing
// only builds the model; names, types and codes are checked afterwards by
// CheckSchema (schema_check.h).
//
// The language, one declaration after another:
//
//   /// The schema's own comment.
//   package nimbus_core_platform_interface;  // the channel names' word
//   namespace nimbus_core_windows;           // C++ namespace (a::b allowed)
//   serializer HostApiCodecSerializer;       // optional: the codec's class
//   codec PluginCodec;                       // optional: its accessor
//
//   /// Travels as an integer.
//   enum Level { kLow; kHigh = 5; }          // values count on from the last
//
//   /// A data class: fields in wire order, each position named.
//   class Options code 129 as options {      // "code N" optional: 129, 130...
//     api_key: string;                       //   in declaration order;
//                                            // "as <name>" optional: how
//                                            //   scenarios write the class
//     database_url: string?;                 // ? = nullable
//     added_later: string? appended;         // may be missing from old lists
//   }
//
//   host_api CoreApi {                       // the script side calls these
//     initializeApp(name: string, options: Options) -> Options;
//     delete(name: string);                  // no result value
//   }
//   script_api Events {                      // the host calls these
//     onChanged(level: Level) -> bool;
//   }
//
// Types: bool, int (64-bit), double, string, bytes, int32_list, int64_list,
// float32_list, float64_list, list<T>, map<K, V>, any, a class, an enum;
// any of them followed by ? for nullable, except any, which holds null
// already.
//
// "//" starts a comment to the end of the line; "///" lines are documentation
// and belong to the declaration that follows them.
//
// Hostile input is bounded: the text, names, nesting of types and the
// counts of every kind of declaration have limits (kMax* below), past which
// parsing stops with an error.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "sdk/generator/schema.h"

namespace hostapi_gen {

inline constexpr std::size_t kMaxSchemaBytes = 1 << 20;
inline constexpr std::size_t kMaxNameLength = 128;
inline constexpr int kMaxTypeDepth = 16;
inline constexpr std::size_t kMaxDeclarations = 1000;  // of each kind, per scope

// Parses `text`. On success returns true and fills *schema (its `file` set
// to `file`); on failure returns false and fills *error.
bool ParseSchema(std::string_view file, std::string_view text, Schema* schema,
                 SchemaError* error);

}  // namespace hostapi_gen
