# The manual page gets the project's version, copyright and the sources' date here, and is
# compressed without a timestamp, as Debian ships manual pages. TARVELIN_MAN_PAGE is the
# compressed page, for the packages.
set(changelog ${CMAKE_SOURCE_DIR}/debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
execute_process(COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/source-date.sh ${changelog} +%Y-%m-%d
                OUTPUT_VARIABLE TARVELIN_DATE OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tarvelin.1.in tarvelin.1 @ONLY)
set(TARVELIN_MAN_PAGE ${CMAKE_BINARY_DIR}/tarvelin.1.gz)
add_custom_command(OUTPUT ${TARVELIN_MAN_PAGE}
                   COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/tarvelin.1 > ${TARVELIN_MAN_PAGE}
                   DEPENDS ${CMAKE_BINARY_DIR}/tarvelin.1 VERBATIM)
add_custom_target(man_page ALL DEPENDS ${TARVELIN_MAN_PAGE})
install(FILES ${TARVELIN_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
