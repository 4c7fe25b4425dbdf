// How the plugin's messages and the app core's records map onto each
// other.
//
//   CoreNimbusOptions   to AppOptions (creating)   back (describing)
//   api_key, app_id,    the same fields            the same fields
//   messaging_sender_id,
//   project_id
//   database_url        database_url, if present   if not empty, else absent
//   storage_bucket      storage_bucket, if present if not empty, else absent
//   tracking_id         analytics_tracking_id,     always absent
//                       if present
//   unmapped_*          not used                   always absent
//
// A present field is copied unchanged, an empty text included; package_name
// and client_id stay empty. Pure functions, callable from any thread.
#pragma once

#include "nimbus_app/app.h"
#include "nimbus_app/app_options.h"
#include "nimbus_core_plugin/messages.h"

namespace nimbus_core_windows {

// The options an app is created with for `request`.
nimbus::AppOptions AppOptionsFromRequest(const CoreNimbusOptions& request);

// `options` as the script side sees them.
CoreNimbusOptions DescribeOptions(const nimbus::AppOptions& options);

// `app` as the script side sees it: its registry name, its options,
// optional_flag absent and an empty extra_map.
CoreInitializeResponse DescribeApp(const nimbus::App& app);

}  // namespace nimbus_core_windows
