# Run by cpack for each generator. The manual pages name the installed
# examples and guide under the prefix that the build was configured with,
# and the program looks for its guide by the install layout, so a package is
# made only with the layout and prefix that put them there.
if(CPACK_GENERATOR STREQUAL "DEB")
  if(NOT CPACK_TABRIN_INSTALL_LAYOUT STREQUAL "unix")
    message(FATAL_ERROR "A Debian package needs TABRIN_INSTALL_LAYOUT=unix")
  endif()
  if(NOT CPACK_TABRIN_CONFIGURED_PREFIX STREQUAL "/usr")
    message(FATAL_ERROR
      "A Debian package installs in /usr, but this build was configured for "
      "${CPACK_TABRIN_CONFIGURED_PREFIX}: configure with "
      "-DCMAKE_INSTALL_PREFIX=/usr (the deb preset does)")
  endif()
  if(NOT CPACK_TABRIN_CHANGELOG_VERSION STREQUAL CPACK_PACKAGE_VERSION)
    message(FATAL_ERROR
      "The Debian changelog (cmake/debian/changelog.in) starts with version "
      "${CPACK_TABRIN_CHANGELOG_VERSION}: add an entry for "
      "${CPACK_PACKAGE_VERSION} at its top")
  endif()
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  # Everything that `cmake --install` puts in place, and the Debian files.
  set(CPACK_INSTALL_CMAKE_PROJECTS
      "${CPACK_TABRIN_BINARY_DIR};${CPACK_PACKAGE_NAME};ALL;/"
      "${CPACK_TABRIN_BINARY_DIR};${CPACK_PACKAGE_NAME};debian;/")
elseif(CPACK_GENERATOR MATCHES "^(ZIP|7Z|TGZ|TXZ)$")
  if(NOT CPACK_TABRIN_INSTALL_LAYOUT STREQUAL "flat")
    message(FATAL_ERROR
      "An archive holds the program beside its README: configure with "
      "-DTABRIN_INSTALL_LAYOUT=flat (the default on Windows)")
  endif()
endif()
