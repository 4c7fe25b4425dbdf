// Data directories and UTF-8/UTF-16 conversion, the platform-neutral part.
#include "nimbus_app/filesystem.h"

#include <climits>
#include <mutex>
#include <string>
#include <vector>

#include "nimbus_app/filesystem_internal.h"

namespace nimbus {
namespace {

namespace fsi = filesystem_internal;

// Leaves a null error untouched, so callers that pass no error output only see the empty return
// value.
void SetError(std::string* error, std::string message) {
  if (error != nullptr) *error = std::move(message);
}

// The tests' folder: made on first use and never destroyed, so that a
// worker thread still running at exit never meets a destroyed mutex.
struct TestingFolder {
  // Guards folder; taken both by the setter and by every lookup in LocalAppDataFolder.
  std::mutex mutex;
  // UTF-16 form of the tests' folder; empty means the real per-user folder is used.
  NativeString folder;
};
TestingFolder& GetTestingFolder() {
  static TestingFolder* const testing_folder = new TestingFolder();
  return *testing_folder;
}

// The per-user folder, or the tests' folder while one is set.
int32_t LocalAppDataFolder(NativeString* folder) {
  {
    // The inner scope releases the lock before the platform lookup, which off Windows may also
    // create the data home on disk.
    TestingFolder& testing_folder = GetTestingFolder();
    std::lock_guard<std::mutex> lock(testing_folder.mutex);
    if (!testing_folder.folder.empty()) {
      *folder = testing_folder.folder;
      return 0;
    }
  }
  // Returns 0 with the folder, or a negative status; callers treat only negative values as
  // failure.
  return fsi::LocalAppDataFolder(folder);
}

}  // namespace

// A text that fails to convert becomes an empty native string, which goes back to the real folder.
void SetLocalAppDataFolderForTesting(const std::string& folder) {
  TestingFolder& testing_folder = GetTestingFolder();
  std::lock_guard<std::mutex> lock(testing_folder.mutex);
  testing_folder.folder = Utf8ToNative(folder);
}

// Two passes: the primitive is first asked for the needed byte count with capacity 0, then
// converts into a buffer of that size. Both passes go through GetConversionFunctions, so tests can
// put in failing primitives.
std::string NativeToUtf8(const NativeChar* text, size_t count,
                         std::string* error) {
  if (count == 0) return std::string();
  const fsi::Utf16ToUtf8Fn convert =
      fsi::GetConversionFunctions().utf16_to_utf8;
  // Preset so that a length over INT_MAX, which skips the call, still reports code 87.
  unsigned last_error = fsi::kErrorInvalidParameter;
  // Lengths beyond an int cannot be passed on; they fail as invalid.
  const int length = count > static_cast<size_t>(INT_MAX)
                         ? -1
                         : static_cast<int>(count);
  const int needed =
      length < 0 ? 0 : convert(text, length, nullptr, 0, &last_error);
  if (needed <= 0) {
    SetError(error,
             "NativeToUtf8 failed with code " + std::to_string(last_error));
    return std::string();
  }
  // One spare zero byte past the capacity shows any write beyond it.
  std::string buffer(static_cast<size_t>(needed) + 1, '\0');
  // The capacity passed is needed, not needed + 1, so the guard byte lies outside what the
  // primitive may write.
  const int written =
      convert(text, length, buffer.data(), needed, &last_error);
  // Rejects a second pass that disagrees with the first: no output, more than promised, or a
  // changed guard byte.
  if (written <= 0 || written > needed ||
      buffer[static_cast<size_t>(needed)] != '\0') {
    SetError(error, "NativeToUtf8 failed: WideCharToMultiByte returned " +
                        std::to_string(written));
    return std::string();
  }
  // Drops the guard byte, and any slack if the second pass wrote fewer bytes than the first
  // counted.
  buffer.resize(static_cast<size_t>(written));
  return buffer;
}

// Mirror of NativeToUtf8 in the other direction, with the same two-pass sizing, INT_MAX check and
// guard unit.
NativeString Utf8ToNative(const std::string& text, std::string* error) {
  if (text.empty()) return NativeString();
  const fsi::Utf8ToUtf16Fn convert =
      fsi::GetConversionFunctions().utf8_to_utf16;
  unsigned last_error = fsi::kErrorInvalidParameter;
  const int length = text.size() > static_cast<size_t>(INT_MAX)
                         ? -1
                         : static_cast<int>(text.size());
  const int needed =
      length < 0 ? 0 : convert(text.data(), length, nullptr, 0, &last_error);
  if (needed <= 0) {
    SetError(error,
             "Utf8ToNative failed with code " + std::to_string(last_error));
    return NativeString();
  }
  NativeString buffer(static_cast<size_t>(needed) + 1, NativeChar(0));
  const int written =
      convert(text.data(), length, buffer.data(), needed, &last_error);
  if (written <= 0 || written > needed ||
      buffer[static_cast<size_t>(needed)] != 0) {
    SetError(error, "Utf8ToNative failed: MultiByteToWideChar returned " +
                        std::to_string(written));
    return NativeString();
  }
  buffer.resize(static_cast<size_t>(written));
  return buffer;
}

// Calls the strict decoder directly, not the swappable primitives, and fails instead of
// substituting U+FFFD.
bool Utf8ToNativeStrict(const std::string& text, NativeString* out) {
  return fsi::Utf8ToUtf16Strict(text.data(), text.size(), out);
}

// Creation is tried first, and the path is examined only when it already exists. Example: a
// regular file at path gives kAlreadyExists, then kOther, and so the non-directory message.
bool CreateDirectoryIfMissing(const NativeString& path, std::string* error) {
  switch (fsi::CreateOneDirectory(path)) {
    case fsi::CreateDirectoryResult::kCreated:
      return true;
    case fsi::CreateDirectoryResult::kAlreadyExists:
      switch (fsi::GetPathKind(path)) {
        case fsi::PathKind::kDirectory:
          return true;
        case fsi::PathKind::kOther:
          SetError(error, "Could not create directory " + NativeToUtf8(path) +
                              ": non-directory already exists");
          return false;
        // A path reported as existing that then cannot be examined falls through to the generic
        // message below.
        case fsi::PathKind::kUnknown:
          break;
      }
      break;
    case fsi::CreateDirectoryResult::kFailed:
      break;
  }
  SetError(error, "Could not create directory " + NativeToUtf8(path));
  return false;
}

// Example "a//b/": start 0, end 1 pushes "a"; start 3, end 4 pushes "b"; no non-delimiter follows,
// so start becomes npos. An empty or all-delimiter text gives no pieces.
std::vector<std::string> SplitString(const std::string& text,
                                     char delimiter) {
  std::vector<std::string> pieces;
  size_t start = text.find_first_not_of(delimiter);
  while (start != std::string::npos) {
    const size_t end = text.find(delimiter, start);
    pieces.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = text.find_first_not_of(delimiter, end);
  }
  return pieces;
}

std::string AppDataDir(const char* app_name, bool create,
                       std::string* error) {
  if (app_name == nullptr || app_name[0] == '\0') {
    SetError(error, "AppDataDir failed: no app_name provided");
    return std::string();
  }
  const std::string name(app_name);
  // "/" is the only separator the name is split on, while on Windows a backslash would also
  // separate parts.
  if (name.find('\\') != std::string::npos) {
    SetError(error,
             "AppDataDir failed: app_name should not contain backward "
             "slashes");
    return std::string();
  }
  NativeString folder;
  const int32_t status = LocalAppDataFolder(&folder);
  if (status < 0) {
    SetError(error,
             "Failed to find the local application data directory (error "
             "code: " +
                 std::to_string(status) + ")");
    return std::string();
  }
  // A lookup that succeeds yet gives no folder returns empty without setting an error.
  if (folder.empty()) return std::string();

  const NativeString separator(1, NativeChar('/'));
  // Each piece is appended and created in turn, parent before child, because
  // CreateDirectoryIfMissing makes only one level. Example "a//b": <folder>/a, then <folder>/a/b;
  // the empty piece is skipped.
  if (create) {
    NativeString path = folder;
    for (const std::string& piece : SplitString(name, '/')) {
      path += separator;
      path += Utf8ToNative(piece);
      if (!CreateDirectoryIfMissing(path, error)) return std::string();
    }
    return NativeToUtf8(path, error);
  }
  // Without create the name is appended unsplit, so "a//b" keeps its double slash, unlike the path
  // built above.
  const NativeString native_name = Utf8ToNative(name, error);
  // A failed conversion returns empty, with its message already in *error.
  if (native_name.empty()) return std::string();
  return NativeToUtf8(folder + separator + native_name, error);
}

}  // namespace nimbus
