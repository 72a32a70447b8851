# What `cmake --install` puts in place, the manual pages, their lint and the
# test of the installed tree. The directories come from install_dirs.cmake.

# The manual pages carry the version of project() and the paths of this
# configuration, so they are made in the build tree.
set(TABRIN_MAN_DOCDIR "${CMAKE_INSTALL_FULL_DOCDIR}")
set(TABRIN_MAN_PAGES
    ${PROJECT_BINARY_DIR}/man/tabrin.1
    ${PROJECT_BINARY_DIR}/man/ja/tabrin.1)
configure_file(man/tabrin.1.in ${PROJECT_BINARY_DIR}/man/tabrin.1 @ONLY)
configure_file(man/ja/tabrin.1.in ${PROJECT_BINARY_DIR}/man/ja/tabrin.1 @ONLY)

install(TARGETS tabrin RUNTIME DESTINATION ${TABRIN_INSTALL_BINDIR})
install(FILES README.md DESTINATION ${TABRIN_INSTALL_DOCDIR})
install(FILES examples/members_utf8.csv examples/members_sjis.csv
        DESTINATION ${TABRIN_INSTALL_DOCDIR}/examples)
if(TABRIN_INSTALL_LAYOUT STREQUAL "unix")
  install(FILES ${PROJECT_BINARY_DIR}/man/tabrin.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_BINARY_DIR}/man/ja/tabrin.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/ja/man1)
endif()

if(TABRIN_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING)
  foreach(page IN LISTS TABRIN_MAN_PAGES)
    file(RELATIVE_PATH name ${PROJECT_BINARY_DIR} ${page})
    add_test(NAME "man_page_lint:${name}"
             COMMAND sh ${PROJECT_SOURCE_DIR}/tests/install/lint_man_page.sh
                     ${page})
  endforeach()
  if(TABRIN_DOC_URL STREQUAL TABRIN_INSTALLED_DOC)
    set(doc_is_installed 1)
  else()
    set(doc_is_installed 0)
  endif()
  add_test(NAME install_tree
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/install/check_install.sh
                   ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}
                   ${TABRIN_INSTALL_LAYOUT} ${CMAKE_INSTALL_PREFIX}
                   ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}
                   ${CMAKE_INSTALL_DOCDIR} ${doc_is_installed})
endif()

include(${CMAKE_CURRENT_LIST_DIR}/packaging.cmake)
