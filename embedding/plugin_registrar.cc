#include "embedding/plugin_registrar.h"

#include <utility>

#include "embedding/channel_transcript.h"
#include "messaging/binary_messenger_impl.h"

namespace vireo {

PluginRegistrar::PluginRegistrar(VireoDesktopPluginRegistrarRef registrar)
    : registrar_(registrar) {
  auto messenger = std::make_unique<BinaryMessengerImpl>(
      VireoDesktopPluginRegistrarGetMessenger(registrar_));
  messenger_impl_ = messenger.get();
  messenger_ = WithTranscript(std::move(messenger));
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
  // Answered while the plugins that wait for them still exist; what they
  // send with a reply while they go is answered at once.
  messenger_impl_->EndPendingReplies(/*refuse_new=*/true);
  {
    // Taken out first: a plugin's destructor may reach back into its
    // registrar.
    std::set<std::unique_ptr<Plugin>> plugins = std::move(plugins_);
    plugins_.clear();
  }
  messenger_impl_->AcceptReplies();
}

}  // namespace vireo
