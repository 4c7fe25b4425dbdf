// A thirteenth plugin, for tests only, and an example of a plugin written
// on the method and event channels (messaging/method_channel.h,
// messaging/event_channel.h). Like the Nimbus Core plugin it is compiled
// into the program that uses it; the application does not register it, so
// its sessions and transcripts stay as they are. title_bar_session plays a
// scenario with it (tests/title_bar_session.txt), as tavrin_app plays one
// with the twelve.
//
// The method channel "plugin_standin/title_bar":
//   getTitle                  success: the title ("" at first)
//   setTitle {"title": <text>}
//                             asks the script side first, calling its
//                             titleChanged {"title": <text>} on the same
//                             channel. If it answers an error, the title
//                             stays and setTitle answers the error
//                             "title_refused" (message: the script side's
//                             code, details: its details); otherwise the
//                             title is set, goes to the title stream, and
//                             setTitle answers success with it. Arguments
//                             of another shape: the error "bad_args" with
//                             the arguments as details.
//   minimize                  not implemented (known, not supported)
//   any other method          not answered by the plugin: its result is
//                             dropped, which answers "not implemented"
//
// The event channel "plugin_standin/title_bar/titles": listening with null
// or {"limit": <n>} sends the title at once and each new title as it is
// set; an empty title is sent as the error event "empty_title" instead.
// After <n> titles (not counting error events) the stream ends. Other
// arguments: the error "bad_args".
//
// Window thread only.
#pragma once

#include "embedding/vireo_desktop_api.h"

inline constexpr char kTitleBarPluginName[] = "TitleBarPlugin";

// Registers the plugin with the engine's registrar for kTitleBarPluginName.
void TitleBarPluginRegisterWithRegistrar(
    VireoDesktopPluginRegistrarRef registrar);
