/*
 * Implements the Greeter host API as a plugin. Greet builds a greeting for a name and counts how
 * often each name was greeted. It then tells the script side through GreeterEvents and answers.
 * Registration creates the plugin, connects it to the messenger with GreeterHostApi::SetUp, and
 * hands ownership to the registrar.
 */
#include "greeter_plugin.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "greeter.h"
#include "vireo/embedding/plugin.h"
#include "vireo/embedding/plugin_registrar_manager.h"
#include "vireo/embedding/plugin_registrar_windows.h"

namespace greeter {
namespace {

class GreeterPlugin : public vireo::Plugin, public GreeterHostApi {
 public:
  explicit GreeterPlugin(vireo::BinaryMessenger* messenger)
      : events_(messenger) {}

  void Greet(const std::string& name, const bool* shout,
             std::function<void(ErrorOr<Greeting> reply)> result) override {
    if (name.empty()) {
      result(VireoError("empty-name", "Nobody to greet."));
      return;
    }
    Greeting greeting(std::string(shout != nullptr && *shout ? "HELLO, "
                                                             : "Hello, ") +
                      name);
    // The post-increment reads the old count. A name's first greeting reads 0 and leaves
    // times_before unset. The second reads 1.
    const int before = counts_[name]++;
    if (before > 0) greeting.set_times_before(before);
    greeting.set_language("en");
    events_.Greeted(greeting, [](ErrorOr<bool>) {});
    result(greeting);
  }

 private:
  GreeterEvents events_;
  std::map<std::string, int> counts_;
};

}  // namespace
}  // namespace greeter

void GreeterPluginRegisterWithRegistrar(
    VireoDesktopPluginRegistrarRef registrar_ref) {
  vireo::PluginRegistrarWindows* registrar =
      vireo::PluginRegistrarManager::GetInstance()->GetRegistrar(registrar_ref);
  auto plugin =
      std::make_unique<greeter::GreeterPlugin>(registrar->messenger());
  // The raw pointer is taken before the move below, which empties plugin. The registrar then owns
  // the object SetUp points at.
  greeter::GreeterHostApi::SetUp(registrar->messenger(), plugin.get());
  registrar->AddPlugin(std::move(plugin));
}
