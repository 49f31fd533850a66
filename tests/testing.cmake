# tarvelin_test(NAME LABELS COMMAND...): a test with the labels of its kind: unit, process,
# binary (reads the built program), package (what ships), lint; and "slow" when it builds the
# project again or starts Wine, which the fast test preset leaves out.
function(tarvelin_test name labels)
  add_test(NAME ${name} COMMAND ${ARGN})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}")
endfunction()

find_program(TARVELIN_PYTHON python3 HINTS /usr/bin REQUIRED)
