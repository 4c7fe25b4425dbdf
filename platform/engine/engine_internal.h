// The engine stand-in's objects behind the C interface's opaque handles,
// shared by its source files.
//
// Locking: a messenger has two mutexes. `lock` is the messenger lock that
// VireoDesktopMessengerLock/Unlock expose; shutdown takes it to switch
// `available` off, so a reply that tested availability under it finishes
// before the engine is gone. `state_mutex` guards the messenger's tables and
// is only ever taken after `lock`, never before; no callback into the host
// runs while `state_mutex` is held.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "embedding/vireo_desktop_api.h"
#include "platform/engine/engine_control.h"

struct VireoDesktopMessageResponseHandle {
  std::shared_ptr<engine_standin::Delivery> delivery;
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
};

struct VireoDesktopView {
  VireoDesktopViewController* controller = nullptr;
};

struct VireoDesktopTextureRegistrar {
  std::mutex mutex;
  std::map<std::int64_t, std::int32_t> textures;  // id -> kind
  std::int64_t next_id = 1;
};

struct VireoDesktopPluginRegistrar {
  VireoDesktopEngine* engine = nullptr;
  VireoDesktopPluginRegistrarDestroyedCallback destruction_handler = nullptr;
};

struct VireoDesktopEngine {
  engine_standin::RecordedProject project;
  VireoDesktopMessenger* messenger = nullptr;  // holds one reference
  VireoDesktopTextureRegistrar texture_registrar;
  // Registrars in creation order, destroyed in that order at shutdown.
  std::vector<std::pair<std::string, std::unique_ptr<VireoDesktopPluginRegistrar>>>
      registrars;
  VireoDesktopViewController* controller = nullptr;

  std::mutex frame_mutex;
  VireoDesktopVoidCallback next_frame_callback = nullptr;
  void* next_frame_user_data = nullptr;
};

struct VireoDesktopViewController {
  VireoDesktopEngine* engine = nullptr;  // owned
  VireoDesktopView view;
  int width = 0;
  int height = 0;
};

namespace engine_standin {

// Makes the messenger unavailable, drops its callbacks and open response
// handles, answers every pending send-with-reply with an empty reply, and
// releases the engine's reference.
void ShutDownMessenger(VireoDesktopMessenger* messenger);

}  // namespace engine_standin
