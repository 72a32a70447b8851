# Where an install puts each file, and so which documentation the help text
# names. Included before the targets: the help text is compiled with the
# address.
#
# "unix": bin/tabrin, share/man/man1/tabrin.1, share/man/ja/man1/tabrin.1 and
#   share/doc/tabrin/{README.md,examples/} under the install prefix.
# "flat": the program, README.md and examples/ side by side in one folder, as
#   the Windows zip holds them. The default on Windows.
if(WIN32)
  set(TABRIN_DEFAULT_LAYOUT flat)
else()
  set(TABRIN_DEFAULT_LAYOUT unix)
endif()
set(TABRIN_INSTALL_LAYOUT "${TABRIN_DEFAULT_LAYOUT}" CACHE STRING
    "Installed tree: unix (bin/, share/man/, share/doc/tabrin/) or flat (one folder)")
set_property(CACHE TABRIN_INSTALL_LAYOUT PROPERTY STRINGS unix flat)

if(TABRIN_INSTALL_LAYOUT STREQUAL "flat")
  set(TABRIN_INSTALL_BINDIR .)
  set(TABRIN_INSTALL_DOCDIR .)
  # A zip can be unpacked anywhere, so no absolute address is true; the
  # README always sits beside the program.
  set(TABRIN_INSTALLED_DOC
      "tabrin${CMAKE_EXECUTABLE_SUFFIX} と同じフォルダの README.md")
elseif(TABRIN_INSTALL_LAYOUT STREQUAL "unix")
  set(TABRIN_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(TABRIN_INSTALL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
  set(TABRIN_INSTALLED_DOC "file://${CMAKE_INSTALL_FULL_DOCDIR}/README.md")
else()
  message(FATAL_ERROR
    "TABRIN_INSTALL_LAYOUT is \"${TABRIN_INSTALL_LAYOUT}\": use unix or flat")
endif()

# Empty means the README that an install of this build puts in place. It is
# worked out at every configure, so a changed CMAKE_INSTALL_PREFIX changes
# the help text too.
set(TABRIN_DOC_URL "" CACHE STRING
    "Documentation address in the help text (empty: the installed README)")
if(TABRIN_DOC_URL STREQUAL "")
  set(TABRIN_DOC_URL "${TABRIN_INSTALLED_DOC}")
endif()
