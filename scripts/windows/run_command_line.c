// run_command_line.exe <file>: runs the command line that the UTF-8 file
// holds, exactly as written (no quoting added or taken away), the way
// Windows runs a registered command such as an uninstall entry's
// QuietUninstallString, and returns when that one process has ended, with
// its exit code. The setup-program tests under Wine use it: Wine's own
// launcher quotes each argument, which changes what a program such as an
// uninstaller reads from its command line.
#include <windows.h>

#include <stdio.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    fputs("usage: run_command_line <file holding the command line>\n", stderr);
    return 125;
  }
  FILE* file = _wfopen(argv[1], L"rb");
  if (file == NULL) {
    fputs("run_command_line: cannot open the file\n", stderr);
    return 125;
  }
  static char bytes[65536];
  size_t size = fread(bytes, 1, sizeof bytes - 1, file);
  fclose(file);
  while (size > 0 && (bytes[size - 1] == '\n' || bytes[size - 1] == '\r')) {
    --size;
  }
  // CreateProcessW takes at most 32767 characters, and may write to them.
  static wchar_t line[32768];
  int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes,
                                   (int)size, line, 32767);
  if (length <= 0) {
    fputs("run_command_line: the command line is empty, too long or not "
          "UTF-8\n", stderr);
    return 125;
  }
  line[length] = L'\0';
  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!CreateProcessW(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup,
                      &process)) {
    fprintf(stderr, "run_command_line: cannot start it (error %lu)\n",
            GetLastError());
    return 125;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return (int)code;
}
