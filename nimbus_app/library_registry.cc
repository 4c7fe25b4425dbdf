// The library registry and the user agent built from it.
#include "nimbus_app/library_registry.h"

#include <map>
#include <memory>
#include <string>

#include "nimbus_app/app.h"
#include "nimbus_app/app_mutex.h"
#include "nimbus_app/log.h"

namespace nimbus {
namespace {

// One process-wide registry; std::map keeps the names in byte order, which fixes the word order of
// the user agent. built_ins_registered lives here, so deleting the registry also resets it.
struct LibraryRegistry {
  std::map<std::string, std::string> libraries;  // name -> version
  std::string user_agent;
  bool built_ins_registered = false;
};

// Registered through App::RegisterLibrary, so each entry goes into the user agent like any
// wrapper's library.
constexpr struct {
  const char* name;
  const char* version;
} kBuiltInLibraries[] = {
    {"nimbus-cpp", "12.7.0"},
    {"nimbus-cpp-os", "windows"},
    {"nimbus-cpp-arch", "x86_64"},
    {"nimbus-cpp-stl", "MD"},
    {"nimbus-cpp-buildsrc", "github_action_built"},
};

// Wrapping SDKs first: the first one registered names the outer SDK.
constexpr const char* kOuterSdks[] = {"nimbus-unity", "nimbus-mono",
                                      "nimbus-cpp"};

// Guarded by the app mutex.
LibraryRegistry* g_registry = nullptr;

// REQUIRES: the app mutex is held.
LibraryRegistry& Registry() {
  // Created on first use, and again after DeleteLibraryRegistry, so every caller starts from an
  // empty registry at worst.
  if (g_registry == nullptr) g_registry = new LibraryRegistry();
  return *g_registry;
}

// Stores `version` under `name`; returns whether the registry changed.
// REQUIRES: the app mutex is held.
bool RegisterLibrary(LibraryRegistry& registry, const std::string& name,
                     const std::string& version) {
  // Result is false only when the name already holds this same non-empty version; a new name or a
  // stored empty version counts as a change.
  bool changed = true;
  auto it = registry.libraries.find(name);
  if (it != registry.libraries.end() && !it->second.empty()) {
    if (it->second == version) {
      changed = false;
    } else {
      // The warning does not stop the override below; the new version always replaces the old one.
      LogWarning(
          "Library %s is already registered with version %s. This will be "
          "overridden with version %s.",
          name.c_str(), it->second.c_str(), version.c_str());
    }
  }
  registry.libraries[name] = version;
  return changed;
}

// REQUIRES: the app mutex is held.
void UpdateUserAgent(LibraryRegistry& registry) {
  // Rebuilt from scratch each time: {"a":"1","b":"2"} gives "a/1 b/2 ", and the trailing blank is
  // removed. An empty version still yields "name/".
  std::string& agent = registry.user_agent;
  agent.clear();
  for (const auto& [name, version] : registry.libraries) {
    agent += name;
    agent += '/';
    agent += version;
    agent += ' ';
  }
  // Guarded because an empty registry gives an empty text, where pop_back would be invalid.
  if (!agent.empty()) agent.pop_back();
}

}  // namespace

void App::RegisterLibrary(const char* library, const char* version,
                          void* /*platform_resource*/) {
  // RegisterBuiltInLibraries calls this while already holding the app mutex, so that mutex must
  // allow the same thread to lock it again.
  LockGuard lock(AppMutex());
  LibraryRegistry& registry = Registry();
  // Null arguments are stored as empty texts. The user agent is rebuilt only when the entry
  // changed.
  if (nimbus::RegisterLibrary(registry, library != nullptr ? library : "",
                              version != nullptr ? version : "")) {
    UpdateUserAgent(registry);
  }
}

const char* App::GetUserAgent() {
  LockGuard lock(AppMutex());
  // Points into the registry after the lock is released. It stays valid until the next rebuild of
  // the user agent or until DeleteLibraryRegistry.
  return Registry().user_agent.c_str();
}

void RegisterBuiltInLibraries(void* platform_resource) {
  LockGuard lock(AppMutex());
  // The flag is checked without calling Registry(). After DeleteLibraryRegistry it is gone, so the
  // built-ins are registered again.
  if (g_registry != nullptr && g_registry->built_ins_registered) return;
  for (const auto& library : kBuiltInLibraries) {
    App::RegisterLibrary(library.name, library.version, platform_resource);
  }
  Registry().built_ins_registered = true;
}

void RegisterLibrariesFromUserAgent(const char* user_agent) {
  if (user_agent == nullptr) return;
  const std::string text(user_agent);
  LockGuard lock(AppMutex());
  LibraryRegistry& registry = Registry();
  bool changed = false;
  // Only ' ' separates words, and runs of blanks are skipped. For "  a/1  b c/2/x" the words are
  // a=1, b="" and c="2/x".
  size_t start = text.find_first_not_of(' ');
  while (start != std::string::npos) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    const size_t slash = word.find('/');
    // A word without "/" keeps the whole word as the name. "/1" gives an empty name.
    const std::string name = word.substr(0, slash);
    const std::string version =
        slash == std::string::npos ? std::string() : word.substr(slash + 1);
    // Every word is registered, even after the first change.
    changed = nimbus::RegisterLibrary(registry, name, version) || changed;
    start = text.find_first_not_of(' ', end);
  }
  if (changed) UpdateUserAgent(registry);
}

// Returns a copy, so the text stays valid after the lock is released. Calling this creates the
// registry if none exists.
std::string GetLibraryVersion(const char* library) {
  if (library == nullptr) return std::string();
  LockGuard lock(AppMutex());
  const LibraryRegistry& registry = Registry();
  auto it = registry.libraries.find(library);
  return it == registry.libraries.end() ? std::string() : it->second;
}

// Null outputs return before anything is cleared.
void GetOuterSdkAndVersion(std::string* name, std::string* version) {
  if (name == nullptr || version == nullptr) return;
  LockGuard lock(AppMutex());
  name->clear();
  version->clear();
  const LibraryRegistry& registry = Registry();
  // Priority order of kOuterSdks; entries with empty versions are skipped. When no entry matches,
  // both outputs stay empty.
  for (const char* sdk : kOuterSdks) {
    auto it = registry.libraries.find(sdk);
    if (it != registry.libraries.end() && !it->second.empty()) {
      *name = it->first;
      *version = it->second;
      return;
    }
  }
}

void DeleteLibraryRegistry() {
  LockGuard lock(AppMutex());
  delete g_registry;
  // Reset so that the next Registry() call builds a fresh registry.
  g_registry = nullptr;
}

}  // namespace nimbus
