/*
 * Plays a scenario's steps against a view on its window thread, one step per posted step message,
 * and keeps what happened in shared results that other threads can copy. ScriptPlayer starts on
 * the first drawn frame. Each step message then runs one step: calls and invokes are delivered,
 * replies and answers are sent, and expectation steps open a wait. A wait ends when a matching
 * message has been drained into the inbox or its deadline passes; DeadlineWaker posts a wake-up at
 * the deadline. Proceed decides when an open call must be finished, FinishCall checks the call's
 * answer against its expectation, and Failed collects failures. With a recorder, each step and the
 * outcome actually seen are written back as scenario text.
 */
#include "platform/engine/script_player.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/engine/crash_report.h"
#include "platform/engine/script_codec.h"

namespace engine_standin {

namespace {

// The scenario's file name, without its folder: transcript lines are the
// same wherever the file is.
std::string FileName(const std::string& path) {
  // Both forward and backward slashes count as folder separators.
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Shared between the player and the latest pointer. results is guarded by mutex, while status does
// its own locking.
struct SharedScriptResults {
  SharedScriptResults(const std::string& path, std::size_t steps)
      : status(FileName(path), steps) {}

  std::mutex mutex;
  ScriptResults results;
  SessionStatus status;  // locks itself
};

namespace {

// The transcript is a log: an API key (a class's string field named
// api_key, as in the Nimbus app options) shows only its first and last
// four characters (a shorter non-empty key shows "***"), as the app core's
// own logs do.
script::Value MaskedForTranscript(script::Value value) {
  // Fields are masked only in values that carry a schema class, matched by position against the
  // class's declared field names.
  const script::SchemaClass* c = value.schema_class.get();
  for (std::size_t i = 0; c != nullptr && i < value.items.size() &&
                          i < c->declaration->fields.size();
       ++i) {
    if (c->declaration->fields[i].name != "api_key" ||
        value.items[i].kind != script::Kind::kString) {
      continue;
    }
    std::string& key = value.items[i].text;
    // A key of 16 or more characters keeps its first and last four; a 20-character key becomes
    // four characters, three dots, and four characters. An empty key stays empty.
    if (key.size() >= 16) {
      key = key.substr(0, 4) + "..." + key.substr(key.size() - 4);
    } else if (!key.empty()) {
      key = "***";
    }
  }
  // Nested items are masked at every depth, whether or not the outer value has a class.
  for (script::Value& item : value.items) {
    item = MaskedForTranscript(std::move(item));
  }
  return value;
}

// Results of the most recently constructed player, guarded by latest_mutex and read by
// LatestScriptResults.
std::mutex latest_mutex;
std::shared_ptr<SharedScriptResults> latest;

using script::Expectation;
using script::Kind;
using script::Value;

bool IsSuccessEnvelope(const Value& v) {
  return v.kind == Kind::kList && v.items.size() == 1;
}

bool IsErrorEnvelope(const Value& v) {
  // The message item must be a string here; a null message does not count as an error envelope.
  return v.kind == Kind::kList && v.items.size() == 3 &&
         v.items[0].kind == Kind::kString && v.items[1].kind == Kind::kString;
}

// What the call should have got, when it got something else.
std::optional<std::string> CheckExpectation(const Expectation& expectation,
                                            bool handled, const Value& reply) {
  // Returns a description of the expected outcome for the failure text, or nullopt when the reply
  // meets the expectation.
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
      // Needs the whole decoded reply to equal the expected value.
      if (handled && reply == expectation.reply) return std::nullopt;
      return "reply " + script::ToText(expectation.reply);
    case Expectation::Type::kEnvelope:  // an invoke's (script_player_methods)
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

int ScriptPlayer::AnswerLine(const script::Step& step) {
  // A failure about the answer is reported at the expectation's own line when there is one,
  // otherwise at the step's line.
  return step.expectation.type == Expectation::Type::kNone
             ? step.line
             : step.expectation.line;
}

bool IsScenarioTest(const char* text) {
  // Any non-empty value other than "0" turns scenario tests on.
  return text != nullptr && text[0] != '\0' && std::string_view(text) != "0";
}

std::chrono::milliseconds CloseDelayFromText(const char* text) {
  // Empty text, any non-digit including a sign or a space, or a value over kMaxCloseDelay gives
  // zero, meaning no delay; "250" gives 250 ms.
  if (text == nullptr || text[0] == '\0') return {};
  long long milliseconds = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return {};
    // Bounded at every digit, so the count never outgrows its type.
    milliseconds = milliseconds * 10 + (*c - '0');
    if (milliseconds > kMaxCloseDelay.count()) return {};
  }
  return std::chrono::milliseconds(milliseconds);
}

DeadlineWaker::~DeadlineWaker() { Cancel(); }

void DeadlineWaker::Start(HWND window,
                          std::chrono::steady_clock::time_point deadline,
                          UINT message) {
  // The previous waiter is joined first, so at most one waiter thread exists at a time.
  Cancel();
  {
    std::lock_guard<std::mutex> guard(mutex_);
    cancelled_ = false;
  }
  // The thread posts only when the deadline passes without a cancel; the predicate makes spurious
  // wake-ups wait on.
  thread_ = std::thread([this, window, deadline, message] {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!cv_.wait_until(lock, deadline, [this] { return cancelled_; })) {
      PostMessageW(window, message, 0, 0);
    }
  });
}

void DeadlineWaker::Cancel() {
  // With no running thread there is nothing to cancel.
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    cancelled_ = true;
  }
  cv_.notify_all();
  // Blocks until the waiter has exited, so it never posts after Cancel returns.
  thread_.join();
}

ScriptPlayer::ScriptPlayer(script::Scenario scenario, std::string path,
                           bool transcript,
                           std::unique_ptr<ScenarioRecorder> recorder)
    : scenario_(std::move(scenario)),
      transcript_(transcript),
      results_(
          std::make_shared<SharedScriptResults>(path, scenario_.steps.size())),
      recorder_(std::move(recorder)),
      status_(results_->status),
      close_delay_(CloseDelayFromText(std::getenv("VIREO_CLOSE_DELAY"))),
      scenario_test_(IsScenarioTest(std::getenv("VIREO_SCENARIO_TEST"))) {
  // Crash reporting is turned on only when running as a scenario test.
  if (scenario_test_) ReportCrashes();
  results_->results.scenario_path = std::move(path);
  results_->results.steps_total = scenario_.steps.size();
  std::lock_guard<std::mutex> guard(latest_mutex);
  // Each new player replaces the results that LatestScriptResults returns.
  latest = results_;
}

ScriptPlayer::~ScriptPlayer() = default;

void ScriptPlayer::OnFrameDrawn(VireoDesktopMessenger* messenger,
                                HWND view_window) {
  // Only the first drawn frame with both a window and a messenger starts playback; later frames
  // stop at started_.
  if (started_ || view_window == nullptr || messenger == nullptr) return;
  started_ = true;
  messenger_ = messenger;
  view_window_ = view_window;
  {
    std::lock_guard<std::mutex> guard(messenger->state_mutex);
    // Set under the messenger's lock, since other threads read which window to wake.
    messenger->script_window = view_window;
  }
  if (transcript_) {
    TranscriptLine("[script]",
                   "playing " + FileName(results_->results.scenario_path) +
                       " (" + std::to_string(scenario_.steps.size()) +
                       " steps)");
  }
  // An empty scenario finishes at once, without posting a step.
  if (scenario_.steps.empty()) {
    Finished();
    return;
  }
  PostStep();
}

void ScriptPlayer::OnStepMessage(VireoDesktopMessenger*,
                                 const VireoDesktopView& view) {
  // Ignored while a call's answer or a wait is pending; both of those resume through
  // OnReplyMessage.
  if (finished_ || messenger_ == nullptr || waiting_for_answer_ || wait_ ||
      next_ >= scenario_.steps.size()) {
    return;
  }
  const script::Step& step = scenario_.steps[next_];
  {
    std::lock_guard<std::mutex> guard(results_->mutex);
    // Counted before the step runs, so a step that fails still counts as run.
    ++results_->results.steps_run;
  }
  status_.StepStarted(next_ + 1);
  InvalidateView(view_window_);
  switch (step.type) {
    case script::Step::Type::kClose:
      // Close advances next_ itself and finishes playback, so it skips Proceed.
      Close(step, view);
      return;
    case script::Step::Type::kCall:
      SendCall(step);
      ++next_;
      break;
    case script::Step::Type::kReply:
      Reply(step);
      ++next_;
      break;
    case script::Step::Type::kInvoke:
      SendInvoke(step);
      ++next_;
      break;
    case script::Step::Type::kAnswer:
      Answer(step);
      ++next_;
      break;
    case script::Step::Type::kExpectMessage:
    case script::Step::Type::kExpectNoMessage:
    case script::Step::Type::kExpectEvent:
    case script::Step::Type::kExpectInvoke:
      // The deadline is now plus within. A zero within checks the inbox once and finishes
      // immediately, whether or not anything matched.
      wait_ = Wait{next_, std::chrono::steady_clock::now() + step.within};
      Drain();
      // When the wait stays open, the waker posts a wake-up to the view at the deadline.
      if (!TryFinishWait()) waker_.Start(view_window_, wait_->deadline);
      return;
  }
  // After a step that needs no wait, Proceed either posts the next step or first finishes an open
  // call.
  Proceed();
}

void ScriptPlayer::OnReplyMessage(const VireoDesktopView&) {
  if (finished_ || messenger_ == nullptr) return;
  Drain();
  if (waiting_for_answer_) {
    const Delivery& delivery = *open_call_->delivery;
    // The call is still pending while its delivery has arrived but not yet been answered.
    if (delivery.delivered() && !delivery.answered()) return;
    waiting_for_answer_ = false;
    Proceed();
  } else if (wait_ && !TryFinishWait()) {
    // Woken by something else, or a little early: wait on.
    waker_.Start(view_window_, wait_->deadline);
  }
}

void ScriptPlayer::OnEngineShutdown() {
  // Both waiter threads are stopped before the messenger is let go.
  waker_.Cancel();
  closer_.Cancel();
  if (recorder_ != nullptr && !close_recorded_) {
    // The window closed before the scenario did: what came meanwhile still
    // belongs to the session, and the closing ends it.
    recorder_->AbandonCall();
    // The inbox is drained first, so messages still pending in the messenger are recorded as well.
    Drain();
    for (const Incoming& message : inbox_) {
      RecordMessage(message, script::kDefaultMessageWait);
    }
    script::Step close;
    close.type = script::Step::Type::kClose;
    recorder_->Write(script::StepText(close, schemas()));
    close_recorded_ = true;
  }
  // Messages left unclaimed are dropped without being reported as failures.
  inbox_.clear();
  if (messenger_ != nullptr) {
    std::lock_guard<std::mutex> guard(messenger_->state_mutex);
    // Clearing the script window tells the messenger that no player is waiting on this view.
    messenger_->script_window = nullptr;
  }
  messenger_ = nullptr;
}

void ScriptPlayer::SendCall(const script::Step& step) {
  // The bytes are encoded before the call is recorded and delivered.
  const std::vector<std::uint8_t> bytes = script::Encode(step.message);
  if (transcript_) {
    TranscriptLine("[script]", "-> " + script::ShortChannel(step.channel) +
                                   " " + TranscriptText(step.message));
  }
  if (recorder_ != nullptr) {
    // BeginCall takes the call's step text; FinishCall later adds the outcome through EndCall.
    recorder_->BeginCall(script::StepText(step, schemas()));
  }
  // The step index is kept for answer_needed_by in Proceed and for the lookup in FinishCall.
  open_call_ = OpenCall{
      next_, DeliverMessageWaking(messenger_, step.channel, bytes.data(),
                                  bytes.size(), view_window_)};
}

void ScriptPlayer::Reply(const script::Step& step) {
  // step.answers is the index of the expectation step whose claim this reply answers.
  const auto found = claims_.find(step.answers);
  // Without a claim the wait found nothing, which has failed already.
  if (found == claims_.end()) return;
  const Claim& claim = found->second;
  const std::string channel = script::ShortChannel(claim.channel);
  // A reply to a message that expected none is a failure and is not sent to the host.
  if (!claim.expects_reply) {
    Failed(step.line, channel + ": a reply to a message that wanted none");
    if (recorder_ != nullptr) {
      recorder_->Comment("not sent, the message wanted no reply: reply " +
                         script::ToText(step.message));
    }
    return;
  }
  const std::vector<std::uint8_t> bytes = script::Encode(step.message);
  if (transcript_) {
    TranscriptLine("[script]",
                   "=> " + channel + " " + TranscriptText(step.message));
  }
  // The host's reply callback runs here, on the window thread.
  AnswerSentMessage(messenger_, claim.id, bytes.data(), bytes.size());
  if (recorder_ != nullptr) {
    // A reply is written as a step only when its message was recorded as a step; otherwise it
    // becomes a comment.
    if (claim.recorded) {
      recorder_->Write(script::StepText(step, schemas()));
    } else {
      recorder_->Comment("reply " + script::ToText(step.message));
    }
  }
}

bool ScriptPlayer::TryFinishWait() {
  const script::Step& step = scenario_.steps[wait_->step];
  // Takes the first message in arrival order on the step's channel, or any message when the step
  // names no channel.
  const auto match =
      std::find_if(inbox_.begin(), inbox_.end(), [&](const Incoming& m) {
        return step.channel.empty() || m.sent.channel == step.channel;
      });
  // With no match before the deadline the wait goes on; once past it, the step finishes with
  // nothing taken.
  if (match == inbox_.end() &&
      std::chrono::steady_clock::now() < wait_->deadline) {
    return false;
  }
  const std::string channel = script::ShortChannel(step.channel);
  const bool method_step = step.type == script::Step::Type::kExpectEvent ||
                           step.type == script::Step::Type::kExpectInvoke;
  std::optional<Incoming> taken;
  if (match != inbox_.end()) {
    taken = std::move(*match);
    inbox_.erase(match);
    // Method steps get no inbox line here.
    if (transcript_ && !method_step) {
      TranscriptLine("[script]",
                     "<= " + script::ShortChannel(taken->sent.channel) + " " +
                         IncomingText(*taken));
    }
  }
  if (method_step) {
    TakeMethodMessage(step, wait_->step, std::move(taken));
  } else if (step.type == script::Step::Type::kExpectMessage) {
    if (taken) {
      // An any-value step accepts even an undecodable message.
      if (!step.any_value && !taken->decoded) {
        Failed(step.line,
               channel + ": the message does not decode: " + taken->text);
      } else if (!step.any_value && !(taken->value == step.message)) {
        Failed(step.line, channel + ": expected message " +
                              script::ToText(step.message) + ", got " +
                              taken->text);
      }
      // The claim is kept even after a mismatch, keyed by the wait's step index, so a later reply
      // step can still answer the message.
      claims_[wait_->step] =
          Claim{taken->sent.id, taken->sent.channel, taken->sent.expects_reply,
                RecordMessage(*taken, step.within)};
    } else {
      const std::string within = script::WaitText(step.within);
      Failed(step.line,
             channel + ": expected a message within " + within + ", none came");
      if (transcript_) {
        TranscriptLine("[script]",
                       "no message on " + channel + " within " + within);
      }
      // What happened: nothing came in that time.
      if (recorder_ != nullptr) {
        // A copy of the step, turned into an expect-no-message step, records that nothing came.
        script::Step none = step;
        none.type = script::Step::Type::kExpectNoMessage;
        recorder_->Write(script::StepText(none, schemas()));
      }
    }
  } else {
    // An empty channel waits on all channels, so no channel is named in the text.
    const std::string where = step.channel.empty() ? "" : " on " + channel;
    if (taken) {
      Failed(step.line, "expected no message" + where + ", got one on " +
                            script::ShortChannel(taken->sent.channel) + ": " +
                            taken->text);
    } else if (transcript_) {
      TranscriptLine("[script]",
                     "no message" + where +
                         (step.within.count() == 0
                              ? std::string()
                              : " within " + script::WaitText(step.within)));
    }
    // Written as it is: a replay takes the message the same way.
    if (recorder_ != nullptr) {
      recorder_->Write(script::StepText(step, schemas()));
    }
  }
  // The wait is cleared and its waker cancelled before moving on, so a late wake-up finds no wait.
  wait_.reset();
  waker_.Cancel();
  ++next_;
  Proceed();
  return true;
}

void ScriptPlayer::Proceed() {
  // An open call is finished first when the scenario is over, when next_ reaches the step by which
  // its answer is needed, or when the next step is not a message step.
  if (open_call_ &&
      (next_ >= scenario_.steps.size() ||
       next_ >= scenario_.steps[open_call_->step].answer_needed_by ||
       !script::IsMessageStep(scenario_.steps[next_]))) {
    const Delivery& delivery = *open_call_->delivery;
    if (delivery.delivered() && !delivery.answered()) {
      waiting_for_answer_ = true;  // resumes at kScriptReplyMessage
      return;
    }
    // Also reached when the call was never delivered or already has its answer.
    FinishCall();
  }
  if (next_ >= scenario_.steps.size()) {
    Finished();
    return;
  }
  // The next step runs on the next step message, not inline.
  PostStep();
}

void ScriptPlayer::FinishCall() {
  // Moved out and cleared first, so Proceed sees no open call afterwards.
  const OpenCall call = std::move(*open_call_);
  open_call_.reset();
  const script::Step& step = scenario_.steps[call.step];
  if (step.type == script::Step::Type::kInvoke) {
    FinishInvoke(call);
    return;
  }
  const Delivery& delivery = *call.delivery;
  ScriptExchange exchange;
  exchange.line = step.line;
  exchange.channel = step.channel;
  exchange.request = script::ToText(step.message);
  // Only a delivered call can have response bytes; otherwise they stay empty.
  if (delivery.delivered()) exchange.reply_bytes = delivery.response();
  // An empty answer is how a channel says it has nobody to handle the
  // message, so the script side counts it as unhandled.
  exchange.handled = !exchange.reply_bytes.empty();

  Value reply;
  bool decoded_reply = false;
  std::optional<std::string> failure;
  // Undelivered, empty, undecodable and decoded replies each get their own text in the exchange.
  if (!delivery.delivered()) {
    exchange.reply = "(no handler)";
  } else if (exchange.reply_bytes.empty()) {
    exchange.reply = "(empty reply)";
  } else {
    script::DecodeResult decoded =
        script::Decode(exchange.reply_bytes, Classes(step.channel));
    if (decoded.ok) {
      reply = std::move(decoded.value);
      decoded_reply = true;
      exchange.reply = script::ToText(reply);
    } else {
      exchange.reply = "(undecodable: " + decoded.error + ")";
      // A decode failure replaces the expectation check below.
      failure = "the reply does not decode: " + decoded.error;
    }
  }
  if (transcript_) {
    TranscriptLine(
        "[script]",
        "<- " + script::ShortChannel(step.channel) + " " +
            (decoded_reply ? TranscriptText(reply) : exchange.reply));
  }
  status_.CallAnswered(script::ShortChannel(step.channel),
                       decoded_reply ? TranscriptText(reply) : exchange.reply,
                       decoded_reply && IsErrorEnvelope(reply));
  if (!failure) {
    // An unhandled reply is checked as a null Value.
    std::optional<std::string> expected =
        CheckExpectation(step.expectation, exchange.handled, reply);
    if (expected) failure = "expected " + *expected + ", got " + exchange.reply;
  }
  if (recorder_ != nullptr) {
    // What the call got, whatever the scenario expected.
    Expectation got;
    // For an undecodable reply, got stays kNone, so EndCall gets empty text and the comment
    // carries the reply instead.
    if (!exchange.handled) {
      got.type = Expectation::Type::kUnhandled;
    } else if (decoded_reply) {
      got.type = Expectation::Type::kReply;
      got.reply = reply;
    } else {
      recorder_->Comment("the reply was " + exchange.reply);
    }
    recorder_->EndCall(
        script::ExpectationText(got, schemas(), step.channel));
  }
  AddExchange(std::move(exchange));
  if (failure) {
    // Reported at the expectation's line when the step has one.
    Failed(AnswerLine(step),
           script::ShortChannel(step.channel) + ": " + *failure);
  }
}

void ScriptPlayer::AddExchange(ScriptExchange exchange) {
  std::lock_guard<std::mutex> guard(results_->mutex);
  results_->results.exchanges.push_back(std::move(exchange));
}

void ScriptPlayer::Close(const script::Step& step,
                         const VireoDesktopView& view) {
  // next_ moves past the close step first, and playback then finishes without posting another
  // step.
  ++next_;
  closed_ = true;
  // Messages still unclaimed become failures before the window closes.
  EndChecks();
  const HWND root = GetAncestor(view.window, GA_ROOT);
  // A view that is its own root, or whose root is the parking window, has no top-level window to
  // close.
  if (root == nullptr || root == view.window || root == view.parking) {
    Failed(step.line, "close: the view is not inside a top-level window");
  } else {
    if (transcript_) TranscriptLine("[script]", "close");
    // With a delay, the closer thread posts WM_CLOSE to the root when the delay runs out.
    if (close_delay_.count() > 0) {
      closer_.Start(root, std::chrono::steady_clock::now() + close_delay_,
                    WM_CLOSE);
    } else {
      PostMessageW(root, WM_CLOSE, 0, 0);
    }
    std::lock_guard<std::mutex> guard(results_->mutex);
    results_->results.close_posted = true;
  }
  if (recorder_ != nullptr) {
    recorder_->Write(script::StepText(step, schemas()));
    // Set so that OnEngineShutdown does not write a second close.
    close_recorded_ = true;
  }
  // Finished runs EndChecks again, but the guard at its start makes the second call do nothing.
  Finished();
}

void ScriptPlayer::Failed(int line, const std::string& what) {
  // The file's name only, as in every [script] line: the same wherever
  // the file is, and on both platforms.
  const std::string text = "expectation failed (" +
                           FileName(results_->results.scenario_path) + ":" +
                           std::to_string(line) + "): " + what;
  // Always shown: a failed expectation is a fault worth seeing without a
  // transcript.
  std::cerr << "[script] " << text << std::endl;
  std::lock_guard<std::mutex> guard(results_->mutex);
  results_->results.failed_expectations.push_back(text);
  // The status count is updated while the results lock is held, keeping it in step with the list.
  status_.SetFailedExpectations(results_->results.failed_expectations.size());
}

void ScriptPlayer::Drain() {
  if (messenger_ == nullptr) return;
  // Each message is decoded with its channel's classes; empty bytes stay undecoded and show as
  // (empty).
  for (SentMessage& sent : TakeSentMessages(messenger_)) {
    Incoming message;
    message.sent = std::move(sent);
    if (message.sent.bytes.empty()) {
      message.text = "(empty)";
    } else {
      script::DecodeResult decoded =
          script::Decode(message.sent.bytes, Classes(message.sent.channel));
      if (decoded.ok) {
        message.decoded = true;
        message.value = std::move(decoded.value);
        message.text = script::ToText(message.value);
      } else {
        message.text = "(undecodable: " + decoded.error + ")";
      }
    }
    inbox_.push_back(std::move(message));
  }
}

bool ScriptPlayer::RecordMessage(const Incoming& message,
                                 std::chrono::milliseconds within) {
  // Returns whether a step was written; Reply uses this as claim.recorded.
  if (recorder_ == nullptr) return false;
  // A channel that no step can name is kept only as a comment.
  if (!script::IsWritableChannel(message.sent.channel)) {
    recorder_->Comment("a message on a channel no step can name, " +
                       script::ToText(Value::String(message.sent.channel)) +
                       ": " + message.text);
    return false;
  }
  script::Step step;
  step.type = script::Step::Type::kExpectMessage;
  step.channel = message.sent.channel;
  step.within = within;
  if (message.decoded) {
    step.message = message.value;
  } else {
    // An undecodable message is recorded as an any-value step, with its text in the comment before
    // it.
    step.any_value = true;
    recorder_->Comment("the message below was " + message.text);
  }
  recorder_->Write(script::StepText(step, schemas()));
  return true;
}

void ScriptPlayer::EndChecks() {
  // Runs once only, whether called from Close or from Finished.
  if (end_checked_) return;
  end_checked_ = true;
  Drain();
  // Leftover messages are blamed on the last step's line, or 0 for an empty scenario.
  const int line = scenario_.steps.empty() ? 0 : scenario_.steps.back().line;
  for (const Incoming& message : inbox_) {
    Failed(line, script::ShortChannel(message.sent.channel) +
                     ": a message nobody waited for: " + message.text);
    // Taken in the recording, just before its end.
    RecordMessage(message, script::kDefaultMessageWait);
  }
  inbox_.clear();
}

void ScriptPlayer::Finished() {
  EndChecks();
  // A scenario test that ended without a close step is failed, and its root window is closed here
  // instead.
  if (scenario_test_ && !closed_) {
    // Nobody is there to close the window: the test would only learn of
    // the end from its time-out.
    const int line =
        scenario_.steps.empty() ? 0 : AnswerLine(scenario_.steps.back());
    Failed(line,
           "the scenario ended without 'close' (a scenario test closes the "
           "window)");
    const HWND root = GetAncestor(view_window_, GA_ROOT);
    // Skipped when the view has no separate top-level window.
    if (root != nullptr && root != view_window_) {
      PostMessageW(root, WM_CLOSE, 0, 0);
    }
  }
  // From here on, step and reply messages are ignored.
  finished_ = true;
  waker_.Cancel();
  status_.Finish();
  InvalidateView(view_window_);
  // Without a transcript there is no summary line.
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

void ScriptPlayer::PostStep() {
  // One step runs per posted message, each on the window thread.
  PostMessageW(view_window_, kScriptStepMessage, 0, 0);
}

std::string ScriptPlayer::IncomingText(const Incoming& message) const {
  // A decoded message is shown masked; an undecodable one shows its stored text.
  return message.decoded ? TranscriptText(message.value) : message.text;
}

std::string TranscriptText(const script::Value& value) {
  // Masking works on a copy, so the caller's value is unchanged.
  return script::ToText(MaskedForTranscript(value));
}

ScriptResults LatestScriptResults() {
  std::shared_ptr<SharedScriptResults> results;
  {
    std::lock_guard<std::mutex> guard(latest_mutex);
    results = latest;
  }
  if (results == nullptr) return ScriptResults();
  // The status lines are taken before the results lock, because the status does its own locking.
  std::vector<std::string> view_status = results->status.Lines();
  std::lock_guard<std::mutex> guard(results->mutex);
  // The copy is made under the lock, so it never shows a half-updated result.
  ScriptResults copy = results->results;
  copy.view_status = std::move(view_status);
  return copy;
}

void ResetLatestScriptResults() {
  std::lock_guard<std::mutex> guard(latest_mutex);
  // Afterwards LatestScriptResults returns empty results until a new player is constructed.
  latest.reset();
}

}  // namespace engine_standin
