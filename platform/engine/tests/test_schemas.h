// Schemas for the script side's tests: the Nimbus Core plugin's, read
// from the sources, and schemas written in a test.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/script_schema.h"

namespace engine_standin::script::test_schemas {

// The Nimbus Core plugin's schema, which names its classes options and
// response in scenarios. Read once; the test fails when it does not load.
std::shared_ptr<const SchemaSet> NimbusSchemas();

// `texts` as schema files named a.hostapi, b.hostapi, ... (or as given by
// a "file" of their own), which must load.
std::shared_ptr<const SchemaSet> SchemasOf(
    std::vector<SchemaSet::SchemaText> texts);

// The Nimbus schema's file, in the sources.
std::string NimbusSchemaPath();

}  // namespace engine_standin::script::test_schemas
