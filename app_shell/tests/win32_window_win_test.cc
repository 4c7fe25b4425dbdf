// Win32Window against real Win32 where only Windows can show the effect:
// the user's theme in the real registry, the DWM attribute it sets (seen by
// redirecting this executable's import of DwmSetWindowAttribute, as the
// real function changes nothing a test can read back, and is a stub under
// Wine), and the window class's registration.
#ifndef NOMINMAX
#ifndef NOMINMAX  // the standard library may have defined it
#define NOMINMAX
#endif
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_shell/tests/windows/import_patch.h"
#include "app_shell/win32_window.h"

namespace {

constexpr wchar_t kThemeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kThemeValue[] = L"AppsUseLightTheme";
constexpr wchar_t kWindowClass[] = L"VIREO_RUNNER_WIN32_WINDOW";

struct DwmAttributeCall {
  HWND window;
  DWORD attribute;
  std::vector<BYTE> value;
};

std::vector<DwmAttributeCall>* g_dwm_calls = nullptr;

HRESULT WINAPI RecordDwmSetWindowAttribute(HWND window, DWORD attribute,
                                           LPCVOID value, DWORD size) {
  const BYTE* bytes = static_cast<const BYTE*>(value);
  if (g_dwm_calls != nullptr) {
    g_dwm_calls->push_back({window, attribute, {bytes, bytes + size}});
  }
  return S_OK;
}

// The user's AppsUseLightTheme value as it was, put back on destruction
// (with its key removed again when there was none).
class SavedThemeValue {
 public:
  SavedThemeValue() {
    HKEY key = nullptr;
    key_existed_ = RegOpenKeyExW(HKEY_CURRENT_USER, kThemeKey, 0, KEY_READ,
                                 &key) == ERROR_SUCCESS;
    if (key_existed_) RegCloseKey(key);
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, kThemeKey, kThemeValue, RRF_RT_ANY,
                     &type_, nullptr, &size) != ERROR_SUCCESS) {
      return;
    }
    data_.resize(size);
    existed_ =
        RegGetValueW(HKEY_CURRENT_USER, kThemeKey, kThemeValue, RRF_RT_ANY,
                     &type_, data_.data(), &size) == ERROR_SUCCESS;
    data_.resize(size);
  }
  ~SavedThemeValue() {
    if (existed_) {
      RegSetKeyValueW(HKEY_CURRENT_USER, kThemeKey, kThemeValue, type_,
                      data_.data(), static_cast<DWORD>(data_.size()));
    } else if (key_existed_) {
      RegDeleteKeyValueW(HKEY_CURRENT_USER, kThemeKey, kThemeValue);
    } else {
      RegDeleteKeyW(HKEY_CURRENT_USER, kThemeKey);
    }
  }
  SavedThemeValue(const SavedThemeValue&) = delete;
  SavedThemeValue& operator=(const SavedThemeValue&) = delete;

 private:
  bool key_existed_ = false;
  bool existed_ = false;
  DWORD type_ = REG_NONE;
  std::vector<BYTE> data_;
};

// Sets the theme value to `type` with `data`, or removes it (nullopt).
void SetThemeValue(std::optional<std::pair<DWORD, std::vector<BYTE>>> value) {
  if (!value) {
    const LSTATUS status =
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kThemeKey, kThemeValue);
    ASSERT_TRUE(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND)
        << status;
    return;
  }
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kThemeKey, kThemeValue,
                            value->first, value->second.data(),
                            static_cast<DWORD>(value->second.size())),
            ERROR_SUCCESS);
}

std::pair<DWORD, std::vector<BYTE>> Dword(DWORD value) {
  std::vector<BYTE> bytes(sizeof(value));
  std::memcpy(bytes.data(), &value, sizeof(value));
  return {REG_DWORD, bytes};
}

class ThemeTest : public testing::Test {
 protected:
  void SetUp() override {
    g_dwm_calls = &calls_;
    ASSERT_TRUE(patch_.ok()) << "DwmSetWindowAttribute is not imported";
  }
  void TearDown() override { g_dwm_calls = nullptr; }

  SavedThemeValue saved_;
  ScopedImportPatch patch_{
      "dwmapi.dll", "DwmSetWindowAttribute",
      reinterpret_cast<void*>(&RecordDwmSetWindowAttribute)};
  std::vector<DwmAttributeCall> calls_;
};

