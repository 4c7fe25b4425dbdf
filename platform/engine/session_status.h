// What the engine's view shows of the session its script side plays, so
// that a person watching the window (or a picture of it) sees how the
// session goes: the scenario's file name, the step playing out of all
// steps, the last call's channel with its reply or error, shortened, and
// the failed expectations so far. The script side updates it as its steps
// run; the view reads its lines when it paints.
//
// Thread-safe: the script side writes from the window thread, and Lines()
// may be called from any thread; each call sees one consistent state.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace engine_standin {

// A reply or error longer than this many characters is cut to this many,
// "..." included, so that a line fits in the view.
inline constexpr std::size_t kStatusReplyChars = 72;

class SessionStatus {
 public:
  // `scenario_name` is the scenario's file name; `steps` its step count.
  SessionStatus(std::string scenario_name, std::size_t steps);
  SessionStatus(const SessionStatus&) = delete;
  SessionStatus& operator=(const SessionStatus&) = delete;

  // Step `step` (counted from 1) is playing.
  void StepStarted(std::size_t step);
  // A call on `channel` got `reply` (the reply in scenario syntax, or what
  // came instead, such as "(no handler)"); `error` when it is an error
  // envelope.
  void CallAnswered(std::string channel, std::string reply, bool error);
  // The failed expectations so far.
  void SetFailedExpectations(std::size_t count);
  // Every step has played.
  void Finish();

  // The text to show, one entry per line, UTF-8.
  std::vector<std::string> Lines() const;

 private:
  mutable std::mutex mutex_;
  const std::string scenario_name_;
  const std::size_t steps_;
  std::size_t step_ = 0;    // guarded by mutex_
  bool finished_ = false;   // guarded by mutex_
  bool answered_ = false;   // guarded by mutex_
  std::string channel_;     // guarded by mutex_
  std::string reply_;       // guarded by mutex_
  bool error_ = false;      // guarded by mutex_
  std::size_t failed_ = 0;  // guarded by mutex_
};

// `text` cut to at most `chars` characters (code points of its UTF-8), the
// last three of them "..." when anything was cut; never splits a character.
// REQUIRES: chars >= 3.
std::string ShortenedText(std::string_view text, std::size_t chars);

}  // namespace engine_standin
