// PluginRegistrarWindows's top-level window-procedure delegates: ids and
// order, the one engine delegate per registrar, a delegate that throws or
// changes the table while it runs, and a message sent to a real top-level
// window reaching the plugins' delegates through the view controller.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "embedding/plugin_registrar_manager.h"
#include "embedding/plugin_registrar_windows.h"
#include "embedding/script_project.h"
#include "embedding/vireo_view_controller.h"
#include "platform/engine/engine_control.h"

namespace vireo {
namespace {

constexpr UINT kMessage = WM_APP + 11;

class RegistrarDelegates : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = engine_standin::CreateEngine();
    registrar_ = PluginRegistrarManager::GetInstance()->GetRegistrar(
        VireoDesktopEngineGetPluginRegistrar(engine_, "Delegates"));
  }
  void TearDown() override {
    if (engine_ != nullptr) VireoDesktopEngineDestroy(engine_);
  }

  std::optional<LRESULT> Offer(WPARAM wparam = 0) {
    return engine_standin::OfferWindowMessageToDelegates(engine_, nullptr,
                                                         kMessage, wparam, 0);
  }
  // A delegate that logs its name and gives `answer`.
  WindowProcDelegate Logging(std::string name,
                             std::optional<LRESULT> answer = std::nullopt) {
    return [this, name, answer](HWND, UINT, WPARAM, LPARAM) {
      log_.push_back(name);
      return answer;
    };
  }
  std::size_t EngineDelegates() {
    return engine_standin::WindowProcDelegateCount(engine_);
  }

  VireoDesktopEngineRef engine_ = nullptr;
  PluginRegistrarWindows* registrar_ = nullptr;
  std::vector<std::string> log_;
};

TEST_F(RegistrarDelegates, AskedInRegistrationOrderThroughOneEngineDelegate) {
  EXPECT_EQ(EngineDelegates(), 0u);
  EXPECT_EQ(registrar_->RegisterTopLevelWindowProcDelegate(Logging("a")), 1);
  EXPECT_EQ(registrar_->RegisterTopLevelWindowProcDelegate(Logging("b", 7)), 2);
  EXPECT_EQ(registrar_->RegisterTopLevelWindowProcDelegate(Logging("c", 9)), 3);
  EXPECT_EQ(EngineDelegates(), 1u);

  EXPECT_EQ(Offer(), 7);
  EXPECT_EQ(log_, (std::vector<std::string>{"a", "b"}));

  // Unknown and already removed ids change nothing.
  registrar_->UnregisterTopLevelWindowProcDelegate(2);
  registrar_->UnregisterTopLevelWindowProcDelegate(2);
  registrar_->UnregisterTopLevelWindowProcDelegate(0);
  registrar_->UnregisterTopLevelWindowProcDelegate(99);
  log_.clear();
  EXPECT_EQ(Offer(), 9);
  EXPECT_EQ(log_, (std::vector<std::string>{"a", "c"}));

  // The engine's delegate goes with the last one, and comes back with the
  // next; ids are not reused.
  registrar_->UnregisterTopLevelWindowProcDelegate(1);
  registrar_->UnregisterTopLevelWindowProcDelegate(3);
  EXPECT_EQ(EngineDelegates(), 0u);
  EXPECT_EQ(Offer(), std::nullopt);
  EXPECT_EQ(registrar_->RegisterTopLevelWindowProcDelegate(Logging("d", 1)), 4);
  EXPECT_EQ(EngineDelegates(), 1u);
  EXPECT_EQ(Offer(), 1);
}

TEST_F(RegistrarDelegates, ADelegateThatThrowsIsTakenAsNotHandling) {
  struct Case {
    const char* name;
    std::function<void()> raise;
    std::string line;
  };
  const std::string message = std::to_string(kMessage);
  const std::vector<Case> cases = {
      {"standard exception", [] { throw std::runtime_error("boom"); },
       "Window-procedure delegate 1 threw on message " + message +
           " (boom); taken as not handled.\n"},
      {"anything else", [] { throw 42; },
       "Window-procedure delegate 1 threw on message " + message +
           "; taken as not handled.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VireoDesktopEngineRef engine = engine_standin::CreateEngine();
    PluginRegistrarWindows* registrar =
        PluginRegistrarManager::GetInstance()->GetRegistrar(
            VireoDesktopEngineGetPluginRegistrar(engine, "Throws"));
    registrar->RegisterTopLevelWindowProcDelegate(
        [&](HWND, UINT, WPARAM, LPARAM) -> std::optional<LRESULT> {
          c.raise();
          return 1;
        });
    registrar->RegisterTopLevelWindowProcDelegate(Logging("next", 5));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(engine_standin::OfferWindowMessageToDelegates(engine, nullptr,
                                                            kMessage, 0, 0),
              5);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
    VireoDesktopEngineDestroy(engine);
  }
}

// Passing a message on is a delegate's everyday answer and says nothing on
// stderr; only the one that throws is reported, once per message.
TEST_F(RegistrarDelegates, ADelegateThatPassesOnIsNotReported) {
  registrar_->RegisterTopLevelWindowProcDelegate(Logging("passes"));
  registrar_->RegisterTopLevelWindowProcDelegate(
      [](HWND, UINT, WPARAM, LPARAM) -> std::optional<LRESULT> {
        throw std::runtime_error("boom");
      });
  registrar_->RegisterTopLevelWindowProcDelegate(Logging("passes too"));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Offer(), std::nullopt);
  EXPECT_EQ(Offer(), std::nullopt);
  const std::string line = "Window-procedure delegate 2 threw on message " +
                           std::to_string(kMessage) +
                           " (boom); taken as not handled.\n";
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), line + line);
  EXPECT_EQ(log_, (std::vector<std::string>{"passes", "passes too", "passes",
                                            "passes too"}));
}

