# The SDK's sanitizer switch, read where find_package(VireoDesktop) is
# called (VireoDesktopConfig.cmake includes this file):
#
#   cmake -S <project> -B <build> -DVIREO_SANITIZE=address
#
# builds every target made after find_package, in that folder and the
# folders below it, with AddressSanitizer and UndefinedBehaviorSanitizer:
# a plugin, its app and its tests then run checked, and the first error
# ends the program. Empty (the default) or a false value (OFF, 0) builds
# without. The sanitizers are for Linux builds: MinGW-w64 has none, so a
# Windows build refuses the switch. Any other value is refused too.

set(VIREO_SANITIZE "" CACHE STRING
    "Sanitizers for the whole project: address (ASan and UBSan, Linux), or empty for none")
set_property(CACHE VIREO_SANITIZE PROPERTY STRINGS "" address)

if(VIREO_SANITIZE STREQUAL "address")
  if(WIN32)
    message(FATAL_ERROR
      "VIREO_SANITIZE=address is for Linux builds: MinGW-w64 has no "
      "AddressSanitizer")
  endif()
  # Once per folder, however often find_package is called in it.
  get_directory_property(_vireo_options COMPILE_OPTIONS)
  if(NOT "-fsanitize=address,undefined" IN_LIST _vireo_options)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
  endif()
  unset(_vireo_options)
elseif(VIREO_SANITIZE)
  message(FATAL_ERROR
    "VIREO_SANITIZE=${VIREO_SANITIZE} is not a sanitizer the SDK knows "
    "(address, or empty for none)")
endif()
