// The stand-in's view controller and view: the controller takes the engine
// over and owns the view's child window; redraws go through the message
// loop; top-level window messages are offered here (to the plugins'
// delegates first) and recorded.

#include <deque>
#include <iostream>
#include <map>
#include <mutex>

#include "embedding/vireo_desktop_api.h"
#include "platform/engine/dpi_awareness.h"
#include "platform/engine/engine_control.h"
#include "platform/engine/engine_internal.h"

namespace {

constexpr std::size_t kMaxOfferedMessages = 4096;

std::mutex top_level_mutex;
std::map<UINT, LRESULT> handled_messages;
std::deque<engine_standin::OfferedMessage> offered_messages;

}  // namespace

namespace engine_standin {

void SetTopLevelMessageResult(UINT message, std::optional<LRESULT> result) {
  std::lock_guard<std::mutex> guard(top_level_mutex);
  if (result) {
    handled_messages[message] = *result;
  } else {
    handled_messages.erase(message);
  }
}

std::vector<OfferedMessage> TakeOfferedTopLevelMessages() {
  std::lock_guard<std::mutex> guard(top_level_mutex);
  std::vector<OfferedMessage> taken(offered_messages.begin(),
                                    offered_messages.end());
  offered_messages.clear();
  return taken;
}

void ResetTopLevelMessages() {
  std::lock_guard<std::mutex> guard(top_level_mutex);
  handled_messages.clear();
  offered_messages.clear();
}

VireoDesktopViewControllerRef ViewControllerOfWindow(HWND window) {
  // Looked up, never read from the window: other windows keep their own
  // objects where a view keeps its controller.
  return engine_standin::ControllerOfViewWindow(window);
}

}  // namespace engine_standin

extern "C" {

VireoDesktopViewControllerRef VireoDesktopViewControllerCreate(
    int width, int height, VireoDesktopEngineRef engine) {
  if (engine == nullptr) return nullptr;
  // The engine is handed over either way; without a controller to own it,
  // it ends here.
  if (engine_standin::TakeViewControllerFailure()) {
    engine_standin::DestroyEngine(engine);
    return nullptr;
  }
  auto* controller = new VireoDesktopViewController();
  controller->engine = engine;
  controller->view.controller = controller;
  controller->width = width;
  controller->height = height;
  if (!engine_standin::CreateViewWindow(controller)) {
    engine_standin::DestroyEngine(engine);
    delete controller;
    return nullptr;
  }
  engine->controller = controller;
  if (engine->transcript) {
    // On Windows the line also tells how DPI-aware the process runs, which
    // its manifest decides.
    const std::string awareness = engine_standin::DpiAwarenessText();
    engine_standin::TranscriptLine(
        "[engine]", "view created (" + std::to_string(width) + " x " +
                        std::to_string(height) + " physical pixels" +
                        (awareness.empty() ? "" : ", DPI awareness " +
                                                      awareness) +
                        ")");
  }
  return controller;
}

void VireoDesktopViewControllerDestroy(
    VireoDesktopViewControllerRef controller) {
  if (controller == nullptr) return;
  // The engine ends while its view still exists (registrar destruction
  // handlers may still look at it), then the view window goes, unless its
  // parent's destruction already took it along.
  engine_standin::DestroyEngine(controller->engine);
  controller->engine = nullptr;
  engine_standin::DestroyViewWindow(&controller->view);
  delete controller;
}

VireoDesktopViewRef VireoDesktopViewControllerGetView(
    VireoDesktopViewControllerRef controller) {
  return controller == nullptr ? nullptr : &controller->view;
}

void VireoDesktopViewControllerForceRedraw(
    VireoDesktopViewControllerRef controller) {
  if (controller == nullptr || controller->view.window == nullptr) return;
  // Drawn when the loop dispatches it, as a real frame would be; the frame
  // then paints what this invalidated.
  engine_standin::InvalidateView(controller->view.window);
  PostMessageW(controller->view.window, engine_standin::kFrameMessage, 0, 0);
}

bool VireoDesktopViewControllerHandleTopLevelWindowProc(
    VireoDesktopViewControllerRef controller, HWND hwnd, UINT message,
    WPARAM wparam, LPARAM lparam, LRESULT* result) {
  if (controller == nullptr) return false;
  // The plugins' delegates come first, and are called without the lock: a
  // delegate may send the window another message, which comes back here.
  std::optional<LRESULT> delegated;
  if (controller->engine != nullptr && result != nullptr) {
    delegated = engine_standin::OfferToWindowProcDelegates(
        controller->engine, hwnd, message, wparam, lparam);
  }
  std::lock_guard<std::mutex> guard(top_level_mutex);
  engine_standin::OfferedMessage offered;
  offered.controller = controller;
  offered.window = hwnd;
  offered.message = message;
  offered.wparam = wparam;
  offered.lparam = lparam;
  if (delegated) {
    offered.handled = true;
    *result = *delegated;
  } else {
    auto found = handled_messages.find(message);
    offered.handled = found != handled_messages.end() && result != nullptr;
    if (offered.handled) *result = found->second;
  }
  if (offered_messages.size() == kMaxOfferedMessages) {
    offered_messages.pop_front();
  }
  offered_messages.push_back(offered);
  return offered.handled;
}

HWND VireoDesktopViewGetHWND(VireoDesktopViewRef view) {
  return view == nullptr ? nullptr : view->window;
}

VireoDesktopViewRef VireoDesktopPluginRegistrarGetView(
    VireoDesktopPluginRegistrarRef registrar) {
  if (registrar == nullptr || registrar->engine->controller == nullptr) {
    return nullptr;
  }
  return &registrar->engine->controller->view;
}

}  // extern "C"
