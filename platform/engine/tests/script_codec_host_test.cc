// The script side's codec against the host's own (messaging/): the two
// must write the same bytes and read each other's, down to the padding.
// Typed lists are where they could part: the padding after the count
// depends on the offset the list lands at, and an empty list still has it.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "messaging/encodable_value.h"
#include "messaging/standard_message_codec.h"
#include "platform/engine/script_codec.h"
#include "platform/engine/script_value.h"

namespace engine_standin::script {
namespace {

using vireo::EncodableList;
using vireo::EncodableValue;
using vireo::StandardMessageCodec;

// One typed list in both value models, with `count` elements.
struct TypedList {
  const char* name;
  std::function<Value(std::size_t count)> script;
  std::function<EncodableValue(std::size_t count)> host;
};

template <typename Element>
Value ScriptList(Kind kind, std::size_t count, Element element) {
  Value v;
  v.kind = kind;
  for (std::size_t i = 0; i < count; ++i) {
    if constexpr (std::is_floating_point_v<Element>) {
      v.reals.push_back(element);
    } else {
      v.integers.push_back(element);
    }
  }
  return v;
}

const TypedList kTypedLists[] = {
    {"bytes",
     [](std::size_t n) {
       Value v;
       v.kind = Kind::kByteList;
       v.text.assign(n, '\x7f');
       return v;
     },
     [](std::size_t n) {
       return EncodableValue(std::vector<std::uint8_t>(n, 0x7f));
     }},
    {"i32", [](std::size_t n) { return ScriptList(Kind::kInt32List, n, -2); },
     [](std::size_t n) {
       return EncodableValue(std::vector<std::int32_t>(n, -2));
     }},
    {"i64",
     [](std::size_t n) {
       return ScriptList(Kind::kInt64List, n, std::int64_t{1} << 40);
     },
     [](std::size_t n) {
       return EncodableValue(
           std::vector<std::int64_t>(n, std::int64_t{1} << 40));
     }},
    {"f32", [](std::size_t n) { return ScriptList(Kind::kFloatList, n, 1.5); },
     [](std::size_t n) { return EncodableValue(std::vector<float>(n, 1.5f)); }},
    {"f64",
     [](std::size_t n) { return ScriptList(Kind::kDoubleList, n, -0.25); },
     [](std::size_t n) {
       return EncodableValue(std::vector<double>(n, -0.25));
     }},
};

// [<string of `prefix` bytes>, <typed list>, true]: the list's type byte
// lands at offset 4 + prefix, so prefixes 0..7 put its count's end at
// every offset modulo 8. The value after it shows padding that one side
// wrote and the other did not read (the host would otherwise ignore what
// is left over).
TEST(ScriptCodecAgainstHost, TypedListsAtEveryOffset) {
  const StandardMessageCodec& host = StandardMessageCodec::GetInstance();
  for (const TypedList& list : kTypedLists) {
    for (std::size_t count : {0, 1}) {
      for (std::size_t prefix = 0; prefix < 8; ++prefix) {
        SCOPED_TRACE(std::string(list.name) + " of " + std::to_string(count) +
                     " after a string of " + std::to_string(prefix));
        const std::string text(prefix, 'x');
        const Value script_value = Value::List(
            {Value::String(text), list.script(count), Value::Bool(true)});
        const EncodableValue host_value(EncodableList{
            EncodableValue(text), list.host(count), EncodableValue(true)});

        const std::vector<std::uint8_t> script_bytes = Encode(script_value);
        const std::unique_ptr<std::vector<std::uint8_t>> host_bytes =
            host.EncodeMessage(host_value);
        ASSERT_NE(host_bytes, nullptr);
        EXPECT_EQ(script_bytes, *host_bytes);

        const std::unique_ptr<EncodableValue> read_by_host =
            host.DecodeMessage(script_bytes.data(), script_bytes.size());
        ASSERT_NE(read_by_host, nullptr);
        EXPECT_EQ(*read_by_host, host_value)
            << vireo::ToDebugString(*read_by_host);

        const DecodeResult read_by_script = Decode(*host_bytes);
        EXPECT_TRUE(read_by_script.ok) << read_by_script.error;
        if (!read_by_script.ok) continue;  // the other offsets still count
        EXPECT_EQ(read_by_script.value, script_value)
            << ToText(read_by_script.value);
      }
    }
  }
}

}  // namespace
}  // namespace engine_standin::script
