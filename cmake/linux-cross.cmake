# Cross-compiling for Linux with Debian's cross compilers, for the target TARVELIN_CROSS names: a
# Debian architecture, a row of targets/targets.txt. Programs of the target run under
# qemu-user, with the target's libraries from Debian's cross packages.
include(${CMAKE_CURRENT_LIST_DIR}/../targets/targets.cmake)
tarvelin_target(debian "${TARVELIN_CROSS}")
if(NOT target_built STREQUAL "cross")
  message(FATAL_ERROR "TARVELIN_CROSS=${TARVELIN_CROSS} is no cross target of targets.txt")
endif()
# The checks' projects read this file again, and need the target too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARVELIN_CROSS)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${target_processor})
set(CMAKE_C_COMPILER ${target_triple}-gcc)
set(CMAKE_CXX_COMPILER ${target_triple}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${target_qemu} -L /usr/${target_triple})
set(CMAKE_FIND_ROOT_PATH /usr/${target_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
