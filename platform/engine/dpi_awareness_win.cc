// The calling thread's DPI awareness context, which is the process's (from
// its manifest) unless the thread set its own.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/engine/dpi_awareness.h"

namespace engine_standin {

std::string DpiAwarenessText() {
  const DPI_AWARENESS_CONTEXT context = GetThreadDpiAwarenessContext();
  const struct {
    DPI_AWARENESS_CONTEXT context;
    const char* text;
  } known[] = {
      {DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, "per-monitor v2"},
      {DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE, "per-monitor"},
      {DPI_AWARENESS_CONTEXT_SYSTEM_AWARE, "system"},
      {DPI_AWARENESS_CONTEXT_UNAWARE_GDISCALED, "unaware, GDI-scaled"},
      {DPI_AWARENESS_CONTEXT_UNAWARE, "unaware"},
  };
  // A system that predates per-monitor v2 (Wine 8, for one) reads a
  // manifest's "PerMonitorV2" as per-monitor and cannot even compare the v2
  // context; say so rather than let it pass for a v1 manifest.
  const bool knows_v2 =
      AreDpiAwarenessContextsEqual(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2,
                                   DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  for (const auto& entry : known) {
    if (AreDpiAwarenessContextsEqual(context, entry.context)) {
      return std::string(entry.text) +
             (knows_v2 ? "" : " (this system has no per-monitor v2)");
    }
  }
  return "unknown";
}

}  // namespace engine_standin
