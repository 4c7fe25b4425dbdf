#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "embedding/plugin_registrar_manager.h"
#include "embedding/plugin_registrar_windows.h"
#include "embedding/texture_registrar_impl.h"
#include "embedding/vireo_view_controller.h"
#include "messaging/method_channel.h"
#include "messaging/method_result_functions.h"
#include "messaging/standard_method_codec.h"
#include "platform/engine/engine_control.h"

namespace vireo {
namespace {

// Records, at destruction, what its registrar still had.
class ProbePlugin : public Plugin {
 public:
  struct Seen {
    bool destroyed = false;
    bool had_messenger = false;
    bool had_texture_registrar = false;
    bool had_view = false;
  };
  ProbePlugin(PluginRegistrarWindows* registrar, Seen* seen)
      : registrar_(registrar), seen_(seen) {}
  ~ProbePlugin() override {
    seen_->destroyed = true;
    seen_->had_messenger = registrar_->messenger() != nullptr;
    seen_->had_texture_registrar = registrar_->texture_registrar() != nullptr;
    seen_->had_view = registrar_->GetView() != nullptr;
  }

 private:
  PluginRegistrarWindows* registrar_;
  Seen* seen_;
};

// Calls the script side with results that capture `this`, as a plugin
// naturally writes them, and writes down each answer and its own end. Its
// destructor makes one more call.
class CallingPlugin : public Plugin {
 public:
  CallingPlugin(BinaryMessenger* messenger, std::vector<std::string>* log)
      : channel_(messenger, "test/calls",
                 &StandardMethodCodec::GetInstance()),
        log_(log) {}
  ~CallingPlugin() override {
    Call("from the destructor");
    log_->push_back(name_ + " destroyed");
  }
  void Call(const std::string& method) {
    channel_.InvokeMethod(
        method, nullptr,
        std::make_unique<MethodResultFunctions<>>(
            [this, method](const EncodableValue*) { Log(method, "success"); },
            [this, method](const std::string& code, const std::string&,
                           const EncodableValue*) {
              Log(method, "error " + code);
            },
            [this, method] { Log(method, "not implemented"); }));
  }

 private:
  // Reads the plugin's own members: after the plugin is freed, this is
  // what AddressSanitizer reports.
  void Log(const std::string& method, const std::string& answer) {
    log_->push_back(name_ + ": " + method + ": " + answer);
  }

