// Win32 stand-in for <objbase.h>: CoInitializeEx, CoUninitialize and the COINIT values. The stand-in's
// <windows.h> declares them; this header exists so that code including
// <objbase.h> explicitly, as it must on Windows, builds unchanged.
#pragma once

#include <windows.h>
