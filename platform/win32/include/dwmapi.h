// Win32 stand-in for <dwmapi.h>: DwmSetWindowAttribute and DWMWINDOWATTRIBUTE. The stand-in's
// <windows.h> declares them; this header exists so that code including
// <dwmapi.h> explicitly, as it must on Windows, builds unchanged.
#pragma once

#include <windows.h>
