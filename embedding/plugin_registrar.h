// PluginRegistrar: what a plugin compiled into the host gets for its engine
// registrar handle: a messenger and a texture registrar over the handle's
// engine services, and ownership of the plugins registered through it.
//
// Destruction order: the plugins first (while the messenger and texture
// registrar still exist), then the messenger, then the texture registrar.
// Window thread only.
//
// No call outlives its plugin: before the plugins are destroyed (by
// ClearPlugins, or with the registrar), every message that went out through
// the messenger with a reply and is still unanswered is answered with the
// empty reply ("not implemented" on a method channel), and a send with a
// reply made while they are destroyed is answered so at once. An answer
// the engine delivers later is dropped. So a reply, or a method result,
// may capture its plugin, whatever order the engine shuts down in.
#pragma once

#include <memory>
#include <set>

#include "embedding/plugin.h"
#include "embedding/texture_registrar.h"
#include "embedding/texture_registrar_impl.h"
#include "embedding/vireo_desktop_api.h"
#include "messaging/binary_messenger.h"

namespace vireo {

class BinaryMessengerImpl;

class PluginRegistrar {
 public:
  // `registrar` is not owned.
  explicit PluginRegistrar(VireoDesktopPluginRegistrarRef registrar);
  virtual ~PluginRegistrar();
  PluginRegistrar(const PluginRegistrar&) = delete;
  PluginRegistrar& operator=(const PluginRegistrar&) = delete;

  VireoDesktopPluginRegistrarRef registrar() const { return registrar_; }
  BinaryMessenger* messenger() { return messenger_.get(); }
  TextureRegistrar* texture_registrar() { return texture_registrar_.get(); }

  // The registrar owns `plugin` from now on.
  void AddPlugin(std::unique_ptr<Plugin> plugin);

  // Answers every pending reply of the messenger, then destroys every
  // plugin.
  void ClearPlugins();

 private:
  const VireoDesktopPluginRegistrarRef registrar_;  // not owned
  // The engine messenger's wrapper, with the channel transcript around it
  // when one is on.
  std::unique_ptr<BinaryMessenger> messenger_;
  BinaryMessengerImpl* messenger_impl_;  // inside messenger_
  std::unique_ptr<TextureRegistrarImpl> texture_registrar_;
  std::set<std::unique_ptr<Plugin>> plugins_;
};

}  // namespace vireo
