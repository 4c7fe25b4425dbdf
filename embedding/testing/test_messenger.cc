/*
 * Plays the script side of an engine it creates itself. Outgoing calls are encoded with the codec
 * of their channel, chosen by the longest matching prefix. They are delivered, and the thread's
 * message loop is pumped until the answer comes or the wait runs out. Whatever the plugins send is
 * collected lazily by each Take or Wait call, sorted per channel in unread_ into events or calls,
 * and each call's codec is kept by id so that AnswerMethodCall encodes in the same codec. The
 * hidden window is made on first use and points back to this messenger through GWLP_USERDATA, so
 * its procedure can offer messages to the delegates.
 */
#include "embedding/testing/test_messenger.h"

#include <iostream>
#include <memory>
#include <utility>

#include "messaging/method_call.h"
#include "messaging/standard_method_codec.h"
#include "platform/engine/engine_control.h"
#include "platform/testing/message_pump.h"

namespace vireo {

namespace {

// Shared by every messenger in the process; a second registration of the class is tolerated in
// window().
constexpr wchar_t kWindowClassName[] = L"VIREO_TEST_MESSENGER_WINDOW";

// Only the kind is set; value, code and message stay default-constructed.
MethodResponse ResponseOfKind(MethodResponse::Kind kind) {
  MethodResponse response;
  response.kind = kind;
  return response;
}

}  // namespace

TestMessenger::TestMessenger(const MethodCodec<EncodableValue>* codec)
    : codec_(codec != nullptr ? codec : &StandardMethodCodec::GetInstance()) {
  // On failure engine_ and messenger_ both stay null, which makes every later call return early
  // with kUnhandled, false, nullptr or nothing.
  engine_ = engine_standin::CreateEngine();
  if (engine_ == nullptr) {
    std::cerr << "TestMessenger: the engine could not be created.\n";
    return;
  }
  messenger_ = VireoDesktopEngineGetMessenger(engine_);
}

TestMessenger::~TestMessenger() {
  // The plugins go with the engine, while the window they may have seen
  // still exists; the window's procedure no longer reaches the engine.
  if (VireoDesktopEngineRef engine = std::exchange(engine_, nullptr)) {
    messenger_ = nullptr;
    VireoDesktopEngineDestroy(engine);
  }
  if (HWND window = std::exchange(window_, nullptr)) {
    // DestroyWindow still sends messages such as WM_DESTROY to WindowProc; with the user data
    // zeroed they go straight to DefWindowProcW.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
  }
}

VireoDesktopPluginRegistrarRef TestMessenger::RegisterPlugin(
    std::string_view plugin_name, const RegisterFunction& register_function) {
  // Without an engine, register_function is never called.
  if (engine_ == nullptr) return nullptr;
  VireoDesktopPluginRegistrarRef registrar =
      VireoDesktopEngineGetPluginRegistrar(engine_,
                                           std::string(plugin_name).c_str());
  register_function(registrar);
  return registrar;
}

void TestMessenger::SetChannelCodec(std::string_view prefix,
                                    const MethodCodec<EncodableValue>* codec) {
  // Setting the same prefix again replaces its codec. Calls already taken keep the codec recorded
  // for them in call_codecs_.
  channel_codecs_.insert_or_assign(std::string(prefix), codec);
}

const MethodCodec<EncodableValue>& TestMessenger::CodecOf(
    std::string_view channel) const {
  const MethodCodec<EncodableValue>* codec = codec_;
  std::size_t longest = 0;
  for (const auto& [prefix, prefix_codec] : channel_codecs_) {
    // The `>=` lets an empty prefix, which matches every channel and has size 0, override the
    // constructor's codec. For "dev.vireo.hostapi.probe.plain", both "dev.vireo.hostapi.probe."
    // and the full name match, and the longer full name wins.
    if (channel.starts_with(prefix) && prefix.size() >= longest) {
      codec = prefix_codec;
      longest = prefix.size();
    }
  }
  return *codec;
}

MethodResponse TestMessenger::InvokeMethod(std::string_view channel,
                                           std::string_view method,
                                           const EncodableValue& arguments,
                                           std::chrono::milliseconds wait) {
  // The arguments are copied into the call, so the caller's value is not held past this function.
  const MethodCall<EncodableValue> call(
      std::string(method), std::make_unique<EncodableValue>(arguments));
  return Deliver(channel, *CodecOf(channel).EncodeMethodCall(call), wait);
}

MethodResponse TestMessenger::Listen(std::string_view channel,
                                     const EncodableValue& arguments,
                                     std::chrono::milliseconds wait) {
  return InvokeMethod(channel, "listen", arguments, wait);
}

MethodResponse TestMessenger::Cancel(std::string_view channel,
                                     const EncodableValue& arguments,
                                     std::chrono::milliseconds wait) {
  return InvokeMethod(channel, "cancel", arguments, wait);
}

MethodResponse TestMessenger::Deliver(std::string_view channel,
                                      const std::vector<std::uint8_t>& message,
                                      std::chrono::milliseconds wait) {
  if (messenger_ == nullptr) {
    return ResponseOfKind(MethodResponse::Kind::kUnhandled);
  }
  const std::shared_ptr<const engine_standin::Delivery> delivery =
      engine_standin::DeliverMessage(messenger_, channel, message);
  // Not delivered means no handler is set on the channel; that is reported as kUnhandled, as
  // distinct from a plugin answering "not implemented".
  if (!delivery->delivered()) {
    return ResponseOfKind(MethodResponse::Kind::kUnhandled);
  }
  // Pumping runs the window thread's messages, so an answer posted back to this thread from
  // another one is processed while waiting.
  if (!platform_testing::PumpMessagesUntil([&] { return delivery->answered(); }, wait)) {
    return ResponseOfKind(MethodResponse::Kind::kNoAnswer);
  }
  // Decoded with the same codec that encoded the call.
  return DecodeMethodResponse(CodecOf(channel), delivery->response());
}

void TestMessenger::CollectSent() {
  if (messenger_ == nullptr) return;
  // This drains the messages sent on every channel, not just the one a caller asked about; the
  // others wait in unread_ for their own Take calls.
  for (engine_standin::SentMessage& sent :
       engine_standin::TakeSentMessages(messenger_)) {
    Unread& unread = unread_[sent.channel];
    const MethodCodec<EncodableValue>& codec = CodecOf(sent.channel);
    if (sent.expects_reply) {
      unread.calls.push_back(DecodePluginCall(codec, sent.id, sent.bytes));
      // Remembering the codec here makes the answer use the channel's codec as it was when the
      // call arrived.
      call_codecs_[sent.id] = &codec;
    } else {
      unread.events.push_back(DecodeStreamEvent(codec, sent.bytes));
    }
  }
}

std::vector<StreamEvent> TestMessenger::TakeEvents(std::string_view channel) {
  // Collecting first means messages sent since the last look are included.
  CollectSent();
  auto found = unread_.find(channel);
  if (found == unread_.end()) return {};
  // The vector is emptied but its map entry stays.
  return std::exchange(found->second.events, {});
}

bool TestMessenger::WaitForEvents(std::string_view channel, std::size_t count,
                                  std::chrono::milliseconds wait) {
  return platform_testing::PumpMessagesUntil(
      [&] {
        CollectSent();
        auto found = unread_.find(channel);
        // A count of 0 is true on the first check, even for a channel that has never had an entry.
        return count == 0 ||
               (found != unread_.end() && found->second.events.size() >= count);
      },
      wait);
}

std::vector<PluginCall> TestMessenger::TakeMethodCalls(
    std::string_view channel) {
  CollectSent();
  auto found = unread_.find(channel);
  if (found == unread_.end()) return {};
  return std::exchange(found->second.calls, {});
}

bool TestMessenger::WaitForMethodCalls(std::string_view channel,
                                       std::size_t count,
                                       std::chrono::milliseconds wait) {
  return platform_testing::PumpMessagesUntil(
      [&] {
        CollectSent();
        auto found = unread_.find(channel);
        return count == 0 ||
               (found != unread_.end() && found->second.calls.size() >= count);
      },
      wait);
}

bool TestMessenger::AnswerMethodCall(std::uint64_t id,
                                     const MethodResponse& answer) {
  if (messenger_ == nullptr) return false;
  // In the codec of the channel the call came on.
  const auto call_codec = call_codecs_.find(id);
  const MethodCodec<EncodableValue>& codec =
      call_codec != call_codecs_.end() ? *call_codec->second : *codec_;
  std::unique_ptr<std::vector<std::uint8_t>> bytes;
  switch (answer.kind) {
    case MethodResponse::Kind::kSuccess:
      bytes = codec.EncodeSuccessEnvelope(&answer.value);
      break;
    case MethodResponse::Kind::kError:
      bytes = codec.EncodeErrorEnvelope(answer.code, answer.message,
                                        &answer.value);
      break;
    case MethodResponse::Kind::kNotImplemented:
      // An empty message is how "not implemented" is encoded, whatever the codec.
      bytes = std::make_unique<std::vector<std::uint8_t>>();
      break;
    default:
      // For any other kind, false is returned before anything is sent.
      return false;
  }
  const bool answered = engine_standin::AnswerSentMessage(
      messenger_, id, bytes->data(), bytes->size());
  // The codec is dropped only once the answer was accepted, so a refused answer leaves the record
  // in place.
  if (answered && call_codec != call_codecs_.end()) {
    call_codecs_.erase(call_codec);
  }
  return answered;
}

std::optional<LRESULT> TestMessenger::SendWindowMessage(UINT message,
                                                        WPARAM wparam,
                                                        LPARAM lparam) {
  if (engine_ == nullptr) return std::nullopt;
  // window() makes the window on first use. If it cannot be made, the delegates see a null window.
  return engine_standin::OfferWindowMessageToDelegates(engine_, window(),
                                                       message, wparam, lparam);
}

HWND TestMessenger::window() {
  if (window_ != nullptr) return window_;
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = &TestMessenger::WindowProc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kWindowClassName;
  // A class that exists already (another messenger's) is the same class.
  if (RegisterClassW(&window_class) == 0 &&
      GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    std::cerr << "TestMessenger: cannot register the window class (error "
              << GetLastError() << ").\n";
    return nullptr;
  }
  // The window has no parent, so it is top-level, and it is never shown.
  window_ = CreateWindowExW(0, kWindowClassName, L"", WS_OVERLAPPEDWINDOW, 0, 0,
                            640, 480, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  if (window_ == nullptr) {
    std::cerr << "TestMessenger: cannot create the window (error "
              << GetLastError() << ").\n";
    return nullptr;
  }
  // The user data is set only after creation, so messages sent during CreateWindowExW find a null
  // self and go to DefWindowProcW.
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  return window_;
}

LRESULT CALLBACK TestMessenger::WindowProc(HWND window, UINT message,
                                           WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<TestMessenger*>(
      GetWindowLongPtrW(window, GWLP_USERDATA));
  // Delegates go first; the first result they give is returned, and otherwise the default
  // procedure handles the message.
  if (self != nullptr && self->engine_ != nullptr) {
    const std::optional<LRESULT> handled =
        engine_standin::OfferWindowMessageToDelegates(self->engine_, window,
                                                      message, wparam, lparam);
    if (handled) return *handled;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace vireo