  MethodChannel<> channel_;
  std::vector<std::string>* const log_;
  const std::string name_ = "plugin";
};

// No call outlives its plugin: a call still unanswered when the registrar
// destroys its plugins is answered "not implemented" first, a call made
// while they go is answered at once, and the engine's answer after that is
// dropped; whether the engine answers after ClearPlugins or at its own
// shutdown, after its registrars are gone.
TEST(PluginRegistrar, PendingCallsAreAnsweredBeforeThePluginGoes) {
  using Log = std::vector<std::string>;
  VireoDesktopEngineRef engine = engine_standin::CreateEngine();
  VireoDesktopMessengerRef messenger = VireoDesktopEngineGetMessenger(engine);
  PluginRegistrarWindows* registrar = PluginRegistrarManager::GetInstance()
      ->GetRegistrar(VireoDesktopEngineGetPluginRegistrar(engine, "Calls"));
  Log log;
  const auto add_plugin = [&] {
    auto plugin = std::make_unique<CallingPlugin>(registrar->messenger(), &log);
    CallingPlugin* raw = plugin.get();
    registrar->AddPlugin(std::move(plugin));
    return raw;
  };
  const auto answer_all_with_success = [&] {
    const auto success = StandardMethodCodec::GetInstance().EncodeSuccessEnvelope();
    for (const auto& sent : engine_standin::TakeSentMessages(messenger)) {
      EXPECT_TRUE(engine_standin::AnswerSentMessage(
          messenger, sent.id, success->data(), success->size()));
    }
  };

  CallingPlugin* plugin = add_plugin();
  plugin->Call("answered");
  answer_all_with_success();
  plugin->Call("pending");
  const auto still_pending = engine_standin::TakeSentMessages(messenger);
  registrar->ClearPlugins();
  EXPECT_EQ(log, (Log{"plugin: answered: success",
                      "plugin: pending: not implemented",
                      "plugin: from the destructor: not implemented",
                      "plugin destroyed"}));
  // The engine answers late: dropped.
  log.clear();
  ASSERT_EQ(still_pending.size(), 1u);
  const auto success = StandardMethodCodec::GetInstance().EncodeSuccessEnvelope();
  EXPECT_TRUE(engine_standin::AnswerSentMessage(
      messenger, still_pending[0].id, success->data(), success->size()));
  EXPECT_EQ(log, Log{});

  // The registrar takes plugins and calls again; at the engine's shutdown
  // the registrar goes first, and the engine's own "not implemented" for
  // the call comes after the plugin is gone.
  plugin = add_plugin();
  plugin->Call("at shutdown");
  VireoDesktopEngineDestroy(engine);
  EXPECT_EQ(log, (Log{"plugin: at shutdown: not implemented",
                      "plugin: from the destructor: not implemented",
                      "plugin destroyed"}));
}

// ClearPlugins refuses replies only while the plugins go: a plugin added
// after it calls the script side and gets the script side's own answer,
// not "not implemented" at once.
TEST(PluginRegistrar, APluginAddedAfterAClearIsAnsweredByTheScriptSide) {
  using Log = std::vector<std::string>;
  VireoDesktopEngineRef engine = engine_standin::CreateEngine();
  VireoDesktopMessengerRef messenger = VireoDesktopEngineGetMessenger(engine);
  PluginRegistrarWindows* registrar = PluginRegistrarManager::GetInstance()
      ->GetRegistrar(VireoDesktopEngineGetPluginRegistrar(engine, "Cleared"));
  Log log;
  registrar->AddPlugin(
      std::make_unique<CallingPlugin>(registrar->messenger(), &log));
  registrar->ClearPlugins();
  ASSERT_EQ(log, (Log{"plugin: from the destructor: not implemented",
                      "plugin destroyed"}));

  log.clear();
  auto plugin = std::make_unique<CallingPlugin>(registrar->messenger(), &log);
  CallingPlugin* later = plugin.get();
  registrar->AddPlugin(std::move(plugin));
  later->Call("after the clear");
  EXPECT_EQ(log, Log{});  // waits for the script side
  const auto sent = engine_standin::TakeSentMessages(messenger);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].channel, "test/calls");
  EXPECT_TRUE(sent[0].expects_reply);
  const auto answer = StandardMethodCodec::GetInstance().EncodeErrorEnvelope(
      "from_the_script_side");
  EXPECT_TRUE(engine_standin::AnswerSentMessage(
      messenger, sent[0].id, answer->data(), answer->size()));
  EXPECT_EQ(log, Log{"plugin: after the clear: error from_the_script_side"});
  VireoDesktopEngineDestroy(engine);
}

TEST(PluginRegistrarManager, OneWrapperPerHandleUntilTheEngineDestroysIt) {
  auto* manager = PluginRegistrarManager::GetInstance();
  const std::size_t before = manager->size();
  VireoDesktopEngineRef engine = engine_standin::CreateEngine();
  VireoDesktopPluginRegistrarRef handle =
      VireoDesktopEngineGetPluginRegistrar(engine, "Probe");
  PluginRegistrarWindows* first = manager->GetRegistrar(handle);
  EXPECT_EQ(manager->GetRegistrar(handle), first);
  EXPECT_EQ(manager->size(), before + 1);
  // No view controller: no view.
  EXPECT_EQ(first->GetView(), nullptr);

  ProbePlugin::Seen seen;
  first->AddPlugin(std::make_unique<ProbePlugin>(first, &seen));
  VireoDesktopEngineDestroy(engine);
  EXPECT_TRUE(seen.destroyed);
  EXPECT_TRUE(seen.had_messenger);
  EXPECT_TRUE(seen.had_texture_registrar);
  EXPECT_EQ(manager->size(), before);
}

TEST(PluginRegistrarManager, RegistrarOfAnEngineWithAViewHasTheView) {
  ProbePlugin::Seen seen;
  {
    VireoViewController controller(320, 200, ScriptProject(L"data"));
    VireoDesktopPluginRegistrarRef handle =
        controller.engine()->GetRegistrarForPlugin("WithView");
    PluginRegistrarWindows* registrar =
        PluginRegistrarManager::GetInstance()->GetRegistrar(handle);
    ASSERT_NE(registrar->GetView(), nullptr);
    EXPECT_EQ(registrar->GetView()->GetNativeWindow(),
              controller.view()->GetNativeWindow());
    registrar->AddPlugin(std::make_unique<ProbePlugin>(registrar, &seen));
  }
  EXPECT_TRUE(seen.destroyed);
  EXPECT_TRUE(seen.had_view);
}

