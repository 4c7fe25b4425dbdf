// Win32 stand-in for the C runtime's <io.h>: the descriptor functions the
// console code uses.
//
// _fileno returns the stream's descriptor (as fileno does). _dup2 returns 0
// on success and -1 on failure (errno set), as the Windows C runtime does.
// While the process has a simulated console (AttachConsole or AllocConsole
// succeeded), duplicating onto descriptor 1 or 2 only records the call
// (win32_control.h) so that a test's own standard streams stay intact; any
// other duplication is done for real with dup2.
#pragma once

#include <cstdio>

#ifndef _WIN32

extern "C" {
int _dup2(int source_fd, int target_fd);
int _fileno(FILE* stream);
}

#endif  // _WIN32
