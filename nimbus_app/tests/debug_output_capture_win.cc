// OutputDebugStringA hands its string to a debugger by raising
// DBG_PRINTEXCEPTION_C, with the length (terminator included) and the
// address of the text as the exception's two parameters. Without a debugger
// the exception still goes through the process's exception dispatch, where
// OutputDebugStringA's own handler swallows it; a vectored handler is asked
// first, so it can copy the text and let the search go on unchanged.
#ifndef NOMINMAX
#ifndef NOMINMAX  // the standard library may have defined it
#define NOMINMAX
#endif
#endif
#include <windows.h>

#include <mutex>
#include <utility>

#include "nimbus_app/tests/debug_output_capture.h"

namespace nimbus {
namespace testing {
namespace {

struct CaptureState {
  std::mutex mutex;
  bool active = false;                // Guarded by mutex.
  std::vector<std::string> captured;  // Guarded by mutex.
  void* handler = nullptr;            // Owned by the live capture.
};

CaptureState& State() {
  static CaptureState* state = new CaptureState();  // Never destroyed.
  return *state;
}

LONG CALLBACK CatchDebugString(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  if (record->ExceptionCode != DBG_PRINTEXCEPTION_C ||
      record->NumberParameters < 2) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const auto length = static_cast<std::size_t>(record->ExceptionInformation[0]);
  const auto* text =
      reinterpret_cast<const char*>(record->ExceptionInformation[1]);
  if (text != nullptr && length > 0) {
    CaptureState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.active) state.captured.emplace_back(text, length - 1);
  }
  // OutputDebugStringA still finishes as it would without us.
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

DebugOutputCapture::DebugOutputCapture() {
  CaptureState& state = State();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.active = true;
    state.captured.clear();
  }
  state.handler = AddVectoredExceptionHandler(1, &CatchDebugString);
}

DebugOutputCapture::~DebugOutputCapture() {
  CaptureState& state = State();
  if (state.handler != nullptr) {
    RemoveVectoredExceptionHandler(std::exchange(state.handler, nullptr));
  }
  std::lock_guard<std::mutex> lock(state.mutex);
  state.active = false;
  state.captured.clear();
}

std::vector<std::string> DebugOutputCapture::Take() {
  CaptureState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  return std::exchange(state.captured, {});
}

}  // namespace testing
}  // namespace nimbus
