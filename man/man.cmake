# The manual page gets the project's version, copyright and the sources' date here, and is
# compressed without a timestamp, as Debian ships manual pages. TARVELIN_MAN_PAGE is the
# compressed page, for the packages.
tarvelin_source_date(TARVELIN_DATE +%Y-%m-%d)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tarvelin.1.in tarvelin.1 @ONLY)
set(TARVELIN_MAN_PAGE ${CMAKE_BINARY_DIR}/tarvelin.1.gz)
add_custom_command(OUTPUT ${TARVELIN_MAN_PAGE}
                   COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/tarvelin.1 > ${TARVELIN_MAN_PAGE}
                   DEPENDS ${CMAKE_BINARY_DIR}/tarvelin.1 VERBATIM)
add_custom_target(man_page ALL DEPENDS ${TARVELIN_MAN_PAGE})
install(FILES ${TARVELIN_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
