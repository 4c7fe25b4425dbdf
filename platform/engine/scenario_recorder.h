// The recording of a session: with VIREO_RECORD=<file> set when an engine
// that plays a scenario is created, its script side writes down what it
// did and what it got, as a scenario that replays the session and expects
// the same (recording_file.h names the file):
//
//   every call it made     call <channel> <value>, then its answer as
//                          expect reply <value> / expect unhandled
//   every message it took  expect message <channel> <value> (also those
//                          nobody waited for, before the end), and its
//                          answer as reply <value>
//   every method it invoked
//                          invoke / listen / cancel, then its answer as
//                          expect success <value> / expect error "<code>"
//                          <message> <details> / expect not implemented
//   every event it took    expect event <value> / expect error event ... /
//                          expect end of stream
//   every call of the host's it took
//                          expect invoke <channel> <method> <value>, and
//                          its answer as answer success / error / not
//                          implemented
//   every wait that found nothing
//                          expect no message [<channel>] [within <time>]
//   the window's closing   close (also when something else closed it)
//
// Values are written in full, API keys included (a replay needs them), by
// the writing functions of scenario.h, which read back to the same values.
// The file is written as the session goes, each step flushed when it is
// finished; a call and the message steps run while it waited count as one
// step, finished with the call's answer. So a process that dies leaves a
// scenario complete up to its last finished step.
//
// Window thread only (the script side's thread).
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace engine_standin {

class ScenarioRecorder {
 public:
  // Opens `path`, emptying it, and writes a header naming `played` (the
  // scenario being played, without its folder). On failure returns null
  // and sets `error` to what went wrong.
  static std::unique_ptr<ScenarioRecorder> Open(
      const std::filesystem::path& path, const std::string& played,
      std::string* error);
  ~ScenarioRecorder();
  ScenarioRecorder(const ScenarioRecorder&) = delete;
  ScenarioRecorder& operator=(const ScenarioRecorder&) = delete;

  // A finished step's lines (or a comment): written at once, or held with
  // the open call.
  void Write(const std::string& text);
  // "# <text>" as a line of its own.
  void Comment(const std::string& text);
  // A call went out: its line opens a block that holds what follows until
  // the call is answered. REQUIRES: no call is open.
  void BeginCall(const std::string& call_text);
  // The open call's answer: `expectation_text` (may be empty) ends the
  // block, which is written whole. Nothing happens without an open call.
  void EndCall(const std::string& expectation_text);
  // The open call got no answer before the end: its block is written as
  // comments, since a replay would wait for the answer forever.
  void AbandonCall();

  bool call_open() const { return call_open_; }

 private:
  ScenarioRecorder(std::FILE* file, std::string path);
  // Writes and flushes; after a failure says so once and writes no more.
  void Put(const std::string& text);

  std::FILE* file_;  // owned; null after a write failed
  const std::string path_;
  bool call_open_ = false;
  std::string held_;  // the open call's block
};

}  // namespace engine_standin
