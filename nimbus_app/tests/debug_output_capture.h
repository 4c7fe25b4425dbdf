// Test support: the strings this process sends to the debugger output
// (OutputDebugStringA), for tests of the code that writes there.
//
// On Windows they are caught in flight: OutputDebugStringA raises the
// DBG_PRINTEXCEPTION_C exception, and with no debugger attached a vectored
// handler sees it before OutputDebugStringA's own handler swallows it. (A
// debugger takes the string first and the capture sees nothing, so run
// these tests without one.) Off Windows the Win32 stand-in records them.
// Either way the strings are seen exactly as passed, without a line end.
//
// One capture at a time. Strings written from any thread are captured;
// Take may be called from any thread.
#pragma once

#include <string>
#include <vector>

namespace nimbus {
namespace testing {

class DebugOutputCapture {
 public:
  // Starts capturing: what was written before is not seen.
  // REQUIRES: no other DebugOutputCapture is alive.
  DebugOutputCapture();
  // Stops capturing; what was not taken is forgotten.
  ~DebugOutputCapture();

  DebugOutputCapture(const DebugOutputCapture&) = delete;
  DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

  // Returns the strings written since the capture started or since the last
  // Take, oldest first, and forgets them.
  std::vector<std::string> Take();
};

}  // namespace testing
}  // namespace nimbus
