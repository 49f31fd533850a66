# tarvelin_test(NAME LABELS COMMAND...): a test with the labels of its kind: unit, process,
# binary (reads the built program), package (what ships), lint; and "slow" when it builds the
# project again or starts Wine, which the fast test preset leaves out.
function(tarvelin_test name labels)
  add_test(NAME ${name} COMMAND ${ARGN})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}")
endfunction()

find_program(TARVELIN_PYTHON python3 HINTS /usr/bin REQUIRED)

# tarvelin_find_faketime(TRIPLE): FAKETIME_LIBRARY, this machine's libfaketime for programs of
# that multiarch triple, the program's own or Wine's. Outside any cross build's root.
function(tarvelin_find_faketime triple)
  find_file(FAKETIME_LIBRARY libfaketime.so.1 PATH_SUFFIXES faketime
            PATHS /usr/lib/${triple} /usr/lib64 /usr/lib NO_CMAKE_FIND_ROOT_PATH REQUIRED)
endfunction()
