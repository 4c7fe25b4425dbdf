/*
 * Builds schema sets for tests, either the Nimbus set loaded from its source folder or a set from
 * texts written in a test. A failed load records a test failure and returns the empty set, so
 * callers always get a set to use.
 */
#include "platform/engine/tests/test_schemas.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace engine_standin::script::test_schemas {

std::string NimbusSchemaPath() { return ENGINE_NIMBUS_SCHEMA; }

std::shared_ptr<const SchemaSet> NimbusSchemas() {
  static const std::shared_ptr<const SchemaSet> schemas = [] {
    const std::filesystem::path file(ENGINE_NIMBUS_SCHEMA);
    SchemaSet::LoadResult loaded = SchemaSet::FromFolder(file.parent_path());
    EXPECT_NE(loaded.schemas, nullptr) << loaded.error;
    return loaded.schemas != nullptr ? loaded.schemas : SchemaSet::Empty();
  }();
  return schemas;
}

std::shared_ptr<const SchemaSet> SchemasOf(
    std::vector<SchemaSet::SchemaText> texts) {
  char name = 'a';
  for (SchemaSet::SchemaText& text : texts) {
    // Only unnamed texts take the next letter, so with texts {unnamed, named x, unnamed} the names
    // become a.hostapi, x, b.hostapi.
    if (text.file.empty()) text.file = std::string(1, name++) + ".hostapi";
  }
  SchemaSet::LoadResult loaded = SchemaSet::FromTexts(std::move(texts));
  EXPECT_NE(loaded.schemas, nullptr) << loaded.error;
  return loaded.schemas != nullptr ? loaded.schemas : SchemaSet::Empty();
}

}  // namespace engine_standin::script::test_schemas
