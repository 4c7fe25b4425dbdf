// Win32 stand-in for <shellapi.h>: CommandLineToArgvW. The stand-in's
// <windows.h> declares them; this header exists so that code including
// <shellapi.h> explicitly, as it must on Windows, builds unchanged.
#pragma once

#include <windows.h>
