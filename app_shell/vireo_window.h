// VireoWindow: the application's top-level window hosting the engine's view.
//
// Once its native window exists it creates a view controller of exactly its
// client size, registers the plugins with the engine, embeds the engine's
// view as its child content and shows itself only after the engine has
// drawn a frame. Every window message is offered to the engine (and through
// it to the plugins) before the window's own handling. Window thread only.
#pragma once

#include <windows.h>

#include <memory>

#include "app_shell/win32_window.h"
#include "embedding/script_project.h"
#include "embedding/vireo_view_controller.h"

class VireoWindow : public Win32Window {
 public:
  // Keeps a copy of `project` for the engine it will start.
  explicit VireoWindow(const vireo::ScriptProject& project);
  ~VireoWindow() override;

 protected:
  // Makes the view controller and embeds its view; false when the engine or
  // its view cannot be made. No plugin is registered then, and no controller
  // is kept: the window that stays calls nothing on the engine library.
  bool OnCreate() override;
  // Destroys the view controller (with it the engine and every plugin
  // registrar). Safe to run twice.
  void OnDestroy() override;
  LRESULT MessageHandler(HWND window, UINT const message, WPARAM const wparam,
                         LPARAM const lparam) noexcept override;

 private:
  vireo::ScriptProject project_;
  std::unique_ptr<vireo::VireoViewController> view_controller_;
};
