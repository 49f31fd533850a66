# The Windows build: TARVELIN.EXE with its version record and icon, and the zip a Windows
# user downloads.
enable_language(RC)
set(TARVELIN_ICON ${CMAKE_CURRENT_LIST_DIR}/tarvelin.ico)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tarvelin.rc.in tarvelin.rc @ONLY)
target_sources(tarvelin PRIVATE ${CMAKE_BINARY_DIR}/tarvelin.rc)
# windres writes no dependency file, so the build learns of the icon it reads only from here.
set_source_files_properties(${CMAKE_BINARY_DIR}/tarvelin.rc PROPERTIES OBJECT_DEPENDS
                            ${TARVELIN_ICON})
set_target_properties(tarvelin PROPERTIES OUTPUT_NAME TARVELIN SUFFIX .EXE)
# Everything but the DLLs every Windows has goes into the executable; no symbols, no link
# timestamp.
target_link_options(tarvelin PRIVATE -static -s -Wl,--no-insert-timestamp)

# The zip a Windows user downloads: TARVELIN.EXE with README.TXT and LICENSE.TXT, the texts
# in CR LF lines as Notepad and TYPE show them, made by every Windows build as
# TARVELIN-VERSION-win32.zip (win64 for the 64-bit build). It unpacks into one folder named
# like it, so it never overwrites what is beside it.
#
# Two builds of the same sources give the same bytes, whatever their folder, umask or time
# zone: the entries come in a fixed order, with the modes the install rules give them, and
# with one time taken from the sources. Only the builder's numeric user and group ids go in as
# they are, since cmake -E tar cannot set them. CPack is not used: it adds the entries in the
# order the file system lists them, and writes their times in the builder's time zone.

# The oldest Windows whose loader takes the executable is the console subsystem version in its
# header. It is set here rather than left to the linker's default, as README.TXT names it;
# the tests hold it against what README.md promises.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(TARVELIN_ZIP_ARCH win32)
  set(TARVELIN_BITS 32)
  set(TARVELIN_SUBSYSTEM 4.0)
  set(TARVELIN_SUBSYSTEM_WINDOWS "Windows NT 4.0")
  set(TARVELIN_TESTED_UNDER "32-bit Wine, in an emulated 32-bit PC")
else()
  set(TARVELIN_ZIP_ARCH win64)
  set(TARVELIN_BITS 64)
  set(TARVELIN_SUBSYSTEM 5.2)
  set(TARVELIN_SUBSYSTEM_WINDOWS "Windows XP x64")
  set(TARVELIN_TESTED_UNDER "64-bit Wine, on 64-bit Linux")
endif()
target_link_options(tarvelin PRIVATE -Wl,--subsystem,console:${TARVELIN_SUBSYSTEM})
set(zip_folder TARVELIN-${PROJECT_VERSION}-${TARVELIN_ZIP_ARCH})
set(zip_name ${zip_folder}.zip)
install(TARGETS tarvelin RUNTIME DESTINATION ${zip_folder})
set(zip_texts README.TXT LICENSE.TXT)
configure_file(${CMAKE_CURRENT_LIST_DIR}/README.TXT.in README.TXT @ONLY NEWLINE_STYLE CRLF)
# Only the line ends change: LICENSE holds no @VAR@, and the zip test compares the two.
configure_file(LICENSE LICENSE.TXT @ONLY NEWLINE_STYLE CRLF)
list(TRANSFORM zip_texts PREPEND ${CMAKE_BINARY_DIR}/ OUTPUT_VARIABLE zip_text_files)
install(FILES ${zip_text_files} DESTINATION ${zip_folder})
# The entries' time, taken when CMake configures.
tarvelin_source_date(zip_epoch)
set(zip_stage ${CMAKE_BINARY_DIR}/zip-stage)
# cmake -E tar gives every entry the time SOURCE_DATE_EPOCH says; the zip's DOS time fields
# hold it as local time, so the zone is fixed too.
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/${zip_name}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${zip_stage}
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${zip_stage}
  COMMAND ${CMAKE_COMMAND} -E chdir ${zip_stage}
          ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${zip_epoch} TZ=UTC
          ${CMAKE_COMMAND} -E tar cf ${CMAKE_BINARY_DIR}/${zip_name} --format=zip
          ${zip_folder}/TARVELIN.EXE ${zip_folder}/README.TXT ${zip_folder}/LICENSE.TXT
  DEPENDS tarvelin ${zip_text_files}
  COMMENT "Packing ${zip_name}"
  VERBATIM)
add_custom_target(zip ALL DEPENDS ${CMAKE_BINARY_DIR}/${zip_name})
set_target_properties(zip PROPERTIES ZIP_FILE ${CMAKE_BINARY_DIR}/${zip_name})
