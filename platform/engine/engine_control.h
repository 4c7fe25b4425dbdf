// Control surface of the in-process engine stand-in, for tests and the demo.
//
// The stand-in implements the engine's C interface (vireo_desktop_api.h)
// over Win32: the Win32 stand-in off Windows, the real one in the Windows
// build (vireo_windows.dll). A view is a real child window (class
// "VIREO_STANDIN_VIEW", WS_CHILD | WS_VISIBLE, created at the given size in
// physical pixels inside a hidden parking window; the host embeds it with
// SetParent). VireoDesktopViewControllerForceRedraw invalidates the view and
// posts a frame to it; a frame is drawn when the message loop dispatches it:
// the view paints what is invalid at once if it can be seen (on Windows a
// border around a fill, see view_paint.h; the Win32 stand-in draws
// nothing), then the frame is counted and the next-frame callback runs
// once. A hidden view is not waited for.
//
// The script side plays a scenario (platform/engine/scenario.h) once the
// first frame is drawn: one step per message-loop turn, each call delivered
// to the host's channel callback with a fresh response handle, the next
// step posted when the host has answered (during the call or later from any
// thread). Which scenario: the entrypoint argument "--scenario=<path>" if
// given (the last one wins; backslashes read as '/'), else
// "<assets path>/default_scenario.txt", the assets path's backslashes read
// as '/' and a relative one resolved against the running executable's
// directory, or the current directory when it is not there. An engine with
// an empty assets path and no --scenario runs no scenario (what tests use:
// they act as the script side through the functions below). The scenario
// may name the classes and calls of the plugins' schemas, every *.hostapi
// file in the assets folder (script_schema.h). A scenario that cannot be
// read or parsed, or schemas that cannot be read together, make
// VireoDesktopEngineCreate write one line on stderr (the file, line and
// column, what is wrong) and return null.
//
// With the environment variable VIREO_TRANSCRIPT set (not empty, not "0")
// when an engine is created, that engine prints readable "[engine] " and
// "[script] " lines on stdout. A failed script expectation always writes a
// "[script] expectation failed ..." line on stderr.
//
// What a test does here in place of the script side: deliver messages on
// channels (the host's channel callback runs on the calling thread with a
// fresh response handle), read what the host sent with
// VireoDesktopMessengerSend / SendWithReply and answer it, run the next
// frame, and shut the engine down (VireoDesktopEngineDestroy).
//
// Every function here is safe to call from any thread unless it says
// otherwise. Functions taking a messenger need the messenger's memory to be
// alive: it is while the engine runs, or afterwards while the caller holds
// a VireoDesktopMessengerAddRef. Functions taking an engine, controller or
// texture registrar need it alive.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "embedding/vireo_desktop_api.h"

namespace engine_standin {

// The script side's view of one message it delivered to the host.
class Delivery {
 public:
  explicit Delivery(bool delivered) : delivered_(delivered) {}
  Delivery(const Delivery&) = delete;
  Delivery& operator=(const Delivery&) = delete;

  // Whether a channel callback received the message. A message on a channel
  // without callback, or on a messenger whose engine is gone, is dropped.
  bool delivered() const { return delivered_; }
  // Whether the host answered through the message's response handle.
  bool answered() const;
  // The answer's bytes (empty until answered).
  std::vector<std::uint8_t> response() const;
  // Waits until the host answers. Returns false on timeout.
  bool WaitForResponse(std::chrono::milliseconds timeout) const;

  // Called by the stand-in when the response handle is consumed.
  void RecordResponse(const std::uint8_t* bytes, std::size_t size);

