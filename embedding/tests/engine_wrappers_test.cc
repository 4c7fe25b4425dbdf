/*
 * Tests the embedding wrappers by driving the engine through engine_standin calls. They cover
 * ScriptProject's derived paths, the record VireoEngine hands the engine, next-frame callbacks,
 * and VireoViewController's failed creation, forced redraws and teardown order. Reports are
 * checked through captured stderr, and frames posted to the message loop are run with
 * PumpPendingMessages.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "embedding/script_project.h"
#include "embedding/vireo_engine.h"
#include "embedding/vireo_view_controller.h"
#include "platform/engine/engine_control.h"
#include "platform/testing/message_pump.h"

namespace vireo {
namespace {

// Must follow testing::internal::CaptureStderr; returns what was written since then and ends the
// capture.
std::string TakeStderr() { return testing::internal::GetCapturedStderr(); }

using platform_testing::PumpPendingMessages;

TEST(ScriptProject, PathsAreTheBaseDirectoryPlusFixedNames) {
  ScriptProject project(L"data");
  // Each path is the base directory joined to a fixed name with a backslash.
  EXPECT_EQ(project.assets_path(), L"data\\vireo_assets");
  EXPECT_EQ(project.icu_data_path(), L"data\\icudtl.dat");
  EXPECT_EQ(project.aot_library_path(), L"data\\app.so");
  EXPECT_EQ(project.entrypoint(), "");
  EXPECT_TRUE(project.entrypoint_arguments().empty());
}

TEST(VireoEngine, PropertiesRecordCarriesTheProject) {
  struct Case {
    std::vector<std::string> arguments;
    bool array_null;
  };
  // An empty argument list reaches the engine as a null array; a non-empty one, including an
  // empty-string element, arrives as given.
  for (const Case& c : {Case{{}, true}, Case{{"a", "b c", ""}, false}}) {
    ScriptProject project(L"data");
    project.set_entrypoint_arguments(c.arguments);
    VireoEngine engine(project);
    ASSERT_NE(engine.engine(), nullptr);
    const auto& recorded = engine_standin::GetRecordedProject(engine.engine());
    EXPECT_EQ(recorded.assets_path, L"data\\vireo_assets");
    EXPECT_EQ(recorded.icu_data_path, L"data\\icudtl.dat");
    EXPECT_EQ(recorded.aot_library_path, L"data\\app.so");
    EXPECT_EQ(recorded.entrypoint, "");
    EXPECT_EQ(recorded.arguments, c.arguments);
    EXPECT_EQ(recorded.argument_array_was_null, c.array_null);
    EXPECT_EQ(recorded.setting_0, 0);
    EXPECT_EQ(recorded.setting_1, 0);
  }
}

TEST(VireoEngine, WithoutEngineRegistrarRequestsReportAndReturnNull) {
  // Only the next creation fails, so engine() is null and the registrar request prints one line
  // and returns null.
  engine_standin::FailNextEngineCreate();
  VireoEngine engine(ScriptProject(L"data"));
  EXPECT_EQ(engine.engine(), nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(engine.GetRegistrarForPlugin("Any"), nullptr);
  EXPECT_EQ(TakeStderr(),
            "Cannot get plugin registrar on an engine that isn't running; "
            "call Run first.\n");
}

TEST(VireoEngine, OnlyTheLastNextFrameCallbackRunsAndOnlyOnce) {
  VireoEngine engine(ScriptProject(L"data"));
  std::vector<int> ran;
  engine.SetNextFrameCallback([&] { ran.push_back(1); });
  // The second set replaces the first: the first signal runs callback 2 and reports true, and the
  // second finds nothing left.
  engine.SetNextFrameCallback([&] { ran.push_back(2); });
  EXPECT_TRUE(engine_standin::SignalFrame(engine.engine()));
  EXPECT_FALSE(engine_standin::SignalFrame(engine.engine()));
  EXPECT_EQ(ran, std::vector<int>{2});
}

TEST(VireoEngine, ACallbackMayAskForTheNextFrameAgain) {
  VireoEngine engine(ScriptProject(L"data"));
  int runs = 0;
  // Captured by reference, so the callback can hand itself back to the engine.
  std::function<void()> again = [&] {
    // A callback set while one runs is kept for the next frame: runs goes 1, 2, 3, and the third
    // does not re-arm, which ends the loop.
    if (++runs < 3) engine.SetNextFrameCallback(again);
  };
  engine.SetNextFrameCallback(again);
  while (engine_standin::SignalFrame(engine.engine())) {
  }
  EXPECT_EQ(runs, 3);
}

// The engine handed to a controller that could not be made is already
// ended, so the controller keeps no engine and calls nothing on it.
TEST(VireoViewController, FailedCreationReportsAndKeepsNeitherViewNorEngine) {
  for (bool fail_engine : {false, true}) {
    SCOPED_TRACE(fail_engine ? "engine" : "view controller");
    // Drains messages recorded by earlier tests or cases, so the check below sees only this
    // case's.
    engine_standin::TakeOfferedTopLevelMessages();
    if (fail_engine) {
      engine_standin::FailNextEngineCreate();
    } else {
      engine_standin::FailNextViewControllerCreate();
    }
    testing::internal::CaptureStderr();
    auto controller =
        std::make_unique<VireoViewController>(800, 600, ScriptProject(L"data"));
    EXPECT_EQ(TakeStderr(), "Failed to create view controller.\n");
    EXPECT_EQ(controller->view(), nullptr);
    EXPECT_EQ(controller->engine(), nullptr);
    // Without a view these calls do nothing, and the window message is not taken.
    controller->ForceRedraw();
    EXPECT_EQ(
        controller->HandleTopLevelWindowProc(nullptr, WM_FONTCHANGE, 0, 0),
        std::nullopt);
    EXPECT_TRUE(engine_standin::TakeOfferedTopLevelMessages().empty());
    controller.reset();  // no controller call
  }
}

// A frame drawn before anyone asked for one does not use up a callback set
// afterwards: the forced redraw draws the frame that runs it.
TEST(VireoViewController, ForcedRedrawAfterAnEarlierFrameRunsTheCallback) {
  VireoViewController controller(640, 480, ScriptProject(L"data"));
  VireoDesktopEngineRef engine = controller.engine()->engine();
  // An unrequested frame returns false but is still drawn, which is why two frames are counted
  // below.
  EXPECT_FALSE(engine_standin::SignalFrame(engine));  // nothing to run yet
  bool shown = false;
  controller.engine()->SetNextFrameCallback([&] { shown = true; });
  controller.ForceRedraw();
  EXPECT_FALSE(shown);  // the frame comes through the message loop
  PumpPendingMessages();
  EXPECT_TRUE(shown);
  EXPECT_EQ(engine_standin::FramesDrawn(engine), 2);
}

// A handler's captured state notices whether the engine can still call it
// when the messenger frees it.
struct FreedAfterEngine {
  VireoDesktopMessengerRef messenger;
  bool* engine_gone_when_freed;
  // Runs when the last copy is freed, and records whether the engine's messenger was gone by then.
  ~FreedAfterEngine() {
    *engine_gone_when_freed = !VireoDesktopMessengerIsAvailable(messenger);
  }
};

TEST(VireoViewController, HandlersAreFreedOnlyAfterTheEngineIsGone) {
  bool engine_gone_when_freed = false;
  VireoDesktopMessengerRef messenger = nullptr;
  HWND view_window = nullptr;
  {
    VireoViewController controller(640, 480, ScriptProject(L"data"));
    ASSERT_NE(controller.view(), nullptr);
    view_window = controller.view()->GetNativeWindow();
    EXPECT_TRUE(IsWindow(view_window));
    messenger = VireoDesktopEngineGetMessenger(controller.engine()->engine());
    // The extra reference keeps the handle usable for the availability check after the controller
    // is gone; it is released at the end.
    VireoDesktopMessengerAddRef(messenger);
    // The only owner is the handler's capture, so the destructor runs exactly when the messenger
    // frees that handler.
    auto sentinel = std::make_shared<FreedAfterEngine>(
        FreedAfterEngine{messenger, &engine_gone_when_freed});
    controller.engine()->messenger()->SetMessageHandler(
        "channel",
        [sentinel](const std::uint8_t*, std::size_t, BinaryReply) {});
  }
  EXPECT_TRUE(engine_gone_when_freed);
  // The controller's destruction must also destroy its native view window.
  EXPECT_FALSE(IsWindow(view_window))
      << "the view window outlived its controller";
  VireoDesktopMessengerRelease(messenger);
}

}  // namespace
}  // namespace vireo
