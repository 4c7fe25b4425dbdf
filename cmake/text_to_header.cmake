# Writes the file IN as a C++ raw string constant SYMBOL in namespace NS to OUT.
file(READ "${IN}" content)
string(FIND "${content}" ")text_delim\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} contains the raw string delimiter")
endif()
file(WRITE "${OUT}"
"// Generated from ${IN}; edit that file instead.\n#pragma once\n\nnamespace ${NS} {\ninline constexpr char ${SYMBOL}[] = R\"text_delim(${content})text_delim\";\n}  // namespace ${NS}\n")
