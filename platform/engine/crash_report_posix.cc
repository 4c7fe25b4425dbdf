#include "platform/engine/crash_report.h"

namespace engine_standin {

// The signal that ends the process says it all; its parent names it.
void ReportCrashes() {}

}  // namespace engine_standin
