// Transcript lines: readable progress of the engine and its script side on
// stdout, for people watching the demo.

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/engine/engine_internal.h"

namespace engine_standin {

namespace {
std::mutex transcript_mutex;
}  // namespace

void TranscriptLine(const char* prefix, const std::string& text) {
  std::lock_guard<std::mutex> guard(transcript_mutex);
  std::fputs(prefix, stdout);
  std::fputc(' ', stdout);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  // Flushed per line so the transcript interleaves correctly with the
  // host's own output even when stdout is a pipe.
  std::fflush(stdout);
}

}  // namespace engine_standin
