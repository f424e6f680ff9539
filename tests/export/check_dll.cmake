# check_dll.cmake --
#
#     The export check of a Windows build: the DLL's export table holds
#     exactly the entry points Kelto_Init and Kelto_html5_Init and the
#     handler of every row of both command tables, under their undecorated
#     names, as kelto-commands --exports lists them, and the DLL imports
#     nothing but the system's own DLLs and the C runtime.
#
#     cmake -DOBJDUMP=objdump -DLIBRARY=kelto20.dll
#           -DLISTER=<emulator;kelto-commands.exe> -P check_dll.cmake

cmake_minimum_required(VERSION 3.25)

foreach(var OBJDUMP LIBRARY LISTER)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "check_dll.cmake needs -D${var}=...")
    endif()
endforeach()

# The names the library exports, one a line.
execute_process(COMMAND ${LISTER} --exports OUTPUT_VARIABLE exports
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${LISTER} --exports: ${status}")
endif()
string(REPLACE "\r" "" exports "${exports}")
string(REGEX REPLACE "\n$" "" exports "${exports}")
string(REPLACE "\n" ";" want "${exports}")
list(LENGTH want want_count)
foreach(entry Kelto_Init Kelto_html5_Init)
    if(NOT entry IN_LIST want)
        message(FATAL_ERROR "${LISTER} --exports does not list ${entry}")
    endif()
endforeach()
if(want_count LESS 3)
    message(FATAL_ERROR "the command tables are empty")
endif()

execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE dump
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${LIBRARY}: ${status}")
endif()
string(REPLACE ";" "\\;" dump "${dump}")
string(REPLACE "\n" ";" lines "${dump}")

# The export names follow the line "[Ordinal/Name Pointer] Table", one
# "\t[ n] name" line each; the imports are the "DLL Name:" lines.
set(got)
set(imports)
set(in_names FALSE)
foreach(line IN LISTS lines)
    if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
        set(in_names TRUE)
    elseif(in_names AND line MATCHES "^\t\\[ *[0-9]+\\] (.*)$")
        list(APPEND got "${CMAKE_MATCH_1}")
    else()
        set(in_names FALSE)
    endif()
    if(line MATCHES "DLL Name: (.*)$")
        list(APPEND imports "${CMAKE_MATCH_1}")
    endif()
endforeach()

list(SORT want)
list(SORT got)
if(NOT got STREQUAL want)
    set(missing ${want})
    list(REMOVE_ITEM missing ${got})
    set(extra ${got})
    list(REMOVE_ITEM extra ${want})
    list(LENGTH got got_count)
    message(FATAL_ERROR "export table of ${LIBRARY}: ${got_count} names, "
        "${want_count} expected\nmissing: ${missing}\nunexpected: ${extra}")
endif()

# The system's DLLs and the C runtime; neither libstdc++, libgcc nor
# libwinpthread, and not the Tcl DLL (the stub table binds Tcl).
foreach(dll IN LISTS imports)
    string(TOLOWER "${dll}" name)
    if(NOT name MATCHES "^(kernel32|user32|advapi32|msvcrt|ucrtbase)\\.dll$"
       AND NOT name MATCHES "^api-ms-win-crt-.*\\.dll$")
        message(FATAL_ERROR "${LIBRARY} imports ${dll}")
    endif()
endforeach()
if(NOT imports)
    message(FATAL_ERROR "no import table found in ${LIBRARY}")
endif()
message(STATUS "${want_count} exports; imports: ${imports}")
