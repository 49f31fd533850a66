include_guard(GLOBAL)

# tarvelin_test(NAME LABELS COMMAND...): a test named after its folder (lint.cppcheck for
# tools/lint.sh), with the labels of its kind: unit, process, binary (reads the built program),
# package (what ships), lint, system (the whole-system checks' helpers and the harness); and
# "slow" when it builds the project again or starts Wine, which the fast test preset leaves out.
function(tarvelin_test name labels)
  add_test(NAME ${name} COMMAND ${ARGN})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}")
endfunction()

find_program(TARVELIN_PYTHON python3 HINTS /usr/bin REQUIRED)

# tarvelin_python_classes(FILE VARIABLE): the classes whose cases unittest runs for the whole
# Python test FILE, as tests/run.py asks its loader; none stops the configuration. A change to
# FILE configures again at the next build, so that a class added is found.
function(tarvelin_python_classes file variable)
  set(tests ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tests}/${file})
  get_property(known GLOBAL PROPERTY tarvelin_python_classes_known)
  if(NOT known)
    # Python's start and its imports cost more than the finding: one run finds every test
    # file's classes, those this build does not register too, whose import may fail here.
    file(GLOB_RECURSE known ${tests}/*_test.py)
    tarvelin_find_python_classes(${known})
    set_property(GLOBAL PROPERTY tarvelin_python_classes_known ${known})
  endif()
  if(NOT ${tests}/${file} IN_LIST known)
    tarvelin_find_python_classes(${tests}/${file})
    set_property(GLOBAL APPEND PROPERTY tarvelin_python_classes_known ${tests}/${file})
  endif()
  get_property(found GLOBAL PROPERTY tarvelin_python_classes:${tests}/${file})
  if(NOT found)
    get_property(error GLOBAL PROPERTY tarvelin_python_classes_error:${tests}/${file})
    message(FATAL_ERROR "tests/${file} runs no case:\n${error}")
  endif()
  set(${variable} ${found} PARENT_SCOPE)
endfunction()

# tarvelin_find_python_classes(PATH...): each Python test file's classes, or why it runs none,
# in the global properties tarvelin_python_classes:PATH and tarvelin_python_classes_error:PATH.
function(tarvelin_find_python_classes)
  execute_process(COMMAND ${TARVELIN_PYTHON} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/run.py
                          --classes-json ${ARGN}
                  OUTPUT_VARIABLE found ERROR_VARIABLE error RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "tests/run.py --classes-json failed (status ${status}):\n${error}")
  endif()
  foreach(path IN LISTS ARGN)
    string(JSON classes ERROR_VARIABLE none GET "${found}" ${path} classes)
    if(none)
      string(JSON error GET "${found}" ${path} error)
      set_property(GLOBAL PROPERTY tarvelin_python_classes_error:${path} "${error}")
      continue()
    endif()
    # Never empty: run.py gives a file without a class an error instead.
    string(JSON count LENGTH "${classes}")
    math(EXPR last "${count} - 1")
    set(names "")
    foreach(index RANGE ${last})
      string(JSON name GET "${classes}" ${index})
      list(APPEND names ${name})
    endforeach()
    set_property(GLOBAL PROPERTY tarvelin_python_classes:${path} ${names})
  endforeach()
endfunction()

# The traits of the target that this build's tests run on, which say what it may skip
# (tests/skips.py): how its programs run, their word size and their processor family.
if(WIN32)
  set(TARVELIN_TARGET wine)
elseif(CMAKE_CROSSCOMPILING)
  set(TARVELIN_TARGET qemu)
else()
  set(TARVELIN_TARGET native)
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  list(APPEND TARVELIN_TARGET 64-bit)
elseif(CMAKE_SIZEOF_VOID_P EQUAL 4)
  list(APPEND TARVELIN_TARGET 32-bit)
endif()
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86_64|AMD64)$")
  list(APPEND TARVELIN_TARGET x86)
elseif(CMAKE_SYSTEM_PROCESSOR)
  list(APPEND TARVELIN_TARGET not-x86)
endif()

# tarvelin_python_test(FILE [VARIANT NAME] [CLASSES CLASS...] [LABELS LABEL...]
#                      [CLASS_LABELS CLASS LABELS...] [TRAITS TRAIT...]
#                      [PROPERTIES NAME VALUE...] [ARGS ARGUMENT...])
# The Python test FILE (a path below tests/), run by tests/run.py, which reads the ARGUMENTs as
# FILE's ARGUMENTS say: a CTest test for each of its classes (tarvelin_python_classes), named
# after FILE's folder, the VARIANT if any and the class: process.Clock, process.twin.Clock.
# CLASSES registers those classes alone. LABELS are every class's but those CLASS_LABELS gives
# a class of its own (Tarball "package;slow"). TRAITS are the program's own beside the build's
# target's (static, for one that takes no preload). PROPERTIES are set on every test; ARGS come
# last. A class named that FILE does not run stops the configuration. Each test lists what it
# skipped in build/skipped/TEST, which tools/test-all.sh shows.
function(tarvelin_python_test file)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" VARIANT
                        "CLASSES;LABELS;CLASS_LABELS;TRAITS;PROPERTIES;ARGS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tarvelin_python_test(${file}): unknown ${arg_UNPARSED_ARGUMENTS}")
  endif()
  tarvelin_python_classes(${file} found)
  set(classes ${found})
  if(DEFINED arg_CLASSES)
    set(classes ${arg_CLASSES})
  endif()
  # The classes named, each among the file's and those registered, and each one's own labels.
  set(named ${arg_CLASSES})
  set(class "")
  foreach(word IN LISTS arg_CLASS_LABELS)
    if(class)
      set(labels_${class} ${word})
      set(class "")
    else()
      set(class ${word})
      list(APPEND named ${class})
    endif()
  endforeach()
  foreach(class IN LISTS named)
    if(NOT class IN_LIST found OR NOT class IN_LIST classes)
      message(FATAL_ERROR "tests/${file}, as registered here, runs no class ${class}; its "
                          "classes: ${found}")
    endif()
  endforeach()

  string(REGEX REPLACE "/[^/]*$" "" folder ${file})
  string(REPLACE "/" "." prefix ${folder})
  if(DEFINED arg_VARIANT)
    string(APPEND prefix .${arg_VARIANT})
  endif()
  foreach(class IN LISTS classes)
    set(labels ${arg_LABELS})
    if(DEFINED labels_${class})
      set(labels ${labels_${class}})
    endif()
    tarvelin_test(${prefix}.${class} "${labels}" ${TARVELIN_PYTHON}
                  ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/run.py
                  ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${file} ${arg_ARGS} ${class})
    if(arg_PROPERTIES)
      set_tests_properties(${prefix}.${class} PROPERTIES ${arg_PROPERTIES})
    endif()
    string(JOIN , target ${TARVELIN_TARGET} ${arg_TRAITS})
    set_property(TEST ${prefix}.${class} APPEND PROPERTY ENVIRONMENT TARVELIN_TARGET=${target}
                 TARVELIN_SKIPPED=${CMAKE_BINARY_DIR}/skipped/${prefix}.${class})
  endforeach()
endfunction()

# Every build with tests holds what it registers against its preset's floor. Registered here,
# with the functions that every registration goes through, no condition around a registration
# can drop it along with the tests it should have missed.
tarvelin_python_test(harness/registered_test.py LABELS system
                     ARGS ${CMAKE_CTEST_COMMAND} ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})

# tarvelin_find_faketime(TRIPLE): FAKETIME_LIBRARY, this machine's libfaketime for programs of
# that multiarch triple, the program's own or Wine's. Outside any cross build's root.
function(tarvelin_find_faketime triple)
  find_file(FAKETIME_LIBRARY libfaketime.so.1 PATH_SUFFIXES faketime
            PATHS /usr/lib/${triple} /usr/lib64 /usr/lib NO_CMAKE_FIND_ROOT_PATH REQUIRED)
endfunction()