TEST(TextureRegistrar, UnknownTexturesAreRefusedWithOneLine) {
  VireoDesktopEngineRef engine = engine_standin::CreateEngine();
  TextureRegistrarImpl textures(VireoDesktopRegistrarGetTextureRegistrar(
      VireoDesktopEngineGetPluginRegistrar(engine, "Textures")));
  testing::internal::CaptureStderr();
  EXPECT_EQ(textures.RegisterTexture(nullptr), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Attempting to register unknown texture variant.\n");

  TextureVariant pixels{PixelBufferTexture(
      [](std::size_t, std::size_t) -> const VireoDesktopPixelBuffer* {
        return nullptr;
      })};
  const std::int64_t id = textures.RegisterTexture(&pixels);
  EXPECT_GE(id, 0);
  EXPECT_TRUE(textures.MarkTextureFrameAvailable(id));
  int completions = 0;
  textures.UnregisterTexture(id, [&] { ++completions; });
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(textures.UnregisterTexture(12345));  // true whatever the engine
  VireoDesktopEngineDestroy(engine);
}

// The 40-byte records the engine receives, read back byte by byte.
TEST(TextureRegistrar, RecordsCarryTheKindCallbackAndTextureObject) {
  VireoDesktopEngineRef engine = engine_standin::CreateEngine();
  VireoDesktopTextureRegistrarRef handle =
      VireoDesktopRegistrarGetTextureRegistrar(
          VireoDesktopEngineGetPluginRegistrar(engine, "Textures"));
  TextureRegistrarImpl textures(handle);

  static int pixel_token, surface_token;
  std::vector<std::pair<std::size_t, std::size_t>> asked;
  TextureVariant pixels{PixelBufferTexture(
      [&](std::size_t width, std::size_t height) {
        asked.emplace_back(width, height);
        return reinterpret_cast<const VireoDesktopPixelBuffer*>(&pixel_token);
      })};
  TextureVariant surface{GpuSurfaceTexture(
      7, [&](std::size_t width, std::size_t height) {
        asked.emplace_back(width, height);
        return reinterpret_cast<const VireoDesktopGpuSurfaceDescriptor*>(
            &surface_token);
      })};
  const std::int64_t pixel_id = textures.RegisterTexture(&pixels);
  const std::int64_t surface_id = textures.RegisterTexture(&surface);

  auto bytes_of = [](const VireoDesktopTextureInfo& info) {
    std::vector<std::uint8_t> bytes(sizeof(info));
    std::memcpy(bytes.data(), &info, sizeof(info));
    return bytes;
  };
  auto word_at = [](const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + at, sizeof(word));
    return word;
  };
  for (const auto& record : engine_standin::RegisteredTextures(handle)) {
    const std::vector<std::uint8_t> bytes = bytes_of(record.info);
    ASSERT_EQ(bytes.size(), 40u);
    if (record.id == pixel_id) {
      EXPECT_EQ(word_at(bytes, 0), 0u);  // kind 0, then four zero bytes
      EXPECT_NE(word_at(bytes, 8), 0u);  // callback
      EXPECT_EQ(word_at(bytes, 16),
                reinterpret_cast<std::uintptr_t>(&std::get<0>(pixels)));
      EXPECT_EQ(word_at(bytes, 24), 0u);
      EXPECT_EQ(word_at(bytes, 32), 0u);
    } else {
      ASSERT_EQ(record.id, surface_id);
      EXPECT_EQ(word_at(bytes, 0), 1u);   // kind 1, then four zero bytes
      EXPECT_EQ(word_at(bytes, 8), 32u);  // size of the surface part
      EXPECT_EQ(word_at(bytes, 16), 7u);  // surface type, four zero bytes
      EXPECT_NE(word_at(bytes, 24), 0u);  // callback
      EXPECT_EQ(word_at(bytes, 32),
                reinterpret_cast<std::uintptr_t>(&std::get<1>(surface)));
    }
  }
  // The engine asking for frames reaches the textures' callables.
  EXPECT_EQ(engine_standin::RequestTextureFrame(handle, pixel_id, 64, 32),
            &pixel_token);
  EXPECT_EQ(engine_standin::RequestTextureFrame(handle, surface_id, 8, 4),
            &surface_token);
  EXPECT_EQ(asked, (std::vector<std::pair<std::size_t, std::size_t>>{
                       {64, 32}, {8, 4}}));
  VireoDesktopEngineDestroy(engine);
}

}  // namespace
}  // namespace vireo
