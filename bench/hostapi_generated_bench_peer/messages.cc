// The hand-written code that the generated Nimbus Core interface replaced,
// kept unchanged but for its namespace (handwritten_nimbus) as the peer of
// bench/hostapi_generated_bench.cc.
#include "bench/hostapi_generated_bench_peer/messages.h"

#include <utility>

namespace handwritten_nimbus {

namespace {

using vireo::EncodableList;
using vireo::EncodableMap;
using vireo::EncodableValue;

// An absent field becomes a null value instead of being skipped, so every later field keeps its
// position in the list.
EncodableValue NullableText(const std::string* text) {
  return text != nullptr ? EncodableValue(*text) : EncodableValue();
}

// Null means absent; anything else must be a string.
std::optional<std::string> ReadNullableText(const EncodableValue& element) {
  // A null element reads as absent. Any other kind than a string makes Get throw.
  if (element.IsNull()) return std::nullopt;
  return element.Get<std::string>();
}

}  // namespace

// Every nullable field starts as an empty std::optional, that is, absent.
CoreNimbusOptions::CoreNimbusOptions(std::string_view api_key,
                                     std::string_view app_id,
                                     std::string_view messaging_sender_id,
                                     std::string_view project_id)
    : api_key_(api_key),
      app_id_(app_id),
      messaging_sender_id_(messaging_sender_id),
      project_id_(project_id) {}

EncodableList CoreNimbusOptions::ToEncodableList() const {
  EncodableList list;
  // Exactly kListSize elements are added below, so the reserve avoids reallocation. The order of
  // the pushes is the wire order of positions 0 to 13.
  list.reserve(kListSize);
  list.emplace_back(api_key_);
  list.emplace_back(app_id_);
  list.emplace_back(messaging_sender_id_);
  list.emplace_back(project_id_);
  // Each getter returns null for an absent field, which NullableText turns into a null element.
  list.push_back(NullableText(unmapped_4()));
  list.push_back(NullableText(database_url()));
  list.push_back(NullableText(storage_bucket()));
  list.push_back(NullableText(unmapped_7()));
  list.push_back(NullableText(tracking_id()));
  list.push_back(NullableText(unmapped_9()));
  list.push_back(NullableText(unmapped_10()));
  list.push_back(NullableText(unmapped_11()));
  list.push_back(NullableText(unmapped_12()));
  list.push_back(NullableText(unmapped_13()));
  return list;
}

CoreNimbusOptions CoreNimbusOptions::FromEncodableList(
    const EncodableList& list) {
  // A list too short for the class is as malformed as an element of the
  // wrong kind, so it raises the same error rather than reading past its end.
  if (list.size() < kListSize) throw vireo::BadValueAccess();
  // These references bind to the strings inside the list. All four kinds are checked before the
  // constructor copies anything, so a wrong kind at position 3 throws with nothing built.
  const std::string& api_key = list[0].Get<std::string>();
  const std::string& app_id = list[1].Get<std::string>();
  const std::string& messaging_sender_id = list[2].Get<std::string>();
  const std::string& project_id = list[3].Get<std::string>();
  CoreNimbusOptions options(api_key, app_id, messaging_sender_id, project_id);
  // As a member of the class, this static function assigns the private optionals directly, keeping
  // absent as absent.
  options.unmapped_4_ = ReadNullableText(list[4]);
  options.database_url_ = ReadNullableText(list[5]);
  options.storage_bucket_ = ReadNullableText(list[6]);
  options.unmapped_7_ = ReadNullableText(list[7]);
  options.tracking_id_ = ReadNullableText(list[8]);
  options.unmapped_9_ = ReadNullableText(list[9]);
  options.unmapped_10_ = ReadNullableText(list[10]);
  options.unmapped_11_ = ReadNullableText(list[11]);
  options.unmapped_12_ = ReadNullableText(list[12]);
  options.unmapped_13_ = ReadNullableText(list[13]);
  return options;
}

// The options are copied into a new heap object that this response alone owns.
CoreInitializeResponse::CoreInitializeResponse(std::string_view name,
                                               const CoreNimbusOptions& options,
                                               const EncodableMap& extra_map)
    : name_(name),
      options_(std::make_unique<CoreNimbusOptions>(options)),
      extra_map_(extra_map) {}

// unique_ptr cannot be copied, so the copy builds its own CoreNimbusOptions from the other's, and
// the two responses never share options.
CoreInitializeResponse::CoreInitializeResponse(
    const CoreInitializeResponse& other)
    : name_(other.name_),
      options_(std::make_unique<CoreNimbusOptions>(*other.options_)),
      optional_flag_(other.optional_flag_),
      extra_map_(other.extra_map_) {}

CoreInitializeResponse& CoreInitializeResponse::operator=(
    const CoreInitializeResponse& other) {
  // Assigning a response to itself skips the copying.
  if (this != &other) {
    name_ = other.name_;
    options_ = std::make_unique<CoreNimbusOptions>(*other.options_);
    optional_flag_ = other.optional_flag_;
    extra_map_ = other.extra_map_;
  }
  return *this;
}

EncodableList CoreInitializeResponse::ToEncodableList() const {
  EncodableList list;
  list.reserve(kListSize);
  list.emplace_back(name_);
  // The options go into the list as a custom value holding a copy. The plugin serializer then
  // writes them with their own type byte inside the response's list.
  list.emplace_back(vireo::CustomEncodableValue(*options_));
  // An absent flag becomes a null element, so position 3 stays the map.
  list.push_back(optional_flag_ ? EncodableValue(*optional_flag_)
                                : EncodableValue());
  list.emplace_back(extra_map_);
  return list;
}

CoreInitializeResponse CoreInitializeResponse::FromEncodableList(
    const EncodableList& list) {
  // A list shorter than 4 throws here, before any position is indexed.
  if (list.size() < kListSize) throw vireo::BadValueAccess();
  // Kinds are checked in the order map, options, then name. For example, a list whose position 3
  // is not a map throws before position 1 is looked at.
  const EncodableMap& extra_map = list[3].Get<EncodableMap>();
  const CoreNimbusOptions& options =
      list[1].Get<vireo::CustomEncodableValue>().Get<CoreNimbusOptions>();
  const std::string& name = list[0].Get<std::string>();
  CoreInitializeResponse response(name, options, extra_map);
  // A null position 2 leaves the flag absent. Anything else must be a bool, or Get throws.
  if (!list[2].IsNull()) response.optional_flag_ = list[2].Get<bool>();
  return response;
}

}  // namespace handwritten_nimbus
