// Heartbeat file bytes from outside (another process, a damaged disk):
// parsing must never crash or read out of bounds, and whatever it accepts
// must survive being written back and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "heartbeat/heartbeat_file_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using nimbus::heartbeat::HeartbeatFileStore;
  using nimbus::heartbeat::StoredHeartbeats;
  // The store reads files into a heap buffer; copy so alignment matches.
  std::vector<unsigned char> buffer(data, data + size);
  StoredHeartbeats stored;
  if (!HeartbeatFileStore::Parse(buffer.data(), buffer.size(), &stored)) {
    return 0;
  }
  std::vector<unsigned char> rewritten = HeartbeatFileStore::Serialize(stored);
  StoredHeartbeats again;
  if (!HeartbeatFileStore::Parse(rewritten.data(), rewritten.size(), &again) ||
      again.last_date != stored.last_date ||
      again.dates_by_agent != stored.dates_by_agent) {
    __builtin_trap();
  }
  return 0;
}
