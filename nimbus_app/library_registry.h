// The library registry: the SDK libraries in use with their versions, and
// the user-agent text made from them ("name/version" words joined by
// blanks, in byte order of the names).
//
// The registry is process-wide, created by the first operation that needs
// it and deleted with the last app (DeleteLibraryRegistry). The SDK's own
// libraries are registered by RegisterBuiltInLibraries when an app is
// created; wrappers register theirs with App::RegisterLibrary.
//
// Every operation takes the app mutex (app_mutex.h) and may be called from
// any thread.
#pragma once

#include <string>

namespace nimbus {

// Request header names, kept for wrappers; nothing here sends them.
inline constexpr char kApiClientHeader[] = "x-nimbus-client";
inline constexpr char kXNimbusAppIdHeader[] = "X-Nimbus-AppID";

// Registers the built-in libraries (SDK, operating system, architecture,
// runtime linkage, build source) once per registry lifetime.
// `platform_resource` is not used on this platform.
void RegisterBuiltInLibraries(void* platform_resource = nullptr);

// Registers every "name/version" word of the blank-separated `user_agent`
// (the version is everything after the word's first "/"; a word without
// one registers an empty version). Null registers nothing.
void RegisterLibrariesFromUserAgent(const char* user_agent);

// The version registered for `library`, or an empty text.
std::string GetLibraryVersion(const char* library);

// Clears both outputs, then writes the first registered outer SDK (by
// priority) that has a non-empty version. REQUIRES: outputs not null.
void GetOuterSdkAndVersion(std::string* name, std::string* version);

// Deletes the registry with all its entries and the user agent; the next
// operation starts from an empty registry. Called by the app registry when
// its last app is removed. Texts returned by App::GetUserAgent become
// invalid.
void DeleteLibraryRegistry();

}  // namespace nimbus
