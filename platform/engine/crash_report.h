// Crash reports for scenario tests. A plugin that faults takes the app
// down with it; a scenario test must then say at once that the app crashed
// and how, rather than wait for a time-out or show a debugger's pages.
//
// On Windows, ReportCrashes installs the process's last-chance exception
// filter: an exception that nothing handles writes one line on stderr,
//   Engine stand-in: the app crashed: exception 0xC0000005 (access
//   violation) at hello_plugin.dll+0x1a2b
// (the code, its name when it has a common one, and the module with the
// offset where it happened), and the process ends at once with the
// exception's code as its exit code, no debugger started. Off Windows a
// signal ends the process as it would anyway, and whoever started it names
// the signal (the scenario test does); ReportCrashes does nothing there.
//
// Any thread; calling it again changes nothing.
#pragma once

namespace engine_standin {

void ReportCrashes();

}  // namespace engine_standin
