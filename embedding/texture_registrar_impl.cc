/*
 * Adapts TextureRegistrar to the engine's C texture calls. RegisterTexture passes a trampoline
 * plus a pointer into the caller's variant, which the trampoline casts back to reach the texture's
 * std::function. An unregistration callback is moved to the heap and freed by its completion
 * trampoline after it runs.
 */
#include "embedding/texture_registrar_impl.h"

#include <cstring>
#include <iostream>
#include <memory>
#include <utility>

namespace vireo {
namespace {

// Goes in the GPU part's size field; that part spans bytes 8 to 39 of the record.
constexpr std::size_t kGpuSurfaceRecordSize = 32;

const VireoDesktopPixelBuffer* CopyPixelBufferTrampoline(std::size_t width,
                                                         std::size_t height,
                                                         void* user_data) {
  // user_data points into the registered variant, so the variant must outlive the registration.
  return static_cast<const PixelBufferTexture*>(user_data)->CopyPixelBuffer(
      width, height);
}

const VireoDesktopGpuSurfaceDescriptor* ObtainDescriptorTrampoline(
    std::size_t width, std::size_t height, void* user_data) {
  return static_cast<const GpuSurfaceTexture*>(user_data)->ObtainDescriptor(
      width, height);
}

// Owns an unregistration's completion callback until the engine runs it.
void UnregisterCompletionTrampoline(void* user_data) {
  // Frees the heap copy made in UnregisterTexture once it has run.
  std::unique_ptr<std::function<void()>> callback(
      static_cast<std::function<void()>*>(user_data));
  (*callback)();
}

}  // namespace

std::int64_t TextureRegistrarImpl::RegisterTexture(TextureVariant* texture) {
  VireoDesktopTextureInfo info;
  // Zeroing fills every reserved field, such as the pixel buffer's last 16 bytes.
  std::memset(&info, 0, sizeof(info));
  if (texture != nullptr) {
    if (auto* pixel_buffer = std::get_if<PixelBufferTexture>(texture)) {
      info.kind = kVireoDesktopPixelBufferTexture;
      info.pixel_buffer.callback = &CopyPixelBufferTrampoline;
      info.pixel_buffer.user_data = pixel_buffer;
      return VireoDesktopTextureRegistrarRegisterExternalTexture(
          texture_registrar_, &info);
    }
    if (auto* gpu_surface = std::get_if<GpuSurfaceTexture>(texture)) {
      info.kind = kVireoDesktopGpuSurfaceTexture;
      info.gpu_surface.struct_size = kGpuSurfaceRecordSize;
      info.gpu_surface.surface_type = gpu_surface->surface_type();
      info.gpu_surface.callback = &ObtainDescriptorTrampoline;
      info.gpu_surface.user_data = gpu_surface;
      return VireoDesktopTextureRegistrarRegisterExternalTexture(
          texture_registrar_, &info);
    }
  }
  // Only a null texture reaches this line.
  std::cerr << "Attempting to register unknown texture variant.\n";
  return -1;
}

bool TextureRegistrarImpl::MarkTextureFrameAvailable(std::int64_t texture_id) {
  return VireoDesktopTextureRegistrarMarkExternalTextureFrameAvailable(
      texture_registrar_, texture_id);
}

bool TextureRegistrarImpl::UnregisterTexture(std::int64_t texture_id) {
  // An empty callback means no completion notice is asked for.
  UnregisterTexture(texture_id, nullptr);
  return true;
}

void TextureRegistrarImpl::UnregisterTexture(std::int64_t texture_id,
                                             std::function<void()> callback) {
  // Nothing is allocated when the callback is empty.
  if (!callback) {
    VireoDesktopTextureRegistrarUnregisterExternalTexture(
        texture_registrar_, texture_id, nullptr, nullptr);
    return;
  }
  // Owned by the engine until UnregisterCompletionTrampoline deletes it.
  auto* record = new std::function<void()>(std::move(callback));
  VireoDesktopTextureRegistrarUnregisterExternalTexture(
      texture_registrar_, texture_id, &UnregisterCompletionTrampoline, record);
}

}  // namespace vireo
