// The engine stand-in's objects behind the C interface's opaque handles,
// shared by its source files.
//
// Locking: a messenger has two mutexes. `lock` is the messenger lock that
// VireoDesktopMessengerLock/Unlock expose; shutdown takes it to switch
// `available` off, so a reply that tested availability under it finishes
// before the engine is gone. `state_mutex` guards the messenger's tables and
// is only ever taken after `lock`, never before; no callback into the host
// runs while `state_mutex` or a texture registrar's mutex is held.
//
// Threads: engines, view controllers, views and registrars are made, used
// and destroyed on the window thread; the view window's messages (frames,
// script steps) are handled there too. Messengers and texture registrars
// may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "embedding/vireo_desktop_api.h"
#include "platform/engine/engine_control.h"

namespace engine_standin {
class ScriptPlayer;
class SessionStatus;
}

struct VireoDesktopMessageResponseHandle {
  std::shared_ptr<engine_standin::Delivery> delivery;
  // When set, the answer posts kScriptReplyMessage to this window so that
  // a script waiting for a late answer resumes from the message loop.
  HWND wake_window = nullptr;
};

struct VireoDesktopMessenger {
  struct PendingReply {
    VireoDesktopBinaryReply reply = nullptr;
    void* user_data = nullptr;
  };

  std::atomic<int> references{1};
  std::mutex lock;
  std::atomic<bool> available{true};

  std::mutex state_mutex;
  std::map<std::string, engine_standin::ChannelCallbackRecord, std::less<>>
      callbacks;
  std::map<std::string, int, std::less<>> set_callback_counts;
  std::map<const VireoDesktopMessageResponseHandle*,
           std::unique_ptr<VireoDesktopMessageResponseHandle>>
      open_responses;
  std::vector<engine_standin::SentMessage> unread_sends;
  std::map<std::uint64_t, PendingReply> pending_replies;
  std::uint64_t next_send_id = 1;
  bool sends_refused = false;
  int response_misuses = 0;
  // The view window of a script side that plays a scenario: each send posts
  // kScriptReplyMessage to it, so that a waiting step sees the message.
  HWND script_window = nullptr;
};

struct VireoDesktopView {
  VireoDesktopViewController* controller = nullptr;
  // The child window; null once destroyed (also when its parent's
  // destruction took it along before the controller went).
  HWND window = nullptr;
  // A hidden top-level window that holds the view until the host embeds it:
  // Windows refuses a WS_CHILD window without parent, and the stand-in has
  // no message-only parent (HWND_MESSAGE). Owned; destroyed with the view.
  HWND parking = nullptr;
};

struct VireoDesktopTextureRegistrar {
  std::mutex mutex;
  std::map<std::int64_t, engine_standin::TextureRecord> textures;
  std::vector<std::int64_t> unregistered;
  std::int64_t next_id = 1;
};

struct VireoDesktopPluginRegistrar {
  VireoDesktopEngine* engine = nullptr;
  VireoDesktopPluginRegistrarDestroyedCallback destruction_handler = nullptr;
};

namespace engine_standin {

// One top-level window-procedure delegate a registrar added.
struct WindowProcDelegateEntry {
  VireoDesktopPluginRegistrar* registrar = nullptr;
  VireoDesktopWindowProcDelegate delegate = nullptr;
  void* user_data = nullptr;
  // Distinguishes this entry from a later one of the same delegate, so an
  // offer in progress never calls an entry removed meanwhile.
  std::uint64_t serial = 0;
};

}  // namespace engine_standin

struct VireoDesktopEngine {
  VireoDesktopEngine();
  ~VireoDesktopEngine();

  engine_standin::RecordedProject project;
  bool transcript = false;
  VireoDesktopMessenger* messenger = nullptr;  // holds one reference
  VireoDesktopTextureRegistrar texture_registrar;
  // Registrars in creation order, destroyed in that order at shutdown.
  std::vector<
      std::pair<std::string, std::unique_ptr<VireoDesktopPluginRegistrar>>>
      registrars;
  VireoDesktopViewController* controller = nullptr;
  // Top-level window-procedure delegates in the order they were added.
  // Window thread.
  std::vector<engine_standin::WindowProcDelegateEntry> window_proc_delegates;
  std::uint64_t next_window_proc_delegate_serial = 1;
  // Lives exactly as long as the engine: an offer to the delegates holds a
  // weak reference, since a delegate may end the engine (by destroying the
  // window that owns its view).
  const std::shared_ptr<const bool> alive = std::make_shared<const bool>(true);
  // The script side; absent when the engine runs no scenario.
  std::unique_ptr<engine_standin::ScriptPlayer> script;

