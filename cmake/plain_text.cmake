# The guides as plain text, as Windows Notepad shows a file opened with a
# double click: UTF-8 with a byte-order mark (Notepad takes UTF-8 for sure
# only after one), CR LF line ends (before Windows 10 1809 it breaks lines
# only there), and none of Markdown's marks, which Notepad shows as they
# are:
#
# - a heading is its own words, its number kept, underlined with = (a
#   heading of one or two #) or - (a deeper one), as wide as it shows;
# - a fenced code block is indented by four spaces more than its fence,
#   and the fences go;
# - a link is its words followed by the file it names, in parentheses, with
#   the installed name of a guide (README.md -> README.txt, X.ja.md ->
#   X.ja.txt, LICENSE -> LICENSE.txt); a link within the page is its words;
# - **strong** is its words, and the backticks of `code` go, the code kept
#   as it is written (*.csv, .~lock.NAME#, ~$NAME).
#
# Used from the build (include, then tabrin_plain_text()), or alone:
#   cmake -DSOURCE=README.ja.md -DOUTPUT=README.ja.txt [-DJAPANESE=1] \
#         -P cmake/plain_text.cmake
# JAPANESE puts a link's file in full-width parentheses, as Japanese text
# writes them.

cmake_policy(VERSION 3.18)

# How many columns `text` takes in a console font: two for a character of
# three or four bytes in UTF-8 (the Japanese ones), one for any other.
function(tabrin_plain_text_width text out)
  string(HEX "${text}" hex)
  string(REGEX MATCHALL "[0-9a-f][0-9a-f]" bytes "${hex}")
  set(width 0)
  foreach(byte IN LISTS bytes)
    if(byte MATCHES "^[0-7]" OR byte MATCHES "^[cd]")
      math(EXPR width "${width} + 1")
    elseif(byte MATCHES "^[ef]")
      math(EXPR width "${width} + 2")
    endif()
  endforeach()
  set(${out} ${width} PARENT_SCOPE)
endfunction()

# The name under which a linked file is installed beside the guides.
function(tabrin_plain_text_target target out)
  if(target MATCHES "^[^/]*\\.md$")
    string(REGEX REPLACE "\\.md$" ".txt" target "${target}")
  elseif(target STREQUAL "LICENSE")
    set(target LICENSE.txt)
  endif()
  set(${out} "${target}" PARENT_SCOPE)
endfunction()

# One line of prose: links, strong text and code spans as plain words.
function(tabrin_plain_text_prose line japanese out)
  while(line MATCHES "\\[([^]]*)\\]\\(([^)]*)\\)")
    set(link "${CMAKE_MATCH_0}")
    set(words "${CMAKE_MATCH_1}")
    set(written "${CMAKE_MATCH_2}")
    tabrin_plain_text_target("${written}" target)
    if(target MATCHES "^#")
      set(plain "${words}")
    elseif(words STREQUAL target OR words STREQUAL written)
      set(plain "${target}")
    elseif(japanese)
      set(plain "${words}（${target}）")
    else()
      set(plain "${words} (${target})")
    endif()
    string(REPLACE "${link}" "${plain}" line "${line}")
  endwhile()
  string(REGEX REPLACE "\\*\\*([^*]+)\\*\\*" "\\1" line "${line}")
  string(REGEX REPLACE "`([^`]+)`" "\\1" line "${line}")
  set(${out} "${line}" PARENT_SCOPE)
endfunction()

function(tabrin_plain_text source output japanese)
  file(READ "${source}" text)
  string(REPLACE "\r" "" text "${text}")
  # A CMake list would split at ; and join what [ and ] enclose: they wait
  # behind marks of their own while the text is cut into lines.
  string(REPLACE "@" "@at@" text "${text}")
  string(REPLACE ";" "@semicolon@" text "${text}")
  string(REPLACE "[" "@open@" text "${text}")
  string(REPLACE "]" "@close@" text "${text}")
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(plain "")
  set(fence "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^( *)```")
      if(fence STREQUAL "")
        set(fence "${CMAKE_MATCH_1}    ")
      else()
        set(fence "")
      endif()
      continue()
    endif()
    if(NOT fence STREQUAL "")
      if(NOT line STREQUAL "")
        string(LENGTH "${fence}" indent)
        math(EXPR indent "${indent} - 4")
        string(SUBSTRING "${line}" ${indent} -1 line)
        set(line "${fence}${line}")
      endif()
    endif()
    string(REPLACE "@open@" "[" line "${line}")
    string(REPLACE "@close@" "]" line "${line}")
    string(REPLACE "@semicolon@" ";" line "${line}")
    string(REPLACE "@at@" "@" line "${line}")
    if(NOT fence STREQUAL "")
      string(APPEND plain "${line}\n")
      continue()
    endif()
    if(line MATCHES "^(#+) +(.*)$")
      string(LENGTH "${CMAKE_MATCH_1}" level)
      tabrin_plain_text_prose("${CMAKE_MATCH_2}" "${japanese}" heading)
      tabrin_plain_text_width("${heading}" width)
      if(level LESS_EQUAL 2)
        string(REPEAT "=" ${width} underline)
      else()
        string(REPEAT "-" ${width} underline)
      endif()
      string(APPEND plain "${heading}\n${underline}\n")
      continue()
    endif()
    tabrin_plain_text_prose("${line}" "${japanese}" line)
    string(APPEND plain "${line}\n")
  endforeach()
  string(REPLACE "\n" "\r\n" plain "${plain}")
  string(ASCII 239 187 191 byte_order_mark)
  file(WRITE "${output}" "${byte_order_mark}${plain}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT DEFINED SOURCE OR NOT DEFINED OUTPUT)
    message(FATAL_ERROR "usage: cmake -DSOURCE=GUIDE.md -DOUTPUT=GUIDE.txt "
                        "[-DJAPANESE=1] -P ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  if(NOT DEFINED JAPANESE)
    set(JAPANESE 0)
  endif()
  tabrin_plain_text("${SOURCE}" "${OUTPUT}" "${JAPANESE}")
endif()
