// The Win32 stand-in records every string OutputDebugStringA is given; a
// capture is a window onto that record. Linked into every test of the
// folder, it does nothing until a test creates a capture.
#include "nimbus_app/tests/debug_output_capture.h"

#include "platform/win32/debug_output.h"

namespace nimbus {
namespace testing {

DebugOutputCapture::DebugOutputCapture() {
  win32_standin::TakeDebugOutput();  // What came before is not this test's.
}

DebugOutputCapture::~DebugOutputCapture() = default;

std::vector<std::string> DebugOutputCapture::Take() {
  return win32_standin::TakeDebugOutput();
}

}  // namespace testing
}  // namespace nimbus
