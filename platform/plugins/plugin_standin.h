// The part of a plugin library stand-in that every library shares
// (plugin_standin.cc): compiled once, linked into each of the eleven
// libraries with hidden visibility, so that each library keeps a copy of its
// own.
#pragma once

#include "embedding/vireo_desktop_api.h"

namespace plugin_standin {

// Registers the plugin <name> with <registrar>: its channel
// "plugin_standin/<name>" and the handler for the registrar's end. <name>
// must outlive the library (a string literal). A null registrar gets one
// line on stderr and nothing else.
void RegisterStandin(const char* name,
                     VireoDesktopPluginRegistrarRef registrar);

}  // namespace plugin_standin
