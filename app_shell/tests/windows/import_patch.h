// Redirects one function that the executable imports from a DLL, by
// rewriting its slot in the executable's import address table. Calls that
// code linked into the executable makes through that import then reach the
// replacement; calls from other modules, and GetProcAddress, do not.
//
// For tests that must observe a system call whose real effect cannot be
// seen (a stub under Wine, or a change only a person looking at the screen
// would notice). Not thread-safe against calls through the slot being
// patched.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// Puts `replacement` into the executable's import slot for `function` of
// `dll` (compared without regard to case) for the life of the object, and
// puts the original back on destruction. ok() is false, and nothing is
// changed, when the executable does not import the function by name.
class ScopedImportPatch {
 public:
  ScopedImportPatch(const char* dll, const char* function, void* replacement);
  ~ScopedImportPatch();
  ScopedImportPatch(const ScopedImportPatch&) = delete;
  ScopedImportPatch& operator=(const ScopedImportPatch&) = delete;

  bool ok() const { return slot_ != nullptr; }
  // The address the slot held before, or null.
  void* original() const { return original_; }

 private:
  void** slot_ = nullptr;
  void* original_ = nullptr;
};
