// TextureRegistrar: registers externally drawn textures with the engine.
//
// A texture is either a pixel buffer (the engine asks for a buffer of a
// given size) or a GPU surface (the engine asks for a surface descriptor).
// The texture object must outlive its registration: the engine calls its
// callback, with the object as user data, whenever it draws a frame that
// shows the texture, until the unregistration has completed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <variant>

#include "embedding/vireo_desktop_api.h"

namespace vireo {

class PixelBufferTexture {
 public:
  using CopyBufferCallback = std::function<const VireoDesktopPixelBuffer*(
      std::size_t width, std::size_t height)>;

  explicit PixelBufferTexture(CopyBufferCallback copy_buffer)
      : copy_buffer_(std::move(copy_buffer)) {}

  const VireoDesktopPixelBuffer* CopyPixelBuffer(std::size_t width,
                                                 std::size_t height) const {
    return copy_buffer_(width, height);
  }

 private:
  const CopyBufferCallback copy_buffer_;
};

class GpuSurfaceTexture {
 public:
  using ObtainDescriptorCallback =
      std::function<const VireoDesktopGpuSurfaceDescriptor*(
          std::size_t width, std::size_t height)>;

  GpuSurfaceTexture(std::int32_t surface_type,
                    ObtainDescriptorCallback obtain_descriptor)
      : surface_type_(surface_type),
        obtain_descriptor_(std::move(obtain_descriptor)) {}

  std::int32_t surface_type() const { return surface_type_; }
  const VireoDesktopGpuSurfaceDescriptor* ObtainDescriptor(
      std::size_t width, std::size_t height) const {
    return obtain_descriptor_(width, height);
  }

 private:
  const std::int32_t surface_type_;
  const ObtainDescriptorCallback obtain_descriptor_;
};

using TextureVariant = std::variant<PixelBufferTexture, GpuSurfaceTexture>;

class TextureRegistrar {
 public:
  TextureRegistrar() = default;
  virtual ~TextureRegistrar() = default;
  TextureRegistrar(const TextureRegistrar&) = delete;
  TextureRegistrar& operator=(const TextureRegistrar&) = delete;

  // Returns the new texture's id, or -1 (with one line on the standard
  // error stream) for a null texture.
  virtual std::int64_t RegisterTexture(TextureVariant* texture) = 0;

  // Tells the engine a new frame of the texture is ready.
  virtual bool MarkTextureFrameAvailable(std::int64_t texture_id) = 0;

  // Starts unregistering; always returns true.
  virtual bool UnregisterTexture(std::int64_t texture_id) = 0;

  // Starts unregistering; `callback`, when not empty, runs once when the
  // engine no longer uses the texture (then the texture may be freed).
  virtual void UnregisterTexture(std::int64_t texture_id,
                                 std::function<void()> callback) = 0;
};

}  // namespace vireo
