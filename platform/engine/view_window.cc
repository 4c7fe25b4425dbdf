// The view's child window: a window class of the stand-in's own whose
// procedure paints, draws frames and runs the script side's steps, frames
// and steps posted through the message loop so that they happen where a
// real engine's would.

#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/engine/engine_internal.h"
#include "platform/engine/script_player.h"

namespace engine_standin {

namespace {

constexpr wchar_t kViewClassName[] = L"VIREO_STANDIN_VIEW";
constexpr wchar_t kParkingClassName[] = L"VIREO_STANDIN_VIEW_PARKING";

// Every live view window and its controller. Only a window found here is a
// view: any other window's GWLP_USERDATA holds whatever its owner put there
// (the host window keeps its own object in it), so it must never be read as
// a controller. An entry goes when its window is destroyed, before a later
// window could be given the same handle.
std::mutex view_registry_mutex;
std::map<HWND, VireoDesktopViewController*> view_registry;

void RegisterView(HWND window, VireoDesktopViewController* controller) {
  std::lock_guard<std::mutex> guard(view_registry_mutex);
  view_registry[window] = controller;
}

void UnregisterView(HWND window) {
  std::lock_guard<std::mutex> guard(view_registry_mutex);
  view_registry.erase(window);
}

VireoDesktopViewController* ControllerOf(HWND window) {
  return reinterpret_cast<VireoDesktopViewController*>(
      GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT CALLBACK ViewWindowProc(HWND window, UINT message, WPARAM wparam,
                                LPARAM lparam) {
  VireoDesktopViewController* controller = ControllerOf(window);
  switch (message) {
    case kFrameMessage:
      if (controller != nullptr) DrawFrame(controller->engine);
      return 0;
    case kScriptStepMessage:
      if (controller != nullptr && controller->engine->script != nullptr) {
        controller->engine->script->OnStepMessage(controller->engine->messenger,
                                                  controller->view);
      }
      return 0;
    case kScriptReplyMessage:
      if (controller != nullptr && controller->engine->script != nullptr) {
        controller->engine->script->OnReplyMessage(controller->view);
      }
      return 0;
    case WM_SIZE:
      // The host fits the view to its client area, which may change once
      // more after the view was made (a window sized by its client area):
      // the transcript shows the size the view ends up with.
      if (controller != nullptr) {
        const int width = LOWORD(lparam);
        const int height = HIWORD(lparam);
        if (width != controller->width || height != controller->height) {
          controller->width = width;
          controller->height = height;
          if (controller->engine->transcript) {
            TranscriptLine("[engine]", "view resized (" +
                                           std::to_string(width) + " x " +
                                           std::to_string(height) +
                                           " physical pixels)");
          }
        }
      }
      break;
    case WM_PAINT:
      // Also without a frame: the system asks for it when the view is
      // shown, uncovered or resized. The script side runs its steps on this
      // thread too, so its player stays alive while the paint reads it.
      PaintView(window,
                controller != nullptr && controller->engine->script != nullptr
                    ? &controller->engine->script->status()
                    : nullptr);
      return 0;
    case WM_NCDESTROY:
      // Destroyed with its parent before the controller went: the
      // controller must not destroy it again.
      if (controller != nullptr) controller->view.window = nullptr;
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      UnregisterView(window);
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

bool EnsureClass(const wchar_t* name, UINT class_style, WNDPROC procedure) {
  WNDCLASSW window_class{};
  window_class.style = class_style;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = name;
  // Registered on every creation: a class that already exists is fine, and
  // one that was unregistered meanwhile comes back.
  return RegisterClassW(&window_class) != 0 ||
         GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND CreateWindowOfClass(const wchar_t* name, UINT class_style,
                         WNDPROC procedure, DWORD style, int width, int height,
                         HWND parent) {
  if (!EnsureClass(name, class_style, procedure)) return nullptr;
  return CreateWindowExW(0, name, L"", style, 0, 0, width, height, parent,
                         nullptr, GetModuleHandleW(nullptr), nullptr);
}

}  // namespace

bool CreateViewWindow(VireoDesktopViewController* controller) {
  VireoDesktopView& view = controller->view;
  view.parking = CreateWindowOfClass(kParkingClassName, 0, &DefWindowProcW,
                                     WS_OVERLAPPED, 0, 0, nullptr);
  if (view.parking != nullptr) {
    // Redrawn whole on every size change: the border follows the edges,
    // also where the view shrank and nothing was uncovered.
    view.window = CreateWindowOfClass(kViewClassName, CS_HREDRAW | CS_VREDRAW,
                                      &ViewWindowProc, WS_CHILD | WS_VISIBLE,
                                      controller->width, controller->height,
                                      view.parking);
  }
  if (view.window == nullptr) {
    std::cerr << "Engine stand-in: cannot create the view window (error "
              << GetLastError() << ").\n";
    DestroyViewWindow(&view);
    return false;
  }
  SetWindowLongPtrW(view.window, GWLP_USERDATA,
                    reinterpret_cast<LONG_PTR>(controller));
  RegisterView(view.window, controller);
  return true;
}

VireoDesktopViewController* ControllerOfViewWindow(HWND window) {
  if (window == nullptr) return nullptr;
  std::lock_guard<std::mutex> guard(view_registry_mutex);
  auto found = view_registry.find(window);
  return found == view_registry.end() ? nullptr : found->second;
}

void DestroyViewWindow(VireoDesktopView* view) {
  if (HWND window = std::exchange(view->window, nullptr)) {
    // Detached first, so nothing the destruction sends reaches the
    // controller being destroyed.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    UnregisterView(window);
    DestroyWindow(window);
  }
  if (HWND parking = std::exchange(view->parking, nullptr)) {
    DestroyWindow(parking);
  }
}

}  // namespace engine_standin
