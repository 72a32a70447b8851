# What `cmake --install` puts in place, the manual pages, their lint and the
# test of the installed tree. The directories come from install_dirs.cmake.

# The manual pages carry the version of project() and the paths of this
# configuration, so they are made in the build tree; installed, they are
# compressed, as Debian and man(1) expect.
set(TABRIN_MAN_DOCDIR "${CMAKE_INSTALL_FULL_DOCDIR}")
set(TABRIN_MAN_PAGES
    ${PROJECT_BINARY_DIR}/man/tabrin.1
    ${PROJECT_BINARY_DIR}/man/ja/tabrin.1)
configure_file(man/tabrin.1.in ${PROJECT_BINARY_DIR}/man/tabrin.1 @ONLY)
configure_file(man/ja/tabrin.1.in ${PROJECT_BINARY_DIR}/man/ja/tabrin.1 @ONLY)

install(TARGETS tabrin RUNTIME DESTINATION ${TABRIN_INSTALL_BINDIR})
install(FILES examples/members_utf8.csv examples/members_sjis.csv
        DESTINATION ${TABRIN_INSTALL_DOCDIR}/examples)
if(TABRIN_INSTALL_LAYOUT STREQUAL "unix")
  # The licence is in the Debian package's copyright file (packaging.cmake).
  install(FILES README.md README.ja.md REFERENCE.ja.md
          DESTINATION ${TABRIN_INSTALL_DOCDIR})
  # gzip -n: no name or time in the header, so a rebuild gives the same bytes.
  find_program(TABRIN_GZIP gzip REQUIRED)
  foreach(page IN LISTS TABRIN_MAN_PAGES)
    execute_process(COMMAND ${TABRIN_GZIP} -9nc ${page}
                    OUTPUT_FILE ${page}.gz COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  install(FILES ${PROJECT_BINARY_DIR}/man/tabrin.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_BINARY_DIR}/man/ja/tabrin.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/ja/man1)
else()
  # The texts as Windows opens a text file with a double click, in Notepad:
  # the guides as plain text with a byte-order mark (plain_text.cmake), the
  # licence, which is ASCII, with CR LF line ends alone. Made again when
  # their sources change.
  include(${CMAKE_CURRENT_LIST_DIR}/plain_text.cmake)
  function(tabrin_install_windows_text source name kind)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${PROJECT_SOURCE_DIR}/${source}
                 ${PROJECT_SOURCE_DIR}/cmake/plain_text.cmake)
    set(made ${PROJECT_BINARY_DIR}/doc/${name}.new)
    if(kind STREQUAL "licence")
      file(READ ${PROJECT_SOURCE_DIR}/${source} text)
      string(REPLACE "\r\n" "\n" text "${text}")
      string(REPLACE "\n" "\r\n" text "${text}")
      file(WRITE ${made} "${text}")
    elseif(kind STREQUAL "japanese")
      tabrin_plain_text(${PROJECT_SOURCE_DIR}/${source} ${made} 1)
    else()
      tabrin_plain_text(${PROJECT_SOURCE_DIR}/${source} ${made} 0)
    endif()
    configure_file(${made} ${PROJECT_BINARY_DIR}/doc/${name} COPYONLY)
    install(FILES ${PROJECT_BINARY_DIR}/doc/${name}
            DESTINATION ${TABRIN_INSTALL_DOCDIR})
  endfunction()
  tabrin_install_windows_text(README.md README.txt english)
  tabrin_install_windows_text(README.ja.md ${TABRIN_GUIDE_NAME} japanese)
  tabrin_install_windows_text(REFERENCE.ja.md REFERENCE.ja.txt japanese)
  tabrin_install_windows_text(LICENSE LICENSE.txt licence)
endif()

if(TABRIN_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING)
  # The lint needs groff and mandoc; without them (AUTO) it is left out.
  find_program(TABRIN_GROFF groff)
  find_program(TABRIN_MANDOC mandoc)
  if(TABRIN_GROFF AND TABRIN_MANDOC)
    foreach(page IN LISTS TABRIN_MAN_PAGES)
      file(RELATIVE_PATH name ${PROJECT_BINARY_DIR} ${page})
      add_test(NAME "man_page_lint:${name}"
               COMMAND sh ${PROJECT_SOURCE_DIR}/tests/install/lint_man_page.sh
                       ${page})
    endforeach()
  elseif(TABRIN_BUILD_TESTS STREQUAL "AUTO")
    message(STATUS "groff or mandoc is missing: the manual pages are not "
                   "linted (packages groff-base mandoc)")
  else()
    message(FATAL_ERROR "The manual page lint needs groff and mandoc "
                        "(packages groff-base mandoc)")
  endif()
  # The guides' commands run with this build's tabrin, and their quotes
  # checked against its texts (the Windows commands in tools/test-all).
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_FOUND AND TABRIN_GROFF)
    add_test(NAME docs
             COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/check-docs
                     --program $<TARGET_FILE:tabrin> --no-windows)
  elseif(TABRIN_BUILD_TESTS STREQUAL "AUTO")
    message(STATUS "python3 or groff is missing: the documentation is not "
                   "checked (packages python3 groff-base)")
  else()
    message(FATAL_ERROR "The documentation check needs python3 and groff "
                        "(packages python3 groff-base)")
  endif()
  if(TABRIN_DOC_URL STREQUAL "")
    set(names_installed_guide 1)
  else()
    set(names_installed_guide 0)
  endif()
  add_test(NAME install_tree
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/install/check_install.sh
                   ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}
                   ${TABRIN_INSTALL_LAYOUT} ${CMAKE_INSTALL_PREFIX}
                   ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}
                   ${CMAKE_INSTALL_DOCDIR} ${names_installed_guide})
endif()

include(${CMAKE_CURRENT_LIST_DIR}/packaging.cmake)
