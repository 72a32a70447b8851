# Where an install puts each file, and where the Japanese guide that the
# help text names is found. Included before the targets: the program is
# compiled with the guide's place.
#
# "unix": bin/tabrin, share/man/man1/tabrin.1.gz,
#   share/man/ja/man1/tabrin.1.gz and share/doc/tabrin/{README.md,
#   README.ja.md,REFERENCE.ja.md,examples/} under the install prefix.
# "flat": the program, README.txt, README.ja.txt and REFERENCE.ja.txt (the
#   English README, the Japanese guide and its reference as plain text,
#   as Notepad opens them: plain_text.cmake), LICENSE.txt and examples/
#   side by side in one folder, as the Windows zip holds them. The default
#   on Windows.
if(WIN32)
  set(TABRIN_DEFAULT_LAYOUT flat)
else()
  set(TABRIN_DEFAULT_LAYOUT unix)
endif()
set(TABRIN_INSTALL_LAYOUT "${TABRIN_DEFAULT_LAYOUT}" CACHE STRING
    "Installed tree: unix (bin/, share/man/, share/doc/tabrin/) or flat (one folder)")
set_property(CACHE TABRIN_INSTALL_LAYOUT PROPERTY STRINGS unix flat)

# TABRIN_GUIDE_FROM_PROGRAM: the guide's path from the folder of the
# installed program, which the program tries first; empty when an install
# does not fix it (an absolute CMAKE_INSTALL_BINDIR or DOCDIR).
# TABRIN_INSTALLED_GUIDE: where an install under the configured prefix puts
# the guide, named when the program does not find it beside itself (as when
# it runs from the build tree).
if(TABRIN_INSTALL_LAYOUT STREQUAL "flat")
  set(TABRIN_INSTALL_BINDIR .)
  set(TABRIN_INSTALL_DOCDIR .)
  set(TABRIN_GUIDE_NAME README.ja.txt)
  set(TABRIN_GUIDE_FROM_PROGRAM ${TABRIN_GUIDE_NAME})
  set(TABRIN_INSTALLED_GUIDE "${CMAKE_INSTALL_PREFIX}/${TABRIN_GUIDE_NAME}")
elseif(TABRIN_INSTALL_LAYOUT STREQUAL "unix")
  set(TABRIN_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(TABRIN_INSTALL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
  set(TABRIN_GUIDE_NAME README.ja.md)
  set(TABRIN_GUIDE_FROM_PROGRAM "")
  if(NOT IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}" AND
     NOT IS_ABSOLUTE "${CMAKE_INSTALL_DOCDIR}")
    file(RELATIVE_PATH TABRIN_GUIDE_FROM_PROGRAM
         "/prefix/${CMAKE_INSTALL_BINDIR}"
         "/prefix/${CMAKE_INSTALL_DOCDIR}/${TABRIN_GUIDE_NAME}")
  endif()
  set(TABRIN_INSTALLED_GUIDE
      "${CMAKE_INSTALL_FULL_DOCDIR}/${TABRIN_GUIDE_NAME}")
else()
  message(FATAL_ERROR
    "TABRIN_INSTALL_LAYOUT is \"${TABRIN_INSTALL_LAYOUT}\": use unix or flat")
endif()

# How the help text names the guide, as the program writes it. In the unix
# layout by its file: URL, which a terminal opens with a click: "/" for
# every backslash, three slashes before a drive letter, and the characters
# that may not stand in a URL as %XX; other characters, Japanese ones among
# them, stay readable. In the flat layout, which Windows users unpack and
# run in a console window that opens no URL, by its path as the system
# writes it, which can be copied: C:\Program Files\tabrin\README.ja.txt.
string(REPLACE "\\" "/" guide_path "${TABRIN_INSTALLED_GUIDE}")
if(TABRIN_INSTALL_LAYOUT STREQUAL "flat")
  set(TABRIN_GUIDE_BY_PATH 1)
  if(guide_path MATCHES "^([A-Za-z]:|//)")
    string(REPLACE "/" "\\" guide_path "${guide_path}")
  endif()
  set(TABRIN_INSTALLED_GUIDE_ADDRESS "${guide_path}")
else()
  set(TABRIN_GUIDE_BY_PATH 0)
  string(REPLACE "%" "%25" url_path "${guide_path}")
  foreach(escape " =%20" "\"=%22" "#=%23" "<=%3C" ">=%3E" "?=%3F" "^=%5E"
                 "`=%60" "{=%7B" "|=%7C" "}=%7D")
    string(SUBSTRING "${escape}" 0 1 character)
    string(SUBSTRING "${escape}" 2 -1 code)
    string(REPLACE "${character}" "${code}" url_path "${url_path}")
  endforeach()
  if(url_path MATCHES "^[A-Za-z]:")
    set(url_path "/${url_path}")
  endif()
  set(TABRIN_INSTALLED_GUIDE_ADDRESS "file://${url_path}")
endif()

# Empty means the Japanese guide, found as above. An address set here (a
# web page, say) is named as it is, and the program looks for nothing.
set(TABRIN_DOC_URL "" CACHE STRING
    "Documentation address in the help text (empty: the installed Japanese guide)")
if(TABRIN_DOC_URL STREQUAL "")
  set(TABRIN_HELP_DOC_URL "${TABRIN_INSTALLED_GUIDE_ADDRESS}")
else()
  set(TABRIN_HELP_DOC_URL "${TABRIN_DOC_URL}")
  set(TABRIN_GUIDE_FROM_PROGRAM "")
endif()
# The address as a C string literal's content, for the compile definitions:
# a Windows path's backslashes doubled.
string(REPLACE "\\" "\\\\" TABRIN_HELP_DOC_URL_C "${TABRIN_HELP_DOC_URL}")