 private:
  const bool delivered_;
  mutable std::mutex mutex_;
  mutable std::condition_variable answered_cv_;
  bool answered_ = false;
  std::vector<std::uint8_t> response_;
};

// Delivers `message` on `channel` as the script side would: the channel's
// callback runs on the calling thread with a message record and a fresh
// response handle. The result tracks the host's answer, which may come
// during the call or later from any thread.
std::shared_ptr<const Delivery> DeliverMessage(
    VireoDesktopMessengerRef messenger, std::string_view channel,
    const std::uint8_t* message, std::size_t message_size);
inline std::shared_ptr<const Delivery> DeliverMessage(
    VireoDesktopMessengerRef messenger, std::string_view channel,
    const std::vector<std::uint8_t>& message) {
  return DeliverMessage(messenger, channel, message.data(), message.size());
}

// A message the host sent towards the script side.
struct SentMessage {
  std::uint64_t id = 0;
  std::string channel;
  std::vector<std::uint8_t> bytes;
  bool expects_reply = false;
};

// Returns the messages sent since the last call, oldest first.
std::vector<SentMessage> TakeSentMessages(VireoDesktopMessengerRef messenger);

// Answers the sent message `id` (which expected a reply): the host's reply
// callback runs on the calling thread. Returns false when there is no such
// unanswered message.
bool AnswerSentMessage(VireoDesktopMessengerRef messenger, std::uint64_t id,
                       const std::uint8_t* reply, std::size_t reply_size);

// While set, VireoDesktopMessengerSend and SendWithReply return false and
// deliver nothing.
void SetSendsRefused(VireoDesktopMessengerRef messenger, bool refused);

// The engine's record of one channel's callback.
struct ChannelCallbackRecord {
  VireoDesktopMessageCallback callback = nullptr;
  void* user_data = nullptr;
};

// The channel's current callback, or nothing when it has none.
std::optional<ChannelCallbackRecord> GetChannelCallback(
    VireoDesktopMessengerRef messenger, std::string_view channel);
// How many times VireoDesktopMessengerSetCallback was called for `channel`.
int SetCallbackCount(VireoDesktopMessengerRef messenger,
                     std::string_view channel);
// The messenger's reference count (1 held by a running engine, plus one per
// unreleased VireoDesktopMessengerAddRef).
int MessengerReferences(VireoDesktopMessengerRef messenger);
// How many VireoDesktopMessengerSendResponse calls named a handle that was
// not open (already used, or never handed out). Each also writes a line.
int ResponseHandleMisuses(VireoDesktopMessengerRef messenger);

// What the engine copied from its properties record at creation.
struct RecordedProject {
  std::wstring assets_path;
  std::wstring icu_data_path;
  std::wstring aot_library_path;
  std::string entrypoint;
  std::vector<std::string> arguments;
  bool argument_array_was_null = false;
  std::int32_t setting_0 = 0;
  std::int32_t setting_1 = 0;
};
const RecordedProject& GetRecordedProject(VireoDesktopEngineRef engine);

// Creates an engine for an empty project (no scenario).
VireoDesktopEngineRef CreateEngine();

// Draws a frame at once, without the message loop, for tests that run
// none: counts it and runs (and clears) the engine's next-frame callback.
// Returns whether one was set. Call it on the thread that owns the engine.
bool SignalFrame(VireoDesktopEngineRef engine);

// Frames the engine has drawn (through the loop or SignalFrame).
int FramesDrawn(VireoDesktopEngineRef engine);

// VireoDesktopEngineReloadSystemFonts calls: of one engine, and of every
// engine of the process since the last ResetControls (readable after the
// engine is gone).
int FontReloads(VireoDesktopEngineRef engine);
int TotalFontReloads();

// The view controller whose live view window is `window`; null for any
// other window (the host's own, one of another class, a view window already
// destroyed) and for null. Window thread.
VireoDesktopViewControllerRef ViewControllerOfWindow(HWND window);

// --- Top-level window messages offered through
// VireoDesktopViewControllerHandleTopLevelWindowProc (process-wide, so a
// test can check them after the controller is gone).

// From now on every controller handles `message` with `result` (the host's
// window procedure then returns it), or, with nullopt, no longer handles it.
void SetTopLevelMessageResult(UINT message, std::optional<LRESULT> result);

struct OfferedMessage {
  // Identifies the controller; it may be gone by the time this is read.
  VireoDesktopViewControllerRef controller = nullptr;
  HWND window = nullptr;
  UINT message = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
  bool handled = false;
};
// Every message offered since the last call (at most the 4096 most recent),
// oldest first, and forgets them.
std::vector<OfferedMessage> TakeOfferedTopLevelMessages();

// --- Top-level window-procedure delegates, which registrars add with
// VireoDesktopPluginRegistrarRegisterTopLevelWindowProcDelegate.

// Offers a top-level window message to the engine's delegates alone, as
// VireoDesktopViewControllerHandleTopLevelWindowProc does before anything
// else; for tests of plugins on an engine without a view. Returns the first
// delegate's result, or nothing when none handled it. Not recorded among
// the offered messages above. Window thread.
std::optional<LRESULT> OfferWindowMessageToDelegates(
    VireoDesktopEngineRef engine, HWND window, UINT message, WPARAM wparam,
    LPARAM lparam);

// How many delegates the engine holds. Window thread.
std::size_t WindowProcDelegateCount(VireoDesktopEngineRef engine);

// --- Textures.

struct TextureRecord {
  std::int64_t id = 0;
  VireoDesktopTextureInfo info{};  // the 40-byte record as registered
  int frames_marked = 0;           // MarkExternalTextureFrameAvailable calls
};
// The registered textures, by id.
std::vector<TextureRecord> RegisteredTextures(
    VireoDesktopTextureRegistrarRef textures);
// Ids unregistered so far, in order.
std::vector<std::int64_t> UnregisteredTextures(
    VireoDesktopTextureRegistrarRef textures);
// Asks texture `id` for a frame of width x height as the engine does when
// it draws one: its callback runs on the calling thread. Returns what the
// callback returned (a pixel buffer or GPU surface descriptor), or null
// when no such texture is registered.
const void* RequestTextureFrame(VireoDesktopTextureRegistrarRef textures,
                                std::int64_t id, std::size_t width,
                                std::size_t height);

// --- The script side's results.

struct ScriptExchange {
  int line = 0;  // the call's line in the scenario
  std::string channel;
  std::string request;   // the value sent, in scenario syntax
  bool handled = false;  // a channel callback took it and answered non-empty
  std::vector<std::uint8_t> reply_bytes;
  std::string reply;  // decoded, in scenario syntax; or what went wrong
};

struct ScriptResults {
  std::string scenario_path;  // empty: no engine has played a scenario yet
  std::size_t steps_total = 0;
  std::size_t steps_run = 0;
  std::vector<ScriptExchange> exchanges;
  // The "[script] expectation failed ..." lines, without the prefix.
  std::vector<std::string> failed_expectations;
  bool close_posted = false;  // WM_CLOSE went to the top-level window
  // What the engine's view shows of the session (session_status.h), one
  // entry per line.
  std::vector<std::string> view_status;
};

// The results of the most recently created engine that has a scenario, as
// far as it has played; still readable after that engine is gone.
ScriptResults LatestScriptResults();

// --- Process-wide switches.

// Failure switches for the next creations (reset by the creation they
// fail).
void FailNextEngineCreate();
void FailNextViewControllerCreate();

// While false, engines created run no scenario and read no scenario file
// (for tests that build real projects without assets). True initially.
void SetScenariosEnabled(bool enabled);

// Clears the switches above, the top-level message results and records,
// the font reload total and the latest script results.
void ResetControls();

}  // namespace engine_standin
