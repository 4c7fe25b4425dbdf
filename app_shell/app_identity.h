// The identity of the program that links the app shell: the title of its
// window (the name the task bar shows) and the window's initial size.
//
// Each executable defines GetAppIdentity once: tavrin_app in
// app_identity.cc, an app built with the SDK's vireo_add_app in a file
// generated from its TITLE and WINDOW_SIZE. The icon and the version are
// Windows resources of the executable, not part of this. Read on the main
// thread at start-up; the returned object lives as long as the process.
#pragma once

struct AppIdentity {
  // The window's title; never null.
  const wchar_t* title;
  // The window's initial size in logical pixels (scaled by the DPI of the
  // window's monitor): its client area when `size_is_client`, else the
  // whole window, frame included.
  unsigned int width;
  unsigned int height;
  bool size_is_client;
};

const AppIdentity& GetAppIdentity();
