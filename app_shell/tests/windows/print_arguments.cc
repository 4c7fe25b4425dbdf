// print_arguments.exe: prints what GetCommandLineArguments makes of this
// process's command line, for the test that starts it with chosen command
// lines (a process cannot change its own). Output on standard output: the
// number of arguments on the first line, then one line per argument, its
// UTF-8 bytes as lower-case hex (an empty argument gives an empty line).
#ifndef NOMINMAX
#ifndef NOMINMAX  // the standard library may have defined it
#define NOMINMAX
#endif
#endif
#include <windows.h>

#include <string>
#include <vector>

#include "app_shell/utils.h"

int main() {
  const std::vector<std::string> arguments = GetCommandLineArguments();
  std::string out = std::to_string(arguments.size()) + "\n";
  constexpr char kHexDigits[] = "0123456789abcdef";
  for (const std::string& argument : arguments) {
    for (unsigned char c : argument) {
      out.push_back(kHexDigits[c >> 4]);
      out.push_back(kHexDigits[c & 0xF]);
    }
    out.push_back('\n');
  }
  // Written as bytes: the C runtime's text mode would turn "\n" into CR LF.
  DWORD written = 0;
  const BOOL ok = WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(),
                            static_cast<DWORD>(out.size()), &written, nullptr);
  return ok && written == out.size() ? 0 : 1;
}
