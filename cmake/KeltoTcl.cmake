# KeltoTcl.cmake --
#
#     Finds the one Tcl that KELTO is built against: its tclsh, its headers
#     and its stub library, all three of the same Tcl, and names the
#     library file that a build for that Tcl makes.
#
#     Choosing the Tcl (cache variables):
#         KELTO_TCL_PREFIX   a Tcl installation (<prefix>/bin/tclsh9.0, ...):
#                            everything else is taken from there
#         TCL_TCLSH          the tclsh; the headers and the stub library
#                            are then looked up where that Tcl says it
#                            keeps them
#         TCL_INCLUDE_PATH   the directory of tcl.h
#         TCL_STUB_LIBRARY   the stub library (libtclstub8.6.a, libtclstub.a)
#     With none of them set, the tclsh on PATH decides.  Given the headers
#     or the stub library but no tclsh, the tclsh is the one in bin/ beside
#     their include/ and lib/ (the same Tcl); a cross build, whose tclsh
#     must be the target's, stops when there is none there.  Whatever is
#     set by hand, the three parts must belong to one Tcl: otherwise
#     configure stops and names each part with the Tcl it belongs to.
#
#     Results:
#         TCL_TCLSH, TCL_INCLUDE_PATH, TCL_STUB_LIBRARY
#         KELTO_TCL_VERSION        major.minor of the headers ("8.6", "9.0")
#         KELTO_TCL_MAJOR          8 or 9
#         KELTO_TCL_PATCHLEVEL     the tclsh's patch level ("9.0.4")
#         KELTO_LIBRARY_NAME       the library's base name for this Tcl
#         KELTO_LIBRARY_FILE       and its file name
#         KELTO_TCL8_LIBRARY_FILE  the file names of the Tcl 8 and the
#         KELTO_TCL9_LIBRARY_FILE  Tcl 9 library, whichever is built

set(KELTO_TCL_PREFIX "" CACHE PATH
    "Tcl installation to build against (holds bin/tclshX.Y, include/tcl.h, lib/)")
set(TCL_TCLSH "" CACHE FILEPATH "tclsh of the Tcl to build against")
set(TCL_INCLUDE_PATH "" CACHE PATH "Directory of tcl.h")
set(TCL_STUB_LIBRARY "" CACHE FILEPATH "Tcl stub library")

set(_kelto_tcl_hint
"KELTO needs a Tcl 8.6 or 9.0 with its tclsh, headers (tcl.h) and stub \
library.  Install them (Debian: apt-get install tcl tcl-dev), or name a Tcl \
with -DKELTO_TCL_PREFIX=<prefix> (for Tcl 9 built from source: \
scripts/tcl9.sh prints its prefix), or set all of TCL_TCLSH, \
TCL_INCLUDE_PATH and TCL_STUB_LIBRARY to parts of the same Tcl.")

# A value this module derived itself is derived again when what it was
# derived from changes (the tclsh from the prefix, the headers and the
# stub library from the tclsh); a value set by hand is kept.
function(_kelto_tcl_derived part value)
    set_property(CACHE ${part} PROPERTY VALUE "${value}")
    set(_KELTO_TCL_DERIVED_${part} "${value}" CACHE INTERNAL "")
endfunction()

function(_kelto_tcl_rederive source)
    if(NOT "${${source}}" STREQUAL "${_KELTO_TCL_SOURCE_${source}}")
        foreach(part ${ARGN})
            if(DEFINED _KELTO_TCL_DERIVED_${part}
               AND "${${part}}" STREQUAL "${_KELTO_TCL_DERIVED_${part}}")
                set_property(CACHE ${part} PROPERTY VALUE "")
            endif()
        endforeach()
    endif()
    set(_KELTO_TCL_SOURCE_${source} "${${source}}" CACHE INTERNAL "")
endfunction()

_kelto_tcl_rederive(KELTO_TCL_PREFIX TCL_TCLSH)

# The names of a Tcl's tclsh: a Unix Tcl installs tclsh8.6 or tclsh9.0,
# a Windows Tcl tclsh86.exe or tclsh90.exe (with a "t" when threaded).
set(_kelto_tclsh_names tclsh9.0 tclsh8.6 tclsh90.exe tclsh86.exe
    tclsh90t.exe tclsh86t.exe tclsh tclsh.exe)

