# The portable program: the same objects linked as a static PIE, so it needs nothing but a Linux
# kernel and zone data, and starts faster than an empty dynamic program. Stripped, as it ships;
# the compile flags, and so the hardening, are those of every Linux build. A C library without
# a static PIE (Debian's armhf and armel have no rcrt1.o, nor has Debian 12's riscv64) gets a
# plain static program instead.
option(TARVELIN_PORTABLE "Link the program statically, stripped, and pack it in a tarball" OFF)

include(CheckCSourceCompiles)
set(CMAKE_REQUIRED_FLAGS -fPIE)
set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
check_c_source_compiles("int main(void) { return 0; }" TARVELIN_HAS_STATIC_PIE)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)

function(tarvelin_link_portable target)
  if(TARVELIN_HAS_STATIC_PIE)
    # Among the libraries, so that it comes after the -pie CMake adds, which would win.
    target_link_libraries(${target} PRIVATE -static-pie -s)
  else()
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_link_options(${target} PRIVATE -static -s)
  endif()
endfunction()

if(TARVELIN_PORTABLE)
  tarvelin_link_portable(tarvelin)
endif()

# For the tests and the benchmark, in every Linux build: the portable program, and the same with
# the project's clock linked in, since nothing can be preloaded into a static program. The
# linker sends the program's clock_gettime to the clock, which reads the C library's own clock
# when FAKE_CLOCK is unset, and its tzset there too, for the faults the clock can make. A 64-bit
# time_t on 32-bit glibc names the clock's call __clock_gettime64.
foreach(target tarvelin_portable tarvelin_portable_clock)
  tarvelin_add_program(${target})
  set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  tarvelin_link_portable(${target})
endforeach()
target_sources(tarvelin_portable_clock PRIVATE tests/fakes/fake_clock.c)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(clock_symbol __clock_gettime64)
else()
  set(clock_symbol clock_gettime)
endif()
target_compile_definitions(tarvelin_portable_clock PRIVATE FAKE_CLOCK_LINKED)
target_link_options(tarvelin_portable_clock PRIVATE -Wl,--wrap=${clock_symbol} -Wl,--wrap=tzset)

# tarvelin-VERSION-linux-ARCH.tar.gz, which unpacks into a folder of the same name, with
# Debian's names for the architectures (x86_64 for amd64, i686 for i386), the machine each is
# for and the oldest processors it runs on, each short enough for a line of the README.
if(TARVELIN_PORTABLE)
  set(arch ${CMAKE_SYSTEM_PROCESSOR})
  set(TARVELIN_MACHINE ${arch})
  set(TARVELIN_CPU "${arch} processors")
  if(CMAKE_LIBRARY_ARCHITECTURE STREQUAL "x86_64-linux-gnu")
    set(arch x86_64)
    set(TARVELIN_MACHINE "x86-64 (64-bit PC)")
    set(TARVELIN_CPU "every x86-64 processor")
  elseif(CMAKE_LIBRARY_ARCHITECTURE STREQUAL "aarch64-linux-gnu")
    set(arch arm64)
    set(TARVELIN_MACHINE "64-bit ARM (arm64)")
    set(TARVELIN_CPU "ARMv8-A processors and newer")
  elseif(CMAKE_LIBRARY_ARCHITECTURE STREQUAL "arm-linux-gnueabihf")
    set(arch armhf)
    set(TARVELIN_MACHINE "32-bit ARM (armhf)")
    set(TARVELIN_CPU "ARMv7 processors and newer")
  elseif(CMAKE_LIBRARY_ARCHITECTURE STREQUAL "arm-linux-gnueabi")
    set(arch armel)
    set(TARVELIN_MACHINE "32-bit ARM (armel)")
    set(TARVELIN_CPU "ARMv5TE processors and newer, ARMv6 too")
  elseif(CMAKE_LIBRARY_ARCHITECTURE STREQUAL "i386-linux-gnu")
    # Debian builds its compiler and C library for -march=i686, whose CMOV the Pentium lacks.
    set(arch i686)
    set(TARVELIN_MACHINE "32-bit PCs (i686)")
    set(TARVELIN_CPU "i686 processors: Pentium Pro and newer, not the first Pentium")
  elseif(CMAKE_LIBRARY_ARCHITECTURE STREQUAL "riscv64-linux-gnu")
    set(arch riscv64)
    set(TARVELIN_MACHINE "64-bit RISC-V (riscv64)")
    set(TARVELIN_CPU "RV64GC processors: those with the G and C extensions")
  endif()
  # The oldest kernel the C library runs on, from the note in its start file.
  execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=crt1.o
                  OUTPUT_VARIABLE start_file OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${CMAKE_READELF} -n ${start_file} OUTPUT_VARIABLE notes)
  string(REGEX MATCH "ABI: ([0-9.]+)" TARVELIN_KERNEL "${notes}")
  set(TARVELIN_KERNEL ${CMAKE_MATCH_1})
  set(folder tarvelin-${PROJECT_VERSION}-linux-${arch})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/README.in ${folder}/README @ONLY)
  execute_process(COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/built-with.sh ${CMAKE_C_COMPILER}
                  OUTPUT_FILE ${CMAKE_BINARY_DIR}/${folder}/BUILT-WITH COMMAND_ERROR_IS_FATAL ANY)
  set(tarball ${CMAKE_BINARY_DIR}/${folder}.tar.gz)
  # Packed on every build: SOURCE_DATE_EPOCH, which sets its timestamps, is no file CMake
  # could watch.
  add_custom_target(portable-tarball ALL
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/tarball.sh ${tarball}
            ${CMAKE_SOURCE_DIR}/debian/changelog $<TARGET_FILE:tarvelin> ${TARVELIN_MAN_PAGE}
            ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/${folder}/README
            ${CMAKE_BINARY_DIR}/${folder}/BUILT-WITH
    DEPENDS tarvelin ${TARVELIN_MAN_PAGE} BYPRODUCTS ${tarball} VERBATIM)
endif()
