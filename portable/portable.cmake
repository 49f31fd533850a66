# The portable program: the same objects linked as a static PIE, so it needs nothing but a Linux
# kernel and zone data, and starts faster than an empty dynamic program. Stripped, as it ships;
# the compile flags, and so the hardening, are those of every Linux build. A C library without
# a static PIE (its target's row says which have one) gets a plain static program instead.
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

# The target's row of targets/targets.txt (target_*), found by the folder of its libraries: the
# tarball's name and README follow from it, and what the portable tests expect.
include(${PROJECT_SOURCE_DIR}/targets/targets.cmake)
tarvelin_target(multiarch "${CMAKE_LIBRARY_ARCHITECTURE}")

# tarvelin-VERSION-linux-ARCH.tar.gz, which unpacks into a folder of the same name: the
# architecture, the machine and the processors are the row's; a target without one gets the
# processor's name.
if(TARVELIN_PORTABLE)
  if(DEFINED target_tarball)
    set(arch ${target_tarball})
    set(TARVELIN_MACHINE ${target_machine})
    set(TARVELIN_CPU ${target_runs_on})
  else()
    set(arch ${CMAKE_SYSTEM_PROCESSOR})
    set(TARVELIN_MACHINE ${arch})
    set(TARVELIN_CPU "${arch} processors")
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
