// The session transcript's hook for an app without the built-in Nimbus Core
// plugin. The transcript's [host] lines belong to plugins compiled into the
// executable; such an app has none (each plugin library keeps its own
// client wrapper), so there is no renderer to install. The engine's
// [engine] and [script] lines and the plugins' own lines are unaffected.
#include "app_shell/session_transcript.h"

void EnableSessionTranscriptIfRequested() {}
