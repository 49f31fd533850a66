# ARMv5TE with soft floating point, as Debian's armel: a static program does not care whether
# the system uses hard or soft floating point, so the armel tarball also serves the ARMv6 boards
# (Raspberry Pi Zero and 1) whose 32-bit systems call themselves armhf but lack armhf's ARMv7.
set(CMAKE_SYSTEM_PROCESSOR armv5tel)
set(cross_triple arm-linux-gnueabi)
set(qemu qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
