# KeltoInstall.cmake --
#
#     Installs the package folder (kelto2.0/, the library and pkgIndex.tcl)
#     into a directory that a tclsh searches, so that a plain tclsh finds
#     the package after installing.  The directories that the tclsh
#     programs of this machine search are asked for here: those of the
#     tclsh, tclsh8.6 and tclsh9.0 on PATH first, then those of TCL_TCLSH.
#     Both builds, for Tcl 8 and for Tcl 9, ask the same programs in the
#     same order, so one prefix gives both the same folder, whichever Tcl
#     each is built for (a cross build asks TCL_TCLSH alone: the programs
#     on PATH are not the target's).  Which directory is used is decided
#     when installing, since the prefix may be given only then (cmake
#     --install build --prefix DIR).  See KeltoInstallPackage.cmake.

set(KELTO_INSTALL_DIR "" CACHE STRING
    "Directory to install the package folder into (a relative one is under the install prefix); empty: one under the prefix that a tclsh of this machine searches, else CMAKE_INSTALL_LIBDIR")

# kelto_tcl_search_dirs var tclsh --
#
#     Sets var to the directories in which tclsh looks for packages,
#     tcl_pkgPath first, as an installed system would run it (TCLLIBPATH
#     unset).  Empty when it does not say.
function(kelto_tcl_search_dirs var tclsh)
    set(dirs "")
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env --unset=TCLLIBPATH
            ${CMAKE_CROSSCOMPILING_EMULATOR} ${tclsh}
            ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/tcl-search-dirs.tcl
        OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(rc EQUAL 0)
        string(REPLACE "\n" ";" dirs "${out}")
    else()
        message(WARNING "${tclsh} did not say where it looks for "
            "packages (${rc}: ${err})")
    endif()
    set(${var} "${dirs}" PARENT_SCOPE)
endfunction()

# kelto_tcl_searchers var --
#
#     Sets var to the tclsh programs whose directories decide the install
#     directory, in order, each once: the tclsh, tclsh8.6 and tclsh9.0 on
#     PATH (not for a cross build), then TCL_TCLSH.
function(kelto_tcl_searchers var)
    set(programs "")
    set(seen "")
    set(names "")
    if(NOT CMAKE_CROSSCOMPILING)
        set(names tclsh tclsh8.6 tclsh9.0)
    endif()
    foreach(name IN LISTS names)
        find_program(program NAMES ${name} NO_CACHE)
        if(program)
            list(APPEND programs "${program}")
        endif()
        unset(program)
    endforeach()
    set(result "")
    foreach(program IN LISTS programs)
        file(REAL_PATH "${program}" real)
        if(NOT real IN_LIST seen)
            list(APPEND seen "${real}")
            list(APPEND result "${program}")
        endif()
    endforeach()
    # TCL_TCLSH keeps its own name, in its place when it is one of those.
    if(TCL_TCLSH)
        file(REAL_PATH "${TCL_TCLSH}" real)
        list(FIND seen "${real}" at)
        if(at EQUAL -1)
            list(APPEND result "${TCL_TCLSH}")
        else()
            list(REMOVE_AT result ${at})
            list(INSERT result ${at} "${TCL_TCLSH}")
        endif()
    endif()
    set(${var} "${result}" PARENT_SCOPE)
endfunction()

# kelto_install_package FOLDER name TARGETS target... FILES file... --
#
#     Installs the targets' files and the files into the package folder
#     name, in the directory chosen at install time.
function(kelto_install_package)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "FOLDER" "TARGETS;FILES")
    kelto_tcl_searchers(searchers)
    set(searched "")
    set(i 0)
    foreach(tclsh IN LISTS searchers)
        kelto_tcl_search_dirs(dirs "${tclsh}")
        string(APPEND searched "
    set(KELTO_SEARCHED_${i} [[${dirs}]])")
        math(EXPR i "${i} + 1")
    endforeach()
    set(libraries "")
    foreach(target IN LISTS arg_TARGETS)
        list(APPEND libraries "$<TARGET_FILE:${target}>")
    endforeach()
    install(CODE "block(PROPAGATE CMAKE_INSTALL_MANIFEST_FILES)
    set(KELTO_FOLDER [[${arg_FOLDER}]])
    set(KELTO_LIBRARIES [[${libraries}]])
    set(KELTO_FILES [[${arg_FILES}]])
    set(KELTO_LIBDIR [[${CMAKE_INSTALL_LIBDIR}]])
    set(KELTO_TCLSH [[${TCL_TCLSH}]])
    set(KELTO_SEARCHERS [[${searchers}]])${searched}
    set(KELTO_STRIP [[${CMAKE_STRIP}]])
    if(NOT DEFINED KELTO_INSTALL_DIR)
        set(KELTO_INSTALL_DIR [[${KELTO_INSTALL_DIR}]])
    endif()
    include([[${CMAKE_CURRENT_FUNCTION_LIST_DIR}/KeltoInstallPackage.cmake]])
endblock()")
endfunction()
