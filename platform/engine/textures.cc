// The stand-in's texture registrar: it keeps each registration's info
// record, counts frame-available marks, asks a texture for a frame when a
// test plays the engine's part, and runs unregistration callbacks once.

#include <iostream>
#include <mutex>

#include "embedding/vireo_desktop_api.h"
#include "platform/engine/engine_control.h"
#include "platform/engine/engine_internal.h"

namespace {

// The GPU part of the info record states its own size.
constexpr std::size_t kGpuSurfaceRecordSize = 32;

}  // namespace

namespace engine_standin {

std::vector<TextureRecord> RegisteredTextures(
    VireoDesktopTextureRegistrarRef textures) {
  std::lock_guard<std::mutex> guard(textures->mutex);
  std::vector<TextureRecord> records;
  for (const auto& [id, record] : textures->textures) records.push_back(record);
  return records;
}

std::vector<std::int64_t> UnregisteredTextures(
    VireoDesktopTextureRegistrarRef textures) {
  std::lock_guard<std::mutex> guard(textures->mutex);
  return textures->unregistered;
}

const void* RequestTextureFrame(VireoDesktopTextureRegistrarRef textures,
                                std::int64_t id, std::size_t width,
                                std::size_t height) {
  VireoDesktopTextureInfo info;
  {
    std::lock_guard<std::mutex> guard(textures->mutex);
    auto found = textures->textures.find(id);
    if (found == textures->textures.end()) return nullptr;
    info = found->second.info;
  }
  // The callback runs without the registrar's lock: it may register or
  // mark textures itself.
  if (info.kind == kVireoDesktopPixelBufferTexture) {
    if (info.pixel_buffer.callback == nullptr) return nullptr;
    return info.pixel_buffer.callback(width, height,
                                      info.pixel_buffer.user_data);
  }
  if (info.gpu_surface.callback == nullptr) return nullptr;
  return info.gpu_surface.callback(width, height, info.gpu_surface.user_data);
}

}  // namespace engine_standin

extern "C" {

int64_t VireoDesktopTextureRegistrarRegisterExternalTexture(
    VireoDesktopTextureRegistrarRef texture_registrar,
    const VireoDesktopTextureInfo* info) {
  if (texture_registrar == nullptr || info == nullptr) return -1;
  const bool pixel_buffer = info->kind == kVireoDesktopPixelBufferTexture;
  const bool gpu_surface = info->kind == kVireoDesktopGpuSurfaceTexture;
  if (!pixel_buffer && !gpu_surface) {
    std::cerr << "Engine stand-in: unknown texture kind " << info->kind
              << ".\n";
    return -1;
  }
  if (gpu_surface && info->gpu_surface.struct_size != kGpuSurfaceRecordSize) {
    std::cerr << "Engine stand-in: GPU surface record of size "
              << info->gpu_surface.struct_size << ", expected "
              << kGpuSurfaceRecordSize << ".\n";
    return -1;
  }
  std::lock_guard<std::mutex> guard(texture_registrar->mutex);
  const int64_t id = texture_registrar->next_id++;
  engine_standin::TextureRecord& record = texture_registrar->textures[id];
  record.id = id;
  record.info = *info;
  return id;
}

void VireoDesktopTextureRegistrarUnregisterExternalTexture(
    VireoDesktopTextureRegistrarRef texture_registrar, int64_t texture_id,
    VireoDesktopVoidCallback callback, void* user_data) {
  if (texture_registrar != nullptr) {
    std::lock_guard<std::mutex> guard(texture_registrar->mutex);
    if (texture_registrar->textures.erase(texture_id) != 0) {
      texture_registrar->unregistered.push_back(texture_id);
    }
  }
  // The engine is done with the texture at once: nothing draws it here.
  if (callback != nullptr) callback(user_data);
}

bool VireoDesktopTextureRegistrarMarkExternalTextureFrameAvailable(
    VireoDesktopTextureRegistrarRef texture_registrar, int64_t texture_id) {
  if (texture_registrar == nullptr) return false;
  std::lock_guard<std::mutex> guard(texture_registrar->mutex);
  auto found = texture_registrar->textures.find(texture_id);
  if (found == texture_registrar->textures.end()) return false;
  ++found->second.frames_marked;
  return true;
}

}  // extern "C"
