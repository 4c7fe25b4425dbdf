// VireoViewController: puts a new engine behind a view of a given size.
//
// Construction creates the engine (VireoEngine) and hands it to the engine's
// view controller, which ends it from then on. When the engine's controller
// cannot be made, "Failed to create view controller." goes to the standard
// error stream, and the controller is left with neither view nor engine
// (the engine it handed over is already gone); the host treats that as a
// failed start. Such a controller calls nothing on the engine library.
//
// Destruction ends the engine first, then drops the view and finally the
// share of the engine wrapper, so the messenger's handlers are freed only
// after the engine that calls them is gone. Window thread only.
#pragma once

#include <memory>
#include <optional>

#include "embedding/script_project.h"
#include "embedding/vireo_desktop_api.h"
#include "embedding/vireo_engine.h"
#include "embedding/vireo_view.h"

namespace vireo {

class VireoViewController {
 public:
  // `width` and `height` are physical pixels.
  VireoViewController(int width, int height, const ScriptProject& project);
  virtual ~VireoViewController();
  VireoViewController(const VireoViewController&) = delete;
  VireoViewController& operator=(const VireoViewController&) = delete;

  // Borrowed; null when creation failed.
  VireoEngine* engine() const { return engine_.get(); }
  // Borrowed; null when creation failed.
  VireoView* view() const { return view_.get(); }

  // Asks for a frame; does nothing when creation failed.
  void ForceRedraw();

  // Offers a top-level window message to the engine and its plugins; a
  // result means it was handled and the window procedure returns it. When
  // creation failed nothing is offered and there is no result.
  std::optional<LRESULT> HandleTopLevelWindowProc(HWND window, UINT message,
                                                  WPARAM wparam,
                                                  LPARAM lparam);

 private:
  VireoDesktopViewControllerRef controller_ = nullptr;
  std::shared_ptr<VireoEngine> engine_;
  std::unique_ptr<VireoView> view_;
};

}  // namespace vireo
