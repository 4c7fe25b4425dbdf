#include "app_shell/tests/windows/import_patch.h"

#include <cstring>

namespace {

// The executable's import address table slot for `dll`!`function`, or
// null. The table is found through the PE headers of the loaded image: each
// import descriptor names a DLL and has two parallel arrays, the names
// (OriginalFirstThunk) and the addresses the loader filled in (FirstThunk).
void** FindImportSlot(const char* dll, const char* function) {
  auto* const base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt =
      reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return nullptr;
  for (auto* descriptor = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(
           base + imports.VirtualAddress);
       descriptor->Name != 0; ++descriptor) {
    if (_stricmp(reinterpret_cast<const char*>(base + descriptor->Name), dll) !=
        0) {
      continue;
    }
    // Without a name array the loader overwrote the only one: unreadable.
    if (descriptor->OriginalFirstThunk == 0) return nullptr;
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(
        base + descriptor->OriginalFirstThunk);
    auto* slots =
        reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(
          base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) ==
          0) {
        return reinterpret_cast<void**>(&slots->u1.Function);
      }
    }
  }
  return nullptr;
}

// Writes `value` into `slot`, which the loader may have left read-only.
bool WriteSlot(void** slot, void* value) {
  DWORD old_protection = 0;
  if (!VirtualProtect(slot, sizeof(*slot), PAGE_READWRITE, &old_protection)) {
    return false;
  }
  *slot = value;
  VirtualProtect(slot, sizeof(*slot), old_protection, &old_protection);
  FlushInstructionCache(GetCurrentProcess(), slot, sizeof(*slot));
  return true;
}

}  // namespace

ScopedImportPatch::ScopedImportPatch(const char* dll, const char* function,
                                     void* replacement) {
  void** slot = FindImportSlot(dll, function);
  if (slot == nullptr) return;
  void* const original = *slot;
  if (!WriteSlot(slot, replacement)) return;
  slot_ = slot;
  original_ = original;
}

ScopedImportPatch::~ScopedImportPatch() {
  if (slot_ != nullptr) WriteSlot(slot_, original_);
}
