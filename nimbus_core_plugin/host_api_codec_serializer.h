// HostApiCodecSerializer, the plugin codec's serializer, and PluginCodec().
// Generated from nimbus_core_interface.hostapi with the rest of the
// plugin's interface; this path is where its users include it.
#pragma once

#include "nimbus_core_plugin/nimbus_core_interface.h"  // IWYU pragma: export
