// Win32 stand-in for <shellscalingapi.h>: GetDpiForMonitor and MONITOR_DPI_TYPE. The stand-in's
// <windows.h> declares them; this header exists so that code including
// <shellscalingapi.h> explicitly, as it must on Windows, builds unchanged.
#pragma once

#include <windows.h>
