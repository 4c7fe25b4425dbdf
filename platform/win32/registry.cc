// The registry: the one value the host reads, the app theme switch.

#include <cstring>
#include <cwctype>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/win32/standin_internal.h"
#include "platform/win32/win32_control.h"

namespace {

// The only key that exists, and only under HKEY_CURRENT_USER. Both names are matched through
// SameName.
constexpr std::wstring_view kPersonalizeKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr std::wstring_view kAppsUseLightTheme = L"AppsUseLightTheme";

// `bytes` holds the data exactly as RegGetValueW copies it out. `type` decides which RRF_RT_ flag
// the caller must pass to get it.
struct StoredValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> bytes;
};

// Four bytes in host byte order, copied with memcpy.
StoredValue DwordValue(DWORD value) {
  StoredValue stored{REG_DWORD, std::vector<BYTE>(sizeof(DWORD))};
  std::memcpy(stored.bytes.data(), &value, sizeof(DWORD));
  return stored;
}

// An empty `apps_use_light_theme` means the value does not exist, and reads give
// ERROR_FILE_NOT_FOUND.
struct RegistryState {
  std::mutex mutex;
  // A fresh system uses the light theme.
  std::optional<StoredValue> apps_use_light_theme = DwordValue(1);
};

RegistryState& ProcessRegistryState() {
  static auto* state = new RegistryState;
  return *state;
}

// Registry names compare case-insensitively.
bool SameName(const wchar_t* name, std::wstring_view expected) {
  if (name == nullptr) return false;
  std::wstring_view view(name);
  // Lengths are compared first, so a mere prefix never matches. Each code unit is then compared
  // through towlower, which lets an all-lowercase path match.
  if (view.size() != expected.size()) return false;
  for (std::size_t i = 0; i < view.size(); ++i) {
    if (std::towlower(static_cast<wint_t>(view[i])) !=
        std::towlower(static_cast<wint_t>(expected[i]))) {
      return false;
    }
  }
  return true;
}

// A stored type other than REG_SZ or REG_DWORD maps to RRF_RT_REG_NONE, so only flags including
// that bit admit it.
DWORD TypeRestriction(DWORD type) {
  switch (type) {
    case REG_SZ:
      return RRF_RT_REG_SZ;
    case REG_DWORD:
      return RRF_RT_REG_DWORD;
    default:
      return RRF_RT_REG_NONE;
  }
}

}  // namespace

namespace win32_standin {

// std::nullopt removes the value; any DWORD, 0 included, is stored as REG_DWORD.
void SetAppsUseLightTheme(std::optional<DWORD> value) {
  std::lock_guard<std::mutex> lock(ProcessRegistryState().mutex);
  if (value) {
    ProcessRegistryState().apps_use_light_theme = DwordValue(*value);
  } else {
    ProcessRegistryState().apps_use_light_theme.reset();
  }
}

// A read asking only for RRF_RT_REG_DWORD now fails with ERROR_UNSUPPORTED_TYPE.
void SetAppsUseLightThemeWrongType() {
  std::lock_guard<std::mutex> lock(ProcessRegistryState().mutex);
  // "1" as REG_SZ, NUL included, in UTF-16 little-endian.
  ProcessRegistryState().apps_use_light_theme = StoredValue{REG_SZ, {'1', 0, 0, 0}};
}

namespace internal {

// Restores the stored DWORD 1, as at start.
void ResetRegistry() {
  std::lock_guard<std::mutex> lock(ProcessRegistryState().mutex);
  ProcessRegistryState().apps_use_light_theme = DwordValue(1);
}

}  // namespace internal
}  // namespace win32_standin

// Checks run in a fixed order: parameters, lookup, type, then buffer size. Failures before the
// type check write nothing to `type`, `data` or `data_size`.
extern "C" LSTATUS WINAPI RegGetValueW(HKEY key, LPCWSTR sub_key,
                                       LPCWSTR value, DWORD flags,
                                       LPDWORD type, PVOID data,
                                       LPDWORD data_size) {
  // A buffer without a size cannot be checked for room.
  if ((data != nullptr && data_size == nullptr) ||
      (flags & RRF_RT_ANY) == 0) {
    return ERROR_INVALID_PARAMETER;
  }
  std::lock_guard<std::mutex> lock(ProcessRegistryState().mutex);
  const std::optional<StoredValue>& stored = ProcessRegistryState().apps_use_light_theme;
  if (key != HKEY_CURRENT_USER || !SameName(sub_key, kPersonalizeKey) ||
      !SameName(value, kAppsUseLightTheme) || !stored) {
    return ERROR_FILE_NOT_FOUND;
  }
  // For example, a stored REG_SZ maps to RRF_RT_REG_SZ. Flags of only RRF_RT_REG_DWORD give 0, so
  // the result is ERROR_UNSUPPORTED_TYPE.
  if ((flags & TypeRestriction(stored->type)) == 0) {
    return ERROR_UNSUPPORTED_TYPE;
  }
  // Written before the size check, so a caller getting ERROR_MORE_DATA still learns the type.
  if (type != nullptr) *type = stored->type;
  DWORD size = static_cast<DWORD>(stored->bytes.size());
  if (data != nullptr) {
    // For example, a 2-byte buffer against the 4-byte DWORD sets `*data_size` to 4 and returns
    // ERROR_MORE_DATA without touching the buffer.
    if (*data_size < size) {
      *data_size = size;
      return ERROR_MORE_DATA;
    }
    std::memcpy(data, stored->bytes.data(), size);
  }
  // With null `data` this only reports the size the value needs.
  if (data_size != nullptr) *data_size = size;
  return ERROR_SUCCESS;
}
