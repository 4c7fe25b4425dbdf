// Start-up utilities of the application shell: a console for the process,
// the command line as UTF-8 arguments, and UTF-16 to UTF-8 conversion.
#pragma once

#include <string>
#include <vector>

// Opens a new console and points the standard output and error streams (and
// the engine's) at it. Does nothing when no console can be allocated.
void CreateAndAttachConsole();

// The process's command-line arguments after the program path, as UTF-8,
// in order. An argument that is not valid UTF-16 becomes an empty string in
// its place. Empty when the command line cannot be split.
std::vector<std::string> GetCommandLineArguments();

// `utf16_string` (NUL-terminated, may be null) as UTF-8. Null input, empty
// input and invalid UTF-16 (an unpaired surrogate) give an empty string.
std::string Utf8FromUtf16(const wchar_t* utf16_string);
