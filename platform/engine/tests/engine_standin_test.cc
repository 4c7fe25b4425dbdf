#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "embedding/vireo_desktop_api.h"
#include "platform/engine/engine_control.h"

namespace {

constexpr char kChannel[] = "standin/channel";

struct ReplyLog {
  int calls = 0;
  std::vector<std::uint8_t> last;
};

void RecordReply(const std::uint8_t* bytes, std::size_t size, void* user_data) {
  auto* log = static_cast<ReplyLog*>(user_data);
  ++log->calls;
  log->last.assign(bytes, bytes + size);
}

TEST(EngineStandinMessenger, PendingRepliesAreAnsweredEmptyAtShutdown) {
  VireoDesktopEngineRef engine = engine_standin::CreateEngine();
  VireoDesktopMessengerRef messenger = VireoDesktopEngineGetMessenger(engine);
  VireoDesktopMessengerAddRef(messenger);
  const std::uint8_t byte = 7;
  ReplyLog log;
  ASSERT_TRUE(VireoDesktopMessengerSendWithReply(messenger, kChannel, &byte, 1,
                                                 &RecordReply, &log));
  EXPECT_EQ(log.calls, 0);
  EXPECT_TRUE(VireoDesktopMessengerIsAvailable(messenger));
  VireoDesktopEngineDestroy(engine);
  EXPECT_EQ(log.calls, 1);
  EXPECT_TRUE(log.last.empty());

  // Once the engine is gone nothing is accepted.
  EXPECT_FALSE(VireoDesktopMessengerIsAvailable(messenger));
  EXPECT_FALSE(VireoDesktopMessengerSend(messenger, kChannel, &byte, 1));
  EXPECT_FALSE(VireoDesktopMessengerSendWithReply(messenger, kChannel, &byte,
                                                  1, &RecordReply, &log));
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

void CatchHandle(VireoDesktopMessengerRef, const VireoDesktopMessengerMessage* message,
                 void* user_data) {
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
  auto delivery = engine_standin::DeliverMessage(messenger, kChannel, &byte, 1);
  EXPECT_EQ(catcher.channel, kChannel);
  EXPECT_EQ(catcher.record_size, sizeof(VireoDesktopMessengerMessage));

  const std::uint8_t answer = 2;
  VireoDesktopMessengerSendResponse(messenger, catcher.handle, &answer, 1);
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
  ASSERT_EQ(lock, messenger);
  std::atomic<bool> entered{false};
  std::thread other([&] {
    VireoDesktopMessengerUnlock(VireoDesktopMessengerLock(messenger));
    entered = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(entered);
  VireoDesktopMessengerUnlock(lock);
  other.join();
  EXPECT_TRUE(entered);
  VireoDesktopEngineDestroy(engine);
}

std::vector<VireoDesktopPluginRegistrarRef> destroyed_registrars;
void RecordDestroyed(VireoDesktopPluginRegistrarRef registrar) {
  destroyed_registrars.push_back(registrar);
}

TEST(EngineStandinEngine, RegistrarsEndWithTheEngine) {
  VireoDesktopEngineRef engine = engine_standin::CreateEngine();
  VireoDesktopPluginRegistrarRef a =
      VireoDesktopEngineGetPluginRegistrar(engine, "a");
  EXPECT_EQ(VireoDesktopEngineGetPluginRegistrar(engine, "a"), a);
  VireoDesktopPluginRegistrarRef b =
      VireoDesktopEngineGetPluginRegistrar(engine, "b");
  EXPECT_NE(a, b);
  EXPECT_EQ(VireoDesktopPluginRegistrarGetMessenger(a),
            VireoDesktopEngineGetMessenger(engine));
  EXPECT_EQ(VireoDesktopPluginRegistrarGetView(a), nullptr);
  VireoDesktopPluginRegistrarSetDestructionHandler(a, &RecordDestroyed);
  VireoDesktopPluginRegistrarSetDestructionHandler(b, &RecordDestroyed);
  destroyed_registrars.clear();
  VireoDesktopEngineDestroy(engine);
  EXPECT_EQ(destroyed_registrars,
            (std::vector<VireoDesktopPluginRegistrarRef>{a, b}));
}

TEST(EngineStandinEngine, RecordsTheProjectAndRunsTheNextFrameOnce) {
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
  EXPECT_FALSE(project.argument_array_was_null);

  int frames = 0;
  VireoDesktopEngineSetNextFrameCallback(
      engine, [](void* count) { ++*static_cast<int*>(count); }, &frames);
  EXPECT_TRUE(engine_standin::SignalFrame(engine));
  EXPECT_FALSE(engine_standin::SignalFrame(engine));
  EXPECT_EQ(frames, 1);
  VireoDesktopEngineDestroy(engine);
}

TEST(EngineStandinEngine, ViewControllerTakesTheEngineOver) {
  VireoDesktopEngineRef engine = engine_standin::CreateEngine();
  VireoDesktopViewControllerRef controller =
      VireoDesktopViewControllerCreate(640, 480, engine);
  ASSERT_NE(controller, nullptr);
  VireoDesktopViewRef view = VireoDesktopViewControllerGetView(controller);
  EXPECT_NE(VireoDesktopViewGetHWND(view), nullptr);
  EXPECT_EQ(VireoDesktopPluginRegistrarGetView(
                VireoDesktopEngineGetPluginRegistrar(engine, "p")),
            view);
  VireoDesktopViewControllerDestroy(controller);  // ends the engine (ASan)

  engine_standin::FailNextViewControllerCreate();
  EXPECT_EQ(VireoDesktopViewControllerCreate(1, 1, engine_standin::CreateEngine()),
            nullptr);
  engine_standin::FailNextEngineCreate();
  EXPECT_EQ(engine_standin::CreateEngine(), nullptr);
  EXPECT_EQ(VireoDesktopViewControllerCreate(1, 1, nullptr), nullptr);
}

TEST(EngineStandinEngine, TexturesGetIdsAndUnregisterCallsBack) {
  VireoDesktopEngineRef engine = engine_standin::CreateEngine();
  VireoDesktopTextureRegistrarRef textures = VireoDesktopRegistrarGetTextureRegistrar(
      VireoDesktopEngineGetPluginRegistrar(engine, "p"));
  VireoDesktopTextureInfo info{};
  info.kind = kVireoDesktopPixelBufferTexture;
  const int64_t id =
      VireoDesktopTextureRegistrarRegisterExternalTexture(textures, &info);
  EXPECT_GE(id, 1);
  EXPECT_TRUE(
      VireoDesktopTextureRegistrarMarkExternalTextureFrameAvailable(textures, id));
  info.kind = 5;
  EXPECT_EQ(VireoDesktopTextureRegistrarRegisterExternalTexture(textures, &info), -1);
  bool done = false;
  VireoDesktopTextureRegistrarUnregisterExternalTexture(
      textures, id, [](void* flag) { *static_cast<bool*>(flag) = true; }, &done);
  EXPECT_TRUE(done);
  EXPECT_FALSE(
      VireoDesktopTextureRegistrarMarkExternalTextureFrameAvailable(textures, id));
  EXPECT_EQ(VireoDesktopGetDpiForMonitor(nullptr), 96u);
  VireoDesktopEngineDestroy(engine);
}

}  // namespace