# _kelto_tcl_bindir var path folder --
#     The bin/ beside the nearest folder named folder (include, lib) that
#     holds path, at most three levels up: the prefix of the Tcl that path
#     belongs to.  Empty when there is none.
function(_kelto_tcl_bindir var path folder)
    set(${var} "" PARENT_SCOPE)
    foreach(level 1 2 3)
        get_filename_component(name "${path}" NAME)
        get_filename_component(path "${path}" DIRECTORY)
        if(name STREQUAL folder)
            set(${var} "${path}/bin" PARENT_SCOPE)
            return()
        endif()
    endforeach()
endfunction()

# --- the tclsh ---------------------------------------------------------
# Headers or a stub library given without a tclsh: the tclsh of the same
# Tcl is in bin/ beside include/ (or include/tclX.Y) and lib/ (or
# lib/<multiarch>).
if(NOT TCL_TCLSH AND NOT KELTO_TCL_PREFIX
   AND (TCL_INCLUDE_PATH OR TCL_STUB_LIBRARY))
    set(_kelto_bindirs "")
    if(TCL_INCLUDE_PATH)
        _kelto_tcl_bindir(_kelto_bin "${TCL_INCLUDE_PATH}/tcl.h" include)
        list(APPEND _kelto_bindirs ${_kelto_bin})
    endif()
    if(TCL_STUB_LIBRARY)
        _kelto_tcl_bindir(_kelto_bin "${TCL_STUB_LIBRARY}" lib)
        list(APPEND _kelto_bindirs ${_kelto_bin})
    endif()
    list(REMOVE_DUPLICATES _kelto_bindirs)
    if(_kelto_bindirs)
        find_program(_kelto_tclsh NAMES ${_kelto_tclsh_names}
                     PATHS ${_kelto_bindirs} NO_DEFAULT_PATH NO_CACHE)
    endif()
    if(_kelto_tclsh)
        _kelto_tcl_derived(TCL_TCLSH "${_kelto_tclsh}")
    elseif(CMAKE_CROSSCOMPILING)
        if(NOT _kelto_bindirs)
            set(_kelto_bindirs "no include/ or lib/ above them")
        endif()
        list(JOIN _kelto_bindirs ", " _kelto_bindirs)
        message(FATAL_ERROR "A cross build needs the tclsh of the Tcl it "
            "is built for, and none is beside its headers and stub library "
            "(looked in ${_kelto_bindirs}): set TCL_TCLSH to it, for "
            "example -DTCL_TCLSH=<prefix>/bin/tclsh86.exe.")
    endif()
    unset(_kelto_tclsh)
endif()

if(NOT TCL_TCLSH)
    if(KELTO_TCL_PREFIX)
        if(NOT IS_DIRECTORY "${KELTO_TCL_PREFIX}")
            message(FATAL_ERROR "KELTO_TCL_PREFIX=${KELTO_TCL_PREFIX} is not a "
                "directory.\n${_kelto_tcl_hint}")
        endif()
        find_program(_kelto_tclsh NAMES ${_kelto_tclsh_names}
                     PATHS "${KELTO_TCL_PREFIX}/bin" NO_DEFAULT_PATH NO_CACHE)
        set(_kelto_where "in ${KELTO_TCL_PREFIX}/bin")
    else()
        find_program(_kelto_tclsh NAMES tclsh tclsh8.6 tclsh9.0 NO_CACHE)
        set(_kelto_where "on PATH")
    endif()
    if(NOT _kelto_tclsh)
        message(FATAL_ERROR "No tclsh found ${_kelto_where} "
            "(looked for tclsh, tclsh8.6, tclsh9.0).\n${_kelto_tcl_hint}")
    endif()
    _kelto_tcl_derived(TCL_TCLSH "${_kelto_tclsh}")
endif()

_kelto_tcl_rederive(TCL_TCLSH TCL_INCLUDE_PATH TCL_STUB_LIBRARY)

# A Windows tclsh of a cross build runs through the build's emulator.
execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} "${TCL_TCLSH}"
    "${CMAKE_CURRENT_LIST_DIR}/tclinfo.tcl"
    RESULT_VARIABLE _kelto_rc OUTPUT_VARIABLE _kelto_info
    ERROR_VARIABLE _kelto_err)
