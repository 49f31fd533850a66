set(CMAKE_SYSTEM_PROCESSOR armv5tel)
set(cross_triple arm-linux-gnueabi)
set(qemu qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
