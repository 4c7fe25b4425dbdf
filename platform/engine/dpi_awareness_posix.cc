// The Win32 stand-in's windows have no DPI awareness of their own: every
// process is as aware as the stand-in's monitor says.
#include "platform/engine/dpi_awareness.h"

namespace engine_standin {

std::string DpiAwarenessText() { return std::string(); }

}  // namespace engine_standin
