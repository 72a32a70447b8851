# Packages made by CPack from the install rules: a Debian package
# (`cpack -G DEB`, from a build configured with -DCMAKE_INSTALL_PREFIX=/usr)
# and, from the Windows build, a zip with tabrin.exe, README.txt, the
# Japanese guide README.ja.txt and its reference REFERENCE.ja.txt (plain
# text), LICENSE.txt and the example tables
# (`cpack -G ZIP`). Name and version come from project(); tabrin is under
# the MIT licence (LICENSE; in the Debian package, cmake/debian/copyright).

set(TABRIN_PACKAGE_MAINTAINER "tabrin developers <tabrin@example.org>"
    CACHE STRING "Maintainer field of the Debian package: name <address>")

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "tabrin developers")
set(CPACK_PACKAGE_CONTACT "${TABRIN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "edit a table in a CSV file through Japanese console menus")
# Wrapped for the package managers, which show it as it is.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "tabrin keeps a small table that lives in one CSV file: a member list,"
  "an inventory, an address book. It searches the rows for one or two"
  "keywords (AND or OR, ignoring letter case), steps through the matching"
  "rows with the keywords highlighted, changes cells of one or more lines,"
  "deletes and appends rows, and saves the whole table back safely."
  "Every prompt is in Japanese. It reads UTF-8, Shift_JIS and Windows code"
  "page 932 files and saves UTF-8 with CR LF line ends.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/build-[^/]*/")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
else()
  set(CPACK_GENERATOR DEB)
endif()

# What only the Debian package holds, installed by cpack and not by
# `cmake --install`: the copyright file (DEP-5), the changelog (its first
# entry is this version; the maintainer comes from the cache) and lintian's
# overrides, each with its reason.
if(TABRIN_INSTALL_LAYOUT STREQUAL "unix")
  set(debian ${PROJECT_SOURCE_DIR}/cmake/debian)
  # cpack refuses a package whose changelog does not start with its version.
  file(STRINGS ${debian}/changelog.in changelog_head LIMIT_COUNT 1)
  string(REGEX REPLACE "^[^ ]+ \\(([^)]*)\\).*" "\\1"
         CPACK_TABRIN_CHANGELOG_VERSION "${changelog_head}")
  configure_file(${debian}/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog
                 @ONLY)
  execute_process(COMMAND ${TABRIN_GZIP} -9nc ${PROJECT_BINARY_DIR}/debian/changelog
                  OUTPUT_FILE ${PROJECT_BINARY_DIR}/debian/changelog.gz
                  COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${debian}/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES ${debian}/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
          RENAME ${PROJECT_NAME}
          COMPONENT debian EXCLUDE_FROM_ALL)
endif()

# The Debian package installs where the build was configured to: the manual
# pages name the examples under that prefix.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TABRIN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The summary line comes from CPACK_PACKAGE_DESCRIPTION_SUMMARY.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")

# Read by cpack for each generator, to refuse a package whose manual pages
# would name files somewhere else.
set(CPACK_TABRIN_CONFIGURED_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_TABRIN_BINARY_DIR "${PROJECT_BINARY_DIR}")
set(CPACK_TABRIN_INSTALL_LAYOUT "${TABRIN_INSTALL_LAYOUT}")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_project_config.cmake)

include(CPack)