if(NOT _kelto_rc EQUAL 0 OR NOT _kelto_info MATCHES "^([0-9]+)\\.([0-9]+)")
    message(FATAL_ERROR "TCL_TCLSH=${TCL_TCLSH} does not run as a tclsh: "
        "${_kelto_rc} ${_kelto_err}\n${_kelto_tcl_hint}")
endif()
set(_kelto_tclsh_version "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}")
string(REPLACE "\r" "" _kelto_info "${_kelto_info}")
string(REPLACE "\n" ";" _kelto_info "${_kelto_info}")
list(GET _kelto_info 0 KELTO_TCL_PATCHLEVEL)
list(GET _kelto_info 1 _kelto_tcl_incdir)
list(GET _kelto_info 2 _kelto_tcl_libdir)
get_filename_component(_kelto_tclsh_prefix "${TCL_TCLSH}" DIRECTORY)
get_filename_component(_kelto_tclsh_prefix "${_kelto_tclsh_prefix}" DIRECTORY)

# --- the headers -------------------------------------------------------
if(NOT TCL_INCLUDE_PATH)
    find_path(_kelto_incdir tcl.h
        PATHS "${_kelto_tcl_incdir}"
              "${_kelto_tclsh_prefix}/include/tcl${_kelto_tclsh_version}"
              "${_kelto_tclsh_prefix}/include"
        NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH NO_CACHE)
    if(NOT _kelto_incdir)
        message(FATAL_ERROR "No tcl.h found for Tcl ${KELTO_TCL_PATCHLEVEL} "
            "(${TCL_TCLSH}): looked in ${_kelto_tcl_incdir} and "
            "${_kelto_tclsh_prefix}/include.\n${_kelto_tcl_hint}")
    endif()
    string(REGEX REPLACE "(.)/+$" "\\1" _kelto_incdir "${_kelto_incdir}")
    _kelto_tcl_derived(TCL_INCLUDE_PATH "${_kelto_incdir}")
endif()

