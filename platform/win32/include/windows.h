// Win32 stand-in: the subset of <windows.h> the host calls, for building and
// testing off Windows. Off Windows this folder is on the include path, so the
// host's Windows-facing code includes <windows.h> unchanged; the functions
// are simulated in-process (see the control headers in platform/win32/ for
// what tests can observe). Types keep their Win32 widths.
#pragma once

#include <cstddef>
#include <cstdint>

#ifndef _WIN32

using BOOL = int;
using BYTE = unsigned char;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using UINT = unsigned int;
using INT = int;
using WCHAR = wchar_t;
using CHAR = char;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = wchar_t*;
using LPCWSTR = const wchar_t*;
using LPVOID = void*;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using HRESULT = std::int32_t;
using HANDLE = void*;

struct HWND__;
using HWND = HWND__*;
struct HMONITOR__;
using HMONITOR = HMONITOR__*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define WINAPI
#define CALLBACK

// Debugger output. The stand-in records each string for tests
// (platform/win32/debug_output.h) and prints nothing.
extern "C" void OutputDebugStringA(LPCSTR output_string);

#endif  // _WIN32
