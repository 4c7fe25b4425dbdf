// The host's part of the session transcript: when VIREO_TRANSCRIPT asks for
// it, messages on the built-in plugin's channels and their replies are
// printed decoded, with the Nimbus option and response classes by field
// name.
#pragma once

// Installs the transcript renderer when the environment asks for a
// transcript; does nothing otherwise. Call before plugins are registered.
void EnableSessionTranscriptIfRequested();