# --- the stub library: the one that Tcl's tclConfig.sh names -------------
if(NOT TCL_STUB_LIBRARY)
    set(_kelto_stub "")
    foreach(dir "${_kelto_tcl_libdir}/tcl${_kelto_tclsh_version}"
                "${_kelto_tcl_libdir}"
                "${_kelto_tclsh_prefix}/lib/tcl${_kelto_tclsh_version}"
                "${_kelto_tclsh_prefix}/lib")
        if(_kelto_stub OR NOT EXISTS "${dir}/tclConfig.sh")
            continue()
        endif()
        file(STRINGS "${dir}/tclConfig.sh" _kelto_config
             REGEX "^TCL_(VERSION|STUB_LIB_PATH)=")
        if("${_kelto_config}" MATCHES "TCL_VERSION='${_kelto_tclsh_version}'"
           AND "${_kelto_config}" MATCHES "TCL_STUB_LIB_PATH='([^']+)'"
           AND EXISTS "${CMAKE_MATCH_1}")
            set(_kelto_stub "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    if(NOT _kelto_stub)
        string(REPLACE "." "" _kelto_nodot "${_kelto_tclsh_version}")
        find_library(_kelto_stub
            NAMES tclstub${_kelto_tclsh_version} tclstub${_kelto_nodot} tclstub
            PATHS "${_kelto_tcl_libdir}" "${_kelto_tclsh_prefix}/lib"
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH NO_CACHE)
    endif()
    if(NOT _kelto_stub)
        message(FATAL_ERROR "No Tcl stub library found for Tcl "
            "${KELTO_TCL_PATCHLEVEL} (${TCL_TCLSH}): looked in "
            "${_kelto_tcl_libdir} and ${_kelto_tclsh_prefix}/lib.\n"
            "${_kelto_tcl_hint}")
    endif()
    _kelto_tcl_derived(TCL_STUB_LIBRARY "${_kelto_stub}")
endif()

# --- one Tcl, or stop --------------------------------------------------
set(_kelto_header_version "?")
if(EXISTS "${TCL_INCLUDE_PATH}/tcl.h")
    file(STRINGS "${TCL_INCLUDE_PATH}/tcl.h" _kelto_line
         REGEX "^#[ \t]*define[ \t]+TCL_VERSION[ \t]")
    if(_kelto_line MATCHES "\"([0-9]+\\.[0-9]+)\"")
        set(_kelto_header_version "${CMAKE_MATCH_1}")
    endif()
endif()
# Tcl 9's stub library keeps a handle of the Tcl library it binds to; the
# stub library of Tcl 8 has none.
set(_kelto_stub_major "?")
if(EXISTS "${TCL_STUB_LIBRARY}")
    file(STRINGS "${TCL_STUB_LIBRARY}" _kelto_symbols
         REGEX "^(tclStubsHandle|Tcl_InitStubs)$")
    if("tclStubsHandle" IN_LIST _kelto_symbols)
        set(_kelto_stub_major 9)
    elseif("Tcl_InitStubs" IN_LIST _kelto_symbols)
        set(_kelto_stub_major 8)
    endif()
endif()
string(REGEX REPLACE "\\..*" "" KELTO_TCL_MAJOR "${_kelto_header_version}")
if(NOT _kelto_header_version STREQUAL _kelto_tclsh_version
   OR NOT _kelto_stub_major STREQUAL KELTO_TCL_MAJOR)
    if(_kelto_header_version STREQUAL "?")
        set(_kelto_header_version "no tcl.h with a TCL_VERSION there")
    else()
        set(_kelto_header_version "Tcl ${_kelto_header_version}")
    endif()
    if(_kelto_stub_major STREQUAL "?")
        set(_kelto_stub_major "not a Tcl stub library")
    else()
        set(_kelto_stub_major "Tcl ${_kelto_stub_major}")
    endif()
    message(FATAL_ERROR "The Tcl parts found belong to different Tcls:\n"
        "  TCL_TCLSH        ${TCL_TCLSH}: Tcl ${KELTO_TCL_PATCHLEVEL}\n"
        "  TCL_INCLUDE_PATH ${TCL_INCLUDE_PATH}: ${_kelto_header_version}\n"
        "  TCL_STUB_LIBRARY ${TCL_STUB_LIBRARY}: ${_kelto_stub_major}\n"
        "${_kelto_tcl_hint}")
endif()
set(KELTO_TCL_VERSION "${_kelto_header_version}")
if(KELTO_TCL_MAJOR LESS 8)
    message(FATAL_ERROR "Tcl ${KELTO_TCL_PATCHLEVEL} is too old.\n"
        "${_kelto_tcl_hint}")
endif()

# --- the library file ----------------------------------------------------
# Tcl 8 loads libkelto.so; a Tcl 9 library carries the Tcl and the package
# version in its name, as Tcl 9 extensions do, so that both can sit in one
# package directory.  Tcl 9's load strips the "tcl9" and finds Kelto_Init.
# On Windows the names carry the package version without its dot and no
# "lib": kelto20.dll and tcl9kelto20.dll.
if(WIN32)
    set(_kelto_tcl8_name kelto${PROJECT_VERSION_MAJOR}${PROJECT_VERSION_MINOR})
    set(_kelto_prefix "")
else()
    set(_kelto_tcl8_name kelto)
    set(_kelto_prefix ${CMAKE_SHARED_MODULE_PREFIX})
endif()
set(_kelto_tcl9_name tcl9kelto${PROJECT_VERSION})
if(WIN32)
    set(_kelto_tcl9_name tcl9${_kelto_tcl8_name})
endif()
set(KELTO_TCL8_LIBRARY_FILE
    ${_kelto_prefix}${_kelto_tcl8_name}${CMAKE_SHARED_MODULE_SUFFIX})
set(KELTO_TCL9_LIBRARY_FILE
    ${_kelto_prefix}${_kelto_tcl9_name}${CMAKE_SHARED_MODULE_SUFFIX})
if(KELTO_TCL_MAJOR GREATER_EQUAL 9)
    set(KELTO_LIBRARY_NAME ${_kelto_tcl9_name})
else()
    set(KELTO_LIBRARY_NAME ${_kelto_tcl8_name})
endif()

set(KELTO_LIBRARY_FILE
    ${_kelto_prefix}${KELTO_LIBRARY_NAME}${CMAKE_SHARED_MODULE_SUFFIX})
message(STATUS "Tcl ${KELTO_TCL_PATCHLEVEL}: ${TCL_TCLSH}, "
    "${TCL_INCLUDE_PATH}/tcl.h, ${TCL_STUB_LIBRARY}; library "
    "${KELTO_LIBRARY_FILE}")
