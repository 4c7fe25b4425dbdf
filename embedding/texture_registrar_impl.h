// TextureRegistrarImpl: the TextureRegistrar over the engine's texture
// registrar handle. Registration fills the engine's 40-byte texture record
// on the stack; the engine copies it.
#pragma once

#include <cstdint>
#include <functional>

#include "embedding/texture_registrar.h"
#include "embedding/vireo_desktop_api.h"

namespace vireo {

class TextureRegistrarImpl : public TextureRegistrar {
 public:
  // `texture_registrar` is not owned.
  explicit TextureRegistrarImpl(
      VireoDesktopTextureRegistrarRef texture_registrar)
      : texture_registrar_(texture_registrar) {}
  ~TextureRegistrarImpl() override = default;

  std::int64_t RegisterTexture(TextureVariant* texture) override;
  bool MarkTextureFrameAvailable(std::int64_t texture_id) override;
  bool UnregisterTexture(std::int64_t texture_id) override;
  void UnregisterTexture(std::int64_t texture_id,
                         std::function<void()> callback) override;

 private:
  const VireoDesktopTextureRegistrarRef texture_registrar_;  // not owned
};

}  // namespace vireo
