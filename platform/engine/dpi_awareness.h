// The DPI awareness the calling thread runs with, as words for the
// transcript ("per-monitor v2", "system", ...). A Windows process gets it
// from its manifest; the view reports it so that a session shows what the
// executable really asked for. Empty where there is no such notion (the
// Win32 stand-in).
#pragma once

#include <string>

namespace engine_standin {

std::string DpiAwarenessText();

}  // namespace engine_standin