TEST_F(ThemeTest, TitleBarFollowsTheAppTheme) {
  const BYTE text_zero[] = {'0', 0, 0, 0};  // L"0" as REG_SZ bytes
  struct Case {
    const char* name;
    std::optional<std::pair<DWORD, std::vector<BYTE>>> registry_value;
    std::optional<BYTE> dark_mode;  // attribute 20's first byte, if set
  } cases[] = {
      {"dark", Dword(0), 1},
      {"light", Dword(1), 0},
      {"any other number is light", Dword(2), 0},
      {"absent", std::nullopt, std::nullopt},
      {"text",
       std::pair{DWORD{REG_SZ},
                 std::vector<BYTE>(std::begin(text_zero), std::end(text_zero))},
       std::nullopt},
      // Four bytes, but not a DWORD value.
      {"binary", std::pair{DWORD{REG_BINARY}, std::vector<BYTE>(4, 0)},
       std::nullopt},
      {"64-bit number", std::pair{DWORD{REG_QWORD}, std::vector<BYTE>(8, 0)},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(SetThemeValue(c.registry_value));
    calls_.clear();
    Win32Window window;
    ASSERT_TRUE(window.Create(L"t", {10, 10}, {200, 100}));
    if (!c.dark_mode) {
      EXPECT_TRUE(calls_.empty());
      continue;
    }
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].window, window.GetHandle());
    EXPECT_EQ(calls_[0].attribute, 20u);
    EXPECT_EQ(calls_[0].value, (std::vector<BYTE>{*c.dark_mode, 0, 0, 0}));
  }
}

TEST_F(ThemeTest, ThemeIsReadAgainWhenTheColorizationChanges) {
  ASSERT_NO_FATAL_FAILURE(SetThemeValue(Dword(1)));
  Win32Window window;
  ASSERT_TRUE(window.Create(L"t", {10, 10}, {200, 100}));
  ASSERT_NO_FATAL_FAILURE(SetThemeValue(Dword(0)));
  EXPECT_EQ(
      SendMessageW(window.GetHandle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0),
      0);
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[1].value, (std::vector<BYTE>{1, 0, 0, 0}));
}

// The class as registered, or nothing when it is not.
std::optional<WNDCLASSEXW> RegisteredClass() {
  WNDCLASSEXW info{};
  info.cbSize = sizeof(info);
  if (!GetClassInfoExW(GetModuleHandleW(nullptr), kWindowClass, &info)) {
    return std::nullopt;
  }
  return info;
}

TEST(WindowClassTest, RegisteredOnlyWhileWindowObjectsExist) {
  ASSERT_FALSE(RegisteredClass());
  {
    auto first = std::make_unique<Win32Window>();
    EXPECT_FALSE(RegisteredClass());  // registered by Create, not before
    ASSERT_TRUE(first->Create(L"t", {10, 10}, {200, 100}));
    const std::optional<WNDCLASSEXW> info = RegisteredClass();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->style, static_cast<UINT>(CS_HREDRAW | CS_VREDRAW));
    EXPECT_EQ(info->hInstance, GetModuleHandleW(nullptr));
    // Icon 101 of the executable (linked into this test as into the
    // program) and the system's arrow: loading a resource again gives the
    // same shared handle.
    EXPECT_NE(info->hIcon, nullptr);
    EXPECT_EQ(info->hIcon,
              LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101)));
    EXPECT_EQ(info->hCursor, LoadCursorW(nullptr, IDC_ARROW));
    EXPECT_NE(info->hCursor, LoadCursorW(nullptr, IDC_IBEAM));
    EXPECT_EQ(info->hbrBackground, nullptr);
    EXPECT_EQ(info->cbWndExtra, 0);

    Win32Window second;
    ASSERT_TRUE(second.Create(L"t", {10, 10}, {200, 100}));
    first->Destroy();
    EXPECT_TRUE(RegisteredClass());
    first.reset();
    EXPECT_TRUE(RegisteredClass());  // `second` still exists
    second.Destroy();
    EXPECT_TRUE(RegisteredClass());  // without a window, but it exists
  }
  EXPECT_FALSE(RegisteredClass());

  // The next Create registers it again.
  Win32Window third;
  ASSERT_TRUE(third.Create(L"t", {10, 10}, {200, 100}));
  EXPECT_TRUE(RegisteredClass());
}

}  // namespace
