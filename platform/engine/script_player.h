// The script side's playback of one scenario, driven by the view window's
// messages: the first drawn frame starts it, each kScriptStepMessage runs
// one step, and each kScriptReplyMessage (a call's answer came, the host
// sent a message, or a wait's time is up) lets a waiting step go on.
//
// Calls: a call's reply is printed and checked where the scenario waits
// for it (scenario.h): after the message steps that run while the call
// waits, so the transcript's order does not depend on when the host
// answers.
//
// Messages from the host: each message the host sends is kept, in order,
// until a step takes it: 'expect message' takes the oldest on its channel,
// waiting for one up to its time; 'expect no message' fails on one that
// is there (and takes it). Messages still kept when the scenario ends are
// failed expectations. A message that wants a reply and gets none is
// answered empty when the engine shuts down.
//
// With a recorder (scenario_recorder.h) it writes down what it did and
// what it got.
//
// With VIREO_CLOSE_DELAY=<milliseconds> set (at most an hour), a 'close'
// step closes the window that much later, so that a person (or a picture)
// sees the session's end; the transcript and the recording are the same.
//
// With VIREO_SCENARIO_TEST set (not empty, not "0"), as a scenario test
// runs the app: a scenario that runs out of steps without 'close' fails
// (one more failed expectation) and closes the window itself, since nobody
// is there to close it; and a crash is reported on stderr (crash_report.h).
// Without it, such a window stays open as a person left it.
//
// The view shows its status (session_status.h), which it updates as steps
// run; it asks the view to repaint once as each step starts and once when
// the scenario ends, never more, so showing it costs a session nothing.
//
// Window thread only, except that the results (engine_control.h) and the
// status may be read from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/engine/engine_internal.h"
#include "platform/engine/scenario.h"
#include "platform/engine/scenario_recorder.h"
#include "platform/engine/session_status.h"

namespace engine_standin {

struct SharedScriptResults;

// Posts a message (kScriptReplyMessage unless told otherwise) to a window
// at a deadline, from a thread of its own, unless cancelled first. Window
// thread.
class DeadlineWaker {
 public:
  DeadlineWaker() = default;
  ~DeadlineWaker();
  DeadlineWaker(const DeadlineWaker&) = delete;
  DeadlineWaker& operator=(const DeadlineWaker&) = delete;

  // Replaces the pending wake-up, if any.
  void Start(HWND window, std::chrono::steady_clock::time_point deadline,
             UINT message = kScriptReplyMessage);
  // Returns once no wake-up can come any more.
  void Cancel();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool cancelled_ = false;  // guarded by mutex_
  std::thread thread_;
};

class ScriptPlayer {
 public:
  // Also makes these results the process's latest (LatestScriptResults).
  // `recorder` may be null (no recording).
  ScriptPlayer(script::Scenario scenario, std::string path, bool transcript,
               std::unique_ptr<ScenarioRecorder> recorder);
  ~ScriptPlayer();
  ScriptPlayer(const ScriptPlayer&) = delete;
  ScriptPlayer& operator=(const ScriptPlayer&) = delete;

  // A frame was drawn in `view_window`; the first starts playback, with
  // `messenger` (the engine's) as the host's messenger from then on: the
  // messages sent on it wake the player.
  void OnFrameDrawn(VireoDesktopMessenger* messenger, HWND view_window);
  // kScriptStepMessage: runs the next step unless one is still waiting.
  void OnStepMessage(VireoDesktopMessenger* messenger,
                     const VireoDesktopView& view);
  // kScriptReplyMessage: goes on with the waiting step if it can.
  void OnReplyMessage(const VireoDesktopView& view);
  // The engine is shutting down; its messenger is still there. Ends the
  // recording (with 'close' when the scenario did not close) and lets go
  // of the messenger.
  void OnEngineShutdown();

  const SessionStatus& status() const { return status_; }

 private:
  // A message from the host, kept until a step takes it.
  struct Incoming {
    SentMessage sent;
    bool decoded = false;
    script::Value value;  // when decoded
    std::string text;     // the value in scenario syntax, or what is wrong
  };
  // A message an 'expect message' step took, for its 'reply'.
  struct Claim {
    std::uint64_t id = 0;
    std::string channel;
    bool expects_reply = false;
    bool recorded = false;  // its 'expect message' is in the recording
  };
  struct OpenCall {
    std::size_t step = 0;
    std::shared_ptr<const Delivery> delivery;
  };