  std::atomic<int> frames_drawn{0};
  std::atomic<int> font_reloads{0};
  std::mutex frame_mutex;
  VireoDesktopVoidCallback next_frame_callback = nullptr;
  void* next_frame_user_data = nullptr;
};

struct VireoDesktopViewController {
  VireoDesktopEngine* engine = nullptr;  // owned
  VireoDesktopView view;
  // The view's size in physical pixels: as created, then as last resized.
  int width = 0;
  int height = 0;
};

namespace engine_standin {

// Private messages of the view window class.
inline constexpr UINT kFrameMessage = WM_USER + 1;       // draw a frame
inline constexpr UINT kScriptStepMessage = WM_USER + 2;  // run a step
// An answer or a message from the host came, or a wait's time is up.
inline constexpr UINT kScriptReplyMessage = WM_USER + 3;

// Makes the messenger unavailable, drops its callbacks and open response
// handles, answers every pending send-with-reply with an empty reply, and
// releases the engine's reference.
void ShutDownMessenger(VireoDesktopMessenger* messenger);

// DeliverMessage whose response handle wakes `wake_window` when answered.
std::shared_ptr<const Delivery> DeliverMessageWaking(
    VireoDesktopMessengerRef messenger, std::string_view channel,
    const std::uint8_t* message, std::size_t message_size, HWND wake_window);

// Draws one frame of the engine: paints what is invalid in the view (if it
// can be seen), counts the frame, lets the script side start after the
// first one, then runs and clears the next-frame callback.
// Returns whether a callback ran. Window thread.
bool DrawFrame(VireoDesktopEngine* engine);

// The view's painting, the one part of the view that differs by platform
// (view_paint_win.cc paints with GDI; view_paint_posix.cc, over the Win32
// stand-in, which draws nothing, only validates). Window thread.
//
// Marks the whole view as needing paint, for the next frame.
void InvalidateView(HWND view);
// Paints what is invalid in the view at once, without waiting for the
// loop; does nothing while the view is not visible on screen (it gets its
// WM_PAINT when it is shown).
void PaintInvalidNow(HWND view);
// Handles the view's WM_PAINT: paints the invalid part (view_paint.h), with
// the script side's `status` written over it unless null, and validates it.
void PaintView(HWND view, const SessionStatus* status);

// Creates and destroys the view's child window and its parking window
// (view_window.cc). Creation reports its own failure on stderr and returns
// false, leaving no window behind. Window thread.
bool CreateViewWindow(VireoDesktopViewController* controller);
void DestroyViewWindow(VireoDesktopView* view);
// The controller whose live view window is `window`; null for every other
// window, including a view window already destroyed (view_window.cc keeps
// a registry of the views it made).
VireoDesktopViewController* ControllerOfViewWindow(HWND window);

// Prints "<prefix> <text>" on stdout and flushes, one line at a time across
// threads.
void TranscriptLine(const char* prefix, const std::string& text);

// Ends the engine: registrars (through their handlers), then the
// messenger; frees it. Window thread.
void DestroyEngine(VireoDesktopEngine* engine);

// Offers a top-level window message to the engine's window-procedure
// delegates in order (window_proc_delegates.cc); the first result, or
// nothing when none handled it. Window thread.
std::optional<LRESULT> OfferToWindowProcDelegates(VireoDesktopEngine* engine,
                                                  HWND window, UINT message,
                                                  WPARAM wparam,
                                                  LPARAM lparam);

// Drops the delegates `registrar` added (it is being destroyed).
void DropWindowProcDelegates(VireoDesktopEngine* engine,
                             VireoDesktopPluginRegistrar* registrar);

// Consumes the FailNextViewControllerCreate switch.
bool TakeViewControllerFailure();

// Clears the process-wide top-level message results and records.
void ResetTopLevelMessages();

}  // namespace engine_standin
