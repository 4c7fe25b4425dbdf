// Test control for the Win32 stand-in's debugger output.
//
// OutputDebugStringA records each string it is given, in call order, instead
// of sending it to a debugger. Thread-safe.
#pragma once

#include <string>
#include <vector>

namespace win32_standin {

// Returns the strings passed to OutputDebugStringA since the last call, in
// order (at most the 4096 most recent), and forgets them.
std::vector<std::string> TakeDebugOutput();

}  // namespace win32_standin