// The table may change under a message: a delegate removes itself (and
// still reads what it captured), another adds one that the next message
// finds.
TEST_F(RegistrarDelegates, ADelegateMayChangeTheTableWhileItRuns) {
  int self_id = 0;
  const std::string captured = "still here";
  self_id = registrar_->RegisterTopLevelWindowProcDelegate(
      [this, &self_id, captured](HWND, UINT, WPARAM, LPARAM) {
        registrar_->UnregisterTopLevelWindowProcDelegate(self_id);
        registrar_->RegisterTopLevelWindowProcDelegate(Logging("added", 3));
        log_.push_back(captured);
        return std::optional<LRESULT>();
      });
  registrar_->RegisterTopLevelWindowProcDelegate(Logging("second"));
  EXPECT_EQ(Offer(), std::nullopt);
  EXPECT_EQ(log_, (std::vector<std::string>{"still here", "second"}));
  log_.clear();
  EXPECT_EQ(Offer(), 3);
  EXPECT_EQ(log_, (std::vector<std::string>{"second", "added"}));
}

// A delegate may end the engine, and with it the registrar being asked:
// nothing of the registrar is touched after that.
TEST_F(RegistrarDelegates, ADelegateThatEndsTheEngineEndsTheMessage) {
  registrar_->RegisterTopLevelWindowProcDelegate(
      [this](HWND, UINT, WPARAM, LPARAM) {
        log_.push_back("ender");
        VireoDesktopEngineDestroy(std::exchange(engine_, nullptr));
        return std::optional<LRESULT>();
      });
  registrar_->RegisterTopLevelWindowProcDelegate(Logging("after", 1));
  VireoDesktopEngineRef engine = engine_;
  EXPECT_EQ(engine_standin::OfferWindowMessageToDelegates(engine, nullptr,
                                                          kMessage, 0, 0),
            std::nullopt);
  EXPECT_EQ(log_, (std::vector<std::string>{"ender"}));
}

TEST_F(RegistrarDelegates, TheEngineDelegateGoesWithTheRegistrar) {
  VireoDesktopPluginRegistrarRef handle =
      VireoDesktopEngineGetPluginRegistrar(engine_, "Short-lived");
  {
    PluginRegistrarWindows registrar(handle);
    registrar.RegisterTopLevelWindowProcDelegate(Logging("gone", 1));
    EXPECT_EQ(EngineDelegates(), 1u);
  }
  EXPECT_EQ(EngineDelegates(), 0u);
  EXPECT_EQ(Offer(), std::nullopt);
  EXPECT_TRUE(log_.empty());
}

// --- Through a top-level window, as in an app: its procedure offers each
// message to the view controller before handling it.

constexpr wchar_t kTopLevelClass[] = L"WINDOW_PROC_DELEGATES_TEST_TOP";
VireoViewController* hooked_controller = nullptr;

LRESULT CALLBACK TopLevelProc(HWND window, UINT message, WPARAM wparam,
                              LPARAM lparam) {
  if (hooked_controller != nullptr) {
    const std::optional<LRESULT> result =
        hooked_controller->HandleTopLevelWindowProc(window, message, wparam,
                                                    lparam);
    if (result) return *result;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

TEST(RegistrarDelegatesInAWindow, APluginsDelegateAnswersTheWindowsMessage) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = &TopLevelProc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kTopLevelClass;
  ASSERT_TRUE(RegisterClassW(&window_class) != 0 ||
              GetLastError() == ERROR_CLASS_ALREADY_EXISTS);
  HWND window = CreateWindowExW(0, kTopLevelClass, L"", WS_OVERLAPPEDWINDOW, 0,
                                0, 320, 200, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);

  std::vector<std::string> log;
  {
    VireoViewController controller(160, 100, ScriptProject(L"data"));
    ASSERT_NE(controller.engine(), nullptr);
    auto registrar_for = [&](const char* name) {
      return PluginRegistrarManager::GetInstance()->GetRegistrar(
          controller.engine()->GetRegistrarForPlugin(name));
    };
    // The first plugin watches DPI changes and passes them on; the second
    // answers its own message.
    registrar_for("Watcher")->RegisterTopLevelWindowProcDelegate(
        [&](HWND hwnd, UINT message, WPARAM wparam, LPARAM) {
          if (hwnd == window && message == WM_DPICHANGED) {
            log.push_back("watcher saw DPI " + std::to_string(LOWORD(wparam)));
          }
          return std::optional<LRESULT>();
        });
    registrar_for("Answerer")
        ->RegisterTopLevelWindowProcDelegate(
            [&](HWND hwnd, UINT message, WPARAM,
                LPARAM lparam) -> std::optional<LRESULT> {
              if (hwnd != window || message != kMessage) return std::nullopt;
              log.push_back("answerer answered");
              return lparam + 1;
            });
    hooked_controller = &controller;

    EXPECT_EQ(SendMessageW(window, kMessage, 0, 41), 42);
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(144, 144), 0);
    // Not theirs: the window's own handling answers.
    EXPECT_EQ(SendMessageW(window, kMessage + 1, 0, 41), 0);
    hooked_controller = nullptr;
  }
  DestroyWindow(window);
  EXPECT_EQ(log, (std::vector<std::string>{"answerer answered",
                                           "watcher saw DPI 144"}));
}

}  // namespace
}  // namespace vireo
