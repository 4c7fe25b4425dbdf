// Plugin: the base of every plugin object. A plugin is owned by the
// registrar it was registered with and destroyed with it, while the
// registrar's messenger and texture registrar still exist.
#pragma once

namespace vireo {

class Plugin {
 public:
  Plugin() = default;
  virtual ~Plugin() = default;
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;
};

}  // namespace vireo
