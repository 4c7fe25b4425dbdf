// vireo-hostapi-gen: typed interfaces from a schema.
//
//   vireo-hostapi-gen <schema> --header <out.h> --source <out.cc>
//       --header-include <path the source includes the header by>
//       [--include-prefix <prefix of the runtime's includes, e.g. vireo/>]
//   vireo-hostapi-gen --check <schema>
//   vireo-hostapi-gen --compare <old schema> <new schema>
//
// Exit status: 0 done (or compatible), 1 a wire-breaking change (with
// --compare, one line each on stdout), 2 a schema error (one line,
// "<file>:<line>:<column>: <what is wrong>", on stderr; no file written),
// 3 a usage or file error.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "sdk/generator/compatibility.h"
#include "sdk/generator/emitter.h"
#include "sdk/generator/schema_check.h"
#include "sdk/generator/schema_parser.h"

namespace {

using hostapi_gen::Schema;

constexpr int kSchemaError = 2;
constexpr int kUsageError = 3;

int Usage() {
  std::cerr << "usage: vireo-hostapi-gen <schema> --header <out.h> --source "
               "<out.cc> --header-include <path> [--include-prefix <prefix>]\n"
               "       vireo-hostapi-gen --check <schema>\n"
               "       vireo-hostapi-gen --compare <old schema> <new schema>\n";
  return kUsageError;
}

// Reads and checks one schema; on failure says why on stderr.
bool Load(const std::string& path, Schema* schema) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << path << ": cannot read the schema\n";
    return false;
  }
  // Read at most one byte past the limit: the parser refuses a larger text
  // without the whole of it in memory.
  std::string text(hostapi_gen::kMaxSchemaBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  hostapi_gen::SchemaError error;
  if (!hostapi_gen::ParseSchema(path, text, schema, &error) ||
      !hostapi_gen::CheckSchema(schema, &error)) {
    std::cerr << hostapi_gen::FormatError(path, error) << "\n";
    return false;
  }
  return true;
}

// Writes `text` to `path` through a temporary file beside it, so that a
// failed run never leaves half a file.
bool Write(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
      std::cerr << temporary << ": cannot write\n";
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::cerr << path << ": cannot write: " << error.message() << "\n";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "--check") {
    Schema schema;
    return Load(args[1], &schema) ? 0 : kSchemaError;
  }
  if (args.size() == 3 && args[0] == "--compare") {
    Schema old_schema;
    Schema new_schema;
    if (!Load(args[1], &old_schema) || !Load(args[2], &new_schema)) {
      return kSchemaError;
    }
    const std::vector<std::string> breaks =
        hostapi_gen::WireBreakingChanges(old_schema, new_schema);
    for (const std::string& line : breaks) std::cout << line << "\n";
    return breaks.empty() ? 0 : 1;
  }
  std::string schema_path;
  std::string header_path;
  std::string source_path;
  hostapi_gen::EmitOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool has_value = i + 1 < args.size();
    if (args[i] == "--header" && has_value) {
      header_path = args[++i];
    } else if (args[i] == "--source" && has_value) {
      source_path = args[++i];
    } else if (args[i] == "--header-include" && has_value) {
      options.header_include = args[++i];
    } else if (args[i] == "--include-prefix" && has_value) {
      options.include_prefix = args[++i];
    } else if (schema_path.empty() && !args[i].starts_with("--")) {
      schema_path = args[i];
    } else {
      return Usage();
    }
  }
  if (schema_path.empty() || header_path.empty() || source_path.empty() ||
      options.header_include.empty()) {
    return Usage();
  }
  Schema schema;
  if (!Load(schema_path, &schema)) return kSchemaError;
  options.schema_name = std::filesystem::path(schema_path).filename().string();
  const hostapi_gen::GeneratedFiles files = hostapi_gen::EmitCpp(schema, options);
  if (!Write(header_path, files.header) || !Write(source_path, files.source)) {
    return kUsageError;
  }
  return 0;
}
