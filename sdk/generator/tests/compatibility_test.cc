// The compatibility check: one table of changes to one schema, each with
// the breaking changes it must report (none for a compatible change).
#include "sdk/generator/compatibility.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/generator/schema_check.h"
#include "sdk/generator/schema_parser.h"

namespace hostapi_gen {
namespace {

// Both parsing and checking must succeed. The EXPECT does not stop the test, so a failing text
// still returns its partial schema, after printing the error and the full text.
Schema Load(const std::string& text) {
  Schema schema;
  SchemaError error;
  EXPECT_TRUE(ParseSchema("s.hostapi", text, &schema, &error) &&
              CheckSchema(&schema, &error))
      << FormatError("s.hostapi", error) << "\n" << text;
  return schema;
}

// The old schema, one declaration a line, so that a case can swap a line.
const std::vector<std::string> kOld = {
    "package p;",
    "namespace n;",
    "enum E { a; b; }",
    "class A { x: string; y: int?; }",
    "class B { a: A; }",
    "host_api H { m(name: string, flag: bool?) -> A; v(); }",
    "script_api S { tell(x: int) -> int; }",
};

// An index past kOld, such as 99, reproduces the old schema. The replacement may span several
// lines or be empty; an empty one still adds its "\n", so the lines after it keep their numbers.
std::string With(std::size_t line, const std::string& replacement) {
  std::string text;
  for (std::size_t i = 0; i < kOld.size(); ++i) {
    text += (i == line ? replacement : kOld[i]) + "\n";
  }
  return text;
}

// Each break names the position of the declaration concerned: the old one when something is
// removed (class B at 5:7, method v at 6:49) and the new one when something is added (field z at
// 4:31).
TEST(Compatibility, ReportsEveryChangeTheOtherSideBreaksOn) {
  struct Case {
    const char* name;
    std::string updated;
    // Compared as a vector, so the messages must come in exactly this order, with their positions.
    std::vector<std::string> breaks;
  } cases[] = {
      {"nothing changed", With(99, ""), {}},
      {"comments and C++ names", With(1, "/// Doc.\nnamespace m::k;"), {}},
      {"nullable field appended as appended",
       With(3, "class A { x: string; y: int?; z: bool? appended; }"), {}},
      {"new class, enum value, method and API",
       With(6, "script_api S { tell(x: int) -> int; t(); }\nclass C {}\n"
               "host_api G { go(); }") ,
       {}},
      {"parameter made nullable, result made non-null",
       With(5, "host_api H { m(name: string?, flag: bool?) -> A; v(); }"), {}},
      {"package renamed", With(0, "package q;"),
       {"s.hostapi:1:9: package renamed from 'p' to 'q': every channel is "
        "renamed"}},
      {"field removed", With(3, "class A { x: string; }"),
       {"s.hostapi:4:22: class 'A': field 'y' removed"}},
      {"fields moved", With(3, "class A { y: int?; x: string; }"),
       {"s.hostapi:4:11: class 'A': position 0 was 'x', now 'y' (field moved)",
        "s.hostapi:4:20: class 'A': position 1 was 'y', now 'x' (field moved)"}},
      {"field retyped", With(3, "class A { x: bytes; y: int?; }"),
       {"s.hostapi:4:11: class 'A': field 'x' retyped from string to bytes"}},
      {"nullable made non-null", With(3, "class A { x: string; y: int; }"),
       {"s.hostapi:4:22: class 'A': nullable field 'y' made non-null"}},
      {"non-null made nullable", With(3, "class A { x: string?; y: int?; }"),
       {"s.hostapi:4:11: class 'A': field 'x' made nullable: the other side "
        "may receive null"}},
      {"non-null field appended",
       With(3, "class A { x: string; y: int?; z: int; }"),
       {"s.hostapi:4:31: class 'A': non-null field 'z' appended: the other "
        "side does not send it"}},
      {"nullable field appended without appended",
       With(3, "class A { x: string; y: int?; z: int?; }"),
       {"s.hostapi:4:31: class 'A': field 'z' appended without 'appended': "
        "older, shorter lists would be refused"}},
      {"type code changed", With(3, "class A code 200 { x: string; y: int?; }"),
       // B, numbered after A, moves down to 129 as well.
       {"s.hostapi:4:7: class 'A': type code changed from 129 to 200",
        "s.hostapi:5:7: class 'B': type code changed from 130 to 129"}},
      {"class removed", With(4, ""),
       {"s.hostapi:5:7: class 'B' removed"}},
      {"enum value removed and renumbered", With(2, "enum E { b = 5; }"),
       {"s.hostapi:3:10: enum 'E': value 'a' removed",
        "s.hostapi:3:10: enum 'E': value 'b' changed from 1 to 5"}},
      {"method removed", With(5, "host_api H { m(name: string, flag: bool?) -> A; }"),
       {"s.hostapi:6:49: method H.v removed"}},
      {"parameter removed, retyped, added",
       With(5, "host_api H { m(name: int) -> A; v(extra: int); }"),
       {"s.hostapi:6:16: H.m: parameter 0 retyped from string to int",
        "s.hostapi:6:30: H.m: parameter 'flag' removed",
        "s.hostapi:6:35: H.v: parameter 'extra' added: the other side does not "
        "send it"}},
      {"parameter made non-null",
       With(5, "host_api H { m(name: string, flag: bool) -> A; v(); }"),
       {"s.hostapi:6:30: H.m: parameter 'flag' made non-null"}},
      {"result made nullable, result added",
       With(5, "host_api H { m(name: string, flag: bool?) -> A?; v() -> int; }"),
       {"s.hostapi:6:46: H.m: result made nullable: the other side may receive "
        "null",
        "s.hostapi:6:50: H.v: result added"}},
      {"result retyped", With(5, "host_api H { m(name: string, flag: bool?) -> B; v(); }"),
       {"s.hostapi:6:46: H.m: result retyped from A to B"}},
      {"script API parameter made nullable",
       With(6, "script_api S { tell(x: int?) -> int; }"),
       {"s.hostapi:7:21: S.tell: parameter 'x' made nullable: the other side may "
        "receive null"}},
      {"API now called the other way",
       With(6, "host_api S { tell(x: int) -> int; }"),
       {"s.hostapi:7:12: API 'S' removed (now called the other way)"}},
  };
  // The old schema is loaded once and compared with every updated schema.
  const Schema old = Load(With(99, ""));
  for (const Case& c : cases) {
    // The case name is printed on a mismatch, since all cases share one assertion.
    EXPECT_EQ(WireBreakingChanges(old, Load(c.updated)), c.breaks) << c.name;
  }
}

}  // namespace
}  // namespace hostapi_gen
