// Filesystem helpers and text conversion for the app core.
//
// The app core works in UTF-8 everywhere; "native" texts are UTF-16, the
// form the Windows file functions take. The conversions follow the Windows
// code-page conversion with flags 0 on every platform, from one portable
// implementation: malformed input is not an error but becomes U+FFFD
// replacement characters. AppDataDir finds (and can create) a directory
// under the per-user local application-data folder: on Windows the shell's
// local application-data folder, elsewhere $XDG_DATA_HOME, else
// ~/.local/share.
//
// Errors are returned as text through an optional `error` output (null when
// not wanted): a failing operation replaces its content, a succeeding one
// leaves it untouched. Nothing here logs or throws. All functions are safe to
// call from any thread; the only shared state is the tests' folder below.
#pragma once

#include <string>
#include <type_traits>
#include <vector>

namespace nimbus {

// One UTF-16 code unit: wchar_t where it is 16 bits wide (Windows, so native
// texts go straight to the wide Win32 functions), char16_t elsewhere.
using NativeChar =
    std::conditional_t<sizeof(wchar_t) == 2, wchar_t, char16_t>;
using NativeString = std::basic_string<NativeChar>;

// The UTF-8 path of the directory `app_name` under the per-user local
// application-data folder, its parts joined with "/" (for example
// "<folder>/nimbus-heartbeat"). `app_name` is relative and uses "/" between
// its parts; it may not contain a backslash. With `create` set, every part
// is created when missing. Returns an empty text on failure (with a message
// in *error); also, without a message, when the folder is unknown.
std::string AppDataDir(const char* app_name, bool create = false,
                       std::string* error = nullptr);

// Test seam, never used by the program: while `folder` (an absolute UTF-8
// path of an existing directory) is set, AppDataDir uses it in place of the
// per-user local application-data folder, on every platform; an empty text
// goes back to the real folder. Tests give each of their sandboxes a folder
// of its own this way, so that tests running side by side (on Windows the
// shell's folder is one per user, whatever the environment says) never
// share heartbeat files by accident.
void SetLocalAppDataFolderForTesting(const std::string& folder);

// `count` UTF-16 units from `text` as UTF-8. Unpaired surrogates become
// U+FFFD. Empty input gives an empty text without an error.
std::string NativeToUtf8(const NativeChar* text, size_t count,
                         std::string* error = nullptr);
inline std::string NativeToUtf8(const NativeString& text,
                                std::string* error = nullptr) {
  return NativeToUtf8(text.data(), text.size(), error);
}

// The UTF-8 `text` as UTF-16. Malformed sequences become U+FFFD. Empty
// input gives an empty text without an error.
NativeString Utf8ToNative(const std::string& text,
                          std::string* error = nullptr);

// Strict form for paths: writes the UTF-16 form of `text` to *out and
// returns true only when `text` is well-formed UTF-8 (no overlong forms, no
// encoded surrogates, nothing above U+10FFFF); returns false otherwise and
// leaves *out unspecified.
bool Utf8ToNativeStrict(const std::string& text, NativeString* out);

// Creates the directory `path` (its parent must exist), private to the user
// (mode 0700 off Windows; on Windows it inherits the per-user folder's
// access). An existing directory is left as it is. Returns true when it
// exists as a directory afterwards, false (with a message in *error) when it
// could not be created or a non-directory is in the way.
bool CreateDirectoryIfMissing(const NativeString& path,
                              std::string* error = nullptr);

// The non-empty pieces of `text` between runs of `delimiter`:
// SplitString("a//b/", '/') is {"a", "b"}.
std::vector<std::string> SplitString(const std::string& text, char delimiter);

}  // namespace nimbus
