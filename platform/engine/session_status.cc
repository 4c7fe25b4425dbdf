/*
 * Keeps the session's progress behind one mutex and turns it into display lines. Each setter takes
 * the lock and overwrites its own fields, and Lines() takes the same lock while it builds its
 * strings, so it never sees a setter halfway through. ShortenedText shortens the reply line and
 * counts characters by skipping UTF-8 continuation bytes.
 */
#include "platform/engine/session_status.h"

#include <utility>

namespace engine_standin {

namespace {

bool IsContinuationByte(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The byte offset where character `index` starts, or text.size() when the
// text has no more characters.
std::size_t OffsetOfCharacter(std::string_view text, std::size_t index) {
  std::size_t offset = 0;
  for (std::size_t seen = 0; offset < text.size(); ++offset) {
    if (IsContinuationByte(text[offset])) continue;
    // Only lead bytes are counted, so index 2 in "héllo", where é takes two bytes, returns offset
    // 3, where the first l begins.
    if (seen++ == index) return offset;
  }
  return text.size();
}

}  // namespace

std::string ShortenedText(std::string_view text, std::size_t chars) {
  // The text is cut only when a character starts at index `chars`, that is, when it has more than
  // `chars` characters; then `chars` - 3 characters plus "..." make exactly `chars`, so 100
  // characters with `chars` 72 give 69 characters and "...".
  if (OffsetOfCharacter(text, chars) == text.size()) return std::string(text);
  return std::string(text.substr(0, OffsetOfCharacter(text, chars - 3))) +
         "...";
}

SessionStatus::SessionStatus(std::string scenario_name, std::size_t steps)
    : scenario_name_(std::move(scenario_name)), steps_(steps) {}

void SessionStatus::StepStarted(std::size_t step) {
  std::lock_guard<std::mutex> guard(mutex_);
  step_ = step;
}

void SessionStatus::CallAnswered(std::string channel, std::string reply,
                                 bool error) {
  std::lock_guard<std::mutex> guard(mutex_);
  answered_ = true;
  channel_ = std::move(channel);
  reply_ = std::move(reply);
  error_ = error;
}

void SessionStatus::SetFailedExpectations(std::size_t count) {
  std::lock_guard<std::mutex> guard(mutex_);
  failed_ = count;
}

void SessionStatus::Finish() {
  std::lock_guard<std::mutex> guard(mutex_);
  finished_ = true;
}

std::vector<std::string> SessionStatus::Lines() const {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<std::string> lines;
  lines.push_back(scenario_name_);
  const std::string of_all = " of " + std::to_string(steps_);
  lines.push_back(finished_ ? "finished, step " + std::to_string(step_) + of_all
                            : "step " + std::to_string(step_) + of_all);
  // The result has four lines before any call is answered and five after.
  if (answered_) {
    lines.push_back("last call: " + channel_);
    lines.push_back((error_ ? "error: " : "reply: ") +
                    ShortenedText(reply_, kStatusReplyChars));
  } else {
    lines.push_back("no call answered yet");
  }
  lines.push_back("failed expectations: " + std::to_string(failed_));
  return lines;
}

}  // namespace engine_standin