  void SendCall(const script::Step& step);
  void Reply(const script::Step& step);
  // Method calls and event streams (script_player_methods.cc).
  void SendInvoke(const script::Step& step);
  void Answer(const script::Step& step);
  // The invoke's answer, as FinishCall does for a call.
  void FinishInvoke(const OpenCall& call);
  // An event step or 'expect invoke' (at `index`) takes `taken`, or finds
  // that nothing came in time.
  void TakeMethodMessage(const script::Step& step, std::size_t index,
                         std::optional<Incoming> taken);
  // Finishes the waiting message step if it can; returns whether it did.
  bool TryFinishWait();
  // After a step: finishes the open call when the next step needs its
  // answer (or waits for the answer), then posts the next step or
  // finishes.
  void Proceed();
  void FinishCall();
  // Adds a finished call's exchange to the results.
  void AddExchange(ScriptExchange exchange);
  void Close(const script::Step& step, const VireoDesktopView& view);
  void Failed(int line, const std::string& what);
  // Where the answer of a call or invoke is checked: its expectation's line,
  // or its own line when it has none.
  static int AnswerLine(const script::Step& step);
  // Takes what the host has sent into inbox_.
  void Drain();
  // Writes 'expect message' for `message` in the recording; returns
  // whether it did (it cannot for a channel no step can name).
  bool RecordMessage(const Incoming& message, std::chrono::milliseconds within);
  // Counts the messages nobody took as failures (once).
  void EndChecks();
  void Finished();
  void PostStep();
  std::string IncomingText(const Incoming& message) const;
  // The plugins' schemas (null: none), and the classes a message on
  // `channel` may hold.
  const script::SchemaSet* schemas() const { return scenario_.schemas.get(); }
  const script::ClassTable* Classes(const std::string& channel) const {
    return schemas() == nullptr ? nullptr : &schemas()->ClassesFor(channel);
  }

  const script::Scenario scenario_;
  const bool transcript_;
  const std::shared_ptr<SharedScriptResults> results_;
  const std::unique_ptr<ScenarioRecorder> recorder_;
  SessionStatus& status_;  // results_'s, which outlive the player
  // From the first frame until the engine's shutdown.
  VireoDesktopMessenger* messenger_ = nullptr;
  HWND view_window_ = nullptr;
  bool started_ = false;
  bool finished_ = false;
  bool end_checked_ = false;
  bool close_recorded_ = false;
  bool closed_ = false;   // the scenario's 'close' ran
  std::size_t next_ = 0;  // the step to run
  std::optional<OpenCall> open_call_;
  bool waiting_for_answer_ = false;  // open_call_ must be answered first
  struct Wait {
    std::size_t step = 0;
    std::chrono::steady_clock::time_point deadline;
  };
  std::optional<Wait> wait_;  // a message step waiting
  std::deque<Incoming> inbox_;
  std::map<std::size_t, Claim> claims_;  // by 'expect message' step
  DeadlineWaker waker_;
  const std::chrono::milliseconds close_delay_;
  DeadlineWaker closer_;  // posts WM_CLOSE after close_delay_
  const bool scenario_test_;
};

// Whether VIREO_SCENARIO_TEST's value `text` (null when unset) asks for a
// scenario test's rules: set, not empty and not "0".
bool IsScenarioTest(const char* text);

// A value as the transcript shows it: in scenario syntax, with API keys
// shortened as the app core's logs do.
std::string TranscriptText(const script::Value& value);

// Forgets the latest results (ResetControls).
void ResetLatestScriptResults();

// The longest close delay; a longer one is none.
inline constexpr std::chrono::milliseconds kMaxCloseDelay{3'600'000};

// The close delay that VIREO_CLOSE_DELAY's value `text` (null when unset)
// asks for: milliseconds, digits only, at most kMaxCloseDelay. Anything
// else is none (zero), also a number with more digits than any count can
// hold: it is refused, never wrapped into some other wait.
std::chrono::milliseconds CloseDelayFromText(const char* text);

}  // namespace engine_standin
