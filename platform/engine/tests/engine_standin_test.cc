#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "embedding/vireo_desktop_api.h"
#include "platform/engine/engine_control.h"
#include "platform/engine/engine_internal.h"
#include "platform/testing/bounded_wait.h"
#include "platform/testing/temporary_directory.h"

namespace {

constexpr char kChannel[] = "standin/channel";

// `calls` counts the callback's runs, so a test can tell a reply that never came from one answered
// with zero bytes.
struct ReplyLog {
  int calls = 0;
  std::vector<std::uint8_t> last;
};

// The reply callback; `user_data` is the ReplyLog passed along with the send.
void RecordReply(const std::uint8_t* bytes, std::size_t size, void* user_data) {
  auto* log = static_cast<ReplyLog*>(user_data);
  ++log->calls;
  log->last.assign(bytes, bytes + size);
}

TEST(EngineStandinMessenger, PendingRepliesAreAnsweredEmptyAtShutdown) {
  VireoDesktopEngineRef engine = engine_standin::CreateEngine();
  VireoDesktopMessengerRef messenger = VireoDesktopEngineGetMessenger(engine);
  // The extra reference keeps the messenger usable after VireoDesktopEngineDestroy;
  // MessengerReferences then shows only this one is left, and the final release drops it.
  VireoDesktopMessengerAddRef(messenger);
  const std::uint8_t byte = 7;
  ReplyLog log;
  ASSERT_TRUE(VireoDesktopMessengerSendWithReply(messenger, kChannel, &byte, 1,
                                                 &RecordReply, &log));
  // No callback is set on kChannel in this test, and the reply is still pending here.
  EXPECT_EQ(log.calls, 0);
  EXPECT_TRUE(VireoDesktopMessengerIsAvailable(messenger));
  VireoDesktopEngineDestroy(engine);
  // Destroying the engine answers the pending reply exactly once, with zero bytes.
  EXPECT_EQ(log.calls, 1);
  EXPECT_TRUE(log.last.empty());

  // Once the engine is gone nothing is accepted.
  EXPECT_FALSE(VireoDesktopMessengerIsAvailable(messenger));
  EXPECT_FALSE(VireoDesktopMessengerSend(messenger, kChannel, &byte, 1));
  EXPECT_FALSE(VireoDesktopMessengerSendWithReply(messenger, kChannel, &byte, 1,
                                                  &RecordReply, &log));
  EXPECT_FALSE(engine_standin::DeliverMessage(messenger, kChannel, &byte, 1)
                   ->delivered());
  EXPECT_EQ(engine_standin::MessengerReferences(messenger), 1);
  VireoDesktopMessengerRelease(messenger);
}

struct HandleCatcher {
  const VireoDesktopMessageResponseHandle* handle = nullptr;
  std::string channel;
  std::size_t record_size = 0;
};

void CatchHandle(VireoDesktopMessengerRef,
                 const VireoDesktopMessengerMessage* message, void* user_data) {
  auto* catcher = static_cast<HandleCatcher*>(user_data);
  catcher->handle = message->response_handle;
  catcher->channel = message->channel;
  catcher->record_size = message->struct_size;
}

TEST(EngineStandinMessenger, ResponseHandleIsConsumedOnce) {
  VireoDesktopEngineRef engine = engine_standin::CreateEngine();
  VireoDesktopMessengerRef messenger = VireoDesktopEngineGetMessenger(engine);
  HandleCatcher catcher;
  VireoDesktopMessengerSetCallback(messenger, kChannel, &CatchHandle, &catcher);
  const std::uint8_t byte = 1;
  // DeliverMessage runs CatchHandle before it returns; the checks below read the catcher right
  // away.
  auto delivery = engine_standin::DeliverMessage(messenger, kChannel, &byte, 1);
  EXPECT_EQ(catcher.channel, kChannel);
  // The message record's struct_size is the full size of VireoDesktopMessengerMessage.
  EXPECT_EQ(catcher.record_size, sizeof(VireoDesktopMessengerMessage));

  const std::uint8_t answer = 2;
  VireoDesktopMessengerSendResponse(messenger, catcher.handle, &answer, 1);
  // The first response on the handle is the one the delivery records.
  EXPECT_EQ(delivery->response(), std::vector<std::uint8_t>{2});
  testing::internal::CaptureStderr();
  VireoDesktopMessengerSendResponse(messenger, catcher.handle, &answer, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Engine stand-in: response handle is not open.\n");
  EXPECT_EQ(engine_standin::ResponseHandleMisuses(messenger), 1);
  VireoDesktopEngineDestroy(engine);
}

TEST(EngineStandinMessenger, LockExcludesOtherThreads) {
  VireoDesktopEngineRef engine = engine_standin::CreateEngine();
  VireoDesktopMessengerRef messenger = VireoDesktopEngineGetMessenger(engine);
  VireoDesktopMessengerRef lock = VireoDesktopMessengerLock(messenger);
  // The lock returns the same messenger, which is the value Unlock takes.
  ASSERT_EQ(lock, messenger);
  std::atomic<bool> entered{false};
  // The other thread can set `entered` only after it has taken and released the lock.
  std::thread other([&] {
    VireoDesktopMessengerUnlock(VireoDesktopMessengerLock(messenger));
    entered = true;
  });
  // The sleep gives the other thread time to reach the lock; `entered` still false means it was
  // blocked while this thread held the lock.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(entered);
  VireoDesktopMessengerUnlock(lock);
  // WaitUntil's result is asserted, so the test fails with the message below if `entered` never
  // becomes true after the unlock.
  ASSERT_TRUE(platform_testing::WaitUntil([&] { return entered.load(); }))
      << "the other thread never got the lock once it was free";
  other.join();
  VireoDesktopEngineDestroy(engine);
}

// Global because the destruction handler receives only the registrar and no user data.
std::vector<VireoDesktopPluginRegistrarRef> destroyed_registrars;
void RecordDestroyed(VireoDesktopPluginRegistrarRef registrar) {
  destroyed_registrars.push_back(registrar);
}

TEST(EngineStandinEngine, RegistrarsEndWithTheEngine) {
  VireoDesktopEngineRef engine = engine_standin::CreateEngine();
  VireoDesktopPluginRegistrarRef a =
      VireoDesktopEngineGetPluginRegistrar(engine, "a");
  // The same name returns the same registrar and different names return different ones; every
  // registrar shares the engine's messenger and has no view, because this engine has no view
  // controller.
  EXPECT_EQ(VireoDesktopEngineGetPluginRegistrar(engine, "a"), a);
  VireoDesktopPluginRegistrarRef b =
      VireoDesktopEngineGetPluginRegistrar(engine, "b");
  EXPECT_NE(a, b);
  EXPECT_EQ(VireoDesktopPluginRegistrarGetMessenger(a),
            VireoDesktopEngineGetMessenger(engine));
  EXPECT_EQ(VireoDesktopPluginRegistrarGetView(a), nullptr);
  VireoDesktopPluginRegistrarSetDestructionHandler(a, &RecordDestroyed);
  VireoDesktopPluginRegistrarSetDestructionHandler(b, &RecordDestroyed);
  // Cleared just before Destroy, so only the handler calls made by this destruction are recorded;
  // they are expected in creation order, a then b.
  destroyed_registrars.clear();
  VireoDesktopEngineDestroy(engine);
  EXPECT_EQ(destroyed_registrars,
            (std::vector<VireoDesktopPluginRegistrarRef>{a, b}));
}

TEST(EngineStandinEngine, RecordsTheProjectAndRunsTheNextFrameOnce) {
  // A real project's paths, without a scenario to read.
  engine_standin::SetScenariosEnabled(false);
  const char* arguments[] = {"--one", "two"};
  VireoDesktopEngineProperties properties{};
  properties.assets_path = L"data\\vireo_assets";
  properties.icu_data_path = L"data\\icudtl.dat";
  properties.aot_library_path = L"data\\app.so";
  properties.entrypoint = "";
  properties.entrypoint_argc = 2;
  properties.entrypoint_argv = arguments;
  VireoDesktopEngineRef engine = VireoDesktopEngineCreate(&properties);
  const auto& project = engine_standin::GetRecordedProject(engine);
  EXPECT_EQ(project.assets_path, L"data\\vireo_assets");
  EXPECT_EQ(project.aot_library_path, L"data\\app.so");
  EXPECT_EQ(project.arguments, (std::vector<std::string>{"--one", "two"}));
  // False because entrypoint_argv points to a real array.
  EXPECT_FALSE(project.argument_array_was_null);

  int frames = 0;
  VireoDesktopEngineSetNextFrameCallback(
      engine, [](void* count) { ++*static_cast<int*>(count); }, &frames);
  // The next-frame callback runs on the first frame only: the first SignalFrame returns true, the
  // second returns false, yet FramesDrawn counts both frames.
  EXPECT_TRUE(engine_standin::SignalFrame(engine));
  EXPECT_FALSE(engine_standin::SignalFrame(engine));
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(engine_standin::FramesDrawn(engine), 2);
  VireoDesktopEngineDestroy(engine);
  // The switch is process-wide, and the scenario test below needs scenarios read again.
  engine_standin::SetScenariosEnabled(true);
}

TEST(EngineStandinEngine, ReadsAScenarioWhosePathIsNotAscii) {
  // The argument is UTF-8, as every argument is; Windows must not read it
  // in its ANSI code page.
  platform_testing::TemporaryDirectory directory("scenario");
  const std::filesystem::path folder =
      directory.path() / std::filesystem::path(u8"sé ✓ 🐦");
  std::filesystem::create_directories(folder);
  // The scenario has a single step, "close", which is why steps_total is expected to be 1.
  std::ofstream(folder / "s.txt", std::ios::binary) << "close\n";
  // The path in UTF-8 is the same form the engine reports back as results.scenario_path.
  const std::string scenario = platform_testing::Utf8PathText(folder / "s.txt");
  const std::string argument = "--scenario=" + scenario;
  const char* arguments[] = {argument.c_str()};
  VireoDesktopEngineProperties properties{};
  properties.assets_path = L"";
  properties.icu_data_path = L"";
  properties.aot_library_path = L"";
  properties.entrypoint = "";
  properties.entrypoint_argc = 1;
  properties.entrypoint_argv = arguments;
  VireoDesktopEngineRef engine = VireoDesktopEngineCreate(&properties);
  ASSERT_NE(engine, nullptr);
  // Read right after creation: the scenario was already loaded and counted by the time
  // VireoDesktopEngineCreate returned.
  const engine_standin::ScriptResults results =
      engine_standin::LatestScriptResults();
  EXPECT_EQ(results.scenario_path, scenario);
  EXPECT_EQ(results.steps_total, 1u);
  VireoDesktopEngineDestroy(engine);
}

TEST(EngineStandinEngine, CreationFailuresAreSwitchable) {
  // Only the next view controller creation fails; the one after it is unaffected.
  engine_standin::FailNextViewControllerCreate();
  EXPECT_EQ(
      VireoDesktopViewControllerCreate(1, 1, engine_standin::CreateEngine()),
      nullptr);  // the engine handed over ends there (ASan)
  engine_standin::FailNextEngineCreate();
  // The failure switch covers a single creation, and the next CreateEngine succeeds again.
  EXPECT_EQ(engine_standin::CreateEngine(), nullptr);
  VireoDesktopEngineRef engine = engine_standin::CreateEngine();
  EXPECT_NE(engine, nullptr) << "switch not reset";
  VireoDesktopEngineDestroy(engine);
  // A null engine gives a null controller without needing a failure switch.
  EXPECT_EQ(VireoDesktopViewControllerCreate(1, 1, nullptr), nullptr);
}

TEST(EngineStandinEngine, CountsFontReloads) {
  // TotalFontReloads counts across every engine, so the reset makes the total equal to this
  // engine's two reloads, which it still reads after the engine is gone.
  engine_standin::ResetControls();
  VireoDesktopEngineRef engine = engine_standin::CreateEngine();
  VireoDesktopEngineReloadSystemFonts(engine);
  VireoDesktopEngineReloadSystemFonts(engine);
  EXPECT_EQ(engine_standin::FontReloads(engine), 2);
  VireoDesktopEngineDestroy(engine);
  EXPECT_EQ(engine_standin::TotalFontReloads(), 2);
}

HWND MakePlainWindow() {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = &DefWindowProcW;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"ENGINE_STANDIN_TEST_PLAIN";
  RegisterClassW(&window_class);  // fails harmlessly when it exists
  return CreateWindowExW(0, L"ENGINE_STANDIN_TEST_PLAIN", L"plain",
                         WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

TEST(EngineStandinView, OnlyLiveViewWindowsLeadToTheirController) {
  VireoDesktopViewControllerRef controller =
      VireoDesktopViewControllerCreate(64, 48, engine_standin::CreateEngine());
  ASSERT_NE(controller, nullptr);
  HWND view =
      VireoDesktopViewGetHWND(VireoDesktopViewControllerGetView(controller));
  EXPECT_EQ(engine_standin::ViewControllerOfWindow(view), controller);
  EXPECT_EQ(engine_standin::ViewControllerOfWindow(nullptr), nullptr);

  // Windows of another class keep their own objects in GWLP_USERDATA (the
  // host window keeps itself there); even one that looks like a controller
  // whose view is that window is not taken for one.
  HWND plain = MakePlainWindow();
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(engine_standin::ViewControllerOfWindow(plain), nullptr);
  // A controller on the stack whose view points back to itself and to `plain`; even with it stored
  // in GWLP_USERDATA, the lookup returns null for a window of another class.
  VireoDesktopViewController look_alike;
  look_alike.view.controller = &look_alike;
  look_alike.view.window = plain;
  SetWindowLongPtrW(plain, GWLP_USERDATA,
                    reinterpret_cast<LONG_PTR>(&look_alike));
  EXPECT_EQ(engine_standin::ViewControllerOfWindow(plain), nullptr);

  // A view window taken along by its parent while its controller lives on.
  VireoDesktopViewControllerRef second =
      VireoDesktopViewControllerCreate(64, 48, engine_standin::CreateEngine());
  ASSERT_NE(second, nullptr);
  HWND second_view =
      VireoDesktopViewGetHWND(VireoDesktopViewControllerGetView(second));
  // Once reparented under `plain`, the view window is destroyed along with it; the lookup then
  // returns null although the controller still exists, and destroying that controller afterward is
  // still expected to work.
  SetParent(second_view, plain);
  DestroyWindow(plain);
  EXPECT_FALSE(IsWindow(second_view));
  EXPECT_EQ(engine_standin::ViewControllerOfWindow(second_view), nullptr);
  VireoDesktopViewControllerDestroy(second);

  // A view window destroyed with its controller.
  EXPECT_EQ(engine_standin::ViewControllerOfWindow(view), controller);
  VireoDesktopViewControllerDestroy(controller);
  EXPECT_EQ(engine_standin::ViewControllerOfWindow(view), nullptr);
}

// `frame` only supplies an address to return as the pixel buffer; the test compares pointers and
// never reads it.
struct TextureProbe {
  int calls = 0;
  std::size_t width = 0;
  std::size_t height = 0;
  int frame = 0;  // what the callback hands back
};

const VireoDesktopPixelBuffer* ProbePixels(std::size_t width,
                                           std::size_t height, void* data) {
  auto* probe = static_cast<TextureProbe*>(data);
  ++probe->calls;
  probe->width = width;
  probe->height = height;
  // The address goes out only as a pointer value; RequestTextureFrame hands it back unchanged,
  // which the check at the request compares.
  return reinterpret_cast<const VireoDesktopPixelBuffer*>(&probe->frame);
}

const VireoDesktopGpuSurfaceDescriptor* ProbeSurface(std::size_t, std::size_t,
                                                     void* data) {
  ++static_cast<TextureProbe*>(data)->calls;
  return nullptr;
}

TEST(EngineStandinTextures, KeepsRecordsAndAsksForFrames) {
  VireoDesktopEngineRef engine = engine_standin::CreateEngine();
  VireoDesktopTextureRegistrarRef textures =
      VireoDesktopRegistrarGetTextureRegistrar(
          VireoDesktopEngineGetPluginRegistrar(engine, "p"));
  TextureProbe pixels;
  VireoDesktopTextureInfo pixel_info{};
  pixel_info.kind = kVireoDesktopPixelBufferTexture;
  pixel_info.pixel_buffer.callback = &ProbePixels;
  pixel_info.pixel_buffer.user_data = &pixels;
  const int64_t pixel_id = VireoDesktopTextureRegistrarRegisterExternalTexture(
      textures, &pixel_info);
  TextureProbe surface;
  VireoDesktopTextureInfo surface_info{};
  surface_info.kind = kVireoDesktopGpuSurfaceTexture;
  surface_info.gpu_surface.struct_size = 32;
  surface_info.gpu_surface.surface_type = 3;
  surface_info.gpu_surface.callback = &ProbeSurface;
  surface_info.gpu_surface.user_data = &surface;
  const int64_t surface_id =
      VireoDesktopTextureRegistrarRegisterExternalTexture(textures,
                                                          &surface_info);
  // Ids are at least 1 and differ between registrations.
  ASSERT_GE(pixel_id, 1);
  ASSERT_NE(surface_id, pixel_id);

  // The registration keeps the 40-byte record as it was passed.
  const auto records = engine_standin::RegisteredTextures(textures);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].id, pixel_id);
  // Each stored record is compared byte for byte with the record passed to the registration.
  EXPECT_EQ(std::memcmp(&records[0].info, &pixel_info, sizeof(pixel_info)), 0);
  EXPECT_EQ(std::memcmp(&records[1].info, &surface_info, sizeof(surface_info)),
            0);

  // The pixel callback receives the requested width and height, and its return value comes back
  // unchanged.
  EXPECT_EQ(engine_standin::RequestTextureFrame(textures, pixel_id, 64, 32),
            &pixels.frame);
  EXPECT_EQ(pixels.calls, 1);
  EXPECT_EQ(pixels.width, 64u);
  EXPECT_EQ(pixels.height, 32u);
  // The surface callback returns null; only its call count is checked.
  engine_standin::RequestTextureFrame(textures, surface_id, 1, 1);
  EXPECT_EQ(surface.calls, 1);

  EXPECT_TRUE(VireoDesktopTextureRegistrarMarkExternalTextureFrameAvailable(
      textures, pixel_id));
  EXPECT_TRUE(VireoDesktopTextureRegistrarMarkExternalTextureFrameAvailable(
      textures, pixel_id));
  // Each mark on a registered id returns true and adds one to frames_marked.
  EXPECT_EQ(engine_standin::RegisteredTextures(textures)[0].frames_marked, 2);

  int done = 0;
  // The unregister callback runs before the call returns, since `done` is 1 right after it.
  VireoDesktopTextureRegistrarUnregisterExternalTexture(
      textures, pixel_id, [](void* count) { ++*static_cast<int*>(count); },
      &done);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(engine_standin::UnregisteredTextures(textures),
            std::vector<int64_t>{pixel_id});
  // After unregistering, marking returns false and frame requests return null without calling the
  // callback, so `calls` stays at 1.
  EXPECT_FALSE(VireoDesktopTextureRegistrarMarkExternalTextureFrameAvailable(
      textures, pixel_id));
  EXPECT_EQ(engine_standin::RequestTextureFrame(textures, pixel_id, 1, 1),
            nullptr);
  EXPECT_EQ(pixels.calls, 1);
  VireoDesktopEngineDestroy(engine);
}

TEST(EngineStandinTextures, RejectsMalformedRecords) {
  VireoDesktopEngineRef engine = engine_standin::CreateEngine();
  VireoDesktopTextureRegistrarRef textures =
      VireoDesktopRegistrarGetTextureRegistrar(
          VireoDesktopEngineGetPluginRegistrar(engine, "p"));
  VireoDesktopTextureInfo unknown_kind{};
  // 5 is neither of the two texture kinds the other test uses.
  unknown_kind.kind = 5;
  VireoDesktopTextureInfo unsized_surface{};
  // A GPU surface record whose struct_size is left at 0.
  unsized_surface.kind = kVireoDesktopGpuSurfaceTexture;
  // Each rejected record writes one line to stderr, returns -1 and registers nothing.
  testing::internal::CaptureStderr();
  EXPECT_EQ(VireoDesktopTextureRegistrarRegisterExternalTexture(textures,
                                                                &unknown_kind),
            -1);
  EXPECT_EQ(VireoDesktopTextureRegistrarRegisterExternalTexture(
                textures, &unsized_surface),
            -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Engine stand-in: unknown texture kind 5.\n"
            "Engine stand-in: GPU surface record of size 0, expected 32.\n");
  EXPECT_TRUE(engine_standin::RegisteredTextures(textures).empty());
  VireoDesktopEngineDestroy(engine);
}

}  // namespace
