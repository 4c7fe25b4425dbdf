// What the parser and the checker refuse, each with its position, and the
// limits that keep hostile schemas from exhausting memory or stack.
#include "sdk/generator/schema_check.h"

#include <gtest/gtest.h>

#include <string>

#include "sdk/generator/schema_parser.h"

namespace hostapi_gen {
namespace {

// "" when the schema is accepted, else "<line>:<column>: <what>".
std::string Problem(const std::string& text) {
  // Parsing runs first and checking only if it succeeds, so `error` holds whichever step failed
  // first. An accepted schema gives "" and a refused one its 1-based position, as in "1:1: ...".
  Schema schema;
  SchemaError error;
  if (ParseSchema("s.hostapi", text, &schema, &error) &&
      CheckSchema(&schema, &error)) {
    return "";
  }
  return std::to_string(error.position.line) + ":" +
         std::to_string(error.position.column) + ": " + error.what;
}

const std::string kHead = "package p;\nnamespace n;\n";

TEST(SchemaCheck, RefusesWithThePositionOfTheOffendingName) {
  struct Case {
    const char* name;
    std::string body;
    std::string problem;  // "" for an accepted schema
  } cases[] = {
      {"a small valid schema",
       "class A { x: string; y: A?; z: list<A>; }\nhost_api H { m(a: A) -> A; }",
       ""},
      {"unknown type", "class A {\n  x: Missing;\n}",
       "4:6: unknown type 'Missing'"},
      {"unknown type nested in a map", "class A { x: map<string, list<B>>; }",
       "3:31: unknown type 'B'"},
      {"class name used twice", "class A {}\nenum A { k; }",
       "4:6: name 'A' used twice (first at line 3)"},
      // How scenarios write a class must name it alone.
      {"scenario name of another class", "class A {}\nclass B as A {}",
       "4:12: scenario name 'A' used twice"},
      {"scenario name used twice", "class A as x {}\nclass B as x {}",
       "4:12: scenario name 'x' used twice"},
      {"field used twice", "class A { x: int; x: bool; }",
       "3:19: field 'x' used twice in 'A'"},
      {"parameter used twice", "host_api H { m(a: int, a: int); }",
       "3:24: parameter 'a' used twice in 'm'"},
      {"method used twice", "host_api H { m(); m(); }",
       "3:19: method 'm' used twice in 'H' (its channel would clash)"},
      {"methods whose C++ names clash", "host_api H { go(); Go(); }",
       "3:20: methods 'go' and 'Go' would both be named Go in C++"},
      {"keyword as a field", "class A { int: int; }",
       "3:11: field name 'int' is a C++ keyword"},
      {"keyword as a class", "class delete {}",
       "3:7: class name 'delete' is a C++ keyword"},
      {"reserved identifier", "class A { __x: int; }",
       "3:11: field name '__x' is reserved in C++ (double underscore, or "
       "underscore and a capital)"},
      {"name the generated code reserves", "class ErrorOr {}",
       "3:7: class name 'ErrorOr' is a name the generated code reserves"},
      {"field named like a generated member",
       "class A { ToEncodableList: int; }",
       "3:11: field name 'ToEncodableList' is a name the generated class "
       "reserves"},
      {"parameter named result", "host_api H { m(result: int); }",
       "3:16: parameter name 'result' is a name the generated code reserves"},
      {"method named like the API", "host_api Go { go(); }",
       "3:15: method 'go' would be named Go, a name taken in the generated "
       "class"},
      {"class containing itself", "class A { b: B; }\nclass B { a: A; }",
       "4:11: class 'B' contains itself through field 'a'; make the field "
       "nullable or a list"},
      {"class containing itself directly", "class A { a: A; }",
       "3:11: class 'A' contains itself through field 'a'; make the field "
       "nullable or a list"},
      {"type code below the range", "class A code 128 {}",
       "3:14: type code 128 outside 129-255 (lower codes belong to the "
       "standard codec)"},
      {"type code above the range", "class A code 256 {}",
       "3:14: type code 256 outside 129-255 (lower codes belong to the "
       "standard codec)"},
      {"type code given twice", "class A code 200 {}\nclass B code 200 {}",
       "4:14: type code 200 given twice"},
      {"codes count on past explicit ones",
       "class A code 129 {}\nclass B {}\nhost_api H { m() -> B; }", ""},
      {"enum value twice", "enum E { a = 1; b = 1; }",
       "3:17: enum value 1 given twice in 'E'"},
      {"enum name twice", "enum E { a; a; }",
       "3:13: enum value 'a' used twice in 'E'"},
      {"host API without methods", "host_api H {}",
       "3:10: API 'H' has no methods"},
      {"script API without methods", "script_api S {}",
       "3:12: API 'S' has no methods"},
      {"nullable any", "class A { x: any?; }",
       "3:14: 'any?': any holds null already; drop the '?'"},
      {"appended non-null field", "class A { x: int appended; }",
       "3:11: 'appended' field 'x' must be nullable: older lists lack it"},
      {"field after an appended one", "class A { x: int? appended; y: int?; }",
       "3:29: field 'y' follows an appended field but is not appended itself"},
      {"missing semicolon", "class A { x: int }",
       "3:18: expected ';', found '}'"},
      {"stray character", "class A { x: int; } $",
       "3:21: unexpected character '$'"},
  };
  // The case name is streamed into the failure message, so a mismatch shows which case broke.
  for (const Case& c : cases) {
    EXPECT_EQ(Problem(kHead + c.body), c.problem) << c.name;
  }
  EXPECT_EQ(Problem("package p;\nnamespace a::class;\n"),
            "1:9: namespace part 'class' is a C++ keyword");
  // Without the head, a schema that opens with anything but 'package' is refused at its first
  // token.
  EXPECT_EQ(Problem("namespace n;"), "1:1: expected 'package', found 'namespace'");
}

// Classes without a code get the next free one in declaration order. Here B's explicit 130 sits
// between them, so A takes 129, and C and D carry on from it with 131 and 132.
TEST(SchemaCheck, TypeCodesFollowDeclarationOrderFrom129) {
  Schema schema;
  SchemaError error;
  ASSERT_TRUE(ParseSchema(
      "s", kHead + "class A {}\nclass B code 130 {}\nclass C {}\nclass D {}",
      &schema, &error));
  ASSERT_TRUE(CheckSchema(&schema, &error)) << error.what;
  // The codes are written into the schema by CheckSchema, not by ParseSchema, so they can be read
  // only after a successful check.
  EXPECT_EQ(schema.classes[0].type_code, 129);
  EXPECT_EQ(schema.classes[1].type_code, 130);
  EXPECT_EQ(schema.classes[2].type_code, 131);
  EXPECT_EQ(schema.classes[3].type_code, 132);
}

TEST(SchemaCheck, ClassesPastCode255AreRefused) {
  std::string classes;
  // 129 to 255: 127 codes.
  for (int i = 0; i < 127; ++i) classes += "class C" + std::to_string(i) + " {}\n";
  EXPECT_EQ(Problem(kHead + classes), "");
  EXPECT_EQ(Problem(kHead + classes + "class Last {}"),
            "130:7: no type code left for class 'Last' (129-255 are taken)");
}

// Hostile schemas end in an error, at the limit and not before.
TEST(SchemaCheck, LimitsBiteAtTheirEdge) {
  // Wraps "int" in `depth` lists, so a depth of 2 gives "list<list<int>>".
  auto nested = [](int depth) {
    std::string type;
    for (int i = 0; i < depth; ++i) type += "list<";
    type += "int";
    type.append(static_cast<std::size_t>(depth), '>');
    return kHead + "class A { x: " + type + "; }";
  };
  // A type exactly at the depth limit is accepted, and one level more is refused.
  EXPECT_EQ(Problem(nested(kMaxTypeDepth)), "");
  EXPECT_NE(Problem(nested(kMaxTypeDepth + 1)).find("nested deeper than"),
            std::string::npos);
  // Far deeper than any stack would take: refused at the limit.
  EXPECT_NE(Problem(nested(100000)).find("nested deeper than"),
            std::string::npos);

  // A name of exactly kMaxNameLength characters passes, and the one extra 'b' makes it too long.
  // The message assumes the limit is 128.
  const std::string long_name(kMaxNameLength, 'a');
  EXPECT_EQ(Problem(kHead + "class " + long_name + " {}"), "");
  EXPECT_EQ(Problem(kHead + "class " + long_name + "b {}"),
            "3:7: name longer than 128 characters");

  // The text is padded with spaces to exactly kMaxSchemaBytes and is accepted. One more byte is
  // refused at 1:1 on size alone, before any parsing.
  std::string text = kHead + "class A {}";
  text.resize(kMaxSchemaBytes, ' ');
  EXPECT_EQ(Problem(text), "");
  text.push_back(' ');
  EXPECT_EQ(Problem(text), "1:1: schema larger than 1048576 bytes");

  std::string fields;
  for (std::size_t i = 0; i <= kMaxDeclarations; ++i) {
    fields += "f" + std::to_string(i) + ": int; ";
  }
  // Only the line of the error is pinned here, by requiring "3:" at the start of the message, not
  // its column or wording.
  EXPECT_EQ(Problem(kHead + "class A { " + fields + "}").find("3:"), 0u);
}

TEST(SchemaCheck, DocumentationBelongsToTheNextDeclaration) {
  // A /// comment attaches to the next declaration. The one before 'package' becomes the schema's
  // own doc.
  Schema schema;
  SchemaError error;
  // The second /// comment is followed by an ordinary // comment, which drops it, so class A keeps
  // only the later "Kept.".
  ASSERT_TRUE(ParseSchema("s",
                          "/// The schema.\npackage p;\nnamespace n;\n"
                          "/// Dropped: an ordinary comment follows.\n"
                          "// not documentation\n"
                          "/// Kept.\nclass A {\n  /// The field.\n  x: int;\n}",
                          &schema, &error));
  EXPECT_EQ(schema.doc, DocComment{"The schema."});
  EXPECT_EQ(schema.classes[0].doc, DocComment{"Kept."});
  // Doc comments work inside a class body as well, attaching to the field that follows.
  EXPECT_EQ(schema.classes[0].fields[0].doc, DocComment{"The field."});
}

}  // namespace
}  // namespace hostapi_gen
