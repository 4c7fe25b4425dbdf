// The wrappers' tests create engines for projects without assets: the
// engine stand-in's script side stays off for them.
#include <gtest/gtest.h>

#include "platform/engine/engine_control.h"

namespace {

class NoScenarios : public testing::Environment {
 public:
  void SetUp() override { engine_standin::SetScenariosEnabled(false); }
};

const auto* const kNoScenarios =
    testing::AddGlobalTestEnvironment(new NoScenarios);

}  // namespace
