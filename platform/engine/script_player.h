// The script side's playback of one scenario, driven by the view window's
// messages: the first drawn frame starts it, each kScriptStepMessage runs
// one step, and a call's answer (during the call, or later through
// kScriptReplyMessage) prints and checks the reply and posts the next step.
//
// Window thread only, except that the results (engine_control.h) may be
// read from any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/engine/engine_internal.h"
#include "platform/engine/scenario.h"

namespace engine_standin {

struct SharedScriptResults;

class ScriptPlayer {
 public:
  // Also makes these results the process's latest (LatestScriptResults).
  ScriptPlayer(script::Scenario scenario, std::string path, bool transcript);
  ~ScriptPlayer();
  ScriptPlayer(const ScriptPlayer&) = delete;
  ScriptPlayer& operator=(const ScriptPlayer&) = delete;

  // A frame was drawn in `view_window`; the first starts playback.
  void OnFrameDrawn(HWND view_window);
  // kScriptStepMessage: runs the next step unless one is still waiting.
  void OnStepMessage(VireoDesktopMessenger* messenger,
                     const VireoDesktopView& view);
  // kScriptReplyMessage: finishes the waiting call if it has its answer.
  void OnReplyMessage(const VireoDesktopView& view);

 private:
  void FinishCall(const std::shared_ptr<const Delivery>& delivery,
                  const VireoDesktopView& view);
  void Close(const script::Step& step, const VireoDesktopView& view);
  void Failed(int line, const std::string& what);
  void Finished();

  const script::Scenario scenario_;
  const bool transcript_;
  const std::shared_ptr<SharedScriptResults> results_;
  bool started_ = false;
  bool finished_ = false;
  std::size_t next_ = 0;  // the step to run, or the call waiting
  std::shared_ptr<const Delivery> waiting_;
};

// Forgets the latest results (ResetControls).
void ResetLatestScriptResults();

}  // namespace engine_standin
