// The tavrin_app executable. Its entry point, wWinMain, is in the app_shell
// library (main.cc), so tests can run a whole session in-process; on Windows
// the C runtime calls it, off Windows the Win32 stand-in's main() does.
