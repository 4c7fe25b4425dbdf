/*
 * Writes a session recording, keeping a call's lines apart until the call is answered. BeginCall
 * opens a block in `held_`, and Write adds to it while the call is open; otherwise Write goes
 * straight to Put. EndCall writes the block with its expectation in one Put, so a call and the
 * message steps run while it waited land together. AbandonCall, also run by the destructor, writes
 * the block as comments instead. Put is the only writer: it flushes each piece and stops for good
 * after the first failure.
 */
#include "platform/engine/scenario_recorder.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <utility>

#include "platform/engine/recording_file.h"

namespace engine_standin {

namespace {

std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

std::unique_ptr<ScenarioRecorder> ScenarioRecorder::Open(
    const std::filesystem::path& path, const std::string& played,
    std::string* error) {
  std::FILE* file = OpenFileForWriting(path);
  if (file == nullptr) {
    *error = std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<ScenarioRecorder> recorder(
      new ScenarioRecorder(file, PathText(path)));
  recorder->Put("# A recorded session of " + played +
                ": each call the script side made,\n"
                "# with the reply it got, and each message from the host it "
                "took.\n"
                "# Play it with --scenario=<this file>. API keys are written "
                "in full.\n\n");
  return recorder;
}

ScenarioRecorder::ScenarioRecorder(std::FILE* file, std::string path)
    : file_(file), path_(std::move(path)) {}

ScenarioRecorder::~ScenarioRecorder() {
  // An unanswered call still reaches the file, as comments, before it is closed.
  if (call_open_) AbandonCall();
  if (file_ != nullptr) std::fclose(file_);
}

void ScenarioRecorder::Write(const std::string& text) {
  if (call_open_) {
    held_ += text;
  } else {
    Put(text);
  }
}

void ScenarioRecorder::Comment(const std::string& text) {
  Write("# " + text + "\n");
}

void ScenarioRecorder::BeginCall(const std::string& call_text) {
  call_open_ = true;
  // Replaces `held_`, so opening a call while one is open drops the earlier block.
  held_ = call_text;
}

void ScenarioRecorder::EndCall(const std::string& expectation_text) {
  if (!call_open_) return;
  call_open_ = false;
  Put(std::exchange(held_, {}) + expectation_text);
}

void ScenarioRecorder::AbandonCall() {
  if (!call_open_) return;
  call_open_ = false;
  // "call a 1\nreply 2" becomes "#   call a 1\n#   reply 2\n". A trailing newline adds no empty
  // comment line, since `start` then reaches the size.
  std::string block = "# This call got no answer before the end:\n";
  const std::string held = std::exchange(held_, {});
  std::size_t start = 0;
  while (start < held.size()) {
    std::size_t end = held.find('\n', start);
    if (end == std::string::npos) end = held.size();
    // Each line a comment of its own, also a last one without its newline:
    // what follows must not run on inside the comment.
    block += "#   " + held.substr(start, end - start) + "\n";
    start = end + 1;
  }
  Put(block);
}

void ScenarioRecorder::Put(const std::string& text) {
  // Once a write has failed, every later step is dropped without another message.
  if (file_ == nullptr) return;
  // Flushed per step: a process that dies leaves every finished step.
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() ||
      std::fflush(file_) != 0) {
    std::cerr << "Engine stand-in: cannot write the recording " << path_ << ": "
              << std::strerror(errno) << "; recording stopped.\n";
    std::fclose(file_);
    file_ = nullptr;
  }
}

}  // namespace engine_standin
