// Pieces of the Win32 stand-in shared between its source files.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace win32_standin::internal {

// Whether VIREO_TRANSCRIPT asks for the session trace.
bool TranscriptEnabled();
// Prints "[win32] <line>" and flushes, when the trace is on. Lines from
// different threads never interleave.
void Transcript(std::string_view line);

// UTF-16 (one code unit per wchar_t) to UTF-8, unpaired surrogates as
// U+FFFD. For trace lines and messages.
std::string Utf8ForDisplay(std::wstring_view text);
// UTF-8 to UTF-16 code units, invalid bytes as U+FFFD.
std::wstring Utf16FromUtf8(std::string_view text);

// Per-area state resets, all called by win32_standin::Reset().
void ResetWindows();
void ResetMonitors();
void ResetRegistry();
void ResetModules();
void ResetConsoleAndCom();
void ResetCommandLine();

// The window's outer rectangle in screen coordinates; false for a handle
// that is not a live window.
bool WindowScreenRect(HWND window, RECT* rect);
// Whether `window` is a live window currently handling WM_NCCREATE.
bool WindowInNcCreate(HWND window);

}  // namespace win32_standin::internal
