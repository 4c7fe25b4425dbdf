/*
 * Maps schema TypeRefs to the text the generator writes: the schema spelling used in messages, C++
 * type names for stored values, parameters and results, and C++ expressions that wrap a value in
 * an EncodableValue or read one back. List and map names are built recursively from their
 * arguments. ElementCheck and DecodeExpression call each other, so nested containers get a
 * generated lambda that decodes every element. Nullability is left to callers of the value-type
 * functions: SchemaTypeName appends "?", CppParameterType uses a pointer and CppResultType an
 * optional.
 */
#include "sdk/generator/cpp_types.h"

namespace hostapi_gen {

// Recurses into arguments, each carrying its own "?"; kList reads arguments[0] and kMap
// arguments[0] and [1], which must be present.
std::string SchemaTypeName(const TypeRef& type) {
  std::string name;
  switch (type.kind) {
    case TypeKind::kBool: name = "bool"; break;
    case TypeKind::kInt: name = "int"; break;
    case TypeKind::kDouble: name = "double"; break;
    case TypeKind::kString: name = "string"; break;
    case TypeKind::kBytes: name = "bytes"; break;
    case TypeKind::kInt32List: name = "int32_list"; break;
    case TypeKind::kInt64List: name = "int64_list"; break;
    case TypeKind::kFloat32List: name = "float32_list"; break;
    case TypeKind::kFloat64List: name = "float64_list"; break;
    case TypeKind::kAny: name = "any"; break;
    case TypeKind::kClass:
    case TypeKind::kEnum: name = type.name; break;
    case TypeKind::kList:
      name = "list<" + SchemaTypeName(type.arguments[0]) + ">";
      break;
    case TypeKind::kMap:
      name = "map<" + SchemaTypeName(type.arguments[0]) + ", " +
             SchemaTypeName(type.arguments[1]) + ">";
      break;
  }
  return type.nullable ? name + "?" : name;
}

// Lists and maps lose their element types and become the untyped encodable containers, and int is
// always 64-bit; the trailing "" is reached only for a kind outside the switch.
std::string CppValueType(const TypeRef& type) {
  switch (type.kind) {
    case TypeKind::kBool: return "bool";
    case TypeKind::kInt: return "std::int64_t";
    case TypeKind::kDouble: return "double";
    case TypeKind::kString: return "std::string";
    case TypeKind::kBytes: return "std::vector<std::uint8_t>";
    case TypeKind::kInt32List: return "std::vector<std::int32_t>";
    case TypeKind::kInt64List: return "std::vector<std::int64_t>";
    case TypeKind::kFloat32List: return "std::vector<float>";
    case TypeKind::kFloat64List: return "std::vector<double>";
    case TypeKind::kList: return "vireo::EncodableList";
    case TypeKind::kMap: return "vireo::EncodableMap";
    case TypeKind::kAny: return "vireo::EncodableValue";
    case TypeKind::kClass:
    case TypeKind::kEnum: return type.name;
  }
  return "";
}

bool IsScalar(const TypeRef& type) {
  return type.kind == TypeKind::kBool || type.kind == TypeKind::kInt ||
         type.kind == TypeKind::kDouble || type.kind == TypeKind::kEnum;
}

// A std::string_view lets a caller pass a literal or a substring without building a std::string,
// although the stored type is std::string.
std::string CppInType(const TypeRef& type) {
  if (type.kind == TypeKind::kString) return "std::string_view";
  if (IsScalar(type)) return CppValueType(type);
  return "const " + CppValueType(type) + "&";
}

std::string CppInPointee(const TypeRef& type) {
  if (type.kind == TypeKind::kString) return "std::string_view";
  return CppValueType(type);
}

// Unlike CppInType, strings stay const std::string&, and any nullable type, scalars included,
// becomes a pointer; e.g. a nullable int gives "const std::int64_t*".
std::string CppParameterType(const TypeRef& type) {
  if (type.nullable) return "const " + CppValueType(type) + "*";
  if (IsScalar(type)) return CppValueType(type);
  return "const " + CppValueType(type) + "&";
}

std::string CppResultType(const TypeRef& type) {
  if (type.nullable) return "std::optional<" + CppValueType(type) + ">";
  return CppValueType(type);
}

// Classes are wrapped as custom values and enums narrowed to std::int32_t, matching
// DecodeExpression's Get<std::int32_t> and CustomEncodableValue reads; other kinds pass through
// unchanged.
std::string EncodeArgument(const TypeRef& type, const std::string& expr) {
  switch (type.kind) {
    case TypeKind::kClass:
      return "vireo::CustomEncodableValue(" + expr + ")";
    case TypeKind::kEnum:
      return "static_cast<std::int32_t>(" + expr + ")";
    default:
      return expr;
  }
}

std::string EncodeExpression(const TypeRef& type, const std::string& expr) {
  return "vireo::EncodableValue(" + EncodeArgument(type, expr) + ")";
}

namespace {

// A lambda that checks one element of a list or map: decodes it and
// drops the result; null passes where the element type is nullable.
std::string ElementCheck(const TypeRef& element) {
  // Elements of type any accept whatever is stored, so no decoding is generated for them.
  if (element.kind == TypeKind::kAny) {
    return "[](const vireo::EncodableValue&) {}";
  }
  // The decode expression throws on an element of the wrong kind, which is the whole check; its
  // value is discarded.
  std::string body = "(void)" + DecodeExpression(element, "element") + ";";
  // A null element would fail the decode, so nullable element types decode only non-null elements.
  if (element.nullable) body = "if (!element.IsNull()) " + body;
  return "[](const vireo::EncodableValue& element) { " + body + " }";
}

bool NeedsElementCheck(const TypeRef& element) {
  return element.kind != TypeKind::kAny;
}

}  // namespace

std::string DecodeExpression(const TypeRef& type, const std::string& value) {
  switch (type.kind) {
    case TypeKind::kInt:
      return "vireo::host_api::ReadInt64(" + value + ")";
    case TypeKind::kEnum:
      return "static_cast<" + type.name + ">(" + value +
             ".Get<std::int32_t>())";
    case TypeKind::kClass:
      return value + ".Get<vireo::CustomEncodableValue>().Get<" + type.name +
             ">()";
    case TypeKind::kAny:
      return value;
    case TypeKind::kList:
      // A list of any is read as-is; otherwise, e.g. for list<int>, the lambda body becomes
      // "(void)vireo::host_api::ReadInt64(element);" and is passed to CheckedElements.
      if (!NeedsElementCheck(type.arguments[0])) {
        return value + ".Get<vireo::EncodableList>()";
      }
      return "vireo::host_api::CheckedElements(" + value + ", " +
             ElementCheck(type.arguments[0]) + ")";
    case TypeKind::kMap:
      // A map is checked when either its key or its value type needs it; a side typed any then
      // gets the empty lambda.
      if (!NeedsElementCheck(type.arguments[0]) &&
          !NeedsElementCheck(type.arguments[1])) {
        return value + ".Get<vireo::EncodableMap>()";
      }
      return "vireo::host_api::CheckedEntries(" + value + ", " +
             ElementCheck(type.arguments[0]) + ", " +
             ElementCheck(type.arguments[1]) + ")";
    default:
      // The remaining kinds (bool, double, string, bytes and the typed number lists) read their
      // CppValueType directly, e.g. Get<std::vector<float>>().
      return value + ".Get<" + CppValueType(type) + ">()";
  }
}

}  // namespace hostapi_gen
