// One-line rendering of channel values for transcripts of the plugin's
// traffic. Like vireo::ToDebugString, except that custom values holding the
// plugin's message classes print with their field names:
//
//   CoreNimbusOptions{api_key: "0123...wxyz", app_id: "a",
//                     messaging_sender_id: "s", project_id: "p",
//                     database_url: "u"}
//   CoreInitializeResponse{name: "x", options: CoreNimbusOptions{...},
//                          extra_map: {}}
//
// Absent nullable fields are left out; custom values of other classes print
// as <custom>. A transcript is a log, so API keys show only their ends, as
// in the app core's logs. Pure; callable from any thread.
#pragma once

#include <string>

#include "messaging/encodable_value.h"

namespace nimbus_core_windows {

std::string FormatTranscriptValue(const vireo::EncodableValue& value);

}  // namespace nimbus_core_windows
