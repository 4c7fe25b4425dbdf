// The stand-in's session trace on standard output.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/win32/standin_internal.h"

namespace win32_standin::internal {

bool TranscriptEnabled() {
  // Read every time: the trace is rare, and a demo or test may switch it.
  const char* value = std::getenv("VIREO_TRANSCRIPT");
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

void Transcript(std::string_view line) {
  if (!TranscriptEnabled()) return;
  static std::mutex* mutex = new std::mutex;  // Usable during exit.
  std::lock_guard<std::mutex> lock(*mutex);
  std::fputs("[win32] ", stdout);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace win32_standin::internal
