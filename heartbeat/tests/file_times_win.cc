// The Windows runtime's utime cannot open a folder, so the time is set with
// the Win32 call, which can.
#ifndef NOMINMAX  // the standard library may have defined it
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <system_error>

#include "heartbeat/tests/file_times.h"

namespace nimbus {
namespace heartbeat {
namespace testing {

void SetLastWriteTime(const std::filesystem::path& path,
                      std::filesystem::file_time_type time) {
  using namespace std::chrono;
  // FILETIME counts 100 ns from 1601-01-01, 11644473600 s before 1970.
  // The file clock's distance from now, carried over to the system clock
  // (this runtime has no clock_cast): exact enough for tests of file ages.
  const system_clock::time_point system_time =
      system_clock::now() +
      duration_cast<system_clock::duration>(
          time - std::filesystem::file_time_type::clock::now());
  const auto since_1970 =
      duration_cast<duration<long long, std::ratio<1, 10000000>>>(
          system_time.time_since_epoch());
  const unsigned long long ticks =
      static_cast<unsigned long long>(since_1970.count()) +
      11644473600ULL * 10000000ULL;
  FILETIME written{static_cast<DWORD>(ticks),
                   static_cast<DWORD>(ticks >> 32)};
  HANDLE handle = CreateFileW(
      path.c_str(), FILE_WRITE_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    throw std::filesystem::filesystem_error(
        "cannot open to set its time", path,
        std::error_code(static_cast<int>(GetLastError()),
                        std::system_category()));
  }
  const bool set = SetFileTime(handle, nullptr, nullptr, &written);
  const DWORD error = GetLastError();
  CloseHandle(handle);
  if (!set) {
    throw std::filesystem::filesystem_error(
        "cannot set its time", path,
        std::error_code(static_cast<int>(error), std::system_category()));
  }
}

}  // namespace testing
}  // namespace heartbeat
}  // namespace nimbus
