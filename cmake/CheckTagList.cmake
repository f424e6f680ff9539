# CheckTagList.cmake -- run with cmake -P at build time:
#
#     cmake -DTAGS=src/markup/tags.def -DMANUAL=doc/kelto.n
#           -DHEADING=<first line of the manual's paragraph> -DSTAMP=<file>
#           ?-DROW=KELTO_TAG? -P CheckTagList.cmake
#
# The element names are written twice on purpose: once in a tag list
# (tags.def, or tags5.def with ROW=KELTO_TAG5), from which the build makes
# the commands, and once in the manual, for the reader.  The build stops
# when the two lists differ, so that a row deleted, added or misspelt in
# the tag list cannot build a library whose commands the manual does not
# describe.

cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED ROW)
    set(ROW KELTO_TAG)
endif()
file(STRINGS ${TAGS} rows REGEX "^${ROW}\\(")
set(defined "")
foreach(row IN LISTS rows)
    string(REGEX REPLACE "^${ROW}\\(([^,]+),.*" "\\1" tag "${row}")
    list(APPEND defined ${tag})
endforeach()

# The manual's list: the words of the no-fill block (.nf to .fi) after
# the heading line, request lines left out.  The page is read as one text:
# its brackets and semicolons mean nothing to CMake then.
file(READ ${MANUAL} text)
string(FIND "${text}" "\n${HEADING}\n" at)
if(at LESS 0)
    message(FATAL_ERROR "${MANUAL} has no line \"${HEADING}\"")
endif()
string(SUBSTRING "${text}" ${at} -1 text)
string(FIND "${text}" "\n.nf\n" from)
string(FIND "${text}" "\n.fi\n" to)
if(from LESS 0 OR to LESS from)
    message(FATAL_ERROR "${MANUAL}: no list after \"${HEADING}\"")
endif()
math(EXPR length "${to} - ${from}")
string(SUBSTRING "${text}" ${from} ${length} block)
string(REGEX REPLACE "\n\\.[^\n]*" "" block "${block}")
string(REGEX REPLACE "[ \t\n]+" ";" listed "${block}")
list(REMOVE_ITEM listed "")

if(NOT defined STREQUAL listed)
    set(missing ${listed})
    list(REMOVE_ITEM missing ${defined})
    set(extra ${defined})
    list(REMOVE_ITEM extra ${listed})
    message(FATAL_ERROR "${TAGS} and the list after \"${HEADING}\" in "
        "${MANUAL} differ: in the manual only: ${missing}; in ${TAGS} "
        "only: ${extra}; both lists hold every element name once, in "
        "ascending byte order")
endif()
file(WRITE ${STAMP} "${defined}\n")
