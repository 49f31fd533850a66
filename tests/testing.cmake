# tarvelin_test(NAME LABELS COMMAND...): a test named after its folder (process.Clock for
# tests/process/), with the labels of its kind: unit, process, binary (reads the built program),
# package (what ships), lint, system (the whole-system checks' helpers); and "slow" when it
# builds the project again or starts Wine, which the fast test preset leaves out.
function(tarvelin_test name labels)
  add_test(NAME ${name} COMMAND ${ARGN})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}")
endfunction()

find_program(TARVELIN_PYTHON python3 HINTS /usr/bin REQUIRED)

# tarvelin_python_test(NAME LABELS FILE ARGUMENT...): the Python test FILE (a path below tests/)
# run by tests/run.py, which reads the ARGUMENTs as FILE's ARGUMENTS say.
function(tarvelin_python_test name labels file)
  set(tests ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  tarvelin_test(${name} "${labels}" ${TARVELIN_PYTHON} ${tests}/run.py ${tests}/${file} ${ARGN})
endfunction()

# tarvelin_find_faketime(TRIPLE): FAKETIME_LIBRARY, this machine's libfaketime for programs of
# that multiarch triple, the program's own or Wine's. Outside any cross build's root.
function(tarvelin_find_faketime triple)
  find_file(FAKETIME_LIBRARY libfaketime.so.1 PATH_SUFFIXES faketime
            PATHS /usr/lib/${triple} /usr/lib64 /usr/lib NO_CMAKE_FIND_ROOT_PATH REQUIRED)
endfunction()
