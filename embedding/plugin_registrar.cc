#include "embedding/plugin_registrar.h"

#include <utility>

#include "embedding/channel_transcript.h"
#include "messaging/binary_messenger_impl.h"

namespace vireo {

PluginRegistrar::PluginRegistrar(VireoDesktopPluginRegistrarRef registrar)
    : registrar_(registrar) {
  messenger_ = WithTranscript(std::make_unique<BinaryMessengerImpl>(
      VireoDesktopPluginRegistrarGetMessenger(registrar_)));
  texture_registrar_ = std::make_unique<TextureRegistrarImpl>(
      VireoDesktopRegistrarGetTextureRegistrar(registrar_));
}

PluginRegistrar::~PluginRegistrar() {
  ClearPlugins();
  messenger_.reset();
  texture_registrar_.reset();
}

void PluginRegistrar::AddPlugin(std::unique_ptr<Plugin> plugin) {
  plugins_.insert(std::move(plugin));
}

void PluginRegistrar::ClearPlugins() {
  // Taken out first: a plugin's destructor may reach back into its
  // registrar.
  std::set<std::unique_ptr<Plugin>> plugins = std::move(plugins_);
  plugins_.clear();
}

}  // namespace vireo
