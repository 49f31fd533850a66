# tarvelin_source_date(VAR [+FORMAT]): the sources' date as cmake/source-date.sh gives it,
# read when CMake configures, which it does again when the changelog changes.
function(tarvelin_source_date var)
  set(changelog ${CMAKE_SOURCE_DIR}/debian/changelog)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
  execute_process(COMMAND sh ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/source-date.sh ${changelog} ${ARGN}
                  OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(${var} ${date} PARENT_SCOPE)
endfunction()
