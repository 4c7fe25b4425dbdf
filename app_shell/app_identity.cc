// tavrin_app's identity: the title and the outer window size it has
// always had, which its session transcript and its window's picture show.
#include "app_shell/app_identity.h"

const AppIdentity& GetAppIdentity() {
  static constexpr AppIdentity kIdentity{L"tavrin_app", 1280, 720, false};
  return kIdentity;
}
