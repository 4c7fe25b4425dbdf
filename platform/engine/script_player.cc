#include "platform/engine/script_player.h"

#include <iostream>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/engine/script_codec.h"

namespace engine_standin {

struct SharedScriptResults {
  std::mutex mutex;
  ScriptResults results;
};

namespace {

// The transcript is a log: API keys in app options show only their first
// and last four characters (shorter non-empty keys show "***"), as the
// app core's own logs do.
script::Value MaskedForTranscript(script::Value value) {
  if (value.kind == script::Kind::kTagged &&
      value.tag == script::kOptionsTag &&
      value.items.size() == script::kOptionsFieldCount &&
      value.items[0].kind == script::Kind::kString) {
    std::string& key = value.items[0].text;
    if (key.size() >= 16) {
      key = key.substr(0, 4) + "..." + key.substr(key.size() - 4);
    } else if (!key.empty()) {
      key = "***";
    }
  }
  for (script::Value& item : value.items) {
    item = MaskedForTranscript(std::move(item));
  }
  return value;
}

std::string TranscriptText(const script::Value& value) {
  return script::ToText(MaskedForTranscript(value));
}

std::mutex latest_mutex;
std::shared_ptr<SharedScriptResults> latest;

using script::Expectation;
using script::Kind;
using script::Value;

bool IsSuccessEnvelope(const Value& v) {
  return v.kind == Kind::kList && v.items.size() == 1;
}

bool IsErrorEnvelope(const Value& v) {
  return v.kind == Kind::kList && v.items.size() == 3 &&
         v.items[0].kind == Kind::kString && v.items[1].kind == Kind::kString;
}

// What the call should have got, when it got something else.
std::optional<std::string> CheckExpectation(const Expectation& expectation,
                                            bool handled, const Value& reply) {
  switch (expectation.type) {
    case Expectation::Type::kNone:
      return std::nullopt;
    case Expectation::Type::kUnhandled:
      if (!handled) return std::nullopt;
      return std::string("no handler");
    case Expectation::Type::kOk:
      if (handled && IsSuccessEnvelope(reply)) return std::nullopt;
      return std::string("ok (a one-element list)");
    case Expectation::Type::kError:
      if (handled && IsErrorEnvelope(reply) &&
          (!expectation.has_error_code ||
           reply.items[0].text == expectation.error_code)) {
        return std::nullopt;
      }
      return expectation.has_error_code
                 ? "error " +
                       script::ToText(Value::String(expectation.error_code))
                 : std::string("error (a list of two strings and a value)");
    case Expectation::Type::kReply:
      if (handled && reply == expectation.reply) return std::nullopt;
      return "reply " + script::ToText(expectation.reply);
  }
  return std::nullopt;
}

}  // namespace

ScriptPlayer::ScriptPlayer(script::Scenario scenario, std::string path,
                           bool transcript)
    : scenario_(std::move(scenario)),
      transcript_(transcript),
      results_(std::make_shared<SharedScriptResults>()) {
  results_->results.scenario_path = std::move(path);
  results_->results.steps_total = scenario_.steps.size();
  std::lock_guard<std::mutex> guard(latest_mutex);
  latest = results_;
}

ScriptPlayer::~ScriptPlayer() = default;

void ScriptPlayer::OnFrameDrawn(HWND view_window) {
  if (started_ || view_window == nullptr) return;
  started_ = true;
  if (transcript_) {
    TranscriptLine("[script]",
                   "playing " + results_->results.scenario_path + " (" +
                       std::to_string(scenario_.steps.size()) + " steps)");
  }
  if (scenario_.steps.empty()) {
    Finished();
    return;
  }
  PostMessageW(view_window, kScriptStepMessage, 0, 0);
}

void ScriptPlayer::OnStepMessage(VireoDesktopMessenger* messenger,
                                 const VireoDesktopView& view) {
  if (finished_ || waiting_ != nullptr || next_ >= scenario_.steps.size()) {
    return;
  }
  const script::Step& step = scenario_.steps[next_];
  {
    std::lock_guard<std::mutex> guard(results_->mutex);
    ++results_->results.steps_run;
  }
  if (step.type == script::Step::Type::kClose) {
    Close(step, view);
    return;
  }
  const std::vector<std::uint8_t> bytes = script::Encode(step.message);
  if (transcript_) {
    TranscriptLine("[script]", "-> " + script::ShortChannel(step.channel) +
                                   " " + TranscriptText(step.message));
  }
  std::shared_ptr<const Delivery> delivery = DeliverMessageWaking(
      messenger, step.channel, bytes.data(), bytes.size(), view.window);
  if (delivery->delivered() && !delivery->answered()) {
    waiting_ = std::move(delivery);  // resumes at kScriptReplyMessage
    return;
  }
  FinishCall(delivery, view);
}

void ScriptPlayer::OnReplyMessage(const VireoDesktopView& view) {
  if (waiting_ == nullptr || !waiting_->answered()) return;
  FinishCall(std::exchange(waiting_, nullptr), view);
}

void ScriptPlayer::FinishCall(const std::shared_ptr<const Delivery>& delivery,
                              const VireoDesktopView& view) {
  const script::Step& step = scenario_.steps[next_++];
  ScriptExchange exchange;
  exchange.line = step.line;
  exchange.channel = step.channel;
  exchange.request = script::ToText(step.message);
  if (delivery->delivered()) exchange.reply_bytes = delivery->response();
  // An empty answer is how a channel says it has nobody to handle the
  // message, so the script side counts it as unhandled.
  exchange.handled = !exchange.reply_bytes.empty();

  Value reply;
  bool decoded_reply = false;
  std::optional<std::string> failure;
  if (!delivery->delivered()) {
    exchange.reply = "(no handler)";
  } else if (exchange.reply_bytes.empty()) {
    exchange.reply = "(empty reply)";
  } else {
    script::DecodeResult decoded = script::Decode(exchange.reply_bytes);
    if (decoded.ok) {
      reply = std::move(decoded.value);
      decoded_reply = true;
      exchange.reply = script::ToText(reply);
    } else {
      exchange.reply = "(undecodable: " + decoded.error + ")";
      failure = "the reply does not decode: " + decoded.error;
    }
  }
  if (transcript_) {
    TranscriptLine("[script]", "<- " + script::ShortChannel(step.channel) +
                                   " " +
                                   (decoded_reply ? TranscriptText(reply)
                                                  : exchange.reply));
  }
  if (!failure) {
    std::optional<std::string> expected =
        CheckExpectation(step.expectation, exchange.handled, reply);
    if (expected) failure = "expected " + *expected + ", got " + exchange.reply;
  }
  {
    std::lock_guard<std::mutex> guard(results_->mutex);
    results_->results.exchanges.push_back(std::move(exchange));
  }
  if (failure)
    Failed(step.line, script::ShortChannel(step.channel) + ": " + *failure);

  if (next_ < scenario_.steps.size()) {
    PostMessageW(view.window, kScriptStepMessage, 0, 0);
  } else {
    Finished();
  }
}

void ScriptPlayer::Close(const script::Step& step,
                         const VireoDesktopView& view) {
  ++next_;
  const HWND root = GetAncestor(view.window, GA_ROOT);
  if (root == nullptr || root == view.window || root == view.parking) {
    Failed(step.line, "close: the view is not inside a top-level window");
  } else {
    if (transcript_) TranscriptLine("[script]", "close");
    PostMessageW(root, WM_CLOSE, 0, 0);
    std::lock_guard<std::mutex> guard(results_->mutex);
    results_->results.close_posted = true;
  }
  Finished();
}

void ScriptPlayer::Failed(int line, const std::string& what) {
  const std::string text = "expectation failed (" +
                           results_->results.scenario_path + ":" +
                           std::to_string(line) + "): " + what;
  // Always shown: a failed expectation is a fault worth seeing without a
  // transcript.
  std::cerr << "[script] " << text << std::endl;
  std::lock_guard<std::mutex> guard(results_->mutex);
  results_->results.failed_expectations.push_back(text);
}

void ScriptPlayer::Finished() {
  finished_ = true;
  if (!transcript_) return;
  std::size_t failed;
  {
    std::lock_guard<std::mutex> guard(results_->mutex);
    failed = results_->results.failed_expectations.size();
  }
  TranscriptLine(
      "[script]",
      "scenario finished: " + std::to_string(scenario_.steps.size()) +
          " steps, " + std::to_string(failed) + " failed expectations");
}

ScriptResults LatestScriptResults() {
  std::shared_ptr<SharedScriptResults> results;
  {
    std::lock_guard<std::mutex> guard(latest_mutex);
    results = latest;
  }
  if (results == nullptr) return ScriptResults();
  std::lock_guard<std::mutex> guard(results->mutex);
  return results->results;
}

void ResetLatestScriptResults() {
  std::lock_guard<std::mutex> guard(latest_mutex);
  latest.reset();
}

}  // namespace engine_standin
