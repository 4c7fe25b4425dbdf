// The plugins' schemas the script side's fuzz targets read scenarios and
// messages with: the Nimbus Core plugin's and the plugin template's (its
// placeholders filled in as a new plugin's are), both from the sources.
// Read once, at the first input.
#pragma once

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/engine/script_schema.h"

namespace fuzz_schemas {

inline std::string Filled(std::string text) {
  const std::pair<std::string, std::string> fills[] = {
      {"{{NAME}}", "example_plugin"}, {"{{CLASS}}", "ExamplePlugin"}};
  for (const auto& [placeholder, value] : fills) {
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
      text.replace(at, placeholder.size(), value);
    }
  }
  return text;
}

inline const engine_standin::script::SchemaSet& Schemas() {
  static const std::shared_ptr<const engine_standin::script::SchemaSet> set =
      [] {
        std::vector<engine_standin::script::SchemaSet::SchemaText> texts;
        for (const char* file : {FUZZ_NIMBUS_SCHEMA, FUZZ_TEMPLATE_SCHEMA}) {
          std::ifstream in(file, std::ios::binary);
          std::stringstream text;
          text << in.rdbuf();
          texts.push_back({file, Filled(text.str())});
        }
        auto loaded =
            engine_standin::script::SchemaSet::FromTexts(std::move(texts));
        // A schema that does not load is the sources' fault, not the input's.
        if (loaded.schemas == nullptr) std::abort();
        return loaded.schemas;
      }();
  return *set;
}

}  // namespace fuzz_schemas
