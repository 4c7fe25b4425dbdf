// The script side's method calls and event streams: invoking a method on
// the host and checking its answer, taking the host's events and calls,
// and answering those calls. The rest of the playback is in
// script_player.cc.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/scenario.h"
#include "platform/engine/script_methods.h"
#include "platform/engine/script_player.h"

namespace engine_standin {

namespace {

using script::Envelope;
using script::Expectation;
using script::Step;

// Formats a method call for the transcript as the channel's short name, a dot, the method name and
// then the arguments, with API keys shortened by TranscriptText.
std::string CallText(const std::string& channel, const std::string& method,
                     const script::Value& arguments) {
  return script::ShortChannel(channel) + "." + method + " " +
         TranscriptText(arguments);
}

}  // namespace

// Sends the step's method call and leaves it open. The answer is not checked here but later in
// FinishInvoke, when Proceed finds that the next step needs it.
void ScriptPlayer::SendInvoke(const Step& step) {
  const std::vector<std::uint8_t> bytes =
      script::EncodeMethodCall(step.method, step.message);
  if (transcript_) {
    TranscriptLine("[script]",
                   "-> " + CallText(step.channel, step.method, step.message));
  }
  if (recorder_ != nullptr) {
    recorder_->BeginCall(script::StepText(step, schemas()));
  }
  // The step index kept here is next_, which is how FinishInvoke finds this step again in
  // scenario_.steps.
  open_call_ = OpenCall{
      next_, DeliverMessageWaking(messenger_, step.channel, bytes.data(),
                                  bytes.size(), view_window_)};
}

// Turns the open invoke's answer into an exchange for the results, a transcript line, a status
// update, a recording entry and, on a mismatch, a failure.
void ScriptPlayer::FinishInvoke(const OpenCall& call) {
  const Step& step = scenario_.steps[call.step];
  const Delivery& delivery = *call.delivery;
  const std::string channel = script::ShortChannel(step.channel);
  ScriptExchange exchange;
  exchange.line = step.line;
  exchange.channel = step.channel;
  exchange.request =
      script::MethodText(step.method) + " " + script::ToText(step.message);
  // Only a delivered call has a response. Otherwise reply_bytes stays empty, and the exchange
  // counts as not handled.
  if (delivery.delivered()) exchange.reply_bytes = delivery.response();
  exchange.handled = !exchange.reply_bytes.empty();

  // A channel without a handler answers empty, to the script side as to any
  // caller: "not implemented".
  const script::EnvelopeDecodeResult answer =
      script::DecodeEnvelope(exchange.reply_bytes.data(),
                             exchange.reply_bytes.size(), Classes(step.channel));
  // Set when the answer fails its check. It is reported only after the exchange has been added to
  // the results.
  std::optional<std::string> failure;
  std::string shown;
  if (answer.ok) {
    // The results keep the full text, while the transcript and status get the form with keys
    // shortened.
    exchange.reply = script::EnvelopeText(answer.envelope, false);
    shown = script::EnvelopeText(answer.envelope, false, &TranscriptText);
    // Only an envelope expectation is compared. A step with any other expectation accepts every
    // answer that decodes.
    const Expectation& expected = step.expectation;
    if (expected.type == Expectation::Type::kEnvelope &&
        !script::Matches(expected.envelope, answer.envelope)) {
      failure = "expected " +
                script::EnvelopePatternText(expected.envelope, false) +
                ", got " + exchange.reply;
    }
  } else {
    exchange.reply = "(undecodable: " + answer.error + ")";
    shown = exchange.reply;
    // An undecodable answer fails whatever the step expected.
    failure = "the answer does not decode: " + answer.error;
  }
  if (transcript_) TranscriptLine("[script]", "<- " + channel + " " + shown);
  // The status marks the answer as an error only when it decoded to an error envelope.
  status_.CallAnswered(
      channel, shown,
      answer.ok && answer.envelope.kind == Envelope::Kind::kError);
  if (recorder_ != nullptr) {
    // What the invoke got, whatever the scenario expected.
    Expectation got;
    // The recording pins exactly what came, so a replay expects this very answer. An undecodable
    // one gets only a comment and an empty expectation.
    if (answer.ok) {
      got.type = Expectation::Type::kEnvelope;
      got.envelope = script::ExactPattern(answer.envelope);
    } else {
      recorder_->Comment("the answer was " + exchange.reply);
    }
    recorder_->EndCall(
        script::ExpectationText(got, schemas(), step.channel));
  }
  AddExchange(std::move(exchange));
  if (failure) {
    // The failure is reported on the line where the answer is checked, which may be a later
    // expectation's line rather than the invoke's own line.
    Failed(AnswerLine(step), channel + "." + step.method + ": " + *failure);
  }
}

// Replies to the host call that the 'expect invoke' step named by step.answers took. claims_ is
// keyed by that step's index.
void ScriptPlayer::Answer(const Step& step) {
  const auto found = claims_.find(step.answers);
  // Without a claim the wait found nothing, which has failed already.
  if (found == claims_.end()) return;
  const Claim& claim = found->second;
  const std::string channel = script::ShortChannel(claim.channel);
  std::string line = script::StepText(step, schemas());
  // StepText ends with a line break. Dropping it lets the text go into a comment or be rewritten
  // with its own break.
  line.pop_back();  // its line break
  // A call that wants no reply is not answered. The step fails, and the recording keeps it only as
  // a comment, so a replay sends nothing either.
  if (!claim.expects_reply) {
    Failed(step.line, channel + ": an answer to a call that wanted none");
    if (recorder_ != nullptr) {
      recorder_->Comment("not sent, the call wanted no answer: " + line);
    }
    return;
  }
  const std::vector<std::uint8_t> bytes = script::EncodeEnvelope(step.answer);
  if (transcript_) {
    TranscriptLine("[script]", "=> " + channel + " " +
                                   script::EnvelopeText(step.answer, false,
                                                        &TranscriptText));
  }
  // The host's reply callback runs here, on the window thread.
  AnswerSentMessage(messenger_, claim.id, bytes.data(), bytes.size());
  if (recorder_ != nullptr) {
    // When the claiming step could not be recorded, the answer is kept only as a comment, since an
    // answer step in the recording would point at a step that is not there.
    if (claim.recorded) {
      recorder_->Write(line + "\n");
    } else {
      recorder_->Comment(line);
    }
  }
}

// Ends the wait of an event step or 'expect invoke': `taken` is empty when the time ran out. It
// checks what came, then shows and records it, and for an invoke it keeps a claim for a later
// answer step.
void ScriptPlayer::TakeMethodMessage(const Step& step, std::size_t index,
                                     std::optional<Incoming> taken) {
  const std::string channel = script::ShortChannel(step.channel);
  const bool invoke = step.type == Step::Type::kExpectInvoke;
  if (!taken) {
    const std::string within = script::WaitText(step.within);
    Failed(step.line,
           channel + ": expected " +
               (invoke ? std::string("a call") : std::string("an event")) +
               " within " + within + ", none came");
    if (transcript_) {
      TranscriptLine("[script]",
                     "no message on " + channel + " within " + within);
    }
    // What happened: nothing came in that time.
    if (recorder_ != nullptr) {
      // A timeout is recorded as 'expect no message' with the same time limit, since that is what
      // happened.
      Step none;
      none.type = Step::Type::kExpectNoMessage;
      none.channel = step.channel;
      none.within = step.within;
      recorder_->Write(script::StepText(none, schemas()));
    }
    return;
  }
  const std::vector<std::uint8_t>& bytes = taken->sent.bytes;
  // The copy keeps the step's channel, line and time limit, and only what came replaces the
  // expected parts.
  Step got = step;                   // what came, as a step of the recording
  std::optional<std::string> wrong;  // why it does not decode
  std::optional<std::string> failure;
  std::string shown;
  if (invoke) {
    script::MethodCallDecodeResult call =
        script::DecodeMethodCall(bytes.data(), bytes.size(),
                                 Classes(step.channel));
    if (call.ok) {
      shown = CallText(step.channel, call.method, call.arguments);
      // The method must match, but the arguments are compared only without any_value. For example,
      // a step expecting "get" with any value passes on "get" {x: 1}, and is recorded as "get" {x:
      // 1}.
      if (call.method != step.method ||
          (!step.any_value && !(call.arguments == step.message))) {
        failure = "expected invoke " + script::MethodText(step.method) +
                  (step.any_value ? "" : " " + script::ToText(step.message)) +
                  ", got " + script::MethodText(call.method) + " " +
                  script::ToText(call.arguments);
      }
      got.method = std::move(call.method);
      got.message = std::move(call.arguments);
      got.any_value = false;
    } else {
      wrong = "the message is no call: " + call.error;
    }
  } else {
    const script::EnvelopeDecodeResult event =
        script::DecodeEnvelope(bytes.data(), bytes.size(),
                               Classes(step.channel));
    if (event.ok) {
      shown = channel + " " +
              script::EnvelopeText(event.envelope, true, &TranscriptText);
      if (!script::Matches(step.event, event.envelope)) {
        failure = "expected " + script::EnvelopePatternText(step.event, true) +
                  ", got " + script::EnvelopeText(event.envelope, true);
      }
      got.event = script::ExactPattern(event.envelope);
    } else {
      wrong = "the message is no event: " + event.error;
    }
  }
  // An undecodable message is shown raw, and its failure is the decode error.
  if (wrong) {
    shown = channel + " " + IncomingText(*taken);
    failure = wrong;
  }
  if (transcript_) TranscriptLine("[script]", "<= " + shown);
  if (failure) Failed(step.line, channel + ": " + *failure);
  bool recorded = false;
  if (wrong) {
    // An undecodable message cannot be written back as this step, so it is recorded as 'expect
    // message', which RecordMessage may refuse.
    recorded = RecordMessage(*taken, step.within);
  } else if (recorder_ != nullptr) {
    recorder_->Write(script::StepText(got, schemas()));
    recorded = true;
  }
  // A claim is kept even when the check failed, so a following answer step still replies to the
  // host. `recorded` tells Answer whether to write that reply as a step or a comment.
  if (invoke) {
    claims_[index] = Claim{taken->sent.id, taken->sent.channel,
                           taken->sent.expects_reply, recorded};
  }
}

}  // namespace engine_standin
